/*
 * Binds key strokes to named commands and checks which commands come out of frames run by hand.
 * Keys, modifiers and blocking state are written into the harness's context first; the lambda
 * given to the next frame then asks for the command, and its answers are copied out for checking.
 * The other tests cover how long a performed command stays available, how stroke text is parsed
 * and replaced, and whether bindings survive being written as text and read into a second context.
 */
#include "frame_harness.h"

#include "ini/ini.h"

#include <gtest/gtest.h>

#include <map>

namespace {

using kui::Key;
using kui::Modifier_Key;
using kui_test::Harness;

// Whether a binding's stroke performs its command, and when it does not, whether the command's
// stroke is reported as kept back (for the modal window that keeps it back to act on).
TEST(Shortcuts, Dispatch) {
    // A stroke is held back only if it matches the binding exactly and something blocks it: an
    // active widget, a key repeat or a modal window. A stroke that does not match gives false in
    // both columns, even under a modal window, and no row has both true.
    const struct {
        const char *name;
        kui::Modifier_Set held;
        Key pressed;
        bool active_widget, repeat, modal_before;
        bool performed, kept_back;
    } cases[] = {
        {"exact modifiers", kui::modifier_set({Modifier_Key::Ctrl}), Key::S, false, false, false, true, false},
        {"an extra modifier", kui::modifier_set({Modifier_Key::Ctrl, Modifier_Key::Shift}), Key::S, false, false, false,
         false, false},
        {"no modifier", {}, Key::S, false, false, false, false, false},
        {"another key", kui::modifier_set({Modifier_Key::Ctrl}), Key::D, false, false, false, false, false},
        {"a widget is active", kui::modifier_set({Modifier_Key::Ctrl}), Key::S, true, false, false, false, true},
        {"a repeat is reported", kui::modifier_set({Modifier_Key::Ctrl}), Key::S, false, true, false, false, true},
        {"a modal window was open", kui::modifier_set({Modifier_Key::Ctrl}), Key::S, false, false, true, false, true},
        {"another key under a modal window", kui::modifier_set({Modifier_Key::Ctrl}), Key::D, false, false, true, false,
         false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        ASSERT_TRUE(kui::add_shortcut(h.ctx, "ctrl+s", "project-save"));
        h.frame([] {});
        h.ctx->io.modifiers = c.held;
        h.key(c.pressed);
        // No widget is drawn in these frames; a nonzero active id alone makes the context count
        // one as active.
        if (c.active_widget) h.ctx->active_id = 5;
        if (c.repeat) h.ctx->io.key_repeat.add(c.pressed);
        h.ctx->modal_window_active = c.modal_before;
        bool taken = false, kept_back = false;
        h.frame([&] {
            taken = kui::take_command(h.ctx, "project-save");
            kept_back = kui::command_stroke_held_back(h.ctx, "project-save");
        });
        EXPECT_EQ(taken, c.performed);
        EXPECT_EQ(kept_back, c.kept_back);
    }
}

TEST(Shortcuts, PerformedCommandsLiveThreeFramesAndAreTakenOnce) {
    Harness h;
    // Performed inside a frame: seen there and in the two frames after, then dropped.
    std::vector<bool> seen;
    h.frame([&] { kui::perform_shortcut(h.ctx, "quit"); });
    // The performing frame is the first of the three, so this loop sees the command in two more
    // frames and finds it gone in its last round.
    for (int i = 0; i < 3; ++i) h.frame([&] { seen.push_back(h.ctx->io.shortcuts.performed.count("quit") != 0); });
    EXPECT_EQ(seen, (std::vector<bool>{true, true, false}));
    // Taken in the next frame: once.
    h.frame([&] { kui::perform_shortcut(h.ctx, "quit"); });
    // Both start opposite to the expected result, so neither check can pass unless the lambda ran
    // and assigned it.
    bool first = false, second = true;
    h.frame([&] {
        first = kui::take_command(h.ctx, "quit");
        second = kui::take_command(h.ctx, "quit");
    });
    EXPECT_TRUE(first);
    EXPECT_FALSE(second);
}

TEST(Shortcuts, Bindings) {
    Harness h;
    EXPECT_TRUE(kui::add_shortcut(h.ctx, "Shift+Ctrl+s", "a"));
    // Neither the order of the modifiers nor the case of the letter matters. The later command
    // takes over the existing entry, which keeps its place at index 0.
    EXPECT_TRUE(kui::add_shortcut(h.ctx, "ctrl+shift+S", "b"));  // the same stroke: replaced
    EXPECT_TRUE(kui::add_shortcut(h.ctx, "s+ctrl", "c"));        // the key ends the parse: plain S
    // Modifiers without a key are no stroke, so the call fails and adds no entry: four calls leave
    // two bindings.
    EXPECT_FALSE(kui::add_shortcut(h.ctx, "ctrl+shift", "d"));
    const auto &items = h.ctx->io.shortcuts.registered;
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(kui::key_stroke_to_string(items[0].key_stroke), "Ctrl+Shift+S");
    EXPECT_EQ(items[0].command, "b");
    EXPECT_EQ(kui::key_stroke_to_string(items[1].key_stroke), "S");
    EXPECT_EQ(items[1].command, "c");
}

// Written by the section writer, read by the configuration reader: the same bindings, the keys
// whose names are punctuation included.
TEST(Shortcuts, ConfigurationSectionRoundTrips) {
    Harness h;
    // In an ini file "=" splits key from value, "[" opens a section and ";" commonly starts a
    // comment, so such keys would be misread if written as themselves. One command has a blank at
    // each end, which must survive as well.
    const std::pair<const char *, const char *> bindings[] = {
        {"ctrl+s", "project-save"}, {"=", "zoom-in"},         {"ctrl+=", "zoom-reset"},
        {";", "console"},           {"ctrl+;", "comment"},    {"[", "previous"},
        {"shift+[", "first"},       {"]", "next"},            {"\\", "split"},
        {"`", "toggle-console"},    {"alt+keypad_add", " spaced command "},
        {"f5", "run"},              {"'", "quote"},
    };
    for (auto [stroke, command] : bindings) ASSERT_TRUE(kui::add_shortcut(h.ctx, stroke, command)) << stroke;
    // The test supplies the section header itself; the writer is handed the string to add the
    // binding lines to.
    std::string text = "[Shortcuts]\n";
    kui::write_shortcuts(text, h.ctx->io.shortcuts);
    EXPECT_NE(text.find("Semicolon = console\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Leftbracket = previous\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Ctrl+S = project-save\n"), std::string::npos) << text;

    Harness back;
    kui::read_shortcuts(back.ctx, ini::load_text(text));
    // Keyed by the stroke's text, the comparison does not depend on the order of the bindings.
    auto as_map = [](const kui::Shortcuts &s) {
        std::map<std::string, std::string> m;
        for (const auto &item : s.registered) m[kui::key_stroke_to_string(item.key_stroke)] = item.command;
        return m;
    };
    EXPECT_EQ(as_map(back.ctx->io.shortcuts), as_map(h.ctx->io.shortcuts)) << text;
    // A map folds equal strokes into one entry, so the count is checked apart: a binding read
    // twice would show only here.
    EXPECT_EQ(back.ctx->io.shortcuts.registered.size(), std::size(bindings));
}

}  // namespace
