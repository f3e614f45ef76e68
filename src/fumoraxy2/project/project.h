// The application package's entry header. The open project: its graph, cameras, render node,
// play state, settings, imported assets and undo history. The process-wide state with the preferences is in preferences/app_state.h
// (included here).
//
// Files of project/:
//   project.cpp            the project's record: deletion, tags, previous transforms, stepping
//                          the project's time (loop region)
//   project_document.cpp   saving and loading project files, with their migrations
//   default_project.cpp    the built-in default project as data
//   undo.cpp               the undo history: snapshots, undo, redo
//   variation_config.cpp   the variation exporter's configuration and its stored document
//   variation_run.cpp      the variation exporter's runs
//
// Main thread only, like the graph they refer to.
#pragma once

#include "core/core.h"
#include "fumoraxy2/preferences/app_state.h"

#include <array>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace graph {
struct Context;
struct Metadata_Entry;
struct Node;
struct Registry;
}  // namespace graph
namespace kio {
struct Context;
}
namespace serialize {
struct Continued_Image;
struct Image_Continuation;
struct Reader;
struct Writer;
enum class Reader_Error : core::u8;
}
namespace fumoraxy_simulator {
struct Asset;
}

// Undo history: whole snapshots of the project's graph as project documents, in the form its
// file writes the graph (strings shared), so that the file's bytes can start with them.
namespace undo {

struct Entry {
    // One complete document of the graph; shared with what else is made of it (the recovery
    // file's bytes), which keeps it after the history lets it go.
    std::shared_ptr<const std::vector<core::u8>> data;
    core::u32 hash = 0;  // the document header's hash of its body
    // What continuing the document needs beyond its bytes (its string table, where its pool ends),
    // kept by a commit whose writer was kept: the recovery file's bytes are made of the entry
    // again when an undo or a redo comes back to it, or an autosave finds the graph unchanged.
    // Null otherwise.
    std::shared_ptr<const serialize::Image_Continuation> continuation;
};

struct Context {
    std::vector<Entry> entries;  // oldest first
    core::i64 index = -1;        // the entry matching the current graph; -1 while empty
    // Moved by every commit that adds an entry and by every undo or redo; compared with the
    // project's saved count to tell unsaved changes.
    core::i64 change_count = 0;
    core::f64 last_commit_time = 0;  // seconds of the frame clock, set by the shell
    core::f64 last_input_time = 0;   // the toolkit's last input, copied by the shell each frame
    core::i64 total_bytes = 0;       // the sizes of all snapshots and their continuations
    core::i64 max_entries = 1024;
    // Set while the graph is not the user's own (a variation run's draws, and the graph about
    // to replace it): no snapshot is taken, and undo and redo do nothing.
    bool held = false;
    // What the last commit's snapshot could not have memory for: the image's size (-1: memory
    // ran out elsewhere in the write); 0 when it had what it needed.
    core::i64 refused_bytes = 0;
};

inline constexpr core::i64 DEFAULT_MAX_ENTRIES = 1024;

// The entry's document; empty for none.
std::span<const core::u8> entry_bytes(const Entry &entry);
void context_init(Context *ctx, core::i64 max_entries);
void context_destroy(Context *ctx);
// Appends a snapshot of the graph unless it equals the current one or the history is held; cuts
// the redo tail and drops the oldest entries beyond the limit. True when an entry was added.
// With `stop`, the snapshot's write asks that stop check and is given up (false) once it says yes;
// with `give_up_at_ns` (core::now_ns), once that time has passed. With `kept`, an entry added
// leaves the snapshot's writer there (serialize::graph_context_to_bytes's `kept`), for what is
// made of the snapshot next (main::project_image_after_snapshot), and the entry keeps its
// continuation (Entry::continuation); otherwise *kept is reset. A snapshot that memory could not
// be had for adds nothing and says so in Context::refused_bytes.
bool commit(Context *ctx, graph::Context *graph, kio::Context *stop = nullptr, core::i64 give_up_at_ns = 0,
            serialize::Writer *kept = nullptr);
// True when input came after the last snapshot and none came in the `settle` seconds before
// `now`: the frame waits for input to settle before it takes a snapshot, a question about
// unsaved changes takes the pending one at once (settle 0).
bool snapshot_pending(const Context *ctx, core::f64 now, core::f64 settle);

}  // namespace undo

// The variation exporter's configuration, which each project stores under its metadata key
// "variation_export_config". The runs themselves belong to the main window.
namespace variation_exporter {

struct Config {
    core::i64 total_variations = 8;
    bool save_project_copies = false;
    bool randomize_first = true;
    std::string project_copy_directory;
    std::string project_copy_filename;  // without extension; may hold path variables
    std::vector<core::u64> excluded_nodes;  // node ids in the order they were excluded, no two equal
};

struct State;

// What a run needs of the application: its export, its project and its files.
struct Host_Callbacks {
    // Starts the export of the nodes; false when it did not start (an overwrite question is
    // pending or the export failed to start).
    bool (*export_nodes)(State *state, std::span<graph::Node *const> nodes) = nullptr;
    bool (*export_finished)(State *state) = nullptr;  // no export is running
    graph::Context *(*get_graph)(State *state) = nullptr;  // the current project's graph
    // "<directory>/<file name>" of an export node (for the window).
    std::string (*get_output_path)(State *state, graph::Node *node) = nullptr;
    // Rebuilds the current project's graph from a snapshot; the previous graph is deleted.
    void (*restore_project)(State *state, std::span<const core::u8> snapshot) = nullptr;
    // Expands the path's variables, creates its folder and writes the project there.
    bool (*save_project_copy)(State *state, std::string_view path) = nullptr;
    void (*done)(State *state) = nullptr;  // forgets the overwrite confirmation
    // Holds the current project's undo history from the run's start (its variations are no
    // edit of the user's); the restore lets it go once the restored graph is current.
    void (*hold_history)(State *state) = nullptr;
};

// The exporter's single state.
struct State {
    Config config;
    bool running = false;
    core::i64 index = 0;  // the current variation, from 0; -1 before the first of a run
    std::vector<core::u8> snapshot;  // the graph as a document when the run started
    // The export nodes of the run; cleared when the project is restored (they belong to the
    // graph the restore deletes).
    std::vector<graph::Node *> nodes_to_export;
    std::string project_extension = "fumo";
    Host_Callbacks host;
};
extern State state;

// Every root-graph node of an exporter type that is not excluded, in node order.
std::vector<graph::Node *> get_nodes_to_export(State *state);
// Starts a run: index -1, the export nodes, a snapshot of the graph; then the first step.
// False when the snapshot cannot be made (nothing runs then).
bool start(State *state);
// Called every frame while running: once the previous export finished, the next variation is
// randomised (all but an unrandomised first), copied when asked and exported; after the last,
// or when an export does not start, the project is restored. True when a variation's export
// started or the run completed in this call.
bool step(State *state);

// The defaults, except that save_project_copies keeps its value.
void reset_config(Config *config);
// Adds the id unless it is already excluded.
void exclude_node(Config *config, core::u64 node_id);
// The stored document: an object of total_variations, save_project_copies, randomize_first,
// project_copy_directory, project_copy_filename and excluded_nodes, in that order.
std::vector<core::u8> dump_config_to_bytes(const Config &config);
// Reads a stored document over the values of the config (call reset_config first). Keys it
// does not know are skipped; a value of another kind keeps the field and is logged. False,
// with an Error log line and the config as it was, when the document is not an object.
bool load_config(Config *config, std::span<const core::u8> document);

}  // namespace variation_exporter

namespace main {

using core::f32;
using core::f64;
using core::i32;
using core::i64;
using core::u32;
using core::u64;
using core::u8;
using core::u16;
using core::usize;

// The export quality a new project starts with.
inline constexpr Render_Quality_Settings DEFAULT_EXPORT_QUALITY{
    .lighting_quality = 2,
    .SDF_aa = SDF_Aa_Mode::FXAA,
    .SOIT_quality = fumoraxy_simulator::SOIT_Quality::High,
};

// The settings of a project; the defaults are those of a new project.
struct Project_Settings {
    std::array<f64, 2> loop_region{0, 128.0 / 60.0};  // seconds
    bool loop = false;
    f64 frames_per_second = 60;
    std::string notes_text;
    std::string projection_recipe;  // the pressure solver's schedule, see parse_projection_iterations
    bool show_notes_on_open = false;
    bool read_only = false;
    Render_Quality_Settings export_quality = DEFAULT_EXPORT_QUALITY;
    bool view_upscale = true;
    bool show_bbox = false;
    bool show_shapes = true;
    bool show_backplates = true;
    bool show_simulation = true;
    bool show_masking = false;
    bool show_vertex_color = false;
    bool accelerator = true;
    bool mip_accelerator = true;
    bool display_r = true;
    bool display_g = true;
    bool display_b = true;
    bool display_a = true;
};

// The project's thumbnail as a project file stores it: one JPEG image, a single picture or a
// flipbook of columns x rows frames.
struct Project_Thumbnail {
    std::vector<u8> jpeg;  // the encoded image, made once and reused by every save
    u32 frame_count = 1;
    f64 frames_per_second = 60;
    u32 columns = 1;
    u32 rows = 1;
    bool flipbook = false;
    // Picked by the user (an exported image); the automatic capture never replaces it.
    bool user_chosen = false;
};

// The view shown in the main area.
enum class Main_View : u8 {
    Viewport = 0,
    Capture_Preview = 1,
    Export_Preview = 2,
    Debug_Volume_Viewer = 3,
};

// A camera move between two views that the viewport's animation step plays over 0.3 s: the
// angles (degrees) and the distance go from their start to their target values while the
// pivot stays where it was. `start_time` is on the toolkit's frame clock; a start in the future
// holds the start view until then.
struct Camera_Transition {
    bool active = false;
    f64 start_time = 0;
    std::array<f64, 3> pivot{};
    f64 start_distance = 0;
    f64 start_pitch = 0, start_yaw = 0, start_roll = 0;
    f64 target_distance = 0;
    f64 target_pitch = 0, target_yaw = 0, target_roll = 0;
};

struct Project {
    graph::Context *graph = nullptr;           // the root graph; owned by the project
    graph::Node *default_camera = nullptr;     // used when no camera node is chosen
    u64 current_camera_node_id = 0;            // 0: none chosen
    u64 current_render_node_id = 0;            // 0: none chosen
    bool playing = false;
    // Timeline recording: manipulating a node keys its changed parameters; cleared whenever a
    // step finds the project not playing.
    bool recording = false;
    f64 time = 0;                  // seconds
    f64 last_simulation_time = 0;  // the simulation time seen by the previous step
    Project_Settings settings{};
    Main_View main_view = Main_View::Viewport;
    // The graph panel fits its view to the whole graph when it next shows the project, then
    // clears this; never saved. Set for a new project, whose graph nobody has looked at yet.
    bool fit_graph_view = false;
    // The project file's path, empty while the project was never saved.
    std::string path;
    // Of a project read from a recovery file: the path of the project that the recovery file was
    // written from, as the file records it; empty for an untitled project's, for a file written
    // without it and for every other project file.
    std::string recovered_from;
    undo::Context undo{};
    i64 saved_change_count = 0;  // the history's change count when last saved or loaded
    std::string file_version;    // the program version of the file it was loaded from
    std::vector<std::string> tags;
    std::optional<Project_Thumbnail> thumbnail;  // none: the file stores no preview
    // The simulator asset of each Import node, by node id; the assets are owned by the import.
    std::unordered_map<u64, fumoraxy_simulator::Asset *> assets;
    Camera_Transition camera_transition{};
};

// Copies the current transform into the previous-frame copies (and the earlier ones) of every
// node of the project's graph, subgraphs included, whose type keeps them; a sphere primitive's
// previous radius becomes its radius.
void update_previous_node_transforms(Project *project);

// The camera of a render node: the node itself when it is a camera, else the camera node
// upstream of it; null when there is none (or no node has the id).
graph::Node *get_render_camera_node(Project *project, u64 render_node_id);

// A project around an existing graph (owned from now on): the default settings, playback
// from `play_on_load`, a free camera made through the graph's registry and an empty history.
Project *new_project_with_graph(graph::Context *graph, bool play_on_load, i64 max_undo_history);
// Releases the project's imported assets (release_project_assets), then frees the project with
// its graph, free camera and history.
void delete_project(Project *project);
// Unimports every asset of the project and clears the Import nodes' pointers to them.
void release_project_assets(Project *project);

// A tag as stored: spaces trimmed from both ends, inner spaces as "-", every "#" removed.
std::string normalize_tag(std::string_view tag);
// Removes the first tag equal to the normalised text; nothing when there is none.
void project_remove_tag(Project *project, std::string_view tag);

// The camera node the viewport looks through: the chosen one, else the free camera (also when
// the chosen id names a node of another type, which is logged once).
graph::Node *get_current_camera(Project *project);

// The time of a project that loops: beyond the loop end it wraps into the loop region (a
// region shorter than a second wraps by one second).
f64 wrap_loop_time(f64 time, std::array<f64, 2> loop_region);
// One frame of the project: while playing, the time follows the simulation (set to it, or one
// simulation step on frames where the simulation advanced) and wraps in the loop; then the
// whole graph is evaluated at that time.
void step_project(Project *project, f64 simulation_time, bool set_time);

// True when the graph changed since the project was last saved or loaded.
bool has_unsaved_changes(const Project *project);
// The project holds work that no file has: one loaded from the recovery autosave. It counts as
// edited, whatever undo and redo do, until it is saved.
void mark_as_unsaved(Project *project);

// has_unsaved_changes after taking the snapshot an edit may still be waiting for: the frame
// takes snapshots once input has settled, and a quit or an open can come sooner than that. An
// edit comes from input, so without input since the last snapshot nothing is taken. Every
// question about unsaved changes asks this one. With `give_up_at_ns` (core::now_ns), the snapshot
// is given up once that time passes (the end of a run a stop cut short): the answer is then the
// last snapshot's.
// With `kept`, a snapshot taken leaves its writer there, as undo::commit's `kept`.
bool check_unsaved_changes(Project *project, core::i64 give_up_at_ns = 0, serialize::Writer *kept = nullptr);

// Moves through the undo history by delta (-1 undo, +1 redo) and rebuilds the project's graph
// from that snapshot, keeping the graph's id and active node. False, with the graph and the
// position unchanged, when there is no entry there or it cannot be read.
bool undo_redo(Project *project, i64 delta);

// --- project files ---

// How a loaded project starts.
struct Project_Load_Options {
    graph::Registry *registry = nullptr;  // the application's node registry
    bool play_on_load = false;
    i64 max_undo_history = undo::DEFAULT_MAX_ENTRIES;
    // The history's first entry keeps its continuation (undo::Entry::continuation), so that the
    // recovery file's bytes of the loaded state are made from it (a window's loads).
    bool keep_continuation = false;
};

// One pass of writing the project: the graph, the tags, the metadata list (the version text
// given, every setting under "project.", the default camera, the render node, the variation
// configuration and, when not empty, the path of the project a recovery file is written from)
// and the thumbnail record. Sets the project's file_version to the version.
void serialize_project(serialize::Writer *writer, Project *project, std::string_view version,
                       std::string_view recovered_from = {});
// The same pass after the graph: the tags, the metadata list and the thumbnail record.
void serialize_project_after_graph(serialize::Writer *writer, Project *project, std::string_view version,
                                   std::string_view recovered_from = {});
// The bytes project_to_bytes makes, from a snapshot of the project's graph as it stands in the
// file's form (strings shared): `snapshot_writer` kept the snapshot's writer (undo::commit's
// `kept`), `snapshot` is its image. The snapshot's bytes up to its pool's end are the file's;
// what the file adds after them goes to the image's tail, and its header replaces the
// snapshot's, so the cost is that of what the graph lacks. False (image empty) when they
// cannot be made, or the writer kept no image of that size. The writer serves once.
[[nodiscard]] bool project_image_after_snapshot(Project *project, std::string_view version,
                                                std::string_view recovered_from, serialize::Writer *snapshot_writer,
                                                std::span<const u8> snapshot, serialize::Continued_Image *image);
// Both passes into one image; false (image empty) when the image cannot be made. The image
// replaces what *image held, in its storage (as graph_context_to_bytes). With `give_up_at_ns`
// (core::now_ns), given up once that time passes (Writer::give_up_at_ns).
[[nodiscard]] bool project_to_bytes(Project *project, std::string_view version, std::vector<u8> *image,
                                    std::string_view recovered_from = {}, core::i64 give_up_at_ns = 0);
// Writes the project file, stamped with this program's version, under a temporary name renamed over the path once
// whole; logs the timings. True when written. A stop (kio::stop_requested, asked as it goes) gives it up unchanged.
[[nodiscard]] bool dump_project(kio::Context *fs, Project *project, std::string_view path,
                                std::string *failure = nullptr);
// dump_project of a recovery file: the same project file, which also records the project's own
// path (none for an untitled project), read back into `recovered_from`. A reader that does not
// know the entry reads the file as any project file. It asks no stop: a stopped run's end writes it.
[[nodiscard]] bool dump_recovery_file(kio::Context *fs, Project *project, std::string_view path);

// Fills the settings from metadata entries whose key is the prefix and a field path; a value
// is taken only when its kind is the field's, enumerations by their value names. A nested
// structure is entered through the entry that names it (no value).
void assign_value(std::span<const graph::Metadata_Entry> entries, Project_Settings *settings, std::string_view prefix);
// The thumbnail record of a checked document; none without one, and none with the reason in
// *why when the record or its image does not lie inside the document.
std::optional<Project_Thumbnail> read_thumbnail_record(const serialize::Reader *reader, std::string *why);
// Builds a project from a checked document: the graph, then the settings, tags, cameras,
// render node, variation configuration and thumbnail of its metadata; documents written
// before 1.1.0 are migrated, documents without "post_parameter_randomization" get ranges on
// their seed parameters; the history holds the loaded state and nothing is unsaved. Resets
// the variation configuration first. Errors are the graph reader's; no project then.
[[nodiscard]] serialize::Reader_Error load_project_internal(const serialize::Reader *reader,
                                                            const Project_Load_Options &options,
                                                            std::string *message, Project **result);
// reader_init_from_bytes, then load_project_internal; when the check refuses the document with
// Damaged_Header, `message` (when given) receives which part is damaged.
[[nodiscard]] serialize::Reader_Error load_project_from_bytes(std::span<const u8> bytes,
                                                              const Project_Load_Options &options,
                                                              std::string *message, Project **result);
// serialize::read_image_file (the header first, then only the image it states; a pipe or a
// device is refused with "<path> is not a regular file" in `message`), then
// load_project_from_bytes; every step asks the file system's stop check (kio::stop_requested)
// as it goes, the history's first snapshot before it is taken: Stopped, with no project, once
// it says yes.
[[nodiscard]] serialize::Reader_Error load_project_from_file(kio::Context *fs, std::string_view path,
                                                             const Project_Load_Options &options,
                                                             std::string *message, Project **result);

// --- the built-in default project ---

// The program version the default project document records, so that loading migrates it.
inline constexpr std::string_view DEFAULT_PROJECT_VERSION = "1.0.3";

// What may differ from the shipped default project: smaller variants for tests.
struct Default_Project_Options {
    std::array<i64, 3> num_voxels{128, 128, 256};
    i64 export_frames = 64;  // frames of the three export nodes
    // Above 0: the stored variation run makes that many variations of the Render node alone
    // (the two other export nodes excluded), the first one unrandomised, with a project copy
    // of each in "$(projectdir)/copies"; each variation's images go to a folder of its own.
    i64 variations = 0;
    bool variation_copies = true;  // false: the stored run saves no project copies
    std::string import_file;  // not empty: an Import node of this file beside the Simulation node
    bool link_import = false;  // the Import node's geometry feeds the emitter's shapes (else it feeds nothing)
    std::vector<std::string> more_import_files;  // an Import node of each, below it, feeding nothing
    std::string backplate_file;  // not empty: the Camera node shows this file as its backplate
    bool single_file_particles = false;  // the particle cache as one file for all frames
    std::vector<std::string> tags;  // stored as the project's tags
    std::vector<u8> thumbnail_jpeg;  // not empty: stored as the project's one-picture thumbnail
    bool particles = false;          // the particle emitter on (the built-in project has it off)
    bool image_sequence = false;     // the Render node writes one 256-pixel image per frame, no pages
    std::string notes;               // stored as the project's notes
};
// The default project as a new project (graph, free camera, settings); fixed node ids.
// Stops the program with a message when a node type, parameter or pin it names is missing.
Project *author_default_project(graph::Registry *registry, const Default_Project_Options &options);
// The default project's document, written by the project writer.
[[nodiscard]] bool write_default_project_document(graph::Registry *registry, const Default_Project_Options &options,
                                                  std::vector<u8> *document);

// Whether a parameter label holds "seed" as a word, in any case ("Noise Seed", not "Seeds").
bool label_names_seed(std::string_view label);
// Program versions compared as stored texts: the first min(length, 5) bytes, then length; an
// empty version is older than any.
bool project_version_older_than(std::string_view version, std::string_view reference);

}  // namespace main
