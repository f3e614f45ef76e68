/*
 * Turns linked colour gradients and curves into rows of two lookup textures,
 * Gradient_Array_Texture and Curve_Array_Texture. A ramp's node is found through its pin label,
 * its colours are converted to f32 texels, and the smoke and fire ramps also get a row of running
 * sums. Uploaded bytes are chained into ctx->hashes[0], so a changed colour or sample changes that
 * hash. Curve rows are numbered here as well, and the numbers stay in each curve's unique_id for
 * other setup code to read.
 */
#include "color_gradient/color_gradient.h"
#include "core/hash.h"
#include "core/log.h"
#include "curve/curve.h"
#include "fumoraxy2/nodes/node.h"
#include "fumoraxy2/nodes/node_scene.h"
#include "fumoraxy2/setup/setup_internal.h"
#include "fumoraxy2/simulator/context.h"
#include "fumoraxy2/simulator/texture_chain.h"
#include "graph/generic_nodes.h"
#include "graph/graph.h"

#include <cmath>

namespace main {

namespace {

using Color_Row = std::array<std::array<f32, 4>, RAMP_ROW_TEXELS>;

// The node behind an input pin: the first link that resolves to a pin.
graph::Node *pin_source_node(graph::Node *node, std::string_view label) {
    graph::Input_Pin *pin = nodes::find_input_pin_by_label(node, label);
    if (!pin) return nullptr;
    // Links that resolve to nothing are skipped, so a dead first link does not hide a live second
    // one.
    for (graph::Pin *link : pin->links)
        if (graph::Pin *p = graph::resolve_passthrough_pin(link, false)) return p->parent;
    return nullptr;
}

// The 256 colours of a linked node: a colour gradient's cached samples (refreshed when its
// hash changed), else copies of the fallback colour.
void source_colors(graph::Node *source, const graph::Component_Array<f64, 4> &fallback, Color_Row *row) {
    // Colour channels are decoded with a 2.2 power and alpha is kept as it is: (0.5, 0.5, 0.5,
    // 0.5) becomes about (0.218, 0.218, 0.218, 0.5).
    const auto to_texel = [](const std::array<f64, 4> &c) {
        return std::array<f32, 4>{f32(std::pow(c[0], 2.2)), f32(std::pow(c[1], 2.2)), f32(std::pow(c[2], 2.2)), f32(c[3])};
    };
    if (graph::node_is<graph::Node_Color_Gradient>(source)) {
        auto *g = graph::node_cast<graph::Node_Color_Gradient>(source);
        (void)graph::refresh_color_gradient_cache(g);
        for (usize i = 0; i < RAMP_ROW_TEXELS; ++i) (*row)[i] = to_texel(g->cached_colors[i]);
        return;
    }
    const std::array<f64, 4> c{fallback[0], fallback[1], fallback[2], fallback[3]};
    row->fill(to_texel(c));
}

void upload_row(fs::Context *ctx, fs::Texture_Name name, i64 row, const void *data) {
    fs::upload_texture_data(ctx, ctx->textures[usize(name)], i32(row), RAMP_ROW_TEXELS, 1, 1, data);
}

// The previous hash is the seed, so the result depends on the order of the folds as well as on the
// bytes.
u64 fold(u64 hash, const void *data, usize bytes) {
    return core::fnv1_64({static_cast<const u8 *>(data), bytes}, hash);
}

}  // namespace

// Inclusive sums per channel, not normalised: a constant 0.5 gives 0.5, 1.0, 1.5 and so on. The
// sum over texels a+1 to b is then sums[b] - sums[a], without a loop.
Color_Row_Sums ramp_prefix_sums(const std::array<std::array<f32, 4>, RAMP_ROW_TEXELS> &row) {
    Color_Row_Sums sums{};
    std::array<f32, 4> running{};
    for (usize i = 0; i < RAMP_ROW_TEXELS; ++i) {
        for (usize c = 0; c < 4; ++c) running[c] += row[i][c];
        sums[i] = running;
    }
    return sums;
}

void setup_color_ramp_rows(fs::Context *ctx, graph::Node *scene, graph::Node *shading_node) {
    const auto *shading = graph::node_cast<nodes::Node_Shading>(shading_node);
    // A reference into the context: bits other than the smoke and fire flags keep their values.
    u32 &flags = ctx->sim_ctx.uniforms_gradients.gradient_flags;
    Color_Row row{};
    // The scene's colour remap.
    if (graph::Node *source = pin_source_node(scene, "Color ramp")) {
        source_colors(source, shading->flames_Ramp_color, &row);
        upload_row(ctx, fs::Texture_Name::Gradient_Array_Texture, RAMP_ROW_REMAP, row.data());
        ctx->hashes[0] = fold(ctx->hashes[0], row.data(), sizeof row);
    }
    // Smoke and fire, each with its summed row.
    struct Ramp {
        // The fallback is a reference into the shading node, so a Ramp must not outlive this call.
        std::string_view pin;
        const graph::Component_Array<f64, 4> &fallback;
        i64 row, sums_row;
        u32 flag;
    };
    const Ramp ramps[] = {
        {"Smoke color", shading->color_single_smoke, RAMP_ROW_SMOKE, RAMP_ROW_SMOKE_SUMS, GRADIENT_FLAG_SMOKE},
        {"Fire color", shading->flames_Ramp_color, RAMP_ROW_FIRE, RAMP_ROW_FIRE_SUMS, GRADIENT_FLAG_FIRE},
    };
    for (const Ramp &r : ramps) {
        graph::Node *source = pin_source_node(shading_node, r.pin);
        if (!source) {
            // An unlinked pin only clears its flag. The old rows stay in the texture, so a reader
            // has to test the flag before sampling them.
            flags &= ~r.flag;
            continue;
        }
        // All texels of the shared buffer are overwritten here, so nothing of the previous ramp
        // leaks into this one.
        source_colors(source, r.fallback, &row);
        const Color_Row_Sums sums = ramp_prefix_sums(row);
        flags |= r.flag;
        upload_row(ctx, fs::Texture_Name::Gradient_Array_Texture, r.row, row.data());
        upload_row(ctx, fs::Texture_Name::Gradient_Array_Texture, r.sums_row, sums.data());
        ctx->hashes[0] = fold(ctx->hashes[0], row.data(), sizeof row);
        ctx->hashes[0] = fold(ctx->hashes[0], sums.data(), sizeof sums);
    }
}

// Numbers run on across nodes, in the order of connected and then of curve_datas. With two nodes
// of 3 curves and 4 layers, the ids are 0 to 5, rows 0 to 3 are uploaded and 2 curves are dropped.
// Reordering the nodes therefore moves curves to other rows.
void setup_curve_rows(fs::Context *ctx, std::span<graph::Node *const> connected) {
    const fs::Texture_Swap_Chain &chain = ctx->textures[usize(fs::Texture_Name::Curve_Array_Texture)];
    const i64 layers = chain.size.h;
    i64 next = 0, dropped = 0;
    for (graph::Node *node : connected) {
        for (graph::Curve_Data &curve : node->curve_datas) {
            // The id is set before the capacity test, so a dropped curve still carries a number,
            // one at or beyond the layer count.
            curve.unique_id = next++;
            (void)curve::refresh_samples(curve.keys, &curve.values_hash, curve.values);
            if (curve.unique_id >= layers) {
                ++dropped;
                continue;
            }
            upload_row(ctx, fs::Texture_Name::Curve_Array_Texture, curve.unique_id, curve.values);
            // values is an array member, so sizeof spans all its samples.
            ctx->hashes[0] = fold(ctx->hashes[0], curve.values, sizeof curve.values);
        }
    }
    // Without the texture (no GL yet) there is nothing to drop from.
    if (dropped > 0 && layers > 0) core::log_warning("Curves: %v found, the first %v uploaded", next, layers);
}

}  // namespace main
