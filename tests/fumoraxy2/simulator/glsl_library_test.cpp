// The shared GLSL include files, compiled into small test programs and run: the reductions,
// the math helpers, the unrolling kit, the hash and noise library with the simplex noise of the
// forces, and the tricubic sampler.
#include "simulator_gl_fixture.h"

#include <array>
#include <cmath>
#include <cstring>
#include <memory>

namespace sim_test {
namespace {

// Fixture for tests that hand a GLSL program to the GPU as a string and read its storage words
// back. Integers, floats and fixed-point values share the same raw word buffer, so a test must
// decode each slot in the form its shader wrote.
class GlslLibraryTest : public fumo_test::Gl_Test {
protected:
    // Builds a compute program from `source` (which may include the embedded files), runs it
    // over `groups` work groups with `words` 32-bit words of storage at binding 0 (initially
    // `input`, zero-padded) and returns the words afterwards.
    std::vector<GLuint> run(const std::string &source, GLuint groups, core::usize words, std::vector<GLuint> input = {}) {
        // The resize pads with zeros but would also cut off an input longer than `words`, so a
        // caller with inputs has to count them in as well as the outputs.
        input.resize(words, 0);
        return run_compute_test_program(source, groups, std::move(input));
    }
};

// Reinterprets the 32 bits instead of converting the number: 0x3F800000 gives 1.0, not 1065353216.
// The copy avoids reading an integer through a float pointer, which C++ does not allow.
float as_float(GLuint bits) {
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

// The value of a 64-bit fixed-point accumulator with 24 fractional bits.
double fixed_point_value(GLuint lo, GLuint hi) {
    // The halves are joined as unsigned and only then made signed, so the top bit of `hi` acts as
    // the sign. For -1.0 the shader holds -2^24, that is hi 0xFFFFFFFF and lo 0xFF000000, and the
    // division below returns -1.0.
    const core::i64 v = core::i64((core::u64(hi) << 32) | lo);
    return double(v) / 16777216.0;
}

// The float behind the order-preserving encoding of max_local_to_shared.
float decode_max(GLuint b) {
    // A set top bit means the word is the plain bit pattern of the negated value: 1.0 is held as
    // 0xBF800000 and 2.0 as the larger 0xC0000000. For negative values the low 31 bits are
    // flipped, so -1.0 is 0x407FFFFF and -2.0 the smaller 0x3FFFFFFF. Unsigned comparison
    // therefore orders the words like the floats.
    if (b < 0x80000000u) b ^= 0x7FFFFFFFu;
    return -as_float(b);
}

// The reduction runs in two stages. The invocations of a group fold their value into shared
// memory, then invocation 0 folds the group's result into the buffer. The first barrier keeps the
// zeroing of the shared slots ahead of the accumulation, the second keeps the accumulation ahead
// of the transfer. Slots 0 and 1 hold the sum, 2 the maximum, 3 the maximum of -x and 4 the
// invocation count.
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
    // The loop repeats the shader's value() for 4 · 64 = 256 invocations. The magnitudes stay
    // below 2^17 and the finest fraction is 2^-7, which just fits the 24-bit significand of a
    // float, so both sides hold the same exact values and the order of summation cannot matter.
    double sum = 0;
    float max = -INFINITY, min = INFINITY;
    for (GLuint i = 0; i < 256; ++i) {
        const float s = i % 3 == 0 ? -1.0f : 1.0f;
        const float v = s * (float(i) * 37.25f + float(i % 7) * 0.0078125f + (i % 11 == 0 ? 70000.5f : 0.0f));
        sum += double(v);
        // The largest value comes from i = 253, a multiple of 11 but not of 3: 9424.25 + 0.0078125
        // + 70000.5 = 79424.7578125. The smallest comes from i = 231, a multiple of both:
        // -(8604.75 + 70000.5) = -78605.25.
        max = std::max(max, v);
        min = std::min(min, v);
    }
    // Exact equality is intended. A lost carry between the two words would shift the sum by 2^32 /
    // 2^24 = 256.
    EXPECT_EQ(fixed_point_value(out[0], out[1]), sum);
    EXPECT_EQ(decode_max(out[2]), max);
    // Slot 3 collected the maximum of -x, so negating it gives the minimum of x.
    EXPECT_EQ(-decode_max(out[3]), min);
    EXPECT_EQ(out[4], 256u);
}

// One invocation writes one helper result per slot of r, and the checks below read the slots by
// the same numbers. A new case needs a new index in the shader, a larger word count in run() and
// its own expectation.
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
    // A quarter turn about z takes (1, 0, 0) to (0, 1, 0). The quaternion is built from GPU sine
    // and cosine, which are not exact, hence the tolerance.
    EXPECT_NEAR(r[0], 0.0f, 1e-6f);
    EXPECT_NEAR(r[1], 1.0f, 1e-6f);
    EXPECT_NEAR(r[2], 0.0f, 1e-6f);
    // Rotating by the conjugate undoes the turn, so x returns to 1.
    EXPECT_NEAR(r[3], 1.0f, 1e-6f);
    EXPECT_EQ(r[4], 1.0f);
    EXPECT_EQ(r[5], 0.0f);
    // h = (0.5 - 0.2) / 0.5 = 0.6: 1 - 0.36 · 0.5 / 4.
    EXPECT_NEAR(r[6], 1.0f - 0.36f * 0.125f, 1e-6f);
    // The blend of spmin mirrored upwards: the same h = 0.6 lifts the larger argument by 0.36 ·
    // 0.125 = 0.045, to 1.245.
    EXPECT_NEAR(r[7], 1.2f + 0.36f * 0.125f, 1e-6f);
    // The arguments lie 2 apart, beyond the blend width of 0.5, so the plain minimum must come
    // back exactly.
    EXPECT_EQ(r[8], 1.0f);
    // Equal arguments do not return themselves here: smin of 2 and 2 with parameter 2 is expected
    // to be √2, below both.
    EXPECT_NEAR(r[9], std::sqrt(2.0f), 1e-5f);
    // mathLinear gives the position of the third argument between the first two: 3 is halfway from
    // 2 to 4, and 9 lies past the end and is clamped to 1.
    EXPECT_EQ(r[10], 0.5f);
    EXPECT_EQ(r[11], 1.0f);
    // The box is centred on the origin with half extents (1, 2, 3). A ray from x = -5 along +x
    // enters at x = -1 after 4 units and leaves at x = 1 after 6.
    EXPECT_NEAR(r[12], 4.0f, 1e-5f);
    EXPECT_NEAR(r[13], 6.0f, 1e-5f);
    // A miss is reported as an entry distance greater than the exit distance. This ray starts at y
    // = 4, above the slab from -2 to 2, and climbs: it is inside the x slab for t from 4 to 6 but
    // inside the y slab for t from -60 to -20, so entry 4 exceeds exit -20.
    EXPECT_EQ(r[14], 0.0f);
    // These two fix the direction of the rotation matrices: RZ turns x towards +y and RX turns y
    // towards +z. The opposite convention would give -1.
    EXPECT_NEAR(r[15], 1.0f, 1e-6f);
    EXPECT_NEAR(r[16], 1.0f, 1e-6f);
    // The second argument counts as already multiplied by its weight: 2 · (1 - 0.25) + 1 = 2.5. An
    // ordinary mix would give 1.75.
    EXPECT_EQ(r[17], 2.5f);
    EXPECT_NEAR(r[18], 3.14159265f, 1e-6f);
    EXPECT_NEAR(r[19], 2.0f, 1e-6f);
    EXPECT_NEAR(r[20], std::cbrt(4.0f), 1e-6f);
    EXPECT_NEAR(r[21], 6.28318531f, 1e-6f);
}

TEST_F(GlslLibraryTest, JumpFloodingCodesHoldOffsetsFromMinus15To16) {
    // The 5-bit fields hold an axis offset d as d + 15: −15 to 16 round-trip, and the flood
    // refuses a −16 candidate rather than store it as 31.
    const std::string source =
        "#version 440 core\n"
        "layout(local_size_x = 1, local_size_y = 1, local_size_z = 1) in;\n"
        "layout(std430, binding = 0) buffer Out { int r[]; };\n"
        "#include \"shaders/Voxelization/jfa.glinc\"\n"
        "void main() {\n"
        "    ivec3 offsets[5] = ivec3[5](ivec3(0), ivec3(-15, 16, 3), ivec3(-16, 0, 0), ivec3(0, 17, 0),\n"
        "                                ivec3(0, 0, -16));\n"
        "    for (int i = 0; i < 5; ++i) {\n"
        "        r[4 * i] = jfa_fits(offsets[i]) ? 1 : 0;\n"
        "        ivec3 back = jfa_decode(jfa_encode(offsets[i]));\n"
        "        r[4 * i + 1] = back.x; r[4 * i + 2] = back.y; r[4 * i + 3] = back.z;\n"
        "    }\n"
        "    r[20] = int(jfa_encode(ivec3(0)));\n"
        "}\n";
    // Four words for each of the five offsets, the fit flag and the decoded x, y and z, then the
    // seed code in word 20.
    const std::vector<GLuint> out = run(source, 1, 21);
    struct Row {
        std::array<int, 3> offset;
        bool fits;
    };
    // The rows must stay in the order of the shader's offsets array, as they are matched by index.
    const Row rows[] = {{{0, 0, 0}, true}, {{-15, 16, 3}, true}, {{-16, 0, 0}, false}, {{0, 17, 0}, false},
                        {{0, 0, -16}, false}};
    for (core::usize i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(out[4 * i], rows[i].fits ? 1u : 0u);
        // Offsets that do not fit are checked for refusal alone, because their code cannot
        // round-trip: -16 + 15 = -1 becomes 31 in five bits, which reads back as +16.
        if (rows[i].fits) {
            // The shader stores signed ints while the buffer is read as unsigned words, so the
            // cast brings the negative offsets back.
            for (core::usize k = 0; k < 3; ++k) EXPECT_EQ(int(out[4 * i + 1 + k]), rows[i].offset[k]);
        }
    }
    // A zero offset stores 15 in each of the three fields, 15 · (1 + 32 + 1024) = 0x3DEF, and bit
    // 15 is set on top of that.
    EXPECT_EQ(out[20], 0xBDEFu);  // the seed code
}

// ADD shows through its sum that the indices 0 to 31 are all expanded, MARK that the index reaches
// the macro as a usable constant, and ONE that a count of 1 expands exactly once.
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
    // ADD contributes i + 1, so the sum is 1 + 2 + … + 32 = 528. Starting at 1 lets a missing
    // index 0 show up.
    EXPECT_EQ(r[0], 32u * 33u / 2u);
    EXPECT_EQ(std::vector<GLuint>(r.begin() + 1, r.begin() + 6), (std::vector<GLuint>{0, 10, 20, 30, 40}));
    EXPECT_EQ(r[6], 7u);
}

// --- hashes and noise ---

// The integer hashes as defined, on the CPU.
core::u32 ref_hash11u(core::u32 q) {
    // Unsigned arithmetic wraps modulo 2^32 in C++ just as it does for a GLSL uint, which is what
    // makes an exact comparison with the shader possible. The other reference hashes rely on this
    // too.
    const core::u32 a = q * 1597334673u, b = q * 3812015801u;
    return (a ^ b) * 1597334673u;
}

std::array<core::u32, 3> ref_hash31u(core::u32 q) {
    const core::u32 m[3] = {1597334673u, 3812015801u, 2798796415u};
    const core::u32 x = (q * m[0]) ^ (q * m[1]) ^ (q * m[2]);
    return {x * m[0], x * m[1], x * m[2]};
}

// The masks keep 31 bits per word, so the float form of this hash is scaled by 2^31 - 1 where the
// others use 2^32 - 1.
std::array<core::u32, 3> ref_hash3u(core::u32 n) {
    n = (n << 13) ^ n;
    n = n * (n * n * 15731u + 789221u) + 1376312589u;
    return {(n * n) & 0x7fffffffu, (n * (n * 16807u)) & 0x7fffffffu, (n * (n * 48271u)) & 0x7fffffffu};
}

// Each coordinate has its own multiplier before the xor, so swapping two coordinates generally
// changes the hash. The array is taken by value, and the caller's copy stays as it was.
core::u32 ref_hash_in4D_out1Du(std::array<core::u32, 4> q) {
    q[0] *= 1597334673u;
    q[1] *= 3812015801u;
    q[2] *= 2798796415u;
    q[3] *= 16807u;
    return (q[0] ^ q[1] ^ q[2] ^ q[3]) * 1597334673u;
}

// The additions must run in this order, since each one uses components already updated by those
// before it. The second round stops at v[2] because v[3] is not returned. The shift keeps the
// upper 16 bits, so results lie between 0 and 65535.
std::array<core::u32, 3> ref_pcg4d3(std::array<core::u32, 4> v) {
    for (core::u32 &c : v) c = c * 1664525u + 1013904223u;
    v[0] += v[1] * v[3];
    v[1] += v[2] * v[0];
    v[2] += v[0] * v[1];
    v[3] += v[1] * v[2];
    v[0] += v[1] * v[3];
    v[1] += v[2] * v[0];
    v[2] += v[0] * v[1];
    return {v[0] >> 16, v[1] >> 16, v[2] >> 16};
}

// The prelude of the noise tests: the libraries and what the forces include needs.
const char *noise_prelude =
    "#version 440 core\n"
    "layout(local_size_x = 64, local_size_y = 1, local_size_z = 1) in;\n"
    "#include \"shaders/Common/enums.glinc\"\n"
    "#include \"shaders/Common/math.glinc\"\n"
    "#include \"shaders/Common/library_noise.glinc\"\n"
    "#include \"shaders/Simulation/Includes/forces_def.glinc\"\n"
    "layout(std430, binding = 1) readonly buffer Forces { Force forces[]; };\n"
    "layout(binding = 0) uniform sampler3D vectorfield_sampler;\n"
    "#include \"shaders/Simulation/Includes/forces.glinc\"\n"
    "layout(std430, binding = 0) buffer Io { uint io[]; };\n";

TEST_F(GlslLibraryTest, IntegerHashesEqualTheirDefinitionBitForBit) {
    // Inputs at the edges of the 32-bit range and from a fixed sequence.
    std::vector<GLuint> inputs = {0u, 1u, 2u, 0x7fffffffu, 0x80000000u, 0xffffffffu, 16807u, 123456789u};
    // A xorshift generator fills the list from the 8 edge cases up to 64 inputs. Its state must
    // not start at zero, since shifts and xors of zero stay zero.
    core::u32 x = 2463534242u;
    while (inputs.size() < 64) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        inputs.push_back(x);
    }
    // Has to agree with the literal 16u in the shader. Words 0 to 14 of a row are used and the
    // last is spare.
    constexpr core::usize stride = 16;
    const std::string source = std::string(noise_prelude) +
                               "void main() {\n"
                               "    uint i = gl_GlobalInvocationID.x;\n"
                               "    uint n = io[i];\n"
                               "    uint o = 64u + i * 16u;\n"
                               "    io[o] = hash11u(n);\n"
                               "    uvec3 a = hash31u(n); io[o + 1u] = a.x; io[o + 2u] = a.y; io[o + 3u] = a.z;\n"
                               "    uvec3 b = hash3u(n); io[o + 4u] = b.x; io[o + 5u] = b.y; io[o + 6u] = b.z;\n"
                               "    io[o + 7u] = hash_in4D_out1Du(uvec4(n, n * 3u, n ^ 0x5bd1e995u, ~n));\n"
                               "    uvec3 c = pcg4d3(uvec4(n, ~n, n * 7u, n + 1u));\n"
                               "    io[o + 8u] = c.x; io[o + 9u] = c.y; io[o + 10u] = c.z;\n"
                               "    io[o + 11u] = floatBitsToUint(hash11(n));\n"
                               "    io[o + 12u] = floatBitsToUint(hash31(n).z);\n"
                               "    io[o + 13u] = floatBitsToUint(hash3(n).y);\n"
                               "    io[o + 14u] = floatBitsToUint(hash_in4D_out1D(uvec4(n, n * 3u, n ^ 0x5bd1e995u, ~n)));\n"
                               "}\n";
    // One buffer carries both directions: words 0 to 63 are the inputs, one per invocation of the
    // single group, and the result rows start at word 64, so no invocation overwrites an input
    // another still has to read.
    const std::vector<GLuint> out = run(source, 1, 64 + 64 * stride, inputs);
    for (core::usize i = 0; i < 64; ++i) {
        const core::u32 n = inputs[i];
        SCOPED_TRACE(core::format("input %d", n));
        const GLuint *r = &out[64 + i * stride];
        const std::array<core::u32, 3> h31 = ref_hash31u(n), h3 = ref_hash3u(n);
        const std::array<core::u32, 3> pcg = ref_pcg4d3({n, ~n, n * 7u, n + 1u});
        const core::u32 h4 = ref_hash_in4D_out1Du({n, n * 3u, n ^ 0x5bd1e995u, ~n});
        EXPECT_EQ(r[0], ref_hash11u(n));
        EXPECT_EQ((std::array<core::u32, 3>{r[1], r[2], r[3]}), h31);
        EXPECT_EQ((std::array<core::u32, 3>{r[4], r[5], r[6]}), h3);
        EXPECT_EQ(r[7], h4);
        EXPECT_EQ((std::array<core::u32, 3>{r[8], r[9], r[10]}), pcg);
        // The float forms divide the words by 2^32 - 1 (2^31 - 1 for hash3).
        EXPECT_FLOAT_EQ(as_float(r[11]), float(ref_hash11u(n)) / 4294967295.0f);
        // One component is enough for the float forms, since the integer words behind them were
        // compared in full above. These checks allow a few units in the last place because
        // conversion and division both round; as a float, 4294967295 itself becomes 2^32.
        EXPECT_FLOAT_EQ(as_float(r[12]), float(h31[2]) / 4294967295.0f);
        EXPECT_FLOAT_EQ(as_float(r[13]), float(h3[1]) / 2147483647.0f);
        EXPECT_FLOAT_EQ(as_float(r[14]), float(h4) / 4294967295.0f);
    }
}

// Invocation 0 does all the work and the others return at once, as they would write the same
// slots. The probes for axis k use slots 8 + k, 12 + k and 16 + k.
TEST_F(GlslLibraryTest, ValueNoiseHitsItsLatticeAndStaysContinuous) {
    // Floats out: [0..3] 4D noise at lattice points (one negative), [4..7] the same points a
    // quarter step along w and the next w layer, [8..] continuity probes.
    const std::string source = std::string(noise_prelude) +
                               "float f(uint k, float v) { io[k] = floatBitsToUint(v); return v; }\n"
                               "void main() {\n"
                               "    if (gl_GlobalInvocationID.x != 0u) return;\n"
                               "    f(0u, noise_in4D_out1D(vec4(3.0, 5.0, 7.0, 2.0)));\n"
                               "    f(1u, noise_in4D_out1D(vec4(-1.0, -2.0, -3.0, -4.0)));\n"
                               "    f(2u, noise_in4D_out1D(vec4(1.0, 2.0, 3.0, 4.0)));\n"
                               "    f(3u, noise_in4D_out1D(vec4(3.0, 5.0, 7.0, 3.0)));\n"
                               "    f(4u, noise_in4D_out1D(vec4(3.0, 5.0, 7.0, 2.25)));\n"
                               "    float e = 1.0e-4;\n"
                               "    for (int k = 0; k < 3; ++k) {\n"
                               "        vec3 a = noise_continuous_in1D_out3D(float(k + 1) - e);\n"
                               "        vec3 b = noise_continuous_in1D_out3D(float(k + 1) + e);\n"
                               "        f(8u + uint(k), length(a - b));\n"
                               "        vec3 p = vec3(2.3, 4.6, -1.2); p[k] = 3.0;\n"
                               "        vec3 d = vec3(0.0); d[k] = e;\n"
                               "        f(12u + uint(k), length(noise_in3D_out3D(p - d) - noise_in3D_out3D(p + d)));\n"
                               "        f(16u + uint(k), abs(noise_in3D_out1D(p - d) - noise_in3D_out1D(p + d)));\n"
                               "    }\n"
                               "    f(20u, noise_continuous_in1D_out1D(1.0 - e) - noise_continuous_in1D_out1D(1.0 + e));\n"
                               "}\n";
    const std::vector<GLuint> out = run(source, 1, 32);
    // The expected noise at a lattice point: the 4D hash of its coordinates, scaled from [0, 1] to
    // [-1, 1]. The cast to unsigned wraps, so -1 is hashed as 0xFFFFFFFF.
    const auto lattice = [](std::array<core::i32, 4> p) {
        std::array<core::u32, 4> q{};
        for (core::usize i = 0; i < 4; ++i) q[i] = core::u32(p[i]);
        return -1.0f + 2.0f * (float(ref_hash_in4D_out1Du(q)) / 4294967295.0f);
    };
    EXPECT_NEAR(as_float(out[0]), lattice({3, 5, 7, 2}), 1e-6f);
    // Negative lattice coordinates are hashed as their wrapped unsigned values: no mirror
    // symmetry about 0.
    EXPECT_NEAR(as_float(out[1]), lattice({-1, -2, -3, -4}), 1e-6f);
    EXPECT_NE(as_float(out[1]), as_float(out[2]));
    EXPECT_NEAR(as_float(out[3]), lattice({3, 5, 7, 3}), 1e-6f);
    // Linear along w.
    EXPECT_NEAR(as_float(out[4]), 0.75f * as_float(out[0]) + 0.25f * as_float(out[3]), 1e-5f);
    // Each probe compares values a distance of 1e-4 either side of an integer coordinate, where
    // the interpolation changes cells. A continuous function moves very little over that gap,
    // while cells that disagree on their shared face would show a jump.
    for (core::usize k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        EXPECT_LT(as_float(out[8 + k]), 1e-3f) << "noise_continuous_in1D_out3D at an integer";
        EXPECT_LT(as_float(out[12 + k]), 1e-3f) << "noise_in3D_out3D across a cell face";
        EXPECT_LT(as_float(out[16 + k]), 1e-3f) << "noise_in3D_out1D across a cell face";
    }
    EXPECT_LT(std::abs(as_float(out[20])), 1e-3f);
}

// The 64 sample points spread over negative and positive coordinates and cycle through three hash
// offsets. The difference formula has the opposite sign to the textbook curl, so swapping its
// terms would make the comparison fail; the divergence vanishes with either sign.
TEST_F(GlslLibraryTest, CurlNoiseIsTheCurlOfTheTripleNoiseAndFreeOfDivergence) {
    // Per invocation: the analytic curl, the curl and the divergence from central differences
    // of SimplexTriple2 and of CurlSimplex2, and the value's magnitude.
    const std::string source =
        std::string(noise_prelude) +
        "void main() {\n"
        "    uint i = gl_GlobalInvocationID.x;\n"
        "    vec3 p = vec3(float(i) * 0.37 - 9.0, float(i % 7u) * 1.13 + 0.2, float(i % 5u) * -0.71 + 0.05);\n"
        "    uint offset = 16807u * (i % 3u);\n"
        "    float h = 1.0e-3;\n"
        "    vec3 jx = (SimplexTriple2(p + vec3(h, 0, 0), offset) - SimplexTriple2(p - vec3(h, 0, 0), offset)) / (2.0 * h);\n"
        "    vec3 jy = (SimplexTriple2(p + vec3(0, h, 0), offset) - SimplexTriple2(p - vec3(0, h, 0), offset)) / (2.0 * h);\n"
        "    vec3 jz = (SimplexTriple2(p + vec3(0, 0, h), offset) - SimplexTriple2(p - vec3(0, 0, h), offset)) / (2.0 * h);\n"
        "    // jx[k] = dN_k/dx: the curl as the library defines it.\n"
        "    vec3 fd_curl = vec3(jz[1] - jy[2], jx[2] - jz[0], jy[0] - jx[1]);\n"
        "    vec3 curl = CurlSimplex2(p, offset);\n"
        "    vec3 partials = vec3(CurlSimplex2(p + vec3(h, 0, 0), offset).x - CurlSimplex2(p - vec3(h, 0, 0), offset).x,\n"
        "                         CurlSimplex2(p + vec3(0, h, 0), offset).y - CurlSimplex2(p - vec3(0, h, 0), offset).y,\n"
        "                         CurlSimplex2(p + vec3(0, 0, h), offset).z - CurlSimplex2(p - vec3(0, 0, h), offset).z) / (2.0 * h);\n"
        "    // The divergence against the size of the partial derivatives it sums.\n"
        "    float div = abs(partials.x + partials.y + partials.z) / (1.0 + abs(partials.x) + abs(partials.y) + abs(partials.z));\n"
        "    uint o = i * 4u;\n"
        "    io[o] = floatBitsToUint(length(curl - fd_curl));\n"
        "    io[o + 1u] = floatBitsToUint(length(curl));\n"
        "    io[o + 2u] = floatBitsToUint(div);\n"
        "    io[o + 3u] = floatBitsToUint(length(SimplexTriple2(p, offset)));\n"
        "}\n";
    const std::vector<GLuint> out = run(source, 1, 64 * 4);
    float largest_curl = 0, largest_value = 0;
    for (core::usize i = 0; i < 64; ++i) {
        SCOPED_TRACE(i);
        // The bound is 5e-3 plus half a percent of the curl's length, since the error of the
        // differences grows with the field: a curl of length 2 may differ by 0.015.
        EXPECT_LT(as_float(out[i * 4]), 5e-3f + 5e-3f * as_float(out[i * 4 + 1]));
        EXPECT_LT(as_float(out[i * 4 + 2]), 2e-3f);
        // The largest magnitudes are kept because a noise that returned zero everywhere would pass
        // both checks above.
        largest_curl = std::max(largest_curl, as_float(out[i * 4 + 1]));
        largest_value = std::max(largest_value, as_float(out[i * 4 + 3]));
    }
    // Not trivially zero.
    EXPECT_GT(largest_curl, 0.5f);
    EXPECT_GT(largest_value, 0.2f);
}

// The CPU side sums all 4 · 4 · 4 weighted texels around a point directly, which gives the sampler
// a reference that does not depend on texture filtering.
TEST_F(GlslLibraryTest, TricubicSamplerWeighsTheBSplineOfItsNeighbours) {
    // A 6³ texture of values from a fixed sequence; the sampler at a texel centre and between
    // centres against the B-spline on the CPU.
    constexpr int n = 6;
    std::vector<float> texels(n * n * n * 4);
    core::u32 x = 12345u;
    for (float &t : texels) {
        x = x * 1664525u + 1013904223u;
        // Dropping 8 bits leaves 24, which a float holds exactly, so the texels lie in [0, 1)
        // without rounding. The four channels get separate values, so a mix-up between channels
        // would be noticed.
        t = float(x >> 8) / 16777216.0f;
    }
    GLuint tex = 0;
    gl::api.CreateTextures(GL_TEXTURE_3D, 1, &tex);
    gl::api.TextureStorage3D(tex, 1, GL_RGBA32F, n, n, n);
    gl::api.TextureSubImage3D(tex, 0, 0, 0, 0, n, n, n, GL_RGBA, GL_FLOAT, texels.data());
    // The texture has a single level, so the minifying filter is set to one without mipmaps, in
    // place of GL's default.
    gl::api.TextureParameteri(tex, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    gl::api.TextureParameteri(tex, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    for (GLenum wrap : {GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T, GL_TEXTURE_WRAP_R})
        gl::api.TextureParameteri(tex, wrap, GL_CLAMP_TO_EDGE);
    // Unit 0 is the binding the shader declares for its sampler, and the texture has to stay bound
    // until run() has finished.
    gl::api.BindTextureUnit(0, tex);
    // Positions are in texel units, with centres at .5. The CPU sum does not clamp its indices, so
    // coordinates must stay in [1.5, 4.5) to keep all four neighbours per axis within 0 to 5.
    const std::array<std::array<float, 3>, 3> points = {{{2.5f, 2.5f, 2.5f}, {2.8f, 3.1f, 2.2f}, {3.4f, 2.9f, 2.6f}}};
    std::string source = "#version 440 core\n"
                         "layout(local_size_x = 1, local_size_y = 1, local_size_z = 1) in;\n"
                         "#include \"shaders/Common/sample_tricubic.glinc\"\n"
                         "layout(binding = 0) uniform sampler3D tex;\n"
                         "layout(std430, binding = 0) buffer Io { vec4 r[]; };\n"
                         "void main() {\n";
    // The points are written into the shader as literals, one output vec4 per point, and divided
    // by 6 to become normalized texture coordinates.
    for (core::usize i = 0; i < points.size(); ++i)
        source += core::format("    r[%d] = sample_tricubic(tex, vec3(%f, %f, %f) / 6.0, vec3(6.0));\n", i, points[i][0],
                               points[i][1], points[i][2]);
    source += "}\n";
    const std::vector<GLuint> out = run(source, 1, points.size() * 4);
    gl::api.DeleteTextures(1, &tex);

    // The four cubic B-spline weights for a fraction f past the second texel. They sum to 1: f =
    // 0.5 gives 1/48, 23/48, 23/48 and 1/48.
    const auto bspline = [](float f) {
        return std::array<float, 4>{(1 - f) * (1 - f) * (1 - f) / 6, 2.0f / 3 - 0.5f * f * f * (2 - f),
                                    2.0f / 3 - 0.5f * (1 - f) * (1 - f) * (1 + f), f * f * f / 6};
    };
    for (core::usize i = 0; i < points.size(); ++i) {
        SCOPED_TRACE(i);
        std::array<int, 3> base{};
        std::array<std::array<float, 4>, 3> w{};
        for (int a = 0; a < 3; ++a) {
            // Subtracting 0.5 puts texel centres on whole numbers. The coordinate 2.8 becomes 2.3,
            // so the base texel is 2, the fraction 0.3 and the neighbours are texels 1 to 4.
            const float g = points[i][core::usize(a)] - 0.5f;
            base[core::usize(a)] = int(std::floor(g));
            w[core::usize(a)] = bspline(g - std::floor(g));
        }
        if (i == 0) {
            // At a centre the weights are 1/6, 2/3, 1/6 and nothing of the fourth texel.
            EXPECT_NEAR(w[0][0], 1.0f / 6, 1e-6f);
            EXPECT_NEAR(w[0][1], 2.0f / 3, 1e-6f);
            EXPECT_NEAR(w[0][3], 0.0f, 1e-6f);
        }
        for (int c = 0; c < 4; ++c) {
            double expected = 0;
            for (int k = 0; k < 4; ++k)
                for (int j = 0; j < 4; ++j)
                    for (int ii = 0; ii < 4; ++ii) {
                        const int tx = base[0] - 1 + ii, ty = base[1] - 1 + j, tz = base[2] - 1 + k;
                        // The index follows the upload order, with x fastest, then y, then z, and
                        // four channels per texel. Texel (1, 2, 3), channel 2, is ((3 · 6 + 2) · 6
                        // + 1) · 4 + 2 = 486.
                        expected += double(w[0][core::usize(ii)] * w[1][core::usize(j)] * w[2][core::usize(k)]) *
                                    texels[core::usize(((tz * n + ty) * n + tx) * 4 + c)];
                    }
            // The tolerance is much wider than float rounding needs, because GPUs may interpolate
            // linearly filtered texels with weights of limited precision.
            EXPECT_NEAR(as_float(out[i * 4 + core::usize(c)]), expected, 5e-3);
        }
    }
}

}  // namespace
}  // namespace sim_test
