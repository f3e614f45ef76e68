// A project as a project file: the graph image with the project-level metadata (version,
// settings, default camera, render node, variation configuration), the tags and the
// thumbnail record; written by dump_project and read back by load_project_internal, which
// also migrates documents of older versions.
#include "core/format.h"
#include "core/log.h"
#include "fumoraxy2/export_vdb/export_vdb.h"
#include "fumoraxy2/nodes/node_camera.h"
#include "fumoraxy2/nodes/node_collider.h"
#include "fumoraxy2/nodes/node_simulation.h"
#include "fumoraxy2/project/project.h"
#include "fumoraxy2/serialize/serialize.h"
#include "graph/graph.h"
#include "kio/kio.h"

#include <chrono>
#include <cstring>
#include <deque>

namespace main {

namespace {

// The metadata entry of a recovery file that names the project it was written from.
constexpr std::string_view recovered_from_key = "recovered_from_path";

// --- the settings' fields, in declaration order ---

template <class F>
void visit_fields(Render_Quality_Settings &q, F &&f) {
    // These strings are the names in the file: add_struct_entries puts them behind a prefix when
    // saving and assign_struct compares against them when loading. Renaming one leaves the value
    // in existing files unread, and the field keeps what it held before.
    f("lighting_quality", q.lighting_quality);
    f("checkerboard_rendering", q.checkerboard_rendering);
    f("disable_checkerboard_part", q.disable_checkerboard_part);
    f("raymarch_tricubic", q.raymarch_tricubic);
    f("raymarch_tricubic_smoke", q.raymarch_tricubic_smoke);
    f("raymarch_tricubic_shadows", q.raymarch_tricubic_shadows);
    f("raymarch_tricubic_intensity", q.raymarch_tricubic_intensity);
    f("raymarch_tricubic_ambient", q.raymarch_tricubic_ambient);
    f("raymarch_HQgradients", q.raymarch_HQgradients);
    f("raymarch_step_len", q.raymarch_step_len);
    f("raymarch_dithering", q.raymarch_dithering);
    f("raymarch_dithering_intensity", q.raymarch_dithering_intensity);
    f("SDF_aa", q.SDF_aa);
    f("SOIT_quality", q.SOIT_quality);
}

// The single list that both directions walk. A setting missing here is neither saved nor loaded,
// and nothing reports it.
template <class F>
void visit_fields(Project_Settings &s, F &&f) {
    f("loop_region", s.loop_region);
    f("loop", s.loop);
    f("frames_per_second", s.frames_per_second);
    f("notes_text", s.notes_text);
    f("projection_recipe", s.projection_recipe);
    f("show_notes_on_open", s.show_notes_on_open);
    f("read_only", s.read_only);
    f("export_quality", s.export_quality);
    f("view_upscale", s.view_upscale);
    f("show_bbox", s.show_bbox);
    f("show_shapes", s.show_shapes);
    f("show_backplates", s.show_backplates);
    f("show_simulation", s.show_simulation);
    f("show_masking", s.show_masking);
    f("show_vertex_color", s.show_vertex_color);
    f("accelerator", s.accelerator);
    f("mip_accelerator", s.mip_accelerator);
    f("display_r", s.display_r);
    f("display_g", s.display_g);
    f("display_b", s.display_b);
    f("display_a", s.display_a);
}

// True for a struct that has a visit_fields overload, which is how the code below tells a nested
// settings struct from a plain value. An overload for a further struct belongs above this line,
// where the lookup made here finds it.
template <class T>
concept Field_Struct = requires(T &t) { visit_fields(t, [](std::string_view, auto &) {}); };

// The types a metadata value takes over unchanged. A field of another width, f32 say, is not
// converted: it stops the build at the static_assert in add_struct_entries.
template <class T>
constexpr bool is_stored_as_is = std::is_same_v<T, bool> || std::is_same_v<T, std::array<bool, 2>> ||
                                 std::is_same_v<T, std::array<bool, 3>> || std::is_same_v<T, std::array<bool, 4>> ||
                                 std::is_same_v<T, i64> || std::is_same_v<T, std::array<i64, 2>> ||
                                 std::is_same_v<T, std::array<i64, 3>> || std::is_same_v<T, std::array<i64, 4>> ||
                                 std::is_same_v<T, f64> || std::is_same_v<T, std::array<f64, 2>> ||
                                 std::is_same_v<T, std::array<f64, 3>> || std::is_same_v<T, std::array<f64, 4>>;

// Entries being collected for the metadata list; keys live as long as the collector.
struct Entry_List {
    // A deque because push_back leaves its existing elements where they are. Each entry views its
    // key in here, and a vector that grew would move the strings and leave the earlier views
    // dangling.
    std::deque<std::string> keys;
    std::vector<graph::Metadata_Entry> entries;

    // The key is owned by the list but the value is not: a text or byte value is only a view, so
    // its storage has to live until write_metadata has run.
    void add(std::string key, graph::Metadata_Entry_Value value) {
        keys.push_back(std::move(key));
        entries.push_back({keys.back(), value});
    }
};

// Flattens a struct into dotted keys: with the prefix "project." the field loop becomes
// "project.loop", and the fields of a nested struct get that struct's name and one more dot in
// front. The struct is taken by non-const reference only because visit_fields wants one; nothing
// is changed.
template <class S>
void add_struct_entries(Entry_List *list, S &value, const std::string &prefix) {
    visit_fields(value, [&](std::string_view name, auto &field) {
        using T = std::remove_cvref_t<decltype(field)>;
        std::string key = core::format("%s%s", prefix, name);
        if constexpr (Field_Struct<T>) {
            // An entry without a value that marks the nested struct. assign_struct descends only
            // when it meets this key, so without it the nested fields would be in the file but
            // stay unread. The key is copied here, not moved, since the next line builds the
            // nested prefix from it.
            list->add(key, std::monostate{});
            add_struct_entries(list, field, core::format("%s.", key));
        } else if constexpr (std::is_enum_v<T>) {
            // Stored by name, not by number, so reordering the enumerators does not change what
            // existing files mean.
            list->add(std::move(key), fumoraxy_simulator::enum_name(field));
        } else if constexpr (std::is_same_v<T, std::string>) {
            list->add(std::move(key), std::string_view(field));
        } else {
            static_assert(is_stored_as_is<T>, "invalid project serialization type");
            list->add(std::move(key), field);
        }
    });
}

// The stored type has to match the field's type exactly. On a mismatch, such as an integer stored
// for an f64 field, the field silently keeps its value and the load goes on.
template <class T>
void assign_field(T *field, const graph::Metadata_Entry_Value &value) {
    if constexpr (std::is_enum_v<T>) {
        if (const auto *name = std::get_if<std::string_view>(&value)) (void)fumoraxy_simulator::enum_from_name(*name, field);
    } else if constexpr (std::is_same_v<T, std::string>) {
        // Copied into a string of its own, as the entry only views its text.
        if (const auto *text = std::get_if<std::string_view>(&value)) *field = std::string(*text);
    } else {
        if (const auto *v = std::get_if<T>(&value)) *field = *v;
    }
}

// Walks the entries and looks each one up among the fields, so the order in the file does not
// matter, keys without a matching field are passed over, and of two entries with the same key the
// later one wins. The prefix carries its trailing dot.
template <class S>
void assign_struct(std::span<const graph::Metadata_Entry> entries, S &target, std::string_view prefix) {
    for (const graph::Metadata_Entry &e : entries) {
        if (!e.key.starts_with(prefix)) continue;
        // With the prefix "project.", the key "project.loop" leaves "loop", which is matched
        // against the field names. A nested key leaves text with a dot in it, matches nothing at
        // this level and is picked up by the recursion below.
        const std::string_view rest = e.key.substr(prefix.size());
        visit_fields(target, [&](std::string_view name, auto &field) {
            if (name != rest) return;
            using T = std::remove_cvref_t<decltype(field)>;
            // The marker entry of a nested struct starts another walk over the whole list with the
            // longer prefix, so the nested entries may stand before or after their marker.
            if constexpr (Field_Struct<T>) assign_struct(entries, field, core::format("%s%s.", prefix, name));
            else assign_field(&field, e.value);
        });
    }
}

f64 milliseconds_between(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
    return std::chrono::duration<f64, std::milli>(b - a).count();
}

nodes::Node_Camera *default_camera_of(Project *project) {
    graph::Node *n = project->default_camera;
    return graph::node_as<nodes::Node_Camera>(n);
}

// The first min(length, 5) bytes compared as unsigned values; equal prefixes: the shorter
// text is the smaller. An empty version counts as older than anything.
bool version_older_than(std::string_view version, std::string_view reference) {
    if (version.empty()) return true;
    // Worked through: "1.0.9" against "1.1.0" differs at the third byte, '0' below '1', and is
    // older. "1.1" against "1.1.0" compares three equal bytes and goes on to the length test
    // below.
    const usize n = std::min<usize>(std::min(version.size(), reference.size()), 5);
    for (usize i = 0; i < n; i++) {
        const u8 a = u8(version[i]), b = u8(reference[i]);
        if (a != b) return a < b;
    }
    return version.size() < reference.size() && n == version.size();
}

// Changes the nodes in place and must run once per loaded graph: a second run would divide the
// advection offsets again. The version check in load_project_internal guards that, since a save
// writes the version it is given with the migrated values.
void migrate_before_1_1_0(graph::Context *graph) {
    for (graph::Node *node : graph->nodes) {
        if (graph::node_is<nodes::Node_Collider>(node)) {
            auto *c = graph::node_cast<nodes::Node_Collider>(node);
            // A collider that was active but had collisions switched off becomes inactive;
            // do_collisions itself keeps its value.
            if (c->collider_active && !c->do_collisions) c->collider_active = false;
            c->velocity_transfer = 100;
        } else if (graph::node_is<nodes::Node_Simulation>(node)) {
            auto *s = graph::node_cast<nodes::Node_Simulation>(node);
            // Without adv_mode the advanced values are derived anew from the master controls: a
            // master_flame of 0 gives a cooling of 50, 50 gives 27.5 and 100 gives 5; a master
            // dissipation of 10 gives 9.5. With adv_mode on, the stored values stand.
            if (!s->adv_mode) {
                s->adv_parameters.temperature_cooling = s->master_flame * -0.01 * 45 + 50;
                s->adv_parameters.smoke_dissipation_rate = 0.95 * s->master_smoke_dissipation;
            }
            s->projection_controls.sor_iterations = 1;
            s->projection_controls.smooth_omega = 100;
            s->projection_controls.solve_omega = 100;
            s->projection_controls.sor_omega = 100;
            // Rescales each component by the node's own voxel size: at a voxel_size of 0.5 the
            // divisor is 30, so an offset of 60 becomes 2.
            for (f64 &c : s->advection_offset) c /= s->voxel_size * 60;
        }
    }
}

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Run for documents that lack the post_parameter_randomization entry. It adds a randomization to
// each parameter whose label contains the word "seed" and which has no override yet.
void randomize_seed_parameters(graph::Context *graph) {
    for (graph::Node *node : graph->nodes) {
        for (i64 i = 0; i < node->info->parameter_count; i++) {
            std::string_view label;
            // A label set on this node takes precedence over the one from the parameter's
            // description. With neither, the label stays empty and label_names_seed rejects it.
            if (auto it = node->parameter_label_overrides.find(i); it != node->parameter_label_overrides.end())
                label = it->second;
            else if (const graph::Parameter_Info *info = graph::get_parameter_info(node, i))
                label = info->label;
            if (!label_names_seed(label)) continue;
            // A parameter that already has an override, of whatever kind, keeps it.
            if (graph::get_parameter_override(node, i) != graph::Parameter_Override_Kind::None) continue;
            (void)graph::add_parameter_randomization(node, i);
        }
    }
}

}  // namespace

// Looks for "seed" as a word of its own, whatever its case: a match with an ASCII letter directly
// before or after it does not count. "Noise Seed" and "seed_2" pass, "Seeds" and "reseed" do not.
bool label_names_seed(std::string_view label) {
    std::string lower(label);
    for (char &c : lower)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    // A rejected match moves the search on instead of ending it: in "reseed seed" the match at 2
    // has a letter before it, the one at 7 passes.
    for (usize at = lower.find("seed"); at != std::string::npos; at = lower.find("seed", at + 1)) {
        const bool before = at > 0 && is_ascii_letter(lower[at - 1]);
        const bool after = at + 4 < lower.size() && is_ascii_letter(lower[at + 4]);
        if (!before && !after) return true;
    }
    return false;
}

bool project_version_older_than(std::string_view version, std::string_view reference) {
    return version_older_than(version, reference);
}

// --- writing ---

void serialize_project(serialize::Writer *w, Project *project, std::string_view version,
                       std::string_view recovered_from) {
    core::log_info("write graph context");
    // The graph goes first and everything else follows in serialize_project_after_graph. That
    // split lets project_image_after_snapshot append the second half to a snapshot that already
    // holds the graph.
    serialize::write_graph_context(w, project->graph);
    serialize_project_after_graph(w, project, version, recovered_from);
}

void serialize_project_after_graph(serialize::Writer *w, Project *project, std::string_view version,
                                   std::string_view recovered_from) {
    // The function runs once to count and once to write, and has to make the same calls in the
    // same order both times, or the space counted would not fit what is written. Only the writing
    // pass has final places, so only it fills in the header.
    const bool writing = w->state == serialize::Writer_State::Writing;
    std::string tags;
    // Joined with single blanks, "smoke" and "fire" giving "smoke fire". The load splits at
    // blanks, so a tag must not contain one if it is to come back whole.
    for (usize i = 0; i < project->tags.size(); i++) {
        if (i) tags += ' ';
        tags += project->tags[i];
    }
    const serialize::String tag_ref = serialize::write_string(w, tags);
    if (writing) w->header.tags = tag_ref;

    core::log_info("write metadata");
    Entry_List list;
    list.entries.reserve(64);
    // The load reads this into file_version, which decides whether the document is migrated.
    list.add("fumoraxy_version", version);
    core::log_info("write project settings");
    add_struct_entries(&list, project->settings, "project.");

    if (nodes::Node_Camera *camera = default_camera_of(project)) {
        const std::string_view prefix = "default-camera.";
        auto add_camera_value = [&](std::string_view name, graph::Metadata_Entry_Value value) {
            list.add(core::format("%s%s", prefix, name), value);
        };
        add_camera_value("position", std::array<f64, 3>(camera->exposed.position));
        add_camera_value("yaw", camera->exposed.yaw);
        add_camera_value("pitch", camera->exposed.pitch);
        add_camera_value("roll", camera->exposed.roll);
        add_camera_value("field_of_view", camera->exposed.field_of_view);
        add_camera_value("orthographic_width", camera->exposed.orthographic_width);
        add_camera_value("distance", camera->distance);
        // Metadata integers are i64, so ids are stored by a cast and cast back to u64 on load,
        // which returns the same bits even for an id above the i64 range.
        add_camera_value("id", i64(camera->node.id));
    }
    // Written even when there is no default camera, unlike the entries above, but the load looks
    // at it only if the project has one.
    list.add("default-camera.current_camera_id", i64(project->current_camera_node_id));
    list.add("current_render_node_id", i64(project->current_render_node_id));
    // The presence of this key is what counts; the load does not look at its value. It says that
    // the seed parameters were already dealt with, so that randomize_seed_parameters does not run
    // on this document again.
    list.add("post_parameter_randomization", true);
    // Kept in a local because the entry below only views these bytes, which must still be there
    // when write_metadata runs.
    const std::vector<u8> variation = variation_exporter::dump_config_to_bytes(variation_exporter::state.config);
    list.add("variation_export_config", std::span<const u8>(variation));
    // An ordinary save passes an empty text and gets no such entry.
    if (!recovered_from.empty()) list.add(std::string(recovered_from_key), recovered_from);

    const serialize::Array<serialize::Metadata_Entry> metadata = serialize::write_metadata(w, list.entries);
    if (writing) w->header.metadata = metadata;

    // The preview: the thumbnail's JPEG bytes, made once when the thumbnail was, so both
    // passes write the same bytes.
    if (project->thumbnail && !project->thumbnail->jpeg.empty()) {
        const Project_Thumbnail &t = *project->thumbnail;
        serialize::Thumbnail_Preview record;
        record.image = serialize::write_bytes(w, t.jpeg);
        record.frame_count = t.frame_count;
        record.frames_per_second = t.frames_per_second;
        record.columns = t.columns;
        record.rows = t.rows;
        record.flipbook = t.flipbook ? 1 : 0;
        // Reserved in both passes so that the counted size includes the record; the bytes are put
        // in only while writing. It comes after the JPEG because the record holds the reference to
        // it.
        const serialize::Array<u8> slot =
            serialize::reserve_pool_array(w, 1, sizeof(serialize::Thumbnail_Preview), 8);
        if (writing) {
            u8 bytes[sizeof record];
            std::memcpy(bytes, &record, sizeof record);
            serialize::put_image_bytes(w, slot.offset, bytes);
            // The count of 1 marks the thumbnail as present: read_thumbnail_record takes a count
            // or an offset of 0 as a document without one.
            w->header.preview = {slot.offset, 1};
        }
    }
    // Set as soon as the project has been serialized, in the counting pass already, so it does not
    // show that a file was written.
    project->file_version = std::string(version);
}

namespace {

// Both passes; *pass_ms (when given) receives the milliseconds of the counting pass and of
// the writing pass. With `stop` the passes ask its stop check and give up (*stopped set).
// *no_memory (when given) is set when memory ran out: to the image's size where that is what
// could not be had, else to -1.
bool project_to_bytes_timed(Project *project, std::string_view version, std::string_view recovered_from,
                            std::vector<u8> *image, f64 *pass_ms, kio::Context *stop = nullptr,
                            bool *stopped = nullptr, i64 give_up_at_ns = 0, i64 *no_memory = nullptr) {
    serialize::Writer w;
    w.data = std::move(*image);  // a reused buffer keeps its pages
    bool ok = false;
    const auto t0 = std::chrono::steady_clock::now();
    // Starts equal to t0, so if the counting pass throws, its time is reported as 0 and all of the
    // time falls to the writing pass.
    auto t1 = t0;
    try {
        serialize::writer_prepare(&w, false);
        w.stop = stop;
        w.give_up_at_ns = give_up_at_ns;
        serialize_project(&w, project, version, recovered_from);
        t1 = std::chrono::steady_clock::now();
        // The second pass runs only if the writer accepts the result of the first; otherwise ok
        // stays false and the image comes back empty.
        if (serialize::writer_start_writing(&w)) {
            serialize_project(&w, project, version, recovered_from);
            ok = serialize::writer_finish_image(&w);
        }
    } catch (const std::bad_alloc &) {
        core::log_error("dump project: out of memory while writing the project image");
        ok = false;
        if (no_memory) *no_memory = -1;
    }
    // Comes after the catch so that a known size replaces the -1 set there.
    if (no_memory && w.refused_bytes != 0) *no_memory = w.refused_bytes;
    serialize::writer_destroy_cache(&w);
    if (pass_ms) {
        pass_ms[0] = milliseconds_between(t0, t1);
        pass_ms[1] = milliseconds_between(t1, std::chrono::steady_clock::now());
    }
    if (stopped) *stopped = w.stopped;
    *image = std::move(w.data);
    // Empties the buffer but keeps its storage, so a caller never gets half an image and can still
    // pass the same buffer to the next call.
    if (!ok) image->clear();
    return ok;
}

// What a write of a made image came to.
enum class Write_Outcome : u8 { Written, Failed, Stopped };

// The bytes a save writes between two questions of its stop check, as a load reads them.
constexpr usize SAVE_STOP_PIECE = serialize::READ_STOP_PIECE;

// The replacing write of a made image (kio::write_entire_file_replacing). With `ask_stop` the
// bytes go a piece of SAVE_STOP_PIECE at a time, the file system's stop check asked before each
// and once more before the commit: once it says yes the new file is abandoned and the old one
// stays as it was. *failure gets the reason of a failure.
Write_Outcome write_project_image(kio::Context *fs, std::span<const u8> image, std::string_view path, bool ask_stop,
                                  std::string *failure) {
    // The path of the recovery files: one call that asks no stop check.
    if (!ask_stop) {
        int error = 0;
        if (kio::write_entire_file_replacing(fs, path, image, &error)) return Write_Outcome::Written;
        *failure = kio::write_failure_text(path, error);
        return Write_Outcome::Failed;
    }
    kio::Replacement r;
    if (!kio::begin_replacement(fs, path, kio::Cache_Policy{}, &r)) {
        *failure = kio::write_failure_text(path, r.error);
        return Write_Outcome::Failed;
    }
    bool written = kio::stream_write_all(r.stream, {});
    for (usize done = 0, piece = 0; written; done += piece) {
        // Asked ahead of the size test below, which is what gives the last question before the
        // commit. An image of two and a half pieces is asked about four times: before each of its
        // three writes and once when done has reached the size.
        if (kio::stop_requested(fs)) {
            kio::abandon_replacement(&r);
            return Write_Outcome::Stopped;
        }
        if (done == image.size()) break;
        piece = std::min(SAVE_STOP_PIECE, image.size() - done);
        written = kio::stream_write(r.stream, image.data() + done, piece);
    }
    if (!written) {
        // The reason is taken from the stream before the replacement is abandoned, for the failure
        // text below.
        r.error = kio::stream_error(r.stream);
        kio::abandon_replacement(&r);
    }
    // After a failed write the commit is not attempted, so the old file stays in place.
    if (written && kio::commit_replacement(&r)) return Write_Outcome::Written;
    *failure = kio::write_failure_text(path, r.error);
    return Write_Outcome::Failed;
}

// A save (ask_stop) gives up at a stop, logged as such, with the file left as it was.
bool dump_project_internal(kio::Context *fs, Project *project, std::string_view path, std::string_view recovered_from,
                           bool ask_stop, std::string *failure) {
    core::log_info("dump project");
    std::vector<u8> image;
    f64 pass_ms[2] = {};
    bool serialization_stopped = false;
    i64 no_memory = 0;
    // Only a save hands its file system on as the stop check. A recovery file passes null, and its
    // serialization is not interrupted.
    const bool made = project_to_bytes_timed(project, app_version_text(), recovered_from, &image, pass_ms,
                                             ask_stop ? fs : nullptr, &serialization_stopped, 0, &no_memory);
    const auto t2 = std::chrono::steady_clock::now();
    std::string reason;
    const Write_Outcome outcome =
        made ? write_project_image(fs, image, path, ask_stop, &reason) : Write_Outcome::Failed;
    const bool stopped = serialization_stopped || outcome == Write_Outcome::Stopped;
    // Tested before the memory cases, so that an image missing because of a stop is logged as a
    // stop and not as an error. Of the rest, a positive no_memory is the size that was refused and
    // a negative one means the size is not known.
    if (stopped) reason = core::format("the save of %v was stopped and the file is left as it was", path);
    else if (!made && no_memory > 0)
        reason = core::format("the project image could not be made for %v: there was no memory for its %d bytes", path,
                              no_memory);
    else if (!made && no_memory < 0)
        reason = core::format("the project image could not be made for %v: the memory it needed could not be had",
                              path);
    else if (!made) reason = core::format("the project image could not be made for %v", path);
    const bool ok = outcome == Write_Outcome::Written;
    if (stopped) core::log_info("dump project: %v", reason);
    else if (!ok) core::log_error("dump project: %v", reason);
    // Assigned on success too, where the reason is empty, so text from an earlier attempt does not
    // linger.
    if (failure) *failure = reason;
    core::log_info("time to save project: serialization (%.3f ms + %.3f ms); write file %.3f ms", pass_ms[0],
                   pass_ms[1], milliseconds_between(t2, std::chrono::steady_clock::now()));
    return ok;
}

}  // namespace

// Reuses the storage of *image and leaves it empty when it returns false.
bool project_to_bytes(Project *project, std::string_view version, std::vector<u8> *image,
                      std::string_view recovered_from, i64 give_up_at_ns) {
    return project_to_bytes_timed(project, version, recovered_from, image, nullptr, nullptr, nullptr, give_up_at_ns);
}

// Makes the project image without writing the graph again: the writer that made the snapshot goes
// on behind it and adds the tags, metadata and thumbnail.
bool project_image_after_snapshot(Project *project, std::string_view version, std::string_view recovered_from,
                                  serialize::Writer *snapshot_writer, std::span<const u8> snapshot,
                                  serialize::Continued_Image *image) {
    serialize::Writer *w = snapshot_writer;
    // The writer must still hold its state and its string table, and the snapshot must have the
    // size that writer recorded. When one of these fails, the writer and *image are left untouched
    // and the image has to be made the long way, by project_to_bytes.
    if (!w->kept || w->skip_string_cache || snapshot.size() != w->header.total_size) return false;
    bool ok = false;
    try {
        serialize::writer_continue(w, snapshot);
        serialize_project_after_graph(w, project, version, recovered_from);
        // The same two passes as in project_to_bytes_timed, each leaving out the graph, which the
        // snapshot already holds.
        if (serialize::writer_start_continued_writing(w)) {
            serialize_project_after_graph(w, project, version, recovered_from);
            ok = serialize::writer_finish_continued_image(w, image);
        }
    } catch (const std::bad_alloc &) {
        core::log_error("dump project: out of memory while writing the project image");
        ok = false;
    }
    // The writer has served: its image is not continued twice.
    serialize::writer_destroy_cache(w);
    w->kept = false;
    if (!ok) *image = {};
    return ok;
}

bool dump_project(kio::Context *fs, Project *project, std::string_view path, std::string *failure) {
    return dump_project_internal(fs, project, path, {}, true, failure);
}

// Records the project's own path as the origin, which the load puts into recovered_from; a project
// with an empty path gets no such entry. The reason of a failure goes only to the log.
bool dump_recovery_file(kio::Context *fs, Project *project, std::string_view path) {
    return dump_project_internal(fs, project, path, project->path, false, nullptr);
}

// --- reading ---

void assign_value(std::span<const graph::Metadata_Entry> entries, Project_Settings *settings, std::string_view prefix) {
    assign_struct(entries, *settings, prefix);
}

// An empty result has two meanings, told apart by *why: empty text means the document has no
// thumbnail, a filled one that its record was refused.
std::optional<Project_Thumbnail> read_thumbnail_record(const serialize::Reader *reader, std::string *why) {
    // Taken only when the record and its image lie wholly inside the document and it has at
    // least one column and row.
    why->clear();
    const serialize::Section preview = reader->header.preview;
    if (preview.count == 0 || preview.offset == 0) return std::nullopt;
    const u64 size = reader->data.size();
    serialize::Thumbnail_Preview record;
    if (u64(preview.offset) + sizeof record > size) {
        *why = "the thumbnail record lies outside the document";
        return std::nullopt;
    }
    // Copied out byte by byte, so the record's place in the document need not be aligned for its
    // type.
    std::memcpy(&record, reader->data.data() + preview.offset, sizeof record);
    const u64 image_end = u64(record.image.offset) + u64(record.image.length);
    const std::span<const u8> jpeg = serialize::read_bytes(reader, record.image);
    // With a document of 1000 bytes, an image at 900 of length 200 ends at 1100 and is refused.
    // The length that read_bytes returned has to agree with the record as well.
    if (record.columns == 0 || record.rows == 0 || record.image.length == 0 || image_end > size ||
        jpeg.size() != record.image.length) {
        *why = "the thumbnail record is damaged";
        return std::nullopt;
    }
    Project_Thumbnail t;
    t.jpeg.assign(jpeg.begin(), jpeg.end());
    t.frame_count = record.frame_count;
    t.frames_per_second = record.frames_per_second;
    t.columns = record.columns;
    t.rows = record.rows;
    // Only the lowest bit is looked at, the one the writer sets.
    t.flipbook = (record.flipbook & 1) != 0;
    return t;
}

// The order matters: graph, settings, tags and metadata, camera, thumbnail, then the migrations,
// the bounds and the first snapshot, so that the history begins with the finished state. *result
// is set only at the very end and stays null on every error; on success the project belongs to the
// caller.
serialize::Reader_Error load_project_internal(const serialize::Reader *reader, const Project_Load_Options &options,
                                              std::string *message, Project **result) {
    *result = nullptr;
    core::log_info("load project");
    // This configuration is shared by the whole process, not held by the project. Resetting it
    // keeps the previous project's values out of a document that has no entry of its own; it is
    // reset even if the load then fails.
    variation_exporter::reset_config(&variation_exporter::state.config);

    graph::Context *graph = nullptr;
    const serialize::Reader_Error e = serialize::reader_to_graph_context(reader, options.registry, {0, 0}, message, &graph);
    // A reader that reports no error but yields no graph counts as invalid data.
    if (e != serialize::Reader_Error::None || !graph) return e != serialize::Reader_Error::None ? e : serialize::Reader_Error::Invalid_Data;
    Project *project = new_project_with_graph(graph, options.play_on_load, options.max_undo_history);

    std::vector<graph::Metadata_Entry> entries;
    serialize::read_metadata(reader, reader->header.metadata, &entries);
    assign_value(entries, &project->settings, "project.");

    // Tags: one string, pieces separated by single blanks.
    const std::string_view tags = serialize::read_string(reader, reader->header.tags);
    // Empty pieces are skipped: "a  b" with two blanks gives "a" and "b". Without the test on end
    // a doubled blank would add an empty tag.
    for (usize start = 0; start < tags.size();) {
        usize end = tags.find(' ', start);
        if (end == std::string_view::npos) end = tags.size();
        if (end > start) project->tags.emplace_back(tags.substr(start, end - start));
        start = end + 1;
    }

    bool post_parameter_randomization = false;
    for (const graph::Metadata_Entry &m : entries) {
        if (m.key == "fumoraxy_version") {
            if (const auto *v = std::get_if<std::string_view>(&m.value)) project->file_version = std::string(*v);
            else core::log_error("load project: fumoraxy_version is not a string; ignored");
        } else if (m.key == "current_render_node_id") {
            // An entry of the wrong type is logged and passed over, here and in the neighbouring
            // branches; it does not fail the load.
            if (const auto *v = std::get_if<i64>(&m.value)) project->current_render_node_id = u64(*v);
            else core::log_error("load project: current_render_node_id is not an integer; ignored");
        } else if (m.key == "post_parameter_randomization") {
            post_parameter_randomization = true;
        } else if (m.key == "variation_export_config") {
            if (const auto *v = std::get_if<std::span<const u8>>(&m.value))
                (void)variation_exporter::load_config(&variation_exporter::state.config, *v);
            else core::log_error("load project: variation_export_config is not a byte array; ignored");
        } else if (m.key == recovered_from_key) {
            if (const auto *v = std::get_if<std::string_view>(&m.value)) project->recovered_from = std::string(*v);
            else core::log_error("load project: %v is not a string; ignored", recovered_from_key);
        }
    }

    if (nodes::Node_Camera *camera = default_camera_of(project)) {
        i64 camera_id = 0, current_camera_id = 0;
        for (const graph::Metadata_Entry &m : entries) {
            if (!m.key.starts_with("default-camera.")) continue;
            // 15 is the length of "default-camera.".
            const std::string_view name = m.key.substr(15);
            auto take_f64 = [&](f64 *field) {
                if (const auto *v = std::get_if<f64>(&m.value)) *field = *v;
            };
            if (name == "position") {
                if (const auto *v = std::get_if<std::array<f64, 3>>(&m.value)) camera->exposed.position = *v;
            } else if (name == "yaw") take_f64(&camera->exposed.yaw);
            else if (name == "pitch") take_f64(&camera->exposed.pitch);
            else if (name == "roll") take_f64(&camera->exposed.roll);
            else if (name == "field_of_view") take_f64(&camera->exposed.field_of_view);
            else if (name == "orthographic_width") take_f64(&camera->exposed.orthographic_width);
            else if (name == "distance") take_f64(&camera->distance);
            else if (name == "id") {
                if (const auto *v = std::get_if<i64>(&m.value)) camera_id = *v;
            } else if (name == "current_camera_id") {
                if (const auto *v = std::get_if<i64>(&m.value)) current_camera_id = *v;
            }
        }
        // The ids are collected in the loop and applied here; 0 stands for an id that was not in
        // the document and leaves the existing one alone.
        if (camera_id != 0) camera->node.id = u64(camera_id);
        if (current_camera_id != 0) project->current_camera_node_id = u64(current_camera_id);
        // Called once, after all the camera's values are in place; a node type may come without an
        // update function.
        if (camera->node.vtable && camera->node.vtable->update) camera->node.vtable->update(&camera->node);
    }

    std::string why;
    if (std::optional<Project_Thumbnail> t = read_thumbnail_record(reader, &why))
        project->thumbnail = std::move(t);
    else if (!why.empty())
        core::log_error("load project: %v; no thumbnail", why);

    // Has to follow the metadata loop, which sets file_version, and the settling of the node
    // values that the migration reads.
    if (version_older_than(project->file_version, "1.1.0")) migrate_before_1_1_0(project->graph);
    if (!post_parameter_randomization) randomize_seed_parameters(project->graph);
    // The reader widened the bounds to the values it read; the migrations since derive values of
    // their own (a dissipation rate from its master control, say), which the bounds must hold
    // as well. Widened here, after the last value the load sets, the project a load leaves is
    // one the frame checks leave as it is, and its save one that loads and saves to itself.
    for (graph::Node *node : project->graph->nodes) graph::widen_bounds_to_values(node);

    // The history starts with the loaded state and nothing unsaved. Its first snapshot writes the
    // whole graph again: a process asked to end meanwhile keeps nothing of the load.
    undo::context_destroy(&project->undo);
    undo::context_init(&project->undo, options.max_undo_history);
    serialize::Writer kept;
    // A failed first snapshot does not by itself fail the load: without a requested stop the
    // project is handed out with an empty history. Only a stop deletes it, together with what was
    // loaded so far.
    if (!undo::commit(&project->undo, project->graph, reader->stop, 0, options.keep_continuation ? &kept : nullptr) &&
        reader->stop && kio::stop_requested(reader->stop)) {
        delete_project(project);
        return serialize::Reader_Error::Stopped;
    }
    // With both counts equal, has_unsaved_changes is false until the next commit or undo step.
    project->saved_change_count = project->undo.change_count;
    *result = project;
    return serialize::Reader_Error::None;
}

namespace {

// reader_init_from_bytes with the stop check of `stop`, then load_project_internal.
serialize::Reader_Error load_project_image(std::span<const u8> bytes, kio::Context *stop,
                                           const Project_Load_Options &options, std::string *message,
                                           Project **result) {
    *result = nullptr;
    serialize::Reader reader;
    const serialize::Reader_Error e = serialize::reader_init_from_bytes(&reader, bytes, stop);
    if (e != serialize::Reader_Error::None) {
        // The caller may pass no message. The reader is given up here, so its text can be moved
        // out.
        if (message) *message = std::move(reader.damage);
        return e;
    }
    return load_project_internal(&reader, options, message, result);
}

}  // namespace

// Passes no stop check, so this load runs to its end; the one from a file below can be stopped
// while parsing too.
serialize::Reader_Error load_project_from_bytes(std::span<const u8> bytes, const Project_Load_Options &options,
                                                std::string *message, Project **result) {
    return load_project_image(bytes, nullptr, options, message, result);
}

serialize::Reader_Error load_project_from_file(kio::Context *fs, std::string_view path,
                                               const Project_Load_Options &options, std::string *message,
                                               Project **result) {
    *result = nullptr;
    // These bytes are gone when the function returns, so whatever the project keeps of the
    // document must have been copied by then.
    std::vector<u8> bytes;
    if (serialize::Reader_Error e = serialize::read_image_file(fs, path, &bytes, message);
        e != serialize::Reader_Error::None)
        return e;
    return load_project_image(bytes, fs, options, message, result);
}

}  // namespace main
