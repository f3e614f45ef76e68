/*
 * Reads the constant program table and turns a family choice into a row number. Callers look a row
 * up by type, and make_program copies it into a variant record that still has to be linked. The
 * selection functions do plain arithmetic on enumerator values, so they hold only while each
 * family's rows stay consecutive and in their present order. The functions keep no state between
 * calls.
 */
#include "fumoraxy2/simulator/shader_programs.h"

#include "fumoraxy2/simulator/program_table.h"

namespace fumoraxy_simulator {

const Program_Row &program_row(Program_Type type) {
    const usize i = usize(type);
    // Row 0 is the fallback, so the returned reference is valid for any value cast to the
    // enumeration.
    return i < program_table.size() ? program_table[i] : program_table[0];
}

std::span<const Program_Row> program_rows() { return program_table; }

std::string_view program_name(Program_Type type) {
    const usize i = usize(type);
    return i < program_table.size() ? program_table[i].name : std::string_view{};
}

void format_value(std::string &out, const Program_Type &type) {
    const std::string_view name = program_name(type);
    // An empty name marks a value past the table, which is then printed as its number, for example
    // Program_Type(400).
    if (name.empty()) {
        out += "Program_Type(";
        out += std::to_string(u32(type));
        out += ")";
    } else {
        out += name;
    }
}

Program make_program(const Program_Row &row) {
    switch (row.kind) {
    case Program_Kind::Compute: {
        Program_Compute p;
        p.filename_compute = row.filename_compute;
        p.consts = row.consts;
        p.consts_cnt = row.consts_cnt;
        return p;
    }
    case Program_Kind::Raster: {
        Program_Raster p;
        p.filename_vertex = row.filename_vertex;
        p.filename_fragment = row.filename_fragment;
        p.consts = row.consts;
        p.consts_cnt = row.consts_cnt;
        return p;
    }
    case Program_Kind::None: break;
    }
    return std::monostate{};
}

// The cast works because the variant's alternatives stand in the order of the Program_Kind values;
// reordering either one alone would mislabel records.
Program_Kind program_kind(const Program &program) { return Program_Kind(program.index()); }

bool shape_stack_variant(i64 depth, u32 *variant) {
    // Zero and negative depths also take variant 0. The last variant ends at 21 entries, not 16,
    // so a depth of 21 still fits.
    if (depth < 3) {
        *variant = 0;
    } else if (depth < 5) {
        *variant = 1;
    } else if (depth < 9) {
        *variant = 2;
    } else if (depth < 22) {
        *variant = 3;
    } else {
        return false;
    }
    return true;
}

bool shape_stack_program(Program_Type family_first, i64 depth, Program_Type *out) {
    const usize first = usize(family_first);
    // The constants 2 and 21 at the two ends, together with the shared compute file, show that the
    // four rows from family_first are one family, so adding 0 to 3 stays inside it.
    CORE_ASSERT(
        first + 3 < program_type_count && program_table[first].consts_cnt == 1 &&
            program_table[first].consts[0] == 2 && program_table[first + 3].consts[0] == 21 &&
            program_table[first + 3].filename_compute == program_table[first].filename_compute,
        "shape_stack_program takes the _2 row of a shape-stack family");
    u32 variant = 0;
    if (!shape_stack_variant(depth, &variant)) return false;
    *out = Program_Type(first + variant);
    return true;
}

bool raymarch_sdf_program(u32 level, i64 depth, Program_Type *out) {
    CORE_ASSERT(level < 4, "the shape raymarchers have shading levels 0 to 3");
    u32 variant = 0;
    // Level 1 at depth 6 gives variant 2, hence 156 + 8 + 1 = 165, Raytrace_Raymarch_SDF_L1_8.
    if (!shape_stack_variant(depth, &variant)) return false;
    *out = Program_Type(usize(Program_Type::Raytrace_Raymarch_SDF_L0_2) + 4 * variant + level);
    return true;
}

Program_Type advection_program(Advection_Mode voxel_mode, Advection_Mode velocity_mode,
                               Advection_Accuracy accuracy, bool upscale) {
    // With upscaling, accuracy 2, voxel mode 1 and velocity mode 0 this is 1 + 1 + 4 + 6 = 12.
    const u32 value =
        1 + (upscale ? 1u : 0u) + 2 * u32(accuracy) + 6 * u32(voxel_mode) + 12 * u32(velocity_mode);
    CORE_ASSERT(value <= usize(Program_Type::Advect_Cubic_Cubic_Fourth_Upscale),
                "advection modes outside their enumerations");
    return Program_Type(value);
}

Program_Type advection_texture_program(Program_Type advection) {
    const usize first_cubic = usize(Program_Type::Advect_Cubic_Linear_First_NoUpscale);
    const usize value = usize(advection);
    if (value < first_cubic || value > usize(Program_Type::Advect_Cubic_Cubic_Fourth_Upscale)) return Program_Type::Invalid;
    // The twins keep the order of the originals, so one offset serves all: 12 becomes 268 + 12 - 7
    // = 273.
    return Program_Type(usize(Program_Type::Advect_Cubic_Linear_First_NoUpscale_Texture) + value - first_cubic);
}

bool diffusion_programs(i64 kernel_half_size, Diffusion_Programs *out) {
    // The bounds matter because the three axes adjoin: 44 would give k = 11 and x = 60, which is
    // DiffusionY_4.
    if (kernel_half_size < 4 || kernel_half_size > 40 || kernel_half_size % 4 != 0) return false;
    const usize k = usize(kernel_half_size / 4);
    out->x = Program_Type(49 + k);
    out->y = Program_Type(59 + k);
    out->z = Program_Type(69 + k);
    return true;
}

std::array<u32, 3> dispatch_group_count(std::array<u32, 3> size, std::array<u32, 3> local_size) {
    std::array<u32, 3> groups{};
    for (usize i = 0; i < 3; ++i) {
        const u32 l = local_size[i] == 0 ? 1 : local_size[i];
        // Quotient and remainder rather than (size + l - 1) / l, which wraps for sizes near
        // 2^32.
        const u32 g = size[i] / l + (size[i] % l != 0 ? 1 : 0);
        // An axis of 130 with a local size of 64 gives 2 + 1 = 3 groups; an axis of 0 still gets
        // one.
        groups[i] = g == 0 ? 1 : g;
    }
    return groups;
}

}  // namespace fumoraxy_simulator
