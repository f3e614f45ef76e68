// A fixture for the simulator's GL tests: the tests' GL context plus one simulator context made
// with init_context for the whole suite, and read-back helpers.
#pragma once

#include "core/format.h"
#include "core/log.h"
#include "fumoraxy2/simulator/simulator.h"
#include "kam/kam.h"
#include "kio/kio.h"
#include "kui/kprofiler/kprofiler.h"
#include "kts/kts.h"
#include "support/gl_context.h"
#include "support/simulator_defaults.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace sim_test {

namespace fs = fumoraxy_simulator;

// Collects every log message while it lives.
class Log_Capture {
public:
    Log_Capture() { (void)core::set_log_sink(&Log_Capture::sink, this); }
    ~Log_Capture() { (void)core::set_log_sink(nullptr, nullptr); }
    Log_Capture(const Log_Capture &) = delete;
    Log_Capture &operator=(const Log_Capture &) = delete;
    std::vector<core::Log_Message> messages;
    bool has_error_with(std::string_view part) const {
        for (const auto &m : messages)
            if (m.level == core::Log_Level::Error && m.text.find(part) != std::string::npos) return true;
        return false;
    }

private:
    static void sink(void *user, const core::Log_Message &message) {
        static_cast<Log_Capture *>(user)->messages.push_back(message);
    }
};

class Simulator_Gl_Test : public fumo_test::Gl_Test {
public:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    using Gl_Test::take_gl_messages;

    // The suite's simulator context (made once per suite).
    static fs::Context *ctx;

protected:
    void SetUp() override;
    void TearDown() override;

    // Builds `source` (which may include the embedded files) as a compute program, runs it over
    // `groups` work groups with `input` as the storage buffer at binding 0 and returns the
    // buffer afterwards.
    std::vector<GLuint> run_glsl(const std::string &source, GLuint groups, std::vector<GLuint> input,
                                 const std::function<void(GLuint)> &set_uniforms = {});
};

// Builds `source` (which may include the embedded files) as a compute program, runs it over
// `groups` work groups with `input` as the storage buffer at binding 0 and returns the buffer
// afterwards (`input` itself where the program does not build, with the failure added).
std::vector<GLuint> run_compute_test_program(const std::string &source, GLuint groups, std::vector<GLuint> input,
                                             const std::function<void(GLuint)> &set_uniforms = {});

// A simulator suite that also runs the task pool; start_files gives the context an in-memory
// file system and the asset package, stop_files takes them away again.
class Simulator_Files_Gl_Test : public Simulator_Gl_Test {
public:
    static void SetUpTestSuite() {
        ASSERT_TRUE(kts::init(4));
        Simulator_Gl_Test::SetUpTestSuite();
    }
    static void TearDownTestSuite() {
        Simulator_Gl_Test::TearDownTestSuite();
        kts::fini();
    }

protected:
    void start_files() {
        ASSERT_TRUE(kio::init(&kio_ctx, kts::context(), "fumoraxy", kio::Init_Flag::MEM));
        ASSERT_TRUE(kam::init(&kam_ctx, kts::context(), &kio_ctx));
        ctx->kio_ctx = &kio_ctx;
        ctx->kam_ctx = &kam_ctx;
    }
    void stop_files() {
        ctx->kio_ctx = nullptr;
        ctx->kam_ctx = nullptr;
        kam::fini(&kam_ctx);
        kio::fini(&kio_ctx);
    }

    kio::Context kio_ctx{};
    kam::Context kam_ctx{};
};

// Extent of level 0 of a texture.
std::array<GLint, 3> texture_extent(GLuint texture);
GLint texture_internal_format(GLuint texture);
GLint texture_parameter(GLuint texture, GLenum parameter);

// Level 0 of a texture as RGBA floats, or as one unsigned integer per texel.
std::vector<float> read_rgba(GLuint texture);
std::vector<GLuint> read_red_uint(GLuint texture);
// Fills level 0 of a texture with RGBA floats (w × h × d × 4 of them).
void write_rgba(GLuint texture, std::array<GLint, 3> extent, const std::vector<float> &texels);

// The handle of the slot at `offset` of a named chain.
GLuint chain_slot(const fs::Context &ctx, fs::Texture_Name name, core::u32 offset);
// Sets the simulation grid (the settings' and the advection block's `num_voxels`) and brings
// the volume textures to it.
void set_grid(fs::Context *ctx, int w, int h, int d);
// How many program variants of a type whose defines hold `marker` the context built; each of
// them must have compiled. A test of a variant against the general program checks this, or it
// may have compared the program with itself.
int count_built_variants(const fs::Context &ctx, fs::Program_Type type, std::string_view marker);

// A field of RGBA texels on a grid, x fastest.
struct Field {
    int w = 0, h = 0, d = 0;
    std::vector<float> texels;
    Field() = default;
    Field(int w_, int h_, int d_) : w(w_), h(h_), d(d_), texels(core::usize(w_) * core::usize(h_) * core::usize(d_) * 4) {}
    float &at(int x, int y, int z, int c) {
        return texels[((core::usize(z) * core::usize(h) + core::usize(y)) * core::usize(w) + core::usize(x)) * 4 + core::usize(c)];
    }
    float at(int x, int y, int z, int c) const {
        return texels[((core::usize(z) * core::usize(h) + core::usize(y)) * core::usize(w) + core::usize(x)) * 4 + core::usize(c)];
    }
};
// Writes a field into the slot at `offset` of a named chain of its size and reads it back, so
// the result holds the values as the texture stores them (half floats, for most chains).
Field upload_field(fs::Context *ctx, fs::Texture_Name name, core::u32 offset, const Field &field);
// Reads the slot at `offset` of a named chain.
Field read_field(const fs::Context &ctx, fs::Texture_Name name, core::u32 offset);

// Half floats as the shaders pack them (packHalf2x16: round to nearest, halves below the
// smallest normal flushed to zero): one value in the low 16 bits, two in a word (a low).
float half_to_float(core::u32 h);
core::u32 float_to_half(float f);
inline float low_half(core::u32 w) { return half_to_float(w & 0xFFFFu); }
inline float high_half(core::u32 w) { return half_to_float(w >> 16); }
inline core::u32 pack_halves(float a, float b) { return float_to_half(a) | (float_to_half(b) << 16); }

// A sphere of the shape library at `pos` (voxels) that does not move.
fs::Distance_Op sphere_op(std::array<float, 3> pos, float radius);

// A hard reset, then `steps` simulation steps of 1/60 s through do_simulation without a render.
void run_from_hard_reset(fs::Context *ctx, int steps);
// A plume simulated for `steps` steps on an n³ grid (set_default_plume) with the render
// settings of set_lit_plume_render_settings; the stepped state is the displayed copy the
// raymarch reads.
void set_up_lit_plume(fs::Context *ctx, int n, int steps, int w, int h);
// Clears what set_up_lit_plume left that other tests would notice (emitters, shapes, lights).
void clear_lit_plume(fs::Context *ctx);

// The projection controls of a new Simulation node.
using fumo_test::set_default_projection;

// Records the GPU sections while it lives, as "+label" when one opens and "-label" when it
// closes, with the profiler hooks it replaced put back at the end.
class Section_Recorder {
public:
    Section_Recorder();
    ~Section_Recorder();
    Section_Recorder(const Section_Recorder &) = delete;
    Section_Recorder &operator=(const Section_Recorder &) = delete;
    static std::vector<std::string> &events();
    // The labels of the opened sections, in order.
    static std::vector<std::string> opened();
    // The sections opened directly inside the first section named `parent` (the outermost
    // sections for an empty parent), in order.
    static std::vector<std::string> children(const std::string &parent = "");

private:
    kprofiler::Section_Hooks saved_;
};

// The bytes of a buffer object.
GLint64 buffer_size(GLuint buffer);

// Counts the calls of one GL entry point while it lives, passing them on.
class Use_Program_Counter {
public:
    Use_Program_Counter();
    ~Use_Program_Counter();
    int calls() const;
    std::vector<GLuint> programs() const;
};

}  // namespace sim_test
