/*
 * Checks the index-to-world matrix of an exported grid against hand-worked values. A placement
 * holding spacing, extent, zero position and inverse import matrix goes in with an axis convention
 * and a length unit, and a matrix with its translation in the last row comes out. The unit factor
 * and the matrix inversion are also tested on their own.
 */
#include "fumoraxy2/export_vdb/export_vdb.h"

#include <gtest/gtest.h>

namespace {

namespace fs = fumoraxy_simulator;
using CS = fs::CoordinateSystem;
using U = fs::Length_Units;

struct Transform_Case {
    const char *name;
    CS system;
    U units;
    double spacing;
    double num_voxels_y;
    // Rows 0 to 2 are the steps along the grid axes, row 3 the output position of voxel 0.
    kam::Grid_Transform expected;
};

TEST(Vdb_Transform, worked_examples) {
    // voxel size 0.5, zero position (1, 2, 3), no Import link.
    const Transform_Case cases[] = {
        {"z up right handed", CS::Z_Up_Right_Handed, U::Meters, 0.5, 20,
         {{{0.5, 0, 0, 0}, {0, 0.5, 0, 0}, {0, 0, 0.5, 0}, {-1, -2, -3, 1}}}},
        {"y up right handed, 20 voxels along y", CS::Y_Up_Right_Handed, U::Meters, 0.5, 20,
         {{{0.5, 0, 0, 0}, {0, 0.5, 0, 0}, {0, 0, 0.5, 0}, {-1, -3, -8, 1}}}},
        {"millimetres", CS::Z_Up_Right_Handed, U::Millimeters, 0.5, 20,
         {{{500, 0, 0, 0}, {0, 500, 0, 0}, {0, 0, 500, 0}, {-1000, -2000, -3000, 1}}}},
        {"upscaled scalar grid", CS::Z_Up_Right_Handed, U::Meters, 0.25, 20,
         {{{0.25, 0, 0, 0}, {0, 0.25, 0, 0}, {0, 0, 0.25, 0}, {-1, -2, -3, 1}}}},
        {"y up left handed", CS::Y_Up_Left_Handed, U::Meters, 0.5, 20,
         {{{0.5, 0, 0, 0}, {0, 0.5, 0, 0}, {0, 0, 0.5, 0}, {-1, -3, -2, 1}}}},
        // Voxel 0 at the far end of y, output y = -sim y: (-1, -(10 - 2), -3).
        {"z up left handed", CS::Z_Up_Left_Handed, U::Meters, 0.5, 20,
         {{{0.5, 0, 0, 0}, {0, 0.5, 0, 0}, {0, 0, 0.5, 0}, {-1, -8, -3, 1}}}},
    };
    // In the y up right handed case the output is (x, z, -y). The grid is 20 * 0.5 = 10 long in y
    // and its far end becomes voxel 0, so the last component is -(10 - 2) = -8 and the steps stay
    // positive.
    for (const Transform_Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The import inverse is left at its default, so the expected values hold only while that
        // default is the identity.
        main::Vdb_Grid_Placement p;
        p.spacing = c.spacing;
        p.voxel_size = 0.5;
        p.num_voxels_y = c.num_voxels_y;
        p.zero = {1, 2, 3};
        kam::Grid_Transform t = main::vdb_grid_transform(p, c.system, c.units);
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) EXPECT_NEAR(t[i][j], c.expected[i][j], 1e-9) << i << "," << j;
    }
}

TEST(Vdb_Transform, unit_factors) {
    const std::pair<U, double> cases[] = {{U::Millimeters, 1000},
                                          {U::Centimeters, 100},
                                          {U::Inches, 1 / 0.0254},
                                          {U::Feet, 1 / 0.3048},
                                          {U::Meters, 1},
                                          {U(9), 1}};
    // Factors are units per metre; the value 9 matches none of the listed units and falls back to
    // 1.
    for (auto [units, factor] : cases) EXPECT_NEAR(main::length_unit_factor(units), factor, 1e-12) << int(units);
}

TEST(Vdb_Transform, import_inverse_is_applied_before_the_output_axes) {
    // An Import node scaled by 2 and moved by (10, 0, 0): simulation positions are divided by 2
    // after the translation is taken off.
    kam::Grid_Transform import = {{{2, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 2, 0}, {10, 0, 0, 1}}};
    main::Vdb_Grid_Placement p;
    p.spacing = 1;
    p.voxel_size = 1;
    p.num_voxels_y = 4;
    ASSERT_TRUE(main::invert_transform(import, &p.import_inverse));
    kam::Grid_Transform t = main::vdb_grid_transform(p, CS::Z_Up_Right_Handed, U::Meters);
    // With spacing 1 the step is 1 / 2, and x = 0 maps to (0 - 10) / 2 = -5.
    EXPECT_DOUBLE_EQ(t[0][0], 0.5);
    EXPECT_DOUBLE_EQ(t[3][0], -5);

    // The zero y row makes the determinant 0: inversion returns false and must leave the output
    // matrix as it was.
    kam::Grid_Transform singular = {{{1, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    kam::Grid_Transform out = kam::grid_transform_identity;
    EXPECT_FALSE(main::invert_transform(singular, &out));
    EXPECT_EQ(out, kam::grid_transform_identity);
}

}  // namespace
