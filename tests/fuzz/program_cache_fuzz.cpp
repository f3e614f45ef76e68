// fuzz-deps: kri
// Feeds arbitrary bytes to the program-cache entry reader and to the compile report, and checks
// what an outcome promises: an accepted entry writes back to bytes that read as the same format
// and binary; a report always opens with its label and never reads past the source it lists.
#include "kri/kri_internal.h"

#include "core/log.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    static bool quiet = [] {
        core::set_log_sink([](void *, const core::Log_Message &) {}, nullptr);
        return true;
    }();
    (void)quiet;
    std::span<const kri::u8> bytes(data, size);
    kri::i64 format = 0;
    std::vector<kri::u8> binary;
    if (kri::read_cache_entry(bytes, &format, &binary)) {
        std::vector<kri::u8> again = kri::write_cache_entry(format, binary);
        kri::i64 format2 = 0;
        std::vector<kri::u8> binary2;
        check(kri::read_cache_entry(again, &format2, &binary2));
        check(format2 == format && binary2 == binary);
    }

    // The first half as the driver's log, the rest as the source, for each way of finding a line.
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    const std::string_view log = text.substr(0, size / 2), source = text.substr(size / 2);
    for (kri::Device_Vendor v : {kri::Device_Vendor::NVIDIA, kri::Device_Vendor::AMD, kri::Device_Vendor::UNKNOWN}) {
        std::string report = kri::format_shader_failure("fuzz [FOR_MAIN]", log, source, v);
        check(report.rfind("\nShader validation failed for: fuzz [FOR_MAIN]\n", 0) == 0);
    }
    return 0;
}
