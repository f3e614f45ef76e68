// fuzz-deps: kam
// Feeds arbitrary bytes to the content tests of PNG, JPG, HDR, BMP and TGA (over a stream of
// the memory mount) and to the image decoder. Whatever the decoder accepts must be a sound
// image (one layer "main" whose pixel buffer has the format's size), and a small one must
// encode again as PNG and decode to the same size.
#include "kam/image_codec.h"
#include "kam/kam.h"
#include "fuzz_support.h"

#include "core/log.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

using namespace kam;

using fuzz_support::check;
using fuzz_support::file_system;

void run_tests(const uint8_t *data, size_t size) {
    using Test = bool (*)(Context *, kio::Stream *);
    const Test tests[] = {image_test_png, image_test_jpg, image_test_hdr, image_test_bmp, image_test_tga};
    kio::Context *fs = file_system();
    for (Test test : tests) {
        std::string path;
        check(kio::link_memory_file(fs, {data, size}, true, &path));
        kio::Stream *stream = nullptr;
        check(kio::stream_open_file(fs, path, kio::Stream_Flag::READ | kio::Stream_Flag::CACHED, kio::Cache_Policy{},
                                    &stream));
        (void)test(nullptr, stream);
        check(kio::stream_position(stream) <= size);
        kio::stream_close(stream);
    }
}

void run_decoder(const uint8_t *data, size_t size) {
    Image *image = nullptr;
    if (!image_decode({data, size}, IMAGE_READ_GPU_LAYOUT * (size % 2), nullptr, &image)) {
        check(image == nullptr);
        return;
    }
    check(image->layers.size() == 1 && image->layers[0]->name == "main");
    const Image_Layer *layer = image->layers[0];
    check(layer->width > 0 && layer->height > 0);
    check(layer->pixels.size() == image_format_byte_size(layer->format, layer->width, layer->height));
    if (u64(layer->width) * layer->height <= 4096) {
        Memory_Sink memory;
        memory_sink_init(&memory);
        u32 width = layer->width, height = layer->height;
        // Every format the decoder makes has a PNG form (floats through the display curve).
        check(image_encode_png(&memory.sink, image));
        Image *again = nullptr;
        check(image_decode(memory.bytes, 0, nullptr, &again));
        check(again->layers[0]->width == width && again->layers[0]->height == height);
        image_free(again);
    }
    image_free(image);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    run_tests(data, size);
    run_decoder(data, size);
    return 0;
}
