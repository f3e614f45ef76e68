#version 440 core
// The vorticle display's fragments: the disc keeps a ring at its rim whose width grows around
// the circle and with the spin; the axis quads are drawn red, the ring grey. Alpha holds the
// distance to the camera in voxels, as in the other opaque layers.

in vec3 uvw;
in vec4 color;
in float distance_to_camera;

out vec4 frag_color;

void main() {
    vec2 c = uvw.xy * 0.5;
    float rho = (0.5 - length(c)) * 2.0;
    float angle = atan(c.x, c.y);
    float a = -angle / 3.14;
    float w = uvw.z;
    if (w <= 0.0 && (rho < 0.01 || rho > (0.1 - 0.1 * a) * color.a * 60.0)) discard;
    vec3 rgb = 4.0 * color.rgb;
    rgb.gb *= 1.0 - w;
    frag_color = vec4(rgb, distance_to_camera);
}
