// kui_debug_panel: which collapsible sections of the debug statistics window are open, kept in
// "exe://.debug_ui" across runs. `begin` at the top of the window's frame finds or creates the
// state (reading the file once); the toolkit's tear-down writes it back.
//
// Thread rules: UI thread only.
#pragma once

#include "core/core.h"
#include "kui/kui.h"

namespace kio {
struct Context;
}

namespace kui_debug_panel {

inline constexpr core::usize FLAG_COUNT = 64;

// Zeroed memory of the toolkit, never destructed.
struct Debug_State {
    bool flags[FLAG_COUNT];  // one per section header, in drawing order; the saved block
    core::i64 next_flag;     // the next header's flag; 0 at every begin
    kio::Context *fs;        // where the file is read and written
    core::f64 last_time;     // the toolkit's time at the previous frame (the window's frame time)
};

inline constexpr std::string_view SETTINGS_PATH = "exe://.debug_ui";

// The state under "#debug_obj"; made on first use from the settings file (its first 64 bytes;
// a missing or short file leaves the rest false), with its save registered as a finalizer.
Debug_State *begin(kui::Context *ctx, kio::Context *fs);
// Writes the 64 flags as the whole settings file; a failed write is ignored.
void save_state(kui::Context *ctx, void *state);

}  // namespace kui_debug_panel
