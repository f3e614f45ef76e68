// fuzz-deps: kui
// Feeds arbitrary clipboard text to the payload decoder: text must come back whole, and every
// payload it accepts must encode back to exactly the text it came from.
#include "kui/kui.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char *>(data), size);
    kui::Clipboard_Data decoded = kui::decode_clipboard_payload(text);
    if (decoded.type == kui::clipboard_type::text && decoded.bytes == text) return 0;
    if (kui::encode_clipboard_payload(decoded.type, decoded.bytes) != text) std::abort();
    return 0;
}
