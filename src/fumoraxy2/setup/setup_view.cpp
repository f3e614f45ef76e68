/*
 * Prepares the view-dependent part of a frame: it uploads a changed vector field, picks the
 * camera, sizes the render and output images and fills in the backplate state. setup_view is the
 * entry and runs these in order, because the camera's own update must come before its values are
 * read and the render size must be known before the render camera is set up. The vector field is
 * handled first, so it is still refreshed when no usable camera is found. Results go into the
 * context that comes with the frame.
 */
#include "fumoraxy2/nodes/node_camera.h"
#include "fumoraxy2/nodes/node_force.h"
#include "fumoraxy2/setup/setup_internal.h"
#include "fumoraxy2/simulator/context.h"
#include "fumoraxy2/simulator/simulator.h"
#include "fumoraxy2/simulator/texture_chain.h"
#include "core/hash.h"
#include "core/log.h"
#include "graph/graph.h"

#include <algorithm>
#include <cmath>

namespace main {

// Upper bound, per axis, on the output size that setup_render_sizes computes.
std::array<i32, 2> overlay_target_size{1920, 1080};

i64 backplate_frames_at(f64 x) {
    if (x == 0) return 0;
    // Flooring makes 2.5 frame 2 and -0.5 frame -1; 2.99999995 lies within 1e-7 of 3 and gives 3.
    const f64 whole = std::floor(x);
    // A product a hair short of a whole frame counts as that frame.
    return i64(x - whole > 1 - 1e-7 ? std::ceil(x) : whole);
}

void setup_vector_field(fs::Context *ctx, graph::Context *graph, i64 max_3d_texture_size) {
    auto *vf = graph::find_unique_node<nodes::Node_Force_Vector_Field>(graph);
    if (!vf) return;
    fs::Vector_Field_Data &data = ctx->sim_ctx.vf_data;
    const auto *name = reinterpret_cast<const u8 *>(vf->filename.data());
    const u64 filename_hash = core::fnv1_64({name, vf->filename.size()});
    if (filename_hash == data.filename_hash && u64(vf->vectors_hash) == data.vectors_hash) return;
    core::log_debug("VF Content changed, swapping content.");
    // The hashes are stored before the checks below, so a field that is refused logs its error
    // once and is not tried again until its content changes.
    data.filename_hash = filename_hash;
    data.vectors_hash = u64(vf->vectors_hash);

    // Only a vector list that fills the grid exactly, within the texture limit, is uploaded.
    std::array<i64, 3> num{};
    i64 cells = 1;
    bool fits = true;
    for (usize i = 0; i < 3; ++i) {
        num[i] = saturate_i64(f64(vf->num[i]));
        fits = fits && num[i] > 0 && num[i] <= max_3d_texture_size;
        // Multiplying only while the sizes fit keeps the product bounded by the texture limit
        // cubed. num is filled in either case, for the error message.
        if (fits) cells *= num[i];
    }
    if (vf->vectors.empty()) {
        if (fits) (void)fs::texture_change_size(ctx, fs::Texture_Name::Vector_Field, i32(num[0]), i32(num[1]), i32(num[2]));
        return;
    }
    // A 16 × 16 × 16 grid, for example, needs exactly 4096 vectors.
    if (!fits || usize(cells) != vf->vectors.size()) {
        core::log_error("Vector field: %v vectors for a %v × %v × %v grid; the field is left empty", vf->vectors.size(),
                        num[0], num[1], num[2]);
        fs::Texture_Swap_Chain &chain = ctx->textures[usize(fs::Texture_Name::Vector_Field)];
        if (chain.current_handle != 0) fs::clear_texture_chain(chain, 0);
        return;
    }
    (void)fs::texture_change_size(ctx, fs::Texture_Name::Vector_Field, i32(num[0]), i32(num[1]), i32(num[2]));
    const fs::Texture_Swap_Chain &chain = ctx->textures[usize(fs::Texture_Name::Vector_Field)];
    fs::upload_texture_data(ctx, chain, 0, i32(num[0]), i32(num[1]), i32(num[2]), vf->vectors.data());
    const auto *bytes = reinterpret_cast<const u8 *>(vf->vectors.data());
    ctx->hashes[0] = core::fnv1_64({bytes, vf->vectors.size() * sizeof(vf->vectors[0])}, ctx->hashes[0]);
}

graph::Node *choose_camera_node(Project *project, fs::Draw_Mode draw_mode) {
    graph::Node *camera = nullptr;
    // Raytracer mode ignores the render node's camera. The other modes try it first, then the
    // current camera if that id names a camera node, then the default; setup_view still checks the
    // result for null.
    if (draw_mode != fs::Draw_Mode::Raytracer) camera = get_render_camera_node(project, project->current_render_node_id);
    if (!camera) {
        camera = graph::find_node_by_id(project->graph, project->current_camera_node_id);
        if (!camera || !graph::node_is<nodes::Node_Camera>(camera)) camera = project->default_camera;
    }
    return camera;
}

void setup_render_sizes(fs::Simulation_Context *sc, const nodes::Node_Camera &camera, bool is_default_camera,
                        fs::Draw_Mode draw_mode, std::array<i32, 2> viewport, std::array<i32, 2> target) {
    // Raising sizes below 5 to 4 keeps the viewport height from being zero in the aspect
    // divisions.
    const i64 w = viewport[0] < 5 ? 4 : viewport[0], h = viewport[1] < 5 ? 4 : viewport[1];
    sc->viewport_aspect = f32(w) / f32(h);
    const f32 dw = f32(camera.display_resolution[0]), dh = f32(camera.display_resolution[1]);
    sc->cam_aspect = is_default_camera ? f32(w) / f32(h) : dh == 0 ? 1.0f : dw / dh;
    // The cap works per axis and does not keep the aspect: a 2560 × 1000 viewport renders at 1920
    // × 1000.
    sc->render_size = {std::min<i64>(w, 1920), std::min<i64>(h, 1080)};
    if (draw_mode == fs::Draw_Mode::Preview) {
        for (usize i = 0; i < 2; ++i) {
            sc->render_size[i] = std::min(sc->render_size[i], saturate_i64(f64(camera.display_resolution[i])));
            sc->output_size[i] = std::min<i64>(sc->render_size[i], target[i]);
        }
    } else {
        // Bounded by the viewport and the target but not by render_size: with both at 2560 × 1440,
        // rendering stays at 1920 × 1080 while the output is 2560 × 1440.
        sc->output_size = {std::min<i64>(w, target[0]), std::min<i64>(h, target[1])};
    }
}

void setup_backplate(fs::Context *ctx, const nodes::Node_Camera &camera, bool show_backplates, f64 time) {
    fs::Backplate &b = ctx->sim_ctx.backplate;
    b.active = camera.use_back_plate && show_backplates;
    b.animated = camera.animated_backplate;
    b.blend_mode = camera.backplate_blend_mode;
    b.filename = camera.backplate_filename;
    b.frame_rate = bounded_count(f64(camera.backplate_frame_rate), 0, 1000000);
    b.first_frame = bounded_count(f64(camera.backplate_first_frame), -1000000000, 1000000000);
    // At 24 frames per second, time 2.5 and first frame 10 this is 60 - 10 = 50; before the first
    // frame it is negative.
    b.current_frame = backplate_frames_at(f64(b.frame_rate) * time) - b.first_frame;
    // Past this point the backplate is hidden, so its remembered paths are dropped and its texture
    // shrinks.
    if (b.active) return;
    b.last_filepath.clear();
    b.last_filepath.shrink_to_fit();
    // Shown again, a file refused before is read again.
    b.refused_filepath.clear();
    fs::forget_backplate_problem(&b);
    // Only an allocated image has memory to give back.
    if (ctx->textures[usize(fs::Texture_Name::Backplate_Texture)].current_handle != 0)
        (void)fs::texture_change_size(ctx, fs::Texture_Name::Backplate_Texture, 4, 4, 0);
}

void setup_view(const Setup_Frame &frame, f64 time, i64 max_3d_texture_size) {
    Project *project = frame.project;
    fs::Context *ctx = frame.ctx;
    // V1.
    setup_vector_field(ctx, project->graph, max_3d_texture_size);
    // C1.
    graph::Node *node = choose_camera_node(project, frame.draw_mode);
    if (!node || !graph::node_is<nodes::Node_Camera>(node)) return;
    if (node->vtable && node->vtable->update) node->vtable->update(node);
    const auto &camera = *graph::node_cast<nodes::Node_Camera>(node);
    // C2.
    setup_render_sizes(&ctx->sim_ctx, camera, node == project->default_camera, frame.draw_mode,
                       {app.viewport_marker.rect.w, app.viewport_marker.rect.h}, overlay_target_size);
    // C3.
    const auto &rs = ctx->sim_ctx.render_size;
    setup_render_camera(ctx, camera, {f32(rs[0]), f32(rs[1])}, {0.5f, 0.5f});
    // C4.
    setup_backplate(ctx, camera, project->settings.show_backplates, time);
}

}  // namespace main
