// monitor: how much video memory the GPU that runs the program's OpenGL context uses, and how
// busy the program keeps it. A provider, chosen by name at start-up, finds that device and takes
// samples of it:
//   "null"  finds nothing (the program runs without the figures);
//   "nvx"   the context's own memory counters (GL_NVX_gpu_memory_info), no engine time;
//   "drm"   the kernel's DRM counters: the card in /sys/class/drm whose PCI address gives the
//           context's device UUID, its VRAM use and size from sysfs, and this process's engine
//           time from the DRM entries of /proc/self/fdinfo.
// A sample that cannot be read or parsed is skipped: the device keeps its last figures.
//
// Files: monitor.cpp (providers, sampler, the null and nvx providers), drm_parse.cpp (the text
// formats of sysfs and fdinfo), drm_linux.cpp (the drm provider's file reading).
//
// Order: detect once, with the GL context current, after the GL entry points are loaded; then
// sample once per frame. Main thread only (the sampler's timing state is not guarded).
#pragma once

#include "core/core.h"

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace monitor {

using core::f64;
using core::i64;
using core::u32;
using core::u64;
using core::u8;
using core::usize;

using Uuid = std::array<u8, 16>;

struct Device {
    std::string name;
    std::string card;      // drm: the card's folder under the sysfs root ("card0")
    std::string pci_slot;  // drm: "0000:03:00.0"
    i64 diff = 0;          // the last non-zero change of `used` between two samples (bytes)
    u64 used = 0;          // bytes of video memory in use
    u64 capacity = 0;      // bytes of video memory
    f64 current_usage = 0; // share of the time since the last sample the program's work ran
    f64 average_usage = 0; // the same over windows of at least one second
};

// What the context tells about itself.
struct Gl_Identity {
    std::string renderer;                // GL_RENDERER
    std::optional<Uuid> device_uuid;     // GL_DEVICE_UUID_EXT, when the context offers it
    bool has_nvx_memory_info = false;    // GL_NVX_gpu_memory_info
};

// One reading of a device.
struct Sample {
    u64 used = 0;
    u64 capacity = 0;
    bool has_engine_time = false;
    u64 engine_ns = 0;  // the program's running time on the device's main engine so far
    i64 clock_ns = 0;   // when it was read (monotonic)
};

struct Provider {
    std::string_view name;
    // Finds the device that runs the context; false when there is none.
    bool (*detect)(const Gl_Identity &gl, Device *device) = nullptr;
    // Reads the device; false when the values could not be read (the sample is skipped).
    bool (*sample)(const Device &device, Sample *sample) = nullptr;
};

extern const Provider provider_null;
extern const Provider provider_nvx;
extern const Provider provider_drm;
// The provider of that name, or null.
const Provider *find_provider(std::string_view name);
// The provider that finds the context's device, tried in this order: "nvx" (the driver offers
// its memory counters), "drm" (the kernel exposes the card's counters); "null" when neither
// finds it. `device` holds what the chosen provider found.
const Provider &choose_provider(const Gl_Identity &gl, Device *device);

// The sampler's timing state, one for the run.
struct Timing {
    bool started = false;
    i64 previous_clock = 0;
    u64 previous_engine = 0;
    i64 window_clock = 0;
    u64 window_engine = 0;
};

// Folds a sample into the device: `diff` records a change of `used` (an unchanged total keeps
// the last change), then the usage shares (the first sample of the run gives 0 for both; the
// average moves once more than a second has passed since its window began).
void apply_sample(Timing *timing, Device *device, const Sample &sample);

// Takes one sample through the provider and folds it in; false (device unchanged) when the
// provider could not read it.
[[nodiscard]] bool sample_device(const Provider &provider, Timing *timing, Device *device);

// --- the drm provider's text formats (drm_parse.cpp) ---

struct Pci_Address {
    u32 domain = 0, bus = 0, device = 0, function = 0;
};
// "PCI_SLOT_NAME=0000:03:00.0" among the lines of a sysfs uevent file, or a bare
// "0000:03:00.0" (the drm-pdev value).
[[nodiscard]] bool parse_pci_slot(std::string_view text, Pci_Address *address);
// "0000:03:00.0", the form of drm-pdev.
std::string format_pci_slot(const Pci_Address &address);
// The "DRIVER=" value of a uevent file ("" when absent).
std::string_view uevent_driver(std::string_view uevent);
// The device UUID that Mesa's drivers derive from the PCI address: domain, bus, device and
// function as four little-endian 32-bit words.
Uuid uuid_from_pci(const Pci_Address &address);
// A sysfs counter: one decimal number and an optional newline.
[[nodiscard]] bool parse_counter(std::string_view text, u64 *value);

// The DRM part of one /proc/<pid>/fdinfo file.
struct Drm_Fdinfo {
    std::string_view driver;     // drm-driver
    std::string_view pdev;       // drm-pdev
    u64 client_id = 0;           // drm-client-id
    bool has_engine = false;
    u64 engine_ns = 0;           // drm-engine-gfx, else drm-engine-render, else the first engine
};
// False when the text holds no DRM client (no drm-driver line) or a DRM line is malformed.
[[nodiscard]] bool parse_drm_fdinfo(std::string_view text, Drm_Fdinfo *out);

// Where the drm provider reads (the real paths unless a test points them at a fixture tree).
struct Drm_Roots {
    std::string sys_class_drm = "/sys/class/drm";
    std::string fdinfo = "/proc/self/fdinfo";
};
void set_drm_roots(const Drm_Roots &roots);

}  // namespace monitor
