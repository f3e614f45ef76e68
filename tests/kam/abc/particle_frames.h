// Test and benchmark helpers for particle caches: deterministic frames, the per-frame write
// sequence the export pipeline performs, and an archive loaded from a file.
#pragma once

#include "kam/abc/alembic.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace alembic_test {

using namespace alembic;

// Frame `frame` of a system of `count` particles, with the optional arrays of `properties`.
inline Particles_Sample make_frame(usize count, u32 frame, u8 properties) {
    Particles_Sample s;
    s.properties = properties;
    particles_resize_sample(&s, count);
    for (usize i = 0; i < count; i++) {
        const f32 t = f32(frame) * 0.5f;
        s.ids[i] = 1000 * u64(frame) + i * 7 + 1;
        s.positions[i] = {f32(i) + t, -f32(i) * 0.25f, t * t - f32(i % 13)};
        s.velocities[i] = {0.5f, f32(frame), -f32(i) * 0.125f};
        if (!s.colors.empty()) s.colors[i] = {f32(i % 3) / 2, 0.25f, t};
        if (!s.densities.empty()) s.densities[i] = 1.0f / f32(i + 1);
        if (!s.ages.empty()) s.ages[i] = t + f32(i);
        if (!s.sizes.empty()) s.sizes[i] = 0.01f * f32(i % 5);
    }
    return s;
}

// Minimum x, y, z then maximum x, y, z of the positions; six zeros without particles.
inline std::array<f64, 6> bounds_of(const Particles_Sample &s) {
    std::array<f64, 6> b{};
    if (s.positions.empty()) return b;
    for (int k = 0; k < 3; k++) {
        b[k] = s.positions[0][k];
        b[3 + k] = s.positions[0][k];
    }
    for (const auto &p : s.positions) {
        for (int k = 0; k < 3; k++) {
            b[k] = std::min<f64>(b[k], p[k]);
            b[3 + k] = std::max<f64>(b[3 + k], p[k]);
        }
    }
    return b;
}

template <class T>
std::span<const u8> as_bytes_of(const std::vector<T> &v) {
    return {reinterpret_cast<const u8 *>(v.data()), v.size() * sizeof(T)};
}

// Writes one frame of the named system as sample `index`: bounds, ids, positions, velocities,
// then the optional attributes that exist; the first failure ends the frame.
inline bool write_frame(Particles_Writer *pw, const std::string &name, const Particles_Sample &s, u32 index) {
    auto it = pw->particles.find(name);
    if (it == pw->particles.end()) return false;
    const Particles_Writer_Properties &p = it->second;
    const std::array<f64, 6> bounds = bounds_of(s);
    Writer *w = &pw->writer;
    bool ok = writer_prop_write_sample(w, p.bounds_prop, {reinterpret_cast<const u8 *>(bounds.data()), 48}, index) &&
              writer_prop_write_sample(w, p.ids_prop, as_bytes_of(s.ids), index) &&
              writer_prop_write_sample(w, p.positions_prop, as_bytes_of(s.positions), index) &&
              writer_prop_write_sample(w, p.velocities_prop, as_bytes_of(s.velocities), index);
    if (ok && p.colors_prop) ok = writer_prop_write_sample(w, p.colors_prop, as_bytes_of(s.colors), index);
    if (ok && p.densities_prop) ok = writer_prop_write_sample(w, p.densities_prop, as_bytes_of(s.densities), index);
    if (ok && p.ages_prop) ok = writer_prop_write_sample(w, p.ages_prop, as_bytes_of(s.ages), index);
    if (ok && p.sizes_prop) ok = writer_prop_write_sample(w, p.sizes_prop, as_bytes_of(s.sizes), index);
    return ok;
}

}  // namespace alembic_test
