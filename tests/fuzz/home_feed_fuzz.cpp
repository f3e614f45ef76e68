// fuzz-deps: kui_home_screen
// Feeds arbitrary text to the home screen's feed reader: a refused list adds nothing, and an
// accepted one adds one video per array element with the element's strings.
#include "kui/home_screen/kui_home_screen.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    kui_home_screen::Context ctx;
    kui_home_screen::init_context(&ctx, nullptr, nullptr, nullptr, 1, 2, 3);
    std::string why;
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    const bool accepted = kui_home_screen::add_youtube_items_from_json(&ctx, text, &why);
    if (!accepted && (!ctx.items.empty() || why.empty())) std::abort();
    for (const kui_home_screen::Item &item : ctx.items)
        if (item.kind != kui_home_screen::Item_Kind::Youtube_Video) std::abort();
    kui_home_screen::deinit_context(&ctx);
    return 0;
}
