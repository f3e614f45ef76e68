// Image export on the test GL context: a simulated plume captured by a Render node through a
// Camera node, read back three frames later as the export update does, and written as PNG, TGA
// and EXR files, which independent tools check (ImageMagick's identify and convert, exrheader).
#include "../simulator/simulator_gl_fixture.h"

#include "fumoraxy2/export_simulation/export_simulation.h"
#include "kam/kam.h"
#include "support/test_support.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

namespace {

namespace fs = fumoraxy_simulator;
using core::f32;
using core::f64;
using core::i64;
using core::u32;
using core::usize;
using C = fs::Capture_Type;

std::string run_tool(const std::string &command) {
    std::string out;
    if (FILE *p = popen(command.c_str(), "r")) {
        char buf[4096];
        for (usize n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
        pclose(p);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

std::string quoted(const std::string &path) { return "'" + path + "'"; }

class Image_Export_Gl : public sim_test::Simulator_Files_Gl_Test {
protected:
    static constexpr int n = 16;

    void SetUp() override {
        Simulator_Files_Gl_Test::SetUp();
        start_files();
        graph::registry_init(&registry);
        ASSERT_EQ(nodes::register_node_types(&registry), nodes::Error::None);
        graph_ctx = graph::new_context(&registry);
        render = graph::new_node<nodes::Node_Render>(&registry);
        camera = graph::new_node<nodes::Node_Camera>(&registry);
        graph::add_node(graph_ctx, &render->node);
        graph::add_node(graph_ctx, &camera->node);
        graph::link_pin(camera->node.outputs[0], render_input("Camera"));
        ctx->sim_ctx.looping_mode = fs::Simulation_Looping_Mode::No_Looping;
    }
    void TearDown() override {
        main::export_cancel(&state);
        graph::delete_context(graph_ctx, true);
        graph::registry_fini(&registry);
        sim_test::clear_lit_plume(ctx);
        stop_files();
        Simulator_Files_Gl_Test::TearDown();
    }

    graph::Input_Pin *render_input(std::string_view label) {
        for (graph::Input_Pin *p : render->node.inputs)
            if (p->info->label == label) return p;
        ADD_FAILURE() << "no input " << label;
        return nullptr;
    }

    // A plume of the grid's size in front of a perspective camera 40 voxels away (tan(fov / 2)
    // = 0.5), whose display resolution gives the aspect.
    void set_up_scene(int w, int h) {
        sim_test::set_up_lit_plume(ctx, n, 12, w, h);
        nodes::Camera_Exposed &e = camera->exposed;
        e.projection = fs::Camera_Projection::Perspective;
        e.position = {n / 2.0, n / 2.0 - 40, n / 2.0};
        e.field_of_view = 2 * std::atan(0.5) * 180 / M_PI;
        e.near_plane = 0.1;
        e.far_plane = 1000;
        e.pitch = e.yaw = e.roll = 0;
        camera->display_resolution[0] = graph::Integer(w);
        camera->display_resolution[1] = graph::Integer(h);
    }

    // The node's rows replaced by these: (capture type, destination name, channel count), each
    // destination channel k fed by the row's source channel k.
    struct Row {
        C type;
        const char *name;
        i64 channels;
    };
    void set_rows(std::initializer_list<Row> rows) {
        while (!render->rows.empty()) nodes::node_render_remove_row(&render->node, render->rows.back().get());
        for (const Row &r : rows) {
            nodes::Node_Render_Row *row = nodes::node_render_add_row(&render->node, r.type, false);
            row->dst.name = r.name;
            row->dst.channel_count = r.channels;
            for (i64 k = 0; k < 4; ++k) nodes::node_render_unlink_channel(&row->dst.channels[k]);
            for (i64 k = 0; k < r.channels; ++k)
                nodes::node_render_link_channels(&row->src.channels[k], &row->dst.channels[k]);
        }
    }

    void set_output(nodes::Export_Image_Mode mode, nodes::Exported_Image_File_Type type, const std::string &filename,
                    i64 frames) {
        render->export_mode = mode;
        render->file_type = type;
        render->directory = tmp.file("out");
        render->filename = filename;
        render->first_frame = graph::Integer(0);
        render->stride_frames = graph::Integer(1);
        render->unbounded_num_frames = graph::Integer(f64(frames));
        render->numbering_offset = graph::Integer(0);
        render->ready_for_export = true;
        render->num_exported_frames = 0;
        render->num_written_frames = 0;
    }

    void start() {
        state.render_nodes = {render};
        ASSERT_TRUE(main::export_group_init(&state, render, -1));
    }

    // One slot consumed as the export update does: the oldest, once three are filled (or at
    // the end), before the frame's captures.
    void consume_one() {
        main::Readback_Queue &q = state.readback;
        main::Readback_Slot &slot = q.slots[usize(q.read_count % 3)];
        q.read_count += 1;
        ASSERT_EQ(main::async_buffer_read(&slot), main::Readback_Result::Read);
        ASSERT_TRUE(main::write_slot_images(&state, ctx, slot, sources));
    }
    // Captures at steps first .. first + count - 1, reading back three frames late; then the
    // rest is read and every write waited for (each expected to complete unless told).
    void run_frames(i64 count, i64 first = 0, bool writes_complete = true) {
        main::Readback_Queue &q = state.readback;
        for (i64 f = 0; f < count; ++f) {
            if (q.read_count < q.write_count && q.write_count > 2) consume_one();
            ctx->sim_ctx.steps = first + f;
            main::dump_images(&state, ctx);
        }
        while (q.read_count < q.write_count) consume_one();
        finish_writes(writes_complete);
    }
    // Every pending write ended as the export update ends them, so that written frames count.
    void finish_writes(bool writes_complete = true) {
        while (!state.readback.pending_writes.empty()) {
            const kam::Status status = main::end_pending_write(&state.readback, 0);
            if (writes_complete) {
                EXPECT_EQ(status, kam::Status::COMPLETED);
            }
        }
    }

    // A PNG sequence of square sprites from one row of `channels` channels, started for writes
    // queued directly (as the update queues them, without captures).
    main::Image_Write_Context start_png_writes(const std::string &filename, i64 size, i64 channels) {
        set_output(nodes::Export_Image_Mode::Sequence, nodes::Exported_Image_File_Type::Png, filename, 1);
        render->sizes.sprite_size[0] = graph::Integer(f64(size));
        render->sizes.sprite_size[1] = graph::Integer(f64(size));
        set_rows({{C::Render_All, "c", channels}});
        start();
        std::filesystem::create_directories(out(""));
        main::Image_Write_Context wc;
        wc.state = &state;
        wc.kam_ctx = &kam_ctx;
        wc.kio_ctx = &kio_ctx;
        return wc;
    }

    std::string out(const std::string &name) const { return tmp.file("out/" + name); }
    static std::string identify(const std::string &path) {
        return run_tool("identify -format '%w %h %z %[channels]' " + quoted(path) + " 2>&1");
    }

    graph::Registry registry;
    graph::Context *graph_ctx = nullptr;
    nodes::Node_Render *render = nullptr;
    nodes::Node_Camera *camera = nullptr;
    main::Export_State state;
    main::Export_Name_Sources sources;
    fumo_test::Temp_Dir tmp;
};

// The machine's figures a test gives the export in place of the system's.
core::Memory_Limits machine_for_export;
core::Memory_Limits read_machine_for_export() { return machine_for_export; }

// Storage the driver keeps in the process's memory is held to what the machine can still give
// before any of it is made: the readback buffers, the chain the captures render into, the
// render-sized chains and the live preview, at the size the node reads back (a flipbook's cell).
// A refusal makes nothing and says why; where the storage is the GPU's own, the figures are not
// asked.
TEST_F(Image_Export_Gl, StorageTheMachineCannotGiveIsRefusedBeforeAnyIsMade) {
    using M = nodes::Export_Image_Mode;
    struct Case {
        const char *what;
        M mode;
        i64 side;            // of the sprite, or of the flipbook page (8 x 8 cells)
        C type;
        bool machine_asked;  // the driver keeps its storage in the process's memory
        core::u64 room;      // what the process may still map
        const char *refusal; // a part of the words; null: the storage is made
        u32 slots;           // of the chain the captures render into, when made
    };
    const Case cases[] = {
        {"room enough", M::Sequence, 200, C::Render_All, true, core::u64(1) << 30, nullptr, 3},
        {"too little room", M::Sequence, 200, C::Render_All, true, 64 << 10, "its 200 x 200 pictures need ", 0},
        {"the GPU's own memory", M::Sequence, 200, C::Render_All, false, 64 << 10, nullptr, 3},
        {"a flipbook is read back by its cells", M::Flipbook, 2048, C::Render_All, true, 64 << 10,
         "its 256 x 256 pictures need ", 0},
        {"a six-point capture renders into seven slots", M::Sequence, 200, C::Sixpoint_TLR, true, core::u64(1) << 30,
         nullptr, 7},
        // About 4 MB are made: no post-processing chain and no viewport image at the picture's
        // size, which a sum of every render-sized chain (7 MB) would have counted.
        {"only what a capture makes is counted", M::Sequence, 200, C::Sixpoint_TLR, true, core::u64(8) << 20,
         nullptr, 7},
        // Three quarters of the room hold that storage, but not the live preview (320 kB) as well.
        {"the live preview is counted", M::Sequence, 200, C::Sixpoint_TLR, true, 5500000,
         "its 200 x 200 pictures need ", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        main::export_cancel(&state);
        state.render_texture.reset();
        set_output(c.mode, nodes::Exported_Image_File_Type::Png, "x_#", 1);
        render->sizes.sprite_size[0] = render->sizes.sprite_size[1] = graph::Integer(f64(c.side));
        render->sizes.flipbook_size[0] = render->sizes.flipbook_size[1] = graph::Integer(f64(c.side));
        render->sizes.flipbook_col_row[0] = render->sizes.flipbook_col_row[1] = graph::Integer(8);
        set_rows({{c.type, "a", 3}});
        machine_for_export = {};
        machine_for_export.address_space_used = core::u64(3) << 30;
        machine_for_export.address_space_limit = machine_for_export.address_space_used + c.room;
        state.read_machine = c.machine_asked ? &read_machine_for_export : nullptr;
        std::string why;
        const bool made = main::export_group_init(&state, render, -1, &why);
        const main::Export_Group &g = *state.groups.at(render->node.id);
        if (c.refusal) {
            EXPECT_FALSE(made);
            EXPECT_NE(why.find(c.refusal), std::string::npos) << why;
            EXPECT_NE(why.find("of graphics memory, more than three quarters of the " + core::byte_size_text(c.room) +
                               " this process may still map"),
                      std::string::npos)
                << why;
            EXPECT_TRUE(g.captures.empty() && g.images.empty()) << "the group is left empty";
            EXPECT_TRUE(!state.render_texture || state.render_texture->current_handle == 0) << "a chain was made";
        } else {
            ASSERT_TRUE(made) << why;
            EXPECT_EQ(why, "");
            ASSERT_EQ(g.captures.size(), 1u);
            for (const main::Readback_Buffer &b : g.captures[0].buffers) {
                GLint64 size = 0;
                gl::api.GetNamedBufferParameteri64v(b.buffer, GL_BUFFER_SIZE, &size);
                EXPECT_EQ(size, b.size);
            }
            ASSERT_TRUE(state.render_texture);
            EXPECT_EQ(state.render_texture->handle_storage_variant.tag, c.slots);
            EXPECT_EQ(state.render_texture->size, (fs::Texture_Size{u32(c.side), u32(c.side), 0}));
        }
    }
}

// Capture sharing and the readback buffers: one capture per distinct (type, blend, background,
// hdr), maps gathering one image's channels from several rows, and three read-mappable buffers
// of the readback size per capture.
TEST_F(Image_Export_Gl, GroupsShareCapturesAndReserveTheirBuffers) {
    using T = nodes::Exported_Image_File_Type;
    struct Case {
        const char *what;
        T type;
        i64 row;
        std::initializer_list<Row> rows;
        usize images, captures;
        i64 bytes_per_pixel;  // of the first image
        bool half;
    };
    const Case cases[] = {
        {"two rows of one capture share it", T::Png, -1, {{C::Render_All, "a", 3}, {C::Render_All, "b", 1}}, 2, 1, 3, false},
        {"EXR reads half floats", T::Exr, -1, {{C::Smoke, "a", 4}, {C::Depth, "d", 1}}, 2, 2, 8, true},
        {"thumbnail row past the end takes the last", T::Exr, 7, {{C::Smoke, "a", 4}, {C::Depth, "d", 1}}, 1, 1, 1,
         false},
        {"thumbnail row below zero takes the first", T::Png, -4, {{C::Smoke, "a", 4}, {C::Depth, "d", 1}}, 1, 1, 4,
         false},
    };
    set_output(nodes::Export_Image_Mode::Sequence, T::Png, "x_#", 1);
    render->sizes.sprite_size[0] = graph::Integer(20);
    render->sizes.sprite_size[1] = graph::Integer(10);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        set_rows(c.rows);
        render->file_type = c.type;
        ASSERT_TRUE(main::export_group_init(&state, render, c.row));
        const main::Export_Group &g = *state.groups.at(render->node.id);
        ASSERT_EQ(g.images.size(), c.images);
        ASSERT_EQ(g.captures.size(), c.captures);
        EXPECT_EQ(g.images[0].bytes_per_pixel, c.bytes_per_pixel);
        for (const main::Capture &capture : g.captures)
            for (const main::Readback_Buffer &b : capture.buffers) {
                EXPECT_EQ(b.half, c.half);
                EXPECT_EQ(b.size, 20 * 10 * 4 * (c.half ? 2 : 1));
                GLint64 size = 0, immutable = 0, flags = 0;
                gl::api.GetNamedBufferParameteri64v(b.buffer, GL_BUFFER_SIZE, &size);
                gl::api.GetNamedBufferParameteri64v(b.buffer, GL_BUFFER_IMMUTABLE_STORAGE, &immutable);
                gl::api.GetNamedBufferParameteri64v(b.buffer, GL_BUFFER_STORAGE_FLAGS, &flags);
                EXPECT_EQ(size, b.size);
                EXPECT_EQ(immutable, GL_TRUE);
                EXPECT_TRUE(flags & GL_MAP_READ_BIT);
            }
    }

    // One image gathering R from one row and A from another: two captures, one map each.
    set_rows({{C::Render_All, "all", 4}, {C::Alpha, "alpha", 1}});
    nodes::node_render_link_channels(&render->rows[1]->src.channels[0], &render->rows[0]->dst.channels[3]);
    ASSERT_TRUE(main::export_group_init(&state, render, -1));
    const main::Export_Group &g = *state.groups.at(render->node.id);
    ASSERT_EQ(g.images.size(), 2u);
    ASSERT_EQ(g.captures.size(), 2u);
    ASSERT_EQ(g.captures[0].channel_maps.size(), 1u);
    EXPECT_EQ(g.captures[0].channel_maps[0].source, (std::array<core::i32, 4>{0, 1, 2, -1}));
    // The Alpha capture feeds both images: A of the first, R of its own.
    ASSERT_EQ(g.captures[1].channel_maps.size(), 2u);
    EXPECT_EQ(g.captures[1].channel_maps[0].source, (std::array<core::i32, 4>{-1, -1, -1, 0}));
    EXPECT_EQ(g.captures[1].channel_maps[0].image, &g.images[0]);
    EXPECT_EQ(g.captures[1].channel_maps[1].source, (std::array<core::i32, 4>{0, -1, -1, -1}));
    EXPECT_EQ(g.captures[1].channel_maps[1].image, &g.images[1]);
}

// A sequence of three frames in every 8-bit format: the files' sizes and depths, a two-channel
// TGA stored as RGB, the smoke visible, and the live preview filled.
TEST_F(Image_Export_Gl, SequenceWritesEachFrameAtTheSpriteSize) {
    set_up_scene(32, 24);
    set_output(nodes::Export_Image_Mode::Sequence, nodes::Exported_Image_File_Type::Png, "$(safename)_###", 3);
    render->sizes.sprite_size[0] = graph::Integer(32);
    render->sizes.sprite_size[1] = graph::Integer(24);
    set_rows({{C::Render_All, "colour", 4}, {C::Smoke, "pair", 2}});
    start();
    run_frames(3);
    EXPECT_EQ(render->num_exported_frames, 3);
    EXPECT_EQ(render->num_written_frames, 3);
    for (int f = 0; f < 3; ++f) {
        SCOPED_TRACE(f);
        EXPECT_EQ(identify(out(core::format("colour_%03d.png", f))), "32 24 8 srgba");
        EXPECT_EQ(identify(out(core::format("pair_%03d.png", f))), "32 24 8 graya");
    }
    // The plume shows: alpha and colour above zero somewhere, not everywhere.
    const std::string stats = run_tool("convert " + quoted(out("colour_002.png")) +
                                       " -format '%[fx:maxima.a] %[fx:minima.a] %[fx:maxima.r]' info:");
    f64 max_alpha = 0, min_alpha = 1, max_red = 0;
    std::istringstream(stats) >> max_alpha >> min_alpha >> max_red;
    EXPECT_GT(max_alpha, 0.3) << stats;
    EXPECT_EQ(min_alpha, 0) << stats;
    EXPECT_GT(max_red, 0.05) << stats;
    // The preview: one Render node exports, so it shows its first capture, opaque.
    ASSERT_TRUE(state.preview_texture);
    EXPECT_EQ(state.preview_texture->size.w, 32u);
    EXPECT_EQ(state.preview_texture->size.h, 24u);
    const std::vector<float> preview = sim_test::read_rgba(GLuint(state.preview_texture->current_handle));
    EXPECT_EQ(preview[3], 1.0f);
    EXPECT_GT(*std::max_element(preview.begin(), preview.end()), 0.0f);

    // TGA: the two-channel destination is written as RGB; numbered by simulation step.
    main::export_cancel(&state);
    render->file_type = nodes::Exported_Image_File_Type::Tga;
    render->absolute_frames = true;
    render->num_exported_frames = 0;
    render->num_written_frames = 0;
    render->first_frame = graph::Integer(120);
    start();
    run_frames(2, 120);
    EXPECT_EQ(identify(out("pair_120.tga")), "32 24 8 srgb");
    EXPECT_EQ(identify(out("colour_121.tga")), "32 24 8 srgba");
    EXPECT_FALSE(std::filesystem::exists(out("pair_000.tga")));
}

// The EXR layouts of two destinations of 3 and 1 channels: a file each, one file of two layers,
// one file of two parts; every channel a half float named after its destination.
TEST_F(Image_Export_Gl, ExrLayoutsNameTheirLayersAfterTheDestinations) {
    set_up_scene(16, 12);
    set_output(nodes::Export_Image_Mode::Sequence, nodes::Exported_Image_File_Type::Exr, "$(safename)_#", 1);
    render->sizes.sprite_size[0] = graph::Integer(16);
    render->sizes.sprite_size[1] = graph::Integer(12);
    set_rows({{C::Render_All, "colour", 3}, {C::Depth, "depth", 1}});
    const auto header = [](const std::string &path) { return run_tool("exrheader " + quoted(path) + " 2>&1"); };
    const auto has = [](const std::string &text, const std::string &part) {
        return text.find(part) != std::string::npos;
    };

    render->exr_type = nodes::EXR_Type::Single_Layer;
    start();
    run_frames(1);
    const std::string colour = header(out("colour_0.exr")), depth = header(out("depth_0.exr"));
    for (const char *ch : {"R, 16-bit floating-point", "G, 16-bit floating-point", "B, 16-bit floating-point"})
        EXPECT_TRUE(has(colour, ch)) << colour;
    EXPECT_FALSE(has(colour, "A, ")) << colour;
    EXPECT_TRUE(has(depth, "R, 16-bit floating-point")) << depth;
    EXPECT_TRUE(has(colour, "dataWindow (type box2i): (0 0) - (15 11)")) << colour;

    // One file without a destination name: the node's file name.
    for (nodes::EXR_Type type : {nodes::EXR_Type::Multi_Layer, nodes::EXR_Type::Multi_Part}) {
        SCOPED_TRACE(int(type));
        main::export_cancel(&state);
        render->exr_type = type;
        render->num_exported_frames = 0;
        render->num_written_frames = 0;
        render->filename = type == nodes::EXR_Type::Multi_Layer ? "layers_#" : "parts_#";
        start();
        run_frames(1);
        const std::string h = header(out(type == nodes::EXR_Type::Multi_Layer ? "layers_0.exr" : "parts_0.exr"));
        if (type == nodes::EXR_Type::Multi_Layer) {
            for (const char *ch : {"colour.R, 16-bit floating-point", "colour.G, 16-bit floating-point",
                                   "colour.B, 16-bit floating-point", "depth.R, 16-bit floating-point"})
                EXPECT_TRUE(has(h, ch)) << h;
        } else {
            EXPECT_TRUE(has(h, "name (type string): \"colour\"")) << h;
            EXPECT_TRUE(has(h, "name (type string): \"depth\"")) << h;
            EXPECT_TRUE(has(h, "B, 16-bit floating-point")) << h;
        }
    }
}

// A 3 x 2 flipbook on a 100 x 100 sheet: written once, when its last cell is in (also numbered
// by simulation step), with the column between the first two cells never written.
TEST_F(Image_Export_Gl, FlipbookIsWrittenOnceWithItsCellGaps) {
    set_up_scene(33, 50);
    set_output(nodes::Export_Image_Mode::Flipbook, nodes::Exported_Image_File_Type::Png, "sheet_####", 6);
    render->sizes.flipbook_col_row = {graph::Integer(3), graph::Integer(2)};
    render->sizes.flipbook_size[0] = graph::Integer(100);
    render->sizes.flipbook_size[1] = graph::Integer(100);
    render->absolute_frames = true;
    // The inverted alpha: white wherever no smoke is, so every written pixel is visible.
    render->render.common.invert_render_alpha = true;
    set_rows({{C::Alpha, "alpha", 1}});
    start();
    const std::string sheet = out("sheet.png");  // one file for all frames: no frame token
    run_frames(5);
    EXPECT_FALSE(std::filesystem::exists(sheet));
    EXPECT_TRUE(state.readback.pending_writes.empty());
    EXPECT_EQ(render->num_written_frames, 0) << "frames counted before their sheet was written";
    run_frames(1, 5);
    ASSERT_TRUE(std::filesystem::exists(sheet));
    EXPECT_EQ(render->num_written_frames, 6);
    EXPECT_EQ(identify(sheet), "100 100 8 gray");
    // Row 2 is above the plume in the first row of cells; column 33 lies between cells 0 and 1.
    const std::string probe = run_tool("convert " + quoted(sheet) +
                                       " -format '%[fx:255*p{32,2}.r] %[fx:255*p{33,2}.r] %[fx:255*p{34,2}.r] "
                                       "%[fx:255*p{33,60}.r] %[fx:255*p{99,99}.r]' info:");
    EXPECT_EQ(probe, "255 0 255 0 255");
}

// Two rows naming one file (no destination variable): the writes are serialised, the later row
// wins, and the file is whole.
TEST_F(Image_Export_Gl, RowsNamingOneFileWriteItInTurn) {
    set_up_scene(16, 12);
    set_output(nodes::Export_Image_Mode::Sequence, nodes::Exported_Image_File_Type::Png, "same_#", 1);
    render->sizes.sprite_size[0] = graph::Integer(16);
    render->sizes.sprite_size[1] = graph::Integer(12);
    set_rows({{C::Render_All, "colour", 4}, {C::Depth, "depth", 1}});
    start();
    run_frames(1);
    EXPECT_EQ(identify(out("same_0.png")), "16 12 8 gray");
}

// A frame counts as written once every file of it has reached the disk, whatever was captured:
// a frame one of whose files cannot be written (a folder stands at its name) stays uncounted
// while the frames around it count; a flipbook's cells count with its sheet, and not at all when
// the export is cut short before its last cell or the sheet cannot be written. The files are
// read back with ImageMagick's identify.
TEST_F(Image_Export_Gl, FramesCountOnceEveryFileOfThemIsWritten) {
    using M = nodes::Export_Image_Mode;
    struct Case {
        const char *what;
        M mode;
        i64 frames;           // of the node
        i64 captured;         // frames run before the export stops
        const char *blocked;  // destination whose file of frame `blocked_frame` is a folder
        i64 blocked_frame;
        i64 written;  // frames the node must count
    };
    const Case cases[] = {
        {"a whole sequence", M::Sequence, 3, 3, nullptr, 0, 3},
        {"a sequence with one file of its middle frame blocked", M::Sequence, 3, 3, "depth", 1, 2},
        {"a sequence with its first frame blocked", M::Sequence, 4, 4, "colour", 0, 3},
        {"a sequence cut short", M::Sequence, 6, 4, nullptr, 0, 4},
        {"a whole flipbook", M::Flipbook, 4, 4, nullptr, 0, 4},
        {"a flipbook cut short before its last cell", M::Flipbook, 4, 3, nullptr, 0, 0},
        {"a flipbook whose sheet cannot be written", M::Flipbook, 4, 4, "depth", 3, 0},
    };
    set_up_scene(16, 12);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        main::export_cancel(&state);
        state.written_files.clear();
        std::filesystem::remove_all(out(""));
        set_output(c.mode, nodes::Exported_Image_File_Type::Png, "$(safename)_#", c.frames);
        render->sizes.sprite_size = {graph::Integer(16), graph::Integer(12)};
        render->sizes.flipbook_col_row = {graph::Integer(2), graph::Integer(2)};
        render->sizes.flipbook_size = {graph::Integer(32), graph::Integer(24)};
        set_rows({{C::Render_All, "colour", 4}, {C::Depth, "depth", 1}});
        start();
        const nodes::Variables_Map variables = main::get_global_and_user_variables(sources);
        const auto path = [&](const char *destination, i64 frame) {
            return nodes::node_render_get_filename(&render->node, destination, frame, variables);
        };
        if (c.blocked) {
            ASSERT_TRUE(std::filesystem::create_directories(path(c.blocked, c.blocked_frame)));
        }
        run_frames(c.captured, 0, c.blocked == nullptr);
        EXPECT_EQ(render->num_exported_frames, c.captured);
        EXPECT_EQ(render->num_written_frames, c.written);
        // What is on the disk: the frames whose files are all there and whole, each sequence
        // frame on its own, a flipbook's with its sheet.
        const std::string size = c.mode == M::Sequence ? "16 12 " : "32 24 ";
        const bool sequence = c.mode == M::Sequence;
        i64 whole_frames = 0;
        for (i64 f = 0; f < (sequence ? c.frames : 1); ++f) {
            bool whole = true;
            for (const char *d : {"colour", "depth"})
                whole = whole && std::filesystem::is_regular_file(path(d, f)) && identify(path(d, f)).starts_with(size);
            if (whole) whole_frames += sequence ? 1 : c.frames;
        }
        EXPECT_EQ(whole_frames, c.written);
        // The export's record of the files it wrote, kept by its end, is every file on the
        // disk, of a frame that does not count too, and none that failed.
        main::export_cancel(&state);
        std::set<std::string> recorded, on_disk;
        for (const main::Written_File &f : state.written_files) {
            EXPECT_EQ(f.node, &render->node);
            EXPECT_TRUE(recorded.insert(std::filesystem::path(f.path).lexically_normal().string()).second) << f.path;
        }
        if (std::filesystem::exists(out("")))
            for (const auto &entry : std::filesystem::recursive_directory_iterator(out("")))
                if (entry.is_regular_file()) on_disk.insert(entry.path().lexically_normal().string());
        EXPECT_EQ(recorded, on_disk);
    }
}

// However many frames are written before the update retires finished writes, the queue keeps at
// most its limit: beyond it the oldest write is waited for first. Every file arrives.
TEST_F(Image_Export_Gl, PendingWritesStayWithinTheirLimit) {
    main::Image_Write_Context wc = start_png_writes("w_####", 4, 3);
    main::Export_Group *group = state.groups.at(render->node.id).get();
    const i64 limit = i64(main::pending_write_limit()), frames = limit + 5;
    usize most = 0;
    for (i64 f = 0; f < frames; ++f) {
        ASSERT_TRUE(main::write_singlelayer_image(&wc, group, f));
        most = std::max(most, state.readback.pending_writes.size());
    }
    EXPECT_EQ(i64(most), limit);
    finish_writes();
    for (i64 f = 0; f < frames; ++f) EXPECT_TRUE(std::filesystem::exists(out(core::format("w_%04d.png", f)))) << f;
}

// The PNG writer of the test's asset context held at a gate: a write that a worker starts is
// counted and waits until the test opens the gate, then writes as the real writer does. So the
// writes running when the export is cancelled are known, and so is which never started.
struct Png_Gate {
    std::mutex mutex;
    std::condition_variable cond;
    bool open = false;
    int started = 0;
    kam::Write_Proc write = nullptr;
};
Png_Gate png_gate;

void open_png_gate() {
    std::lock_guard lock(png_gate.mutex);
    png_gate.open = true;
    png_gate.cond.notify_all();
}

bool gated_png_write(kam::Context *ctx, kio::Stream *stream, void *model, core::u64 flags) {
    {
        std::unique_lock lock(png_gate.mutex);
        ++png_gate.started;
        png_gate.cond.notify_all();
        png_gate.cond.wait(lock, [] { return png_gate.open; });
    }
    return png_gate.write(ctx, stream, model, flags);
}

// A cancel while image writes are queued and running: the queued ones never start, the running
// ones are waited for, and the frames the node counts as written are exactly the files on the
// disk, each a whole image.
// A stop asked while a frame's pixels are copied into its images: the tiles left are not
// copied, the frame writes nothing, and the frame before it stays whole. The stop comes from
// the tiles' own asks, so the cut is deterministic.
std::atomic<int> tile_asks_left{0};
bool stop_after_tile_asks() { return tile_asks_left.fetch_sub(1) <= 0; }

TEST_F(Image_Export_Gl, AStopWhileAFramesPixelsAreCopiedWritesNothingOfIt) {
    // 256 x 192: twelve tiles of 64 x 64 per image.
    set_up_scene(256, 192);
    set_output(nodes::Export_Image_Mode::Sequence, nodes::Exported_Image_File_Type::Png, "$(safename)_###", 3);
    render->sizes.sprite_size[0] = graph::Integer(256);
    render->sizes.sprite_size[1] = graph::Integer(192);
    set_rows({{C::Render_All, "colour", 4}});
    start();
    for (i64 f = 0; f < 3; ++f) {
        ctx->sim_ctx.steps = f;
        main::dump_images(&state, ctx);
    }
    consume_one();
    main::Readback_Queue &q = state.readback;
    for (int asks : {0, 5}) {
        SCOPED_TRACE(testing::Message() << "asks before the stop " << asks);
        main::Readback_Slot &slot = q.slots[usize(q.read_count % 3)];
        q.read_count += 1;
        tile_asks_left = asks;
        EXPECT_EQ(main::async_buffer_read(&slot, stop_after_tile_asks), main::Readback_Result::Stopped);
    }
    finish_writes();
    EXPECT_EQ(render->num_written_frames, 1);
    EXPECT_EQ(identify(out("colour_000.png")), "256 192 8 srgba");
    EXPECT_FALSE(std::filesystem::exists(out("colour_001.png")));
    EXPECT_FALSE(std::filesystem::exists(out("colour_002.png")));
}

TEST_F(Image_Export_Gl, CancelWithWritesQueuedLeavesOnlyWholeFiles) {
    (void)start_png_writes("q_####", 256, 4);
    kam::Writer *png = nullptr;
    for (kam::Writer &w : kam_ctx.writers)
        if (w.name == "PNG") png = &w;
    ASSERT_NE(png, nullptr);
    png_gate.open = false;
    png_gate.started = 0;
    png_gate.write = png->write;
    png->write = gated_png_write;
    // Opened however the test ends, so that no worker stays held.
    struct Open_At_End {
        ~Open_At_End() { open_png_gate(); }
    } open_at_end;
    const i64 frames = i64(main::pending_write_limit());
    // The fixture's pool has four workers: the gate holds at most four writes.
    ASSERT_GT(frames, 4);
    // A slot per frame, written as the export update writes a consumed slot.
    for (i64 f = 0; f < frames; ++f) {
        main::Readback_Slot slot;
        slot.nodes = {render};
        slot.frames = {f};
        ASSERT_TRUE(main::write_slot_images(&state, ctx, slot, sources));
    }
    EXPECT_EQ(i64(state.readback.pending_writes.size()), frames);
    {
        std::unique_lock lock(png_gate.mutex);
        ASSERT_TRUE(png_gate.cond.wait_for(lock, std::chrono::seconds(60), [] { return png_gate.started > 0; }))
            << "no write started within 60 s";
    }
    // The cancel waits for the running writes: the gate opens once the queued ones are off the
    // queue, when the requests left are the writes held at the gate.
    std::thread opener([this] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline) {
            {
                std::lock_guard lock(png_gate.mutex);
                if (kam::request_count(&kam_ctx) <= core::u64(png_gate.started)) break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        open_png_gate();
    });
    main::export_cancel(&state);
    opener.join();
    png->write = png_gate.write;
    EXPECT_TRUE(state.readback.pending_writes.empty());
    usize whole = 0;
    for (const auto &entry : std::filesystem::directory_iterator(out(""))) {
        EXPECT_EQ(identify(entry.path().string()), "256 256 8 srgba") << entry.path();
        ++whole;
    }
    // One file for each write that started (at most the four the workers took), none for the
    // queued ones, and one written frame for each file.
    EXPECT_GE(png_gate.started, 1);
    EXPECT_LE(png_gate.started, 4);
    EXPECT_EQ(whole, usize(png_gate.started));
    EXPECT_EQ(render->num_written_frames, i64(whole));
    EXPECT_EQ(render->num_exported_frames, 0) << "written frames are no captures";
}

}  // namespace
