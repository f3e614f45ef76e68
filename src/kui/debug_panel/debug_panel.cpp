// The debug window's persistent section flags.
#include "kui/debug_panel/kui_debug_panel.h"

#include "core/log.h"
#include "kio/kio.h"

#include <algorithm>
#include <vector>

namespace kui_debug_panel {

Debug_State *begin(kui::Context *ctx, kio::Context *fs) {
    const core::u64 id = kui::get_id(ctx, "#debug_obj");
    // This has to be asked before get_state_object, which makes the state when it is missing.
    // Asked afterwards, the state would be found every time and the file would not be read.
    const bool existed = ctx->basic_state.count(id) != 0;
    auto *state = kui::get_state_object<Debug_State>(ctx, id, save_state);
    if (!existed) {
        state->fs = fs;
        std::vector<core::u8> bytes;
        // A file of 10 bytes sets flags 0 to 9 and leaves the others false, and bytes past
        // FLAG_COUNT are ignored. Any byte other than zero counts as open.
        if (fs && kio::read_entire_file(fs, SETTINGS_PATH, &bytes))
            for (core::usize i = 0; i < std::min(bytes.size(), FLAG_COUNT); i++) state->flags[i] = bytes[i] != 0;
    }
    state->next_flag = 0;
    return state;
}

void save_state(kui::Context *, void *p) {
    auto *state = static_cast<Debug_State *>(p);
    // A state begun without a file system has nowhere to be written.
    if (!state->fs) return;
    core::u8 bytes[FLAG_COUNT];
    for (core::usize i = 0; i < FLAG_COUNT; i++) bytes[i] = state->flags[i] ? 1 : 0;
    // The open sections are only a convenience: a failed write loses them and nothing else.
    if (int error = 0; !kio::write_entire_file_replacing(
            state->fs, SETTINGS_PATH, std::span<const core::u8>(bytes, FLAG_COUNT), &error))
        core::log_warning("The debug panel's open sections could not be saved: %v", kio::write_failure_text(SETTINGS_PATH, error));
}

}  // namespace kui_debug_panel
