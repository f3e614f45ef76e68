// fuzz-deps: kam
// Arbitrary bytes to the EXR content test and reader. Seeds: files the EXR writer makes and the
// EXR files of tests/kam/data (among them channels the reader skips before the one it reads).
#include "kam_reader_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    kam_fuzz::read_bytes(kam::image_read_exr, kam::image_destroy, data, size, 0, kam_fuzz::check_image);
    return 0;
}
