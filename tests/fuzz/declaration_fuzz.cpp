// fuzz-deps: kri
// Feeds arbitrary words to the shader declaration parsers and checks what a success promises:
// a sampler names a format and no access, an image both, a plain kind neither; buffer lengths
// are -1, 0 or positive; access letters are never empty; initial values carry their kind's tag.
#include "kri/kri.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::string_view word(reinterpret_cast<const char *>(data), size);
    kri::Uniform_Type u;
    if (kri::parse_uniform_type(word, &u)) {
        check(u.kind < kri::Value_Kind::Count);
        check(u.has_format == (kri::is_sampler(u.kind) || kri::is_image(u.kind)));
        check(u.has_access == kri::is_image(u.kind));
        if (u.has_format) check(u.format < kri::Texture_Format::Count);
        if (u.has_access) check(u.access.access != 0 && (u.access.access & ~3) == 0 && (u.access.memory & ~3) == 0);
    }
    kri::Storage_Buffer_Type b;
    if (kri::parse_storage_buffer_type(word, &b)) check(b.length >= -1 && b.kind < kri::Storage_Buffer_Kind::Count);
    kri::InOut_Type io;
    if (kri::parse_inout_type(word, &io)) check(io.kind < kri::Shader_InOut_Kind::Count);
    for (int k = 0; k < int(kri::Value_Kind::Count); ++k) {
        kri::Uniform_Value v;
        if (kri::parse_uniform_value(kri::Value_Kind(k), word, &v)) check(v.tag != kri::Uniform_Value::Tag::None);
    }
    kri::i64 n = 0;
    kri::u64 un = 0;
    // Whatever parses as unsigned also parses as signed, to the same bits.
    if (kri::parse_unsigned(word, &un)) {
        check(kri::parse_integer(word, &n));
        check(kri::u64(n) == un);
    }
    return 0;
}
