// Animation stacks and the frame sampling every animated reader shares, keyframe animations of
// nodes, cameras and lights, skins with their skeleton, skeletal animations and the vertex
// animation of blend shapes.
#include "context/context_internal.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>
#include <unordered_set>

namespace context {

// --- transform helpers ---

FBX_Transform matrix_to_fbx_transform(const Mat4 &m) {
    Vec3 t, s;
    std::array<f64, 4> q;
    decompose(m, &t, &q, &s);
    // NaN is tested on the f64 parts before any narrowing, and each of the three parts is judged
    // alone, so a broken rotation still leaves a good translation and scale in place.
    auto has_nan = [](const f64 *v, usize n) {
        for (usize i = 0; i < n; ++i)
            if (std::isnan(v[i])) return true;
        return false;
    };
    FBX_Transform out;
    // A vector with a NaN becomes (0, 0, 0, 1); for the scale that means zero, not one.
    out.translation.v = has_nan(t.data(), 3) ? std::array<f32, 4>{0, 0, 0, 1}
                                             : std::array<f32, 4>{f32(t[0]), f32(t[1]), f32(t[2]), 1};
    out.scale.v = has_nan(s.data(), 3) ? std::array<f32, 4>{0, 0, 0, 1}
                                       : std::array<f32, 4>{f32(s[0]), f32(s[1]), f32(s[2]), 1};
    if (has_nan(q.data(), 4)) {
        // A rotation with a NaN becomes the identity quaternion, unlike a quaternion of length
        // zero, which stays all zeros below.
        out.rotation.v = {0, 0, 0, 1};
    } else {
        std::array<f32, 4> r{f32(q[0]), f32(q[1]), f32(q[2]), f32(q[3])};
        // The length is taken after narrowing to f32, so the stored components themselves are
        // brought to unit length. Testing it against zero keeps a null quaternion from turning
        // into NaNs through 0 / 0.
        const f32 len = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2] + r[3] * r[3]);
        out.rotation.v = len > 0 ? std::array<f32, 4>{r[0] / len, r[1] / len, r[2] / len, r[3] / len}
                                 : std::array<f32, 4>{0, 0, 0, 0};
    }
    return out;
}

// Takes its transform by value, so the caller's copy is unchanged. Rotation has no unit and is
// left alone. Both loops run over all four components, w included: with factor 0.01, a translation
// of (100, 0, 0, 1) becomes (1, 0, 0, 0.01).
FBX_Transform unit_converted(f32 factor, FBX_Transform t) {
    for (f32 &c : t.translation.v) c *= factor;
    for (f32 &c : t.scale.v) c *= factor;
    return t;
}

Mat4 node_static_matrix(const Scene &scene, const Object &node) {
    // The geometric transform belongs to a node's own attribute and is not inherited by its
    // children in FBX, so it is multiplied in here, after the node's global pose, and stays out of
    // the chain of parents. The empty time asks for the static pose.
    return mat4_mul(global_transform(scene, node, std::nullopt), geometric_transform(node));
}

i64 clamped_ticks(const Scene &scene, f32 seconds) {
    // With no current stack the answer is tick 0 whatever the seconds are, while a stack that has
    // no span returns the time unclamped.
    if (scene.current_stack < 0) return 0;
    const i64 t = ticks_of(f64(seconds));
    i64 start, stop;
    if (!current_stack_span(scene, &start, &stop)) return t;
    // A span may run backwards, and std::clamp needs its low bound first, hence the min and max.
    // With start 100 and stop 0, a time of 150 gives 100.
    return std::clamp(t, std::min(start, stop), std::max(start, stop));
}

namespace {

// The limit is compared with rate times duration, before the closing frame is added, so a record
// may hold at most 1000001 frames.
constexpr u32 max_stack_frames = 1000000;

// The result is greater than zero in every branch, since a missing, negative or NaN rate falls
// back to 30. rd_animations divides by it and start_take_clock takes its reciprocal, so a new
// branch must keep this.
f64 stack_rate(const Global_Settings &g) {
    if (g.time_mode == 14) return g.custom_frame_rate > 0 ? g.custom_frame_rate : 30;
    const f64 r = time_mode_rate(g.time_mode);
    return r > 0 ? r : 30;
}

// A frame count for a refusal: whole frames as digits, a span past any count as the float it is.
std::string frame_figure(f32 frames) {
    // The bound keeps the argument of llround well inside the range of long long. Infinities, NaNs
    // and larger figures go through the float formatting instead.
    if (std::isfinite(frames) && std::fabs(frames) < 1e15f) return core::format("%v", std::llround(frames));
    return core::format("%v", frames);
}

// Whole frames of a time in a frame rate, rounded toward zero.
i64 frame_of(i64 ticks, f64 rate) {
    const long double f = (long double)ticks * (long double)rate / (long double)ticks_per_second;
    // The nudge away from zero absorbs rounding in the product before the cast cuts the fraction:
    // 2.9999999995 becomes 3 rather than 2, and -2.9999999995 becomes -3. It follows the sign of
    // f, so times before zero behave the same way.
    return i64(f + (f >= 0 ? 1e-9L : -1e-9L));
}

// Walks depth first from the given node, which is itself tested, and judges a node by its first
// attribute alone. Callers depend on that: they read attributes[0] of every node returned without
// checking again.
std::vector<const Object *> collect_nodes_by_attribute(const Object &node, Attribute_Type type, bool *found) {
    std::vector<const Object *> out;
    struct Walk {
        Attribute_Type type;
        std::vector<const Object *> *out;
        void operator()(const Object &n) {
            if (!n.attributes.empty() && attribute_type(*n.attributes[0]) == type) {
                out->push_back(&n);
                // The walk does not go below a match, so a camera parented to another camera, or a
                // light to another light, is not collected.
                return;
            }
            for (const Object *c : n.nodes) (*this)(*c);
        }
    } walk{type, &out};
    walk(node);
    *found = !out.empty();
    return out;
}

// Fills a record that is already named and in the list. False can mean a refusal, a stop or failed
// memory; rd_cameras looks at ctx->stopped and ctx->refused to decide between ending the import
// and dropping this one camera.
bool rd_camera(Import_Context *ctx, const Object &node, const Object &camera, FBX_Scene *scene, FBX_Camera *r) {
    const Scene &s = *ctx->scene;
    const f64 aw = property_number(camera, "AspectWidth", 320), ah = property_number(camera, "AspectHeight", 200),
              par = property_number(camera, "PixelAspectRatio", 1);
    f32 aspect;
    // The mode decides how the three numbers are read. In mode 1 the width is itself the ratio,
    // and the height is not used. Mode 0 with the defaults gives 320 / 200 = 1.6. A mode outside 0
    // to 4 gives 1.
    switch (to_i32(property_number(camera, "AspectRatioMode", 0), -1)) {
    case 0: aspect = f32(aw / ah); break;
    case 1: aspect = f32(aw); break;
    case 2: aspect = f32(par * aw / ah); break;
    case 3: aspect = f32(par / ah); break;
    case 4: aspect = f32(par * aw); break;
    default: aspect = 1.0f; break;
    }
    // The squeeze ratio applies to the width alone. With the defaults the film comes to 1 * 0.816
    // * 25.4 = 20.7264 by 0.612 * 25.4 = 15.5448.
    f64 width = property_number(camera, "FilmSqueezeRatio", 1) * property_number(camera, "FilmWidth", 0.816) * 25.4;
    f64 height = property_number(camera, "FilmHeight", 0.612) * 25.4;
    if (width <= 0 || height <= 0) {
        FBX_WARNING(ctx, "Camera \"%s\" has malformed dimensions. Continuing but assuming 1920x1080 dimensions.",
                    name_text(tail_of(*r).name));
        // Both sides are replaced even if just one was bad, so the proportions come from one
        // source.
        width = 1920;
        height = 1080;
    }
    r->film_dimensions = {f32(width), f32(height)};
    r->global_transform = unit_converted(ctx, matrix_to_fbx_transform(node_static_matrix(s, node)));
    const Fov_Source fov = camera_fov_source(s, camera, aspect);
    // Without a time camera_fov uses the property's stored value, even where a curve drives it, so
    // this field is the static field of view.
    r->fov = camera_fov(fov, std::nullopt);
    // The planes are distances in file units and need the same factor as the transform. With a
    // factor of 0.01 the default near plane of 10 becomes 0.1 and the far plane of 4000 becomes
    // 40. read_fbx_scene sets the factor before it calls any reader.
    r->near_plane = f32(f64(ctx->unit_factor) * property_number(camera, "NearPlane", 10));
    r->far_plane = f32(f64(ctx->unit_factor) * property_number(camera, "FarPlane", 4000));
    if (!ctx->options[Animations]) return true;
    Owned_Array<FBX_Keyframe_Animation> &anims = tail_of(*r).animations;
    const Owned_Array<FBX_Animation> &stacks = tail_of(*scene).animations;
    // The array gets its full size before the loop because ctx->takes is keyed by the address of
    // each record. Resizing it later could move the records and orphan their takes.
    if (!resize(&anims, stacks.count)) {
        FBX_OUT_OF_MEMORY(ctx);
        return false;
    }
    for (u64 a = 0; a < stacks.count; ++a) {
        FBX_Keyframe_Animation &k = anims.data[a];
        k.id = a;
        // Each frame is the camera's transform and then its field of view, sampled when asked.
        set_current_stack(ctx->scene.get(), i64(a));
        const Object *const sampled[] = {&node};
        const FBX_Animation &stack = stacks.data[a];
        // The width of 2 matches sample_take, which writes two transforms per frame when a field
        // of view source is given. The source is built again for each stack, because the curve it
        // finds depends on the current stack.
        std::shared_ptr<Sampled_Take> take =
            make_take(ctx, stack, sampled, {}, 2, true, camera_fov_source(s, camera, aspect),
                      core::format("the animation \"%v\" of camera \"%v\" over %v frames",
                                   name_text(animation_name(stack)), node.name, stack.frame_count));
        if (!take) return false;
        ctx->takes[&k] = std::move(take);
    }
    return true;
}

// Reads the light's settings, then its keyframes. The type switch comes first so that an
// unsupported light returns before any take is made or charged for it.
bool rd_light(Import_Context *ctx, const Object &node, const Object &light, FBX_Scene *scene, FBX_Light *r) {
    const Scene &s = *ctx->scene;
    // The static position and rotation stay in file units; the animation frames are converted.
    const FBX_Transform placed = matrix_to_fbx_transform(node_static_matrix(s, node));
    const Vec3 color = property_vec3(light, "Color", {1, 1, 1});
    r->color = {f32(color[0]), f32(color[1]), f32(color[2])};
    r->intensity = f32(property_number(light, "Intensity", 100));
    switch (to_i32(property_number(light, "LightType", 0), -1)) {
    case 0:
        r->type = kam::FBX_Light_Type::POINT;
        r->position = placed.translation;
        break;
    case 1:
        r->type = kam::FBX_Light_Type::DIRECTIONAL;
        // A directional light keeps its rotation quaternion in the position field, so code that
        // reads position must look at the type first.
        r->position = placed.rotation;
        break;
    case 2:
        r->type = kam::FBX_Light_Type::SPOT;
        r->position = placed.translation;
        r->rotation = placed.rotation;
        r->inner_angle = f32(property_number(light, "InnerAngle", 0));
        r->outer_angle = f32(property_number(light, "OuterAngle", 45));
        break;
    // Returns false without logging or setting a stop or refusal, so rd_lights warns and drops the
    // record. Types 3 and 4 are filtered out there already; this catches other values, such as 5.
    default: return false;
    }
    return rd_keyframe_animations(ctx, node, scene, &tail_of(*r).animations);
}

// Appends a record with its unique name to a named list (cameras, lights); null when out of memory.
template <typename T>
T *append_named(Import_Context *ctx, Owned_Array<T> *list, usize kind, std::string_view base) {
    // The record is appended before it is named, so a failure in naming has to undo the append.
    // The pointer returned is good until the list grows again, which is why the callers finish
    // with one record before they append the next.
    T *r = append(list);
    std::string name;
    if (!r) return nullptr;
    if (!make_unique_name(ctx, kind, base, &name) || !set_name(&tail_of(*r).name, name)) {
        // What the record owns is released while it still counts as part of the list, and then the
        // count drops, so no unnamed record is left behind.
        release_record(*r);
        --list->count;
        return nullptr;
    }
    return r;
}

// Drops the last camera or light with the takes of its animation records.
template <typename T>
void drop_last(Import_Context *ctx, Owned_Array<T> *list) {
    // The list must not be empty. The takes are erased first, while the addresses that key them
    // can still be read from the record; a stale entry could otherwise be matched by a later
    // record placed at the same address.
    Owned_Array<FBX_Keyframe_Animation> &anims = tail_of(list->data[list->count - 1]).animations;
    for (u64 a = 0; a < anims.count; ++a) ctx->takes.erase(&anims.data[a]);
    (void)resize(list, list->count - 1);
}

}  // namespace

// --- stacks and keyframes ---

bool rd_animations(Import_Context *ctx, FBX_Scene *scene) {
    if (!ctx->options[Animations]) return true;
    const Scene &s = *ctx->scene;
    Owned_Array<FBX_Animation> &out = tail_of(*scene).animations;
    // Record w describes stack w. Later readers use one index both for set_current_stack and for
    // this array, so neither order nor count may change. The records must also stay where they
    // are, since the checkpoints in the take store are keyed by their addresses.
    if (!resize(&out, s.stacks.size())) {
        FBX_OUT_OF_MEMORY(ctx);
        return false;
    }
    FBX_INFO(ctx, "Detected %d animations", s.stacks.size());
    const Global_Settings &g = s.settings;
    for (usize w = 0; w < s.stacks.size(); ++w) {
        const Object *stack = s.stacks[w];
        if (!stack) return false;
        FBX_Animation &a = out.data[w];
        std::string name;
        Owned_Array<char> owned = animation_name(a);
        const bool named = make_unique_name(ctx, 0, stack->name, &name) && set_name(&owned, name);
        // The name array is put back before the failure check, so the record gets it again whether
        // or not the naming succeeded.
        set_animation_name(a, owned);
        if (!named) {
            FBX_OUT_OF_MEMORY(ctx);
            return false;
        }
        const f64 rate = stack_rate(g);
        bool seen = false;
        i64 first = 0, last = 0;
        for (const Anim_Curve *c : stack_curves(s, *stack)) {
            const i64 f0 = frame_of(c->times.front(), rate);
            const i64 f1 = frame_of(c->times.size() >= 2 ? c->times.back() : c->times.front(), rate);
            // The first curve sets both ends outright. Starting from the zeros above would drag
            // the range to frame 0: curves over frames 10 to 20 and 15 to 40 must give 10 to 40,
            // not 0 to 40.
            first = seen ? std::min(first, f0) : f0;
            last = seen ? std::max(last, f1) : f1;
            seen = true;
        }
        f32 beg, end;
        if (seen) {
            beg = f32(f64(first) / rate);
            end = f32(f64(last) / rate);
            // A curve whose last key lies before its first can leave the ends reversed, and
            // swapping them keeps a keyed stack's duration from being negative. The fallback span
            // below is taken as it stands.
            if (beg > end) std::swap(beg, end);
        } else {
            // A stack with no curves takes the time span of the document's global settings.
            beg = f32(seconds_of(g.span_start));
            end = f32(seconds_of(g.span_stop));
        }
        a.frame_rate = f32(rate);
        a.time_range = {beg, end};
        a.duration = end - beg;
        const f32 frames = a.frame_rate * a.duration;
        // A span of more frames than any scene holds is refused before anything is sampled;
        // a negative span keeps its one frame.
        if (!(frames <= f32(max_stack_frames))) {
            // The condition is written as a negated comparison so that a NaN frame count is
            // refused too. Passing it also bounds the value from above before lround and the cast
            // to u32.
            FBX_REFUSE(ctx, "its animation \"%s\" spans %v frames (%v s at %v frames per second), more than the %v frames "
                            "one animation may span",
                       name, frame_figure(frames), a.duration, a.frame_rate, max_stack_frames);
            return false;
        }
        // Both ends of the range are sampled, hence the extra one: 1 s at 30 frames per second
        // gives 30 + 1 = 31 frames. A negative product is raised to 0 first and yields a single
        // frame.
        a.frame_count = u32(std::max<long>(std::lround(frames), 0)) + 1;
        FBX_INFO(ctx, "  %s (%fs @ %f fps)", name, a.duration, a.frame_rate);
    }
    return true;
}

// Makes one take per stack for a single node; mesh instances and lights both use it. The takes are
// registered under the addresses of the records in `out`, so that array may be handed over whole
// but must not be reallocated afterwards.
bool rd_keyframe_animations(Import_Context *ctx, const Object &node, FBX_Scene *scene,
                            Owned_Array<FBX_Keyframe_Animation> *out) {
    if (!ctx->options[Animations]) return true;
    const Owned_Array<FBX_Animation> &stacks = tail_of(*scene).animations;
    if (!resize(out, stacks.count)) {
        FBX_OUT_OF_MEMORY(ctx);
        return false;
    }
    // Read once, as the same matrix serves every stack. make_take gets a copy of it each time, in
    // a list with one entry for the one node.
    const Mat4 geometric = geometric_transform(node);
    for (u64 a = 0; a < stacks.count; ++a) {
        FBX_Keyframe_Animation &k = out->data[a];
        k.id = a;
        // A frame composes the node and every node above it, when it is asked.
        set_current_stack(ctx->scene.get(), i64(a));
        const Object *const sampled[] = {&node};
        const FBX_Animation &stack = stacks.data[a];
        // Width 1 means one transform per frame. The `true` asks for sample times to be held
        // inside the stack's span, which the skeletal takes do not ask for.
        std::shared_ptr<Sampled_Take> take =
            make_take(ctx, stack, sampled, {geometric}, 1, true, std::nullopt,
                      core::format("the animation \"%v\" of node \"%v\" over %v frames",
                                   name_text(animation_name(stack)), node.name, stack.frame_count));
        if (!take) return false;
        ctx->takes[&k] = std::move(take);
    }
    return true;
}

// --- cameras and lights ---

bool rd_cameras(Import_Context *ctx, FBX_Scene *scene) {
    if (!ctx->options[Cameras]) return true;
    bool found = false;
    const std::vector<const Object *> nodes = collect_nodes_by_attribute(ctx->scene->root, Attribute_Type::Camera, &found);
    if (!found) {
        // A scene without cameras is an error just when the caller requires elements; otherwise
        // the camera list stays empty and the import goes on.
        if (ctx->options[Require_Elements]) {
            FBX_ERROR(ctx, "Scene does not contain any cameras");
            return false;
        }
        return true;
    }
    FBX_INFO(ctx, "Detected %zu cameras", nodes.size());
    Owned_Array<FBX_Camera> &cameras = tail_of(*scene).cameras;
    for (const Object *node : nodes) {
        const Object &camera = *node->attributes[0];
        FBX_Camera *r = append_named(ctx, &cameras, 4, camera.name);
        if (!r) {
            FBX_OUT_OF_MEMORY(ctx);
            return false;
        }
        const std::string name = name_text(tail_of(*r).name);
        FBX_INFO(ctx, "  %s", name);
        if (!rd_camera(ctx, *node, camera, scene, r)) {
            // A stop or a refusal concerns the whole import and must reach the caller. Any other
            // failure costs this one camera: its record and takes are dropped and the loop
            // continues.
            if (ctx->stopped || ctx->refused) return false;
            FBX_WARNING(ctx, "Skipping camera \"%s\" due to errors", name);
            drop_last(ctx, &cameras);
        }
    }
    return true;
}

bool rd_lights(Import_Context *ctx, FBX_Scene *scene) {
    const bool *o = ctx->options;
    if (!o[Spot_Lights] && !o[Point_Lights] && !o[Directional_Lights]) return true;
    bool found = false;
    const std::vector<const Object *> nodes = collect_nodes_by_attribute(ctx->scene->root, Attribute_Type::Light, &found);
    if (!found) {
        if (o[Require_Elements]) {
            FBX_ERROR(ctx, "Scene does not contain any lights");
            return false;
        }
        return true;
    }
    // Lights are filtered into their own list before any record is made, so both the logged count
    // and the required-elements test see the lights that passed.
    std::vector<const Object *> passed;
    for (const Object *node : nodes) {
        const Object &light = *node->attributes[0];
        // The type is read with the same default and fallback as in rd_light, so the two agree on
        // what a light is: one without the property counts as type 0, a point light.
        const i32 type = to_i32(property_number(light, "LightType", 0), -1);
        if (type == 3 || type == 4) {
            FBX_WARNING(ctx, "Skipping unsupported light \"%s\"", light.name);
            continue;
        }
        // Types outside 0 to 4 match none of these tests and pass on to rd_light, which rejects
        // them.
        if ((type == 0 && !o[Point_Lights]) || (type == 1 && !o[Directional_Lights]) || (type == 2 && !o[Spot_Lights]))
            continue;
        try {
            passed.push_back(node);
        } catch (const std::bad_alloc &) {
            FBX_OUT_OF_MEMORY(ctx);
            return false;
        }
    }
    if (passed.empty()) {
        if (o[Require_Elements]) {
            FBX_ERROR(ctx, "Scene does not contain any supported lights");
            return false;
        }
        return true;
    }
    FBX_INFO(ctx, "Detected %zu lights", passed.size());
    Owned_Array<FBX_Light> &lights = tail_of(*scene).lights;
    for (const Object *node : passed) {
        const Object &light = *node->attributes[0];
        FBX_Light *r = append_named(ctx, &lights, 3, light.name);
        if (!r) {
            FBX_OUT_OF_MEMORY(ctx);
            return false;
        }
        if (!rd_light(ctx, *node, light, scene, r)) {
            if (ctx->stopped || ctx->refused) return false;
            FBX_WARNING(ctx, "Skipping light \"%s\" due to errors", name_text(tail_of(*r).name));
            drop_last(ctx, &lights);
        }
    }
    return true;
}

// --- skins, skeleton, vertex animation ---

namespace {

// A control point's influences as they come: the four greatest kept in the order they came, and
// how many came. A fifth sends away the first of the smallest, as removing the smallest of all
// of them one at a time until four are left would.
struct Influences {
    // Indices into the skeleton's bone list, parallel to `weights`. The first `kept` entries of
    // both are in use, while `seen` goes on counting past four so that the caller can warn about
    // what was left out.
    std::array<i32, 4> bones{};
    std::array<f32, 4> weights{};
    u32 kept = 0;
    u64 seen = 0;
};

// Example: with weights 0.4, 0.1, 0.3, 0.1 kept, a fifth of 0.2 removes the first 0.1, and the
// result is 0.4, 0.3, 0.1, 0.2. Influences beyond the fourth thus need no storage of their own.
void add_influence(Influences *in, i32 bone, f32 weight) {
    ++in->seen;
    if (in->kept < 4) {
        in->bones[in->kept] = bone;
        in->weights[in->kept] = weight;
        ++in->kept;
        return;
    }
    u32 smallest = 0;
    // The strict comparison settles ties on the earliest entry, which is the one that has to go
    // first.
    for (u32 k = 1; k < 4; ++k)
        if (in->weights[k] < in->weights[smallest]) smallest = k;
    // A newcomer equal to the smallest still gets in, because the older of two equal weights is
    // the one removed. Changing this to a plain greater-than would alter which bone survives a
    // tie.
    if (!(weight < in->weights[smallest])) {
        // Closing the gap by shifting, rather than overwriting the freed slot, keeps the entries
        // in arrival order, and later ties depend on that order.
        for (u32 k = smallest; k + 1 < 4; ++k) {
            in->bones[k] = in->bones[k + 1];
            in->weights[k] = in->weights[k + 1];
        }
        in->bones[3] = bone;
        in->weights[3] = weight;
    }
}

}  // namespace

// Runs after rd_mesh_data for the same mesh, since it needs the finished vertices and the `lists`
// that tie each control point to them. It gathers influences per control point, links the bones to
// their parents, normalises the weights and then spreads them to the vertices.
bool rd_mesh_skinning_data(Import_Context *ctx, const Mesh &mesh, FBX_Model *model, FBX_Mesh *data,
                           Control_Point_Lists *lists) {
    // Must agree with the array size in Influences and the 4 in add_influence; here it just
    // decides when to warn.
    constexpr usize max_influences = 4;
    const std::string mesh_name = name_text(tail_of(*data).name);
    const std::vector<Skin> skins = mesh_skins(*ctx->scene, mesh);
    if (skins.empty()) {
        if (ctx->options[Require_Elements]) {
            FBX_ERROR(ctx, "No skinning data found for mesh \"%s\"", mesh_name);
            return false;
        }
        return true;
    }
    if (skins.size() >= 2)
        FBX_WARNING(ctx, "More than one skin found in mesh \"%s\". Continuing but only using the first skin.", mesh_name);
    else
        FBX_INFO(ctx, "Reading skinning data for mesh \"%s\".", mesh_name);
    const Skin &skin = skins[0];
    if (skin.skinning_type == "DualQuaternion") {
        FBX_ERROR(ctx, "Unsupported: Dual Quaternion skinning in mesh \"%s\".", mesh_name);
        return false;
    }
    if (skin.skinning_type == "Blend")
        FBX_WARNING(ctx, "Unsupported: Blend skinning in mesh \"%s\". Continuing but treating as Linear skinning.",
                    mesh_name);
    FBX_Skeleton *skeleton = model_skeleton(*model, true);
    Owned_Array<FBX_Bone> &bones = tail_of(*skeleton).bones;
    // The skins of a model share one skeleton, so this skin's bones begin where earlier meshes
    // left off. With 20 bones present, cluster 3 becomes bone 23.
    const u64 base = bones.count;
    Vertices_Tail &vt = tail_of(tail_of(*data).vertices);
    const u64 vertex_count = vt.positions.count;
    // Every vertex of a control point takes the influences its control point is given, so they
    // are gathered per control point, each keeping its four greatest as they come.
    std::vector<Influences> influences;
    std::unordered_map<const Object *, i32> bone_of;
    // They and the vertices' bone lists are charged with the document, as the mesh's lists are.
    if (const u64 bytes = lists->size() * sizeof(Influences) + vertex_count * (sizeof(Weights) + sizeof(Bone_Indices));
        !reserve_document_memory(ctx, bytes)) {
        // The charge comes before any of these lists is allocated, so a skin past the budget is
        // refused without first taking the memory.
        FBX_REFUSE(ctx, "the skin of mesh \"%v\" (%v vertices) needs %v bytes (%v), %v", mesh_name, vertex_count, bytes,
                   core::byte_size_text(bytes), FBX_OVER_BUDGET);
        return false;
    }
    try {
        influences.resize(lists->size());
        for (usize l = 0; l < skin.clusters.size(); ++l) {
            const Cluster &cluster = skin.clusters[l];
            if (import_stop_due(ctx, 1 + cluster.indices.size())) return false;
            // The linked node supplies the bone's name, its place in the hierarchy and its
            // animation, so a cluster without one ends the import.
            if (!cluster.link) {
                FBX_ERROR(ctx, "No node is linked to cluster \"%s\"", cluster.object->name);
                return false;
            }
            if (cluster.link_mode == "Additive") {
                FBX_ERROR(ctx, "Unsupported link mode for joint \"%s\"", cluster.link->name);
                return false;
            }
            const u64 bone_index = base + l;
            assert(bone_index == bones.count && "each cluster appends exactly one bone");
            FBX_Bone *bone = append(&bones);
            std::string name;
            if (!bone || !make_unique_name(ctx, 2, cluster.link->name, &name) || !set_name(&tail_of(*bone).name, name))
                throw std::bad_alloc();
            // Parents are filled in by a later pass, because a joint's parent may belong to a
            // cluster that comes after it.
            bone->parent = -1;
            // Takes a mesh point through the mesh's bind pose into the joint's space at bind time.
            // It stays in file units like the vertex positions: the unit factor enters once,
            // through the joint's global transform, and applying it here as well would scale the
            // mesh twice.
            bone->inv_bind_pose = matrix_to_fbx_transform(mat4_mul(mat4_inverse(cluster.transform_link), cluster.transform));
            bone->global_transform = unit_converted(ctx, matrix_to_fbx_transform(cluster.transform_link));
            for (usize i = 0; i < cluster.indices.size() && i < cluster.weights.size(); ++i) {
                const f32 w = f32(cluster.weights[i]);
                const i32 cp = cluster.indices[i];
                // The negated test drops zero, negative and NaN weights, so every kept weight is
                // positive and the sum divided by later cannot be zero. The index is checked
                // before it is used, as it comes straight from the file.
                if (!(w > 0) || cp < 0 || usize(cp) >= lists->size()) continue;
                add_influence(&influences[usize(cp)], i32(bone_index), w);
            }
            // emplace keeps the first entry, so if two clusters link the same node, children are
            // attached to the earlier bone.
            bone_of.emplace(cluster.link, i32(bone_index));
            // Appended in step with the bones, so entry i is the node of bone i.
            // rd_skeletal_animations pairs the two by index. The list borrows the nodes from the
            // document.
            if (!append_value(&ctx->bone_nodes, const_cast<Object *>(cluster.link))) throw std::bad_alloc();
        }
    } catch (const std::bad_alloc &) {
        FBX_OUT_OF_MEMORY(ctx);
        return false;
    }
    // Parents: the nearest skeleton node above the joint, unless a null comes first.
    for (usize l = 0; l < skin.clusters.size(); ++l) {
        const Object *p = skin.clusters[l].link->parent;
        for (; p && p != &ctx->scene->root; p = p->parent) {
            // The node's first attribute decides its type. Nodes that are neither null nor
            // skeleton are stepped over and the climb goes on.
            const Attribute_Type type = p->attributes.empty() ? Attribute_Type::Unknown : attribute_type(*p->attributes[0]);
            if (type == Attribute_Type::Null) {
                p = nullptr;
                break;
            }
            if (type == Attribute_Type::Skeleton) break;
        }
        // The search ends at the nearest skeleton node. If that node has no cluster in this skin,
        // the parent stays -1; nodes higher up are not tried.
        if (p && p != &ctx->scene->root)
            if (auto it = bone_of.find(p); it != bone_of.end()) bones.data[base + l].parent = it->second;
    }
    // A control point given more than four influences keeps its four greatest; the weights are
    // then made to sum to one.
    u64 largest = 0;
    for (usize cp = 0; cp < influences.size(); ++cp) {
        if (import_stop_due(ctx)) return false;
        Influences &in = influences[cp];
        if (in.seen == 0 || lists->head[cp] < 0) continue;  // a point no vertex was made of is not counted
        largest = std::max(largest, in.seen);
        f32 sum = 0;
        for (u32 k = 0; k < in.kept; ++k) sum += in.weights[k];
        // Kept weights of 2 and 6 sum to 8, so the factor is 0.125 and they become 0.25 and 0.75.
        // This comes after the reduction to four, so the remaining weights make up for those
        // dropped.
        const f32 inv = f32(1.0 / f64(sum));
        for (u32 k = 0; k < in.kept; ++k) in.weights[k] *= inv;
    }
    if (largest > max_influences)
        FBX_WARNING(ctx,
                    "Too many skinning influences (%zu) per control point in mesh \"%s\". Continuing but influences "
                    "have been reduced to a maximum of %d per control point.",
                    largest, mesh_name, max_influences);
    if (!resize(&vt.bone_indices, vertex_count) || !resize(&vt.bone_weights, vertex_count)) {
        FBX_OUT_OF_MEMORY(ctx);
        return false;
    }
    for (u64 v = 0; v < vertex_count; ++v) {
        // Vertices whose control point has no influence keep these zeros: bone 0 with weight 0,
        // four times over.
        vt.bone_indices.data[v] = {0, 0, 0, 0};
        vt.bone_weights.data[v] = {0, 0, 0, 0};
    }
    for (usize cp = 0; cp < influences.size(); ++cp) {
        const Influences &in = influences[cp];
        if (in.kept == 0) continue;
        // Welding can split one control point into several vertices, and all of them receive the
        // same influences. Returning false ends the walk early; the check of ctx->stopped after it
        // turns that into a failure.
        lists->for_each(i32(cp), [&](u32 v) {
            if (import_stop_due(ctx)) return false;
            for (u32 k = 0; k < in.kept; ++k) {
                vt.bone_indices.data[v][k] = in.bones[k];
                vt.bone_weights.data[v][k] = in.weights[k];
            }
            return true;
        });
        if (ctx->stopped) return false;
    }
    // Set last, so a mesh whose weights were not finished is not marked as skinned.
    data->skinned = 1;
    return true;
}

// Runs after the meshes, whose skins fill both the skeleton and ctx->bone_nodes. A model without a
// skeleton is fine unless elements are required.
bool rd_skeletal_animations(Import_Context *ctx, FBX_Model *model, FBX_Scene *scene) {
    if (!ctx->options[Animations]) return true;
    const Scene &s = *ctx->scene;
    if (s.stacks.empty() && ctx->options[Require_Elements]) {
        FBX_ERROR(ctx, "Scene contains no animations");
        return false;
    }
    FBX_Skeleton *skeleton = model_skeleton(*model, false);
    if (!skeleton) {
        if (ctx->options[Require_Elements]) {
            // Logged as an error and the import stops, as its callers expect.
            FBX_ERROR(ctx, "Model does not contain a skeleton. Continuing but ignoring model for skinning.");
            return false;
        }
        return true;
    }
    const u64 B = tail_of(*skeleton).bones.count;
    const Owned_Array<FBX_Animation> &stacks = tail_of(*scene).animations;
    Owned_Array<FBX_Keyframe_Animation> &anims = tail_of(*skeleton).animations;
    // The bones' nodes, sampled together: each frame composes every joint once, from its parent.
    const std::span<const Object *const> bones(ctx->bone_nodes.data, usize(std::min<u64>(B, ctx->bone_nodes.count)));
    std::vector<Mat4> geometric;
    // One matrix per bone, in bone order, because sample_take pairs them by index. The list is
    // passed to make_take by value, so every stack gets a copy of its own.
    geometric.reserve(bones.size());
    for (const Object *node : bones) geometric.push_back(geometric_transform(*node));
    // Records are appended one at a time below while ctx->takes holds their addresses, so the room
    // for all of them is taken first.
    if (!reserve(&anims, anims.count + stacks.count)) {
        FBX_OUT_OF_MEMORY(ctx);
        return false;
    }
    for (u64 a = 0; a < stacks.count; ++a) {
        // The take is kept as its sampler and the keys that drive it, and a frame is sampled
        // when it is asked: a take costs the keys its file stores, not its bones times its frames.
        set_current_stack(ctx->scene.get(), i64(a));
        const FBX_Animation &stack = stacks.data[a];
        std::shared_ptr<Sampled_Take> take =
            make_take(ctx, stack, bones, geometric, B, false, std::nullopt,
                      core::format("its animation \"%v\" moves %v bones over %v frames", name_text(animation_name(stack)),
                                   B, stack.frame_count));
        if (!take) return false;
        FBX_Keyframe_Animation *k = append(&anims);  // reserved: the records stay where they are
        k->id = a;
        ctx->takes[k] = std::move(take);
    }
    return true;
}

// The store is made on first use and held by shared_ptr. Each take keeps a reference as well, so
// the copied curves live on after the import context and the document are gone.
Take_Store &take_store(Import_Context *ctx) {
    if (!ctx->take_store) ctx->take_store = std::make_shared<Take_Store>();
    return *ctx->take_store;
}

// Must run before own_curve copies the same curves, since a curve already in the store costs
// nothing here. A curve of 100 keys that is new to the store counts 800 bytes for its times alone.
// The 64 is a flat addition per curve.
u64 curve_copy_bytes(const Take_Store &store, const std::unordered_set<const Anim_Curve *> &curves) {
    u64 bytes = 0;
    for (const Anim_Curve *c : curves)
        if (c && !store.copies.contains(c))
            bytes += sizeof(Anim_Curve) + c->times.size() * sizeof(i64) + c->values.size() * sizeof(f64) +
                     c->interpolation.size() * sizeof(i32) + c->slopes.size() * sizeof(c->slopes[0]) + 64;
    return bytes;
}

// Gives back the store's copy of a document curve, making it on first request so that takes share
// it. Takes keep the raw pointer, so the store's curves must not move in memory as more are added.
// Null means either a null argument or a stop; callers test the argument first to tell them apart.
const Anim_Curve *own_curve(Import_Context *ctx, const Anim_Curve *curve) {
    if (!curve) return nullptr;
    Take_Store &store = take_store(ctx);
    const Anim_Curve *&copy = store.copies[curve];
    if (!copy) {
        if (import_stop_due(ctx, 1 + curve->times.size())) {
            // The lookup above has already inserted an empty entry. Leaving it would make
            // curve_copy_bytes count the curve as copied.
            store.copies.erase(curve);
            return nullptr;
        }
        copy = &store.curves.emplace_back(*curve);
    }
    return copy;
}

u64 take_clock_bytes(const Take_Store &store, const FBX_Animation &stack) {
    if (store.checkpoints.contains(&stack)) return 0;
    return (u64(stack.frame_count) / take_checkpoint_stride + 1) * sizeof(f32) + 64;
}

// Works out the start times once per stack and shares them among all its takes. Keeping one time
// per stride, instead of one per frame, bounds both the memory and the additions needed to reach a
// frame.
bool start_take_clock(Import_Context *ctx, const FBX_Animation &stack, Take_Clock *clock) {
    Take_Store &store = take_store(ctx);
    clock->frames = stack.frame_count;
    clock->step = 1.0f / stack.frame_rate;
    std::shared_ptr<const std::vector<f32>> &kept = store.checkpoints[&stack];
    if (!kept) {
        auto times = std::make_shared<std::vector<f32>>();
        times->reserve(clock->frames / take_checkpoint_stride + 1);
        f32 t = stack.time_range.beg;
        for (u64 m = 0; m < clock->frames; ++m) {
            if (m % take_checkpoint_stride == 0) {
                if (import_stop_due(ctx, take_checkpoint_stride)) {
                    // Removes the empty entry made by the lookup, so that take_clock_bytes does
                    // not treat the stack as paid for. The reference `kept` is dead after this, so
                    // the function must return at once.
                    store.checkpoints.erase(&stack);
                    return false;
                }
                times->push_back(t);
            }
            t += clock->step;  // accumulated in f32, as every reader samples
        }
        kept = std::move(times);
    }
    clock->checkpoints = kept;
    return true;
}

// Gives a frame's time by the cheapest of three routes: the same frame again, the next frame, or a
// replay from the checkpoint before it. The frame must lie below clock->frames, and since the
// clock remembers its last answer, concurrent callers need the take's lock.
f32 take_clock_time(Take_Clock *clock, u64 frame) {
    f32 t;
    if (clock->last_frame >= 0 && frame == u64(clock->last_frame)) {
        t = clock->last_time;
    } else if (clock->last_frame >= 0 && frame == u64(clock->last_frame) + 1) {
        t = clock->last_time + clock->step;
    } else {
        t = (*clock->checkpoints)[frame / take_checkpoint_stride];
        // The division and multiplication round the frame down to its checkpoint, then the steps
        // are added one by one. A single multiplication by the step would round differently in
        // f32, and a frame's time would then depend on the order in which frames are asked.
        for (u64 m = frame / take_checkpoint_stride * take_checkpoint_stride; m < frame; ++m) t += clock->step;
    }
    clock->last_frame = i64(frame);
    clock->last_time = t;
    return t;
}

// Works on the current stack, so the caller sets it first. The order matters: find the curves
// while they still belong to the document, charge the memory, and only then copy. Null means a
// refusal or a stop, both of which can be read from the context.
std::shared_ptr<Sampled_Take> make_take(Import_Context *ctx, const FBX_Animation &stack,
                                        std::span<const Object *const> nodes, std::vector<Mat4> geometric,
                                        u64 width, bool clamped, std::optional<Fov_Source> fov, std::string_view what) {
    const Scene &s = *ctx->scene;
    const Take_Store &store = take_store(ctx);
    auto take = std::make_shared<Sampled_Take>();
    begin_transform_sampler(&take->sampler, s, nodes);
    // The curves it drives from; those no take of this import copied yet are charged to it.
    std::unordered_set<const Anim_Curve *> used;
    // Collecting into a set counts a curve once even if several channels use it, which matches
    // own_curve making a single copy.
    for (Sampled_Node &e : take->sampler.nodes)
        for (Sampled_Channel &channel : e.channels)
            for (Curve_Cursor &cursor : channel.curves)
                if (cursor.curve) used.insert(cursor.curve);
    if (fov && fov->curve) used.insert(fov->curve);
    take->bytes = sizeof(Sampled_Take) + take->sampler.nodes.size() * sizeof(Sampled_Node) +
                  take->sampler.wanted.size() * (sizeof(usize) + sizeof(Mat4)) + curve_copy_bytes(store, used) +
                  take_clock_bytes(store, stack);
    if (!reserve_import_memory(ctx, take->bytes)) {
        FBX_REFUSE(ctx, "%v from %v curves: they need %v bytes (%v), %v", what, used.size(), take->bytes,
                   core::byte_size_text(take->bytes), FBX_OVER_BUDGET);
        return nullptr;
    }
    for (Sampled_Node &e : take->sampler.nodes) {
        e.node = nullptr;  // the document goes when the import ends
        // Each cursor is moved from the document's curve to the store's copy. A channel without a
        // curve keeps its null; a null coming back for a real curve means a stop was asked.
        for (Sampled_Channel &channel : e.channels)
            for (Curve_Cursor &cursor : channel.curves)
                if (cursor.curve && !(cursor.curve = own_curve(ctx, cursor.curve))) return nullptr;
    }
    if (fov && fov->curve && !(fov->curve = own_curve(ctx, fov->curve))) return nullptr;
    take->store = ctx->take_store;
    take->geometric = std::move(geometric);
    take->fov = fov;
    take->unit_factor = ctx->unit_factor;
    take->width = width;
    i64 start, stop;
    // Times are held just when the caller asked for it and the stack has a span. The ends are put
    // in order because std::clamp requires it.
    if (clamped && current_stack_span(s, &start, &stop)) {
        take->clamped = true;
        take->span_lo = std::min(start, stop);
        take->span_hi = std::max(start, stop);
    }
    if (!start_take_clock(ctx, stack, &take->clock)) return nullptr;
    return take;
}

// Writes one frame into `out`, which needs room for `width` transforms. A frame past the end
// returns false and leaves `out` untouched.
bool sample_take(Sampled_Take *take, u64 frame, FBX_Transform *out) {
    if (frame >= take->clock.frames) return false;
    // Sampling changes the clock and the sampler held in the take, so two threads asking for
    // frames of one take must go one after the other.
    std::lock_guard<std::mutex> hold(take->lock);
    i64 ticks = ticks_of(f64(take_clock_time(&take->clock, frame)));
    if (take->clamped) ticks = std::clamp(ticks, take->span_lo, take->span_hi);
    sample_transforms(&take->sampler, ticks);
    const usize sampled = take->sampler.wanted.size();
    if (take->fov) {
        out[0] = unit_converted(take->unit_factor, matrix_to_fbx_transform(sampled_global(take->sampler, 0)));
        out[1] = FBX_Transform{};
        // The field of view travels in the x of a second transform's translation, and the unit
        // factor is not applied to it, as it is an angle: 45 degrees is stored as (45, 0, 0, 1).
        out[1].translation.v = {camera_fov(*take->fov, ticks), 0, 0, 1};
        return true;
    }
    for (usize b = 0; b < sampled; ++b) {
        const Mat4 &global = sampled_global(take->sampler, b);
        out[b] = unit_converted(take->unit_factor,
                                matrix_to_fbx_transform(take->geometric.empty() ? global
                                                                                : mat4_mul(global, take->geometric[b])));
    }
    // Bones without a node (never made by the skin reader) keep the identity.
    for (u64 b = sampled; b < take->width; ++b) out[b] = FBX_Transform{};
    return true;
}

// Needs the vertices of `data` already built, since it reads their first_vertex map, and the right
// stack made current, since it looks up the weight curves there.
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
        // This is an upper bound: points whose move turns out to be zero are left out further
        // down, after the charge is made.
        moves += c.points.size();
        // Null when nothing drives the weight in this stack; the property's stored value then
        // holds for all frames. The entries stay parallel to `channels`.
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
        // A corner refers to the first vertex made from its control point, not to the welded
        // vertex of that very corner. Where no such vertex is recorded, it falls back to vertex 0.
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
    // The last time is asked of a copy, which leaves the take's own clock at its start. The
    // accumulated time is used rather than time_range.end, because it is the time the last frame
    // is really sampled at.
    const i64 t1 = take->clock.frames ? ticks_of(f64(take_clock_time(&last, take->clock.frames - 1))) : t0;
    take->channels.resize(channels.size());
    for (usize c = 0; c < channels.size(); ++c) {
        Shape_Channel_Take &out = take->channels[c];
        out.weight = property_number(*channels[c].channel, "DeformPercent", 0, 0);
        // An undriven weight has equal bounds. For a driven one, curve_span replaces them with its
        // bounds over the sampled times, and shape_take_reach builds on these.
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
            // Skipping zero moves spares sampling and bounds from visiting points a shape lists
            // but does not shift.
            if (move == std::array<f32, 3>{}) continue;
            out.points.push_back(p);
            out.moves.push_back(move);
        }
    }
    take->store = ctx->take_store;
    return take;
}

// Writes one position per corner, not per welded vertex, so `out` needs as many entries as the
// mesh has corners.
bool sample_shape_take(Shape_Take *take, u64 frame, FBX_Vector *out) {
    if (frame >= take->clock.frames) return false;
    std::lock_guard<std::mutex> hold(take->lock);
    const i64 t = ticks_of(f64(take_clock_time(&take->clock, frame)));
    // The points start from their rest positions on every call, so a frame does not depend on
    // which one was sampled before it.
    for (usize p = 0; p < take->points.size(); ++p)
        take->moved[p].v = {take->points[p][0], take->points[p][1], take->points[p][2], 1};
    for (Shape_Channel_Take &c : take->channels) {
        const f32 percent = f32(c.curve ? evaluate_cursor(&c.cursor, t) : c.weight);
        for (usize k = 0; k < c.points.size(); ++k) {
            std::array<f32, 4> &v = take->moved[c.points[k]].v;
            // Weights are percentages: a move of 2 at 50 percent adds 2 * 50 * 0.01 = 1. Channels
            // add up in turn. shape_take_reach repeats this expression in the same order, and its
            // bounds hold only while the two match.
            for (usize x = 0; x < 3; ++x) v[x] += c.moves[k][x] * percent * 0.01f;
        }
    }
    for (usize c = 0; c < take->corner_points.size(); ++c) out[c] = take->moved[take->corner_points[c]];
    return true;
}

// Fills the lowest and highest position each corner can reach over the take, without sampling a
// frame. Both outputs need one entry per corner.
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
                // A negative move reverses which weight gives the lower end, so both products are
                // compared. A move of -2 with weights from 0 to 100 gives 0 and -2: the low bound
                // drops by 2 and the high bound stays.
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
    // rd_mesh_node later matches record k of every instance with take k of this list, so the
    // records and the takes have to be added in step.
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
        // The record carries just the stack's index. The take itself is kept per mesh, and all
        // instances of that mesh share it.
        append(&mt.vertex_animations)->id = a;  // reserved
        takes.push_back(std::move(take));
    }
    return true;
}

Fov_Source camera_fov_source(const Scene &scene, const Object &camera, f32 aspect) {
    Fov_Source f;
    f.mode = to_i32(property_number(camera, "ApertureMode", 2), 2);
    f.aspect = aspect;
    // Stores both the property's own value and the curve that drives it in the current stack, so
    // one source serves the static and the animated field of view.
    const auto from = [&](std::string_view name, f64 fallback) {
        f.base = property_number(camera, name, fallback, 0);
        f.curve = property_curve(scene, camera, name, 0);
    };
    switch (f.mode) {
    case 0: from("FieldOfViewX", 40); break;
    // Modes 1 and 2 read the same property; they part in camera_fov, where mode 2 converts the
    // angle by the aspect ratio.
    case 1:
    case 2: from("FieldOfView", 25.115); break;
    case 3:
        from("FocalLength", 34.89327);
        // Read for mode 3 alone, which derives the angle from the film. The defaults give 0.816 *
        // 25.4 * 1 = 20.7264, the same product rd_camera uses for the film's width.
        f.film_width = property_number(camera, "FilmWidth", 0.816) * 25.4 * property_number(camera, "FilmSqueezeRatio", 1);
        break;
    default: break;
    }
    return f;
}

f32 camera_fov(const Fov_Source &f, std::optional<i64> t) {
    // The curve is evaluated when there is both a time and a curve; otherwise the stored value
    // stands.
    const f64 value = t && f.curve ? f.curve->evaluate(*t) : f.base;
    switch (f.mode) {
    case 0:
    case 1: return f32(value);
    // Divides the tangent of the half angle by the aspect ratio, not the angle itself. An angle of
    // 90 degrees at aspect 2 gives tan 45 / 2 = 0.5, whose arctangent is about 26.57, so the
    // result is about 53.13 degrees.
    case 2: return 2 * std::atan(std::tan(f32(value) * 0.017453292f * 0.5f) / f.aspect) * 57.29578f;
    case 3:
        // The focal length over the film's width gives the horizontal field of view.
        if (!(value > 0)) return 0;
        // A film width of 20 and a focal length of 10 give atan(20 / 20) = 45 degrees for half the
        // view, so 90 in all. The test above has already turned a zero, negative or NaN focal
        // length into 0.
        return f32(2 * std::atan(f.film_width / (2 * value)) * 57.29577951308232);
    default: return 0;
    }
}

}  // namespace context
