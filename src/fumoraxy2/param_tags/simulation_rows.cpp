// Rows of the Simulation node: grid size, the pending resolution, loop bounds, projection
// quality.
#include "fumoraxy2/param_tags/param_tags.h"

#include "core/format.h"
#include "core/log.h"
#include "fumoraxy2/project_commands/project_commands.h"

#include <cmath>
#include <cstring>

namespace main {

namespace gp = parameter_editor;
namespace fs = fumoraxy_simulator;
using kui::Unit;

// Indexed by the numeric value of Projection_Quality: dropdown_preset pairs entry i with
// enumerator name i, so both must keep the same order. The loops that search and label the presets
// run to a literal 4 and have to change along with the table size.
const nodes::Projection_Controls projection_quality_presets[4] = {
    {1, 1, 24, 4, 2, 120, 170, 180},
    {1, 2, 28, 8, 3, 120, 170, 180},
    {1, 3, 32, 16, 4, 120, 170, 180},
    {1, 4, 36, 32, 4, 120, 170, 180},
};
static_assert(std::size(projection_quality_presets) == nodes::enumerator_names(nodes::Projection_Quality{}).size(), "one preset per quality");

// Upscaling per axis, so the voxel total grows with its cube. A value outside the enumeration
// gives 0, which makes a total computed from it 0 as well.
f64 upscaling_factor(fs::Upscaler_Setting upscaling) {
    switch (upscaling) {
    case fs::Upscaler_Setting::None: return 1;
    case fs::Upscaler_Setting::X2: return 2;
    case fs::Upscaler_Setting::X3: return 3;
    case fs::Upscaler_Setting::X4: return 4;
    }
    return 0;
}

namespace {

// Truncated, then rounded up to the grid's 32-voxel blocks; NaN and negatives give 32.
f64 block_rounded_count(f64 c) {
    // The clamp comes before the cast because converting a double beyond the i64 range is
    // undefined; infinities and NaN become 0 and so end at the minimum block.
    const i64 n = std::isfinite(c) ? i64(std::clamp(c, -1e15, 1e15)) : 0;
    // Adding 31 and clearing the low five bits rounds up to a multiple of 32: 33 gives 64 and 64
    // stays 64.
    return n < 32 ? 32.0 : f64((n + 31) & ~i64(31));
}

}  // namespace

// Shows the counts after block rounding, not as typed. For example 100 x 128 x 128 with X2 reads
// 128 x 128 x 128, and the total is 2097152 * 8 = 16777216, or 16.78 million.
std::string voxel_count_text(std::array<f64, 3> counts, fs::Upscaler_Setting upscaling) {
    f64 r[3];
    for (int i = 0; i < 3; ++i) r[i] = block_rounded_count(counts[i]);
    const f64 f = upscaling_factor(upscaling);
    const f64 total = r[0] * r[1] * r[2] * f * f * f;
    if (f == 1) return core::format("%.0f x %.0f x %.0f = %.0f (%.2f million) voxels", r[0], r[1], r[2], total, total / 1e6);
    return core::format("%.0f x %.0f x %.0f with %.0fx upscaling = %.0f (%.2f million) voxels", r[0], r[1], r[2], f, total,
                        total / 1e6);
}

void voxel_count_row(kui::Context *ctx, std::string_view label, std::array<f64, 3> counts, fs::Upscaler_Setting upscaling) {
    tag_label_row(ctx, label, false);
    (void)kui::draw_text_in_rect(ctx, kui::layout_take_rect(ctx, true), voxel_count_text(counts, upscaling),
                                 ctx->style.color(kui::Color_Id::Text_Dim), kui::Font_Id::Font, 0);
}

// FNV-1a over the raw bytes of the named parameters, in the order of the names. A name that does
// not resolve is skipped without a trace in the hash, and with no resolved name the result is the
// offset basis.
u64 hash_parameter_values(graph::Node *node, std::span<const std::string_view> names) {
    u64 h = core::FNV64_OFFSET_BASIS;
    for (std::string_view name : names) {
        const std::optional<i64> index = tag_parameter_index(node, name);
        if (!index) continue;
        const graph::Exposed_Parameter_Target owner = graph::get_exposed_parameter_by_id(node, *index);
        const graph::Parameter_Info *info = graph::get_parameter_info(owner.node, owner.param_idx);
        if (!info || !info->field.type) continue;
        // The offset counts from the node that owns the field, which can differ from the node
        // passed in when the parameter is an exposed one.
        const auto *bytes = reinterpret_cast<const unsigned char *>(owner.node) + info->offset;
        for (core::usize i = 0; i < info->field.type->size; ++i) {
            h ^= bytes[i];
            h *= 0x100000001b3ull;
        }
    }
    return h;
}

// Compares whole records byte by byte, so a single changed field turns a preset into a custom
// setting, reported as -1.
i64 find_projection_preset(const nodes::Projection_Controls &controls) {
    for (i64 i = 0; i < 4; ++i)
        if (std::memcmp(&controls, &projection_quality_presets[i], sizeof controls) == 0) return i;
    return -1;
}

// Bit 1 of *flags means that an entry was picked, bit 2 that the pick differs from the current
// preset. Without a pick the result is 0, which is also a valid preset index, so callers must test
// the flags before they use it.
i64 dropdown_preset(kui::Context *ctx, const nodes::Projection_Controls &value, u32 *flags) {
    kui::push_id(ctx, "#projection_quality_preset");
    i64 index = find_projection_preset(value);
    // The labels own the characters that the views point into, so they have to outlive the search
    // box call below.
    std::string labels[4];
    std::string_view views[4];
    for (usize i = 0; i < 4; ++i) {
        labels[i] = kui::identifier_to_label(nodes::enumerator_names(nodes::Projection_Quality{})[i]);
        views[i] = labels[i];
    }
    const std::string_view shown = index < 0 ? std::string_view("Custom") : views[index];
    if (kui::dropdown_button(ctx, shown, {}, true) & kui::Interaction::Clicked) kui::toggle_popup(ctx, "#dropdown");
    // The search box writes the picked entry into index, so the old value is kept for the
    // comparison. It is -1 for custom controls, which makes picking a listed preset count as a
    // change.
    const i64 before = index;
    *flags = 0;
    if (kui::dropdown_search_box(ctx, &index, views, Unit()) & kui::Interaction::Clicked) {
        *flags |= 1;
        if (index != before) *flags |= 2;
    }
    kui::pop_id(ctx);
    return *flags ? index : 0;
}

std::array<f64, 2> loop_bounds_of_region(const nodes::Node_Simulation *simulation, std::array<f64, 2> region) {
    return {simulation_seconds_to_frame(simulation, region[0]), simulation_seconds_to_frame(simulation, region[1])};
}

// Inverse of loop_bounds_of_region: frames divided by the rate give seconds, so bounds of 0 and
// 120 at 60 become 0 and 2. A null simulation counts as 60, and the floor of 1 keeps a zero
// timestep from dividing by zero.
std::array<f64, 2> loop_region_of_bounds(const nodes::Node_Simulation *simulation, std::array<f64, 2> bounds) {
    const f64 rate = std::max(simulation ? simulation->timestep : 60.0, 1.0);
    return {bounds[0] / rate, bounds[1] / rate};
}

// Both bounds belong to the loop: 0 to 59 gives "60 Frames total", and equal bounds give "1 Frame
// total". Fractions are cut off before counting.
std::string loop_frames_text(std::array<f64, 2> bounds) {
    const i64 start = i64(bounds[0]), end = i64(bounds[1]);
    return core::format("%d Frame%s total", end - start + 1, end - start >= 1 ? "s" : "");
}

namespace {

constexpr std::string_view REQUESTED_RESOLUTION[] = {"requested_num_voxels", "requested_voxel_size", "requested_upscaling"};

std::array<f64, 3> counts_of(const std::array<graph::Integer, 3> &v) { return {v[0].value, v[1].value, v[2].value}; }

// Whether applying the request would give the grid the simulation runs with: its counts in
// 32-voxel blocks, its voxel size and its upscaling.
bool request_is_applied(const nodes::Node_Simulation *sim) {
    for (usize a = 0; a < 3; ++a)
        if (block_rounded_count(sim->requested_num_voxels[a].value) != sim->num_voxels[a].value) return false;
    return sim->requested_voxel_size == sim->voxel_size && sim->requested_upscaling == sim->upscaling;
}

// Compares the hash of the three request fields with the one last applied and draws nothing while
// they match. Typing the old values back therefore hides the row again without a reset.
void apply_new_resolution_row(kui::Context *ctx, nodes::Node_Simulation *sim) {
    const u64 h = hash_parameter_values(&sim->node, REQUESTED_RESOLUTION);
    // Zero marks a node whose request has not been looked at yet. Storing ~h for a pending request
    // works because it can never equal h, so the row shows at once.
    if (sim->requested_resolution_hash == 0) {
        // A fresh node (a project opened, or the graph rebuilt by undo or redo) adopts its
        // request when it is the running grid, and else keeps it pending.
        sim->requested_resolution_hash = request_is_applied(sim) ? h : ~h;
    }
    if (h == sim->requested_resolution_hash) return;
    voxel_count_row(ctx, "Requested Size", counts_of(sim->requested_num_voxels), sim->requested_upscaling);
    const Unit widths[] = {Unit(14), Unit(184), Unit(4), Unit(140), Unit(64)};
    kui::layout_set_row(ctx, widths, {}, true);
    // Uses up the first three columns as an indent so that the button lands in the fourth, 140
    // wide.
    for (int i = 0; i < 3; ++i) (void)kui::layout_take_rect(ctx, true);
    if (pulsing_button(ctx, "Apply New Resolution", {}) & kui::Interaction::Clicked) {
        // The reset and the flag go together: the shortcut asks for the restart and the flag marks
        // the new resolution to be applied. Storing h makes this request the applied one, which
        // hides the row from the next frame on.
        kui::perform_shortcut(ctx, "hard-reset");
        sim->should_apply_new_resolution = true;
        sim->requested_resolution_hash = h;
    }
    kui::tooltip(ctx, "Apply the specified resolution to the simulation");
}

void loop_bounds_row(kui::Context *ctx, gp::Parameters_Host *host, nodes::Node_Simulation *sim) {
    Project *project = current_project;
    const std::optional<i64> index = tag_parameter_index(&sim->node, "loop_bounds");
    if (!index) return;
    // Without a project the node's own bounds are shown and edited, and nothing is written back.
    std::array<f64, 2> derived{sim->loop_bounds[0], sim->loop_bounds[1]};
    if (project) {
        // The project keeps the region in seconds and is the source of truth; the node's frame
        // bounds are refreshed from it before the row draws, so they follow a changed timestep.
        derived = loop_bounds_of_region(sim, project->settings.loop_region);
        sim->loop_bounds[0] = derived[0], sim->loop_bounds[1] = derived[1];
    }
    (void)gp::param_row(ctx, host, &sim->node, *index, {}, 0);
    // Only an edit of the bounds writes the region back, so a region that is no whole number
    // of frames (or a timestep under 1) is not rounded a little further every frame.
    const std::array<f64, 2> edited{sim->loop_bounds[0], sim->loop_bounds[1]};
    if (project && edited != derived) project->settings.loop_region = loop_region_of_bounds(sim, edited);
    const Unit col[] = {Unit(120)};
    kui::layout_set_row(ctx, col, {}, false);
    const kui::Rect last = ctx->last_rect;
    // With no clip rectangle the fallback is the last widget itself, which leaves the text a width
    // of 0.
    const kui::Rect clip = ctx->clip_stack.empty() ? last : ctx->clip_stack.back();
    const kui::Rect text{last.x + last.w, last.y, std::max(0, clip.x + clip.w - (last.x + last.w)), last.h};
    (void)kui::draw_text_in_rect(ctx, text, loop_frames_text(edited), ctx->style.color(kui::Color_Id::Text_Dim),
                                 kui::Font_Id::Font, 0);
}

void projection_quality_row(kui::Context *ctx, nodes::Node_Simulation *sim) {
    tag_label_row(ctx, "Projection Quality", false);
    const Unit col[] = {Unit(272)};
    kui::layout_set_row(ctx, col, {}, false);
    u32 flags = 0;
    const i64 chosen = dropdown_preset(ctx, sim->projection_controls, &flags);
    // Bit 2 is required because the index is 0 when nothing was picked; without the test each
    // frame would overwrite custom controls with the first preset.
    if ((flags & 2) && chosen >= 0 && chosen < 4) sim->projection_controls = projection_quality_presets[chosen];
}

}  // namespace

// Draws the row that belongs to the tag and returns true, or returns false for a tag it does not
// know. The four known tags read the simulation's fields directly, so the node has to be a
// Simulation node.
bool simulation_tag(kui::Context *ctx, gp::Parameters_Host *host, graph::Node *node, std::string_view tag) {
    auto *sim = graph::node_cast<nodes::Node_Simulation>(node);
    if (tag == "#current_size") {
        voxel_count_row(ctx, "Current Size", counts_of(sim->num_voxels), sim->upscaling);
    } else if (tag == "#apply_new_resolution") {
        apply_new_resolution_row(ctx, sim);
    } else if (tag == "#loop_bounds") {
        loop_bounds_row(ctx, host, sim);
    } else if (tag == "#projection_controls_quality") {
        projection_quality_row(ctx, sim);
    } else {
        return false;
    }
    return true;
}

}  // namespace main
