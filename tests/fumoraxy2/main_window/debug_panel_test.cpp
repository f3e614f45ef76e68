// The debug panel over a small simulation (an emitter with two blended shapes, a collider and a
// masked point force on a 32³ grid): the shape-stack rows and operation sections, the "print"
// box, the statistics pass read back against the grid, the open states that survive a closed
// section, and the pure helpers of the statistics and font figures.
#include "fumoraxy2/main_window/main_window.h"

#include "../setup_fixture.h"
#include "../simulator/simulator_gl_fixture.h"
#include "fumoraxy2/nodes/node_force.h"
#include "fumoraxy2/project_commands/project_commands.h"
#include "headless_ui.h"
#include "kio/kio.h"
#include "kui/debug_panel/kui_debug_panel.h"
#include "kui/kprofiler/kprofiler.h"
#include "kui/renderer/kui_renderer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace core;
namespace fs = fumoraxy_simulator;
using main_window_test::Headless;
using setup_test::link;
using setup_test::set_unit_grid;

// Fixed-point words (24 fraction bits, low word first) of a value.
void put_fixed(std::span<u32> words, usize at, f64 value) {
    const u64 v = u64(i64(std::llround(value * 16777216.0)));
    words[at] = u32(v), words[at + 1] = u32(v >> 32);
}

// The key the statistics pass stores for a maximum (larger values, larger keys).
u32 max_key(f32 v) {
    u32 bits;
    std::memcpy(&bits, &v, 4);
    bits ^= 0x80000000u;  // of -v
    return bits < 0x80000000u ? bits ^ 0x7FFFFFFFu : bits;
}
// The key of a minimum: the value's own bits in the same order-preserving form.
u32 min_key(f32 v) {
    u32 bits;
    std::memcpy(&bits, &v, 4);
    return i32(bits) >= 0 ? bits ^ 0x7FFFFFFFu : bits;
}

TEST(Debug_Panel_Figures, StatisticsLinesDecodeTheBuffers) {
    std::array<u32, 333> words{};
    std::array<u32, 14> bounds{};
    // Four voxels: smoke sums 2 with squares 2 (mean 0.5, deviation 0.5), maximum 1.5;
    // temperature enters divided by 1000; a negative velocity sum; divergence's square sum
    // below its mean's square gives deviation 0.
    put_fixed(words, 0, 2.0), put_fixed(words, 26, 2.0), words[40] = max_key(1.5f);
    put_fixed(words, 2, 0.5), put_fixed(words, 28, 0.125), words[41] = max_key(0.25f);
    put_fixed(words, 8, -1.0);
    put_fixed(words, 22, 4.0), put_fixed(words, 36, 1.0), words[45] = max_key(3.0f);
    for (usize a = 0; a < 3; a++) bounds[a] = min_key(f32(a + 1)), bounds[3 + a] = max_key(f32(10 * (a + 1)));
    put_fixed(bounds, 6, 8.0), put_fixed(bounds, 8, 12.0), put_fixed(bounds, 10, -2.0), put_fixed(bounds, 12, 4.0);

    const std::vector<std::string> lines = main::debug_stats_lines(words, bounds, 4);
    ASSERT_EQ(lines.size(), 15u);
    const std::pair<usize, const char *> want[] = {
        {0, "0.5000000 ± 0.5000000 ≤ 1.5000000  Smoke"},
        {1, "125.0000000 ± 125.0000000 ≤ 250.0000000  Temperature"},
        {5, "1.0000000 ± 0.0000000 ≤ 3.0000000  Divergence"},
        {7, "-0.2500000  Velocity X"},
        {8, "0.0000000  Velocity Y"},
        {13, "Bounds: [1, 2, 3] -> [10, 20, 30]"},
        {14, "Location: [2.00, 3.00, -0.50]"},
    };
    for (const auto &[at, text] : want) EXPECT_EQ(lines[at], text) << at;
}

TEST(Debug_Panel_Figures, AtlasUsageIsTheMeanFillOfTheAtlases) {
    kui_renderer::Font_Library library;
    EXPECT_EQ(main::font_atlas_usage(library), 0);
    kui_renderer::Font_Atlas a, b, c;
    for (kui_renderer::Font_Atlas *atlas : {&a, &b, &c}) atlas->bitmap.width = 100, atlas->bitmap.height = 200;
    // a: rows above its last line 50 of 200, and that line's 40 of 100 columns × 20 of the
    // height: 0.25 + 0.04; b has no line; c is full to its last row.
    kui_renderer::Font_Line la{&a, 40, 50, 20}, lc{&c, 100, 180, 20};
    a.lines = {&la}, c.lines = {&lc};
    library.atlases = {&a, &b, &c};
    EXPECT_NEAR(main::font_atlas_usage(library), 100 * (0.29 + 0 + 1.0) / 3, 1e-9);
}

// The simulation fixture with the toolkit, the file system (for "exe://.debug_ui") and the
// application's simulator and project pointing at it.
class Debug_Panel_Gl : public sim_test::Simulator_Files_Gl_Test, public setup_test::Project_Fixture {
protected:
    nodes::Node_Emitter *emitter = nullptr;

    void SetUp() override {
        Simulator_Files_Gl_Test::SetUp();
        ASSERT_TRUE(kio::init(&files, kts::context(), "fumoraxy", kio::Init_Flag(kio::Init_Flag::MEM | kio::Init_Flag::EXE)));
        start_project();
        main::app.simulator = ctx;
        main::current_project = &project;
    }
    void TearDown() override {
        main::app.simulator = nullptr;
        main::current_project = nullptr;
        stop_project();
        (void)kio::remove(&files, kui_debug_panel::SETTINGS_PATH);
        kio::fini(&files);
        Simulator_Files_Gl_Test::TearDown();
    }

    // Blend(sphere, box) → Emitter → Simulation; box → Collider; box mask → Point force.
    void build_simulation() {
        const Minimal m = add_minimal_scene();
        nodes::Node_Simulation *s = m.sim;
        set_unit_grid(s, 32);
        emitter = add<nodes::Node_Emitter>();
        emitter->active = true;
        emitter->smoke_emission_type = fs::Component_Emission_Type::Add_Clamped;
        emitter->simple_smoke_rate = 3000;
        emitter->smoke_max = 100;
        emitter->burst_duration = 1;
        emitter->burst_interval = 0;
        const auto shape = [&](fs::Primitive_Emit_Type type, nodes::F64x3 at) {
            auto *p = add<nodes::Node_Shape_Primitive>();
            p->type = type;
            p->sphere_radius = 4;
            p->box_size = {4, 4, 4};
            p->shape_active = true;
            p->transform.position = p->previous_transform.position = at;
            return &p->node;
        };
        auto *blend = add<nodes::Node_Shape_Blend>();
        blend->shape_active = true;
        blend->type = fs::Blend_Type::Union;
        link(shape(fs::Primitive_Emit_Type::Sphere, {0, 0, 8}), "Shape", &blend->node, "Shape A");
        link(shape(fs::Primitive_Emit_Type::Box, {4, 0, 8}), "Shape", &blend->node, "Shape B");
        link(&blend->node, "Shape", &emitter->node, "Shapes");
        link(&emitter->node, "Emitter", &s->node, "Emitters");
        auto *collider = add<nodes::Node_Collider>();
        collider->collider_active = true;
        collider->mode = nodes::Volume_Particle_Mode::Volume_And_Particles;
        link(shape(fs::Primitive_Emit_Type::Box, {0, 0, 24}), "Shape", &collider->node, "Shapes");
        link(&collider->node, "Collider", &s->node, "Colliders");
        auto *force = add<nodes::Node_Force_Point>();
        force->force_active = true;
        force->mode = nodes::Volume_Particle_Mode::Volume;
        force->repel_strength = 5;
        link(shape(fs::Primitive_Emit_Type::Sphere, {0, 0, 16}), "Shape", &force->node, "Mask Shapes");
        link(&force->node, "Force", &s->node, "Forces");
        project.playing = true;
    }
    void step(int frames) {
        for (int f = 0; f < frames; f++) {
            main::do_simulation_setup(&project, ctx, fs::Draw_Mode::No_Render, project.time);
            fs::do_simulation(ctx, fs::Draw_Mode::No_Render, project.time);
        }
    }
    // The open states the panel reads on its first frame: the listed slots open.
    void open_sections(std::initializer_list<int> slots) {
        std::vector<u8> flags(64, 0);
        for (int s : slots) flags[usize(s)] = 1;
        ASSERT_TRUE(kio::write_entire_file(&files, kui_debug_panel::SETTINGS_PATH, flags));
    }
    static void panel_frames(Headless &h, int count = 2) {
        // The panel takes the next cell, as the main frame hands it its part of the split.
        h.frames({0, 0, 1200, 800},
                 [&] {
                     kui::layout_push_rect(h.ui, {0, 0, 1200, 800});
                     main::ui_debug(h.ui);
                 },
                 count);
    }
    // The texts drawn after `from` up to the next of the `headers` (or the end), each with "|".
    static std::string texts_after(const std::string &all, const std::string &from, std::initializer_list<const char *> headers) {
        const usize at = all.find("|" + from + "|");
        if (at == std::string::npos) return "(no " + from + ")";
        const usize start = at + from.size() + 2;
        usize end = all.size();
        for (const char *h : headers)
            if (const usize next = all.find(std::string("|") + h + "|", start); next != std::string::npos) end = std::min(end, next + 1);
        return all.substr(start, end - start);
    }

    kio::Context files{};
};

// Slots of the fixed sections, in their order: UI, Fonts, Project, Scheduler, Simulation, Stats,
// Undo/Redo, Graph, Profiler, Filesystem; the operation sections follow from 10.
constexpr int fonts_slot = 1, simulation_slot = 4, stats_slot = 5, undo_slot = 6, profiler_slot = 8, first_op_slot = 10;

TEST_F(Debug_Panel_Gl, EachEmitterColliderAndForceListsItsOwnOperations) {
    build_simulation();
    step(3);
    ASSERT_EQ(ctx->sim_ctx.uniforms_forces.size(), 1u);
    open_sections({simulation_slot, first_op_slot, first_op_slot + 1, first_op_slot + 2});
    Headless h(1);
    panel_frames(h);
    const std::string all = "|" + h.drawn_texts();
    // The emitter holds two shapes at once (a blend of two primitives), the collider one; the
    // largest stack of each list stands in brackets.
    const std::string depths = core::format("|Stack Depth Emitter 0|2 (%d)|Stack Depth Collider 0|1 (%d)|",
                                            ctx->sim_ctx.uniforms_distance_ops_max_depth,
                                            ctx->sim_ctx.uniforms_distance_ops_colliders_max_depth);
    EXPECT_NE(all.find(depths), std::string::npos) << all;
    EXPECT_GE(ctx->sim_ctx.uniforms_distance_ops_max_depth, 2);
    const std::initializer_list<const char *> headers = {"Emitter 0", "Collider 0", "Force 0", "Stats"};
    struct Case {
        const char *section;
        const char *rows;
    } cases[] = {
        // Two primitives then their blend: up to two levels, one left at the end.
        {"Emitter 0", "Op 0 (1/1)|Sphere|Op 1 (2/2)|Box|Op 2 (1/2)|Union|Depth|1/2|"},
        {"Collider 0", "Op 0 (1/1)|Box|Depth|1/1|"},
        {"Force 0", "Op 0 (1/1)|Sphere|Depth|1/1|"},
    };
    for (const Case &c : cases) EXPECT_EQ(texts_after(all, c.section, headers), c.rows) << c.section << " in " << all;
}

TEST_F(Debug_Panel_Gl, PrintWritesTheOpenSectionsOperationsInTheClickedFrameOnly) {
    build_simulation();
    step(2);
    // The emitter's and the force's sections open, the collider's closed.
    open_sections({simulation_slot, first_op_slot, first_op_slot + 2});
    Headless h(1);
    panel_frames(h);
    const kui::Lookup_Item *box = nullptr;
    for (const kui::Lookup_Item *item : h.drawn(kui::Lookup_Item_Type::Icon))
        if (item->str == "checkbox_false") box = item;
    ASSERT_NE(box, nullptr);
    const int x = box->rect.x + box->rect.w / 2, y = box->rect.y + box->rect.h / 2;
    h.mouse(x, y, false, h.time);
    panel_frames(h, 1);
    testing::internal::CaptureStdout();
    h.mouse(x, y, true, h.time);
    panel_frames(h, 1);
    h.mouse(x, y, false, h.time);
    panel_frames(h, 1);
    const std::string clicked = testing::internal::GetCapturedStdout();
    testing::internal::CaptureStdout();
    panel_frames(h, 3);
    const std::string later = testing::internal::GetCapturedStdout();
    // Three operations of the emitter and one of the force; nothing of the closed collider.
    usize lines = 0;
    for (usize at = clicked.find("Op "); at != std::string::npos; at = clicked.find("Op ", at + 1)) lines++;
    EXPECT_EQ(lines, 4u) << clicked;
    EXPECT_NE(clicked.find("Op 2 (1/2): ["), std::string::npos) << clicked;
    EXPECT_EQ(later, "");
}

TEST_F(Debug_Panel_Gl, StatisticsMatchTheGridAndNeedASimulationNode) {
    build_simulation();
    step(6);
    open_sections({simulation_slot, stats_slot});
    {
        Headless h(0.5);  // small enough for every line to fit the window
        panel_frames(h);
        ASSERT_NE(ctx->sim_ctx.ssbo_stats, 0u);
        const std::string all = h.drawn_texts();
        // The smoke's mean over the grid, from the texture itself.
        const sim_test::Field grid = sim_test::read_field(*ctx, fs::Texture_Name::Advection, 0);
        f64 smoke = 0;
        for (usize i = 0; i < grid.texels.size(); i += 4) smoke += grid.texels[i];
        const f64 mean = smoke / (32.0 * 32 * 32);
        ASSERT_GT(mean, 1e-4);
        const usize at = all.find("  Smoke|");
        ASSERT_NE(at, std::string::npos) << all;
        const usize start = all.rfind('|', at) + 1;
        EXPECT_NEAR(std::stod(all.substr(start, at - start)), mean, 1e-5 + 1e-4 * mean) << all.substr(start, at - start);
        for (const char *name : {"  Temperature|", "  Vorticity|", "  Curl Z|", "Bounds: [", "Location: ["})
            EXPECT_NE(all.find(name), std::string::npos) << name;
    }
    // Without a Simulation node the pass still runs (the buffer is rewritten) but nothing is
    // read back or shown.
    std::vector<u32> junk(fs::debug_stats_word_count, 0xDEADBEEF);
    gl::api.NamedBufferSubData(ctx->sim_ctx.ssbo_stats, 0, GLsizeiptr(junk.size() * 4), junk.data());
    clear_graph();
    Headless h(1);
    panel_frames(h);
    const std::string all = h.drawn_texts();
    EXPECT_NE(all.find("Time:"), std::string::npos);
    EXPECT_EQ(all.find("Smoke"), std::string::npos) << all;
    EXPECT_EQ(all.find("Bounds:"), std::string::npos) << all;
    std::vector<u32> words(fs::debug_stats_word_count);
    gl::api.GetNamedBufferSubData(ctx->sim_ctx.ssbo_stats, 0, GLsizeiptr(words.size() * 4), words.data());
    EXPECT_NE(words[332], 0xDEADBEEFu);
}

TEST_F(Debug_Panel_Gl, OpenSectionsKeepTheirStateWhateverIsDrawnBeforeThem) {
    build_simulation();
    step(1);
    // Undo/Redo and the Profiler open; Simulation closed or open with its operation sections
    // closed: the same later sections show either way.
    struct Case {
        std::initializer_list<int> open;
        std::vector<const char *> shown, hidden;
    } cases[] = {
        {{undo_slot, profiler_slot}, {"Memory Usage", "Pool: Used Blocks"}, {"Time:", "Emitter 0", "Atlases"}},
        {{simulation_slot, undo_slot, profiler_slot}, {"Time:", "Emitter 0", "Memory Usage", "Pool: Used Blocks"}, {"Op 0 (1/1)"}},
        {{simulation_slot, first_op_slot}, {"Op 0 (1/1)"}, {"Memory Usage", "Pool: Used Blocks"}},
        {{fonts_slot}, {"Fonts", "Atlases", "Atlas Memory", "Atlas Usage"}, {"Time:"}},
    };
    for (const Case &c : cases) {
        open_sections(c.open);
        Headless h(1);
        panel_frames(h);
        const std::string all = "|" + h.drawn_texts();
        for (const char *label : c.shown) EXPECT_NE(all.find(std::string("|") + label + "|"), std::string::npos) << label << " in " << all;
        for (const char *label : c.hidden) EXPECT_EQ(all.find(std::string("|") + label + "|"), std::string::npos) << label << " in " << all;
    }
}

TEST_F(Debug_Panel_Gl, ProfilerRowsShowThePoolOfProfileNodes) {
    kprofiler::init(kprofiler::flag_recording);
    for (int i = 0; i < 3; i++) {
        ASSERT_TRUE(kprofiler::record_event(kprofiler::Event_Kind::Begin_Block, "Z", core::Source_Location::current(), nullptr));
        ASSERT_TRUE(kprofiler::record_event(kprofiler::Event_Kind::End_Block, "Z", core::Source_Location::current(), nullptr));
        kprofiler::process_events(kprofiler::now_ns());
    }
    ASSERT_EQ(kprofiler::pool_statistics().used_blocks, 1u);
    open_sections({profiler_slot});
    Headless h(1);
    panel_frames(h);
    const std::string all = "|" + h.drawn_texts();
    kprofiler::fini();
    // One block of 64 KiB and the out-band reserve of 6,554 bytes.
    EXPECT_NE(all.find("|Pool: Total Memory Reserved|70.400 KiB|Pool: Used Blocks|1|Pool: Unused Blocks|0|Pool: Out Band|0|"),
              std::string::npos)
        << all;
}

}  // namespace
