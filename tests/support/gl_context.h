// A real OpenGL context for the tests: a hidden SDL window with an OpenGL 4.5 core,
// forward-compatible debug context on whatever display the test run provides (Xvfb with Mesa's
// llvmpipe in CI), the `gl` entry points loaded, and a debug-output callback that records every
// message the driver sends.
//
// Tests derive a fixture from Gl_Test. The first GL test suite makes the context, which then
// serves every later suite of the process; a test fails (it is never skipped) when no context
// can be made, and fails when the driver reported a GL error (or undefined behaviour) while it
// ran. A test that provokes an error on purpose takes
// the messages with take_gl_messages before it ends.
#pragma once

#include "gl/gl.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace fumo_test {

struct Gl_Message {
    GLenum source = 0;
    GLenum type = 0;
    GLenum severity = 0;
    GLuint id = 0;
    std::string text;
};

// Messages of these types fail a test: GL errors and undefined behaviour.
bool is_gl_error(const Gl_Message &message);

// "type 0x824C, id 1: text" for failure output.
std::string describe_gl_message(const Gl_Message &message);

struct Gl_Context {
    void *window = nullptr;   // SDL_Window
    void *context = nullptr;  // SDL_GLContext
    gl::Load_Report report;
    // Every message since the last take; errors are always kept, others up to a limit.
    std::vector<Gl_Message> messages;
    bool sdl_started = false;
};

// Starts SDL's video, creates the window and context, makes it current, loads `gl` and turns on
// synchronous debug output into ctx->messages. On failure everything taken is released and
// *error says what failed. ctx must stay at the same address while it exists.
[[nodiscard]] bool create_gl_context(Gl_Context *ctx, std::string *error);
// Releases the context and window, unloads `gl` and stops SDL's video.
void destroy_gl_context(Gl_Context *ctx);

class Gl_Test : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;

    // Fails the test (once, listing them) for the GL errors recorded so far, which are then
    // forgotten. TearDown calls it.
    static void expect_no_gl_errors();
    // The messages recorded so far in this test, removed from the record.
    static std::vector<Gl_Message> take_gl_messages();
    // What gl::load reported for the suite's context.
    static const gl::Load_Report &gl_report();
};

// Compiles and links a compute program from one source text. Returns the program, or 0 with
// the compiler's or linker's info log in *log.
GLuint build_compute_program(std::string_view source, std::string *log);

// Reads `count` 32-bit integers from the start of a buffer object.
std::vector<GLint> read_buffer_ints(GLuint buffer, core::usize count);

}  // namespace fumo_test
