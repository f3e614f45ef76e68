// The shader include, compiled by a real GLSL compiler, yields the numbers the C++ side uses.
#include "fumoraxy2/simulator/enums/enums.h"

#include "core/format.h"
#include "support/gl_context.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace fumoraxy_simulator {
namespace {

// Adds nothing to the GL fixture; the class gives these tests their own suite name.
class Glsl_Enums : public fumo_test::Gl_Test {};

// Fills the buffer before the dispatch, so an element the shader never stored reads back as this
// number and not as a plausible 0. It works as long as no constant has this value.
constexpr GLint unwritten = -123456;

// Compiles a compute shader that includes the generated file and stores each named constant
// into a storage buffer, runs it once and returns what it wrote.
std::vector<GLint> evaluate_in_shader(int version, const std::vector<std::string_view> &names, std::string *log) {
    const std::string include = fumo_test::read_native_file(FUMO_ENUMS_GLINC_PATH);
    // GLSL wants `#version` ahead of everything but comments and white space, so it is written
    // here, before the include text, and the caller can choose the version.
    std::string source = core::format("#version %d core\n", version);
    source += include;
    source +=
        "layout(local_size_x = 1) in;\n"
        "layout(std430, binding = 0) writeonly buffer Constants { int values[]; };\n"
        "void main() {\n";
    // Each constant is stored under its index in `names`, so the result lines up with the input:
    // the first name X becomes `values[0] = X;`. A name the include does not define is an
    // undeclared identifier and fails the whole compile.
    for (core::usize i = 0; i < names.size(); i++) core::format_to(source, "    values[%d] = %v;\n", i, names[i]);
    source += "}\n";

    const GLuint program = fumo_test::build_compute_program(source, log);
    // A failed build is reported as an empty vector, with the reason in `log`. No buffer exists
    // yet at this point, so there is nothing to release.
    if (!program) return {};
    GLuint buffer = 0;
    gl::api.CreateBuffers(1, &buffer);
    const std::vector<GLint> fill(names.size(), unwritten);
    // With std430 the ints lie 4 bytes apart, just as in the vector, so 300 names take 1200 bytes.
    // Flags of 0 mean that the storage can be neither mapped nor changed by NamedBufferSubData
    // afterwards; the shader can still write to it.
    gl::api.NamedBufferStorage(buffer, GLsizeiptr(fill.size() * sizeof(GLint)), fill.data(), 0);
    // Index 0 has to match `binding = 0` in the shader source above.
    gl::api.BindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, buffer);
    gl::api.UseProgram(program);
    // One group with a local size of 1 is a single invocation, which is enough because `main`
    // stores every element itself.
    gl::api.DispatchCompute(1, 1, 1);
    // Makes the shader's writes visible to buffer reads such as GetBufferSubData; without it the
    // read could still see the fill value. Reading the buffer in another shader would call for a
    // different bit.
    gl::api.MemoryBarrier(GL_BUFFER_UPDATE_BARRIER_BIT);
    std::vector<GLint> out = fumo_test::read_buffer_ints(buffer, names.size());
    // A program still in use is only marked for deletion, so it is taken out of use before
    // DeleteProgram.
    gl::api.UseProgram(0);
    gl::api.BindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, 0);
    gl::api.DeleteBuffers(1, &buffer);
    gl::api.DeleteProgram(program);
    return out;
}

TEST_F(Glsl_Enums, every_constant_has_the_cpp_value) {
    std::vector<std::string_view> names;
    std::vector<core::i32> expected;
    for (const Shader_Constant &c : shader_constants) {
        // Headings and skipped rows define nothing in the include, and a single such name would
        // stop the shader from compiling. The two vectors grow together, so one index serves both.
        if (c.kind != Shader_Constant_Kind::Mirror && c.kind != Shader_Constant_Kind::Own) continue;
        names.push_back(c.name);
        expected.push_back(c.value);
    }
    std::string log;
    const std::vector<GLint> got = evaluate_in_shader(460, names, &log);
    // Must be fatal: after a failed build `got` is empty and the loop would read past its end. The
    // log then tells what the compiler refused.
    ASSERT_EQ(got.size(), names.size()) << log;
    for (core::usize i = 0; i < names.size(); i++) EXPECT_EQ(got[i], expected[i]) << names[i];
}

// Values the shaders rely on, written out here rather than taken from the list; compiled as the
// older of the two shader versions the program uses.
TEST_F(Glsl_Enums, sample_constants_have_their_documented_values) {
    // Holds each constant three ways: as text for the shader, as a literal, and as the C++ name
    // resolved by this compiler. A misspelt first column fails when the shader is built, a
    // misspelt third when this test is.
    struct Case {
        const char *name;
        GLint value;
        core::i32 cpp;  // the same constant through the C++ mirror
    };
    using namespace glsl;
    // The colour masks add up by channel: RGBA (15) less GBA (14) leaves 1 for red, RGBA less RBA
    // (13) leaves 2 for green, and RG is their sum, 3. The emitter flags are single bits, 64, 256
    // and 1024, so they can be combined.
    const Case cases[] = {
        {"SIMULATION_MODE_COLORED_SMOKE", 1, SIMULATION_MODE_COLORED_SMOKE},
        {"SIMULATION_MASK_SHAPE_CYLINDER", 2, SIMULATION_MASK_SHAPE_CYLINDER},
        {"ADVECTION_MODE_CUBIC", 1, ADVECTION_MODE_CUBIC},
        {"ADVECTION_ACCURACY_FOURTH_ORDER", 2, ADVECTION_ACCURACY_FOURTH_ORDER},
        {"PRIMITIVE_ROUND_BOX", 2, PRIMITIVE_ROUND_BOX},
        {"PRIMITIVE_CAPPED_CYLINDER", 5, PRIMITIVE_CAPPED_CYLINDER},
        {"EMIT_TYPE_PARTICLES", 13, EMIT_TYPE_PARTICLES},
        {"EMIT_TYPE_PARTICLES_IMPACT", 17, EMIT_TYPE_PARTICLES_IMPACT},
        {"EMIT_TYPE_BURST_SPHERE", 20, EMIT_TYPE_BURST_SPHERE},
        {"EMIT_TYPE_BURST_SPIKE", 24, EMIT_TYPE_BURST_SPIKE},
        {"EMIT_TYPE_MODIFIER_SHELL", 103, EMIT_TYPE_MODIFIER_SHELL},
        {"EMIT_TYPE_MODIFIER_BURST_COMBINER_SPHERE", 110, EMIT_TYPE_MODIFIER_BURST_COMBINER_SPHERE},
        {"EMIT_TYPE_MODIFIER_BURST_COMBINER_SPIKE", 114, EMIT_TYPE_MODIFIER_BURST_COMBINER_SPIKE},
        {"EMIT_TYPE_BLEND_UNION", 200, EMIT_TYPE_BLEND_UNION},
        {"EMIT_TYPE_BLEND_MORPH", 207, EMIT_TYPE_BLEND_MORPH},
        {"EMIT_TYPE_WARP_KIFS", 303, EMIT_TYPE_WARP_KIFS},
        {"EMIT_MAPPING_CHANNEL_U", 5, EMIT_MAPPING_CHANNEL_U},
        {"RENDER_LAYER_FINAL_RENDER", 0, RENDER_LAYER_FINAL_RENDER},
        {"RENDER_LAYER_FINAL_RENDER_SHAPES_ALPHA", 14, RENDER_LAYER_FINAL_RENDER_SHAPES_ALPHA},
        {"RENDER_LAYER_SMOKE", 18, RENDER_LAYER_SMOKE},
        {"RENDER_LAYER_SIXPOINT2", 24, RENDER_LAYER_SIXPOINT2},
        {"GROUND_STYLE_UNIFORM", 4, GROUND_STYLE_UNIFORM},
        {"BACKGROUND_STYLE_SHADE", 3, BACKGROUND_STYLE_SHADE},
        {"SWIZZLE_BGR", 5, SWIZZLE_BGR},
        {"RENDERING_STYLE_EDGE_DETECT", 2, RENDERING_STYLE_EDGE_DETECT},
        {"RENDERING_STYLE_LIC", 6, RENDERING_STYLE_LIC},
        {"RENDERING_STYLE_ABSTRACTION", 9, RENDERING_STYLE_ABSTRACTION},
        {"PALETTE_REMAP_DITHER_DOTS", 8, PALETTE_REMAP_DITHER_DOTS},
        {"FREI_CHEN_ALPHA", 3, FREI_CHEN_ALPHA},
        {"FINAL_BLENDING_STRAIGHT", 1, FINAL_BLENDING_STRAIGHT},
        {"TONEMAP_HEJL_BURGESS", 6, TONEMAP_HEJL_BURGESS},
        {"TONEMAP_ACES_FITTED", 9, TONEMAP_ACES_FITTED},
        {"VOLUME_POST_PROCESS_DILATE", 3, VOLUME_POST_PROCESS_DILATE},
        {"PART_GROUP_SPHERE", 1, PART_GROUP_SPHERE},
        {"PARTICLES_EMISSION_VELOCITY_FROM_POSITION", 3, PARTICLES_EMISSION_VELOCITY_FROM_POSITION},
        {"PARTICLES_EMISSION_STYLE_CLUMPED", 2, PARTICLES_EMISSION_STYLE_CLUMPED},
        {"PARTICLES_EMISSION_TYPE_POLYGONS", 8, PARTICLES_EMISSION_TYPE_POLYGONS},
        {"PARTICLES_EMISSION_TYPE_ROUNDED_CONE", 15, PARTICLES_EMISSION_TYPE_ROUNDED_CONE},
        {"PARTICLES_INITIAL_COLOR_TYPE_PER_PARTICLE_LIFETIME", 3, PARTICLES_INITIAL_COLOR_TYPE_PER_PARTICLE_LIFETIME},
        {"PARTICLES_BOUND_TYPE_BOUNCE", 3, PARTICLES_BOUND_TYPE_BOUNCE},
        {"MASKING_SOURCE_NOISE", 17, MASKING_SOURCE_NOISE},
        {"MODULATION_CONSTANT", 17, MODULATION_CONSTANT},
        {"LIGHT_MODE_POINT", 1, LIGHT_MODE_POINT},
        {"LIGHT_MODE_INITIAL_PASS", 4, LIGHT_MODE_INITIAL_PASS},
        {"PARTICLES_RENDER_TYPE_VELOCITY_ALIGNED", 1, PARTICLES_RENDER_TYPE_VELOCITY_ALIGNED},
        {"PARTICLES_RENDER_TYPE_CAMERA_ALIGNED_FIXED_SIZE", 2, PARTICLES_RENDER_TYPE_CAMERA_ALIGNED_FIXED_SIZE},
        // No blur is 0; Uniform, the first blur type, arrives as 1.
        {"PARTICLES_BLUR_TYPE_NONE", 0, PARTICLES_BLUR_TYPE_NONE},
        {"PARTICLES_BLUR_TYPE_UNIFORM", 1, PARTICLES_BLUR_TYPE_UNIFORM},
        {"PARTICLES_BLUR_TYPE_REVERSE_ASSYMMETRIC", 4, PARTICLES_BLUR_TYPE_REVERSE_ASSYMMETRIC},
        {"PARTICLES_BLEND_TYPE_TRANSLUCENT_ADDITIVE", 2, PARTICLES_BLEND_TYPE_TRANSLUCENT_ADDITIVE},
        {"PARTICLES_BLEND_TYPE_ALPHA_OUTPUT", 10, PARTICLES_BLEND_TYPE_ALPHA_OUTPUT},
        {"COMBINATION_UNION", 200, COMBINATION_UNION},
        {"TRANSFORM_ROTATE", 302, TRANSFORM_ROTATE},
        {"EMIT_TYPE_LAST", 99, EMIT_TYPE_LAST},
        {"EMIT_TYPE_WARP_LAST", 399, EMIT_TYPE_WARP_LAST},
        {"ADVECTION_MODE_BOTH", 3, ADVECTION_MODE_BOTH},
        {"SMOKE_COLOR_PATTERN_RADIAL", 5, SMOKE_COLOR_PATTERN_RADIAL},
        {"FORCE_TYPE_TOROIDAL", 4, FORCE_TYPE_TOROIDAL},
        {"FIRE_COLOR_INDEX", 1, FIRE_COLOR_INDEX},
        {"GPU_PART_COLOR_LIFE_INDEX_0", 2, GPU_PART_COLOR_LIFE_INDEX_0},
        {"GPU_PART_COLOR_INIT_INDEX_4", 11, GPU_PART_COLOR_INIT_INDEX_4},
        {"COLOR_MASK_NONE", 0, COLOR_MASK_NONE},
        {"COLOR_MASK_RG", 3, COLOR_MASK_RG},
        {"COLOR_MASK_RBA", 13, COLOR_MASK_RBA},
        {"COLOR_MASK_GBA", 14, COLOR_MASK_GBA},
        {"COLOR_MASK_RGBA", 15, COLOR_MASK_RGBA},
        {"PARTICLES_EMITTER_FLAG_EMISSIVE", 64, PARTICLES_EMITTER_FLAG_EMISSIVE},
        {"PARTICLES_EMITTER_FLAG_PAUSE_UNTIL_UNFREEZE", 256, PARTICLES_EMITTER_FLAG_PAUSE_UNTIL_UNFREEZE},
        {"PARTICLES_EMITTER_FLAG_UNFREEZE_WITH_MASK", 1024, PARTICLES_EMITTER_FLAG_UNFREEZE_WITH_MASK},
    };
    std::vector<std::string_view> names;
    // The views refer to string literals, which last for the whole program.
    for (const Case &c : cases) names.push_back(c.name);
    std::string log;
    const std::vector<GLint> got = evaluate_in_shader(440, names, &log);
    ASSERT_EQ(got.size(), names.size()) << log;
    for (core::usize i = 0; i < names.size(); i++) {
        // Both sides are compared with the literal and not with each other, so a failure shows
        // whether the shader or the C++ mirror moved, and a change made to both alike is noticed
        // too.
        EXPECT_EQ(got[i], cases[i].value) << cases[i].name;
        EXPECT_EQ(cases[i].cpp, cases[i].value) << cases[i].name;
    }
}

}  // namespace
}  // namespace fumoraxy_simulator
