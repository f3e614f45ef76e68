// kui_curve_editor: editing a curve's key array (positions and values in [0, 1]). The editor
// widget, curve files, the procedural curve generator and the preset row's key edits.
//
// Files, in the order data flows: curve_editor.cpp (the widget: view, keys, menus, sampling),
// curve_file.cpp (".qwzcurve" files: the tagged stream of one key array), curve_generator.cpp
// (the generator's settings, its random source, the keys it makes and its window), presets.cpp
// (flips and the preset row), key_handles.cpp (a key's tangent handle and the key menu's rows).
//
// No init/fini; state lives in the toolkit's per-id state (freed by the context's finalizers).
// Main thread only.
#pragma once

#include "core/core.h"
#include "curve/curve.h"
#include "kio/kio.h"
#include "kui/kui.h"
#include "kui/selection/kui_selection.h"

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kui_curve_editor {

using core::f64;
using core::i64;
using core::u64;
using core::u8;
using core::usize;
using core::i32;
using core::u32;
using core::f32;

// --- view helpers shared with the timeline (curve_editor.cpp) ---

using kui::to_pixel;
// The colour with its alpha multiplied by the factor (truncated).
kui::Color alpha_times(kui::Color c, f64 factor);
// The mouse lies inside r and inside the current clip rect, and the current window is the
// hovered one.
bool mouse_over(const kui::Context *ctx, kui::Rect r);
// A run of curve samples all inside (or all outside) the span of the keys' positions.
struct Curve_Sample_Run {
    bool inside = false;
    std::vector<kui_renderer::Vec2> points;
};

// --- the editor widget (curve_editor.cpp) ---

// The editor's state under "#object" in its id; lives as long as the toolkit context.
struct Curve_Editor_State {
    kui_selection::Selection<u64> selection;  // item keys: the keys' addresses
    bool item_pressed = false;  // a key was pressed in the current gesture
    bool dragging = false;      // the selected keys follow the mouse
    bool focused = false;       // the last mouse press went to this editor
    f64 zoom[2] = {1, 1};       // the canvas's scale relative to the cell
    f64 pan[2] = {0, 0};        // pixels of the canvas's top-left corner left of / above the cell's
    bool panning = false;       // a middle-button pan is in progress
};

// The smallest factor one wheel event zooms by (many notches at once would otherwise reach 0).
inline constexpr f64 MIN_WHEEL_ZOOM_FACTOR = 0.01;

// The canvas of a cell under zoom and pan; at least one pixel on each axis.
kui::Rect curve_canvas_rect(kui::Rect cell, const f64 zoom[2], const f64 pan[2]);
// One wheel event of `steps` notches about a pivot (pixels from the cell's top-left corner):
// zoom *= f, pan = (pan + pivot) * f - pivot with f = max(0.01, 1 + steps / 20), so the curve
// point under the pivot stays in place.
void zoom_curve_view(f64 zoom[2], f64 pan[2], i32 steps, const f64 pivot[2]);
// The shown keys sampled every `step` pixels across the canvas, only over the columns
// visible_x0..visible_x1 (a sample on either side of them included), as colour runs whose
// pieces share their end points. `inside` runs lie within the first and last keys' positions.
std::vector<Curve_Sample_Run> sample_editor_curve(const curve::Key_Array &keys, kui::Rect canvas, i32 step,
                                                  i32 visible_x0, i32 visible_x1);
// The value the editor draws at t; `t_prev` is the previous sample's t (0 for the first).
f64 editor_curve_value(const curve::Key_Array &keys, f64 t, f64 t_prev);
// The state of the editor of that label in the current id scope (created when missing).
Curve_Editor_State *curve_editor_state(kui::Context *ctx, std::string_view label);
// The editor in the next layout cell, once per frame. `colour` is RGBA8 with red in the low
// byte. `interactive_view` enables the background, middle-button pan, wheel zoom and clipping
// to the cell; `out_rect` (optional) receives the canvas; `clip_handles` clips the tangent
// handles to the window. An empty key array draws nothing and is left empty.
void curve_editor(kui::Context *ctx, std::string_view label, curve::Key_Array *keys, u32 colour, bool interactive_view,
                  kui::Rect *out_rect, bool clip_handles);

// --- curve files (curve_file.cpp) ---

inline constexpr std::string_view CURVE_FILE_EXTENSION = "qwzcurve";
inline constexpr std::string_view CURVE_FILE_FILTER_NAME = "Korvane Curve";

enum class Curve_File_Error : u8 {
    None,
    Unreadable,     // the file could not be read
    Empty,          // no bytes
    Not_An_Array,   // the first value is something else
    Damaged,        // a key could not be read
    No_Keys,        // an Array without keys
    Count,
};
std::string_view curve_file_error_message(Curve_File_Error error);

// The file's bytes: exactly what curve::write_curve_keys writes into a fresh writer.
std::vector<u8> encode_curve_file(const curve::Key_Array &keys);
// Reads a curve file's bytes into *keys. On any error *keys is left exactly as it was.
[[nodiscard]] Curve_File_Error decode_curve_file(std::span<const u8> bytes, curve::Key_Array *keys);
// decode_curve_file of the file at `path`; failures are logged with the path.
[[nodiscard]] Curve_File_Error load_curve_file(kio::Context *fs, std::string_view path, curve::Key_Array *keys);
// Writes the curve file; a failure is logged as a warning with the path (no dialog).
[[nodiscard]] bool save_curve_file(kio::Context *fs, std::string_view path, const curve::Key_Array &keys);
// The dialogs' one filter.
std::vector<kio::File_Filter> curve_file_filters();

// --- curve generator (curve_generator.cpp) ---

enum class Waveform : u64 { None = 0, Sine = 1, Saw = 2, Pulse = 3 };
inline constexpr std::string_view WAVEFORM_NAMES[] = {"None", "Sine", "Saw", "Pulse"};

// The generator's random source: 64-bit state and increment, one output a draw.
struct Pcg {
    u64 state = 0;
    u64 inc = 0;
};
Pcg seed_pcg(u64 seed);
u64 next_pcg(Pcg *pcg);
// A uniform double in [0, 1) from one output.
f64 next_unit(Pcg *pcg);

// Settings hold what the controls show; percentages are 0..100.
struct Curve_Generator_Settings {
    f64 seed = 0;  // 0: a new random sequence at every regeneration
    f64 resolution = 32;
    Waveform waveform1 = Waveform::Sine;
    Waveform waveform2 = Waveform::Sine;
    f64 phase_1 = 0;
    f64 phase_2 = 0;
    f64 frequency_1 = 1;
    f64 frequency_2 = 1;
    f64 gain_1 = 100;
    f64 gain_2 = 0;
    f64 jitter_x = 0;
    f64 jitter_y = 0;
    f64 drop_chance = 0;
    f64 offset = 0;
    f64 attenuation = 100;
    bool apply_immediately = false;
};

struct Curve_Generator_State {
    Curve_Generator_Settings settings;
    curve::Key_Array points;  // the generated keys, owned here
};

// One waveform sample at phase u in [0, 1).
f64 wave(Waveform waveform, f64 u);
// Regenerates the points from the settings. `seed_source` gives the seed used when the setting
// is 0 (the processor's cycle counter when null).
void recalculate(Curve_Generator_State *state, u64 (*seed_source)() = nullptr);
// Replaces the target's keys by copies of the generated keys, in order.
void apply(const Curve_Generator_State &state, curve::Key_Array *target);
// Back to the default settings (Apply Immediately off) and regenerated; the target is not touched.
void reset_generator(Curve_Generator_State *state, u64 (*seed_source)() = nullptr);
// The "Curve Generator" window's controls, drawn inside an open window; true when the editor
// should take the generated keys now (Apply, or a change with Apply Immediately on). `close`
// is set when Apply was pressed.
bool curve_generator_controls(kui::Context *ctx, Curve_Generator_State *state, bool *close);
// The "Curve Generator" window of the editor whose id scope is current, when it is open: its
// controls, applying to `target` as they ask. The generator's state (kept under "#state" in the
// window's id) while the window is open this frame, else null.
Curve_Generator_State *curve_generator_window(kui::Context *ctx, curve::Key_Array *target);
// Opens the editor's generator window on top, centred at its next drawing.
void open_curve_generator(kui::Context *ctx);

// --- presets and flips (presets.cpp) ---

// position = 1 - position, the tangents exchange sides with delta_time negated. The order is
// reversed; the editor sorts at the end of its frame.
void flip_keys_horizontally(curve::Key_Array *keys);
// value = 1 - value, both tangents' delta_value negated.
void flip_keys_vertically(curve::Key_Array *keys);

// The buttons of the preset row, in drawing order.
enum class Preset_Button : u8 {
    Flip_H, Flip_V, On, Off, Up, Down, Up_Down, Down_Up, Up_Smooth, Down_Smooth, Up_Down_Smooth, Down_Up_Smooth,
    Count,
};
struct Preset_Button_Info {
    std::string_view label;
    std::string_view icon;
    std::string_view tooltip;  // empty: none
};
const Preset_Button_Info &preset_button_info(Preset_Button button);
// The button's action on the keys.
void apply_preset_button(Preset_Button button, curve::Key_Array *keys);
// The row of two flips and ten shapes below a curve editor; the label gives the row its id.
void curve_preset_buttons(kui::Context *ctx, std::string_view label, curve::Key_Array *keys);

// --- key handles and key menu (key_handles.cpp) ---

// One step of dragging a handle by (delta_time, delta_value) curve units: the handle stays on
// its side of the key; an Aligned key mirrors the other handle, an Auto_Clamped one becomes
// Aligned (and mirrors), an Auto_Vectored one becomes Free.
void drag_tangent(curve::Key *key, bool right, f64 delta_time, f64 delta_value);
// Both tangents' modes of every target.
void set_keys_interpolation(std::span<curve::Key *const> targets, curve::Tangent_Mode mode);
// The handle type of every target; a key turning Aligned first averages its two handles.
void set_keys_handle_type(std::span<curve::Key *const> targets, curve::Tangent_Handle_Type type);
// Auto_Clamped, both modes Bezier, handles at -reset_length and +reset_length, level.
void reset_key_handles(std::span<curve::Key *const> targets, f64 reset_length);
// One Bezier handle of the key: the key's square is key_rect, canvas_size the pixels per curve
// unit on each axis; the handle is dragged with the left button.
void tangent_handle(kui::Context *ctx, curve::Key *key, const kui::Rect *key_rect, const f64 canvas_size[2], bool right,
                    bool clip_to_window);
// The key menu's rows inside an open popup: "Interpolation Mode", "Handle Type", "Reset Handle",
// applied to the targets (the key alone when there are none); checks show the key's own state.
void key_interpolation_menu(kui::Context *ctx, curve::Key *key, std::span<curve::Key *const> targets, f64 reset_length);

}  // namespace kui_curve_editor
