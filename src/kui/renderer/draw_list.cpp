/*
 * Builds one frame's clip records and puts its draw commands in drawing order. Clips are written
 * into the primitive buffer, and the clip stack points at them, so a nested clip can be cut to its
 * parent. At the end of the frame the commands are sorted by z index, their vertex words are
 * copied into a second buffer in that order, and neighbours with one texture are merged. A list
 * must be reset before it is used again, because sorting replaces its commands.
 */
#include "kui/renderer/kui_renderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace kui_renderer {

namespace {

constexpr std::align_val_t buffer_alignment{16};

template <class T>
std::span<T> allocate_buffer(i64 count) {
    // A failed allocation gives an empty span instead of throwing, so users of the buffer must go
    // by its size(). The memory is not initialised.
    void *p = ::operator new(core::usize(count) * sizeof(T), buffer_alignment, std::nothrow);
    if (!p) return {};
    return {static_cast<T *>(p), core::usize(count)};
}

template <class T>
void free_buffer(std::span<T> &buffer) {
    // Memory obtained with an explicit alignment must be released with that same alignment.
    if (buffer.data()) ::operator delete(buffer.data(), buffer_alignment);
    buffer = {};
}

// Word offset of a record as primitives and vertex words store it.
u32 word_offset(i64 byte_offset) { return u32(byte_offset / 4) & 0xFFFFFFu; }

}  // namespace

Draw_List *create_draw_list() {
    auto *list = new Draw_List{};
    list->vertex_buffer = allocate_buffer<Vertex>(vertex_capacity);
    list->sorted_vertex_buffer = allocate_buffer<Vertex>(vertex_capacity);
    list->primitive_buffer = allocate_buffer<u8>(primitive_capacity);
    list->commands.reserve(64);
    list->sort_scratch.reserve(64);
    list->clip_rect_stack.reserve(1024);
    reset_draw_list(list);
    return list;
}

void destroy_draw_list(Draw_List *list) {
    if (!list) return;
    list->commands = {};
    list->clip_rect_stack = {};
    free_buffer(list->vertex_buffer);
    free_buffer(list->sorted_vertex_buffer);
    free_buffer(list->primitive_buffer);
    delete list;
}

void reset_draw_list(Draw_List *list) {
    list->vertex_len = 0;
    // Records start after the reserved bytes, because push_clip reads word offset 0 as having no
    // parent record to cut to.
    list->primitive_size = primitive_reserved_bytes;
    list->commands.clear();
    list->clip_rect_stack.clear();
    // One empty command is open from the start. If it is still the last one and empty,
    // sort_draw_commands drops it.
    list->commands.push_back(Draw_Command{});
    list->must_present = false;
}

namespace {

void push_clip(Draw_List *list, Clip_Rect r, u8 rounding, Rounded_Corners corners, bool intersect) {
    // 1. Cut to the parent; a component that is not a number takes the parent's value, and
    //    disjoint rectangles keep their negative size so they hide everything.
    if (intersect && !list->clip_rect_stack.empty()) {
        const Clip_Rect_Info &top = list->clip_rect_stack.back();
        if (top.rect && top.offset != 0) {
            const Clip_Rect &p = *top.rect;
            // r stays the first argument: std::max and std::min return their first argument when a
            // comparison with NaN fails, so the NaN reaches the tests below. For disjoint spans
            // 0..10 and 20..30, x0 is 20 and x1 is 10, giving width -10.
            f32 x0 = std::max(r.x, p.x), y0 = std::max(r.y, p.y);
            f32 x1 = std::min(r.x + r.w, p.x + p.w), y1 = std::min(r.y + r.h, p.y + p.h);
            Clip_Rect c{x0, y0, x1 - x0, y1 - y0};
            if (std::isnan(c.x)) c.x = p.x;
            if (std::isnan(c.y)) c.y = p.y;
            if (std::isnan(c.w)) c.w = p.w;
            if (std::isnan(c.h)) c.h = p.h;
            r = c;
        }
    }
    // 2. The record. One that does not fit marks the buffer full, so nothing drawn under this
    //    clip can appear unclipped.
    bool rounded = corners != 0 && rounding != 0;
    // Offsets count 4-byte words, so the two extra bytes of a rounded record take a whole word.
    i64 bytes = rounded ? 20 : 16;
    if (!prim_fits(list, bytes)) {
        list->primitive_size = i64(list->primitive_buffer.size());
        // The empty entry keeps each push matched by one pop.
        list->clip_rect_stack.push_back(Clip_Rect_Info{});
        return;
    }
    i64 at = new_prim(list, bytes);
    u8 *rec = list->primitive_buffer.data() + at;
    std::memcpy(rec, &r, sizeof r);
    // The entry points into the primitive buffer itself, so that buffer must not move while clips
    // are on the stack. A record at byte 64 gets word offset 16.
    Clip_Rect_Info info{reinterpret_cast<Clip_Rect *>(rec), word_offset(at), 0, 0};
    if (rounded) {
        rec[16] = rounding;
        rec[17] = corners;
        info.offset |= clip_rounded_bit;
        info.rounding = rounding;
        info.corners = corners;
    }
    // 3. The entry.
    list->clip_rect_stack.push_back(info);
}

}  // namespace

void add_clip_rect(Draw_List *list, Clip_Rect rect, bool intersect) { push_clip(list, rect, 0, 0, intersect); }

void add_clip_rect_rounded(Draw_List *list, Clip_Rect rect, f32 rounding, Rounded_Corners corners,
                           bool intersect) {
    // NaN rounding counts as 0.
    f32 clamped = rounding > 0 ? std::min(rounding, 1.0f) : 0.0f;
    // The fraction is stored in one byte, rounded down: 0.5 becomes 127. Anything below 1/255
    // becomes 0 and gives a plain rectangle.
    push_clip(list, rect, u8(clamped * 255.0f), corners, intersect);
}

void pop_clip_rect(Draw_List *list) {
    // Only the stack entry goes; the record stays in the primitive buffer.
    if (!list->clip_rect_stack.empty()) list->clip_rect_stack.pop_back();
}

namespace {

bool command_less(const Draw_Command &a, const Draw_Command &b) {
    if (a.z_index != b.z_index) return a.z_index < b.z_index;
    // Quicksort does not keep equal elements in order, so the offset settles ties within one z
    // index.
    return a.vertex_offset < b.vertex_offset;
}

// Hoare partitioning around the middle element.
void quicksort(Draw_Command *a, i64 lo, i64 hi) {
    if (lo >= hi) return;
    // The upper middle is required by the split at i. For two sorted elements it picks the second,
    // i stops at 1 and the halves have one element each; the lower middle would stop i at 0 and
    // recurse on the same range forever.
    Draw_Command pivot = a[lo + (hi - lo + 1) / 2];
    i64 i = lo - 1, j = hi + 1;
    for (;;) {
        do ++i; while (command_less(a[i], pivot));
        do --j; while (command_less(pivot, a[j]));
        if (i >= j) break;
        std::swap(a[i], a[j]);
    }
    // With the pivot at the upper middle, j can equal hi only when i did too; split at i.
    quicksort(a, lo, i - 1);
    quicksort(a, i, hi);
}

}  // namespace

void sort_draw_commands(Draw_List *list) {
    auto &cmds = list->commands;
    if (!cmds.empty() && cmds.back().vertex_count == 0) cmds.pop_back();
    quicksort(cmds.data(), 0, i64(cmds.size()) - 1);

    auto &out = list->sort_scratch;
    out.clear();
    i64 r = 0;
    i64 cap = i64(list->sorted_vertex_buffer.size());
    for (const Draw_Command &c : cmds) {
        if (c.vertex_count == 0) continue;
        i64 n = std::min<i64>(c.vertex_count, std::max<i64>(cap - r, 0));
        // r advances by the full count even when the copy is cut short, so the room left is held
        // at 0 or more.
        if (n > 0)
            std::memcpy(list->sorted_vertex_buffer.data() + r, list->vertex_buffer.data() + c.vertex_offset,
                        core::usize(n) * sizeof(Vertex));
        // Sorted commands with 6, 6 and 12 words and textures A, A, B become two: 12 words at 0
        // and 12 at 12.
        if (!out.empty() && out.back().texture == c.texture)
            out.back().vertex_count += c.vertex_count;
        else
            out.push_back(Draw_Command{0, u32(r), c.vertex_count, c.texture});
        r += c.vertex_count;
    }
    // The new offsets refer to the sorted buffer while the copy above reads the unsorted one, so a
    // second sort without a reset would pick the wrong words. Swapping keeps both allocations for
    // reuse.
    std::swap(cmds, out);
}

}  // namespace kui_renderer
