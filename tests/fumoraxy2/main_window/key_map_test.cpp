/*
 * Checks how the default key table and the configured strokes combine into the shortcuts
 * registered on a kui context. Each test fills a fresh context from the fixture, then turns the
 * registered list into two maps through bindings_of, to look it up by stroke or by command. Both
 * sides of a lookup go through key_stroke_to_string, so spellings are compared in one form. The
 * configuration is read before the defaults are added, so its strokes are already taken by then.
 */
#include "fumoraxy2/main_window/main_window.h"

#include "ini/ini.h"

#include <gtest/gtest.h>

#include <map>

namespace {

// The command each stroke performs, and the strokes of each command.
struct Bindings {
    std::map<std::string, std::string> by_stroke;
    // A multimap, since one command may have several strokes: zoom-in has two by default.
    std::multimap<std::string, std::string> by_command;
};
Bindings bindings_of(const kui::Context *ctx) {
    Bindings b;
    for (const kui::Shortcut_Item &i : ctx->io.shortcuts.registered) {
        const std::string s = kui::key_stroke_to_string(i.key_stroke);
        b.by_stroke[s] = i.command;
        b.by_command.emplace(i.command, s);
    }
    return b;
}
// The text must parse, because the optional is dereferenced without a check.
std::string stroke(std::string_view text) { return kui::key_stroke_to_string(*kui::parse_key_stroke(text)); }

struct Key_Map : ::testing::Test {
    kui::Context *ctx = kui::create_context();
    ~Key_Map() override { kui::destroy_context(ctx); }
};

}  // namespace

TEST_F(Key_Map, EveryDefaultRowParsesAndIsBound) {
    for (const main::Key_Map_Row &row : main::DEFAULT_KEY_MAP)
        EXPECT_TRUE(kui::parse_key_stroke(row.key_stroke).has_value()) << row.key_stroke;
    main::add_default_shortcuts(ctx);
    EXPECT_EQ(ctx->io.shortcuts.registered.size(), 112u);
    const Bindings b = bindings_of(ctx);
    const std::pair<const char *, const char *> expected[] = {
        {"ctrl+=", "zoom-in"},          {"ctrl+keypad_add", "zoom-in"},       {"`", "toggle-curve-editor"},
        {"keypad_9", "camera-roll-right"}, {"shift+keypad_4", "camera-roll-ccw"}, {"shift+keypad_6", "camera-roll-cw"},
        {"ctrl+shift+[", "previous-capture-type"}, {"shift+,", "first-export-frame"}, {"ctrl+return", "open-command-palette"},
    };
    for (auto [s, c] : expected) EXPECT_EQ(b.by_stroke.at(stroke(s)), c) << s;
    for (const char *c : {"zoom-in", "zoom-out", "cut", "copy", "paste", "redo", "create-comment", "delete"})
        EXPECT_EQ(b.by_command.count(c), 2u) << c;
}

TEST_F(Key_Map, ConfiguredStrokesWinAndDefaultsFillTheRest) {
    auto loaded = ini::load_text(
        "[Shortcuts]\n"
        "ctrl+q = project-save\n"
        "f5 = open-preferences\n"
        "ctrl+k = make-coffee\n");
    kui::read_shortcuts(ctx, loaded);
    main::add_default_shortcuts(ctx);
    Bindings b = bindings_of(ctx);
    EXPECT_EQ(b.by_stroke.at(stroke("ctrl+q")), "project-save");
    // The configuration gave ctrl+q to project-save, which leaves quit with no stroke at all.
    EXPECT_EQ(b.by_command.count("quit"), 0u);
    EXPECT_EQ(b.by_stroke.at(stroke("f5")), "open-preferences");
    EXPECT_EQ(b.by_stroke.at(stroke("ctrl+,")), "open-preferences");
    // A command nobody handles is dropped, and its stroke stays free.
    EXPECT_EQ(b.by_stroke.count(stroke("ctrl+k")), 0u);
    // The 112 defaults plus f5: ctrl+q only changes its command, and ctrl+k is dropped.
    EXPECT_EQ(ctx->io.shortcuts.registered.size(), 113u);

    // Starting again from the same configuration binds the same strokes to the same commands.
    kui::Context *again = kui::create_context();
    kui::read_shortcuts(again, loaded);
    main::add_default_shortcuts(again);
    EXPECT_EQ(bindings_of(again).by_stroke, b.by_stroke);
    kui::destroy_context(again);
}
