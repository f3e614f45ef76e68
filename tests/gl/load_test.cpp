#include "gl/gl.h"

#include "core/leave_point.h"

#include "core/format.h"
#include "support/gl_context.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using fumo_test::Gl_Test;

TEST(Gl_Version_Text, parses_major_and_minor_or_refuses) {
    struct Case {
        const char *text;
        bool ok;
        int major, minor;
    };
    const Case cases[] = {
        {"4.6 (Core Profile) Mesa 22.3.6", true, 4, 6},
        {"4.5.0 NVIDIA 535.104.05", true, 4, 5},
        {"10.12", true, 10, 12},
        {"3.3 (Core Profile) Mesa 22.3.6", true, 3, 3},
        {"OpenGL ES 3.2 Mesa 22.3.6", false, 0, 0},
        {"", false, 0, 0},
        {"4", false, 0, 0},
        {"4.", false, 0, 0},
        {"4.x", false, 0, 0},
        {" 4.5", false, 0, 0},
    };
    for (const Case &c : cases) {
        gl::Version v{-1, -1};
        EXPECT_EQ(gl::parse_version(c.text, &v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v.major, c.major) << c.text;
            EXPECT_EQ(v.minor, c.minor) << c.text;
        } else {
            EXPECT_EQ(v.major, -1) << "untouched on failure: " << c.text;
        }
    }
    EXPECT_TRUE(gl::version_at_least({4, 5}, gl::required_version));
    EXPECT_TRUE(gl::version_at_least({5, 0}, gl::required_version));
    EXPECT_FALSE(gl::version_at_least({4, 4}, gl::required_version));
    EXPECT_FALSE(gl::version_at_least({3, 9}, gl::required_version));
}

// Runs before any fixture has made the process's context: SDL starts its video only once. SDL's
// "dummy" video driver has no OpenGL, which is the case of a machine where no context can be
// made.
// The names a text declares, as the uniform-name checks of the simulator and the render programs
// read them, and the forms in which a program sets them.
TEST(Glsl_Uniforms, declared_names_and_the_forms_they_are_set_by) {
    using Names = std::set<std::string, std::less<>>;
    struct Case {
        const char *text;
        Names declared;
    };
    const Case cases[] = {
        {"uniform float k;", {"k"}},
        {"uniform highp vec3 a, b[4], c;", {"a", "b", "c"}},
        {"layout(location = 2) uniform mat4 PVM;\nuniform vec4 normals[4];", {"PVM", "normals"}},
        {"uniform Block { vec3 light_pos; float light_r[2]; int n; } blk;", {"light_pos", "light_r", "n"}},
        {"struct E { float rate; };\nuniform E emitter[8];\nuniform int emitterCount;", {"emitter", "emitterCount"}},
        // Words that only contain "uniform", and a text cut off before its ';'.
        {"float uniforms; int nonuniform_x;\nuniform float", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        Names declared;
        gl::collect_declared_uniforms(c.text, &declared);
        EXPECT_EQ(declared, c.declared);
    }
    const Names declared{"emitter", "normals", "k"};
    for (const char *name : {"k", "normals[3]", "emitter[2].rate"}) EXPECT_TRUE(gl::uniform_declared(declared, name)) << name;
    for (const char *name : {"K", "normal", "emitters[2].rate", "rate"}) EXPECT_FALSE(gl::uniform_declared(declared, name)) << name;
}

TEST(Gl_Context_Creation, fails_with_a_message_when_no_context_can_be_made) {
    const char *old = std::getenv("SDL_VIDEODRIVER");
    const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    fumo_test::Gl_Context ctx;
    std::string error;
    const bool ok = fumo_test::create_gl_context(&ctx, &error);
    if (saved) {
        setenv("SDL_VIDEODRIVER", saved->c_str(), 1);
    } else {
        unsetenv("SDL_VIDEODRIVER");
    }
    if (ok) fumo_test::destroy_gl_context(&ctx);
    EXPECT_FALSE(ok);
    EXPECT_NE(error.find("SDL_CreateWindow failed"), std::string::npos) << error;
    EXPECT_EQ(ctx.window, nullptr);
    EXPECT_EQ(ctx.context, nullptr);
    EXPECT_FALSE(ctx.sdl_started) << "SDL is stopped again after a failure";
    EXPECT_EQ(gl::api.DispatchCompute, nullptr) << "nothing stays loaded after a failure";
}

class Gl_Load : public Gl_Test {};

TEST_F(Gl_Load, loads_every_entry_point_of_the_core_profile) {
    const gl::Load_Report &r = gl_report();
    EXPECT_EQ(r.error, gl::Error::None);
    EXPECT_TRUE(gl::version_at_least(r.version, {4, 5})) << r.version_text;
    EXPECT_FALSE(r.renderer.empty());
    std::string text;
    gl::format_value(text, r);
    EXPECT_EQ(text.rfind(core::format("OpenGL %d.%d on ", r.version.major, r.version.minor), 0), 0u) << text;
    std::printf("%s\n", text.c_str());

    int missing = 0;
#define GL_FUNCTION(type, name)                          \
    if (!gl::api.name) {                                 \
        ADD_FAILURE() << "gl" #name " was not loaded";   \
        missing++;                                       \
    }
#include "gl/gl_functions.def"
    EXPECT_EQ(missing, 0);

    GLint major = 0, minor = 0;
    gl::api.GetIntegerv(GL_MAJOR_VERSION, &major);
    gl::api.GetIntegerv(GL_MINOR_VERSION, &minor);
    EXPECT_EQ(major, r.version.major);
    EXPECT_EQ(minor, r.version.minor);
    EXPECT_TRUE(gl::has_extension("GL_KHR_debug") || gl::version_at_least(r.version, {4, 3}));
    EXPECT_FALSE(gl::extensions().empty());
    EXPECT_FALSE(gl::has_extension("GL_FUMO_no_such_extension"));
}

// A lookup that hides one name and can replace glGetString's answer, over the real driver.
const char *hidden_name = nullptr;
const char *fake_version = nullptr;

const GLubyte *APIENTRY fake_get_string(GLenum name) {
    if (name == GL_VERSION && fake_version) return reinterpret_cast<const GLubyte *>(fake_version);
    return gl::api.GetString(name);  // the real table stays loaded during these tests
}

void *filtered_get_proc(const char *name) {
    if (hidden_name && std::strcmp(name, hidden_name) == 0) return nullptr;
    if (std::strcmp(name, "glGetString") == 0) return reinterpret_cast<void *>(&fake_get_string);
    return gl::sdl_get_proc_address(name);
}

TEST_F(Gl_Load, refuses_a_missing_entry_point_version_or_extension_and_keeps_the_table) {
    const auto real_dispatch = gl::api.DispatchCompute;
    const auto real_get_string = gl::api.GetString;
    struct Case {
        const char *hide;
        const char *version;
        std::string_view extension;
        gl::Error error;
        std::string name;
    };
    const Case cases[] = {
        {"glDispatchCompute", nullptr, {}, gl::Error::Missing_Entry_Point, "glDispatchCompute"},
        {"glTextureBarrier", nullptr, {}, gl::Error::Missing_Entry_Point, "glTextureBarrier"},
        {nullptr, "4.4 (Core Profile) Mesa", {}, gl::Error::Version_Too_Old, "4.4"},
        {nullptr, "3.3 Mesa", {}, gl::Error::Version_Too_Old, "3.3"},
        {nullptr, "OpenGL ES 3.2 Mesa", {}, gl::Error::Bad_Version_Text, "OpenGL ES 3.2 Mesa"},
        {nullptr, "", {}, gl::Error::No_Context, ""},
        {nullptr, nullptr, "GL_FUMO_no_such_extension", gl::Error::Missing_Extension, "GL_FUMO_no_such_extension"},
    };
    for (const Case &c : cases) {
        hidden_name = c.hide;
        fake_version = c.version;
        gl::Load_Report r;
        const std::string_view ext[] = {"GL_KHR_debug", c.extension};
        const bool ok = gl::load(filtered_get_proc, c.extension.empty() ? std::span<const std::string_view>() : ext, &r);
        EXPECT_FALSE(ok) << c.name;
        EXPECT_EQ(r.error, c.error) << c.name;
        EXPECT_EQ(r.name, c.name);
        std::string text;
        gl::format_value(text, r);
        EXPECT_NE(text.find(gl::error_message(c.error)), std::string::npos) << text;
        EXPECT_EQ(gl::api.DispatchCompute, real_dispatch) << "a failed load keeps the loaded table";
        EXPECT_EQ(gl::api.GetString, real_get_string);
    }
    hidden_name = nullptr;
    fake_version = nullptr;

    // A present extension passes, and an absent optional entry point is no failure.
    const std::string_view needed[] = {"GL_KHR_debug"};
    hidden_name = "glMaxShaderCompilerThreadsARB";
    gl::Load_Report r;
    EXPECT_TRUE(gl::load(filtered_get_proc, needed, &r)) << r.name;
    EXPECT_EQ(gl::api.MaxShaderCompilerThreadsARB, nullptr);
    hidden_name = nullptr;
    // Reload through the plain lookup so the table holds no test function.
    ASSERT_TRUE(gl::load(gl::sdl_get_proc_address, &r));
}

// What the leave points of this thread said, as a stop's deadline would hear it.
std::vector<core::Leave_Kind> heard;
core::Leave_Kind hear(core::Leave_Kind kind) {
    static core::Leave_Kind now = core::Leave_Kind::None;
    heard.push_back(kind);
    return std::exchange(now, kind);
}

// Every entry point of the table, the ones added later too, reaches the driver through a leave
// point, so that a stop that lands in any driver call is not waited for; a build says so.
TEST_F(Gl_Load, every_entry_point_of_the_table_is_a_leave_point_of_its_kind) {
    const gl::Api &driver = gl::driver_api();
    int direct = 0;
#define GL_FUNCTION(type, name)                                                                       \
    if (gl::api.name && (gl::api.name == driver.name ||                                               \
                         reinterpret_cast<void *>(driver.name) != gl::sdl_get_proc_address("gl" #name))) { \
        ADD_FAILURE() << "gl" #name " is called without its leave point";                            \
        direct++;                                                                                     \
    }
#define GL_OPTIONAL_FUNCTION(type, name) GL_FUNCTION(type, name)
#include "gl/gl_functions.def"
    EXPECT_EQ(direct, 0);

    heard.clear();
    core::set_leave_point_mark(hear, core::current_thread_id());
    (void)gl::api.GetError();
    const GLuint shader = gl::api.CreateShader(GL_COMPUTE_SHADER);
    const char *text = "#version 450\nlayout(local_size_x = 1) in;\nvoid main() {}\n";
    gl::api.ShaderSource(shader, 1, &text, nullptr);
    gl::api.CompileShader(shader);
    gl::api.DeleteShader(shader);
    // A call made under a service lock is none: the deadline's thread may wait for that lock.
    ++core::service_locks_held;
    (void)gl::api.GetError();
    --core::service_locks_held;
    core::set_leave_point_mark(nullptr, 0);
    using K = core::Leave_Kind;
    const std::vector<K> expected = {K::Gpu_Work, K::None, K::Gpu_Work, K::None, K::Gpu_Work, K::None,
                                     K::Program_Build, K::None, K::Gpu_Work, K::None};
    EXPECT_EQ(heard, expected);
}

TEST_F(Gl_Load, a_broken_shader_returns_its_info_log) {
    const char *source =
        "#version 460 core\n"
        "layout(local_size_x = 1) in;\n"
        "void main() { undeclared_thing = 1; }\n";
    std::string log;
    const GLuint program = fumo_test::build_compute_program(source, &log);
    EXPECT_EQ(program, 0u);
    EXPECT_NE(log.find("undeclared_thing"), std::string::npos) << log;
    take_gl_messages();  // the compiler may also send its log as a debug message

    // The same helper builds a sound program.
    const GLuint good = fumo_test::build_compute_program(
        "#version 460 core\nlayout(local_size_x = 1) in;\nvoid main() {}\n", &log);
    EXPECT_NE(good, 0u) << log;
    gl::api.DeleteProgram(good);
}

TEST_F(Gl_Load, a_gl_error_reaches_the_debug_record) {
    gl::api.BindBuffer(GL_TEXTURE_2D, 0);  // not a buffer target: GL_INVALID_ENUM
    const std::vector<fumo_test::Gl_Message> messages = take_gl_messages();
    int errors = 0;
    for (const fumo_test::Gl_Message &m : messages) errors += fumo_test::is_gl_error(m) ? 1 : 0;
    EXPECT_EQ(errors, 1);
    EXPECT_EQ(gl::api.GetError(), GLenum(GL_INVALID_ENUM));

    // And the check that ends every GL test fails on it, naming the error.
    gl::api.BindBuffer(GL_TEXTURE_2D, 0);
    EXPECT_NONFATAL_FAILURE(expect_no_gl_errors(), "GL_INVALID_ENUM");
}

// A storage the driver cannot make (llvmpipe refuses a buffer past 4 GiB before it allocates)
// is told once, and nothing else is taken for it.
TEST_F(Gl_Load, a_storage_the_driver_could_not_make_is_told_once) {
    struct Case {
        const char *what;
        GLsizeiptr bytes;    // of a new buffer's storage
        bool invalid_enum;   // another error came first (the driver keeps only the first until asked)
        bool out_of_memory;  // what take_out_of_memory says
    };
    const Case cases[] = {
        {"a storage that fits", 4096, false, false},
        {"a storage past the driver's reach", GLsizeiptr(5) << 30, false, true},
        {"after another error, asked away first", GLsizeiptr(5) << 30, true, true},
        {"a storage that fits after another error", 4096, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.invalid_enum) {
            gl::api.BindBuffer(GL_TEXTURE_2D, 0);
            EXPECT_FALSE(gl::take_out_of_memory()) << "another error is no storage refused";
        }
        GLuint buffer = 0;
        gl::api.CreateBuffers(1, &buffer);
        gl::api.NamedBufferStorage(buffer, c.bytes, nullptr, GL_MAP_READ_BIT);
        EXPECT_EQ(gl::take_out_of_memory(), c.out_of_memory);
        EXPECT_FALSE(gl::take_out_of_memory()) << "told a second time";
        EXPECT_EQ(gl::api.GetError(), GLenum(GL_NO_ERROR)) << "an error was left behind";
        gl::api.DeleteBuffers(1, &buffer);
        (void)take_gl_messages();
    }
}

}  // namespace
