// fuzz-deps: kui
// Feeds arbitrary text to the key-stroke parser: whatever stroke it reads must write to a text
// that reads back as the same stroke.
#include "kui/kui.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char *>(data), size);
    std::optional<kui::Key_Stroke> stroke = kui::parse_key_stroke(text);
    if (!stroke) return 0;
    if (kui::u16(stroke->key) >= kui::u16(kui::Key::Count)) std::abort();
    std::optional<kui::Key_Stroke> again = kui::parse_key_stroke(kui::key_stroke_to_string(*stroke));
    if (!again || !(*again == *stroke)) std::abort();
    return 0;
}
