// fuzz-deps: kri
// Feeds arbitrary text to the shader preprocessor as a module and as a technique, and checks
// what an outcome promises: a refusal names a line within the file (0 for its end) and says
// why; an accepted technique has a configuration, tables within their capacities, vertex and
// fragment sections together or not at all, and a compute section with its local size.
#include "kri/kri.h"

#include "core/log.h"

#include <algorithm>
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
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    const kri::i64 lines = kri::i64(std::count(text.begin(), text.end(), '\n')) + 1;
    const kri::Shader_File file{"kri", "fuzz.glsl", text};

    kri::Module m;
    kri::Preprocess_Error e;
    if (kri::preprocess_module(file, &m, &e)) {
        check(m.dependencies.size() <= kri::MAX_MODULE_DEPENDENCIES);
        check(m.source.size() <= 2 * text.size() + 4 * lines);
    } else {
        check(e.line >= 0 && e.line <= lines && !e.message.empty() && e.path == "fuzz.glsl");
    }

    kri::Technique t;
    kri::Preprocess_Error te;
    if (kri::preprocess_technique(file, &t, &te)) {
        using K = kri::Shader_Kind;
        auto has = [&](K k) { return t.sections[kri::usize(k)].kind == k; };
        check(!t.name.empty() && !t.configurations.empty());
        check(t.uniforms.size() <= kri::MAX_TECHNIQUE_UNIFORMS && t.buffers.size() <= kri::MAX_TECHNIQUE_BUFFERS);
        check(t.configurations.size() <= kri::MAX_TECHNIQUE_CONFIGURATIONS);
        check(has(K::VERTEX) == has(K::FRAGMENT));
        check(has(K::COMPUTE) != has(K::VERTEX));
        if (has(K::COMPUTE)) check(t.sections[kri::usize(K::COMPUTE)].has_local_size);
    } else {
        check(te.line >= 0 && te.line <= lines && !te.message.empty());
    }
    return 0;
}
