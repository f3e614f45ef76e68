// How the build's small generators write their output: only when the text changes (so that
// nothing rebuilds needlessly), through a temporary file renamed into place (so that a failed
// run never leaves a half-written file). Header only: the generators are programs of their own.
#pragma once

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>

namespace fumoraxy_simulator {

// Writes `text` to `path` unless the file already holds it; the exit status of the generator
// `tool` (0, or 1 after a message on the standard error).
inline int write_generated_file(const char *tool, const std::filesystem::path &path, const std::string &text) {
    {
        std::ifstream old(path, std::ios::binary);
        if (old) {
            std::ostringstream current;
            current << old.rdbuf();
            if (current.str() == text) return 0;
        }
    }
    std::error_code ec;
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) {
        std::fprintf(stderr, "%s: cannot create the folder of %s: %s\n", tool, path.c_str(), ec.message().c_str());
        return 1;
    }
    const std::filesystem::path temp = path.string() + ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << text;
        out.close();
        if (!out) {
            std::fprintf(stderr, "%s: cannot write %s\n", tool, temp.c_str());
            return 1;
        }
    }
    std::filesystem::rename(temp, path, ec);
    if (ec) {
        std::fprintf(stderr, "%s: cannot replace %s: %s\n", tool, path.c_str(), ec.message().c_str());
        return 1;
    }
    return 0;
}

}  // namespace fumoraxy_simulator
