// fuzz-deps: ini
// Feeds arbitrary bytes to the INI reader and checks what it reads: every value it gives back
// must survive being written and read again, and every number the getters accept must read
// back from its written text.
#include "ini/ini.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

void check_value(std::string_view value) {
    std::string line = "[s]\n";
    main::write_config_string(line, "k", value);
    ini::Loaded again = ini::load_text(line);
    const ini::Section &s = ini::get_section(again, "s");
    check(s.values.size() == 1);
    check(ini::get_string(s, "k", "") == value);

    core::f64 f = 0;
    if (ini::parse_f64(value, &f)) {
        std::string out = "[s]\n";
        main::write_config_value(out, "f", f);
        ini::Loaded back = ini::load_text(out);
        core::f64 g = ini::get_f64(ini::get_section(back, "s"), "f", 1.0);
        check(std::isnan(f) ? std::isnan(g) : std::bit_cast<uint64_t>(f) == std::bit_cast<uint64_t>(g));
    }
    core::i64 i = 0;
    if (ini::parse_int(value, &i)) {
        std::string out = "[s]\n";
        main::write_config_value(out, "i", i);
        ini::Loaded back = ini::load_text(out);
        check(ini::get_int(ini::get_section(back, "s"), "i", i ^ 1) == i);
    }
    (void)ini::parse_f64_prefix(value, &f);
    (void)ini::parse_int_prefix(value, &i);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string_view text(reinterpret_cast<const char *>(data), size);
    ini::Loaded loaded = ini::load_text(text);
    for (const auto &[name, section] : loaded.sections) {
        check(ini::find_section(loaded, name) != nullptr);
        for (const auto &[key, value] : section.values) {
            // Stored keys are lower-cased already, so the getters find them as they are.
            check(ini::get_string(section, key, "").data() == value.data());
            (void)ini::get_bool(section, key, false);
            check_value(value);
        }
    }
    ini::delete_loaded(&loaded);
    return 0;
}
