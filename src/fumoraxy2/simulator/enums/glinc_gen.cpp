// Writes the shader include of the settings enumerations to the path given as its argument.
// Run by the build; the file is rewritten only when its text changes.
#include "fumoraxy2/simulator/enums/enums.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.glinc\n", argv[0]);
        return 2;
    }
    const std::filesystem::path path = argv[1];
    const std::string text = fumoraxy_simulator::build_glsl_enums_text();

    std::ifstream old(path, std::ios::binary);
    if (old) {
        std::ostringstream current;
        current << old.rdbuf();
        if (current.str() == text) return 0;
    }
    std::error_code ec;
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) {
        std::fprintf(stderr, "%s: cannot create the folder of %s: %s\n", argv[0], path.c_str(), ec.message().c_str());
        return 1;
    }
    const std::filesystem::path temp = path.string() + ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << text;
        out.close();
        if (!out) {
            std::fprintf(stderr, "%s: cannot write %s\n", argv[0], temp.c_str());
            return 1;
        }
    }
    std::filesystem::rename(temp, path, ec);
    if (ec) {
        std::fprintf(stderr, "%s: cannot replace %s: %s\n", argv[0], path.c_str(), ec.message().c_str());
        return 1;
    }
    return 0;
}
