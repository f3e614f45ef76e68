// Shared by the harnesses of the asset readers: one read of the fuzzer's bytes through a reader's
// read procedure over a stream of the memory mount.
#pragma once

#include "fuzz_support.h"
#include "kam/kam.h"

#include <cstdint>
#include <cstdlib>

namespace kam_fuzz {

using fuzz_support::check;
using fuzz_support::file_system;

// Runs `read` on the bytes; a model it returns is checked by `inspect`, then freed with `free`.
// A failed read must leave no model.
template <typename Inspect>
void read_bytes(kam::Read_Proc read, kam::Free_Proc free, const uint8_t *data, size_t size, uint64_t flags,
                Inspect inspect) {
    kio::Context *fs = file_system();
    std::string path;
    check(kio::link_memory_file(fs, {data, size}, true, &path));
    kio::Stream *stream = nullptr;
    check(kio::stream_open_file(fs, path, kio::Stream_Flag::READ, std::nullopt, &stream));
    void *model = reinterpret_cast<void *>(uintptr_t(1));
    if (read(nullptr, stream, flags, &model)) {
        inspect(model);
        free(nullptr, model);
    } else {
        check(model == nullptr);
    }
    kio::stream_close(stream);
}

// An image a reader returned: every layer's buffer has its format's size.
inline void check_image(void *model) {
    const kam::Image *image = static_cast<const kam::Image *>(model);
    for (const kam::Image_Layer *layer : image->layers) {
        check(layer->pixels.size() == kam::image_format_byte_size(layer->format, layer->width, layer->height));
    }
}

}  // namespace kam_fuzz
