#version 440 core
// Composites the backplate image under the render image: the image is fitted into the camera
// frame (bars outside it come from the border's transparent black) and the render goes "over"
// it in linear light, premultiplied.

layout(local_size_x = 16, local_size_y = 16, local_size_z = 1) in;

layout(binding = 0) uniform sampler2D backplate_sampler;
layout(binding = 1) uniform sampler2D target_sampler;
layout(binding = 0) writeonly uniform image2D target_image;

uniform float cam_aspect_ratio;
uniform float tex_aspect_ratio;
uniform vec2 scale;
uniform ivec2 size;
uniform bool straight_alpha;

void main() {
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (p.x >= size.x || p.y >= size.y) return;
    vec2 uv = (vec2(p) + 0.5) / vec2(size);

    vec2 b = uv * scale - (scale - 1.0) * 0.5;
    b.y = 1.0 - b.y;  // images are stored top row first
    if (cam_aspect_ratio < tex_aspect_ratio) {
        b.y = (b.y - 0.5) * (tex_aspect_ratio / cam_aspect_ratio) + 0.5;
    } else {
        b.x = (b.x - 0.5) * (cam_aspect_ratio / tex_aspect_ratio) + 0.5;
    }

    vec4 B = texture(backplate_sampler, b);
    vec4 V = clamp(texture(target_sampler, uv), 0.0, 1.0);
    vec3 Vl = pow(V.rgb, vec3(2.2));
    vec3 Bl = pow(max(B.rgb, vec3(0.0)), vec3(2.2));
    if (straight_alpha) Bl *= B.a;

    vec3 rgb = pow(Bl * (1.0 - V.a) + Vl, vec3(1.0 / 2.2));
    float alpha = B.a * (1.0 - V.a) + V.a;
    imageStore(target_image, p, vec4(rgb, alpha));
}
