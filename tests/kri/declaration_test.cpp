/*
 * Checks the parsers that turn the words of a declaration into typed values: uniform, storage
 * buffer and shader in/out types, shader and configuration kinds, integers and initial values.
 * Most checks sit in tables whose rows pair a word with the expected verdict and, for accepted
 * words, the expected fields. Each loop first compares the parser's return value with that verdict
 * and reads the output only when the word was accepted. A wrong verdict ends the test at once,
 * while a wrong field is reported and the loop goes on.
 */
#include "kri/kri.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace kri;

TEST(Declarations, UniformTypes) {
    using K = Value_Kind;
    using F = Texture_Format;
    // The table spells this mask both as "rw" and as "wr", so the order of the two letters must
    // not matter.
    constexpr u8 RW = VALUE_READ | VALUE_WRITE;
    struct Case {
        std::string_view word;
        bool ok;
        // Rejected rows stop at ok; the defaults from here on only fill the row and are never
        // compared for them.
        K kind = K::INT;
        bool has_format = false;
        F format = F::RGBA_UNORM8;
        bool has_access = false;
        // The expected memory holds MEMORY_RESTRICT unless the word says mayalias: "wr(volatile)"
        // gives VOLATILE | RESTRICT, "r(mayalias+volatile)" gives VOLATILE alone.
        u8 access = 0, memory = 0;
    };
    const Case cases[] = {
        {"float", true, K::FLOAT},
        {"mat4x4", true, K::MAT4X4},
        {"bool", true, K::BOOL},
        {"Float", false},
        {"sampler2D", false},  // samplers name their format
        {"sampler2D(rgba_f16)", true, K::SAMPLER2D, true, F::RGBA_F16},
        {"sampler3D(d32f_s8)", true, K::SAMPLER3D, true, F::D32F_S8},
        {"sampler2D(rgba_f16:r)", false},
        {"Sampler2D(rgba_f16)", false},
        {"samplerCM(rgba_f17)", false},
        {"image2D(rgba_f16)", false},  // images name their access too
        {"image2D(rgba_f16:rw)", true, K::IMAGE2D, true, F::RGBA_F16, true, RW, MEMORY_RESTRICT},
        {"image2D(r_f32:w)", true, K::IMAGE2D, true, F::R_F32, true, VALUE_WRITE, MEMORY_RESTRICT},
        {"image2D(rgba_f16:r(mayalias+volatile))", true, K::IMAGE2D, true, F::RGBA_F16, true, VALUE_READ,
         MEMORY_VOLATILE},
        {"image3D(rgba_f16:wr(volatile))", true, K::IMAGE3D, true, F::RGBA_F16, true, RW,
         MEMORY_VOLATILE | MEMORY_RESTRICT},
        {"image2D(rgba_f16:r(volatile+volatile))", false},
        {"image2D(rgba_f16:r())", false},
        {"image2D(rgba_f16:r(volatile+))", false},
        {"image2D(rgba_f16:x)", false},
        {"image2D(rgba_f16:rwr)", false},
        {"image2D", false},
        {"float(rgba_f16)", false},
        {"sampler2D(rgba_f16", false},
        {"sampler2Drgba_f16)", false},
        {"sampler2D)rgba_f16(", false},
        {"", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.word);
        // Declared inside the loop so that no field set by an earlier word can make a later one
        // pass.
        Uniform_Type t;
        ASSERT_EQ(parse_uniform_type(c.word, &t), c.ok);
        if (!c.ok) continue;
        EXPECT_EQ(t.kind, c.kind);
        EXPECT_EQ(t.has_format, c.has_format);
        // Without a format the row still carries the RGBA_UNORM8 default, which says nothing about
        // t.format.
        if (c.has_format) {
            EXPECT_EQ(t.format, c.format);
        }
        EXPECT_EQ(t.has_access, c.has_access);
        if (c.has_access) {
            EXPECT_EQ(t.access.access, c.access);
            EXPECT_EQ(t.access.memory, c.memory);
        }
    }
}

TEST(Declarations, BufferAndInOutTypes) {
    struct Buffer_Case {
        std::string_view word;
        bool ok;
        Storage_Buffer_Kind kind = Storage_Buffer_Kind::INT;
        // Three forms share this field: no brackets gives 0, "[]" gives -1 and "[16]" gives 16. An
        // explicit "[0]" is refused, so 0 always means that no brackets were written.
        i64 length = 0;
    };
    // The element types are a narrower set than the uniform ones: bool is accepted there but
    // refused here.
    const Buffer_Case buffers[] = {
        {"vec4", true, Storage_Buffer_Kind::VEC4, 0},
        {"uint[]", true, Storage_Buffer_Kind::UINT, -1},
        {"mat4x4[16]", true, Storage_Buffer_Kind::MAT4, 16},
        {"vec4[0x10]", true, Storage_Buffer_Kind::VEC4, 16},
        {"draw_indirect", true, Storage_Buffer_Kind::DRAW_INDIRECT, 0},
        {"vec4[0]", false},
        {"vec4[-2]", false},
        {"vec4[", false},
        {"vec4]", false},
        {"vec4][", false},
        {"mat3x3", false},
        {"bool[4]", false},
    };
    for (const Buffer_Case &c : buffers) {
        SCOPED_TRACE(c.word);
        Storage_Buffer_Type t;
        ASSERT_EQ(parse_storage_buffer_type(c.word, &t), c.ok);
        if (!c.ok) continue;
        EXPECT_EQ(t.kind, c.kind);
        EXPECT_EQ(t.length, c.length);
    }
    struct InOut_Case {
        std::string_view word;
        bool ok;
        Shader_InOut_Kind kind = Shader_InOut_Kind::INT;
        // Tells a written "(flat)" from no interpolant at all, since the default below is FLAT as
        // well.
        bool has = false;
        Interpolant interpolant = Interpolant::FLAT;
    };
    const InOut_Case inouts[] = {
        {"vec3", true, Shader_InOut_Kind::VEC3},
        {"int(flat)", true, Shader_InOut_Kind::INT, true, Interpolant::FLAT},
        {"vec2(noperspective)", true, Shader_InOut_Kind::VEC2, true, Interpolant::NOPERSPECTIVE},
        {"vec2(Smooth)", false},
        {"vec2()", false},
        {"mat4x4", false},
        {"vec2(flat", false},
    };
    for (const InOut_Case &c : inouts) {
        SCOPED_TRACE(c.word);
        InOut_Type t;
        ASSERT_EQ(parse_inout_type(c.word, &t), c.ok);
        if (!c.ok) continue;
        EXPECT_EQ(t.kind, c.kind);
        EXPECT_EQ(t.has_interpolant, c.has);
        if (c.has) {
            EXPECT_EQ(t.interpolant, c.interpolant);
        }
    }
    Shader_Kind s;
    EXPECT_TRUE(parse_shader_kind("compute", &s));
    EXPECT_EQ(s, Shader_Kind::COMPUTE);
    EXPECT_FALSE(parse_shader_kind("", &s));  // NONE has no name
    Configuration_Kind k;
    EXPECT_TRUE(parse_configuration_kind("permute", &k));
    EXPECT_EQ(k, Configuration_Kind::PERMUTE);
    EXPECT_FALSE(parse_configuration_kind("General", &k));
}

TEST(Declarations, IntegerWords) {
    struct Case {
        std::string_view word;
        bool ok;
        i64 value = 0;
    };
    // A sign comes before the prefix, so "-0x10" is -16, and only one sign is allowed. Underscores
    // are skipped but do not count as digits: "1_000_000" is a million while "0x_" has no digit
    // and fails. Digits must fit the base: "0o17" is 8 + 7 = 15, but the 2 in "0b102" is refused.
    const Case cases[] = {
        {"0", true, 0},         {"42", true, 42},       {"-7", true, -7},          {"+7", true, 7},
        {"0b1010", true, 10},   {"0o17", true, 15},     {"0d19", true, 19},        {"0zB", true, 11},
        {"0x1F", true, 31},     {"0xff", true, 255},    {"1_000_000", true, 1000000}, {"-0x10", true, -16},
        {"0x", false},  // two characters: no prefix, and x is no decimal digit
        {"", false},            {"-", false},           {"+", false},              {"0b102", false},
        {"12a", false},         {"0x_", false},         {"--1", false},            {" 1", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.word);
        i64 v = 0;
        ASSERT_EQ(parse_integer(c.word, &v), c.ok);
        if (c.ok) {
            EXPECT_EQ(v, c.value);
        }
    }
}

TEST(Declarations, InitialValues) {
    using K = Value_Kind;
    using T = Uniform_Value::Tag;
    struct Case {
        K kind;
        std::string_view word;
        bool ok;
        T tag = T::None;
        // The expected payload as raw bits, so that one column serves signed, unsigned, float and
        // bool rows.
        u32 bits = 0;
    };
    const f32 one_and_half = 1.5f;
    u32 half_bits;
    // Copies the bit pattern of 1.5f; a plain conversion to u32 would give 1 instead.
    std::memcpy(&half_bits, &one_and_half, 4);
    // The kind decides how a word is read: "-1" fills all 32 bits for INT but is refused for UINT,
    // and a sampler takes an integer. 0x1_0000_0005 is 2^32 + 5, which leaves 5 after the cut to
    // 32 bits.
    const Case cases[] = {
        {K::INT, "-1", true, T::I32, 0xFFFFFFFFu},
        {K::INT, "0x1_0000_0005", true, T::I32, 5},  // the low 32 bits
        {K::SAMPLER2D, "3", true, T::I32, 3},
        {K::UINT, "+9", true, T::U32, 9},
        {K::UINT, "-1", false},
        {K::FLOAT, "1.5", true, T::F32, half_bits},
        {K::FLOAT, "1.5x", false},
        {K::FLOAT, "", false},
        {K::BOOL, "true", true, T::Bool, 1},
        {K::BOOL, "True", false},
        {K::VEC3, "7", false},
        {K::MAT4X4, "0", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.word);
        Uniform_Value v;
        ASSERT_EQ(parse_uniform_value(c.kind, c.word, &v), c.ok);
        if (!c.ok) continue;
        EXPECT_EQ(v.tag, c.tag);
        if (c.tag == T::Bool) {
            EXPECT_EQ(v.b, c.bits != 0);
        } else {
            // Signed and float results are read through the unsigned member too, which compares
            // their exact bits, not their values.
            EXPECT_EQ(v.u, c.bits);
        }
    }
}
