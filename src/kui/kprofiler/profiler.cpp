#include "kui/kprofiler/kprofiler_internal.h"

#include "core/hash.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <thread>

namespace kprofiler {

namespace {

struct Half {
    Event events[events_per_half];
    // Per slot: the swap generation (plus one) under which its event was completely written,
    // stored with release once the event is in place. The reader takes a slot only when the
    // word names the generation it is reading (acquire); a slot whose writer is still busy, or
    // one left over from an earlier use of the half, is skipped.
    std::atomic<u64> ready[events_per_half];
};

// Looks delayed-query names up without making a string.
struct Name_Hash {
    using is_transparent = void;
    core::usize operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

struct Context {
    bool initialized = false;
    u8 flags = 0;
    i64 frame_end = 0;  // ns, when the last frame was closed
    u32 half = 0;
    u64 frame_counter = 0;
    u32 current = 0, oldest = 0, last_completed = 0, displayed = 0;
    History_Frame ring[frame_ring];
    std::vector<Thread_Info *> threads;
    Profile_Node *free_nodes = nullptr;
    // The node pool: nodes are carved from blocks of `pool_block_size` bytes and come back
    // to `free_nodes`; blocks are kept until `fini`.
    std::vector<std::unique_ptr<std::byte[]>> node_blocks;
    core::usize block_fill = pool_block_size;  // bytes taken from the last block
    std::vector<Profile_Node *> all_nodes;
    std::vector<Thread_Root *> all_roots;
    std::vector<OpenGL_Timestamp *> timestamps;
    std::vector<OpenGL_Timestamp *> free_timestamps;
    // GPU zones closed with both timestamps whose times have not been read yet; process_events
    // reads them once the GPU has got there, whether or not anyone looks at the profile. A node
    // recycled meanwhile has no timestamps left and simply drops out.
    std::vector<Profile_Node *> unresolved_gpu;
    std::unordered_map<std::string, Delayed_Query_List *, Name_Hash, std::equal_to<>> delayed;
};

Half halves[2];
std::atomic<u32> counter{0};
// Swaps so far; the writers' half is always generation & 1.
std::atomic<u64> generation{0};
// Writers at work, by the parity of the generation they registered under: a swap waits until
// every writer of the finished generation has written its event or given its slot up.
std::atomic<u32> writers[2];
Context ctx;

constexpr u64 fnv_basis = core::FNV64_OFFSET_BASIS;
constexpr u64 top_bit = 1ull << 63;

u64 fnv1a(const void *data, core::usize n, u64 h) {
    return core::fnv1a_64({static_cast<const u8 *>(data), n}, h);
}

u64 nonzero63(u64 h) {
    h &= ~top_bit;
    return h ? h : 1;
}

}  // namespace

u64 zone_hash(std::string_view file, i32 line, i32 column, std::string_view procedure, std::string_view name) {
    u64 h = fnv1a(file.data(), file.size(), file.empty() ? (fnv_basis & ~top_bit) : fnv_basis);
    auto part = [&](const void *d, core::usize n) { h = fnv1a(d, n, nonzero63(h) + fnv_basis); };
    u8 le[4];
    for (int i = 0; i < 4; ++i) le[i] = u8(u32(line) >> (8 * i));
    part(le, 4);
    for (int i = 0; i < 4; ++i) le[i] = u8(u32(column) >> (8 * i));
    part(le, 4);
    part(procedure.data(), procedure.size());
    part(name.data(), name.size());
    return nonzero63(h);
}

bool record_event(Event_Kind kind, std::string_view name, const core::Source_Location &loc, Event **out) {
    // 1. A slot by one fetch-and-add; bit 31 names the half. The generation read on both
    // sides of it tells which swap the slot belongs to; when a swap came in between (the
    // generations differ, or the half is not the generation's), the slot is given up.
    u64 g_before = generation.load();
    // Registered under the generation it read, checked again so that a swap in between is seen.
    for (;;) {
        writers[g_before & 1].fetch_add(1);
        const u64 g = generation.load();
        if (g == g_before) break;
        writers[g_before & 1].fetch_sub(1);
        g_before = g;
    }
    u32 c = counter.fetch_add(1);
    u64 g_after = generation.load();
    u32 index = c & 0x7FFFFFFFu;
    if (index >= events_per_half || g_before != g_after || (c >> 31) != (g_after & 1)) {
        writers[g_before & 1].fetch_sub(1);
        if (out) *out = nullptr;
        return false;
    }
    Half &h = halves[c >> 31];
    Event *e = &h.events[index];
    // 2. The event.
    e->kind = kind;
    e->duration = 0;
    e->clock = now_ns();
    e->file = loc.file_name();
    e->line = i32(loc.line());
    e->column = 0;
    e->procedure = loc.function_name();
    e->id = c;
    e->thread_id = current_thread_id();
    e->core_index = 0;
    e->name_len = u32(std::min<core::usize>(name.size(), name_bytes));
    std::memcpy(e->name_buf, name.data(), e->name_len);
    e->value = {};
    h.ready[index].store(g_after + 1, std::memory_order_release);
    writers[g_before & 1].fetch_sub(1);
    if (out) *out = e;
    return true;
}

void init(u8 flags) {
    ctx.flags = flags;
    ctx.initialized = true;
}

u8 flags() { return ctx.flags; }
void set_flags(u8 f) {
    ctx.flags = f;
    section_hooks.flags = f;
}

namespace {

Thread_Info *get_thread(u32 thread_id) {
    for (Thread_Info *t : ctx.threads)
        if (t->thread_id == thread_id) return t;
    auto *t = new Thread_Info{thread_id, u32(ctx.threads.size())};
    ctx.threads.push_back(t);
    return t;
}

Thread_Root *get_root_from_thread(History_Frame *frame, Thread_Info *thread) {
    for (Thread_Root *r = frame->roots; r; r = r->next)
        if (r->thread == thread) return r;
    Thread_Root *r = frame->free_roots;
    if (r) {
        frame->free_roots = r->next;
    } else {
        r = new Thread_Root{};
        ctx.all_roots.push_back(r);
    }
    *r = Thread_Root{};
    r->thread = thread;
    r->root.root = r;
    r->root.start = frame->start;
    r->current = &r->root;
    r->next = frame->roots;
    frame->roots = r;
    return r;
}

void recycle_frame(History_Frame *frame) {
    Thread_Root *free_list = frame->free_roots;
    for (Thread_Root *r = frame->roots; r;) {
        Thread_Root *next = r->next;
        u32 count = 0;
        for (Profile_Node *c = r->root.first_child; c;) {
            Profile_Node *sib = c->next_sibling;
            expire_node_timestamps(c, &count);
            c = sib;
        }
        r->next = free_list;
        free_list = r;
        r = next;
    }
    *frame = History_Frame{};
    frame->free_roots = free_list;
}

void close_node(Thread_Root *r, const Event &e) {
    Profile_Node *n = r->current;
    if (!n || n == &r->root) return;  // its begin fell into an earlier frame or was dropped
    n->end = e.clock;
    n->duration = n->end - n->start;
    r->current = n->parent;
}

}  // namespace

Profile_Node *new_profile_node(u32 kind, const Event &begin, Thread_Root *r) {
    if (!r->current) return nullptr;
    History_Frame &frame = ctx.ring[ctx.current];
    frame.node_count++;
    Profile_Node *n = ctx.free_nodes;
    if (n) {
        ctx.free_nodes = n->next_free;
    } else {
        constexpr core::usize stride = (sizeof(Profile_Node) + 15) / 16 * 16;
        static_assert(stride <= pool_out_band_size, "nodes are carved from the blocks");
        if (ctx.block_fill + stride > pool_block_size) {
            ctx.node_blocks.push_back(std::make_unique<std::byte[]>(pool_block_size));
            ctx.block_fill = 0;
        }
        n = new (ctx.node_blocks.back().get() + ctx.block_fill) Profile_Node{};
        ctx.block_fill += stride;
        ctx.all_nodes.push_back(n);
    }
    *n = Profile_Node{};
    n->kind = kind;
    n->event = begin;
    n->event.value = {};
    n->parent = r->current;
    n->root = r;
    n->start = begin.clock;
    n->zone_hash = zone_hash(begin.file, begin.line, begin.column, begin.procedure, begin.name());
    i64 seed = i64(i32(frame.node_count));
    u8 le[8];
    for (int i = 0; i < 8; ++i) le[i] = u8(n->zone_hash >> (8 * i));
    n->node_id = nonzero63(fnv1a(le, 8, u64(seed) + fnv_basis));
    Profile_Node *p = r->current;
    if (p->last_child) p->last_child->next_sibling = n;
    else p->first_child = n;
    p->last_child = n;
    return n;
}

namespace {

void process_delayed_queries();
void resolve_arrived_gpu_zones();

OpenGL_Timestamp *take_timestamp(Event &e) {
    if (e.value.value_kind != Value_Kind::GL_Timestamp) return nullptr;
    auto *t = reinterpret_cast<OpenGL_Timestamp *>(e.value.value);
    e.value = {};
    return t;
}

}  // namespace

namespace {

// Folds one event of the finished half into the ring's current frame.
void process_event(Event &e) {
    bool paused = (ctx.flags & flag_paused) != 0;
    History_Frame *frame = &ctx.ring[ctx.current];
    if (e.kind == Event_Kind::Frame_Marker) {
        frame->end = e.clock;
        frame->frame_duration = e.duration;
        if (!paused) {
            ctx.last_completed = ctx.current;
            ctx.current = (ctx.current + 1) % frame_ring;
            if (ctx.current == ctx.oldest) {
                recycle_frame(&ctx.ring[ctx.oldest]);
                if (ctx.last_completed == ctx.oldest) ctx.last_completed = (ctx.oldest + 1) % frame_ring;
                ctx.oldest = (ctx.oldest + 1) % frame_ring;
            }
        } else {
            recycle_frame(frame);
        }
        frame = &ctx.ring[ctx.current];
        frame->frame_number = ctx.frame_counter++;
        frame->start = e.clock;
        return;
    }
    Thread_Root *r = get_root_from_thread(frame, get_thread(e.thread_id));
    switch (e.kind) {
    case Event_Kind::Begin_Block:
    case Event_Kind::Begin_OpenGL_Block: {
        frame->begin_count++;
        bool gpu = e.kind == Event_Kind::Begin_OpenGL_Block;
        OpenGL_Timestamp *t = gpu ? take_timestamp(e) : nullptr;
        if (Profile_Node *n = new_profile_node(gpu ? 1 : 0, e, r)) {
            n->gpu_begin_timestamp = t;
            r->current = n;
        } else if (t) {
            opengl_timestamp_expire(t);
        }
        break;
    }
    case Event_Kind::End_Block: close_node(r, e); break;
    case Event_Kind::End_OpenGL_Block: {
        OpenGL_Timestamp *t = take_timestamp(e);
        Profile_Node *n = r->current;
        if (n && n != &r->root) {
            n->gpu_end_timestamp = t;
            if (n->gpu_begin_timestamp && t) ctx.unresolved_gpu.push_back(n);
        } else if (t) {
            opengl_timestamp_expire(t);
        }
        close_node(r, e);
        break;
    }
    default: break;
    }
}

}  // namespace

void process_events(i64 iteration_start) {
    // 1. Swap halves with one exchange: the writers go on in the other half from slot 0, and
    // the old word says how many slots of the finished half were taken.
    u32 finished = ctx.half;
    u64 finished_generation = generation.load();
    ctx.half ^= 1u;
    generation.store(finished_generation + 1);
    u32 c = counter.exchange(ctx.half << 31);
    u32 count = std::min(c & 0x7FFFFFFFu, events_per_half);
    // Writers that registered before the swap finish their short write (or give their slot up)
    // before the half is read; new ones register under the new generation.
    while (writers[finished_generation & 1].load() != 0) std::this_thread::yield();
    bool paused = (ctx.flags & flag_paused) != 0;
    // 2.
    if (!paused) ctx.displayed = ctx.last_completed;
    // 2. The finished half, in slot order.
    Half &h = halves[finished];
    for (u32 i = 0; ctx.initialized && i < count; ++i) {
        // Every writer of this generation is done: a slot not marked ready was given up.
        if (h.ready[i].load(std::memory_order_acquire) != finished_generation + 1) continue;
        process_event(h.events[i]);
    }
    // 3. The frame marker, processed with the next half.
    ctx.frame_end = now_ns();
    if (ctx.flags & flag_recording) {
        Event *marker = nullptr;
        if (record_event(Event_Kind::Frame_Marker, "Frame Marker", core::Source_Location::current(), &marker))
            marker->duration = ctx.frame_end - iteration_start;
    }
    // 4. GPU zone times that have arrived, then the delayed GPU queries.
    resolve_arrived_gpu_zones();
    process_delayed_queries();
}

i64 frame_end_time() { return ctx.frame_end; }
u32 displayed_slot() { return ctx.displayed; }

const History_Frame &current_frame() { return ctx.ring[ctx.current]; }
const History_Frame &last_completed_frame() { return ctx.ring[ctx.last_completed]; }
const History_Frame &frame_at(u32 slot) { return ctx.ring[slot % frame_ring]; }
u32 current_slot() { return ctx.current; }
u32 oldest_slot() { return ctx.oldest; }
u64 frame_counter() { return ctx.frame_counter; }

// --- GPU timestamps ---

OpenGL_Timestamp *opengl_timestamp_create() {
    OpenGL_Timestamp *t;
    if (!ctx.free_timestamps.empty()) {
        t = ctx.free_timestamps.back();
        ctx.free_timestamps.pop_back();
    } else {
        t = new OpenGL_Timestamp{};
        ctx.timestamps.push_back(t);
    }
    t->frame_index = i64(ctx.frame_counter);
    t->cpu = now_ns();
    t->flags = 0;
    t->expire_frames = 120;
    if (t->query == 0) gl_gen_query(&t->query);
    gl_query_timestamp(t->query);
    return t;
}

void opengl_timestamp_expire(OpenGL_Timestamp *t) {
    if (!t || (t->flags & Expired)) return;
    ctx.free_timestamps.push_back(t);
    t->flags |= Expired;
}

void expire_node_timestamps(Profile_Node *node, u32 *count) {
    ++*count;
    node->next_free = ctx.free_nodes;
    ctx.free_nodes = node;
    if (node->gpu_begin_timestamp) opengl_timestamp_expire(node->gpu_begin_timestamp);
    if (node->gpu_end_timestamp) opengl_timestamp_expire(node->gpu_end_timestamp);
    node->gpu_begin_timestamp = node->gpu_end_timestamp = nullptr;
    for (Profile_Node *c = node->first_child; c;) {
        Profile_Node *next = c->next_sibling;
        expire_node_timestamps(c, count);
        c = next;
    }
}

namespace {

// Polls a timestamp's availability until it is Ready; never blocks.
bool poll_ready(OpenGL_Timestamp *t) {
    if (t->flags & Ready) return true;
    if (!gl_query_available(t->query)) return false;
    t->flags |= Ready;
    return true;
}

}  // namespace

void resolve_node_gpu_time(Profile_Node *node) {
    OpenGL_Timestamp *b = node->gpu_begin_timestamp, *e = node->gpu_end_timestamp;
    if (!b || !e) return;
    if (!(b->flags & Expired)) {
        if (e->flags & Expired) {
            opengl_timestamp_expire(b);
            node->gpu_begin_timestamp = nullptr;
        } else {
            if (!poll_ready(b) || !poll_ready(e)) return;
            node->gpu_begin = gl_query_result(b->query);
            node->gpu_end = gl_query_result(e->query);
            node->gpu_duration = node->gpu_end - node->gpu_begin;
            opengl_timestamp_expire(b);
            node->gpu_begin_timestamp = nullptr;
        }
    }
    if (node->gpu_end_timestamp && !(node->gpu_end_timestamp->flags & Expired)) opengl_timestamp_expire(node->gpu_end_timestamp);
    node->gpu_end_timestamp = nullptr;
    node->gpu_begin_timestamp = nullptr;
}

void end_delayed_gpu_query(std::string_view name, OpenGL_Timestamp *begin) {
    auto it = ctx.delayed.find(name);
    if (it == ctx.delayed.end()) it = ctx.delayed.emplace(std::string(name), new Delayed_Query_List{}).first;
    it->second->pending.push_back({begin, opengl_timestamp_create()});
}

const Delayed_Query_List *find_delayed_queries(std::string_view name) {
    auto it = ctx.delayed.find(name);
    return it == ctx.delayed.end() ? nullptr : it->second;
}

namespace {

void resolve_arrived_gpu_zones() {
    auto &list = ctx.unresolved_gpu;
    core::usize kept = 0;
    for (Profile_Node *n : list) {
        resolve_node_gpu_time(n);
        if (n->gpu_begin_timestamp || n->gpu_end_timestamp) list[kept++] = n;
    }
    list.resize(kept);
}

void process_delayed_queries() {
    for (auto &[name, list] : ctx.delayed) {
        auto &p = list->pending;
        for (core::usize i = 0; i < p.size();) {
            Delayed_Query &q = p[i];
            if (!q.begin || !q.end || !poll_ready(q.begin) || !poll_ready(q.end)) {
                ++i;
                continue;
            }
            i64 d = gl_query_result(q.end->query) - gl_query_result(q.begin->query);
            opengl_timestamp_expire(q.begin);
            opengl_timestamp_expire(q.end);
            p.erase(p.begin() + std::ptrdiff_t(i));
            list->history[list->next] = d;
            list->next = (list->next + 1) % delayed_history;
            list->fill = std::min(list->fill + 1, delayed_history);
        }
    }
}

}  // namespace

Pool_Statistics pool_statistics() {
    Pool_Statistics s;
    s.used_blocks = ctx.node_blocks.size();
    return s;
}

core::usize timestamps_allocated() { return ctx.timestamps.size(); }
core::usize timestamps_free() { return ctx.free_timestamps.size(); }

void fini() {
    for (Profile_Node *n : ctx.all_nodes) n->~Profile_Node();
    for (Thread_Root *r : ctx.all_roots) delete r;
    for (Thread_Info *t : ctx.threads) delete t;
    for (OpenGL_Timestamp *t : ctx.timestamps) {
        if (t->query) gl_delete_query(t->query);
        delete t;
    }
    for (auto &[name, list] : ctx.delayed) delete list;
    for (Half &h : halves)
        for (auto &r : h.ready) r.store(0, std::memory_order_relaxed);
    counter.store(0);
    generation.store(0);
    section_hooks = {};
    ctx.~Context();
    new (&ctx) Context{};
}

// --- the GPU sections' hooks ---

Section_Hooks section_hooks;

namespace {

bool hook_record(Event_Kind kind, std::string_view label, const core::Source_Location &loc, Event_Value **out) {
    Event *e = nullptr;
    if (!record_event(kind, label, loc, &e)) return false;
    *out = &e->value;
    return true;
}

}  // namespace

void install_simulator_hooks() {
    section_hooks.flags = ctx.flags;
    section_hooks.record_event = hook_record;
    section_hooks.opengl_timestamp_create = [] { return static_cast<void *>(opengl_timestamp_create()); };
}

}  // namespace kprofiler
