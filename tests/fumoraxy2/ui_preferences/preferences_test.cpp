// The preferences window: the shortcut editor's list, its per-command edits and the reset of
// every binding with their write-back, the layout presets, UI scale, the clamped values, the
// swap interval, and the General rows a search leaves in the open window.
#include "fumoraxy2/ui_preferences/ui_preferences.h"

#include "../main_window/headless_ui.h"
#include "ini/ini.h"
#include "kio/kio.h"
#include "kts/kts.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <set>

namespace {

using main_window_test::Headless;
using core::f64;
using core::i32;
using core::i64;
using core::usize;

// Strokes come back in registration order, and the callers compare them with ordered lists, so a
// stroke that is bound again in another place fails a test. The result is empty when the command
// has no stroke.
std::vector<std::string> bound(const kui::Context *ctx, std::string_view command) {
    std::vector<std::string> out;
    for (const kui::Shortcut_Item &i : ctx->io.shortcuts.registered)
        if (i.command == command) out.push_back(kui::key_stroke_to_string(i.key_stroke));
    return out;
}

// Gives one entry per stroke, not per command, so a command bound to two strokes appears twice.
std::vector<std::string> commands_in_order(const kui::Context *ctx) {
    std::vector<std::string> out;
    for (const kui::Shortcut_Item &i : ctx->io.shortcuts.registered) out.push_back(i.command);
    return out;
}

// googletest builds a new fixture for each test, so every test starts from a context holding just
// the default bindings and can edit them freely. The context is created by the member initializer,
// which runs before the constructor body adds the defaults.
struct Shortcut_Editor : ::testing::Test {
    kui::Context *ctx = kui::create_context();
    Shortcut_Editor() { main::add_default_shortcuts(ctx); }
    ~Shortcut_Editor() override { kui::destroy_context(ctx); }
};

}  // namespace

TEST_F(Shortcut_Editor, ListsEachCommandOnceInKeyMapOrderWithItsStrokes) {
    const auto all = main::shortcut_editor_rows(ctx->io.shortcuts, "");
    // Rows count commands, while the registry counts strokes: the same defaults give 112
    // registered strokes in the reset test below.
    ASSERT_EQ(all.size(), 104u);
    std::set<std::string_view> seen;
    // insert() reports false for a command already seen, so a command with two strokes that got
    // two rows would fail here and be named.
    for (const auto &r : all) EXPECT_TRUE(seen.insert(r.command).second) << r.command;
    EXPECT_EQ(all.front().command, "quit");
    EXPECT_EQ(all[1].command, "zoom-in");
    // Both strokes share one cell, separated by five spaces.
    EXPECT_EQ(all[1].key_text, "Ctrl+=     Ctrl+Keypad_add");

    const auto graph = main::shortcut_editor_rows(ctx->io.shortcuts, "graph");
    std::vector<std::string_view> names;
    for (const auto &r : graph) {
        names.push_back(r.command);
        // The matched letters of the name fall on the same letters of the label.
        ASSERT_EQ(r.ranges.size(), 1u);
        // A range is a begin and an end, with the end not included. For "reset-graph-zoom" the
        // word covers letters 6 to 11, so substr(6, 5) of the label has to give "Graph". This
        // holds only while the label keeps every letter at the position it has in the name.
        const std::string label = kui::identifier_to_label(r.command);
        EXPECT_EQ(label.substr(usize(r.ranges[0][0]), usize(r.ranges[0][1] - r.ranges[0][0])), "Graph");
    }
    EXPECT_EQ(names, (std::vector<std::string_view>{"reset-graph-zoom", "center-graph", "center-graph-on-selection",
                                                    "toggle-node-graph-tree", "toggle-fullscreen-graph"}));

    // A command without any stroke stays listed, with an empty key cell.
    main::remove_command_shortcuts(&ctx->io.shortcuts, "paste");
    // The row has to survive although no registered stroke names the command any more; otherwise
    // the user could not bind it again from the list.
    const auto after = main::shortcut_editor_rows(ctx->io.shortcuts, "paste");
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].key_text, "");
}

TEST_F(Shortcut_Editor, DeleteAndResetACommandKeepTheOthersInOrder) {
    const std::vector<std::string> before = commands_in_order(ctx);
    main::remove_command_shortcuts(&ctx->io.shortcuts, "copy");
    EXPECT_TRUE(bound(ctx, "copy").empty());
    std::vector<std::string> without = before;
    // Removes both "copy" entries at once, leaving the order the registry must have after the
    // delete.
    std::erase(without, "copy");
    EXPECT_EQ(commands_in_order(ctx), without);
    main::reset_command_shortcuts(ctx, "copy");
    EXPECT_EQ(bound(ctx, "copy"), (std::vector<std::string>{"Ctrl+C", "Ctrl+Insert"}));

    // A default stroke moved to another command is taken back in place.
    ASSERT_TRUE(kui::add_shortcut(ctx, "ctrl+s", "quit"));
    // Gives the index of the first item with that stroke, or the list size when there is none. Two
    // missing strokes would therefore compare equal, but the check on "project-save" already
    // proves that the stroke is registered after the reset.
    const auto pos = [&](std::string_view s) {
        const auto &r = ctx->io.shortcuts.registered;
        return std::find_if(r.begin(), r.end(), [&](const kui::Shortcut_Item &i) { return kui::key_stroke_to_string(i.key_stroke) == s; }) - r.begin();
    };
    // Taken while "quit" still holds the stroke, so the later comparison shows that the reset
    // changed the owner of the entry without moving it.
    const auto where = pos("Ctrl+S");
    main::reset_command_shortcuts(ctx, "project-save");
    EXPECT_EQ(bound(ctx, "project-save"), (std::vector<std::string>{"Ctrl+S"}));
    EXPECT_EQ(pos("Ctrl+S"), where);
    // Only the borrowed stroke is taken away; the command's own default stays.
    EXPECT_EQ(bound(ctx, "quit"), (std::vector<std::string>{"Ctrl+Q"}));
}

TEST_F(Shortcut_Editor, ResetAllOnlyOnConfirmAndRebindingsSurviveARestart) {
    ASSERT_TRUE(kui::add_shortcut(ctx, "f7", "quit"));
    ASSERT_TRUE(kui::add_shortcut(ctx, "ctrl+c", "paste"));  // moved from "copy"
    // The second argument is the index of the chosen button: 1 leaves all bindings alone, 0 resets
    // them.
    main::reset_shortcuts_confirmed(ctx, 1);  // Cancel
    EXPECT_EQ(bound(ctx, "quit"), (std::vector<std::string>{"Ctrl+Q", "F7"}));

    // Written to the "Shortcuts" section and read at the next start, then the defaults added.
    std::string text = "[Shortcuts]\n";
    kui::write_shortcuts(text, ctx->io.shortcuts);
    kui::Context *next = kui::create_context();
    kui::read_shortcuts(next, ini::load_text(text));
    main::add_default_shortcuts(next);
    EXPECT_EQ(bound(next, "quit"), (std::vector<std::string>{"Ctrl+Q", "F7"}));
    EXPECT_EQ(bound(next, "paste"), bound(ctx, "paste"));
    // The loaded file already gives Ctrl+C to "paste", so the defaults skip that stroke and add
    // only the other one for "copy".
    EXPECT_EQ(bound(next, "copy"), (std::vector<std::string>{"Ctrl+Insert"}));
    kui::destroy_context(next);

    main::reset_shortcuts_confirmed(ctx, 0);  // Confirm
    // 112 is the number of default strokes. The added F7 is gone and Ctrl+C has returned to its
    // default command.
    EXPECT_EQ(ctx->io.shortcuts.registered.size(), 112u);
    EXPECT_EQ(bound(ctx, "quit"), (std::vector<std::string>{"Ctrl+Q"}));
    EXPECT_EQ(bound(ctx, "copy"), (std::vector<std::string>{"Ctrl+C", "Ctrl+Insert"}));
}

// The configuration written at shutdown and read at the next start, with the shell's order:
// the file's bindings first, then the defaults for strokes not yet bound.
TEST_F(Shortcut_Editor, RemovedDefaultStrokesStayRemovedAfterARestart) {
    fumo_test::Temp_Dir tmp;
    kio::Context fs;
    ASSERT_TRUE(kio::init(&fs, kts::context(), "fumoraxy", kio::Init_Flag::MEM));
    std::filesystem::create_directories(tmp.path / "exe");
    kio::Mount_Request request;
    request.source = kio::Mount_Source::PATH;
    const std::string root = tmp.file("exe");
    request.path = root;
    // Both flags are needed because each simulated restart saves the configuration and then loads
    // it again through this file system.
    ASSERT_TRUE(kio::mount(&fs, "exe", kio::Mount_Flag::READ | kio::Mount_Flag::WRITE, &kio::mount_path_operations,
                           request, nullptr));
    plat::Fake fake;
    fake.displays = {{1920, 1080}};
    // The style settings take the address of this value, so it has to outlive every call of the
    // restart lambda.
    f64 scale = 1;
    std::array<i32, 26> sizes{};
    std::array<i64, 12> font_sizes{};
    // Saves the given context, loads the result into a new one and then adds the defaults. The old
    // context is left alive for comparison, and the caller owns the returned one and must destroy
    // it.
    const auto restart = [&](kui::Context *from) {
        main::Config_Io out;
        out.fs = &fs;
        out.platform = plat::fake_platform(&fake);
        out.style = {&scale, sizes, font_sizes};
        out.ui = from;
        // The function itself is handed over, not a list computed here, so each save works from
        // the bindings of the context being saved.
        out.removed_shortcuts = main::removed_default_shortcuts;
        EXPECT_TRUE(main::save_config(out));
        kui::Context *next = kui::create_context();
        main::Config_Io in = out;
        in.ui = next;
        main::load_config(in);
        main::add_default_shortcuts(next);
        return next;
    };

    main::remove_command_shortcuts(&ctx->io.shortcuts, "copy");          // both strokes
    main::remove_command_shortcuts(&ctx->io.shortcuts, "open-preferences");
    ASSERT_TRUE(kui::add_shortcut(ctx, "ctrl+,", "quit"));                // a default stroke moved
    ASSERT_TRUE(kui::add_shortcut(ctx, "f8", "paste"));
    kui::Context *next = restart(ctx);
    EXPECT_TRUE(bound(next, "copy").empty());
    EXPECT_TRUE(bound(next, "open-preferences").empty());
    EXPECT_EQ(bound(next, "quit"), (std::vector<std::string>{"Ctrl+Q", "Ctrl+,"}));
    EXPECT_EQ(bound(next, "paste"), bound(ctx, "paste"));
    // Equal counts show that the restart neither lost a binding nor brought back a removed
    // default.
    EXPECT_EQ(next->io.shortcuts.registered.size(), ctx->io.shortcuts.registered.size());
    // Removals are kept in the file as lines with an empty command. They must not end up in the
    // registry as bindings to nothing.
    for (const kui::Shortcut_Item &i : next->io.shortcuts.registered) EXPECT_FALSE(i.command.empty());

    // A second restart keeps them removed, and a reset brings the command back for good.
    kui::Context *third = restart(next);
    EXPECT_TRUE(bound(third, "copy").empty());
    main::reset_command_shortcuts(third, "copy");
    kui::Context *fourth = restart(third);
    EXPECT_EQ(bound(fourth, "copy"), (std::vector<std::string>{"Ctrl+C", "Ctrl+Insert"}));
    for (kui::Context *c : {next, third, fourth}) kui::destroy_context(c);

    // A file written before removals were kept (no empty lines) still gets every default.
    kui::Context *old = kui::create_context();
    kui::read_shortcuts(old, ini::load_text("[Shortcuts]\nf7 = quit\n"));
    main::add_default_shortcuts(old);
    // The 112 defaults plus the F7 binding from the file, which takes no default stroke.
    EXPECT_EQ(old->io.shortcuts.registered.size(), 113u);
    kui::destroy_context(old);
    // The application state is global, so it is put back to its initial value for the tests that
    // run afterwards in the same process.
    main::app = main::App_State{};
    kio::fini(&fs);
}

TEST(Preferences, LayoutPresetsAreNamedUntilTheTreeChanges) {
    ASSERT_EQ(main::LAYOUT_PRESETS.size(), 3u);
    kui_panel_tree::Tree tree;
    EXPECT_EQ(main::layout_preset_name(tree), "Custom");  // every byte zero
    ASSERT_TRUE(main::set_default_layout(&tree));
    EXPECT_EQ(main::layout_preset_name(tree), "Default");
    for (const main::Layout_Preset &p : main::LAYOUT_PRESETS) {
        SCOPED_TRACE(p.name);
        ASSERT_TRUE(main::apply_layout_preset(&tree, p.data));
        EXPECT_EQ(main::layout_preset_name(tree), p.name);
        // Encoding an applied preset must give back exactly its stored data; a preset that changed
        // on the way through the tree would fail here.
        EXPECT_EQ(main::encode_layout(tree), p.data);
    }
    // Any change to the tree (here one split moved) makes it a custom layout.
    ASSERT_TRUE(main::apply_layout_preset(&tree, main::LAYOUT_PRESETS[1].data));
    kui_panel_tree::Node &root = tree.nodes[tree.root];
    // The fraction must differ from the one stored in this preset, otherwise the tree would still
    // carry the preset's name.
    kui_panel_tree::set_split_fraction(&root, 0.25);
    EXPECT_EQ(main::layout_preset_name(tree), "Custom");
}

TEST(Preferences, UiScaleRestylesFromTheDefaultStyle) {
    kui::Context *ui = kui::create_context();
    ui->default_style.sizes[usize(kui::Size_Id::Divider)] = 1;
    ui->default_style.sizes[usize(kui::Size_Id::Height)] = 22;
    ui->default_style.font_sizes[usize(kui::Font_Id::Font)] = 15;
    main::set_ui_scale(ui, 1.25);
    // Height shows the difference: 22 * 0.5 is 11, while scaling the earlier result would start
    // from 28 (27.5 rounded) and give 14.
    main::set_ui_scale(ui, 0.5);  // from the defaults, not from the last scale
    EXPECT_EQ(ui->style.scale, 0.5);
    // Half of 1 still comes out as 1, so dividers do not vanish at small scales.
    EXPECT_EQ(ui->style.size(kui::Size_Id::Divider), 1);
    EXPECT_EQ(ui->style.size(kui::Size_Id::Height), 11);
    EXPECT_EQ(ui->style.font_sizes[usize(kui::Font_Id::Font)], 8);  // 7.5 rounds away from zero
    kui::destroy_context(ui);
}

TEST(Preferences, ClampedValuesAndTheSwapInterval) {
    // Zero passes through unchanged, while every other value below 20, including negative ones, is
    // raised to 20. Larger values are kept.
    const std::pair<f64, f64> fps[] = {{5, 20}, {0, 0}, {-3, 20}, {20, 20}, {19.5, 20}, {144, 144}};
    for (auto [in, out] : fps) EXPECT_EQ(main::clamp_frame_limit(in), out) << in;
    // A valid port is from 0 to ports - 1. Anything else falls back to 0, also when there are no
    // ports at all.
    struct Port { i64 port, ports, out; } ports[] = {{5, 2, 0}, {1, 2, 1}, {0, 0, 0}, {-1, 3, 0}};
    for (const Port &p : ports) EXPECT_EQ(main::clamp_midi_port(p.port, p.ports), p.out) << p.port;

    // The field asked holds the exact sequence of intervals tried. Switching on tries -1 and then
    // 1, and reports failure if both are refused, even when 0 would be accepted. Switching off
    // asks for 0 only.
    struct Case {
        bool on;
        std::set<i32> accepted;
        std::vector<i32> asked;
        bool ok;
    } cases[] = {
        {true, {-1, 0, 1}, {-1}, true},
        {true, {0, 1}, {-1, 1}, true},  // no adaptive sync: plain sync
        {true, {0}, {-1, 1}, false},
        {false, {-1, 0, 1}, {0}, true},
    };
    for (const Case &c : cases) {
        std::vector<i32> asked;
        // Stands in for the platform call: it records each request and accepts only the intervals
        // listed in the case.
        const bool ok = main::apply_vsync(c.on, [&](i32 interval) {
            asked.push_back(interval);
            return c.accepted.count(interval) != 0;
        });
        EXPECT_EQ(asked, c.asked);
        EXPECT_EQ(ok, c.ok);
    }
}

TEST(Preferences, QualityPresetMatchesOnlyWhileEveryFieldIsEqual) {
    main::Render_Quality_Settings q = main::quality_preset(main::Render_Quality_Preset_Type::Medium);
    EXPECT_TRUE(main::render_quality_equal(q, main::quality_preset(main::Render_Quality_Preset_Type::Medium)));
    EXPECT_FALSE(main::render_quality_equal(q, main::quality_preset(main::Render_Quality_Preset_Type::Low)));
    EXPECT_FALSE(main::render_quality_equal(q, main::quality_preset(main::Render_Quality_Preset_Type::High)));
    // q is a copy, so this changes one field without touching the preset it is compared with.
    q.raymarch_step_len += 0.1;
    EXPECT_FALSE(main::render_quality_equal(q, main::quality_preset(main::Render_Quality_Preset_Type::Medium)));
}

// Every value the loader accepts is one the field keeps: opening General changes nothing.
TEST(Preferences, OpeningGeneralKeepsEveryLoadedUndoLimit) {
    for (const i64 loaded : {i64(5), i64(200), i64(1024), i64(40000), i64(100000)}) {
        SCOPED_TRACE(loaded);
        Headless h(1.0);
        main::config.max_undo_history = main::clamp_max_undo_history(loaded);
        main::preferences_restart_required = false;
        // The search text is global and filters the rows, so a leftover search could hide the undo
        // field and the test would pass without drawing it.
        main::preferences_search_text.clear();
        // Read after clamping, so the test does not depend on which limits the loader applies,
        // only on the field keeping the result.
        const i64 before = main::config.max_undo_history;
        // The id is built from the same seed and title as the window that ui_preferences draws, so
        // opening it here opens that window.
        kui::Window *w = kui::get_window_by_id(h.ui, kui::hash_label(kui::id_seed, "Preferences"), 0);
        w->open = true;
        w->rect = {0, 0, 1000, 790};
        h.window_frames([&] { main::ui_preferences(h.ui); });
        EXPECT_EQ(main::config.max_undo_history, before);
        EXPECT_FALSE(main::preferences_restart_required);
    }
    // The configuration is shared by all tests in the process, so the last loop value must not
    // remain in it.
    main::config.max_undo_history = 1024;
}

TEST(Preferences, SearchLeavesMatchingGeneralRowsAndTheBanner) {
    struct Case {
        const char *search;
        bool restart;
        std::vector<std::string> present, absent;
    } cases[] = {
        {"", false, {"UI Scale", "Vsync", "FPS Limit", "Show Minimap"}, {"Some changes require"}},
        // A match is drawn in pieces around its highlighted word.
        {"fps", false, {"FPS| Limit"}, {"UI Scale", "Vsync", "Max Undo History"}},
        {"fps", true, {"FPS| Limit", "Some changes require fumoraxy to be restarted to take effect."}, {"Vsync"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.search);
        Headless h(1.0);
        // A value outside the range could be changed by the field on opening and raise the restart
        // flag, which would show the banner in cases that expect it to be absent.
        main::config.max_undo_history = 1024;  // as loaded: inside the field's range
        main::preferences_search_text = c.search;
        main::preferences_restart_required = c.restart;
        kui::Window *w = kui::get_window_by_id(h.ui, kui::hash_label(kui::id_seed, "Preferences"), 0);
        w->open = true;
        w->rect = {0, 0, 1000, 790};
        h.window_frames([&] { main::ui_preferences(h.ui); });
        const std::string all = h.drawn_texts();
        for (const std::string &s : c.present) EXPECT_NE(all.find(s), std::string::npos) << s << " in " << all;
        for (const std::string &s : c.absent) EXPECT_EQ(all.find(s), std::string::npos) << s << " in " << all;
        // The search box keeps its text while the section stays.
        EXPECT_EQ(main::preferences_search_text, c.search);
    }
    main::preferences_search_text.clear();
    main::preferences_restart_required = false;
}
