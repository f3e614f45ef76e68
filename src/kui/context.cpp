// The toolkit context: identities, per-identity state and the arena behind state objects.
#include "kui/kui.h"

#include "core/format.h"
#include "core/hash.h"
#include "core/log.h"

#include <algorithm>
#include <cstring>

namespace kui {

// Blocks are added but not released one by one, so a returned pointer holds until the arena itself
// is cleared. The bytes are zeroed and no constructor runs, so the type placed here must accept
// all-zero as its starting state.
void *arena_alloc(Arena &arena, core::usize size, core::usize align) {
    auto fits = [&](Arena::Block &b) {
        // Rounds the offset up to a multiple of align, which must not be zero: 13 bytes used with
        // an align of 8 gives 16.
        core::usize start = (b.used + align - 1) / align * align;
        return start + size <= b.size ? start : core::usize(-1);
    };
    if (arena.blocks.empty() || fits(arena.blocks.back()) == core::usize(-1)) {
        // A new block big enough for the request; everything already handed out stays put.
        core::usize block = std::max(arena.block_size, size + align);
        // Only the last block is tried for a request, so the free tail of the earlier ones stays
        // unused from here on.
        arena.blocks.push_back({std::make_unique<std::byte[]>(block), block, 0});
        if (arena.blocks.size() > 1) {
            core::log_warning("KUI: the state arena grew to %v blocks (%v bytes in use)", arena.blocks.size(),
                              arena.total_used);
        }
    }
    Arena::Block &b = arena.blocks.back();
    core::usize start = fits(b);
    b.used = start + size;
    arena.total_used += size;
    void *p = b.data.get() + start;
    std::memset(p, 0, size);
    return p;
}

Context *create_context() {
    Context *ctx = new Context{};
    ctx->style = default_theme();
    ctx->default_style = ctx->style;
    ctx->id_stack.reserve(64);
    ctx->layout_stack.reserve(64);
    return ctx;
}

void fini_context(Context *ctx) {
    // Finalizers first, while everything they may read still stands. By index: a finalizer may
    // still register state (and so finalizers) of its own.
    for (core::usize i = 0; i < ctx->finalizers.size(); ++i) {
        // A copy, because a finalizer that registers another one can make the vector reallocate
        // while f is in use.
        Finalizer f = ctx->finalizers[i];
        if (f.fn) f.fn(ctx, f.udata);
    }
    ctx->finalizers = {};
    ctx->frame_end_hooks = {};
    delete_shortcuts(ctx->io.shortcuts);
    ctx->window_state = {};
    ctx->panel_state = {};
    ctx->basic_state = {};
    ctx->id_stack = {};
    ctx->window_stack = {};
    ctx->panel_stack = {};
    ctx->layout_stack = {};
    ctx->clip_stack = {};
    ctx->size_stack = {};
    ctx->color_stack = {};
    ctx->font_stack = {};
    // The arena goes after basic_state, whose pointers can lead into it, and after the finalizers,
    // which receive those objects.
    ctx->arena = {};
    ctx->io.text = {};
    ctx->io.dropped_files = {};
    for (auto &m : ctx->icons.texture_data) m = {};
    for (auto &m : ctx->icons.png_data) m = {};
    ctx->icons.layer2 = {};
    ctx->icons.colors = {};
    ctx->icons.missing = {};
}

// Accepts null. The renderer is shut down after fini_context because the finalizers run there are
// handed the whole context, renderer included.
void destroy_context(Context *ctx) {
    if (!ctx) return;
    kui_session::fini(&ctx->session_ctx);
    reset_input(ctx, false);
    fini_cheat_code(ctx->io);
    fini_context(ctx);
    kui_renderer::fini(&ctx->renderer);
    delete ctx;
}

// "Open###file" and "Close###file" hash like "file" under the same seed, so the visible text can
// change while the identity stays. A label that merely ends in "###" has no later byte to restart
// on and is hashed whole.
u64 hash_label(u64 seed, std::string_view label) {
    // Every byte after the third restarts from the seed when the three before it are "#": the
    // first three need no test, and the loop is unrolled, widgets asking for an identity of
    // almost every label they draw.
    const unsigned char *p = reinterpret_cast<const unsigned char *>(label.data());
    const core::usize n = label.size();
    u64 h = seed;
    const core::usize head = std::min<core::usize>(n, 3);
    for (core::usize i = 0; i < head; ++i) h = (h ^ u64(p[i])) * core::FNV64_PRIME;
#pragma GCC unroll 4
    for (core::usize i = head; i < n; ++i) {
        if (p[i - 1] == '#' && p[i - 2] == '#' && p[i - 3] == '#') h = seed;
        h = (h ^ u64(p[i])) * core::FNV64_PRIME;
    }
    return h;
}

namespace {

// The address of a local marks the current end of the stack, and staying out of line gives that
// local a frame of its own beyond the caller's. Taking min and max makes the test work for either
// direction of stack growth. Without a stack_base_ptr the check is off.
[[gnu::noinline]] bool on_stack(const Context *ctx, const void *pointer) {
    if (!ctx->stack_base_ptr) return false;
    int local = 0;
    auto here = reinterpret_cast<std::uintptr_t>(&local);
    auto base = reinterpret_cast<std::uintptr_t>(ctx->stack_base_ptr);
    auto p = reinterpret_cast<std::uintptr_t>(pointer);
    return p >= std::min(here, base) && p <= std::max(here, base);
}

}  // namespace

u64 get_id(Context *ctx, std::string_view label) { return ctx->last_id = hash_label(id_seed_of(ctx), label); }

u64 get_id_ptr(Context *ctx, const void *pointer) {
    // A stack address can belong to another object by the next call, so an identity made from it
    // would not be stable.
    if (on_stack(ctx, pointer)) core::panic("KUI", "Tried to use stack pointer with get_id_ptr()");
    return ctx->last_id = hash_word(id_seed_of(ctx), reinterpret_cast<std::uintptr_t>(pointer));
}

void push_id_raw(Context *ctx, u64 id) { ctx->id_stack.push_back(id); }

u64 push_id(Context *ctx, std::string_view label) {
    u64 id = get_id(ctx, label);
    push_id_raw(ctx, id);
    return id;
}

u64 push_id_ptr(Context *ctx, const void *pointer) {
    if (on_stack(ctx, pointer)) core::panic("KUI", "Tried to use stack pointer with push_id_ptr()");
    u64 id = ctx->last_id = hash_word(id_seed_of(ctx), reinterpret_cast<std::uintptr_t>(pointer));
    push_id_raw(ctx, id);
    return id;
}

void pop_id(Context *ctx) {
    CORE_ASSERT(!ctx->id_stack.empty(), "pop_id without a matching push");
    ctx->id_stack.pop_back();
}

void set_state(Context *ctx, u64 id, Basic value) { ctx->basic_state[id] = value; }

// The first call for an identity allocates; later calls return the same pointer and ignore size,
// align and finalizer, so one identity must keep to one type.
void *get_state_object_by_id(Context *ctx, u64 id, core::usize size, core::usize align,
                             void (*finalizer)(Context *, void *)) {
    auto [it, inserted] = ctx->basic_state.try_emplace(id, Basic::of_pointer(nullptr));
    if (it->second.tag != Basic::Tag::Pointer)
        core::panic("KUI", core::format("identity %v holds a plain value, not a state object", id));
    // Null means an entry inserted just now, or one that was stored as null. Both get an object
    // here, and its finalizer is registered once, along with the allocation.
    if (!it->second.p) {
        void *object = arena_alloc(ctx->arena, size, align);
        it->second.p = object;
        if (finalizer) ctx->finalizers.push_back({finalizer, object});
    }
    return it->second.p;
}

}  // namespace kui
