// The project commands: new, open, save, save as, increment and save, and the questions they
// ask through the dialog provider.
#include "project_fixture.h"

#include "kui/kui.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <thread>

namespace project_test {
namespace {

using main::Project;

class Project_Commands_Test : public Project_Fixture {
public:
    main::Project_Runtime rt;
    static inline std::string next_save_path;

    void SetUp() override {
        Project_Fixture::SetUp();
        rt.fs = &fs;
        rt.load = options;
        rt.choose_save_path = [](main::Project_Runtime *) { return next_save_path; };
        rt.choose_open_path = [](main::Project_Runtime *) { return next_save_path; };
        next_save_path.clear();
    }
    // A saved project file holding the given number of Simulation-free camera nodes.
    std::string write_project(const std::string &name, usize cameras, bool show_notes = false) {
        graph::Context *g = graph::new_context(&registry);
        for (usize i = 0; i < cameras; i++) graph::add_node(g, graph::new_node(&registry, graph::type_id<nodes::Node_Camera>()));
        Project *p = main::new_project_with_graph(g, false, undo::DEFAULT_MAX_ENTRIES);
        p->settings.show_notes_on_open = show_notes;
        const std::string path = tmp.file(name);
        EXPECT_TRUE(main::dump_project(&fs, p, path));
        main::delete_project(p);
        return path;
    }
    // Makes the current project differ from its saved state.
    void make_change() {
        graph::add_node(main::current_project->graph, graph::new_node(&registry, graph::type_id<nodes::Node_Camera>()));
        ASSERT_TRUE(undo::commit(&main::current_project->undo, main::current_project->graph));
        ASSERT_TRUE(main::has_unsaved_changes(main::current_project));
    }
    void answer_last_dialog(i64 button) {
        ASSERT_FALSE(dialogs.empty());
        const main::Dialog d = dialogs.back();
        ASSERT_NE(d.callback, nullptr) << d.title;
        d.callback(d.user, button);
    }
};

TEST_F(Project_Commands_Test, IncrementedNames) {
    std::filesystem::create_directories(tmp.file("shots"));
    std::filesystem::create_directories(tmp.file("shot1.2"));
    ASSERT_TRUE(fumo_test::write_native_file(tmp.file("shots/taken_2.fumo"), "x"));
    std::filesystem::create_directories(tmp.file("shots/dir_2.fumo"));  // a folder counts as taken
    struct Case {
        const char *from;
        const char *to;
    };
    const Case cases[] = {
        {"shots/fire.fumo", "shots/fire_2.fumo"},
        {"shots/taken.fumo", "shots/taken_3.fumo"},
        {"shots/dir.fumo", "shots/dir_3.fumo"},
        {"shots/fire_009.fumo", "shots/fire_010.fumo"},
        {"shots/fire_99.fumo", "shots/fire_100.fumo"},
        {"shots/fire.v2.fumo", "shots/fire.v3.fumo"},
        {"shots/7.fumo", "shots/8.fumo"},
        // The number is looked for in the file name only, never in a folder's name.
        {"shot1.2/fire", "shot1.2/fire_2"},
        {"shot1.2/fire3", "shot1.2/fire4"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(main::next_incremented_path(&fs, tmp.file(c.from)), tmp.file(c.to)) << c.from;
}

TEST_F(Project_Commands_Test, IncrementAndSaveWritesTheNextName) {
    const std::string path = write_project("fire_01.fumo", 1);
    ASSERT_TRUE(main::open_project_internal(&rt, path));
    ASSERT_TRUE(main::increment_and_save(&rt));
    EXPECT_TRUE(std::filesystem::exists(tmp.file("fire_02.fumo")));
    ASSERT_TRUE(main::increment_and_save(&rt));
    EXPECT_TRUE(std::filesystem::exists(tmp.file("fire_03.fumo")));
    EXPECT_EQ(main::current_project->path, tmp.file("fire_03.fumo"));
    EXPECT_EQ(main::recent_projects.back(), tmp.file("fire_03.fumo"));
}

TEST_F(Project_Commands_Test, NewProjects) {
    main::new_project(&rt, false);
    ASSERT_NE(main::current_project, nullptr);
    EXPECT_TRUE(main::current_project->graph->nodes.empty());
    const u64 first_id = main::current_project->graph->id;
    EXPECT_NE(first_id, 0u);
    EXPECT_FALSE(rt.show_home_screen);
    // The graph panel fits a new project's view when it first shows it, however many frames
    // later (after the home screen): no centring command, which would lapse by then.
    EXPECT_TRUE(main::current_project->fit_graph_view);
    EXPECT_EQ(rt.performed_commands, (std::vector<std::string>{"hard-reset"}));
    // With the toolkit given, they are performed on it for the graph panel and the main
    // window's handlers to take.
    kui::Context *ui = kui::create_context();
    rt.ui = ui;
    rt.performed_commands.clear();
    main::new_project(&rt, false);
    EXPECT_FALSE(kui::take_command(ui, "center-graph"));
    EXPECT_TRUE(kui::take_command(ui, "hard-reset"));
    EXPECT_TRUE(rt.performed_commands.empty());
    rt.ui = nullptr;
    kui::destroy_context(ui);
    main::new_project(&rt, false);
    EXPECT_NE(main::current_project->graph->id, first_id);

    // A saved project opened keeps its view centred, also right after a new project (as at
    // start-up with a project argument).
    rt.performed_commands.clear();
    ASSERT_TRUE(main::open_project_internal(&rt, write_project("saved.fumo", 2)));
    EXPECT_FALSE(main::current_project->fit_graph_view);
    EXPECT_EQ(rt.performed_commands, (std::vector<std::string>{"center-graph", "hard-reset"}));

    main::new_project(&rt, true);
    EXPECT_EQ(main::current_project->graph->nodes.size(), 18u);
    EXPECT_TRUE(main::current_project->path.empty());
    EXPECT_TRUE(main::current_project->fit_graph_view);
    EXPECT_TRUE(dialogs.empty());

    // A template that does not load: the dialog, then the default project.
    rt.template_project = tmp.file("missing.fumo");
    main::new_project(&rt, true);
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].title, "Template Project");
    EXPECT_EQ(dialogs[0].heading, "The template project could not be loaded.");
    // The window points at the preferences; the command line, which has none, at the entry.
    EXPECT_EQ(dialogs[0].message, "The template project path can be changed in the preferences.");
    EXPECT_EQ(dialogs[0].console_message,
              "'" + rt.template_project + "' (the template_project entry of config.ini): the file does not exist");
    EXPECT_EQ(main::current_project->graph->nodes.size(), 18u);

    // A template that loads replaces both.
    rt.template_project = write_project("template.fumo", 2);
    main::new_project(&rt, true);
    EXPECT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(main::current_project->graph->nodes.size(), 2u);
    EXPECT_TRUE(main::current_project->fit_graph_view);
    EXPECT_TRUE(main::current_project->path.empty());
}

// Parameters changed since a file become favourites; the comparison leaves the open project's
// variation settings alone, and a file that does not load is reported.
TEST_F(Project_Commands_Test, FavouritesChangedAgainstAFile) {
    main::new_project(&rt, true);
    variation_exporter::state.config.total_variations = 8;
    const std::string path = tmp.file("saved.fumo");
    ASSERT_TRUE(main::dump_project(&fs, main::current_project, path));
    variation_exporter::state.config.total_variations = 3;

    graph::Node *simulation = nullptr;
    for (graph::Node *n : main::current_project->graph->nodes)
        if (graph::node_is<nodes::Node_Simulation>(n)) simulation = n;
    ASSERT_NE(simulation, nullptr);
    graph::node_cast<nodes::Node_Simulation>(simulation)->timestep += 7;
    const i64 timestep = simulation->info->parameter_name_map.at("timestep");

    main::favorite_parameters_changed_in_file(&rt, path);
    EXPECT_TRUE(dialogs.empty());
    EXPECT_EQ(variation_exporter::state.config.total_variations, 3);
    for (graph::Node *n : main::current_project->graph->nodes) {
        std::vector<i64> favourites;
        for (const auto &[index, on] : n->parameter_favorites)
            if (on) favourites.push_back(index);
        if (n == simulation)
            EXPECT_EQ(favourites, std::vector<i64>{timestep});
        else
            EXPECT_TRUE(favourites.empty()) << n->info->label;
    }

    main::favorite_parameters_changed_in_file(&rt, tmp.file("missing.fumo"));
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].title, "Project Error");
    EXPECT_EQ(dialogs[0].heading, "Failed to load the project");
    EXPECT_EQ(dialogs[0].message, "the file does not exist");
    EXPECT_EQ(variation_exporter::state.config.total_variations, 3);
}

TEST_F(Project_Commands_Test, OpeningFiles) {
    main::new_project(&rt, false);
    const std::string path = write_project("notes.fumo", 3, true);
    ASSERT_TRUE(main::open_project(&rt, path));
    EXPECT_EQ(main::current_project->graph->nodes.size(), 3u);
    EXPECT_EQ(main::current_project->path, path);
    EXPECT_EQ(rt.window_open_request, "Project Notes");
    EXPECT_EQ(main::last_directories[usize(main::Last_Directory_Type::Project)], tmp.path.string() + "/");
    ASSERT_TRUE(main::open_project(&rt, path));
    EXPECT_EQ(std::count(main::recent_projects.begin(), main::recent_projects.end(), path), 1);

    // A file that is no project: the current project stays.
    ASSERT_TRUE(fumo_test::write_native_file(tmp.file("bad.fumo"), std::string(64, 'x')));
    Project *before = main::current_project;
    EXPECT_FALSE(main::open_project(&rt, tmp.file("bad.fumo")));
    EXPECT_EQ(main::current_project, before);
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].title, "Project Load Error");
    EXPECT_EQ(dialogs[0].heading, "Unable to load the project");
    EXPECT_EQ(dialogs[0].message,
              "The project \"" + tmp.file("bad.fumo") + "\" was unable to load.\n\nError: not a project file (wrong magic)");
    EXPECT_FALSE(logs_containing("Failed to load project").empty());

    // One flipped bit in the header (the node count's high bit, which the hash does not cover):
    // refused by the header's check value, not opened as an empty project; the file stays.
    std::string flipped = fumo_test::read_native_file(path);
    flipped[offsetof(serialize::File_Header, nodes) + 7] ^= char(0x80);
    ASSERT_TRUE(fumo_test::write_native_file(tmp.file("flipped.fumo"), flipped));
    EXPECT_FALSE(main::open_project(&rt, tmp.file("flipped.fumo")));
    EXPECT_EQ(main::current_project, before);
    ASSERT_EQ(dialogs.size(), 2u);
    EXPECT_EQ(dialogs[1].title, "Project Load Error");
    EXPECT_EQ(dialogs[1].message, "The project \"" + tmp.file("flipped.fumo") +
                                      "\" was unable to load.\n\nError: the project's header does not match its "
                                      "check value: the file is damaged");
    EXPECT_EQ(std::count(main::recent_projects.begin(), main::recent_projects.end(), tmp.file("flipped.fumo")), 0);
    EXPECT_EQ(fumo_test::read_native_file(tmp.file("flipped.fumo")), flipped);
}

// Every way a file fails to load says why in words, in the one dialog for it: what the reader
// found, and for a path with nothing there that there is no file. A version above this
// program's (a newer file, or a damaged field) is no earlier version: no offer to start one.
TEST_F(Project_Commands_Test, LoadFailuresSayWhyInWords) {
    main::new_project(&rt, false);
    const std::string good = fumo_test::read_native_file(write_project("good.fumo", 1));
    // The header as a program that wrote it so would have it: with its check value made anew
    // (a file changed by anything else is refused by that value, last case).
    const auto edited = [&](auto &&edit, bool recheck = true) {
        std::string bytes = good;
        serialize::File_Header h;
        std::memcpy(&h, bytes.data(), sizeof h);
        edit(&h, &bytes);
        if (recheck) {
            h.check = 0;
            std::memcpy(bytes.data(), &h, sizeof h);
            h.check = serialize::header_check(std::span(reinterpret_cast<const core::u8 *>(bytes.data()), 128));
        }
        std::memcpy(bytes.data(), &h, sizeof h);
        return bytes;
    };
    struct Case {
        const char *name;
        std::optional<std::string> bytes;  // none: no file at the path
        const char *reason;
    } cases[] = {
        {"moved away.fumo", std::nullopt, "the file does not exist"},
        {"cut.fumo", good.substr(0, good.size() / 2), "the project data is cut short"},
        {"hash.fumo", edited([](serialize::File_Header *, std::string *b) { b->back() ^= 1; }),
         "the project data is damaged (hash mismatch)"},
        {"newer.fumo", edited([](serialize::File_Header *h, std::string *) { h->version = 2; }),
         "the project was made with a newer version of Fumoraxy, or its version field is damaged"},
        {"flipped version.fumo", edited([](serialize::File_Header *h, std::string *) { h->version ^= 1u << 20; }),
         "the project was made with a newer version of Fumoraxy, or its version field is damaged"},
        {"no header size.fumo", edited([](serialize::File_Header *h, std::string *) { h->header_size = 0, h->hash = 0; }),
         "the project's header is damaged"},
        {"flipped bit.fumo",
         edited([](serialize::File_Header *h, std::string *) { h->version ^= 1u << 20; }, false),
         "the project's header does not match its check value: the file is damaged"},
    };
    Project *before = main::current_project;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = tmp.file(c.name);
        if (c.bytes) {
            ASSERT_TRUE(fumo_test::write_native_file(path, *c.bytes));
        }
        dialogs.clear();
        EXPECT_FALSE(main::open_project_internal(&rt, path));
        EXPECT_EQ(main::current_project, before);
        ASSERT_EQ(dialogs.size(), 1u);
        EXPECT_EQ(dialogs[0].title, "Project Load Error");
        EXPECT_EQ(dialogs[0].heading, "Unable to load the project");
        EXPECT_EQ(dialogs[0].message, "The project \"" + path + "\" was unable to load.\n\nError: " + c.reason);
        EXPECT_EQ(dialogs[0].buttons, (std::vector<std::string>{"Okay"}));
        EXPECT_FALSE(logs_containing(core::format("Failed to load project %v -- %v", path, c.reason)).empty());
    }
}

// A file of the earlier major version: "Browse" without a known program, "Launch" with one;
// the program is started directly, and the application quits only when it started.
TEST_F(Project_Commands_Test, EarlierVersionFiles) {
    main::new_project(&rt, false);
    std::string old_file = fumo_test::read_native_file(write_project("old.fumo", 1));
    serialize::File_Header h;
    std::memcpy(&h, old_file.data(), sizeof h);
    h.version = 0x00000600;  // the bytes 00 06 00 00: release 0.6
    h.check = 0;             // written before headers had a check value
    std::memcpy(old_file.data(), &h, sizeof h);
    const std::string old_path = tmp.file("old.fumo");
    ASSERT_TRUE(fumo_test::write_native_file(old_path, old_file));

    EXPECT_FALSE(main::open_project_internal(&rt, old_path));
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].buttons, (std::vector<std::string>{"Dismiss", "Browse"}));

    // A program path that is a plain file: an error, no quit.
    ASSERT_TRUE(fumo_test::write_native_file(tmp.file("not_a_program"), "data"));
    rt.old_fumoraxy_path = tmp.file("not_a_program");
    EXPECT_FALSE(main::open_project_internal(&rt, old_path));
    EXPECT_EQ(dialogs.back().buttons, (std::vector<std::string>{"Dismiss", "Launch"}));
    answer_last_dialog(0);
    EXPECT_FALSE(rt.quit);
    answer_last_dialog(1);
    EXPECT_FALSE(rt.quit);
    EXPECT_EQ(dialogs.back().heading, "The earlier version of Fumoraxy could not be started.");

    // A real program gets the project path as its one argument, unquoted and unsplit.
    const std::string marker = tmp.file("started with");
    const std::string program = tmp.file("old fumoraxy");
    ASSERT_TRUE(fumo_test::write_native_file(program, "#!/bin/sh\nprintf '%s' \"$1\" > '" + marker + "'\n"));
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    rt.old_fumoraxy_path = program;
    EXPECT_FALSE(main::open_project_internal(&rt, old_path));
    answer_last_dialog(1);
    EXPECT_TRUE(rt.quit);
    for (int i = 0; i < 200 && fumo_test::read_native_file(marker).empty(); i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(fumo_test::read_native_file(marker), old_path);
}

TEST_F(Project_Commands_Test, SavingAndItsFailure) {
    main::new_project(&rt, false);
    make_change();
    const std::string path = tmp.file("saved.fumo");
    ASSERT_TRUE(main::save_project_internal(&rt, path, true));
    EXPECT_FALSE(main::has_unsaved_changes(main::current_project));
    EXPECT_EQ(main::current_project->path, path);
    EXPECT_EQ(main::recent_projects.back(), path);

    make_change();
    const std::string bad = tmp.file("no/such/folder/x.fumo");
    EXPECT_FALSE(main::save_project_internal(&rt, bad, true));
    EXPECT_TRUE(main::has_unsaved_changes(main::current_project));
    EXPECT_EQ(main::current_project->path, path);
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].title, "Could not save project");
    // The box says why: here the write's own words.
    const std::string said = "The project was unable to save to '" + bad + "'.\n\nError: Could not write " + bad + ": ";
    EXPECT_EQ(dialogs[0].message.substr(0, said.size()), said);
    EXPECT_GT(dialogs[0].message.size(), said.size());

    // A process asked to end gives the save up: the file stays as it was and the work unsaved,
    // for the end's recovery file, and no box waits for a user who is not there.
    const std::string before = fumo_test::read_native_file(path);
    kio::set_stop_check(&fs, [] { return true; });
    EXPECT_FALSE(main::save_project_internal(&rt, path, true));
    kio::set_stop_check(&fs, nullptr);
    EXPECT_TRUE(fumo_test::read_native_file(path) == before);
    EXPECT_TRUE(fumo_test::temp_files_beside(path).empty());
    EXPECT_TRUE(main::has_unsaved_changes(main::current_project));
    EXPECT_EQ(dialogs.size(), 1u);

    // "project-save" writes even without changes.
    std::filesystem::remove(path);
    ASSERT_TRUE(main::run_project_command(&rt, "project-save"));
    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_FALSE(main::run_project_command(&rt, "project-bogus"));
}

TEST_F(Project_Commands_Test, ReadOnlyProjects) {
    const std::string path = write_project("locked.fumo", 1);
    ASSERT_TRUE(main::open_project_internal(&rt, path));
    main::current_project->settings.read_only = true;
    const std::string before = fumo_test::read_native_file(path);
    rt.performed_commands.clear();
    ASSERT_TRUE(main::run_project_command(&rt, "project-save"));
    EXPECT_EQ(fumo_test::read_native_file(path), before);
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].heading, "This project was set to read-only to prevent accidental overwrite");
    answer_last_dialog(0);
    EXPECT_EQ(rt.performed_commands, (std::vector<std::string>{"project-save-as"}));

    // Save As: cancelled or saved elsewhere, the open project stays read-only; the copy is not.
    next_save_path.clear();
    EXPECT_FALSE(main::save_project_as(&rt));
    EXPECT_TRUE(main::current_project->settings.read_only);
    next_save_path = tmp.file("copy.fumo");
    ASSERT_TRUE(main::save_project_as(&rt));
    EXPECT_TRUE(main::current_project->settings.read_only);
    Project *copy = nullptr;
    ASSERT_EQ(main::load_project_from_file(&fs, next_save_path, options, nullptr, &copy), serialize::Reader_Error::None);
    EXPECT_FALSE(copy->settings.read_only);
    main::delete_project(copy);
}

// A dialog provider that records what each dialog was shown with and answers from a script.
struct Scripted_Dialog {
    std::string kind, title, folder, name, filter;
    std::string answer;  // empty: cancelled
};
Scripted_Dialog scripted;

bool scripted_file(const char *kind, std::string_view title, std::string_view folder, std::string_view name,
                   std::span<const kio::File_Filter> filters, std::string *path) {
    scripted.kind = kind, scripted.title = title, scripted.folder = folder, scripted.name = name;
    scripted.filter.clear();
    for (const kio::File_Filter &f : filters) {
        scripted.filter += f.name + ":";
        for (const std::string &e : f.spec) scripted.filter += e;
    }
    *path = scripted.answer;
    return !scripted.answer.empty();
}

TEST_F(Project_Commands_Test, ProjectFileDialogsStartBesideTheOpenProject) {
    kio::Dialog_Provider provider{.name = "scripted",
                                  .open_file = [](void *, std::string_view t, std::string_view f, std::string_view n,
                                                  std::span<const kio::File_Filter> fl,
                                                  std::string *p) { return scripted_file("open", t, f, n, fl, p); },
                                  .save_file = [](void *, std::string_view t, std::string_view f, std::string_view n,
                                                  std::span<const kio::File_Filter> fl,
                                                  std::string *p) { return scripted_file("save", t, f, n, fl, p); }};
    kts::lock(&fs.mount_mutex);
    ASSERT_TRUE(kio::register_dialog_unlocked(&fs, provider, nullptr));
    kts::unlock(&fs.mount_mutex);
    ASSERT_TRUE(kio::select_dialog_provider(&fs, "scripted"));
    rt.choose_save_path = nullptr;
    rt.choose_open_path = nullptr;
    const std::string native_dir = tmp.file("");

    // A new project: the last project folder, or the program's folder before there is one.
    main::new_project(&rt, false);
    main::last_directories[usize(main::Last_Directory_Type::Project)].clear();
    EXPECT_EQ(main::project_dialog_start().folder, "exe://");
    EXPECT_EQ(main::project_dialog_start().file_name, "");
    main::last_directories[usize(main::Last_Directory_Type::Project)] = native_dir;
    std::string chosen;
    scripted.answer.clear();
    EXPECT_FALSE(main::open_project_file_dialog(&rt, &chosen));
    EXPECT_EQ(scripted.kind, "open");
    EXPECT_EQ(scripted.title, "Open Fumoraxy Project");
    EXPECT_EQ(scripted.filter, "Project Files:fumo");
    EXPECT_EQ(scripted.name, "");

    // A saved project: its own folder and name, in both dialogs.
    const std::string path = write_project("smoke.fumo", 1);
    ASSERT_TRUE(main::open_project_internal(&rt, path));
    const main::Project_Dialog_Start start = main::project_dialog_start();
    EXPECT_EQ(start.folder + start.file_name, path);
    EXPECT_EQ(start.file_name, "smoke.fumo");
    scripted.answer = path;
    ASSERT_TRUE(main::open_project_file_dialog(&rt, &chosen));
    EXPECT_EQ(chosen, path);
    EXPECT_EQ(scripted.name, "smoke.fumo");

    // The read-only copy: the file is read-only, the open project keeps its path, its flag and
    // stays off the recent list. A cancelled one changes nothing either.
    main::recent_projects.clear();
    scripted.answer = tmp.file("copy.fumo");
    ASSERT_TRUE(main::save_project_as(&rt, true, false));
    EXPECT_EQ(scripted.kind, "save");
    EXPECT_EQ(scripted.title, "Save Project File");
    EXPECT_EQ(scripted.name, "smoke.fumo");
    EXPECT_EQ(scripted.filter, "Project Files:fumo");
    EXPECT_EQ(main::current_project->path, path);
    EXPECT_FALSE(main::current_project->settings.read_only);
    EXPECT_TRUE(main::recent_projects.empty());
    Project *copy = nullptr;
    ASSERT_EQ(main::load_project_from_file(&fs, scripted.answer, options, nullptr, &copy), serialize::Reader_Error::None);
    EXPECT_TRUE(copy->settings.read_only);
    main::delete_project(copy);
    main::current_project->settings.read_only = true;
    scripted.answer.clear();
    EXPECT_FALSE(main::save_project_as(&rt, false, true));
    EXPECT_TRUE(main::current_project->settings.read_only);
    main::current_project->settings.read_only = false;
}

TEST_F(Project_Commands_Test, UnsavedChangesPrompt) {
    const std::string other = write_project("other.fumo", 4);
    main::new_project(&rt, false);
    make_change();

    // Cancel: nothing happens.
    EXPECT_FALSE(main::open_project(&rt, other));
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].buttons, (std::vector<std::string>{"Save", "Cancel", "Don't Save"}));
    answer_last_dialog(1);
    EXPECT_EQ(main::current_project->graph->nodes.size(), 1u);

    // Save on a read-only project: the read-only dialog, and the open does not happen.
    main::current_project->settings.read_only = true;
    EXPECT_FALSE(main::open_project(&rt, other));
    answer_last_dialog(0);
    EXPECT_EQ(dialogs.back().title, "Save Project");
    EXPECT_EQ(dialogs.back().buttons, (std::vector<std::string>{"Save Copy", "Dismiss"}));
    EXPECT_EQ(main::current_project->graph->nodes.size(), 1u);
    main::current_project->settings.read_only = false;

    // Save a project never saved: save as, then the open.
    next_save_path = tmp.file("first.fumo");
    EXPECT_FALSE(main::open_project(&rt, other));
    answer_last_dialog(0);
    EXPECT_TRUE(std::filesystem::exists(tmp.file("first.fumo")));
    EXPECT_EQ(main::current_project->graph->nodes.size(), 4u);

    // Don't Save: "project-new" goes ahead without writing.
    make_change();
    ASSERT_TRUE(main::run_project_command(&rt, "project-new"));
    EXPECT_EQ(main::current_project->graph->nodes.size(), 5u);
    answer_last_dialog(2);
    EXPECT_EQ(main::current_project->graph->nodes.size(), 18u);
}

// An edit the frame has not taken a snapshot of yet (input had not settled) is still an unsaved
// change: opening or starting a project asks, and Cancel keeps the edit. Without input since
// the last snapshot a changed graph is no edit (a command-line export evaluates the graph and
// must not stop at a question).
TEST_F(Project_Commands_Test, AnEditWithoutItsSnapshotStillAsks) {
    const std::string other = write_project("other.fumo", 4);
    main::new_project(&rt, false);
    ASSERT_TRUE(main::open_project(&rt, other));
    ASSERT_FALSE(main::check_unsaved_changes(main::current_project));
    graph::add_node(main::current_project->graph, graph::new_node(&registry, graph::type_id<nodes::Node_Camera>()));
    EXPECT_FALSE(main::check_unsaved_changes(main::current_project));
    main::current_project->undo.last_input_time = main::current_project->undo.last_commit_time + 1;
    for (std::string_view command : {"open", "project-new"}) {
        SCOPED_TRACE(command);
        graph::add_node(main::current_project->graph, graph::new_node(&registry, graph::type_id<nodes::Node_Camera>()));
        const usize nodes = main::current_project->graph->nodes.size();
        const usize asked = dialogs.size();
        if (command == "open")
            EXPECT_FALSE(main::open_project(&rt, other));
        else
            (void)main::run_project_command(&rt, command);
        ASSERT_EQ(dialogs.size(), asked + 1);
        EXPECT_EQ(dialogs.back().buttons, (std::vector<std::string>{"Save", "Cancel", "Don't Save"}));
        answer_last_dialog(1);
        EXPECT_EQ(main::current_project->graph->nodes.size(), nodes);
    }
}

// While the frame's views hold the current project, an answer or a command that replaces it
// (New, Open by name or through the dialog, after "Save" or "Don't Save", and a project with
// nothing to ask about) leaves the old project and its graph whole, and nothing of the new one's
// start runs, until the frame's end applies the replacement. The graph a variation run puts
// back waits the same way. A second replacement in one frame stands instead of the first (the
// first is freed: the leak check sees one kept).
TEST_F(Project_Commands_Test, AReplacementWaitsUntilTheViewsAreDone) {
    const std::string saved = write_project("saved.fumo", 3);
    const std::string other = write_project("other.fumo", 4);
    next_save_path = other;
    const auto nodes_in = [&](const std::string &path) {
        Project *p = nullptr;
        EXPECT_EQ(main::load_project_from_file(&fs, path, options, nullptr, &p), serialize::Reader_Error::None);
        const usize n = p ? p->graph->nodes.size() : 0;
        main::delete_project(p);
        return n;
    };
    struct Case {
        const char *name;
        bool edited;
        i64 answer;  // the unsaved-changes prompt's button; unused without an edit
        std::function<void(main::Project_Runtime *)> replace;
        usize nodes;  // of the project current at the frame's end
    };
    const Case cases[] = {
        {"new, don't save", true, 2, [](main::Project_Runtime *r) { (void)main::run_project_command(r, "project-new"); }, 18},
        {"new, save", true, 0, [](main::Project_Runtime *r) { (void)main::run_project_command(r, "project-new"); }, 18},
        {"open dialog, don't save", true, 2, [](main::Project_Runtime *r) { (void)main::run_project_command(r, "project-open"); }, 4},
        {"open dialog, save", true, 0, [](main::Project_Runtime *r) { (void)main::run_project_command(r, "project-open"); }, 4},
        {"open by name, don't save", true, 2, [&](main::Project_Runtime *r) { (void)main::open_project(r, other); }, 4},
        {"open by name, unedited", false, 0, [&](main::Project_Runtime *r) { (void)main::open_project(r, other); }, 4},
        {"new, unedited", false, 0, [](main::Project_Runtime *r) { (void)main::run_project_command(r, "project-new"); }, 18},
        {"two in one frame", false, 0,
         [&](main::Project_Runtime *r) {
             (void)main::run_project_command(r, "project-new");
             (void)main::open_project_internal(r, other);
         },
         4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(main::open_project_internal(&rt, saved));
        if (c.edited) make_change();
        Project *held = main::current_project;
        const usize held_nodes = held->graph->nodes.size();
        rt.performed_commands.clear();
        rt.views_hold_project = true;
        const usize asked = dialogs.size();
        c.replace(&rt);
        if (c.edited) {
            ASSERT_EQ(dialogs.size(), asked + 1);
            answer_last_dialog(c.answer);
            // "Save" wrote the edit before the project went.
            if (c.answer == 0) {
                EXPECT_EQ(nodes_in(saved), held_nodes);
            }
        }
        // The views of the frame go on reading the project they began with.
        EXPECT_EQ(main::current_project, held);
        EXPECT_EQ(held->graph->nodes.size(), held_nodes);
        EXPECT_TRUE(rt.performed_commands.empty());
        main::apply_project_replacement(&rt);
        EXPECT_FALSE(rt.views_hold_project);
        ASSERT_NE(main::current_project, nullptr);
        EXPECT_EQ(main::current_project->graph->nodes.size(), c.nodes);
        EXPECT_FALSE(main::has_unsaved_changes(main::current_project));
        ASSERT_FALSE(rt.performed_commands.empty());
        EXPECT_EQ(rt.performed_commands.back(), "hard-reset");
    }
    // A graph put back while the views hold the project: the old graph stays until the end.
    graph::Context *before = main::current_project->graph;
    const usize before_nodes = before->nodes.size();
    rt.views_hold_project = true;
    main::replace_project_graph(&rt, graph::new_context(&registry));
    EXPECT_EQ(main::current_project->graph, before);
    EXPECT_EQ(before->nodes.size(), before_nodes);
    main::apply_project_replacement(&rt);
    EXPECT_TRUE(main::current_project->graph->nodes.empty());
    // Without views holding it (start-up, a command-line run) a replacement is at once.
    ASSERT_TRUE(main::open_project_internal(&rt, saved));
    EXPECT_EQ(main::current_project->path, saved);
}

// While an export runs, or a variation run goes on between its exports, nothing replaces the
// project or its graph, by any path: the export writes from the nodes it listed. Nor while the
// shell's step reads them (a UI frame run from inside it by the simulator's yield). What the user
// asked for (a dropped file, a recent project, a palette entry, a home tile or a notes link by
// name; a template tile; New and Open by command) waits, said in the log, with no question
// asked under the progress window, and is made by make_held_request once the hold ends, asking
// then about unsaved changes; the latest request stands. A replacement made for another reason
// (the recovery answer, start-up, the answer to a question asked before the export, the graph
// a variation run puts back) waits as for the frame's views and is applied after the hold.
TEST_F(Project_Commands_Test, NothingReplacesTheProjectWhileAnExportHoldsIt) {
    const std::string saved = write_project("saved.fumo", 3);
    const std::string other = write_project("other.fumo", 4);
    next_save_path = other;
    main::Export_State exporting;
    rt.export_state = &exporting;
    enum class Hold { Export, Variation_Run, Step };
    struct Path {
        const char *name;
        std::function<void(main::Project_Runtime *)> replace;
        main::Held_Request_Kind held;  // None: no request is kept, the replacement itself waits
        usize nodes;                   // of the project current after the hold (0: an empty graph)
    };
    graph::Registry *registry_ptr = &registry;
    const Path paths[] = {
        {"open by name (drop, recent, palette, home tile, notes link)",
         [&](main::Project_Runtime *r) { EXPECT_EQ(main::open_project(r, other), nullptr); },
         main::Held_Request_Kind::Open_Path, 4},
        {"template tile", [&](main::Project_Runtime *r) { EXPECT_EQ(main::open_project_untitled(r, other), nullptr); },
         main::Held_Request_Kind::Open_Untitled, 4},
        {"project-open", [](main::Project_Runtime *r) { EXPECT_TRUE(main::run_project_command(r, "project-open")); },
         main::Held_Request_Kind::Open_Chosen, 4},
        {"project-new", [](main::Project_Runtime *r) { EXPECT_TRUE(main::run_project_command(r, "project-new")); },
         main::Held_Request_Kind::New, 18},
        {"recovery answer", [&](main::Project_Runtime *r) { EXPECT_NE(main::open_project_internal(r, other), nullptr); },
         main::Held_Request_Kind::None, 4},
        {"new project at start-up", [](main::Project_Runtime *r) { (void)main::new_project(r, true); },
         main::Held_Request_Kind::None, 18},
        {"graph put back by a variation run",
         [=](main::Project_Runtime *r) { main::replace_project_graph(r, graph::new_context(registry_ptr)); },
         main::Held_Request_Kind::None, 0},
    };
    for (const Hold hold : {Hold::Export, Hold::Variation_Run, Hold::Step}) {
        const char *const hold_name = hold == Hold::Export ? ", export" : hold == Hold::Step ? ", step" : ", variation run";
        const std::string_view when = hold == Hold::Step ? "once the simulation step has ended" : "when the export has ended";
        for (const bool edited : {false, true}) {
            for (const Path &path : paths) {
                SCOPED_TRACE(::testing::Message() << path.name << hold_name << (edited ? ", edited" : ""));
                ASSERT_TRUE(main::open_project_internal(&rt, saved));
                if (edited) make_change();
                Project *held = main::current_project;
                graph::Context *held_graph = held->graph;
                const usize held_nodes = held_graph->nodes.size();
                if (hold == Hold::Export) exporting.exporting = true;
                else if (hold == Hold::Step) rt.step_holds_project = true;
                else variation_exporter::state.running = true;
                EXPECT_NE(main::project_hold(&rt), main::Project_Hold::None);
                const usize asked = dialogs.size();
                const usize said = logs_containing(when).size();
                rt.performed_commands.clear();
                // A frame: the views hold the project, the path replaces it, the frame ends.
                rt.views_hold_project = true;
                path.replace(&rt);
                main::apply_project_replacement(&rt);
                EXPECT_FALSE(main::make_held_request(&rt));
                main::apply_project_replacement(&rt);
                EXPECT_EQ(main::current_project, held);
                EXPECT_EQ(held->graph, held_graph);
                EXPECT_EQ(held_graph->nodes.size(), held_nodes);
                EXPECT_EQ(dialogs.size(), asked) << "a question under the progress window";
                EXPECT_TRUE(rt.performed_commands.empty());
                EXPECT_EQ(rt.held_request.kind, path.held);
                EXPECT_EQ(logs_containing(when).size(), said + 1);
                // The hold ends.
                exporting.exporting = false;
                variation_exporter::state.running = false;
                rt.step_holds_project = false;
                EXPECT_EQ(main::project_hold(&rt), main::Project_Hold::None);
                rt.views_hold_project = true;
                EXPECT_EQ(main::make_held_request(&rt), path.held != main::Held_Request_Kind::None);
                EXPECT_EQ(rt.held_request.kind, main::Held_Request_Kind::None);
                if (edited && path.held != main::Held_Request_Kind::None) {
                    // Asked now, with nothing over the question; "Don't Save" goes ahead.
                    ASSERT_EQ(dialogs.size(), asked + 1);
                    EXPECT_EQ(dialogs.back().buttons, (std::vector<std::string>{"Save", "Cancel", "Don't Save"}));
                    answer_last_dialog(2);
                }
                main::apply_project_replacement(&rt);
                ASSERT_NE(main::current_project, nullptr);
                EXPECT_EQ(main::current_project->graph->nodes.size(), path.nodes);
            }
        }
    }
    // A question asked before the export and answered during it: the open it leads to waits.
    ASSERT_TRUE(main::open_project_internal(&rt, saved));
    make_change();
    EXPECT_EQ(main::open_project(&rt, other), nullptr);
    exporting.exporting = true;
    answer_last_dialog(2);
    main::apply_project_replacement(&rt);
    EXPECT_EQ(main::current_project->path, saved);
    exporting.exporting = false;
    main::apply_project_replacement(&rt);
    EXPECT_EQ(main::current_project->path, other);
    // Two requests during one export: the later stands.
    const std::string third = write_project("third.fumo", 2);
    exporting.exporting = true;
    (void)main::open_project(&rt, third);
    (void)main::open_project(&rt, saved);
    EXPECT_EQ(rt.held_request.path, saved);
    exporting.exporting = false;
    EXPECT_TRUE(main::make_held_request(&rt));
    EXPECT_EQ(main::current_project->path, saved);
    // What waits when the program ends is freed with it (the leak check sees nothing kept).
    exporting.exporting = true;
    (void)main::open_project(&rt, other);
    (void)main::new_project(&rt, true);
    main::discard_waiting_replacements(&rt);
    EXPECT_EQ(rt.held_request.kind, main::Held_Request_Kind::None);
    exporting.exporting = false;
    main::apply_project_replacement(&rt);
    EXPECT_EQ(main::current_project->path, saved);
    rt.export_state = nullptr;
}

// A template opened as a new project has no file, at once or after the unsaved-changes
// question: saving it asks for a name instead of writing over the template.
TEST_F(Project_Commands_Test, ATemplateOpensUntitledAlsoAfterTheQuestion) {
    const std::string tmpl = write_project("template.fumo", 2);
    main::new_project(&rt, false);
    ASSERT_NE(main::open_project_untitled(&rt, tmpl), nullptr);
    EXPECT_TRUE(main::current_project->path.empty());
    make_change();
    EXPECT_EQ(main::open_project_untitled(&rt, tmpl), nullptr);
    answer_last_dialog(2);
    EXPECT_EQ(main::current_project->graph->nodes.size(), 2u);
    EXPECT_TRUE(main::current_project->path.empty());
    // A project opened by name afterwards keeps its path.
    make_change();
    (void)main::open_project(&rt, tmpl);
    answer_last_dialog(2);
    EXPECT_EQ(main::current_project->path, tmpl);
}

}  // namespace
}  // namespace project_test
