// shader: the viewport overlay's own render programs. A render program is one vertex and one
// fragment shader built from texts compiled into the program; when both of its shader files
// exist at creation it is built from them instead and rebuilt whenever they change (hot reload
// while editing the shaders). Uniform locations are cached per program by name.
//
// Order: set_shader_file_folders (optional) before the first program; render_program_create
// once the GL context exists; render_program_update right before drawing with a watched
// program; get_loc for every uniform; render_program_destroy at shutdown. Main thread only (the
// GL context is current there).
//
// A program's file paths are relative: they are looked up in the shader-file folders in order
// (the current folder unless set_shader_file_folders says otherwise), and the first folder that
// holds both files gives them. A failed build never stops the program: it is logged, and the
// program keeps handle 0 (creation) or its previous one.
#pragma once

#include "core/core.h"

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace shader {

using core::i32;
using core::i64;
using core::u32;
using core::u64;

// Uniform names are looked up by C string every frame; the transparent hash finds them
// without making a std::string of each.
struct Uniform_Name_Hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

struct Render_Program {
    u32 program = 0;  // 0 until a build succeeds
    std::string vs_source;
    std::string fs_source;
    std::string vs_path;  // the files found (the folder's path joined), else the paths asked for
    std::string fs_path;
    i64 vs_time = 0;  // last-write time in 100-ns ticks, compared only for equality
    i64 fs_time = 0;
    u64 vs_hash = 0;  // FNV-1 of the source in use
    u64 fs_hash = 0;
    bool hot_reload = false;  // both files are watched; once cleared, never set again
    std::unordered_map<std::string, i32, Uniform_Name_Hash, std::equal_to<>> uniform_locations;
};

// One shader file of a render program: its path (relative to a shader-file folder) and the
// built-in text it stands for. The build writes every such file beside the program.
struct Shader_File_Text {
    std::string path;
    std::string_view text;  // static: the built-in text itself
};

// The folders where programs created from now on look for their files, in order; an empty
// string is the current folder. Without a call: the current folder only. Also starts the
// one-time notice over: the first program after it whose files no folder holds says so once, at
// Info level.
void set_shader_file_folders(std::vector<std::string> folders);

// Builds from the files when a folder holds both and they can be stamped, else from the
// built-in texts.
Render_Program *render_program_create(std::string_view vs_source, std::string_view fs_source, std::string_view vs_path,
                                      std::string_view fs_path);
// Rebuilds when a watched file's time changed and its text differs from the text in use.
void render_program_update(Render_Program *rp);
// The uniform's location (-1 when the program lacks it), asked of GL once per name.
i32 get_loc(Render_Program *rp, const char *name);
void render_program_destroy(Render_Program *rp);

// The check of the names asked for: a name that neither stage's text declares is logged at Error
// level and reported to the hook, which tests make a failure. A declared name the compiler
// dropped is fine. On by default in debug builds.
extern bool uniform_name_check;
extern void (*undeclared_uniform_hook)(const Render_Program *rp, std::string_view name);

// The logs of the calling thread's last failed compile and last failed link.
const std::string &last_compile_log();
const std::string &last_link_log();

// Per platform: the file's last-write time in 100-ns ticks; false when it cannot be read.
[[nodiscard]] bool file_write_time(const std::string &path, i64 *ticks);

}  // namespace shader
