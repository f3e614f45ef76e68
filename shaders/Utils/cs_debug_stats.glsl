#version 440 core
// Grid statistics: sums, sums of squares, maxima, bounds and log2 histograms of the voxel data
// and of the velocity's speed, divergence and curl. Each group covers a block of 16³ voxels,
// each invocation the eight voxels at its local position + 8 × (i, j, k). The result buffer
// (333 words, zero before the dispatch):
//   0..25    13 signed sums as 64-bit fixed point, 24 fractional bits (low word, high word):
//            smoke, temperature, fuel, flames, velocity xyz, curl xyz, speed, divergence,
//            vorticity
//   26..39   7 sums of squares, same form: smoke, temperature, fuel, flames, speed,
//            divergence, vorticity
//   40..46   7 maxima as ordered encodings, same order
//   47..52   bounds of the non-empty voxels as ordered encodings: -min xyz, max xyz
//   53..332  7 histograms of 40 bins, same order
// Temperature counts divided by 1000. The block's velocities with one extra layer on the low
// side are staged in shared memory one half block (along z) at a time, so a group needs about
// 22 KiB of shared memory.

layout(local_size_x = 8, local_size_y = 8, local_size_z = 8) in;

layout(binding = 0) uniform sampler3D voxel_sampler;
layout(binding = 1) uniform sampler3D velocity_sampler;
layout(binding = 2) uniform usampler3D collision_sampler;

layout(std430, binding = 0) buffer uints_buffer {
    uint stats[333];
};

const int SUMS = 13;
const int SQUARES = 7;
const int PAIRS = SUMS + SQUARES;
const int MAXIMA = 7;
const int BOUNDS = 6;
const int BINS = 40;
const int WORD_MAXIMA = 2 * PAIRS;
const int WORD_BOUNDS = WORD_MAXIMA + MAXIMA;
const int WORD_HISTOGRAMS = WORD_BOUNDS + BOUNDS;
const int WORDS = WORD_HISTOGRAMS + MAXIMA * BINS;

// Cells of the staged half block: 17 × 17 in x and y, 9 in z (8 voxels and the layer below).
const int CX = 17, CY = 17, CZ = 9;

shared uint counters[333];   // WORDS
shared uvec2 cells[2601];     // CX × CY × CZ

// Larger floats give larger unsigned encodings; the zero word lies below every encoding.
uint ordered_encoding(float x) {
    uint e = floatBitsToUint(-x);
    return e < 0x80000000u ? e ^ 0x7FFFFFFFu : e;
}

// Adds x into the 64-bit fixed-point pair at word `at` (low word first), carrying between the
// words, so the result does not depend on the order of the additions.
void add_fixed(int at, float x) {
    float m = abs(x);
    float hi = floor(m / 256.0);
    uint lo = uint((m - hi * 256.0) * 16777216.0);
    uint h = uint(hi);
    if (x >= 0.0) {
        uint old = atomicAdd(counters[at], lo);
        if (old + lo < old) h += 1u;
        if (h != 0u) atomicAdd(counters[at + 1], h);
    } else {
        uint old = atomicAdd(counters[at], 0u - lo);
        if (old < lo) h += 1u;
        if (h != 0u) atomicAdd(counters[at + 1], 0u - h);
    }
}

int log2_bin(float v) {
    return v <= 0.0 ? 0 : clamp(int(log2(v) + 24.0), 0, BINS - 1);
}

// The cell of global voxel `p` staged for the half block starting at `origin` (its low corner
// one voxel below the block).
int cell_index(ivec3 p, ivec3 origin) {
    ivec3 c = p - origin + 1;
    return (c.z * CY + c.y) * CX + c.x;
}

vec3 cell_velocity(int i) {
    uvec2 c = cells[i];
    return vec3(unpackHalf2x16(c.x), unpackHalf2x16(c.y).x);
}

void main() {
    int local = int(gl_LocalInvocationIndex);
    for (int i = local; i < WORDS; i += 512) counters[i] = 0u;

    ivec3 size = textureSize(voxel_sampler, 0);
    ivec3 block = ivec3(gl_WorkGroupID) * 16;
    ivec3 lid = ivec3(gl_LocalInvocationID);

    float sums[SUMS];
    float squares[SQUARES];
    float maxima[MAXIMA];
    for (int i = 0; i < SUMS; ++i) sums[i] = 0.0;
    for (int i = 0; i < SQUARES; ++i) squares[i] = 0.0;
    for (int i = 0; i < MAXIMA; ++i) maxima[i] = 0.0;
    vec3 low = vec3(10000000.0);
    vec3 high = vec3(-1.0);

    for (int half_z = 0; half_z < 2; ++half_z) {
        ivec3 origin = block + ivec3(0, 0, 8 * half_z);
        // Stage the velocities of the half block and the layer below: (vx, vy) and (vz, the
        // fluid bit of the collision value), the extra layer marked fluid. Voxels outside the
        // grid stage zero; they are not counted below.
        barrier();
        for (int i = local; i < CX * CY * CZ; i += 512) {
            ivec3 c = ivec3(i % CX, (i / CX) % CY, i / (CX * CY));
            ivec3 p = origin - 1 + c;
            uvec2 cell = uvec2(0u);
            if (all(greaterThanEqual(p, ivec3(0))) && all(lessThan(p, size))) {
                vec3 v = texelFetch(velocity_sampler, p, 0).xyz;
                bool extra = any(equal(c, ivec3(0)));
                float fluid = extra ? 1.0 : float(texelFetch(collision_sampler, p, 0).x & 1u);
                cell = uvec2(packHalf2x16(v.xy), packHalf2x16(vec2(v.z, fluid)));
            }
            cells[i] = cell;
        }
        barrier();

        for (int k = 0; k < 4; ++k) {
            ivec3 p = origin + lid + 8 * ivec3(k & 1, k >> 1, 0);
            if (any(greaterThanEqual(p, size))) continue;
            vec4 d = texelFetch(voxel_sampler, p, 0);
            d.y /= 1000.0;
            for (int c = 0; c < 4; ++c) {
                sums[c] += d[c];
                squares[c] += d[c] * d[c];
                maxima[c] = max(maxima[c], d[c]);
                atomicAdd(counters[WORD_HISTOGRAMS + c * BINS + log2_bin(d[c])], 1u);
            }
            if (d.x + d.z + d.w > 0.0) {
                low = min(low, vec3(p));
                high = max(high, vec3(p));
            }

            // Derivatives over the 2 × 2 × 2 cell ending at the voxel: V[a + 2b + 4c] is the
            // velocity at p - 1 + (a, b, c).
            vec3 V[8];
            for (int j = 0; j < 8; ++j) V[j] = cell_velocity(cell_index(p - 1 + ivec3(j & 1, (j >> 1) & 1, j >> 2), origin));
            vec3 dx = (V[1] + V[3] + V[5] + V[7] - V[0] - V[2] - V[4] - V[6]) * 0.25;
            vec3 dy = (V[2] + V[3] + V[6] + V[7] - V[0] - V[1] - V[4] - V[5]) * 0.25;
            vec3 dz = (V[4] + V[5] + V[6] + V[7] - V[0] - V[1] - V[2] - V[3]) * 0.25;
            float bulk = any(equal(p, ivec3(0))) ? 0.0 : 1.0;
            float s = bulk * unpackHalf2x16(cells[cell_index(p, origin)].y).y;
            float divergence = s * abs(dx.x + dy.y + dz.z);
            vec3 curl = s * vec3(dy.z - dz.y, dz.x - dx.z, dx.y - dy.x);
            float speed = length(V[7]);
            float vorticity = length(curl);
            for (int c = 0; c < 3; ++c) {
                sums[4 + c] += V[7][c];
                sums[7 + c] += curl[c];
            }
            float derived[3] = float[3](speed, divergence, vorticity);
            for (int c = 0; c < 3; ++c) {
                sums[10 + c] += derived[c];
                squares[4 + c] += derived[c] * derived[c];
                maxima[4 + c] = max(maxima[4 + c], derived[c]);
                atomicAdd(counters[WORD_HISTOGRAMS + (4 + c) * BINS + log2_bin(derived[c])], 1u);
            }
        }
    }

    for (int i = 0; i < SUMS; ++i) add_fixed(2 * i, sums[i]);
    for (int i = 0; i < SQUARES; ++i) add_fixed(2 * (SUMS + i), squares[i]);
    for (int i = 0; i < MAXIMA; ++i) atomicMax(counters[WORD_MAXIMA + i], ordered_encoding(maxima[i]));
    for (int c = 0; c < 3; ++c) {
        atomicMax(counters[WORD_BOUNDS + c], ordered_encoding(-low[c]));
        atomicMax(counters[WORD_BOUNDS + 3 + c], ordered_encoding(high[c]));
    }
    barrier();

    // The group's counters into the buffer: the pairs with their carry, the maxima and bounds,
    // the histogram counts.
    if (local < PAIRS) {
        uint lo = counters[2 * local];
        uint old = atomicAdd(stats[2 * local], lo);
        atomicAdd(stats[2 * local + 1], counters[2 * local + 1] + (old + lo < old ? 1u : 0u));
    }
    if (local < MAXIMA + BOUNDS) atomicMax(stats[WORD_MAXIMA + local], counters[WORD_MAXIMA + local]);
    if (local < MAXIMA * BINS) atomicAdd(stats[WORD_HISTOGRAMS + local], counters[WORD_HISTOGRAMS + local]);
}
