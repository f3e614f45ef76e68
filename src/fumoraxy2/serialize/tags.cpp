// Reading a project file's tags without reading the rest of the file.
#include "fumoraxy2/serialize/serialize_internal.h"

#include "kio/kio.h"

#include <cstddef>
#include <cstring>

namespace serialize {

namespace {

static_assert(offsetof(File_Header, tags) == 112, "the tags reference sits at header byte 112");

u32 read_u32_le(const u8 *p) { return u32(p[0]) | u32(p[1]) << 8 | u32(p[2]) << 16 | u32(p[3]) << 24; }

// Reads exactly `length` bytes at `offset` in pages, so a length field larger than the file
// fails at the file's end instead of asking for memory the file never had.
bool read_exact(kio::Stream *stream, u64 offset, u64 length, std::string *out) {
    constexpr u64 page = 4096;
    out->clear();
    while (out->size() < length) {
        const u64 want = std::min<u64>(page, length - out->size());
        const usize at = out->size();
        out->resize(at + want);
        const u64 got = kio::stream_read_at(stream, out->data() + at, want, offset + at);
        if (got != want) return false;
    }
    return true;
}

}  // namespace

std::vector<std::string> split_tags(std::string_view text) {
    std::vector<std::string> tags;
    usize start = 0;
    for (;;) {
        const usize space = text.find(' ', start);
        if (space == std::string_view::npos) {
            tags.emplace_back(text.substr(start));
            return tags;
        }
        tags.emplace_back(text.substr(start, space - start));
        start = space + 1;
    }
}

bool read_tags_from_file(kio::Context *fs, std::string_view path, std::vector<std::string> *tags) {
    tags->clear();
    // 1. The mount and a stream with a small block cache.
    kio::Mount *mount = nullptr;
    std::string inner;
    if (!kio::find_mount_for_path(fs, path, &mount, &inner)) return false;
    kio::Stream *stream = nullptr;
    if (!kio::stream_open_file_on(fs, mount, inner, kio::Stream_Flag::READ, kio::Cache_Policy{4096, 256}, &stream))
        return false;
    // 2. The header: the magic and the check value, then the tags reference at bytes 112 and 116.
    u8 header[HEADER_SIZE];
    u32 total_size = 0;
    std::string damage;
    bool ok = kio::stream_read_at(stream, header, sizeof header, 0) == sizeof header &&
              check_header_start(header, &total_size, &damage) == Reader_Error::None;
    std::string text;
    if (ok) {
        const u32 offset = read_u32_le(header + 112), length = read_u32_le(header + 116);
        if (length > 0) ok = read_exact(stream, offset, length, &text);
        if (ok && length > 0) *tags = split_tags(text);
    }
    kio::stream_close(stream);
    return ok;
}

}  // namespace serialize
