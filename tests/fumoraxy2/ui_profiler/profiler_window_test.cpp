// The profiler window's rules: the frame chosen by its offset, time ranges per view, the
// zone history and its statistics, zooming out, and the bar colour.
#include "fumoraxy2/ui_profiler/ui_profiler.h"

#include "kui/kprofiler/kprofiler.h"

#include <gtest/gtest.h>

#include <array>

namespace kp = kprofiler;

namespace {

// A thread's tree: root > cpu_a (10..50) > gpu_b (gpu 20..30) > cpu_c (12..14) > gpu_d (gpu 21..22).
struct Tree {
    kp::Profile_Node root, a, b, c, d;
    Tree() {
        auto link = [](kp::Profile_Node *parent, kp::Profile_Node *child) {
            child->parent = parent;
            if (!parent->first_child) parent->first_child = child;
            else parent->last_child->next_sibling = child;
            parent->last_child = child;
        };
        root.node_id = 1, a.node_id = 2, b.node_id = 3, c.node_id = 4, d.node_id = 5;
        a.start = 10, a.end = 50, a.duration = 40;
        b.kind = 1, b.start = 15, b.end = 40, b.duration = 25, b.gpu_begin = 20, b.gpu_end = 30, b.gpu_duration = 10;
        c.start = 12, c.end = 14, c.duration = 2;
        d.kind = 1, d.start = 12, d.end = 13, d.duration = 1, d.gpu_begin = 21, d.gpu_end = 22, d.gpu_duration = 1;
        link(&root, &a);
        link(&a, &b);
        link(&b, &c);
        link(&c, &d);
    }
};

TEST(Profiler_Window, OffsetStepsBackAndStopsAtTheOldestFrame) {
    struct Case {
        kui::u32 displayed, oldest, offset, slot;
    } cases[] = {
        {40, 0, 0, 40}, {40, 0, 5, 35}, {40, 0, 200, 0}, {2, 100, 5, 125}, {2, 100, 200, 100}, {7, 7, 3, 7},
    };
    for (const Case &c : cases)
        EXPECT_EQ(main::select_profile_frame(c.displayed, c.oldest, c.offset), c.slot) << c.displayed << " " << c.offset;
}

TEST(Profiler_Window, TimeRangesOfEachView) {
    Tree t;
    const main::Profiler_Time_Range cpu = main::profiler_cpu_time_range(&t.root);
    EXPECT_EQ(cpu.start, 0);  // the root is a CPU node at 0..0
    EXPECT_EQ(cpu.end, 50);
    const main::Profiler_Time_Range gpu = main::profiler_gpu_time_range(&t.a);
    EXPECT_EQ(gpu.start, 20);
    EXPECT_EQ(gpu.end, 30);
    // A subtree without a GPU zone is empty.
    kp::Profile_Node lone;
    const main::Profiler_Time_Range none = main::profiler_gpu_time_range(&lone);
    EXPECT_LE(none.end, none.start);
    EXPECT_EQ(main::profiler_cpu_time_range(nullptr).end, 0);
}

TEST(Profiler_Window, HistoryTakesOneSamplePerFrameNumber) {
    main::profiler_history.clear();
    Tree t;
    main::Profiler_Node_Map map;
    main::add_nodes_to_map(&map, &t.root, 7);
    main::add_nodes_to_map(&map, &t.root, 7);  // shown again: no second sample
    EXPECT_EQ(map.size(), 5u);
    EXPECT_EQ(main::profiler_history.at(2).count, 1u);
    // The first sample is the mean, with no spread.
    main::Profiler_Stats s = main::profiler_stats(&main::profiler_history.at(2), false);
    EXPECT_EQ(s.mean, 40);
    EXPECT_EQ(s.deviation, 0);
    t.a.duration = 60;
    main::add_nodes_to_map(&map, &t.root, 8);
    s = main::profiler_stats(&main::profiler_history.at(2), false);
    EXPECT_EQ(s.mean, 50);
    EXPECT_EQ(s.deviation, 10);
    EXPECT_EQ(main::profiler_stats(&main::profiler_history.at(3), true).mean, 10);
    EXPECT_EQ(main::profiler_stats(nullptr, true).mean, 0);
    main::profiler_history.clear();
}

TEST(Profiler_Window, UpParentClimbsToTheParentOrTheNearestGpuZone) {
    Tree t;
    main::Profiler_Node_Map map;
    for (kp::Profile_Node *n : {&t.root, &t.a, &t.b, &t.c, &t.d}) map[n->node_id] = n;
    struct Case {
        kui::u64 focus;
        kui::i64 view;
        kui::u64 after;
    } cases[] = {
        {5, 0, 4},  // CPU view: the parent, whatever its kind
        {5, 1, 3},  // GPU view: skips the CPU zone to the GPU ancestor
        {3, 1, 1},  // no GPU ancestor: up to the top
        {2, 0, 1},  // a top-level zone goes to the thread's root
        {1, 0, 0},  // the root: the zoom ends
        {99, 0, 99},  // not in this frame: unchanged
        {0, 0, 0},
    };
    for (const Case &c : cases) {
        main::profiler_focus_id = c.focus;
        main::profiler_focus_view = c.view;
        main::profiler_up_parent(map);
        EXPECT_EQ(main::profiler_focus_id, c.after) << c.focus << " view " << c.view;
    }
    main::profiler_focus_id = 0, main::profiler_focus_view = 0;
}

TEST(Profiler_Window, BarColourMixesNeighbouringPaletteEntries) {
    // Hash 0: entry 0 alone (t = 0); hash 0x8010: entries 16 and 0 at t = 0.5... (0x80 >> 8 % 256).
    const kui::Color first = main::profiler_bar_color(0);
    EXPECT_EQ((std::array{int(first.r), int(first.g), int(first.b), int(first.a)}), (std::array{120, 144, 156, 0x66}));
    const kui::u64 h = (kui::u64(128) << 8) | 0;  // 32768: 32768 % 17 = 9, t = 0.5
    const kui::Color mid = main::profiler_bar_color(h);
    EXPECT_EQ(h % 17, 9u);
    EXPECT_EQ((std::array{int(mid.r), int(mid.g), int(mid.b)}), (std::array{(38 + 38) / 2, (166 + 198) / 2, (154 + 218) / 2}));
}

}  // namespace
