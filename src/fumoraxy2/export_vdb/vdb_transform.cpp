#include "fumoraxy2/export_vdb/export_vdb.h"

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
    return axes_table[i < 4 ? i : 3];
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

bool invert_transform(const kam::Grid_Transform &m, kam::Grid_Transform *out) {
    // Gauss-Jordan with partial pivoting on [m | I].
    f64 a[4][8];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            a[i][j] = m[i][j];
            a[i][j + 4] = i == j ? 1 : 0;
        }
    f64 largest = 0;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) largest = std::fmax(largest, std::fabs(m[i][j]));
    if (largest == 0 || !std::isfinite(largest)) return false;
    for (int c = 0; c < 4; ++c) {
        int p = c;
        for (int r = c + 1; r < 4; ++r)
            if (std::fabs(a[r][c]) > std::fabs(a[p][c])) p = r;
        // Relative to the matrix's scale, so a tiny but regular transform still inverts.
        if (std::fabs(a[p][c]) <= largest * 1e-12) return false;
        if (p != c)
            for (int j = 0; j < 8; ++j) std::swap(a[p][j], a[c][j]);
        f64 inv = 1 / a[c][c];
        for (int j = 0; j < 8; ++j) a[c][j] *= inv;
        for (int r = 0; r < 4; ++r) {
            if (r == c || a[r][c] == 0) continue;
            f64 f = a[r][c];
            for (int j = 0; j < 8; ++j) a[r][j] -= f * a[c][j];
        }
    }
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) (*out)[i][j] = a[i][j + 4];
    return true;
}

kam::Grid_Transform vdb_grid_transform(const Vdb_Grid_Placement &p, fs::CoordinateSystem system, fs::Length_Units units) {
    const Vdb_Axes &axes = vdb_axes(system);
    // Voxel index to simulation position.
    kam::Grid_Transform index_to_sim{};
    for (u32 i = 0; i < 3; ++i) {
        u32 a = axes.axis_map[i];
        index_to_sim[i][a] = (a == 1 && axes.flip) ? -p.spacing : p.spacing;
    }
    for (u32 a = 0; a < 3; ++a) index_to_sim[3][a] = -p.zero[a];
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
