#include "kui/kprofiler/kprofiler.h"

#include "support/gl_context.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <thread>
#include <vector>

// Counts the allocations that the main thread makes while `counting` is set.
namespace {
thread_local bool counting = false;
thread_local long allocations = 0;
}  // namespace

// These replacements take their memory from malloc, so free is the matching release; the
// compiler cannot see that through the replaced operator new.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void *operator new(std::size_t n) {
    if (counting) ++allocations;
    if (void *p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void *operator new[](std::size_t n) { return operator new(n); }
void operator delete(void *p) noexcept { std::free(p); }
void operator delete[](void *p) noexcept { std::free(p); }
void operator delete(void *p, std::size_t) noexcept { std::free(p); }
void operator delete[](void *p, std::size_t) noexcept { std::free(p); }

namespace kp = kprofiler;
using K = kp::Event_Kind;

namespace {

class Profiler : public ::testing::Test {
protected:
    void SetUp() override {
        kp::init(kp::flag_recording);
        kp::process_events(kp::now_ns());  // empties whatever an earlier test left
        kp::process_events(kp::now_ns());
    }
    void TearDown() override { kp::fini(); }
};

void zone(K kind, const char *name) { ASSERT_TRUE(kp::record_event(kind, name, core::Source_Location::current(), nullptr)); }

// "A(B,C)" text of a node's subtree.
std::string tree(const kp::Profile_Node *n) {
    std::string s(n->event.name());
    if (!n->first_child) return s;
    s += "(";
    for (const kp::Profile_Node *c = n->first_child; c; c = c->next_sibling) s += tree(c) + (c->next_sibling ? "," : "");
    return s + ")";
}

std::vector<std::string> roots_of(const kp::History_Frame &f) {
    std::vector<std::string> out;
    for (const kp::Thread_Root *r = f.roots; r; r = r->next)
        for (const kp::Profile_Node *c = r->root.first_child; c; c = c->next_sibling) out.push_back(tree(c));
    return out;
}

}  // namespace

TEST_F(Profiler, nested_zones_on_one_and_two_threads) {
    zone(K::Begin_Block, "A");
    zone(K::Begin_Block, "B");
    zone(K::End_Block, "B");
    zone(K::Begin_Block, "C");
    zone(K::End_Block, "C");
    zone(K::End_Block, "A");
    std::thread other([] {
        zone(K::Begin_Block, "T");
        zone(K::Begin_Block, "U");
        zone(K::End_Block, "U");
        zone(K::End_Block, "T");
    });
    other.join();
    kp::process_events(kp::now_ns());
    kp::process_events(kp::now_ns());  // the frame marker closes the frame
    const kp::History_Frame &f = kp::last_completed_frame();
    std::vector<std::string> roots = roots_of(f);
    std::sort(roots.begin(), roots.end());
    EXPECT_EQ(roots, (std::vector<std::string>{"A(B,C)", "T(U)"}));
    EXPECT_EQ(f.begin_count, 5u);
    int threads = 0;
    for (const kp::Thread_Root *r = f.roots; r; r = r->next) ++threads;
    EXPECT_EQ(threads, 2);
    // Same location and name: same hash; the node ids of one frame differ.
    const kp::Profile_Node *a = nullptr;
    for (const kp::Thread_Root *r = f.roots; r; r = r->next)
        if (r->root.first_child->event.name() == "A") a = r->root.first_child;
    ASSERT_TRUE(a);
    EXPECT_NE(a->first_child->node_id, a->node_id);
    EXPECT_EQ(a->zone_hash, kp::zone_hash(a->event.file, a->event.line, 0, a->event.procedure, "A"));
    EXPECT_GE(a->duration, a->first_child->duration);
}

TEST_F(Profiler, a_full_half_refuses_events_until_the_next_frame) {
    std::string long_name(300, 'n');
    kp::Event *e = nullptr;
    int taken = 0;
    // The frame marker of SetUp took one slot of this half.
    while (kp::record_event(K::Begin_Block, long_name, core::Source_Location::current(), &e)) ++taken;
    EXPECT_EQ(taken, int(kp::events_per_half) - 1);
    EXPECT_EQ(e, nullptr);
    kp::process_events(kp::now_ns());
    ASSERT_TRUE(kp::record_event(K::Begin_Block, long_name, core::Source_Location::current(), &e));
    EXPECT_EQ(e->name().size(), 256u);
    // After the swap: this half's marker took index 0, this event index 1, and the half bit is set
    // on every other swap.
    EXPECT_EQ(e->id & 0x7FFFFFFFu, 1u);
    bool second_half = (e->id >> 31) != 0;
    kp::process_events(kp::now_ns());
    ASSERT_TRUE(kp::record_event(K::Begin_Block, "x", core::Source_Location::current(), &e));
    EXPECT_NE((e->id >> 31) != 0, second_half);
}

TEST_F(Profiler, eight_producers_against_a_swapping_reader_lose_nothing) {
    std::atomic<bool> stop{false};
    std::atomic<long> recorded{0};
    std::vector<std::thread> producers;
    for (int t = 0; t < 8; ++t)
        producers.emplace_back([&] {
            while (!stop.load()) {
                if (kp::record_event(K::Begin_Block, "work", core::Source_Location::current(), nullptr)) recorded++;
                kp::record_event(K::End_Block, "work", core::Source_Location::current(), nullptr);
            }
        });
    for (int frame = 0; frame < 60; ++frame) {
        std::this_thread::sleep_for(std::chrono::microseconds(300));
        kp::process_events(kp::now_ns());
    }
    stop = true;
    for (auto &p : producers) p.join();
    kp::process_events(kp::now_ns());
    kp::process_events(kp::now_ns());
    long seen = 0;
    for (kp::u32 s = 0; s < kp::frame_ring; ++s) seen += kp::frame_at(s).begin_count;
    EXPECT_GT(recorded.load(), 0);
    EXPECT_EQ(seen, recorded.load());
}

TEST_F(Profiler, the_ring_advances_only_while_recording_and_stays_shown_while_paused) {
    // Recording off: no frame marker, so the current frame is never closed.
    kp::set_flags(0);
    kp::process_events(kp::now_ns());  // consumes the marker SetUp left
    kp::u32 slot = kp::current_slot();
    kp::u64 frames = kp::frame_counter();
    for (int i = 0; i < 5; ++i) kp::process_events(kp::now_ns());
    EXPECT_EQ(kp::current_slot(), slot);
    EXPECT_EQ(kp::frame_counter(), frames);

    // Recording again: one slot per iteration, and the shown slot follows the completed one.
    kp::set_flags(kp::flag_recording);
    kp::process_events(kp::now_ns());
    for (int i = 0; i < 3; ++i) kp::process_events(kp::now_ns());
    EXPECT_EQ(kp::current_slot(), (slot + 3) % kp::frame_ring);
    EXPECT_EQ(kp::displayed_slot(), (slot + 1) % kp::frame_ring);
    kp::process_events(kp::now_ns());
    // The shown slot is chosen before the finished half is read, so it trails by one swap.
    EXPECT_EQ(kp::displayed_slot(), (slot + 2) % kp::frame_ring);
    EXPECT_EQ(kp::current_slot(), (slot + 4) % kp::frame_ring);
    EXPECT_GT(kp::last_completed_frame().frame_duration, 0);
    EXPECT_LE(kp::last_completed_frame().frame_duration, kp::frame_end_time() - kp::last_completed_frame().start + 1);

    // Paused: the shown slot stays and the current one is refilled with each frame's zones.
    kp::set_flags(kp::flag_recording | kp::flag_paused);
    kp::u32 shown = kp::displayed_slot();
    kp::u32 current = kp::current_slot();
    for (int i = 0; i < 4; ++i) {
        zone(K::Begin_Block, i % 2 ? "odd" : "even");
        zone(K::End_Block, "");
        kp::process_events(kp::now_ns());
        kp::process_events(kp::now_ns());
        EXPECT_EQ(kp::current_slot(), current);
        EXPECT_EQ(kp::displayed_slot(), shown);
    }
    // The marker of the last frame discarded its zone; the slot starts over empty.
    EXPECT_EQ(kp::current_frame().roots, nullptr);
    EXPECT_EQ(kp::current_frame().node_count, 0u);
    kp::set_flags(kp::flag_recording);
    kp::process_events(kp::now_ns());
    EXPECT_NE(kp::displayed_slot(), shown);
}

TEST_F(Profiler, an_end_without_its_begin_in_the_frame_is_ignored) {
    kp::process_events(kp::now_ns());
    zone(K::End_Block, "from an earlier frame");
    zone(K::Begin_Block, "A");
    zone(K::End_Block, "A");
    zone(K::End_Block, "too many");
    zone(K::Begin_Block, "B");
    zone(K::End_Block, "B");
    kp::process_events(kp::now_ns());
    kp::process_events(kp::now_ns());
    EXPECT_EQ(roots_of(kp::last_completed_frame()), (std::vector<std::string>{"A", "B"}));
}

class Gpu_Timestamps : public fumo_test::Gl_Test {
protected:
    void SetUp() override {
        Gl_Test::SetUp();
        kp::init(kp::flag_recording);
        kp::process_events(kp::now_ns());
    }
    void TearDown() override {
        kp::fini();
        Gl_Test::TearDown();
    }
};

TEST_F(Gpu_Timestamps, pool_reuse_and_double_expire) {
    kp::OpenGL_Timestamp *t = kp::opengl_timestamp_create();
    kp::u32 query = t->query;
    EXPECT_NE(query, 0u);
    kp::opengl_timestamp_expire(t);
    kp::opengl_timestamp_expire(t);
    EXPECT_EQ(kp::timestamps_free(), 1u);
    kp::OpenGL_Timestamp *again = kp::opengl_timestamp_create();
    EXPECT_EQ(again, t);
    EXPECT_EQ(again->query, query);
    EXPECT_EQ(again->flags, 0u);
    EXPECT_EQ(kp::timestamps_allocated(), 1u);
    kp::opengl_timestamp_expire(again);
}

TEST_F(Gpu_Timestamps, a_zone_around_a_draw_gets_a_gpu_duration) {
    kp::install_simulator_hooks();
    auto &hooks = kprofiler::section_hooks;
    ASSERT_TRUE(hooks.record_event && hooks.opengl_timestamp_create);
    // The simulator's way: the event through the hook, the timestamp's address as its value.
    auto gpu_event = [&](K kind) {
        kprofiler::Event_Value *e = nullptr;
        ASSERT_TRUE(hooks.record_event(kind, "Draw", core::Source_Location::current(), &e));
        e->value = reinterpret_cast<core::u64>(hooks.opengl_timestamp_create());
        e->value_kind = kprofiler::Value_Kind::GL_Timestamp;
    };
    GLuint fbo = 0, tex = 0;
    gl::api.CreateTextures(GL_TEXTURE_2D, 1, &tex);
    gl::api.TextureStorage2D(tex, 1, GL_RGBA8, 1024, 1024);
    gl::api.CreateFramebuffers(1, &fbo);
    gl::api.NamedFramebufferTexture(fbo, GL_COLOR_ATTACHMENT0, tex, 0);
    gpu_event(K::Begin_OpenGL_Block);
    gl::api.BindFramebuffer(GL_FRAMEBUFFER, fbo);
    for (int i = 0; i < 20; ++i) {
        gl::api.ClearColor(float(i) / 20, 0, 0, 1);
        gl::api.Clear(GL_COLOR_BUFFER_BIT);
    }
    gl::api.BindFramebuffer(GL_FRAMEBUFFER, 0);
    gpu_event(K::End_OpenGL_Block);
    // Nobody walks the frames (no profiler window): the frame processing alone reads the
    // times once the GPU got there, and the named average sees them.
    gl::api.Finish();
    kp::process_events(kp::now_ns());
    kp::process_events(kp::now_ns());
    const kp::History_Frame &f = kp::last_completed_frame();
    ASSERT_TRUE(f.roots && f.roots->root.first_child);
    kp::Profile_Node *n = f.roots->root.first_child;
    EXPECT_EQ(n->kind, 1u);
    EXPECT_EQ(n->gpu_begin_timestamp, nullptr);
    EXPECT_EQ(n->gpu_end_timestamp, nullptr);
    EXPECT_GT(n->gpu_duration, 0);
    EXPECT_EQ(kp::timestamps_free(), 2u);
    EXPECT_EQ(kp::average_gpu_zone_ns("Draw"), double(n->gpu_duration));
    EXPECT_EQ(kp::average_gpu_zone_ns("Other"), 0.0);
    kp::resolve_node_gpu_time(n);  // resolved: nothing more happens
    EXPECT_EQ(kp::timestamps_free(), 2u);
    gl::api.DeleteFramebuffers(1, &fbo);
    gl::api.DeleteTextures(1, &tex);
}

TEST_F(Gpu_Timestamps, delayed_query_history_keeps_the_last_32) {
    for (int i = 0; i < 40; ++i) kp::end_delayed_gpu_query("Solver", kp::opengl_timestamp_create());
    EXPECT_EQ(kp::find_delayed_queries("Solver")->pending.size(), 40u);
    gl::api.Finish();
    kp::process_events(kp::now_ns());
    const kp::Delayed_Query_List *list = kp::find_delayed_queries("Solver");
    ASSERT_TRUE(list);
    EXPECT_TRUE(list->pending.empty());
    EXPECT_EQ(list->fill, 32u);
    EXPECT_EQ(list->next, 40u % 32u);
    for (kp::i64 d : list->history) EXPECT_GE(d, 0);
    EXPECT_EQ(kp::timestamps_free(), kp::timestamps_allocated());
}

TEST_F(Gpu_Timestamps, eviction_returns_timestamps_and_a_warm_profiler_allocates_nothing) {
    kp::install_simulator_hooks();
    auto &hooks = kprofiler::section_hooks;
    auto gpu_event = [&](K kind, const char *name) {
        kprofiler::Event_Value *e = nullptr;
        ASSERT_TRUE(hooks.record_event(kind, name, core::Source_Location::current(), &e));
        e->value = reinterpret_cast<core::u64>(hooks.opengl_timestamp_create());
        e->value_kind = kprofiler::Value_Kind::GL_Timestamp;
    };
    // One frame as the program makes them: nested CPU zones, a GPU zone, a delayed query with a
    // name longer than any short-string buffer.
    auto frame = [&] {
        zone(K::Begin_Block, "Frame");
        zone(K::Begin_Block, "UI");
        zone(K::End_Block, "UI");
        gpu_event(K::Begin_OpenGL_Block, "Render");
        gl::api.Clear(GL_COLOR_BUFFER_BIT);
        gpu_event(K::End_OpenGL_Block, "Render");
        kp::end_delayed_gpu_query("Simulation step on the graphics card", kp::opengl_timestamp_create());
        zone(K::End_Block, "Frame");
        gl::api.Finish();  // every query has its result when the frame is processed
        kp::process_events(kp::now_ns());
    };
    for (kp::u32 i = 0; i < kp::frame_ring; ++i) frame();
    // Every slot holds a frame with two GPU timestamps; the next frames evict the oldest ones.
    core::usize at_ring_full = kp::timestamps_allocated();
    gl::api.Finish();
    for (int i = 0; i < 80; ++i) frame();
    // 80 more frames would need 160 more timestamps if eviction kept them.
    EXPECT_LT(kp::timestamps_allocated() - at_ring_full, 8u);
    const kp::Delayed_Query_List *list = kp::find_delayed_queries("Simulation step on the graphics card");
    ASSERT_TRUE(list);
    EXPECT_EQ(list->fill, kp::delayed_history);
    core::usize allocated = kp::timestamps_allocated();

    counting = true;
    allocations = 0;
    for (int i = 0; i < 60; ++i) frame();
    counting = false;
    EXPECT_EQ(allocations, 0);
    // The pools stopped growing: eviction gives back what the new frames take.
    EXPECT_EQ(kp::timestamps_allocated(), allocated);
    EXPECT_TRUE(list->pending.empty());
    for (kp::i64 d : list->history) EXPECT_GE(d, 0);
}

TEST_F(Profiler, nodes_come_from_whole_blocks_that_warm_frames_reuse) {
    EXPECT_EQ(kp::pool_statistics().used_blocks, 0u);
    // Enough sibling zones to fill more than two blocks of nodes.
    const core::usize per_block = kp::pool_block_size / ((sizeof(kp::Profile_Node) + 15) / 16 * 16);
    const core::usize zones = 2 * per_block + 1;
    auto frame = [&] {
        for (core::usize i = 0; i < zones; ++i) {
            zone(K::Begin_Block, "Z");
            zone(K::End_Block, "Z");
        }
        kp::process_events(kp::now_ns());
    };
    frame();
    const kp::Pool_Statistics first = kp::pool_statistics();
    EXPECT_EQ(first.used_blocks, 3u);
    EXPECT_EQ(first.unused_blocks, 0u);
    EXPECT_EQ(first.out_band, 0u);
    // The ring keeps earlier frames, so the pool grows until frames start to be evicted; from
    // then on the same frame takes no new block.
    for (kp::u32 i = 0; i < kp::frame_ring + 2; ++i) frame();
    const core::usize warm = kp::pool_statistics().used_blocks;
    for (int i = 0; i < 8; ++i) frame();
    EXPECT_EQ(kp::pool_statistics().used_blocks, warm);
    kp::fini();
    EXPECT_EQ(kp::pool_statistics().used_blocks, 0u);
    kp::init(kp::flag_recording);
}
