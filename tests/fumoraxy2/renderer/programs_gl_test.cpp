/*
 * Builds shader programs on a live GL context and holds the shader code to its exact log lines,
 * program handles and cached uniform locations. Log_Capture collects what is logged and Temp_Cwd
 * gives each test an empty directory, so whether a shader file exists, and how old it is, is
 * decided by the test alone. One test takes a single program through missing, identical, edited,
 * broken and removed files, where each step starts from the file times and the emptied log the
 * step before left. The other builds the overlay programs with no files on disk and looks up the
 * uniforms listed for each.
 */
#include "core/log.h"
#include "fumoraxy2/overlay/overlay.h"
#include "fumoraxy2/shader/shader.h"
#include "support/gl_context.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

namespace fsys = std::filesystem;

// Collects what the logger receives while it lives.
struct Log_Capture {
    // take() empties this, so a check sees just the lines logged since the previous take().
    std::vector<core::Log_Message> messages;
    // The sink captures nothing and reaches the object through the user pointer, so the object has
    // to stay at one address while it is the sink.
    Log_Capture() {
        (void)core::set_log_sink([](void *user, const core::Log_Message &m) {
            static_cast<Log_Capture *>(user)->messages.push_back(m);
        }, this);
    }
    // Takes the sink away before messages is destroyed, or a later log line would write into a
    // dead vector. It sets no sink rather than the earlier one, so captures must not be nested.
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
    // Read as a member initialiser, so it holds the directory from before the constructor body
    // changes it.
    fsys::path old = fsys::current_path(), dir;
    Temp_Cwd() {
        // mkdtemp writes the chosen name over the six X's, so it needs an array it can change, not
        // a pointer to a literal.
        char name[] = "/tmp/overlay_programs_XXXXXX";
        dir = mkdtemp(name);
        fsys::current_path(dir);
    }
    ~Temp_Cwd() {
        // Goes back first, so that the process does not stand in the directory it deletes.
        fsys::current_path(old);
        fsys::remove_all(dir);
    }
};

void write_file(const std::string &path, const std::string &text) {
    // A bare file name has an empty parent path, and "." stands in for it; shaders/t_vs.glsl gives
    // shaders.
    fsys::create_directories(fsys::path(path).parent_path().empty() ? "." : fsys::path(path).parent_path());
    // The stream is a temporary that closes at the end of the statement, so the text is on disk
    // before the caller touches the time or updates the program.
    std::ofstream(path, std::ios::binary) << text;
}

// Moves a file's modification time on, as an editor's save would.
void touch_later(const std::string &path, int seconds) {
    // Counts from the file's present time, and a rewrite sets that back to now. The test therefore
    // adds 2, 4 and 6 seconds: written at T the file stands at T+2, and rewritten a moment later
    // it lands near T+4, clear of the old time even on a file system with coarse times.
    fsys::last_write_time(path, fsys::last_write_time(path) + std::chrono::seconds(seconds));
}

class Programs_Gl : public fumo_test::Gl_Test {};

constexpr const char *vs = "#version 440 core\nuniform float k;\nvoid main() { gl_Position = vec4(k); }\n";
constexpr const char *fs = "#version 440 core\nout vec4 c;\nuniform vec4 tint;\nvoid main() { c = tint; }\n";
// Keeps tint and adds other, a uniform whose lookup can only succeed in the rebuilt program.
constexpr const char *fs2 = "#version 440 core\nout vec4 c;\nuniform vec4 other;\nuniform vec4 tint;\nvoid main() { c = tint * other; }\n";

TEST_F(Programs_Gl, hot_reload_from_the_working_directory) {
    Temp_Cwd cwd;
    Log_Capture log;
    const std::string vp = "shaders/t_vs.glsl", fp = "shaders/t_fs.glsl";

    // No files: the built-in texts, not watched.
    shader::Render_Program *rp = shader::render_program_create(vs, fs, vp, fp);
    EXPECT_NE(rp->program, 0u);
    EXPECT_FALSE(rp->hot_reload);
    EXPECT_EQ(log.take(), (std::vector<std::string>{"Timestamp [shaders/t_vs.glsl, shaders/t_fs.glsl] cannot be read."}));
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
    EXPECT_EQ(shader::get_loc(rp, "missing"), -1);
    // A failed lookup is stored too, and the entry serves further down as a mark that the cache
    // was emptied.
    EXPECT_EQ(rp->uniform_locations.count("missing"), 1u);  // asked once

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
    // The entry stored for the old program is gone; kept, it would answer for a program whose
    // uniforms differ.
    EXPECT_EQ(rp->uniform_locations.count("missing"), 0u);
    EXPECT_GE(shader::get_loc(rp, "other"), 0);

    // Broken: the three errors, the working program kept.
    const GLuint good = rp->program;
    write_file(fp, "#version 440 core\nvoid main() { nonsense }\n");
    touch_later(fp, 6);
    shader::render_program_update(rp);
    const std::vector<std::string> lines = log.take();
    // One line for the change and three for the failure; an assertion, because the lines are
    // indexed next.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "Timestamp [shaders/t_vs.glsl, shaders/t_fs.glsl] changed, and content changed.");
    EXPECT_EQ(lines[1], "Failed to compile program shaders/t_vs.glsl shaders/t_fs.glsl");
    EXPECT_FALSE(lines[2].empty());  // the compiler's log
    // The handle is unchanged, so drawing can go on with the last program that built.
    EXPECT_EQ(rp->program, good);
    // The same broken text is not tried again until a file changes.
    shader::render_program_update(rp);
    EXPECT_TRUE(log.take().empty());

    // A file removed: watching stops silently and does not come back.
    fsys::remove(vp);
    // Only the vertex file is gone, and that is enough to stop the watching of both.
    shader::render_program_update(rp);
    EXPECT_FALSE(rp->hot_reload);
    write_file(vp, vs);
    shader::render_program_update(rp);
    EXPECT_FALSE(rp->hot_reload);
    EXPECT_TRUE(log.take().empty());
    shader::render_program_destroy(rp);
    (void)take_gl_messages();
}

// Every gizmo program builds from its built-in text and resolves the uniforms its drawing sets
// and its shading really reads.
TEST_F(Programs_Gl, gizmo_programs_build_and_resolve_their_uniforms) {
    Temp_Cwd cwd;
    Log_Capture log;
    overlay::Context ctx;
    overlay::create_overlay_programs(&ctx);
    struct Case {
        overlay::Overlay_Program which;
        // GL drops a uniform that does not affect the output and gives it location -1, so a name
        // here must be both declared and really used by the shaders.
        std::vector<const char *> uniforms;
    };
    const Case cases[] = {
        {overlay::Overlay_Program::Move,
         {"PVM", "PV", "M", "PVM_head_x", "PVM_head_y", "PVM_head_z", "hover_mask", "line_x", "line_y", "line_z", "line_moving",
          "res", "normals", "cam_pos", "cam_f"}},
        {overlay::Overlay_Program::Rotate,
         {"PVM", "PVM_foreground", "PVM_arc", "PVM_arrow_start", "PVM_arrow_end", "M", "M_whole", "M_dir", "PV", "hover_mask",
          "arc_mode", "cam_ortho", "line", "res", "ortho_ndc_multiplier", "normals", "cam_pos", "cam_f", "cam_r", "cam_u",
          "cam_pos_ortho", "light_pos", "light_r", "angle_start", "angle_end", "orthographic_width"}},
        {overlay::Overlay_Program::Scale,
         {"PVM", "PVM_head", "M", "PV", "hover_mask", "gizmo_scale", "line_x", "line_y", "line_z", "res", "normals", "cam_pos",
          "cam_f"}},
        {overlay::Overlay_Program::Manipdot, {"PVM", "color", "mode"}},
        {overlay::Overlay_Program::Point_Light,
         {"PV", "res", "ground_position", "normals", "cam_pos", "cam_f", "light_pos", "light_r"}},
        {overlay::Overlay_Program::Dir_Light, {"PV", "M", "res", "normals", "cam_pos", "cam_f", "light_pos", "target_pos", "selected"}},
        {overlay::Overlay_Program::Ambient_Light, {"PV", "M", "res", "normals", "cam_pos", "cam_f", "light_pos", "light_r"}},
        {overlay::Overlay_Program::Spot_Light, {"PV", "M", "res", "normals", "cam_pos", "cam_f", "light_pos", "target_pos", "selected"}},
        {overlay::Overlay_Program::Point_Force,
         {"PV", "M", "res", "normals", "cam_pos", "cam_f", "light_pos", "light_r", "light_r2", "use_ortho"}},
        {overlay::Overlay_Program::Line_Force,
         {"PV", "M", "M_inner", "M_noscale", "M_twist", "res", "normals", "cam_pos", "cam_pos_ortho", "cam_f", "cam_r", "cam_u",
          "use_ortho", "orthographic_width", "ortho_ndc_multiplier", "light_pos", "light_axis_pos", "light_pos_outer", "light_r",
          "light_r2", "light_to", "light_axis_to", "light_to_outer", "twist", "infinite", "manip_scale"}},
        {overlay::Overlay_Program::Torus_Force,
         {"PV", "M", "M_noscale", "M_twist", "M_repel", "M_push", "M_detransform", "M_dedetransform", "torus_M", "torus_M_ntr",
          "res", "normals", "cam_pos", "cam_f", "cam_u", "cam_r", "light_pos", "light_r", "light_r2", "light_r3", "use_ortho",
          "orthographic_width", "ortho_ndc_multiplier", "twist", "repel", "push", "hover_mask"}},
        {overlay::Overlay_Program::Vector_Force,
         {"PV", "M", "res", "normals", "manip_scale", "manip_hover", "offset", "mode0", "axis"}},
        {overlay::Overlay_Program::Vector_Force_2d,
         {"PV", "M", "res", "normals", "cam_pos", "cam_f", "voxel_size", "grid_size", "cell_size", "offset", "density",
          "max_magnitude", "arrow_size", "arrow_min_size", "heatmap", "axis", "max_index"}},
        {overlay::Overlay_Program::Vector_Force_Arrow,
         {"PVM", "M", "grid_size", "cell_size", "max_magnitude", "max_index", "arrow_min_size", "arrow_size",
          "arrow_shaft_thiccness", "vertex_offset", "cam_f", "cam_pos", "res", "color_mode", "voxel_size"}},
        {overlay::Overlay_Program::Vector_Force_3d,
         {"PV", "M", "res", "normals", "grid_size", "cell_size", "max_magnitude", "max_index", "arrow_min_size", "arrow_size",
          "cam_f", "cam_pos", "color_mode", "voxel_size"}},
        {overlay::Overlay_Program::Bbox, {"PV", "M", "res", "normals", "cam_pos", "cam_f", "bbox_size"}},
        {overlay::Overlay_Program::Shape,
         {"PV", "M", "M_overprovision", "M_inv", "M_no_z_scale", "scale", "res", "normals", "cam_pos", "cam_f", "cam_r", "cam_u",
          "use_ortho", "manip_pos", "box_bevel", "torus_radius", "spiral_vals", "shape_mode", "shape_extent", "ortho_ndc_multiplier",
          "orthographic_width"}},
    };
    for (const Case &c : cases) {
        shader::Render_Program *rp = ctx.programs[(size_t)c.which];
        ASSERT_NE(rp, nullptr);
        SCOPED_TRACE(std::string(overlay::overlay_program_name(c.which)));
        ASSERT_NE(rp->program, 0u) << shader::last_compile_log() << shader::last_link_log();
        // rfind with position 0 can only match at the start, so this asks whether the text begins
        // with the version line, which GLSL wants ahead of any other code.
        EXPECT_EQ(rp->vs_source.rfind("#version 440 core\n", 0), 0u);
        for (const char *u : c.uniforms) EXPECT_GE(shader::get_loc(rp, u), 0) << u;
    }
    // Every program is built: one missing-file line each, nothing else.
    for (size_t p = 0; p < (size_t)overlay::Overlay_Program::Count; ++p) EXPECT_NE(ctx.programs[p], nullptr) << p;
    const std::vector<std::string> lines = log.take();
    // Asserted before lines[4] and lines.back() are read. One line per program also means that no
    // compile or link error was logged.
    ASSERT_EQ(lines.size(), (size_t)overlay::Overlay_Program::Count);
    EXPECT_EQ(lines[0], "Timestamp [shaders/overlay_move_vs.glsl, shaders/overlay_move_fs.glsl] cannot be read.");
    EXPECT_EQ(lines[4], "Timestamp [shaders/overlay_point_light_vs.glsl, shaders/overlay_point_light_fs.glsl] cannot be read.");
    EXPECT_EQ(lines.back(), "Timestamp [shaders/overlay_shape_vs.glsl, shaders/overlay_shape_fs.glsl] cannot be read.");
    overlay::destroy_overlay_programs(&ctx);
}

}  // namespace
