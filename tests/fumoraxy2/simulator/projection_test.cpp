// The pressure projection on small grids: the level rule and filter strengths, the divergence
// and hourglass passes against their formulas, divergence-free fields left alone, the residual
// that the V-cycles and recipes leave (measured on the CPU from the read-back velocity with the
// divergence pass's own stencil), closed against open faces, the recipe's order of passes, the
// reuse and summing of pressures across projections, and the divergence sources.
#include "fumoraxy2/simulator/simulator_run_colliders.h"
#include "fumoraxy2/simulator/simulator_run_projection.h"
#include "simulator_gl_fixture.h"

#include <bit>
#include <cmath>
#include <initializer_list>
#include <string>
#include <vector>

namespace sim_test {
namespace {

using fs::Multigrid_Node;
using fs::Program_Type;
using fs::Projection_Iteration_Type;
using fs::Texture_Name;
using core::u32;
using core::usize;

// --- CPU side ---

// The velocity term of the divergence at vertex v: (vE − vW) + (vN − vS) + (vU − vD), each side
// the mean of the four cells adjacent to v on that side.
double velocity_divergence(const Field &u, int x, int y, int z) {
    double sum = 0;
    for (int o = 0; o < 8; ++o) {
        const int ox = o & 1, oy = (o >> 1) & 1, oz = (o >> 2) & 1;
        const int cx = x - 1 + ox, cy = y - 1 + oy, cz = z - 1 + oz;
        sum += (2 * ox - 1) * double(u.at(cx, cy, cz, 0)) + (2 * oy - 1) * double(u.at(cx, cy, cz, 1)) +
               (2 * oz - 1) * double(u.at(cx, cy, cz, 2));
    }
    return sum * 0.25;
}

// Root mean square of (velocity divergence − source) over the vertices that the solve owns
// (every coordinate from 1 to n − 1). `source` may be empty (no sources).
double divergence_error(const Field &u, const Field &source) {
    double sum = 0;
    usize count = 0;
    for (int z = 1; z < u.d; ++z)
        for (int y = 1; y < u.h; ++y)
            for (int x = 1; x < u.w; ++x) {
                const double e = source.texels.empty() ? 0.0 : double(source.at(x, y, z, 0));
                const double r = velocity_divergence(u, x, y, z) - e;
                sum += r * r;
                ++count;
            }
    return std::sqrt(sum / double(count));
}

// Root mean square of the corner operator's residual b − (8 x(v) − Σ_d x(v + d)) / 4 over the
// vertices that the solve owns, for a grid with every cell fluid (vertices outside read 0).
double corner_residual(const Field &x, const Field &b) {
    const auto at = [&](int i, int j, int k) {
        if (i < 0 || j < 0 || k < 0 || i >= x.w || j >= x.h || k >= x.d) return 0.0;
        return double(x.at(i, j, k, 0));
    };
    double sum = 0;
    usize count = 0;
    for (int z = 1; z < x.d; ++z)
        for (int y = 1; y < x.h; ++y)
            for (int i = 1; i < x.w; ++i) {
                double neighbours = 0;
                for (int k = 0; k < 8; ++k)
                    neighbours += at(i + 2 * (k & 1) - 1, y + 2 * ((k >> 1) & 1) - 1, z + 2 * ((k >> 2) & 1) - 1);
                const double r = double(b.at(i, y, z, 0)) - (8 * at(i, y, z) - neighbours) / 4;
                sum += r * r;
                ++count;
            }
    return std::sqrt(sum / double(count));
}

// --- CPU models of the solver's passes, on scalar grids (x fastest) ---

struct Scalar_Grid {
    int w = 0, h = 0, d = 0;
    std::vector<double> v;
    explicit Scalar_Grid(int n = 0) : Scalar_Grid(n, n, n) {}
    Scalar_Grid(int w_, int h_, int d_) : w(w_), h(h_), d(d_), v(usize(w_) * usize(h_) * usize(d_)) {}
    bool inside(int x, int y, int z) const { return x >= 0 && y >= 0 && z >= 0 && x < w && y < h && z < d; }
    double at(int x, int y, int z) const { return inside(x, y, z) ? v[(usize(z) * h + y) * w + x] : 0.0; }
    double &ref(int x, int y, int z) { return v[(usize(z) * h + y) * w + x]; }
};

Scalar_Grid channel0(const Field &f) {
    Scalar_Grid g(f.w, f.h, f.d);
    for (int z = 0; z < f.d; ++z)
        for (int y = 0; y < f.h; ++y)
            for (int x = 0; x < f.w; ++x) g.ref(x, y, z) = f.at(x, y, z, 0);
    return g;
}

std::array<int, 3> diagonal(int k) { return {2 * (k & 1) - 1, 2 * ((k >> 1) & 1) - 1, 2 * ((k >> 2) & 1) - 1}; }

// (W, Σ_d O_d x(v + d)) of the corner stencil, and the same with T_d for the vertex stencil.
std::pair<double, double> corner_sums(const Scalar_Grid &x, const Scalar_Grid &o, int i, int j, int k) {
    double w = 0, sum = 0;
    for (int q = 0; q < 8; ++q) {
        const auto d = diagonal(q);
        const double weight = o.at(i + std::min(d[0], 0), j + std::min(d[1], 0), k + std::min(d[2], 0));
        w += weight;
        sum += weight * x.at(i + d[0], j + d[1], k + d[2]);
    }
    return {w, sum};
}

std::pair<double, double> vertex_sums(const Scalar_Grid &x, const Scalar_Grid &o, int i, int j, int k) {
    double w = 0, sum = 0;
    for (int q = 0; q < 8; ++q) {
        const auto d = diagonal(q);
        const double weight = o.at(i + std::min(d[0], 0), j + std::min(d[1], 0), k + std::min(d[2], 0));
        const double t = 3 * x.at(i + d[0], j + d[1], k + d[2]) + x.at(i + d[0], j + d[1], k) +
                         x.at(i + d[0], j, k + d[2]) + x.at(i, j + d[1], k + d[2]) - x.at(i + d[0], j, k) -
                         x.at(i, j + d[1], k) - x.at(i, j, k + d[2]);
        w += weight;
        sum += weight * t;
    }
    return {w, sum};
}

enum class Smoother { Corner_Jacobi, Corner_Sor, Vertex_Jacobi, Vertex_Sor, Corner_Residual };

// One iteration of a smoother (or the corner residual) on the CPU.
Scalar_Grid cpu_smooth(Smoother kind, const Scalar_Grid &x, const Scalar_Grid &b, const Scalar_Grid &o, double omega) {
    const bool vertex = kind == Smoother::Vertex_Jacobi || kind == Smoother::Vertex_Sor;
    Scalar_Grid out = x;
    const auto update = [&](const Scalar_Grid &from, int i, int j, int k) {
        if (i == 0 || j == 0 || k == 0) return 0.0;
        const auto [w, sum] = vertex ? vertex_sums(from, o, i, j, k) : corner_sums(from, o, i, j, k);
        if (w == 0) return 0.0;
        const double xv = from.at(i, j, k), bv = b.at(i, j, k);
        switch (kind) {
        case Smoother::Corner_Jacobi: return xv + (8.0 / 9.0) * ((4 * bv + sum) / w - xv);
        case Smoother::Corner_Sor: return xv + omega * ((4 * bv + sum) / w - xv);
        case Smoother::Vertex_Jacobi: return xv + 0.5 * ((16 * bv + sum) / (3 * w) - xv);
        case Smoother::Vertex_Sor: return xv + omega * ((16 * bv + sum) / (3 * w) - xv);
        case Smoother::Corner_Residual: return bv - (w * xv - sum) / 4;
        }
        return 0.0;
    };
    const auto sweep = [&](auto selected, bool in_place) {
        const Scalar_Grid from = out;
        for (int k = 0; k < x.d; ++k)
            for (int j = 0; j < x.h; ++j)
                for (int i = 0; i < x.w; ++i)
                    if (selected(i, j, k)) out.ref(i, j, k) = update(in_place ? out : from, i, j, k);
    };
    switch (kind) {
    case Smoother::Corner_Sor:
        // Even z from the old odd values, then odd z from the new even values.
        sweep([](int, int, int k) { return k % 2 == 0; }, false);
        sweep([](int, int, int k) { return k % 2 == 1; }, false);
        break;
    case Smoother::Vertex_Sor: {
        static constexpr int classes[8][3] = {{0, 0, 0}, {1, 1, 1}, {1, 0, 0}, {0, 1, 1},
                                              {0, 1, 0}, {1, 0, 1}, {1, 1, 0}, {0, 0, 1}};
        for (const auto &c : classes)
            sweep([&](int i, int j, int k) { return i % 2 == c[0] && j % 2 == c[1] && k % 2 == c[2]; }, false);
        break;
    }
    default: sweep([](int, int, int) { return true; }, false); break;
    }
    return out;
}

double max_abs_difference(const Scalar_Grid &a, const Field &b) {
    double worst = 0;
    for (int z = 0; z < a.d; ++z)
        for (int y = 0; y < a.h; ++y)
            for (int x = 0; x < a.w; ++x) worst = std::max(worst, std::abs(a.at(x, y, z) - double(b.at(x, y, z, 0))));
    return worst;
}

double max_abs_difference(const Field &a, const Field &b, int channels = 4) {
    double worst = 0;
    for (usize i = 0; i < a.texels.size(); ++i)
        if (int(i % 4) < channels) worst = std::max(worst, std::abs(double(a.texels[i]) - double(b.texels[i])));
    return worst;
}

// Values from a fixed sequence in [lo, hi).
Field sequence_field(std::array<int, 3> extent, float lo, float hi, u32 seed, int channels = 3) {
    Field f(extent[0], extent[1], extent[2]);
    u32 x = seed;
    for (usize i = 0; i < f.texels.size(); ++i) {
        x = x * 1664525u + 1013904223u;
        f.texels[i] = int(i % 4) < channels ? lo + (hi - lo) * float(x >> 8) / 16777216.0f : 0.0f;
    }
    return f;
}

Field sequence_field(int n, float lo, float hi, u32 seed, int channels = 3) {
    return sequence_field({n, n, n}, lo, hi, seed, channels);
}

Field uniform_field(int n, std::array<float, 4> value) {
    Field f(n, n, n);
    for (usize i = 0; i < f.texels.size(); ++i) f.texels[i] = value[i % 4];
    return f;
}

// A smooth bump around the grid centre, in channel 0.
Field bump_field(int n, float amplitude, float radius) {
    Field f(n, n, n);
    const float c = float(n) / 2;
    for (int z = 0; z < n; ++z)
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                const float dx = float(x) + 0.5f - c, dy = float(y) + 0.5f - c, dz = float(z) + 0.5f - c;
                f.at(x, y, z, 0) = amplitude * std::exp(-(dx * dx + dy * dy + dz * dz) / (radius * radius));
            }
    return f;
}

// --- GL side ---

void fill_uint(const fs::Context &ctx, Texture_Name name, GLuint value) {
    const fs::Texture_Swap_Chain &chain = ctx.textures[usize(name)];
    for (u32 slot = 0; slot < fs::get_texture_chain_storage(chain).size(); ++slot)
        gl::api.ClearTexImage(chain_slot(ctx, name, slot), 0, GL_RED_INTEGER, GL_UNSIGNED_INT, &value);
}

void write_uint(const fs::Context &ctx, Texture_Name name, const std::vector<GLuint> &texels) {
    const GLuint texture = chain_slot(ctx, name, 0);
    const std::array<GLint, 3> e = texture_extent(texture);
    ASSERT_EQ(texels.size(), usize(e[0]) * usize(e[1]) * usize(e[2]));
    gl::api.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    gl::api.TextureSubImage3D(texture, 0, 0, 0, 0, e[0], e[1], e[2], GL_RED_INTEGER, GL_UNSIGNED_INT, texels.data());
}

void clear_float(const fs::Context &ctx, Texture_Name name) {
    const fs::Texture_Swap_Chain &chain = ctx.textures[usize(name)];
    for (u32 slot = 0; slot < fs::get_texture_chain_storage(chain).size(); ++slot)
        fs::clear_texture_chain(chain, slot);
}

class ProjectionTest : public Simulator_Gl_Test {
protected:
    void SetUp() override {
        Simulator_Gl_Test::SetUp();
        fs::Simulation_Context &sim = ctx->sim_ctx;
        set_default_projection(&sim);
        sim.hourglass_filter_strength = 0;
        sim.reuse_pressure_solution = false;
        sim.prevent_velocity_leakage = false;
        sim.blocking_floor = sim.blocking_ceiling = false;
        sim.blocking_minus_x = sim.blocking_plus_x = false;
        sim.blocking_minus_y = sim.blocking_plus_y = false;
        sim.debug_data.in_debugger = false;
    }

    // Brings the grid to n³ and every texture the projection reads to its reset state: every
    // cell fluid, no block marked, no sources, pressure 0.
    void prepare(int n) { prepare(n, n, n); }
    void prepare(int w, int h, int d) {
        set_grid(ctx, w, h, d);
        for (Texture_Name mask : {Texture_Name::Collision0, Texture_Name::Collision1, Texture_Name::Collision2,
                                  Texture_Name::Collision3, Texture_Name::Collision4})
            fill_uint(*ctx, mask, 255);
        fill_uint(*ctx, Texture_Name::Workgroup_Mask_8, 0);
        fill_uint(*ctx, Texture_Name::Workgroup_Mask_16, 0);
        // The tests write the masks themselves: no collider preparation holds.
        ctx->collider_preparation_valid = false;
        for (Texture_Name name : {Texture_Name::Extra_Divergence, Texture_Name::Pressure,
                                  Texture_Name::Pressure_Accumulate, Texture_Name::Divergence})
            clear_float(*ctx, name);
    }

    // Marks the plus-X face closed in the settings and in the masks as the collider preparation
    // leaves them (the stage rebuilds the same masks from the settings when it starts): the last
    // cell layer of every level keeps only its corners with x offset 0 and the last layer of 8³
    // blocks is marked.
    void close_plus_x(int n) {
        ctx->sim_ctx.blocking_plus_x = true;
        const Texture_Name masks[] = {Texture_Name::Collision0, Texture_Name::Collision1, Texture_Name::Collision2,
                                      Texture_Name::Collision3, Texture_Name::Collision4};
        for (int l = 0; l <= 4 && (n >> l) > 0; ++l) {
            const int s = n >> l;
            std::vector<GLuint> texels(usize(s) * usize(s) * usize(s), 255);
            for (usize i = usize(s - 1); i < texels.size(); i += usize(s)) texels[i] = 0x55;
            write_uint(*ctx, masks[l], texels);
        }
        const int blocks = n / 8;
        std::vector<GLuint> block8(usize(blocks) * usize(blocks) * usize(blocks), 0);
        for (usize i = usize(blocks - 1); i < block8.size(); i += usize(blocks)) block8[i] = 1;
        write_uint(*ctx, Texture_Name::Workgroup_Mask_8, block8);
        const int tiles = n / 16;
        std::vector<GLuint> block16(usize(tiles) * usize(tiles) * usize(tiles), 0);
        for (usize i = usize(tiles - 1); i < block16.size(); i += usize(tiles)) block16[i] = 0xaa;
        write_uint(*ctx, Texture_Name::Workgroup_Mask_16, block16);
    }

    Field velocity() const { return read_field(*ctx, Texture_Name::Velocity, 0); }
    Field upload_velocity(const Field &f) { return upload_field(ctx, Texture_Name::Velocity, 0, f); }
};

// --- rules ---

TEST(ProjectionRules, CoarseLevelsFollowTheGridSize) {
    struct Case {
        std::array<core::i64, 3> n;
        int levels;
    };
    const Case cases[] = {
        {{8, 8, 8}, 0},       {{16, 16, 16}, 1},    {{32, 32, 32}, 2},    {{64, 64, 64}, 2},
        {{80, 80, 80}, 1},    {{96, 96, 96}, 2},    {{128, 128, 128}, 2}, {{192, 192, 192}, 2},
        {{200, 200, 200}, 0}, {{256, 256, 256}, 3}, {{512, 512, 512}, 4}, {{256, 256, 128}, 3},
        {{512, 512, 256}, 4}, {{24, 32, 32}, 0},    {{48, 64, 64}, 1},    {{512, 512, 64}, 3},
        {{512, 512, 32}, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(core::format("%d×%d×%d", c.n[0], c.n[1], c.n[2]));
        EXPECT_EQ(fs::multigrid_level_count(c.n), c.levels);
    }
}

TEST(ProjectionRules, StrongHourglassFilterIsSplitAroundTheProjections) {
    EXPECT_EQ(fs::hourglass_strength_before(150), 75);
    EXPECT_EQ(fs::hourglass_strength_after(150), 75);
    EXPECT_EQ(fs::hourglass_strength_before(2), 2);
    EXPECT_EQ(fs::hourglass_strength_after(2), 0);
    EXPECT_EQ(fs::hourglass_strength_before(100), 100);
    EXPECT_EQ(fs::hourglass_strength_after(100), 0);
}

// --- single passes ---

// The grids of the single-pass stencil tests: a cube of whole 16³ tiles, boxes whose sides end
// inside a tile, and one with odd sides.
constexpr std::array<std::array<int, 3>, 4> stencil_extents = {
    {{16, 16, 16}, {24, 16, 40}, {16, 24, 12}, {17, 13, 11}}};

// Level 0's cell masks of a w × h × d grid: every cell fluid (255) except the listed cells, which
// lose their lowest corner to a collider (0xfe).
void mark_collider_cells(const fs::Context &ctx, std::array<int, 3> extent,
                         std::initializer_list<std::array<int, 3>> cells) {
    const auto [w, h, d] = extent;
    std::vector<GLuint> masks(usize(w) * usize(h) * usize(d), 255);
    for (const auto &[x, y, z] : cells) masks[(usize(z) * usize(h) + usize(y)) * usize(w) + usize(x)] = 0xfe;
    write_uint(ctx, Texture_Name::Collision0, masks);
}

// The divergence and the first guess against their stencil, in each pair of modes (before or
// after the solve, with or without the guess). Each pair runs the variant built for it, which
// must give the bits of the program that takes the modes as uniforms (`plain_passes`).
TEST_F(ProjectionTest, DivergencePassMatchesItsStencil) {
    const auto bits_differing = [](const Field &a, const Field &b) {
        usize n = 0;
        for (usize i = 0; i < a.texels.size(); ++i)
            n += std::bit_cast<u32>(a.texels[i]) != std::bit_cast<u32>(b.texels[i]) ? 1 : 0;
        return n;
    };
    for (const std::array<int, 3> extent : stencil_extents) {
        const auto [w, h, dz] = extent;
        SCOPED_TRACE(core::format("%dx%dx%d", w, h, dz));
        prepare(w, h, dz);
        const Field u = upload_velocity(sequence_field(extent, -1, 1, 3));
        const Field e = upload_field(ctx, Texture_Name::Extra_Divergence, 0, sequence_field(extent, -0.5f, 0.5f, 5, 1));
        // A collider corner at vertex (5, 6, 7): only the pass after the solve zeroes it.
        mark_collider_cells(*ctx, extent, {{5, 6, 7}});

        for (const bool pre : {true, false})
            for (const bool guess : {true, false}) {
                SCOPED_TRACE(core::format("%s, %s", pre ? "before the solve" : "after the solve",
                                          guess ? "with the guess" : "without the guess"));
                std::array<Field, 2> d, p;  // the variant's, the general program's
                for (const bool plain : {false, true}) {
                    ctx->plain_passes = plain;
                    clear_float(*ctx, Texture_Name::Pressure);
                    fs::do_divergence(ctx, pre, guess);
                    d[plain] = read_field(*ctx, Texture_Name::Divergence, 0);
                    p[plain] = read_field(*ctx, Texture_Name::Pressure, 0);
                }
                ctx->plain_passes = false;
                EXPECT_EQ(bits_differing(d[0], d[1]), 0u);
                EXPECT_EQ(bits_differing(p[0], p[1]), 0u);
                int wrong = 0, wrong_guess = 0;
                for (int z = 0; z < dz; ++z)
                    for (int y = 0; y < h; ++y)
                        for (int x = 0; x < w; ++x) {
                            double expected = 0;
                            if (x > 0 && y > 0 && z > 0 && (pre || !(x == 5 && y == 6 && z == 7)))
                                expected = -velocity_divergence(u, x, y, z) + e.at(x, y, z, 0);
                            wrong += std::abs(d[0].at(x, y, z, 0) - expected) > 4e-3 ? 1 : 0;
                            // Without the guess the pressure stays as it was.
                            const double pressure = guess ? expected / 9 : 0;
                            wrong_guess += std::abs(p[0].at(x, y, z, 0) - pressure) > (guess ? 1e-3 : 0) ? 1 : 0;
                        }
                EXPECT_EQ(wrong, 0);
                EXPECT_EQ(wrong_guess, 0);
            }
    }
    // One variant for each pair of modes was built, or the comparison was of the program with
    // itself.
    EXPECT_EQ(count_built_variants(*ctx, Program_Type::Divergence, "DIVERGENCE_MODES_KNOWN"), 4);
}

TEST_F(ProjectionTest, GradientPassMatchesItsStencil) {
    // The velocity minus the gradient of the corner pressures (0 past the last vertex), except
    // in the cells of a marked 8³ block whose mask is not 255.
    for (const std::array<int, 3> extent : stencil_extents) {
        const auto [w, h, dz] = extent;
        SCOPED_TRACE(core::format("%dx%dx%d", w, h, dz));
        prepare(w, h, dz);
        const Field u = upload_velocity(sequence_field(extent, -1, 1, 7));
        const Field p = upload_field(ctx, Texture_Name::Pressure, 0, sequence_field(extent, -1, 1, 11, 1));
        // Cell (5, 6, 7) touches a collider in the marked block 0; cell (3, 2, 9) has the same
        // mask in a block that is not marked, so it is updated.
        mark_collider_cells(*ctx, extent, {{5, 6, 7}, {3, 2, 9}});
        const std::array<GLint, 3> blocks = texture_extent(chain_slot(*ctx, Texture_Name::Workgroup_Mask_8, 0));
        std::vector<GLuint> marks(usize(blocks[0]) * blocks[1] * blocks[2], 0);
        marks[0] = 1;
        write_uint(*ctx, Texture_Name::Workgroup_Mask_8, marks);
        fs::do_gradient(ctx);
        const Field got = read_field(*ctx, Texture_Name::Velocity, 0);
        const auto pressure = [&](int x, int y, int z) {
            return x < w && y < h && z < dz ? double(p.at(x, y, z, 0)) : 0.0;
        };
        int wrong = 0;
        for (int z = 0; z < dz; ++z)
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const bool kept = x == 5 && y == 6 && z == 7;
                    for (int a = 0; a < 3; ++a) {
                        double gradient = 0;
                        for (int o = 0; o < 8; ++o) {
                            const int ox = o & 1, oy = (o >> 1) & 1, oz = (o >> 2) & 1;
                            const int side = (a == 0 ? ox : a == 1 ? oy : oz) * 2 - 1;
                            gradient += side * pressure(x + ox, y + oy, z + oz);
                        }
                        const double expected = u.at(x, y, z, a) - (kept ? 0.0 : gradient * 0.25);
                        wrong += std::abs(got.at(x, y, z, a) - expected) > 4e-3 ? 1 : 0;
                    }
                }
        EXPECT_EQ(wrong, 0);
    }
}

// After a collider preparation that marked no block (no colliders, open faces) the gradient runs
// the variant that reads no mask; it must give the bits of the program that reads the masks, on
// grids of several blocks and partial tiles, from fields that hold negative zeros, halves below
// the smallest normal and large values. With a closed floor, or blocks that the grid fills only
// in part, the preparation marks blocks, and the program stays itself.
TEST_F(ProjectionTest, GradientWithoutMarkedBlocksGivesTheMaskedProgramsBits) {
    struct Case {
        const char *what;
        std::array<int, 3> grid;
        bool floor;
        bool blocks_free;
    };
    const Case cases[] = {
        {"24 × 16 × 40, open faces", {24, 16, 40}, false, true},
        {"40 × 8 × 24, open faces", {40, 8, 24}, false, true},
        {"24 × 16 × 40, floor closed", {24, 16, 40}, true, false},
        {"17 × 13 × 11, open faces, partial blocks", {17, 13, 11}, false, false},
    };
    const float specials[] = {-0.0f, 3.0e-5f, -5.9e-8f, 900.0f, -6.1e-5f, 1.0e-6f};
    const auto awkward = [&](std::array<int, 3> extent, float lo, float hi, u32 seed, int channels) {
        Field f = sequence_field(extent, lo, hi, seed, channels);
        for (usize i = 0; i < f.texels.size(); i += 7)
            if (int(i % 4) < channels) f.texels[i] = specials[(i / 7) % 6];
        return f;
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        prepare(c.grid[0], c.grid[1], c.grid[2]);
        ctx->sim_ctx.blocking_floor = c.floor;
        fs::do_prepare_collision(ctx);
        ASSERT_EQ(ctx->collider_blocks_free, c.blocks_free);
        const Field u = awkward(c.grid, -1, 1, 13, 3);
        (void)upload_field(ctx, Texture_Name::Pressure, 0, awkward(c.grid, -2, 2, 17, 1));
        std::array<std::vector<u32>, 2> bits;  // the form the step runs, the masked program
        for (const bool plain : {false, true}) {
            ctx->plain_passes = plain;
            (void)upload_velocity(u);
            fs::do_gradient(ctx);
            for (float v : read_field(*ctx, Texture_Name::Velocity, 0).texels) bits[plain].push_back(std::bit_cast<u32>(v));
        }
        ctx->plain_passes = false;
        usize different = 0, changed = 0;
        for (usize i = 0; i < bits[0].size(); ++i) {
            different += bits[0][i] != bits[1][i] ? 1 : 0;
            changed += bits[0][i] != std::bit_cast<u32>(u.texels[i]) ? 1 : 0;
        }
        EXPECT_EQ(different, 0u);
        EXPECT_GT(changed, bits[0].size() / 2) << "the gradient moved the velocity";
    }
    ctx->sim_ctx.blocking_floor = false;
    // The variant was built, or the comparison was of the program with itself.
    EXPECT_EQ(count_built_variants(*ctx, Program_Type::Gradient, "GRADIENT_BLOCKS_FREE"), 1);
}

TEST_F(ProjectionTest, HourglassFilterRemovesCheckerboardsAndKeepsSmoothFields) {
    constexpr int n = 16;
    prepare(n);
    // Strength 1 removes a checkerboard entirely; a linear ramp (away from the clamped faces)
    // and a constant are untouched.
    Field checker(n, n, n), smooth(n, n, n);
    for (int z = 0; z < n; ++z)
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                const float s = (x + y + z) % 2 == 0 ? 1.0f : -1.0f;
                for (int c = 0; c < 3; ++c) checker.at(x, y, z, c) = s * float(c + 1) * 0.5f;
                smooth.at(x, y, z, 0) = 0.1f * float(x) - 0.05f * float(z);
                smooth.at(x, y, z, 1) = 2.0f;
                smooth.at(x, y, z, 2) = -0.03f * float(y);
            }
    const fs::Texture_Swap_Chain &chain = ctx->textures[usize(Texture_Name::Velocity)];
    const core::i64 index = chain.current_index;
    upload_velocity(checker);
    fs::do_hourglass_filter(ctx, 1.0f);
    EXPECT_EQ(chain.current_index, (index + 1) % 2) << "written into the next slot, then rotated";
    const Field filtered = velocity();
    double left = 0;
    for (int z = 1; z < n - 1; ++z)
        for (int y = 1; y < n - 1; ++y)
            for (int x = 1; x < n - 1; ++x)
                for (int c = 0; c < 4; ++c) left = std::max(left, double(std::abs(filtered.at(x, y, z, c))));
    EXPECT_LT(left, 2e-3) << "away from the faces, where clamped reads break the pattern";

    const Field stored = upload_velocity(smooth);
    fs::do_hourglass_filter(ctx, 1.0f);
    const Field out = velocity();
    double worst = 0;
    for (int z = 1; z < n - 1; ++z)
        for (int y = 1; y < n - 1; ++y)
            for (int x = 1; x < n - 1; ++x)
                for (int c = 0; c < 4; ++c)
                    worst = std::max(worst, double(std::abs(out.at(x, y, z, c) - stored.at(x, y, z, c))));
    EXPECT_LT(worst, 4e-3);

    // A strength of 0 does nothing at all, not even a rotation.
    fs::do_hourglass_filter(ctx, 0.0f);
    EXPECT_EQ(chain.current_index, index);
}

TEST_F(ProjectionTest, HourglassFilterMatchesItsStencilWithClampedNeighbours) {
    constexpr int n = 16;
    prepare(n);
    const Field u = upload_velocity(sequence_field(n, -1, 1, 9));
    const float strength = 0.6f;
    fs::do_hourglass_filter(ctx, strength);
    const Field out = velocity();
    const auto at = [&](int x, int y, int z, int c) {
        return double(u.at(std::clamp(x, 0, n - 1), std::clamp(y, 0, n - 1), std::clamp(z, 0, n - 1), c));
    };
    int wrong = 0;
    for (int z = 0; z < n; ++z)
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x)
                for (int c = 0; c < 3; ++c) {
                    const double faces = at(x - 1, y, z, c) + at(x + 1, y, z, c) + at(x, y - 1, z, c) +
                                         at(x, y + 1, z, c) + at(x, y, z - 1, c) + at(x, y, z + 1, c);
                    double corners = 0;
                    for (int k = 0; k < 8; ++k)
                        corners += at(x + 2 * (k & 1) - 1, y + ((k >> 1) & 1) * 2 - 1, z + ((k >> 2) & 1) * 2 - 1, c);
                    const double w = (16 * at(x, y, z, c) - 4 * faces + corners) / 32;
                    wrong += std::abs(out.at(x, y, z, c) - (at(x, y, z, c) - strength * w)) > 4e-3 ? 1 : 0;
                }
    EXPECT_EQ(wrong, 0);
}

TEST_F(ProjectionTest, SmoothersMatchOneSweepOnTheCpu) {
    // A 32³ grid has tile borders inside it on every axis, where the tiles' halos must agree.
    constexpr int n = 32;
    struct Case {
        const char *name;
        Program_Type program;
        Smoother model;
    };
    const Case cases[] = {
        {"corner Jacobi", Program_Type::Iterate_Corner_Collision, Smoother::Corner_Jacobi},
        {"corner SOR", Program_Type::Iterate_Corner_Collision_SOR, Smoother::Corner_Sor},
        {"vertex Jacobi", Program_Type::Iterate_Vertex_Collision, Smoother::Vertex_Jacobi},
        {"vertex SOR", Program_Type::Iterate_Vertex_Collision_SOR, Smoother::Vertex_Sor},
        {"corner residual", Program_Type::Residual_Corner_Collision, Smoother::Corner_Residual},
    };
    const float omega = 1.3f;
    for (bool colliders : {false, true}) {
        // With colliders every tile is marked and some cells are solid (one corner inside).
        std::vector<GLuint> masks(usize(n) * n * n, 255);
        if (colliders)
            for (usize i = 0; i < masks.size(); ++i)
                if ((i * 2654435761u) % 7 == 0) masks[i] = 255u & ~(1u << (i % 8));
        Scalar_Grid o(n);
        for (usize i = 0; i < masks.size(); ++i) o.v[i] = masks[i] == 255 ? 1.0 : 0.0;
        for (const Case &c : cases) {
            SCOPED_TRACE(core::format("%s, %s", c.name, colliders ? "collision tiles" : "plain tiles"));
            prepare(n);
            write_uint(*ctx, Texture_Name::Collision0, masks);
            fill_uint(*ctx, Texture_Name::Workgroup_Mask_16, colliders ? 0xff : 0);
            const Scalar_Grid x = channel0(upload_field(ctx, Texture_Name::Pressure, 0, sequence_field(n, -1, 1, 61, 1)));
            const Scalar_Grid b = channel0(upload_field(ctx, Texture_Name::Divergence, 0, sequence_field(n, -1, 1, 67, 1)));
            const Scalar_Grid expected = cpu_smooth(c.model, x, b, o, omega);
            Field got;
            if (c.model == Smoother::Corner_Residual) {
                fs::do_projection_residual(ctx, Texture_Name::Pressure, Texture_Name::Divergence, Texture_Name::Collision0,
                                           Texture_Name::Pressure, 0);
                got = read_field(*ctx, Texture_Name::Pressure, 1);
            } else {
                fs::do_projection_iterate(ctx, c.program, Texture_Name::Pressure, Texture_Name::Divergence,
                                          Texture_Name::Collision0, 0, 1, omega);
                got = read_field(*ctx, Texture_Name::Pressure, 0);
            }
            EXPECT_LT(max_abs_difference(expected, got), 6e-3);
        }
    }
}

TEST_F(ProjectionTest, CoarseLevelsHonourClosedFaces) {
    // Coarse levels hold no collider data: only the tiles next to a closed face read the masks,
    // whose face layer the collider preparation closed. A level thinner than one tile along the
    // closed axis (8 × 32 × 32 here) must still see the face, and so must a partial last tile
    // (24 × 16 × 16); with every face open a partial tile takes the plain path, which must read
    // 0 past the grid as the model does (24 × 8 × 8, the coarsest level of a 96³ grid in x).
    struct Case {
        const char *name;
        std::array<int, 3> grid;
        int level;
        bool floor;  // else plus X
        Program_Type program;
        Smoother model;
        bool closed = true;  // else every face open
    };
    const Case cases[] = {
        {"level 1 of 32³, floor, corner Jacobi", {32, 32, 32}, 1, true, Program_Type::Iterate_Corner_Collision,
         Smoother::Corner_Jacobi},
        {"level 2 of 32³, plus X, vertex SOR", {32, 32, 32}, 2, false, Program_Type::Iterate_Vertex_Collision_SOR,
         Smoother::Vertex_Sor},
        {"level 1 of 32³, plus X, corner SOR", {32, 32, 32}, 1, false, Program_Type::Iterate_Corner_Collision_SOR,
         Smoother::Corner_Sor},
        {"level 1 of 16 × 64 × 64, plus X, corner Jacobi", {16, 64, 64}, 1, false,
         Program_Type::Iterate_Corner_Collision, Smoother::Corner_Jacobi},
        {"level 1 of 48 × 32 × 32, plus X on a partial tile, corner SOR", {48, 32, 32}, 1, false,
         Program_Type::Iterate_Corner_Collision_SOR, Smoother::Corner_Sor},
        {"level 2 of 96 × 32 × 32, open faces, partial tiles, corner SOR", {96, 32, 32}, 2, false,
         Program_Type::Iterate_Corner_Collision_SOR, Smoother::Corner_Sor, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        prepare(c.grid[0], c.grid[1], c.grid[2]);
        ctx->sim_ctx.blocking_floor = c.closed && c.floor;
        ctx->sim_ctx.blocking_plus_x = c.closed && !c.floor;
        const int w = c.grid[0] >> c.level, h = c.grid[1] >> c.level, d = c.grid[2] >> c.level;
        std::vector<GLuint> masks(usize(w) * h * d, 255);
        Scalar_Grid o(w, h, d);
        for (int z = 0; z < d; ++z)
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const usize i = (usize(z) * h + y) * w + x;
                    if (c.closed && c.floor && z == 0) masks[i] = 0xf0;
                    if (c.closed && !c.floor && x == w - 1) masks[i] = 0x55;
                    o.v[i] = masks[i] == 255 ? 1.0 : 0.0;
                }
        write_uint(*ctx, fs::level_mask(c.level), masks);
        const Texture_Name x_name = fs::level_solution(c.level), b_name = fs::level_rhs(c.level);
        const Scalar_Grid x = channel0(upload_field(ctx, x_name, 0, sequence_field({w, h, d}, -1, 1, 83, 1)));
        const Scalar_Grid b = channel0(upload_field(ctx, b_name, 0, sequence_field({w, h, d}, -1, 1, 89, 1)));
        fs::do_projection_iterate(ctx, c.program, x_name, b_name, fs::level_mask(c.level), c.level, 1, 1.1f);
        EXPECT_LT(max_abs_difference(cpu_smooth(c.model, x, b, o, 1.1), read_field(*ctx, x_name, 0)), 6e-3);
    }
}

// The corner SOR (as two half-sweeps, or as one dispatch per iteration where every tile takes
// the plain path), the vertex Jacobi sweep and the corner residual (in columns of vertices) run
// without tile staging wherever the tiles take the plain path, and as the tiled program
// elsewhere; the values must be the tiled program's own, bit for bit: at tile borders next to
// collision tiles, on partial tiles (on a coarse level those take the plain path unless their
// high face is closed), on coarse levels with and without a closed face, and over iterations
// that feed each other.
TEST_F(ProjectionTest, SmoothersWithoutTileStagingGiveTheTiledValues) {
    constexpr Program_Type sor = Program_Type::Iterate_Corner_Collision_SOR;
    constexpr Program_Type vertex = Program_Type::Iterate_Vertex_Collision;
    constexpr Program_Type residual = Program_Type::Residual_Corner_Collision;
    struct Case {
        const char *name;
        Program_Type program;
        std::array<int, 3> grid;
        int level;
        bool collision_tiles;  // level 0: every third tile marked, some cells solid
        bool floor;            // the floor closed
        bool prepared = false;  // the masks from a collider preparation, which marks no tile
    };
    const Case cases[] = {
        {"SOR, level 0 of 32³, no collision tiles", sor, {32, 32, 32}, 0, false, false},
        {"SOR, level 0 of 48 × 32 × 16, prepared, no tile marked", sor, {48, 32, 16}, 0, false, false, true},
        {"SOR, level 0 of 48³, collision tiles beside plain ones", sor, {48, 48, 48}, 0, true, false},
        {"SOR, level 0 of 40 × 24 × 36, partial tiles and collision tiles", sor, {40, 24, 36}, 0, true, false},
        {"SOR, level 0 of 37 × 21 × 19, odd sizes, collision tiles", sor, {37, 21, 19}, 0, true, false},
        {"SOR, level 1 of 64³, open faces", sor, {64, 64, 64}, 1, false, false},
        {"SOR, level 1 of 64³, floor closed", sor, {64, 64, 64}, 1, false, true},
        {"SOR, level 2 of 64³, open faces", sor, {64, 64, 64}, 2, false, false},
        {"SOR, level 1 of 40 × 24 × 36, open faces, partial tiles", sor, {40, 24, 36}, 1, false, false},
        {"SOR, level 1 of 40 × 24 × 36, floor closed, partial tiles", sor, {40, 24, 36}, 1, false, true},
        {"SOR, level 2 of 96 × 32 × 32, open faces, partial tiles", sor, {96, 32, 32}, 2, false, false},
        {"vertex, level 0 of 32³, no collision tiles", vertex, {32, 32, 32}, 0, false, false},
        {"vertex, level 0 of 40 × 24 × 36, partial tiles and collision tiles", vertex, {40, 24, 36}, 0, true, false},
        {"vertex, level 0 of 37 × 21 × 19, odd sizes, collision tiles", vertex, {37, 21, 19}, 0, true, false},
        {"vertex, level 1 of 64³, floor closed", vertex, {64, 64, 64}, 1, false, true},
        {"residual, level 0 of 40 × 24 × 36, partial tiles and collision tiles", residual, {40, 24, 36}, 0, true, false},
        {"residual, level 0 of 37 × 21 × 19, odd sizes, collision tiles", residual, {37, 21, 19}, 0, true, false},
        {"residual, level 1 of 64³, floor closed", residual, {64, 64, 64}, 1, false, true},
        {"residual, level 1 of 40 × 24 × 36, open faces, partial tiles", residual, {40, 24, 36}, 1, false, false},
        {"residual, level 2 of 64³, open faces", residual, {64, 64, 64}, 2, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        prepare(c.grid[0], c.grid[1], c.grid[2]);
        ctx->sim_ctx.blocking_floor = c.floor;
        if (c.prepared) {
            fs::do_prepare_collision(ctx);
            ASSERT_TRUE(ctx->collider_tiles_free);
        }
        const int w = c.grid[0] >> c.level, h = c.grid[1] >> c.level, d = c.grid[2] >> c.level;
        std::vector<GLuint> masks(usize(w) * h * d, 255);
        for (usize i = 0; i < masks.size(); ++i) {
            if (c.collision_tiles && (i * 2654435761u) % 5 == 0) masks[i] = 255u & ~(1u << (i % 8));
            if (c.floor && i < usize(w) * h) masks[i] = 0xf0;
        }
        write_uint(*ctx, fs::level_mask(c.level), masks);
        if (c.collision_tiles) {
            const std::array<GLint, 3> tiles =
                texture_extent(chain_slot(*ctx, Texture_Name::Workgroup_Mask_16, 0));
            std::vector<GLuint> marks(usize(tiles[0]) * tiles[1] * tiles[2], 0);
            for (usize i = 0; i < marks.size(); i += 3) marks[i] = 0xff;
            write_uint(*ctx, Texture_Name::Workgroup_Mask_16, marks);
        }
        const Texture_Name x = fs::level_solution(c.level), b = fs::level_rhs(c.level);
        const Field x0 = upload_field(ctx, x, 0, sequence_field({w, h, d}, -1, 1, 97, 1));
        (void)upload_field(ctx, b, 0, sequence_field({w, h, d}, -1, 1, 101, 1));
        std::array<Field, 2> got;
        for (const bool plain : {true, false}) {
            (void)upload_field(ctx, x, 0, x0);
            ctx->plain_passes = plain;
            if (c.program == residual) {
                (void)upload_field(ctx, x, 1, Field(w, h, d));
                fs::do_projection_residual(ctx, x, b, fs::level_mask(c.level), x, c.level);
                got[plain ? 0 : 1] = read_field(*ctx, x, 1);
            } else {
                fs::do_projection_iterate(ctx, c.program, x, b, fs::level_mask(c.level), c.level, 3, 1.7f);
                got[plain ? 0 : 1] = read_field(*ctx, x, 0);
            }
        }
        ctx->plain_passes = false;
        usize different = 0;
        for (usize i = 0; i < got[0].texels.size(); ++i) different += got[0].texels[i] != got[1].texels[i] ? 1 : 0;
        EXPECT_EQ(different, 0u);
        EXPECT_GT(max_abs_difference(got[0], x0, 1), 0.1) << "the iterations changed x";
    }
    ctx->sim_ctx.blocking_floor = false;
    // Level 0 ran each half-sweep by the variant of its parity, with the masks and without
    // (prepared): all four were built.
    EXPECT_EQ(count_built_variants(*ctx, Program_Type::Iterate_Corner_SOR_Half_Sweep, "SOR_PARITY"), 4);
}

TEST_F(ProjectionTest, RestrictionAndProlongationMatchTheCpu) {
    // Restriction: full weighting of the residual (in the other slot of the fine chain) into
    // b = 4 r̄ with the first guess x = b / 9; the second grid's coarse depth (18) ends in a
    // part of a column of the restriction's invocations.
    for (const std::array<int, 3> grid : {std::array<int, 3>{32, 32, 32}, std::array<int, 3>{48, 32, 36}}) {
        SCOPED_TRACE(grid[0] * 10000 + grid[1] * 100 + grid[2]);
        prepare(grid[0], grid[1], grid[2]);
        const int cw = grid[0] / 2, ch = grid[1] / 2, cd = grid[2] / 2;
        const Scalar_Grid r = channel0(upload_field(ctx, Texture_Name::Pressure, 1, sequence_field(grid, -1, 1, 71, 1)));
        fs::do_projection_restrict(ctx, Texture_Name::Pressure, Texture_Name::B1, Texture_Name::X1, 0);
        Scalar_Grid coarse_b(cw, ch, cd), coarse_x(cw, ch, cd);
        for (int k = 0; k < cd; ++k)
            for (int j = 0; j < ch; ++j)
                for (int i = 0; i < cw; ++i) {
                    double mean = 0;
                    for (int c = -1; c <= 1; ++c)
                        for (int bb = -1; bb <= 1; ++bb)
                            for (int a = -1; a <= 1; ++a)
                                mean += (a == 0 ? 0.5 : 0.25) * (bb == 0 ? 0.5 : 0.25) * (c == 0 ? 0.5 : 0.25) *
                                        r.at(2 * i + a, 2 * j + bb, 2 * k + c);
                    const double value = i == 0 || j == 0 || k == 0 ? 0.0 : 4 * mean;
                    coarse_b.ref(i, j, k) = value;
                    coarse_x.ref(i, j, k) = value / 9;
                }
        EXPECT_LT(max_abs_difference(coarse_b, read_field(*ctx, Texture_Name::B1, 0)), 3e-3);
        EXPECT_LT(max_abs_difference(coarse_x, read_field(*ctx, Texture_Name::X1, 0)), 1e-3);
    }

    constexpr int n = 32, m = n / 2;
    prepare(n);
    // Prolongation: trilinear interpolation of the coarse x added to the fine x; across a
    // closed face the coarse reads are clamped instead of running into the open boundary.
    struct Case {
        const char *name;
        bool floor, plus_x;
    };
    for (const Case &c : {Case{"open faces", false, false}, Case{"floor closed", true, false},
                          Case{"plus X closed", false, true}}) {
        SCOPED_TRACE(c.name);
        ctx->sim_ctx.blocking_floor = c.floor;
        ctx->sim_ctx.blocking_plus_x = c.plus_x;
        const Scalar_Grid coarse = channel0(upload_field(ctx, Texture_Name::X1, 0, sequence_field(m, -1, 1, 73, 1)));
        const Scalar_Grid fine = channel0(upload_field(ctx, Texture_Name::Pressure, 0, sequence_field(n, -1, 1, 79, 1)));
        fs::do_projection_prolongate(ctx, Texture_Name::X1, Texture_Name::Pressure, 1);
        Scalar_Grid expected = fine;
        const auto coarse_at = [&](int i, int j, int k) {
            if (c.floor) k = std::max(1, k);
            if (c.plus_x) i = std::min(m - 1, i);
            return coarse.at(i, j, k);
        };
        for (int k = 1; k < n; ++k)
            for (int j = 1; j < n; ++j)
                for (int i = 1; i < n; ++i) {
                    double e = 0;
                    for (int a = 0; a < 8; ++a)
                        e += coarse_at(i / 2 + (i % 2) * (a & 1), j / 2 + (j % 2) * ((a >> 1) & 1),
                                       k / 2 + (k % 2) * ((a >> 2) & 1));
                    expected.ref(i, j, k) += e / 8;
                }
        EXPECT_LT(max_abs_difference(expected, read_field(*ctx, Texture_Name::Pressure, 0)), 4e-3);
    }
}

// --- the whole projection ---

TEST_F(ProjectionTest, DivergenceFreeFieldPassesUnchanged) {
    // Each component depends only on the other two coordinates, so the divergence is exactly
    // zero at every vertex; the pressure stays 0 and the velocity is untouched.
    for (int n : {16, 32}) {
        SCOPED_TRACE(n);
        prepare(n);
        Field f(n, n, n);
        const Field noise = sequence_field(n, -1, 1, 17);
        for (int z = 0; z < n; ++z)
            for (int y = 0; y < n; ++y)
                for (int x = 0; x < n; ++x) {
                    f.at(x, y, z, 0) = noise.at(0, y, z, 0);
                    f.at(x, y, z, 1) = noise.at(x, 0, z, 1);
                    f.at(x, y, z, 2) = noise.at(x, y, 0, 2);
                }
        const Field stored = upload_velocity(f);
        fs::do_projection(ctx);
        EXPECT_LT(max_abs_difference(velocity(), stored), 1e-6);
        EXPECT_LT(max_abs_difference(read_field(*ctx, Texture_Name::Pressure, 0), Field(n, n, n), 1), 1e-6);
    }
}

TEST_F(ProjectionTest, EachVCycleCutsTheCornerResidual) {
    // The fixed cycle alone, without the final SOR and correction iterations: the residual of
    // the corner problem it solves (measured from the read-back pressure) falls by a large
    // factor per cycle until the half-float storage of the pressure limits it.
    for (int n : {16, 32}) {
        std::vector<double> residuals;
        for (core::i64 cycles = 0; cycles <= 3; ++cycles) {
            prepare(n);
            ctx->sim_ctx.multigrid_iterations = cycles;
            ctx->sim_ctx.sor_iterations = 0;
            ctx->sim_ctx.correction_iterations = 0;
            upload_velocity(sequence_field(n, -1, 1, 23));
            fs::do_divergence(ctx, true, true);
            const Field b = read_field(*ctx, Texture_Name::Divergence, 0);
            fs::do_multigrid(ctx);
            residuals.push_back(corner_residual(read_field(*ctx, Texture_Name::Pressure, 0), b));
        }
        SCOPED_TRACE(core::format("%d³: %.5f %.5f %.5f %.5f", n, residuals[0], residuals[1], residuals[2], residuals[3]));
        EXPECT_LT(residuals[1], 0.2 * residuals[0]);
        EXPECT_LT(residuals[2], 0.4 * residuals[1]);
        EXPECT_LT(residuals[3], 0.8 * residuals[2]);
    }
}

TEST_F(ProjectionTest, VelocityDivergenceFallsWithTheIterationCounts) {
    struct Setting {
        const char *name;
        core::i64 cycles, sor, correction;
    };
    // Each row adds work to the one before; the divergence left in the velocity must fall with
    // it. The corner cycles leave the part of the divergence that only the full 27-point
    // stencil sees; the correction iterations remove it.
    const Setting settings[] = {
        {"only the first guess", 0, 0, 0},
        {"one cycle", 1, 0, 0},
        {"one cycle, SOR and correction", 1, 4, 2},
        {"one cycle, SOR and more correction", 1, 4, 5},
    };
    for (int n : {16, 32}) {
        double before = 0, previous = 0;
        for (const Setting &s : settings) {
            SCOPED_TRACE(core::format("%d³, %s", n, s.name));
            prepare(n);
            ctx->sim_ctx.multigrid_iterations = s.cycles;
            ctx->sim_ctx.sor_iterations = s.sor;
            ctx->sim_ctx.correction_iterations = s.correction;
            const Field u = upload_velocity(sequence_field(n, -1, 1, 23));
            before = divergence_error(u, {});
            fs::do_projection(ctx);
            const double after = divergence_error(velocity(), {});
            EXPECT_LT(after, 0.9 * (s.cycles == 0 ? before : previous));
            previous = after;
        }
        EXPECT_LT(previous, 0.12 * before) << n << "³";
    }
}

TEST_F(ProjectionTest, NewProjectSolvesPressureWithoutARecipe) {
    // A new project has an empty recipe text, which parses to no recipe at all, and a new
    // Simulation node's projection controls (the fixture's): the stage still runs the node's
    // projection count of solves, and they cut the divergence.
    constexpr int n = 32;
    fs::Simulation_Context &sim = ctx->sim_ctx;
    const core::i64 new_node_projections = sim.projection_iterations;
    for (core::i64 projections : {new_node_projections, core::i64(2)}) {
        SCOPED_TRACE(core::format("%d projections", projections));
        ASSERT_GE(projections, 1);
        sim.projection_iterations = projections;
        sim.projection_recipe.clear();
        prepare(n);
        const Field u = upload_velocity(sequence_field(n, -1, 1, 29));
        const double before = divergence_error(u, {});
        std::vector<std::string> solves;
        {
            Section_Recorder recorder;
            fs::do_projection(ctx);
            solves = Section_Recorder::children("Projection Iterations");
        }
        ASSERT_EQ(solves.size(), usize(projections));
        EXPECT_EQ(solves.back(), core::format("Projection %d", projections - 1));
        EXPECT_LT(divergence_error(velocity(), {}), 0.3 * before);
    }
}

TEST_F(ProjectionTest, ExtraDivergenceBecomesTheVelocityDivergence) {
    constexpr int n = 32;
    prepare(n);
    ctx->sim_ctx.multigrid_iterations = 3;
    const Field e = upload_field(ctx, Texture_Name::Extra_Divergence, 0, bump_field(n, 0.5f, 4.0f));
    upload_velocity(Field(n, n, n));
    const double before = divergence_error(velocity(), e);
    fs::do_projection(ctx);
    const Field u = velocity();
    EXPECT_LT(divergence_error(u, e), 0.1 * before);
    // An expansion source pushes the flow outwards: at the centre's +x side the flow runs +x.
    EXPECT_GT(u.at(n / 2 + 3, n / 2, n / 2, 0), 0.01f);
    EXPECT_LT(u.at(n / 2 - 4, n / 2, n / 2, 0), -0.01f);
}

TEST_F(ProjectionTest, ClosedFaceStopsTheFlowThatAnOpenFaceLetsThrough) {
    constexpr int n = 16;
    // A uniform flow towards +x. Through an open face it leaves freely: nothing changes.
    prepare(n);
    const Field flow = uniform_field(n, {1, 0, 0, 0});
    upload_velocity(flow);
    fs::do_projection(ctx);
    EXPECT_LT(max_abs_difference(velocity(), flow), 1e-6);

    // Against a closed face the flow next to the wall stops and turns aside, while the wall
    // layer keeps the zero velocity the collider preparation gave it.
    prepare(n);
    close_plus_x(n);
    ctx->sim_ctx.multigrid_iterations = 4;
    ctx->sim_ctx.correction_iterations = 5;
    Field walled = flow;
    for (int z = 0; z < n; ++z)
        for (int y = 0; y < n; ++y) walled.at(n - 1, y, z, 0) = 0;
    upload_velocity(walled);
    const double before = divergence_error(velocity(), {});
    fs::do_projection(ctx);
    const Field u = velocity();
    double wall = 0, next_to_wall = 0, far = 0;
    for (int z = 0; z < n; ++z)
        for (int y = 0; y < n; ++y) {
            for (int c = 0; c < 4; ++c) wall = std::max(wall, double(std::abs(u.at(n - 1, y, z, c))));
            next_to_wall += u.at(n - 2, y, z, 0);
            far += u.at(2, y, z, 0);
        }
    next_to_wall /= n * n;
    far /= n * n;
    EXPECT_EQ(wall, 0.0);
    EXPECT_LT(next_to_wall, 0.25) << "the flow into the wall is mostly stopped";
    EXPECT_GT(far, next_to_wall);
    EXPECT_LT(divergence_error(u, {}), 0.3 * before);
}

TEST_F(ProjectionTest, RecipeRunsItsNodesInOrder) {
    constexpr int n = 32;
    prepare(n);
    const std::vector<Multigrid_Node> nodes = {
        {0, Projection_Iteration_Type::Corner, 2, 0.5},  {1, Projection_Iteration_Type::Corner, 3, 1.2},
        {2, Projection_Iteration_Type::Vertex, 1, 0.5},  {1, Projection_Iteration_Type::Vertex, 2, 1.0},
        {0, Projection_Iteration_Type::Corner, 1, 1.0},  {0, Projection_Iteration_Type::Vertex, 1, 0.9},
    };
    upload_velocity(sequence_field(n, -1, 1, 31));
    fs::do_divergence(ctx, true, true);
    std::vector<std::string> labels;
    {
        Section_Recorder recorder;
        fs::do_multigrid_recipe(ctx, nodes);
        labels = Section_Recorder::events();
    }
    const std::vector<std::string> expected = {
        "+Multigrid",
        "+Iterate_Corner_Collision Level 0 x2 ",      "-Iterate_Corner_Collision Level 0 x2 ",
        "+Residual_Corner_Collision Level 0",         "-Residual_Corner_Collision Level 0",
        "+Restrict Level 0 -> 1",                     "-Restrict Level 0 -> 1",
        "+Level 1",
        "+Iterate_Corner_Collision_SOR Level 1 x3 ",  "-Iterate_Corner_Collision_SOR Level 1 x3 ",
        "+Residual_Corner_Collision Level 1",         "-Residual_Corner_Collision Level 1",
        "+Restrict Level 1 -> 2",                     "-Restrict Level 1 -> 2",
        "+Level 2",
        "+Iterate_Vertex_Collision Level 2 x1 ",      "-Iterate_Vertex_Collision Level 2 x1 ",
        "-Level 2",
        "+Prolongate Level 2 -> 1",                   "-Prolongate Level 2 -> 1",
        "+Iterate_Vertex_Collision_SOR Level 1 x2 ",  "-Iterate_Vertex_Collision_SOR Level 1 x2 ",
        "-Level 1",
        "+Prolongate Level 1 -> 0",                   "-Prolongate Level 1 -> 0",
        "+Iterate_Corner_Collision_SOR Level 0 x1 ",  "-Iterate_Corner_Collision_SOR Level 0 x1 ",
        "+Iterate_Vertex_Collision Level 0 x1 ",      "-Iterate_Vertex_Collision Level 0 x1 ",
        "-Multigrid",
    };
    EXPECT_EQ(labels, expected);
}

TEST_F(ProjectionTest, FixedCycleSchedulesFollowTheSettings) {
    struct Case {
        const char *name;
        int n;
        bool leakage;
        float smooth_omega;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"16³: one coarse level, Jacobi smoothing",
         16,
         false,
         0.9f,
         {"Multigrid", "Cycle 0", "Descent", "Level 0 -> 1", "Iterate_Corner_Collision Level 0 x1 ",
          "Residual_Corner_Collision Level 0", "Restrict Level 0 -> 1", "Solve",
          "Iterate_Corner_Collision_SOR Level 1 x24 ", "Ascent", "Level 1 -> 0", "Prolongate Level 1 -> 0",
          "Iterate_Corner_Collision Level 0 x1 ", "Iterate_Corner_Collision_SOR Level 0 x4 ",
          "Iterate_Vertex_Collision Level 0 x2 "}},
        {"32³: two coarse levels, SOR smoothing",
         32,
         false,
         1.0f,
         {"Multigrid", "Cycle 0", "Descent", "Level 0 -> 1", "Iterate_Corner_Collision_SOR Level 0 x1 ",
          "Residual_Corner_Collision Level 0", "Restrict Level 0 -> 1", "Level 1 -> 2",
          "Iterate_Corner_Collision_SOR Level 1 x2 ", "Residual_Corner_Collision Level 1", "Restrict Level 1 -> 2",
          "Solve", "Iterate_Corner_Collision_SOR Level 2 x24 ", "Ascent", "Level 2 -> 1", "Prolongate Level 2 -> 1",
          "Iterate_Corner_Collision_SOR Level 1 x2 ", "Level 1 -> 0", "Prolongate Level 1 -> 0",
          "Iterate_Corner_Collision_SOR Level 0 x1 ", "Iterate_Corner_Collision_SOR Level 0 x4 ",
          "Iterate_Vertex_Collision Level 0 x2 "}},
        {"leakage prevention: no cycles, triple SOR",
         16,
         true,
         1.2f,
         {"Multigrid", "Iterate_Corner_Collision_SOR Level 0 x12 ", "Iterate_Vertex_Collision Level 0 x2 "}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        prepare(c.n);
        ctx->sim_ctx.prevent_velocity_leakage = c.leakage;
        ctx->sim_ctx.smooth_omega = c.smooth_omega;
        upload_velocity(sequence_field(c.n, -1, 1, 37));
        fs::do_divergence(ctx, true, true);
        Section_Recorder recorder;
        fs::do_multigrid(ctx);
        EXPECT_EQ(Section_Recorder::opened(), c.expected);
    }
}

TEST_F(ProjectionTest, RecipeSolvesAsWellAsTheFixedCycle) {
    constexpr int n = 32;
    prepare(n);
    using T = Projection_Iteration_Type;
    ctx->sim_ctx.projection_recipe = {{
        {0, T::Corner, 2, 1.2}, {1, T::Corner, 2, 1.2}, {2, T::Corner, 24, 1.7}, {1, T::Corner, 2, 1.2},
        {0, T::Corner, 4, 1.8}, {0, T::Vertex, 2, 0.5}, {0, T::Vertex, 4, 1.0},
    }};
    const Field u = upload_velocity(sequence_field(n, -1, 1, 41));
    const double before = divergence_error(u, {});
    fs::do_projection(ctx);
    EXPECT_LT(divergence_error(velocity(), {}), 0.2 * before);
}

TEST_F(ProjectionTest, ReusedPressureIsTheFirstGuessOfTheNextStep) {
    constexpr int n = 16;
    // An empty recipe leaves the first guess as the solution, so the gradient shows which
    // pressure the projection started from.
    const Field start = sequence_field(n, -0.2f, 0.2f, 43, 1);
    const Field u = sequence_field(n, -1, 1, 47);
    for (bool reuse : {false, true}) {
        SCOPED_TRACE(reuse ? "reused" : "fresh");
        prepare(n);
        ctx->sim_ctx.projection_recipe = {{}};
        ctx->sim_ctx.reuse_pressure_solution = reuse;
        const Field stored_u = upload_velocity(u);
        const Field stored_p = upload_field(ctx, Texture_Name::Pressure, 0, start);
        fs::do_divergence(ctx, true, false);
        const Field divergence = read_field(*ctx, Texture_Name::Divergence, 0);
        fs::do_projection(ctx);
        const Field p = read_field(*ctx, Texture_Name::Pressure, 0);
        double worst = 0;
        for (int z = 0; z < n; ++z)
            for (int y = 0; y < n; ++y)
                for (int x = 0; x < n; ++x) {
                    const double expected = reuse ? stored_p.at(x, y, z, 0) : divergence.at(x, y, z, 0) / 9.0;
                    worst = std::max(worst, std::abs(p.at(x, y, z, 0) - expected));
                }
        EXPECT_LT(worst, 1e-3);
        // The velocity lost exactly the gradient of that pressure (one cell checked in full).
        const Field out = velocity();
        const int cx = 5, cy = 7, cz = 9;
        for (int axis = 0; axis < 3; ++axis) {
            double high = 0, low = 0;
            for (int a = 0; a < 8; ++a) {
                const int o[3] = {a & 1, (a >> 1) & 1, (a >> 2) & 1};
                const double value = p.at(cx + o[0], cy + o[1], cz + o[2], 0);
                (o[axis] ? high : low) += value / 4;
            }
            EXPECT_NEAR(out.at(cx, cy, cz, axis), stored_u.at(cx, cy, cz, axis) - (high - low), 2e-3);
        }
    }
}

TEST_F(ProjectionTest, SecondProjectionAddsItsPressureToTheFirst) {
    constexpr int n = 16;
    const Field u = sequence_field(n, -1, 1, 53);
    ctx->sim_ctx.projection_recipe = {{{0, Projection_Iteration_Type::Corner, 3, 1.0}}};
    prepare(n);
    upload_velocity(u);
    fs::do_projection(ctx);
    const Field first = read_field(*ctx, Texture_Name::Pressure, 0);
    const Field after_one = velocity();

    // Two projections: the accumulator is made at the grid size once two run.
    ctx->sim_ctx.projection_recipe = {{{0, Projection_Iteration_Type::Corner, 3, 1.0}},
                                      {{0, Projection_Iteration_Type::Corner, 3, 1.0}}};
    prepare(n);
    upload_velocity(u);
    fs::do_projection(ctx);
    const Field sum = read_field(*ctx, Texture_Name::Pressure, 0);
    const Field second = read_field(*ctx, Texture_Name::Pressure_Accumulate, 0);
    double worst = 0, second_size = 0;
    for (usize i = 0; i < sum.texels.size(); i += 4) {
        worst = std::max(worst, std::abs(double(sum.texels[i]) - double(first.texels[i]) - double(second.texels[i])));
        second_size = std::max(second_size, std::abs(double(second.texels[i])));
    }
    EXPECT_LT(worst, 2e-3);
    EXPECT_GT(second_size, 1e-3) << "the second projection found divergence left by the first";
    EXPECT_LT(divergence_error(velocity(), {}), divergence_error(after_one, {}));
}

TEST_F(ProjectionTest, StageRunsFilterAndDebugDivergenceOnlyWhenAsked) {
    constexpr int n = 16;
    struct Case {
        const char *name;
        float strength;
        core::i64 projections;
        bool debugger;
        int filters;
        int divergences;
    };
    const Case cases[] = {
        {"no filter, one projection", 0, 1, false, 0, 1},
        {"weak filter before only", 2, 1, false, 1, 1},
        {"strong filter before and after", 150, 2, false, 2, 2},
        {"no projection", 0, 0, false, 0, 0},
        {"debugger divergence", 0, 1, true, 0, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ctx->sim_ctx.projection_iterations = c.projections;
        ctx->sim_ctx.hourglass_filter_strength = c.strength;
        ctx->sim_ctx.debug_data.in_debugger = c.debugger;
        prepare(n);
        const Field stored = upload_velocity(uniform_field(n, {0.5f, 0, 0, 0}));
        const core::i64 index = ctx->textures[usize(Texture_Name::Velocity)].current_index;
        Section_Recorder recorder;
        fs::do_projection(ctx);
        const std::vector<std::string> labels = Section_Recorder::opened();
        EXPECT_EQ(std::count(labels.begin(), labels.end(), "Hourglass Filter"), c.filters);
        EXPECT_EQ(std::count(labels.begin(), labels.end(), "Divergence"), c.divergences);
        EXPECT_EQ(std::count(labels.begin(), labels.end(), "Gradient"), c.projections);
        EXPECT_EQ(labels.front(), "Projection");
        EXPECT_EQ(ctx->textures[usize(Texture_Name::Velocity)].current_index, (index + c.filters) % 2);
        // A constant flow through open faces is neither filtered nor projected away.
        EXPECT_LT(max_abs_difference(velocity(), stored), 1e-6);
    }
}

}  // namespace
}  // namespace sim_test
