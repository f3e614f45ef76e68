// fuzz-deps: context
// Feeds arbitrary bytes to the binary FBX reader (the bytes after a valid magic). Whatever it
// accepts must be a tree whose strings and arrays lie inside the document's buffers and whose
// arrays convert without reading past their bytes.
#include "context/fbx_document.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {
void check(bool condition) {
    if (!condition) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    using namespace context;
    std::vector<u8> file(binary_magic.begin(), binary_magic.end());
    file.insert(file.end(), data, data + size);
    Document doc;
    std::string reason;
    Read_Limits limits;
    limits.array_budget = u64{64} << 20;
    if (!read_binary_document(file, &doc, &reason, limits)) {
        check(!reason.empty());
        return 0;
    }
    std::vector<f64> values;
    for (const Element &e : doc.elements) {
        for (u32 c : e.children) check(c < doc.elements.size());
        for (const Property &p : e.properties)
            if (p.is_array()) check(array_values(p, &values) && values.size() == p.count);
    }
    return 0;
}
