// fuzz-deps: kui
// Feeds arbitrary lines to the rich-text line classifier: shown texts and link addresses are
// pieces of the line, bullets' indentation lies inside it, and a link line is only ever one of
// the four schemes.
#include "kui/kui.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

void check_inside(std::string_view whole, std::string_view part) {
    if (part.empty()) return;
    if (part.data() < whole.data() || part.data() + part.size() > whole.data() + whole.size()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char *>(data), size);
    while (true) {
        std::size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        kui::Rich_Text_Line l = kui::classify_rich_text_line(line);
        check_inside(line, l.text);
        check_inside(line, l.url);
        if (l.kind == kui::Rich_Text_Line_Kind::Bullet && (l.indent < 0 || std::size_t(l.indent) + 2 > line.size())) std::abort();
        if (l.kind == kui::Rich_Text_Line_Kind::Link) {
            bool scheme = false;
            for (std::string_view s : {"http://", "https://", "project://", "shortcut://"}) scheme |= l.url.starts_with(s);
            if (!scheme) std::abort();
            // What a link may do is decided by the toolkit's link rules alone.
            kui::Link_Target t = kui::classify_link(l.url);
            if (t.kind == kui::Link_Kind::Web && !(l.url.starts_with("http://") || l.url.starts_with("https://"))) std::abort();
        }
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
    }
    return 0;
}
