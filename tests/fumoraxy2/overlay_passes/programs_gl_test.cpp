#include "core/log.h"
#include "fumoraxy2/overlay/overlay.h"
#include "fumoraxy2/overlay_passes/overlay_passes.h"
#include "fumoraxy2/shader/shader.h"
#include "fumoraxy2/simulator/context.h"
#include "fumoraxy2/simulator/shader.h"
#include "fumoraxy2/simulator/texture_chain.h"
#include "fumoraxy2/shell/volume_viewer.h"
#include "support/gl_context.h"
#include "uniform_name_check.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <span>
#include <unistd.h>

namespace {

namespace fsys = std::filesystem;

// Collects what the logger receives while it lives.
struct Log_Capture {
    std::vector<core::Log_Message> messages;
    Log_Capture() {
        (void)core::set_log_sink([](void *user, const core::Log_Message &m) {
            static_cast<Log_Capture *>(user)->messages.push_back(m);
        }, this);
    }
    ~Log_Capture() { (void)core::set_log_sink(nullptr, nullptr); }
    std::vector<std::string> take() {
        std::vector<std::string> out;
        for (auto &m : messages) out.push_back(m.text);
        messages.clear();
        return out;
    }
};

// Runs the test in a fresh working directory, which the shader files are relative to.
struct Temp_Cwd {
    fsys::path old = fsys::current_path(), dir;
    Temp_Cwd() {
        char name[] = "/tmp/overlay_programs_XXXXXX";
        dir = mkdtemp(name);
        fsys::current_path(dir);
    }
    ~Temp_Cwd() {
        fsys::current_path(old);
        fsys::remove_all(dir);
    }
};

void write_file(const std::string &path, const std::string &text) {
    fsys::create_directories(fsys::path(path).parent_path().empty() ? "." : fsys::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Moves a file's modification time on, as an editor's save would.
void touch_later(const std::string &path, int seconds) {
    fsys::last_write_time(path, fsys::last_write_time(path) + std::chrono::seconds(seconds));
}

class Programs_Gl : public fumo_test::Gl_Test {
protected:
    fumo_test::Fail_On_Undeclared_Uniforms uniform_check;
};

constexpr const char *vs = "#version 440 core\nuniform float k;\nvoid main() { gl_Position = vec4(k); }\n";
constexpr const char *fs = "#version 440 core\nout vec4 c;\nuniform vec4 tint;\nuniform float unused_gain;\nvoid main() { c = tint; }\n";
constexpr const char *fs2 = "#version 440 core\nout vec4 c;\nuniform vec4 other;\nuniform vec4 tint;\nvoid main() { c = tint * other; }\n";

TEST_F(Programs_Gl, hot_reload_from_the_working_directory) {
    Temp_Cwd cwd;
    Log_Capture log;
    shader::set_shader_file_folders({""});
    const std::string vp = "shaders/t_vs.glsl", fp = "shaders/t_fs.glsl";

    // No files: the built-in texts, not watched, and one notice for the run, not one per program.
    shader::Render_Program *rp = shader::render_program_create(vs, fs, vp, fp);
    EXPECT_NE(rp->program, 0u);
    EXPECT_FALSE(rp->hot_reload);
    ASSERT_EQ(log.messages.size(), 1u);
    EXPECT_EQ(log.messages[0].level, core::Log_Level::Info);
    EXPECT_EQ(log.take(), (std::vector<std::string>{"No shader files in the current folder (looked for "
                                                    "shaders/t_vs.glsl): the render programs are built from their "
                                                    "built-in texts"}));
    shader::render_program_destroy(rp);
    rp = shader::render_program_create(vs, fs, vp, fp);
    EXPECT_FALSE(rp->hot_reload);
    EXPECT_TRUE(log.take().empty());
    shader::render_program_destroy(rp);

    // The same texts on disk: watched, built from the same text.
    write_file(vp, vs);
    write_file(fp, fs);
    rp = shader::render_program_create(vs, fs, vp, fp);
    EXPECT_TRUE(rp->hot_reload);
    EXPECT_EQ(log.take(),
              (std::vector<std::string>{"Timestamp [shaders/t_vs.glsl, shaders/t_fs.glsl] changed, but content the same."}));
    const GLint tint = shader::get_loc(rp, "tint");
    EXPECT_GE(tint, 0);
    // A name neither stage declares: -1, logged and reported, once. A declared name that the
    // compiler dropped: -1 without a word.
    static std::vector<std::string> reported;
    reported.clear();
    shader::undeclared_uniform_hook = [](const shader::Render_Program *, std::string_view name) { reported.emplace_back(name); };
    EXPECT_EQ(shader::get_loc(rp, "missing"), -1);
    EXPECT_EQ(shader::get_loc(rp, "missing"), -1);
    EXPECT_EQ(shader::get_loc(rp, "unused_gain"), -1);
    EXPECT_EQ(rp->uniform_locations.count("missing"), 1u);  // asked once
    EXPECT_EQ(reported, (std::vector<std::string>{"missing"}));
    EXPECT_EQ(log.take(), (std::vector<std::string>{
                              "Uniform \"missing\" is declared by neither stage of shaders/t_vs.glsl shaders/t_fs.glsl"}));
    shader::undeclared_uniform_hook = fumo_test::Fail_On_Undeclared_Uniforms::fail;

    // Unchanged times: nothing. Touched without an edit: a message, no rebuild.
    const GLuint first = rp->program;
    shader::render_program_update(rp);
    EXPECT_TRUE(log.take().empty());
    touch_later(fp, 2);
    shader::render_program_update(rp);
    EXPECT_EQ(log.take(),
              (std::vector<std::string>{"Timestamp [shaders/t_vs.glsl, shaders/t_fs.glsl] changed, but content the same."}));
    EXPECT_EQ(rp->program, first);

    // Edited: rebuilt, and the old locations go with the old program.
    write_file(fp, fs2);
    touch_later(fp, 4);
    shader::render_program_update(rp);
    EXPECT_EQ(log.take(),
              (std::vector<std::string>{"Timestamp [shaders/t_vs.glsl, shaders/t_fs.glsl] changed, and content changed."}));
    EXPECT_NE(rp->program, 0u);
    EXPECT_NE(rp->program, first);
    EXPECT_EQ(rp->uniform_locations.count("missing"), 0u);
    EXPECT_GE(shader::get_loc(rp, "other"), 0);

    // Broken: the three errors, the working program kept.
    const GLuint good = rp->program;
    write_file(fp, "#version 440 core\nvoid main() { nonsense }\n");
    touch_later(fp, 6);
    shader::render_program_update(rp);
    const std::vector<std::string> lines = log.take();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "Timestamp [shaders/t_vs.glsl, shaders/t_fs.glsl] changed, and content changed.");
    EXPECT_EQ(lines[1], "Failed to compile program shaders/t_vs.glsl shaders/t_fs.glsl");
    EXPECT_FALSE(lines[2].empty());  // the compiler's log
    EXPECT_EQ(rp->program, good);
    // The same broken text is not tried again until a file changes.
    shader::render_program_update(rp);
    EXPECT_TRUE(log.take().empty());

    // A file removed: watching stops silently and does not come back.
    fsys::remove(vp);
    shader::render_program_update(rp);
    EXPECT_FALSE(rp->hot_reload);
    write_file(vp, vs);
    shader::render_program_update(rp);
    EXPECT_FALSE(rp->hot_reload);
    EXPECT_TRUE(log.take().empty());
    shader::render_program_destroy(rp);
    (void)take_gl_messages();
}

// The program's own folder comes before the current one, and a folder counts only when it holds
// both files of a program; the files found are the ones watched.
TEST_F(Programs_Gl, files_beside_the_program_first_then_the_current_folder) {
    Temp_Cwd cwd;
    Log_Capture log;
    const std::string beside = (cwd.dir / "program").string();
    const std::string vp = "shaders/t_vs.glsl", fp = "shaders/t_fs.glsl";
    shader::set_shader_file_folders({beside, ""});
    struct Case {
        const char *what;
        bool beside_vs, beside_fs, here;  // which files exist beside the program, both here
        std::string found_vs;             // empty: built from the built-in texts
    } cases[] = {
        {"both folders", true, true, true, beside + "/" + vp},
        {"only the current folder", false, false, true, vp},
        {"half a pair beside the program", true, false, true, vp},
        {"neither", false, false, false, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        fsys::remove_all(beside);
        fsys::remove_all("shaders");
        // The files beside the program declare "other", the current folder's do not.
        if (c.beside_vs) write_file(beside + "/" + vp, vs);
        if (c.beside_fs) write_file(beside + "/" + fp, fs2);
        if (c.here) {
            write_file(vp, vs);
            write_file(fp, fs);
        }
        shader::Render_Program *rp = shader::render_program_create(vs, fs, vp, fp);
        ASSERT_NE(rp->program, 0u);
        EXPECT_EQ(rp->hot_reload, !c.found_vs.empty());
        EXPECT_EQ(rp->vs_path, c.found_vs.empty() ? vp : c.found_vs);
        EXPECT_EQ(gl::api.GetUniformLocation(rp->program, "other") >= 0, c.beside_fs && c.beside_vs);
        shader::render_program_destroy(rp);
    }
    std::vector<std::string> lines = log.take();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "No shader files in " + beside +
                                " or the current folder (looked for shaders/t_vs.glsl): the render programs are built "
                                "from their built-in texts");

    // An edit of the file found beside the program is followed.
    write_file(beside + "/" + vp, vs);
    write_file(beside + "/" + fp, fs);
    shader::Render_Program *rp = shader::render_program_create(vs, fs, vp, fp);
    ASSERT_TRUE(rp->hot_reload);
    EXPECT_LT(gl::api.GetUniformLocation(rp->program, "other"), 0);
    write_file(beside + "/" + fp, fs2);
    touch_later(beside + "/" + fp, 2);
    shader::render_program_update(rp);
    EXPECT_GE(gl::api.GetUniformLocation(rp->program, "other"), 0);
    shader::render_program_destroy(rp);
    shader::set_shader_file_folders({""});
    (void)take_gl_messages();
}

// Every render program made at start-up (the viewport composition's, the accumulation's and the
// 17 gizmo programs) builds from its built-in text, in a folder without shader files. The names
// their drawing sets are checked against the texts by the fixture, in the drawing tests.
TEST_F(Programs_Gl, every_render_program_builds_from_its_built_in_text) {
    Temp_Cwd cwd;
    Log_Capture log;
    shader::set_shader_file_folders({""});
    main::Volume_Viewer_State viewer;
    std::string error;
    ASSERT_TRUE(main::create_volume_viewer(&viewer, {64, 36}, &error)) << error;
    overlay_passes::Context rc;
    viewer.overlay_accum_program = overlay_passes::create_overlay_passes(
        &rc, {viewer.framebuffer, &viewer.viewport_texture, &viewer.overlay_texture, &viewer.depth_texture});
    overlay::Context ctx;
    overlay::create_overlay_programs(&ctx);

    for (shader::Render_Program *rp : {viewer.viewport_program, rc.accum_program}) {
        ASSERT_NE(rp, nullptr);
        SCOPED_TRACE(rp->fs_path);
        ASSERT_NE(rp->program, 0u) << shader::last_compile_log() << shader::last_link_log();
        EXPECT_FALSE(rp->hot_reload);
    }
    for (size_t p = 0; p < (size_t)overlay::Overlay_Program::Count; ++p) {
        shader::Render_Program *rp = ctx.programs[p];
        ASSERT_NE(rp, nullptr) << p;
        SCOPED_TRACE(std::string(overlay::overlay_program_name((overlay::Overlay_Program)p)));
        ASSERT_NE(rp->program, 0u) << shader::last_compile_log() << shader::last_link_log();
        EXPECT_EQ(rp->vs_source.rfind("#version 440 core\n", 0), 0u);
    }
    // For the 19 programs one Info line, from the first one made, and no error: a program
    // without its files is a program as it ships.
    static_assert((size_t)overlay::Overlay_Program::Count == 17);
    ASSERT_EQ(log.messages.size(), 1u);
    EXPECT_EQ(log.messages[0].level, core::Log_Level::Info);
    EXPECT_EQ(log.take(), (std::vector<std::string>{"No shader files in the current folder (looked for "
                                                    "placeholder_vs.glsl): the render programs are built from their "
                                                    "built-in texts"}));
    overlay::destroy_overlay_programs(&ctx);
    overlay_passes::destroy_overlay_passes(&rc);
    main::destroy_volume_viewer(&viewer);
}

// The viewport composition's program follows its two files in the current folder, as the gizmo
// programs follow theirs: an edited fragment text is built and used by the next composition.
TEST_F(Programs_Gl, the_composition_program_reloads_its_files) {
    Temp_Cwd cwd;
    Log_Capture log;
    const std::span<const fumoraxy_simulator::Shader_File> files = fumoraxy_simulator::embedded_shader_files();
    const auto *vs_file = fumoraxy_simulator::find_shader_file(files, "shaders/Rendering/placeholder_vs.glsl");
    const auto *fs_file = fumoraxy_simulator::find_shader_file(files, "shaders/Rendering/placeholder_fs.glsl");
    ASSERT_TRUE(vs_file && fs_file);
    write_file("placeholder_vs.glsl", std::string(vs_file->text));
    write_file("placeholder_fs.glsl", std::string(fs_file->text));
    main::Volume_Viewer_State viewer;
    std::string error;
    ASSERT_TRUE(main::create_volume_viewer(&viewer, {8, 8}, &error)) << error;
    EXPECT_TRUE(viewer.viewport_program->hot_reload);
    const GLuint first = viewer.viewport_program->program;

    // Every pixel a fixed colour whatever the inputs, with the uniforms the passes set kept.
    std::string edited(fs_file->text);
    const size_t body = edited.rfind("void main()");
    ASSERT_NE(body, std::string::npos);
    edited = edited.substr(0, body) + "void main() { out_color = vec4(0.0, 1.0, 0.0, 1.0) + 0.0 * vec4(pixel_ratio, 0.0, 0.0); }\n";
    write_file("placeholder_fs.glsl", edited);
    touch_later("placeholder_fs.glsl", 3);
    namespace sim = fumoraxy_simulator;
    auto sim_ctx = std::make_unique<sim::Context>();
    auto &chain = sim_ctx->textures[core::usize(sim::Texture_Name::Render_Final)];
    chain = sim::make_texture_chain(sim::Texture_Name::Render_Final, sim::Internal_Texture_Format::RGBA32F, 8, 8, 0, true,
                                    sim::Texture_Addressing_Mode::Clamp, false, 1);
    sim_ctx->sim_ctx.output_size = {8, 8};
    main::render_viewport_textures(&viewer, sim_ctx.get(), false);
    sim::delete_texture_chain(&chain);
    EXPECT_NE(viewer.viewport_program->program, 0u);
    EXPECT_NE(viewer.viewport_program->program, first);
    std::vector<core::u8> texels(8 * 8 * 4);
    gl::api.GetTextureImage(viewer.viewport_texture.handle, 0, GL_RGBA, GL_UNSIGNED_BYTE, (GLsizei)texels.size(), texels.data());
    EXPECT_EQ(texels[0], 0);
    EXPECT_EQ(texels[1], 255);
    main::destroy_volume_viewer(&viewer);
    (void)take_gl_messages();
}

}  // namespace
