#include "fumoraxy2/main_window/main_window.h"

#include "ini/ini.h"

#include <gtest/gtest.h>

#include <set>

TEST(Command_Palette, EveryCommandOnceWithItsCurrentStroke) {
    kui::Context *ctx = kui::create_context();
    // The configuration moves "pause" to F5 (space stays bound to it as well) and takes
    // ctrl+q for saving, so "quit" has no stroke left.
    kui::read_shortcuts(ctx, ini::load_text("[Shortcuts]\nf5 = toggle-loop\nctrl+q = project-save\n"));
    main::add_default_shortcuts(ctx);
    const std::vector<kui_palette::Item> items = main::command_palette_items(ctx);
    EXPECT_EQ(items.size(), 103u);
    std::set<std::string_view> commands;
    for (const kui_palette::Item &i : items) {
        const std::string_view c = *static_cast<const std::string_view *>(i.data);
        EXPECT_TRUE(commands.insert(c).second) << c;
        EXPECT_NE(c, "open-command-palette");
    }
    auto find = [&](std::string_view command) {
        for (const kui_palette::Item &i : items)
            if (*static_cast<const std::string_view *>(i.data) == command) return i;
        return kui_palette::Item{};
    };
    EXPECT_EQ(find("quit").shortcut, "");
    EXPECT_EQ(find("toggle-loop").shortcut, "F5");  // the configured stroke comes first
    EXPECT_EQ(find("zoom-in").shortcut, "Ctrl+=");
    EXPECT_EQ(find("project-save").label, "Project Save");
    kui::destroy_context(ctx);
}
