// Key sequences: a ring of the last key presses compared with every registered run of keys.
#include "kui/kui.h"

#include <algorithm>

namespace kui {

void register_cheat_code(Io &io, std::span<const Key> keys, std::function<void()> fn) {
    io.cheat_code.sequences.push_back({std::vector<Key>(keys.begin(), keys.end()), std::move(fn)});
}

void cheat_code_key_pressed(Io &io, Key key) {
    Cheat_Code &cc = io.cheat_code;
    std::vector<Key> &buffer = cc.key_buffer;
    if (buffer.empty()) buffer.assign(cheat_code_buffer_length, Key::Invalid);
    buffer.erase(buffer.begin());
    buffer.push_back(key);
    // Indexed, and the count read again each time: a called procedure may register more.
    for (core::usize i = 0; i < cc.sequences.size(); ++i) {
        const std::vector<Key> &keys = cc.sequences[i].keys;
        if (keys.size() > buffer.size()) continue;
        if (!std::equal(keys.begin(), keys.end(), buffer.end() - std::ptrdiff_t(keys.size()))) continue;
        // Copied first: the call may grow the list and move the sequence.
        std::function<void()> fn = cc.sequences[i].fn;
        if (fn) fn();
    }
}

void fini_cheat_code(Io &io) {
    io.cheat_code.key_buffer = {};
    io.cheat_code.sequences = {};
}

}  // namespace kui
