// kui_value_curve: a compact editor for a curve given as points in the unit square (two
// parallel arrays, insertion order), joined by one interpolation the node chooses, drawn as a
// 256-sample line graph. Points are added by a press, dragged, deleted by double click or
// Delete (never the last one); a menu resets or flips them.
//
// No init/fini; the samples are cached in the toolkit's per-id state and rebuilt only when the
// points or the interpolation change. Main thread only.
#pragma once

#include "core/core.h"
#include "kui/kui.h"

#include <span>
#include <string_view>
#include <vector>

namespace kui_value_curve {

using core::f64;
using core::i64;
using core::u64;
using core::u8;
using core::usize;
using core::i32;
using core::u32;

inline constexpr usize SAMPLE_COUNT = 256;

// Zeroed on creation by the toolkit.
struct Value_Curve_State {
    i64 selected;                      // the selected point, -1 for none
    f64 values[SAMPLE_COUNT][2];       // samples mapped to -1..1 on both axes
    u64 hash;                          // of the inputs last sampled
    bool sampled;                      // values were computed once
};

// FNV-1a 64 of the interpolation byte, then the bytes of xs, then of ys.
u64 hash_points(std::span<const f64> xs, std::span<const f64> ys, u8 interpolation);
// Rewrites the samples from the points (graph::Curve_Interpolation values; others give 0).
void update_curve_values(Value_Curve_State *state, std::span<const f64> xs, std::span<const f64> ys, u8 interpolation);
// Empties both arrays and puts the diagonal ramp (0, 0)-(1, 1) in.
void reset_points(std::vector<f64> *xs, std::vector<f64> *ys);
// Removes point i by moving the last point into its place; false (nothing removed) when it is
// the only point or out of range.
bool remove_point(std::vector<f64> *xs, std::vector<f64> *ys, usize i);
void flip_points_horizontally(std::vector<f64> *xs);
void flip_points_vertically(std::vector<f64> *ys);

// The widget, four rows tall in the current layout.
void value_curve(kui::Context *ctx, std::string_view label, std::vector<f64> *xs, std::vector<f64> *ys, u8 interpolation);

}  // namespace kui_value_curve
