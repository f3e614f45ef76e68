#include "fumoraxy2/export_simulation/export_simulation.h"

#include "core/format.h"
#include "core/log.h"
#include "fumoraxy2/nodes/graph_error.h"
#include "fumoraxy2/nodes/node_camera.h"
#include "fumoraxy2/nodes/node_scene.h"
#include "fumoraxy2/nodes/node_simulation.h"
#include "fumoraxy2/nodes/node_traversal.h"
#include "fumoraxy2/nodes/node_volume.h"
#include "fumoraxy2/setup/simulation_setup.h"
#include "fumoraxy2/simulator/simulator.h"
#include "kam/abc/alembic.h"
#include "kio/kio.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <set>
#include <tuple>

namespace main {

namespace fs = fumoraxy_simulator;

namespace {

// The export request suspended while the overwrite question is up.
struct Pending_Export_Request {
    Export_State *state = nullptr;
    f64 start_time = 0;
    std::vector<graph::Node *> nodes;
};
Pending_Export_Request pending_request;
// The confirm procedure of the question on screen; the dialog's user data points at it.
Export_Confirm pending_confirm = nullptr;

bool is_render(graph::Node *n) { return graph::node_is<nodes::Node_Render>(n); }
bool is_vdb(graph::Node *n) { return graph::node_is<nodes::Node_Export_VDB>(n); }
bool is_particles(graph::Node *n) { return graph::node_is<nodes::Node_Export_Particles>(n); }

kio::Context *kio_context() { return export_app.sim ? export_app.sim->kio_ctx : nullptr; }

bool filepath_is_valid(graph::Node *node) {
    kio::Context *kio_ctx = kio_context();
    std::string name = get_export_node_filename(node, 0, 0, export_name_sources());
    kio::Mount *mount = nullptr;
    std::string inner;
    if (!kio_ctx || !kio::find_mount_for_path(kio_ctx, name, &mount, &inner) || inner.empty()) return false;
    return export_path_is_valid(inner);
}

bool exports_scalar(const nodes::Node_Export_VDB *n) {
    return n->export_density || n->export_temperature || n->export_fuel || n->export_flames;
}

u8 particle_properties(const nodes::Node_Export_Particles *n) {
    using P = alembic::Particles_Property;
    return u8((n->export_colors ? alembic::particles_bit(P::COLORS) : 0) |
              (n->export_densities ? alembic::particles_bit(P::DENSITIES) : 0) |
              (n->export_ages ? alembic::particles_bit(P::AGES) : 0) |
              (n->export_sizes ? alembic::particles_bit(P::SIZES) : 0));
}

// The output templates of an export node; false for any other node.
bool export_templates(graph::Node *n, const std::string **dir, const std::string **file) {
    if (is_render(n)) {
        auto *r = graph::node_cast<nodes::Node_Render>(n);
        *dir = &r->directory, *file = &r->filename;
    } else if (is_vdb(n)) {
        auto *v = graph::node_cast<nodes::Node_Export_VDB>(n);
        *dir = &v->directory, *file = &v->filename;
    } else if (is_particles(n)) {
        auto *p = graph::node_cast<nodes::Node_Export_Particles>(n);
        *dir = &p->directory, *file = &p->filename;
    } else {
        return false;
    }
    return true;
}

void on_save_first_dialog(void *, i64 button) {
    if (button == 0 && export_app.save_project_as) export_app.save_project_as();
}

// "$(projectdir)" is the folder of the project file: a project never saved has none, and
// asking to save it says more than "invalid filepath" would. False once it has asked.
bool project_folder_known(std::span<graph::Node *const> list) {
    if (export_app.project_path && !export_app.project_path->empty()) return true;
    constexpr std::string_view variable = "$(projectdir)";
    for (graph::Node *n : list) {
        const std::string *dir = nullptr, *file = nullptr;
        if (!export_templates(n, &dir, &file)) continue;
        if (dir->find(variable) == std::string::npos && file->find(variable) == std::string::npos) continue;
        Dialog dialog;
        dialog.title = "Export Error";
        dialog.heading = "Save the project first";
        dialog.message = "The export's output folder is the project's folder ($(projectdir)), and this project has not "
                         "been saved yet. Save it, then export again.";
        dialog.icon = "popup_warning";
        if (export_app.save_project_as) dialog.buttons = {"Save As", "Cancel"};
        else dialog.buttons = {"Okay"};
        dialog.callback = on_save_first_dialog;
        show_dialog(dialog);
        return false;
    }
    return true;
}

// The looping mode the export nodes' frames follow: the project's Simulation node's.
fs::Simulation_Looping_Mode project_looping_mode() {
    const auto *simulation = export_app.graph ? graph::find_unique_node<nodes::Node_Simulation>(export_app.graph) : nullptr;
    return simulation ? simulation->looping_mode : fs::Simulation_Looping_Mode{};
}

// Every run of files the nodes' export writes (export_outputs), made once per start.
std::vector<Export_Output> list_outputs(std::span<graph::Node *const> list) {
    return export_outputs(list, project_looping_mode(), export_name_sources());
}

// The folders the outputs write into, each once, in one order for every run.
std::vector<std::string> output_folders(std::span<const Export_Output> outputs) {
    std::set<std::string> folders;
    for (const Export_Output &o : outputs)
        if (!o.folder.empty()) folders.insert(o.folder);
    return {folders.begin(), folders.end()};
}

// The start gives up without a word to the user: the process is asked to end, and the run's end
// says what was left undone.
bool start_stopped(bool stopped) {
    if (stopped) core::log_info("The export's start was stopped: nothing was exported");
    return stopped;
}

// The first of the folder and the folders above it that is there and is not a folder; empty
// when none is in the way.
std::string file_in_place_of_folder(kio::Context *kio_ctx, std::string_view folder) {
    std::string path(folder);
    while (!path.empty()) {
        while (path.size() > 1 && path.back() == '/') path.pop_back();
        kio::Ent_Kind kind{};
        if (kio::query(kio_ctx, path, &kind)) return kind == kio::Ent_Kind::DIRECTORY ? std::string() : path;
        std::string parent = kio::path_dirname(kio_ctx, path);
        while (parent.size() > 1 && parent.back() == '/') parent.pop_back();
        if (parent == path) break;
        path = std::move(parent);
    }
    return {};
}

// Every folder the files go into can be made: no file stands in place of one.
bool output_folders_pass(std::span<const std::string> folders) {
    kio::Context *kio_ctx = kio_context();
    if (!kio_ctx) return true;
    for (const std::string &folder : folders) {
        const std::string in_the_way = file_in_place_of_folder(kio_ctx, folder);
        if (!in_the_way.empty()) {
            show_export_error("Export Error", "Output folder cannot be made",
                              core::format("'%v' exists and is not a folder; nothing was exported", in_the_way));
            return false;
        }
    }
    return true;
}

// The checks before any file name is made; false once one has shown its dialog.
bool export_checks_pass(std::span<graph::Node *const> list) {
    if (!project_folder_known(list)) return false;
    for (graph::Node *n : list) {
        if (n && n->info && n->info->exporter && !filepath_is_valid(n)) {
            show_export_error(Export_Error::Invalid_Filepath);
            return false;
        }
    }
    for (graph::Node *n : list) {
        const std::string *dir = nullptr, *file = nullptr;
        // Render and VDB exports need both.
        if (is_particles(n) || !export_templates(n, &dir, &file)) continue;
        if (dir->empty() || file->empty()) {
            show_export_error(dir->empty() ? Export_Error::No_Directory : Export_Error::No_Filename);
            return false;
        }
    }
    for (graph::Node *n : list) {
        if (!is_render(n)) continue;
        std::string reason;
        if (!nodes::node_render_can_export_with_reason(graph::node_cast<nodes::Node_Render>(n), &reason)) {
            show_export_error("Export Error", "Render node cannot export", reason);
            return false;
        }
    }
    return true;
}

bool export_links_pass(std::span<graph::Node *const> list) {
    auto connected = [](graph::Node *n, graph::Type_Id type) {
        return nodes::find_connected_node(n, nodes::Direction::Inputs, type) ||
               nodes::find_connected_node(n, nodes::Direction::Outputs, type);
    };
    for (graph::Node *n : list) {
        if (is_vdb(n) && !connected(n, graph::type_id<nodes::Node_Volume>())) {
            show_export_error(Export_Error::No_Volume);
            return false;
        }
        if (is_render(n)) {
            if (!connected(n, graph::type_id<nodes::Node_Scene>())) {
                show_export_error(Export_Error::No_Scene);
                return false;
            }
            if (!connected(n, graph::type_id<nodes::Node_Camera>())) {
                show_export_error(Export_Error::No_Camera);
                return false;
            }
        }
    }
    return true;
}

// The one enabled Simulation node of the project, with a simulator to run it; reports its
// absence (never a silent return).
nodes::Node_Simulation *export_simulation_node() {
    auto *simulation = export_app.graph ? graph::find_unique_node<nodes::Node_Simulation>(export_app.graph) : nullptr;
    if (simulation && export_app.sim) return simulation;
    show_export_error(Export_Error::No_Simulation);
    return nullptr;
}

std::string node_name(const graph::Node *n) {
    return n->label.empty() ? std::string(n->info->label) : n->label;
}

// The smallest voxel an export places: the Simulation node's own lower bound; and the largest,
// far past any scene, whose grid's placement and volume files still hold finite numbers.
constexpr f64 MIN_EXPORT_VOXEL_SIZE = 0.001;
constexpr f64 MAX_EXPORT_VOXEL_SIZE = 1e30;

// The largest side of an image the export renders: the textures a capture renders into are no
// larger on any driver this runs on.
constexpr f64 MAX_EXPORT_IMAGE_SIDE = 16384;

// Why a Render node's images cannot be made, in words; empty when they can.
std::string render_images_refusal(const nodes::Node_Render *r) {
    const bool sequence = r->export_mode == nodes::Export_Image_Mode::Sequence;
    const graph::Image_Dimensions &size = sequence ? r->sizes.sprite_size : r->sizes.flipbook_size;
    const std::string_view what = sequence ? "image size" : "flipbook size";
    for (usize a = 0; a < 2; ++a)
        if (!(std::round(size[a].value) >= 1 && std::round(size[a].value) <= MAX_EXPORT_IMAGE_SIDE))
            return core::format("its %v (%v x %v) is not 1 to %v pixels a side", what, size[0].value, size[1].value,
                                MAX_EXPORT_IMAGE_SIDE);
    if (sequence) return {};
    const auto &grid = r->sizes.flipbook_col_row;
    for (usize a = 0; a < 2; ++a)
        if (!(std::round(grid[a].value) >= 1 && std::round(grid[a].value) <= std::round(size[a].value)))
            return core::format("its flipbook of %v x %v pictures does not divide its %v x %v pixels", grid[0].value,
                                grid[1].value, size[0].value, size[1].value);
    return {};
}

// A node whose count rounds to 0 exports no frame; the log says so, for a run that then ends
// with nothing written.
void say_no_frames(const graph::Node *n) {
    core::log_warning("%v asks for 0 frames: it exports none", node_name(n));
}

// Every node's frames (and a Render node's images) can be made: a count that is no number, a
// negative one or a step below 1 would never end, or never begin. Says which node and why.
bool export_frames_pass(std::span<graph::Node *const> list) {
    for (graph::Node *n : list) {
        std::string why;
        if (is_render(n)) {
            auto *r = graph::node_cast<nodes::Node_Render>(n);
            const f64 count = nodes::node_render_get_num_frames(n, false);
            why = export_frames_refusal(r->first_frame.value, count, r->stride_frames.value);
            if (why.empty() && std::round(count) != 0) why = render_images_refusal(r);
        } else if (is_vdb(n)) {
            auto *v = graph::node_cast<nodes::Node_Export_VDB>(n);
            why = export_frames_refusal(v->first_frame.value, v->num_frames.value, v->stride_frames.value);
        } else if (is_particles(n)) {
            auto *p = graph::node_cast<nodes::Node_Export_Particles>(n);
            why = export_frames_refusal(p->first_frame.value, p->num_frames.value, p->stride_frames.value);
        }
        if (why.empty()) continue;
        show_export_error("Export Error", "Cannot Export", core::format("%v: %v; nothing was exported.", node_name(n), why));
        return false;
    }
    return true;
}

// The step simulates nothing while the graph has an error or lacks a node the set-up needs:
// an export started then would wait for its first frame for ever. Says why; false then.
bool export_can_simulate() {
    const std::string why = export_simulation_stop_reason(export_app.graph);
    if (why.empty()) return true;
    show_export_error("Export Error", "Cannot Export", core::format("%v; nothing was exported.", why));
    return false;
}

void unlock_export_folders(std::vector<kio::Folder_Lock> *locks, const std::vector<std::string> &made) {
    for (kio::Folder_Lock &lock : *locks) kio::unlock_folder(&lock);
    locks->clear();
    // A folder made for an export that did not start goes again when nothing is in it.
    kio::Context *kio_ctx = kio_context();
    for (auto folder = made.rbegin(); kio_ctx && folder != made.rend(); ++folder) {
        std::vector<kio::Ent> entries;
        if (kio::list(kio_ctx, *folder, &entries) && entries.empty()) (void)kio::remove_folder(kio_ctx, *folder);
    }
}

// What the start says when an output folder cannot be held, by the lock's result: the
// wording's first %v is the folder, a second one the system's reason.
struct Folder_Refusal {
    kio::Folder_Lock_Result result;
    std::string_view title, heading, wording;
};
constexpr Folder_Refusal folder_refusals[] = {
    {kio::Folder_Lock_Result::In_Use, "Folder in use", "Another export is writing into the output folder",
     "%v is in use: another export is writing there (or another program holds its lock); nothing was exported: "
     "wait for it to end, or export into another folder"},
    {kio::Folder_Lock_Result::In_Use_Shared, "Folder in use", "Another program holds the output folder",
     "%v is in use by another program (it holds a lock on the folder); nothing was exported: wait for it to end, or "
     "export into another folder"},
    {kio::Folder_Lock_Result::Being_Removed, "Folder in use", "Another run is removing the output folder",
     "%v is being removed by another run of this program (its clean-up of the empty folder has not ended); "
     "nothing was exported: export again once it has"},
    {kio::Folder_Lock_Result::Lock_Failed, "Export Error", "Cannot lock the output folder",
     "Could not lock the folder %v: %v; nothing was exported"},
    {kio::Folder_Lock_Result::Unstable, "Export Error", "Cannot lock the output folder",
     "Could not lock the folder %v: it was removed or replaced each time it was about to be locked; nothing was "
     "exported"},
    // The last one serves every other result: the folder could not be opened.
    {kio::Folder_Lock_Result::Open_Failed, "Export Error", "Cannot use the output folder",
     "Could not open the folder %v: %v; nothing was exported"},
};

const Folder_Refusal &folder_refusal(kio::Folder_Lock_Result result) {
    for (const Folder_Refusal &refusal : folder_refusals)
        if (refusal.result == result) return refusal;
    return folder_refusals[std::size(folder_refusals) - 1];
}

// The folders the nodes write into, made when missing and held until the export ends, so that
// no other export (of this program or another run of it) writes there meanwhile and the
// overwrite check that follows stays true. False, with nothing held and the folders it made
// removed again, once it has said why: another export writes into one, or one cannot be made.
// The folders come in one order for every run (output_folders): of two runs that share some
// folders one gets them all, rather than each holding one that the other wants.
bool lock_export_folders(std::span<const std::string> folders, std::vector<kio::Folder_Lock> *locks,
                         std::vector<std::string> *made) {
    kio::Context *kio_ctx = kio_context();
    if (!kio_ctx) return true;
    // Folders on a file system without folder locks: held by nobody, said once below.
    std::vector<std::string> unlockable;
    for (const std::string &folder : folders) {
        // The outermost missing folder is the one to remove again.
        const std::string missing = kio::outermost_missing_folder(kio_ctx, folder);
        if (!kio::mkdir_all(kio_ctx, folder)) {
            show_export_error("Export Error",
                              "Cannot make the output folder",
                              core::format("Could not make the folder %v; nothing was exported", folder));
            unlock_export_folders(locks, *made);
            return false;
        }
        if (!missing.empty()) made->push_back(missing);
        kio::Folder_Lock lock;
        int error = 0;
        kio::Folder_Lock_Result result = kio::lock_folder(kio_ctx, folder, &lock, &error);
        // Another run that was kept out may have removed the folder, empty, between its making
        // and its lock: made again, it is this run's.
        for (int again = 0; again < 3 && result == kio::Folder_Lock_Result::Open_Failed && error == ENOENT; ++again) {
            (void)kio::mkdir_all(kio_ctx, folder);
            result = kio::lock_folder(kio_ctx, folder, &lock, &error);
        }
        if (result == kio::Folder_Lock_Result::Locked) {
            locks->push_back(std::move(lock));
            continue;
        }
        if (result == kio::Folder_Lock_Result::Unsupported) {
            unlockable.push_back(folder);
            continue;
        }
        const Folder_Refusal &refusal = folder_refusal(result);
        show_export_error(refusal.title, refusal.heading,
                          core::format(refusal.wording, folder, kio::error_text(error)));
        unlock_export_folders(locks, *made);
        return false;
    }
    if (!unlockable.empty()) {
        std::string names;
        for (const std::string &folder : unlockable) names += (names.empty() ? "" : ", ") + folder;
        core::log_warning("%v cannot be locked on %v file system: another export into %v will not be kept out",
                          names, unlockable.size() == 1 ? "its" : "their", unlockable.size() == 1 ? "it" : "them");
    }
    return true;
}

// What the folders hold of the outputs' files, each folder read once (an earlier run's later
// frames count as much as its first): each name found there is matched with the frame it names,
// so the cost is what the folders hold, whatever the frame counts. The first file of the export
// (in node, frame, destination order) that is there, or empty. With `claimed`, each folder read
// is claimed with what it held (kio::claim_folder) and appended to it, for the caller to release:
// every file of the export it did not hold is then created, never replaced.
std::string find_existing_outputs(std::span<const Export_Output> outputs, std::span<const std::string> folders,
                                  std::vector<std::string> *claimed) {
    kio::Context *kio_ctx = kio_context();
    if (!kio_ctx) return {};
    struct Found {
        usize node_index, row_index;
        i64 k;
        std::string path;
        bool operator<(const Found &o) const {
            return std::tie(node_index, k, row_index) < std::tie(o.node_index, o.k, o.row_index);
        }
    };
    std::vector<Found> found;
    for (const std::string &folder : folders) {
        std::vector<kio::Ent> entries;
        if (!kio::list(kio_ctx, folder, &entries)) entries.clear();
        std::vector<std::string> held;
        held.reserve(entries.size());
        for (const kio::Ent &e : entries) {
            for (const Export_Output &o : outputs) {
                if (o.folder != folder) continue;
                const i64 k = export_output_file_index(o, e.name);
                if (k >= 0) found.push_back({o.node_index, o.row_index, k, export_output_path(o, k)});
            }
            if (claimed) held.push_back(e.name);
        }
        if (claimed && kio::claim_folder(kio_ctx, folder, held)) claimed->push_back(folder);
    }
    std::sort(found.begin(), found.end());
    std::vector<std::string> paths;
    paths.reserve(found.size());
    for (Found &f : found) paths.push_back(std::move(f.path));
    // The one look at each file found: a killed writer's leftovers are no file of anyone's.
    return kio::find_existing_file(kio_ctx, paths);
}

void release_folder_claims(std::span<const std::string> folders) {
    if (kio::Context *kio_ctx = kio_context())
        for (const std::string &folder : folders) kio::release_folder_claim(kio_ctx, folder);
}

// The overwrite question naming the file found there; `confirm` runs on "Overwrite". A batch run
// refuses instead.
void ask_before_overwriting(const std::string &existing, Export_Confirm confirm) {
    const std::string_view title = "Files will be overwritten", heading = "Export will result in files being overwritten";
    if (export_app.batch) {
        // Nobody can answer: the run refuses rather than overwrite, and says what to do.
        show_export_error(title, heading,
                          core::format("%v already exists; nothing was exported: export into a new or empty folder, "
                                       "or move the earlier export away",
                                       existing));
        return;
    }
    const std::string message = core::format("%v already exists; continuing to export will overwrite it and any other "
                                             "existing files of this export.", existing);
    pending_confirm = confirm;
    Dialog dialog;
    dialog.title = title;
    dialog.heading = heading;
    dialog.message = message;
    dialog.icon = "popup_warning";
    dialog.buttons = {"Overwrite", "Cancel", "Disable Warning"};
    dialog.callback = on_overwrite_dialog_button;
    dialog.user = &pending_confirm;
    show_dialog(dialog);
}

// The record handed to the thumbnail's looping question; its callback frees it.
struct Thumbnail_Export_Request {
    Export_State *state = nullptr;
    f64 start_time = 0;
    nodes::Node_Render *render = nullptr;
    i64 row = 0;
};

// The commit both starts share, and the rewind of the project and the simulation to its start.
void commit_and_rewind(Export_State *state, fs::Context *sim, f64 start_time) {
    state->in_step = false;
    state->frames_done = 0;
    state->run_frames_done = 0;
    state->elapsed = 0;
    state->start_time = state->last_frame_time = start_time;
    state->render_node_count = i64(state->render_nodes.size());
    state->vdb_node_count = i64(state->vdb_nodes.size());
    state->particle_node_count = i64(state->particle_nodes.size());
    state->render_texture = std::make_unique<fs::Texture_Swap_Chain>();
    state->preview_texture = std::make_unique<fs::Texture_Swap_Chain>();
    async_queue_reset(&state->readback);
    // The record of the files written is this export's from here on.
    state->written_files.clear();
    state->readback.written_files.clear();
    state->vdb.written_files.clear();
    sim->sim_ctx.should_reset_loop = true;
    if (export_app.project_time) *export_app.project_time = 0;
    if (export_app.graph) graph::evaluate_graph_at_time(export_app.graph, 0, export_app.keep_ignored_marks);
    export_app.keep_ignored_marks = false;
    if (export_app.simulation_reset_request) *export_app.simulation_reset_request = EXPORT_RESET_REQUEST_HARD;
    if (export_app.project_playing) *export_app.project_playing = true;
    export_app.sync_timeline_to_sim = true;
}

}  // namespace

std::string export_simulation_stop_reason(graph::Context *graph) {
    if (!graph) return "there is no project";
    const std::vector<std::string_view> errors = nodes::get_all_graph_errors(graph, false);
    if (!errors.empty()) return std::string(errors.front());
    return std::string(simulation_setup_lack(graph));
}

std::array<std::string, 4> particles_custom_names(const nodes::Node_Export_Particles *node, u8 properties) {
    using P = alembic::Particles_Property;
    auto pick = [&](P p, const std::string &name) {
        return (properties & alembic::particles_bit(p)) ? name : std::string();
    };
    return {pick(P::COLORS, node->export_colors_custom_name), pick(P::DENSITIES, node->export_densities_custom_name),
            pick(P::AGES, node->export_ages_custom_name), pick(P::SIZES, node->export_sizes_custom_name)};
}

bool check_export_overwrite(std::span<graph::Node *const> list, Export_Confirm confirm) {
    const std::vector<Export_Output> outputs = list_outputs(list);
    const std::string existing = find_existing_outputs(outputs, output_folders(outputs), nullptr);
    if (existing.empty()) return true;
    ask_before_overwriting(existing, confirm);
    return false;
}

void on_overwrite_dialog_button(void *user, i64 button) {
    Export_Confirm confirm = *static_cast<Export_Confirm *>(user);
    if (button == 0 && confirm) confirm();
    if (button == 2) export_app.export_warn_on_overwrite = false;
}

void confirm_export_overwrite() {
    Pending_Export_Request request = std::move(pending_request);
    pending_request = {};
    if (request.state) export_init(request.state, request.start_time, request.nodes, false);
}

void export_init(Export_State *state, f64 start_time, std::span<graph::Node *const> list, bool check_overwrite) {
    // 1-4. Nothing to do, counts no run can end (refused before a name is made), names,
    // folders, destinations.
    if (list.empty()) return;
    if (!export_frames_pass(list)) return;
    if (!export_checks_pass(list)) return;
    const std::vector<Export_Output> outputs = list_outputs(list);
    const std::vector<std::string> folders = output_folders(outputs);
    if (!output_folders_pass(folders)) return;
    // The folders are this export's from here until it ends; every return below that does not
    // start it lets them go.
    std::vector<kio::Folder_Lock> locks;
    std::vector<std::string> made;
    if (!lock_export_folders(folders, &locks, &made)) return;
    struct Release {
        std::vector<kio::Folder_Lock> *locks;
        std::vector<std::string> *made;
        ~Release() { unlock_export_folders(locks, *made); }
    } release{&locks, &made};
    // 5. The folders are read once and claimed with what they hold: every file of the export
    // that is not there is created when its frame is written, never replaced, so one someone
    // else puts there while the export runs is not lost (its write fails instead). Files the
    // overwrite question allowed are replaced. The question suspends the start; "Overwrite"
    // starts it again from the top. The preference turns off the window's question only: a
    // command-line run always refuses.
    std::vector<std::string> claimed;
    const std::string existing = find_existing_outputs(outputs, folders, &claimed);
    struct Release_Claims {
        std::vector<std::string> *folders;
        ~Release_Claims() { release_folder_claims(*folders); }
    } release_claims{&claimed};
    if (start_stopped(kio_context() && kio::stop_requested(kio_context()))) return;
    if (check_overwrite && (export_app.export_warn_on_overwrite || export_app.batch) && !existing.empty()) {
        pending_request = {state, start_time, std::vector<graph::Node *>(list.begin(), list.end())};
        ask_before_overwriting(existing, confirm_export_overwrite);
        return;
    }
    // 6. Links.
    if (!export_links_pass(list)) return;
    // 7. The one Simulation node.
    nodes::Node_Simulation *simulation = export_simulation_node();
    fs::Context *sim = export_app.sim;
    if (!simulation) return;
    if (!export_can_simulate()) return;
    // The grid's voxels are placed by their size: one that is not a length (a file may hold any
    // number there) places every frame at one point, and a volume file with it cannot be read.
    if (const f64 v = simulation->voxel_size; !(v >= MIN_EXPORT_VOXEL_SIZE && v <= MAX_EXPORT_VOXEL_SIZE)) {
        show_export_error("Export Error", "Cannot Export",
                          core::format("The Simulation node's voxel size (%v) is not a length from %v to %v; nothing "
                                       "was exported.",
                                       v, MIN_EXPORT_VOXEL_SIZE, MAX_EXPORT_VOXEL_SIZE));
        return;
    }
    // A grid the machine could not give is simulated at the smallest: frames of it are not the
    // project's.
    if (!simulation->grid_refusal.empty()) {
        show_export_error("Export Error", "Cannot Export",
                          core::format("%v; nothing was exported.", simulation->grid_refusal));
        return;
    }
    const fs::Simulation_Looping_Mode looping = simulation->looping_mode;

    // 8. Timeline loop off, empty lists.
    if (export_app.timeline_loop) *export_app.timeline_loop = false;
    state->render_nodes.clear();
    state->vdb_nodes.clear();
    state->particle_nodes.clear();
    state->max_frame = 0;

    // 9. Nodes, and the steps each captures at.
    state->read_machine = fs::graphics_memory_reader();
    std::vector<Export_Frames> runs;
    bool failed = false;
    std::string storage_refusal;  // a Render node's storage that cannot be had, in words
    bool particles_failed = false;  // an archive could not be opened: not a matter of memory
    std::string particles_failure;
    bool any_scalar = false, any_velocity = false;
    for (graph::Node *n : list) {
        if (is_render(n)) {
            auto *r = graph::node_cast<nodes::Node_Render>(n);
            const f64 frames = nodes::node_render_get_num_frames(n, false);
            if (frames == 0) {
                say_no_frames(n);
                continue;
            }
            // The node's panel says so too; a command-line run has only its console.
            if (nodes::node_render_flipbook_truncated(n))
                core::log_warning("%v: %d frames are asked for, but its flipbook page holds %d; the first %d are "
                                  "exported (more rows or columns make room for more)",
                                  n->label.empty() ? std::string(n->info->label) : n->label,
                                  i64(std::round(r->unbounded_num_frames.value)), i64(frames), i64(frames));
            state->max_frame = std::max(state->max_frame, get_render_export_end_step(looping, r));
            runs.push_back(export_capture_steps(export_frames_from(r->first_frame.value, frames, r->stride_frames.value),
                                                get_export_ready_step(looping, r)));
            r->ready_for_export = false;
            r->num_exported_frames = 0;
            r->num_written_frames = 0;
            r->cached_sizes = r->sizes;
            std::string why;
            if (!export_group_init(state, r, -1, &why)) {
                failed = true;
                if (!why.empty()) storage_refusal = core::format("%v: %v; nothing was exported.", node_name(n), why);
                break;
            }
            state->render_nodes.push_back(r);
            continue;
        }
        if (is_particles(n)) {
            auto *p = graph::node_cast<nodes::Node_Export_Particles>(n);
            const Export_Frames f = export_frames_from(p->first_frame.value, p->num_frames.value, p->stride_frames.value);
            if (f.num == 0) {
                say_no_frames(n);
                continue;
            }
            state->max_frame = std::max(state->max_frame, export_end_step(f, get_export_ready_step(looping, p)));
            runs.push_back(export_capture_steps(f, get_export_ready_step(looping, p)));
            p->ready_for_export = false;
            p->num_exported_frames = 0;
            (void)close_particles_export(p, nullptr, nullptr);
            p->sample.ptr = new alembic::Particles_Sample{};
            p->sample.ptr->properties = particle_properties(p);
            state->particle_nodes.push_back(p);
            if (p->single_file) {
                const u8 set = p->sample.ptr->properties;
                if (!open_particles_writer(p, set, particles_custom_names(p, set), -1, &particles_failure)) {
                    failed = particles_failed = true;
                    break;
                }
            }
            continue;
        }
        if (is_vdb(n)) {
            auto *v = graph::node_cast<nodes::Node_Export_VDB>(n);
            const Export_Frames f = export_frames_from(v->first_frame.value, v->num_frames.value, v->stride_frames.value);
            if (f.num == 0) {
                say_no_frames(n);
                continue;
            }
            state->max_frame = std::max(state->max_frame, export_end_step(f, get_export_ready_step(looping, v)));
            runs.push_back(export_capture_steps(f, get_export_ready_step(looping, v)));
            v->ready_for_export = false;
            v->num_exported_frames = 0;
            any_scalar = any_scalar || exports_scalar(v);
            any_velocity = any_velocity || v->export_velocity;
            state->vdb_nodes.push_back(v);
        }
    }
    // 10. The VDB staging block, checked against the memory the system can give: it is made
    // after the grid's textures, and the first frames still need their room beside both.
    if (!failed && !state->vdb_nodes.empty()) {
        std::string why;
        if (!vdb_export_prepare(&state->vdb, sim, any_scalar, any_velocity, system_available_memory(),
                                [] { return core::read_memory_limits(); }, grid_run_reserve_bytes, &why)) {
            failed = true;
            storage_refusal = core::format("%v; nothing was exported.", core::sentence_start(why));
        }
    }
    // The frames of the run as a whole, which its frame count says.
    if (!failed) {
        const std::optional<i64> run_frames = count_run_frames(runs, sim->stop_requested);
        if (!run_frames) {
            export_cancel(state);
            (void)start_stopped(true);
            return;
        }
        state->run_frames = *run_frames;
        state->run_up_steps = runs.empty() ? 0 : std::ranges::min(runs, {}, &Export_Frames::first).first;
        state->run_up_is_loop_pass = looping == fs::Simulation_Looping_Mode::Loop_Simulation;
    }
    // 11.
    if (failed) {
        export_cancel(state);
        if (particles_failed) show_export_error(Export_Error::Particles_Failed, particles_failure);
        else show_export_error(Export_Error::Out_Of_Memory, storage_refusal);
        return;
    }

    // 11. Commit, then rewind the project and the simulation.
    commit_and_rewind(state, sim, start_time);
    sim->sim_ctx.steps = 0;
    sim->sim_ctx.simulation_time = 0;
    // The step does not simulate behind the home screen.
    export_app.show_home_screen = false;
    state->exporting = true;
    state->folder_locks = std::move(locks);
    locks.clear();
    made.clear();
    state->claimed_folders = std::move(claimed);
    claimed.clear();
}

void on_thumbnail_dialog_button(void *user, i64 button) {
    std::unique_ptr<Thumbnail_Export_Request> request(static_cast<Thumbnail_Export_Request *>(user));
    if (button == 0) export_init_thumbnail(request->state, request->start_time, request->render, request->row, true);
}

void export_init_thumbnail(Export_State *state, f64 start_time, nodes::Node_Render *render, i64 row, bool apply_fix) {
    // 1. The simulation only steps without the home screen.
    export_app.show_home_screen = false;
    // 2-3. Frames.
    const f64 count = nodes::node_render_get_num_frames(&render->node, false);
    if (count == 0) return;
    const Export_Frames f = export_frames_from(render->first_frame.value, count, render->stride_frames.value);
    const i64 first = f.first, last = export_last_frame(f);
    // 4-5. Links and the Simulation node.
    graph::Node *list[] = {&render->node};
    if (!export_links_pass(list)) return;
    nodes::Node_Simulation *simulation = export_simulation_node();
    fs::Context *sim = export_app.sim;
    if (!simulation) return;
    // 6. The looping mode must cover the thumbnail's frames.
    const fs::Simulation_Looping_Mode looping = simulation->looping_mode;
    if (looping == fs::Simulation_Looping_Mode::No_Looping) {
        if (export_app.timeline_loop) *export_app.timeline_loop = false;
    } else {
        const bool repeat = looping == fs::Simulation_Looping_Mode::Repeat_Simulation;
        const bool mismatch = repeat ? f64(last) > simulation->repeat_frames.value
                                     : sim->sim_ctx.loop_bounds != std::array<i64, 2>{first, last};
        if (mismatch && !apply_fix) {
            Dialog dialog;
            dialog.title = "Cannot Export";
            dialog.heading = "Cannot Export With Current Settings";
            dialog.message = repeat ? "Simulation node has a looping mode of \"Repeat Simulation\" frame count which is "
                                      "less than the maximum frame of the export."
                                    : "Simulation node has a looping mode of \"Looping Simulation\" loop bounds do not "
                                      "match the export node's range.";
            dialog.icon = "popup_warning";
            dialog.buttons = {repeat ? "Set Repeat Frames" : "Set Bounds", "Cancel"};
            dialog.callback = on_thumbnail_dialog_button;
            dialog.user = new Thumbnail_Export_Request{state, start_time, render, row};
            show_dialog(dialog);
            // Nobody answers a batch run's question: the request is released at once.
            if (export_app.batch) on_thumbnail_dialog_button(dialog.user, 1);
            return;
        }
        if (mismatch) {
            sim->sim_ctx.loop_bounds = {first, last};
            simulation->repeat_frames = graph::Integer{f64(last)};
        }
        if (export_app.timeline_loop) *export_app.timeline_loop = true;
        const f64 fps = std::max(simulation->timestep, 1.0);
        if (export_app.loop_region) *export_app.loop_region = {f64(first) / fps, f64(last) / fps};
    }
    // 7-8. The one node and its group of the one row.
    state->render_nodes.clear();
    state->vdb_nodes.clear();
    state->particle_nodes.clear();
    state->max_frame = get_render_export_end_step(looping, render);
    state->run_frames = f.num;
    state->run_up_steps = export_first_capture_step(f, get_export_ready_step(looping, render));
    state->run_up_is_loop_pass = looping == fs::Simulation_Looping_Mode::Loop_Simulation;
    render->ready_for_export = false;
    render->num_exported_frames = 0;
    render->num_written_frames = 0;
    state->read_machine = fs::graphics_memory_reader();
    std::string why;
    if (!export_group_init(state, render, row, &why)) {
        export_cancel(state);
        show_export_error(Export_Error::Out_Of_Memory,
                          why.empty() ? why : core::format("%v: %v; no thumbnail was made.", node_name(&render->node), why));
        return;
    }
    // 9-10. Commit and rewind; the simulation keeps its steps.
    state->render_nodes.push_back(render);
    commit_and_rewind(state, sim, start_time);
    state->is_thumbnail = true;
    state->thumbnail_grid = {export_frames_from(render->sizes.flipbook_col_row[0].value, 0, 1).first,
                             export_frames_from(render->sizes.flipbook_col_row[1].value, 0, 1).first};
    state->thumbnail_frames = f.num;
    state->exporting = true;
}

}  // namespace main
