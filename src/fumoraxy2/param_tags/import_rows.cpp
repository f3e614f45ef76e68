// Rows of the Import node (its file, animation and playback, bone and mesh outputs, masks and
// the fitting tools) and of the vector-field force node (its FGA file and what it holds).
#include "fumoraxy2/param_tags/param_tags.h"

#include "fumoraxy2/preferences/app_state.h"
#include "fumoraxy2/setup/import_nodes.h"
#include "fumoraxy2/project/project.h"
#include "fumoraxy2/project_commands/project_commands.h"
#include "fumoraxy2/setup/simulation_setup.h"
#include "fumoraxy2/simulator/simulator.h"

#include "core/format.h"
#include "core/hash.h"
#include "core/log.h"

#include <algorithm>
#include <cmath>

namespace main {

using kui::Unit;
using core::f32;
using core::usize;

namespace {

void single_column(kui::Context *ctx, i32 width) {
    const Unit col[] = {Unit(width)};
    kui::layout_set_row(ctx, col, {}, false);
}

void dim_text(kui::Context *ctx, std::string_view text, kui::Color_Id color) {
    (void)kui::draw_text_in_rect(ctx, kui::layout_take_rect(ctx, true), text, ctx->style.color(color), kui::Font_Id::Font, 0);
}

// With a project open the project is asked for the asset; without one the node's own pointer is
// used. Either can be null, so callers test the result.
fs::Asset *node_asset(nodes::Node_Import *node) {
    if (current_project) return get_node_asset(current_project, &node->node);
    return node->asset;
}

// The model slot of the asset; null for none.
fs::Model *asset_model(const fs::Asset *asset) {
    // A negative index or one past the list means that the asset has no model. The slot found may
    // itself hold null, which is why uploaded_model tests it again.
    if (!asset || !asset->ctx || asset->model_index < 0 || asset->model_index >= i64(asset->ctx->sim_ctx.models.size()))
        return nullptr;
    return asset->ctx->sim_ctx.models[usize(asset->model_index)];
}

// The gate for the fitting tools: they measure the model's bounds and wait until it is uploaded.
fs::Model *uploaded_model(nodes::Node_Import *node) {
    fs::Model *model = asset_model(node_asset(node));
    return model && model->uploaded ? model : nullptr;
}

void reimport(nodes::Node_Import *node) {
    fs::Asset *asset = node_asset(node);
    // A node that has no asset yet falls back to the application's simulator; with neither a
    // simulator nor a project nothing is imported.
    fs::Context *sim = asset && asset->ctx ? asset->ctx : app.simulator;
    if (current_project && sim) import_node_reimport(current_project, sim, node);
}

void import_file_row(kui::Context *ctx, nodes::Node_Import *node) {
    tag_label_row(ctx, "Filepath", false);
    single_column(ctx, 448);
    const kio::File_Filter filters[] = {
        {"Animated Mesh Files", {"fbx", "abc", "obj"}},
        {"FBX", {"fbx"}},
        {"Alembic", {"abc"}},
        {"Wavefront OBJ", {"obj"}},
    };
    const std::string &last = app.last_directories[usize(Last_Directory_Type::Animation)];
    // The path the box shows is the one imported: the box reports it once, when it is committed.
    if (kui::path_textbox(ctx, &node->filename, "Open Mesh", filters, last.empty() ? std::string_view("exe://") : last) &
        kui::Interaction::Changed) {
        if (current_project) current_project->settings.show_bbox = true;
        // A path that was cleared leaves the remembered directory alone, so the next dialog still
        // opens where the last file was.
        if (!node->filename.empty()) set_last_directory(Last_Directory_Type::Animation, node->filename);
        reimport(node);
    }
    // Looked up after the path box, because a reimport above may have changed which asset the node
    // has.
    const fs::Asset *asset = node_asset(node);
    // An asset that has no resource or is uploaded can be imported again; one with a resource that
    // is not uploaded yet is still being processed. Without an asset, a failed node shows the
    // error and one that has not failed shows nothing.
    if (asset && (!asset->resource || asset->uploaded)) {
        tag_empty_label_row(ctx);
        single_column(ctx, 85);
        if (kui::button(ctx, "Reimport", {}, kui::Widget_Flags::Align_Center | kui::Widget_Flags::Hand_Cursor) &
            kui::Interaction::Clicked)
            reimport(node);
    } else if (asset) {
        tag_label_row(ctx, "Status", false);
        kui::busy_indicator(ctx, "Processing ...");
    } else if (node->failed) {
        tag_label_row(ctx, "Status", false);
        dim_text(ctx, "Unsupported file", kui::Color_Id::Text_Dim);
    }
}

void animations_row(kui::Context *ctx, nodes::Node_Import *node) {
    const fs::Asset *asset = node_asset(node);
    if (!asset || asset->animations.empty()) return;
    tag_label_row(ctx, "Animations", false);
    single_column(ctx, 448);
    // The list is as long as the animations, not the names, so a position in the dropdown is an
    // animation index. Three animations with two names give a blank third entry.
    std::vector<std::string_view> names;
    for (usize i = 0; i < asset->animations.size(); ++i)
        names.push_back(i < asset->animation_names.size() ? std::string_view(asset->animation_names[i]) : std::string_view{});
    // The clamp is for display: a stored index of 5 with three animations shows entry 2. Since the
    // node is written only when the user picks another entry, the stored 5 survives being looked
    // at.
    i64 index = std::clamp<i64>(node->animation_index, 0, i64(names.size()) - 1);
    const i64 shown = index;
    (void)kui::dropdown(ctx, "Animations", &index, names, {}, kui::Widget_Flags::Hand_Cursor);
    if (index != shown) node->animation_index = index;
}

void playback_info_rows(kui::Context *ctx, nodes::Node_Import *node) {
    const fs::Asset *asset = node_asset(node);
    if (!asset || asset->curr_anim_index < 0 || asset->animations.empty()) return;
    // Capped to the last animation, in case the asset holds fewer than the current index expects.
    const kam::FBX_Animation &anim = asset->animations[usize(std::min<i64>(asset->curr_anim_index, i64(asset->animations.size()) - 1))];
    i64 current = 0, next = 0;
    // The blend is the fraction of the way to the next frame, so frame 12 with a blend of 0.25 is
    // shown as 12.25. Without a project the time is taken as 0.
    const f32 blend = fs::animation_frame_at_time(current_project ? current_project->time : 0.0, node->loop_animation,
                                                  node->override_fps, f32(node->fps), f32(node->frame_offset),
                                                  f32(node->duration_offset), &anim, &current, &next);
    const std::string rows[4][2] = {
        {"Frame", core::format("%v", f32(f32(current) + blend))},
        {"Original FPS", core::format("%v", anim.frame_rate)},
        {"Frame count", core::format("%v", anim.frame_count)},
        {"Duration", core::format("%v", anim.duration)},
    };
    for (const auto &row : rows) {
        tag_label_row(ctx, row[0], false);
        kui::label_wrapped(ctx, row[1], kui::Font_Id::Font);
    }
}

// One selector of bones or meshes; its edits add or remove the node's output pins.
template <class Part>
void pin_selector(kui::Context *ctx, nodes::Node_Import *node, std::string_view id, std::string_view label,
                  const std::vector<Part> &parts, const nodes::Index_List &indices,
                  bool (*remove)(graph::Node *, usize),
                  graph::Output_Pin *(*add)(graph::Node *, i64, std::string_view)) {
    // Bones and meshes go through the same code and may share names; the id keeps the widgets of
    // the two selectors apart.
    kui::push_id(ctx, id);
    tag_label_row(ctx, label, false);
    std::vector<kui::Selector_Item> items(parts.size());
    for (usize i = 0; i < parts.size(); ++i) {
        items[i].label = parts[i].name.empty() ? std::string(nodes::IMPORT_UNNAMED_PART) : parts[i].name;
        // Selection is not stored apart from the pins: it is rebuilt on each call from the list of
        // part numbers that have one.
        items[i].selected = std::find(indices.begin(), indices.end(), i64(i)) != indices.end();
    }
    kui::selector(ctx, items);
    for (usize i = 0; i < parts.size(); ++i) {
        // Searched anew for each part, because adding or removing a pin changes the list. Remove
        // takes the position in that list, add takes the part number: with indices 4, 1, 7,
        // switching off part 1 removes position 1, and switching off part 7 would remove position
        // 2.
        const auto at = std::find(indices.begin(), indices.end(), i64(i));
        if (!items[i].selected && at != indices.end())
            (void)remove(&node->node, usize(at - indices.begin()));
        else if (items[i].selected && at == indices.end())
            (void)add(&node->node, i64(i), parts[i].name);
    }
    kui::pop_id(ctx);
}

void control_rows(kui::Context *ctx, nodes::Node_Import *node) {
    const fs::Asset *asset = node_asset(node);
    if (!asset) return;
    const fs::Model *model = asset_model(asset);
    // Named empty lists let the choice below yield a reference instead of copying a vector. With
    // no model the selectors have no parts, so the comparison loop runs zero times and existing
    // pins stay.
    static const std::vector<fs::Bone> no_bones;
    static const std::vector<fs::Mesh> no_meshes;
    pin_selector(ctx, node, "#bones", "Bones", model ? model->bones : no_bones, node->bone_indices,
                 nodes::node_import_remove_bone_pin, nodes::node_import_add_bone_pin);
    pin_selector(ctx, node, "#meshes", "Meshes", model ? model->meshes : no_meshes, node->mesh_indices,
                 nodes::node_import_remove_mesh_pin, nodes::node_import_add_mesh_pin);
}

void fit_buttons_row(kui::Context *ctx, nodes::Node_Import *node) {
    // The row is left out altogether until there is a model to measure.
    if (!uploaded_model(node)) return;
    tag_empty_label_row(ctx);
    const Unit cols[] = {Unit(160), Unit(95)};
    kui::layout_set_row(ctx, cols, {}, false);
    const u64 flags = kui::Widget_Flags::Align_Center | kui::Widget_Flags::Hand_Cursor;
    if (kui::button(ctx, "Scale and center to fit", {}, flags) & kui::Interaction::Clicked)
        import_node_scale_and_center_to_fit(node);
    if (kui::button(ctx, "Auto pivot", {}, flags) & kui::Interaction::Clicked) import_node_auto_pivot(node);
}

// --- vector field ---

void vf_stats_rows(kui::Context *ctx, nodes::Node_Force_Vector_Field *vf) {
    // An empty name also stands for a failed load, since load_vector_field_file clears it when it
    // gets no field.
    if (vf->filename.empty()) {
        (void)tag_prefix_text_row(ctx, "#warning ", "#warning No valid .FGA file loaded.", kui::Color_Id::Attention);
        return;
    }
    const std::string rows[5][2] = {
        {"Loaded filename", core::format("%q", vf->filename)},
        {"Num vectors", core::format("%d x %d x %d", i64(vf->num[0].value), i64(vf->num[1].value), i64(vf->num[2].value))},
        {"Minimum bounds", core::format("%f x %f x %f", vf->min_bounds[0], vf->min_bounds[1], vf->min_bounds[2])},
        {"Maximum bounds", core::format("%f x %f x %f", vf->max_bounds[0], vf->max_bounds[1], vf->max_bounds[2])},
        {"Maximum magnitude", core::format("%f", vf->max_magnitude)},
    };
    for (const auto &row : rows) {
        tag_label_row(ctx, row[0], false);
        dim_text(ctx, row[1], kui::Color_Id::Text);
    }
    const Unit one[] = {Unit()};
    kui::layout_set_row(ctx, one, {}, true);
}

void open_file_row(kui::Context *ctx, nodes::Node_Force_Vector_Field *vf) {
    tag_label_row(ctx, "Filename", false);
    single_column(ctx, 448);
    const kio::File_Filter filters[] = {{"FGA Files", {"fga"}}};
    const std::string &last = app.last_directories[usize(Last_Directory_Type::Vector_Field)];
    if (!(kui::path_textbox(ctx, &vf->filename, "Open FGA", filters, last.empty() ? std::string_view("exe://") : last) &
          kui::Interaction::Changed))
        return;
    // Remembered before the load, which empties the name if the file cannot be read.
    if (!vf->filename.empty()) set_last_directory(Last_Directory_Type::Vector_Field, vf->filename);
    // Read from a copy: a file that cannot be read empties the name.
    const std::string path = vf->filename;
    (void)load_vector_field_file(ctx->renderer.kam_ctx, vf, path);
}

}  // namespace

// --- model tools ---

std::string model_part_label(std::string_view name, bool skinned) {
    // An unnamed part gets the placeholder alone, without the skinned suffix.
    if (name.empty()) return std::string(nodes::IMPORT_UNNAMED_PART);
    return std::string(name) + (skinned ? " (skinned)" : "");
}

void model_mask(kui::Context *ctx, nodes::Node_Import *node, usize mask) {
    // The mask number indexes the node's arrays below, so it is checked before they are touched.
    if (!node_asset(node) || mask >= nodes::IMPORT_MASK_COUNT) return;
    // Node id and mask number together keep the masks apart, as they list the same parts under the
    // same labels.
    kui::push_id(ctx, core::format("%v", node->node.id));
    kui::push_id(ctx, core::format("%v", mask));
    const fs::Model *model = asset_model(node_asset(node));
    const bool bones = node->mask_modes[mask] == fs::Model_Mask_Mode::Bones;
    // Bones and meshes have separate maps, so changing the mode does not mix their choices. The
    // keys are the parts' ids, not their positions in the model.
    std::unordered_map<u64, bool> &map = bones ? node->mask_bones[mask] : node->mask_meshes[mask];
    std::vector<kui::Selector_Item> items;
    std::vector<u64> ids;
    // A part the map does not name is out of the mask, as one it names false.
    if (model) {
        // Adds to both lists in step, so that ids[i] belongs to items[i]. It uses find because the
        // index operator would insert a missing part into the map.
        auto entry = [&](u64 id, std::string label) {
            const auto it = map.find(id);
            items.push_back({std::move(label), it != map.end() && it->second});
            ids.push_back(id);
        };
        if (bones)
            for (const fs::Bone &b : model->bones) entry(b.id, model_part_label(b.name, false));
        else
            for (const fs::Mesh &m : model->meshes) entry(m.id, model_part_label(m.name, m.skinned));
    }
    tag_empty_label_row(ctx);
    // The selector changes items in place, so this copy is what tells which ones the user
    // switched.
    const std::vector<kui::Selector_Item> shown = items;
    kui::selector(ctx, items);
    // Only a part the user switched is written: the map as loaded stays as it was, so that
    // showing the mask is no edit.
    for (usize i = 0; i < items.size(); ++i)
        if (items[i].selected != shown[i].selected) map[ids[i]] = items[i].selected;
    kui::pop_id(ctx);
    kui::pop_id(ctx);
}

// Measures the model's box at scale 1 and position 0, takes the largest scale at which it fits the
// domain on all three axes, then places it as near to the zero point as the domain's walls allow.
// Pivot and rotation are kept. The result is empty if no such scale exists.
std::optional<nodes::Node_Import_Transform> scale_and_center_to_fit(const nodes::Node_Import_Transform &xform,
                                                                   const fs::AABB &bounds, std::array<f32, 3> domain,
                                                                   std::array<f32, 3> zero) {
    nodes::Node_Import_Transform probe = xform;
    probe.position = {0, 0, 0};
    probe.master_scale = fs::Master_Scale::X_1;
    // A scale of 100 under a master scale of X_1 counts as one here, so the ratios found below are
    // the final scale itself.
    probe.scale = 100;
    const nodes::Import_Transform t = nodes::get_import_transform(probe);
    std::array<f32, 3> mn{}, mx{};
    for (int c = 0; c < 8; ++c) {
        nodes::F32x3 corner{};
        // Bit k of c picks the maximum or minimum on axis k: c = 5, binary 101, takes the maximum
        // of x and z and the minimum of y. All eight corners are needed because after a rotation
        // any of them can be the outermost.
        for (int k = 0; k < 3; ++k) corner[k] = ((c >> k) & 1 ? bounds.max_extent[k] : bounds.min_extent[k]) * t.scale[k];
        const nodes::F32x3 p = nodes::rotate_vector(t.rotation, corner);
        for (int k = 0; k < 3; ++k) {
            const f32 v = p[k] + t.translation[k];
            mn[k] = c == 0 ? v : std::min(mn[k], v);
            mx[k] = c == 0 ? v : std::max(mx[k], v);
        }
    }
    f32 fit = INFINITY;
    for (int k = 0; k < 3; ++k) {
        // A flat axis divides by zero and gives infinity, which never wins the minimum; 0 / 0 is
        // not a number and is skipped. Domain 10 on each axis and extents 2, 4 and 0 give 5, 2.5
        // and infinity, so the fit is 2.5.
        const f32 ratio = domain[k] / (mx[k] - mn[k]);
        if (!std::isnan(ratio)) fit = std::min(fit, ratio);
    }
    // A model without extent (or with bounds that are not numbers) has no scale that fits.
    if (!std::isfinite(fit) || !(fit > 0)) return std::nullopt;
    nodes::Node_Import_Transform out = xform;
    for (int k = 0; k < 3; ++k) {
        const f32 h = (mx[k] - mn[k]) * 0.5f * fit;
        // The centre must stay half a box away from both walls. On the tightest axis the two
        // limits meet, and rounding could swap them; std::clamp requires low not above high, hence
        // the min and max. Domain 10 with h = 2.5 allows 2.5 to 7.5, so a zero point of 0 is moved
        // to 2.5.
        const f32 lo = std::min(h, domain[k] - h), hi = std::max(h, domain[k] - h);
        const f32 target = std::clamp(zero[k], lo, hi);
        // The position is the distance from where the scaled centre would land to where it should
        // be. With a box from -1 to 3, a fit of 2.5, and zero point and target both 5, the centre
        // would land at 7.5, so the position is -2.5.
        out.position[k] = f64(target - (zero[k] + (mn[k] + mx[k]) * 0.5f * fit));
    }
    // Splits the fit into a power of ten and a percentage. A fit of 2.5 gives step 4 and scale
    // 250; 0.03 gives step 2 and scale 300. Within the nine steps the scale stays around 100 to
    // 1000; beyond them the step is clamped and the scale takes up the rest, so 200000 gives step
    // 8 and scale 2000.
    const i32 m = std::clamp(i32(std::floor(std::log10(fit))) + 4, 0, 8);
    out.master_scale = fs::Master_Scale(m);
    out.scale = f64(fit) / std::pow(10.0, m - 4) * 100;
    return out;
}

// Moves the pivot to the middle of the bounds and shifts the position by the same amount, turned
// and scaled, so that the model stays where it is on screen.
nodes::Node_Import_Transform auto_pivot(const nodes::Node_Import_Transform &xform, const fs::AABB &bounds) {
    const nodes::Import_Transform t = nodes::get_import_transform(xform);
    nodes::Node_Import_Transform out = xform;
    nodes::F32x3 offset{};
    std::array<f64, 3> pivot{};
    for (int k = 0; k < 3; ++k) {
        // The pivot is stored as the negated centre: bounds from 2 to 6 give -4. Coming from a
        // pivot of 0 at scale 1 without rotation, the offset is +4, which the position gains to
        // cancel the change.
        pivot[k] = -f64((bounds.min_extent[k] + bounds.max_extent[k]) / 2);
        offset[k] = f32(xform.pivot[k] - pivot[k]) * t.scale[k];
    }
    // Scaled first and rotated afterwards, the same order in which scale_and_center_to_fit treats
    // the corners.
    const nodes::F32x3 moved = nodes::rotate_vector(t.rotation, offset);
    for (int k = 0; k < 3; ++k) {
        out.position[k] = xform.position[k] + f64(moved[k]);
        out.pivot[k] = pivot[k];
    }
    return out;
}

void import_node_scale_and_center_to_fit(nodes::Node_Import *node) {
    const fs::Model *model = uploaded_model(node);
    if (!model) return;
    // Needs no null tests: uploaded_model has just found a model, which it can do only through an
    // asset with a context.
    const fs::Simulation_Context &sim = node_asset(node)->ctx->sim_ctx;
    std::array<f32, 3> domain{};
    // Voxel count times voxel size gives the domain's edge in units: 128 voxels of 0.5 make 64.
    for (int k = 0; k < 3; ++k) domain[k] = sim.voxel_size * f32(sim.num_voxels[k]);
    // Without a fitting scale the node keeps its transform unchanged.
    if (const auto fitted = scale_and_center_to_fit(node->curr_xform, model->bounds, domain, sim.zero_position_in_units))
        node->curr_xform = *fitted;
}

void import_node_auto_pivot(nodes::Node_Import *node) {
    if (const fs::Model *model = uploaded_model(node)) node->curr_xform = auto_pivot(node->curr_xform, model->bounds);
}

// --- vector fields ---

f64 vector_field_max_magnitude(std::span<const nodes::F32x4> vectors) {
    // Starting from 0 gives an empty list the magnitude 0. All four components count towards the
    // length, and a length that is not a number never replaces the best so far.
    f32 best = 0;
    for (const nodes::F32x4 &v : vectors) best = std::max(best, std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2] + v[3] * v[3]));
    return f64(best);
}

// Replaces the node's field with the file's and returns whether one was read. On failure the name
// and vectors are emptied, so the previous field does not linger under a path that could not be
// loaded.
bool load_vector_field_file(kam::Context *assets, nodes::Node_Force_Vector_Field *vf, std::string_view path) {
    kam::Resource *resource = assets && !path.empty() ? kam::read_request(assets, kam::Read{std::string(path)}, kam::Model_Kind::VECTOR_FIELD, 3, "FGA") : nullptr;
    // The field belongs to the resource, so its contents are copied into the node before the
    // resource is disposed of; after that the pointer is only compared with null.
    const auto *field = kam::resource_vector_field(resource);
    if (field) {
        vf->filename = std::string(path);
        for (int k = 0; k < 3; ++k) {
            vf->num[k] = graph::Integer(f64(field->resolution[k]));
            vf->min_bounds[k] = f64(field->bounds_min[k]);
            vf->max_bounds[k] = f64(field->bounds_max[k]);
        }
        // The data is a flat run of floats, four to a vector. The division drops an incomplete
        // last vector: 10 floats make 2 vectors, and just 8 floats are copied.
        vf->vectors.assign(field->data.size() / 4, {});
        std::copy_n(field->data.begin(), vf->vectors.size() * 4, &vf->vectors.data()->front());
        // Hashes the raw bytes, so it must follow the copy; any later change to the vectors needs
        // the hash computed again.
        vf->vectors_hash = i64(core::fnv1a_64(std::span(reinterpret_cast<const u8 *>(vf->vectors.data()),
                                                        vf->vectors.size() * sizeof(nodes::F32x4))));
        vf->max_magnitude = vector_field_max_magnitude(vf->vectors);
        const auto triple = [](auto a, auto b, auto c) { return core::format("(%v, %v, %v)", a, b, c); };
        core::log_debug("Read VF file %q, %v = %d vectors, min_bounds = %v, max_bounds = %v", path,
                        triple(field->resolution[0], field->resolution[1], field->resolution[2]), i64(vf->vectors.size()),
                        triple(vf->min_bounds[0], vf->min_bounds[1], vf->min_bounds[2]),
                        triple(vf->max_bounds[0], vf->max_bounds[1], vf->max_bounds[2]));
    } else {
        core::log_debug("Failed to parse VF file: %q", path);
        vf->filename.clear();
        vf->vectors.clear();
        vf->vectors_hash = 0;
        // An empty field has a resolution of one along each axis, not zero.
        vf->num = {1, 1, 1};
        vf->min_bounds = {0, 0, 0};
        vf->max_bounds = {0, 0, 0};
    }
    if (resource) kam::dispose(resource);
    return field != nullptr;
}

// Draws the row for a tag of the Import node and returns false for one it does not know. The mask
// tags are matched by length and digit, so "#mask2" selects mask 2 while "#mask10" is refused.
bool import_tag(kui::Context *ctx, graph::Node *n, std::string_view tag) {
    auto *node = graph::node_cast<nodes::Node_Import>(n);
    if (tag == "#import_file") import_file_row(ctx, node);
    else if (tag == "#animations") animations_row(ctx, node);
    else if (tag == "#playback_info") playback_info_rows(ctx, node);
    else if (tag == "#control") control_rows(ctx, node);
    else if (tag.size() == 6 && tag.starts_with("#mask") && tag[5] >= '0' && tag[5] <= '3') model_mask(ctx, node, usize(tag[5] - '0'));
    else if (tag == "#scale_and_center_to_fit_and_auto_pivot") fit_buttons_row(ctx, node);
    else return false;
    return true;
}

// Works like import_tag for the vector-field node: true means the tag was recognised, even if its
// row reported a missing file.
bool vector_field_tag(kui::Context *ctx, graph::Node *n, std::string_view tag) {
    auto *vf = graph::node_cast<nodes::Node_Force_Vector_Field>(n);
    if (tag == "#vf_stats") vf_stats_rows(ctx, vf);
    else if (tag == "#open_file") open_file_row(ctx, vf);
    else return false;
    return true;
}

}  // namespace main
