#version 440 core
// The last touches on the displayed image: pixelisation, RGB and HSV quantization with ordered
// dither, the final dither, the vignette, the alpha reset and the colour remap through a ramp or
// a palette (layer 34 of the gradient array). Every invocation writes its own pixel.

layout(local_size_x = 16, local_size_y = 16, local_size_z = 1) in;

#include "shaders/Common/enums.glinc"
#include "shaders/Common/color_spaces.glinc"
#include "shaders/Common/gradients.glinc"

layout(binding = 0) uniform sampler2D source_sampler;
layout(binding = 1) uniform sampler1DArray gradients_sampler;
layout(binding = 0, rgba32f) writeonly uniform image2D destination_image;

uniform float tonemap_dithering;
uniform int rendering_style;
uniform int quantization_RGB;
uniform int pixel_size;
uniform int dither_type;
uniform float quantization_dithering;
uniform int quantization_Hue;
uniform int quantization_Value;
uniform int quantization_Saturation;
uniform int vignette_width;
uniform int vignette_offset;
uniform float vignette_roundness;
uniform float vignette_intensity;
uniform float remap_ramp;
uniform float remap_dither_intensity;
uniform int remap_style;
uniform int remap_dither_type;
uniform int remap_dither_size;
uniform bool remap_weight_channels;
uniform bool reset_alpha;

// Ordered-dither tables, indexed [x mod n][y mod n].
const float B4[16] = float[16](0.0, 8.0, 2.0, 10.0, 12.0, 4.0, 14.0, 6.0,
                               3.0, 11.0, 1.0, 9.0, 15.0, 7.0, 13.0, 5.0);
const float B2[4] = float[4](0.0, 2.0, 3.0, 1.0);

float bayer_b4(ivec2 q) { return B4[(q.x & 3) * 4 + (q.y & 3)] / 16.0; }
float bayer_b2(ivec2 q) { return B2[(q.x & 1) * 2 + (q.y & 1)] / 4.0; }

// a mod n in [0, n) for either sign of a (GLSL leaves % of negative operands undefined).
int positive_mod(int a, int n) { return a >= 0 ? a % n : (n - 1) - ((-a - 1) % n); }

float quantize(float x, float n, float d) {
    return floor(x * n + 0.5 + quantization_dithering * (d - 0.5)) / n;
}

float remap_dither(ivec2 p) {
    int n = max(remap_dither_size, 1);
    float fn = float(n);
    switch (remap_dither_type) {
    case PALETTE_REMAP_DITHER_BAYER_2X2: return bayer_b2(p);
    case PALETTE_REMAP_DITHER_BAYER_4X4: return bayer_b4(p);
    case PALETTE_REMAP_DITHER_HORIZONTAL: return abs(float(positive_mod(p.y, n)) / fn - 0.5);
    case PALETTE_REMAP_DITHER_VERTICAL: return abs(float(positive_mod(p.x, n)) / fn - 0.5);
    case PALETTE_REMAP_DITHER_DIAGONAL: return abs(float(positive_mod(p.x + p.y, n)) / fn - 0.5);
    case PALETTE_REMAP_DITHER_SECOND_DIAGONAL:
        return abs(float(positive_mod(p.x + n - p.y, n)) / fn - 0.5);
    case PALETTE_REMAP_DITHER_CROSS_HATCH: {
        float d1 = abs(float(positive_mod(p.x + p.y, n)) / fn - 0.5);
        float d2 = abs(float(positive_mod(p.x + n - p.y, n)) / fn - 0.5);
        return abs(max(d1, d2) - 0.5);
    }
    case PALETTE_REMAP_DITHER_DOTS: {
        int q = (p.x / n) & 1;
        vec2 pt = vec2(float(positive_mod(p.x, n)), float(positive_mod(q * n / 2 + p.y, n))) - fn / 2.0;
        return 1.0 - 2.0 * length(pt) / fn;
    }
    default: return 0.0;
    }
}

void main() {
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    ivec2 size = imageSize(destination_image);
    if (any(greaterThanEqual(p, size))) return;

    // Pixelisation picks the block's pixel; the quantization dither follows the blocks.
    ivec2 src = p;
    ivec2 dither_at = p;
    if (rendering_style == RENDERING_STYLE_PIXELIZED) {
        int ps = max(pixel_size, 1);
        dither_at = (p + ps / 2) / ps;
        src = dither_at * ps;
    }
    float d = dither_type == 0 ? bayer_b2(dither_at) : dither_type == 1 ? bayer_b4(dither_at) : 0.0;
    vec4 c = texelFetch(source_sampler, clamp(src, ivec2(0), textureSize(source_sampler, 0) - 1), 0);
    vec3 rgb = c.rgb;
    float alpha = c.a;

    // n levels per channel: the values 0, 1/(n - 1), ..., 1.
    if (quantization_RGB < 64) {
        float n = float(max(quantization_RGB - 1, 1));
        rgb = vec3(quantize(rgb.r, n, d), quantize(rgb.g, n, d), quantize(rgb.b, n, d));
    }

    if (quantization_Hue + quantization_Value + quantization_Saturation < 192) {
        vec3 hsv = rgb_to_hsv(rgb);
        if (quantization_Hue < 64) hsv.x = quantize(hsv.x, float(max(quantization_Hue, 1)), d);
        if (quantization_Saturation < 64) hsv.y = quantize(hsv.y, float(max(quantization_Saturation, 1)), d);
        if (quantization_Value < 64) hsv.z = quantize(hsv.z, float(max(quantization_Value, 1)), d);
        rgb = hsv_to_rgb(hsv);
    }

    if (pixel_size <= 1) {
        float dither = bayer_b4(p) * tonemap_dithering * 100.0 / 256.0;
        rgb += dither;
        alpha += dither;
    }

    if (vignette_intensity > 0.0) {
        vec2 wh = vec2(size);
        float h = min(wh.x, wh.y) / 2.0;
        vec2 o = abs(vec2(p) - wh / 2.0) / h -
                 vec2(max(0.0, wh.x - wh.y) / 2.0 / h, max(0.0, wh.y - wh.x) / 2.0 / h);
        o = clamp(o, 0.0, 1.0);
        float w = max(float(vignette_width) / h, 1.0e-4);
        float f = 2.0 * float(vignette_offset) / h;
        float r = (1.0 - w) * vignette_roundness;
        float ramp = 1.0 - (clamp((length(max(vec2(0.0), o + r - (1.0 - w))) - r) / w, f, 1.0 + f) - f);
        rgb *= mix(1.0, smoothstep(0.0, 1.0, ramp), vignette_intensity);
    }

    if (reset_alpha) alpha = 1.0;

    if (remap_style != 0) {
        float rd = remap_dither(p);
        if (remap_style == 1) {
            float L = pow(clamp(luma(rgb), 0.0, 1.0), remap_ramp);
            L = clamp(L + 0.15 * remap_dither_intensity * (rd - 0.5), 0.0, 1.0);
            rgb = texture(gradients_sampler, vec2(L, float(GRADIENT_LAYER_REMAP))).rgb;
        } else if (remap_style == 2) {
            vec3 target = pow(clamp(rgb + 0.15 * remap_dither_intensity * (rd - 0.5), 0.0, 1.0), vec3(2.2));
            vec3 weights = remap_weight_channels ? vec3(0.2126, 0.7152, 0.0722) : vec3(1.0);
            vec3 best = vec3(0.0);
            float best_distance = 3.0e38;
            // The palette's last texel is never a candidate.
            for (int i = 0; i < 255; ++i) {
                vec3 q = texelFetch(gradients_sampler, ivec2(i, GRADIENT_LAYER_REMAP), 0).rgb;
                float dist = length((q - target) * weights);
                if (dist < best_distance) {
                    best_distance = dist;
                    best = q;
                }
            }
            rgb = pow(max(best, vec3(0.0)), vec3(1.0 / 2.2));
        }
    }

    imageStore(destination_image, p, vec4(rgb, alpha));
}
