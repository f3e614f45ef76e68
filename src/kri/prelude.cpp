// The GLSL text of a program's stages: the prelude that maps the portable names techniques use
// (subgroup operations, half floats, one macro per uniform and storage buffer) onto what the
// driver offers, then each stage's version line, barriers, work-group size, inputs and outputs.
#include "kri/kri_internal.h"

#include "core/log.h"

#include <algorithm>
#include <set>

namespace kri {

namespace {

// Indexed by Shader_InOut_Kind in write_inouts, so the order here must follow that enum. The
// assertion below compares only the sizes: two swapped rows would still build and would declare
// stage inputs with the wrong GLSL type.
constexpr std::string_view INOUT_NAMES[] = {"int",   "uint",  "float", "ivec2", "ivec3", "ivec4",
                                            "uvec2", "uvec3", "uvec4", "vec2",  "vec3",  "vec4"};
static_assert(std::size(INOUT_NAMES) == usize(Shader_InOut_Kind::Count));
constexpr std::string_view INTERPOLANT_NAMES[] = {"flat", "smooth", "noperspective"};
static_assert(std::size(INTERPOLANT_NAMES) == usize(Interpolant::Count));

// Indexed by Storage_Buffer_Kind. "uvec4" stands twice because two kinds share that GLSL type, so
// code that must tell kinds apart has to compare the enum, as the macro section at the end of the
// prelude does, and not this text.
constexpr std::string_view STORAGE_TYPES[] = {"ivec2", "ivec3", "ivec4", "uvec2", "uvec3",  "uvec4",  "vec2",  "vec3",
                                              "vec4",  "int",   "uint",  "float", "mat4",   "uvec4",  "uint[5]"};
static_assert(std::size(STORAGE_TYPES) == usize(Storage_Buffer_Kind::Count));

struct Image_Format_Row {
    std::string_view qualifier, prefix;
};
// Indexed by Texture_Format. The qualifier goes into the layout of an image uniform; the prefix
// goes straight before the GLSL type name, so an unsigned integer format such as rgba8ui turns an
// image type into its u-prefixed form.
constexpr Image_Format_Row IMAGE_FORMATS[] = {
    {"rgba8", ""},    {"rgba16", ""},  {"rgba8ui", "u"}, {"rgba16ui", "u"}, {"rgba32ui", "u"}, {"rgba16f", ""},
    {"rgba32f", ""},  {"rg8", ""},     {"rg16", ""},     {"rg8ui", "u"},    {"rg16ui", "u"},   {"rg32ui", "u"},
    {"rg16f", ""},    {"rg32f", ""},   {"r8", ""},       {"r16", ""},       {"r8ui", "u"},     {"r16ui", "u"},
    {"r32ui", "u"},   {"r16f", ""},    {"r32f", ""},     {"", ""},          {"r32f", ""},      {"r32f", ""},
};
static_assert(std::size(IMAGE_FORMATS) == usize(Texture_Format::Count));

// Gives the function that turns the unsigned lanes of a uniform slot back into the declared type.
// Floats use uintBitsToFloat because it keeps the bit pattern, where float(x) would convert the
// number. An unlisted kind gets an empty name, so its macro becomes a plain parenthesised read
// such as (u_reg3).
std::string_view conversion_name(Value_Kind kind) {
    switch (kind) {
    case Value_Kind::INT: return "int";
    case Value_Kind::UINT: return "uint";
    case Value_Kind::FLOAT:
    case Value_Kind::VEC2:
    case Value_Kind::VEC3: return "uintBitsToFloat";
    case Value_Kind::IVEC2: return "ivec2";
    case Value_Kind::IVEC3: return "ivec3";
    case Value_Kind::IVEC4: return "ivec4";
    default: return "";
    }
}

// The upper name builds the SUBGROUP_ macros, the pascal name the native subgroup functions, and
// op the statement inside an emulated loop. With function_form, op is called as a function;
// otherwise it is a compound assignment. The bitwise rows have floats off because GLSL defines
// those operators for integers alone.
struct Arithmetic_Row {
    std::string_view name, upper, pascal, op;
    bool integers, floats, function_form;
};
constexpr Arithmetic_Row ARITHMETIC[] = {
    {"add", "ADD", "Add", "+=", true, true, false}, {"mul", "MUL", "Mul", "*=", true, true, false},
    {"min", "MIN", "Min", "min", true, true, true}, {"max", "MAX", "Max", "max", true, true, true},
    {"and", "AND", "And", "&=", true, false, false}, {"or", "OR", "Or", "|=", true, false, false},
    {"xor", "XOR", "Xor", "^=", true, false, false},
};

enum class Variant : u8 { REGULAR, INCLUSIVE, EXCLUSIVE };
struct Variant_Row {
    std::string_view infix, bound;
};
// Indexed by Variant. The infix sits between "SUBGROUP" and the operation, giving SUBGROUP_ADD,
// SUBGROUP_INCLUSIVE_ADD and SUBGROUP_EXCLUSIVE_ADD. The bound decides which invocations count: a
// scan stops at the caller's own number, and the exclusive one leaves the caller out.
constexpr Variant_Row VARIANTS[] = {{"_", "i < SUBGROUP_SIZE"},
                                    {"_INCLUSIVE_", "i <= SUBGROUP_INVOCATION_ID"},
                                    {"_EXCLUSIVE_", "i < SUBGROUP_INVOCATION_ID"}};

// One emulated subgroup operation, accumulated from T(0) over the active invocations.
void polyfill(std::string_view type, std::string_view read, Variant variant, const Arithmetic_Row &row,
              std::string_view scalar, std::string &out) {
    // Traced for ADD in a subgroup of four active invocations holding 3, 1, 4, 1: invocation 2
    // gets 9 from the regular form, 3 + 1 + 4 = 8 from the inclusive scan and 3 + 1 = 4 from the
    // exclusive one.
    const Variant_Row &v = VARIANTS[usize(variant)];
    out += core::format("%s SUBGROUP%s%s(%s value) {\n", type, v.infix, row.upper, type);
    out += core::format("\t%s result = %s(0);\n", type, type);
    out += "\tuvec4 active_invocations = SUBGROUP_BALLOT(true);\n";
    out += "\tfor (uint i = 0; i < SUBGROUP_SIZE; i++) {\n";
    out += "\t\tbool is_active = subgroupBallotBitExtract(active_invocations, i);\n";
    // The scans multiply by a 0 or 1 mask and do not skip the read, so the active invocations run
    // through the same reads in step. A masked value contributes zero, which leaves +, | and ^
    // unchanged. The mask has the scalar type matching the vector, since GLSL multiplies an ivec3
    // by an int but a uvec3 by a uint.
    if (variant != Variant::REGULAR) out += core::format("\t\t%s mask = %s ? 1 : 0;\n", scalar, v.bound);
    // Reading from an inactive invocation gives an undefined value, so such lanes are left out
    // before the read takes place.
    out += "\t\tif (is_active) {\n";
    if (row.function_form) out += core::format("\t\t\tresult = %s(value, %s)", row.op, read);
    else out += core::format("\t\t\tresult %s %s", row.op, read);
    if (variant != Variant::REGULAR) out += " * mask";
    out += ";\n\t\t}\n\t}\n\treturn result;\n}\n\n";
}

// The enum value is the bit position: the feature numbered 3 is tested as (features >> 3) & 1.
// run_directive sets the bits of a section's features by the same numbering.
bool has_feature(u32 features, Shader_Feature f) { return (features >> u32(f)) & 1; }

// The emulated arithmetic path covers only the operations whose accumulation from zero gives
// the subgroup result.
constexpr std::string_view UNEMULATED_OPERATIONS[] = {"SUBGROUP_MUL", "SUBGROUP_MIN", "SUBGROUP_MAX",
                                                      "SUBGROUP_AND", "SUBGROUP_INCLUSIVE_MUL",
                                                      "SUBGROUP_INCLUSIVE_MIN", "SUBGROUP_INCLUSIVE_MAX",
                                                      "SUBGROUP_INCLUSIVE_AND", "SUBGROUP_EXCLUSIVE_MUL",
                                                      "SUBGROUP_EXCLUSIVE_MIN", "SUBGROUP_EXCLUSIVE_MAX",
                                                      "SUBGROUP_EXCLUSIVE_AND"};

}  // namespace

// Returns false when a requested subgroup feature has no path on this driver. The text grows in a
// local string and is moved out at the very end, so a failed call leaves *out empty. The sections
// must keep their order: GLSL wants #extension lines before other code, and later sections use
// macros that earlier ones define.
bool generate_shader_prelude(const GL_Feature_Flags &f, const Program &program, std::string *out) {
    out->clear();
    const u32 features = program.features;
    const bool any_ballot = f.amd_ballot || f.arb_ballot;
    // The order of preference must match the one in the ballot section further down; otherwise the
    // prelude would require one extension and use the built-ins of another.
    const std::string_view ballot_source = f.subgroup_ballot      ? "KHR_shader_subgroup_ballot"
                                           : f.nv_thread_group    ? "NV_shader_thread_group"
                                           : f.amd_ballot         ? "AMD_shader_ballot"
                                           : f.arb_ballot         ? "ARB_shader_ballot"
                                                                  : "";
    std::string text;

    // 1-2. Extensions, each once, in byte order.
    std::set<std::string> extensions;
    // An empty name means that no extension is needed or available, which lets the chains of
    // choices below end in "". The set absorbs repeats: basic and ballot may both ask for
    // NV_shader_thread_group and still yield one line.
    auto add = [&](std::string_view name) {
        if (!name.empty()) extensions.insert(std::string(name));
    };
    if (has_feature(features, Shader_Feature::HALF_FLOAT)) {
        add(f.nv_gpu_shader5 ? "NV_gpu_shader5" : f.amd_half_float ? "AMD_gpu_shader_half_float"
                                                : f.ext_16bit_storage ? "EXT_shader_16bit_storage" : "");
    }
    if (has_feature(features, Shader_Feature::SUBGROUP_BASIC)) {
        add(f.subgroup_basic    ? "KHR_shader_subgroup_basic"
            : f.nv_thread_group ? "NV_shader_thread_group"
            : any_ballot        ? (f.subgroup_ballot ? "KHR_shader_subgroup_ballot"
                                   : f.amd_ballot    ? "AMD_shader_ballot"
                                                     : "ARB_shader_ballot")
                                : "");
    }
    if (has_feature(features, Shader_Feature::SUBGROUP_VOTE)) {
        // The same three choices in the same order come back where the vote macros are written, so
        // the two places must change together.
        add(f.subgroup_vote ? "KHR_shader_subgroup_vote" : f.nv_gpu_shader5 ? "NV_gpu_shader5"
                            : f.arb_group_vote ? "ARB_shader_group_vote" : "");
    }
    if (has_feature(features, Shader_Feature::SUBGROUP_BALLOT)) add(ballot_source);
    if (has_feature(features, Shader_Feature::SUBGROUP_SHUFFLE)) {
        if (f.subgroup_shuffle) add("KHR_shader_subgroup_shuffle");
        else if (f.arb_ballot) {
            add("ARB_shader_ballot");
            add("ARB_gpu_shader_int64");  // the shuffle emulation works on 64-bit masks
        }
    }
    if (has_feature(features, Shader_Feature::SUBGROUP_ARITHMETIC)) {
        if (f.subgroup_arithmetic) {
            add("KHR_shader_subgroup_arithmetic");
        } else if (f.nv_thread_shuffle) {
            // The emulated reductions call SUBGROUP_BALLOT to find the active invocations, so the
            // ballot extension is required beside the one that provides the reads.
            add("NV_shader_thread_shuffle");
            add(ballot_source);
        } else if (any_ballot) {
            add("ARB_gpu_shader_int64");
            add(ballot_source);
        }
    }
    for (const std::string &name : extensions) text += core::format("#extension GL_%s : require\n", name);

    // 3. Viewports from any stage.
    if (has_feature(features, Shader_Feature::MULTIPLE_VIEWPORTS))
        text += "#extension GL_ARB_shader_viewport_layer_array : require\n";

    // 4. Half floats, native or packed into unsigned integers.
    if (has_feature(features, Shader_Feature::HALF_FLOAT)) {
        // The same three flags choose the extension above, so f16vec4 and its relatives exist as
        // real types in this branch. Both branches define the same helper names, which keeps
        // technique source independent of the driver.
        if (f.nv_gpu_shader5 || f.amd_half_float || f.ext_16bit_storage) {
            text += "f16vec4   vec4_to_f16vec4(vec4 v)     { return f16vec4(v); }\n"
                    "f16vec3   vec3_to_f16vec3(vec3 v)     { return f16vec3(v); }\n"
                    "f16vec2   vec2_to_f16vec2(vec2 v)     { return f16vec2(v); }\n"
                    "float16_t float_to_float16_t(float v) { return float16_t(v); }\n"
                    "vec4  f16vec4_to_vec4(f16vec4 v)      { return vec4(v); }\n"
                    "vec3  f16vec3_to_vec3(f16vec3 v)      { return vec3(v); }\n"
                    "vec2  f16vec2_to_vec2(f16vec2 v)      { return vec2(v); }\n"
                    "float float16_t_to_float(float16_t v) { return float(v); }\n";
        } else {
            // The defines must precede the helpers, whose signatures they rewrite. Two halves
            // share a uint, the first in the low 16 bits: vec2(1.0, -2.0) packs to 0xC0003C00. A
            // three-part value pads its second uint with 0.0, and a single half stays a full
            // float. A direct f16vec2(v) would turn into uint(v) here and pack nothing, so source
            // has to go through the helpers.
            text += "#define f16vec4   uvec2\n#define f16vec3   uvec2\n#define f16vec2   uint\n#define float16_t float\n"
                    "f16vec4   vec4_to_f16vec4(vec4 v)     { return uvec2(packHalf2x16(v.xy), packHalf2x16(v.zw)); }\n"
                    "f16vec3   vec3_to_f16vec3(vec3 v)     { return uvec2(packHalf2x16(v.xy), packHalf2x16(vec2(v.z, 0.0))); }\n"
                    "f16vec2   vec2_to_f16vec2(vec2 v)     { return packHalf2x16(vec2(v.xy)); }\n"
                    "float16_t float_to_float16_t(float v) { return v; }\n"
                    "vec4  f16vec4_to_vec4(f16vec4 v)      { return vec4(unpackHalf2x16(v.x), unpackHalf2x16(v.y)); }\n"
                    "vec3  f16vec3_to_vec3(f16vec3 v)      { return vec3(unpackHalf2x16(v.x), unpackHalf2x16(v.y).x); }\n"
                    "vec2  f16vec2_to_vec2(f16vec2 v)      { return unpackHalf2x16(v); }\n"
                    "float float16_t_to_float(float16_t v) { return v; }\n";
        }
    }

    // 5. Subgroup figures.
    if (has_feature(features, Shader_Feature::SUBGROUP_BASIC)) {
        if (f.subgroup_basic) {
            text += "#define SUBGROUP_COUNT         gl_NumSubgroups\n#define SUBGROUP_ID            gl_SubgroupID\n"
                    "#define SUBGROUP_SIZE          gl_SubgroupSize\n#define SUBGROUP_INVOCATION_ID gl_SubgroupInvocationID\n";
        } else if (f.nv_thread_group) {
            // There is no built-in for the number of subgroups here, so it is worked out from the
            // work group: 8 x 8 x 1 invocations with a warp size of 32 give 2. gl_WorkGroupSize
            // exists in compute stages, so the macro can be expanded only there.
            text += "#define SUBGROUP_COUNT         ((gl_WorkGroupSize.x * gl_WorkGroupSize.y * gl_WorkGroupSize.z) / gl_WarpSizeNV)\n"
                    "#define SUBGROUP_ID            gl_WarpIDNV\n#define SUBGROUP_SIZE          gl_WarpSizeNV\n"
                    "#define SUBGROUP_INVOCATION_ID gl_ThreadInWarpNV\n";
        } else if (any_ballot) {
            // The subgroup number is derived as well: local invocation 70 with a subgroup size of
            // 32 falls into subgroup 2. This relies on consecutive local indices sharing a
            // subgroup.
            text += "#define SUBGROUP_COUNT         ((gl_WorkGroupSize.x * gl_WorkGroupSize.y * gl_WorkGroupSize.z) / gl_SubGroupSizeARB)\n"
                    "#define SUBGROUP_ID            (gl_LocalInvocationIndex / gl_SubGroupSizeARB)\n"
                    "#define SUBGROUP_SIZE          gl_SubGroupSizeARB\n#define SUBGROUP_INVOCATION_ID gl_SubGroupInvocationARB\n";
        } else {
            return false;
        }
    }
    // 6. Votes.
    if (has_feature(features, Shader_Feature::SUBGROUP_VOTE)) {
        if (f.subgroup_vote) text += "#define SUBGROUP_ANY(value) subgroupAny(value)\n#define SUBGROUP_ALL(value) subgroupAll(value)\n";
        else if (f.nv_gpu_shader5) text += "#define SUBGROUP_ANY(value) anyThreadsNV(value)\n#define SUBGROUP_ALL(value) allThreadsNV(value)\n";
        else if (f.arb_group_vote) text += "#define SUBGROUP_ANY(value) anyInvocationARB(value)\n#define SUBGROUP_ALL(value) allInvocationsARB(value)\n";
        else return false;
    }
    // 7. Ballots, once for either feature.
    if (has_feature(features, Shader_Feature::SUBGROUP_BALLOT) || has_feature(features, Shader_Feature::SUBGROUP_ARITHMETIC)) {
        // Arithmetic needs this section too, because the emulated loops below call
        // SUBGROUP_BALLOT. As a result a program that asks for arithmetic is refused when the
        // driver has no ballot path, even if it has native reductions.
        if (f.subgroup_ballot) {
            text += "#define SUBGROUP_EQ_MASK gl_SubgroupEqMask\n#define SUBGROUP_GE_MASK gl_SubgroupGeMask\n"
                    "#define SUBGROUP_GT_MASK gl_SubgroupGtMask\n#define SUBGROUP_LE_MASK gl_SubgroupLeMask\n"
                    "#define SUBGROUP_LT_MASK gl_SubgroupLtMask\n#define SUBGROUP_BALLOT  subgroupBallot\n";
        } else if (f.nv_thread_group) {
            for (std::string_view m : {"EQ", "GE", "GT", "LE", "LT"}) {
                // The built-in names use a capital followed by a small letter: "GE" becomes "Ge"
                // and gives gl_ThreadGeMaskNV. These masks are 32 bits wide, so they fill the
                // first component of the uvec4 and the rest is zero.
                std::string pascal = core::format("%c%c", m[0], char(m[1] - 'A' + 'a'));
                text += core::format("#define SUBGROUP_%s_MASK   uvec4(gl_Thread%sMaskNV, 0u, 0u, 0u)\n", m, pascal);
            }
            text += "#define SUBGROUP_BALLOT(v) uvec4(ballotThreadNV(v), 0u, 0u, 0u)\n";
        } else if (any_ballot) {
            for (std::string_view m : {"EQ", "GE", "GT", "LE", "LT"}) {
                std::string pascal = core::format("%c%c", m[0], char(m[1] - 'A' + 'a'));
                // These masks have 64 bits. unpackUint2x32 puts the low half in the first
                // component and the high half in the second, which is the layout
                // subgroupBallotBitExtract expects.
                text += core::format("#define SUBGROUP_%s_MASK   uvec4(unpackUint2x32(gl_SubGroup%sMaskARB), 0u, 0u)\n", m, pascal);
            }
            text += "#define SUBGROUP_BALLOT(v) uvec4(unpackUint2x32(ballotARB(v)),         0u, 0u)\n";
        } else {
            return false;
        }
    }
    // 8. Reductions and scans, native or emulated.
    if (has_feature(features, Shader_Feature::SUBGROUP_ARITHMETIC)) {
        // KHR_shader_subgroup_ballot brings its own function of this name, so a substitute is
        // written just for drivers without it. For index 37 it looks at component 37 >> 5 = 1 and
        // bit 37 & 31 = 5.
        if (!f.subgroup_ballot) {
            text += "bool subgroupBallotBitExtract(uvec4 value, uint index) {\n"
                    "  uint shifted = value[index >> 5u] >> (index & 0x1fu);\n"
                    "  return (shifted & 1u) != 0u;\n}\n\n";
        }
        // This text is pasted into the emulated loop, so it may use that function's own names
        // value and i. NV shuffles come before ballots, as in the choice of extensions above;
        // empty means there is no way to read another invocation.
        std::string_view read = f.nv_thread_shuffle ? "shuffleNV(value, i, SUBGROUP_SIZE)"
                                : any_ballot         ? "readInvocationARB(value, i)"
                                                     : "";
        if (!f.subgroup_arithmetic) {
            if (read.empty()) return false;
            // Refusing here names the operation in the log instead of leaving a shader compile
            // error about an unknown function. The search is plain text for the name followed by
            // "(", so a mention inside a comment counts too. "SUBGROUP_MUL(" does not occur within
            // "SUBGROUP_INCLUSIVE_MUL(", which is why the scans have entries of their own.
            for (const Shader &s : program.shaders) {
                for (std::string_view name : UNEMULATED_OPERATIONS) {
                    if (s.source.find(std::string(name) + "(") == std::string::npos) continue;
                    core::log_error("%s has no emulation on this driver; only add, or and xor do", name);
                    return false;
                }
            }
        }
        for (const Arithmetic_Row &row : ARITHMETIC) {
            if (f.subgroup_arithmetic) {
                text += core::format("#define SUBGROUP_%s(value)           subgroup%s(value)\n", row.upper, row.pascal);
                text += core::format("#define SUBGROUP_INCLUSIVE_%s(value) subgroupInclusive%s(value)\n", row.upper, row.pascal);
                text += core::format("#define SUBGROUP_EXCLUSIVE_%s(value) subgroupExclusive%s(value)\n", row.upper, row.pascal);
                continue;
            }
            // Must agree with UNEMULATED_OPERATIONS: an operation that is skipped here but missing
            // there would pass the check and then be undefined in the shader. The three that
            // remain give 84 overloads: 36 for add, and 24 each for or and xor, which have no
            // float forms.
            if (row.name != "add" && row.name != "or" && row.name != "xor") continue;
            for (Variant v : {Variant::REGULAR, Variant::INCLUSIVE, Variant::EXCLUSIVE}) {
                if (row.integers) {
                    for (std::string_view t : {"int", "ivec2", "ivec3", "ivec4"}) polyfill(t, read, v, row, "int", text);
                    for (std::string_view t : {"uint", "uvec2", "uvec3", "uvec4"}) polyfill(t, read, v, row, "uint", text);
                }
                if (row.floats) {
                    for (std::string_view t : {"float", "vec2", "vec3", "vec4"}) polyfill(t, read, v, row, "float", text);
                }
            }
        }
    }
    // 9. Shuffles.
    if (has_feature(features, Shader_Feature::SUBGROUP_SHUFFLE)) {
        if (f.subgroup_shuffle) {
            text += "#define SUBGROUP_SHUFFLE subgroupShuffle\n#define SUBGROUP_BROADCAST subgroupBroadcast\n";
        } else if (f.arb_ballot) {
            // readInvocationARB needs the same index across the subgroup, but a shuffle may ask
            // for a different one in each invocation. So the 64 possible lanes are read with
            // constant indices first, and the wanted copy is picked afterwards. Overloads exist
            // for uint and ivec3 alone.
            for (std::string_view t : {"uint", "ivec3"}) {
                text += core::format("%s SUBGROUP_SHUFFLE(%s value, uint index) {\n", t, t);
                text += "\tuint64_t mask = ballotARB(true);\n";
                for (int k = 0; k < 64; ++k) text += core::format("\t%s src_value%d = readInvocationARB(value, %du);\n", t, k, k);
                for (int k = 0; k < 64; ++k)
                    text += core::format("\tif ((mask & (uint64_t(1u) << uint64_t(%du))) != 0u && index == %du) return src_value%d;\n", k, k, k);
                // Reached when the index is 64 or more, or names an inactive invocation; the
                // caller then gets zero.
                text += core::format("\treturn %s(0);\n}\n", t);
            }
            // A broadcast uses one index for the whole subgroup, so the built-in can serve it
            // directly.
            text += "#define SUBGROUP_BROADCAST readInvocationARB\n";
        } else {
            return false;
        }
    }

    // 10. One uniform per slot.
    const auto &slots = program.instance.slots;
    // The position in slots is both the uniform location and the number in u_reg, and the macros
    // below refer to it through u.slot. Reordering the slots without updating the uniforms would
    // make them read each other's values.
    for (usize i = 0; i < slots.size(); ++i) {
        const Uniform_Type &t = slots[i].type;
        if (is_image(t.kind) && t.has_format) {
            text += core::format("layout(location = %d, %s) ", i, IMAGE_FORMATS[usize(t.format)].qualifier);
            if (t.access.memory & MEMORY_RESTRICT) text += "restrict ";
            if (t.access.memory & MEMORY_VOLATILE) text += "volatile ";
        } else {
            text += core::format("layout(location = %d) ", i);
        }
        if (t.has_access) {
            // Another access value adds no qualifier, which in GLSL leaves the image open to both
            // loads and stores.
            if (t.access.access == VALUE_READ) text += "readonly ";
            else if (t.access.access == VALUE_WRITE) text += "writeonly ";
        }
        text += "uniform ";
        if (t.has_format) text += IMAGE_FORMATS[usize(t.format)].prefix;
        text += value_kind_info(t.kind).glsl;
        text += core::format(" u_reg%d;\n", i);
    }
    // 11. One macro per active uniform, reading its part of the slot.
    for (const Uniform &u : program.instance.uniforms) {
        // A negative slot marks a uniform that takes no part in this instance. It gets no macro,
        // so its name stays undefined in the stage source.
        if (u.slot < 0) continue;
        const Uniform_Type &slot = slots[u.slot].type;
        i64 bits = value_kind_info(u.type.kind).bits;
        // A uniform as wide as its slot takes the whole register. With nopack the register is read
        // as it stands; otherwise it is converted, so a float in slot 2 reads as
        // uintBitsToFloat(u_reg2).
        if (bits == value_kind_info(slot.kind).bits) {
            if (u.type.nopack) text += core::format("#define %s (u_reg%d)\n", u.name, u.slot);
            else text += core::format("#define %s %s(u_reg%d)\n", u.name, conversion_name(u.type.kind), u.slot);
        } else if (u.type.kind == Value_Kind::BOOL) {
            // Booleans take one bit each, and the offset counts bits. Offset 37 in a vector slot
            // is component 37 / 32 = 1 and bit 37 % 32 = 5, giving (u_reg0.y & (1u << 5u)). A
            // scalar slot cannot be swizzled, so it gets the form without a component.
            if (value_kind_info(slot.kind).flags & VALUE_SCALAR)
                text += core::format("#define %s bool((u_reg%d & (1u << %du)) != 0)\n", u.name, u.slot, u.offset % 32);
            else
                text += core::format("#define %s bool((u_reg%d.%c & (1u << %du)) != 0)\n", u.name, u.slot,
                                     "xyzw"[u.offset / 32], u.offset % 32);
        } else {
            // Other packed values occupy whole 32-bit lanes, so offset and width must be multiples
            // of 32. An ivec2 at offset 32 takes substr(1, 2), and its macro reads
            // ivec2(u_reg3.yz).
            std::string_view lanes = std::string_view("xyzw").substr(usize(u.offset / 32), usize(bits / 32));
            text += core::format("#define %s %s(u_reg%d.%s)\n", u.name, conversion_name(u.type.kind), u.slot, lanes);
        }
    }
    // 12-13. Storage buffers at their bindings, and their macros.
    for (const Storage_Buffer &b : program.storage_buffers) {
        // The binding number names both the block and its member, so two buffers of one program
        // must not share a binding. Length -1 makes a run-time sized array, a positive length a
        // fixed one, and 0 a single value without brackets.
        text += core::format("layout(std430, binding = %d) buffer buffer_%d { %s", b.binding, b.binding,
                             STORAGE_TYPES[usize(b.kind)]);
        if (b.length == -1) text += "[]";
        else if (b.length > 0) text += core::format("[%d]", b.length);
        text += core::format(" b_reg%d; };\n", b.binding);
    }
    for (const Storage_Buffer &b : program.storage_buffers) {
        // An indirect dispatch takes three work-group counts, so the macro shows just those lanes
        // of the element.
        std::string_view tail = b.kind == Storage_Buffer_Kind::COMPUTE_INDIRECT ? ".xyz" : "";
        // A single value is used by its bare name, while an array is used like a call: b_items(i +
        // 1) on binding 3 becomes b_reg3[(i + 1)]. The inner parentheses keep the index expression
        // together.
        if (b.length == 0) text += core::format("#define %s b_reg%d%s\n", b.name, b.binding, tail);
        else text += core::format("#define %s(index) b_reg%d[(index)]%s\n", b.name, b.binding, tail);
    }
    *out = std::move(text);
    return true;
}

void write_inouts(std::string &out, const Shader_Table &table, bool inputs) {
    std::vector<const Shader_Entry *> entries;
    // The shift gives one bit per table entry, so the table may hold no more than 32 entries. The
    // entries lie in table order, hence the sort by index afterwards, which makes the declarations
    // come out by location.
    for (u32 i = 0; i < SHADER_TABLE_SIZE; ++i)
        if (table.occupied & (1u << i)) entries.push_back(&table.entries[i]);
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Shader_Entry *a, const Shader_Entry *b) { return a->index < b->index; });
    for (const Shader_Entry *e : entries) {
        // Stages are joined by location, so a vertex output and the fragment input that reads it
        // need the same index. A finished line looks like "layout(location = 0) in smooth vec3
        // vs_normal;".
        out += core::format("layout(location = %d) %s ", e->index, inputs ? "in" : "out");
        if (e->has_interpolant) out += core::format("%s ", INTERPOLANT_NAMES[usize(e->interpolant)]);
        out += core::format("%s %s;\n", INOUT_NAMES[usize(e->kind)], e->name);
    }
}

// The order is fixed by GLSL: #version must come first, the prelude's #extension lines next, and
// the declarations before the source that uses them.
std::string assemble_stage(std::string_view prelude, const Shader &shader) {
    std::string text = "#version 460 core\n";
    text += prelude;
    // The variants with a memory barrier first make writes visible and then wait for the other
    // invocations. They expand to two statements, so under an if they need braces. Technique
    // source has to use these macros because the preprocessor rejects the raw calls.
    text += "#define SYNC()        barrier()\n"
            "#define SYNC_SHARED() memoryBarrierShared(); barrier()\n"
            "#define SYNC_GLOBAL() memoryBarrier();       barrier()\n"
            "#define SYNC_GROUP()  groupMemoryBarrier();  barrier()\n"
            "#define SYNC_IMAGE()  memoryBarrierImage();  barrier()\n"
            "#define SYNC_BUFFER() memoryBarrierBuffer(); barrier()\n";
    // Other stages reject a work-group size, so the layout line is written for compute alone.
    if (shader.kind == Shader_Kind::COMPUTE) {
        const u32 *l = shader.local_size;
        text += core::format("layout(local_size_x = %v, local_size_y = %v, local_size_z = %v) in;\n", l[0], l[1], l[2]);
    }
    write_inouts(text, shader.inputs, true);
    write_inouts(text, shader.outputs, false);
    text += shader.source;
    return text;
}

}  // namespace kri
