// Whole project images read from and written to files of the file system.
#include "fumoraxy2/serialize/serialize_internal.h"

#include "core/format.h"
#include "core/log.h"
#include "kio/kio.h"

#include <algorithm>
#include <new>

namespace serialize {

namespace {

// The header, then the image it states; `bytes` is empty on entry.
Reader_Error read_image_stream(kio::Context *fs, kio::Stream *stream, std::string_view path, std::vector<u8> *bytes,
                               std::string *message) {
    u64 file_size = 0;
    if (!kio::stream_size(stream, &file_size)) return Reader_Error::Invalid_Path;
    // 1. the header (all of a shorter file) and its checks
    bytes->resize(usize(std::min<u64>(file_size, HEADER_SIZE)));
    if (!kio::stream_read(stream, bytes->data(), bytes->size())) return Reader_Error::Invalid_Path;
    u32 total_size = 0;
    std::string damage;
    if (Reader_Error e = check_header_start(*bytes, &total_size, &damage); e != Reader_Error::None) {
        if (message) *message = std::move(damage);
        return e;
    }
    // 2. the image the header states, and nothing after it
    if (total_size > file_size) return Reader_Error::Short_Read;
    const usize have = bytes->size();
    if (total_size <= have) return Reader_Error::None;
    try {
        bytes->reserve(total_size);
    } catch (const std::bad_alloc &) {
        core::log_error("serialization: no memory to read the %d bytes of %v", total_size, path);
        if (message)
            *message = core::format("the memory for its %d bytes could not be had (a limit on the process's memory, or "
                                    "the machine has no more)",
                                    total_size);
        return Reader_Error::Invalid_Path;
    }
    // A piece at a time, grown as it is read: a large project on a slow share reads for seconds,
    // and a process asked to end waits neither for the rest of the read nor for the clearing.
    for (usize done = have; done < total_size; done = bytes->size()) {
        if (kio::stop_requested(fs)) return Reader_Error::Stopped;
        bytes->resize(done + std::min<usize>(READ_STOP_PIECE, total_size - done));
        if (!kio::stream_read(stream, bytes->data() + done, bytes->size() - done)) return Reader_Error::Invalid_Path;
    }
    return Reader_Error::None;
}

}  // namespace

Reader_Error read_image_file(kio::Context *fs, std::string_view path, std::vector<u8> *bytes, std::string *message) {
    bytes->clear();
    if (message) message->clear();
    kio::Stream *stream = nullptr;
    int error = 0;
    if (!kio::stream_open_file(fs, path, kio::Stream_Flag::READ, std::nullopt, &stream, &error)) {
        if (message) *message = kio::read_refusal_text(path, error);
        return Reader_Error::Invalid_Path;
    }
    const Reader_Error e = read_image_stream(fs, stream, path, bytes, message);
    kio::stream_close(stream);
    if (e != Reader_Error::None) {
        bytes->clear();
        bytes->shrink_to_fit();
    }
    return e;
}

Reader_Error read_graph_file(kio::Context *fs, std::string_view path, graph::Registry *registry, std::string *message,
                             graph::Context **result) {
    *result = nullptr;
    std::vector<u8> bytes;
    if (Reader_Error e = read_image_file(fs, path, &bytes, message); e != Reader_Error::None) return e;
    Reader reader;
    if (Reader_Error e = reader_init_from_bytes(&reader, bytes, fs); e != Reader_Error::None) {
        if (message) *message = std::move(reader.damage);
        return e;
    }
    return reader_to_graph_context(&reader, registry, {0, 0}, message, result);
}

bool write_graph_file(kio::Context *fs, std::string_view path, graph::Context *ctx) {
    std::vector<u8> image;
    if (!graph_context_to_bytes(ctx, false, &image)) return false;
    if (int error = 0; !kio::write_entire_file_replacing(fs, path, image, &error)) {
        core::log_error("serialization: %v", kio::write_failure_text(path, error));
        return false;
    }
    return true;
}

}  // namespace serialize
