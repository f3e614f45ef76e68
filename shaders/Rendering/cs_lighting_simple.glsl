#version 440 core
// The lighting volume, one light per dispatch: per lit texel g (voxel p0 = g · quality
// multiplier) the light received in RGB and the ambient occlusion in alpha. A key light is
// marched from the voxel towards the light (directional) or from the light towards the voxel
// (point, spot), first through the full-resolution density and then through ever coarser
// levels of the occlusion pyramid with growing steps; the integrated density I dims the light
// through a multi-octave phase function. Ambient light reads the density around the voxel.
// Later lights add to what earlier dispatches stored; the initial pass starts from zero and
// computes the ambient occlusion. With the occlusion cache the texel keeps only the largest
// shadow amount.

layout(local_size_x = 8, local_size_y = 8, local_size_z = 8) in;

#include "shaders/Common/light_modes.glinc"

layout(binding = 0) uniform sampler3D voxel_sampler;
layout(binding = 1) uniform sampler3D mip0_sampler;  // the occlusion pyramid: x density, y shape shadow,
layout(binding = 2) uniform sampler3D mip1_sampler;  // w density plus shape shadow
layout(binding = 3) uniform sampler3D mip2_sampler;
layout(binding = 4) uniform sampler3D mip3_sampler;
layout(binding = 6) uniform sampler3D shadow_sampler;
layout(binding = 7) uniform sampler2D sky_palette;  // texel (0, 0) the sun colour, (1, 0) the sky colour
layout(binding = 0) writeonly uniform image3D shadow_image;

uniform float shadowing_intensity;
uniform float shapes_shadowing_intensity;
uniform float spread;
uniform int quality_multiplier;
uniform bool force_complete_lighting;
uniform float max_shadow_density;
uniform vec3 viewdir;
uniform vec3 viewpos;  // the camera in voxels from the grid corner
uniform vec3 extinction_color;
uniform float powder_intensity;
uniform float mopf_attenuation;
uniform float mopf_contribution;
uniform float mopf_phase_attenuation;
uniform float mopf_phase_excentricity;
uniform int mopf_octaves;
uniform float masking_low_freq;
uniform float masking_med_freq;
uniform float masking_hi_freq;
uniform float masking_normalization;
uniform bool no_raymarch_mips;
uniform bool occlusion_cache;
uniform bool initial_pass;

uniform int light_mode;
uniform vec3 light_position;  // voxels
uniform vec3 light_color;
uniform float light_bulb_size;
uniform float light_cone_ramp;
uniform float opening_angle;      // cosine of half the cone
uniform float opening_angle_pen;  // cosine of half the cone without the penumbra
uniform vec3 dir;                 // towards the light
uniform float light_inherit_sun;
uniform vec3 ambient_color;
uniform float ambient_shadowing;
uniform vec3 ambient_occlusion_color;
uniform float ambient_inherit_sky;

vec3 N;  // the full grid

vec4 V(vec3 x) { return texture(voxel_sampler, (x + 0.5) / N); }

// Texels outside the grid read as empty.
vec4 fetch_voxel(ivec3 v) {
    if (any(lessThan(v, ivec3(0))) || any(greaterThanEqual(v, ivec3(N)))) return vec4(0.0);
    return texelFetch(voxel_sampler, v, 0);
}

// The occupancy of the 27 cells of size rho around x, smoothed.
float occlusion_term(vec3 p0, float rho) {
    float sum = 0.0;
    for (int z = -1; z <= 1; ++z)
        for (int y = -1; y <= 1; ++y)
            for (int x = -1; x <= 1; ++x) {
                vec4 v = V(p0 + viewdir * rho / 4.0 + vec3(x, y, z) * rho);
                sum += clamp(4.0 * (v.x + v.z), 0.0, 1.0);
            }
    return smoothstep(0.2, 1.0, sum / 27.0);
}

float phase(float g, float c) {
    return (3.14159265 / 4.0) * (1.0 - g * g) / (1.0 + g * g - 2.0 * g * pow(clamp(c, 0.0, 1.0), 1.5));
}

void main() {
    N = vec3(textureSize(shadow_sampler, 0));
    int q = max(quality_multiplier, 1);
    ivec3 g = ivec3(gl_GlobalInvocationID);
    if (any(greaterThanEqual(g, ivec3(N) / q))) return;
    vec3 p0 = vec3(g * q);
    float D = max_shadow_density;

    // The march.
    vec3 s = 2.0 * dir;
    vec3 P = p0;
    float m = 2.0;
    float f = 1.05;
    float L = 1e9;
    for (int k = 0; k < 3; ++k) {
        if (abs(dir[k]) < 1e-12) continue;
        float bound = dir[k] > 0.0 ? N[k] + 0.5 : -0.5;
        L = min(L, (bound - p0[k]) / dir[k]);
    }
    vec3 l = dir;
    float dL = 0.0;
    bool directional = light_mode == LIGHT_MODE_DIRECTIONAL;
    if (!directional) {
        vec3 delta = light_position - p0;
        dL = length(delta);
        l = delta / (dL + 0.001);
        L = max(1.0, dL);
        s = -2.0 * delta / L;
        P = light_position;
        f = 1.0;
    }
    float h = max(length(s), 0.01);
    float t = 4.0 * h * (directional ? 1.0 : 0.18);
    float r = mix(0.35 * min(N.x, min(N.y, N.z)), 0.075 * min(N.x, min(N.y, N.z)), spread / 2.5);

    // The start value.
    vec4 result = vec4(0.0);
    float I = 0.0;
    float previous_shadow = 0.0;
    if (!initial_pass) {
        result = texelFetch(shadow_sampler, g, 0);
        previous_shadow = result.x;
    } else {
        if (occlusion_cache) imageStore(shadow_image, g, vec4(0.0));
        float a8 = occlusion_term(p0, 8.0);
        float a4 = occlusion_term(p0, 4.0);
        float a2 = occlusion_term(p0, 2.0);
        result.a = max(0.0, (a8 * masking_low_freq + a4 * masking_med_freq + a2 * masking_hi_freq) * masking_normalization);
        I = 0.25 * a8;
    }

    if (light_mode <= LIGHT_MODE_SPOT) {
        // Is there anything near the voxel or around it that could shadow it?
        ivec3 ip = ivec3(p0);
        vec4 c = fetch_voxel(ip);
        for (int o = 0; o < 8; ++o) {
            ivec3 corner = ivec3((o & 1) != 0 ? 1 : -1, (o & 2) != 0 ? 1 : -1, (o & 4) != 0 ? 1 : -1);
            c = max(c, fetch_voxel(ip + corner * q));
        }
        c.x = max(min(D, c.x), 100.0 * texture(mip0_sampler, (p0 + 1.0) / N).x);
        float lambda = min(D, c.x) + min(1.0, c.z) + min(D, texture(mip1_sampler, (p0 + 2.5) / N).x);
        for (int k = 0; k < 3; ++k) {
            vec3 e = vec3(0.0);
            e[k] = 4.0;
            lambda += min(D, texture(mip1_sampler, (p0 + e + 2.5) / N).w);
            lambda += min(D, texture(mip1_sampler, (p0 - e + 2.5) / N).w);
        }

        // March, or take the voxel as fully shadowed.
        if (lambda > 0.0 || force_complete_lighting) {
            if (!initial_pass) I += 0.25 * occlusion_term(p0, 8.0);
            float b = 1.0;
            float beta = 0.05 / max(shadowing_intensity, 1e-6);
            float kd = 2.0;
            float o = 0.0;
            P -= s;
            float si = shadowing_intensity;
            float ssi = shapes_shadowing_intensity;
            // Five stages: the full-resolution density, then levels 0 to 3 of the pyramid
            // (the shape shadow with its drop-shadow factor only in the first), each up to
            // its own distance.
            float limits[5] = float[5](min(r, L), min(2.0 * r, L), min(4.0 * r, L), min(8.0 * r, L), min(1000.0, L));
            int last_stage = no_raymarch_mips ? 0 : 4;
            for (int stage = 0; stage <= last_stage; ++stage) {
                while (t < limits[stage] + h) {
                    float sample_value;
                    if (stage == 0) {
                        float sigma = min(D, V(P).x);
                        float tau = texture(mip0_sampler, (P + 1.0) / N).y;
                        sample_value = max(sigma * si, kd * tau * ssi) * m;
                    } else {
                        vec4 v;
                        if (stage == 1) v = texture(mip0_sampler, (P + 1.0) / N);
                        else if (stage == 2) v = texture(mip1_sampler, (P + 2.0) / N);
                        else if (stage == 3) v = texture(mip2_sampler, (P + 4.0) / N);
                        else v = texture(mip3_sampler, (P + 8.0) / N);
                        sample_value = max(min(D, v.x) * si, v.y * ssi) * m;
                    }
                    kd = max(1.0, 0.9 * kd);
                    I += (o + sample_value) * min(b, 1.0) / 2.0;
                    b += beta;
                    o = sample_value;
                    P += s;
                    t += h;
                    h *= f;
                    s *= f;
                    m *= f;
                }
            }
        } else {
            I = 10.0;
        }

        // Shade.
        vec3 v = -normalize(viewpos - P);
        float cos_theta = dot(v, l);
        float S = sqrt(0.1 * I);
        vec3 sun = texelFetch(sky_palette, ivec2(0, 0), 0).rgb;
        vec3 C = max(vec3(0.0), mix(vec3(1.0), sun, light_inherit_sun)) * light_color;
        float powder = clamp(mix(1.0, 1.0 - exp(-2.0 * I), powder_intensity), 0.0, 1.0);
        float alpha = 1.0, weight = 1.0, gamma = 1.0;
        vec3 received = vec3(0.0);
        for (int k = 0; k < mopf_octaves; ++k) {
            received += weight * C * phase(mopf_phase_excentricity * gamma, cos_theta) *
                        exp(-I * alpha * extinction_color) * powder;
            alpha *= mopf_attenuation;
            weight *= mopf_contribution;
            gamma *= 1.0 - mopf_phase_attenuation;
        }
        // Falloff of a bulb of finite size.
        if (!directional) {
            float e = max(0.0, dL - light_bulb_size);
            float Q = e * e + light_bulb_size * light_bulb_size;
            received *= 2000.0 / max(Q + e * sqrt(Q), 1e-6);
        }
        // The cone of a spot light.
        if (light_mode == LIGHT_MODE_SPOT) {
            float a = dot(-normalize(s), dir);
            float ramp = clamp((a - opening_angle) / (opening_angle_pen - opening_angle), 0.0, 1.0);
            received *= pow(ramp, light_cone_ramp);
        }
        // The shapes shadow capture keeps the largest shadow amount only.
        if (occlusion_cache) {
            imageStore(shadow_image, g, vec4(max(previous_shadow, S)));
            return;
        }
        result.rgb += received;
    } else if (light_mode == LIGHT_MODE_AMBIENT) {
        // Ambient light, dimmed by the density around the voxel and tinted by the side it
        // comes from.
        vec3 plus, minus;
        for (int k = 0; k < 3; ++k) {
            vec3 e = vec3(0.0);
            e[k] = 8.0;
            plus[k] = min(1000.0 * D, V(p0 + e).x);
            minus[k] = min(1000.0 * D, V(p0 - e).x);
        }
        vec3 n = minus - plus;
        n /= length(n) + 0.001;
        vec3 sky = texelFetch(sky_palette, ivec2(1, 0), 0).rgb;
        vec3 K = max(vec3(0.0), mix(vec3(1.0), sky, ambient_inherit_sky));
        float A = 0.0;
        for (int k = 0; k < 3; ++k) A += min(D, plus[k]) + min(D, minus[k]);
        result.rgb += mix(ambient_color, ambient_occlusion_color, acos(clamp(n.z, -1.0, 1.0)) / 3.1415) * 2.0 *
                      exp(-A * ambient_shadowing) * K;
    }
    // The initial pass alone adds nothing.
    imageStore(shadow_image, g, result);
}
