// The shared GLSL include files, compiled into small test programs and run: the reductions,
// the math helpers and the unrolling kit.
#include "simulator_gl_fixture.h"

#include <cmath>
#include <cstring>
#include <memory>

namespace sim_test {
namespace {

class GlslLibraryTest : public fumo_test::Gl_Test {
protected:
    // Builds a compute program from `source` (which may include the embedded files), runs it
    // over `groups` work groups with `words` 32-bit words of storage at binding 0 (initially
    // `input`, zero-padded) and returns the words afterwards.
    std::vector<GLuint> run(const std::string &source, GLuint groups, core::usize words, std::vector<GLuint> input = {}) {
        std::vector<fs::Shader_File> files(fs::embedded_shader_files().begin(), fs::embedded_shader_files().end());
        files.push_back({"shaders/Test/cs_test.glsl", source});
        const fs::Shader_Sources sources{files, "/nonexistent-override"};
        fs::Compiled_Shader shader;
        EXPECT_TRUE(fs::shader_compile_file(fs::Shader_Stage::Compute, "shaders/Test/cs_test.glsl", {}, sources, &shader));
        std::vector<GLuint> out(words, 0);
        if (!fs::shader_validate(shader)) {
            ADD_FAILURE() << "the test shader does not compile";
            gl::api.DeleteShader(shader.handle);
            return out;
        }
        const GLuint program = gl::api.CreateProgram();
        gl::api.AttachShader(program, shader.handle);
        gl::api.LinkProgram(program);
        gl::api.DetachShader(program, shader.handle);
        gl::api.DeleteShader(shader.handle);
        if (!fs::program_validate(program)) {
            ADD_FAILURE() << "the test shader does not link";
            gl::api.DeleteProgram(program);
            return out;
        }
        input.resize(words, 0);
        GLuint buffer = 0;
        gl::api.CreateBuffers(1, &buffer);
        gl::api.NamedBufferData(buffer, GLsizeiptr(words * 4), input.data(), GL_STATIC_DRAW);
        gl::api.BindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, buffer);
        gl::api.UseProgram(program);
        gl::api.DispatchCompute(groups, 1, 1);
        gl::api.MemoryBarrier(GL_BUFFER_UPDATE_BARRIER_BIT);
        gl::api.GetNamedBufferSubData(buffer, 0, GLsizeiptr(words * 4), out.data());
        gl::api.UseProgram(0);
        gl::api.DeleteProgram(program);
        gl::api.DeleteBuffers(1, &buffer);
        return out;
    }
};

float as_float(GLuint bits) {
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

// The value of a 64-bit fixed-point accumulator with 24 fractional bits.
double fixed_point_value(GLuint lo, GLuint hi) {
    const core::i64 v = core::i64((core::u64(hi) << 32) | lo);
    return double(v) / 16777216.0;
}

// The float behind the order-preserving encoding of max_local_to_shared.
float decode_max(GLuint b) {
    if (b < 0x80000000u) b ^= 0x7FFFFFFFu;
    return -as_float(b);
}

TEST_F(GlslLibraryTest, ReductionsAccumulateSignedFixedPointSumsAndMaxima) {
    // 4 groups of 64 invocations; each adds a value from a table that mixes signs, magnitudes
    // past 256 (so the high word carries) and fractions exact in 24 bits.
    const std::string source =
        "#version 440 core\n"
        "layout(local_size_x = 64, local_size_y = 1, local_size_z = 1) in;\n"
        "shared uint shared_reduction_uints[5];\n"
        "layout(std430, binding = 0) buffer Global { uint global_reduction_uints[]; };\n"
        "#include \"shaders/Common/reduction.glinc\"\n"
        "float value(uint i) {\n"
        "    float s = (i % 3u == 0u) ? -1.0 : 1.0;\n"
        "    return s * (float(i) * 37.25 + float(i % 7u) * 0.0078125 + ((i % 11u == 0u) ? 70000.5 : 0.0));\n"
        "}\n"
        "void main() {\n"
        "    uint l = gl_LocalInvocationIndex;\n"
        "    if (l < 5u) shared_reduction_uints[l] = 0u;\n"
        "    barrier();\n"
        "    float x = value(gl_GlobalInvocationID.x);\n"
        "    accumulate_local_to_shared_64(0u, x);\n"
        "    max_local_to_shared(2u, x);\n"
        "    max_local_to_shared(3u, -x);\n"
        "    accumulate_local_to_shared(4u, 1u);\n"
        "    barrier();\n"
        "    if (l == 0u) {\n"
        "        accumulate_shared_to_global_64(0u);\n"
        "        max_shared_to_global(2u);\n"
        "        max_shared_to_global(3u);\n"
        "        accumulate_shared_to_global(4u);\n"
        "    }\n"
        "}\n";
    // Start the maxima at the encoding's bottom, which any value exceeds.
    const std::vector<GLuint> out = run(source, 4, 5);
    double sum = 0;
    float max = -INFINITY, min = INFINITY;
    for (GLuint i = 0; i < 256; ++i) {
        const float s = i % 3 == 0 ? -1.0f : 1.0f;
        const float v = s * (float(i) * 37.25f + float(i % 7) * 0.0078125f + (i % 11 == 0 ? 70000.5f : 0.0f));
        sum += double(v);
        max = std::max(max, v);
        min = std::min(min, v);
    }
    EXPECT_EQ(fixed_point_value(out[0], out[1]), sum);
    EXPECT_EQ(decode_max(out[2]), max);
    EXPECT_EQ(-decode_max(out[3]), min);
    EXPECT_EQ(out[4], 256u);
}

TEST_F(GlslLibraryTest, MathHelpersAndConstants) {
    const std::string source =
        "#version 440 core\n"
        "layout(local_size_x = 1, local_size_y = 1, local_size_z = 1) in;\n"
        "layout(std430, binding = 0) buffer Out { float r[]; };\n"
        "#include \"shaders/Common/constants.glinc\"\n"
        "#include \"shaders/Common/math.glinc\"\n"
        "void main() {\n"
        "    vec4 q = vec4(0.0, 0.0, sin(PI / 4.0), cos(PI / 4.0));  // 90 degrees about z\n"
        "    vec3 p = qrot(vec3(1.0, 0.0, 0.0), q);\n"
        "    r[0] = p.x; r[1] = p.y; r[2] = p.z;\n"
        "    vec3 back = qrot(p, qconj(q));\n"
        "    r[3] = back.x;\n"
        "    r[4] = saturate(1.5); r[5] = saturate(-0.5);\n"
        "    r[6] = spmin(1.0, 1.2, 0.5); r[7] = spmax(1.0, 1.2, 0.5); r[8] = spmin(1.0, 3.0, 0.5);\n"
        "    r[9] = smin(2.0, 2.0, 2.0);\n"
        "    r[10] = mathLinear(2.0, 4.0, 3.0); r[11] = mathLinear(2.0, 4.0, 9.0);\n"
        "    vec2 t = box_intersection(vec3(-5.0, 0.0, 0.0), vec3(1.0, 0.0, 0.0), vec3(1.0, 2.0, 3.0));\n"
        "    r[12] = t.x; r[13] = t.y;\n"
        "    vec2 miss = box_intersection(vec3(-5.0, 4.0, 0.0), vec3(1.0, 0.1, 0.0), vec3(1.0, 2.0, 3.0));\n"
        "    r[14] = (miss.x <= miss.y) ? 1.0 : 0.0;\n"
        "    vec3 rz = RZ(PI / 2.0) * vec3(1.0, 0.0, 0.0);\n"
        "    r[15] = rz.y;\n"
        "    vec3 rx = RX(PI / 2.0) * vec3(0.0, 1.0, 0.0);\n"
        "    r[16] = rx.z;\n"
        "    r[17] = premix(2.0, 1.0, 0.25);\n"
        "    r[18] = degrees_to_radians(180.0);\n"
        "    r[19] = SQRT2 * SQRT2; r[20] = QCBRT4 * 4.0; r[21] = TwoPi;\n"
        "}\n";
    const std::vector<GLuint> bits = run(source, 1, 22);
    std::vector<float> r;
    for (GLuint b : bits) r.push_back(as_float(b));
    EXPECT_NEAR(r[0], 0.0f, 1e-6f);
    EXPECT_NEAR(r[1], 1.0f, 1e-6f);
    EXPECT_NEAR(r[2], 0.0f, 1e-6f);
    EXPECT_NEAR(r[3], 1.0f, 1e-6f);
    EXPECT_EQ(r[4], 1.0f);
    EXPECT_EQ(r[5], 0.0f);
    // h = (0.5 - 0.2) / 0.5 = 0.6: 1 - 0.36 · 0.5 / 4.
    EXPECT_NEAR(r[6], 1.0f - 0.36f * 0.125f, 1e-6f);
    EXPECT_NEAR(r[7], 1.2f + 0.36f * 0.125f, 1e-6f);
    EXPECT_EQ(r[8], 1.0f);
    EXPECT_NEAR(r[9], std::sqrt(2.0f), 1e-5f);
    EXPECT_EQ(r[10], 0.5f);
    EXPECT_EQ(r[11], 1.0f);
    EXPECT_NEAR(r[12], 4.0f, 1e-5f);
    EXPECT_NEAR(r[13], 6.0f, 1e-5f);
    EXPECT_EQ(r[14], 0.0f);
    EXPECT_NEAR(r[15], 1.0f, 1e-6f);
    EXPECT_NEAR(r[16], 1.0f, 1e-6f);
    EXPECT_EQ(r[17], 2.5f);
    EXPECT_NEAR(r[18], 3.14159265f, 1e-6f);
    EXPECT_NEAR(r[19], 2.0f, 1e-6f);
    EXPECT_NEAR(r[20], std::cbrt(4.0f), 1e-6f);
    EXPECT_NEAR(r[21], 6.28318531f, 1e-6f);
}

TEST_F(GlslLibraryTest, UnrollRepeatsWithConstantIndices) {
    const std::string source =
        "#version 440 core\n"
        "layout(local_size_x = 1, local_size_y = 1, local_size_z = 1) in;\n"
        "layout(std430, binding = 0) buffer Out { uint r[]; };\n"
        "#include \"shaders/Common/unroll.glinc\"\n"
        "#define ADD(i) sum += uint(i) + 1u;\n"
        "#define MARK(i) r[1 + (i)] = uint(i) * 10u;\n"
        "void main() {\n"
        "    uint sum = 0u;\n"
        "    PP_REPEAT(32, ADD)\n"
        "    r[0] = sum;\n"
        "    PP_REPEAT(5, MARK)\n"
        "    uint one = 0u;\n"
        "    #define ONE(i) one += 7u;\n"
        "    PP_REPEAT(1, ONE)\n"
        "    r[6] = one;\n"
        "}\n";
    const std::vector<GLuint> r = run(source, 1, 7);
    EXPECT_EQ(r[0], 32u * 33u / 2u);
    EXPECT_EQ(std::vector<GLuint>(r.begin() + 1, r.begin() + 6), (std::vector<GLuint>{0, 10, 20, 30, 40}));
    EXPECT_EQ(r[6], 7u);
}

}  // namespace
}  // namespace sim_test
