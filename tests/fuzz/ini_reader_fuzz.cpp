// fuzz-deps: ini fumoraxy2_app
// Feeds arbitrary bytes to the INI reader and checks what it reads: every value it gives back
// must survive being written and read again, and every number the getters accept must read
// back from its written text. Then the same table goes through the whole preferences loader:
// what the writer makes of the preferences it gave must read back to the same text.
#include "fumoraxy2/project/project.h"
#include "fuzz_support.h"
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
    ini::write_config_string(line, "k", value);
    ini::Loaded again = ini::load_text(line);
    const ini::Section &s = ini::get_section(again, "s");
    check(s.values.size() == 1);
    check(ini::get_string(s, "k", "") == value);

    core::f64 f = 0;
    if (ini::parse_f64(value, &f)) {
        std::string out = "[s]\n";
        ini::write_config_value(out, "f", f);
        ini::Loaded back = ini::load_text(out);
        core::f64 g = ini::get_f64(ini::get_section(back, "s"), "f", 1.0);
        check(std::isnan(f) ? std::isnan(g) : std::bit_cast<uint64_t>(f) == std::bit_cast<uint64_t>(g));
    }
    core::i64 i = 0;
    if (ini::parse_int(value, &i)) {
        std::string out = "[s]\n";
        ini::write_config_value(out, "i", i);
        ini::Loaded back = ini::load_text(out);
        check(ini::get_int(ini::get_section(back, "s"), "i", i ^ 1) == i);
    }
    (void)ini::parse_f64_prefix(value, &f);
    (void)ini::parse_int_prefix(value, &i);
}

struct Preferences {
    kui::Context *ui = kui::create_context();
    plat::Fake fake;
    core::f64 scale = 1;
    std::array<core::i32, 26> sizes{};
    std::array<core::i64, 12> font_sizes{};
    core::f64 debug_sleep = 0;

    Preferences() {
        fake.displays = {{1920, 1080}};
        fake.dpi = 144;
        fake.window = {3, 4, 800, 600};
    }

    main::Config_Io io() {
        main::Config_Io io;
        io.ui = ui;
        io.platform = plat::fake_platform(&fake);
        io.style = {&scale, sizes, font_sizes};
        io.debug_sleep = &debug_sleep;
        return io;
    }

    // Starts from a new process's values, applies the table and writes the result.
    std::string load_and_write(const ini::Loaded &loaded) {
        main::app = main::App_State{};
        main::app.config.graph_tree_split = main::GRAPH_TREE_SPLIT_BEFORE_LOADING;
        ui->io = kui::Io{};
        scale = 1;
        sizes.fill(7);
        font_sizes.fill(13);
        debug_sleep = 0;
        main::apply_config(loaded, io());
        return main::write_config_text(io());
    }
};

void check_preferences(const ini::Loaded &loaded) {
    static Preferences *p = [] {
        (void)fuzz_support::file_system();
        return new Preferences;
    }();
    const std::string first = p->load_and_write(loaded);
    ini::Loaded again = ini::load_text(first);
    const std::string second = p->load_and_write(again);
    check(first == second);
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
    check_preferences(loaded);
    ini::delete_loaded(&loaded);
    return 0;
}
