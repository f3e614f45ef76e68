#include "fumoraxy2/export_simulation/export_simulation.h"

#include "core/format.h"
#include "core/log.h"
#include "fumoraxy2/simulator/simulator.h"
#include "kio/kio.h"
#include "kui/kui.h"

#include <algorithm>

namespace main {

namespace fs = fumoraxy_simulator;

namespace {

bool write_finished(kam::Resource *r) {
    return kts::atomic_load(&kam::resource_future(r)->status) != kam::Status::PENDING;
}

// Cancels and shows the export error; every failing step of the update ends here.
// `log_text`: the reason for the log in a window run; a command-line run's dialog stand-in
// logs the dialog itself, so the reason is said once on its console.
void fail_export(Export_State *state, Export_Error error, std::string_view reason = {}, std::string_view log_text = {}) {
    if (!export_app.batch && !log_text.empty()) core::log_error("%v", log_text);
    export_cancel(state);
    show_export_error(error, reason);
}

}  // namespace

void stop_export_for_storage(Export_State *state, std::string_view refusal) {
    export_cancel(state);
    show_export_error("Export Error", "The export stopped",
                      core::format("The export cannot make its next frame: %v. The frames written before it are kept.",
                                   refusal));
}

namespace {

void perform_ui_command(void *user, std::string_view command) {
    kui::perform_shortcut(static_cast<kui::Context *>(user), command);
}

// Updates ready_for_export and the progress of each node; removes the nodes that are done.
// False when finishing a node failed; *failure then holds the first reason.
template <class Node>
bool retire_nodes(std::vector<Node *> *list, fs::Simulation_Looping_Mode looping, i64 steps,
                  i64 (*count)(const Node *), bool (*finish)(Node *, std::string *, std::vector<Written_File> *),
                  std::vector<Written_File> *written, std::string *failure) {
    bool ok = true;
    std::erase_if(*list, [&](Node *n) {
        if (steps >= get_export_ready_step(looping, n)) n->ready_for_export = true;
        const i64 num = count(n);
        n->node.export_progress = export_progress(n->num_exported_frames, num);
        if (!export_done(n->num_exported_frames, num)) return false;
        std::string why;
        if (finish && !finish(n, &why, written)) {
            if (ok && failure) *failure = std::move(why);
            ok = false;
        }
        return true;
    });
    return ok;
}

i64 render_count(const nodes::Node_Render *n) {
    return export_frames_from(0, nodes::node_render_get_num_frames(const_cast<graph::Node *>(&n->node), false), 1).num;
}
template <class Node>
i64 frame_count(const Node *n) {
    return export_frames_from(0, n->num_frames.value, 1).num;
}

template <class Node>
bool captures_now(const Node *n, fs::Simulation_Looping_Mode looping, i64 steps) {
    if (!n->ready_for_export) return false;
    const Export_Frames f = export_frames_from(n->first_frame.value, n->num_frames.value, n->stride_frames.value);
    return export_captures_at(f, get_export_ready_step(looping, n), steps);
}

// Whether a node still exporting captures at the step: a frame of the run as a whole.
bool run_captures_now(const Export_State &state, fs::Simulation_Looping_Mode looping, i64 steps) {
    return std::ranges::any_of(state.render_nodes,
                               [&](const nodes::Node_Render *n) { return render_node_captures(n, looping, steps); }) ||
           std::ranges::any_of(state.vdb_nodes,
                               [&](const nodes::Node_Export_VDB *n) { return captures_now(n, looping, steps); }) ||
           std::ranges::any_of(state.particle_nodes,
                               [&](const nodes::Node_Export_Particles *n) { return captures_now(n, looping, steps); });
}

}  // namespace

i64 export_node_frame_count(graph::Node *node) {
    if (auto *n = graph::node_as<nodes::Node_Render>(node)) return render_count(n);
    if (auto *n = graph::node_as<nodes::Node_Export_VDB>(node)) return frame_count(n);
    if (auto *n = graph::node_as<nodes::Node_Export_Particles>(node)) return frame_count(n);
    return 0;
}

void export_update(Export_State *state, fs::Context *sim, kui::Context *ui) {
    // 1.
    fs::Gpu_Section section("Export: Do Simulation Exports");
    // 2.
    if (!state->exporting || !state->in_step) return;
    // A step cut short by a stop simulated no frame: nothing of it is read back or written.
    if (sim->passes_stopped) return;
    const fs::Simulation_Context &sc = sim->sim_ctx;

    // 1. Finished writes; a failed one ends the export. The VDB write in flight counts too, so
    // a failed last frame is never reported as success.
    Readback_Queue &rq = state->readback;
    for (usize i = 0; i < rq.pending_writes.size();) {
        kam::Resource *r = rq.pending_writes[i].request;
        if (!write_finished(r)) {
            ++i;
            continue;
        }
        const kam::Status status = kam::resource_wait_status(r);
        if (status != kam::Status::COMPLETED) {
            std::string reason(kam::resource_failure(r));
            if (reason.empty()) reason = core::format("An export write ended with %v", kam::status_name(status));
            fail_export(state, Export_Error::Write_Failed, reason, reason);
            return;
        }
        // Its frame counts as written once this was the frame's last write.
        (void)end_pending_write(&rq, i);
    }
    if (state->vdb.pending_write && write_finished(state->vdb.pending_write) &&
        vdb_wait_previous_write(&state->vdb) != Vdb_Dump_Error::None) {
        const std::string reason = state->vdb.failure;
        fail_export(state, Export_Error::Write_Failed, reason, reason);
        return;
    }

    const bool no_nodes = state->render_nodes.empty() && state->vdb_nodes.empty() && state->particle_nodes.empty();
    // 2. Readback of the oldest slot.
    if (rq.read_count < rq.write_count && (rq.write_count > 2 || no_nodes)) {
        Readback_Slot &slot = rq.slots[usize(rq.read_count % i64(READBACK_SLOT_COUNT))];
        rq.read_count += 1;
        const Readback_Result read = async_buffer_read(&slot, sim->stop_requested);
        // A stop cut the frame's copy short before its writes: the loop ends the export, keeping
        // every frame already written.
        if (read == Readback_Result::Stopped) return;
        if (read == Readback_Result::Failed || !write_slot_images(state, sim, slot, export_name_sources())) {
            fail_export(state, Export_Error::Image_Failed);
            return;
        }
    }

    // 3. Retire the nodes that are done.
    (void)retire_nodes<nodes::Node_Render>(&state->render_nodes, sc.looping_mode, sc.steps, render_count, nullptr,
                                           nullptr, nullptr);
    (void)retire_nodes<nodes::Node_Export_VDB>(&state->vdb_nodes, sc.looping_mode, sc.steps,
                                               frame_count<nodes::Node_Export_VDB>, nullptr, nullptr, nullptr);
    std::string particles_failure;
    if (!retire_nodes<nodes::Node_Export_Particles>(&state->particle_nodes, sc.looping_mode, sc.steps,
                                                    frame_count<nodes::Node_Export_Particles>, close_particles_export,
                                                    &state->written_files, &particles_failure)) {
        // close_particles_export logged the file and the reason.
        fail_export(state, Export_Error::Particles_Failed, particles_failure);
        return;
    }

    // 4. The end, once every readback and write has drained.
    if (state->render_nodes.empty() && state->vdb_nodes.empty() && state->particle_nodes.empty()) {
        if (export_app.project_playing) *export_app.project_playing = false;
        if (rq.read_count < rq.write_count || !rq.pending_writes.empty() || state->vdb.pending_write) return;
        if (state->is_thumbnail) {
            // The thumbnail gets its own copy of the bytes: export_cancel removes the memory files.
            std::vector<u8> bytes;
            kio::Context *kio_ctx = sim->kio_ctx;
            if (!rq.written_paths.empty() && kio_ctx && kio::read_entire_file(kio_ctx, rq.written_paths[0], &bytes)) {
                if (export_app.set_project_thumbnail) export_app.set_project_thumbnail(export_app.thumbnail_user, bytes);
            } else {
                show_export_error(Export_Error::Thumbnail_Failed);
            }
        }
        if (ui) {
            state->end_time = ui->current_time;
            core::log_info("Export took %v", format_console_duration(state->end_time - state->start_time));
            last_export_end_time = ui->current_time;
            if (state->render_node_count > 0) kui::perform_shortcut(ui, "switch-tab-to-export");
            // A command-line run has nobody to answer a window command's dialogs.
            const Command_Performer performer =
                export_app.batch ? Command_Performer{} : Command_Performer{ui, perform_ui_command};
            (void)run_post_export_command(export_app.post_export_command, state->is_thumbnail, performer);
        }
        export_cancel(state);
        return;
    }

    // 5. Nothing advanced in this frame (paused): nothing to capture.
    if (!sc.should_step && !sc.is_frozen && !sc.should_soft_reset && !sc.should_hard_reset) return;

    // A frame of the run once any node captures at this step; the run-up's steps are none.
    const bool run_frame = run_captures_now(*state, sc.looping_mode, sc.steps);
    // 6. VDB frames.
    if (!state->vdb_nodes.empty()) {
        const nodes::Variables_Map variables = get_global_and_user_variables(export_name_sources());
        for (nodes::Node_Export_VDB *v : state->vdb_nodes) {
            if (!captures_now(v, sc.looping_mode, sc.steps)) continue;
            const Vdb_Dump_Error e = dump_vdb(&state->vdb, sim, kts::context(), v, variables);
            // A stop cut the frame short before its write: the loop ends the export, keeping
            // every frame already written.
            if (e == Vdb_Dump_Error::Stopped) return;
            if (e != Vdb_Dump_Error::None) {
                // A failed write of the previous frame names its file and the system's reason.
                const std::string reason = e == Vdb_Dump_Error::Write_Failed ? state->vdb.failure : std::string();
                fail_export(state, Export_Error::Vdb_Failed, reason,
                            core::format("The VDB export of %v failed: %v", v->node.label,
                                         reason.empty() ? std::string(vdb_dump_error_text(e)) : reason));
                return;
            }
        }
    }
    // 7. Particle frames.
    for (nodes::Node_Export_Particles *p : state->particle_nodes) {
        if (!captures_now(p, sc.looping_mode, sc.steps)) continue;
        std::string failure;
        const Particles_Dump_Result dumped = dump_particles(state, sim, p, &failure);
        // A stop cut the frame short before its write: the loop ends the export, keeping every
        // frame already written.
        if (dumped == Particles_Dump_Result::Stopped) return;
        if (dumped == Particles_Dump_Result::Failed) {
            fail_export(state, Export_Error::Particles_Failed, failure);
            return;
        }
    }
    // 8. Image captures.
    {
        fs::Gpu_Section images("Export: Dump Images");
        dump_images(state, sim);
    }
    // A capture's storage the driver could not make: its frame is not written.
    if (const std::string refused = fs::take_storage_refusal(sim); !refused.empty()) {
        stop_export_for_storage(state, refused);
        return;
    }
    // 11.
    state->frames_done += 1;
    if (run_frame) state->run_frames_done += 1;
    if (ui) state->last_frame_time = ui->current_time;
}

}  // namespace main
