/*
 * Builds the matrix that takes a voxel index to a position in a chosen axis system and length
 * unit. The axis table drives both this matrix and the conversion of single vectors, so the two
 * agree. Matrices act on row vectors, with the translation in row 3, so a product applies its left
 * factor first.
 */
#include "fumoraxy2/export_vdb/export_vdb.h"
#include "core/matrix.h"

#include <cmath>

namespace main {

namespace fs = fumoraxy_simulator;

namespace {
// Indexed by fs::CoordinateSystem.
constexpr Vdb_Axes axes_table[] = {
    {{0, 2, 1}, false, {0, 2, 1}, {1, 1, 1}},   // Y_Up_Left_Handed: (x, z, y)
    {{0, 2, 1}, true, {0, 2, 1}, {1, 1, -1}},   // Y_Up_Right_Handed: (x, z, -y)
    {{0, 1, 2}, true, {0, 1, 2}, {1, -1, 1}},   // Z_Up_Left_Handed: (x, -y, z)
    {{0, 1, 2}, false, {0, 1, 2}, {1, 1, 1}},   // Z_Up_Right_Handed: the simulation's own axes
};
static_assert(std::size(axes_table) == 4, "one row per coordinate system");
}  // namespace

const Vdb_Axes &vdb_axes(fs::CoordinateSystem system) {
    u32 i = u32(system);
    // A value outside the table falls back to row 3, the simulation's own axes.
    return axes_table[i < 4 ? i : 3];
}

// For Y_Up_Right_Handed, (1, 2, 3) becomes (1, 3, -2).
std::array<f64, 3> output_axes_apply(fs::CoordinateSystem system, const std::array<f64, 3> &q) {
    const Vdb_Axes &axes = vdb_axes(system);
    std::array<f64, 3> o{};
    for (u32 i = 0; i < 3; ++i) o[i] = axes.sign[i] * q[axes.world_from[i]];
    return o;
}

f64 length_unit_factor(fs::Length_Units units) {
    switch (units) {
    case fs::Length_Units::Millimeters: return 1000;
    case fs::Length_Units::Centimeters: return 100;
    case fs::Length_Units::Inches: return 39.37007874015748;
    case fs::Length_Units::Feet: return 3.280839895013123;
    default: return 1;
    }
}

kam::Grid_Transform multiply_transforms(const kam::Grid_Transform &a, const kam::Grid_Transform &b) {
    kam::Grid_Transform r{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            f64 s = 0;
            for (int k = 0; k < 4; ++k) s += a[i][k] * b[k][j];
            r[i][j] = s;
        }
    return r;
}

// The result is written only on success; a failed inversion leaves out untouched.
bool invert_transform(const kam::Grid_Transform &m, kam::Grid_Transform *out) {
    f64 in[4][4], inv[4][4];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) in[i][j] = m[i][j];
    if (!core::invert_4x4(in, inv)) return false;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) (*out)[i][j] = inv[i][j];
    return true;
}

kam::Grid_Transform vdb_grid_transform(const Vdb_Grid_Placement &p, fs::CoordinateSystem system, fs::Length_Units units) {
    const Vdb_Axes &axes = vdb_axes(system);
    // Voxel index to simulation position.
    kam::Grid_Transform index_to_sim{};
    for (u32 i = 0; i < 3; ++i) {
        u32 a = axes.axis_map[i];
        // The negative step cancels the table's negative sign, so with an identity import inverse
        // and positive spacing each output axis grows with its voxel index.
        index_to_sim[i][a] = (a == 1 && axes.flip) ? -p.spacing : p.spacing;
    }
    for (u32 a = 0; a < 3; ++a) index_to_sim[3][a] = -p.zero[a];
    // A mirrored y starts at the far end: voxel size 0.5, 64 voxels and a zero of 10 put index 0
    // at 22.
    if (axes.flip) index_to_sim[3][1] = p.voxel_size * p.num_voxels_y - p.zero[1];
    index_to_sim[3][3] = 1;
    // Simulation axes to output axes, then the length units.
    kam::Grid_Transform sim_to_out{};
    f64 u = length_unit_factor(units);
    for (u32 i = 0; i < 3; ++i) sim_to_out[axes.world_from[i]][i] = axes.sign[i] * u;
    sim_to_out[3][3] = 1;
    return multiply_transforms(multiply_transforms(index_to_sim, p.import_inverse), sim_to_out);
}

}  // namespace main
