#include "core/log.h"
#include "fumoraxy2/project/project.h"
#include "fumoraxy2/serialize/serialize.h"
#include "graph/graph.h"

#include <algorithm>
#include <memory>
#include <cstddef>
#include <cstring>

namespace undo {

using core::usize;

std::span<const core::u8> entry_bytes(const Entry &entry) {
    return entry.data ? std::span<const core::u8>(*entry.data) : std::span<const core::u8>();
}

namespace {

core::u32 document_hash(std::span<const core::u8> data) {
    core::u32 hash = 0;
    if (data.size() >= offsetof(serialize::File_Header, hash) + sizeof hash)
        std::memcpy(&hash, data.data() + offsetof(serialize::File_Header, hash), sizeof hash);
    return hash;
}

// What the entry holds: its document and the places of its strings.
core::i64 entry_size(const Entry &entry) {
    const usize strings = entry.continuation ? entry.continuation->strings.size() * sizeof(serialize::String) : 0;
    return core::i64(entry_bytes(entry).size() + strings);
}

void delete_entries(Context *ctx, usize from, usize to) {
    for (usize i = from; i < to; ++i) ctx->total_bytes -= entry_size(ctx->entries[i]);
    ctx->entries.erase(ctx->entries.begin() + core::i64(from), ctx->entries.begin() + core::i64(to));
}

}  // namespace

void context_init(Context *ctx, core::i64 max_entries) {
    *ctx = Context{};
    ctx->max_entries = max_entries;
    ctx->entries.reserve(usize(max_entries) + 1);
}

void context_destroy(Context *ctx) {
    delete_entries(ctx, 0, ctx->entries.size());
    ctx->entries.shrink_to_fit();
    ctx->index = -1;
}

bool commit(Context *ctx, graph::Context *graph, kio::Context *stop, core::i64 give_up_at_ns,
            serialize::Writer *kept) {
    if (kept) *kept = serialize::Writer{};
    if (ctx->held) return false;
    std::vector<core::u8> data;
    // Strings shared, as the project file writes the graph.
    if (!serialize::graph_context_to_bytes(graph, false, &data, stop, give_up_at_ns, kept, &ctx->refused_bytes) ||
        data.empty()) {
        core::log_debug("commit: failed");
        return false;
    }
    Entry entry;
    entry.hash = document_hash(data);
    const core::i64 count = core::i64(ctx->entries.size());
    if (ctx->index >= 0 && ctx->index < count) {
        // Equal hashes are confirmed on the bytes, so a collision does not lose a step.
        const Entry &current = ctx->entries[usize(ctx->index)];
        if (current.hash == entry.hash && std::ranges::equal(entry_bytes(current), data)) {
            if (kept) *kept = serialize::Writer{};
            return false;
        }
    }
    entry.data = std::make_shared<const std::vector<core::u8>>(std::move(data));
    // Without one the recovery file's bytes of the entry are made by serializing the project.
    if (kept && kept->kept) {
        try {
            auto continuation = std::make_shared<serialize::Image_Continuation>();
            if (serialize::writer_keep_continuation(kept, continuation.get())) entry.continuation = std::move(continuation);
        } catch (const std::bad_alloc &) {
            core::log_warning("commit: no memory to keep the snapshot's string table");
        }
    }
    ctx->total_bytes += entry_size(entry);
    core::i64 n = std::min(ctx->index + 1, count);
    delete_entries(ctx, usize(n), ctx->entries.size());
    if (n > ctx->max_entries) {
        delete_entries(ctx, 0, usize(n - ctx->max_entries));
        n = ctx->max_entries;
    }
    ctx->entries.push_back(std::move(entry));
    ctx->index = core::i64(ctx->entries.size()) - 1;
    ctx->change_count += 1;
    return true;
}

bool snapshot_pending(const Context *ctx, core::f64 now, core::f64 settle) {
    return ctx->last_input_time > ctx->last_commit_time && ctx->last_input_time + settle <= now;
}

}  // namespace undo

namespace main {

bool has_unsaved_changes(const Project *project) {
    return project->undo.change_count != project->saved_change_count;
}

void mark_as_unsaved(Project *project) {
    // The history's change count starts at 0 and undo never takes it below its first entry's,
    // so no state of it is the saved one.
    project->saved_change_count = -1;
}

bool check_unsaved_changes(Project *project, core::i64 give_up_at_ns, serialize::Writer *kept) {
    // A snapshot equal to the current entry adds nothing, so this costs one serialisation. A
    // project without a first snapshot (a new one) has nothing to compare with and is left as
    // the frame leaves it; so is one without input since its last snapshot (a command-line
    // export, whose evaluation alone is no edit).
    undo::Context &undo = project->undo;
    if (project->graph && !undo.entries.empty() && undo::snapshot_pending(&undo, undo.last_input_time, 0))
        (void)undo::commit(&undo, project->graph, nullptr, give_up_at_ns, kept);
    else if (kept)
        *kept = serialize::Writer{};
    return has_unsaved_changes(project);
}

bool undo_redo(Project *project, i64 delta) {
    undo::Context *ctx = &project->undo;
    const i64 i = ctx->index + delta;
    if (ctx->held || i < 0 || i >= i64(ctx->entries.size()) || !project->graph) return false;
    const u64 id = project->graph->id;
    const u64 active = project->graph->active_node_id;
    const undo::Entry &entry = ctx->entries[usize(i)];
    if (undo::entry_bytes(entry).empty()) {
        core::log_error("empty undo entry");
        return false;
    }
    serialize::Reader reader;
    if (serialize::reader_init_from_bytes(&reader, undo::entry_bytes(entry)) != serialize::Reader_Error::None) {
        core::log_error("failed to serialize.reader_init_from_bytes");
        return false;
    }
    core::log_debug("serialize.reader_to_graph_context");
    graph::Context *rebuilt = nullptr;
    if (serialize::reader_to_graph_context(&reader, project->graph->registry, {0, 0}, nullptr, &rebuilt) !=
            serialize::Reader_Error::None ||
        !rebuilt) {
        core::log_error("failed to serialize.reader_to_graph_context");
        return false;
    }
    graph::delete_context(project->graph, true);
    project->graph = rebuilt;
    ctx->index = i;
    ctx->change_count += delta;
    rebuilt->id = id;
    rebuilt->active_node_id = active;
    return true;
}

}  // namespace main
