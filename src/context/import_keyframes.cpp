// Keyframe animations of nodes, cameras and lights, with the cameras and lights they belong to.
#include "context/context_internal.h"

#include <cmath>
#include <string>
#include <vector>

namespace context {

namespace {

// Builds the scene's camera and light records from the node tree and gives nodes, cameras and
// lights one keyframe record per entry in the scene's animation list, so that list must be filled
// first. No frames are stored in the records: each record's address is the key in ctx->takes for a
// sampler that works on demand. Cameras and lights follow the same path: collect matching nodes,
// append a uniquely named record, fill it, and drop it again on failure unless the import was
// stopped or refused. The field of view is split in two, one function gathering the camera's
// settings and another turning them into degrees.
std::vector<const Object *> collect_nodes_by_attribute(const Object &node, Attribute_Type type, bool *found) {
    std::vector<const Object *> out;
    struct Walk {
        Attribute_Type type;
        std::vector<const Object *> *out;
        void operator()(const Object &n) {
            // Only the first attribute decides, and a match ends the descent, so a matching node
            // below another match is not collected. The emptiness test is also what lets the
            // callers read attributes[0] without checking.
            if (!n.attributes.empty() && attribute_type(*n.attributes[0]) == type) {
                out->push_back(&n);
                return;
            }
            for (const Object *c : n.nodes) (*this)(*c);
        }
    } walk{type, &out};
    walk(node);
    *found = !out.empty();
    return out;
}

bool rd_camera(Import_Context *ctx, const Object &node, const Object &camera, FBX_Scene *scene, FBX_Camera *r) {
    const Scene &s = *ctx->scene;
    const f64 aw = property_number(camera, "AspectWidth", 320), ah = property_number(camera, "AspectHeight", 200),
              par = property_number(camera, "PixelAspectRatio", 1);
    f32 aspect;
    // With the default 320 by 200, mode 0 gives 1.6. A mode outside 0 to 4 falls back to a square
    // aspect.
    switch (to_i32(property_number(camera, "AspectRatioMode", 0), -1)) {
    case 0: aspect = f32(aw / ah); break;
    case 1: aspect = f32(aw); break;
    case 2: aspect = f32(par * aw / ah); break;
    case 3: aspect = f32(par / ah); break;
    case 4: aspect = f32(par * aw); break;
    default: aspect = 1.0f; break;
    }
    // Film sizes are in inches and 25.4 turns them into millimetres; the defaults give 20.7264 by
    // 15.5448.
    f64 width = property_number(camera, "FilmSqueezeRatio", 1) * property_number(camera, "FilmWidth", 0.816) * 25.4;
    f64 height = property_number(camera, "FilmHeight", 0.612) * 25.4;
    // One bad side replaces both. The field of view is untouched by this, since camera_fov_source
    // reads FilmWidth itself.
    if (width <= 0 || height <= 0) {
        FBX_WARNING(ctx, "Camera \"%s\" has malformed dimensions. Continuing but assuming 1920x1080 dimensions.",
                    name_text(tail_of(*r).name));
        width = 1920;
        height = 1080;
    }
    r->film_dimensions = {f32(width), f32(height)};
    r->global_transform = unit_converted(ctx, matrix_to_fbx_transform(node_static_matrix(s, node)));
    const Fov_Source fov = camera_fov_source(s, camera, aspect);
    // Passing no time selects the plain property value even where a curve exists.
    r->fov = camera_fov(fov, std::nullopt);
    // The clip planes are lengths, so they scale with the unit factor: at 0.01 the defaults 10 and
    // 4000 become 0.1 and 40.
    r->near_plane = f32(f64(ctx->unit_factor) * property_number(camera, "NearPlane", 10));
    r->far_plane = f32(f64(ctx->unit_factor) * property_number(camera, "FarPlane", 4000));
    if (!ctx->options[Animations]) return true;
    Owned_Array<FBX_Keyframe_Animation> &anims = tail_of(*r).animations;
    const Owned_Array<FBX_Animation> &stacks = tail_of(*scene).animations;
    // Sized once before the loop, because the element addresses become keys in ctx->takes and must
    // not move afterwards.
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
        // The field of view source is gathered anew here, after the stack switch, so that its
        // curve lookup runs with this animation selected.
        std::shared_ptr<Sampled_Take> take =
            make_take(ctx, kam::FBX_Take_Kind::Keyframe, stack, sampled, {}, 2, camera_fov_source(s, camera, aspect),
                      core::format("the animation \"%v\" of camera \"%v\" over %v frames",
                                   name_text(animation_name(stack)), node.name, stack.frame_count));
        // Takes registered for earlier animations stay in the map; drop_last removes them if the
        // caller skips this camera.
        if (!take) return false;
        ctx->takes[&k] = std::move(take);
    }
    return true;
}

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
        r->position = placed.rotation;
        break;
    case 2:
        r->type = kam::FBX_Light_Type::SPOT;
        r->position = placed.translation;
        r->rotation = placed.rotation;
        r->inner_angle = f32(property_number(light, "InnerAngle", 0));
        r->outer_angle = f32(property_number(light, "OuterAngle", 45));
        break;
    // Types 3 and 4 are filtered out by rd_lights, so this catches other unknown values, and the
    // caller then drops the record.
    default: return false;
    }
    return rd_keyframe_animations(ctx, node, scene, &tail_of(*r).animations);
}

// Appends a record with its unique name to a named list (cameras, lights); null when out of memory.
template <typename T>
T *append_named(Import_Context *ctx, Owned_Array<T> *list, usize kind, std::string_view base) {
    T *r = append(list);
    std::string name;
    if (!r) return nullptr;
    // A record that cannot be named is released and taken off the list, so a null return leaves
    // the list at its former length.
    if (!make_unique_name(ctx, kind, base, &name) || !set_name(&tail_of(*r).name, name)) {
        release_record(*r);
        --list->count;
        return nullptr;
    }
    return r;
}

// Drops the last camera or light with the takes of its animation records.
template <typename T>
void drop_last(Import_Context *ctx, Owned_Array<T> *list) {
    // The list must not be empty, or count - 1 would wrap around.
    Owned_Array<FBX_Keyframe_Animation> &anims = tail_of(list->data[list->count - 1]).animations;
    // The takes go before the records do, since their keys are the records' addresses; a stale key
    // could later match a new record at the same address.
    for (u64 a = 0; a < anims.count; ++a) ctx->takes.erase(&anims.data[a]);
    (void)resize(list, list->count - 1);
}

}  // namespace

// --- node keyframes ---

bool rd_keyframe_animations(Import_Context *ctx, const Object &node, FBX_Scene *scene,
                            Owned_Array<FBX_Keyframe_Animation> *out) {
    if (!ctx->options[Animations]) return true;
    const Owned_Array<FBX_Animation> &stacks = tail_of(*scene).animations;
    if (!resize(out, stacks.count)) {
        FBX_OUT_OF_MEMORY(ctx);
        return false;
    }
    // Does not depend on the animation, so it is computed once and handed to every take. Lights
    // get it too, as they come through here; cameras pass none.
    const Mat4 geometric = geometric_transform(node);
    for (u64 a = 0; a < stacks.count; ++a) {
        FBX_Keyframe_Animation &k = out->data[a];
        // The id is the index into the scene's animations: three animations give ids 0, 1 and 2.
        k.id = a;
        // A frame composes the node and every node above it, when it is asked.
        set_current_stack(ctx->scene.get(), i64(a));
        const Object *const sampled[] = {&node};
        const FBX_Animation &stack = stacks.data[a];
        std::shared_ptr<Sampled_Take> take =
            make_take(ctx, kam::FBX_Take_Kind::Keyframe, stack, sampled, {geometric}, 1, std::nullopt,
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
    // Finding no cameras is an error only when the options require elements.
    if (!found) {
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
            // A stopped or refused import ends here; any other failure costs just this one camera.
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
    // Filtering comes before any record is made, so the logged count covers only lights that
    // passed the type and option checks.
    std::vector<const Object *> passed;
    for (const Object *node : nodes) {
        const Object &light = *node->attributes[0];
        const i32 type = to_i32(property_number(light, "LightType", 0), -1);
        if (type == 3 || type == 4) {
            FBX_WARNING(ctx, "Skipping unsupported light \"%s\"", light.name);
            continue;
        }
        // Lights switched off by the options are left out silently, unlike unsupported ones.
        if ((type == 0 && !o[Point_Lights]) || (type == 1 && !o[Directional_Lights]) || (type == 2 && !o[Spot_Lights]))
            continue;
        try {
            passed.push_back(node);
        } catch (const std::bad_alloc &) {
            FBX_OUT_OF_MEMORY(ctx);
            return false;
        }
    }
    // Reached, for example, when the scene has only spot lights and Spot_Lights is off.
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
            // The warning must precede drop_last, because the name it prints belongs to the record
            // being dropped.
            FBX_WARNING(ctx, "Skipping light \"%s\" due to errors", name_text(tail_of(*r).name));
            drop_last(ctx, &lights);
        }
    }
    return true;
}

// --- a camera's field of view ---

Fov_Source camera_fov_source(const Scene &scene, const Object &camera, f32 aspect) {
    Fov_Source f;
    f.mode = to_i32(property_number(camera, "ApertureMode", 2), 2);
    f.aspect = aspect;
    // Stores both the fixed value and the curve of the property the mode relies on; the curve may
    // be null.
    const auto from = [&](std::string_view name, f64 fallback) {
        f.base = property_number(camera, name, fallback, 0);
        f.curve = property_curve(scene, camera, name, 0);
    };
    switch (f.mode) {
    case 0: from("FieldOfViewX", 40); break;
    case 1:
    case 2: from("FieldOfView", 25.115); break;
    case 3:
        from("FocalLength", 34.89327);
        // Film width in millimetres including the squeeze, needed only to derive an angle from the
        // focal length.
        f.film_width = property_number(camera, "FilmWidth", 0.816) * 25.4 * property_number(camera, "FilmSqueezeRatio", 1);
        break;
    default: break;
    }
    return f;
}

f32 camera_fov(const Fov_Source &f, std::optional<i64> t) {
    // The curve is used only when a time is given and a curve exists; otherwise the fixed value
    // stands.
    const f64 value = t && f.curve ? f.curve->evaluate(*t) : f.base;
    switch (f.mode) {
    case 0:
    case 1: return f32(value);
    // Divides the tangent of the half angle by the aspect, not the angle itself: 25.115 degrees at
    // aspect 1.6 gives about 15.85.
    case 2: return 2 * std::atan(std::tan(f32(value) * 0.017453292f * 0.5f) / f.aspect) * 57.29578f;
    case 3:
        // The focal length over the film's width gives the horizontal field of view.
        if (!(value > 0)) return 0;
        // The defaults, 20.7264 wide with focal length 34.89327, give about 33.08 degrees. The
        // negated test above also turns a NaN focal length into 0.
        return f32(2 * std::atan(f.film_width / (2 * value)) * 57.29577951308232);
    default: return 0;
    }
}

}  // namespace context
