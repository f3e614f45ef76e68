/*
 * Picks the provider for a GL context and turns its raw samples into the figures kept in Device.
 * choose_provider runs the detect functions and fills the Device; sample_device then reads through
 * the given provider and hands a good reading to apply_sample. Usage comes from differences
 * between samples, so the same Timing and Device must be passed on every call.
 */
#include "fumoraxy2/monitor/monitor.h"

#include "gl/gl.h"

#include <time.h>

namespace monitor {

namespace {

// GL_NVX_gpu_memory_info, in KiB.
constexpr GLenum gpu_memory_total_kib = 0x9048;
constexpr GLenum gpu_memory_available_kib = 0x9049;

bool null_detect(const Gl_Identity &, Device *) { return false; }
bool null_sample(const Device &, Sample *) { return false; }

bool nvx_detect(const Gl_Identity &gl, Device *device) {
    if (!gl.has_nvx_memory_info) return false;
    device->name = gl.renderer;
    return true;
}

bool nvx_sample(const Device &, Sample *sample) {
    GLint total = 0, available = 0;
    gl::api.GetIntegerv(gpu_memory_total_kib, &total);
    gl::api.GetIntegerv(gpu_memory_available_kib, &available);
    // The zero total covers a query that wrote nothing; the last test keeps the subtraction below
    // from going negative.
    if (total <= 0 || available < 0 || available > total) return false;
    sample->capacity = u64(total) * 1024;
    sample->used = u64(total - available) * 1024;
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    sample->clock_ns = i64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
    return true;
}

}  // namespace

const Provider provider_null = {"null", null_detect, null_sample};
const Provider provider_nvx = {"nvx", nvx_detect, nvx_sample};

const Provider *find_provider(std::string_view name) {
    for (const Provider *p : {&provider_null, &provider_nvx, &provider_drm})
        if (p->name == name) return p;
    return nullptr;
}

const Provider &choose_provider(const Gl_Identity &gl, Device *device) {
    for (const Provider *p : {&provider_nvx, &provider_drm}) {
        // A fresh Device per attempt keeps leftovers of a failed detect out of the result.
        Device found;
        if (!p->detect(gl, &found)) continue;
        *device = std::move(found);
        return *p;
    }
    *device = Device{};
    return provider_null;
}

void apply_sample(Timing *t, Device *device, const Sample &s) {
    // Memory.
    if (s.used != device->used) device->diff = i64(s.used - device->used);
    // Must follow the diff above, which needs the old total. A fall from 300 to 100 wraps as
    // unsigned and becomes -200 in i64.
    device->used = s.used;
    device->capacity = s.capacity;
    // Usage: engine nanoseconds per clock nanosecond.
    if (!t->started) {
        t->started = true;
        // With both starting points set to this sample, the shares below come out as 0.
        t->window_clock = t->previous_clock = s.clock_ns;
        t->window_engine = t->previous_engine = s.engine_ns;
        device->average_usage = 0;
    }
    auto share = [](u64 engine_from, u64 engine_to, i64 clock_from, i64 clock_to) {
        i64 d = clock_to - clock_from;
        // Avoids division by zero when two samples carry the same time.
        if (d < 2) d = 1;
        return engine_to >= engine_from ? f64(engine_to - engine_from) / f64(d) : 0.0;
    };
    device->current_usage = share(t->previous_engine, s.engine_ns, t->previous_clock, s.clock_ns);
    // 4 ms of engine time over 16 ms gives a current usage of 0.25, while the average waits for
    // its window to pass one second.
    if (s.clock_ns - t->window_clock > 1000000000) {
        device->average_usage = share(t->window_engine, s.engine_ns, t->window_clock, s.clock_ns);
        t->window_clock = s.clock_ns;
        t->window_engine = s.engine_ns;
    }
    t->previous_clock = s.clock_ns;
    t->previous_engine = s.engine_ns;
}

bool sample_device(const Provider &provider, Timing *timing, Device *device) {
    Sample s;
    if (!provider.sample(*device, &s)) return false;
    apply_sample(timing, device, s);
    return true;
}

}  // namespace monitor
