// The drm provider: the card whose PCI address gives the context's device UUID, its VRAM
// counters in sysfs and this process's engine time in fdinfo.
#include "fumoraxy2/monitor/monitor.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <time.h>
#include <vector>

namespace monitor {

namespace {

// Finds the graphics card behind the GL context and samples its memory and engine use from text
// files below the configurable roots. Detection compares the UUID derived from each card's PCI
// address with the context's, and stores the card folder and slot in the device. Sampling relies
// on both: the folder leads to the VRAM counters, the slot picks out this process's fdinfo
// entries.
Drm_Roots roots;

bool read_text(const std::filesystem::path &path, std::string *out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream ss;
    // An empty file sets the fail bit on ss, not on in, so it reads as an empty string and still
    // counts as success.
    ss << in.rdbuf();
    *out = ss.str();
    return !in.bad();
}

i64 monotonic_ns() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return i64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// The card folders ("card0", "card1"; not the connectors "card0-DP-1"), in number order.
std::vector<std::string> list_cards() {
    std::vector<std::pair<u64, std::string>> cards;
    // With an error code, a folder that cannot be opened gives an empty list instead of an
    // exception.
    std::error_code ec;
    for (const auto &entry : std::filesystem::directory_iterator(roots.sys_class_drm, ec)) {
        std::string name = entry.path().filename().string();
        u64 n = 0;
        if (name.size() > 4 && name.substr(0, 4) == "card" && parse_counter(name.substr(4), &n))
            cards.emplace_back(n, name);
    }
    // Pairs sort by number first, so card2 comes before card10, which sorting by name would
    // reverse.
    std::sort(cards.begin(), cards.end());
    std::vector<std::string> out;
    for (auto &c : cards) out.push_back(std::move(c.second));
    return out;
}

bool drm_detect(const Gl_Identity &gl, Device *device) {
    if (!gl.device_uuid) return false;
    for (const std::string &card : list_cards()) {
        std::string uevent;
        Pci_Address pci;
        // An unreadable or unparsable card is passed over and the search goes on.
        if (!read_text(std::filesystem::path(roots.sys_class_drm) / card / "device" / "uevent", &uevent) ||
            !parse_pci_slot(uevent, &pci) || uuid_from_pci(pci) != *gl.device_uuid)
            continue;
        std::string slot = format_pci_slot(pci);
        device->card = card;
        device->pci_slot = slot;
        std::string_view driver = uevent_driver(uevent);
        device->name = gl.renderer.empty() ? std::string(driver) + " " + slot : gl.renderer;
        return true;
    }
    return false;
}

bool drm_sample(const Device &device, Sample *sample) {
    std::filesystem::path dev = std::filesystem::path(roots.sys_class_drm) / device.card / "device";
    std::string used, total;
    // A false return can leave used and capacity already written.
    if (!read_text(dev / "mem_info_vram_used", &used) || !read_text(dev / "mem_info_vram_total", &total) ||
        !parse_counter(used, &sample->used) || !parse_counter(total, &sample->capacity) ||
        sample->used > sample->capacity)
        return false;
    // Engine time: every DRM client of this process on the device, each client once.
    std::vector<u64> clients;
    std::error_code ec;
    std::string text;
    for (const auto &entry : std::filesystem::directory_iterator(roots.fdinfo, ec)) {
        Drm_Fdinfo info;
        if (!read_text(entry.path(), &text) || !parse_drm_fdinfo(text, &info) || info.pdev != device.pci_slot ||
            !info.has_engine)
            continue;
        // Several descriptors can belong to one client and repeat its counters; adding each would
        // count the same time twice.
        if (std::find(clients.begin(), clients.end(), info.client_id) != clients.end()) continue;
        clients.push_back(info.client_id);
        sample->has_engine_time = true;
        sample->engine_ns += info.engine_ns;
    }
    // Read right after the engine counters so that the two belong together.
    sample->clock_ns = monotonic_ns();
    return true;
}

}  // namespace

const Provider provider_drm = {"drm", drm_detect, drm_sample};

void set_drm_roots(const Drm_Roots &r) { roots = r; }

}  // namespace monitor
