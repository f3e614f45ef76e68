// The "VDB" registry rows: the reader and writer over kio streams.
#include "kam/vdb_internal.h"

#include "core/log.h"

namespace kam {

namespace {

// Adapts the argument order, as kio takes the offset last. A short count is fine, because
// read_bytes asks again for the rest.
usize stream_source_read_at(void *user, u64 offset, void *dst, usize size) {
    return usize(kio::stream_read_at(static_cast<kio::Stream *>(user), dst, size, offset));
}

usize stream_sink_write_at(void *user, u64 offset, const void *src, usize size) {
    return usize(kio::stream_write_at(static_cast<kio::Stream *>(user), src, size, offset));
}

// An unknown size is reported as 0.
u64 stream_sink_size(void *user) {
    u64 size = 0;
    return kio::stream_size(static_cast<kio::Stream *>(user), &size) ? size : 0;
}

}  // namespace

bool volume_test(Context *ctx, kio::Stream *stream) {
    u8 magic[8];
    if (!kio::stream_read(stream, magic, sizeof(magic))) return false;
    return vdb_test_bytes(magic);
}

// Reads from the start of the stream wherever it stood before. *out_volume is null unless the
// whole read succeeds.
bool volume_read(Context *ctx, kio::Stream *stream, u64 flags, void **out_volume) {
    *out_volume = nullptr;
    kio::stream_set_position(stream, 0);
    Vdb_Source source;
    // The size is required up front, since every length in the file is checked against it.
    if (!kio::stream_size(stream, &source.size)) {
        core::log_error("Cannot read a VDB file whose size is unknown: %v", kio::stream_path(stream));
        return false;
    }
    source.user = stream;
    source.read_at = stream_source_read_at;
    source.path = kio::stream_path(stream);
    Volume_Read_Limits limits;
    limits.stop = ctx;
    Volume_Read_Result result = vdb_read(source, limits);
    if (!result.volume) return false;
    // The reader fetches by absolute offset, so the stream is moved to its end explicitly.
    kio::stream_set_position(stream, source.size);
    *out_volume = result.volume;
    return true;
}

// Writing begins at the stream's current position, and success leaves the stream at its end.
bool volume_write(Context *ctx, kio::Stream *stream, void *volume, u64 flags) {
    Vdb_Sink sink;
    sink.user = stream;
    sink.write_at = stream_sink_write_at;
    sink.size = stream_sink_size;
    std::string message;
    const Vdb_Error error = vdb_write(*static_cast<const Volume *>(volume), sink, kio::stream_position(stream), &message);
    if (error != Vdb_Error::None) {
        core::log_error("Writing the VDB file %v failed: %v", kio::stream_path(stream), message);
        return false;
    }
    u64 size = 0;
    if (kio::stream_size(stream, &size)) kio::stream_set_position(stream, size);
    return true;
}

// Copies no voxels: with bit 0 of flags set, the same pointer is returned with owned cleared.
// Without that bit, or for a null volume, the result is null.
void *volume_clone(Context *ctx, void *volume, u64 flags) {
    if (!(flags & 1) || !volume) return nullptr;
    static_cast<Volume *>(volume)->owned = 0;
    return volume;
}

}  // namespace kam
