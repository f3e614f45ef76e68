// The viewport's Debug tab: one slice of a simulator texture in false colour, the voxel under
// the mouse read back, and the floating window of the viewer's settings. The picture itself is
// drawn by the volume-viewer pass of the frame step from the settings edited here.
#include "fumoraxy2/main/main_internal.h"
#include "fumoraxy2/viewport/viewport.h"
#include "fumoraxy2/main_window/main_window.h"

#include "core/format.h"
#include "fumoraxy2/simulator/context.h"
#include "fumoraxy2/simulator/texture_chain.h"
#include "kui/string_conversion/kui_string_conversion.h"
#include "kui/widgets.h"

#include <algorithm>
#include <cmath>

namespace main {

namespace {

namespace sim = fumoraxy_simulator;
using TN = sim::Texture_Name;
namespace I = kui::Interaction;

struct Viewer_Entry {
    std::string_view label;
    TN texture;
};
// The order here is the order of the dropdown, and viewer_entry is a position in this table, not a
// texture number. Some labels differ from the texture names: "Lighting" shows Shadow and
// "Visibility" shows Mip0_Adv.
constexpr Viewer_Entry viewer_entries[] = {
    {"Velocity", TN::Velocity}, {"Advection", TN::Advection}, {"Divergence", TN::Divergence}, {"Pressure", TN::Pressure},
    {"Lighting", TN::Shadow}, {"Scattering / Emissive", TN::Mip0},
    {"Animation SDF+Vel 1", TN::Animation_SDF_Velocity0}, {"Animation SDF+Vel 2", TN::Animation_SDF_Velocity1},
    {"Animation SDF+Vel 3", TN::Animation_SDF_Velocity2}, {"Animation SDF+Vel 4", TN::Animation_SDF_Velocity3},
    {"Animation Mask 1", TN::Animation_Mask0}, {"Animation Mask 2", TN::Animation_Mask1},
    {"Animation Mask 3", TN::Animation_Mask2}, {"Animation Mask 4", TN::Animation_Mask3},
    {"Visibility", TN::Mip0_Adv}, {"Upscaled Advection", TN::Advection_Upscaled},
    {"Upscaled Visibility", TN::Mip_Adv_Upscale}, {"Collision 0", TN::Collision0}, {"Collision 1", TN::Collision1},
    {"Collision 2", TN::Collision2}, {"Collision 3", TN::Collision3}, {"Collision 4", TN::Collision4},
    {"WG Collision Mask 8", TN::Workgroup_Mask_8}, {"WG Collision Mask 16", TN::Workgroup_Mask_16}, {"JFA", TN::JFA},
    {"Voxelization Mask R", TN::Voxelization_Mask_R}, {"Voxelization Mask G", TN::Voxelization_Mask_G},
    {"Voxelization Mask B", TN::Voxelization_Mask_B}, {"Voxelization Mask A", TN::Voxelization_Mask_A},
    {"Voxelization Tiles 8", TN::Auxiliary_8x8x8_Mask}, {"Voxelization Tiles 16", TN::Voxelization_16x16x16_Clear_Mask},
    {"Voxelization NB 8", TN::Voxelization_8x8x8_Masked_Neighboring_Masks},
    {"Voxelization NB 16", TN::Voxelization_16x16x16_Masked_Neighboring_Masks},
    {"Collision Mask 8", TN::JFA_8x8x8_Combined_Collision_Mask}, {"JFA Mask16", TN::JFA_16x16x16_Clear_Mask_Previous},
};
static_assert(std::size(viewer_entries) == 35);

// Drives the active texture: whenever the settings window is drawn, this entry overwrites the one
// stored in the viewer's state.
i64 viewer_entry = 0;
// Width and height of the slice in voxels for each texture. floating_widgets writes it after the
// picture has been placed, so the placement uses the previous frame's value, which is zero at
// first.
std::array<i64, 2> slice_size_of_texture[volume_texture_count]{};
// The mouse within the picture, from 0 to 1 with y running downwards. It is set by
// ui_debug_volume_viewer and read by floating_widgets later in the same frame.
std::array<f64, 2> mouse_uv{};

void one_row(kui::Context *ui, kui::Unit height) {
    const kui::Unit w[] = {kui::Unit(0)};
    const kui::Unit h[] = {height};
    kui::layout_set_row(ui, w, h, true);
}

// A Widget-filled row: the label in a 150 px column, the rest for the value.
kui::Rect begin_viewer_row(kui::Context *ui, std::string_view label) {
    const kui::Rect cell = kui::layout_take_rect(ui, true);
    kui::draw_rect(ui, cell, ui->style.color(kui::Color_Id::Widget));
    const i32 pad = ui->style.size(kui::Size_Id::Padding_X), label_w = kui::scaled(ui, 150);
    (void)kui::draw_text_in_rect(ui, {cell.x + pad, cell.y, label_w - pad, cell.h}, label,
                                 ui->style.color(kui::Color_Id::Text_Dim), kui::Font_Id::Font, 0);
    return {cell.x + label_w, cell.y, cell.w - label_w, cell.h};
}

void viewer_info_row(kui::Context *ui, std::string_view label, std::string_view value, kui::Color_Id color) {
    const kui::Rect r = begin_viewer_row(ui, label);
    const i32 pad = ui->style.size(kui::Size_Id::Padding_X);
    (void)kui::draw_text_in_rect(ui, {r.x, r.y, r.w - pad, r.h}, value, ui->style.color(color), kui::Font_Id::Font,
                                 kui::Widget_Flags::Align_Right);
}

void viewer_slider_row(kui::Context *ui, std::string_view label, f64 *value, f64 min, f64 max, u64 flags = 0) {
    kui::layout_push_rect(ui, begin_viewer_row(ui, label));
    (void)kui::number_slider(ui, label, value, min, max, 1, kui_string_conversion::runtime_format_converter("%v", ""), flags);
}

void dropdown_of(kui::Context *ui, std::string_view label, i64 *value, std::span<const std::string_view> entries) {
    kui::layout_push_rect(ui, begin_viewer_row(ui, label));
    (void)kui::dropdown(ui, label, value, entries);
}

// Integer formats are shown in decimal, hexadecimal and binary, where the binary part has just the
// low eight bits: 5 gives 00000101 and 300 gives 00101100. Other formats are shown as a signed
// number with seven decimals.
std::string readback_text(f32 value, bool integer) {
    if (!integer) return core::format("%+.7f", f64(value));
    const i64 n = i64(value);
    std::string bits;
    for (int b = 7; b >= 0; --b) bits += (n >> b) & 1 ? '1' : '0';
    return core::format("%03d=0x%2X=0b%v", n, n, bits);
}

// Edits the viewer's state directly and also derives the slice size and the voxel to read back. It
// needs a simulator that is not null, and the mouse position must already be up to date.
void floating_widgets(kui::Context *ui, kui::Rect cell, Volume_Viewer_State *s, const sim::Context *simulator) {
    const i32 px = ui->style.size(kui::Size_Id::Content_Padding_X), py = ui->style.size(kui::Size_Id::Content_Padding_Y);
    const i32 w = kui::scaled(ui, 250);
    const kui::Rect at{cell.x + cell.w - px - w, cell.y + py, w, std::max(1, cell.h - 2 * py)};
    kui::Window *win = kui::get_window_by_id(ui, kui::get_id(ui, "##floating-right"), 0);
    // Set again in each frame, so the window stays open and follows the right edge of the cell
    // when the panel is resized.
    win->open = true;
    win->rect = at;
    namespace F = kui::Widget_Flags;
    // The rows use the window's whole width.
    kui::push_size(ui, kui::Size_Id::Content_Padding_X, kui::Unit(4));
    kui::push_size(ui, kui::Size_Id::Content_Padding_Y, kui::Unit(4));
    // The padding is popped straight after this call, before the early return, so the size stack
    // balances even when the window is not shown.
    const bool shown = kui::begin_window(ui, "##floating-right", at, F::No_Title | F::No_Move | F::No_Scroll_X);
    kui::pop_size(ui);
    kui::pop_size(ui);
    if (!shown) return;
    // Spacing as wide as a divider leaves thin lines between the filled rows. These two sizes and
    // the font are popped again before the window ends.
    kui::push_size(ui, kui::Size_Id::Spacing_X, kui::Unit(kui::Size_Id::Divider));
    kui::push_size(ui, kui::Size_Id::Spacing_Y, kui::Unit(kui::Size_Id::Divider));
    kui::push_font(ui, kui::Font_Id::Font, ui->style.font(kui::Font_Id::Font_Small_Bold));
    one_row(ui, kui::Unit(kui::Size_Id::Menu_Item_Height));
    std::vector<std::string_view> labels;
    for (const Viewer_Entry &e : viewer_entries) labels.push_back(e.label);
    dropdown_of(ui, "Active Texture", &viewer_entry, labels);
    // Keeps the index inside the table before it is used on the next line.
    viewer_entry = std::clamp<i64>(viewer_entry, 0, i64(std::size(viewer_entries)) - 1);
    s->active_texture = viewer_entries[usize(viewer_entry)].texture;
    // Indexes the arrays of colour range, scale and swizzle, so each texture keeps its own display
    // settings.
    const usize t = usize(s->active_texture);
    const sim::Texture_Swap_Chain &chain = simulator->textures[t];
    const i64 sx = chain.size.w, sy = chain.size.h, sz = chain.size.d;
    const sim::Internal_Format_Info &info = sim::internal_format_info(chain.internal);
    viewer_info_row(ui, "Sim Resolution", core::format("%d x %d x %d", sx, sy, sz), kui::Color_Id::Text);
    viewer_info_row(ui, "Texture Format", info.name, kui::Color_Id::Text);
    // The size of one copy of the texture, with each dimension counted as at least 1 so that flat
    // textures work. Dividing the total by it gives the number of copies: 64x64x64 at 4 bytes is
    // 1048576, so 2097152 bytes are two copies. A texel size of zero shows a count of 0.
    const i64 slot_bytes = std::max<i64>(sx, 1) * std::max<i64>(sy, 1) * std::max<i64>(sz, 1) * i64(info.texel_bytes);
    viewer_info_row(ui, "Memory Size", volume_viewer_memory_text(slot_bytes > 0 ? chain.data_size / slot_bytes : 0, chain.data_size),
                    kui::Color_Id::Text);
    const bool integer = chain.internal == sim::Internal_Texture_Format::R8UI ||
                         chain.internal == sim::Internal_Texture_Format::R16UI ||
                         chain.internal == sim::Internal_Texture_Format::R32UI;
    constexpr std::string_view readback_labels[] = {"Readback R", "Readback G", "Readback B", "Readback A"};
    // A valid format shows at least one readback row and an invalid one may show none. The loop
    // stops at four, the number of labels.
    const u32 components = std::max<u32>(sim::format_to_components(chain.format), chain.format == sim::Texture_Format::Invalid ? 0 : 1);
    for (u32 c = 0; c < std::min<u32>(components, 4); c++)
        viewer_info_row(ui, readback_labels[c], readback_text(s->readback[c], integer), kui::Color_Id::Text);
    constexpr std::string_view axes[] = {"X", "Y", "Z"};
    dropdown_of(ui, "Slice Direction", &s->slice_direction, axes);
    // A clamped copy, because the axis is used as an index into the size below.
    const i64 axis = std::clamp<i64>(s->slice_direction, 0, 2);
    // The slice spans the two axes other than the chosen one. A 128x64x32 texture cut along Y
    // gives 128x32.
    slice_size_of_texture[t] = axis == 2 ? std::array<i64, 2>{sx, sy} : axis == 1 ? std::array<i64, 2>{sx, sz} : std::array<i64, 2>{sy, sz};
    const std::array<i64, 3> size{sx, sy, sz};
    if (s->lock_read_voxel) {
        // With the voxel locked, the slice is derived from it instead of the other way round.
        // Adding 0.5 aims at the voxel's centre: voxel 10 of 64 gives 10.5 / 64 = 0.164. The
        // slider is disabled because its value is overwritten in each frame.
        s->slice = (f64(s->read_voxel[usize(axis)]) + 0.5) / f64(std::max<i64>(size[usize(axis)], 1));
        viewer_slider_row(ui, "Slice Position", &s->slice, 0, 1, F::Disabled);
    } else {
        viewer_slider_row(ui, "Slice Position", &s->slice, 0, 1);
        // The second coordinate is turned over because the mouse position runs downwards while the
        // picture is drawn flipped.
        s->read_voxel = volume_viewer_read_voxel(mouse_uv[0], 1 - mouse_uv[1], s->slice, axis, size);
    }
    viewer_info_row(ui, "Read Voxel", core::format("%d x %d x %d", s->read_voxel[0], s->read_voxel[1], s->read_voxel[2]),
                    s->lock_read_voxel ? kui::Color_Id::Accent : kui::Color_Id::Text);
    // The whole part is the layer and the rest is the position inside it: 64 layers at 0.3 give
    // 19.2, shown as 19 plus 0.2.
    const f64 layer = f64(size[usize(axis)]) * s->slice;
    viewer_info_row(ui, "Sliced Layer", core::format("%d + %f", i64(layer), layer - std::floor(layer)), kui::Color_Id::Text);
    {
        const kui::Rect r = begin_viewer_row(ui, "Color Range");
        const i32 half = r.w / 2;
        // The right half is pushed before the left, so that the minimum's slider, drawn first,
        // gets the left half.
        kui::layout_push_rect(ui, {r.x + half, r.y, r.w - half, r.h});
        kui::layout_push_rect(ui, {r.x, r.y, half, r.h});
        const auto conv = kui_string_conversion::runtime_format_converter("%v", "");
        (void)kui::number_slider(ui, "#min_range", &s->range_min[t], -1, 1, 1, conv);
        (void)kui::push_id(ui, "#max");
        (void)kui::number_slider(ui, "#max_range", &s->range_max[t], -1, 1, 1, conv);
        kui::pop_id(ui);
    }
    // The scale is edited in decades.
    f64 decades = std::log10(std::max(s->scale[t], 1e-300));
    // A scale of 100 appears as 2, and the range covers 0.00001 to 100000. The tiny floor above
    // keeps the logarithm finite when the stored scale is zero or negative.
    viewer_slider_row(ui, "Color Scale", &decades, -5, 5);
    // Written back in each frame, whether or not the slider moved, which also makes the stored
    // scale positive.
    s->scale[t] = std::pow(10.0, decades);
    constexpr std::string_view channels[] = {"R", "G", "B", "A"};
    dropdown_of(ui, "Color Swizzle R", &s->swizzle_r[t], channels);
    dropdown_of(ui, "Color Swizzle G", &s->swizzle_g[t], channels);
    dropdown_of(ui, "Color Swizzle B", &s->swizzle_b[t], channels);
    kui::checkbox_color_row(ui, "Show Clipped", &s->show_clipped, s->clipped_color.data());
    kui::checkbox_color_row(ui, "Show NaN", &s->show_nan, s->nan_color.data());
    kui::checkbox_color_row(ui, "Show Inf", &s->show_inf, s->inf_color.data());
    kui::layout_push_rect(ui, begin_viewer_row(ui, "Log Colors"));
    (void)kui::checkbox(ui, "##checkbox", &s->log_colors);
    kui::pop_font(ui);
    kui::pop_size(ui);
    kui::pop_size(ui);
    kui::end_window(ui);
}

}  // namespace

// Places and draws the picture from the current settings and runs the settings window last. The
// window thus sees this frame's mouse position, while a new texture or slice direction affects the
// placement from the next frame.
void ui_debug_volume_viewer(kui::Context *ui, kui::Rect menu_bar) {
    const Ui_Zone zone("UI: Debug Volume Viewer");
    Volume_Viewer_State *s = &volume_viewer;
    // 1.
    if (ui_graph_errors(ui)) return;
    // 2.-3. The menu bar: "Scale to Fit" and, without it, the display scale.
    const kui::Rect cell = kui::layout_take_rect(ui, true);
    const i32 zero[2] = {0, 0};
    kui::push_layout(ui, menu_bar, zero);
    // The columns are the View button, a stretch of empty space, the scale stepper and the fit
    // checkbox.
    const kui::Unit w[] = {kui::Unit(100), kui::Unit(0), kui::Unit(110), kui::Unit(100)};
    const kui::Unit h[] = {kui::Unit(0)};
    kui::layout_set_row(ui, w, h, true);
    if (kui::dropdown_button(ui, "View", "viewport_view_menu", true) & I::Clicked) kui::toggle_popup(ui, "#View");
    if (kui::begin_popup(ui, "#View", kui::Unit(160))) {
        if (kui::menu_item(ui, "Boundary", {}, s->show_boundary ? "check_button" : "blank") & I::Clicked)
            s->show_boundary = !s->show_boundary;
        if (kui::menu_item(ui, "Floating", {}, s->floating ? "check_button" : "blank") & I::Clicked) s->floating = !s->floating;
        kui::end_popup(ui);
    }
    (void)kui::layout_take_rect(ui, true);
    // Taken even when the stepper is hidden, so that the checkbox stays in the last column.
    const kui::Rect stepper = kui::layout_take_rect(ui, true);
    if (!s->scale_to_fit) {
        // Narrows the stepper above and below by a scaled margin of at least one pixel. A style
        // scale of 1.25 gives 2.5, rounded to 3.
        const i32 inset = std::max(1, i32(std::lround(2 * ui->style.scale)));
        kui::layout_push_rect(ui, {stepper.x, stepper.y + inset, stepper.w, stepper.h - 2 * inset});
        (void)kui::number_stepper(ui, "##display_scale_multiplier", &s->display_scale, 0.001, 500);
    }
    (void)kui::checkbox(ui, "Scale to Fit", &s->scale_to_fit);
    kui::pop_layout(ui);
    // 4.-7. The picture.
    (void)kui::push_id(ui, "#debug_volume_viewer");
    const u64 id = kui::get_id(ui, "debug_volume_viewer");
    // The whole cell reacts, not just the picture, so a click beside the picture also toggles the
    // voxel lock.
    const u32 r = kui::update_interaction(ui, id, cell, 0);
    const usize t = usize(s->active_texture);
    const std::array<i64, 2> target{s->viewport_texture.width, s->viewport_texture.height};
    const kui::Rect p = volume_viewer_picture_rect(cell, target, slice_size_of_texture[t], s->scale_to_fit, s->display_scale);
    if (r & I::Left_Click) s->lock_read_voxel = !s->lock_read_voxel;
    const i32 mx = ui->io.mouse_pos[0], my = ui->io.mouse_pos[1];
    // Adding 0.5 measures from the centre of the pixel, and the clamp holds a mouse outside the
    // picture at its nearest edge. With a picture 400 wide starting at 100, a mouse at 300 gives
    // 200.5 / 400 = 0.501.
    mouse_uv = {std::clamp((mx - p.x + 0.5) / std::max(p.w, 1), 0.0, 1.0), std::clamp((my - p.y + 0.5) / std::max(p.h, 1), 0.0, 1.0)};
    // Held at 1 or more, since the viewport below is computed from this size even when the picture
    // is very small.
    s->display_size = {std::max(p.w, 1), std::max(p.h, 1)};
    // 1. The rendered part of the target, flipped.
    kui_renderer::Renderer &rr = ui->renderer;
    bool ok = false;
    const kui_renderer::Texture_Id texture =
        kui_renderer::link_texture(&rr, s->viewport_texture.handle, s->viewport_texture_version, &ok);
    if (ok && p.w > 0 && p.h > 0) {
        const std::array<i32, 4> vp = volume_viewer_viewport(s->display_size, {s->viewport_texture.width, s->viewport_texture.height});
        // Only the part of the target covered by the viewport is shown, and neither share exceeds
        // 1. The first corner takes the upper v and the second takes 0, which flips the image.
        const f64 uv0[2] = {0, std::min(f64(vp[3]) / std::max(target[1], i64(1)), 1.0)};
        const f64 uv1[2] = {std::min(f64(vp[2]) / std::max(target[0], i64(1)), 1.0), 0};
        kui::draw_image(ui, p, texture, uv0, uv1, kui::Color{255, 255, 255, 255});
    }
    // 2. Corner brackets.
    if (s->show_boundary && p.w > 0 && p.h > 0) {
        // Arms are a quarter of the picture's shorter side, and lines are at least one pixel
        // thick.
        const i32 l = std::min(p.w / 4, p.h / 4), th = std::max(1, i32(std::lround(ui->style.scale)));
        const kui::Color white{255, 255, 255, 255};
        // Two bars per corner. The vertical ones start below the top bars or end above the bottom
        // ones, so the two do not overlap.
        const kui::Rect arms[] = {
            {p.x, p.y, l, th}, {p.x, p.y + th, th, l},
            {p.x + p.w - l, p.y, l, th}, {p.x + p.w - th, p.y + th, th, l},
            {p.x, p.y + p.h - th, l, th}, {p.x, p.y + p.h - l - th, th, l},
            {p.x + p.w - l, p.y + p.h - th, l, th}, {p.x + p.w - th, p.y + p.h - l - th, th, l},
        };
        for (const kui::Rect &a : arms) kui::draw_rect(ui, a, white);
    }
    // Makes the picture the last item again, with the full cell as its area.
    ui->last_rect = cell;
    ui->last_id = id;
    // 11.
    if (s->floating && app.simulator) floating_widgets(ui, cell, s, app.simulator);
    kui::pop_id(ui);
}

}  // namespace main
