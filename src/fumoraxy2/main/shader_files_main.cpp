// fumoraxy_shader_files FOLDER: writes the shader files of the program's render programs (the
// viewport's "placeholder", the overlay's accumulation and gizmo programs) with their built-in
// texts under FOLDER, at the paths the program looks for beside its executable (and then in its
// current folder). A file that already holds its text is left alone, so its time stays and a
// running program sees no change. Exit code 1 when a file cannot be written. Its C entry point is in
// shader_files_entry.cpp.
#include "fumoraxy2/overlay_passes/overlay_passes.h"
#include "fumoraxy2/shader/shader.h"
#include "fumoraxy2/shell/volume_viewer.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

bool holds(const std::filesystem::path &path, std::string_view text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return bytes == text;
}

bool write_file(const std::filesystem::path &path, std::string_view text) {
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), std::streamsize(text.size()));
    return bool(out.flush());
}

}  // namespace

extern "C" int fumoraxy_shader_files_run(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fumoraxy_shader_files FOLDER\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::vector<shader::Shader_File_Text> files = main::placeholder_program_files();
    for (auto *list : {overlay_passes::overlay_passes_program_files, overlay::overlay_program_files})
        for (shader::Shader_File_Text &f : list()) files.push_back(std::move(f));
    for (const shader::Shader_File_Text &f : files) {
        const std::filesystem::path path = folder / f.path;
        if (holds(path, f.text)) continue;
        if (!write_file(path, f.text)) {
            std::fprintf(stderr, "fumoraxy_shader_files: %s cannot be written\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
