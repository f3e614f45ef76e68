#version 440 core
// Edge detection on the colour (length of rgb) or the alpha: Sobel or Frei-Chen over the 3×3
// neighbourhood, the edge strength blending the darkened image towards the edge colour.

layout(local_size_x = 16, local_size_y = 16, local_size_z = 1) in;

layout(binding = 0) uniform sampler2D source;
layout(binding = 0, rgba32f) writeonly uniform image2D destination;

uniform float cvsWidth;
uniform float cvsHeight;

#include "shaders/Common/enums.glinc"
#include "shaders/Rendering/Includes/postproc_filter.glinc"

uniform vec3 edge_detect_color;
uniform float edge_detect_ramp;
uniform int edge_detect_style;
uniform float edge_detect_base;

void main() {
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(p, imageSize(destination)))) return;
    bool alpha_style = (edge_detect_style & 1) == 1;
    float I[3][3];
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            vec4 c = fetch_clamped(source, p + ivec2(i - 1, j - 1));
            I[i][j] = alpha_style ? abs(c.a) : length(c.rgb);
        }
    }
    float f;
    if (edge_detect_style < FREI_CHEN_COLOR) {
        float gx = I[0][0] + 2.0 * I[0][1] + I[0][2] - I[2][0] - 2.0 * I[2][1] - I[2][2];
        float gy = I[0][0] + 2.0 * I[1][0] + I[2][0] - I[0][2] - 2.0 * I[1][2] - I[2][2];
        float g = sqrt(gx * gx + gy * gy);
        f = g / max(0.01, 1.0 + g);
    } else {
        const float r2 = 1.41421356237;
        const float e = 1.0 / (2.0 * r2);
        // The nine Frei-Chen masks, row by row; [k][i][j] pairs with I[j][i].
        const mat3 G[9] = mat3[9](
            e * mat3(1.0, r2, 1.0, 0.0, 0.0, 0.0, -1.0, -r2, -1.0),
            e * mat3(1.0, 0.0, -1.0, r2, 0.0, -r2, 1.0, 0.0, -1.0),
            e * mat3(0.0, -1.0, r2, 1.0, 0.0, -1.0, -r2, 1.0, 0.0),
            e * mat3(r2, -1.0, 0.0, -1.0, 0.0, 1.0, 0.0, 1.0, -r2),
            0.5 * mat3(0.0, 1.0, 0.0, -1.0, 0.0, -1.0, 0.0, 1.0, 0.0),
            0.5 * mat3(-1.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0, 0.0, -1.0),
            (1.0 / 6.0) * mat3(1.0, -2.0, 1.0, -2.0, 4.0, -2.0, 1.0, -2.0, 1.0),
            (1.0 / 6.0) * mat3(-2.0, 1.0, -2.0, 1.0, 4.0, 1.0, -2.0, 1.0, -2.0),
            (1.0 / 3.0) * mat3(1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0));
        float cn[9];
        for (int k = 0; k < 9; ++k) {
            float r = 0.0;
            for (int row = 0; row < 3; ++row)
                for (int col = 0; col < 3; ++col) r += G[k][row][col] * I[col][row];
            cn[k] = r * r;
        }
        float edges = cn[0] + cn[1] + cn[2] + cn[3];
        float all = edges + cn[4] + cn[5] + cn[6] + cn[7] + cn[8];
        f = all > 0.0 ? sqrt(edges / all) : 0.0;
    }
    vec4 c = fetch_clamped(source, p);
    vec3 rgb = mix(mix(vec3(0.0), c.rgb, edge_detect_base), edge_detect_color, pow(f, edge_detect_ramp));
    imageStore(destination, p, vec4(rgb, c.a));
}
