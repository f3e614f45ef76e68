// The file dialogs of the secondary windows, opened the way the user opens them (a button of
// the drawn window, a command) against a dialog provider registered beside "zenity" and "null"
// that records what each dialog was shown with and answers from a script.
#include "../main_window/headless_ui.h"
#include "../project_commands/project_fixture.h"

#include "fumoraxy2/main/main_internal.h"
#include "fumoraxy2/project/project.h"
#include "fumoraxy2/ui_preferences/ui_preferences.h"
#include "fumoraxy2/ui_project_settings/ui_project_settings.h"
#include "kam/kam.h"
#include "kio/kio.h"
#include "kts/kts.h"

#include <algorithm>
#include <functional>

namespace {

using core::i64;
using main_window_test::Headless;

// Serves both as the record of a dialog call and as the expected value in the case table. It owns
// copies of the text, so a record can be compared after the call that brought the views has
// returned.
struct Shown_Dialog {
    std::string kind, title, folder, name;
    std::vector<kio::File_Filter> filters;
};
// Both variables sit at namespace scope because the provider's callbacks ignore their context
// pointer. SetUp empties them, so neither records nor an answer carry over from one test to the
// next.
std::vector<Shown_Dialog> shown;
std::string answer;  // the path the next dialog gives; empty: cancelled

// Stands in for the user: it records the request, then answers at once. The path is written even
// on a cancel, where it becomes empty and the result is false.
bool scripted(const char *kind, std::string_view title, std::string_view folder, std::string_view name,
              std::span<const kio::File_Filter> filters, std::string *path) {
    shown.push_back({kind, std::string(title), std::string(folder), std::string(name), {filters.begin(), filters.end()}});
    *path = answer;
    return !answer.empty();
}

// Registered with a null context. The two entries differ only in the kind they pass on, which is
// how a test tells an open dialog from a save dialog.
const kio::Dialog_Provider scripted_provider{
    .name = "scripted",
    .open_file = [](void *, std::string_view t, std::string_view f, std::string_view n, std::span<const kio::File_Filter> fl,
                    std::string *p) { return scripted("open", t, f, n, fl, p); },
    .save_file = [](void *, std::string_view t, std::string_view f, std::string_view n, std::span<const kio::File_Filter> fl,
                    std::string *p) { return scripted("save", t, f, n, fl, p); },
};

// Flattens filters to one string, so that a mismatch prints readably: one filter "CSV Files" with
// "csv" gives "CSV Files:csv,;". The order of filters and of extensions counts in the comparison.
std::string filters_text(const std::vector<kio::File_Filter> &filters) {
    std::string s;
    for (const kio::File_Filter &f : filters) {
        s += f.name + ":";
        for (const std::string &e : f.spec) s += e + ",";
        s += ";";
    }
    return s;
}

class File_Dialogs : public project_test::Project_Fixture {
protected:
    // The order matters: kam::init takes kts::context() and the fixture's file system, so kts
    // starts first and the base fixture second. TearDown ends them in the opposite order.
    void SetUp() override {
        ASSERT_TRUE(kts::init(2));
        Project_Fixture::SetUp();
        ASSERT_TRUE(kam::init(&assets, kts::context(), &fs));
        // mount_mutex is held by the caller just for the registration and released before the
        // provider is selected by name.
        kts::lock(&fs.mount_mutex);
        ASSERT_TRUE(kio::register_dialog_unlocked(&fs, scripted_provider, nullptr));
        kts::unlock(&fs.mount_mutex);
        ASSERT_TRUE(kio::select_dialog_provider(&fs, "scripted"));
        rt.fs = &fs;
        rt.load = options;
        // The global is pointed at a member of this fixture, so the earlier pointer is kept and
        // put back in TearDown; otherwise it would dangle once the fixture is destroyed.
        saved_runtime = main::project_commands_runtime;
        main::project_commands_runtime = &rt;
        h.ui->renderer.kio_ctx = &fs;
        h.ui->renderer.kam_ctx = &assets;
        shown.clear();
        answer.clear();
        // An open project saved in the test's folder.
        project_path = tmp.file("smoke.fumo");
        // A graph with a single camera node is written to disk and its project deleted, then the
        // file is opened like any other. That way current_project has a real path, from which the
        // dialogs take their start folder and name.
        graph::Context *g = graph::new_context(&registry);
        graph::add_node(g, graph::new_node(&registry, graph::type_id<nodes::Node_Camera>()));
        main::Project *p = main::new_project_with_graph(g, false, 16);
        ASSERT_TRUE(main::dump_project(&fs, p, project_path));
        main::delete_project(p);
        ASSERT_TRUE(main::open_project_internal(&rt, project_path));
    }
    void TearDown() override {
        main::project_commands_runtime = saved_runtime;
        kam::fini(&assets);
        Project_Fixture::TearDown();
        kts::fini();
    }

    // Draws the window with `draw` until the drawn item named `name` is found, then clicks it:
    // one frame each for the move, the press and the release.
    void click(const std::function<void()> &draw, kui::Lookup_Item_Type type, std::string_view name) {
        // Items can be looked up only after they are drawn, hence these frames before the search.
        h.window_frames(draw);
        const kui::Lookup_Item *hit = nullptr;
        // The whole text must match, and the first match wins if several items share it.
        for (const kui::Lookup_Item *item : h.drawn(type))
            if (item->str == name && !hit) hit = item;
        ASSERT_NE(hit, nullptr) << name << " is not drawn: " << h.drawn_texts();
        for (bool down : {false, true, false}) {
            h.mouse(hit->rect.x + hit->rect.w / 2, hit->rect.y + hit->rect.h / 2, down, h.time);
            h.window_frames(draw, 1);
        }
    }
    // The window of that title open over the headless screen, on the section of that index.
    void open_window(std::string_view title, i64 section) {
        // The window is found by the hash of its title. The chosen section is stored under a
        // second hash, "#sections" seeded with the first, so the title given here must be the
        // exact one the window is drawn with.
        kui::Window *w = kui::get_window_by_id(h.ui, kui::hash_label(kui::id_seed, title), 0);
        w->open = true;
        w->rect = {0, 0, 1000, 790};
        kui::set_state(h.ui, kui::hash_label(kui::hash_label(kui::id_seed, title), "#sections"), kui::Basic::of_int(section));
    }

    kam::Context assets{};
    main::Project_Runtime rt;
    main::Project_Runtime *saved_runtime = nullptr;
    std::string project_path;
    Headless h{1.0};
};

TEST_F(File_Dialogs, EachOpensWithItsTitleStartFolderAndFilters) {
    const std::string folder = tmp.file("");
    const auto project_settings = [&] { main::ui_project_settings(h.ui); };
    const auto preferences = [&] { main::ui_preferences(h.ui); };
    // The dialog is expected to split this path into the folder "templates/" and the name
    // "base.fumo". Only the folder is created; the file itself does not exist.
    main::config.template_project = tmp.file("templates/base.fumo");
    std::filesystem::create_directories(tmp.file("templates"));
    std::string extensions;
    {
        // Sorted because the comparison is sensitive to order: the dialog must list the extensions
        // alphabetically, whatever order the registry gives them in.
        std::vector<std::string> all;
        for (std::string_view e : graph::get_all_importable_file_extensions(&registry)) all.emplace_back(e);
        std::sort(all.begin(), all.end());
        for (const std::string &e : all) extensions += e + ",";
    }
    using T = kui::Lookup_Item_Type;
    // An expected entry with no filters marks the import case, which is checked against the
    // registry's extensions instead.
    struct Case {
        const char *what;
        std::function<void()> open;
        Shown_Dialog expected;
    } cases[] = {
        {"Project Settings: Save Read-Only Copy",
         [&] {
             open_window("Project Settings", 0);
             click(project_settings, T::Text, "Save Read-Only Copy");
         },
         {"save", "Save Project File", folder, "smoke.fumo", {{"Project Files", {"fumo"}}}}},
        {"Project Settings: Auto-Favorite, Load",
         [&] {
             open_window("Project Settings", 0);
             click(project_settings, T::Text, "Load");
         },
         {"open", "Open Fumoraxy Project", folder, "smoke.fumo", {{"Project Files", {"fumo"}}}}},
        {"Project Settings: Export changed parameters to CSV",
         [&] {
             open_window("Project Settings", 0);
             click(project_settings, T::Text, "Export");
         },
         {"save", "Save CSV File", "", "", {{"CSV Files", {"csv"}}}}},
        {"Project Settings: Thumbnail, Import File",
         [&] {
             open_window("Project Settings", 3);
             click(project_settings, T::Text, "Import");
         },
         {"open", "Open Thumbnail", ".", "", {{"PNG Files", {"png"}}}}},
        {"Preferences: Template Project",
         [&] {
             // The search text narrows the window to the template setting, since click takes the
             // first "open_finder" icon it finds. It is cleared afterwards so that it does not
             // filter later drawings.
             main::preferences_search_text = "Template";
             open_window("Preferences", 0);
             click(preferences, T::Icon, "open_finder");
             main::preferences_search_text.clear();
         },
         {"open", "Set Template Project...", tmp.file("templates/"), "base.fumo", {{"Fumoraxy Project", {"fumo"}}}}},
        {"import-file", [&] { main::import_file_command(h.ui, &fs, main::current_project); },
         {"open", "Select File To Import", "", "", {}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        shown.clear();
        c.open();
        // Exactly one dialog per action: a click spans three frames, and a second opening in any
        // of them would show up here. It is an assertion because the first record is read next.
        ASSERT_EQ(shown.size(), 1u);
        const Shown_Dialog &d = shown[0];
        EXPECT_EQ(d.kind, c.expected.kind);
        EXPECT_EQ(d.title, c.expected.title);
        EXPECT_EQ(d.folder, c.expected.folder);
        EXPECT_EQ(d.name, c.expected.name);
        if (c.expected.filters.empty()) {
            // Every extension some node type imports, under one filter.
            EXPECT_EQ(filters_text(d.filters), "Asset:" + extensions + ";");
            // Guards against an empty match: with no importable extensions at all, both sides
            // above would be equal and prove nothing.
            EXPECT_NE(extensions.find("obj,"), std::string::npos) << extensions;
        } else {
            EXPECT_EQ(filters_text(d.filters), filters_text(c.expected.filters));
        }
        // Cancelled: the open project is as it was.
        EXPECT_EQ(main::current_project->path, project_path);
        EXPECT_FALSE(main::current_project->settings.read_only);
    }
    // The configuration is global and outlives this test.
    main::config.template_project.clear();
}

// The window's "Save Read-Only Copy" writes a read-only file and leaves the open project as it
// was: writable, at its own path, off the recent list.
TEST_F(File_Dialogs, ReadOnlyCopyLeavesTheOpenProjectAsItWas) {
    open_window("Project Settings", 0);
    // Emptied after SetUp has opened the project, so that an entry found at the end can only come
    // from saving the copy.
    main::recent_projects.clear();
    // A path that is not empty makes the scripted dialog report a choice instead of a cancel.
    answer = tmp.file("copy.fumo");
    click([&] { main::ui_project_settings(h.ui); }, kui::Lookup_Item_Type::Text, "Save Read-Only Copy");
    ASSERT_EQ(shown.size(), 1u);
    main::Project *copy = nullptr;
    // The copy is read back from disk, so the read-only flag is proven to be in the file. The
    // loaded project belongs to the test, which deletes it below.
    ASSERT_EQ(main::load_project_from_file(&fs, answer, options, nullptr, &copy), serialize::Reader_Error::None);
    EXPECT_TRUE(copy->settings.read_only);
    main::delete_project(copy);
    EXPECT_FALSE(main::current_project->settings.read_only);
    EXPECT_EQ(main::current_project->path, project_path);
    EXPECT_TRUE(main::recent_projects.empty());
}

}  // namespace
