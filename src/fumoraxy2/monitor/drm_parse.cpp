/*
 * Turns text already read from sysfs and fdinfo into PCI addresses, counters and driver names, and
 * does no file access itself. The parsers share a line splitter, a key lookup and two strict
 * number readers. Returned string views point into the caller's text, so that text must outlive
 * them. The two parsers that fill a structure build it in a local and copy it out at the end, so a
 * failed parse leaves the caller's structure as it was.
 */
#include "fumoraxy2/monitor/monitor.h"

#include <charconv>
#include <cstdio>

namespace monitor {

namespace {

// A newline is not stripped here, since lines normally arrive already split.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// Calls f(line) for each line of text.
template <class F>
void for_each_line(std::string_view text, F f) {
    while (!text.empty()) {
        auto nl = text.find('\n');
        // On a last line without a newline nl is npos, and substr then takes the whole rest. Text
        // ending in a newline yields no extra empty line.
        f(text.substr(0, nl));
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
    }
}

bool parse_hex(std::string_view s, u32 *out) {
    if (s.empty()) return false;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), *out, 16);
    // The whole text must be consumed: "0x3" fails because reading stops at the x after the 0.
    return ec == std::errc{} && end == s.data() + s.size();
}

bool parse_decimal(std::string_view s, u64 *out) {
    if (s.empty()) return false;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), *out, 10);
    return ec == std::errc{} && end == s.data() + s.size();
}

// "key:" lines of fdinfo, "KEY=" lines of uevent: the value after the separator of the line
// whose key is `key`, or nullopt.
std::optional<std::string_view> find_value(std::string_view text, std::string_view key, char separator) {
    std::optional<std::string_view> found;
    for_each_line(text, [&](std::string_view line) {
        // The first match wins, as the callback cannot stop the loop. The length test must precede
        // line[key.size()], and the separator test keeps a longer key with the same beginning from
        // matching.
        if (found || line.size() <= key.size() || line.substr(0, key.size()) != key || line[key.size()] != separator)
            return;
        found = trim(line.substr(key.size() + 1));
    });
    return found;
}

}  // namespace

bool parse_pci_slot(std::string_view text, Pci_Address *a) {
    std::string_view slot = trim(text);
    if (auto v = find_value(text, "PCI_SLOT_NAME", '=')) slot = *v;
    while (!slot.empty() && slot.back() == '\n') slot.remove_suffix(1);
    // dddd:bb:dd.f
    auto c1 = slot.find(':');
    // npos is passed on unchanged because npos + 1 would wrap to 0 and search from the start
    // again.
    auto c2 = slot.find(':', c1 == std::string_view::npos ? c1 : c1 + 1);
    auto dot = slot.find('.', c2 == std::string_view::npos ? c2 : c2 + 1);
    if (c1 == std::string_view::npos || c2 == std::string_view::npos || dot == std::string_view::npos) return false;
    Pci_Address r;
    if (!parse_hex(slot.substr(0, c1), &r.domain) || !parse_hex(slot.substr(c1 + 1, c2 - c1 - 1), &r.bus) ||
        !parse_hex(slot.substr(c2 + 1, dot - c2 - 1), &r.device) || !parse_hex(slot.substr(dot + 1), &r.function))
        return false;
    // PCI gives the bus 8 bits, the device 5 and the function 3.
    if (r.bus > 0xFF || r.device > 0x1F || r.function > 7) return false;
    *a = r;
    return true;
}

std::string format_pci_slot(const Pci_Address &a) {
    // A parsed address needs at most 16 characters, with an eight-digit domain.
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04x:%02x:%02x.%x", a.domain, a.bus, a.device, a.function);
    return buf;
}

std::string_view uevent_driver(std::string_view uevent) { return find_value(uevent, "DRIVER", '=').value_or(""); }

Uuid uuid_from_pci(const Pci_Address &a) {
    Uuid u{};
    const u32 words[4] = {a.domain, a.bus, a.device, a.function};
    // Shifting fixes the byte order whatever the host's. Address 0000:03:00.0 gives u[4] = 3 and
    // zeros elsewhere.
    for (int w = 0; w < 4; ++w)
        for (int b = 0; b < 4; ++b) u[usize(w * 4 + b)] = u8(words[w] >> (8 * b));
    return u;
}

bool parse_counter(std::string_view text, u64 *value) {
    if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
    return parse_decimal(text, value);
}

bool parse_drm_fdinfo(std::string_view text, Drm_Fdinfo *out) {
    Drm_Fdinfo r;
    bool ok = true, has_driver = false;
    std::string_view first_engine_name;
    u64 gfx = 0, render = 0, first = 0;
    bool has_gfx = false, has_render = false;
    for_each_line(text, [&](std::string_view line) {
        if (line.substr(0, 4) != "drm-") return;
        auto colon = line.find(':');
        if (colon == std::string_view::npos) {
            // Returning leaves just this line, so ok carries the failure past the loop.
            ok = false;
            return;
        }
        std::string_view key = line.substr(0, colon), value = trim(line.substr(colon + 1));
        if (key == "drm-driver") {
            r.driver = value;
            has_driver = !value.empty();
        } else if (key == "drm-pdev") {
            r.pdev = value;
        } else if (key == "drm-client-id") {
            if (!parse_decimal(value, &r.client_id)) ok = false;
        } else if (key.substr(0, 11) == "drm-engine-" && key.substr(0, 20) != "drm-engine-capacity-") {
            // "<n> ns"
            if (value.size() < 4 || value.substr(value.size() - 3) != " ns") {
                ok = false;
                return;
            }
            u64 ns = 0;
            // For "1500 ns" the last three characters are cut and "1500" is parsed.
            if (!parse_decimal(value.substr(0, value.size() - 3), &ns)) {
                ok = false;
                return;
            }
            std::string_view engine = key.substr(11);
            if (engine == "gfx") gfx = ns, has_gfx = true;
            else if (engine == "render") render = ns, has_render = true;
            if (first_engine_name.empty()) first_engine_name = engine, first = ns;
        }
    });
    if (!ok || !has_driver) return false;
    r.has_engine = has_gfx || has_render || !first_engine_name.empty();
    // With copy at 5 ns listed first and render at 900 ns, the result is 900; without render it
    // would be 5.
    r.engine_ns = has_gfx ? gfx : has_render ? render : first;
    *out = r;
    return true;
}

}  // namespace monitor
