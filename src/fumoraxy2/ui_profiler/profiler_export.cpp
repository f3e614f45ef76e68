// The profiler window's JSON export: the shown frame's counters and, per thread, its zone tree
// in the CPU and the GPU view, tab-indented, one member per line.
#include "fumoraxy2/ui_profiler/ui_profiler.h"

#include "core/format.h"
#include "core/log.h"
#include "fumoraxy2/export_simulation/export_simulation.h"
#include "kio/kio.h"
#include "kio/process.h"
#include "kui/kprofiler/kprofiler.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <limits>
#include <span>
#include <vector>

namespace main {

namespace kp = kprofiler;

namespace {

void tabs(std::string *out, i32 n) { out->append(usize(std::max(n, 0)), '\t'); }

void append_int(std::string *out, i64 v) {
    char number[24];
    const auto r = std::to_chars(number, number + sizeof number, v);
    out->append(number, r.ptr);
}

// Milliseconds with three decimals, as printf's "%.3f" writes them.
void append_ms(std::string *out, i64 ns) {
    char number[64];
    const auto r = std::to_chars(number, number + sizeof number, profiler_ms(ns), std::chars_format::fixed, 3);
    out->append(number, r.ptr);
}

// A JSON string: quotes, backslashes and control characters escaped; bytes that are not UTF-8
// become U+FFFD so the file always parses.
void append_json_string(std::string *out, std::string_view s) {
    // Text with bytes above 127 goes through the JSON library, which checks and mends its UTF-8.
    if (std::any_of(s.begin(), s.end(), [](char c) { return u8(c) >= 0x80; })) {
        *out += nlohmann::json(std::string(s)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        return;
    }
    // ASCII in one pass, with the library's escapes: the short forms, else \u00xx.
    static constexpr char hex[] = "0123456789abcdef";
    *out += '"';
    usize run = 0;
    for (usize i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (u8(c) >= 0x20 && c != '"' && c != '\\') continue;
        out->append(s.data() + run, i - run);
        run = i + 1;
        switch (c) {
        case '"': *out += "\\\""; break;
        case '\\': *out += "\\\\"; break;
        case '\b': *out += "\\b"; break;
        case '\f': *out += "\\f"; break;
        case '\n': *out += "\\n"; break;
        case '\r': *out += "\\r"; break;
        case '\t': *out += "\\t"; break;
        default: {
            const char u[] = {'\\', 'u', '0', '0', hex[(u8(c) >> 4) & 15], hex[u8(c) & 15]};
            out->append(u, sizeof u);
        }
        }
    }
    out->append(s.data() + run, s.size() - run);
    *out += '"';
}

void member_key(std::string *out, i32 indent, std::string_view key) {
    tabs(out, indent);
    *out += '"';
    *out += key;
    *out += "\": ";
}

void member_string(std::string *out, i32 indent, std::string_view key, std::string_view value, bool comma) {
    member_key(out, indent, key);
    append_json_string(out, value);
    *out += comma ? ",\n" : "\n";
}

void member_ms(std::string *out, i32 indent, std::string_view key, i64 ns) {
    member_key(out, indent, key);
    append_ms(out, ns);
    *out += ",\n";
}

void member_int(std::string *out, i32 indent, std::string_view key, i64 v) {
    member_key(out, indent, key);
    append_int(out, v);
    *out += ",\n";
}

// One walk of the subtree before it is written: GPU times read where they are ready, and each
// node's span over the view's zones (the view's times of its own kind of zone and of every
// descendant), in the order the writer visits the nodes.
Profiler_Time_Range collect_ranges(kp::Profile_Node *node, bool gpu, std::vector<Profiler_Time_Range> *ranges) {
    kp::resolve_node_gpu_time(node);
    const usize at = ranges->size();
    Profiler_Time_Range r{std::numeric_limits<i64>::max(), std::numeric_limits<i64>::min()};
    if (node->kind == u32(gpu))
        r = gpu ? Profiler_Time_Range{node->gpu_begin, node->gpu_end} : Profiler_Time_Range{node->start, node->end};
    ranges->push_back(r);
    for (kp::Profile_Node *c = node->first_child; c; c = c->next_sibling) {
        const Profiler_Time_Range cr = collect_ranges(c, gpu, ranges);
        r.start = std::min(r.start, cr.start);
        r.end = std::max(r.end, cr.end);
    }
    (*ranges)[at] = r;
    return r;
}

struct Node_Writer {
    std::string *out;
    i64 view;
    std::span<const Profiler_Time_Range> ranges;
    usize next = 0;
};

void write_node(Node_Writer *w, kp::Profile_Node *node, i32 depth, bool first) {
    std::string *out = w->out;
    const i32 s = depth + 1, l = depth + 2;
    if (!first) tabs(out, depth);
    *out += "{\n";
    member_string(out, s, "event", node->event.name(), true);
    member_string(out, s, "kind", w->view == 0 ? "cpu" : "gpu", true);
    // An empty or reversed range counts as 0.
    const Profiler_Time_Range range = w->ranges[w->next++];
    member_ms(out, s, "elapsed_ms", range.end > range.start ? range.end - range.start : 0);
    const auto it = profiler_history.find(node->node_id);
    const Profiler_Node_History *history = it == profiler_history.end() ? nullptr : &it->second;
    if (node->kind == 1) {
        const Profiler_Stats st = profiler_stats(history, true);
        member_ms(out, s, "gpu_ms", node->gpu_duration);
        member_ms(out, s, "gpu_mean_ms", st.mean);
        member_ms(out, s, "gpu_stddev_ms", st.deviation);
    }
    if (node->kind <= 1) {
        const Profiler_Stats st = profiler_stats(history, false);
        member_ms(out, s, "cpu_ms", node->duration);
        member_ms(out, s, "cpu_mean_ms", st.mean);
        member_ms(out, s, "cpu_stddev_ms", st.deviation);
    }
    tabs(out, s);
    *out += "\"location\": {\n";
    member_string(out, l, "file_path", node->event.file ? node->event.file : "", true);
    member_int(out, l, "line", node->event.line);
    member_int(out, l, "column", node->event.column);
    member_string(out, l, "procedure", node->event.procedure ? node->event.procedure : "", false);
    tabs(out, s);
    *out += "},\n";
    tabs(out, s);
    *out += "\"children\": [\n";
    for (kp::Profile_Node *c = node->first_child; c; c = c->next_sibling) {
        write_node(w, c, depth + 2, false);
        *out += c->next_sibling ? ",\n" : "\n";
    }
    tabs(out, s);
    *out += "]\n";
    tabs(out, depth);
    *out += "}";
}

}  // namespace

std::string profiler_json_file_name(i64 unix_ms) { return core::format("profiler-fumoraxy-utms-%d.json", unix_ms); }

void profiler_write_node_json(std::string *out, kp::Profile_Node *node, i64 view, i32 depth, bool first) {
    std::vector<Profiler_Time_Range> ranges;
    (void)collect_ranges(node, view != 0, &ranges);
    // About 450 bytes a zone at this depth; one reservation for the whole tree.
    out->reserve(out->size() + ranges.size() * 512);
    Node_Writer w{out, view, ranges};
    write_node(&w, node, depth, first);
}

std::string profiler_frame_json(const kp::History_Frame &frame, u8 flags) {
    std::string out;
    const i64 created = i64(kp::timestamps_allocated()), expired = i64(kp::timestamps_free());
    out += "{\n";
    out += core::format("\t\"estimated_cpu_ms\": %.3f,\n", profiler_ms(frame.frame_duration));
    out += core::format("\t\"opengl_timestamp_query_used\": %d,\n", created - expired);
    out += core::format("\t\"opengl_timestamp_query_created\": %d,\n", created);
    out += core::format("\t\"opengl_timestamp_query_expired\": %d,\n", expired);
    out += "\t\"threads\": [\n";
    for (kp::Thread_Root *t = frame.roots; t; t = t->next) {
        out += "\t\t{\n";
        out += core::format("\t\t\t\"id\": %d", t->thread ? t->thread->thread_id : 0u);
        // Each tree the flags ask for; the comma goes before a member, so any set stays valid.
        for (i64 view = 0; view < 2; ++view) {
            if (!(flags & (view == 0 ? PROFILER_EXPORT_CPU : PROFILER_EXPORT_GPU))) continue;
            out += view == 0 ? ",\n\t\t\t\"cpu\": " : ",\n\t\t\t\"gpu\": ";
            profiler_write_node_json(&out, &t->root, view, 3, true);
        }
        out += t->next ? "\n\t\t},\n" : "\n\t\t}\n";
    }
    out += "\t]\n";
    out += "}\n";
    return out;
}

bool profiler_export_to_json(kio::Context *fs, std::string_view path, u8 flags, std::string *written) {
    written->clear();
    if (!fs) return false;
    // 1. The frame the window shows.
    const u32 slot = select_profile_frame(kp::displayed_slot(), kp::oldest_slot(), profiler_viewing_frame_offset);
    const kp::History_Frame &frame = kp::frame_at(slot);
    if (frame.frame_number == 0) return false;
    // 2. The path.
    const std::string file = path.empty() ? profiler_json_file_name(core::wall_clock_ns() / 1'000'000) : std::string(path);
    core::log_info("Exporting profiler information for frame to %q", file);
    // 3.-4. The whole document, then one write.
    const std::string json = profiler_frame_json(frame, flags);
    if (int error = 0; !kio::write_entire_file_replacing(fs, file, json, &error)) {
        core::log_error("%v", kio::write_failure_text(file, error));
        return false;
    }
    *written = file;
    return true;
}

void report_profiler_export(kio::Context *fs, u8 flags) {
    std::string written;
    if (profiler_export_to_json(fs, "", flags, &written))
        show_dialog({.title = "Export to JSON Success",
                     .message = core::format("Export to JSON Successful, Path: %q", written),
                     .icon = "popup_success",
                     .buttons = {"OK"}});
    else
        show_dialog({.title = "Export to JSON Error",
                     .message = "Failed to export to JSON",
                     .icon = "popup_error",
                     .buttons = {"OK"}});
}

void open_zone_in_editor(kio::Context *fs, std::string_view editor, const kp::Event &zone) {
    if (editor.empty()) {
        core::log_warning("No code editor is set: the zone's source is not opened.");
        return;
    }
    const std::string command[] = {std::string(editor), core::format("%s:%d", zone.file ? zone.file : "", zone.line)};
    kio::Process *none = nullptr;
    if (!kio::process_spawn(fs, command, {}, kio::Process_Flag::INHERIT_ENVIRONMENT | kio::Process_Flag::DETACHED, "", &none))
        core::log_warning("The code editor %q could not be started.", editor);
}

}  // namespace main
