// Counts the NaN and infinite values of one level of a texture into a slot of the counter
// buffer (see the debug_count module). The keys of each configuration are the channel counts
// 1, 2 and 4.
#pragma QWZ name debug_texture_cm
#pragma QWZ uniform samplerCM(rgba_f32) u_texture
#pragma QWZ uniform int u_level
#pragma QWZ uniform uint u_slot
#pragma QWZ buffer uint[] b_counters
#pragma QWZ configuration variant FOR_F16
#pragma QWZ specialize FOR_F16 USE_CHANNELS_1
#pragma QWZ specialize FOR_F16 USE_CHANNELS_2
#pragma QWZ specialize FOR_F16 USE_CHANNELS_4
#pragma QWZ configuration variant FOR_F32
#pragma QWZ specialize FOR_F32 USE_CHANNELS_1
#pragma QWZ specialize FOR_F32 USE_CHANNELS_2
#pragma QWZ specialize FOR_F32 USE_CHANNELS_4
#pragma QWZ shader compute
#pragma QWZ import debug_count
#pragma QWZ local_size 8 8 1
// The direction through the centre of texel p of a face (p.z in +X, -X, +Y, -Y, +Z, -Z order).
vec3 cube_direction(ivec3 p, int size) {
    vec2 uv = (vec2(p.xy) + 0.5) / float(size) * 2.0 - 1.0;
    switch (p.z) {
    case 0: return vec3(1.0, -uv.y, -uv.x);
    case 1: return vec3(-1.0, -uv.y, uv.x);
    case 2: return vec3(uv.x, 1.0, uv.y);
    case 3: return vec3(uv.x, -1.0, -uv.y);
    case 4: return vec3(uv.x, -uv.y, 1.0);
    default: return vec3(-uv.x, -uv.y, -1.0);
    }
}

void main() {
    ivec3 p = ivec3(gl_GlobalInvocationID);
    ivec3 size = ivec3(textureSize(u_texture, u_level), 6);
    if (any(greaterThanEqual(p, size))) return;
    vec4 v = textureLod(u_texture, cube_direction(p, size.x), float(u_level));
    count_invalid(v);
}
