// The shutdown after the loop: the project and the configuration while every service runs,
// the GPU objects before the window and its context go, the core services last.
#include "fumoraxy2/main/commandline_export.h"
#include "fumoraxy2/main/commandline_progress.h"
#include "fumoraxy2/main/main_internal.h"
#include "fumoraxy2/main/shell_windows.h"
#include "fumoraxy2/main/step_internal.h"

#include "core/log.h"
#include "fumoraxy2/export_vdb/export_vdb.h"
#include "fumoraxy2/preferences/app_state.h"
#include "fumoraxy2/main_window/main_window.h"
#include "fumoraxy2/project/project.h"
#include "fumoraxy2/project_commands/project_commands.h"
#include "fumoraxy2/serialize/serialize.h"
#include "fumoraxy2/shell/shell_services.h"
#include "fumoraxy2/simulator/simulator.h"
#include "fumoraxy2/ui_project_settings/ui_project_settings.h"
#include "graph/graph.h"
#include "kio/kio.h"
#include "kui/kprofiler/kprofiler.h"
#include "kui/sdl/kui_sdl.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <span>
#include <utility>

namespace main {

bool keep_recovery_file(const Project *project, bool answered) {
    return !answered && project && has_unsaved_changes(project);
}

namespace {

// A command-line export that the quit cut short has not done its job (one ended before its
// first frame never started: its state is still the initial one).
bool export_cut_short_now() {
    return find_export_mode_argument(process_arguments) && commandline_export_state >= 1 &&
           commandline_export_state <= 3;
}

// Says that the command-line export was cut short: its progress line ends, then the log.
void say_cut_short() {
    end_commandline_progress_line(export_state);
    core::log_error("The command-line export was stopped before it ended");
}

// Written by the main thread only (publish_recovery_at_end, note_recovery_autosave).
std::atomic<bool> recovery_kept_at_end{false};
std::atomic<f64> recovery_autosaved_at{0};

}  // namespace

Recovery_At_End published_recovery_at_end() { return {recovery_kept_at_end.load(), recovery_autosaved_at.load()}; }

void publish_recovery_at_end() {
    const Project *project = current_project;
    // Input the history has not taken a snapshot of yet may be an edit (a snapshot waits for the
    // input to settle); input to the home screen edits nothing.
    const bool input_pending = project && !config.show_home_screen &&
                               project->undo.last_input_time > project->undo.last_commit_time;
    recovery_kept_at_end.store(recovery_slot.offer_open || keep_recovery_file(project, quit_question_answered) ||
                               (project && !quit_question_answered && input_pending));
}

void note_recovery_autosave(f64 now) { recovery_autosaved_at.store(now); }

namespace {

// The recovery file's bytes as they were made for a project's history at one change (count and
// snapshot): made as an edit lands, so that the end of a run asked to stop only writes them.
// Made from the edit's own snapshot they are its header, the part of the history's snapshot the
// file starts with, and what the file adds after it; made by serializing the project, all of
// them are in `head`.
struct Recovery_Image {
    const Project *project = nullptr;
    i64 change_count = -1;
    u32 snapshot_hash = 0;
    std::string path;  // the project's path then, which the file records
    std::vector<u8> head;
    std::shared_ptr<const std::vector<u8>> snapshot;  // keeps `shared` when the history lets it go
    std::span<const u8> shared;
    std::vector<u8> tail;
};
Recovery_Image recovery_image;

Recovery_Pieces recovery_pieces() { return {recovery_image.head, recovery_image.shared, recovery_image.tail}; }

// The history entry the project's graph matches, as the image's key: its hash, 0 for none.
u32 current_snapshot_hash(const Project *project) {
    const undo::Context &undo = project->undo;
    return undo.index >= 0 && undo.index < i64(undo.entries.size()) ? undo.entries[usize(undo.index)].hash : 0;
}

void forget_recovery_image() { recovery_image = {}; }

// The project whose earlier image stays kept while make_recovery_image makes its new one (null
// otherwise): an end that takes the run meanwhile (the deadline's) still finds bytes to write.
const Project *recovery_image_replaced_for = nullptr;

// The graph has not changed since the history came to its current entry: no input since the
// last snapshot, an undo or a redo (the frame's last_commit_time), which every way an edit comes
// in (a widget, a key, a menu, the palette, a drop, a MIDI message learned) counts as.
bool graph_is_current_entry(const Project *project) {
    return project->undo.last_input_time <= project->undo.last_commit_time;
}

// The history's current snapshot that the recovery file can start with, and the writer that
// continues it (*writer): the snapshot's own when `snapshot_writer` kept it (an entry just
// added), else `resumed`, made from the entry's continuation, while the project's graph is
// still the entry's. Null where neither is the case: the project is serialized then. (The
// graph a variation run puts back is serialized: what the file adds after the graph reads the
// project's graph, the camera among it, which is the run's.)
std::shared_ptr<const std::vector<u8>> snapshot_to_continue(const Project *project, serialize::Writer *snapshot_writer,
                                                            serialize::Writer *resumed, serialize::Writer **writer) {
    const undo::Context &undo = project->undo;
    if (undo.index < 0 || undo.index >= i64(undo.entries.size())) return nullptr;
    const undo::Entry &entry = undo.entries[usize(undo.index)];
    if (!entry.data) return nullptr;
    if (snapshot_writer && snapshot_writer->kept) {
        *writer = snapshot_writer;
        return entry.data;
    }
    if (!graph_is_current_entry(project) || !entry.continuation ||
        !serialize::writer_resume(resumed, *entry.continuation, *entry.data))
        return nullptr;
    *writer = resumed;
    return entry.data;
}

// The bytes of the recovery file of the project as the user left it (dump_recovery_file's):
// while a variation run holds the project its graph is a variation's, so the file gets the graph
// the run puts back at its end, from the run's snapshot; the project is left as it was. Kept in
// recovery_image for the project as it stands; false (none kept) when they cannot be made.
// Where the graph the file records is a history entry's (snapshot_to_continue: the snapshot
// just taken, whose writer `snapshot_writer` kept, or the entry an undo or a redo came back to),
// the bytes are made from it: the file's start is the snapshot's, shared with the history, and
// only what the file adds is written (project_image_after_snapshot); the same bytes as a
// serialization of the project.
// The image kept before stays whole until the new one is: the new bytes go to buffers of their
// own, which then take the old ones' place (nothing is copied; the old buffers are freed).
// With `give_up_at_ns` (core::now_ns) the bytes are given up once that time passes.
bool make_recovery_image(Project *project, const variation_exporter::State &run, i64 give_up_at_ns = 0,
                         serialize::Writer *snapshot_writer = nullptr) {
    std::vector<u8> bytes;
    recovery_image_replaced_for =
        recovery_image.project == project && recovery_image.path == project->path ? project : nullptr;
    struct Replaced {
        ~Replaced() { recovery_image_replaced_for = nullptr; }
    } replaced;
    bool made = false;
    const bool variation_graph = run.running && !run.snapshot.empty() && project->graph;
    serialize::Writer resumed;
    serialize::Writer *writer = nullptr;
    std::shared_ptr<const std::vector<u8>> snapshot =
        variation_graph ? nullptr : snapshot_to_continue(project, snapshot_writer, &resumed, &writer);
    serialize::Continued_Image continued;
    if (snapshot) {
        made = project_image_after_snapshot(project, app_version_text(), project->path, writer, *snapshot, &continued);
    } else if (!variation_graph) {
        made = project_to_bytes(project, app_version_text(), &bytes, project->path, give_up_at_ns);
    } else {
        serialize::Reader reader;
        graph::Context *users = nullptr;
        if (serialize::reader_init_from_bytes(&reader, run.snapshot) != serialize::Reader_Error::None ||
            serialize::reader_to_graph_context(&reader, project->graph->registry, {0, 0}, nullptr, &users) !=
                serialize::Reader_Error::None ||
            !users) {
            core::log_error("The recovery file was not written: the project as it was before the variation run "
                            "could not be read back");
            forget_recovery_image();
            return false;
        }
        // The run's own graph comes back whatever the image gives.
        graph::Context *varied = std::exchange(project->graph, users);
        made = project_to_bytes(project, app_version_text(), &bytes, project->path, give_up_at_ns);
        project->graph = varied;
        graph::delete_context(users, true);
    }
    if (!made && give_up_at_ns != 0 && core::now_ns() >= give_up_at_ns) {
        core::log_warning("The recovery file's bytes could not be made within the stop's time: the recovery file "
                          "keeps what it holds");
        forget_recovery_image();
        return false;
    }
    if (!made) {
        core::log_error("The recovery file's bytes could not be made: the recovery file keeps what it holds");
        forget_recovery_image();
        return false;
    }
    if (snapshot) {
        const std::span<const u8> shared =
            std::span<const u8>(*snapshot).subspan(serialize::HEADER_SIZE, continued.earlier_end - serialize::HEADER_SIZE);
        recovery_image = {project,     project->undo.change_count, current_snapshot_hash(project),
                          project->path, std::move(continued.header), std::move(snapshot),
                          shared,      std::move(continued.tail)};
    } else {
        recovery_image = {project, project->undo.change_count, current_snapshot_hash(project), project->path,
                          std::move(bytes), nullptr, {}, {}};
    }
    return true;
}

// The recovery image was made for the project as it stands.
bool recovery_image_current(const Project *project) {
    return recovery_image.project == project && recovery_image.change_count == project->undo.change_count &&
           recovery_image.snapshot_hash == current_snapshot_hash(project) && recovery_image.path == project->path &&
           !recovery_image.head.empty();
}

// Writes the kept bytes to the path, as dump_recovery_file writes them; false, logged, when not.
bool write_recovery_image(kio::Context *fs, std::string_view path) {
    int error = 0;
    if (kio::write_pieces_replacing(fs, path, recovery_pieces(), &error)) return true;
    core::log_error("dump project: %v", kio::write_failure_text(path, error));
    return false;
}

// A piece of the file-system work at the end of a run a stop ends, on a thread of its own, so
// that the end waits for it no longer than for the export's writes in flight: a drive that does
// not answer holds that thread, not the end (the recovery file's write, the recovery folder's
// settling, the configuration's write, the removal of empty output folders). Its record
// outlives a call the end leaves held (the process then exits without running destructors).
struct End_Call {
    std::function<bool()> run;  // the calls; whether they did what they were for
    std::mutex mutex;
    std::condition_variable ended_cv;
    bool ended = false;  // under mutex
    bool done = false;   // under mutex: what run returned
    // A call end_end_call left held: the process must exit without destructors, and the call's
    // record is not started again.
    bool left = false;
};

enum class End_Call_Result : u8 { Done, Failed, Held, No_Thread };

// Whether the end left any of its calls held by a drive (End_Call::left of some record): the
// process then exits without destructors.
bool end_call_left = false;

void run_end_call(End_Call *call) {
    const bool done = call->run();
    std::lock_guard lock(call->mutex);
    call->ended = true;
    call->done = done;
    call->ended_cv.notify_all();
}

// Starts run() on a thread of its own; null when no thread could be had. The record may serve
// again once the call before has ended.
kts::Thread *start_end_call(End_Call *call, std::function<bool()> run) {
    {
        std::lock_guard lock(call->mutex);
        call->run = run;
        call->ended = false;
        call->done = false;
    }
    return kts::thread_create([call] { run_end_call(call); });
}

// How the call ended by until_ns (core::now_ns; 0: whenever it ends). A call still held then is
// left to the process.
End_Call_Result end_end_call(End_Call *call, kts::Thread *thread, i64 until_ns) {
    if (!thread) return End_Call_Result::No_Thread;
    bool ended = false, done = false;
    {
        std::unique_lock lock(call->mutex);
        const auto ended_now = [&] { return call->ended; };
        if (until_ns == 0) call->ended_cv.wait(lock, ended_now);
        else
            (void)call->ended_cv.wait_for(lock, std::chrono::nanoseconds(std::max<i64>(0, until_ns - core::now_ns())),
                                          ended_now);
        ended = call->ended;
        done = call->done;
    }
    if (!ended) {
        kts::thread_detach(thread);
        call->left = true;
        end_call_left = true;
        return End_Call_Result::Held;
    }
    kts::thread_destroy(thread);
    return done ? End_Call_Result::Done : End_Call_Result::Failed;
}

// The recovery file's write at the end of a run a stop ends, of these bytes.
End_Call recovery_write;
Recovery_Pieces recovery_write_bytes;

bool run_recovery_write() {
    int error = 0;
    const bool written = kio::write_pieces_replacing(&services.kio, recovery_slot.path, recovery_write_bytes, &error);
    if (!written) core::log_error("dump project: %v", kio::write_failure_text(recovery_slot.path, error));
    return written;
}

// Starts writing the bytes to the recovery file; null when no thread could be had.
kts::Thread *start_recovery_write(const Recovery_Pieces &bytes) {
    recovery_write_bytes = bytes;
    return start_end_call(&recovery_write, run_recovery_write);
}

// Says why the unsaved work did not reach the recovery file (the write's failure itself is
// logged by the write).
void say_recovery_not_written(End_Call_Result written) {
    const std::string_view path = recovery_slot.path;
    if (written == End_Call_Result::Held)
        core::log_warning("The recovery file's write did not end within the stop's time: %v keeps what it held",
                          path);
    else if (written == End_Call_Result::No_Thread)
        core::log_warning("No thread could be had to write the unsaved work: %v keeps what it held", path);
    else if (written == End_Call_Result::Failed)
        core::log_warning("The unsaved work could not be written: %v keeps what it held", path);
}

// Writes the bytes the last edit made to the recovery file at the end of a run: after a stop
// within the stop's time (writes_wait_until), else on this thread, whatever it takes.
bool write_recovery_image_at_end() {
    const i64 until_ns = writes_wait_until();
    if (until_ns == 0) return write_recovery_image(&services.kio, recovery_slot.path);
    const End_Call_Result written = end_end_call(&recovery_write, start_recovery_write(recovery_pieces()), until_ns);
    say_recovery_not_written(written);
    return written == End_Call_Result::Done;
}

}  // namespace

bool write_recovery_file(kio::Context *fs, Project *project, const variation_exporter::State &run,
                         std::string_view path) {
    return make_recovery_image(project, run) && write_recovery_image(fs, path);
}

namespace {

// The recovery file's bytes are made where the end would write them: a window with a recovery
// file of its own, the autosave on.
bool recovery_image_wanted() {
    return recovery_slot.number != 0 && !recovery_slot.offer_open && config.recovery_autosave_interval > 0;
}

}  // namespace

void note_edit_for_recovery(Project *project, serialize::Writer *snapshot_writer) {
    // Made only for work that no file has.
    if (recovery_image_wanted() && has_unsaved_changes(project))
        (void)make_recovery_image(project, variation_exporter::state, 0, snapshot_writer);
    else
        forget_recovery_image();
}

namespace {

// The box of an edit's snapshot that memory could not be had for was shown, and no snapshot has
// had its memory since: it is shown once, not at every edit.
bool snapshot_refusal_said = false;

// Says once that the edit is kept nowhere: neither the history nor the recovery file has it (the
// file keeps what it held before).
void say_snapshot_refused(i64 refused_bytes) {
    if (refused_bytes == 0) {
        snapshot_refusal_said = false;
        return;
    }
    if (std::exchange(snapshot_refusal_said, true)) return;
    Dialog d;
    d.title = "Edit Memory Refused";
    d.icon = "popup_warning";
    d.buttons = {"OK"};
    d.heading = "The edit could not be kept for lack of memory";
    d.message = refused_bytes > 0
                    ? core::format("There was no memory for the project's snapshot of %d bytes", refused_bytes)
                    : std::string("The memory the project's snapshot needed could not be had");
    d.message += ". The edit is not in the undo history, and the recovery file keeps what it held before it.";
    show_dialog(d);
}

}  // namespace

bool commit_edit(Project *project) {
    serialize::Writer snapshot_writer;
    const bool committed = undo::commit(&project->undo, project->graph, nullptr, 0,
                                        recovery_image_wanted() ? &snapshot_writer : nullptr);
    say_snapshot_refused(project->undo.refused_bytes);
    if (committed) note_edit_for_recovery(project, &snapshot_writer);
    return committed;
}

void take_pending_edit(Project_Runtime *rt) {
    Project *project = current_project;
    if (!project || !project->graph || project->undo.entries.empty() || project_hold(rt) != Project_Hold::None)
        return;
    undo::Context &undo = project->undo;
    if (!undo::snapshot_pending(&undo, undo.last_input_time, 0)) return;
    (void)commit_edit(project);
    undo.last_commit_time = undo.last_input_time;
    publish_recovery_at_end();
}

bool write_recovery_file_at_end(Project *project, bool answered) {
    // The earlier session's work that the offer still holds is settled by nothing but its answer.
    if (recovery_slot.offer_open) return true;
    if (recovery_slot.number == 0 || !project || answered) return false;
    // After a stop all of it has the stop's own time (writes_wait_until), as the writes in flight.
    const i64 until_ns = writes_wait_until();
    // Off, the autosave writes nothing here either (the user's choice).
    const bool autosave = config.recovery_autosave_interval > 0;
    // The bytes the last edit made go first: they hold all but input the history has not taken
    // a snapshot of yet, and cost nothing more to make.
    bool written = false;
    if (autosave && has_unsaved_changes(project) && recovery_image_current(project))
        written = write_recovery_image_at_end();
    // The snapshot that input may still wait for decides whether the work is unsaved; one that
    // cannot be taken in time leaves the last snapshot's answer.
    serialize::Writer snapshot_writer;
    if (!check_unsaved_changes(project, until_ns, autosave ? &snapshot_writer : nullptr)) return false;
    // A snapshot that found an edit makes its bytes from it and writes them, in what is left of
    // the time; what cannot be made or written then leaves the recovery file as it is (logged).
    // Not while an earlier write is left held: it reads the bytes a new image would free.
    if (autosave && !recovery_write.left && !recovery_image_current(project) &&
        make_recovery_image(project, variation_exporter::state, until_ns, &snapshot_writer))
        written = write_recovery_image_at_end();
    if (written) {
        recovery_slot.holds_work = true;
        core::log_info("The unsaved work was written to %s", recovery_slot.path);
    }
    return true;
}

namespace {

// Every frame of the command-line export was captured (its writes and read-backs may still be
// under way, or the export ended in the frame the stop came in).
bool every_frame_captured_now() {
    const auto captured = [](auto *n) { return export_done(n->num_exported_frames, export_node_frame_count(&n->node)); };
    return commandline_export_state == 3 && std::ranges::all_of(export_state.render_nodes, captured) &&
           std::ranges::all_of(export_state.vdb_nodes, captured) &&
           std::ranges::all_of(export_state.particle_nodes, captured);
}

// Whether a stop cut the command-line export short, said when it did. An export whose every
// frame was captured is ended here by `end` (on the thread that ends the run), its writes in
// flight waited for, and what is on the disk decides: every frame there is a finished export.
bool decide_export_cut_short(bool cut_short, bool every_frame_captured, void (*end)(Export_State *, i64)) {
    if (cut_short && every_frame_captured) {
        // The frames done so far get their lines before the summary.
        end_commandline_progress_line(export_state);
        end(&export_state, writes_wait_until());
        cut_short = batch_run_failed() || !commandline_export_complete();
        if (!cut_short) {
            delete_marker_file(services.kio.platform_paths[usize(kio::Platform_Path::EXE)]);
            core::log_info("Command-line export finished");
        }
    }
    if (cut_short) say_cut_short();
    return cut_short;
}

}  // namespace

bool say_export_cut_short() {
    return decide_export_cut_short(export_cut_short_now(), every_frame_captured_now(), export_cancel);
}

bool export_every_frame_captured() { return every_frame_captured_now(); }

Run_End current_run_end() {
    Run_End end;
    end.export_to_abandon = &export_state;
    end.export_cut_short = export_cut_short_now();
    end.export_frames_captured = every_frame_captured_now();
    // What the frame published: the main thread decided it, outside the stretch the end may cut.
    const Recovery_At_End recovery = published_recovery_at_end();
    end.keep_recovery_file = recovery.keep;
    end.recovery_autosaved_at = recovery.autosaved_at;
    // The bytes an end off this thread writes to the recovery file, where this thread's own end
    // would write them (write_recovery_file_at_end): those the last edit made for the project as
    // it stands, or, while an edit's are being made, the whole ones of the edit before.
    const Project *project = current_project;
    if (end.keep_recovery_file && project && recovery_slot.number != 0 && !recovery_slot.offer_open &&
        config.recovery_autosave_interval > 0) {
        end.recovery_bytes_current = recovery_image_current(project);
        if (end.recovery_bytes_current || recovery_image_replaced_for == project)
            end.recovery_bytes = recovery_pieces();
    }
    return end;
}

namespace {

// The recovery file stays for the next start while the project holds unsaved work that the
// user was not asked about (a signal, a forced quit), or the offer of it is unanswered. A run
// without a slot (a command-line run) removes none: another window's may be there.
void remove_recovery_file(bool keep) {
    if (!keep && recovery_slot.number != 0 && kio::remove(&services.kio, recovery_slot.path))
        core::log_info("Removed %s", recovery_slot.path);
}

// The least time the end gives its own calls of the file system (the configuration's write, the
// recovery file's removal, the slot let go, the empty output folders removed) once the writes'
// time has passed: a drive that answers does each within it, and one that does not still holds
// no end past the stop's 2 s.
constexpr i64 END_CALL_WAIT_NS = 100'000'000;
i64 end_calls_until() { return std::max(writes_wait_until(), core::now_ns() + END_CALL_WAIT_NS); }

// Runs `run` after a stop on the call's thread, waited for until end_calls_until; on this thread
// when no thread could be had. Says `held_words` when the call is left held. False then.
bool run_end_call_at_stop(End_Call *call, std::function<bool()> run, std::string_view held_words) {
    const End_Call_Result result = end_end_call(call, start_end_call(call, run), end_calls_until());
    if (result == End_Call_Result::No_Thread) (void)run();
    if (result != End_Call_Result::Held) return true;
    core::log_warning("%v", held_words);
    return false;
}

End_Call recovery_folder_end;

// The recovery file removed unless it is kept, and with `release` the window's slot let go:
// after a stop within the stop's time (end_calls_until), as the writes in flight, else on this
// thread, whatever it takes. Where the recovery folder's drive holds them past that time they
// are left to the process; the slot's lock goes with it, and a mark it leaves is one of a
// process that has ended, which the next window's claim removes.
void settle_recovery_folder_at_end(bool keep, bool release) {
    const auto settle = [keep, release] {
        remove_recovery_file(keep);
        if (release) release_recovery_slot(&recovery_slot, &services.kio);
        return true;
    };
    if (writes_wait_until() == 0) {
        (void)settle();
        return;
    }
    (void)run_end_call_at_stop(&recovery_folder_end, settle,
                               "The recovery folder did not answer within the stop's time: the window's recovery "
                               "file and its slot are left as they stand");
}

End_Call folder_removal;

// The folders a command-line run cut short made that hold no file go, as they do when an export
// fails. After a stop, on a thread of its own and waited for only until end_calls_until: their
// listing, lock and removal are calls a drive that does not answer holds for as long as it
// likes. False when the removal is left held.
bool remove_created_output_folders_at_end() {
    if (writes_wait_until() == 0) {
        remove_created_output_folders();
        return true;
    }
    return run_end_call_at_stop(&folder_removal,
                                [] {
                                    remove_created_output_folders();
                                    return true;
                                },
                                "The removal of the empty output folders did not end within the stop's time: they "
                                "may stay");
}

End_Call config_end;

// The configuration written at the end: after a stop its text is made here and written on a
// thread of its own within the stop's time (end_calls_until), as the recovery file, since the
// settings folder's drive may not answer either (a write held past it leaves the file as it
// was, its bytes under a temporary name); else on this thread, whatever it takes.
void save_config_at_end() {
    if (writes_wait_until() == 0) {
        (void)save_config(shell_config_io());
        return;
    }
    if (app.settings_folder.empty()) {
        (void)write_config_file(&services.kio, {});
        return;
    }
    std::string text = write_config_text(shell_config_io());
    (void)run_end_call_at_stop(&config_end, [text = std::move(text)] { return write_config_file(&services.kio, text); },
                               "The configuration's write did not end within the stop's time: config.ini keeps what "
                               "it held");
}

// The end of every shutdown, once nothing more is written: the empty output folders of a
// command-line run cut short go while the file system still runs; then the core services.
// False when something is left to the process (a removal held, or the services' own).
bool end_services(bool export_cut_short, Services_Stop stop) {
    const bool removal_ended = !export_cut_short || remove_created_output_folders_at_end();
    return stop_core_services(stop, true) && removal_ended;
}

}  // namespace

namespace {

// What became of the unsaved work at an end off the main thread, in words (`started`: the end
// had bytes to write).
void say_recovery_at_deadline(const Run_End &end, bool started, End_Call_Result written) {
    if (!end.keep_recovery_file) return;
    const std::string_view path = recovery_slot.path;
    if (started && written == End_Call_Result::Done) {
        if (end.recovery_bytes_current) core::log_info("The unsaved work was written to %v", path);
        else
            core::log_warning("The unsaved work as it was before the last edit was written to %v: the bytes of "
                              "the last edit were still being made",
                              path);
        return;
    }
    if (started) say_recovery_not_written(written);
    if (end.recovery_autosaved_at > 0)
        core::log_warning("The run ends without writing the unsaved work: the recovery file keeps the autosave "
                          "of %.1f s before, without the edits made since",
                          core::wall_clock_seconds() - end.recovery_autosaved_at);
    else
        core::log_warning("The run ends without writing the unsaved work: no recovery autosave of this run holds it");
}

}  // namespace

void end_run_at_stop_deadline(const Run_End &end) {
    // The main thread stopped where it holds nothing of the services and goes no further: from
    // here this thread alone touches them, the export and the files, from what the main thread
    // published.
    // The bytes the main thread made for the recovery file are written beside the export's
    // writes in flight, and waited for as long as they are.
    const bool recovery_started = !end.recovery_bytes[0].empty();
    kts::Thread *recovery_thread = recovery_started ? start_recovery_write(end.recovery_bytes) : nullptr;
    // An export whose every frame was captured is finished once they all reach the disk, as on
    // the main thread's end.
    const bool cut_short = decide_export_cut_short(end.export_cut_short, end.export_frames_captured, export_abandon);
    // The export's writes in flight are waited for, within the stop's time, and its files end as
    // at a shutdown; its GPU objects, the project, the windows and the GL context go with the
    // process.
    if (end.export_to_abandon) {
        export_abandon(end.export_to_abandon, writes_wait_until());
        report_commandline_progress(*end.export_to_abandon, false);
    }
    const End_Call_Result written = end_end_call(&recovery_write, recovery_thread, writes_wait_until());
    say_recovery_at_deadline(end, recovery_started, written);
    settle_recovery_folder_at_end(end.keep_recovery_file, false);
    // A conversion held in a program build, a read or a save says how far it came, and fails.
    const bool conversion_stopped = say_conversion_stopped();
    (void)end_services(cut_short, Services_Stop::Deadline);
    after_services_end_at_deadline();
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(cut_short || conversion_stopped ? 1 : 0);
}

bool shutdown(bool export_cut_short) {
    // Nothing reads a model any more: a read still running (an Import node the export did not
    // need) is abandoned now, as at a stop, and ends at its next step while the rest goes.
    if (services.kam_running) kam::stop_reads(&services.kam);
    // 1. A running export stops before anything else goes (its writes in flight waited for
    // within the stop's time, when a stop ends the run); a command-line run cut short says what
    // it wrote, as one that ends does.
    export_cancel(&export_state, writes_wait_until());
    report_commandline_progress(export_state, false);
    const bool keep_recovery = write_recovery_file_at_end(current_project, quit_question_answered);
    // 2. The current project, and what waited to replace it. After a stop the project's graph
    // and history are left to the process, whose end frees them: their teardown grows with the
    // project (a second and more for a large one) and the stop has no time for it. Its assets go
    // as always, before the asset package ends.
    discard_waiting_replacements(&project_runtime);
    const bool project_left = current_project && writes_wait_until() != 0;
    if (project_left) release_project_assets(current_project);
    else if (current_project) delete_project(current_project);
    current_project = nullptr;
    app.project = nullptr;
    // 3. The configuration (a recovery question left open must not store its interval of 0).
    restore_recovery_interval();
    // A command-line run (an export, a conversion) leaves no configuration behind.
    if (!is_batch_command_line(process_arguments)) save_config_at_end();
    // 4. The viewport and volume-viewer textures.
    destroy_overlay();
    destroy_volume_viewer(&volume_viewer);
    // 6.-7. The simulator's GPU objects, then the record.
    if (app.simulator) {
        fumoraxy_simulator::fini_context(app.simulator);
        delete app.simulator;
        app.simulator = nullptr;
    }
    // 5. Thumbnails.
    fini_thumbnails();
    fini_midi();
    fini_main_dialog();
    // A thumbnail import the window was closed on gives its read up before the asset package stops.
    cancel_thumbnail_import();
    // 6. Toolkit, window, OpenGL context and SDL. No GL call may follow.
    kprofiler::fini();
    kui_sdl::fini(app.ui);
    app.ui = nullptr;
    // 7. The recovery file, and the window's slot let go.
    settle_recovery_folder_at_end(keep_recovery, true);
    // 8. Node registry.
    graph::registry_fini(node_registry());
    // 12.-13. Once the export's last writes have ended (1.). A call the end left held (the
    // recovery file's write among them) reads what the process's destructors would free, and a
    // project left above is the process's too: either way the process exits without them.
    return end_services(export_cut_short, Services_Stop::After_Shutdown) && !end_call_left && !project_left;
}

}  // namespace main
