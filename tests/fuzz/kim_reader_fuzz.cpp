// fuzz-deps: kam
// Arbitrary bytes to the KIM reader; what it accepts must be sound layers.
#include "kam_reader_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    kam_fuzz::read_bytes(kam::image_read_kim_kio, kam::image_destroy, data, size, 0, kam_fuzz::check_image);
    return 0;
}
