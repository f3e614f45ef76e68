// Exports run for real on the test GL context: a small project built from nodes (a smoke
// sphere and a particle emitter on a 32³ grid, a VDB and two particle export nodes), stepped
// frame by frame as the application's step does (set-up, simulation, export update). The files
// are checked with independent tools: vdb_print and python3-openvdb for the volumes, the Ogawa
// dumper for the particle archives.
#include "../setup_fixture.h"
#include "../simulator/simulator_gl_fixture.h"
#include "../ui_parameters/panel_clicks.h"

#include "fumoraxy2/export_simulation/export_simulation.h"
#include "fumoraxy2/ui_parameters/ui_parameters.h"
#include "kam/abc/alembic.h"
#include "kui/kui.h"
#include "support/test_support.h"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <thread>

namespace {

namespace fs = fumoraxy_simulator;
using core::f32;
using core::f64;
using core::i32;
using core::i64;
using core::u32;
using core::u64;
using core::usize;

std::string run_tool(const std::string &command, int *status = nullptr) {
    std::string out;
    FILE *p = popen(command.c_str(), "r");
    if (!p) return out;
    char buf[65536];
    for (usize n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    const int s = pclose(p);
    if (status) *status = s;
    return out;
}

struct Recorder {
    std::vector<main::Dialog> dialogs;
    static void show(void *user, const main::Dialog &d) { static_cast<Recorder *>(user)->dialogs.push_back(d); }
};

// What one captured particle frame must hold, read from the pool in the same frame.
struct Expected_Particles {
    std::vector<u64> ids;
    std::vector<std::array<f32, 3>> positions;
    std::vector<std::array<f32, 3>> velocities;
};

// Density above the threshold in one exported frame, as the simulator holds it.
struct Expected_Density {
    u64 active = 0;
    f64 sum = 0;
};

class Export_Gl_Test : public sim_test::Simulator_Files_Gl_Test, public setup_test::Project_Fixture {
protected:
    void SetUp() override {
        Simulator_Files_Gl_Test::SetUp();
        start_project();
        start_files();
        ui = kui::create_context();
        saved = main::dialog_provider();
        main::set_dialog_provider({&recorder, Recorder::show});
        main::export_app = {};
        main::export_app.graph = project.graph;
        main::export_app.sim = ctx;
        main::export_app.project_time = &project.time;
        main::export_app.project_playing = &project.playing;
        main::export_app.timeline_loop = &project.settings.loop;
        main::export_app.loop_region = &project.settings.loop_region;
        main::export_app.simulation_reset_request = &main::simulation_reset_request;
        main::export_app.project_path = &project.path;
        main::export_app.user_variables = &main::config.user_variables;
        build_project();
    }
    void TearDown() override {
        main::export_cancel(&state);
        main::set_dialog_provider(saved);
        main::export_app = {};
        kui::destroy_context(ui);
        stop_files();
        stop_project();
        Simulator_Files_Gl_Test::TearDown();
    }

    // A hot smoke sphere and a particle emitter near the floor of a 32³ grid of unit voxels,
    // a VDB export on the Volume node and two particle exports (one file, a file per frame).
    void build_project() {
        Minimal m = add_exportable_scene();
        scene = m.scene;
        nodes::Node_Simulation *s = m.sim;
        setup_test::set_unit_grid(s, 32);
        s->buoyancy = 6;
        auto *e = add<nodes::Node_Emitter>();
        e->active = true;
        e->smoke_emission_type = fs::Component_Emission_Type::Add_Clamped;
        e->simple_smoke_rate = 3000;
        e->smoke_max = 100;
        e->temperature_emission_type = fs::Component_Emission_Type::Replace;
        e->simple_temperature = 600;
        e->temperature_max = 1e6;
        e->fuel_emission_type = fs::Component_Emission_Type::No_Emission;
        auto *sphere = add<nodes::Node_Shape_Primitive>();
        sphere->type = fs::Primitive_Emit_Type::Sphere;
        sphere->sphere_radius = 4;
        sphere->shape_active = true;
        sphere->transform.position = sphere->previous_transform.position = {0, 0, 8};
        setup_test::link(&sphere->node, "Shape", &e->node, "Shapes");
        setup_test::link(&e->node, "Emitter", &s->node, "Emitters");
        auto *pe = add<nodes::Node_Particles_Emitter>();
        pe->part_emission_rate = 3000;
        setup_test::link(&pe->node, "Particle Emitter", &s->node, "Emitters");
        auto *ps = add<nodes::Node_Shape_Primitive>();
        ps->type = fs::Primitive_Emit_Type::Sphere;
        ps->sphere_radius = 3;
        ps->shape_active = true;
        ps->transform.position = ps->previous_transform.position = {0, 0, 8};
        setup_test::link(&ps->node, "Shape", &pe->node, "Shape");
        project.playing = true;

        vdb = add<nodes::Node_Export_VDB>();
        setup_test::link(m.volume, "Volume", &vdb->node, "VDB");
        vdb->directory = tmp.file("vdb");
        vdb->filename = "smoke_####";
        vdb->export_density = true;
        vdb->export_temperature = vdb->export_fuel = vdb->export_flames = false;
        vdb->export_velocity = true;
        vdb->single_velocity_grid = false;
        vdb->remap_values = false;
        vdb->threshold = 0.01;
        vdb->coordinate_system = fs::CoordinateSystem::Y_Up_Right_Handed;
        set_frames(&vdb->first_frame, &vdb->num_frames, &vdb->stride_frames, 2, 3, 2);

        single = add<nodes::Node_Export_Particles>();
        single->node.label = "cloud";
        single->directory = tmp.file("abc");
        single->filename = "single";
        single->single_file = true;
        single->export_ages = true;
        single->coordinate_system = fs::CoordinateSystem::Y_Up_Left_Handed;
        set_frames(&single->first_frame, &single->num_frames, &single->stride_frames, 2, 3, 2);

        per_frame = add<nodes::Node_Export_Particles>();
        per_frame->node.label = "";
        per_frame->directory = tmp.file("abc");
        per_frame->filename = "frame_###";
        per_frame->single_file = false;
        per_frame->coordinate_system = fs::CoordinateSystem::Z_Up_Right_Handed;
        set_frames(&per_frame->first_frame, &per_frame->num_frames, &per_frame->stride_frames, 3, 2, 1);
    }
    static void set_frames(graph::Integer *first, graph::Integer *num, graph::Integer *stride, f64 f, f64 n, f64 s) {
        *first = graph::Integer{f};
        *num = graph::Integer{n};
        *stride = graph::Integer{s};
    }

    // Steps until the export ends, at most `limit` frames; once every node is done the frames
    // only wait for the file writes, so they are paced like the application's (about 60 a second).
    int run_export(int limit) {
        int frames = 0;
        while (state.exporting && frames < limit) {
            frame();
            ++frames;
            if (state.render_nodes.empty() && state.vdb_nodes.empty() && state.particle_nodes.empty())
                std::this_thread::sleep_for(std::chrono::milliseconds(16));
        }
        return frames;
    }

    // One iteration of the application's step.
    void frame() {
        main::do_simulation_setup(&project, ctx, fs::Draw_Mode::No_Render, project.time);
        fs::do_simulation(ctx, fs::Draw_Mode::No_Render, project.time);
        ui->current_time += 1.0 / 30;
        state.in_step = true;
        state.elapsed = ui->current_time - state.start_time;
        main::export_update(&state, ctx, ui);
        state.in_step = false;
    }

    nodes::Node_Render *add_render_node();
    std::vector<graph::Node *> export_nodes() { return {&vdb->node, &single->node, &per_frame->node}; }

    // The simulation first runs a little, as in the application, so that its grid exists.
    void start_export() {
        for (int i = 0; i < 3; ++i) frame();
        main::export_init(&state, ui->current_time, export_nodes(), false);
        ASSERT_TRUE(state.exporting) << (recorder.dialogs.empty() ? "" : recorder.dialogs[0].message);
    }

    // The live particles of the pool as the node must export them.
    Expected_Particles pool_particles(fs::CoordinateSystem system) {
        const fs::GPU_Particles_Context &pc = ctx->gpu_particles_ctx;
        std::vector<core::u8> bytes(usize(pc.pool_size) * main::GPU_PARTICLE_RECORD_SIZE);
        gl::api.MemoryBarrier(GL_BUFFER_UPDATE_BARRIER_BIT | GL_SHADER_STORAGE_BARRIER_BIT);
        gl::api.GetNamedBufferSubData(pc.ssbo, 0, GLsizeiptr(bytes.size()), bytes.data());
        Expected_Particles out;
        auto axes = [&](const std::array<f32, 3> &p) {
            std::array<f64, 3> o = main::output_axes_apply(system, {p[0], p[1], p[2]});
            return std::array<f32, 3>{f32(o[0]), f32(o[1]), f32(o[2])};
        };
        for (usize i = 0; i < usize(pc.pool_size); ++i) {
            const main::Particle_Record_Fields r = main::decode_particle_record(
                std::span<const core::u8, main::GPU_PARTICLE_RECORD_SIZE>(bytes.data() + i * 96, 96));
            if (!(r.lifetime > 0)) continue;
            out.ids.push_back(r.id);
            out.positions.push_back(axes(r.position));
            out.velocities.push_back(axes(r.velocity));
        }
        return out;
    }

    Expected_Density simulator_density() {
        // The export reads the slot ahead of the current one, where the frame's result lies.
        const sim_test::Field f = sim_test::read_field(*ctx, fs::Texture_Name::Advection, 1);
        Expected_Density e;
        const f32 threshold = kam::half_to_float(kam::float_to_half(f32(vdb->threshold)));
        for (usize i = 0; i < f.texels.size(); i += 4) {
            if (!(f.texels[i] > threshold)) continue;
            e.active += 1;
            e.sum += kam::half_to_float(kam::float_to_half(f.texels[i] - threshold));
        }
        return e;
    }

    nlohmann::json dump_archive(const std::string &path, int *status) {
        const std::string out =
            run_tool("/usr/bin/python3 " OGAWA_DUMP " --writer --particles '" + path + "' 2>/dev/null", status);
        return nlohmann::json::parse(out, nullptr, false);
    }

    static void expect_frame(const nlohmann::json &frame, const Expected_Particles &e) {
        ASSERT_TRUE(frame.is_object()) << frame.dump();
        ASSERT_EQ(frame["ids"].size(), e.ids.size());
        EXPECT_EQ(frame["ids"].get<std::vector<u64>>(), e.ids);
        for (usize k = 0; k < e.ids.size(); ++k)
            for (usize j = 0; j < 3; ++j) {
                EXPECT_EQ(frame["positions"][k][j].get<f64>(), f64(e.positions[k][j])) << k;
                EXPECT_EQ(frame["velocities"][k][j].get<f64>(), f64(e.velocities[k][j])) << k;
            }
    }

    fumo_test::Temp_Dir tmp;
    kui::Context *ui = nullptr;
    Recorder recorder;
    main::Dialog_Provider saved;
    main::Export_State state;
    graph::Node *scene = nullptr;
    nodes::Node_Export_VDB *vdb = nullptr;
    nodes::Node_Export_Particles *single = nullptr;
    nodes::Node_Export_Particles *per_frame = nullptr;
};

TEST_F(Export_Gl_Test, volumes_and_particles_match_the_simulator) {
    sim_test::Log_Capture log;
    main::export_app.show_home_screen = true;
    start_export();
    EXPECT_FALSE(main::export_app.show_home_screen);
    EXPECT_EQ(state.max_frame, 8);  // the VDB node: ready at 2, 3 frames of stride 2
    // The run's frames: {2, 4, 6} of the VDB node and the single file, {3, 4} of the other cache.
    EXPECT_EQ(state.run_frames, 4);
    std::vector<i64> run_frame_steps;

    std::vector<Expected_Density> densities;
    std::vector<Expected_Particles> single_frames, file_frames;
    std::vector<i64> capture_steps;
    int frames = 0;
    while (state.exporting && frames < 300) {
        const i64 v0 = vdb->num_exported_frames, s0 = single->num_exported_frames, p0 = per_frame->num_exported_frames;
        const i64 r0 = state.run_frames_done;
        frame();
        ++frames;
        if (state.run_frames_done > r0) run_frame_steps.push_back(ctx->sim_ctx.steps);
        if (vdb->num_exported_frames > v0) {
            densities.push_back(simulator_density());
            capture_steps.push_back(ctx->sim_ctx.steps);
        }
        if (single->num_exported_frames > s0) single_frames.push_back(pool_particles(single->coordinate_system));
        if (per_frame->num_exported_frames > p0) file_frames.push_back(pool_particles(per_frame->coordinate_system));
        if (state.vdb_nodes.empty() && state.particle_nodes.empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(16));
    }
    ASSERT_FALSE(state.exporting) << "still exporting after " << frames << " frames";
    EXPECT_TRUE(recorder.dialogs.empty()) << recorder.dialogs[0].heading << ": " << recorder.dialogs[0].message;
    EXPECT_EQ(capture_steps, (std::vector<i64>{2, 4, 6}));
    EXPECT_EQ(run_frame_steps, (std::vector<i64>{2, 3, 4, 6}));
    ASSERT_EQ(densities.size(), 3u);
    EXPECT_EQ(single_frames.size(), 3u);
    ASSERT_EQ(file_frames.size(), 2u);
    EXPECT_FALSE(project.playing);
    bool took = false;
    for (const core::Log_Message &m : log.messages) took = took || m.text.starts_with("Export took ");
    EXPECT_TRUE(took);
    EXPECT_GT(densities[2].active, 100u);
    EXPECT_GT(file_frames[1].ids.size(), 0u) << "the emitter made no particles";

    // Volumes: the grids by vdb_print, the voxels by python3-openvdb.
    const std::string listing = run_tool("vdb_print -l -m '" + tmp.file("vdb/smoke_0002.vdb") + "' 2>&1");
    for (const char *expected : {"density", "velocity_x", "velocity_y", "velocity_z", "half", "timestep: 6"})
        EXPECT_NE(listing.find(expected), std::string::npos) << expected << "\n" << listing;
    for (usize i = 0; i < densities.size(); ++i) {
        SCOPED_TRACE(i);
        const std::string path = tmp.file(core::format("vdb/smoke_%04d.vdb", i32(i)));
        const std::string out = run_tool(
            "/usr/bin/python3 -c \"import pyopenvdb as vdb, sys\n"
            "g = vdb.read(sys.argv[1], 'density')\n"
            "s = sum(v.value for v in g.citerOnValues())\n"
            "print(g.activeVoxelCount(), repr(s))\" '" +
            path + "' 2>&1");
        u64 active = 0;
        f64 sum = 0;
        ASSERT_EQ(std::sscanf(out.c_str(), "%lu %lf", &active, &sum), 2) << out;
        EXPECT_EQ(active, densities[i].active);
        EXPECT_NEAR(sum, densities[i].sum, 1e-3 * densities[i].sum + 1e-3);
    }

    // Particles: one archive of three samples, and one archive per captured frame.
    int status = -1;
    nlohmann::json j = dump_archive(tmp.file("abc/single.abc"), &status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(j["metadata"]["FramesPerTimeUnit"], "30.000000");
    ASSERT_EQ(j["particles"]["cloud"].size(), 3u);
    for (usize f = 0; f < 3; ++f) {
        SCOPED_TRACE(f);
        expect_frame(j["particles"]["cloud"][f], single_frames[f]);
        EXPECT_TRUE(j["particles"]["cloud"][f]["attributes"].contains("age"));
    }
    for (usize f = 0; f < 2; ++f) {
        SCOPED_TRACE(f);
        nlohmann::json k = dump_archive(tmp.file(core::format("abc/frame_%03d.abc", i32(f))), &status);
        ASSERT_EQ(status, 0);
        ASSERT_EQ(k["particles"]["particles"].size(), 1u);
        expect_frame(k["particles"]["particles"][0], file_frames[f]);
    }
}

TEST_F(Export_Gl_Test, cancel_mid_export_leaves_complete_files) {
    start_export();
    // Run until the first VDB write is in flight and the single archive holds one sample.
    int frames = 0;
    while (single->num_exported_frames < 1 && frames++ < 10) frame();
    ASSERT_EQ(single->num_exported_frames, 1);
    ASSERT_TRUE(state.exporting);
    // The VDB frames handed to the writer, the last one still being written.
    const i64 vdb_frames = vdb->num_exported_frames;
    ASSERT_GE(vdb_frames, 1) << "no VDB write had started";
    main::export_cancel(&state);
    EXPECT_FALSE(state.exporting);
    EXPECT_EQ(state.vdb.pending_write, nullptr);
    EXPECT_EQ(single->writer.ptr, nullptr);
    EXPECT_EQ(vdb->node.export_progress, 0);

    // The archive is closed and readable, holding exactly the one frame written: the checker
    // refuses slots that never got their sample, as Alembic's reader does.
    int status = -1;
    nlohmann::json j = dump_archive(tmp.file("abc/single.abc"), &status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(j["frozen"], true);
    EXPECT_EQ(j["time_samplings"][1]["max_samples"], 1);
    ASSERT_EQ(j["particles"]["cloud"].size(), 1u);
    EXPECT_TRUE(j["particles"]["cloud"][0]["ids"].is_array());
    EXPECT_TRUE(fumo_test::temp_files_beside(tmp.path / "abc" / "single.abc").empty());
    // The cancel waited for the write in flight: every frame begun before it is there, whole,
    // and nothing else is.
    EXPECT_EQ(vdb->num_exported_frames, vdb_frames);
    std::vector<std::string> expected_vdb, found_vdb;
    for (i64 f = 0; f < vdb_frames; ++f) expected_vdb.push_back(core::format("smoke_%04d.vdb", i32(f)));
    std::error_code error;
    for (const auto &entry : std::filesystem::directory_iterator(tmp.path / "vdb", error)) {
        found_vdb.push_back(entry.path().filename().string());
        run_tool("vdb_print '" + entry.path().string() + "' >/dev/null 2>&1", &status);
        EXPECT_EQ(status, 0) << entry.path();
    }
    std::sort(found_vdb.begin(), found_vdb.end());
    EXPECT_EQ(found_vdb, expected_vdb) << (error ? error.message() : std::string());
    // The export's record of the files it wrote, which the cancel keeps, is what the disk holds,
    // each file under its node: the VDB frames whose writes completed, the archives.
    std::multiset<std::pair<const graph::Node *, std::string>> recorded, on_disk;
    for (const main::Written_File &f : state.written_files) recorded.insert({f.node, f.path});
    for (const char *folder : {"vdb", "abc"})
        for (const auto &entry : std::filesystem::directory_iterator(tmp.path / folder)) {
            const std::string name = entry.path().filename().string();
            const graph::Node *node = name.starts_with("smoke_")   ? &vdb->node
                                      : name.starts_with("frame_") ? &per_frame->node
                                                                   : &single->node;
            on_disk.insert({node, entry.path().string()});
        }
    EXPECT_EQ(recorded, on_disk);
    EXPECT_EQ(recorded.count({&single->node, tmp.file("abc/single.abc")}), 1u);
    // Further updates do nothing.
    frame();
    EXPECT_FALSE(state.exporting);
    EXPECT_EQ(state.written_files.size(), recorded.size());
    // The next export's start begins its own record.
    start_export();
    EXPECT_TRUE(state.written_files.empty());
    main::export_cancel(&state);
}

// A stop asked while a particle frame is built, before its archive is opened (no ask answered no)
// and after (one ask answered no: the per-frame archive was opened for the frame): the frame writes
// nothing and leaves no file, not even a temporary one; the single archive keeps the frames
// before it.
std::atomic<int> particle_asks_left{0};
bool stop_after_particle_asks() { return particle_asks_left.fetch_sub(1) <= 0; }

TEST_F(Export_Gl_Test, a_stop_while_a_particle_frame_is_built_writes_nothing_of_it) {
    start_export();
    int frames = 0;
    while ((single->num_exported_frames < 1 || per_frame->num_exported_frames < 1) && frames++ < 10) frame();
    ASSERT_GE(single->num_exported_frames, 1);
    ASSERT_GE(per_frame->num_exported_frames, 1);
    const i64 single_frames = single->num_exported_frames, per_frame_frames = per_frame->num_exported_frames;
    const auto listing = [&] {
        std::set<std::string> names;
        for (const auto &entry : std::filesystem::directory_iterator(tmp.path / "abc"))
            names.insert(entry.path().filename().string());
        return names;
    };
    const std::set<std::string> before = listing();
    for (int asks : {0, 1})
        for (nodes::Node_Export_Particles *node : {single, per_frame}) {
            SCOPED_TRACE(testing::Message() << (node == single ? "single file" : "file per frame") << ", asks "
                                            << asks);
            particle_asks_left = asks;
            ctx->stop_requested = stop_after_particle_asks;
            ctx->passes_stopped = false;
            EXPECT_EQ(main::dump_particles(&state, ctx, node), main::Particles_Dump_Result::Stopped);
            ctx->stop_requested = nullptr;
            ctx->passes_stopped = false;
            EXPECT_EQ(listing(), before);
        }
    EXPECT_EQ(single->num_exported_frames, single_frames);
    EXPECT_EQ(per_frame->num_exported_frames, per_frame_frames);
    main::export_cancel(&state);
    int status = -1;
    nlohmann::json j = dump_archive(tmp.file("abc/single.abc"), &status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(j["particles"]["cloud"].size(), usize(single_frames));
    // The single archive, written under a temporary name until now, is in place; no per-frame
    // archive came.
    std::set<std::string> after_cancel = {"single.abc"};
    for (const std::string &name : before)
        if (name.starts_with("frame_")) after_cancel.insert(name);
    EXPECT_EQ(listing(), after_cancel);
}

TEST_F(Export_Gl_Test, failed_writes_end_the_export_with_their_dialog) {
    // The VDB frame's file cannot be made: a folder stands at its path.
    std::filesystem::create_directories(tmp.path / "vdb" / "smoke_0000.vdb");
    start_export();
    run_export(300);
    EXPECT_FALSE(state.exporting);
    ASSERT_EQ(recorder.dialogs.size(), 1u);
    EXPECT_EQ(recorder.dialogs[0].title, "Export Error");
    const std::string heading = recorder.dialogs[0].heading;
    EXPECT_TRUE(heading == "Failed to export" || heading == "Failed to export VDB") << heading;
    EXPECT_LT(vdb->num_exported_frames, 3);
    // The cancel closed the single archive with the frames it had written, or removed it when it
    // had none.
    int status = -1;
    if (single->num_exported_frames > 0) {
        nlohmann::json j = dump_archive(tmp.file("abc/single.abc"), &status);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(j["particles"]["cloud"].size(), usize(single->num_exported_frames));
    } else {
        EXPECT_FALSE(std::filesystem::exists(tmp.path / "abc" / "single.abc"));
    }
    EXPECT_TRUE(fumo_test::temp_files_beside(tmp.path / "abc" / "single.abc").empty());

    // A particle archive that cannot be opened at the start fails it with its dialog: in a folder
    // where no file can be made, not even by root; and a file where its folder would be is found
    // by the checks before, which name it.
    single->filename = "blocked/single";
    std::filesystem::create_directories(tmp.path / "abc");
    const std::filesystem::path blocked = tmp.path / "abc" / "blocked";
    struct Case {
        bool file;  // a file at the folder's place, else a link to a folder that takes no file
        const char *heading;
        std::string message;
    };
    const Case cases[] = {
        {false, "Failed to export Particles ABC",
         "Could not write " + tmp.file("abc/blocked/single.abc") + ": No such file or directory"},
        {true, "Output folder cannot be made", "'" + blocked.string() + "' exists and is not a folder; nothing was exported"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.heading);
        recorder.dialogs.clear();
        std::filesystem::remove(blocked);
        if (c.file) {
            std::ofstream(blocked) << "in the way";
        } else {
            // This process's own folder there: the export locks the folder while it starts, and
            // /proc itself is shared with every other test running at the same moment.
            std::filesystem::create_directory_symlink("/proc/" + std::to_string(::getpid()), blocked);
        }
        main::export_init(&state, ui->current_time, export_nodes(), false);
        EXPECT_FALSE(state.exporting);
        ASSERT_EQ(recorder.dialogs.size(), 1u);
        // The reason, not a guess at one (it is no matter of memory).
        EXPECT_EQ(recorder.dialogs[0].heading, c.heading);
        EXPECT_EQ(recorder.dialogs[0].message, c.message);
    }
}

// A file the export found absent at its start is its own to create and never to replace: one
// someone else puts at it while the export runs stays byte for byte, and the export ends with
// the reason naming it. The single-file archive, whose writer opens at the start, is no
// exception.
TEST_F(Export_Gl_Test, a_file_put_at_an_output_path_during_the_export_stays) {
    const char *const cases[] = {"abc/single.abc", "vdb/smoke_0002.vdb", "abc/frame_001.abc"};
    for (const char *name : cases) {
        SCOPED_TRACE(name);
        std::filesystem::remove_all(tmp.path / "vdb");
        std::filesystem::remove_all(tmp.path / "abc");
        recorder.dialogs.clear();
        start_export();
        const std::string path = tmp.file(name);
        const std::string bytes = "someone else's file\n";
        std::ofstream(path, std::ios::binary) << bytes;
        run_export(300);
        EXPECT_FALSE(state.exporting);
        ASSERT_EQ(recorder.dialogs.size(), 1u);
        EXPECT_EQ(recorder.dialogs[0].title, "Export Error");
        EXPECT_NE(recorder.dialogs[0].message.find("Could not write " + path + ": File exists"), std::string::npos)
            << recorder.dialogs[0].message;
        std::ifstream in(path, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), bytes);
        EXPECT_TRUE(fumo_test::temp_files_beside(tmp.path / name).empty());
    }
}

// An export holds the folders it writes into from its start to its end: another export (a lock
// of the test's stands for another run's) is kept out while it runs, and a start into a folder
// held elsewhere is refused naming it, holding nothing afterwards.
TEST_F(Export_Gl_Test, an_export_owns_its_folders_until_it_ends) {
    kio::Context *kio_ctx = ctx->kio_ctx;
    start_export();
    kio::Folder_Lock other;
    for (const char *folder : {"vdb", "abc"})
        EXPECT_EQ(kio::lock_folder(kio_ctx, tmp.file(folder), &other), kio::Folder_Lock_Result::In_Use) << folder;
    main::export_cancel(&state);
    ASSERT_EQ(kio::lock_folder(kio_ctx, tmp.file("vdb"), &other), kio::Folder_Lock_Result::Locked);

    recorder.dialogs.clear();
    main::export_init(&state, ui->current_time, export_nodes(), false);
    EXPECT_FALSE(state.exporting);
    ASSERT_EQ(recorder.dialogs.size(), 1u);
    EXPECT_EQ(recorder.dialogs[0].title, "Folder in use");
    EXPECT_EQ(recorder.dialogs[0].message,
              tmp.file("vdb") + " is in use: another export is writing there (or another program holds its lock); "
                                "nothing was exported: wait for it to end, or export into another folder");
    kio::Folder_Lock abc;
    EXPECT_EQ(kio::lock_folder(kio_ctx, tmp.file("abc"), &abc), kio::Folder_Lock_Result::Locked)
        << "the refused start let its other folders go";
    kio::unlock_folder(&abc);
    kio::unlock_folder(&other);

    // Another program's read lock (`flock -s`) is no export: the refusal says what it is.
    const int reader = ::open(tmp.file("vdb").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    ASSERT_EQ(::flock(reader, LOCK_SH | LOCK_NB), 0);
    recorder.dialogs.clear();
    main::export_init(&state, ui->current_time, export_nodes(), false);
    ::close(reader);
    EXPECT_FALSE(state.exporting);
    ASSERT_EQ(recorder.dialogs.size(), 1u);
    EXPECT_EQ(recorder.dialogs[0].title, "Folder in use");
    EXPECT_EQ(recorder.dialogs[0].message,
              tmp.file("vdb") + " is in use by another program (it holds a lock on the folder); nothing was "
                                "exported: wait for it to end, or export into another folder");
}

TEST_F(Export_Gl_Test, a_per_frame_archive_that_cannot_be_completed_fails_the_export) {
    // The second per-frame archive is opened on a device that takes no bytes: its samples and its
    // last bytes cannot be written, so the export must end with the particle error, not go on as
    // if the frame were written.
    std::filesystem::create_directories(tmp.path / "abc");
    std::filesystem::create_symlink("/dev/full", tmp.path / "abc" / "frame_001.abc");
    start_export();
    run_export(300);
    EXPECT_FALSE(state.exporting);
    ASSERT_EQ(recorder.dialogs.size(), 1u);
    EXPECT_EQ(recorder.dialogs[0].title, "Export Error");
    EXPECT_EQ(recorder.dialogs[0].heading, "Failed to export Particles ABC");
    // The true reason: the file and the system's words, not "make sure the filepath is valid".
    EXPECT_EQ(recorder.dialogs[0].message.rfind("Could not write " + tmp.file("abc/frame_001.abc") + ": ", 0), 0u)
        << recorder.dialogs[0].message;
    EXPECT_EQ(per_frame->num_exported_frames, 1);
    // The first frame's archive is complete.
    int status = -1;
    (void)dump_archive(tmp.file("abc/frame_000.abc"), &status);
    EXPECT_EQ(status, 0);
}

nodes::Node_Render *Export_Gl_Test::add_render_node() {
    auto *render = add<nodes::Node_Render>();
    auto *camera = add<nodes::Node_Camera>();
    setup_test::link(&camera->node, "Camera", &render->node, "Camera");
    setup_test::link(scene, "Scene", &render->node, "Scene");
    render->export_mode = nodes::Export_Image_Mode::Sequence;
    render->file_type = nodes::Exported_Image_File_Type::Png;
    render->sizes.sprite_size = {graph::Integer{40}, graph::Integer{24}};
    render->directory = tmp.file("img");
    render->filename = "shot_####";
    set_frames(&render->first_frame, &render->unbounded_num_frames, &render->stride_frames, 2, 2, 2);
    return render;
}

TEST_F(Export_Gl_Test, render_node_images_and_the_end_of_the_export) {
    // A Render node of the default two rows ("Render All" with the "Alpha" row's alpha) on the
    // Scene and a camera, 40 x 24 pixels per frame, frames 2 and 4.
    nodes::Node_Render *render = add_render_node();
    main::export_app.post_export_command = "$project-save";

    for (int i = 0; i < 3; ++i) frame();
    main::export_init(&state, ui->current_time, std::vector<graph::Node *>{&render->node}, false);
    ASSERT_TRUE(state.exporting) << (recorder.dialogs.empty() ? "" : recorder.dialogs[0].message);
    run_export(300);
    ASSERT_FALSE(state.exporting) << render->num_exported_frames << " frames, ready " << render->ready_for_export
                                  << ", step " << ctx->sim_ctx.steps << ", slots " << state.readback.read_count << "/"
                                  << state.readback.write_count << ", writes " << state.readback.pending_writes.size();
    EXPECT_TRUE(recorder.dialogs.empty()) << recorder.dialogs[0].heading << ": " << recorder.dialogs[0].message;
    EXPECT_EQ(render->num_exported_frames, 2);
    EXPECT_EQ(render->num_written_frames, 2);
    // The end performs the tab switch and the "$" command as UI commands.
    EXPECT_TRUE(kui::take_command(ui, "switch-tab-to-export"));
    EXPECT_TRUE(kui::take_command(ui, "project-save"));

    for (const char *name : {"img/shot_0000.png", "img/shot_0001.png"}) {
        SCOPED_TRACE(name);
        int status = -1;
        const std::string out =
            run_tool("identify -format '%w %h %z %[channels] %[fx:maxima.a] %[fx:mean.a]' '" + tmp.file(name) + "' 2>&1",
                     &status);
        ASSERT_EQ(status, 0) << out;
        int w = 0, h = 0, depth = 0;
        char channels[32] = {};
        double alpha = 0, mean_alpha = 0;
        ASSERT_EQ(std::sscanf(out.c_str(), "%d %d %d %31s %lf %lf", &w, &h, &depth, channels, &alpha, &mean_alpha), 6) << out;
        EXPECT_EQ(w, 40);
        EXPECT_EQ(h, 24);
        EXPECT_EQ(depth, 8);
        EXPECT_STREQ(channels, "srgba");
        EXPECT_GT(alpha, 0) << "no smoke in the image";
        EXPECT_LT(mean_alpha, 1) << "the image is not the smoke";
    }
}

// A Render node's frames are captured a few steps before the read-back writes them: when the
// second frame's file cannot be written (a folder stands at its name), the export ends with the
// write's reason, both frames captured and only the first counted as written, which is the one
// image on the disk.
TEST_F(Export_Gl_Test, a_render_frame_whose_file_fails_is_not_counted_as_written) {
    nodes::Node_Render *render = add_render_node();
    std::filesystem::create_directories(tmp.path / "img" / "shot_0001.png");
    for (int i = 0; i < 3; ++i) frame();
    main::export_init(&state, ui->current_time, std::vector<graph::Node *>{&render->node}, false);
    ASSERT_TRUE(state.exporting) << (recorder.dialogs.empty() ? "" : recorder.dialogs[0].message);
    run_export(300);
    ASSERT_FALSE(state.exporting);
    ASSERT_EQ(recorder.dialogs.size(), 1u);
    EXPECT_EQ(recorder.dialogs[0].heading, "Failed to export");
    EXPECT_EQ(recorder.dialogs[0].message.rfind("Could not write " + tmp.file("img/shot_0001.png") + ": ", 0), 0u)
        << recorder.dialogs[0].message;
    EXPECT_EQ(render->num_exported_frames, 2);
    EXPECT_EQ(render->num_written_frames, 1);
    int status = -1;
    const std::string out = run_tool("identify -format '%m %w %h' '" + tmp.file("img/shot_0000.png") + "' 2>&1", &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(out, "PNG 40 24");
}

// "Export Now" in a Render node's row runs the export of that node alone: its two images at its
// size, and nothing from the second Render node or the VDB and particle exports of the project.
TEST_F(Export_Gl_Test, export_now_on_a_render_node_writes_its_files_only) {
    nodes::Node_Render *render = add_render_node();
    render->sizes.sprite_size = {graph::Integer{48}, graph::Integer{20}};
    nodes::Node_Render *other = add_render_node();
    other->directory = tmp.file("other");
    other->filename = "other_####";
    for (int i = 0; i < 3; ++i) frame();

    main_window_test::Headless h(1.0);
    const kui::Rect body{0, 0, 1000, 200};
    const auto row = [&] { main::ui_parameters_export_now_row(h.ui, &render->node, &state, ui->current_time); };
    const std::array<int, 2> at = ui_parameters_test::drawn_centre(h, body, row, kui::Lookup_Item_Type::Text, "Export Now");
    ASSERT_NE(at[0], 0);
    ui_parameters_test::click_at(h, body, row, at);
    ASSERT_TRUE(state.exporting) << (recorder.dialogs.empty() ? "" : recorder.dialogs[0].message);
    EXPECT_TRUE(recorder.dialogs.empty());  // nothing to overwrite, so no question
    EXPECT_EQ(state.vdb_node_count + state.particle_node_count, 0);
    run_export(300);
    ASSERT_FALSE(state.exporting) << render->num_exported_frames << " frames";
    EXPECT_TRUE(recorder.dialogs.empty()) << recorder.dialogs[0].heading << ": " << recorder.dialogs[0].message;

    std::vector<std::string> written;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(tmp.path))
        if (entry.is_regular_file()) written.push_back(std::filesystem::relative(entry.path(), tmp.path).string());
    std::sort(written.begin(), written.end());
    EXPECT_EQ(written, (std::vector<std::string>{"img/shot_0000.png", "img/shot_0001.png"}));
    for (const std::string &name : written) {
        int status = -1;
        const std::string out = run_tool("identify -format '%m %w %h' '" + tmp.file(name) + "' 2>&1", &status);
        EXPECT_EQ(status, 0) << out;
        EXPECT_EQ(out, "PNG 48 20") << name;
    }
    EXPECT_EQ(other->num_exported_frames, 0);
}

TEST_F(Export_Gl_Test, thumbnail_export_hands_over_a_copy_and_removes_its_files) {
    nodes::Node_Render *render = add_render_node();
    static std::vector<core::u8> thumbnail;
    thumbnail.clear();
    main::export_app.set_project_thumbnail = [](void *, std::span<const core::u8> jpg) {
        thumbnail.assign(jpg.begin(), jpg.end());
    };
    main::export_app.post_export_command = "$project-save";
    for (int i = 0; i < 3; ++i) frame();
    main::export_init_thumbnail(&state, ui->current_time, render, 0, false);
    ASSERT_TRUE(state.exporting) << (recorder.dialogs.empty() ? "" : recorder.dialogs[0].message);
    EXPECT_TRUE(state.is_thumbnail);
    std::vector<std::string> written;
    for (int frames = 0; state.exporting && frames < 300; ++frames) {
        frame();
        if (!state.readback.written_paths.empty()) written = state.readback.written_paths;
        if (state.render_nodes.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(16));
    }
    ASSERT_FALSE(state.exporting);
    EXPECT_TRUE(recorder.dialogs.empty()) << recorder.dialogs[0].heading;
    ASSERT_GE(thumbnail.size(), 2u);
    EXPECT_EQ(thumbnail[0], 0xFF);  // a JPG
    EXPECT_EQ(thumbnail[1], 0xD8);
    ASSERT_FALSE(written.empty());
    for (const std::string &path : written) {
        kio::Mount *mount = nullptr;
        std::string inner;
        kio::Ent_Kind kind{};
        EXPECT_FALSE(kio::find_mount_for_path(&kio_ctx, path, &mount, &inner) && kio::query_on(mount, inner, &kind))
            << path;
    }
    // A thumbnail-only export runs no post-export command.
    EXPECT_FALSE(kui::take_command(ui, "project-save"));
}

}  // namespace
