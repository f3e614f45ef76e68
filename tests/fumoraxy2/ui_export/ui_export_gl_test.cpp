// The Export tab against a real command-line export: the program exports a small project's
// Render node as a PNG sequence, the tab reads those files back and converts them on the GL
// context, and its display texture, read back, is compared with the written frames by
// ImageMagick's `compare` (channel solos, frame steps through the tab's own commands).
#include "../main_window/headless_ui.h"
#include "../simulator/simulator_gl_fixture.h"

#include "fumoraxy2/main/commandline_export.h"
#include "fumoraxy2/nodes/node_render.h"
#include "fumoraxy2/nodes/node_simulation.h"
#include "fumoraxy2/nodes/nodes.h"
#include "fumoraxy2/project/project.h"
#include "fumoraxy2/serialize/serialize.h"
#include "fumoraxy2/simulator/texture_chain.h"
#include "fumoraxy2/ui_export/ui_export.h"
#include "graph/graph.h"
#include "support/test_support.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

namespace {

namespace stdfs = std::filesystem;
using core::i64;
using core::u32;
using core::u8;

// The exported sequence: enough frames for the smoke to show in the last ones.
constexpr i64 FRAMES = 16;
constexpr int SPRITE = 96;

// The command's output and its wait status (-1 when it could not be started).
std::string run(const std::string &command, int *status) {
    std::string out;
    *status = -1;
    FILE *p = popen((command + " 2>&1").c_str(), "r");
    if (!p) return out;
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    *status = pclose(p);
    return out;
}

std::string shell_quoted(const std::string &s) { return "'" + s + "'"; }

// The number of pixels of two images that differ by more than `fuzz`; -1 when compare failed.
long differing_pixels(const std::string &a, const std::string &b, const char *fuzz = "2%") {
    int status = 0;
    const std::string out =
        run(std::string("compare -metric AE -fuzz ") + fuzz + " " + shell_quoted(a) + " " + shell_quoted(b) + " null:", &status);
    // 0: alike, 1: different; anything else is an error (sizes differ, a file is unreadable).
    if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) > 1) {
        ADD_FAILURE() << "compare " << a << " " << b << ": " << out;
        return -1;
    }
    return std::strtol(out.c_str(), nullptr, 10);
}

class Export_Preview_Gl_Test : public sim_test::Simulator_Files_Gl_Test {
protected:
    static inline fumo_test::Temp_Dir *dir = nullptr;
    static inline std::string project_path, out_dir, export_log;
    static inline int export_status = -1;

    // One command-line export for the whole suite: the default project, small, as a sequence
    // of 96-pixel frames, run from the program in a folder and a HOME of its own.
    static void SetUpTestSuite() {
        Simulator_Files_Gl_Test::SetUpTestSuite();
        dir = new fumo_test::Temp_Dir;
        const char *program = std::getenv("FUMORAXY_PROGRAM");
        if (!program) return;
        graph::Registry registry;
        graph::registry_init(&registry);
        std::string message;
        if (nodes::register_node_types(&registry, &message) != nodes::Error::None) return;
        main::Default_Project_Options options;
        options.num_voxels = {32, 32, 64};
        options.export_frames = FRAMES;
        main::Project *project = main::author_default_project(&registry, options);
        // Voxels four times the default's side: the domain, and so the smoke in the camera's
        // view, keeps the default project's size.
        if (auto *sim = graph::find_unique_node<nodes::Node_Simulation>(project->graph))
            sim->voxel_size = sim->requested_voxel_size = 0.4;
        auto *render = main::export_preview_node(project->graph);
        if (render) {
            render->export_mode = nodes::Export_Image_Mode::Sequence;
            render->sizes.sprite_size[0] = SPRITE, render->sizes.sprite_size[1] = SPRITE;
            render->render.common.blend_mode = fumoraxy_simulator::Blend_Mode::Premultiplied_Alpha;
        }
        kts::Context *pool = kts::context();
        kio::Context files;
        project_path = dir->file("small.fumo");
        if (render && kio::init(&files, pool, "fumoraxy", kio::Init_Flag::MEM)) {
            (void)main::dump_project(&files, project, project_path);
            kio::fini(&files);
        }
        main::delete_project(project);
        graph::registry_fini(&registry);

        const stdfs::path program_dir = dir->path / "program", home = dir->path / "home";
        stdfs::create_directories(program_dir);
        stdfs::create_directories(home);
        // A hard link where the file system allows it: the sanitizer build is large.
        std::error_code not_linked;
        stdfs::create_hard_link(program, program_dir / "fumoraxy", not_linked);
        if (not_linked) stdfs::copy_file(program, program_dir / "fumoraxy");
        out_dir = dir->file("out");
        export_log = run("cd " + shell_quoted(program_dir.string()) + " && HOME=" + shell_quoted(home.string()) +
                             " XDG_DATA_HOME= ./fumoraxy " + shell_quoted(project_path) +
                             " --export-image " + shell_quoted(out_dir) + " --nosplash",
                         &export_status);
    }
    static void TearDownTestSuite() {
        delete dir;
        dir = nullptr;
        Simulator_Files_Gl_Test::TearDownTestSuite();
    }

    void SetUp() override {
        Simulator_Files_Gl_Test::SetUp();
        ASSERT_NE(std::getenv("FUMORAXY_PROGRAM"), nullptr) << "FUMORAXY_PROGRAM names the program";
        ASSERT_EQ(export_status, 0) << export_log.substr(export_log.size() > 4000 ? export_log.size() - 4000 : 0);
        start_files();
        graph::registry_init(&registry);
        std::string message;
        ASSERT_EQ(nodes::register_node_types(&registry, &message), nodes::Error::None) << message;
        ASSERT_EQ(main::load_project_from_file(&kio_ctx, project_path, {&registry}, &message, &project), serialize::Reader_Error::None)
            << message;
        // The tab looks where the command line wrote.
        ASSERT_EQ(main::select_commandline_export_nodes(project->graph, "--export-image", out_dir).nodes.size(), 1u);
        render = main::export_preview_node(project->graph);
        ASSERT_NE(render, nullptr);
        names.project_path = project->path;
        saved_project = main::app.project;
        main::app.project = project;
        state.fps = 60, state.loop = true, state.skip_frames = true, state.channel_mask = 15;
    }
    void TearDown() override {
        main::release_export_preview(&state);
        main::app.project = saved_project;
        if (project) main::delete_project(project);
        graph::registry_fini(&registry);
        stop_files();
        Simulator_Files_Gl_Test::TearDown();
    }

    // Two frames of the tab over the whole window, on the given theme background.
    void draw(const kui::Color *background = nullptr) {
        ui.frames({0, 30, 1200, 770}, [&] {
            if (background) kui::push_color(ui.ui, kui::Color_Id::Background, *background);
            // The viewport panel gives the tab its whole body, as a row of one cell.
            const kui::Unit whole[] = {kui::Unit()};
            kui::layout_set_row(ui.ui, whole, whole, true);
            const main::Export_Tab_Services services{&kio_ctx, &kam_ctx, ctx, &export_state, names, read_machine};
            main::ui_export(ui.ui, {0, 0, 1200, 30}, &state, services);
            if (background) kui::pop_color(ui.ui);
        });
    }
    // The display texture as a PPM file (its alpha is always 1).
    std::string read_display(const std::string &name) {
        const std::string path = dir->file(name + ".ppm");
        if (!state.display_chain || !state.display_chain->current_handle) {
            ADD_FAILURE() << "no display texture";
            return path;
        }
        const int w = int(state.display_chain->size.w), h = int(state.display_chain->size.h);
        std::vector<u8> rgba(size_t(w) * size_t(h) * 4);
        gl::api.GetTextureImage(GLuint(state.display_chain->current_handle), 0, GL_RGBA, GL_UNSIGNED_BYTE, GLsizei(rgba.size()),
                                rgba.data());
        std::ofstream f(path, std::ios::binary);
        f << "P6\n" << w << " " << h << "\n255\n";
        for (size_t i = 0; i < rgba.size(); i += 4) f.write(reinterpret_cast<const char *>(&rgba[i]), 3);
        return path;
    }
    // The written frame through ImageMagick `convert` with the given operators.
    std::string expected(i64 frame, const std::string &ops, const std::string &name) {
        const std::string path = dir->file(name + ".png");
        int status = 0;
        const std::string out = run("convert " + shell_quoted(frame_file(frame)) + " " + ops + " " + shell_quoted(path), &status);
        EXPECT_EQ(status, 0) << out;
        return path;
    }
    std::string frame_file(i64 frame) { return main::export_preview_filename(render, frame, names); }

    graph::Registry registry;
    main::Project *project = nullptr, *saved_project = nullptr;
    nodes::Node_Render *render = nullptr;
    main::Export_Name_Sources names;
    main::Export_State export_state{};
    main::Export_Preview_State state{};
    main_window_test::Headless ui{1.0};
    // What the tab is told of the memory its textures take (null: the GPU's own).
    core::Memory_Limits (*read_machine)() = nullptr;
};

// Grey from one channel of the frame, as three equal channels.
const char *const GREY_OF_GREEN = "-channel G -separate +channel \\( +clone \\) \\( +clone \\) -combine";
const char *const GREY_OF_ALPHA = "-alpha extract \\( +clone \\) \\( +clone \\) -combine";

TEST_F(Export_Preview_Gl_Test, TheDisplayedTextureIsTheWrittenFrame) {
    for (i64 f = 0; f < FRAMES; ++f) EXPECT_TRUE(stdfs::is_regular_file(frame_file(f))) << frame_file(f);
    // The last frame has smoke in it, so a black picture would not pass for it.
    const std::string black = expected(FRAMES - 1, "-alpha off -fill black -colorize 100", "black");
    ASSERT_GT(differing_pixels(expected(FRAMES - 1, "-alpha off", "last_rgb"), black), 0) << "the last frame is empty";
    ASSERT_GT(differing_pixels(expected(FRAMES - 1, GREY_OF_ALPHA, "last_alpha"), black), 0) << "the last frame is transparent";

    kui::perform_shortcut(ui.ui, "last-export-frame");
    draw();
    draw();
    ASSERT_EQ(state.frame, FRAMES - 1);
    ASSERT_NE(state.request, nullptr) << "the frame was not read";
    EXPECT_EQ(state.display_chain->size.w, u32(SPRITE));
    EXPECT_EQ(state.display_chain->size.h, u32(SPRITE));

    // Each mask's picture as ImageMagick makes it from the written frame. Over a black
    // background the premultiplied frame shows its colour channels as written; a solo channel
    // and a hidden alpha ignore the background.
    const kui::Color black_bg{0, 0, 0, 255}, grey_bg{120, 90, 60, 255};
    // Over the coloured background, composed in linear light: (120, 90, 60) / 255 raised to
    // 2.2 is (0.190463, 0.101145, 0.041452); premultiplied colour is added to the background's
    // uncovered part, straight colour is weighed by alpha first.
    const std::string over_grey = "-channel R -fx \"pow(pow(u,2.2)+0.190463*(1-u.a),1/2.2)\" "
                                  "-channel G -fx \"pow(pow(u,2.2)+0.101145*(1-u.a),1/2.2)\" "
                                  "-channel B -fx \"pow(pow(u,2.2)+0.041452*(1-u.a),1/2.2)\" +channel -alpha off";
    const std::string straight_over_grey = "-channel R -fx \"pow(pow(u,2.2)*u.a+0.190463*(1-u.a),1/2.2)\" "
                                           "-channel G -fx \"pow(pow(u,2.2)*u.a+0.101145*(1-u.a),1/2.2)\" "
                                           "-channel B -fx \"pow(pow(u,2.2)*u.a+0.041452*(1-u.a),1/2.2)\" +channel -alpha off";
    using B = fumoraxy_simulator::Blend_Mode;
    struct Case {
        const char *what;
        u32 mask;
        const kui::Color *background;
        B blend;
        std::string ops;
    } cases[] = {
        {"all four over black", 15, &black_bg, B::Premultiplied_Alpha, "-alpha off"},
        {"all four over a colour", 15, &grey_bg, B::Premultiplied_Alpha, over_grey},
        {"straight alpha over a colour", 15, &grey_bg, B::Straight_Alpha, straight_over_grey},
        {"green alone, as grey", 2, &grey_bg, B::Premultiplied_Alpha, GREY_OF_GREEN},
        {"alpha alone, as grey", 8, &grey_bg, B::Premultiplied_Alpha, GREY_OF_ALPHA},
        {"alpha hidden: opaque colour", 7, &grey_bg, B::Premultiplied_Alpha, "-alpha off"},
        {"nothing shown: black", 0, &grey_bg, B::Premultiplied_Alpha, "-alpha off -fill black -colorize 100"},
    };
    int i = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        state.channel_mask = c.mask;
        render->render.common.blend_mode = c.blend;
        draw(c.background);
        const std::string name = "mask_" + std::to_string(i++);
        EXPECT_EQ(differing_pixels(read_display(name), expected(FRAMES - 1, c.ops, name + "_expected")), 0);
    }
}

TEST_F(Export_Preview_Gl_Test, TheFrameIsConvertedAgainOnlyWhenWhatItShowsChanged) {
    // A playing preview draws the tab on every frame: the display texture is converted when the
    // frame, the channels, the background or the blend changed, not on each draw. A magenta
    // texture shows which draws converted.
    const kui::Color black_bg{0, 0, 0, 255}, grey_bg{120, 90, 60, 255};
    kui::perform_shortcut(ui.ui, "last-export-frame");
    draw(&black_bg);
    draw(&black_bg);
    ASSERT_EQ(state.frame, FRAMES - 1);
    ASSERT_NE(state.request, nullptr) << "the frame was not read";
    const std::string magenta = expected(FRAMES - 1, "-alpha off -fill magenta -colorize 100", "magenta");
    const auto paint_magenta = [&] {
        const u8 colour[4] = {255, 0, 255, 255};
        gl::api.ClearTexImage(GLuint(state.display_chain->current_handle), 0, GL_RGBA, GL_UNSIGNED_BYTE, colour);
    };
    using B = fumoraxy_simulator::Blend_Mode;
    struct Change {
        const char *what;
        std::function<void()> change;
        const kui::Color *background;
        bool converted;
    } changes[] = {
        {"nothing", [] {}, &black_bg, false},
        {"the channels", [&] { state.channel_mask = 2; }, &black_bg, true},
        {"nothing again", [] {}, &black_bg, false},
        {"the background", [] {}, &grey_bg, true},
        {"the blend", [&] { render->render.common.blend_mode = B::Straight_Alpha; }, &grey_bg, true},
        {"the frame", [&] { kui::perform_shortcut(ui.ui, "previous-export-frame"); }, &grey_bg, true},
        {"nothing after the frame", [] {}, &grey_bg, false},
    };
    int i = 0;
    for (const Change &c : changes) {
        SCOPED_TRACE(c.what);
        paint_magenta();
        c.change();
        draw(c.background);
        const std::string shown = read_display("converted_" + std::to_string(i++));
        EXPECT_EQ(differing_pixels(shown, magenta, "0") > 0, c.converted);
    }
}

TEST_F(Export_Preview_Gl_Test, StepsLoadTheFileOfEachFrame) {
    // The tab's commands, as its buttons and keys perform them; each frame shown is its own
    // file. Neighbouring frames of the thin smoke differ by less than 2 %, so the frame is told
    // apart exactly: over black the conversion gives back the written colours unchanged.
    const kui::Color black_bg{0, 0, 0, 255};
    struct Step {
        const char *command;
        i64 frame;
    } steps[] = {
        {"last-export-frame", FRAMES - 1},
        {"previous-export-frame", FRAMES - 2},
        {"previous-export-frame", FRAMES - 3},
        {"next-export-frame", FRAMES - 2},
        {"first-export-frame", 0},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.command);
        kui::perform_shortcut(ui.ui, s.command);
        draw(&black_bg);
        draw(&black_bg);
        ASSERT_EQ(state.frame, s.frame);
        const std::string name = "step_" + std::to_string(s.frame);
        const std::string shown = read_display(name);
        const std::string written = expected(s.frame, "-alpha off", name + "_expected");
        EXPECT_EQ(differing_pixels(shown, written), 0);
        EXPECT_EQ(differing_pixels(shown, written, "0"), 0);
        if (s.frame > 0) {
            EXPECT_GT(differing_pixels(shown, expected(s.frame - 1, "-alpha off", name + "_before"), "0"), 0);
        }
    }
}

// The frame's file, refused by the read for lack of memory (here an address-space limit that
// leaves less than its pixels need): the panel says so in words, the read's own words, and the
// refusal is no error in the log (a command-line export that wrote every frame ends well).
TEST_F(Export_Preview_Gl_Test, AFrameTheMachineHasNoMemoryForIsRefusedInWordsOnThePanel) {
    kam::Memory_Budget *budget = kam::import_budget(&kam_ctx);
    budget->read_machine = [] {
        core::Memory_Limits m;
        m.physical = core::u64(16) << 30;
        m.available = core::u64(14) << 30;
        m.address_space_limit = core::u64(1) << 30;
        m.address_space_used = m.address_space_limit - 4096;
        return m;
    };
    kam::budget_init(budget);
    static std::vector<core::Log_Message> logged;
    logged.clear();
    (void)core::set_log_sink([](void *, const core::Log_Message &m) { logged.push_back(m); }, nullptr);
    draw();
    (void)core::set_log_sink(nullptr, nullptr);
    budget->read_machine = nullptr;
    kam::budget_init(budget);

    // The reason's lines, wrapped at spaces, read as one text.
    std::string texts = ui.drawn_texts();
    std::replace(texts.begin(), texts.end(), '|', ' ');
    const std::string said = " Could not load image file '" + main::export_preview_file_name(&kio_ctx, frame_file(0)) + "'";
    EXPECT_NE(texts.find(said), std::string::npos) << texts;
    EXPECT_NE(texts.find("its 96 x 96 pixels need 36.9 KB (36864 bytes), more than three quarters of the 4.1 KB this "
                         "process may still map under its address-space limit of 1.1 GB (RLIMIT_AS)"),
              std::string::npos)
        << texts;
    for (const core::Log_Message &m : logged) EXPECT_LT(m.level, core::Log_Level::Error) << m.text;
    EXPECT_TRUE(std::any_of(logged.begin(), logged.end(), [](const core::Log_Message &m) {
        return m.level == core::Log_Level::Warning && m.text.find("RLIMIT_AS") != std::string::npos;
    })) << "the refusal is in the log";

    // With the memory there again, the frame shows.
    draw();
    EXPECT_EQ(ui.drawn_texts().find("Could not load image file"), std::string::npos);
    EXPECT_NE(state.display_chain, nullptr);
}

// The frame's textures, where the driver keeps them in the process's memory, are held to what
// the machine can still give before they are made: a frame read whole whose textures do not fit
// is not shown, the panel says why in words, the log warns once (the file is not read again on
// the next frames), and nothing of it is made. Where the storage is the GPU's own, nothing is
// asked. A refusal is given up when the tab is left: shown again, the frame is read again.
TEST_F(Export_Preview_Gl_Test, AFrameWhoseTexturesTheMachineCannotGiveIsRefusedInWordsOnThePanel) {
    struct Case {
        const char *what;
        bool machine_asked;  // the driver keeps its storage in the process's memory
        core::u64 room;      // what the process may still map
        bool shown;
    };
    static core::u64 room_now = 0;
    const Case cases[] = {
        {"room enough", true, core::u64(1) << 30, true},
        {"too little room", true, 64 << 10, false},
        {"the GPU's own memory", false, 64 << 10, true},
    };
    static std::vector<core::Log_Message> logged;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        main::release_export_preview(&state);
        room_now = c.room;
        read_machine = !c.machine_asked ? nullptr : +[] {
            core::Memory_Limits m;
            m.physical = core::u64(16) << 30;
            m.available = core::u64(14) << 30;
            m.address_space_used = core::u64(3) << 30;
            m.address_space_limit = m.address_space_used + room_now;
            return m;
        };
        logged.clear();
        (void)core::set_log_sink([](void *, const core::Log_Message &m) { logged.push_back(m); }, nullptr);
        draw();
        draw();
        (void)core::set_log_sink(nullptr, nullptr);
        std::string texts = ui.drawn_texts();
        std::replace(texts.begin(), texts.end(), '|', ' ');
        const auto refusals = std::count_if(logged.begin(), logged.end(), [](const core::Log_Message &m) {
            return m.text.find("of graphics memory") != std::string::npos;
        });
        for (const core::Log_Message &m : logged) EXPECT_LT(m.level, core::Log_Level::Error) << m.text;
        if (c.shown) {
            EXPECT_EQ(texts.find("Could not load image file"), std::string::npos) << texts;
            ASSERT_NE(state.display_chain, nullptr);
            EXPECT_NE(state.display_chain->current_handle, 0u);
            EXPECT_EQ(refusals, 0);
            continue;
        }
        EXPECT_NE(texts.find(" Could not load image file '" + main::export_preview_file_name(&kio_ctx, frame_file(0)) + "'"),
                  std::string::npos)
            << texts;
        EXPECT_NE(texts.find(std::to_string(SPRITE) + " x " + std::to_string(SPRITE) + " pixels need "), std::string::npos)
            << texts;
        EXPECT_NE(texts.find("of graphics memory, more than three quarters of the 65.5 KB this process may still map "
                             "under its address-space limit"),
                  std::string::npos)
            << texts;
        EXPECT_EQ(refusals, 1) << "the refused frame was read again on the next frames";
        EXPECT_EQ(state.request, nullptr) << "the refused read is kept";
        for (const fumoraxy_simulator::Texture_Swap_Chain *chain : {state.source_chain, state.display_chain})
            EXPECT_TRUE(!chain || chain->current_handle == 0) << "a texture of the refused frame was made";
        // The tab left and shown again with the room there: the frame shows.
        main::release_export_preview(&state);
        room_now = core::u64(1) << 30;
        draw();
        ASSERT_NE(state.display_chain, nullptr);
        EXPECT_NE(state.display_chain->current_handle, 0u);
        EXPECT_EQ(ui.drawn_texts().find("Could not load image file"), std::string::npos);
    }
}

}  // namespace
