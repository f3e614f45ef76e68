// The export pipeline of the application: image sequences and flipbooks, VDB volumes and
// particle archives written frame by frame while the simulation runs.
//
// Files, in the order an export flows through them:
//   export_start.cpp               export_init: the checks, the overwrite question, the nodes'
//                                  preparation and the rewind of the project;
//   export_update.cpp              export_update, once per step: finished writes, retired nodes,
//                                  the end of the export, the frame's captures;
//   export_images.cpp              image export: the Render nodes' groups, cell geometry and
//                                  the captures of one frame (dump_images);
//   readback_queue.cpp             the GPU readback of the captures and the tile copies into the
//                                  export images (async_buffer_read); the pending writes, whose
//                                  ends count the frames written;
//   image_writers.cpp              the PNG, TGA, EXR and thumbnail files of a consumed slot;
//   export_particles.cpp           particle archives and the particle capture of one frame;
//   export_state.cpp               the application values, ready steps, export_cancel (the
//                                  one exit of every export);
//   export_frames.cpp              which simulation steps an export node captures, its progress,
//                                  the durations the console and the log show;
//   export_dialogs.cpp             every export error text and the path test (the dialogs
//                                  themselves are the shell's: fumoraxy2/preferences/app_state.h);
//   export_names.cpp               the global and user variables, the first output name of
//                                  any export node, and the runs of files an export writes
//                                  (export_outputs) with the match of a name on the disk;
//   post_export_command.cpp        what the configured command does once an export ended,
//                                  started without a shell (post_export_command_linux.cpp).
// The VDB frame writer lives in fumoraxy2/export_vdb.
//
// Thread rules: main thread only.
#pragma once

#include "core/core.h"
#include "fumoraxy2/preferences/app_state.h"
#include "fumoraxy2/export_vdb/export_vdb.h"
#include "fumoraxy2/nodes/nodes.h"
#include "fumoraxy2/simulator/enums/enums.h"

#include <array>
#include <cstdlib>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kio {
struct Context;
}
namespace kui {
struct Context;
}

namespace main {

using core::f32;
using core::f64;
using core::i32;
using core::i64;
using core::u32;
using core::u64;
using core::u8;
using core::usize;

// --- export state ---

// A pixel block freed with std::free (the images' pixels are 16-byte aligned).
struct Free_Deleter {
    void operator()(u8 *p) const { std::free(p); }
};
using Aligned_Bytes = std::unique_ptr<u8[], Free_Deleter>;

// One pixel-pack buffer of a capture, one per readback slot.
struct Readback_Buffer {
    i64 size = 0;          // bytes
    u32 width = 0;         // set when the capture is read back
    u32 height = 0;
    bool half = false;     // texels read as 16-bit floats, else as 8-bit unsigned
    u32 buffer = 0;        // GL buffer name
    void *mapped = nullptr;  // while the buffer is mapped
};

// One output image of a Render node's group: one exported row.
struct Export_Image {
    u32 width = 0;   // the sprite for a sequence, the whole sheet for a flipbook
    u32 height = 0;
    i64 bytes_per_pixel = 0;  // channel count, times 2 when the node writes EXR
    Aligned_Bytes pixels;     // width * height * bytes_per_pixel, zero-filled, rows top to bottom
    nodes::Node_Render_Destination *destination = nullptr;  // names and shapes the output
};

// Which channels of an image a capture fills: for destination channel R, G, B, A the source
// channel 0..3 that feeds it, or -1 for none. Source 3 is the luminance of the capture's
// colour, never its alpha.
struct Channel_Map {
    std::array<i32, 4> source{-1, -1, -1, -1};
    Export_Image *image = nullptr;  // into the same group's images
};

// One distinct render a frame of the node needs: one per (type, blend mode, background, hdr)
// in the group, in first-use order.
struct Capture {
    fumoraxy_simulator::Capture_Type type{};
    fumoraxy_simulator::Blend_Mode blend_mode{};
    std::array<f32, 3> background{};
    bool hdr = false;
    fumoraxy_simulator::Emissive_Alpha_Mode emissive_alpha_mode{};
    std::array<Readback_Buffer, 3> buffers{};
    std::vector<Channel_Map> channel_maps;
};

// One Render node's part of an export. `images` is built once per export and never resized
// afterwards, so the channel maps' pointers into it stay valid.
struct Export_Group {
    std::vector<Capture> captures;
    std::vector<Export_Image> images;
    nodes::Node_Render *node = nullptr;
};

// What to do with one read-back buffer of a slot.
struct Readback_Copy {
    Readback_Buffer *buffer = nullptr;  // inside a capture
    u32 x = 0;  // top-left pixel of the captured cell in the destination images; 0, 0 for a sequence
    u32 y = 0;
    std::vector<Channel_Map> channel_maps;  // the capture's maps at capture time
};

// One frame of readbacks in flight.
struct Readback_Slot {
    std::vector<Readback_Buffer *> buffers;
    std::vector<nodes::Node_Render *> nodes;  // in capture order
    std::vector<Readback_Copy> copies;
    // The frame number of each node's output names, parallel to `nodes`: Render nodes captured
    // in one frame keep their own frame.
    std::vector<i64> frames;
};

inline constexpr usize READBACK_SLOT_COUNT = 3;

// The files of one frame of one Render node (of a flipbook, its sheet) as the writes of a
// consumed slot queue them: the frames they hold reach the node's num_written_frames once every
// one of those writes has completed, and never when one failed or could not be queued.
struct Frame_Files {
    nodes::Node_Render *node = nullptr;
    i64 frames = 0;       // 1 for a sequence frame, the cells captured for a flipbook sheet
    i64 unfinished = 0;   // writes queued and not yet ended
    bool sealed = false;  // every write of the frame has been queued
    bool failed = false;  // a write of it failed, was withdrawn or could not be queued
};

// A queued image write and the frame whose files it writes.
struct Pending_Write {
    kam::Resource *request = nullptr;
    i64 frame_files_index = -1;  // index into Readback_Queue::frame_files; -1: a write of no frame's
    std::string path;
};

struct Readback_Queue {
    std::vector<Pending_Write> pending_writes;  // image writes queued, oldest first
    std::vector<Frame_Files> frame_files;       // every frame whose writes were queued, in order
    std::vector<std::string> written_paths;     // thumbnail export: completed writes, in order
    std::vector<Written_File> written_files;    // the frames' writes that completed, in order
    std::array<Readback_Slot, READBACK_SLOT_COUNT> slots{};
    i64 read_count = 0;   // the next slot to read is read_count mod 3
    i64 write_count = 0;  // the next slot to fill is write_count mod 3
};

// Everything a running export keeps between frames; all zero (Export_State{}) when none runs,
// but for the record of the files the last export wrote. Export start fills it, the export
// update advances it, export_cancel returns it to zero.
struct Export_State {
    bool exporting = false;
    bool is_thumbnail = false;  // images go as JPG into memory files; the first becomes the thumbnail
    std::array<i64, 2> thumbnail_grid{};  // columns, rows of the thumbnail flipbook
    i64 thumbnail_frames = 0;
    std::vector<nodes::Node_Render *> render_nodes;  // still exporting, in start order
    std::vector<nodes::Node_Export_VDB *> vdb_nodes;
    std::vector<nodes::Node_Export_Particles *> particle_nodes;
    std::unique_ptr<fumoraxy_simulator::Texture_Swap_Chain> render_texture;   // what captures render into
    std::unique_ptr<fumoraxy_simulator::Texture_Swap_Chain> preview_texture;  // the live preview image
    std::unordered_map<u64, std::unique_ptr<Export_Group>> groups;            // by Render node id
    Readback_Queue readback;
    Vdb_Export_State vdb;
    bool in_step = false;  // the step procedure is running; the export update does nothing otherwise
    i64 render_node_count = 0;
    i64 vdb_node_count = 0;
    i64 particle_node_count = 0;
    i64 frames_done = 0;  // the steps the export update went through, the run-up's too
    i64 max_frame = 0;    // the step after the last one any node needs: the steps the export runs
    // The frames the run writes as a whole (count_run_frames of its nodes) and those made so
    // far: the steps at which a node captured. The console's frame lines and the progress
    // window's percentage count these; the time left is reckoned by the steps, which the
    // run-up before the first frame costs too (export_run_time_remaining).
    i64 run_frames = 0;
    i64 run_frames_done = 0;
    // The steps simulated before the run's first frame (its nodes' earliest first capture: a
    // first frame past 0, or a looped export's first pass through the loop), which the console
    // reports as they go (they are no frames of the run); whether they are that first pass.
    i64 run_up_steps = 0;
    bool run_up_is_loop_pass = false;
    // UI clock seconds: the start, the end, now - start (rewritten by the step), the last frame
    // that went through.
    f64 start_time = 0;
    f64 end_time = 0;
    f64 elapsed = 0;
    f64 last_frame_time = 0;
    // The particle pool read back by the particle capture, kept across frames.
    std::vector<u8> particle_readback;
    bool particles_singular_reported = false;  // a singular Import transform was logged once
    // The node whose archive the main thread is writing now (its samples, its close), or null.
    // A run that the stop's deadline ends while that thread is held inside one of those writes
    // leaves that archive as it stands: its bytes stay in its temporary file, and none of the
    // frames it holds counts.
    nodes::Node_Export_Particles *particles_writing = nullptr;
    // The folders the export writes into, held from its start until export_cancel, so that no
    // other export writes there meanwhile.
    std::vector<kio::Folder_Lock> folder_locks;
    // Its folders, claimed with what they held at its start (kio::claim_folder), until it ends:
    // the files it writes that were not there are created, never replaced.
    std::vector<std::string> claimed_folders;
    // Every file the export finished under its final name (the readback queue's and the VDB
    // writes' records join it when the export ends). export_cancel keeps it, so the console's
    // summary can count it after the end; the next export start clears it.
    std::vector<Written_File> written_files;
    // Where the machine's memory figures are read for the storage the driver keeps in the
    // process's own memory (graphics_memory_reader at the export's start); null: the GPU's own.
    core::Memory_Limits (*read_machine)() = nullptr;
};

// The UI clock at the end of the last export; export_cancel leaves it.
extern f64 last_export_end_time;

// --- output names ---

// What the global variables are made of at the moment of naming.
struct Export_Name_Sources {
    std::string_view project_path;  // empty for a project never saved
    std::span<const User_Variable> user_variables;  // in list order
    i64 variation_index = 0;  // the variation exporter's current index
};

// The project file's name without folder and extension; "Untitled" when it has no path.
std::string get_project_short_name(std::string_view project_path);
// Today's date in UTC, year, month and day joined by the separator ("2026-12-27").
std::string format_current_date(std::string_view separator);
// The user variables in list order (a later one replaces an earlier one of the same name), then
// the built-in ones, which replace a user variable of their name.
nodes::Variables_Map get_global_and_user_variables(const Export_Name_Sources &sources);
// The first output name of an export node: a VDB or particle name for the frame (the one name
// of a single-file particle cache whatever the frame), or a Render name for the destination of
// row `row` (empty for a Render node without rows).
std::string get_export_node_filename(graph::Node *node, i64 frame, i64 row, const Export_Name_Sources &sources);
// --- export node frames ---

// A node's first_frame, num_frames and stride_frames, rounded half away from zero.
struct Export_Frames {
    i64 first = 0;
    i64 num = 0;
    i64 stride = 1;
};
Export_Frames export_frames_from(f64 first_frame, f64 num_frames, f64 stride_frames);

// One run of files an export node writes, all in one folder. A numbered one writes a file for
// each of its frames, k = 0 to frames.num - 1: apply_frame_number(path, the number of its frame
// (the capture step with absolute frames, else k)), each name its own since the number is in it;
// one that is not numbered is the one file `path` (a single-file particle cache, a flipbook
// sheet for each destination).
struct Export_Output {
    usize node_index = 0;  // the node's place in the export's list
    usize row_index = 0;   // a Render node's written destinations, in row order; else 0
    std::string folder;    // of its files, without a trailing "/"
    std::string path;      // numbered: the template (nodes::node_*_get_path_template); else the file
    bool numbered = false;
    Export_Frames frames;   // the count held to EXPORT_MOST_FRAMES
    i64 first_step = 0;     // the step of its first capture (export_first_capture_step)
    bool absolute = false;  // frames are numbered by the step they are captured at, else by index
    graph::Integer numbering_offset;
};
// Every run of files an export of the nodes writes (none for any other node), in list order;
// its cost is the nodes' and their destinations', whatever their frame counts.
std::vector<Export_Output> export_outputs(std::span<graph::Node *const> nodes,
                                          fumoraxy_simulator::Simulation_Looping_Mode looping,
                                          const Export_Name_Sources &sources);
// The path of the output's file of its k-th frame (k in 0 .. frames.num - 1).
std::string export_output_path(const Export_Output &output, i64 k);
// Which of the output's files `name` (a name in its folder) is: its k, or -1 for none.
i64 export_output_file_index(const Export_Output &output, std::string_view name);

// The last step an export may capture at: the simulation numbers its frames (the frame count
// its passes are given, a particle archive's samples) in 32 bits.
inline constexpr i64 EXPORT_LAST_STEP = 2147483647;
// The most frames one node exports; a start refuses more in words.
inline constexpr i64 EXPORT_MOST_FRAMES = 10000000;
// Why a node's frames cannot be exported, in words; empty when they can. A count that rounds
// to 0 can (the node exports none), and so can a step below 1 (every step is captured); a count
// that is negative, no number or above EXPORT_MOST_FRAMES, a step or a first frame that is no
// number, or frames that reach past EXPORT_LAST_STEP (first + 2 x count x step, as a loop's
// export waits one pass) cannot.
std::string export_frames_refusal(f64 first_frame, f64 num_frames, f64 stride_frames);
// num × stride + first − 1.
i64 export_last_frame(const Export_Frames &frames);
// last + 1 with Loop_Simulation (a looped export waits for one whole pass), else first.
i64 export_ready_step(const Export_Frames &frames, fumoraxy_simulator::Simulation_Looping_Mode looping);
// steps ≥ ready step and (steps − ready step) a multiple of the stride. A stride below 1
// counts as 1.
bool export_captures_at(const Export_Frames &frames, i64 ready_step, i64 steps);
// The first step a node captures at: an export simulates from step 0, so a ready step before
// it captures first at the first step from 0 on that its stride reaches.
i64 export_first_capture_step(const Export_Frames &frames, i64 ready_step);
// The step after a node's frames, which the export's count of steps runs to (its denominator):
// the first capture step + count × stride.
i64 export_end_step(const Export_Frames &frames, i64 ready_step);
// The steps a node captures at: `first` its first capture step, then `num` of them `stride`
// (1 or more) apart.
Export_Frames export_capture_steps(const Export_Frames &frames, i64 ready_step);
// The frames of an export as a whole: the steps at which at least one of its nodes captures
// (each node's export_capture_steps), each counted once, so nodes over the same frames count
// them once and the steps before the first capture count none. The work is the number of runs
// when their strides repeat within their overlap, else the frames where they overlap; it asks
// `stop_requested` (may be null) now and then and gives nullopt once it said yes.
std::optional<i64> count_run_frames(std::span<const Export_Frames> runs, bool (*stop_requested)());
// The frames an export of the node makes (its count rounded; a Render node's as its page holds
// them), which the export ends after; 0 for any other node.
i64 export_node_frame_count(graph::Node *node);
// min(1, exported / max(1, num)).
f64 export_progress(i64 num_exported_frames, i64 num);
inline bool export_done(i64 num_exported_frames, i64 num) { return num_exported_frames >= num; }
// A duration for a person to read, on the console and in the log: "4.2s" below a minute,
// "2m05s" below an hour, "1h02m03s". Negative or not-a-number counts as 0.
std::string format_console_duration(f64 seconds);


// Every error an export reports, each with its fixed heading and message.
enum class Export_Error : u8 {
    Invalid_Filepath,
    No_Directory,
    No_Filename,
    No_Volume,
    No_Scene,
    No_Camera,
    No_Simulation,
    Out_Of_Memory,
    Write_Failed,
    Image_Failed,
    Vdb_Failed,
    Particles_Failed,
    Thumbnail_Failed,
};
inline constexpr u32 EXPORT_ERROR_COUNT = 13;
struct Export_Error_Text {
    std::string_view heading;
    std::string_view message;
};
const Export_Error_Text &export_error_text(Export_Error error);

// The modal error: the title, icon "popup_error", the one button "Okay", no callback.
void show_export_error(std::string_view title, std::string_view heading, std::string_view message);
// show_export_error with "Export Error" and the error's heading and message; a reason (the
// file and the system's words, for example) is shown in place of the fixed message.
void show_export_error(Export_Error error, std::string_view reason = {});
// Why the step would simulate no frame for an export of the graph, in words: its first set-up
// error, or the node the set-up lacks; empty when it can simulate.
std::string export_simulation_stop_reason(graph::Context *graph);

// The file-path test of an export start, on the path within its mount: a leading drive letter
// and colon, then a leading "\\?" or "\\." are dropped, and what remains must not hold any of
// * ? " < > | (names that other systems' file systems refuse; ":" is an ordinary character of
// a Linux name).
bool export_path_is_valid(std::string_view path_in_mount);

// --- post-export command ---

// Splits a command line into its arguments: blanks (space, tab, vertical tab) separate them
// outside double quotes; n backslashes before a double quote give n / 2 backslashes, and a
// literal quote when n is odd; other backslashes stay. The inverse of kio::process_command_line.
std::vector<std::string> split_command_line(std::string_view text);

// Performs a UI command by name (the toolkit's command performer).
struct Command_Performer {
    void *user = nullptr;
    void (*perform)(void *user, std::string_view command) = nullptr;
};

enum class Post_Export_Action : u8 { Nothing, Ui_Command, Not_Run, Spawned, Spawn_Failed };

// At the end of an export: nothing for an empty command or a thumbnail-only export; "$name"
// performs the UI command "name" (without a performer, a command-line run's, it is not run and
// a warning says so: Not_Run); anything else is split into arguments and started detached
// with its standard streams on /dev/null, without a shell and without waiting ("Spawning: %v"
// logged first); one that cannot be started is a warning (Spawn_Failed), the export's result
// standing. *pid, when given, receives the child's id.
Post_Export_Action run_post_export_command(std::string_view command, bool thumbnail_only,
                                           const Command_Performer &performer, i64 *pid = nullptr);

// Per platform: starts the arguments detached as above and reaps the child when it ends, so no
// zombie stays. False when it could not start.
[[nodiscard]] bool spawn_detached_quiet(std::span<const std::string> argv, i64 *pid);


// --- image output and the GPU readback queue (export_images.cpp, readback_queue.cpp,
// image_writers.cpp) ---
//
// A frame in which Render nodes capture: dump_images renders each capture of their groups at the
// cell size and issues its readback into the capture's pixel-pack buffer for the slot it fills.
// Three frames later the export update consumes that slot (async_buffer_read: the pixels into
// the export images, 64 x 64 tiles on the task pool) and writes what it completes
// (write_slot_images). Main thread, except the tile copies and the file writes.

// Frees the group's pixels, images, GL buffers and channel maps; the record and `node` stay.
void export_group_destroy(Export_Group *group);
// Releases every pending write and zeroes the queue but its written_files: a write no worker
// has taken never runs, one already running is waited for, so that a frame whose files
// completed counts on its node (num_written_frames) and nothing reaches the disk after the
// queue is gone. With writes_until_ns (core::now_ns) the wait ends then: a write still running
// counts no frame, and is left to the process's end.
void async_queue_reset(Readback_Queue *queue, i64 writes_until_ns = 0);
// Ends the pending write at `index`: waits for it, disposes it and takes it off the queue; a
// completed write of a frame's goes into written_files, and the last write of a frame's files
// counts the frame on its node when every one completed. Its final status.
kam::Status end_pending_write(Readback_Queue *queue, usize index);
// A frame's files about to be queued: their record, whose index the Image_Write_Context takes
// (frame_files_index), and which seal_frame_files closes once the writes are queued (queued
// false: not all could be, and the frame never counts).
i64 begin_frame_files(Readback_Queue *queue, nodes::Node_Render *node, i64 frames);
// A write of the frame's files was queued (frame_files_index -1: a write of no frame's, nothing
// to count).
void frame_write_queued(Readback_Queue *queue, i64 frame_files_index);
void seal_frame_files(Readback_Queue *queue, i64 frame_files_index, bool queued);

// The group stored under the node id; a new empty group when there is none (null when it
// cannot be allocated).
Export_Group *export_group_get_by_node_id(Export_State *state, u64 node_id);
// (Re)builds the node's group for an export: row -1 makes an image of every row whose
// destination has a linked channel among its first channel_count ones (two bytes per channel
// for EXR, read back as half floats), any other row the one image of that row (clamped to the
// rows there are; one byte per channel) whatever its links. Captures are shared by (type, blend
// mode, background, hdr); each gets three pixel-pack buffers of the readback size with immutable
// read-mappable storage. False when memory runs out; the group is then left empty.
// Where the driver keeps that storage in the process's memory (state->read_machine), the buffers,
// the texture chain the captures render into and the render-sized chains at the readback size
// are first held to what the machine can still give (kam::machine_memory_refusal), and are not
// made when they pass it; a storage the driver reports it could not make (GL_OUT_OF_MEMORY) is
// refused the same way. `*refusal` (when given) then says why, as a clause ("its 16384 x 16384
// pictures need ..."), and the group is left empty.
[[nodiscard]] bool export_group_init(Export_State *state, nodes::Node_Render *node, i64 row,
                                     std::string *refusal = nullptr);

// Where one captured frame of a Render node goes in its images.
struct Export_Cell {
    u32 x = 0, y = 0;  // top-left pixel in the images (rows top to bottom)
    u32 width = 0, height = 0;  // the pixels rendered and read back
    std::array<f32, 2> exact_size{};  // the cell's size before rounding
    std::array<f32, 2> pixel_offset{};  // the ray position inside the pixel, rows from the bottom
};
// A sequence: the whole sprite. A flipbook: cell `index` (left to right, top to bottom) of the
// sheet, its edges rounded inward (ceil on the left and top, floor on the right and bottom), so
// columns or rows between cells may never be written. Zero for a flipbook without cells.
Export_Cell export_cell_geometry(const nodes::Node_Render &node, i64 index);
// The pixels a capture's readback buffer holds: the sprite, or the rounded-up flipbook cell.
std::array<u32, 2> export_readback_size(const nodes::Node_Render &node);

// The Render-node captures of one frame: for every node of state->render_nodes that captures
// at the simulation's step, its captures rendered into state->render_texture and read back
// into slot write_count mod 3 (write_count then grows by one), the slot's copies, nodes and
// frame numbers (each node's own: the simulation step with absolute_frames, else the export
// index; a flipbook's cell index); every capturing node counts the frame. With one Render node
// exporting, its first capture also refreshes state->preview_texture.
void dump_images(Export_State *state, fumoraxy_simulator::Context *sim);

// Issues the readback of the texture's current slot (level 0, RGBA, half floats or bytes as the
// buffer says, pack alignment 1) into the buffer, records the captured size, and appends the
// buffer and its copy (cell origin x, y and a copy of the channel maps) to the slot.
void readback_capture(Readback_Slot *slot, Readback_Buffer *buffer, const fumoraxy_simulator::Texture_Swap_Chain &texture,
                      u32 width, u32 height, u32 x, u32 y, std::span<const Channel_Map> maps);

// One task of the pixel copy: a tile of a read-back buffer into an export image.
struct Tile_Copy {
    const u8 *source = nullptr;
    u64 source_size = 0;  // bytes
    u8 *destination = nullptr;
    u64 destination_size = 0;
    u32 source_width = 0, source_height = 0;  // the buffer's captured size; rows bottom-up
    u32 destination_width = 0, destination_height = 0;  // rows top-down
    u32 source_x = 0, source_y = 0;  // of the tile, counted from the top
    u32 destination_x = 0, destination_y = 0;
    u32 width = 0, height = 0;
    bool luminance = false;  // a source index is 3
    std::array<i32, 4> source_index{-1, -1, -1, -1};
    u32 channel_count = 0;  // of the destination
    bool half = false;
};
inline constexpr u32 READBACK_TILE_SIZE = 64;
// The tasks of a slot whose buffers are mapped, in copy, channel map, tile row, tile column
// order. False (nothing to run) when a tile would read past its buffer or write past its
// image.
[[nodiscard]] bool build_tile_copies(const Readback_Slot &slot, std::vector<Tile_Copy> *tiles);
// Runs one task: the texel's first three components by the map, luminance for index 3 (the
// texel's fourth component is never copied), rows flipped.
void run_tile_copy(const Tile_Copy &tile);
// Consumes a slot: maps its buffers, copies their pixels into the images on the task pool
// (waiting for every tile) and unmaps. Failed when a map or unmap fails or the tiles do not fit;
// Stopped when stop_requested (asked by each tile's task; may be null) said yes before every tile
// was copied: the frame's images are incomplete and nothing of it is written.
enum class Readback_Result : u8 { Read, Failed, Stopped };
[[nodiscard]] Readback_Result async_buffer_read(Readback_Slot *slot, bool (*stop_requested)() = nullptr);

// What the writes of one consumed slot share: the queue the requests go to, the contexts, the
// file-name variables, the paths queued so far (a later write to a path waits for the earlier
// one, so the last row written wins and no file is written twice at once), and the frame whose
// files the writes queued now are.
struct Image_Write_Context {
    Export_State *state = nullptr;
    kam::Context *kam_ctx = nullptr;
    kio::Context *kio_ctx = nullptr;
    nodes::Variables_Map variables;
    std::unordered_map<std::string, kam::Resource *> queued;
    i64 frame_files_index = -1;  // index into state->readback.frame_files; -1: writes of no frame's
};
// At most this many writes stay queued; beyond it the oldest is waited for first.
u64 pending_write_limit();
// Each image of the group as its own PNG, TGA or single-layer EXR file for the frame (a
// two-channel TGA is written as RGB with blue 0). False when a write could not be queued.
[[nodiscard]] bool write_singlelayer_image(Image_Write_Context *wc, Export_Group *group, i64 frame);
// All images of the group as the layers (named after the destinations) of one multi-layer or
// multi-part EXR file.
[[nodiscard]] bool write_multilayer_image(Image_Write_Context *wc, Export_Group *group, i64 frame);
// The thumbnail export: each image as JPG into a new memory file, whose path goes to
// readback.written_paths.
[[nodiscard]] bool write_in_memory_image(Image_Write_Context *wc, Export_Group *group);
// The writes a consumed slot completes: every sequence node, and a flipbook node once its last
// cell is in (frame ≥ frame count − 1); directories made first. Each node's files are one
// Frame_Files record (a flipbook sheet's holding every cell). False: "Failed to export image".
[[nodiscard]] bool write_slot_images(Export_State *state, fumoraxy_simulator::Context *sim, const Readback_Slot &slot,
                                     const Export_Name_Sources &sources);

// --- export start, update and end ---

// The application values an export start and the export update read and write. The
// application shell points the pointers at its own records (the open project, the
// preferences, the simulation-reset request) before it starts an export; a null pointer is
// left alone. The values that have no other home live here.
struct Export_App {
    graph::Context *graph = nullptr;                // the project's graph
    fumoraxy_simulator::Context *sim = nullptr;     // the simulator (its kio and kam contexts)
    f64 *project_time = nullptr;                    // seconds
    bool *project_playing = nullptr;
    bool *timeline_loop = nullptr;                  // the project settings' loop switch
    std::array<f64, 2> *loop_region = nullptr;      // seconds
    i64 *simulation_reset_request = nullptr;        // RESET_REQUEST_* of the application
    const std::string *project_path = nullptr;      // empty or null: never saved
    const std::vector<User_Variable> *user_variables = nullptr;
    const i64 *variation_index = nullptr;  // the variation exporter's current index; null: 0
    // The home screen is up; the step does not simulate while it is. An export start clears it.
    bool show_home_screen = false;
    // The next graph evaluation keeps the automation "ignored" marks.
    bool keep_ignored_marks = false;
    // Preferences.
    bool export_warn_on_overwrite = true;
    bool sync_timeline_to_sim = true;
    std::string post_export_command;
    // Receives the bytes of a thumbnail export's first image (a copy: the export's memory
    // files are removed when it ends).
    void (*set_project_thumbnail)(void *user, std::span<const u8> jpg) = nullptr;
    void *thumbnail_user = nullptr;
    // Asks for the project's Save As (the answer to "Save the project first"); null: not offered.
    void (*save_project_as)() = nullptr;
    // A command-line run (an argument beginning "--export"): nobody answers a question, so
    // the overwrite question refuses and every refusal fails the run (see batch_run_failed).
    bool batch = false;
};
extern Export_App export_app;
// The hard reset the export start asks of the application.
inline constexpr i64 EXPORT_RESET_REQUEST_HARD = 2;

// The naming sources of export_app (project path, user variables).
Export_Name_Sources export_name_sources();

// The step at which the node becomes ready: its first frame, or the step after its last frame
// under Loop_Simulation. Rounded parameters; a Render node's count is its number of frames.
i64 get_export_ready_step(fumoraxy_simulator::Simulation_Looping_Mode looping, const nodes::Node_Render *node);
i64 get_export_ready_step(fumoraxy_simulator::Simulation_Looping_Mode looping, const nodes::Node_Export_VDB *node);
i64 get_export_ready_step(fumoraxy_simulator::Simulation_Looping_Mode looping, const nodes::Node_Export_Particles *node);
// Whether the Render node captures at the simulation's step: ready, and a multiple of the
// stride past its ready step.
bool render_node_captures(const nodes::Node_Render *node, fumoraxy_simulator::Simulation_Looping_Mode looping,
                          i64 steps);
// The step after a Render node's last exported frame (export_end_step of its frames).
i64 get_render_export_end_step(fumoraxy_simulator::Simulation_Looping_Mode looping, const nodes::Node_Render *render);

// Ends the export at this step because a storage of the simulation or of a capture could not be
// had (fumoraxy_simulator::take_storage_refusal gave `refusal`): the step's frame is not written,
// and the error box (in a batch run: standard error and a failed run) says what could not be had.
void stop_export_for_storage(Export_State *state, std::string_view refusal);
// Ends whatever export runs and returns the record to zero: the one exit of every export
// (normal end, errors, the user's Cancel, shutdown). Waits only for a VDB write in flight;
// a single-file particle archive still open is closed holding the frames written so far
// (close_particles_export). Harmless on a zero record. A stopped run's end gives the writes in
// flight until writes_until_ns (core::now_ns; 0: no bound): one that has not ended by then is
// left as it stands, its frame not counted, its file still the temporary that no reader takes
// for a frame (kio::begin_replacement) and that the next write of that file removes.
void export_cancel(Export_State *state, i64 writes_until_ns = 0);
// `export_cancel` without a GL call, for a run that ends while its GL context is busy on
// another thread: the GPU objects go with the process.
void export_abandon(Export_State *state, i64 writes_until_ns = 0);

// Starts an export of the nodes (Render, Export: VDB, Export: Particles; others are ignored).
// No result: success is state->exporting becoming true; every refusal shows its dialog (in a
// batch run: standard error and a failed run). start_time: seconds of the UI clock.
void export_init(Export_State *state, f64 start_time, std::span<graph::Node *const> nodes, bool check_overwrite);
// Starts the thumbnail export of one row of a Render node into memory files (JPG); the first
// one written becomes the project thumbnail. A looping mode that does not cover the node's
// frames asks first (its fix button calls this again with apply_fix).
void export_init_thumbnail(Export_State *state, f64 start_time, nodes::Node_Render *render, i64 row, bool apply_fix);
// The thumbnail question's buttons: 0 the fix, 1 "Cancel". Frees the request.
void on_thumbnail_dialog_button(void *request, i64 button);
// What the overwrite question runs when the user chooses "Overwrite".
using Export_Confirm = void (*)();
// True when none of the files the nodes' export would write exists (export_outputs, every
// folder read once and its names matched with the frames they hold, before anything is
// written). Otherwise shows the overwrite question naming the first one found (batch: refuses
// on standard error) and returns false; `confirm` runs on "Overwrite". The files are only looked
// at: nothing is claimed, and a running export's claims of the same folders stay.
bool check_export_overwrite(std::span<graph::Node *const> nodes, Export_Confirm confirm);
// Runs export_init again with the request saved before the overwrite question, without it.
void confirm_export_overwrite();
// The overwrite question's buttons: 0 "Overwrite", 1 "Cancel", 2 "Disable Warning".
void on_overwrite_dialog_button(void *confirm, i64 button);

// The export's step, once per frame after the simulation advanced and rendered. Does nothing
// unless an export runs and state->in_step is set (the step sets it, and writes `elapsed`).
// ui (may be null): its clock and command performer.
void export_update(Export_State *state, fumoraxy_simulator::Context *sim, kui::Context *ui);

// --- particle export ---

// Opens the node's archive (frame -1: the single-file archive of every frame) with the
// skeleton for its properties (particles_bit set) and custom attribute names (colours,
// densities, ages, sizes; empty: the default). False, with nothing left open, on failure;
// *failure (may be null) then says why, naming the file or folder.
[[nodiscard]] bool open_particles_writer(nodes::Node_Export_Particles *node, u8 properties,
                                         const std::array<std::string, 4> &names, i64 frame,
                                         std::string *failure = nullptr);
// The custom names of the properties in the set (empty for those not in it).
std::array<std::string, 4> particles_custom_names(const nodes::Node_Export_Particles *node, u8 properties);
// Closes the node's open archive and frees its writer and sample records. The archive keeps the
// node's num_exported_frames frames: all it was opened for at the end of an export, fewer when
// the export stopped early (the archive is then shortened to them, and removed when there are
// none). An archive kept goes into *written (may be null). False when no archive was left under
// its name, and the node's num_exported_frames is then 0; *failure (may be null) then says why,
// naming the file, or is empty when there was nothing to keep.
bool close_particles_export(nodes::Node_Export_Particles *node, std::string *failure,
                            std::vector<Written_File> *written);

// The simulator's particle record as it lies in the pool buffer.
inline constexpr usize GPU_PARTICLE_RECORD_SIZE = 96;
struct Particle_Record_Fields {
    std::array<f32, 3> position{};
    std::array<f32, 3> velocity{};
    std::array<f32, 3> color{};
    f32 density = 0;
    f32 lifetime = 0;
    f32 size = 0;
    u32 id = 0;
};
Particle_Record_Fields decode_particle_record(std::span<const u8, GPU_PARTICLE_RECORD_SIZE> record);
// One captured frame of the node: the pool read back into `state->particle_readback` (kept
// across frames), the live particles in the node's output space, one sample per property.
// Failed when the per-frame archive cannot be opened or a sample write fails (the archive is
// then removed, a single-file one with every frame it held: num_exported_frames is then 0);
// *failure then says why, naming the file. Stopped when the run was asked to stop while the
// frame was built (its loops ask the simulator's pass_stop_due): the frame is not written, a
// per-frame archive begun for it is removed, and a single-file one keeps the frames before.
enum class Particles_Dump_Result : u8 { Written, Failed, Stopped };
[[nodiscard]] Particles_Dump_Result dump_particles(Export_State *state, fumoraxy_simulator::Context *sim,
                                                   nodes::Node_Export_Particles *node, std::string *failure = nullptr);

}  // namespace main
