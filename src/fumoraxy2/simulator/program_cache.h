// The simulator's own cache of linked programs: one file per program in a folder of the file
// system ("home://program-cache/" for the application), holding the driver's binary of the
// linked program. An entry is named by a hash of the program's preprocessed sources, its row and
// the driver's vendor, renderer and version strings, and carries the driver strings and a hash
// of the binary, so that an entry written by another driver, a truncated or altered file, or a
// binary the driver refuses is never used: the program is then compiled and the entry written
// again.
//
// Any thread with a GL context that shares objects with the build's may load and store entries;
// entries of different programs are different files.
#pragma once

#include "fumoraxy2/simulator/shader_programs.h"

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kio {
struct Context;
}

namespace fumoraxy_simulator {

struct Program_Cache {
    kio::Context *fs = nullptr;  // null: nothing is cached
    std::string directory;       // ends with '/'
    std::string driver;          // vendor, renderer and version, one per line
};

// A cache in `directory` of `fs` for the driver of the current GL context; returns a cache with
// a null `fs` (nothing cached) when `fs` is null, the driver offers no program binary format
// or the folder cannot be made.
Program_Cache open_program_cache(kio::Context *fs, std::string_view directory);

// The key of a program: its row and the preprocessed text of each of its shaders, in order.
u64 program_cache_key(const Program_Cache &cache, Program_Type type, std::span<const std::string_view> texts);
std::string program_cache_path(const Program_Cache &cache, u64 key);

// The file of one entry, and the checks that reading it makes.
enum class Program_Cache_Entry_Error : u8 {
    None,
    Truncated,          // shorter than its header says
    Bad_Magic,          // not an entry of this cache
    Bad_Version,        // written by another version of the cache
    Key_Mismatch,       // the entry of another program
    Driver_Mismatch,    // written by another driver
    Size_Mismatch,      // the binary is not as long as the header says
    Checksum_Mismatch,  // the binary was altered
};
std::string_view program_cache_entry_error_message(Program_Cache_Entry_Error error);

std::vector<u8> encode_program_cache_entry(u64 key, std::string_view driver, u32 binary_format,
                                           std::span<const u8> binary);
// Checks an entry against the key and driver it must have; on success `binary` points into
// `bytes`.
Program_Cache_Entry_Error decode_program_cache_entry(std::span<const u8> bytes, u64 key, std::string_view driver,
                                                     u32 *binary_format, std::span<const u8> *binary);

enum class Program_Cache_Load : u8 {
    Missing,   // no entry: compile
    Loaded,    // `program` is linked from the entry
    Rejected,  // an entry exists but cannot be used (logged): compile and store again
};
// Loads the entry of `key` into the GL program `program` (created, nothing attached).
Program_Cache_Load load_cached_program(const Program_Cache &cache, u64 key, u32 program);
// Writes the binary of the linked `program` (linked with GL_PROGRAM_BINARY_RETRIEVABLE_HINT) as
// the entry of `key`, replacing any entry there. False when the driver gives no binary or the
// file cannot be written; the build goes on either way.
bool store_cached_program(const Program_Cache &cache, u64 key, u32 program);

}  // namespace fumoraxy_simulator
