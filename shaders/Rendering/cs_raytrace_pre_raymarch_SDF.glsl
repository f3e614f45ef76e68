#version 440 core
// The shapes' coarse pass: for the ray of every 4 × 4 pixel block, how far behind its start the
// first displayed shape lies (within one voxel), marching in steps of one to two voxels that
// follow the nearest shape. 1e9 where nothing is displayed, the ray misses the box or no shape
// is met before the box exit. Constant 0 is the capacity of the shape stack.

layout(local_size_x = 16, local_size_y = 16, local_size_z = 1) in;

#include "shaders/Rendering/Includes/raymarch_SDF_shapes.glinc"

layout(binding = 0) writeonly uniform image2D accelerator_image;

const float no_shape = 1.0e9;

void main() {
    ivec2 px = ivec2(gl_GlobalInvocationID.xy);
    if (float(px.x) >= image_size.x || float(px.y) >= image_size.y) return;

    bool displayed = false;
    for (int c = 0; c < colliderCount; ++c) displayed = displayed || collider_displayed(c);
    for (int e = 0; e < emitterCount; ++e) displayed = displayed || emitter_displayed(e);
    for (int f = 0; f < forceCount; ++f) displayed = displayed || force_displayed(f);
    if (!show_shapes || !displayed) {
        imageStore(accelerator_image, px, vec4(no_shape));
        return;
    }

    vec2 uv = (vec2(px) + camera_pixel_offset) / image_size;
    Camera_Ray ray = camera_ray(2.0 * uv - 1.0);
    vec3 size = volume_size * scaling;
    vec3 o = ray.origin + 0.5 * size;
    vec2 t = volume_box_intersection(o, ray.dir, size);
    if (t.x > t.y || (!use_orthographic && t.y < 0.0)) {
        imageStore(accelerator_image, px, vec4(no_shape));
        return;
    }
    float t_start = use_orthographic ? t.x : max(t.x, 0.0);
    vec3 start = o + ray.dir * t_start;
    float chord = t.y - t_start;
    vec3 jitter = shape_jitter(ray.dir, px);

    float result = no_shape;
    float s = 0.1;
    for (float dist = 0.0; dist < chord;) {
        dist += max(1.0, s);
        if (dist > chord) break;
        vec3 p = start + ray.dir * dist;
        vec3 pj = p + jitter;
        float dmin = 1e9;
        bool hit = false;
        for (int i = 0; i < shape_count(); ++i) {
            int kind, index;
            shape_entry(i, kind, index);
            // Hidden emitters shorten the step but are never met; forces are met when hidden.
            if (kind == SHAPE_COLLIDER && !collider_displayed(index)) continue;
            float d = shape_distance(kind, index, kind == SHAPE_FORCE ? p : pj);
            dmin = min(dmin, d);
            if (d < 1.0 && (kind != SHAPE_EMITTER || emitter_displayed(index))) {
                hit = true;
                break;
            }
        }
        if (hit) {
            result = dist;
            break;
        }
        s = 2.0 * clamp(dmin, 0.0, 1.0);
    }
    imageStore(accelerator_image, px, vec4(result));
}
