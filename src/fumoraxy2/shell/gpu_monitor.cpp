/*
 * Picks one monitor provider at start-up and copies its memory figures into a global snapshot on
 * later updates. init_gpu_monitor gathers what the GL context reveals about its device and hands
 * that to the provider, which fills the device record. update_gpu_usage and gpu_device both depend
 * on the detected flag set there, so before init, or after a failed detection, they do nothing and
 * return null.
 */
#include "fumoraxy2/shell/shell_services.h"

#include "core/log.h"
#include "gl/gl.h"

namespace main {

Gpu_Usage_Snapshot gpu_usage_snapshot;

namespace {

struct Gpu_Monitor {
    const monitor::Provider *provider = nullptr;
    monitor::Device device;
    bool detected = false;
    monitor::Timing timing;
};

Gpu_Monitor gpu_monitor;

}  // namespace

void init_gpu_monitor(std::string_view provider_name) {
    // Starting from a fresh state drops any earlier device and timing; gpu_usage_snapshot is not
    // cleared here.
    gpu_monitor = Gpu_Monitor{};
    const monitor::Provider *provider = nullptr;
    if (!provider_name.empty()) {
        provider = monitor::find_provider(provider_name);
        if (!provider) {
            core::log_warning("Unknown GPU monitor %q; using \"null\".", provider_name);
            provider = &monitor::provider_null;
        }
    }
    // What the context says about its device.
    monitor::Gl_Identity gl_id;
    if (const GLubyte *r = gl::api.GetString ? gl::api.GetString(GL_RENDERER) : nullptr)
        gl_id.renderer = reinterpret_cast<const char *>(r);
    gl_id.has_nvx_memory_info = gl::has_extension("GL_NVX_gpu_memory_info");
    for (std::string_view ext : {"GL_EXT_memory_object", "GL_EXT_semaphore", "GL_EXT_memory_object_fd", "GL_EXT_semaphore_fd"})
        core::log_debug("%s: %v", ext, gl::has_extension(ext));
    // The extension and its loaded entry point are both required before the call; otherwise
    // device_uuid keeps its default.
    if (gl::has_extension("GL_EXT_memory_object") && gl::api.GetUnsignedBytei_vEXT) {
        monitor::Uuid uuid{};
        gl::api.GetUnsignedBytei_vEXT(GL_DEVICE_UUID_EXT, 0, uuid.data());
        gl_id.device_uuid = uuid;
    }
    // Detection: the named provider, or the first that finds the device.
    if (provider) gpu_monitor.detected = provider->detect(gl_id, &gpu_monitor.device);
    else provider = &monitor::choose_provider(gl_id, &gpu_monitor.device), gpu_monitor.detected = provider != &monitor::provider_null;
    gpu_monitor.provider = provider;
    core::log_info("GPU monitor: %q", provider->name);
    if (gpu_monitor.detected) core::log_info("Detected Device: %q.", gpu_monitor.device.name);
    else core::log_info("Could not detect device.");
}

void update_gpu_usage() {
    if (!gpu_monitor.detected) return;
    // The same timing object goes into each sample, so it must live as long as the device.
    if (!monitor::sample_device(*gpu_monitor.provider, &gpu_monitor.timing, &gpu_monitor.device)) return;
    gpu_usage_snapshot.name = gpu_monitor.device.name;
    gpu_usage_snapshot.used = gpu_monitor.device.used;
    gpu_usage_snapshot.capacity = gpu_monitor.device.capacity;
}

// Points into the file's own state, so later samples and another init change what the caller sees.
const monitor::Device *gpu_device() { return gpu_monitor.detected ? &gpu_monitor.device : nullptr; }

}  // namespace main
