// FBX scenes through the bridge: the registry entries, the stream and log procedures handed to
// the bridge, and the check that the bridge's records are laid out as ours.
#include "kam/kam.h"

#include "context/context.h"
#include "core/log.h"

#include <atomic>
#include <unordered_map>
#include <cstdio>
#include <cstring>

namespace kam {

namespace {

// What each bridge call gets as the user data of both procedure tables.
struct Callback_Block {
    kio::Stream *stream = nullptr;
    Context *ctx = nullptr;  // the asset context of the read; null for a write
    Budget_Charge charge;    // what the read's bakes hold of the import budget
    std::string over_budget;  // why the last charge did not fit (budget_charge's words); empty when it did
    u64 last_charge = 0;      // the bytes of the last charge asked
};

bool fbx_stop_requested(void *block) { return read_stop_requested(static_cast<Callback_Block *>(block)->ctx); }

bool fbx_reserve_memory(void *block, u64 bytes) {
    auto *b = static_cast<Callback_Block *>(block);
    b->over_budget.clear();
    b->last_charge = bytes;
    return charge_add(&b->charge, bytes, &b->over_budget);
}

// What the bridge's document and scene took, given back when its import ends.
void fbx_release_memory(void *block, u64 bytes) { charge_remove(&static_cast<Callback_Block *>(block)->charge, bytes); }

// A charge that did not fit says which bound it passed in the budget's words, in place of the
// bridge's own.
std::string in_budget_words(const Callback_Block *b, std::string text) {
    const std::string_view clause = FBX_OVER_BUDGET;
    const usize more = b->over_budget.find("more than ");
    if (!b->over_budget.empty() && text.ends_with(clause) && more != std::string::npos)
        text.replace(text.size() - clause.size(), clause.size(), std::string_view(b->over_budget).substr(more));
    return text;
}

// The bridge's reason becomes the read's.
void fbx_refused(void *block, const FBX_String *reason) {
    const auto *b = static_cast<Callback_Block *>(block);
    std::string text = in_budget_words(b, std::string(string_of(*reason)));
    // Memory the system did not give after the budget took its charge: the figure it asked.
    if (text == FBX_OUT_OF_MEMORY_REASON && b->last_charge)
        text = core::format("the FBX reader needed %v", budget_out_of_memory_text(b->last_charge));
    read_refusal(text);
}

// The charges of the scenes read, held until fbx_free.
struct Scene_Charges {
    kts::Mutex mutex{};
    std::unordered_map<const FBX_Scene *, Budget_Charge> held;
};
Scene_Charges &scene_charges() {
    static Scene_Charges &charges = *new Scene_Charges;
    return charges;
}

const FBX_Log_Table *log_table() {
    static const FBX_Log_Table table{fbx_log, fbx_stop_requested, fbx_reserve_memory, fbx_refused, fbx_release_memory};
    return &table;
}
const FBX_Stream_Table *stream_table() {
    static const FBX_Stream_Table table{fbx_stream_read, fbx_stream_write, fbx_stream_size};
    return &table;
}

}  // namespace

u64 fbx_stream_read(void *block, void *buffer, u64 size, u64 offset) {
    return kio::stream_read_at(static_cast<Callback_Block *>(block)->stream, buffer, size, offset);
}

u64 fbx_stream_write(void *block, const void *buffer, u64 size, u64 offset) {
    return kio::stream_write_at(static_cast<Callback_Block *>(block)->stream, buffer, size, offset);
}

u64 fbx_stream_size(void *block) {
    kio::Stream *stream = static_cast<Callback_Block *>(block)->stream;
    u64 size = 0;
    if (!kio::stream_ok(stream) || !kio::stream_size(stream, &size)) return 0;
    return size;
}

void fbx_log(void *block, i32 level, const FBX_Log_Location *location, const FBX_String *message) {
    core::Log_Level to;
    switch (level) {
    case 0: to = core::Log_Level::Error; break;
    case 1: to = core::Log_Level::Warning; break;
    case 2: to = core::Log_Level::Info; break;
    default: return;
    }
    core::Source_Location at;
    at.file = location && location->file ? location->file : "";
    at.function = location && location->procedure ? location->procedure : "";
    at.line_number = location ? u32(location->line) : 0;
    // Errors name the file they are about; a refusal's, the bound its charge passed.
    const auto *b = static_cast<const Callback_Block *>(block);
    kio::Stream *stream = b ? b->stream : nullptr;
    if (to == core::Log_Level::Error && stream) {
        core::log_message(to, at, core::format("FBX file %v: %v", kio::stream_path(stream),
                                               in_budget_words(b, std::string(string_of(*message)))));
    } else {
        core::log_message(to, at, std::string(string_of(*message)));
    }
}

void assert_traits(FBX_Layout_Proc layout) {
    const FBX_Layout_Row *theirs = layout ? layout() : fbx_shim_layout();
    bool differs = false;
    for (usize i = 0; i < fbx_layout_rows; ++i) {
        const FBX_Layout_Row &ours = fbx_record_layout[i];
        const struct {
            const char *measure;
            u64 ours, theirs;
        } checks[] = {{"padding_of", ours.padding, theirs[i].padding},
                      {"size_of", ours.size, theirs[i].size},
                      {"align_of", ours.alignment, theirs[i].alignment}};
        for (const auto &c : checks) {
            if (c.ours == c.theirs) continue;
            std::printf("%s(%s)\t\tdoes not match! - kam: %llu, bridge: %llu\n", c.measure, fbx_layout_names[i],
                        (unsigned long long)c.ours, (unsigned long long)c.theirs);
            differs = true;
        }
    }
    std::fflush(stdout);
    if (differs) core::panic("Assertion failed", "the asset package's FBX records and the FBX bridge's differ");
}

bool fbx_test(Context *, kio::Stream *stream) {
    if (!stream_rewind(stream)) return false;
    char header[21];
    if (!kio::stream_read(stream, header, sizeof(header))) return false;
    return std::memcmp(header, "Kaydara FBX Binary  \0", sizeof(header)) == 0;
}

bool fbx_read(Context *ctx, kio::Stream *stream, u64 flags, void **model) {
    assert_traits();
    Callback_Block block{stream, ctx, Budget_Charge{import_budget(ctx), 0}, {}};
    FBX_Scene *scene = fbx_shim_import(log_table(), &block, stream_table(), &block, flags);
    *model = scene;
    if (!scene) {
        charge_release(&block.charge);
        return false;
    }
    if (block.charge.bytes) {
        Scene_Charges &charges = scene_charges();
        kts::lock(&charges.mutex);
        try {
            charges.held.emplace(scene, block.charge);
        } catch (const std::bad_alloc &) {
            // Not remembered: given back now rather than never.
            charge_release(&block.charge);
        }
        kts::unlock(&charges.mutex);
    }
    return true;
}

void fbx_free(Context *, void *model) {
    Budget_Charge charge;
    if (model) {
        Scene_Charges &charges = scene_charges();
        kts::lock(&charges.mutex);
        if (auto it = charges.held.find(static_cast<FBX_Scene *>(model)); it != charges.held.end()) {
            charge = it->second;
            charges.held.erase(it);
        }
        kts::unlock(&charges.mutex);
    }
    fbx_shim_free(static_cast<FBX_Scene *>(model));
    charge_release(&charge);
}

bool fbx_write(Context *, kio::Stream *stream, void *model, u64) {
    assert_traits();
    Callback_Block block{stream};
    return fbx_shim_export(log_table(), &block, stream_table(), &block, static_cast<FBX_Scene *>(model), 0);
}

void *fbx_clone(Context *, void *model, u64 flags) {
    if (!(flags & 1) || !model) return nullptr;
    std::atomic_ref<u32>(static_cast<FBX_Scene *>(model)->users).fetch_add(1);
    return model;
}

void fbx_writer_free(Context *, void *model) {
    if (model) std::atomic_ref<u32>(static_cast<FBX_Scene *>(model)->users).fetch_sub(1);
}

namespace {

FBX_Take *open_take(const void *record, FBX_Take_Info *info) {
    FBX_Take_Info got;
    FBX_Take *take = fbx_shim_take_open(record, &got.kind, &got.frames, &got.width, &got.bytes);
    if (take && info) *info = got;
    return take;
}

}  // namespace

FBX_Take *fbx_take_open(const FBX_Keyframe_Animation &animation, FBX_Take_Info *info) {
    return open_take(&animation, info);
}

FBX_Take *fbx_take_open(const FBX_Vertex_Animation &animation, FBX_Take_Info *info) {
    return open_take(&animation, info);
}

bool fbx_take_sample(FBX_Take *take, u64 frame, std::span<FBX_Transform> out) {
    return fbx_shim_take_sample(take, frame, out.data(), out.size(), sizeof(FBX_Transform));
}

bool fbx_take_sample(FBX_Take *take, u64 frame, std::span<FBX_Vector> out) {
    return fbx_shim_take_sample(take, frame, out.data(), out.size(), sizeof(FBX_Vector));
}

bool fbx_take_sources(FBX_Take *take, std::span<u32> vertices) {
    return fbx_shim_take_sources(take, vertices.data(), vertices.size());
}

bool fbx_take_reach(FBX_Take *take, std::span<FBX_Vector> lo, std::span<FBX_Vector> hi) {
    return lo.size() == hi.size() && fbx_shim_take_reach(take, lo.data(), hi.data(), lo.size());
}

void fbx_take_close(FBX_Take *take) { fbx_shim_take_close(take); }

}  // namespace kam
