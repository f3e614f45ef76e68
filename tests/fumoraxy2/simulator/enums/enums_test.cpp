/*
 * Checks the enumeration tables and the list of shader constants on the CPU alone. One test turns
 * every entry of the types list into a row of function pointers and runs a single shared check
 * over them, which proves each table consistent with itself. Two others compare sizes, counts and
 * sample values with numbers written out by hand, so a reordered or dropped enumerator fails even
 * where the tables still agree among themselves. The shader half leads each mirrored constant back
 * to its enumeration row by name, then compares the include on disk with freshly built text.
 */
#include "fumoraxy2/simulator/enums/enums.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <type_traits>

namespace fumoraxy_simulator {
namespace {

// What the name-table check needs of one enumeration, through its typed procedures: the
// checks are compiled once and walked for every enumeration, not once per enumeration.
struct Enum_Ops {
    // Points at the table that `enum_info<E>()` returns. The check compares this address with what
    // `find_enum` yields, so it must not point at a copy.
    const Enum_Info *info;
    // This and the next three fields come by way of the type E and not through `info`, so the
    // check compares two routes to the same fact.
    std::string_view type_name;
    core::usize count;
    core::usize size;
    bool is_signed;
    // Values travel as i64 so that one signature serves every underlying type; the cast to E
    // happens inside the lambda.
    std::string_view (*name)(core::i64 value);
    // `*value` is the enumeration's value on the way in and out, left as it was on failure.
    bool (*from_name)(std::string_view name, core::i64 *value);
    bool (*from_number)(core::i64 number, core::i64 *value);
    void (*format)(std::string &out, core::i64 value);
};

// The lambdas below capture nothing, which is what lets them convert to the plain function
// pointers of Enum_Ops; a capture would not compile.
template <Settings_Enum E>
Enum_Ops enum_ops() {
    // Positional, so the order must follow the fields of Enum_Ops. Count and size have the same
    // type: swapped, they would still compile and fail only in the checks.
    return {
        &enum_info<E>(),
        Enum_Traits<E>::type_name,
        enum_count<E>(),
        sizeof(E),
        std::is_signed_v<std::underlying_type_t<E>>,
        [](core::i64 value) { return enum_name(E(value)); },
        [](std::string_view name, core::i64 *value) {
            // Seeded from the caller's number, so a lookup that leaves `e` alone hands the same
            // number back. This holds only for numbers that fit E: with one unsigned byte, 300
            // would come back as 44.
            E e = E(*value);
            const bool found = enum_from_name(name, &e);
            *value = core::i64(e);
            return found;
        },
        [](core::i64 number, core::i64 *value) {
            E e = E(*value);
            const bool found = enum_from_number(number, &e);
            *value = core::i64(e);
            return found;
        },
        [](std::string &out, core::i64 value) { format_value(out, E(value)); },
    };
}

// Takes each row through value to name, name to value, number to value and value to text, then
// offers input that matches no row. A failed ASSERT leaves this function only, so the caller still
// goes on to the next enumeration.
void check_name_table(const Enum_Ops &e) {
    const Enum_Info &info = *e.info;
    SCOPED_TRACE(std::string(info.name));
    EXPECT_EQ(info.name, e.type_name);
    // Compares addresses, not contents. Two enumerations registered under one name would fail here
    // for at least one of them.
    EXPECT_EQ(find_enum(info.name), &info);
    EXPECT_EQ(info.size, e.size);
    EXPECT_EQ(info.is_signed, e.is_signed);
    // Both counts must hold before going on: an empty table would skip the loop and leave
    // `values[0]` further down without a row to read.
    ASSERT_GT(e.count, 0u);
    ASSERT_EQ(e.count, info.values.size());

    for (core::usize i = 0; i < info.values.size(); i++) {
        const Enum_Value &row = info.values[i];
        // Values are their declaration positions; labels keyed by value rely on it.
        EXPECT_EQ(row.value, core::i64(i)) << row.name;
        EXPECT_EQ(e.name(row.value), row.name);
        // Starts from a number that no row has, so a lookup that reports success without storing
        // anything is caught below. With 5 values, 0 to 4, the start is 5.
        core::i64 back = core::i64(e.count);
        EXPECT_TRUE(e.from_name(row.name, &back)) << row.name;
        EXPECT_EQ(back, row.value) << row.name;
        core::i64 from_number = core::i64(e.count);
        EXPECT_TRUE(e.from_number(row.value, &from_number));
        EXPECT_EQ(from_number, row.value);
        std::string text;
        e.format(text, row.value);
        EXPECT_EQ(text, row.name);
    }

    // Numbers and names that are no value of E.
    const core::i64 past = core::i64(e.count);
    // The first number after the last row, since rows count up from 0 without gaps. It has to
    // survive the cast to E: 27 fits a byte, whereas a byte enumeration with all 256 values would
    // wrap to 0 and find a row.
    const core::i64 outside = past;
    EXPECT_EQ(e.name(outside), "");
    std::string text;
    e.format(text, outside);
    // An unknown value is written as the type name with its number in brackets: Quality_Level has
    // 5 values, so its text is Quality_Level(5).
    EXPECT_EQ(text, std::string(info.name) + "(" + std::to_string(past) + ")");
    core::i64 untouched = 0;
    EXPECT_FALSE(e.from_number(past, &untouched));
    // Covers the other end of the range. Narrowed to an unsigned byte, -1 would be 255, so the
    // refusal has to work on the full number.
    EXPECT_FALSE(e.from_number(-1, &untouched));
    const std::string first(info.values[0].name);
    std::string lower = first;
    // The cast matters because `tolower` is undefined for negative arguments, which a signed char
    // can hold.
    for (char &c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
    // The empty name, a space on either side and a longer name that begins with a valid one:
    // together they rule out trimming and matching by prefix.
    const std::string wrong[] = {"", first + " ", " " + first, first + "_"};
    for (const std::string &name : wrong) {
        untouched = outside;
        EXPECT_FALSE(e.from_name(name, &untouched)) << '"' << name << '"';
        EXPECT_EQ(untouched, outside) << "left as it was";
    }
    // A name without capitals, built like `_32`, equals its lower-case form and would rightly be
    // found, so it is left out.
    if (lower != first) {
        EXPECT_FALSE(e.from_name(lower, &untouched)) << "names are matched letter for letter";
    }
}

TEST(Settings_Enums, every_name_table_round_trips) {
    // The list is included with FUMO_ENUM expanding to one call and its comma, so an enumeration
    // added there is checked here without an edit.
    const Enum_Ops every[] = {
#define FUMO_ENUM(name, storage) enum_ops<name>(),
#include "fumoraxy2/simulator/enums/types_enums.def"
    };
    for (const Enum_Ops &e : every) check_name_table(e);
}

TEST(Settings_Enums, every_enumeration_is_one_unsigned_byte_except_render_layer) {
    // A total kept by hand: a change to the list fails here until this number follows it.
    EXPECT_EQ(std::size(enum_infos), 98u);
    for (const Enum_Info &info : enum_infos) {
        // Pins the absolute size. In the name check a type whose storage grew would still agree
        // with its own `sizeof`.
        EXPECT_EQ(info.size, info.name == "Render_Layer" ? 4u : 1u) << info.name;
        EXPECT_FALSE(info.is_signed) << info.name;
    }
    static_assert(sizeof(Render_Layer) == 4);
    static_assert(sizeof(Capture_Type) == 1);
    // `find_enum` answers null for a name it does not hold; the line below differs from a real
    // name only in its case.
    EXPECT_EQ(find_enum("Driver_Render_Mode"), nullptr);
    EXPECT_EQ(find_enum("render_layer"), nullptr);
}

// A sample of every group, written out here, with the odd spellings kept.
TEST(Settings_Enums, sample_values_and_counts) {
    struct Case {
        const char *enumeration;
        const char *value;
        core::i64 number;
        core::usize count;  // values of the enumeration
    };
    // A row whose number is count - 1, such as Capture_Type::Shapes_Alpha at 26 of 27, pins the
    // end of its enumeration: an enumerator inserted anywhere before it fails both by number and
    // by count.
    const Case cases[] = {
        // quality, units and axes
        {"Quality_Level", "Custom", 4, 5},
        {"Master_Scale", "X_1", 4, 9},
        {"Master_Scale", "X_0_0001", 0, 9},
        {"Length_Units", "Meters", 4, 5},
        {"Axis_Conversion_Type", "Y_Up_To_Z_Up", 1, 2},
        {"CoordinateSystem", "Z_Up_Right_Handed", 3, 4},
        // simulation
        {"Simulation_Mode", "Colored_Smoke", 1, 2},
        {"Advection_Accuracy", "Fourth_Order", 2, 3},
        {"Upscaler_Setting", "X4", 3, 4},
        {"Bounds_Type", "Hard_Both", 3, 4},
        {"Simulation_Looping_Mode", "Repeat_Simulation", 2, 3},
        {"Blending_Curve", "Quintic", 5, 6},
        {"Mask_Shape", "Cylinder", 2, 3},
        // shapes and emitters
        {"Emit_Type", "RT_Voxelized_Mesh", 16, 18},
        {"Emit_Type", "Particle_System_Impact", 17, 18},
        {"Primitive_Emit_Type", "Spiral", 12, 13},
        {"Blend_Type", "Morph", 7, 8},
        {"Warp_Type", "Kifs", 3, 4},
        {"Burst_Shape_Type", "Hollow_Sphere", 3, 5},
        {"Burst_Distribution_Shape", "Box_Evenly_distributed_on_Y", 2, 6},
        {"Burst_Size_Distribution_Type", "Evenly_distributed", 0, 10},
        {"Burst_Trigger_Order", "Simultaneous", 10, 11},
        {"Component_Emission_Type", "Add_Clamped", 2, 4},
        {"Bitmap_Mask_Channels_Extended", "Texture_V", 6, 7},
        {"UVW_Coordinates_Type", "Flow_style_UVW", 0, 2},
        // forces and vorticles
        {"Force_Blend_Type", "Cross", 3, 4},
        {"Falloff_Type", "Custom", 4, 5},
        {"Vorticles_Position_Type", "FillVolume", 0, 5},
        {"Vorticles_Orientation_Type", "PointToCenter", 2, 4},
        {"Vorticles_Min_Max_Use", "RampDownUp", 4, 5},
        // particles
        {"Main_Rendering_Mode", "Hybrid_Experimental", 3, 4},
        {"Particle_Render_Type", "Velocity_Aligned", 2, 4},
        {"Particle_Blur_Type", "Assymmetric", 2, 4},
        {"Particle_Blur_Type", "Reverse_Assymmetric", 3, 4},
        {"Particle_OOB_Type", "Bounce", 3, 4},
        {"Particle_Emission_Type", "From_Polygons", 8, 16},
        {"Particle_Emission_Type", "Rounded_Cone", 15, 16},
        {"Particle_Initial_Temperature_Type", "Uniform_Temperature", 0, 8},
        {"Particle_Color_Filter_Type", "Modulation_Over_Speed", 3, 4},
        {"Particles_Collision_Type", "Kill_and_Generate_Impacts", 2, 5},
        {"Particles_Trail_Folding", "_32", 5, 6},
        {"Particles_Trail_Size", "_1024", 9, 10},
        {"Particles_Initial_Speed_Type", "Velocity_Range", 0, 3},
        {"Particles_Initial_Position_Type", "Sphere", 2, 3},
        // shading
        {"Flames_Coloring_Type", "Exposed_Color_Gradient", 2, 3},
        {"GradientMapMode", "Temperature", 1, 2},
        {"Light_Mode", "Point", 1, 2},
        // masking, modulation, volume post-process
        {"Masking_Source_Elements_Combustion", "Masking_shapes_SDF", 16, 18},
        {"Modulation_Source_Elements_Combustion", "Constant", 17, 18},
        {"Modulation_Target_Elements_Combustion", "All_Components", 5, 6},
        {"Modulation_Operator_Combustion", "Multiply", 4, 5},
        {"Modulation_Elements_colored", "ColorB", 3, 4},
        {"MotionBlur_Style", "Maximum", 3, 4},
        // rendering and image post-process
        {"Rendering_Style", "Chromatic_abberation", 3, 10},
        {"Rendering_Style", "Colored_thin_strokes", 6, 10},
        {"Color_Remap_Dither_type", "Cross_Hatch", 7, 9},
        {"Swizzle_Components", "BGR", 5, 6},
        {"Tonemapping_Mode", "ACES_fitted", 9, 10},
        {"SDF_Aa_Mode", "FXAA", 1, 2},
        {"Draw_Mode", "No_Render", 3, 4},
        {"Lock_Mode", "Lock_Pivot", 3, 4},
        // ground and sky
        {"Ground_Style", "Uniform_Color", 4, 5},
        {"Background_Style", "Atmosphere", 2, 4},
        // capture and export
        {"Capture_Type", "Shapes_Alpha", 26, 27},
        {"Capture_Type", "Sixpoint_Normal_Map", 13, 27},
        {"Render_Layer", "Smoke_mask", 18, 26},
        {"Render_Layer", "Shapes_Shadow_RGB", 25, 26},
        {"Emissive_Alpha_Mode", "Luminance", 2, 3},
        {"Shape_Rendering_Mode", "Holdout", 4, 5},
        {"Export_Component_Mode", "RGBA", 3, 4},
        {"VDB_Grid_Class", "Staggered", 3, 4},
        // visualisation and the records
        {"Vector_Grid_Vis_Mode", "_2D_Grid", 1, 2},
        {"Vector_Grid_Vis_Arrow_Color", "Heatmap", 2, 3},
        {"Debug_Slice_Axis", "Z", 2, 3},
        {"Projection_Iteration_Type", "Vertex", 1, 2},
        {"Model_Mask_Mode", "Bones", 1, 2},
    };
    for (const Case &c : cases) {
        const Enum_Info *info = find_enum(c.enumeration);
        // The pointer is dereferenced next, so a miss has to stop here. In a test body this ends
        // the whole test, and later cases are not tried.
        ASSERT_NE(info, nullptr) << c.enumeration;
        EXPECT_EQ(info->values.size(), c.count) << c.enumeration;
        const Enum_Value *row = find_enum_value(*info, c.value);
        ASSERT_NE(row, nullptr) << c.enumeration << "::" << c.value;
        EXPECT_EQ(row->value, c.number) << c.enumeration << "::" << c.value;
    }
    // The typed forms agree with the tables.
    EXPECT_EQ(core::i64(Particle_Blur_Type::Assymmetric), 2);
    EXPECT_EQ(enum_name(Render_Layer::Shapes_Shadow_RGB), "Shapes_Shadow_RGB");
    EXPECT_EQ(enum_name(Particles_Trail_Size::_1024), "_1024");
}

// Narrower than GLSL itself, which also allows lower case: the constants are upper-case macros.
// `_32` passes, `32` fails on its leading digit.
bool is_glsl_identifier(std::string_view s) {
    // The empty test comes first because `s[0]` needs at least one character.
    if (s.empty() || (s[0] >= '0' && s[0] <= '9')) return false;
    for (char c : s)
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
    return true;
}

TEST(Shader_Constants, mirrors_cover_their_enumerations_and_names_are_unique) {
    std::set<std::string_view> names;
    // (enumeration, offset) -> value names covered
    std::map<std::pair<std::string_view, core::i32>, std::set<std::string_view>> groups;
    int constants = 0, skipped = 0;
    for (const Shader_Constant &c : shader_constants) {
        if (c.kind == Shader_Constant_Kind::Heading) {
            EXPECT_FALSE(c.name.empty());
            continue;
        }
        // A skipped row defines no constant, so its name is neither checked nor entered; it still
        // counts as covered further down.
        if (c.kind != Shader_Constant_Kind::Skipped) {
            constants++;
            EXPECT_TRUE(is_glsl_identifier(c.name)) << c.name;
            EXPECT_TRUE(names.insert(c.name).second) << "defined twice: " << c.name;
        }
        if (c.kind == Shader_Constant_Kind::Own) continue;
        skipped += c.kind == Shader_Constant_Kind::Skipped;
        const Enum_Info *info = find_enum(c.mirror_enum);
        ASSERT_NE(info, nullptr) << c.mirror_enum;
        const Enum_Value *row = find_enum_value(*info, c.mirror_value);
        ASSERT_NE(row, nullptr) << c.mirror_enum << "::" << c.mirror_value;
        if (c.kind == Shader_Constant_Kind::Mirror) {
            // The offset shifts a whole enumeration: at offset 200 the row with value 7 must have
            // the constant 207.
            EXPECT_EQ(c.value, c.offset + row->value) << c.name;
        }
        // The offset belongs to the key because one enumeration can be mirrored at several
        // offsets, and each copy has to be complete by itself.
        auto &covered = groups[std::make_pair(c.mirror_enum, c.offset)];
        EXPECT_TRUE(covered.insert(c.mirror_value).second)
            << c.mirror_enum << "::" << c.mirror_value << " mirrored twice at offset " << c.offset;
    }
    for (const auto &[key, covered] : groups) {
        // Needs no null test: a key enters the map only after the same lookup succeeded above.
        const Enum_Info *info = find_enum(key.first);
        // Each covered name is distinct and was found in the enumeration, so equal counts are
        // enough to show that no value is left out.
        EXPECT_EQ(covered.size(), info->values.size()) << key.first << " + " << key.second << " misses a value";
    }
    EXPECT_EQ(skipped, 1) << "only Render_Layer::Shapes_Shadow_RGB has no constant";
    EXPECT_EQ(names.count("RENDER_LAYER_SHAPES_SHADOW_RGB"), 0u);
    EXPECT_EQ(groups.size(), 33u);
    // A loose lower bound, so that a list cut short cannot pass merely by having few rows to
    // check.
    EXPECT_GT(constants, 300);
}

TEST(Shader_Constants, the_build_wrote_the_include_from_the_current_list) {
    const std::string on_disk = fumo_test::read_native_file(FUMO_ENUMS_GLINC_PATH);
    ASSERT_FALSE(on_disk.empty()) << FUMO_ENUMS_GLINC_PATH;
    // Compared byte for byte, so an include left over from an earlier list fails even if it would
    // still compile.
    EXPECT_EQ(on_disk, build_glsl_enums_text());
    // The newlines on both sides make this a whole line; without the last one, a value of 60 would
    // match as well.
    EXPECT_NE(on_disk.find("\n#define RENDERING_STYLE_LIC 6\n"), std::string::npos);
    EXPECT_NE(on_disk.find("\n#define PARTICLES_BLUR_TYPE_NONE 0\n#define PARTICLES_BLUR_TYPE_UNIFORM 1\n"),
              std::string::npos);
    // Bare line feeds only: a text-mode write on Windows would put a carriage return before each
    // of them.
    EXPECT_EQ(on_disk.find('\r'), std::string::npos);
}

}  // namespace
}  // namespace fumoraxy_simulator
