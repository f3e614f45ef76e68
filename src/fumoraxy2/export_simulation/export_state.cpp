#include "fumoraxy2/export_simulation/export_simulation.h"

#include "core/log.h"
#include "fumoraxy2/simulator/simulator.h"
#include "gl/gl.h"
#include "kam/abc/alembic.h"
#include "kio/kio.h"

#include <algorithm>

namespace main {

namespace fs = fumoraxy_simulator;

f64 last_export_end_time = 0;
Export_App export_app;

Export_Name_Sources export_name_sources() {
    Export_Name_Sources sources;
    if (export_app.project_path) sources.project_path = *export_app.project_path;
    if (export_app.user_variables) sources.user_variables = *export_app.user_variables;
    if (export_app.variation_index) sources.variation_index = *export_app.variation_index;
    return sources;
}

namespace {

i64 ready_step(fs::Simulation_Looping_Mode looping, const Export_Frames &frames) {
    return export_ready_step(frames, looping);
}

Export_Frames render_frames(const nodes::Node_Render *node) {
    f64 count = nodes::node_render_get_num_frames(const_cast<graph::Node *>(&node->node), false);
    return export_frames_from(node->first_frame.value, count, node->stride_frames.value);
}

}  // namespace

i64 get_export_ready_step(fs::Simulation_Looping_Mode looping, const nodes::Node_Render *node) {
    return ready_step(looping, render_frames(node));
}

i64 get_export_ready_step(fs::Simulation_Looping_Mode looping, const nodes::Node_Export_VDB *node) {
    return ready_step(looping, export_frames_from(node->first_frame.value, node->num_frames.value,
                                                  node->stride_frames.value));
}

i64 get_export_ready_step(fs::Simulation_Looping_Mode looping, const nodes::Node_Export_Particles *node) {
    return ready_step(looping, export_frames_from(node->first_frame.value, node->num_frames.value,
                                                  node->stride_frames.value));
}

i64 get_render_export_end_step(fs::Simulation_Looping_Mode looping, const nodes::Node_Render *render) {
    const Export_Frames f = render_frames(render);
    return export_end_step(f, ready_step(looping, f));
}

bool close_particles_export(nodes::Node_Export_Particles *node, std::string *failure,
                            std::vector<Written_File> *written) {
    bool complete = true;
    if (alembic::Particles_Writer *pw = node->writer.ptr) {
        // A single-file archive of an export that stopped early keeps the frames written; with
        // none there is nothing to keep.
        const i64 reserved = pw->writer.frame_sample_count;
        const i64 frames = std::clamp<i64>(node->num_exported_frames, 0, reserved);
        const std::string path = pw->path;
        std::string why;
        complete = alembic::particles_close_writer_after(pw, u32(frames), &why);
        if (!why.empty()) core::log_error("%v", why);
        if (complete && frames < reserved)
            core::log_warning("The export stopped after %d of %d frames; %v holds the frames written", frames,
                              reserved, path);
        // No frame of an archive that is gone is on the disk.
        if (!complete) node->num_exported_frames = 0;
        else if (written) written->push_back({&node->node, path});
        if (failure) *failure = std::move(why);
        delete node->writer.ptr;
        node->writer.ptr = nullptr;
    }
    if (node->sample.ptr) {
        alembic::particles_destroy_sample(node->sample.ptr);
        delete node->sample.ptr;
        node->sample.ptr = nullptr;
    }
    return complete;
}

namespace {

void end_export(Export_State *state, bool release_gpu_objects, i64 writes_until_ns) {
    // 1. Nothing exports from here on.
    state->exporting = false;
    // 2. The thumbnail export's memory files.
    kio::Context *kio_ctx = export_app.sim ? export_app.sim->kio_ctx : nullptr;
    for (const std::string &path : state->readback.written_paths)
        if (kio_ctx) (void)kio::remove(kio_ctx, path);
    state->readback.written_paths.clear();
    // 3. Queued writes and readback slots: the writes already running are waited for (until
    // writes_until_ns, when given) and counted, so the frames written are what stays on the disk.
    async_queue_reset(&state->readback, writes_until_ns);
    // 4. Groups.
    for (auto &[id, group] : state->groups)
        if (group && release_gpu_objects) export_group_destroy(group.get());
    state->groups.clear();
    // 5. Capture and preview textures.
    for (auto *texture : {&state->render_texture, &state->preview_texture}) {
        if (*texture && release_gpu_objects) fs::delete_texture_chain(texture->get());
        texture->reset();
    }
    // 6. Node progress; a single-file particle archive still open is closed with the frames
    // written so far (removed when there are none), so no archive is left with empty slots.
    for (nodes::Node_Render *n : state->render_nodes) n->node.export_progress = 0;
    for (nodes::Node_Export_VDB *n : state->vdb_nodes) n->node.export_progress = 0;
    for (nodes::Node_Export_Particles *n : state->particle_nodes) {
        n->node.export_progress = 0;
        if (n == state->particles_writing) {
            // The main thread is held inside a write of this archive (a run that the stop's
            // deadline ends): its stream is that write's, and its drive does not answer. It is
            // left as it stands, under its temporary name; or, a per-frame archive held in its
            // commit once its whole file is under its name (the folder's sync), kept and counted,
            // as an image's or a volume's write held there is.
            const std::string path = n->writer.ptr ? n->writer.ptr->path : std::string();
            if (!n->single_file && kio_ctx && !path.empty() && kio::placed_by_unfinished_write(kio_ctx, path)) {
                n->num_exported_frames += 1;
                state->written_files.push_back({&n->node, path});
            } else {
                if (n->single_file) n->num_exported_frames = 0;
                core::log_warning("The export ends inside a write of %v: that file is left unfinished", path);
            }
            n->writer.ptr = nullptr;
            n->sample.ptr = nullptr;
            continue;
        }
        (void)close_particles_export(n, nullptr, &state->written_files);
    }
    // 7. The node lists (cleared with the record below).
    // 8. The VDB write in flight is waited for (as the others); its outcome no longer matters
    // here (the export update checks it before a normal end).
    (void)vdb_finish(&state->vdb, writes_until_ns);
    // 9. The output folders are free again once nothing more is written into them.
    for (kio::Folder_Lock &lock : state->folder_locks) kio::unlock_folder(&lock);
    for (const std::string &folder : state->claimed_folders)
        if (kio_ctx) kio::release_folder_claim(kio_ctx, folder);
    // 10. Everything else but the record of the files written, which the image and VDB writes'
    // records join.
    std::vector<Written_File> written = std::move(state->written_files);
    for (std::vector<Written_File> *part : {&state->readback.written_files, &state->vdb.written_files})
        written.insert(written.end(), std::make_move_iterator(part->begin()), std::make_move_iterator(part->end()));
    *state = Export_State{};
    state->written_files = std::move(written);
}

}  // namespace

void export_cancel(Export_State *state, i64 writes_until_ns) { end_export(state, true, writes_until_ns); }

void export_abandon(Export_State *state, i64 writes_until_ns) { end_export(state, false, writes_until_ns); }

}  // namespace main
