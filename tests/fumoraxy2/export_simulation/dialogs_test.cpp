/*
 * Checks what the user is told when an export fails, and which paths are accepted for one. Dialogs
 * go through a provider that can be replaced for the whole process: the fixture installs one that
 * records them, while the batch test installs the one that writes to stderr. Both put the earlier
 * provider back afterwards, so later tests don't inherit theirs. The batch test also relies on a
 * failure flag that outlasts a single dialog and has to be reset between its steps. The path test
 * needs no provider and is a plain table.
 */
#include "fumoraxy2/export_simulation/export_simulation.h"

#include <gtest/gtest.h>

namespace {

// Keeps a copy of each dialog, so a test can inspect it after the call that showed it has
// returned. The provider passes the recorder back as the untyped user pointer.
struct Recorder {
    std::vector<main::Dialog> dialogs;
    static void show(void *user, const main::Dialog &d) { static_cast<Recorder *>(user)->dialogs.push_back(d); }
};

class Export_Dialogs : public ::testing::Test {
protected:
    void SetUp() override {
        // The current provider must be read before it is replaced. The new one points into this
        // fixture, so leaving it installed would give later dialogs a dangling pointer.
        saved = main::dialog_provider();
        main::set_dialog_provider({&recorder, Recorder::show});
    }
    void TearDown() override { main::set_dialog_provider(saved); }
    Recorder recorder;
    main::Dialog_Provider saved;
};

TEST_F(Export_Dialogs, every_error_has_its_heading_and_message) {
    using E = main::Export_Error;
    // Headings and messages are compared character for character, capitals included, so a wording
    // change in the program has to be repeated here.
    const std::tuple<E, const char *, const char *> cases[] = {
        {E::Invalid_Filepath, "Cannot export", "One or more export nodes have an invalid filepath."},
        {E::No_Directory, "Cannot export", "One or more export nodes have no directory set."},
        {E::No_Filename, "Cannot export", "One or more export nodes have no filename set."},
        {E::No_Volume, "Cannot Export", "One of the VDB Export nodes is not connected to a Volume node."},
        {E::No_Scene, "Cannot Export", "One of the Render nodes is not connected to a Scene node."},
        {E::No_Camera, "Cannot Export", "One of the Render nodes is not connected to a Camera Node."},
        {E::Out_Of_Memory, "Cannot Export", "Out of memory - failed to initialize the export."},
        {E::Write_Failed, "Failed to export", "A fatal error occured during the export."},
        {E::Image_Failed, "Failed to export image", "A fatal error occured when trying to export images."},
        {E::Vdb_Failed, "Failed to export VDB",
         "An error occured when trying to export the VDB; make sure the export filepath is valid and that the file is "
         "not open in another application."},
        {E::Particles_Failed, "Failed to export Particles ABC",
         "An error occured when trying to export the particles ABC; make sure the export filepath is valid."},
        {E::Thumbnail_Failed, "Failed to update thumbnail", "A fatal error occured when trying to update the thumbnail."},
    };
    for (const auto &[error, heading, message] : cases) {
        // Emptied for each error, so a size of 1 proves that this error showed exactly one dialog.
        recorder.dialogs.clear();
        main::show_export_error(error);
        ASSERT_EQ(recorder.dialogs.size(), 1u);
        const main::Dialog &d = recorder.dialogs[0];
        EXPECT_EQ(d.title, "Export Error");
        EXPECT_EQ(d.heading, heading);
        EXPECT_EQ(d.message, message);
        EXPECT_EQ(d.icon, "popup_error");
        EXPECT_EQ(d.buttons, std::vector<std::string>{"Okay"});
        EXPECT_EQ(d.callback, nullptr);
    }
    // The missing Simulation node is reported too, never a silent return.
    EXPECT_FALSE(main::export_error_text(E::No_Simulation).message.empty());

    // A reason, when known, takes the place of the fixed message's guess at a cause.
    for (const E error : {E::Write_Failed, E::Vdb_Failed, E::Particles_Failed}) {
        recorder.dialogs.clear();
        // The reason replaces the message alone; the heading still comes from the error's fixed
        // text.
        main::show_export_error(error, "Could not write /out/a.abc: No space left on device");
        ASSERT_EQ(recorder.dialogs.size(), 1u);
        EXPECT_EQ(recorder.dialogs[0].heading, main::export_error_text(error).heading);
        EXPECT_EQ(recorder.dialogs[0].message, "Could not write /out/a.abc: No space left on device");
    }
}

TEST(Export_Dialogs_Batch, errors_and_questions_fail_a_command_line_run) {
    main::Dialog_Provider saved = main::dialog_provider();
    main::set_dialog_provider(main::dialog_provider_stderr);
    // Clears any failure left by an earlier test in this process, which would otherwise break the
    // first check below.
    main::batch_run_reset();
    // A notice with a single button and no callback asks for no decision, so it leaves the run
    // successful.
    main::Dialog info{"Note", "Heading", "Fine", "popup_info", {"Okay"}};
    main::show_dialog(info);
    EXPECT_FALSE(main::batch_run_failed());
    main::Dialog question{"Files will be overwritten", "h", "m", "popup_warning", {"Overwrite", "Cancel"}};
    bool answered = false;
    // Would record an answer. With nobody there to choose between Overwrite and Cancel, the run
    // has to fail without the callback being called for either button.
    question.callback = [](void *user, core::i64) { *static_cast<bool *>(user) = true; };
    question.user = &answered;
    // Capturing spans both the question and the export error, so the text is searched for the
    // expected part instead of compared whole.
    testing::internal::CaptureStderr();
    main::show_dialog(question);
    EXPECT_TRUE(main::batch_run_failed());
    EXPECT_FALSE(answered);
    // Without this reset the question's failure would still be set, and the check after the export
    // error would prove nothing.
    main::batch_run_reset();
    main::show_export_error(main::Export_Error::Vdb_Failed);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(main::batch_run_failed());
    // The stderr line joins title, heading and message with a colon and a space.
    EXPECT_NE(err.find("Export Error: Failed to export VDB: An error occured"), std::string::npos) << err;
    main::batch_run_reset();
    main::set_dialog_provider(saved);
}

TEST(Export_Path, forbidden_characters_after_the_drive_and_prefix) {
    const std::pair<const char *, bool> cases[] = {
        {"out/smoke_0000.vdb", true},   {"C:/shots/a.png", true},    {"c:rel/a.png", true},
        // ":" is an ordinary character of a Linux name.
        {"/tmp/a:b.png", true},         {"1:/x.png", true},           {"/renders/shot:1/a:b:c.vdb", true},
        {"\\\\?/x", true},          {"//?/x", false},
        {"a*b", false},                 {"a?b", false},                {"a\"b", false},
        {"a<b", false},                 {"a>b", false},                {"a|b", false},
        {"", true},
    };
    // The backslashes in the table are escaped: the accepted prefix is two backslashes and a
    // question mark, while the same question mark after two forward slashes is refused. An empty
    // path passes this check, which looks at characters only.
    for (auto [path, valid] : cases) EXPECT_EQ(main::export_path_is_valid(path), valid) << path;
}

}  // namespace
