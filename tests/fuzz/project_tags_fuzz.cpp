// fuzz-deps: fumoraxy_serialize kio kts
// Feeds arbitrary bytes as a project file to the tags reader (through a memory file): it either
// refuses the file with no tags or returns the tags string split at its spaces.
#include "fumoraxy2/serialize/serialize.h"
#include "kio/kio.h"
#include "kts/kts.h"

#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

namespace {

kio::Context *file_system() {
    static kio::Context fs{};
    static const bool ready = kts::init(1) && kio::init(&fs, kts::context(), "fumoraxy", kio::Init_Flag::MEM);
    if (!ready) std::abort();
    return &fs;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    kio::Context *fs = file_system();
    std::string path;
    if (!kio::link_memory_file(fs, std::span<const core::u8>(data, size), true, &path)) std::abort();
    std::vector<std::string> tags;
    const bool ok = serialize::read_tags_from_file(fs, path, &tags);
    if (!ok && !tags.empty()) std::abort();
    if (ok && size < serialize::HEADER_SIZE) std::abort();
    return 0;
}
