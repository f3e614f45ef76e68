// kui widgets: the interactive and drawing widgets built on the toolkit core (toolkit.h). Part of
// kui.h, which includes it; other packages include kui/kui.h.
//
// Every widget takes the next layout cell (or the rect pushed for it), computes its identity from
// its label, asks update_interaction for the hover and active bits, draws, and returns the
// Interaction bits with its own added. Shown text stops at the label's first "##".
//
// Files: buttons.cpp (icon toggles, segment buttons, links, header rows), checkbox.cpp
// (checkboxes and setting rows), dropdown.cpp (dropdowns, preset pickers), splitter.cpp
// (splitter, separator, busy dots), tabs.cpp (tab bars, tab lists, collapsing sections and
// headers), slider.cpp (sliders), number_field.cpp (number fields, drag fields, the stepper),
// time_field.cpp (times in frames or seconds), searchable_list.cpp (pick-one lists), color_picker.cpp (colour
// channel rows, the picker window, swatches), previews.cpp (channel rows, graphs, rulers),
// flipbook.cpp (sprite-sheet animations through the thumbnail atlas).
#pragma once

#include "kui/atlas/kui_atlas.h"
#include "kui/string_conversion/kui_string_conversion.h"
#include "kui/toolkit.h"

#include <array>
#include <vector>

namespace kui {

// --- buttons.cpp ---

// An icon that flips *value on a click (Clicked and Changed in that frame).
u32 toggle_icon_button(Context *ctx, std::string_view label, bool *value, std::string_view icon_off,
                       std::string_view icon_on, u64 flags = 0);
// A centred square button; bold on the accent colour while selected (mode tabs).
u32 selectable_button(Context *ctx, std::string_view label, bool selected);
// A menu row that opens its address through the link rules (web, "shortcut:", "project:").
void link_button(Context *ctx, std::string_view label, std::string_view url);
// A header row: icon, title, dimmed detail, and an attention icon whose tooltip shows the message
// (none when the message is empty).
void attention_button(Context *ctx, std::string_view title, std::string_view detail, std::string_view icon,
                      std::string_view message);

// --- label.cpp ---

// The text, then a dotted leader line to the cell's right edge.
void label_with_leader(Context *ctx, std::string_view text, std::span<const std::array<i64, 2>> ranges = {});

// --- checkbox.cpp ---

u32 checkbox(Context *ctx, std::string_view label, bool *value, std::string_view icon = {},
             std::span<const std::array<i64, 2>> ranges = {}, u64 flags = 0);
// A setting row: the caption, a checkbox and a colour swatch.
void checkbox_color_row(Context *ctx, std::string_view label, bool *value, f64 rgb[3]);

// --- dropdown.cpp ---

// Clicked on the left press (the list opens on the press). Shows the whole label.
u32 dropdown_button(Context *ctx, std::string_view label, std::string_view icon, bool arrow, u64 flags = 0);
// The width a dropdown button of `height` pixels needs to show the widest entry whole beside its
// arrow (pixels, the style's padding on both sides of the text).
i32 dropdown_width(const Context *ctx, std::span<const std::string_view> entries, i32 height);
// The entry at *index on a button whose popup lists every entry; Up and Down step and wrap.
// Returns the bits of the popup's entries.
u32 dropdown(Context *ctx, std::string_view label, i64 *index, std::span<const std::string_view> entries,
             Unit min_width = {}, u64 flags = 0);
// A dropdown over an enumeration numbered 0..n-1 in declaration order, shown by readable names
// of its value names.
u32 dropdown_enum(Context *ctx, std::string_view label, i64 *value, std::span<const std::string_view> value_names,
                  Unit min_width = {}, u64 flags = 0);
template <class E>
u32 dropdown_enum(Context *ctx, std::string_view label, E *value, std::span<const std::string_view> value_names,
                  Unit min_width = {}, u64 flags = 0) {
    i64 v = i64(*value);
    u32 r = dropdown_enum(ctx, label, &v, value_names, min_width, flags);
    *value = E(v);
    return r;
}
// A preset picker with previous/next arrows; −1 is "Custom" (no preset matches). Clicked and
// Changed when an arrow changed the index, plus the popup's bits.
u32 preset_dropdown(Context *ctx, std::string_view label, i64 *index, std::span<const std::string_view> presets);
// The popup "#dropdown" of the dropdown whose id is pushed (0 while it is closed).
u32 dropdown_search_box(Context *ctx, i64 *index, std::span<const std::string_view> entries, Unit min_width);
// One entry of the list; Clicked when clicked, plus Changed when the index changed.
u32 dropdown_menu_item(Context *ctx, std::string_view text, i64 entry, i64 *index,
                       std::span<const std::array<i64, 2>> ranges = {});

// A labelled dropdown on one line: the caption, then a 150-pixel dropdown.
void dropdown_row(Context *ctx, std::string_view label, std::span<const std::string_view> entries, i64 *selected);

// --- slider.cpp ---

// The normalised position in [0, 1] of a value and back, warped by the exponent (1: linear).
// With a negative minimum the zero point sits at −min / (max − min) and each side is warped
// towards zero on its own.
f64 slider_norm(f64 value, f64 min, f64 max, f64 exponent);
f64 slider_denorm(f64 t, f64 min, f64 max, f64 exponent);
// A value between min and max (equal bounds: no clamp), dragged relatively (300 pixels the
// whole range, 3000 with Shift alone) with the cursor hidden and pinned; a click without a
// drag types the value. The label is the id only. No_Clamp_Max and No_Clamp_Min lift a bound.
u32 number_slider(Context *ctx, std::string_view label, f64 *value, f64 min, f64 max, f64 exponent,
                  const kui_string_conversion::Converter &converter, u64 flags = 0);

// An interval [values[0], values[1]] inside [min, max]: the body drags the whole interval, the
// handles one end (with Ctrl at the press both, mirrored around the centre); a click on a half
// types that end; a "Range: " tooltip shows the length while a handle is dragged.
u32 range_slider(Context *ctx, std::string_view label, f64 values[2], f64 min, f64 max, f64 exponent,
                 const kui_string_conversion::Converter &converter, u64 flags = 0);
// One handle of a range slider over the normalised pair t (side 0 left, 1 right).
void range_handle(Context *ctx, u64 handle_id, Rect slider, Rect bar, f64 t[2], i32 side);

// --- number_field.cpp ---

// The value as text; a press types it from the next frame. A value outside the bounds is pulled
// in (and reported as Clicked and Changed) every frame.
u32 number_field(Context *ctx, std::string_view label, f64 *value, f64 min, f64 max,
                 const kui_string_conversion::Converter &converter, u64 flags = 0);
// Dragged horizontally by `step` per pixel (0: 1); Ctrl-click or a double click types.
void number_drag_field(Context *ctx, std::string_view label, f64 *value, f64 min, f64 max, f64 step,
                       const kui_string_conversion::Converter &converter);
// A percentage between minus and plus buttons that step through a fixed table.
u32 number_stepper(Context *ctx, std::string_view label, f64 *value, f64 min, f64 max);

// Hides the cursor and puts it back where the button was pressed, so a long relative drag never
// meets the screen's edge (not in mouse compatibility mode; a failed warp changes nothing).
void pin_dragged_cursor(Context *ctx);

// --- time_field.cpp ---

// How time fields show times: in frames when *use_frame_units is set (through the two
// conversions, which get user_data), else in seconds; `time` is the current time that adaptive
// precision reads (may be null). The timeline fills one from its host.
struct Time_Units {
    const f64 *time = nullptr;
    const bool *use_frame_units = nullptr;
    f64 (*frame_to_seconds)(f64 frames, void *user_data) = nullptr;
    f64 (*seconds_to_frame)(f64 seconds, void *user_data) = nullptr;
    void *user_data = nullptr;
};

// A time in seconds shown and typed in frames or seconds, as the units say; bounds 0 and
// 1,000,000. Adaptive precision shows fewer decimals the later the current time.
void time_field(Context *ctx, const Time_Units &units, std::string_view label, f64 *seconds,
                bool adaptive_precision, u64 flags = 0);
// The label with a leader, then the time field.
void labelled_time_field(Context *ctx, const Time_Units &units, std::string_view label,
                         f64 *seconds);

// --- searchable_list.cpp ---

struct List_Item {
    std::string_view label;   // matched and shown
    std::string_view detail;  // shown right-aligned and dimmed (a key stroke); may be empty
    u64 data = 0;             // the caller's
};
// Inside an open window: a search box with the focus and the entries matching it, best first.
// An entry chosen by click or Enter closes the window and is written to *chosen (all zero when
// none); Escape closes it while no widget is active. `search_text` may be null (the list keeps
// its own).
[[nodiscard]] bool searchable_list_window_body(Context *ctx, std::string_view label, std::span<const List_Item> entries,
                                               bool clear_on_open, std::string *search_text, List_Item *chosen);
// A search box at the right of the current window's title bar.
void title_search_box(Context *ctx, std::string *search_text);

// --- color_picker.cpp ---

// The caller's recent and saved colours (red, green, blue, alpha).
struct Color_Presets {
    std::vector<std::array<f64, 4>> recent;  // oldest first, at most 9
    std::vector<std::array<f64, 4>> saved;
    i64 selected = 0;                        // the list shown: 0 recent, 1 saved
};

// HSV in 0..1, hue as a fraction of a turn; a grey has hue and saturation 0.
void rgb_to_hsv(const f64 rgb[3], f64 hsv[3]);
void hsv_to_rgb(f64 h, f64 s, f64 v, f64 rgb[3]);
// A row of three cells (name, typed value, gradient bar) for channel 0..3 of an RGBA colour.
void rgba_channel_slider(Context *ctx, std::string_view label, f64 rgba[4], i64 channel);
// The same for channel 0..2 of an HSV colour; saturation and value never go below 0.001.
u32 hsv_channel_slider(Context *ctx, std::string_view label, f64 hsv[3], i64 channel);
// Draws the picker window `name` (under the current id) while it is open and edits the colour in
// place; colours brighter than 1 are edited normalised. Changed when the colour changed, Clicked
// and Changed in the call in which the window closed (the colour then joins the recent ones).
u32 color_picker_window_alpha(Context *ctx, std::string_view name, f64 rgb[3], f64 *alpha, Color_Presets *presets);
// A swatch; a click opens its own "Color Picker" window at the mouse.
u32 color_swatch(Context *ctx, std::string_view label, f64 rgb[3], Color_Presets *presets = nullptr);
// The grey transparency pattern behind colours with alpha: squares a third of the height high.
void draw_checkerboard(Context *ctx, Rect r);
// A swatch with the alpha over a checkerboard on its right half; Disabled opens no picker.
u32 color_swatch_alpha(Context *ctx, std::string_view label, f64 rgba[4], Color_Presets *presets = nullptr,
                       u64 flags = 0);

// --- previews.cpp ---

// A row naming channel 0..3 (R, G, B, A) of an image output with its coloured pin; an empty
// label shows the channel's name. Mirrored rows put the pin on the left.
u32 channel_preview(Context *ctx, i64 channel, std::string_view label = {}, bool mirrored = false);
// Points in [−1, 1]² (y up) as one line over the pad frame, with a cross-hair through `marked`.
void line_graph_2d(Context *ctx, std::span<const std::array<f64, 2>> points, const f64 marked[2]);
// The height in 0..1 of a histogram bin: linear, or log2 over 24 octaves below the maximum.
f64 histogram_height(u32 count, u32 maximum, bool logarithmic);
// The stepped outline of the bins over the rect.
void plot_histogram(Context *ctx, Rect rect, std::span<const u32> counts, u32 maximum, bool logarithmic);
// One axis of value rulers; all zero (and no format) draws none.
struct Axis_Range {
    f64 min = 0, max = 0;
    std::string_view format;  // printf-style, applied to an f64
};
// Ticks and labels along the left (vertical) and bottom (horizontal) edges of the area (all
// zero: the rect itself).
void draw_axis_rulers(Context *ctx, Rect rect, Rect area, const Axis_Range &horizontal, const Axis_Range &vertical);

// --- flipbook.cpp ---

// A looping animation from a sprite sheet (filled by the caller from a loaded sheet). Frame i
// sits in column i mod columns, row i div columns.
struct Flipbook {
    kui_renderer::Texture *sheet = nullptr;
    i64 width = 0, height = 0;  // the sheet's pixels
    i64 frames = 0;
    f64 fps = 0;
    i64 columns = 0, rows = 0;
};
// What one moment of a flipbook draws: `count` frames, the first opaque, the second (a
// cross-fade of a loop of 40 frames or more) over it at `fade`.
struct Flipbook_Moment {
    i64 frames[2] = {0, 0};
    i32 count = 1;
    f64 fade = 1;
};
Flipbook_Moment flipbook_moment(const Flipbook &flipbook, f64 seconds_since_origin);
// The largest rect of the frame's aspect centred in `rect` (aspect 1 without a flipbook).
Rect flipbook_fit(Rect rect, const Flipbook *flipbook);
// The frame for the current time fitted into the rect, clipped to it (`origin_cs`: the time
// origin in hundredths of a second). Nothing without a flipbook or atlas space.
void flipbook_image(Context *ctx, kui_atlas::Atlas *atlas, const Flipbook *flipbook, Rect rect, u16 origin_cs, u64 flags);
void draw_flipbook_frame(Context *ctx, kui_atlas::Atlas *atlas, Rect rect, const Flipbook &flipbook, f64 origin);
// One cell of the sheet scaled into an atlas region as large as the rect, drawn at `opacity`.
void draw_flipbook_cell(Context *ctx, kui_atlas::Atlas *atlas, Rect rect, const Flipbook &flipbook, i64 frame, f64 opacity);

// --- splitter.cpp ---

// Splits the remaining cell in two at a fraction the user drags (size 0..1 is the default
// fraction, a double click restores it) or at a fixed size in pixels (size above 1, counted from
// the end when asked). `fraction` may be null: the toolkit keeps it. The caller then takes the
// first part, then the second.
void splitter(Context *ctx, std::string_view label, f64 size, bool from_end, f64 *fraction, bool vertical);
// A thin line between menu rows; the following rows are menu-row high.
void separator(Context *ctx);
// Three dots lit in turn (a new one every 0.2 s) before the text.
void busy_indicator(Context *ctx, std::string_view text);

// --- tabs.cpp ---

struct Tab_Info {
    std::string_view icon;
    i64 count = 0;  // shown when above 0
    std::string_view tooltip;
};
struct Tab_List_Item {
    std::string_view label;
    std::string_view icon;  // none when equal to the label
};
struct Section_Button {
    std::string_view icon;
    std::string_view tooltip;
};
// The open flags of the debug window's headers; `next` is set to 0 before the first header of a
// frame, and at most 64 headers follow.
struct Header_States {
    bool open[64] = {};
    i64 next = 0;
};

// Equal tabs that wrap into rows; a selection below 0 uses the stored one. A pressed tab becomes
// the selection (Changed in *result).
i64 tab_bar(Context *ctx, std::string_view label, std::span<const std::string_view> names,
            std::span<const Tab_Info> infos, i64 selection, u32 *result);
// Groups of option buttons, one under another; the index runs over all groups.
i64 tab_list(Context *ctx, std::string_view label, std::span<const std::span<const Tab_List_Item>> groups,
             u32 *result);
// Small text tabs joined to the area below the selected one.
i64 section_tab_group(Context *ctx, std::string_view label, std::span<const std::string_view> names, i64 selection,
                      u32 *result);
// A section: a 24-pixel header strip (drag handle, title cell, search box when `search` is
// given, icon buttons) over the content. The section's id stays pushed for the content (the
// caller pops it); the title cell is the next rect, the content the one after it. *event is set
// when the drag handle was pressed (result −1) or header button j was clicked (result j).
i64 begin_section(Context *ctx, std::string_view label, std::string *search, std::span<const Section_Button> buttons,
                  bool *event);
// A header row that opens and closes (a tree row when `span` gives the x and width). While open
// it pushes an indented layout and the header's id; the caller pops both after the content.
// `Leaf_Section` makes a row without content that never opens.
[[nodiscard]] bool begin_collapsing_section(Context *ctx, std::string_view label, std::string_view icon,
                                            bool default_open, std::span<const std::array<i64, 2>> ranges = {},
                                            Rect span = {}, std::string_view popup = {}, u64 flags = 0);
// A full-width header of the debug window.
[[nodiscard]] bool collapsible_header(Context *ctx, Header_States *states, std::string_view label);

}  // namespace kui
