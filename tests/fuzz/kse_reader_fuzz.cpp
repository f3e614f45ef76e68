// fuzz-deps: kse
// Reads arbitrary bytes as a document, in memory and through the lazy reader with short and
// failing loads. Checks that reading ends, moves forward, keeps every view inside the
// document, that both readers agree, and that writing what was read and reading it again
// gives the same values.
#include "kse/kse.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using namespace kse;
using core::u8;

#define CHECK(cond)                   \
    do {                              \
        if (!(cond)) __builtin_trap(); \
    } while (0)

template <typename T>
bool same_bits(const T &a, const T &b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Equal values; floats compared by their bits so that NaN equals itself.
bool same(const Value &a, const Value &b) {
    if (a.index() != b.index()) return false;
    if (auto *x = std::get_if<f64>(&a)) return same_bits(*x, std::get<f64>(b));
    if (auto *x = std::get_if<Float2>(&a)) return same_bits(*x, std::get<Float2>(b));
    if (auto *x = std::get_if<Float3>(&a)) return same_bits(*x, std::get<Float3>(b));
    if (auto *x = std::get_if<Float4>(&a)) return same_bits(*x, std::get<Float4>(b));
    return a == b;
}

bool inside(const void *p, size_t n, std::span<const u8> data) {
    if (n == 0) return true;
    const u8 *b = static_cast<const u8 *>(p);
    return b >= data.data() && b + n <= data.data() + data.size();
}

// Reads every value; the last one is the Error that ended the reading.
std::vector<Value> read_all(Reader *r) {
    std::vector<Value> out;
    for (size_t reads = 0;; reads++) {
        CHECK(reads <= r->data.size() + 1);
        const i64 before = r->offset;
        Value v = read(r);
        out.push_back(v);
        if (const Error *e = std::get_if<Error>(&v)) {
            CHECK(e->offset == before);
            if (e->reason == Read_Error::End_Of_Data || e->reason == Read_Error::Load_Failed) {
                CHECK(r->offset == before);
                return out;
            }
        }
        CHECK(r->offset > before && r->offset <= i64(r->data.size()));
        if (auto *s = std::get_if<std::string_view>(&v)) CHECK(inside(s->data(), s->size(), r->data));
        if (auto *b = std::get_if<Bytes>(&v)) CHECK(inside(b->bytes.data(), b->bytes.size(), r->data));
    }
}

struct Fuzz_Source {
    std::span<const u8> data;
    size_t max_per_read = 0;
    i64 fail_at = -1;
    bool closed = false;
};

bool source_size(void *udata, i64 *out) {
    *out = i64(static_cast<Fuzz_Source *>(udata)->data.size());
    return true;
}

usize source_read_at(void *udata, i64 offset, std::span<u8> dst) {
    Fuzz_Source *s = static_cast<Fuzz_Source *>(udata);
    CHECK(offset >= 0 && size_t(offset) + dst.size() <= s->data.size());
    size_t n = std::min(dst.size(), s->max_per_read);
    if (s->fail_at >= 0 && offset + i64(n) > s->fail_at) return 0;
    std::memcpy(dst.data(), s->data.data() + offset, n);
    return n;
}

void source_close(void *udata) { static_cast<Fuzz_Source *>(udata)->closed = true; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size) {
    const std::span<const u8> data(bytes, size);

    // In memory.
    Reader mem = make_memory_reader(data);
    const std::vector<Value> values = read_all(&mem);

    // Lazily, with short reads and perhaps a failing one, both chosen by the input's first bytes.
    Fuzz_Source src;
    src.data = data;
    src.max_per_read = size > 0 ? 1 + size_t(data[0]) * 37 : 1;
    if (size > 2 && (data[1] & 1)) src.fail_at = i64(data[2]) * 97;
    Reader lazy = make_lazy_file_reader(Byte_Source{&src, source_size, source_read_at, source_close});
    const std::vector<Value> lazy_values = read_all(&lazy);
    CHECK(lazy_values.size() <= values.size());
    for (size_t i = 0; i + 1 < lazy_values.size(); i++) CHECK(same(lazy_values[i], values[i]));
    const Value &last = lazy_values.back();
    if (!same(last, values[lazy_values.size() - 1]))
        CHECK(std::get<Error>(last).reason == Read_Error::Load_Failed && src.fail_at >= 0);
    destroy_lazy_file_reader(&lazy);
    CHECK(src.closed);

    // Written again and read back: the same values (errors and unknown tags left out).
    Writer w = make_writer();
    std::vector<Value> kept;
    for (const Value &v : values) {
        const Value_Tag tag = value_tag(v);
        if (std::holds_alternative<Error>(v) || std::holds_alternative<Empty>(v)) continue;
        if (tag == Value_Tag::Array || tag == Value_Tag::Object || tag == Value_Tag::End) {
            const u8 byte = u8(tag);
            (void)write_raw_bytes(&w, {&byte, 1});
        } else {
            write(&w, v);
        }
        kept.push_back(v);
    }
    CHECK(!w.failed);
    Reader again = make_memory_reader(w.data);
    const std::vector<Value> back = read_all(&again);
    CHECK(back.size() == kept.size() + 1);
    for (size_t i = 0; i < kept.size(); i++) CHECK(same(back[i], kept[i]));
    CHECK(std::get<Error>(back.back()).reason == Read_Error::End_Of_Data);
    destroy_writer(&w);
    return 0;
}
