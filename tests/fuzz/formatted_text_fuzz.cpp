// fuzz-deps: kui
// Feeds arbitrary markup to the paragraph-markup parser: it must end, and every text it hands
// back must be a piece of the markup.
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
    static kui::Context *ctx = kui::create_context();
    std::string_view markup(reinterpret_cast<const char *>(data), size);
    std::vector<kui::Formatted_Text_Item> items = kui::parse_formatted_text(ctx, markup);
    std::size_t text_bytes = 0;
    for (const auto &item : items) {
        if (auto *s = std::get_if<std::string_view>(&item)) check_inside(markup, *s), text_bytes += s->size();
        if (auto *nb = std::get_if<kui::Formatted_Text_Non_Breaking>(&item)) check_inside(markup, nb->text), text_bytes += nb->text.size();
        if (auto *l = std::get_if<kui::Formatted_Text_Link>(&item)) check_inside(markup, l->text), check_inside(markup, l->url);
    }
    // Shown text never repeats a byte of the markup.
    if (text_bytes > markup.size()) std::abort();
    return 0;
}
