/*
 * Pins down how key strokes turn into text and back, which modifier each modifier key stands for,
 * and how a key set spreads its bits over two words. The table in the first test fixes exact
 * spellings and the inputs that must fail; the round trip then runs every key with every modifier
 * mask, so a name that reads back as another key shows up there. The tests share no state and can
 * run in any order.
 */
#include "kui/kui.h"

#include <gtest/gtest.h>

namespace {

using kui::Key;
using kui::Modifier_Key;

// When ok is false the modifiers, key and written text are never compared, so those rows just fill
// them with empty values.
struct Parse_Case {
    const char *text;
    bool ok;
    kui::Modifier_Set modifiers;
    Key key;
    // Often differs from the input: modifiers come out as Ctrl, Alt, Super, Shift whatever order
    // they were typed in, and each part starts with a capital, so "alt+pageup" gives "Alt+Pageup".
    const char *written;  // key_stroke_to_string of the result
};

TEST(KeyStroke, ParseAndWrite) {
    using M = Modifier_Key;
    const Parse_Case cases[] = {
        {"ctrl+shift+s", true, kui::modifier_set({M::Ctrl, M::Shift}), Key::S, "Ctrl+Shift+S"},
        {"Shift+CTRL+S", true, kui::modifier_set({M::Ctrl, M::Shift}), Key::S, "Ctrl+Shift+S"},
        {"alt+pageup", true, kui::modifier_set({M::Alt}), Key::Page_Up, "Alt+Pageup"},
        {"keypad_add", true, {}, Key::Kp_Add, "Keypad_add"},
        {"F5", true, {}, Key::F5, "F5"},
        {"super+shift+alt+ctrl+z", true, kui::modifier_set({M::Ctrl, M::Shift, M::Alt, M::Super}), Key::Z,
         "Ctrl+Alt+Super+Shift+Z"},
        // The keys whose names are punctuation.
        {"ctrl+=", true, kui::modifier_set({M::Ctrl}), Key::Equal, "Ctrl+="},
        {"ctrl+;", true, kui::modifier_set({M::Ctrl}), Key::Semicolon, "Ctrl+;"},
        {"ctrl+[", true, kui::modifier_set({M::Ctrl}), Key::Left_Bracket, "Ctrl+["},
        {"`", true, {}, Key::Grave_Accent, "`"},
        {"\\", true, {}, Key::Backslash, "\\"},
        // Unknown parts are skipped; the first key ends the parse.
        {"ctrl+hyper+x", true, kui::modifier_set({M::Ctrl}), Key::X, "Ctrl+X"},
        {"a+shift+b", true, {}, Key::A, "A"},
        {"lctrl", true, {}, Key::Left_Ctrl, "Lctrl"},
        // Digits are keys 58..67, the keypad has its own names.
        {"ctrl+0", true, kui::modifier_set({M::Ctrl}), Key::Key_0, "Ctrl+0"},
        {"keypad_decimal", true, {}, Key::Kp_Decimal, "Keypad_decimal"},
        // No key at all.
        {"", false, {}, Key::Invalid, ""},
        {"ctrl+shift", false, {}, Key::Invalid, ""},
        {"ctrl+", false, {}, Key::Invalid, ""},
        {"+++", false, {}, Key::Invalid, ""},
        {"ctrl shift s", false, {}, Key::Invalid, ""},
    };
    for (const Parse_Case &c : cases) {
        SCOPED_TRACE(c.text);
        std::optional<kui::Key_Stroke> stroke = kui::parse_key_stroke(c.text);
        // Must be an ASSERT: a mismatch ends the test here, before the empty optional could be
        // dereferenced below.
        ASSERT_EQ(stroke.has_value(), c.ok);
        if (!c.ok) continue;
        EXPECT_EQ(stroke->modifiers, c.modifiers);
        EXPECT_EQ(stroke->key, c.key);
        EXPECT_EQ(kui::key_stroke_to_string(*stroke), c.written);
    }
}

// Every key and every modifier combination survives writing and reading back.
TEST(KeyStroke, EveryKeyRoundTrips) {
    // Starts at 0, which is Key::Invalid, so even that key needs a name that parses back to a
    // stroke holding it. The 16 masks are all combinations of the four modifiers.
    for (int k = 0; k < int(Key::Count); ++k)
        for (kui::u32 mods = 0; mods < 16; ++mods) {
            kui::Key_Stroke stroke{kui::Modifier_Set{mods}, Key(k)};
            std::string text = kui::key_stroke_to_string(stroke);
            std::optional<kui::Key_Stroke> back = kui::parse_key_stroke(text);
            ASSERT_TRUE(back) << text;
            EXPECT_EQ(*back, stroke) << text;
        }
}

TEST(KeyStroke, ModifierKeys) {
    // Left and right variants give the same modifier; other keys give nullopt.
    const std::pair<Key, std::optional<Modifier_Key>> cases[] = {
        {Key::Left_Ctrl, Modifier_Key::Ctrl},   {Key::Left_Shift, Modifier_Key::Shift},
        {Key::Left_Alt, Modifier_Key::Alt},     {Key::Left_Super, Modifier_Key::Super},
        {Key::Right_Ctrl, Modifier_Key::Ctrl},  {Key::Right_Shift, Modifier_Key::Shift},
        {Key::Right_Alt, Modifier_Key::Alt},    {Key::Right_Super, Modifier_Key::Super},
        {Key::Invalid, std::nullopt},           {Key::Escape, std::nullopt},
    };
    for (auto [key, mod] : cases) EXPECT_EQ(kui::modifier_of_key(key), mod) << kui::key_name(key);
}

TEST(KeySet, KeysAboveSixtyThreeUseTheSecondWord) {
    kui::Key_Set set;
    set.add(Key::Down);  // 99
    set.add(Key::Invalid);
    EXPECT_EQ(set.words[0], 1u);
    // Key 99 lands in word 1 at bit 99 - 64 = 35, while Invalid, being 0, sets bit 0 of word 0.
    EXPECT_EQ(set.words[1], kui::u64(1) << (99 - 64));
    EXPECT_TRUE(set.has(Key::Down));
    EXPECT_FALSE(set.has(Key::Left));
    set.remove(Key::Down);
    EXPECT_EQ(set.words[1], 0u);
}

}  // namespace
