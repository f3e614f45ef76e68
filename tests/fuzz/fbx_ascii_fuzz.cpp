// fuzz-deps: context
// Feeds arbitrary text to the ASCII FBX reader; whatever it accepts must be a well-formed tree.
#include "context/fbx_document.h"

#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    using namespace context;
    Document doc;
    std::string reason;
    if (!read_ascii_document({reinterpret_cast<const char *>(data), size}, &doc, &reason)) return 0;
    std::vector<i64> values;
    for (const Element &e : doc.elements) {
        for (u32 c : e.children)
            if (c >= doc.elements.size()) std::abort();
        for (const Property &p : e.properties)
            if (p.is_array() && (!array_values(p, &values) || values.size() != p.count)) std::abort();
    }
    return 0;
}
