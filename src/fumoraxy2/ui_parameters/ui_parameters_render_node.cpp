// The render node's rows (capture mapping, flipbook grid), the noise previews and the label
// cell the tagged rows share.
#include "fumoraxy2/ui_parameters/ui_parameters.h"

#include "core/format.h"
#include "fumoraxy2/ui_shader_view/ui_shader_view.h"
#include "kui/reorderable/kui_reorderable.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <unordered_map>

namespace main {

namespace fs = fumoraxy_simulator;
namespace kr = kui_renderer;
namespace F = kui::Widget_Flags;
namespace I = kui::Interaction;
using kui::Unit;

// Opens the common four-column row and uses up its first three cells: margin, label and gap. The
// caller must place its content in the fourth, 418-unit cell next.
void tag_label_row(kui::Context *ctx, std::string_view label, bool register_hover) {
    const Unit columns[] = {Unit(14), Unit(184), Unit(4), Unit(418)};
    kui::layout_set_row(ctx, columns, {}, true);
    (void)kui::layout_take_rect(ctx, true);
    const kui::Rect cell = kui::layout_take_rect(ctx, true);
    // The label's cell is already taken from the layout, so it is pushed back as the place for the
    // next widget, which is the label.
    kui::layout_push_rect(ctx, cell);
    kui::label_with_leader(ctx, label);
    // A plain label has no interaction. When asked, the cell is registered under an id and made
    // the last widget, so code after the call can refer to the label by last_id.
    if (register_hover) {
        const u64 id = kui::get_id(ctx, "#label");
        (void)kui::update_interaction(ctx, id, cell, 0);
        ctx->last_id = id;
    }
    (void)kui::layout_take_rect(ctx, true);
}

// --- noise previews ---

f64 noise_seed_hash(f64 seed) {
    // Saturating conversion: NaN and negatives give 0, values past the range the largest u64.
    u64 s = 0;
    // As a double this literal is 2^64, one past the largest u64, so whatever falls below it
    // converts without overflow. NaN fails both comparisons and leaves 0.
    if (seed >= 18446744073709551615.0) s = ~u64(0);
    else if (seed > 0) s = u64(seed);
    const u32 low = u32(s);
    // Only the low 32 bits of the seed count, the product wraps at 32 bits, and its upper half is
    // kept, giving 0 to 65535. Seed 1 gives 1622647863 >> 16 = 24759, and seed 2 gives 49519.
    // Fractions are cut off beforehand, so 1.9 acts like 1.
    return f64(u32(low * 1622647863u) >> 16);
}

// The position of each value is its meaning to the preview program, so the order must not change.
// The modulation preview below fills its first eight slots in the same order.
std::array<f64, 10> noise_preview_uniforms(const nodes::Node_Shape_Noise &n) {
    return {noise_seed_hash(n.seed), f64(n.octaves), n.lacunarity, n.gain, n.amplitude, n.bias, n.animation_speed,
            n.scale, 0.0, 1.0};
}

// The bias has three components here, which moves the animation speed and scale to the last two
// slots. This array therefore can't stand in for the shape noise one.
std::array<f64, 10> noise_preview_uniforms(const nodes::Node_Force_Noise &n) {
    return {noise_seed_hash(n.seed), f64(n.octaves), n.lacunarity, n.gain, n.amplitude, n.bias[0], n.bias[1], n.bias[2],
            n.animation_speed, n.scale};
}

namespace {

void noise_preview(kui::Context *ctx, std::string_view label, std::string_view id, fs::Program_Type program,
                   const std::array<f64, 10> &uniforms, fs::Context *simulator, f64 ui_seconds) {
    tag_label_row(ctx, label);
    // Time wraps every 1000 seconds: 1234.5 arrives as 234.5, so the program gets values below
    // 1000 however long the interface has been open. The uniforms go in as a bare pointer, so
    // their count is fixed by the array type at ten.
    shader_view_widget(ctx, id, Unit(256), Unit(64), program, simulator, std::fmod(ui_seconds, 1000.0), uniforms.data());
}

}  // namespace

void ui_noise_preview(kui::Context *ctx, nodes::Node_Shape_Noise *node, fs::Context *simulator, f64 ui_seconds) {
    noise_preview(ctx, "Noise preview", "noise_viewer", fs::Program_Type::Noise_Viewer, noise_preview_uniforms(*node),
                  simulator, ui_seconds);
}

void ui_noise_preview(kui::Context *ctx, nodes::Node_Force_Noise *node, fs::Context *simulator, f64 ui_seconds) {
    noise_preview(ctx, "Noise force preview", "noise_force_viewer", fs::Program_Type::Noise_Force_Viewer,
                  noise_preview_uniforms(*node), simulator, ui_seconds);
}

// Amplitude and bias are fixed at 1 and 0, since they are not taken from the modulation. The ninth
// slot carries the index, where the shape noise sends 0.
std::array<f64, 10> modulation_noise_preview_uniforms(i64 index, const nodes::Node_Volume_Modulation &m) {
    return {noise_seed_hash(m.noise_seed), f64(m.noise_octaves), m.noise_lacunarity, m.noise_gain, 1.0, 0.0, m.noise_speed,
            m.noise_size, f64(index), 0.0};
}

void modulation_noise_preview(kui::Context *ctx, i64 index, const nodes::Node_Volume_Modulation &modulation,
                              fs::Context *simulator, f64 ui_seconds) {
    noise_preview(ctx, "Noise preview", "noise_viewer_0", fs::Program_Type::Noise_Viewer2,
                  modulation_noise_preview_uniforms(index, modulation), simulator, ui_seconds);
}

// --- capture types ---

bool capture_type_is_color(fs::Capture_Type type) {
    // The mask lists the exceptions: a set bit means the type is not a colour. With binary 100 as
    // the mask, type 2 would give false and type 1 true. The range check comes first, so an
    // unknown type gives false and is never used as a shift count.
    const u32 v = u32(type);
    return v < nodes::CAPTURE_TYPE_COUNT && !((CAPTURE_TYPES_NOT_COLOR >> v) & 1u);
}

bool capture_type_offers_background(fs::Capture_Type type) {
    // Built like the colour test with a mask of its own. The row drawing uses it, together with
    // the blend mode, to decide whether the background swatch appears.
    const u32 v = u32(type);
    return v < nodes::CAPTURE_TYPE_COUNT && !((CAPTURE_TYPES_NO_BACKGROUND >> v) & 1u);
}

// Changes the type and lets the destination name follow only while it is still the old type's
// default, so a typed name is kept. The comparison needs the old type's info, which is why
// row->src.type is written last.
void node_render_set_source_capture_type(nodes::Node_Render_Row *row, fs::Capture_Type type) {
    const nodes::Capture_Type_Info *old_info = nodes::get_capture_type_info(row->src.type);
    const nodes::Capture_Type_Info *new_info = nodes::get_capture_type_info(type);
    // A type without info leaves the whole row unchanged, both name and type.
    if (!new_info) return;
    if (old_info && row->dst.name == old_info->destination_name) row->dst.name = std::string(new_info->destination_name);
    row->src.type = type;
}

// The link runs from the middle of the right edge of `from` to the middle of the left edge of
// `to`. A source cell at x 10, y 100, 180 wide and 24 high starts the curve at (190, 112).
void add_link(kui::Context *ctx, std::vector<Capture_Link> *links, kui::Rect from, kui::Rect to, kr::Color color) {
    if (!links) return;
    Capture_Link link;
    link.from_x = from.x + from.w;
    link.from_y = from.y + from.h / 2;
    link.to_x = to.x;
    link.to_y = to.y + to.h / 2;
    // All four components at zero stand for "no colour given" and choose the dim text colour. A
    // merely transparent colour with some red, green or blue is kept.
    const bool zero = color.r == 0 && color.g == 0 && color.b == 0 && color.a == 0;
    link.color = zero ? ctx->style.color(kui::Color_Id::Text_Dim) : color;
    links->push_back(link);
}

// --- the capture mapping ---

namespace {

// What the frame learns while drawing the rows.
struct Mapping_Frame {
    // Where each channel was drawn this frame, keyed by its address. A channel that wasn't drawn
    // has no entry, and the link code skips it.
    std::unordered_map<const nodes::Node_Render_Channel *, kui::Rect> rects;
    // The channel under the mouse that a running drag could be dropped on. It stays null in the
    // frame of the release itself.
    nodes::Node_Render_Channel *hover_target = nullptr;
};

kr::Color with_alpha(kr::Color c, f64 fraction) {
    // Scales the alpha the colour already has instead of replacing it: 255 with a fraction of 0.2
    // gives 51, while 128 gives 25. The clamp keeps the cast within a u8.
    c.a = u8(std::clamp(f64(c.a) * fraction, 0.0, 255.0));
    return c;
}

// Exactly the left button.
bool only_left(kui::Button_Set set) { return set.bits == 1u << u32(kui::Mouse_Button::Left); }

bool mouse_in(const kui::Context *ctx, kui::Rect r) {
    const i32 *m = ctx->io.mouse_pos;
    // The right and bottom edges are exclusive, so a mouse on the border between two touching
    // cells belongs to one of them only.
    return m[0] >= r.x && m[0] < r.x + r.w && m[1] >= r.y && m[1] < r.y + r.h;
}

bool hovering(const kui::Context *ctx, kui::Rect r) {
    // The mouse must also be inside the current clip rectangle, so the cut-off part of a cell does
    // not react. With no clip set, the cell stands in for it and the extra test changes nothing.
    const kui::Rect clip = ctx->clip_stack.empty() ? r : ctx->clip_stack.back();
    return ctx->hover_window == kui::current_window(ctx) && mouse_in(ctx, r) && mouse_in(ctx, clip);
}

// One channel line of either side: the drag start, the double click and the context menu, and
// the drop of a channel dragged from the other side.
void channel_line(kui::Context *ctx, Capture_Mapping_State *state, Mapping_Frame *frame, nodes::Node_Render_Channel *channel,
                  i64 index, std::string_view label, bool destination) {
    // The id comes from the channel's address, so lines with the same index or label in different
    // rows keep separate popups and interaction.
    kui::push_id_ptr(ctx, channel);
    const u32 bits = kui::channel_preview(ctx, index, label, destination);
    const kui::Rect rect = ctx->last_rect;
    // Recorded right after the preview, while last_rect is still its own; the links of this frame
    // are built from these rectangles.
    frame->rects[channel] = rect;
    const bool left_alone = only_left(ctx->io.mouse_down);
    // The double click is tested before Held, so the press that removes the links does not also
    // start a drag in that frame.
    if ((bits & I::Clicked) && ctx->io.click_count == 2) nodes::node_render_unlink_channel(channel);
    else if (bits & I::Held) state->drag_channel = channel, state->drag_from_destination = destination;
    const std::string_view menu = destination ? "#destination_context_menu" : "#source_context_menu";
    if (bits & I::Right_Click) kui::open_popup(ctx, menu);
    if (kui::begin_popup(ctx, menu)) {
        if (kui::menu_item(ctx, "Remove Links") & I::Clicked) nodes::node_render_unlink_channel(channel);
        kui::end_popup(ctx);
    }
    // A drag can land only on the opposite side, so a source channel dropped on another source
    // does nothing.
    const bool other_side = state->drag_channel && state->drag_from_destination != destination;
    if (other_side && hovering(ctx, rect)) {
        // On release the drag channel is still set, because the caller clears it only after the
        // lines are drawn. Clearing it earlier would lose the drop.
        if (ctx->io.mouse_released.has(kui::Mouse_Button::Left)) {
            // The linking call takes the source first and the destination second, so the arguments
            // swap places according to the side this line is on.
            if (destination) nodes::node_render_link_channels(state->drag_channel, channel);
            else nodes::node_render_link_channels(channel, state->drag_channel);
        } else if (left_alone) {
            frame->hover_target = channel;
        }
    }
    kui::pop_id(ctx);
}

// The searchable list of capture types in the open popup `name`; true with the pick.
bool capture_type_dropdown_menu(kui::Context *ctx, std::string_view name, fs::Capture_Type *picked) {
    // A closed popup returns before end_popup, which belongs only to a successful begin_popup.
    if (!kui::begin_popup(ctx, name)) return false;
    const Unit cell[] = {Unit(180)};
    const Unit height[] = {Unit(400)};
    kui::layout_set_row(ctx, cell, height, true);
    // Each item carries its type number as data, so the pick is read from the item and does not
    // depend on its place in a filtered list.
    std::vector<kui::List_Item> items;
    for (u32 t = 0; t < nodes::CAPTURE_TYPE_COUNT; ++t)
        items.push_back({nodes::get_capture_type_info(fs::Capture_Type(t))->destination_name, {}, t});
    kui::List_Item chosen{};
    const bool ok = kui::searchable_list_window_body(ctx, "#capture_types", items, true, nullptr, &chosen);
    kui::end_popup(ctx);
    // *picked is written only for a real choice; a pick with an empty label counts as none, and
    // the return value follows the same test.
    if (ok && !chosen.label.empty()) *picked = fs::Capture_Type(chosen.data);
    return ok && !chosen.label.empty();
}

}  // namespace

// Frees the link list that the widget allocated. The state object itself is not freed here, and
// the pointer is reset so that a later use would find no list.
void capture_mapping_finalizer(kui::Context *, void *state) {
    auto *s = static_cast<Capture_Mapping_State *>(state);
    delete s->segments;
    s->segments = nullptr;
}

// The links must lie under the cells, but their ends are known only once the cells are laid out.
// So each frame first draws the links recorded by the previous one, then draws the rows while
// noting the channel rectangles, and finally records the links for the next frame. Edits to the
// row list wait until the loop has ended.
void ui_parameters_export_image_capture_types(kui::Context *ctx, nodes::Node_Render *node) {
    const kui::Style &style = ctx->style;
    // 1. The label, then the table in an inset that starts 14 px left of the next cell.
    tag_label_row(ctx, "Mapping");
    // The margin follows the style's scale and is at least one pixel: 14 at scale 1, 21 at scale
    // 1.5.
    const i32 margin = std::max(1, i32(std::lround(14 * style.scale)));
    const kui::Rect next = kui::layout_take_rect(ctx, true);
    kui::layout_push_rect(ctx, {next.x - margin, next.y, next.w + margin, next.h});
    kui::push_layout_inset(ctx, Unit(0), Unit(0));
    kui::push_id_ptr(ctx, node);
    auto *state = kui::get_state_object<Capture_Mapping_State>(ctx, kui::get_id(ctx, "#export_image_state_object"),
                                                               capture_mapping_finalizer);
    // The state object starts without a list. It is allocated on first use and released by the
    // finalizer registered above.
    if (!state->segments) state->segments = new std::vector<Capture_Link>();
    // Read before Spacing_Y is set to 0 further down, because the distance between rows still
    // needs the style's own value.
    const i32 spacing_y = style.size(kui::Size_Id::Spacing_Y);
    const i32 height = style.size(kui::Size_Id::Height);
    // 2.
    kui::push_size(ctx, kui::Size_Id::Spacing_X, Unit(0));
    const Unit columns[] = {Unit(14), Unit(180), Unit(40), Unit(180), Unit(24)};

    // 2. Header.
    kui::layout_set_row(ctx, columns, {}, true);
    (void)kui::layout_take_rect(ctx, true);
    for (int side = 0; side < 2; ++side) {
        kui::push_color(ctx, kui::Color_Id::Widget, {0, 0, 0, 0});
        (void)kui::button(ctx, side == 0 ? "Source" : "Destination", {}, 0x9);
        kui::pop_color(ctx);
        kui::draw_rect_rounded_outline(ctx, ctx->last_rect, style.color(kui::Color_Id::Dimmer),
                                       style.size(kui::Size_Id::Corner_Radius), kr::all_corners);
        // The gap column lies between the two captions, so it is skipped after the first one only.
        if (side == 0) (void)kui::layout_take_rect(ctx, true);
    }
    (void)kui::toggle_icon_button(ctx, "expand/collapse", &node->expanded, "expand_cell", "minimize_cell", 0x8014);
    kui::tooltip(ctx, "Toggle Channels");

    // 3. Last frame's links, moved with the layout, under the cells.
    kui::push_size(ctx, kui::Size_Id::Spacing_Y, Unit(0));
    const kui::Layout &layout = ctx->layout_stack.back();
    // The top left corner of the row area, from which the recorded links are measured. The layout
    // reference is used just here, before later pushes can move the stack's storage.
    const i32 here[2] = {layout.body.x, layout.body.y + layout.next_row};
    for (const Capture_Link &l : *state->segments) {
        // Shifts the old points by how far the table has moved since they were recorded. If it
        // scrolled from y 200 to y 170, dy is -30 and the curves go along with their cells.
        const i32 dx = here[0] - state->origin[0], dy = here[1] - state->origin[1];
        const i32 p0[2] = {l.from_x + dx, l.from_y + dy}, p3[2] = {l.to_x + dx, l.to_y + dy};
        kui::draw_bezier_curve(ctx, p0, p3, l.color, style.scale);
    }
    // Emptied once drawn, so the list holds links of a single frame; the new origin must be stored
    // together with the links recorded below.
    state->segments->clear();
    state->origin[0] = here[0], state->origin[1] = here[1];

    // 5.-6. The rows.
    Mapping_Frame frame;
    // The delete button only notes its row. Removing it inside the loop would invalidate the
    // iteration over node->rows.
    nodes::Node_Render_Row *remove = nullptr;
    kui::push_id(ctx, "#capture_rows");
    (void)kui_reorderable::begin(ctx, "#reorder", {here[0], here[1], kui::unit_to_pixels(ctx, Unit(436)), 0});
    const bool straight = node->render.common.blend_mode == fs::Blend_Mode::Straight_Alpha;
    for (auto &row_ptr : node->rows) {
        nodes::Node_Render_Row *row = row_ptr.get();
        kui::push_id_ptr(ctx, row);
        const nodes::Capture_Type_Info *info = nodes::get_capture_type_info(row->src.type);
        // A type without info counts as having no channels, so its row shrinks to the header line
        // plus whatever the destination side needs.
        const i64 src_channels = info ? info->channel_count : 0;
        const i64 rows_src = node->expanded ? src_channels + 1 : 1;
        const i64 rows_dst = node->expanded ? std::clamp<i64>(row->dst.channel_count, 1, 4) + 1 : 1;
        // A negative Unit is a size in pixels. The taller side sets the height, including its
        // header line: four source channels against two destination channels at a line height of
        // 24 give max(5, 3) * 24 = 120.
        const Unit row_height[] = {Unit(-i32(std::max(rows_src, rows_dst) * height))};
        kui::layout_set_row(ctx, columns, row_height, true);
        // Drag handle.
        (void)kui::button(ctx, "####drag_section", "section_drag", 0x15);
        // Kept now because the widgets that follow overwrite last_rect; the reorder call at the
        // end of the row needs this rectangle as the grip.
        const kui::Rect handle = ctx->last_rect;
        // Source cell.
        const kui::Rect src_cell = kui::layout_take_rect(ctx, true);
        kui::push_clip_rect(ctx, src_cell, true, 0);
        {
            // The background colour is offered only under straight-alpha blending and for types
            // that take one.
            const bool swatch = straight && capture_type_offers_background(row->src.type);
            const bool hdr = capture_type_is_color(row->src.type);
            // The toggle is as wide as its word with the text's padding and its inset, at the
            // least 34 units.
            const i32 inset = kui::scaled(ctx, 2);
            const i32 hdr_w = hdr ? std::max(kui::unit_to_pixels(ctx, Unit(34)),
                                             kui::measure_text("HDR", style.font(kui::Font_Id::Font_Small)) +
                                                 2 * style.size(kui::Size_Id::Padding_X) + 2 * inset)
                                  : 0;
            // The type dropdown gets what the swatch and the HDR toggle leave over. In a cell 180
            // wide, with a 24-pixel swatch and a 40-pixel toggle, that is 116.
            i32 type_w = src_cell.w - (swatch ? height : 0) - hdr_w;
            kui::layout_push_rect(ctx, {src_cell.x, src_cell.y, type_w, height});
            if (kui::dropdown_button(ctx, info ? info->destination_name : "?", {}, true, 0x8200) & I::Clicked)
                kui::toggle_popup(ctx, "#add_capture_menu");
            fs::Capture_Type picked{};
            // A pick changes the row at once, but info, swatch and hdr were worked out before it,
            // so this frame finishes with the old type's label and controls.
            if (capture_type_dropdown_menu(ctx, "#add_capture_menu", &picked)) node_render_set_source_capture_type(row, picked);
            i32 x = src_cell.x + type_w;
            if (swatch) {
                const kui::Rect r{x, src_cell.y, height, height};
                kui::draw_rect(ctx, r, style.color(kui::Color_Id::Widget));
                kui::layout_push_rect(ctx, r);
                (void)kui::color_swatch(ctx, "##color_picker_button", row->src.background_color.data());
                kui::tooltip(ctx, "Background Color");
                // Moves the HDR toggle to the right of the swatch; without a swatch it follows the
                // dropdown directly.
                x += height;
            }
            if (hdr) {
                const kui::Rect r{x, src_cell.y, hdr_w, height};
                kui::draw_rect(ctx, r, style.color(kui::Color_Id::Widget));
                const kui::Rect toggle{r.x + inset, r.y + inset, r.w - 2 * inset, r.h - 2 * inset};
                const u64 id = kui::get_id(ctx, "HDR");
                // The toggle is built by hand from an interaction and drawn shapes. Only the inset
                // rectangle reacts, not the strip of background around it.
                const u32 bits = kui::update_interaction(ctx, id, toggle, 0);
                if (bits & I::Left_Click) row->src.hdr = !row->src.hdr;
                kui::draw_rect_rounded(ctx, toggle,
                                       style.color(row->src.hdr ? kui::Color_Id::Accent : kui::Color_Id::Background3),
                                       style.size(kui::Size_Id::Corner_Radius), kr::all_corners);
                (void)kui::draw_text_in_rect(
                    ctx, toggle, "HDR", row->src.hdr ? style.color(kui::Color_Id::White) : style.color(kui::Color_Id::Text_Dim),
                    kui::Font_Id::Font_Small, F::Align_Center);
                kui::draw_widget_feedback(ctx, id, toggle, 0);
                if (bits & I::Hovered) kui::tooltip(ctx, "HDR Toggle");
            }
            if (node->expanded) {
                // At most four channel lines are drawn, each one line height below the one before,
                // starting under the header line.
                for (i64 k = 0; k < src_channels && k < 4; ++k) {
                    kui::layout_push_rect(ctx, {src_cell.x, src_cell.y + i32(k + 1) * height, src_cell.w, height});
                    // A type may list fewer names than channels; the lines beyond the list get an
                    // empty label instead of reading past its end.
                    const std::string_view label = usize(k) < info->channel_names.size() ? info->channel_names[usize(k)]
                                                                                          : std::string_view{};
                    channel_line(ctx, state, &frame, &row->src.channels[k], k, label, false);
                }
            } else {
                // Collapsed, each source channel stands for the whole cell, so its links still
                // have an end point to start from.
                for (auto &c : row->src.channels) frame.rects[&c] = src_cell;
            }
        }
        kui::pop_clip_rect(ctx);
        (void)kui::layout_take_rect(ctx, true);  // the 40 px gap
        // Destination cell.
        const kui::Rect dst_cell = kui::layout_take_rect(ctx, true);
        kui::push_clip_rect(ctx, dst_cell, true, 0);
        {
            bool linked = false;
            // A destination with at least one linked channel shows its name in the normal text
            // colour, an unlinked one in the dim colour.
            for (auto &c : row->dst.channels) linked |= !c.links.empty();
            // The channel mode's dropdown shows its widest mode whole ("RGBA", not "R...").
            static constexpr std::string_view modes[] = {"R", "RG", "RGB", "RGBA"};
            // Collapsed rows have no mode dropdown, and the zero width lets the name box fill the
            // cell.
            const i32 mode_w =
                node->expanded ? std::max(kui::unit_to_pixels(ctx, Unit(62)), kui::dropdown_width(ctx, modes, height)) : 0;
            kui::layout_push_rect(ctx, {dst_cell.x, dst_cell.y, dst_cell.w - mode_w, height});
            kui::push_color(ctx, kui::Color_Id::Text, style.color(linked ? kui::Color_Id::Text : kui::Color_Id::Text_Dim));
            kui::push_id_ptr(ctx, &row->dst.name);
            (void)kui::textbox(ctx, &row->dst.name, {}, 0);
            // Names are cut to 512 bytes right after editing, so a longer paste does not outlive
            // the frame.
            if (row->dst.name.size() > 512) row->dst.name.resize(512);
            kui::pop_id(ctx);
            kui::pop_color(ctx);
            if (node->expanded) {
                kui::layout_push_rect(ctx, {dst_cell.x + dst_cell.w - mode_w, dst_cell.y, mode_w, height});
                // The list index is one below the channel count, so three channels select "RGB" at
                // index 2. The clamp brings a stored count outside 1 to 4 into range for display.
                i64 mode = std::clamp<i64>(row->dst.channel_count, 1, 4) - 1;
                if (kui::dropdown(ctx, "#channel_mode", &mode, modes) & I::Changed) row->dst.channel_count = mode + 1;
                kui::tooltip(ctx, "Channel mode for output");
                // The count is read again after the dropdown, while the row's height was set
                // before it. Lines added by a larger mode are therefore clipped to the old cell
                // until the next frame.
                for (i64 k = 0; k < std::clamp<i64>(row->dst.channel_count, 1, 4); ++k) {
                    kui::layout_push_rect(ctx, {dst_cell.x, dst_cell.y + i32(k + 1) * height, dst_cell.w, height});
                    channel_line(ctx, state, &frame, &row->dst.channels[k], k, {}, true);
                }
            } else {
                for (auto &c : row->dst.channels) frame.rects[&c] = dst_cell;
            }
        }
        kui::pop_clip_rect(ctx);
        // Remove.
        if (kui::button(ctx, "###delete", "delete", 0x8055) & I::Clicked) remove = row;
        kui::tooltip(ctx, "Remove Mapping");
        (void)kui_reorderable::item(ctx, handle);
        const Unit gap[] = {Unit(-(-spacing_y))};
        const Unit full[] = {Unit()};
        if (spacing_y > 0) kui::layout_set_row(ctx, full, gap, true);
        kui::pop_id(ctx);
    }
    // 7.-8. Reordering and removal.
    (void)kui_reorderable::move_element(ctx, &node->rows);
    kui::pop_id(ctx);
    // Comes after both the loop and the reordering. The pointer stays good through a move, since
    // the rows are held by pointer and only those pointers change places.
    if (remove) nodes::node_render_remove_row(&node->node, remove);

    // 4. Links for the next frame, once per pair of rectangles.
    std::set<std::array<i32, 8>> recorded;
    const kr::Color error = style.color(kui::Color_Id::Error);
    for (auto &row_ptr : node->rows) {
        for (auto &src : row_ptr->src.channels) {
            const auto s = frame.rects.find(&src);
            // Channels without a rectangle were not drawn, such as those above the destination's
            // channel count, and a link with such an end is left out.
            if (s == frame.rects.end()) continue;
            for (nodes::Node_Render_Channel *dst : src.links) {
                const auto d = frame.rects.find(dst);
                if (d == frame.rects.end()) continue;
                // Links between the same two rectangles are recorded once. In a collapsed table, a
                // row with R, G, B and A all linked to one destination cell gives a single curve
                // instead of four on top of each other.
                const std::array<i32, 8> key{s->second.x, s->second.y, s->second.w, s->second.h,
                                             d->second.x, d->second.y, d->second.w, d->second.h};
                if (!recorded.insert(key).second) continue;
                // Marks the links already attached to the destination that a drop would connect:
                // the dragged channel when the drag began on the destination side, the hovered one
                // otherwise. They are drawn in the error colour while a target is hovered.
                const bool replaced =
                    (state->drag_channel && state->drag_from_destination && state->drag_channel == dst && frame.hover_target) ||
                    (state->drag_channel && !state->drag_from_destination && frame.hover_target == dst);
                add_link(ctx, state->segments, s->second, d->second, replaced ? error : kr::Color{0, 0, 0, 0});
            }
        }
    }
    // 5. The link being dragged, always drawn from the source side.
    const bool left_alone = only_left(ctx->io.mouse_down);
    // The dragged channel must have been drawn this frame, since its rectangle is the fixed end of
    // the link. The contains test also keeps operator[] from adding an empty entry.
    if (state->drag_channel && left_alone && frame.rects.contains(state->drag_channel)) {
        kui::Rect a = frame.rects[state->drag_channel];
        // A one-pixel rectangle stands in for the free end at the mouse; over a valid target it is
        // replaced by that channel's line and the colour turns to success.
        kui::Rect b{ctx->io.mouse_pos[0], ctx->io.mouse_pos[1], 1, 1};
        kr::Color color = style.color(kui::Color_Id::Accent);
        if (frame.hover_target && frame.rects.contains(frame.hover_target))
            b = frame.rects[frame.hover_target], color = style.color(kui::Color_Id::Success);
        // add_link leaves from a right edge and arrives at a left edge. For a drag begun at a
        // destination the ends are swapped, so the curve still meets that channel on its left.
        if (state->drag_from_destination) std::swap(a, b);
        add_link(ctx, state->segments, a, b, color);
    }

    // 6. "Add Render Pass".
    const Unit add_columns[] = {Unit(14), Unit(180)};
    const Unit one_line[] = {Unit(kui::Size_Id::Height)};
    kui::layout_set_row(ctx, add_columns, one_line, true);
    (void)kui::layout_take_rect(ctx, true);
    if (kui::dropdown_button(ctx, "Add Render Pass", "add_static", true, 0x8000) & I::Clicked)
        kui::toggle_popup(ctx, "#add_capture_menu");
    fs::Capture_Type picked{};
    // This popup shares its name with the menus in the rows. The row ids are popped by now, so it
    // has an id of its own and a pick adds a row instead of changing one.
    if (capture_type_dropdown_menu(ctx, "#add_capture_menu", &picked)) (void)nodes::node_render_add_row(&node->node, picked, false);

    // 12.
    kui::pop_size(ctx);
    kui::pop_size(ctx);
    // Must stay after the rows: in the release frame the button is already up, and the channel
    // lines need drag_channel to complete the drop. Pressing a second button during a drag cancels
    // it here as well.
    if (!left_alone) state->drag_channel = nullptr;
    kui::pop_id(ctx);
    kui::pop_layout(ctx);
}

// --- the flipbook grid ---

std::array<i32, 2> flipbook_grid_box(f64 width, f64 height) {
    // The longer side of the box is 300 units and the other follows the aspect ratio. A size of
    // 1920 by 1080 gives 0.5625 and so 300 by 168, and a ratio of 2 gives 150 by 300. A zero width
    // yields a square.
    f64 a = width != 0 ? height / width : 1;
    // Must come before the clamp, which would let NaN through. The clamp then limits the shorter
    // side to about a tenth of the longer one.
    if (!std::isfinite(a)) a = 10;
    a = std::clamp(a, 0.1, 10.0);
    if (a <= 1) return {300, i32(a * 300)};
    return {i32(300 / a), 300};
}

// Draws one cell per flipbook frame, lets a click set the number of frames, and puts the buttons
// for columns and rows beside and below the box. The counts are read once at the top, so changes
// made by the buttons show from the next frame on.
void flipbook_col_row_grid(kui::Context *ctx, nodes::Node_Render *node) {
    const kui::Style &style = ctx->style;
    // 1. The value column of a tagged row.
    const Unit columns[] = {Unit(14), Unit(184), Unit(4), Unit(418)};
    kui::layout_set_row(ctx, columns, {}, true);
    // Skips margin, label and gap, so the grid lines up with the values of the labelled rows.
    for (int i = 0; i < 3; ++i) (void)kui::layout_take_rect(ctx, true);
    kui::push_layout_inset(ctx, Unit(0), Unit(0));
    // 2. The box.
    const std::array<i32, 2> size = flipbook_grid_box(node->sizes.flipbook_size[0], node->sizes.flipbook_size[1]);
    const Unit box_w[] = {Unit(size[0])};
    const Unit box_h[] = {Unit(size[1])};
    kui::layout_set_row(ctx, box_w, box_h, true);
    const kui::Rect box = kui::layout_take_rect(ctx, true);
    // 3.
    const i64 C = i64(std::round(f64(node->sizes.flipbook_col_row[0])));
    const i64 R = i64(std::round(f64(node->sizes.flipbook_col_row[1])));
    // The stored numbers are floating, so they are rounded to whole cells and frames before being
    // compared with indices.
    const i64 frames = i64(std::round(f64(node->unbounded_num_frames)));
    // 4.
    const u64 id = kui::get_id(ctx, "col_row_cells");
    (void)kui::update_interaction(ctx, id, box, 0);
    kui::push_clip_rect(ctx, box, true, 0);
    // 5.-7. The cells.
    const f64 w = C > 0 ? f64(box.w) / f64(C) : 0, h = R > 0 ? f64(box.h) / f64(R) : 0;
    const i32 gap = style.size(kui::Size_Id::Divider);
    // True only in the frame of the press and only if the box itself took it, so holding the
    // button and moving across cells does not keep changing the count.
    const bool pressed = ctx->active_id == id && only_left(ctx->io.mouse_pressed);
    for (i64 r = 0; r < R; ++r) {
        for (i64 c = 0; c < C; ++c) {
            kui::Rect cell;
            cell.x = box.x + i32(w * f64(c));
            // Both edges are cut to whole pixels from the exact position, so rounding errors don't
            // add up. For 4 columns in 300 pixels with a gap of 2, the first cell is 73 wide and
            // the last, which runs to the box edge without a gap, is 75.
            cell.w = c == C - 1 ? box.x + box.w - cell.x : i32(w * f64(c + 1)) - gap - i32(w * f64(c));
            cell.y = box.y + i32(h * f64(r));
            cell.h = r == R - 1 ? box.y + box.h - cell.y : i32(h * f64(r + 1)) - gap - i32(h * f64(r));
            // Cells are numbered row by row from 0, so with 4 columns the second cell of the
            // second row is frame 5.
            const i64 i = r * C + c;
            const bool hovered = hovering(ctx, cell);
            if (hovered) {
                // Cell numbers start at 0, so clicking "Frame: 5" sets six frames, making that
                // cell the last one filled. The cells keep their old colours for this frame,
                // because frames was read earlier.
                if (pressed) node->unbounded_num_frames = f64(i + 1);
                ctx->last_rect = cell;
                kui::tooltip(ctx, core::format("Frame: %d", i));
            }
            kr::Color color = i < frames ? with_alpha(style.color(kui::Color_Id::Success), 0.2)
                                         : with_alpha(style.color(kui::Color_Id::Dimmer), 0.3);
            // The last cell changes colour when there are more frames than cells: a 4 by 4 grid
            // warns at 20 frames, since 16 < 20, but not at 16.
            if (r == R - 1 && c == C - 1 && i + 1 < frames) color = with_alpha(style.color(kui::Color_Id::Attention), 0.2);
            kui::draw_rect(ctx, cell, color);
            if (hovered) kui::draw_rect(ctx, cell, style.color(kui::Color_Id::Widget_Highlight));
        }
    }
    // 8.
    kui::pop_clip_rect(ctx);
    // 3. Columns beside the box.
    const i32 line = style.size(kui::Size_Id::Height);
    const kui::Rect side{box.x + box.w + style.size(kui::Size_Id::Spacing_X), box.y, line, box.h};
    // Writes the count for one axis, 0 for columns and 1 for rows, back into the floating field.
    const auto set_count = [&](usize axis, i64 v) { node->sizes.flipbook_col_row[axis] = f64(v); };
    // The column buttons are taller than wide: their icons are centred, not set at the left.
    if (C > 1) {
        kui::layout_push_rect(ctx, {side.x, side.y, side.w, side.h / 2});
        if (kui::button(ctx, "##add_column", "add_button", F::Align_Center) & I::Clicked) set_count(0, C + 1);
        kui::tooltip(ctx, "Add Column");
        // The second half is the height minus the first half, so an odd height leaves no uncovered
        // pixel: 25 splits into 12 and 13.
        kui::layout_push_rect(ctx, {side.x, side.y + side.h / 2, side.w, side.h - side.h / 2});
        if (kui::button(ctx, "##remove_column", "subtract", F::Align_Center) & I::Clicked) set_count(0, C - 1);
        kui::tooltip(ctx, "Remove Column");
    } else {
        kui::layout_push_rect(ctx, side);
        if (kui::button(ctx, "##add_column", "add_button", F::Align_Center) & I::Clicked) set_count(0, C + 1);
        kui::tooltip(ctx, "Add Column");
    }
    // 4. Rows below it.
    const Unit under_w[] = {Unit(-box.w)};
    const Unit under_h[] = {Unit(kui::Size_Id::Height)};
    // This row is exactly as wide as the box, which was measured in pixels, hence the negative
    // Unit for the width.
    kui::layout_set_row(ctx, under_w, under_h, true);
    const kui::Rect under = kui::layout_take_rect(ctx, true);
    // Same rule as for the columns: the remove button goes away at one row, and the add button
    // then spans the whole width.
    if (R > 1) {
        kui::layout_push_rect(ctx, {under.x, under.y, under.w / 2, under.h});
        if (kui::button(ctx, "##remove_row", "subtract") & I::Clicked) set_count(1, R - 1);
        kui::tooltip(ctx, "Remove Row");
        kui::layout_push_rect(ctx, {under.x + under.w / 2, under.y, under.w - under.w / 2, under.h});
        if (kui::button(ctx, "##add_row", "add_button") & I::Clicked) set_count(1, R + 1);
        kui::tooltip(ctx, "Add Row");
    } else {
        kui::layout_push_rect(ctx, under);
        if (kui::button(ctx, "##add_row", "add_button") & I::Clicked) set_count(1, R + 1);
        kui::tooltip(ctx, "Add Row");
    }
    // 11.
    kui::pop_layout(ctx);
}

}  // namespace main
