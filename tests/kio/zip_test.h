// Shared by the zip mount tests: a builder of archives record by record (so that each record can
// be made wrong on purpose), and a fixture that runs the zip and unzip tools.
#pragma once

#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "kio/zip_internal.h"
#include "kio_test.h"

namespace kio {
// Errors print by name in test failures.
void PrintTo(Zip_Error error, std::ostream *out);
}  // namespace kio

namespace kio_test {

// One entry of a built archive. The optional fields replace what the builder would write.
struct Test_Entry {
    std::string name;
    std::string data;  // the content before compression
    bool deflate = false;
    core::u16 date = (44 << 9) | (3 << 5) | 5;     // 2024-03-05
    core::u16 time = (13 << 11) | (45 << 5) | 15;  // 13:45:30
    std::optional<core::u32> crc32;
    std::optional<core::u32> compressed_size;    // in both headers
    std::optional<core::u32> uncompressed_size;  // in both headers
    std::optional<core::u16> method;             // in both headers
    std::optional<std::string> raw_data;         // the bytes stored in place of the compressed content
    bool data_descriptor = false;                // the local header leaves sizes and CRC-32 zero
    std::string local_extra;
    std::string central_extra;
    std::string comment;
};

struct Built_Zip {
    std::string bytes;
    std::vector<core::u64> local_offsets;
    std::vector<core::u64> central_offsets;
    core::u64 end_offset = 0;
};

// Local entries in order, then the central directory, then the end record and the comment.
Built_Zip build_zip(const std::vector<Test_Entry> &entries, const std::string &comment = {});
// Raw deflate of the bytes.
std::string deflate_raw(const std::string &data);
core::u32 crc32_of(const std::string &data);
core::u16 get16(const std::string &bytes, core::u64 offset);
core::u32 get32(const std::string &bytes, core::u64 offset);
void put16(std::string *bytes, core::u64 offset, core::u16 value);
void put32(std::string *bytes, core::u64 offset, core::u32 value);

inline std::span<const core::u8> span_of(const std::string &s) {
    return {reinterpret_cast<const core::u8 *>(s.data()), s.size()};
}

// The result of a tool run.
struct Tool_Run {
    core::i64 exit_code = -1;
    std::string output;  // standard output and error, combined
};

class Zip_Test : public Kio_Test {
protected:
    // Runs a program with its arguments (no shell), in `cwd` when given.
    Tool_Run run_tool(const std::vector<std::string> &command, const std::string &cwd = {});

    kio::Mount *mount_file(const std::string &archive, const char *name, kio::File_Flag flags,
                           kio::Zip_Status *status = nullptr);
    void unmount(kio::Mount *mount) { kio::unmount(&ctx, mount); }

    // The content of a full path; nullopt when it cannot be read.
    std::optional<std::string> read_file(const std::string &path);
    bool write_file(const std::string &path, std::string_view bytes);
    // The names in a folder, in listing order.
    std::vector<std::string> names(const std::string &folder);
    bool exists(const std::string &path, kio::Ent_Kind *kind = nullptr);
    kio::Zip_Archive *archive(kio::Mount *mount) { return static_cast<kio::Zip_Archive *>(kio::mount_instance(mount)); }
    // The names of the native files beside the archive whose names begin with the archive's name
    // and a dot ("x.zip.lock", "x.zip.<pid>-1-ab.tmp", ...), sorted.
    std::vector<std::string> files_beside(const std::string &archive);
    // Of those, the working copies of mounts ("...tmp") and the archives set aside ("...damaged-...").
    std::vector<std::string> working_copies(const std::string &archive);
    std::vector<std::string> set_aside(const std::string &archive);
};

}  // namespace kio_test
