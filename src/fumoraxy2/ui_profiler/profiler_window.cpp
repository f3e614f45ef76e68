// The "Profiler" window: one recorded frame as flame graphs, a "CPU" and a "GPU" section per
// thread; a bar's tooltip gives its times with the mean and spread of the last 128 frames,
// a click zooms into the zone, "Up Parent" and "Reset" zoom out; the profiler can be paused
// and an earlier frame chosen by its offset.
#include "fumoraxy2/ui_profiler/ui_profiler.h"

#include "core/format.h"
#include "kui/kprofiler/kprofiler.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace main {

namespace F = kui::Widget_Flags;
namespace kp = kprofiler;

// Samples by node id, shared by the tooltips here and the JSON export. add_nodes_to_map fills it
// as the window is drawn, so both report means over the frames the window has shown.
std::unordered_map<u64, Profiler_Node_History> profiler_history;
// Node id of the zone the window is zoomed into; 0 means no zoom, and every thread gets its
// sections.
u64 profiler_focus_id = 0;
// The view the focused zone was picked in, 0 for CPU and 1 for GPU. It counts only while
// profiler_focus_id is not 0.
i64 profiler_focus_view = 0;
// Frames to step back from the displayed one. The window and the export both pass it to
// select_profile_frame, so they pick the frame by the same rule.
u32 profiler_viewing_frame_offset = 0;

namespace {

// The length must stay equal to the modulus 17 in profiler_bar_color, which takes only the red,
// green and blue of an entry.
constexpr kui::Color bar_palette[17] = {
    {120, 144, 156, 255}, {141, 110, 99, 255}, {255, 112, 67, 255}, {255, 167, 38, 255}, {255, 202, 40, 255},
    {255, 238, 88, 255},  {212, 225, 87, 255}, {156, 204, 101, 255}, {102, 187, 106, 255}, {38, 166, 154, 255},
    {38, 198, 218, 255},  {66, 165, 245, 255}, {92, 107, 192, 255}, {126, 87, 194, 255}, {171, 71, 188, 255},
    {236, 64, 122, 255},  {239, 83, 80, 255},
};

f64 ms(i64 ns) { return profiler_ms(ns); }

// A bar of the flame graph: the node, where it goes, its depth (-1: its own bar is not drawn)
// and the time range its children are laid out against.
struct Bar_Item {
    kp::Profile_Node *node = nullptr;
    kui::Rect rect{};
    i32 depth = 0;
    // Used by gpu_node alone, where it is the span handed down from the nearest GPU ancestor, or
    // the whole view's range at the top. cpu_node works from the node's own times.
    Profiler_Time_Range range{};
};

void label_value_row(kui::Context *ui, std::string_view label, const std::string &value) {
    const kui::Color text = ui->style.color(kui::Color_Id::Text);
    (void)kui::draw_text_in_rect(ui, kui::layout_take_rect(ui, true), label, text, kui::Font_Id::Font, 0);
    (void)kui::draw_text_in_rect(ui, kui::layout_take_rect(ui, true), value, text, kui::Font_Id::Font, 0);
}

void row(kui::Context *ui, std::initializer_list<kui::Unit> widths, kui::Unit height) {
    const kui::Unit heights[] = {height};
    kui::layout_set_row(ui, std::span(widths.begin(), widths.size()), heights, true);
}

void tooltip_row(kui::Context *ui, std::string_view label, const std::string &value) {
    // A line of the tooltip's font high, so no descender is cut off; the value's cell as wide as
    // the value up to a limit, past which the value ends in an ellipsis instead of at the edge.
    kui::push_size(ui, kui::Size_Id::Spacing_Y, kui::Unit(0));
    kui::push_size(ui, kui::Size_Id::Padding_X, kui::Unit(0));
    const i32 limit = kui::scaled(ui, 560);
    // One spare pixel past the measured text, then held between 120 and 560 scaled units, so short
    // values still line up and long ones cannot stretch the tooltip.
    const i32 value_w = std::clamp(kui::measure_text(value, ui->style.font(kui::Font_Id::Font)) + 1, kui::scaled(ui, 120), limit);
    row(ui, {kui::Unit(70), kui::Unit(-value_w)}, kui::Unit(-kui::line_height(ui, kui::Font_Id::Font)));
    (void)kui::draw_text_in_rect(ui, kui::layout_take_rect(ui, true), label, ui->style.color(kui::Color_Id::Text_Dim),
                                 kui::Font_Id::Font, 0);
    (void)kui::draw_text_in_rect(ui, kui::layout_take_rect(ui, true), value, ui->style.color(kui::Color_Id::Text),
                                 kui::Font_Id::Font, 0);
    // Both pushed sizes must come off here, or the rest of the interface would keep zero spacing
    // and padding.
    kui::pop_size(ui);
    kui::pop_size(ui);
}

void bar_tooltip(kui::Context *ui, const kp::Profile_Node *node, bool cpu_view) {
    if (!kui::begin_tooltip(ui, {}, false, false)) return;
    tooltip_row(ui, "Event", std::string(node->event.name()));
    const auto it = profiler_history.find(node->node_id);
    // A node without samples leaves this null, which profiler_stats accepts.
    const Profiler_Node_History *h = it == profiler_history.end() ? nullptr : &it->second;
    if (node->kind == 1) {
        const Profiler_Stats s = profiler_stats(h, true);
        tooltip_row(ui, "GPU", core::format("%.3f ms", ms(node->gpu_duration)));
        tooltip_row(ui, "Mean GPU", core::format("%.3f ± %.3f ms", ms(s.mean), ms(s.deviation)));
    }
    // A GPU zone in the CPU view shows both pairs of rows. In the GPU view only the GPU pair
    // appears, since gpu_node draws no bars for other kinds.
    if (cpu_view) {
        const Profiler_Stats s = profiler_stats(h, false);
        tooltip_row(ui, "CPU", core::format("%.3f ms", ms(node->duration)));
        tooltip_row(ui, "Mean CPU", core::format("%.3f ± %.3f ms", ms(s.mean), ms(s.deviation)));
    }
    tooltip_row(ui, "Location", core::format("%v:%v:%v", node->event.file, node->event.line, node->event.column));
    tooltip_row(ui, "Procedure", core::format("%v", node->event.procedure));
    kui::end_tooltip(ui, true);
}

u32 node_bar(kui::Context *ui, const kp::Profile_Node *node) {
    // The node id keeps bars with the same event name apart as widgets. The id profiler_tab pushed
    // separates the same node's bars in the two views.
    kui::push_id_raw(ui, node->node_id);
    kui::push_color(ui, kui::Color_Id::Widget, profiler_bar_color(node->zone_hash));
    const u32 r = kui::button(ui, core::format("%v##bar", node->event.name()));
    // The interaction is returned unchanged, so a Ctrl click opens the source and also counts as a
    // click for the zoom.
    if ((r & kui::Interaction::Clicked) && ui->io.modifiers.has(kui::Modifier_Key::Ctrl))
        open_zone_in_editor(kio::global_context(), app.code_editor, node->event);
    kui::pop_color(ui);
    kui::pop_id(ui);
    return r;
}

void up_parent_button(kui::Context *ui, kui::Rect top) {
    // A square as high as the bar, 4 pixels to its left: for a bar at x 100 and height 20 it
    // starts at x 76.
    kui::layout_push_rect(ui, {top.x - top.h - 4, top.y, top.h, top.h});
    // The button cannot climb by itself, as it has no node map. It issues the command that
    // ui_profiler takes and hands to profiler_up_parent.
    if (kui::button(ui, "###", "arrow_up") & kui::Interaction::Clicked) kui::perform_shortcut(ui, "ui-profiler-up-parent");
    if (ui->hover_id == ui->last_id) kui::tooltip(ui, "Up Parent");
}

// Lays a child out against its parent's span.
kui::Rect child_rect(const Bar_Item &item, i64 start, i64 span, i64 child_start, i64 child_duration, i32 divider) {
    // The span must be above 0, which both callers ensure. With a parent at x 100 and width 400,
    // start 1000 and span 2000, a child starting at 1500 for 500 gets both fractions 0.25, so x
    // 200 and width 100. Widths are truncated, so a child under one pixel gets width 0.
    const f64 x = std::clamp(f64(child_start - start) / f64(span), 0.0, 1.0);
    const f64 w = std::clamp(f64(child_duration) / f64(span), 0.0, 1.0);
    return {item.rect.x + i32(std::trunc(x * item.rect.w)), item.rect.y + item.rect.h + divider,
            i32(std::trunc(w * item.rect.w)), item.rect.h};
}

// Draws a node and then its children, one row lower for each level, whatever their kind. The
// clicked id is passed down the recursion and stays 0 until a bar is clicked.
void cpu_node(kui::Context *ui, const Bar_Item &item, u64 *clicked) {
    kp::Profile_Node *node = item.node;
    // The tooltip reads the GPU duration, so it is resolved first.
    kp::resolve_node_gpu_time(node);
    if (item.depth >= 0) {
        // Depth 0 under a focus is the zoomed zone itself, the only bar with a way up.
        if (item.depth == 0 && profiler_focus_id != 0) up_parent_button(ui, item.rect);
        kui::layout_push_rect(ui, item.rect);
        // The first click found is kept; later bars do not overwrite it.
        if ((node_bar(ui, node) & kui::Interaction::Clicked) && !*clicked) *clicked = node->node_id;
        bar_tooltip(ui, node, true);
    }
    // At least 1, because child_rect divides by it and a zone may have begun and ended at the same
    // time.
    const i64 span = std::max<i64>(node->end - node->start, 1);
    const i32 divider = ui->style.size(kui::Size_Id::Divider);
    for (kp::Profile_Node *c = node->first_child; c; c = c->next_sibling) {
        // A thread root comes in at depth -1, so its children are the first bars, at depth 0.
        Bar_Item child{c, child_rect(item, node->start, span, c->start, c->duration, divider), item.depth + 1, {}};
        cpu_node(ui, child, clicked);
    }
}

// Like cpu_node, but only zones of kind 1 get a bar and a row. Other nodes are walked through, so
// GPU zones below them are still found.
void gpu_node(kui::Context *ui, const Bar_Item &item, u64 *clicked) {
    kp::Profile_Node *node = item.node;
    kp::resolve_node_gpu_time(node);
    const bool gpu = node->kind == 1;
    if (gpu && item.depth >= 0) {
        if (item.depth == 0 && profiler_focus_id != 0) up_parent_button(ui, item.rect);
        kui::layout_push_rect(ui, item.rect);
        if ((node_bar(ui, node) & kui::Interaction::Clicked) && !*clicked) *clicked = node->node_id;
        bar_tooltip(ui, node, false);
    }
    // CPU zones pass their place on: GPU zones under them sit as if under the GPU ancestor.
    const i64 start = gpu ? node->gpu_begin : item.range.start, end = gpu ? node->gpu_end : item.range.end;
    // An empty range is (max, min): its difference would overflow.
    const i64 span = end > start ? end - start : 1;
    const i32 divider = ui->style.size(kui::Size_Id::Divider);
    for (kp::Profile_Node *c = node->first_child; c; c = c->next_sibling) {
        // The child's GPU times place its bar below, before the recursion would resolve them.
        kp::resolve_node_gpu_time(c);
        // A CPU child keeps this rectangle, depth and range. For GPU zone A holding CPU zone B
        // holding GPU zone C, C is drawn one row below A and measured against A's times.
        Bar_Item child{c, item.rect, item.depth, {start, end}};
        if (c->kind == 1) {
            child.rect = child_rect(item, start, span, c->gpu_begin, c->gpu_duration, divider);
            child.depth = item.depth + 1;
        }
        gpu_node(ui, child, clicked);
    }
}

// Draws one collapsible section, view 0 for CPU and 1 for GPU, and returns the clicked node's id
// or 0. Depth is -1 for a thread root, whose own bar is left out, and 0 for a focused zone.
u64 profiler_tab(kui::Context *ui, kp::Profile_Node *node, u32 thread_id, i64 view, i32 depth) {
    const u64 top = ui->id_stack.empty() ? kui::id_seed : ui->id_stack.back();
    // The view is mixed in so that the CPU and GPU sections under the same parent id differ. The
    // factor is odd, so the product maps different inputs to different ids.
    kui::push_id_raw(ui, (u64(view) ^ top) * 0x1efac7090aef4a21ull);
    // While zoomed, only the view the zone was picked in is shown.
    if (profiler_focus_id != 0 && view != profiler_focus_view) {
        kui::pop_id(ui);
        return 0;
    }
    const Profiler_Time_Range range = view == 0 ? profiler_cpu_time_range(node) : profiler_gpu_time_range(node);
    // Governs just the time and thread id in the header; the bars are drawn either way. The GPU
    // total appears only while paused. A view without zones has its end below its start and shows
    // no total.
    const bool show = range.end > range.start && (view == 0 || (kp::flags() & kp::flag_paused));
    kui::fill_cell(ui, kui::Color_Id::Widget);
    // Kept before the section begins, because the header text is drawn over it afterwards.
    const kui::Rect header = kui::layout_take_rect(ui, false);
    if (!kui::begin_collapsing_section(ui, view == 0 ? "CPU##profiler_cpu" : "GPU##profiler_gpu", {}, true)) {
        // A closed section leaves only this function's own id to pop; an open one also needs the
        // two pops further down.
        kui::pop_id(ui);
        return 0;
    }
    if (show) {
        // Follows the interface scale: 310 pixels at scale 1, 465 at 1.5.
        const i32 shift = std::max(1, i32(std::lround(310 * ui->style.scale)));
        (void)kui::draw_text_in_rect(ui, {header.x + shift, header.y, header.w - shift, header.h},
                                     core::format("%.3f ms    ID: %d", ms(range.end - range.start), thread_id),
                                     ui->style.color(kui::Color_Id::Text_Dim), kui::Font_Id::Font, 0);
    }
    row(ui, {kui::Unit(0)}, kui::Unit(4));
    (void)kui::layout_take_rect(ui, true);
    row(ui, {kui::Unit(0)}, kui::Unit(kui::Size_Id::Height));
    kui::Rect rect = kui::layout_take_rect(ui, true);
    // Children go one row below their parent, so an undrawn root moves up by a row to leave no
    // gap. With y 200, height 20 and a divider of 1, the root goes to 180 and its children to 201.
    if (depth == -1) rect.y -= rect.h;
    u64 clicked = 0;
    const Bar_Item item{node, rect, depth, range};
    if (view == 0)
        cpu_node(ui, item, &clicked);
    else
        gpu_node(ui, item, &clicked);
    kui::pop_id(ui);      // the section's
    kui::pop_layout(ui);  // the section's indented layout
    row(ui, {kui::Unit(0)}, kui::Unit(kui::Size_Id::Height));
    kui::pop_id(ui);
    return clicked;
}

}  // namespace

// Whole seconds and the remainder are converted apart and added: 1234567890 ns gives 234.56789 +
// 1000 = 1234.56789 ms. Division and remainder both truncate toward zero, so the parts of a
// negative time share its sign.
f64 profiler_ms(i64 ns) { return f64(ns % 1'000'000'000) / 1e9 * 1000 + f64(ns / 1'000'000'000) * 1000; }

// Steps back through the ring, wrapping below slot 0 and stopping at the oldest frame, so an
// offset that is too large shows the oldest. In a ring of 128, displayed slot 1 with offset 3 goes
// 0, 127, 126; if 127 is the oldest, it stops there.
u32 select_profile_frame(u32 displayed, u32 oldest, u32 offset) {
    u32 slot = displayed;
    for (u32 i = 0; i < offset && slot != oldest; ++i) slot = slot == 0 ? kp::frame_ring - 1 : slot - 1;
    return slot;
}

namespace {

// The view's zones in the subtree: CPU times of CPU zones (kind 0), GPU times of GPU zones.
Profiler_Time_Range time_range(const kp::Profile_Node *node, bool gpu) {
    if (!node) return {0, 0};
    // The start value for merging: any real range replaces it. It is returned as is when the
    // subtree has no zone of the view, so callers must check end > start before subtracting.
    Profiler_Time_Range r{std::numeric_limits<i64>::max(), std::numeric_limits<i64>::min()};
    // Kind 0 matches the CPU view and kind 1 the GPU view. A node of another kind adds nothing
    // itself.
    if (node->kind == u32(gpu))
        r = gpu ? Profiler_Time_Range{node->gpu_begin, node->gpu_end} : Profiler_Time_Range{node->start, node->end};
    // Descendants may widen the range: GPU zones at 100 to 300 and 250 to 700 under a CPU node
    // give 100 to 700.
    for (const kp::Profile_Node *c = node->first_child; c; c = c->next_sibling) {
        const Profiler_Time_Range cr = time_range(c, gpu);
        r.start = std::min(r.start, cr.start);
        r.end = std::max(r.end, cr.end);
    }
    return r;
}

}  // namespace

Profiler_Time_Range profiler_cpu_time_range(const kp::Profile_Node *node) { return time_range(node, false); }
Profiler_Time_Range profiler_gpu_time_range(const kp::Profile_Node *node) { return time_range(node, true); }

// Indexes the subtree by node id for the focus lookups and adds one sample per node to the
// history. It runs on every draw of the window, for whichever frame is shown.
void add_nodes_to_map(Profiler_Node_Map *map, kp::Profile_Node *node, u64 frame_number) {
    (*map)[node->node_id] = node;
    Profiler_Node_History &h = profiler_history[node->node_id];
    // Only a frame newer than the last one sampled counts. Redrawing a paused frame or looking
    // back at an earlier one therefore does not skew the mean.
    if (h.last_frame < i64(frame_number)) {
        kp::resolve_node_gpu_time(node);
        h.last_frame = i64(frame_number);
        // The index moves before the write, so it always names the newest sample, as
        // profiler_stats expects. Once the ring is full, the oldest sample is overwritten and the
        // count stays at the ring's size.
        h.index = (h.index + 1) % kp::frame_ring;
        h.count = std::min(h.count + 1, kp::frame_ring);
        h.cpu_ns[h.index] = node->duration;
        h.gpu_ns[h.index] = node->gpu_duration;
    }
    for (kp::Profile_Node *c = node->first_child; c; c = c->next_sibling) add_nodes_to_map(map, c, frame_number);
}

// Mean and population deviation in whole nanoseconds, both truncated. Samples 10, 20 and 30 give
// mean 20, squares summing to 200, and the root of 66.7, stored as 8.
Profiler_Stats profiler_stats(const Profiler_Node_History *h, bool gpu) {
    // Also keeps the divisions below from dividing by a count of 0.
    if (!h || h->count == 0) return {};
    const i64 *samples = gpu ? h->gpu_ns : h->cpu_ns;
    // The `count` slots ending at `index`, going backwards.
    auto at = [&](u32 k) { return samples[(h->index + kp::frame_ring - k) % kp::frame_ring]; };
    i64 sum = 0;
    for (u32 k = 0; k < h->count; ++k) sum += at(k);
    const i64 mean = sum / i64(h->count);
    f64 squares = 0;
    // The differences become floating point before they are multiplied, so long times cannot
    // overflow an integer square.
    for (u32 k = 0; k < h->count; ++k) squares += f64(mean - at(k)) * f64(mean - at(k));
    return {mean, i64(std::sqrt(squares / f64(h->count)))};
}

// Blends two neighbouring palette entries, so zones sharing an entry can still differ in shade.
// Hash 32768 picks entries 9 and 10 (32768 % 17 is 9) with t = 128 / 256 = 0.5, giving 38, 182,
// 186. The alpha is fixed.
kui::Color profiler_bar_color(u64 hash) {
    const kui::Color a = bar_palette[hash % 17], b = bar_palette[(hash + 1) % 17];
    const f64 t = f64((hash >> 8) % 256) / 256.0;
    auto mix = [t](u8 x, u8 y) { return u8(std::trunc(f64(x) * (1 - t) + f64(y) * t)); };
    return {mix(a.r, b.r), mix(a.g, b.g), mix(a.b, b.b), 0x66};
}

void profiler_up_parent(const Profiler_Node_Map &map) {
    const auto it = map.find(profiler_focus_id);
    // A focused zone that is absent from the shown frame leaves the focus as it was, since its
    // parent cannot be found.
    if (profiler_focus_id == 0 || it == map.end()) return;
    const kp::Profile_Node *p = it->second->parent;
    // Stays 0 if there is no parent, which returns the window to all threads.
    profiler_focus_id = 0;
    // The CPU view stops at the direct parent, the GPU view at the nearest ancestor of kind 1. If
    // the GPU view finds none, the focus ends on the topmost ancestor, and the next step up clears
    // it.
    for (; p; p = p->parent) {
        profiler_focus_id = p->node_id;
        if (profiler_focus_view == 0 || p->kind == 1) break;
    }
}

void ui_profiler(kui::Context *ui) {
    // 1. The window (its first rectangle in plain pixels), once "toggle-profiler" opened it.
    if (!kui::begin_window(ui, "Profiler", {240, 240, 640, 640}, F::No_Create)) return;
    kp::Event *zone = nullptr;
    // Remembered for the end of the function, so the closing event is recorded exactly when the
    // opening one was, even if Pause changes the flags in between.
    const bool recording = (kp::flags() & kp::flag_recording) &&
                           kp::record_event(kp::Event_Kind::Begin_Block, "UI: Profiler", core::Source_Location::current(), &zone);
    // 2.
    profiler_history.reserve(2048);
    kui::push_layout_inset(ui, kui::Unit(kui::Size_Id::Padding_X), kui::Unit(0));
    // 2. The frame; an empty slot shows only the window.
    const u32 slot = select_profile_frame(kp::displayed_slot(), kp::oldest_slot(), profiler_viewing_frame_offset);
    // The window completes the frames it shows: the roots take the frame's times, and GPU
    // times are resolved when first needed.
    auto &frame = const_cast<kp::History_Frame &>(kp::frame_at(slot));
    // Frame number 0 marks a slot that holds no frame.
    if (frame.frame_number != 0) {
        // 4.
        Profiler_Node_Map map;
        map.reserve(2048);
        for (kp::Thread_Root *t = frame.roots; t; t = t->next) {
            // The root must have the frame's times before add_nodes_to_map samples its duration
            // and the CPU section lays its children out against its start and end.
            t->root.start = frame.start;
            t->root.end = frame.end;
            t->root.duration = frame.end - frame.start;
            add_nodes_to_map(&map, &t->root, frame.frame_number);
        }
        // 5.-6. Frame number, Reset and Pause.
        row(ui, {kui::Unit(270), kui::Unit(0), kui::Unit(70), kui::Unit(70)}, kui::Unit(16));
        label_value_row(ui, "Frame", core::format("%v", frame.frame_number));
        const i32 grow = std::max(1, i32(std::lround(3 * ui->style.scale)));
        auto grown = [&](kui::Rect r) { return kui::Rect{r.x, r.y - grow, r.w, r.h + 2 * grow}; };
        // Both cells are taken even when Reset is hidden, so Pause keeps its place.
        const kui::Rect reset = grown(kui::layout_take_rect(ui, true)), pause = grown(kui::layout_take_rect(ui, true));
        if (profiler_focus_id != 0) {
            kui::layout_push_rect(ui, reset);
            kui::push_color(ui, kui::Color_Id::Widget, {0, 0, 0, 0});
            if (kui::button(ui, "Reset") & kui::Interaction::Clicked) profiler_focus_id = 0;
            kui::pop_color(ui);
            kui::draw_rect_rounded_outline(ui, reset, ui->style.color(kui::Color_Id::Dimmer),
                                           ui->style.size(kui::Size_Id::Corner_Radius), kui_renderer::all_corners);
        }
        const bool paused = kp::flags() & kp::flag_paused;
        kui::layout_push_rect(ui, pause);
        kui::push_font(ui, kui::Font_Id::Font, ui->style.font(kui::Font_Id::Font_Bold));
        kui::push_color(ui, kui::Color_Id::Widget, ui->style.color(kui::Color_Id::Accent));
        // Resuming keeps only the two lowest flag bits; pausing adds its bit to those already set.
        if (kui::button(ui, paused ? "Resume" : "Pause") & kui::Interaction::Clicked)
            kp::set_flags(paused ? u8(kp::flags() & 3) : u8(kp::flags() | kp::flag_paused));
        kui::pop_color(ui);
        kui::pop_font(ui);
        // 3. The offset.
        row(ui, {kui::Unit(270), kui::Unit(100)}, kui::Unit(kui::Size_Id::Height));
        (void)kui::draw_text_in_rect(ui, kui::layout_take_rect(ui, true), "Viewing Frame Offset",
                                     ui->style.color(kui::Color_Id::Text), kui::Font_Id::Font, 0);
        // Wide enough for the textbox's limits, which are the range of the u32 it is stored back
        // into. The slot for this pass is already chosen, so a new offset shows on the next draw.
        kui::i128 offset = profiler_viewing_frame_offset;
        const kui::i128 lo = 0, hi = std::numeric_limits<u32>::max();
        if (kui::number_textbox_raw_int(ui, "#viewing-frame-offset", &offset, &lo, &hi, format_integer_value,
                                        parse_integer_value, nullptr, 0) &
            kui::Interaction::Changed)
            profiler_viewing_frame_offset = u32(offset);
        // 4. The frame's numbers.
        const i64 created = i64(kp::timestamps_allocated()), expired = i64(kp::timestamps_free());
        // Queries in use are those created less those expired: 512 created and 500 expired leave
        // 12.
        const std::pair<std::string_view, std::string> numbers[] = {
            {"Elapsed (CPU)", core::format("%.3f ms", ms(frame.frame_duration))},
            {"OpenGL Timestamp Query Used", core::format("%d", created - expired)},
            {"OpenGL Timestamp Query Created", core::format("%d", created)},
            {"OpenGL Timestamp Query Expired", core::format("%d", expired)},
        };
        for (const auto &[label, value] : numbers) {
            row(ui, {kui::Unit(270), kui::Unit(0)}, kui::Unit(kui::Size_Id::Height));
            label_value_row(ui, label, value);
        }
        // 5. The exports, each answered by a dialog.
        row(ui, {kui::Unit(270), kui::Unit(270), kui::Unit(0)}, kui::Unit(kui::Size_Id::Height));
        kui::push_font(ui, kui::Font_Id::Font, ui->style.font(kui::Font_Id::Font_Bold));
        kui::push_color(ui, kui::Color_Id::Widget, ui->style.color(kui::Color_Id::Accent));
        // The choice is carried out only after the button colour and font are popped, so the
        // dialog is not opened under them.
        u8 export_flags = 0;
        if (kui::button(ui, "Export Frame to JSON (GPU)") & kui::Interaction::Clicked) export_flags = PROFILER_EXPORT_GPU;
        if (kui::button(ui, "Export Frame to JSON (CPU+GPU)") & kui::Interaction::Clicked)
            export_flags = PROFILER_EXPORT_CPU | PROFILER_EXPORT_GPU;
        kui::pop_color(ui);
        kui::pop_font(ui);
        if (export_flags) report_profiler_export(kio::global_context(), export_flags);
        // 6. An empty row; the zoom out.
        row(ui, {kui::Unit(120), kui::Unit(120)}, {});
        // Needs the finished map, and comes before the sections so that they are already drawn
        // with the new focus.
        if (kui::take_command(ui, "ui-profiler-up-parent")) profiler_up_parent(map);
        // 7. The trees' background.
        kui::push_size(ui, kui::Size_Id::Spacing_Y, kui::Unit(0));
        row(ui, {kui::Unit(0)}, kui::Unit(kui::Size_Id::Content_Padding_Y));
        (void)kui::layout_take_rect(ui, true);
        row(ui, {kui::Unit(0)}, kui::Unit(kui::Size_Id::Height));
        const kui::Rect top = kui::layout_take_rect(ui, false);
        // Drawn before the sections, so the bars lie on top of it.
        kui::draw_rect(ui, {0, top.y, 10000, 10000}, ui->style.color(kui::Color_Id::Background2));
        // 8. The sections; the first choice of the frame wins.
        u64 chosen = 0;
        i64 chosen_view = 0;
        // A CPU click goes before a GPU click of the same pair, and an earlier thread before a
        // later one.
        auto take = [&](u64 cpu, u64 gpu) {
            if (chosen) return;
            if (cpu) chosen = cpu, chosen_view = 0;
            else if (gpu) chosen = gpu, chosen_view = 1;
        };
        if (profiler_focus_id != 0) {
            // If the shown frame lacks the focused zone, no section is drawn, but the focus is
            // kept and works again on a frame that has it.
            if (const auto it = map.find(profiler_focus_id); it != map.end()) {
                kp::Profile_Node *n = it->second;
                const u32 tid = n->root && n->root->thread ? n->root->thread->thread_id : 0;
                // Held in a variable so that the CPU section is drawn first. The GPU section is
                // drawn even when a CPU bar was clicked.
                const u64 cpu = profiler_tab(ui, n, tid, 0, 0);
                take(cpu, profiler_tab(ui, n, tid, 1, 0));
            }
        } else {
            for (kp::Thread_Root *t = frame.roots; t; t = t->next) {
                const u32 tid = t->thread ? t->thread->thread_id : 0;
                const u64 cpu = profiler_tab(ui, &t->root, tid, 0, -1);
                take(cpu, profiler_tab(ui, &t->root, tid, 1, -1));
            }
        }
        // Applied after the loop, so all sections of one pass are drawn under the same focus.
        if (chosen) {
            profiler_focus_id = chosen;
            profiler_focus_view = chosen_view;
            // An id that is not in this frame's map would leave nothing to draw, so the zoom is
            // dropped.
            if (!map.contains(chosen)) profiler_focus_id = 0, profiler_focus_view = 0;
        }
        kui::pop_size(ui);
    }
    // 13.
    kui::pop_layout(ui);
    if (recording) {
        kp::Event *end = nullptr;
        (void)kp::record_event(kp::Event_Kind::End_Block, "UI: Profiler", core::Source_Location::current(), &end);
    }
    kui::end_window(ui);
}

}  // namespace main
