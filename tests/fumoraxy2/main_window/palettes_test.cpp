#include "fumoraxy2/main_window/main_window.h"

#include "ini/ini.h"

#include <gtest/gtest.h>

#include <set>

TEST(Command_Palette, EveryCommandOnceWithItsCurrentStroke) {
    kui::Context *ctx = kui::create_context();
    // The configuration moves "pause" to F5 (space stays bound to it as well) and takes
    // ctrl+q for saving, so "quit" has no stroke left; the profiler, which has none by default,
    // gets F9.
    kui::read_shortcuts(ctx, ini::load_text("[Shortcuts]\nf5 = toggle-loop\nctrl+q = project-save\nf9 = toggle-profiler\n"));
    main::add_default_shortcuts(ctx);
    const std::vector<palette_editor::Item> items = main::command_palette_items(ctx);
    EXPECT_EQ(items.size(), 104u);
    std::set<std::string_view> commands;
    for (const palette_editor::Item &i : items) {
        const std::string_view c = *static_cast<const std::string_view *>(i.data);
        EXPECT_TRUE(commands.insert(c).second) << c;
        EXPECT_NE(c, "open-command-palette");
    }
    auto find = [&](std::string_view command) {
        for (const palette_editor::Item &i : items)
            if (*static_cast<const std::string_view *>(i.data) == command) return i;
        return palette_editor::Item{};
    };
    EXPECT_EQ(find("quit").shortcut, "");
    EXPECT_EQ(find("toggle-loop").shortcut, "F5");  // the configured stroke comes first
    EXPECT_EQ(find("zoom-in").shortcut, "Ctrl+=");
    EXPECT_EQ(find("project-save").label, "Project Save");
    EXPECT_EQ(find("toggle-profiler").label, "Toggle Profiler");
    EXPECT_EQ(find("toggle-profiler").shortcut, "F9");
    kui::destroy_context(ctx);

    // Without a binding the profiler is still listed, with no stroke.
    ctx = kui::create_context();
    main::add_default_shortcuts(ctx);
    bool listed = false;
    for (const palette_editor::Item &i : main::command_palette_items(ctx))
        if (*static_cast<const std::string_view *>(i.data) == "toggle-profiler") listed = i.shortcut.empty();
    EXPECT_TRUE(listed);
    kui::destroy_context(ctx);
}
