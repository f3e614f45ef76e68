// The main window's application commands, each reached the way a user reaches it: its default
// key stroke (by name when it has none) or its menu entry, observed by the state it changes.
#include "main_window_fixture.h"

#include "fumoraxy2/nodes/node_camera.h"
#include "fumoraxy2/nodes/node_simulation.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <optional>
#include <tuple>
#include <string>
#include <vector>

using main_window_test::Main_Window;
using main_window_test::Simulation_And_Camera;

namespace {

// Looks the window up by the id hashed from its title at the root seed. No_Create keeps the
// question from making the window, so null means that it does not exist yet.
kui::Window *window_named(kui::Context *ui, std::string_view title) {
    return kui::get_window_by_id(ui, kui::hash_label(kui::id_seed, title), kui::Widget_Flags::No_Create);
}

// Searches the node's parameters by name, passing over indices that have no info. A missing name
// records a failure but does not stop the test, and the caller gets -1.
kui::i64 parameter_index(graph::Node *node, std::string_view name) {
    for (kui::i64 i = 0; i < node->info->parameter_count; i++)
        if (const graph::Parameter_Info *info = graph::get_parameter_info(node, i); info && info->name == name) return i;
    ADD_FAILURE() << "no parameter " << name;
    return -1;
}

// Compares a whole quality setting with one preset's expected values. The single tricubic argument
// stands for four fields that must agree, and the last three checks hold values that are the same
// in the low, medium and high presets. Exact comparison works because the values passed, such as
// 1.5 and 0.5, have exact binary forms.
void expect_quality(const main::Render_Quality_Settings &q, int lighting, bool tricubic, bool hq, double step,
                    double dithering, main::SOIT_Quality soit) {
    EXPECT_EQ(q.lighting_quality, lighting);
    EXPECT_EQ(q.raymarch_tricubic, tricubic);
    EXPECT_EQ(q.raymarch_tricubic_smoke, tricubic);
    EXPECT_EQ(q.raymarch_tricubic_shadows, tricubic);
    EXPECT_EQ(q.raymarch_tricubic_ambient, tricubic);
    EXPECT_EQ(q.raymarch_HQgradients, hq);
    EXPECT_EQ(q.raymarch_step_len, step);
    EXPECT_EQ(q.raymarch_dithering_intensity, dithering);
    EXPECT_EQ(q.SOIT_quality, soit);
    EXPECT_TRUE(q.checkerboard_rendering && q.disable_checkerboard_part && q.raymarch_dithering);
    EXPECT_EQ(q.raymarch_tricubic_intensity, 1.0);
    EXPECT_EQ(q.SDF_aa, main::SDF_Aa_Mode::FXAA);
}

}  // namespace

// Every command of the main window's table from its default stroke: the stroke is bound to it,
// the handler takes it in the frame it was pressed, and it changes exactly the state it names.
// `advance` is the frame's result where the table decides it.
TEST_F(Main_Window, EveryCommandActsOnItsStateFromItsDefaultStroke) {
    // One project and one UI serve the whole table, so whatever a case changes stays for the next
    // unless the loop below resets it or a later arrange overwrites it.
    Simulation_And_Camera fixture;
    main::Project &project = fixture.project;
    auto *sim = graph::node_cast<nodes::Node_Simulation>(fixture.sim);
    auto *camera = graph::node_cast<nodes::Node_Camera>(fixture.camera);
    const kui::i64 fov = parameter_index(fixture.camera, "exposed.field_of_view");
    const kui::i64 near_plane = parameter_index(fixture.camera, "exposed.near_plane");

    // One row of the table: arrange sets the state before the command and may be empty, and check
    // runs after the frame that handled it.
    struct Case {
        std::string command;
        std::string stroke;  // empty: no default stroke, performed by name
        std::function<void()> arrange;
        std::function<void()> check;
        int advance = -1;  // -1: not decided by the command
    };
    // Rows run in the order they are pushed. Some continue from the row before, as the profiler
    // and previous-node ones do, so these must stay together and in order.
    std::vector<Case> cases;
    // The viewport shows its Export tab: the header keeps the tab, so it is chosen as a user does.
    const auto export_tab = [this] {
        // The shortcut only asks for the tab; the frame after it carries the switch out. The
        // assertion leaves just this lambda, not the test.
        kui::perform_shortcut(ui, "switch-tab-to-export");
        frame();
        ASSERT_EQ(main::current_project->main_view, main::Main_View::Export_Preview);
    };
    // A flag the command inverts, tried from both values.
    const auto toggles = [&](const char *command, const char *stroke, bool *flag) {
        // Starting from both values tells a real toggle from a command that only sets or only
        // clears the flag. The lambdas copy the pointer because they run long after this helper
        // has returned.
        for (const bool from : {false, true})
            cases.push_back({command, stroke, [=] { *flag = from; }, [=] { EXPECT_EQ(*flag, !from); }});
    };
    // A window asked for by title, which the next frame opens; closed again afterwards.
    const auto opens = [&](const char *command, const char *stroke, const char *title) {
        // The stroke's own frame only leaves the title as a request. The check sees it there, then
        // runs one more frame, which must empty the request and open the window.
        cases.push_back({command, stroke, nullptr, [=, this] {
                             EXPECT_EQ(main::app.window_open_request, title);
                             frame();
                             EXPECT_TRUE(main::app.window_open_request.empty());
                             kui::Window *w = window_named(ui, title);
                             ASSERT_NE(w, nullptr) << title;
                             EXPECT_TRUE(w->open) << title;
                             w->open = false;
                         }});
    };
    const auto fullscreen = [&](const char *command, const char *stroke, kui::i64 panel) {
        // Three moves: from no panel to this one, from this one back to none, and from another
        // panel straight to this one. For panel 3 the other is 1, giving 0 to 3, 3 to 0 and 1 to
        // 3; for the rest the other is 3. The lambdas copy the step, as this array is gone when
        // they run.
        const std::pair<kui::i64, kui::i64> steps[] = {{0, panel}, {panel, 0}, {panel == 3 ? 1 : 3, panel}};
        for (const auto &step : steps)
            cases.push_back({command, stroke, [=] { main::fullscreen_panel = step.first; },
                             [=] { EXPECT_EQ(main::fullscreen_panel, step.second) << "from " << step.first; }});
    };

    // Pointers into the configuration stay valid through the run, because the loop assigns a new
    // value to the same object and does not replace the object.
    toggles("toggle-follow-playhead", "f", &main::config.follow_playhead);
    cases.push_back({"pause", "space", [&] { project.playing = false; }, [&] { EXPECT_TRUE(project.playing); }, 1});
    cases.push_back({"pause", "space", [&] { project.playing = true; }, [&] { EXPECT_FALSE(project.playing); }, 0});
    // Refused while the viewport shows its Export tab.
    cases.push_back({"pause", "space", export_tab,
                     [&] { EXPECT_FALSE(project.playing); }, 0});
    // Needs no arrange step: the loop has already stopped playback, so playing can only come from
    // the command.
    cases.push_back({"force-play", "", nullptr, [&] { EXPECT_TRUE(project.playing); }, 1});
    // One frame at the simulation node's rate, from the time it stood at; playback stops.
    cases.push_back({"step-once", "z",
                     [&] {
                         // Playback is on beforehand so that the check can show the step stopping
                         // it. The sync option has to be set in each row that needs it, since the
                         // loop puts the configuration back to its defaults.
                         project.playing = true;
                         project.time = 2;
                         sim->timestep = 30;
                         main::config.sync_timeline_to_sim = true;
                     },
                     [&] {
                         // At 30 frames a second one step is 1/30, so the time goes from 2 to
                         // about 2.0333.
                         EXPECT_DOUBLE_EQ(project.time, 2 + 1.0 / 30);
                         EXPECT_FALSE(project.playing);
                         EXPECT_EQ(main::config.simulation_request, main::RESET_REQUEST_STEP_ONCE);
                     },
                     0});
    // A rate below one frame a second counts as one.
    cases.push_back({"step-once", "z",
                     [&] {
                         // Taken literally, 0.25 frames a second would make a step of 4 seconds.
                         // The expected time is 1.0, counted from the zero the loop sets.
                         sim->timestep = 0.25;
                         main::config.sync_timeline_to_sim = true;
                     },
                     [&] { EXPECT_DOUBLE_EQ(project.time, 1.0); }, 0});
    cases.push_back({"reset", "r",
                     [&] {
                         // All three values start away from what a reset leaves, so that none of
                         // the checks can pass on a state that was already there.
                         project.playing = project.recording = true;
                         project.time = 5;
                     },
                     [&] {
                         EXPECT_EQ(project.time, 0);
                         EXPECT_FALSE(project.recording);
                         EXPECT_EQ(main::config.simulation_request, main::RESET_REQUEST_RESET);
                     },
                     0});
    cases.push_back({"reset", "r",
                     [&] {
                         // The tab switch runs a frame of its own, so the time is set after it and
                         // goes into the command's frame as 5. There the reset is refused: the
                         // time stays and no request is left.
                         export_tab();
                         project.time = 5;
                     },
                     [&] {
                         EXPECT_EQ(project.time, 5);
                         EXPECT_EQ(main::config.simulation_request, main::RESET_REQUEST_NONE);
                     }});
    // The hard reset is not held by the Export tab.
    cases.push_back({"hard-reset", "ctrl+r",
                     [&] {
                         // Same tab as in the refused reset above, but here the time must go to
                         // zero and the request must be made.
                         export_tab();
                         project.playing = true;
                         project.time = 5;
                     },
                     [&] {
                         EXPECT_EQ(project.time, 0);
                         EXPECT_EQ(main::config.simulation_request, main::RESET_REQUEST_HARD_RESET);
                     },
                     0});
    // The chosen camera's view goes back to its defaults; its lens stays. An id that names no
    // camera resets the default camera instead.
    for (const kui::u64 chosen : {fixture.camera->id, kui::u64(0), fixture.sim->id})
        cases.push_back({"reset-camera", "g",
                         [&, chosen] {
                             // The three rows reach the same camera node by different ways: by its
                             // own id, by 0, and by the id of the simulation node, which is no
                             // camera.
                             project.current_camera_node_id = chosen;
                             // With the camera chosen by id there is no default camera, so the
                             // reset can only have found it through the id. In the other two rows
                             // the same node is the default, which lets one check serve all three.
                             project.default_camera = chosen == fixture.camera->id ? nullptr : fixture.camera;
                             camera->distance = 3;
                             camera->exposed.yaw = 99;
                             camera->exposed.position = {1, 2, 3};
                             camera->exposed.field_of_view = 20;
                         },
                         [&] {
                             // The view values were set to 3, 99 and {1, 2, 3} beforehand, so the
                             // numbers here must come from the reset. The field of view belongs to
                             // the lens and keeps its 20.
                             EXPECT_DOUBLE_EQ(camera->distance, 28.831);
                             EXPECT_DOUBLE_EQ(camera->exposed.yaw, 30.5);
                             EXPECT_DOUBLE_EQ(camera->exposed.position[0], 14.3386);
                             EXPECT_DOUBLE_EQ(camera->exposed.field_of_view, 20);
                         }});
    cases.push_back({"quit", "ctrl+q", nullptr, [&] { EXPECT_TRUE(platform.quit); }});
    cases.push_back({"force-quit", "", nullptr, [&] { EXPECT_TRUE(platform.quit); }});
    // Without the debug option the command is taken but shows nothing; the next row sets the
    // option and gets the debug UI.
    cases.push_back({"toggle-debug", "", nullptr, [] { EXPECT_FALSE(main::show_debug_ui); }});
    cases.push_back({"toggle-debug", "", [] { main::config.debug = true; }, [] {
                         EXPECT_TRUE(main::show_debug_ui);
                         main::show_debug_ui = false;
                     }});
    // The profiler opens when it does not exist yet; later the command flips its `open`.
    cases.push_back({"toggle-profiler", "", nullptr, [this] {
                         // The first use needs one more frame before the window exists. The two
                         // rows after it find an existing window and see its flag flipped in the
                         // command's own frame: closed, then open again. The last one leaves it
                         // closed.
                         frame();
                         kui::Window *w = window_named(ui, "Profiler");
                         ASSERT_NE(w, nullptr);
                         EXPECT_TRUE(w->open);
                     }});
    cases.push_back({"toggle-profiler", "", nullptr, [this] { EXPECT_FALSE(window_named(ui, "Profiler")->open); }});
    cases.push_back({"toggle-profiler", "", nullptr, [this] {
                         EXPECT_TRUE(window_named(ui, "Profiler")->open);
                         window_named(ui, "Profiler")->open = false;
                     }});
    opens("open-command-palette", "ctrl+return", "Command Palette");
    opens("open-parameter-palette", "ctrl+p", "Parameter Palette");
    opens("open-project-palette", "ctrl+shift+o", "Project Palette");
    opens("open-export-variations", "", "Export Variations");
    opens("open-preferences", "ctrl+,", "Preferences");
    opens("open-project-settings", "ctrl+shift+,", "Project Settings");
    toggles("toggle-floating-viewport", "ctrl+shift+v", &main::config.show_floating_viewport);
    toggles("toggle-viewport-settings", "alt+s", &main::config.show_viewport_settings);
    toggles("toggle-viewport-stats", "shift+s", &main::config.show_viewport_stats);
    toggles("toggle-viewport-simulation", "ctrl+m", &project.settings.show_simulation);
    toggles("toggle-viewport-unlit-mode", "u", &main::config.unlit);
    toggles("toggle-viewport-bounding-box", "b", &project.settings.show_bbox);
    toggles("toggle-viewport-shapes", "ctrl+h", &project.settings.show_shapes);
    toggles("toggle-viewport-backplates", "shift+b", &project.settings.show_backplates);
    toggles("toggle-software-cursor", "", &main::config.software_cursor);
    toggles("toggle-input-feedback", "", &main::config.input_feedback);
    toggles("toggle-node-graph-tree", "shift+t", &main::config.show_graph_tree);
    toggles("toggle-timeline-autokey", "a", &main::config.timeline_autokey);
    toggles("toggle-snap-keys-to-frame", "ctrl+shift+f", &main::config.snap_keys_to_frame);
    // Recording on starts playback, which advances from the next frame; off leaves it playing.
    cases.push_back({"toggle-timeline-recording", "shift+r", nullptr,
                     [&] { EXPECT_TRUE(project.recording && project.playing); }, 0});
    cases.push_back({"toggle-timeline-recording", "shift+r",
                     [&] { project.recording = project.playing = true; },
                     [&] { EXPECT_TRUE(!project.recording && project.playing); }, 1});
    // The digit of the stroke is not the panel number: alt+1 stands for panel 3, alt+2 for 1,
    // alt+3 for 4 and alt+4 for 2.
    fullscreen("toggle-fullscreen-viewport", "alt+1", 3);
    fullscreen("toggle-fullscreen-graph", "alt+2", 1);
    fullscreen("toggle-fullscreen-timeline", "alt+3", 4);
    fullscreen("toggle-fullscreen-node-details", "alt+4", 2);
    // Low and medium start from the high preset and high starts from the low one, so a command
    // that did nothing would fail.
    const auto high = [] { main::config.viewport_quality = main::quality_preset(main::Render_Quality_Preset_Type::High); };
    cases.push_back({"set-viewport-quality-low", "ctrl+1", high,
                     [] { expect_quality(main::config.viewport_quality, 1, false, false, 1.5, 1.0, main::SOIT_Quality::Low); }});
    cases.push_back({"set-viewport-quality-medium", "ctrl+2", high,
                     [] { expect_quality(main::config.viewport_quality, 1, true, false, 1.0, 1.0, main::SOIT_Quality::Low); }});
    cases.push_back({"set-viewport-quality-high", "ctrl+3",
                     [] { main::config.viewport_quality = main::quality_preset(main::Render_Quality_Preset_Type::Low); },
                     [] { expect_quality(main::config.viewport_quality, 2, true, true, 0.5, 0.5, main::SOIT_Quality::High); }});
    // Only parameters with a randomisation range draw new values, inside that range.
    cases.push_back({"randomize-parameters", "ctrl+alt+r",
                     [&] {
                         // The first component may only draw between 0.25 and 0.5 of its
                         // normalised range. It starts at 0.9, outside that range, so the check
                         // passes only if a new value was drawn.
                         fixture.camera->parameter_randomization[fov] = {{{0.25, 0.5}, {0, 1}, {0, 1}, {0, 1}}};
                         ASSERT_EQ(graph::set_component_from_normalized_f64(fixture.camera, fov, 0, 0.9), graph::Error::None);
                         camera->exposed.near_plane = 0.5;
                     },
                     [&] {
                         double v = 0;
                         ASSERT_EQ(graph::get_component_as_normalized_f64(fixture.camera, fov, 0, &v), graph::Error::None);
                         // The small margin on both ends allows for rounding when the value is
                         // stored and read back normalised.
                         EXPECT_GE(v, 0.25 - 1e-9);
                         EXPECT_LE(v, 0.5 + 1e-9);
                         EXPECT_EQ(camera->exposed.near_plane, 0.5);
                         EXPECT_FALSE(fixture.camera->parameter_randomization.contains(near_plane));
                         // The range is removed here because the loop does not reset the nodes.
                         fixture.camera->parameter_randomization.clear();
                     }});
    // Taken without an effect of its own.
    cases.push_back({"toggle-application-fullscreen", "", nullptr, [&] {
                         EXPECT_EQ(main::fullscreen_panel, 0);
                         EXPECT_FALSE(platform.quit);
                     }});
    toggles("toggle-orvel-sharex-mode", "", &main::capture_size_mode);
    // Layout 1 comes last so that it is reached from layout 4 and is a real change. The names
    // count from 1 and the index from 0, so switch-to-layout-2 on ctrl+f2 must give index 1.
    for (const int i : {2, 3, 4, 1})
        cases.push_back({"switch-to-layout-" + std::to_string(i), "ctrl+f" + std::to_string(i), nullptr, [i] {
                             EXPECT_EQ(main::config.layout_index, i - 1);
                             EXPECT_NE(main::panel_tree.root, 0);
                         }});
    // Tab goes back to the node active before the current one, and pressed again returns.
    cases.push_back({"switch-to-previous-node", "tab",
                     [&, this] {
                         // Each activation gets a frame of its own, so that the window sees the
                         // simulation node active first and the camera second. Setting both before
                         // a single frame would show it only the camera.
                         project.graph->active_node_id = fixture.sim->id;
                         frame();
                         project.graph->active_node_id = fixture.camera->id;
                         frame();
                     },
                     [&] { EXPECT_EQ(project.graph->active_node_id, fixture.sim->id); }});
    // Goes on from the row above, which ended on the simulation node with the camera as the node
    // before it. A row put between them could change that pair.
    cases.push_back({"switch-to-previous-node", "tab", nullptr,
                     [&] { EXPECT_EQ(project.graph->active_node_id, fixture.camera->id); }});
    struct Zoom {
        const char *command, *stroke;
        double from, to;
    };
    // A step is 0.2 and the scale stays within 0.4 and 2.4: 1.0 goes to 1.2 or 0.8, while zooming
    // in at 2.4 or out at 0.4 changes nothing. The loop does not reset the scale, so these rows
    // stand last and the others run at the normal size.
    const Zoom zooms[] = {
        {"zoom-in", "ctrl+=", 1.0, 1.2},  {"zoom-in", "ctrl+keypad_add", 1.0, 1.2},       {"zoom-in", "ctrl+=", 2.4, 2.4},
        {"zoom-out", "ctrl+-", 1.0, 0.8}, {"zoom-out", "ctrl+keypad_subtract", 1.0, 0.8}, {"zoom-out", "ctrl+-", 0.4, 0.4},
        {"reset-zoom", "ctrl+0", 2.0, 1.0},
    };
    for (const Zoom &z : zooms)
        cases.push_back({z.command, z.stroke, [this, z] { main::set_ui_scale(ui, z.from); },
                         [this, z] { EXPECT_NEAR(ui->style.scale, z.to, 1e-12); }});

    for (const Case &c : cases) {
        SCOPED_TRACE(c.command + (c.stroke.empty() ? "" : " from " + c.stroke));
        const kui::i64 layout = main::config.layout_index;  // the slot the live tree belongs to
        // Each row starts from default settings, which also drops any simulation request left by
        // the row before.
        main::config = {};
        main::config.layout_index = layout;
        project.playing = project.recording = false;
        project.time = 0;
        // Rows that chose the Export tab leave it showing, and pause and reset are refused there.
        // The frame below carries out the switch back.
        kui::perform_shortcut(ui, "switch-tab-to-viewport");
        main::fullscreen_panel = 0;
        main::show_debug_ui = false;
        platform.quit = false;
        frame();
        // Runs after the settling frame, so that the values it sets meet the command's frame
        // unchanged.
        if (c.arrange) c.arrange();
        const auto &registered = ui->io.shortcuts.registered;
        bool advance = false;
        if (c.stroke.empty()) {
            // A command listed without a stroke must really have none, so giving it a default
            // stroke later fails here until its row names the stroke.
            EXPECT_EQ(kui::get_command_key_stroke(ui, c.command), "") << "bound by default";
            kui::perform_shortcut(ui, c.command);
            advance = frame();
        } else {
            const std::optional<kui::Key_Stroke> stroke = kui::parse_key_stroke(c.stroke);
            ASSERT_TRUE(stroke.has_value());
            // Finds the first shortcut registered for the stroke, whichever command owns it. If
            // another command holds the same stroke earlier in the list, the comparison below
            // names it.
            const auto bound = std::find_if(registered.begin(), registered.end(),
                                            [&](const kui::Shortcut_Item &i) { return i.key_stroke == *stroke; });
            ASSERT_NE(bound, registered.end());
            EXPECT_EQ(bound->command, c.command);
            advance = frame_with_stroke(c.stroke);
        }
        // A command still pending would be returned here as true. This is asked before the row's
        // check, because some checks run further frames that could take a late command and hide
        // the delay.
        EXPECT_FALSE(kui::take_command(ui, c.command)) << "not taken in its frame";
        if (c.advance >= 0) {
            EXPECT_EQ(advance, c.advance == 1);
        }
        // Comes last because it may run frames or put state back, while the result of the
        // command's own frame is already compared above.
        c.check();
    }
    // Puts the scale back to normal even when a zoom row failed and left another value.
    main::set_ui_scale(ui, 1.0);
}

// Commands of one frame run in the table's order: where two touch the same state the later wins.
TEST_F(Main_Window, CommandsOfOneFrameActInTableOrder) {
    Simulation_And_Camera fixture;
    main::Project &project = fixture.project;
    // The commands are performed in the order listed, which for the window rows is not the table's
    // order. Preferences is asked for before the command palette and still wins, so the table
    // decides and not the order of asking. In the first row pause stops playback and force-play
    // starts it again; in the second pause starts it and step-once stops it.
    struct Case {
        std::vector<const char *> commands;
        bool playing_before;
        bool playing_after, advance;
        const char *request;  // the window asked for at the frame's end
    } cases[] = {
        {{"pause", "force-play"}, true, true, true, ""},
        {{"pause", "step-once"}, false, false, false, ""},
        {{"step-once"}, true, false, false, ""},
        {{"open-preferences", "open-command-palette"}, false, false, false, "Preferences"},
        {{"open-project-settings", "open-export-variations", "open-parameter-palette"}, false, false, false, "Project Settings"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.commands.front() << " + " << c.commands.back());
        // Lets the UI settle before the row's commands are queued, so that the next frame handles
        // them all together.
        frame();
        project.playing = c.playing_before;
        for (const char *command : c.commands) kui::perform_shortcut(ui, command);
        // The request is read before the next frame's start carries it out.
        const bool advance = frame();
        EXPECT_EQ(project.playing, c.playing_after);
        EXPECT_EQ(advance, c.advance);
        EXPECT_EQ(main::app.window_open_request, c.request);
        // Dropped so that the next row's first frame does not open the window.
        main::app.window_open_request.clear();
    }
}

// The Simulation, Edit and Settings menus name their entries and show each command's current
// stroke; a click performs the command. Undo and redo follow the project's history.
TEST_F(Main_Window, MenuEntriesShowTheirStrokesAndPerformTheirCommands) {
    Simulation_And_Camera fixture;
    main::Project &project = fixture.project;
    // Makes the UI keep a list of what it draws; the searches for menu titles, labels and strokes
    // below read it.
    ui->lookup.active = true;
    struct Case {
        const char *menu, *label, *stroke;
        const char *command;  // performed by the click and taken by the frame update, or null
        std::function<bool()> reached;
        bool enabled = true;
    };
    // Rows follow one another on the same project. Pause expects playback to be on because Step
    // Once just before it stopped it, so the click starts it. Undo and Redo are disabled as the
    // history has no steps yet.
    const Case cases[] = {
        {"Simulation", "Hard Reset", "Ctrl+R", nullptr, [] { return main::config.simulation_request == 2; }},
        {"Simulation", "Reset", "R", nullptr, [] { return main::config.simulation_request == 1; }},
        {"Simulation", "Step Once", "Z", nullptr, [] { return main::config.simulation_request == 3; }},
        {"Simulation", "Pause", "Space", nullptr, [&] { return project.playing; }},
        {"Edit", "Undo", "Ctrl+Z", "undo", nullptr, false},
        {"Edit", "Redo", "Ctrl+Shift+Z", "redo", nullptr, false},
        {"Edit", "Delete", "Delete", "delete", nullptr},
        {"File", "New Project", "Ctrl+N", "project-new", nullptr},
        {"File", "Save As...", "Ctrl+Shift+S", "project-save-as", nullptr},
        {"File", "Export Variations...", "", nullptr, [this] { return window_named(ui, "Export Variations") != nullptr; }},
        {"File", "Quit", "Ctrl+Q", nullptr, [this] { return platform.quit; }},
        {"Settings", "Preferences...", "", nullptr, [this] { return window_named(ui, "Preferences") != nullptr; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        // Cleared for each row, so that a request left by the entry before cannot pass for this
        // one's.
        main::config.simulation_request = 0;
        platform.quit = false;
        // The menu opens on the press over its title.
        frame();
        int x = 0, y = 0;
        // The search is held to the top strip, 38 high, where the titles stand. The labels are
        // searched only below it, so equal text in one area is not taken for the other.
        ASSERT_TRUE(find_drawn(kui::Lookup_Item_Type::Text, c.menu, &x, &y, {0, 0, 1700, 38}));
        click_at(x, y);
        frame();
        const kui::Rect below{0, 38, 1700, 400};
        int lx = 0, ly = 0;
        ASSERT_TRUE(find_drawn(kui::Lookup_Item_Type::Text, c.label, &lx, &ly, below));
        if (*c.stroke) {
            // Right of the label on its row ("Delete" shows its own name as its stroke).
            bool shown = false;
            // The stroke must be drawn to the right of the label with its middle within 2 units of
            // the label's height. Without the position test, "Delete" would be satisfied by its
            // own label.
            for (const kui::Lookup_Item &item : ui->lookup.items)
                if (item.type == kui::Lookup_Item_Type::Text && item.str == c.stroke && item.rect.x > lx &&
                    std::abs(item.rect.y + item.rect.h / 2 - ly) <= 2)
                    shown = true;
            EXPECT_TRUE(shown) << c.stroke;
        }
        click_drawn(kui::Lookup_Item_Type::Text, c.label, below);
        frame();
        if (c.reached) {
            EXPECT_TRUE(c.reached());
        }
        if (c.command) {
            // True means the click performed the command and it was still waiting to be taken. For
            // a disabled entry nothing may be waiting.
            EXPECT_EQ(kui::take_command(ui, c.command), c.enabled);
        }
        // An enabled entry closes its menu; a disabled one ignores the click, and its title closes it.
        EXPECT_EQ(popup_open(c.menu), !c.enabled);
        if (popup_open(c.menu)) {
            click_at(x, y);
            EXPECT_FALSE(popup_open(c.menu));
        }
        // The two windows this table can open are closed again, so that they do not lie over the
        // menus of later rows.
        if (kui::Window *w = window_named(ui, "Export Variations")) w->open = false;
        if (kui::Window *w = window_named(ui, "Preferences")) w->open = false;
    }
    // After an edit undo is offered, redo not; one step back offers both.
    project.undo.entries.resize(3);
    // Each tuple gives the position in a history of three steps and whether undo and redo are
    // offered. Position 1 has a step on both sides, 2 is the newest and offers only undo, 0 is the
    // oldest and offers only redo.
    const std::tuple<int, bool, bool> positions[] = {{1, true, true}, {2, true, false}, {0, false, true}};
    for (const auto &[index, undo, redo] : positions) {
        project.undo.index = index;
        const std::tuple<const char *, const char *, bool> entries[] = {{"Undo", "undo", undo}, {"Redo", "redo", redo}};
        for (const auto &[label, command, enabled] : entries) {
            SCOPED_TRACE(testing::Message() << label << " at " << index);
            frame();
            int x = 0, y = 0;
            ASSERT_TRUE(find_drawn(kui::Lookup_Item_Type::Text, "Edit", &x, &y, {0, 0, 1700, 38}));
            click_at(x, y);
            frame();
            click_drawn(kui::Lookup_Item_Type::Text, label, {0, 38, 1700, 400});
            // Taking the command both answers the question and removes it, so that it is not still
            // waiting in the next round.
            EXPECT_EQ(kui::take_command(ui, command), enabled);
            if (!enabled && popup_open("Edit")) {
                // A disabled entry ignores the click and leaves the menu open.
                click_at(x, y);
            }
        }
    }
    // The blank steps served only to enable the entries. With the list empty, the index goes to
    // -1, which names no step.
    project.undo.entries.clear();
    project.undo.index = -1;
}
