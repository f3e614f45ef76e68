// fuzz-deps: timeline_editor
// Feeds arbitrary payload bytes to the copied-key decoder: every record it accepts must be one
// the timeline can paste (lane 0 to 3, finite times and values, modes that name something), and
// must survive encoding and decoding again unchanged.
#include "fuzz_support.h"
#include "fumoraxy2/editors/timeline/timeline_editor.h"

#include <cmath>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    using namespace timeline_editor;
    using fuzz_support::check;
    std::string_view bytes(reinterpret_cast<const char *>(data), size);
    std::vector<Copied_Key> records = decode_copied_keys(bytes);
    check(records.size() <= size / COPIED_KEY_SIZE);
    for (const Copied_Key &r : records) {
        check(r.component >= 0 && r.component <= 3);
        check(std::isfinite(r.key.position) && std::isfinite(r.key.value));
        check(core::u32(r.key.handle_type) <= 3 && core::u32(r.key.tangents[0].mode) <= 3 && core::u32(r.key.tangents[1].mode) <= 3);
    }
    std::vector<Copied_Key> again = decode_copied_keys(encode_copied_keys(records));
    check(again.size() == records.size());
    for (std::size_t i = 0; i < records.size(); i++) {
        check(again[i].node_id == records[i].node_id && again[i].param_idx == records[i].param_idx);
        check(again[i].key.position == records[i].key.position && again[i].key.value == records[i].key.value);
    }
    return 0;
}
