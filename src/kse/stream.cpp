// The lazy reader's source over a file-system stream.
#include "kse/kse.h"

#include "kio/kio.h"

namespace kse {

// Only the pointer is kept, so the stream must stay open while the reader is in use;
// destroy_lazy_file_reader then closes it, not the caller. The lambdas capture nothing and get the
// stream back through udata.
Reader make_lazy_stream_reader(kio::Stream *stream) {
    Byte_Source source;
    source.udata = stream;
    source.size = [](void *udata, i64 *out) {
        core::u64 size = 0;
        if (!kio::stream_size(static_cast<kio::Stream *>(udata), &size)) return false;
        *out = i64(size);
        return true;
    };
    source.read_at = [](void *udata, i64 offset, std::span<u8> dst) -> usize {
        return usize(kio::stream_read_at(static_cast<kio::Stream *>(udata), dst.data(), dst.size(), core::u64(offset)));
    };
    source.close = [](void *udata) { kio::stream_close(static_cast<kio::Stream *>(udata)); };
    return make_lazy_file_reader(source);
}

}  // namespace kse
