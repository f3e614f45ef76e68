/*
 * Keeps one OpenGL debug context for the whole test process and turns the errors the driver
 * reports into test failures. The first suite to start creates the context; from then on the
 * driver's callback appends to the context's message list, SetUp empties that list, and TearDown
 * takes it and fails the test for the errors in it. A failed creation and a normal teardown go
 * through the same release function, which copes with a half-made context. The helpers at the end
 * call GL through the loaded entry points, so they need the context to be current.
 */
#include "support/gl_context.h"

#include "core/format.h"

#include <SDL.h>


namespace fumo_test {

namespace {

// Non-error messages kept per take (llvmpipe can be chatty about performance).
constexpr core::usize max_other_messages = 256;

// `user` is the Gl_Context that create_gl_context registered, which is why that object may not
// move. Output is synchronous, so this runs inside the GL call that caused the message and the
// list needs no lock.
void APIENTRY on_debug_message(GLenum source, GLenum type, GLuint id, GLenum severity, GLsizei length,
                               const GLchar *message, const void *user) {
    auto *ctx = static_cast<Gl_Context *>(const_cast<void *>(user));
    Gl_Message m;
    m.source = source;
    m.type = type;
    m.id = id;
    m.severity = severity;
    // A negative length is taken to mean null-terminated text; a null message leaves the text
    // empty.
    if (message) m.text = length >= 0 ? std::string(message, core::usize(length)) : std::string(message);
    if (!is_gl_error(m)) {
        // Only non-errors count towards the limit: with 256 of them stored the next one is
        // dropped, while an error is still appended. Chatter therefore cannot crowd out the
        // message that should fail a test.
        core::usize others = 0;
        for (const Gl_Message &k : ctx->messages) others += is_gl_error(k) ? 0 : 1;
        if (others >= max_other_messages) return;
    }
    ctx->messages.push_back(std::move(m));
}

// Callers format SDL_GetError() or the load report into `text` before this runs, so the teardown
// cannot overwrite the reason. The constant false lets them report and return in one statement.
bool fail(Gl_Context *ctx, std::string *error, std::string text) {
    *error = std::move(text);
    destroy_gl_context(ctx);
    return false;
}

// The tests' context, made by the first GL test suite and kept until the process ends: closing
// the display would unload Mesa's driver, and LeakSanitizer could no longer name (and so not
// suppress) what the driver keeps for the process. Null while none exists.
Gl_Context *suite_context = nullptr;
// Why the last attempt failed, kept so that SetUp can print it for each test that finds no
// context.
std::string suite_error;

}  // namespace

// Used both by the callback's limit and by the check after a test, so a type that fails tests is
// also one that is never dropped.
bool is_gl_error(const Gl_Message &message) {
    return message.type == GL_DEBUG_TYPE_ERROR || message.type == GL_DEBUG_TYPE_UNDEFINED_BEHAVIOR;
}

std::string describe_gl_message(const Gl_Message &message) {
    return core::format("type 0x%x, id %d: %v", message.type, message.id, message.text);
}

// Overwrites *ctx without releasing anything, so a live context must be destroyed first. Each
// handle is stored in ctx as soon as it exists, so that fail() can release exactly what was made.
bool create_gl_context(Gl_Context *ctx, std::string *error) {
    *ctx = Gl_Context{};
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return fail(ctx, error, core::format("SDL_Init failed: %v", SDL_GetError()));
    ctx->sdl_started = true;

    // SDL reads these attributes when it creates the window and the context, so they must be set
    // before both.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 5);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, SDL_GL_CONTEXT_FORWARD_COMPATIBLE_FLAG | SDL_GL_CONTEXT_DEBUG_FLAG);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);

    SDL_Window *window = SDL_CreateWindow("fumo gl test", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 64, 64,
                                          SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!window) return fail(ctx, error, core::format("SDL_CreateWindow failed: %v", SDL_GetError()));
    ctx->window = window;
    SDL_GLContext context = SDL_GL_CreateContext(window);
    if (!context)
        return fail(ctx, error, core::format("no OpenGL 4.5 core debug context: %v", SDL_GetError()));
    ctx->context = context;
    if (SDL_GL_MakeCurrent(window, context) != 0)
        return fail(ctx, error, core::format("SDL_GL_MakeCurrent failed: %v", SDL_GetError()));

    // Entry points are looked up for the current context, so this has to follow
    // SDL_GL_MakeCurrent.
    if (!gl::load(gl::sdl_get_proc_address, &ctx->report))
        return fail(ctx, error, core::format("gl::load failed: %v", ctx->report));

    // Without the debug flag the driver would not report errors, and tests would pass blind.
    GLint flags = 0;
    gl::api.GetIntegerv(GL_CONTEXT_FLAGS, &flags);
    if (!(flags & GL_CONTEXT_FLAG_DEBUG_BIT)) return fail(ctx, error, "the driver gave no debug context");
    // The profile asked for above is only a request, so it is read back; starting at 0 makes a
    // query that writes nothing count as a failure.
    GLint profile = 0;
    gl::api.GetIntegerv(GL_CONTEXT_PROFILE_MASK, &profile);
    if (!(profile & GL_CONTEXT_CORE_PROFILE_BIT)) return fail(ctx, error, "the driver gave no core-profile context");

    gl::api.Enable(GL_DEBUG_OUTPUT);
    // Without this the driver may deliver a message late or from another thread, after the test
    // that caused it has already been checked.
    gl::api.Enable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
    gl::api.DebugMessageCallback(on_debug_message, ctx);
    // A count of 0 with no ids applies the setting to all messages, including those that are off
    // by default.
    gl::api.DebugMessageControl(GL_DONT_CARE, GL_DONT_CARE, GL_DONT_CARE, 0, nullptr, GL_TRUE);
    return true;
}

// Each handle is tested and then reset, so this works on a partly created context. The order
// matters: the callback goes while the context is still current, then the context, its window, and
// SDL last.
void destroy_gl_context(Gl_Context *ctx) {
    if (ctx->context) {
        // Control can arrive here with a context but no entry points, when creation failed before
        // or during gl::load.
        if (gl::api.DebugMessageCallback) gl::api.DebugMessageCallback(nullptr, nullptr);
        SDL_GL_MakeCurrent(static_cast<SDL_Window *>(ctx->window), nullptr);
        SDL_GL_DeleteContext(static_cast<SDL_GLContext>(ctx->context));
        ctx->context = nullptr;
    }
    gl::unload();
    if (ctx->window) {
        SDL_DestroyWindow(static_cast<SDL_Window *>(ctx->window));
        ctx->window = nullptr;
    }
    if (ctx->sdl_started) {
        SDL_Quit();
        ctx->sdl_started = false;
    }
}

// After a failure suite_context stays null, so the next suite tries again. The context lives on
// the heap because the driver keeps its address beyond this call.
void Gl_Test::SetUpTestSuite() {
    if (suite_context) return;
    suite_error.clear();
    auto *ctx = new Gl_Context;
    if (create_gl_context(ctx, &suite_error)) {
        suite_context = ctx;
    } else {
        delete ctx;
    }
}

void Gl_Test::TearDownTestSuite() {
    // Leave no program or buffer bound for the next suite; the context itself stays.
    if (!suite_context) return;
    gl::api.UseProgram(0);
    // Waits until the submitted commands are complete, so that none of this suite's GPU work runs
    // on into the next.
    gl::api.Finish();
}

void Gl_Test::SetUp() {
    // A failed assertion returns from SetUp, so the line below never sees a null context. TearDown
    // still runs, hence the null check in expect_no_gl_errors.
    ASSERT_TRUE(suite_context) << "no OpenGL context for the test: " << suite_error;
    // Drops what was recorded since the previous test, such as messages from suite set-up, so that
    // it is not blamed on this one.
    suite_context->messages.clear();
}

void Gl_Test::TearDown() { expect_no_gl_errors(); }

void Gl_Test::expect_no_gl_errors() {
    if (!suite_context) return;
    std::string report;
    for (const Gl_Message &m : take_gl_messages())
        if (is_gl_error(m)) core::format_to(report, "\n  %v", describe_gl_message(m));
    // Belt and braces for an error the driver did not send as a message. Bounded: a lost
    // context reports its error forever.
    for (int i = 0; i < 8; i++) {
        const GLenum e = gl::api.GetError();
        if (e == GL_NO_ERROR) break;
        core::format_to(report, "\n  glGetError gave 0x%x", e);
    }
    if (!report.empty()) ADD_FAILURE() << "GL errors during the test:" << report;
}

std::vector<Gl_Message> Gl_Test::take_gl_messages() {
    std::vector<Gl_Message> out;
    // The swap hands over the stored messages without copying and leaves the record empty.
    if (suite_context) out.swap(suite_context->messages);
    return out;
}

const gl::Load_Report &Gl_Test::gl_report() {
    // Gives the returned reference something to refer to when there is no context.
    static const gl::Load_Report none;
    return suite_context ? suite_context->report : none;
}

GLuint build_compute_program(std::string_view source, std::string *log) {
    log->clear();
    const GLuint shader = gl::api.CreateShader(GL_COMPUTE_SHADER);
    const GLchar *text = source.data();
    // A string_view need not end in a null character, so the length is passed explicitly.
    const GLint length = GLint(source.size());
    gl::api.ShaderSource(shader, 1, &text, &length);
    gl::api.CompileShader(shader);
    GLint ok = GL_FALSE;
    gl::api.GetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        GLint size = 0;
        gl::api.GetShaderiv(shader, GL_INFO_LOG_LENGTH, &size);
        // The reported size includes the terminating null and `written` does not: a log of "abc"
        // gives 4, then 3, and the second resize trims the extra character. With size 0 the log
        // ends up empty.
        log->resize(core::usize(size > 0 ? size : 0));
        GLsizei written = 0;
        if (size > 0) gl::api.GetShaderInfoLog(shader, size, &written, log->data());
        log->resize(core::usize(written));
        gl::api.DeleteShader(shader);
        return 0;
    }
    const GLuint program = gl::api.CreateProgram();
    gl::api.AttachShader(program, shader);
    gl::api.LinkProgram(program);
    // Once linking is done the shader is no longer needed. Releasing it before the status check
    // covers both outcomes.
    gl::api.DetachShader(program, shader);
    gl::api.DeleteShader(shader);
    gl::api.GetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok) {
        GLint size = 0;
        gl::api.GetProgramiv(program, GL_INFO_LOG_LENGTH, &size);
        log->resize(core::usize(size > 0 ? size : 0));
        GLsizei written = 0;
        if (size > 0) gl::api.GetProgramInfoLog(program, size, &written, log->data());
        log->resize(core::usize(written));
        gl::api.DeleteProgram(program);
        return 0;
    }
    return program;
}

// Issues no memory barrier, so a caller reading what a shader wrote must do that first. If GL
// rejects the read, for example because the buffer is shorter than `count` integers, the zeros
// stay.
std::vector<GLint> read_buffer_ints(GLuint buffer, core::usize count) {
    std::vector<GLint> out(count, 0);
    if (count > 0) gl::api.GetNamedBufferSubData(buffer, 0, GLsizeiptr(count * sizeof(GLint)), out.data());
    return out;
}

}  // namespace fumo_test
