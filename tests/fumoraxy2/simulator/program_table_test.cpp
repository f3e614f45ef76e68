/*
 * Checks the compile-time table of shader programs and the functions that choose a row from it.
 * The enumerator value of a program is also its row index, so most tests pin positions as well as
 * contents. Sample rows are compared field by field, then whole-table passes look for duplicates,
 * misplaced rows and broken families. The choice tests go from simulation settings, such as shape
 * depth, diffusion width or advection mode, to the program value. The last tests cover group
 * counts and the program record made from a row; none of this needs a GL context.
 */
#include "fumoraxy2/simulator/program_table.h"
#include "fumoraxy2/simulator/program_build.h"
#include "fumoraxy2/simulator/shader_programs.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace fs = fumoraxy_simulator;
using fs::Program_Kind;
using fs::Program_Type;

namespace {

// One row per enumerator: looking a row up by the value of its type relies on this.
static_assert(fs::program_table.size() == fs::program_type_count);
// Pins the count and a few values near the end, so inserting an enumerator in the middle fails to
// compile instead of silently shifting later rows. The 289 values run from 0 to 288.
static_assert(fs::program_type_count == 289 &&
              core::usize(Program_Type::Voxelization_Mask_Expand) == 265 &&
              core::usize(Program_Type::Advect_Cubic_Cubic_Fourth_Upscale_Texture) == 285 &&
              core::usize(Program_Type::Iterate_Corner_SOR_Half_Sweep) == 286 &&
              core::usize(Program_Type::Iterate_Vertex_Columns) == 287 &&
              core::usize(Program_Type::Residual_Corner_Columns) == 288);
static_assert(fs::program_table[0].kind == Program_Kind::None);
// Row 16 follows the advection rule tested below: 1 + 12 * 1 + 6 * 0 + 2 * 1 + 1 = 16, which gives
// the constants 0, 1, 1, 1.
static_assert(fs::program_table[16].type == Program_Type::Advect_Linear_Cubic_Second_Upscale &&
              fs::program_table[16].consts_cnt == 5 && fs::program_table[16].consts[0] == 0 &&
              fs::program_table[16].consts[1] == 1 && fs::program_table[16].consts[2] == 1 &&
              fs::program_table[16].consts[3] == 1);

// What one sampled row must hold. The expected values are written out by hand and not derived from
// the table, so a mistake in the table can't also slip into the expectation.
struct Row_Case {
    Program_Type type;
    const char *name;
    Program_Kind kind;
    const char *file;           // compute file, or the vertex file of a raster row
    const char *fragment_file;  // raster rows only
    // The work-group size the row declares; raster rows have none and use zeros.
    std::array<core::u32, 3> local_size;
    core::u16 version;
    // Just the constants in use. Their number must equal the row's count, and the row's unused
    // slots are checked for zero separately.
    std::vector<core::i64> consts;
};

// A sample of every group of rows, as the tables give them.
const Row_Case row_cases[] = {
    {Program_Type::Advect_Linear_Linear_First_NoUpscale, "Advect_Linear_Linear_First_NoUpscale",
     Program_Kind::Compute, "shaders/Simulation/cs_advect_only.glsl", "", {8, 8, 8}, 440,
     {0, 0, 0, 0, 0}},
    {Program_Type::Advect_Linear_Linear_First_Upscale, "Advect_Linear_Linear_First_Upscale",
     Program_Kind::Compute, "shaders/Simulation/cs_advect_only.glsl", "", {8, 8, 8}, 440,
     {0, 0, 0, 1, 0}},
    {Program_Type::Advect_Cubic_Linear_First_NoUpscale, "Advect_Cubic_Linear_First_NoUpscale",
     Program_Kind::Compute, "shaders/Simulation/cs_advect_only.glsl", "", {8, 8, 8}, 440,
     {1, 0, 0, 0, 0}},
    {Program_Type::Advect_Linear_Cubic_First_NoUpscale, "Advect_Linear_Cubic_First_NoUpscale",
     Program_Kind::Compute, "shaders/Simulation/cs_advect_only.glsl", "", {8, 8, 8}, 440,
     {0, 1, 0, 0, 0}},
    {Program_Type::Advect_Cubic_Cubic_Fourth_Upscale, "Advect_Cubic_Cubic_Fourth_Upscale",
     Program_Kind::Compute, "shaders/Simulation/cs_advect_only.glsl", "", {8, 8, 8}, 440,
     {1, 1, 2, 1, 0}},
    {Program_Type::Advect_Cubic_Cubic_Second_NoUpscale_Texture, "Advect_Cubic_Cubic_Second_NoUpscale_Texture",
     Program_Kind::Compute, "shaders/Simulation/cs_advect_only.glsl", "", {8, 8, 8}, 440,
     {1, 1, 1, 0, 1}},
    {Program_Type::Inject_Combustion_2, "Inject_Combustion_2", Program_Kind::Compute,
     "shaders/Simulation/cs_inject_combustion.glsl", "", {8, 8, 8}, 440, {2}},
    {Program_Type::Inject_Colored_Smoke_16, "Inject_Colored_Smoke_16", Program_Kind::Compute,
     "shaders/Simulation/cs_inject_colored_smoke.glsl", "", {8, 8, 8}, 440, {21}},
    {Program_Type::Workgroup_Collision_Mask, "Workgroup_Collision_Mask", Program_Kind::Compute,
     "shaders/Simulation/cs_workgroup_collider_mask.glsl", "", {8, 8, 8}, 440, {}},
    {Program_Type::Prepare_Collision, "Prepare_Collision", Program_Kind::Compute,
     "shaders/Simulation/cs_prepare_collision2.glsl", "", {8, 8, 8}, 440, {}},
    {Program_Type::Prepare_Collisions_Boundaries, "Prepare_Collisions_Boundaries",
     Program_Kind::Compute, "shaders/Simulation/cs_prepare_collisions_boundaries.glsl", "",
     {16, 16, 1}, 440, {}},
    {Program_Type::Hourglass_Filter, "Hourglass_Filter", Program_Kind::Compute,
     "shaders/Simulation/Multigrid/cs_hourglass_filter.glsl", "", {8, 8, 8}, 440, {}},
    {Program_Type::Gradient, "Gradient", Program_Kind::Compute,
     "shaders/Simulation/cs_gradient.glsl", "", {8, 8, 8}, 440, {}},
    {Program_Type::Correct, "Correct", Program_Kind::Compute,
     "shaders/Simulation/Multigrid/cs_correct.glsl", "", {8, 8, 8}, 440, {}},
    {Program_Type::DiffusionX_4, "DiffusionX_4", Program_Kind::Compute,
     "shaders/Simulation/cs_diffuse_x.glsl", "", {8, 8, 8}, 440, {4}},
    {Program_Type::DiffusionY_20, "DiffusionY_20", Program_Kind::Compute,
     "shaders/Simulation/cs_diffuse_y.glsl", "", {8, 8, 8}, 440, {20}},
    {Program_Type::DiffusionZ_40, "DiffusionZ_40", Program_Kind::Compute,
     "shaders/Simulation/cs_diffuse_z.glsl", "", {8, 8, 8}, 440, {40}},
    {Program_Type::Vorticity_Confinement, "Vorticity_Confinement", Program_Kind::Compute,
     "shaders/Simulation/cs_vorticity_confinement.glsl", "", {8, 8, 8}, 440, {}},
    {Program_Type::Mip_Reduction_Convert_8, "Mip_Reduction_Convert_8", Program_Kind::Compute,
     "shaders/Utils/cs_mip_reduction_convert.glsl", "", {8, 8, 8}, 440, {8}},
    {Program_Type::Lighting_Apply_Shadow_Cache, "Lighting_Apply_Shadow_Cache",
     Program_Kind::Compute, "shaders/Rendering/cs_lighting_apply_shadow_cache.glsl", "",
     {8, 8, 8}, 440, {}},
    {Program_Type::Shapes_Particles_Collisions_4, "Shapes_Particles_Collisions_4",
     Program_Kind::Compute, "shaders/Simulation/cs_shapes_particles_collisions.glsl", "",
     {32, 1, 1}, 440, {4}},
    {Program_Type::Particles_Init, "Particles_Init", Program_Kind::Compute,
     "shaders/Simulation/cs_particles_init.glsl", "", {256, 1, 1}, 440, {}},
    {Program_Type::Particles_Lighting_16, "Particles_Lighting_16", Program_Kind::Compute,
     "shaders/Simulation/cs_particles_lighting.glsl", "", {256, 1, 1}, 440, {21}},
    {Program_Type::Particles_Compact, "Particles_Compact", Program_Kind::Compute,
     "shaders/Simulation/cs_particles_compact.glsl", "", {256, 1, 1}, 460, {}},
    {Program_Type::Particles_Deatomize_Counter, "Particles_Deatomize_Counter",
     Program_Kind::Compute, "shaders/Simulation/cs_particles_deatomize_counter.glsl", "",
     {1, 1, 1}, 440, {}},
    {Program_Type::Particles_Render_Export_HQ, "Particles_Render_Export_HQ", Program_Kind::Raster,
     "shaders/Rendering/vs_particles_render_export_HQ.glsl",
     "shaders/Rendering/fs_particles_render_export_HQ.glsl", {0, 0, 0}, 440, {}},
    {Program_Type::Particles_Render_LQ, "Particles_Render_LQ", Program_Kind::Raster,
     "shaders/Rendering/vs_particles_render_LQ.glsl",
     "shaders/Rendering/fs_particles_render_LQ.glsl", {0, 0, 0}, 440, {}},
    {Program_Type::Particles_Sort_Radix, "Particles_Sort_Radix", Program_Kind::Compute,
     "shaders/Simulation/cs_particles_sort_Radix.glsl", "", {512, 1, 1}, 460, {}},
    {Program_Type::Particles_Soit_Merge, "Particles_Soit_Merge", Program_Kind::Compute,
     "shaders/Simulation/cs_particles_soit_merge.glsl", "", {16, 16, 1}, 440, {}},
    {Program_Type::Particles_Injection_Inject, "Particles_Injection_Inject",
     Program_Kind::Compute, "shaders/Simulation/cs_particles_injection_inject.glsl", "",
     {8, 8, 8}, 460, {}},
    {Program_Type::Vorticles_Render, "Vorticles_Render", Program_Kind::Raster,
     "shaders/Rendering/vs_vorticles_render.glsl", "shaders/Rendering/fs_vorticles_render.glsl",
     {0, 0, 0}, 440, {}},
    {Program_Type::Model_Render, "Model_Render", Program_Kind::Raster,
     "shaders/Rendering/vs_model_render.glsl", "shaders/Rendering/fs_model_render.glsl",
     {0, 0, 0}, 440, {}},
    {Program_Type::Vorticles_Update, "Vorticles_Update", Program_Kind::Compute,
     "shaders/Simulation/cs_vorticles_update.glsl", "", {256, 1, 1}, 460, {}},
    {Program_Type::Vorticles_Injection, "Vorticles_Injection", Program_Kind::Compute,
     "shaders/Simulation/cs_vorticles_injection.glsl", "", {8, 8, 8}, 440, {}},
    {Program_Type::Animation_Mip, "Animation_Mip", Program_Kind::Compute,
     "shaders/Simulation/cs_animation_mip.glsl", "", {8, 8, 8}, 440, {}},
    {Program_Type::Animation_Blend_Vertex_Cache, "Animation_Blend_Vertex_Cache",
     Program_Kind::Compute, "shaders/Simulation/cs_animation_blend_vertex_cache.glsl", "",
     {256, 1, 1}, 460, {}},
    {Program_Type::Raytrace_Raymarch_Combustion, "Raytrace_Raymarch_Combustion",
     Program_Kind::Compute, "shaders/Rendering/cs_raytrace_raymarch_Combustion.glsl", "",
     {16, 16, 1}, 440, {}},
    {Program_Type::Raytrace_Raymarch_Unlit_LW_Colored_Smoke,
     "Raytrace_Raymarch_Unlit_LW_Colored_Smoke", Program_Kind::Compute,
     "shaders/Rendering/cs_raytrace_raymarch_unlit_LW_Colored_Smoke.glsl", "", {16, 16, 1}, 440,
     {}},
    {Program_Type::Raytrace_Pre_Raymarch_SDF_16, "Raytrace_Pre_Raymarch_SDF_16",
     Program_Kind::Compute, "shaders/Rendering/cs_raytrace_pre_raymarch_SDF.glsl", "",
     {16, 16, 1}, 440, {21}},
    {Program_Type::Raytrace_Raymarch_SDF_L0_2, "Raytrace_Raymarch_SDF_L0_2", Program_Kind::Compute,
     "shaders/Rendering/cs_raytrace_raymarch_SDF_L0.glsl", "", {16, 16, 1}, 440, {2}},
    {Program_Type::Raytrace_Raymarch_SDF_L3_2, "Raytrace_Raymarch_SDF_L3_2", Program_Kind::Compute,
     "shaders/Rendering/cs_raytrace_raymarch_SDF_L3.glsl", "", {16, 16, 1}, 440, {2}},
    {Program_Type::Raytrace_Raymarch_SDF_L0_4, "Raytrace_Raymarch_SDF_L0_4", Program_Kind::Compute,
     "shaders/Rendering/cs_raytrace_raymarch_SDF_L0.glsl", "", {16, 16, 1}, 440, {4}},
    {Program_Type::Raytrace_Raymarch_SDF_L3_16, "Raytrace_Raymarch_SDF_L3_16",
     Program_Kind::Compute, "shaders/Rendering/cs_raytrace_raymarch_SDF_L3.glsl", "",
     {16, 16, 1}, 440, {21}},
    {Program_Type::Noise_Force_Viewer, "Noise_Force_Viewer", Program_Kind::Compute,
     "shaders/Rendering/cs_noise_force_viewer.glsl", "", {16, 16, 1}, 440, {}},
    {Program_Type::Raytrace_Postprocess_Sec, "Raytrace_Postprocess_Sec", Program_Kind::Compute,
     "shaders/Rendering/cs_raytrace_postproc_secondary.glsl", "", {16, 16, 1}, 440, {}},
    {Program_Type::Raytrace_Postprocess_Filter_Abstraction,
     "Raytrace_Postprocess_Filter_Abstraction", Program_Kind::Compute,
     "shaders/Rendering/cs_raytrace_postproc_Filter_Abstraction.glsl", "", {8, 8, 8}, 440, {}},
    {Program_Type::Raytrace_Postprocess_Filter_ChromaticAbberations,
     "Raytrace_Postprocess_Filter_ChromaticAbberations", Program_Kind::Compute,
     "shaders/Rendering/cs_raytrace_postproc_Filter_ChromaticAbberations.glsl", "", {16, 16, 1},
     440, {}},
    {Program_Type::Alpha_Only, "Alpha_Only", Program_Kind::Compute,
     "shaders/Rendering/cs_alpha_only.glsl", "", {16, 16, 1}, 440, {}},
    {Program_Type::Capture, "Capture", Program_Kind::Compute, "shaders/Rendering/cs_capture.glsl",
     "", {8, 8, 1}, 440, {}},
    {Program_Type::Bloom_V_Blur, "Bloom_V_Blur", Program_Kind::Compute,
     "shaders/Rendering/cs_bloom_v_blur.glsl", "", {16, 16, 1}, 440, {}},
    {Program_Type::Expand_Borders2, "Expand_Borders2", Program_Kind::Compute,
     "shaders/Rendering/cs_expand_borders2.glsl", "", {16, 16, 1}, 440, {}},
    {Program_Type::Masking_2, "Masking_2", Program_Kind::Compute,
     "shaders/Rendering/cs_masking.glsl", "", {8, 8, 8}, 440, {2}},
    {Program_Type::Masking_Upscaled_Minimal_16, "Masking_Upscaled_Minimal_16",
     Program_Kind::Compute, "shaders/Rendering/cs_masking_upscaled_minimal.glsl", "", {8, 8, 8},
     440, {21}},
    {Program_Type::Histogram_Draw, "Histogram_Draw", Program_Kind::Compute,
     "shaders/Utils/cs_histogram_draw.glsl", "", {16, 16, 1}, 440, {}},
    {Program_Type::Debug_Stats, "Debug_Stats", Program_Kind::Compute,
     "shaders/Utils/cs_debug_stats.glsl", "", {8, 8, 8}, 440, {}},
    {Program_Type::Mip_Inject_Colliders_4, "Mip_Inject_Colliders_4", Program_Kind::Compute,
     "shaders/Utils/cs_mip_inject_colliders.glsl", "", {8, 8, 8}, 440, {4}},
    {Program_Type::Init2D, "Init2D", Program_Kind::Compute, "shaders/Utils/cs_init2D.glsl", "",
     {8, 8, 1}, 440, {}},
    {Program_Type::Copy_Part, "Copy_Part", Program_Kind::Compute,
     "shaders/Utils/cs_copy_part.glsl", "", {256, 1, 1}, 440, {}},
    {Program_Type::Export_Preview, "Export_Preview", Program_Kind::Compute,
     "shaders/Utils/cs_export_preview.glsl", "", {8, 8, 1}, 440, {}},
    {Program_Type::Fill_Vector_Grid, "Fill_Vector_Grid", Program_Kind::Compute,
     "shaders/Utils/cs_fill_vector_grid.glsl", "", {256, 1, 1}, 440, {}},
    {Program_Type::VDB_Mask_Dilate, "VDB_Mask_Dilate", Program_Kind::Compute,
     "shaders/Utils/cs_vdb_mask_dilate.glsl", "", {8, 8, 8}, 440, {}},
    {Program_Type::Velocity_Reduction, "Velocity_Reduction", Program_Kind::Compute,
     "shaders/Simulation/cs_velocity_reduction.glsl", "", {8, 8, 8}, 440, {}},
    {Program_Type::Voxelization_Multi_Viewport, "Voxelization_Multi_Viewport",
     Program_Kind::Raster, "shaders/Voxelization/vs_voxelize_multiview.glsl",
     "shaders/Voxelization/fs_voxelize_multiview.glsl", {0, 0, 0}, 440, {}},
    {Program_Type::JFA_8, "JFA_8", Program_Kind::Compute, "shaders/Voxelization/cs_jfa_8.glsl",
     "", {8, 16, 1}, 440, {}},
    {Program_Type::Mask_Neighbors_To_U32, "Mask_Neighbors_To_U32", Program_Kind::Compute,
     "shaders/Voxelization/cs_mask_neighbors_to_u32.glsl", "", {4, 32, 1}, 440, {}},
    {Program_Type::Reduce_Tile_Mask_2, "Reduce_Tile_Mask_2", Program_Kind::Compute,
     "shaders/Voxelization/cs_reduce_tile_mask_2.glsl", "", {8, 8, 8}, 440, {}},
    {Program_Type::Voxelization_Mask_Expand, "Voxelization_Mask_Expand", Program_Kind::Compute,
     "shaders/Voxelization/cs_mask_expand.glsl", "", {8, 8, 8}, 440, {}},
};

TEST(ProgramTable, SampleRowsMatchTheirGroups) {
    for (const Row_Case &c : row_cases) {
        // Fetches the row by its type. Checking row.type first shows whether a later mismatch
        // comes from wrong contents or from a row in the wrong place.
        const fs::Program_Row &row = fs::program_row(c.type);
        SCOPED_TRACE(c.name);
        EXPECT_EQ(row.type, c.type);
        EXPECT_EQ(row.name, c.name);
        EXPECT_EQ(row.kind, c.kind);
        // A row fills either the compute file name or the vertex and fragment pair. The names of
        // the other kind must be empty, so a row can't look like both.
        if (c.kind == Program_Kind::Compute) {
            EXPECT_EQ(row.filename_compute, c.file);
            EXPECT_EQ(row.filename_vertex, "");
            EXPECT_EQ(row.filename_fragment, "");
        } else {
            EXPECT_EQ(row.filename_compute, "");
            EXPECT_EQ(row.filename_vertex, c.file);
            EXPECT_EQ(row.filename_fragment, c.fragment_file);
        }
        EXPECT_EQ(row.declared_local_size, c.local_size);
        EXPECT_EQ(row.glsl_version, c.version);
        // Stops the test on a wrong count, because the loop below walks the expected constants on
        // the strength of it.
        ASSERT_EQ(row.consts_cnt, core::i64(c.consts.size()));
        for (core::usize i = 0; i < c.consts.size(); ++i) EXPECT_EQ(row.consts[i], c.consts[i]);
        // Slots past the count must be zero, so leftovers of a copied row show up here even though
        // the count hides them.
        for (core::usize i = c.consts.size(); i < row.consts.size(); ++i) {
            EXPECT_EQ(row.consts[i], 0);
        }
    }
}

// Start-up builds only rows that have shaders, each once; every other row waits for its use.
TEST(ProgramTable, StartUpRowsAreBuiltRowsNamedOnce) {
    // Remembers the types met so far; insert reports false for a repeated one, which marks a
    // program listed twice.
    std::set<fs::Program_Type> seen;
    for (const fs::Program_Type type : fs::program_table_detail::start_up_programs) {
        EXPECT_TRUE(fs::program_row(type).built) << fs::program_row(type).name;
        EXPECT_TRUE(seen.insert(type).second) << fs::program_row(type).name;
        // The list and the query function must agree: whatever the list names, the query has to
        // confirm.
        EXPECT_TRUE(fs::program_needed_at_start_up(type));
    }
    // The opposite case, so that a query which simply answers true for everything would fail.
    EXPECT_FALSE(fs::program_needed_at_start_up(fs::Program_Type::Particles_Lighting_2));
}

TEST(ProgramTable, InvalidRowIsEmpty) {
    // Value 0 is the placeholder row. The choice functions below leave their result at Invalid
    // when they refuse, so this row must carry nothing that could be built.
    const fs::Program_Row &row = fs::program_row(Program_Type::Invalid);
    EXPECT_EQ(row.kind, Program_Kind::None);
    EXPECT_EQ(row.name, "Invalid");
    EXPECT_EQ(row.filename_compute, "");
    EXPECT_EQ(row.consts_cnt, 0);
    EXPECT_EQ(row.glsl_version, 0);
    // Values outside the enumeration fall back to the empty row and have no name.
    EXPECT_EQ(fs::program_row(Program_Type(fs::program_type_count)).kind, Program_Kind::None);
    // The count, 289, is one past the last value, the nearest input that must not index the table.
    EXPECT_EQ(fs::program_name(Program_Type(fs::program_type_count)), "");
}

// Properties of the whole table: catch a row copied into the wrong place or a family with a
// wrong member.
TEST(ProgramTable, WholeTableInvariants) {
    std::set<std::string> names;
    // Row values are gathered in table order and compared with ascending lists below, so both a
    // missing row and one out of order are caught.
    std::vector<int> version_460, raster;
    // The work-group size first seen for each compute file. Later rows with the same file are
    // compared with it.
    std::map<std::string, std::array<core::u32, 3>> compute_files;
    for (const fs::Program_Row &row : fs::program_rows()) {
        const int value = int(row.type);
        SCOPED_TRACE(std::string(row.name));
        EXPECT_TRUE(names.insert(std::string(row.name)).second) << "duplicate name";
        // Looks the name up again through the type, which fails if a row sits at an index other
        // than its own value.
        EXPECT_EQ(fs::program_name(row.type), row.name);
        // Only value 0 may be without shaders. The checks below don't apply to it, so the loop
        // moves on.
        if (row.kind == Program_Kind::None) {
            EXPECT_EQ(value, 0);
            continue;
        }
        // Two GLSL versions are allowed. This comes before the split by kind, so a raster row
        // using 460 would be recorded as well.
        if (row.glsl_version == 460) {
            version_460.push_back(value);
        } else {
            EXPECT_EQ(row.glsl_version, 440);
        }
        // Five is the number of constants the advection rows use, the largest set in the table.
        EXPECT_LE(row.consts_cnt, 5);
        // Raster rows take no constants and have two source files. They leave the loop here,
        // before the compute file and work-group checks.
        if (row.kind == Program_Kind::Raster) {
            raster.push_back(value);
            EXPECT_EQ(row.consts_cnt, 0);
            EXPECT_TRUE(row.filename_vertex.starts_with("shaders/") &&
                        row.filename_vertex.ends_with(".glsl"));
            EXPECT_TRUE(row.filename_fragment.starts_with("shaders/") &&
                        row.filename_fragment.ends_with(".glsl"));
            continue;
        }
        EXPECT_TRUE(row.filename_compute.starts_with("shaders/") &&
                    row.filename_compute.ends_with(".glsl"));
        // A zero on any axis would mean the declared size was left out of the row.
        EXPECT_TRUE(row.declared_local_size[0] > 0 && row.declared_local_size[1] > 0 &&
                    row.declared_local_size[2] > 0);
        // One file declares one work-group size, whichever rows build it.
        auto [it, fresh] = compute_files.emplace(row.filename_compute, row.declared_local_size);
        // emplace keeps an existing entry, so for a file met before, the iterator points at the
        // size of its first row, and this row must match it.
        if (!fresh) {
            EXPECT_EQ(it->second, row.declared_local_size);
        }
    }
    // All 289 names are distinct, the Invalid row included.
    EXPECT_EQ(names.size(), 289u);
    EXPECT_EQ(raster, (std::vector<int>{114, 115, 116, 129, 130, 253}));
    EXPECT_EQ(version_460, (std::vector<int>{110, 117, 118, 119, 121, 122, 123, 124, 125, 126, 127,
                                             128, 131, 132, 135, 136, 137}));

    // Compute source files by declared work-group size.
    std::map<std::array<core::u32, 3>, int> by_size;
    // Counts files and not rows: a file shared by a whole family is counted once. A new size
    // starts from zero when first used as an index.
    for (const auto &[file, size] : compute_files) ++by_size[size];
    // The counts add up to 161 files, which serve the 282 compute rows left after Invalid and the
    // six raster rows. Adding a shader file means raising the count for its size here.
    const std::map<std::array<core::u32, 3>, int> expected = {
        {{8, 8, 8}, 69},  {{16, 16, 1}, 56}, {{256, 1, 1}, 24}, {{8, 8, 1}, 4},  {{8, 16, 1}, 1},
        {{512, 1, 1}, 1}, {{4, 32, 1}, 1},   {{32, 1, 1}, 1},   {{1, 1, 1}, 1},  {{8, 8, 2}, 3},
    };
    EXPECT_EQ(by_size, expected);
}

// Every `_2` row opens a family of four rows from one file with the capacities 2, 4, 8, 21,
// except the shape raymarchers, whose levels interleave.
TEST(ProgramTable, ShapeStackFamilies) {
    // The number in a name is not always the capacity: rows ending in _16 are built with 21. The
    // two arrays run in step, so index 3 pairs _16 with 21.
    const std::array<core::i64, 4> capacities = {2, 4, 8, 21};
    const char *suffixes[] = {"_2", "_4", "_8", "_16"};
    int families = 0;
    for (const fs::Program_Row &row : fs::program_rows()) {
        // A family is recognised by its contents: a compute row with a single constant equal to 2.
        // Any new row of that form is taken as an opening row and must be followed by its three
        // siblings.
        const bool opens = row.kind == Program_Kind::Compute && row.consts_cnt == 1 &&
                           row.consts[0] == 2;
        if (!opens) continue;
        const core::usize first = core::usize(row.type);
        SCOPED_TRACE(std::string(row.name));
        const bool sdf = row.name.starts_with("Raytrace_Raymarch_SDF_L");
        // The raymarchers list all four levels for one capacity before the next capacity, so
        // members of one level are 4 rows apart: level 0 opens at 156 and continues at 160, 164
        // and 168. Other families are consecutive.
        const core::usize stride = sdf ? 4 : 1;
        // Drops the two characters of "_2", so "Masking_2" leaves "Masking" to join with each
        // suffix.
        const std::string stem(row.name.substr(0, row.name.size() - 2));
        for (core::usize v = 0; v < 4; ++v) {
            // Reads the table by position and not by type, since the position of each member is
            // what the test is about.
            const fs::Program_Row &member = fs::program_table[first + v * stride];
            EXPECT_EQ(member.name, stem + suffixes[v]);
            EXPECT_EQ(member.filename_compute, row.filename_compute);
            EXPECT_EQ(member.consts_cnt, 1);
            EXPECT_EQ(member.consts[0], capacities[v]);
        }
        ++families;
    }
    // 25, 29, 83, 93, 98, 102, 106, 152, 156..159, 209, 213, 217, 221, 228.
    EXPECT_EQ(families, 17);
}

// Walks all 2 * 2 * 3 * 2 = 24 combinations and checks that the chosen value, the name and the
// constants all encode the same settings.
TEST(ProgramTable, AdvectionRowsFollowTheirValueRule) {
    const char *modes[] = {"Linear", "Cubic"};
    const char *orders[] = {"First", "Second", "Fourth"};
    const char *upscales[] = {"NoUpscale", "Upscale"};
    for (int w = 0; w < 2; ++w)
        for (int v = 0; v < 2; ++v)
            for (int a = 0; a < 3; ++a)
                for (int u = 0; u < 2; ++u) {
                    // The mode arguments come in the order v, w, the same as in the name and the
                    // first two constants, although w has the larger weight in the value.
                    const Program_Type t = fs::advection_program(
                        fs::Advection_Mode(v), fs::Advection_Mode(w), fs::Advection_Accuracy(a), u);
                    const fs::Program_Row &row = fs::program_row(t);
                    // The values fill 1 to 24 without gaps. With every setting at its highest, 1 +
                    // 12 + 6 + 4 + 1 = 24, just before the first shape family at 25.
                    EXPECT_EQ(int(t), 1 + 12 * w + 6 * v + 2 * a + u);
                    EXPECT_EQ(row.name, std::string("Advect_") + modes[v] + "_" + modes[w] + "_" +
                                            orders[a] + "_" + upscales[u]);
                    EXPECT_EQ(row.consts_cnt, 5);
                    EXPECT_EQ(row.consts[0], v);
                    EXPECT_EQ(row.consts[1], w);
                    EXPECT_EQ(row.consts[2], a);
                    EXPECT_EQ(row.consts[3], u);
                    // The last constant separates a row from its texture twin, so it must be 0
                    // here and 1 there.
                    EXPECT_EQ(row.consts[4], 0);
                    // The cubic variants' texture-only twins: the same constants but the last.
                    const Program_Type twin = fs::advection_texture_program(t);
                    // With both modes linear there is no twin and the lookup gives Invalid. The
                    // loop has to skip the checks below, as they would read the empty row.
                    if (v == 0 && w == 0) {
                        EXPECT_EQ(twin, Program_Type::Invalid);
                        continue;
                    }
                    const fs::Program_Row &twin_row = fs::program_row(twin);
                    // Twins are matched by name and contents, not by a formula, because they sit
                    // far from their base rows: the twin of row 24 is row 285.
                    EXPECT_EQ(twin_row.name, std::string(row.name) + "_Texture");
                    EXPECT_EQ(twin_row.filename_compute, row.filename_compute);
                    for (int k = 0; k < 4; ++k) EXPECT_EQ(twin_row.consts[core::usize(k)], row.consts[core::usize(k)]);
                    EXPECT_EQ(twin_row.consts[4], 1);
                    // A twin must be marked as built, otherwise the lookup would hand out a
                    // program that can't be used.
                    EXPECT_TRUE(twin_row.built);
                }
}

// One depth with the expected answer. When fits is false the variant is a filler that the test
// doesn't compare.
struct Variant_Case {
    core::i64 depth;
    bool fits;
    core::u32 variant;
};

// The smallest capacity that holds the depth wins. Depth 9 is too much for 2, 4 and 8, so it takes
// 21, variant 3. Depths of zero or less take variant 0, and anything above 21 is refused.
TEST(ProgramChoice, ShapeStackVariantByDepth) {
    const Variant_Case cases[] = {
        {-1, true, 0}, {0, true, 0}, {2, true, 0}, {3, true, 1},  {4, true, 1},  {5, true, 2},
        {8, true, 2},  {9, true, 3}, {21, true, 3}, {22, false, 0}, {1000, false, 0},
    };
    for (const Variant_Case &c : cases) {
        SCOPED_TRACE(c.depth);
        // Starts from a value that is no valid variant, so a call that reports success without
        // writing a result is caught.
        core::u32 variant = 99;
        ASSERT_EQ(fs::shape_stack_variant(c.depth, &variant), c.fits);
        if (c.fits) {
            EXPECT_EQ(variant, c.variant);
        }

        Program_Type program = Program_Type::Invalid;
        ASSERT_EQ(fs::shape_stack_program(Program_Type::Masking_2, c.depth, &program), c.fits);
        if (c.fits) {
            // The four rows of a family are consecutive, so the chosen program is the opening row
            // plus the variant: depth 5 gives Masking_2 + 2.
            EXPECT_EQ(core::usize(program), core::usize(Program_Type::Masking_2) + c.variant);
        } else {
            // On refusal the output must still hold what the caller put in, here Invalid.
            EXPECT_EQ(program, Program_Type::Invalid);
        }
    }
    Program_Type program = Program_Type::Invalid;
    // A second family, at the largest depth that fits, shows that the result depends on the
    // opening row passed in and that capacity 21 leads to the _16 name.
    ASSERT_TRUE(fs::shape_stack_program(Program_Type::Particles_Physics_2, 21, &program));
    EXPECT_EQ(program, Program_Type::Particles_Physics_16);
}

// The raymarchers are chosen by level and depth together. A step in level moves one row and a step
// in capacity moves four, so level 2 at depth 8 lands on 156 + 2 + 4 * 2 = 166.
TEST(ProgramChoice, ShapeRaymarcherByLevelAndDepth) {
    Program_Type p = Program_Type::Invalid;
    // Depth 0 still selects a program, the smallest one, as it does for the other families.
    ASSERT_TRUE(fs::raymarch_sdf_program(0, 0, &p));
    EXPECT_EQ(p, Program_Type::Raytrace_Raymarch_SDF_L0_2);
    ASSERT_TRUE(fs::raymarch_sdf_program(3, 2, &p));
    EXPECT_EQ(p, Program_Type::Raytrace_Raymarch_SDF_L3_2);
    ASSERT_TRUE(fs::raymarch_sdf_program(0, 4, &p));
    EXPECT_EQ(p, Program_Type::Raytrace_Raymarch_SDF_L0_4);
    ASSERT_TRUE(fs::raymarch_sdf_program(2, 8, &p));
    EXPECT_EQ(p, Program_Type::Raytrace_Raymarch_SDF_L2_8);
    // The far corner of the block: the last level with the largest capacity, 159 + 4 * 3 = 171.
    ASSERT_TRUE(fs::raymarch_sdf_program(3, 21, &p));
    EXPECT_EQ(p, Program_Type::Raytrace_Raymarch_SDF_L3_16);
    // Depth 22 is over the largest capacity and is refused for a valid level too.
    EXPECT_FALSE(fs::raymarch_sdf_program(1, 22, &p));
}

// Passing a row that doesn't open a consecutive family is a programming error and ends the
// process, unlike a depth that is too large, which is reported through the return value.
TEST(ProgramChoiceDeathTest, FamilyChoiceRejectsARowThatOpensNoFamily) {
    Program_Type p = Program_Type::Invalid;
    // The shape raymarchers interleave their levels, so their _2 row opens no run of four.
    EXPECT_DEATH((void)fs::shape_stack_program(Program_Type::Raytrace_Raymarch_SDF_L0_2, 0, &p),
                 "shape-stack family");
    // Masking_4 is the second row of its family. Counting four rows from it would run one past the
    // end, into a different program.
    EXPECT_DEATH((void)fs::shape_stack_program(Program_Type::Masking_4, 0, &p),
                 "shape-stack family");
}

TEST(ProgramChoice, DiffusionRowsByHalfWidth) {
    // Ten half-widths are supported, 4 to 40 in steps of 4, with one program per axis for each.
    for (core::i64 n = 4; n <= 40; n += 4) {
        fs::Diffusion_Programs d;
        ASSERT_TRUE(fs::diffusion_programs(n, &d)) << n;
        const std::string suffix = "_" + std::to_string(n);
        EXPECT_EQ(fs::program_name(d.x), "DiffusionX" + suffix);
        EXPECT_EQ(fs::program_name(d.y), "DiffusionY" + suffix);
        EXPECT_EQ(fs::program_name(d.z), "DiffusionZ" + suffix);
        // The name alone doesn't prove the width; the constant is what the shader is built with.
        EXPECT_EQ(fs::program_row(d.y).consts[0], n);
    }
    // Covers each way to miss the range: zero and a negative multiple of 4, values between the
    // steps, and the first multiple above 40.
    for (core::i64 n : {0, 2, 6, 44, -4}) {
        // A fresh record for each width, so that Invalid can't be left over from an earlier pass
        // and a result written by a refused call would show.
        fs::Diffusion_Programs d;
        EXPECT_FALSE(fs::diffusion_programs(n, &d)) << n;
        EXPECT_EQ(d.x, Program_Type::Invalid);
    }
}

// The size in items, the work-group size of the program and the number of groups expected per
// axis.
struct Dispatch_Case {
    std::array<core::u32, 3> size;
    std::array<core::u32, 3> local_size;
    std::array<core::u32, 3> groups;
};

// Each axis is divided by its local size and rounded up, with one group as the minimum: 1080 rows
// at 16 per group are 67.5, so 68 run. Rounding down would leave the last rows unprocessed, and a
// zero on one axis would make the whole dispatch empty.
TEST(Dispatch, GroupCountRoundsUpAndRunsAtLeastOne) {
    const Dispatch_Case cases[] = {
        {{100, 100, 100}, {8, 8, 8}, {13, 13, 13}},
        {{1920, 1080, 0}, {16, 16, 1}, {120, 68, 1}},
        {{0, 64, 64}, {8, 8, 8}, {1, 8, 8}},
        {{256, 1, 1}, {256, 1, 1}, {1, 1, 1}},
        {{257, 1, 1}, {256, 1, 1}, {2, 1, 1}},
        // Near 2^32 the count must not wrap to a small number.
        {{0xFFFFFFFFu, 1, 1}, {256, 1, 1}, {16777216, 1, 1}},
        // A program that is not linked has local size 0: counted as 1, not a division by zero.
        {{10, 3, 0}, {0, 0, 0}, {10, 3, 1}},
    };
    // Adding 255 to 0xFFFFFFFF in 32 bits wraps to 254, and dividing by 256 would then give 0
    // groups. The table expects 16,777,216, so the rounding has to avoid that wrap.
    for (const Dispatch_Case &c : cases) {
        EXPECT_EQ(fs::dispatch_group_count(c.size, c.local_size), c.groups)
            << c.size[0] << "x" << c.size[1] << "x" << c.size[2];
    }
}

TEST(ProgramRecord, MakeProgramCopiesTheRowUnlinked) {
    const fs::Program compute = fs::make_program(fs::program_row(Program_Type::DiffusionZ_12));
    // Must hold before std::get below, which throws if the variant contains another kind.
    ASSERT_EQ(fs::program_kind(compute), Program_Kind::Compute);
    const auto &c = std::get<fs::Program_Compute>(compute);
    // A handle of 0 and an empty uniform list mark a program that hasn't been linked yet; only the
    // description has been copied from the row.
    EXPECT_EQ(c.handle, 0u);
    EXPECT_TRUE(c.uniforms.empty());
    EXPECT_EQ(c.filename_compute, "shaders/Simulation/cs_diffuse_z.glsl");
    // Stays zero although the row declares a size. dispatch_group_count takes such zeros as 1, so
    // a record in this state still gives a defined count.
    EXPECT_EQ(c.local_size, (std::array<core::u32, 3>{0, 0, 0}));
    EXPECT_EQ(c.consts_cnt, 1);
    // The constant comes along with the file name, as the same source serves every DiffusionZ
    // width and only this number tells them apart.
    EXPECT_EQ(c.consts[0], 12);

    const fs::Program raster = fs::make_program(fs::program_row(Program_Type::Model_Render));
    // The kind of the row decides which alternative the variant holds, so a raster row gives the
    // record with two file names.
    ASSERT_EQ(fs::program_kind(raster), Program_Kind::Raster);
    const auto &r = std::get<fs::Program_Raster>(raster);
    EXPECT_EQ(r.filename_vertex, "shaders/Rendering/vs_model_render.glsl");
    EXPECT_EQ(r.filename_fragment, "shaders/Rendering/fs_model_render.glsl");
    EXPECT_EQ(r.consts_cnt, 0);

    // The empty row must turn into the empty alternative and not into a compute program without a
    // file.
    EXPECT_EQ(fs::program_kind(fs::make_program(fs::program_row(Program_Type::Invalid))),
              Program_Kind::None);
}

}  // namespace
