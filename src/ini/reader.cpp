// Parsing a text into sections, keys and values.
#include "ini/ini_internal.h"

#include "core/format.h"

namespace ini {

using core::u32;
using core::usize;

namespace {

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads exactly `count` hexadecimal digits at text[at...]; false when there are fewer.
bool read_hex(std::string_view text, usize at, usize count, u32 *out) {
    if (text.size() - at < count) return false;
    u32 value = 0;
    for (usize i = 0; i < count; ++i) {
        int d = hex_digit(text[at + i]);
        if (d < 0) return false;
        value = value * 16 + u32(d);
    }
    *out = value;
    return true;
}

bool decode_escapes(std::string_view inner, std::string *out) {
    out->reserve(inner.size());
    usize i = 0;
    while (i < inner.size()) {
        char c = inner[i];
        if (c == '"') return false;  // an unescaped quote inside the quotes
        if (c != '\\') {
            *out += c;
            ++i;
            continue;
        }
        if (i + 1 >= inner.size()) return false;  // a backslash at the very end
        char e = inner[i + 1];
        i += 2;
        switch (e) {
        case 'a': *out += '\a'; break;
        case 'b': *out += '\b'; break;
        case 'f': *out += '\f'; break;
        case 'n': *out += '\n'; break;
        case 'r': *out += '\r'; break;
        case 't': *out += '\t'; break;
        case 'v': *out += '\v'; break;
        case '\\':
        case '\'':
        case '"': *out += e; break;
        case 'x': {
            u32 byte = 0;
            if (!read_hex(inner, i, 2, &byte)) return false;
            *out += char(byte);
            i += 2;
            break;
        }
        case 'u':
        case 'U': {
            usize count = e == 'u' ? 4 : 8;
            u32 code = 0;
            if (!read_hex(inner, i, count, &code) || code >= 0x110000) return false;
            core::append_utf8(*out, char32_t(code));
            i += count;
            break;
        }
        default: {
            // Three octal digits naming one byte.
            if (e < '0' || e > '7' || inner.size() - i < 2) return false;
            u32 value = u32(e - '0');
            for (usize k = 0; k < 2; ++k) {
                char d = inner[i + k];
                if (d < '0' || d > '7') return false;
                value = value * 8 + u32(d - '0');
            }
            if (value > 255) return false;
            *out += char(value);
            i += 2;
            break;
        }
        }
    }
    return true;
}

// Parses one line (without its line feed) into the table.
void parse_line(std::string_view line, Loaded *loaded, Section **current) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = trim(line);
    if (line.empty() || line[0] == ';') return;

    if (line[0] == '[') {
        std::string_view name = line.substr(1);
        usize close = name.find(']');
        if (close != std::string_view::npos) name = name.substr(0, close);
        std::string lower;
        append_lower(lower, name);
        // A second header of the same name starts the section afresh.
        Section &section = loaded->sections[std::move(lower)];
        section.values.clear();
        section.order.clear();
        *current = &section;
        return;
    }

    // The separator is the "=" of the first " =", unless a double quote stands before it (past
    // the first character); otherwise the first "=". So a key may hold "=" when the
    // separating one follows a space.
    usize separator = std::string_view::npos;
    usize space_equals = line.find(" =");
    usize quote = line.find('"');
    if (space_equals != std::string_view::npos && !(quote > 0 && quote < space_equals))
        separator = space_equals + 1;
    else
        separator = line.find('=');
    if (separator == std::string_view::npos) return;
    if (*current == nullptr) return;  // no section to hold it

    std::string_view raw_value = trim(line.substr(separator + 1));
    std::string value;
    if (!raw_value.empty() && raw_value[0] == '"') {
        if (!unquote(raw_value, &value)) return;
    } else {
        value.assign(raw_value);
    }
    std::string key;
    append_lower(key, trim(line.substr(0, separator)));
    auto [it, inserted] = (*current)->values.insert_or_assign(std::move(key), std::move(value));
    if (inserted) (*current)->order.push_back(it->first);
}

}  // namespace

bool unquote(std::string_view value, std::string *out) {
    out->clear();
    if (value.size() == 1) return false;
    if (value.size() == 2 && value[1] == '"') return true;
    // Drop the opening quote and the last character, whatever it is.
    std::string_view inner = value.substr(1);
    inner.remove_suffix(decode_last(inner).length);
    if (inner.find('\n') != std::string_view::npos) return false;
    if (inner.find_first_of("\\\"") == std::string_view::npos) {
        out->assign(inner);
        return true;
    }
    if (!decode_escapes(inner, out)) {
        out->clear();
        return false;
    }
    return true;
}

Loaded load_text(std::string_view text) {
    Loaded loaded;
    Section *current = nullptr;
    usize start = 0;
    while (start < text.size()) {
        usize end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        parse_line(text.substr(start, end - start), &loaded, &current);
        start = end + 1;
    }
    return loaded;
}

void delete_loaded(Loaded *loaded) {
    loaded->sections.clear();
    loaded->sections.rehash(0);
}

const Section *find_section(const Loaded &loaded, std::string_view name) {
    std::string lower;
    append_lower(lower, name);
    auto it = loaded.sections.find(std::string_view(lower));
    return it == loaded.sections.end() ? nullptr : &it->second;
}

const Section &get_section(const Loaded &loaded, std::string_view name) {
    static const Section empty{};
    const Section *section = find_section(loaded, name);
    return section ? *section : empty;
}

}  // namespace ini
