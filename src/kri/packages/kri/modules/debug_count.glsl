#pragma QWZ name debug_count
// Adds the NaN and infinite values among the texel's channels (1, 2 or 4, by the program's
// value) to the check's counter slot: word 4 * slot takes the NaNs, the next word the
// infinities.
void count_invalid(vec4 v) {
#if defined(USE_CHANNELS_1)
    const int channels = 1;
#elif defined(USE_CHANNELS_2)
    const int channels = 2;
#else
    const int channels = 4;
#endif
    uint nans = 0u, infs = 0u;
    for (int c = 0; c < channels; ++c) {
        nans += isnan(v[c]) ? 1u : 0u;
        infs += isinf(v[c]) ? 1u : 0u;
    }
    if (nans != 0u) atomicAdd(b_counters(u_slot * 4u), nans);
    if (infs != 0u) atomicAdd(b_counters(u_slot * 4u + 1u), infs);
}
