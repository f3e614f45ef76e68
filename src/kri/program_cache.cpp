/*
 * Derives cache keys from shader texts, reads and writes the cached binaries, and formats the
 * report for a shader that failed validation. A key condenses the prelude and both shader texts
 * into lanes and hashes those. An entry is a small object with a format number and the binary, and
 * the reader accepts what the writer produces while rejecting unknown or repeated fields. The
 * functions keep no state between calls.
 */
#include "kri/kri_internal.h"

#include "core/log.h"
#include "kse/kse.h"

#include <xxhash.h>

#include <charconv>
#include <variant>

namespace kri {

// Spreads the text over four independent multiply-by-33 hashes, byte i going to lane i % 4, with
// u32 wraparound. For "ab", lane 0 becomes 5381 * 33 + 97 = 177670, lane 1 becomes 177671, and the
// other two stay at 5381.
std::array<u32, 4> text_lanes(std::string_view text) {
    std::array<u32, 4> lanes = {5381, 5381, 5381, 5381};
    for (usize i = 0; i < text.size(); ++i) lanes[i % 4] = lanes[i % 4] * 33 + u8(text[i]);
    return lanes;
}

Cache_Key program_cache_key(std::string_view prelude, std::string_view shader0, std::string_view shader1) {
    // One hash over the twelve lanes in order: unlike an OR of the three, equal keys mean
    // equal lanes, text by text.
    u32 lanes[12];
    const std::string_view texts[] = {prelude, shader0, shader1};
    for (int t = 0; t < 3; ++t) {
        std::array<u32, 4> l = text_lanes(texts[t]);
        for (int i = 0; i < 4; ++i) lanes[t * 4 + i] = l[i];
    }
    // The position of a text matters: swapping two different shaders moves their lanes and so
    // changes the hash input.
    XXH128_hash_t h = XXH3_128bits(lanes, sizeof lanes);
    return {{h.low64, h.high64}};
}

// Reads a cache entry: an object with exactly "format" (Int) and "binary" (Bytes), in either
// order. False for anything else.
bool read_cache_entry(std::span<const u8> bytes, i64 *format, std::vector<u8> *binary) {
    kse::Reader reader = kse::make_memory_reader(bytes);
    if (!std::holds_alternative<kse::Object>(kse::read(&reader))) return false;
    bool has_format = false, has_binary = false;
    while (true) {
        kse::Value key = kse::read(&reader);
        if (std::holds_alternative<kse::End>(key)) break;
        auto *name = std::get_if<std::string_view>(&key);
        // Both accepted names have six characters, so another length is refused before its value
        // is read.
        if (!name || name->size() != 6) return false;
        kse::Value value = kse::read(&reader);
        if (std::holds_alternative<kse::End>(value)) break;
        // The has_ flags make a repeated field fail. The outputs may already be written when false
        // is returned, so callers must not use them then.
        if (*name == "format" && std::holds_alternative<i64>(value) && !has_format) {
            *format = std::get<i64>(value);
            has_format = true;
        } else if (*name == "binary" && std::holds_alternative<kse::Bytes>(value) && !has_binary) {
            auto span = std::get<kse::Bytes>(value).bytes;
            binary->assign(span.begin(), span.end());
            has_binary = true;
        } else {
            return false;
        }
    }
    return has_format && has_binary;
}

std::vector<u8> write_cache_entry(i64 format, std::span<const u8> binary) {
    kse::Writer w = kse::make_writer();
    const u8 object = 17, end = 18;
    kse::write_raw_bytes(&w, {&object, 1});
    kse::write_tag_and_string(&w, "format");
    kse::write(&w, kse::Value(format));
    kse::write_tag_and_string(&w, "binary");
    kse::write(&w, kse::Value(kse::Bytes{binary}));
    kse::write_raw_bytes(&w, {&end, 1});
    // A writer failure comes back as an empty vector. The data is moved out before the writer is
    // destroyed.
    std::vector<u8> out = w.failed ? std::vector<u8>{} : std::move(w.data);
    kse::destroy_writer(&w);
    return out;
}

namespace {

// The number between the first `open` and the next `close` after it; 0 without one.
i64 line_between(std::string_view log, char open, char close) {
    usize a = log.find(open);
    if (a == std::string_view::npos) return 0;
    usize b = log.find(close, a + 1);
    if (b == std::string_view::npos) return 0;
    std::string_view digits = log.substr(a + 1, b - a - 1);
    while (!digits.empty() && digits.front() == ' ') digits.remove_prefix(1);
    i64 line = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), line);
    return ec == std::errc() ? line : 0;
}

}  // namespace

std::string format_shader_failure(std::string_view label, std::string_view log, std::string_view source,
                                  Device_Vendor vendor) {
    i64 named = 0;
    if (vendor == Device_Vendor::NVIDIA) named = line_between(log, '(', ')');
    else if (vendor == Device_Vendor::AMD) named = line_between(log, ':', '(');

    std::vector<std::string_view> lines;
    // A final newline does not add an empty line, because the rest of the source is then empty and
    // the loop ends.
    while (!source.empty()) {
        usize end = source.find('\n');
        std::string_view line = source.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        source.remove_prefix(end + 1);
    }
    std::string out = core::format("\nShader validation failed for: %s\n%s", label, log);
    i64 first = 1, last = i64(lines.size());
    // A line past the source's end (a log may name any number) stands for its last line.
    named = std::min(named, last);
    if (named > 0) {
        first = std::max<i64>(1, named - 4);
        last = std::min<i64>(last, named + 5);
    }
    for (i64 j = first; j <= last; ++j) {
        std::string number = std::to_string(j);
        // Pads to four columns so the separators line up; longer numbers are left unpadded.
        number = std::string(number.size() < 4 ? 4 - number.size() : 0, ' ') + number + " ";
        std::string_view text = lines[usize(j - 1)];
        if (j == named) out += core::format("\n\033[31m%s\033[0m │ \033[1m%s\033[0m", number, text);
        else out += core::format("\n%s │ %s", number, text);
    }
    return out;
}

}  // namespace kri
