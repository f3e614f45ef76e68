// FGA vector fields: a text file of a grid resolution, a bounding box and one vector per cell,
// one comma-separated record per line.
#include "kam/image_codec.h"
#include "kam/kam.h"

#include "core/format.h"

#include <charconv>
#include <memory>
#include <cmath>
#include <new>
#include <vector>

namespace kam {

namespace {

constexpr i64 FGA_MAX_AXIS = 4096;
// Bytes of field data one byte of text may stand for (cells the file leaves out are zeros).
constexpr u64 FGA_EXPANSION_RATIO = 16;

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view trim(std::string_view s) {
    while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
    return s;
}

// Decimal floating-point text with an optional sign; the whole text must be the number.
bool parse_number(std::string_view s, f64 *out) {
    if (s.size() > 1 && s[0] == '+' && s[1] != '-') s.remove_prefix(1);
    if (s.empty()) return false;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), *out);
    return ec == std::errc{} && end == s.data() + s.size();
}

// The three numbers of a record line: "a, b, c" with an optional trailing comma.
bool parse_record(std::string_view line, f64 out[3]) {
    std::string_view parts[4];
    usize count = 0;
    for (;;) {
        usize comma = line.find(',');
        if (count < 4) parts[count] = trim(line.substr(0, comma));
        count++;
        if (comma == std::string_view::npos) break;
        line.remove_prefix(comma + 1);
    }
    if (count < 3) return false;
    if (count > 3 && !parts[3].empty()) return false;
    for (usize i = 0; i < 3; i++) {
        if (!parse_number(parts[i], &out[i])) return false;
    }
    return true;
}

// False with the reason in *why, or with *stopped when the process's stop (a request of ctx)
// cut the read short.
bool parse_field(Context *ctx, std::string_view text, Vector_Field *field, std::string *why, bool *stopped) {
    const u64 file_size = text.size();
    u64 line_index = 0;  // among the non-empty lines
    u64 filled = 0, cells = 0;
    for (u64 lines = 1; !text.empty(); lines++) {
        if (read_stop_due(ctx, lines)) {
            *stopped = true;
            return false;
        }
        usize end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty()) continue;
        f64 v[3];
        if (!parse_record(line, v)) {
            *why = core::format("record %v is not three comma-separated numbers", line_index + 1);
            return false;
        }
        switch (line_index++) {
        case 0:
            for (usize i = 0; i < 3; i++) {
                // Whole numbers only; each axis bounded so the allocation below stays sane.
                f32 single = f32(v[i]);
                if (!(single == std::trunc(single)) || single < 1 || single > f32(FGA_MAX_AXIS)) {
                    *why = core::format("the resolution is not three whole numbers from 1 to %v", FGA_MAX_AXIS);
                    return false;
                }
                field->resolution[i] = i64(single);
            }
            cells = u64(field->resolution[0]) * u64(field->resolution[1]) * u64(field->resolution[2]);
            if (cells * 16 > decode_budget(file_size, FGA_EXPANSION_RATIO)) {
                *why = core::format("a resolution of %v cells is more than a file of %v bytes can hold", cells,
                                    file_size);
                return false;
            }
            if (!read_charge(ctx, cells * 16,
                             core::format("its %v x %v x %v cells need", field->resolution[0], field->resolution[1],
                                          field->resolution[2]),
                             why))
                return false;
            try {
                field->data.assign(cells * 4, 0.0f);
            } catch (const std::exception &) {
                *why = "out of memory";
                return false;
            }
            break;
        case 1:
            for (usize i = 0; i < 3; i++) field->bounds_min[i] = f32(v[i]);
            break;
        case 2:
            for (usize i = 0; i < 3; i++) field->bounds_max[i] = f32(v[i]);
            break;
        default:
            if (filled == cells) {
                *why = core::format("more vectors than the %v cells of the resolution", cells);
                return false;
            }
            for (usize i = 0; i < 3; i++) field->data[filled * 4 + i] = f32(v[i]);
            field->data[filled * 4 + 3] = 1.0f;
            filled++;
            break;
        }
    }
    return true;
}

}  // namespace

bool fga_read(Context *ctx, kio::Stream *stream, u64, void **model) {
    *model = nullptr;
    Read_Scratch scratch;
    std::vector<u8> bytes;
    if (!stream_read_all_unless_stopped(ctx, stream, &bytes, &scratch))
        return read_stop_requested(ctx) ? false : read_failed(stream, "FGA", READ_FAILED_REASON);
    std::unique_ptr<Vector_Field> field(new (std::nothrow) Vector_Field{});
    if (!field) return read_failed(stream, "FGA", "out of memory");
    std::string why;
    bool stopped = false;
    if (!parse_field(ctx, {reinterpret_cast<const char *>(bytes.data()), bytes.size()}, field.get(), &why, &stopped)) {
        // A stopped read is not the file's fault: the asset context says so.
        return stopped ? false : read_failed(stream, "FGA", why);
    }
    *model = field.release();
    return true;
}

void fga_free(Context *, void *model) { delete static_cast<Vector_Field *>(model); }

}  // namespace kam
