#include "fumoraxy2/setup/import_nodes.h"

#include "fumoraxy2/nodes/node_import.h"
#include "fumoraxy2/project/project.h"
#include "fumoraxy2/setup/simulation_setup.h"
#include "fumoraxy2/simulator/context.h"
#include "fumoraxy2/simulator/simulation_model.h"
#include "graph/graph.h"
#include "core/log.h"
#include "kio/kio.h"

#include <cerrno>
#include <cmath>
#include <string>
#include <algorithm>
#include <unordered_map>

namespace main {

namespace fs = fumoraxy_simulator;

namespace {

fs::Model *asset_model(const fs::Asset *asset) {
    if (!asset || !asset->ctx || asset->model_index < 0) return nullptr;
    return asset->ctx->sim_ctx.models[usize(asset->model_index)];
}

fs::Mat4 import_transform_matrix(const nodes::Node_Import_Transform &xform) {
    const nodes::Import_Transform t = nodes::get_import_transform(xform);
    fs::FBX_Transform f;
    f.translation.v = {t.translation[0], t.translation[1], t.translation[2], 1};
    f.rotation.v = t.rotation;
    f.scale.v = {t.scale[0], t.scale[1], t.scale[2], 1};
    return fs::fbx_transform_to_matrix(f);
}

// The node's settings as the model's transform pass, voxelizer and geometry render read them.
void mirror_node_into_model(const Project &project, const nodes::Node_Import &n, fs::Model *model) {
    for (usize c = 0; c < 3; ++c) model->albedo[c] = f32(n.albedo[c]);
    model->volumetric_shading = n.volumetric_shading;
    model->lighting_bias = f32(n.lighting_bias);
    const f64 collision = std::isnan(n.thickness_collision) ? n.thickness_emission
                                                             : std::max(n.thickness_emission, n.thickness_collision);
    model->thickness_collision = f32(collision);
    for (usize k = 0; k < nodes::IMPORT_MASK_COUNT; ++k) {
        fs::Model_Mask &mask = model->masks[k];
        mask.mode = n.mask_modes[k];
        mask.meshes = std::map<u64, bool>(n.mask_meshes[k].begin(), n.mask_meshes[k].end());
        mask.bones = std::map<u64, bool>(n.mask_bones[k].begin(), n.mask_bones[k].end());
        for (usize c = 0; c < 4; ++c) {
            mask.colors[c] = n.mask_colors[k][c];
            mask.refs[c] = f32(n.mask_refs[k][c]);
        }
    }
    model->loop_animation = n.loop_animation;
    model->override_fps = n.override_fps;
    model->frame_rate = f32(n.fps);
    model->frame_offset = f32(n.frame_offset);
    model->duration_offset = f32(n.duration_offset);
    model->curr_mat = import_transform_matrix(n.curr_xform);
    model->prev_mat = import_transform_matrix(n.prev_xform);
    model->default_rendered_mask = false;
    model->rendered_masks = {};
    if (!n.node.disabled && n.node.on && project.settings.show_shapes) {
        model->default_rendered_mask = n.render_all;
        for (usize k = 0; k < nodes::IMPORT_MASK_COUNT; ++k) model->rendered_masks[k] = n.rendered_masks[k];
    }
}

// Gives a run-time output a descriptor of its own with a new label, keeping its links.
void relabel_pin(graph::Node *node, graph::Output_Pin *pin, std::string_view label) {
    graph::Pin_Info_Base *old = pin->info;
    graph::Pin_Info_Base *info =
        graph::new_pin_info(node->info->registry, label, old->description, old->compatible_types, old->singleton);
    info->param_idx = old->param_idx;
    info->mandatory = old->mandatory;
    info->transient = old->transient;
    pin->info = info;
    if (old->unique) graph::delete_pin_info(old);
}

// The label a run-time output shows for a part of the file.
std::string_view shown_name(const std::string &name, std::string_view unnamed) {
    return name.empty() ? unnamed : std::string_view(name);
}

// Each output of `pins` takes the index of the part whose name is its label; an output whose
// part the model lacks (or a model that is not there) goes with its index.
template <class Part>
void match_part_pins(graph::Node *node, nodes::Output_Pin_List *pins, nodes::Index_List *indices,
                     const std::vector<Part> *parts, bool (*remove)(graph::Node *, usize)) {
    for (usize p = 0; p < pins->size();) {
        i64 found = -1;
        for (usize i = 0; parts && i < parts->size() && found < 0; ++i)
            if ((*pins)[p]->info->label == shown_name((*parts)[i].name, nodes::IMPORT_UNNAMED_PART)) found = i64(i);
        if (found >= 0 && p < indices->size()) {
            (*indices)[p++] = found;
        } else if (!remove(node, p)) {
            break;
        }
    }
}

// The k-th camera output belongs to the asset's k-th camera; the bone and sub-mesh outputs keep
// the part of their label, or go.
void sync_pins(nodes::Node_Import *n, const fs::Asset &asset) {
    graph::Node *node = &n->node;
    // 1. Cameras.
    const usize cameras = asset.cameras.size();
    for (usize k = 0; k < std::min(cameras, n->camera_pins.size()); ++k) {
        const std::string_view name = shown_name(asset.cameras[k].name, nodes::IMPORT_UNNAMED_CAMERA);
        if (n->camera_pins[k]->info->label != name) relabel_pin(node, n->camera_pins[k], name);
    }
    for (usize k = n->camera_pins.size(); k < cameras; ++k) nodes::node_import_add_camera_pin(node, asset.cameras[k].name);
    while (n->camera_pins.size() > cameras) {
        graph::Output_Pin *pin = n->camera_pins.back();
        n->camera_pins.pop_back();
        (void)graph::remove_pin(node, graph::Any_Pin_Ptr(pin));
    }
    // 2. Bones and 3. sub-meshes, matched by label.
    const fs::Model *model = asset_model(&asset);
    match_part_pins(node, &n->bone_pins, &n->bone_indices, model ? &model->bones : nullptr,
                    nodes::node_import_remove_bone_pin);
    match_part_pins(node, &n->mesh_pins, &n->mesh_indices, model ? &model->meshes : nullptr,
                    nodes::node_import_remove_mesh_pin);
}

// An export goes on without the model, so the log (and a command-line run's console) says so,
// with the asset package's reason where it gave one (a folder, a pipe, a file of another kind).
void warn_import_failed(fs::Context *ctx, const nodes::Node_Import &n, std::string_view failure) {
    kio::Ent_Kind kind{};
    const bool there = ctx->kio_ctx && kio::query(ctx->kio_ctx, n.filename, &kind);
    const std::string_view label = n.node.label.empty() ? n.node.info->label : std::string_view(n.node.label);
    // Nothing at the path; a loop of links is not there either, but is said to be one.
    if (!there && (failure.empty() || failure == kio::read_refusal_text(n.filename, ENOENT)))
        core::log_warning("Import node %q: no such file '%s'; the node imports nothing", label, n.filename);
    else if (failure.empty())
        core::log_warning("Import node %q: cannot read the file '%s'; the node imports nothing", label, n.filename);
    else
        core::log_warning("Import node %q: cannot read the file '%s': %s; the node imports nothing", label,
                          n.filename, failure);
}

}  // namespace

void import_node_reimport(Project *project, fs::Context *ctx, nodes::Node_Import *node) {
    if (!project || !ctx || !node) return;
    fs::Asset *previous = get_node_asset(project, &node->node);
    if (node->filename.empty()) {
        if (previous) {
            project->assets.erase(node->node.id);
            fs::asset_unimport(previous);
        }
        node->failed = false;
        node->asset = nullptr;
        return;
    }
    fs::Asset *asset = fs::asset_reimport(ctx, previous, node->filename);
    project->assets[node->node.id] = asset;
    node->failed = false;
    node->asset = asset;
}

bool import_node_is_read(const Project *project, const graph::Node *node) {
    if (!project || !project->graph || !node || !graph::node_is<nodes::Node_Import>(node)) return false;
    const std::vector<graph::Node *> &top = project->graph->nodes;
    return std::find(top.begin(), top.end(), node) != top.end();
}

void import_nodes_update(Project *project, fs::Context *ctx, f64 time) {
    if (!project || !project->graph || !ctx) return;
    std::unordered_map<u64, fs::Asset *> kept;
    for (graph::Node *node : project->graph->nodes) {
        if (!import_node_is_read(project, node)) continue;
        auto *n = graph::node_cast<nodes::Node_Import>(node);
        // 1. The node's asset, or a new import unless the last one failed.
        fs::Asset *asset = get_node_asset(project, node);
        if (!asset) {
            if (n->failed) continue;
            import_node_reimport(project, ctx, n);
            asset = get_node_asset(project, node);
            if (!asset) continue;
        }
        // 2. The time and the chosen animation.
        asset->timeline_time = time;
        asset->curr_anim_index = n->animated ? n->animation_index : -1;
        // 3. The node's settings; a model uploaded below receives them on the next frame.
        fs::Model *model = asset_model(asset);
        if (model && model->uploaded) mirror_node_into_model(*project, *n, model);
        // 4. The read, once it has ended.
        const bool uploaded_now = fs::asset_poll_read(asset);
        // 5. Animation data for a new choice.
        if (asset->uploaded && asset->curr_anim_index != asset->prev_anim_index) {
            asset->prev_anim_index = asset->curr_anim_index;
            fs::asset_select_animation(asset, asset->curr_anim_index);
        }
        // 6. The outputs follow the file.
        if (uploaded_now) {
            sync_pins(n, *asset);
            core::log_debug("Import node %q: '%s' is read", n->node.label.empty() ? n->node.info->label
                                                                                  : std::string_view(n->node.label),
                            n->filename);
        }
        // 7. A read still running or a scene uploaded keeps the asset; anything else failed.
        project->assets.erase(node->id);
        if (asset->resource || asset->uploaded) {
            kept[node->id] = asset;
        } else {
            n->failed = true;
            n->asset = nullptr;
            const std::string failure = std::move(asset->failure);
            fs::asset_unimport(asset);
            warn_import_failed(ctx, *n, failure);
        }
    }
    // The assets of nodes that are gone.
    for (auto &[id, asset] : project->assets) fs::asset_unimport(asset);
    project->assets = std::move(kept);
    for (graph::Node *node : project->graph->nodes)
        if (graph::node_is<nodes::Node_Import>(node))
            graph::node_cast<nodes::Node_Import>(node)->asset = get_node_asset(project, node);
}

}  // namespace main
