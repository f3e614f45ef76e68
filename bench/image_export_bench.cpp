// bench-deps: fumoraxy2_export_simulation fumoraxy2_app fumo_test_gl benchmark::benchmark_main
// Image export on the GL driver at hand (llvmpipe under Xvfb here; run it with the environment
// of scripts/env.sh): a 32³ plume exported as a 320 x 180 sequence with the rows of a new
// project's Render node ("Render All" in RGBA with its alpha from an "Alpha" row: two captures
// per frame), every frame captured, read back three frames later and written as PNG or
// half-float EXR on the task pool, finished writes leaving the queue each frame as in the
// export update. Counters: frames per second, the most writes that were ever pending and their
// limit. The floor, in the same run: the same two captures rendered and read back synchronously
// into client memory, with no copies and no files.
#include "simulator_bench.h"

#include "fumoraxy2/export_simulation/export_simulation.h"
#include "fumoraxy2/setup/simulation_setup.h"
#include "kam/kam.h"
#include "support/simulator_defaults.h"

#include <benchmark/benchmark.h>

#include <filesystem>

namespace {

namespace fs = fumoraxy_simulator;
using simulator_bench::gl_context;
using simulator_bench::simulator;
using core::i64;
using core::usize;

constexpr int grid = 32;
constexpr int width = 320, height = 180;

// The pool, the file system, the asset package and a Render node fed by a Camera node, made
// once for the run; a plume stepped a few times.
struct Export_Setup {
    kio::Context kio_ctx{};
    kam::Context kam_ctx{};
    graph::Registry registry;
    graph::Context *graph = nullptr;
    nodes::Node_Render *render = nullptr;
    nodes::Node_Camera *camera = nullptr;
    std::string directory = std::filesystem::temp_directory_path() / "fumoraxy_image_export_bench";

    Export_Setup() {
        fs::Context *ctx = simulator();
        if (!kts::init(8) || !kio::init(&kio_ctx, kts::context(), "fumoraxy", kio::Init_Flag::MEM) ||
            !kam::init(&kam_ctx, kts::context(), &kio_ctx))
            std::abort();
        ctx->kio_ctx = &kio_ctx;
        ctx->kam_ctx = &kam_ctx;
        graph::registry_init(&registry);
        if (nodes::register_node_types(&registry) != nodes::Error::None) std::abort();
        graph = graph::new_context(&registry);
        render = graph::new_node<nodes::Node_Render>(&registry);
        camera = graph::new_node<nodes::Node_Camera>(&registry);
        graph::add_node(graph, &render->node);
        graph::add_node(graph, &camera->node);
        for (graph::Input_Pin *p : render->node.inputs)
            if (p->info->label == "Camera") graph::link_pin(camera->node.outputs[0], p);

        // The plume.
        fs::Simulation_Context &sim = ctx->sim_ctx;
        fumo_test::set_default_plume(&sim, grid);
        fs::resize_volume_textures(ctx, {false, false, false, false});
        fumo_test::set_lit_plume_render_settings(ctx, width, height);
        sim.looping_mode = fs::Simulation_Looping_Mode::No_Looping;
        sim.should_hard_reset = true;
        fs::do_simulation(ctx, fs::Draw_Mode::No_Render, 0);
        sim.should_hard_reset = false;
        for (int i = 0; i < 20; ++i) fs::do_step(ctx);
        fs::copy_texture(ctx, fs::Texture_Name::Advection, 0, fs::Texture_Name::Advection, 1);

        // The camera: 40 voxels (scaled to the grid) in front, tan(fov / 2) = 0.5.
        nodes::Camera_Exposed &e = camera->exposed;
        e.projection = fs::Camera_Projection::Perspective;
        e.position = {grid / 2.0, grid / 2.0 - 2.5 * grid, grid / 2.0};
        e.field_of_view = 2 * std::atan(0.5) * 180 / M_PI;
        e.near_plane = 0.1;
        e.far_plane = 10000;
        camera->display_resolution[0] = graph::Integer(width);
        camera->display_resolution[1] = graph::Integer(height);

        // A new Render node's rows, as a sequence.
        render->export_mode = nodes::Export_Image_Mode::Sequence;
        render->sizes.sprite_size[0] = graph::Integer(width);
        render->sizes.sprite_size[1] = graph::Integer(height);
        render->directory = directory;
        render->filename = "$(safename)_####";
        render->first_frame = graph::Integer(0);
        render->stride_frames = graph::Integer(1);
        render->unbounded_num_frames = graph::Integer(1e6);
        // The floor renders from the same camera and settings as the export.
        camera->node.vtable->update(&camera->node);
        sim.cam_aspect = sim.viewport_aspect = float(width) / float(height);
        main::setup_render_camera(ctx, *camera, {float(width), float(height)}, {0.5f, 0.5f});
        main::copy_render_node_settings(&sim, render);
        gl::api.Finish();
    }
};

Export_Setup &setup() {
    static Export_Setup *s = new Export_Setup;
    return *s;
}

void BM_ImageExport(benchmark::State &state) {
    if (!gl_context()) {
        state.SkipWithError("no GL context");
        return;
    }
    Export_Setup &s = setup();
    fs::Context *ctx = simulator();
    s.render->file_type = nodes::Exported_Image_File_Type(state.range(0));
    s.render->ready_for_export = true;
    s.render->num_exported_frames = 0;
    main::Export_State export_state;
    export_state.render_nodes = {s.render};
    if (!main::export_group_init(&export_state, s.render, -1)) {
        state.SkipWithError("no group");
        return;
    }
    main::Readback_Queue &q = export_state.readback;
    const main::Export_Name_Sources sources;
    usize most_pending = 0;
    const auto consume = [&] {
        main::Readback_Slot &slot = q.slots[usize(q.read_count % 3)];
        q.read_count += 1;
        if (main::async_buffer_read(&slot) != main::Readback_Result::Read || !main::write_slot_images(&export_state, ctx, slot, sources))
            state.SkipWithError("the export failed");
        most_pending = std::max(most_pending, q.pending_writes.size());
    };
    // As the export update does first every frame: finished writes leave the queue.
    const auto retire_finished = [&] {
        for (usize i = 0; i < q.pending_writes.size();) {
            if (kts::atomic_load(&kam::resource_future(q.pending_writes[i].request)->status) == kam::Status::PENDING) {
                ++i;
                continue;
            }
            (void)main::end_pending_write(&q, i);
        }
    };
    i64 step = 0;
    for (auto _ : state) {
        retire_finished();
        if (q.read_count < q.write_count && q.write_count > 2) consume();
        ctx->sim_ctx.steps = step++;
        main::dump_images(&export_state, ctx);
    }
    while (q.read_count < q.write_count) consume();
    for (const main::Pending_Write &w : q.pending_writes) (void)kam::resource_wait_status(w.request);
    main::export_cancel(&export_state);
    std::filesystem::remove_all(s.directory);
    state.SetItemsProcessed(state.iterations());
    state.counters["most_pending_writes"] = double(most_pending);
    state.counters["pending_limit"] = double(main::pending_write_limit());
    state.SetLabel(state.range(0) == 0 ? "PNG, frames/s" : "EXR half, frames/s");
}
BENCHMARK(BM_ImageExport)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond)->MinTime(5.0)->UseRealTime();

// The floor: the frame's two captures rendered and read back at once into client memory.
void BM_Floor_RenderAndReadback(benchmark::State &state) {
    if (!gl_context()) {
        state.SkipWithError("no GL context");
        return;
    }
    Export_Setup &s = setup();
    fs::Context *ctx = simulator();
    fs::Simulation_Context &sim = ctx->sim_ctx;
    fs::Texture_Swap_Chain target = fs::make_texture_chain(fs::Texture_Name::External, fs::Internal_Texture_Format::RGBA16F,
                                                           width, height, 0, true, fs::Texture_Addressing_Mode::Clamp, false, 3);
    sim.render_size = {width, height};
    fs::resize_bloom_textures(ctx);
    fs::resize_render_opaque_texture(ctx);
    fs::resize_SOIT_textures(ctx, width, height);
    std::vector<core::u8> pixels(usize(width) * height * 4);
    const bool half = state.range(0) == 2;
    if (half) pixels.resize(pixels.size() * 2);
    for (auto _ : state) {
        for (fs::Capture_Type type : {fs::Capture_Type::Render_All, fs::Capture_Type::Alpha}) {
            fs::render_image(ctx, &target, type, fs::Blend_Mode::Premultiplied_Alpha, {0, 0, 0}, false,
                             fs::Emissive_Alpha_Mode::None, {width, height}, {float(width), float(height)}, {0, 0});
            // The export's own barrier before its readback.
            gl::api.MemoryBarrier(GL_TEXTURE_UPDATE_BARRIER_BIT);
            gl::api.PixelStorei(GL_PACK_ALIGNMENT, 1);
            gl::api.GetTextureImage(GLuint(target.current_handle), 0, GL_RGBA, half ? GL_HALF_FLOAT : GL_UNSIGNED_BYTE,
                                    GLsizei(pixels.size()), pixels.data());
        }
    }
    fs::delete_texture_chain(&target);
    (void)s;
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(half ? "half readback, frames/s" : "byte readback, frames/s");
}
BENCHMARK(BM_Floor_RenderAndReadback)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond)->MinTime(5.0)->UseRealTime();

}  // namespace

// The runner's main comes from benchmark_main: this file sees the application's namespace `main`.
