/*
 * Turns a named shader into one flat source text and, separately, adds up the shared memory that a
 * source text declares. Preprocessing starts from an embedded file, lets a differing copy on disk
 * replace it, substitutes the numbered constants, then walks the lines, splicing includes in by
 * recursion and picking up the work group size on the way. The include set and the size array
 * belong to the caller and are shared by the whole recursion, so they must be in their starting
 * state before the outermost call. The memory count reads a text on its own: it collects defines
 * and shared declarations first, then evaluates array sizes with a small recursive parser.
 */
#include "fumoraxy2/simulator/shader.h"

#include "core/log.h"
#include "kio/kio.h"

#include <xxhash.h>

#include <cctype>
#include <charconv>
#include <unordered_map>
#include <vector>

namespace fumoraxy_simulator {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

std::string_view trim_left(std::string_view s) {
    while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
    return s;
}

std::string_view trim(std::string_view s) {
    s = trim_left(s);
    while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
    return s;
}

// Compares 128-bit hashes of the contents rather than the bytes themselves.
bool same_digest(std::string_view a, std::string_view b) {
    return XXH128_isEqual(XXH3_128bits(a.data(), a.size()), XXH3_128bits(b.data(), b.size())) != 0;
}

// Searches the original text and builds the result aside, so inserted text is never searched
// again: a `to` that contains `from` cannot loop. An empty `from` would match at every position,
// hence the early return.
void replace_all(std::string *text, std::string_view from, std::string_view to) {
    if (from.empty()) return;
    std::string out;
    usize start = 0;
    bool changed = false;
    for (usize at = text->find(from); at != std::string::npos; at = text->find(from, start)) {
        out.append(*text, start, at - start);
        out += to;
        start = at + from.size();
        changed = true;
    }
    if (!changed) return;
    out.append(*text, start, std::string::npos);
    *text = std::move(out);
}

// A decimal integer with an optional leading plus sign, and nothing else.
bool parse_local_size_value(std::string_view text, u32 *out) {
    // `from_chars` takes no plus sign, so it is dropped here. "+8" gives 8, while "+", "-8", "8u"
    // and a number beyond 32 bits are refused.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return false;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *out);
    return ec == std::errc{} && end == text.data() + text.size();
}

// Reads the keys between the first '(' and the last ')', for example "layout(local_size_x = 8,
// local_size_y = 4) in;" sets the first two axes to 8 and 4. An axis the line doesn't name keeps
// its earlier value, and a value of 0 is stored as 1. Any key other than the three sizes fails the
// line; axes already parsed stay written.
bool parse_local_size_line(std::string_view line, std::array<u32, 3> *local_size) {
    const usize open = line.find('(');
    const usize close = line.rfind(')');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open) {
        core::log_error("Malformed local_size");
        return false;
    }
    std::string_view inside = line.substr(open + 1, close - open - 1);
    while (true) {
        const usize comma = inside.find(',');
        // With no comma left, `comma` is npos and the part is the whole remainder; the loop then
        // ends after this key.
        const std::string_view part = inside.substr(0, comma);
        const usize equals = part.find('=');
        if (equals == std::string_view::npos) {
            core::log_error("Malformed local_size");
            return false;
        }
        const std::string_view key = trim(part.substr(0, equals));
        u32 value = 0;
        if (!parse_local_size_value(trim(part.substr(equals + 1)), &value)) return false;
        usize axis = 0;
        if (key == "local_size_x") {
            axis = 0;
        } else if (key == "local_size_y") {
            axis = 1;
        } else if (key == "local_size_z") {
            axis = 2;
        } else {
            core::log_error("Malformed local_size");
            return false;
        }
        (*local_size)[axis] = value == 0 ? 1 : value;
        if (comma == std::string_view::npos) break;
        inside.remove_prefix(comma + 1);
    }
    return true;
}

}  // namespace

Shader_Sources default_shader_sources() { return Shader_Sources{embedded_shader_files(), {}}; }

// The match is exact and the first one wins. The pointer refers into the caller's span, so it is
// valid only as long as that storage.
const Shader_File *find_shader_file(std::span<const Shader_File> files, std::string_view path) {
    for (const Shader_File &file : files)
        if (file.path == path) return &file;
    return nullptr;
}

bool read_entire_file(const std::string &path, std::string *out) { return kio::read_native_file(path, out); }

// `out` is cleared first and filled only on success, but a failure can leave `includes` and
// `local_size` partly updated. Each line is written back with a newline, including the last, so
// "a" becomes "a\n".
bool shader_preprocess(const Shader_Sources &sources, std::string_view path, std::span<const i64> consts,
                       Include_Set *includes, std::array<u32, 3> *local_size, std::string *out) {
    out->clear();
    // The path must be among the embedded files even when a disk copy exists; the disk can replace
    // a file but not add one.
    const Shader_File *file = find_shader_file(sources.files, path);
    if (!file) {
        core::log_error("Source %s not found", path);
        return false;
    }

    // A changed copy on disk replaces the embedded text.
    std::string text;
    // With an empty root the path is tried as it stands.
    std::string disk_path = sources.override_root;
    if (!disk_path.empty() && disk_path.back() != '/') disk_path += '/';
    disk_path += path;
    if (!read_entire_file(disk_path, &text) || same_digest(text, file->text)) text.assign(file->text);

    // Done before the line scan, because the size parser accepts only literal numbers: a local
    // size written with a constant has to be a number by then.
    for (usize i = 0; i < consts.size(); ++i)
        replace_all(&text, core::format("COOL_COMPILE_TIME_CONSTANT%d", i), core::format("%d", consts[i]));

    std::string result;
    result.reserve(text.size());
    std::string_view rest = text;
    while (true) {
        const usize line_end = rest.find('\n');
        const std::string_view line = rest.substr(0, line_end);
        const std::string_view trimmed = trim_left(line);
        if (trimmed.starts_with("#include")) {
            const usize first = trimmed.find('"');
            const usize last = trimmed.rfind('"');
            // Both quotes are needed; a single one is found by both searches at the same position.
            if (first == std::string_view::npos || last == first) {
                core::log_error("Malformed include");
                return false;
            }
            const std::string include_path(trimmed.substr(first + 1, last - first - 1));
            // The path is inserted before the recursion, so files that include each other end
            // instead of recursing forever. A repeated include leaves just an empty line.
            if (includes->insert(include_path).second) {
                std::string included;
                if (!shader_preprocess(sources, include_path, consts, includes, local_size, &included)) return false;
                result += included;
            }
        } else if (trimmed.starts_with("layout") && trimmed.find("local_size_") != std::string_view::npos) {
            if (!parse_local_size_line(trimmed, local_size)) return false;
            result += line;
        } else {
            result += line;
        }
        result += '\n';
        if (line_end == std::string_view::npos) break;
        rest.remove_prefix(line_end + 1);
    }
    *out = std::move(result);
    return true;
}

namespace {

// Sizes of the types a shared declaration may use, by their std430 array stride.
u64 shared_type_bytes(std::string_view type) {
    // Array strides, not bare sizes: a vec3 takes 16 bytes, so ten of them count 160, and a mat3
    // is three such columns, 48. An unknown type gives 0, which the caller treats as not
    // countable.
    static const std::unordered_map<std::string_view, u64> sizes = {
        {"float", 4},   {"int", 4},     {"uint", 4},    {"bool", 4},    {"double", 8},
        {"vec2", 8},    {"ivec2", 8},   {"uvec2", 8},   {"bvec2", 8},   {"dvec2", 16},
        {"vec3", 16},   {"ivec3", 16},  {"uvec3", 16},  {"bvec3", 16},  {"dvec3", 32},
        {"vec4", 16},   {"ivec4", 16},  {"uvec4", 16},  {"bvec4", 16},  {"dvec4", 32},
        {"mat2", 16},   {"mat3", 48},   {"mat4", 64},   {"mat2x2", 16}, {"mat3x3", 48},
        {"mat4x4", 64}, {"int64_t", 8}, {"uint64_t", 8}, {"int16_t", 2}, {"uint16_t", 2},
        {"float16_t", 2},
    };
    const auto it = sizes.find(type);
    return it == sizes.end() ? 0 : it->second;
}

// A small evaluator of the integer expressions in array sizes: literals, defined names,
// + - * / % and parentheses.
struct Size_Expression {
    // The unread remainder. Each step consumes from its front, so whoever starts an evaluation
    // must also check that nothing is left.
    std::string_view text;
    const std::unordered_map<std::string, std::string> *defines = nullptr;
    // Counts nested define lookups, so a name defined through itself fails after 32 levels instead
    // of recursing without end.
    int depth = 0;
    bool ok = true;

    void skip_space() {
        while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    }
    i64 primary() {
        skip_space();
        if (text.empty() || depth > 32) {
            ok = false;
            return 0;
        }
        if (text.front() == '(') {
            text.remove_prefix(1);
            const i64 v = sum();
            skip_space();
            if (text.empty() || text.front() != ')') ok = false;
            if (!text.empty()) text.remove_prefix(1);
            return v;
        }
        if (text.front() >= '0' && text.front() <= '9') {
            i64 v = 0;
            // Stops at the first non-digit. "0x10" reads as 0 and leaves "x10", which the leftover
            // check then refuses.
            const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
            if (ec != std::errc{}) ok = false;
            text.remove_prefix(usize(end - text.data()));
            while (!text.empty() && (text.front() == 'u' || text.front() == 'U')) text.remove_prefix(1);
            return v;
        }
        usize n = 0;
        while (n < text.size() && (std::isalnum(static_cast<unsigned char>(text[n])) || text[n] == '_')) ++n;
        if (n == 0) {
            ok = false;
            return 0;
        }
        const auto it = defines->find(std::string(text.substr(0, n)));
        text.remove_prefix(n);
        if (it == defines->end()) {
            ok = false;
            return 0;
        }
        // The define's value is evaluated as an expression of its own and must be consumed whole.
        // The view points into the map's string, so the map must not change meanwhile.
        Size_Expression inner{it->second, defines, depth + 1};
        const i64 v = inner.sum();
        inner.skip_space();
        ok = ok && inner.ok && inner.text.empty();
        return v;
    }
    // Works left to right, so 64 / 4 * 2 is 32. A zero divisor clears `ok` rather than being
    // divided by.
    i64 product() {
        i64 v = primary();
        while (ok) {
            skip_space();
            if (text.empty() || (text.front() != '*' && text.front() != '/' && text.front() != '%')) break;
            const char op = text.front();
            text.remove_prefix(1);
            const i64 r = primary();
            if (op == '*') {
                v *= r;
            } else if (r == 0) {
                ok = false;
            } else {
                v = op == '/' ? v / r : v % r;
            }
        }
        return v;
    }
    // Operands are whole products, so 8 + 2 * 3 is 14. There is no unary sign: a leading minus
    // fails in `primary`.
    i64 sum() {
        i64 v = product();
        while (ok) {
            skip_space();
            if (text.empty() || (text.front() != '+' && text.front() != '-')) break;
            const char op = text.front();
            text.remove_prefix(1);
            const i64 r = product();
            v = op == '+' ? v + r : v - r;
        }
        return v;
    }
};

}  // namespace

// `bytes` sums what could be evaluated; `complete` turns false when a type or an array size could
// not be, and that item adds nothing. Conditional directives aren't evaluated, so declarations in
// every branch count.
Shared_Memory_Use declared_shared_memory(std::string_view text) {
    Shared_Memory_Use use;
    std::unordered_map<std::string, std::string> defines;
    // Views into `text`, which must outlive the second loop.
    std::vector<std::string_view> declarations;

    // Definitions and the statements that begin with "shared", in text order.
    std::string_view rest = text;
    while (!rest.empty()) {
        const usize end = rest.find('\n');
        std::string_view line = trim(rest.substr(0, end));
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        if (const usize comment = line.find("//"); comment != std::string_view::npos) line = trim(line.substr(0, comment));
        if (line.starts_with("#define")) {
            std::string_view body = trim_left(line.substr(7));
            usize n = 0;
            while (n < body.size() && (std::isalnum(static_cast<unsigned char>(body[n])) || body[n] == '_')) ++n;
            // Only a parenthesis directly after the name makes it function-like; "#define N (4)"
            // is kept with the value "(4)".
            if (n == 0 || (n < body.size() && body[n] == '(')) continue;  // function-like: not a size
            defines[std::string(body.substr(0, n))] = std::string(trim(body.substr(n)));
        } else if (line.starts_with("shared ") || line.starts_with("shared\t")) {
            declarations.push_back(line.substr(6));
        }
    }

    // Runs after the whole text is read, so a name defined more than once has its last value here.
    for (std::string_view declaration : declarations) {
        declaration = trim(declaration);
        if (declaration.ends_with(';')) declaration.remove_suffix(1);
        // Qualifiers before the type (precision, coherent, volatile) do not change the size.
        std::string_view type;
        while (true) {
            // A type must be followed by a space and a name. Without one, `type` stays empty or
            // holds a qualifier, which has no size, and the declaration is marked incomplete.
            const usize space = declaration.find_first_of(" \t");
            if (space == std::string_view::npos) break;
            type = declaration.substr(0, space);
            declaration = trim_left(declaration.substr(space));
            if (type != "highp" && type != "mediump" && type != "lowp" && type != "coherent" &&
                type != "volatile" && type != "restrict")
                break;
        }
        const u64 element = shared_type_bytes(type);
        if (element == 0) {
            use.complete = false;
            continue;
        }
        // One or more declarators: name[size][size], ...
        while (!declaration.empty()) {
            const usize comma = declaration.find(',');
            std::string_view declarator = trim(declaration.substr(0, comma));
            declaration.remove_prefix(comma == std::string_view::npos ? declaration.size() : comma + 1);
            u64 count = 1;
            // Dimensions multiply: "vec4 grid[8][4], total" adds 8 * 4 * 16 = 512 bytes, then 16
            // for the plain name, whose count stays 1.
            for (usize open = declarator.find('['); open != std::string_view::npos; open = declarator.find('[')) {
                const usize close = declarator.find(']', open);
                if (close == std::string_view::npos) {
                    use.complete = false;
                    count = 0;
                    break;
                }
                Size_Expression expression{declarator.substr(open + 1, close - open - 1), &defines};
                const i64 n = expression.sum();
                expression.skip_space();
                if (!expression.ok || !expression.text.empty() || n <= 0) {
                    use.complete = false;
                    // A zero count makes the addition below add nothing for this declarator, while
                    // those after the comma are still counted.
                    count = 0;
                    break;
                }
                count *= u64(n);
                declarator.remove_prefix(close + 1);
            }
            use.bytes += count * element;
        }
    }
    return use;
}

}  // namespace fumoraxy_simulator
