// The readers of a file the user names (a project, a curve, a colour gradient) say what stands
// at the path when it is no file to read (a folder, a pipe, a socket, a loop of links, nothing),
// all in the same words, and never wait on a pipe.
#include "project_fixture.h"
#include "support/test_support.h"

#include "kui/color_gradient/kui_color_gradient.h"
#include "kui/curve_editor/kui_curve_editor.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>

namespace project_test {
namespace {

class User_File_Readers_Test : public Project_Fixture {
public:
    // The one warning a read logged that starts with `start`, with `start` taken off; the
    // recorded lines are cleared.
    std::string reason_after(std::string_view start) {
        std::lock_guard guard(log_lock);
        std::vector<std::string> found;
        for (const core::Log_Message &m : logs)
            if (m.level == core::Log_Level::Warning && m.text.starts_with(start)) found.push_back(m.text.substr(start.size()));
        logs.clear();
        EXPECT_EQ(found.size(), 1u) << start;
        return found.empty() ? std::string() : found[0];
    }
};

// Runs the read and gives what it said; a read that waits (as one of a pipe would, for ever)
// ends the test program.
std::string said_without_waiting(const std::function<std::string()> &read) {
    auto said = std::async(std::launch::async, read);
    if (said.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        std::fprintf(stderr, "a read waited on what stands at its path\n");
        std::_Exit(1);
    }
    return said.get();
}

TEST_F(User_File_Readers_Test, AFolderAPipeASocketALoopOfLinksOrNothingIsSaidToBeOne) {
    const std::string folder = tmp.file("folder"), pipe = tmp.file("pipe"), held = tmp.file("held"),
                      socket = tmp.file("socket"), missing = tmp.file("missing"), loop = tmp.file("loop");
    std::filesystem::create_directories(folder);
    // Two links that name each other.
    std::filesystem::create_symlink(tmp.file("loop_back"), loop);
    std::filesystem::create_symlink(loop, tmp.file("loop_back"));
    // A pipe nobody writes, and one whose writer never writes: a read of either would wait.
    const fumo_test::Fifo unwritten(pipe, false), never_written(held, true);
    const fumo_test::Socket_File bound(socket);
    struct Case {
        std::string path;
        std::string words;
    };
    const Case cases[] = {
        {folder, folder + " is a folder"},
        {pipe, pipe + " is not a regular file"},
        {held, held + " is not a regular file"},
        {socket, socket + " is not a regular file"},
        {missing, "the file does not exist"},
        {loop, loop + " is a loop of symbolic links that never reaches a file"},
    };
    struct Reader {
        const char *name;
        std::function<std::string(const std::string &path)> said;
    };
    const Reader readers[] = {
        {"project",
         [&](const std::string &path) {
             main::Project *project = nullptr;
             std::string message;
             const serialize::Reader_Error e = main::load_project_from_file(&fs, path, options, &message, &project);
             EXPECT_EQ(e, serialize::Reader_Error::Invalid_Path);
             EXPECT_EQ(project, nullptr);
             return main::describe_load_failure(&fs, path, e, message);
         }},
        {"curve",
         [&](const std::string &path) {
             curve::Key_Array keys;
             curve::add_key_to_array(&keys, 0.5, 0.25, false);
             EXPECT_EQ(kui_curve_editor::load_curve_file(&fs, path, &keys), kui_curve_editor::Curve_File_Error::Unreadable);
             EXPECT_EQ(keys.size(), 1u);
             curve::delete_keys_array(&keys);
             return reason_after("Curve file " + path + " not loaded: ");
         }},
        {"colour gradient",
         [&](const std::string &path) {
             color_gradient::Color_Gradient gradient{color_gradient::Color_Space::HSV, {{{0.1, 0.2, 0.3, 0.4}, 0.7}}};
             EXPECT_EQ(kui_color_gradient::load_gradient_file(&fs, path, &gradient),
                       kui_color_gradient::Gradient_File_Error::Unreadable);
             EXPECT_EQ(gradient.keys.size(), 1u);
             return reason_after("Gradient file " + path + " not loaded: ");
         }},
    };
    for (const Reader &reader : readers) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(reader.name) + " of " + c.path);
            EXPECT_EQ(said_without_waiting([&] { return reader.said(c.path); }), c.words);
        }
    }
}

}  // namespace
}  // namespace project_test
