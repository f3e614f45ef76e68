#include "context/fbx_io.h"

#include "context/context.h"
#include "core/format.h"

#include <algorithm>
#include <cctype>

namespace context {

namespace {
bool same_without_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}
constexpr u64 max_file_bytes = u64{4} << 30;
}  // namespace

i32 find_reader_format(std::string_view extension) { return same_without_case(extension, "FBX") ? 0 : -1; }
i32 find_writer_format(std::string_view extension) { return same_without_case(extension, "FBX") ? 0 : -1; }

namespace {
// The format must be the registered one (-1 asks the stream) and the stream open.
bool open_stream(Fbx_Stream *s, void *stream_data, i32 format, i32 stream_format, Io_Status *status) {
    if (format == -1) format = stream_format;
    if (format != 0) {
        *status = {1, "Unknown file format"};
        return false;
    }
    if (s->state() != 1 || !s->open(stream_data)) {
        *status = {2, "The stream is not open"};
        return false;
    }
    *status = {};
    return true;
}
}  // namespace

bool Importer::initialize(Fbx_Stream *s, void *stream_data, i32 format) {
    stream = s;
    return open_stream(s, stream_data, format, s->reader_id(), &status);
}

bool Importer::import_scene(Scene *scene) {
    if (!stream) {
        status = {3, "The importer is not initialised"};
        return false;
    }
    stream->seek(0, 2);
    const i64 size = stream->position();
    stream->seek(0, 0);
    std::vector<u8> bytes;
    if (size > 0) {
        if (u64(size) > max_file_bytes) {
            status = {4, "The file is too large"};
            return false;
        }
        if (limits.reserve && !limits.reserve(limits.reserve_user, u64(size))) {
            status = {9, core::format("its %d bytes need %s (%d bytes), %s", size, core::byte_size_text(u64(size)), size,
                                      FBX_OVER_BUDGET)};
            return false;
        }
        bytes.resize(usize(size));
        u64 have = 0;
        while (have < bytes.size()) {
            const u64 n = stream->read(bytes.data() + have, bytes.size() - have);
            if (n == 0) break;
            have += n;
        }
        bytes.resize(usize(have));
    } else {
        // Size unknown: read until the stream ends.
        constexpr u64 chunk = u64{1} << 20;
        for (;;) {
            const usize at = bytes.size();
            if (at + chunk > max_file_bytes) {
                status = {4, "The file is too large"};
                return false;
            }
            bytes.resize(at + chunk);
            const u64 n = stream->read(bytes.data() + at, chunk);
            bytes.resize(at + usize(n));
            if (n == 0) break;
        }
    }
    if (bytes.empty()) {
        status = {5, "The file is empty"};
        return false;
    }
    Document doc;
    std::string reason;
    // A scene needs its objects: a file without them is refused before its arrays are read.
    Read_Limits scene_limits = limits;
    if (scene_limits.required_section.empty()) scene_limits.required_section = "Objects";
    // What the scene builds of each record, and its node tree's depth, known before it is built.
    Scene_Outline outline;
    outline.reserve = limits.reserve;
    outline.reserve_user = limits.reserve_user;
    scene_limits.outline = scene_outline(&outline);
    if (!read_document(bytes, &doc, &reason, scene_limits)) {
        status = {limits.stop(0) ? 10 : doc.over_budget ? 9 : doc.passed_limit ? 8 : 6, reason};
        return false;
    }
    // A binary file's outline charged the scene's build with its document; an ASCII file's is
    // told of its records now, and charged in one piece, that its document's memory is taken.
    if (!doc.binary) {
        u64 built = 0;
        bool over_budget = false;
        if (!outline_document(doc, scene_limits.outline, limits.stop, &built, &reason, &over_budget)) {
            status = {limits.stop(0) ? 10 : over_budget ? 9 : 8, reason};
            return false;
        }
        doc.outline_checked = true;
        if (limits.reserve && !limits.reserve(limits.reserve_user, built)) {
            status = {9, core::format("its objects, meshes and animation curves need %s (%d bytes), %s",
                                      core::byte_size_text(built), built, FBX_OVER_BUDGET)};
            return false;
        }
    }
    // The outline's lists are not needed past here.
    outline = {};
    bool passed_limit = false;
    if (!load_scene(std::move(doc), scene, &reason, &warnings, &passed_limit, limits.stop)) {
        status = {limits.stop(0) ? 10 : passed_limit ? 8 : 6, reason};
        return false;
    }
    status = {};
    return true;
}

bool Exporter::initialize(Fbx_Stream *s, void *stream_data, i32 format) {
    stream = s;
    return open_stream(s, stream_data, format, s->writer_id(), &status);
}

bool Exporter::export_bytes(const std::vector<u8> &file) {
    u64 done = 0;
    while (done < file.size()) {
        const u64 n = stream->write(file.data() + done, file.size() - done);
        if (n == 0) {
            status = {7, "The stream refused the write"};
            return false;
        }
        done += n;
    }
    stream->flush();
    status = {};
    return true;
}

}  // namespace context
