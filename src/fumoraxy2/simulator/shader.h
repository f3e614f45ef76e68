// Shader sources and their preprocessing.
//
// All GLSL of the simulator is carried inside the program: the build turns the shaders/ tree
// into a table of (path, text) entries, keyed by paths such as "shaders/Common/math.glinc"
// (".glsl" for a program source, ".glinc" for an include file). Before a shader goes to the
// driver, `shader_preprocess` makes its final text:
//   - a file at the same relative path under the override root (the current directory) whose
//     XXH3-128 digest differs from the embedded text replaces that text, silently;
//   - each "COOL_COMPILE_TIME_CONSTANT<i>" becomes the program's constant i, in every file;
//   - a line `#include "<path>"` is replaced by that file's preprocessed text, the first time
//     only (a repeated include becomes an empty line), so include files need no guards;
//   - the compute work-group size is read from the line that begins with "layout" and names
//     "local_size_"; a later such line overrides an earlier one.
// Failures are logged at Error level ("Source %s not found", "Malformed include", "Malformed
// local_size") and make the call return false.
//
// Main thread only (the disk read is synchronous); the embedded table itself is constant data.
#pragma once

#include "core/core.h"

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>

namespace fumoraxy_simulator {

using core::i64;
using core::u32;
using core::u64;
using core::usize;

struct Shader_File {
    std::string_view path;
    std::string_view text;
};

// The embedded shader tree, sorted by path.
std::span<const Shader_File> embedded_shader_files();

// Where preprocessing finds its files: the table, scanned from its first entry, and the folder
// under which a file at the same path overrides an entry ("" for the current directory).
struct Shader_Sources {
    std::span<const Shader_File> files;
    std::string override_root;
};
// The embedded table with the current directory as the override root.
Shader_Sources default_shader_sources();

// The entry whose path is exactly `path`, or null.
const Shader_File *find_shader_file(std::span<const Shader_File> files, std::string_view path);

// The include paths already expanded by one top-level preprocessing call.
using Include_Set = std::unordered_set<std::string>;

// Preprocesses the file at `path` (see above) into *out. `local_size` receives the size of the
// local-size line, a 0 becoming 1; it keeps what it held where no line says otherwise.
[[nodiscard]] bool shader_preprocess(const Shader_Sources &sources, std::string_view path,
                                     std::span<const i64> consts, Include_Set *includes,
                                     std::array<u32, 3> *local_size, std::string *out);

// The whole native file at `path` (a path of no mount), read as kio reads a native file
// (kio::read_native_file), so that a share slow to answer holds no stop. False when it cannot be
// read.
[[nodiscard]] bool read_entire_file(const std::string &path, std::string *out);

// Bytes of compute shared memory that a preprocessed source declares: every variable declared
// with the `shared` qualifier, with array sizes taken from integer literals and from
// "#define NAME <integer expression>" lines of the same text, laid out like std430. `complete`
// is false when a declaration could not be sized (an unknown type or array size), whose bytes
// are then not counted.
struct Shared_Memory_Use {
    u64 bytes = 0;
    bool complete = true;
};
Shared_Memory_Use declared_shared_memory(std::string_view preprocessed_text);

}  // namespace fumoraxy_simulator
