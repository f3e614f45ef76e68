// fuzz-deps: kam
// Arbitrary text to the FGA reader; a field it accepts has four values per cell.
#include "kam_reader_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    kam_fuzz::read_bytes(kam::fga_read, kam::fga_free, data, size, 0, [](void *model) {
        const kam::Vector_Field *f = static_cast<const kam::Vector_Field *>(model);
        const uint64_t cells = f->data.empty() ? 0 : uint64_t(f->resolution[0] * f->resolution[1] * f->resolution[2]);
        kam_fuzz::check(f->data.size() == cells * 4);
    });
    return 0;
}
