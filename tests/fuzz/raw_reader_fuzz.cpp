// fuzz-deps: kam
// Arbitrary bytes to the RAW reader; the first 8 bytes are the request's flags (size, format
// and options), the rest the file.
#include "kam_reader_fuzz.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 8) return 0;
    uint64_t flags = 0;
    std::memcpy(&flags, data, 8);
    flags &= ~(uint64_t(kam::RAW_TRANSFORM) << 48);  // the reprojection needs the task pool
    kam_fuzz::read_bytes(kam::image_read_raw, kam::image_destroy, data + 8, size - 8, flags, [&](void *model) {
        kam_fuzz::check_image(model);
        const kam::RAW_Options o = kam::raw_options_from_flags(flags);
        const kam::Image_Layer *layer = static_cast<const kam::Image *>(model)->layers[0];
        kam_fuzz::check(layer->width == o.w && layer->height == o.h);
    });
    return 0;
}
