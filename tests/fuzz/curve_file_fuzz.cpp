// fuzz-deps: kui_curve_editor
// Feeds arbitrary bytes to the curve-file reader: a refused file leaves the curve exactly as it
// was, and an accepted one holds finite keys that write back to a file reading the same.
#include "fuzz_support.h"
#include "kui/curve_editor/kui_curve_editor.h"

#include <cmath>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    using namespace kui_curve_editor;
    using fuzz_support::check;
    static bool quiet = [] {
        core::set_log_sink([](void *, const core::Log_Message &) {}, nullptr);
        return true;
    }();
    (void)quiet;
    curve::Key_Array keys;
    curve::add_key_to_array(&keys, 0.25, 0.75, false);
    Curve_File_Error error = decode_curve_file(std::span<const std::uint8_t>(data, size), &keys);
    if (error != Curve_File_Error::None) {
        check(keys.size() == 1 && keys[0]->position == 0.25 && keys[0]->value == 0.75);
    } else {
        check(!keys.empty());
        for (const auto &k : keys) check(std::isfinite(k->position) && std::isfinite(k->value));
        std::vector<std::uint8_t> again = encode_curve_file(keys);
        curve::Key_Array reread;
        check(decode_curve_file(again, &reread) == Curve_File_Error::None);
        check(reread.size() == keys.size() && encode_curve_file(reread) == again);
        curve::delete_keys_array(&reread);
    }
    curve::delete_keys_array(&keys);
    return 0;
}
