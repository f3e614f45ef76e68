// The uniform names a GLSL text declares, for the checks of names set by the program.
#include "gl/gl.h"

#include <cctype>

namespace gl {

namespace {

bool is_word(char c) { return std::isalnum(core::u8(c)) || c == '_'; }

}  // namespace

void collect_declared_uniforms(std::string_view text, std::set<std::string, std::less<>> *out) {
    size_t at = 0;
    while ((at = text.find("uniform", at)) != std::string_view::npos) {
        const bool starts = at == 0 || !is_word(text[at - 1]);
        at += 7;
        if (!starts || (at < text.size() && is_word(text[at]))) continue;
        // The declaration up to its ';', or a block up to its '}'.
        const size_t end = text.find_first_of(";{", at);
        if (end == std::string_view::npos) break;
        if (text[end] == '{') {
            const size_t close = text.find('}', end);
            if (close == std::string_view::npos) break;
            // Each member's last word before its ';' (array sizes stripped).
            std::string_view body = text.substr(end + 1, close - end - 1);
            size_t from = 0, semi;
            while ((semi = body.find(';', from)) != std::string_view::npos) {
                std::string_view member = body.substr(from, semi - from);
                if (size_t b = member.find('['); b != std::string_view::npos) member = member.substr(0, b);
                while (!member.empty() && !is_word(member.back())) member.remove_suffix(1);
                size_t w = member.size();
                while (w > 0 && is_word(member[w - 1])) --w;
                if (w < member.size()) out->emplace(member.substr(w));
                from = semi + 1;
            }
            at = close;
            continue;
        }
        // "uniform [precision] type name[size][, name...]".
        std::string_view decl = text.substr(at, end - at);
        // The declared names: the word after the type, and every word after a comma.
        size_t j = 0;
        std::string_view prev;
        bool after_type = false;
        while (j < decl.size()) {
            const size_t start = j;
            if (!is_word(decl[j])) {
                if (decl[j] == ',') after_type = true;
                if (decl[j] == '[') {
                    const size_t close = decl.find(']', j);
                    j = close == std::string_view::npos ? decl.size() : close + 1;
                    continue;
                }
                ++j;
                continue;
            }
            while (j < decl.size() && is_word(decl[j])) ++j;
            const std::string_view w = decl.substr(start, j - start);
            if (w == "highp" || w == "mediump" || w == "lowp") continue;
            if (after_type) {
                out->emplace(w);
                after_type = false;
            } else if (!prev.empty()) {
                out->emplace(w);
            }
            prev = w;
        }
        at = end;
    }
}

bool uniform_declared(const std::set<std::string, std::less<>> &declared, std::string_view name) {
    std::string_view base = name.substr(0, name.find('['));
    if (size_t dot = base.find('.'); dot != std::string_view::npos) base = base.substr(0, dot);
    return declared.contains(base) || declared.contains(name);
}

}  // namespace gl
