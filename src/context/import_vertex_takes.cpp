// The vertex animation of blend shapes: a take of a mesh's shapes and their weights per stack.
#include "context/context_internal.h"

#include <algorithm>
#include <array>
#include <unordered_set>
#include <vector>

namespace context {

std::shared_ptr<Shape_Take> make_shape_take(Import_Context *ctx, const Mesh &mesh, const FBX_Mesh &data,
                                            const FBX_Animation &stack, std::string_view mesh_name) {
    const Scene &s = *ctx->scene;
    const Take_Store &store = take_store(ctx);
    const std::vector<Shape_Channel> channels = mesh_shape_channels(s, mesh);
    const usize P = mesh.points.size();
    const u64 corners = mesh.corners.size();
    // What it keeps is charged before any is made: at most the points each shape lists.
    u64 moves = 0;
    std::vector<const Anim_Curve *> curves;  // per channel: what drives its weight in this stack
    std::unordered_set<const Anim_Curve *> used;
    for (const Shape_Channel &c : channels) {
        moves += c.points.size();
        curves.push_back(property_curve(s, *c.channel, "DeformPercent", 0));
        if (curves.back()) used.insert(curves.back());
    }
    const u64 bytes = sizeof(Shape_Take) + P * (sizeof(std::array<f32, 3>) + sizeof(FBX_Vector)) +
                      corners * 2 * sizeof(u32) + channels.size() * sizeof(Shape_Channel_Take) +
                      moves * (sizeof(u32) + sizeof(std::array<f32, 3>)) + curve_copy_bytes(store, used) +
                      take_clock_bytes(store, stack);
    if (!reserve_import_memory(ctx, bytes)) {
        FBX_REFUSE(ctx,
                   "the vertex animation of mesh \"%v\" in animation \"%v\" over %v frames (%v corners; its blend "
                   "shapes, %v, move %v points): %v bytes (%v), %v",
                   mesh_name, name_text(animation_name(stack)), stack.frame_count, corners, channels.size(), moves,
                   bytes, core::byte_size_text(bytes), FBX_OVER_BUDGET);
        return nullptr;
    }
    auto take = std::make_shared<Shape_Take>();
    take->kind = kam::FBX_Take_Kind::Vertex;
    take->width = corners;
    take->bytes = bytes;
    const Mesh_Tail &mt = tail_of(const_cast<FBX_Mesh &>(data));
    take->points.resize(P);
    take->moved.resize(P);
    for (usize p = 0; p < P; ++p)
        take->points[p] = {f32(mesh.points[p][0]), f32(mesh.points[p][1]), f32(mesh.points[p][2])};
    take->corner_points.resize(corners);
    take->corner_vertices.resize(corners);
    for (u64 c = 0; c < corners; ++c) {
        if (import_stop_due(ctx)) return nullptr;
        const i32 cp = mesh.corners[c];
        i32 v = 0;
        if (mt.first_vertex && usize(cp) < mt.first_vertex->size() && (*mt.first_vertex)[usize(cp)] >= 0)
            v = (*mt.first_vertex)[usize(cp)];
        take->corner_points[c] = u32(cp);
        take->corner_vertices[c] = u32(v);
    }
    if (!start_take_clock(ctx, stack, &take->clock)) return nullptr;
    // The frames span the times from the first frame's to the last one's.
    Take_Clock last = take->clock;
    const i64 t0 = ticks_of(f64(stack.time_range.beg));
    const i64 t1 = take->clock.frames ? ticks_of(f64(take_clock_time(&last, take->clock.frames - 1))) : t0;
    take->channels.resize(channels.size());
    for (usize c = 0; c < channels.size(); ++c) {
        Shape_Channel_Take &out = take->channels[c];
        out.weight = property_number(*channels[c].channel, "DeformPercent", 0, 0);
        out.weight_lo = out.weight_hi = out.weight;
        if (curves[c]) {
            curve_span(*curves[c], std::min(t0, t1), std::max(t0, t1), &out.weight_lo, &out.weight_hi);
            if (!(out.cursor.curve = out.curve = own_curve(ctx, curves[c]))) return nullptr;
        }
        // A move is the target less the point, in f32; a point it leaves is not listed.
        for (usize k = 0; k < channels[c].points.size(); ++k) {
            if (import_stop_due(ctx)) return nullptr;
            const u32 p = channels[c].points[k];
            const Vec3 &target = channels[c].targets[k];
            const std::array<f32, 3> move{f32(target[0] - mesh.points[p][0]), f32(target[1] - mesh.points[p][1]),
                                          f32(target[2] - mesh.points[p][2])};
            if (move == std::array<f32, 3>{}) continue;
            out.points.push_back(p);
            out.moves.push_back(move);
        }
    }
    take->store = ctx->take_store;
    return take;
}

void sample_shape_take(Shape_Take *take, i64 t, FBX_Vector *out) {
    for (usize p = 0; p < take->points.size(); ++p)
        take->moved[p].v = {take->points[p][0], take->points[p][1], take->points[p][2], 1};
    for (Shape_Channel_Take &c : take->channels) {
        const f32 percent = f32(c.curve ? evaluate_cursor(&c.cursor, t) : c.weight);
        for (usize k = 0; k < c.points.size(); ++k) {
            std::array<f32, 4> &v = take->moved[c.points[k]].v;
            for (usize x = 0; x < 3; ++x) v[x] += c.moves[k][x] * percent * 0.01f;
        }
    }
    for (usize c = 0; c < take->corner_points.size(); ++c) out[c] = take->moved[take->corner_points[c]];
}

void shape_take_reach(const Shape_Take &take, FBX_Vector *lo, FBX_Vector *hi) {
    // Rounding keeps order: a move times the least (or greatest) weight, added in the order a
    // frame adds it, bounds what every frame adds.
    std::vector<FBX_Vector> least(take.points.size()), most(take.points.size());
    for (usize p = 0; p < take.points.size(); ++p)
        least[p].v = most[p].v = {take.points[p][0], take.points[p][1], take.points[p][2], 1};
    for (const Shape_Channel_Take &c : take.channels) {
        const f32 a = f32(c.weight_lo), b = f32(c.weight_hi);
        for (usize k = 0; k < c.points.size(); ++k)
            for (usize x = 0; x < 3; ++x) {
                const f32 ma = c.moves[k][x] * a * 0.01f, mb = c.moves[k][x] * b * 0.01f;
                least[c.points[k]].v[x] += std::min(ma, mb);
                most[c.points[k]].v[x] += std::max(ma, mb);
            }
    }
    for (usize c = 0; c < take.corner_points.size(); ++c) {
        lo[c] = least[take.corner_points[c]];
        hi[c] = most[take.corner_points[c]];
    }
}

bool rd_mesh_vertex_animations(Import_Context *ctx, const Mesh &mesh, FBX_Model *, FBX_Mesh *data, FBX_Scene *scene) {
    if (!ctx->options[Animations]) return true;
    // No vertex cache is ever present here: blend shapes are the only source.
    if (mesh_shape_count(*ctx->scene, mesh) == 0) return true;
    Mesh_Tail &mt = tail_of(*data);
    const std::string name = name_text(mt.name);
    const Owned_Array<FBX_Animation> &stacks = tail_of(*scene).animations;
    std::vector<std::shared_ptr<Shape_Take>> &takes = ctx->mesh_shape_takes[&mesh];
    if (!reserve(&mt.vertex_animations, mt.vertex_animations.count + stacks.count)) {
        FBX_OUT_OF_MEMORY(ctx);
        return false;
    }
    for (u64 a = 0; a < stacks.count; ++a) {
        // A frame's vertices are made when it is asked, from the shapes and their weights' keys:
        // a long animation costs what its file stores, not its frames times its corners.
        set_current_stack(ctx->scene.get(), i64(a));
        FBX_INFO(ctx, "Keeping %d frames of vertex animation for mesh \"%s\" as its blend shapes and their weights",
                 stacks.data[a].frame_count, name);
        std::shared_ptr<Shape_Take> take = make_shape_take(ctx, mesh, *data, stacks.data[a], name);
        if (!take) return false;
        append(&mt.vertex_animations)->id = a;  // reserved
        takes.push_back(std::move(take));
    }
    return true;
}

}  // namespace context
