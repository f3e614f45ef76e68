// Counts the NaN and infinite values of one level of a texture into a slot of the counter
// buffer (see the debug_count module). The keys of each configuration are the channel counts
// 1, 2 and 4.
#pragma QWZ name debug_texture_1d
#pragma QWZ uniform sampler1D(rgba_f32) u_texture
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
#pragma QWZ local_size 64 1 1
void main() {
    int p = int(gl_GlobalInvocationID.x);
    int size = textureSize(u_texture, u_level);
    if (any(greaterThanEqual(ivec2(p, 0), ivec2(size, 1)))) return;
    vec4 v = texelFetch(u_texture, p, u_level);
    count_invalid(v);
}
