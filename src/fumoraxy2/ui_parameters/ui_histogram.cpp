// Voxel histograms: one storage buffer of 4 × 100 bins counted from the displayed volume by
// `Histograms`, and each quantity's 512 × 128 picture painted from it by `Histogram_Draw`.
#include "fumoraxy2/ui_parameters/ui_parameters_internal.h"

#include "core/format.h"
#include "gl/gl.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace main {

namespace fs = fumoraxy_simulator;
namespace kr = kui_renderer;
namespace F = kui::Widget_Flags;
namespace I = kui::Interaction;

namespace {

// Rows are looked up by the numeric value of Histogram_Kind, so their order must match the enum;
// the assertion below checks just the count. The id also names the toolkit scope that holds the
// kind's picture. With 100 bins, the base sizes make an unzoomed picture span 0 to 1 for density
// and 0 to 10000 for temperature.
struct Kind_Row {
    std::string_view id;
    f64 base_bin_size;
};
constexpr Kind_Row kind_rows[] = {{"#density", 0.01}, {"#temperature", 100}, {"#fuel", 0.01}, {"#flames", 0.01}};
static_assert(std::size(kind_rows) == HISTOGRAM_KIND_COUNT, "one row per histogram kind");

// Zoom is stored as a power of ten, so 0 means unscaled and 1 means ten times. The floor takes
// over below a zoom of -3 and keeps the divisions by this scale away from zero when the power
// underflows.
f64 zoom_scale(f64 zoom) { return std::max(std::pow(10.0, zoom), 0.001); }

// Counts all four quantities of the displayed volume into the buffer.
void count_bins(fs::Context *sim, const Histogram_Context &hc) {
    const fs::Gpu_Section section("Compute Histograms");
    const fs::Program_Type program = fs::Program_Type::Histograms;
    const fs::Texture_Size size = sim->textures[usize(fs::Texture_Name::Advection)].size;
    const u32 zero = 0;
    // ClearBufferData acts on whatever buffer is bound to the target, so the bind has to come
    // first. The clear removes the previous step's counts before the dispatch.
    gl::api.BindBuffer(GL_SHADER_STORAGE_BUFFER, hc.buffer);
    gl::api.ClearBufferData(GL_SHADER_STORAGE_BUFFER, GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, &zero);
    // The displayed state is the slot after the current one (the one the raymarch reads).
    fs::bind_texture(sim, fs::Texture_Name::Advection, 0, 1);
    gl::api.BindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, hc.buffer);
    fs::set_uniform_ivec3(sim, program, "size", i32(size.w), i32(size.h), i32(size.d));
    // One pass counts four quantities, so each component carries its own kind's bin size, taken
    // from that kind's horizontal zoom. The vertical zoom affects painting alone.
    f32 bins[4];
    for (usize k = 0; k < HISTOGRAM_KIND_COUNT; ++k)
        bins[k] = f32(histogram_bin_size(Histogram_Kind(k), hc.zoom[k][0]));
    fs::set_uniform_vec4(sim, program, "bin_size", bins[0], bins[1], bins[2], bins[3]);
    fs::dispatch_compute(sim, program, u32(size.w), u32(size.h), u32(size.d));
    // Makes the shader's counter writes visible to the paint pass, which reads the same buffer,
    // and orders them before later buffer updates such as the next clear.
    gl::api.MemoryBarrier(GL_SHADER_STORAGE_BARRIER_BIT | GL_BUFFER_UPDATE_BARRIER_BIT);
}

// Paints one kind's bins into its picture.
void paint_bins(fs::Context *sim, const Histogram_Context &hc, usize kind, u32 texture, bool log_y, f64 scale_y,
                const f64 range[2], f64 bin_size) {
    const fs::Gpu_Section section("Draw Histograms");
    const fs::Program_Type program = fs::Program_Type::Histogram_Draw;
    const fs::Texture_Size size = sim->textures[usize(fs::Texture_Name::Advection)].size;
    // The full picture height stands for all voxels falling into one bin. A 128 × 128 × 128 volume
    // gives 2097152, or about 6.32 on the logarithmic scale, so each of the 128 rows is then worth
    // about 0.049 decades at vertical zoom 0.
    f64 extent = f64(size.w) * f64(size.h) * f64(size.d);
    if (log_y) extent = std::log10(extent);
    gl::api.BindImageTexture(0, texture, 0, GL_TRUE, 0, GL_WRITE_ONLY, GL_RGBA8);
    gl::api.BindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, hc.buffer);
    // The kinds lie one after another in the buffer, 100 counters each; fuel, kind 2, starts at
    // counter 200.
    fs::set_uniform_int(sim, program, "bin_offset", i32(kind) * HISTOGRAM_BINS);
    // Converts picture pixels to histogram units: 100 / 512, about 0.195 bins, per column, and the
    // voxel extent divided by the zoomed height per row. A larger scale_y makes the bars taller.
    fs::set_uniform_vec2(sim, program, "pixel_to_hist", f32(100.0 / HISTOGRAM_IMAGE_WIDTH),
                         f32(extent / (scale_y * HISTOGRAM_IMAGE_HEIGHT)));
    // The bounds in bins; the fuel histogram's range reaches the largest float (every bin).
    const auto in_bins = [&](f64 v) { return f32(std::clamp(v / bin_size, f64(-FLT_MAX), f64(FLT_MAX))); };
    // With a bin size of 100, a temperature range of 500 to 1500 becomes bins 5 to 15. An open
    // upper bound of DBL_MAX can become infinite in the division; the clamp brings it back to a
    // value that fits a 32-bit float.
    fs::set_uniform_vec2(sim, program, "bounds", in_bins(range[0]), in_bins(range[1]));
    fs::set_uniform_bool(sim, program, "log_y", log_y);
    fs::dispatch_compute(sim, program, HISTOGRAM_IMAGE_WIDTH, HISTOGRAM_IMAGE_HEIGHT, 1);
    gl::api.MemoryBarrier(GL_TEXTURE_FETCH_BARRIER_BIT | GL_TEXTURE_UPDATE_BARRIER_BIT |
                          GL_SHADER_IMAGE_ACCESS_BARRIER_BIT);
}

}  // namespace

namespace {

// One histogram tag of a node type: its label, kind and the range field it highlights (null:
// every bin).
template <class Node>
struct Histogram_Tag {
    std::string_view tag, label;
    Histogram_Kind kind;
    // A pointer to member lets one constant table serve all nodes of a type: the field is read
    // from the node passed to histogram_tag, so a changed range shows in the next frame drawn.
    graph::Min_Max_Float Node::*range;
};

// Scans the table for an exact tag and draws the first match. A false result means nothing was
// drawn, which lets the caller go on to try its other tags.
template <class Node, usize N>
bool histogram_tag(kui::Context *ctx, Node *node, std::string_view tag, const Histogram_Sources &sources,
                   const Histogram_Tag<Node> (&rows)[N]) {
    for (const Histogram_Tag<Node> &row : rows) {
        if (row.tag != tag) continue;
        static constexpr f64 every_bin[2] = {0, DBL_MAX};
        // The label row must come first: it opens the layout row whose last column is the cell the
        // histogram then occupies.
        tag_label_row(ctx, row.label);
        ui_histogram(ctx, row.kind, row.range ? (node->*row.range).v : every_bin, sources);
        return true;
    }
    return false;
}

using K = Histogram_Kind;
// The two temperature rows show the same quantity and differ in the range they highlight. Fuel has
// no range field here, so its null pointer selects the open range.
const Histogram_Tag<nodes::Node_Shading> shading_tags[] = {
    {"#smoke_histogram", "Smoke Histogram", K::Density, &nodes::Node_Shading::smoke_remap_range},
    {"#temperature_histogram_for_smoke", "Temperature Histogram", K::Temperature, &nodes::Node_Shading::smoke_remap_range_temp},
    {"#temperature_histogram_for_flames", "Temperature Histogram", K::Temperature, &nodes::Node_Shading::flames_remap_range},
    {"#fuel_histogram", "Fuel Histogram", K::Fuel, nullptr},
};
const Histogram_Tag<nodes::Node_Export_VDB> vdb_tags[] = {
    {"#density_histogram", "Density Histogram", K::Density, &nodes::Node_Export_VDB::density_range},
    {"#temperature_histogram", "Temperature Histogram", K::Temperature, &nodes::Node_Export_VDB::temperature_range},
    {"#fuel_histogram", "Fuel Histogram", K::Fuel, &nodes::Node_Export_VDB::fuel_range},
    {"#flames_histogram", "Flames Histogram", K::Flames, &nodes::Node_Export_VDB::flames_range},
};

}  // namespace

bool ui_shading_node_tag(kui::Context *ctx, nodes::Node_Shading *node, std::string_view tag, const Histogram_Sources &sources) {
    if (histogram_tag(ctx, node, tag, sources, shading_tags)) return true;
    // The colour ramps take the first three components of their colours.
    if (tag == "#color_ramp_output_smoke") {
        tag_label_row(ctx, "Smoke ramp preview");
        const f64 exponents[3] = {node->smoke_R_ramp, node->smoke_G_ramp, node->smoke_B_ramp};
        // The dense colour is the left end of the strip and the thin colour the right. With an
        // exponent of 2, the middle pixel has t = 0.5² = 0.25, a quarter of the way to thin. The
        // id differs from the flames strip's so that each keeps its own cached texture.
        init_color_ramp(ctx, "color_ramp2", node->color_dense_smoke.v, node->color_thin_smoke.v, exponents);
        return true;
    }
    if (tag == "#color_ramp_output_flames") {
        tag_label_row(ctx, "Flames ramp preview");
        static constexpr f64 black[3] = {0, 0, 0};
        const f64 exponents[3] = {node->flames_R_ramp, node->flames_G_ramp, node->flames_B_ramp};
        init_color_ramp(ctx, "color_ramp", black, node->flames_Ramp_color.v, exponents);
        return true;
    }
    return false;
}

bool ui_export_vdb_node_tag(kui::Context *ctx, nodes::Node_Export_VDB *node, std::string_view tag,
                            const Histogram_Sources &sources) {
    return histogram_tag(ctx, node, tag, sources, vdb_tags);
}

// For example, temperature at zoom 1 gives 100 / 10 = 10 per bin, so the picture spans 0 to 1000.
f64 histogram_bin_size(Histogram_Kind kind, f64 zoom_x) { return kind_rows[usize(kind)].base_bin_size / zoom_scale(zoom_x); }

// Thresholds are tested from large to small, so the first that holds decides the precision: 1500
// gives "1.5K", 250 gives "250" and 0.05 gives "0.050".
std::string histogram_tick_label(f64 value) {
    if (value >= 1000) return core::format("%.1fK", value / 1000);
    if (value >= 100) return core::format("%.0f", value);
    if (value >= 10) return core::format("%.1f", value);
    if (value >= 1) return core::format("%.2f", value);
    return core::format("%.3f", value);
}

std::vector<Histogram_Tick> histogram_ticks(f64 bin_size, i32 width, i32 tick_width) {
    std::vector<Histogram_Tick> ticks;
    // The negated comparison also rejects NaN. Without this check the logarithm and the divisions
    // below would work on zero or non-finite values.
    if (!(bin_size > 0) || !std::isfinite(bin_size) || width <= 0) return ticks;
    tick_width = std::max(tick_width, 1);
    // Splits the bin size into a power of ten e and a leading factor m from 1 up to 10. The cases
    // below then choose a tick step of 10, 20 or 50 times that power, which is 4 to 10 bins wide,
    // with labels at round multiples of 50, 100 or 200.
    const f64 e = std::floor(std::log10(bin_size));
    const f64 m = bin_size / std::pow(10.0, e);
    f64 factor = 50;
    i64 major_every = 4;
    if (m < 2) {
        factor = 10, major_every = 5;
    } else if (m < 5) {
        factor = 20, major_every = 5;
    }
    const f64 v = std::pow(10.0, e) * factor;
    // Pixels between ticks, given that the width shows 100 bins. A bin size of 0.01 has v = 0.1,
    // so 512 pixels give 512 × 0.1 / 1 = 51.2. The lower limit leaves a gap between ticks in a
    // very narrow picture and keeps the loop advancing.
    const f64 d = std::max(f64(width) * v / (bin_size * HISTOGRAM_BINS), 2.0 * tick_width);
    f64 x = 0;
    // The position stays fractional and is truncated just for use, so 51.2 yields 0, 51, 102, 153
    // without the error building up. The bound keeps a tick's full width inside the picture.
    for (i64 k = 0; i32(x) < width - tick_width; ++k, x += d) {
        Histogram_Tick t;
        t.x = i32(x);
        t.major = k % major_every == 0;
        // Labels come from the tick's index, not its truncated pixel. In the 0.01 example every
        // fifth tick is major, giving "0.000" and "0.500".
        if (t.major) t.label = histogram_tick_label(f64(k) * v);
        ticks.push_back(std::move(t));
    }
    return ticks;
}

// Calls GL directly, so the context must still be current when the toolkit runs its finalizers.
void histogram_buffer_finalizer(kui::Context *, void *state) {
    auto *hc = static_cast<Histogram_Context *>(state);
    gl::api.DeleteBuffers(1, &hc->buffer);  // a zero name is ignored
    hc->buffer = 0;
}

void histogram_texture_finalizer(kui::Context *ctx, void *state) {
    destroy_ui_texture(ctx, static_cast<Histogram_Image *>(state)->texture);
}

// Two id scopes are nested here: the outer one holds the counts and zooms shared by the kinds, the
// inner one this kind's picture and "Log Y" choice. Both are popped at the very end, so an early
// return in between would leave the id stack unbalanced.
void ui_histogram(kui::Context *ctx, Histogram_Kind kind, const f64 range[2], const Histogram_Sources &sources) {
    const usize k = usize(kind);
    const kr::Renderer &r = ctx->renderer;
    // 1. The shared counts and this kind's picture.
    const u64 scope = kui::push_id(ctx, "#voxel_histograms");
    ctx->last_id = scope;
    auto *hc = kui::get_state_object<Histogram_Context>(ctx, kui::get_id(ctx, "#ctx"), histogram_buffer_finalizer);
    // State objects start zeroed, so name 0 means the buffer has not been made yet. Filling it
    // with zeros gives the paint pass defined counters even if it runs before the first count.
    if (hc->buffer == 0) {
        gl::api.CreateBuffers(1, &hc->buffer);
        std::vector<u32> zeros(HISTOGRAM_KIND_COUNT * HISTOGRAM_BINS, 0);
        gl::api.NamedBufferData(hc->buffer, GLsizeiptr(zeros.size() * 4), zeros.data(), GL_STATIC_DRAW);
    }
    kui::push_id(ctx, kind_rows[k].id);
    auto *image = kui::get_state_object<Histogram_Image>(ctx, kui::get_id(ctx, "#hist"), histogram_texture_finalizer);
    // The zeroed state would start with "Log Y" off. The separate flag applies the default once,
    // so a box the user has cleared stays cleared.
    if (!image->initialized) image->log_y = true, image->initialized = true;
    if (!image->texture && r.backend && r.backend->texture_create) {
        kr::Image blank = kr::create_image_blank(HISTOGRAM_IMAGE_WIDTH, HISTOGRAM_IMAGE_HEIGHT, kr::Channel_Kind::RGBA);
        image->texture = r.backend->texture_create(r.ctx, blank, kr::Texture_Filter::NEAREST, kr::Texture_Wrap::CLAMP,
                                                   "UI: Histogram", core::Source_Location::current());
    }
    // Points into the shared context, so edits made below are also what count_bins reads.
    f64 *zoom = hc->zoom[k];

    // 2. The picture and the buttons' column.
    kui::push_layout_inset(ctx, kui::Unit(0), kui::Unit(0));
    const kui::Unit columns[] = {kui::Unit(HISTOGRAM_IMAGE_WIDTH), kui::Unit(100)};
    const kui::Unit heights[] = {kui::Unit(HISTOGRAM_IMAGE_HEIGHT)};
    kui::layout_set_row(ctx, columns, heights, true);
    const kui::Rect cell = kui::layout_take_rect(ctx, true);
    const kui::Rect picture{cell.x, cell.y, i32(std::lround(HISTOGRAM_IMAGE_WIDTH * ctx->style.scale)),
                            i32(std::lround(HISTOGRAM_IMAGE_HEIGHT * ctx->style.scale))};

    // 3. Zoom by dragging: right magnifies x, down magnifies y; the cursor stays where it was
    // pressed so the drag has no end.
    const u32 bits = kui::update_interaction(ctx, kui::get_id(ctx, "#preview"), picture, 0);
    if (bits & I::Held) {
        // A pixel of drag is a thousandth of a decade: 300 pixels to the right multiply the
        // magnification by 10^0.3, about 2.
        zoom[0] += f64(ctx->io.mouse_delta[0]) * 0.001;
        zoom[1] += f64(ctx->io.mouse_delta[1]) * 0.001;
        if (!ctx->io.use_mouse_compatibility_mode) {
            ctx->io.mouse_cursor = kui::Mouse_Cursor::None;
            // The toolkit's own mouse position is put back only when the platform reports that it
            // moved the cursor, so the two stay in agreement.
            if (ctx->io.set_mouse_pos && ctx->io.set_mouse_pos(ctx->io.udata, ctx->io.mouse_pressed_pos)) {
                ctx->io.mouse_pos[0] = ctx->io.mouse_pressed_pos[0];
                ctx->io.mouse_pos[1] = ctx->io.mouse_pressed_pos[1];
            }
        }
    }
    // Derived after the drag, so the ticks and the paint pass of this frame already use the new
    // zoom.
    const f64 scale_y = zoom_scale(zoom[1]);
    const f64 bin_size = histogram_bin_size(kind, zoom[0]);

    // 4. Reset and "Log Y".
    kui::Rect side = kui::layout_take_rect(ctx, true);
    kui::layout_push_rect(ctx, side);
    kui::push_layout_inset(ctx, kui::Unit(0), kui::Unit(0));
    kui::push_size(ctx, kui::Size_Id::Spacing_Y, kui::Unit(0));
    const kui::Unit reset_width[] = {kui::Unit(22)};
    kui::layout_set_row(ctx, reset_width, {}, true);
    // Exact comparison with zero is enough because the reset below assigns exactly zero.
    const bool at_rest = zoom[0] == 0 && zoom[1] == 0 && image->log_y;
    if (kui::button(ctx, "##reset", "reset", 0x8011 | (at_rest ? F::Disabled : 0)) & I::Clicked) {
        zoom[0] = zoom[1] = 0;
        image->log_y = true;
    }
    const kui::Unit check_row[] = {kui::Unit(4), kui::Unit()};
    kui::layout_set_row(ctx, check_row, {}, true);
    (void)kui::layout_take_rect(ctx, true);
    (void)kui::checkbox(ctx, "Log Y", &image->log_y);
    kui::pop_size(ctx);
    kui::pop_layout(ctx);

    // 5. The picture, its first row at the bottom.
    draw_texture_clipped(ctx, picture, image->texture, true);

    // 6. Ticks and labels along the bottom edge.
    const kr::Color dim = ctx->style.color(kui::Color_Id::Dimmer);
    // At least one pixel, so ticks do not vanish at small interface scales.
    const i32 t = std::max(1, i32(std::lround(ctx->style.scale)));
    const i32 h = i32(std::lround(3 * ctx->style.scale));
    const i32 label_h = i32(std::lround(20 * ctx->style.scale));
    kui::push_size(ctx, kui::Size_Id::Padding_X, kui::Unit(5));
    const i32 bottom = picture.y + picture.h;
    for (const Histogram_Tick &tick : histogram_ticks(bin_size, picture.w, t)) {
        const i32 th = tick.major ? 2 * h : h;
        kui::draw_rect(ctx, {picture.x + tick.x, bottom - th, t, th}, dim);
        // The label box is 1000 pixels wide and centred on the tick, so centred text lands under
        // it without being measured first.
        if (tick.major)
            (void)kui::draw_text_in_rect(ctx, {picture.x + tick.x - 500, bottom, 1000, label_h}, tick.label, dim,
                                         kui::Font_Id::Font_Small, F::Align_Center);
    }
    kui::pop_size(ctx);

    // 7. Room for the labels.
    const kui::Unit full[] = {kui::Unit()};
    const kui::Unit gap[] = {kui::Unit(8)};
    kui::layout_set_row(ctx, full, gap, true);
    (void)kui::layout_take_rect(ctx, true);
    const kui::Unit line[] = {kui::Unit(kui::Size_Id::Height)};
    kui::layout_set_row(ctx, full, line, true);
    (void)kui::layout_take_rect(ctx, true);
    kui::pop_layout(ctx);

    // 8.-9. The GPU passes, never while an export runs: the count once per simulation step
    // (the stamp is 1 + the step counter, so a fresh context counts once), then the picture.
    fs::Context *sim = sources.simulator;
    const bool exporting = sources.export_state && sources.export_state->exporting;
    // While a step is in progress the count is put off. The stamp stays old, so a later frame
    // catches up, and the picture is still painted from the previous counts.
    const bool in_step = sources.export_state && sources.export_state->in_step;
    const u32 texture_name =
        image->texture && r.backend->texture_handle ? r.backend->texture_handle(r.ctx, image->texture) : 0;
    if (sim && !exporting && hc->buffer != 0) {
        const i64 stamp = sim->sim_ctx.steps + 1;
        // Testing for inequality also recounts after the step counter has gone back. The stamp is
        // shared, so the first histogram drawn in the scope counts for the others.
        if (hc->computed_stamp != stamp && !in_step) {
            count_bins(sim, *hc);
            hc->computed_stamp = stamp;
        }
        // Painting is not tied to the stamp, since the range, the vertical zoom and "Log Y" can
        // change while the simulation stands still.
        if (texture_name != 0) paint_bins(sim, *hc, k, texture_name, image->log_y, scale_y, range, bin_size);
    }
    kui::pop_id(ctx);
    kui::pop_id(ctx);
}

}  // namespace main
