// The project settings window's edits of the open project (tags, the changed-parameter CSV,
// the two confirmation dialogs, the thumbnail grid, the recipe listing, the window's sections
// drawn headless, the thumbnail import).
#include "fumoraxy2/ui_project_settings/ui_project_settings.h"

#include "fumoraxy2/nodes/node_render.h"
#include "fumoraxy2/nodes/nodes.h"
#include "kam/image.h"
#include "kam/kam.h"
#include "kio/kio.h"
#include "kts/kts.h"
#include "fumoraxy2/project/project.h"
#include "fumoraxy2/project_commands/project_commands.h"
#include "../main_window/headless_ui.h"
#include "fumoraxy2/editors/parameters/parameter_editor.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <limits>
#include <set>
#include <sstream>

namespace {

using core::f32;
using core::f64;
using core::u32;
using core::usize;
using core::i32;
using core::i64;
using core::u64;
using core::u8;
using main_window_test::Headless;

// Gives a test two projects whose graphs start out equal, with one camera node each. Tests edit
// open through camera, which belongs to open's graph, while defaults stays as the baseline for
// comparison.
struct Project_With_Camera : ::testing::Test {
    graph::Registry registry;
    // Null until SetUp has got that far. TearDown also runs after a failed ASSERT in SetUp, so it
    // deletes just what exists.
    main::Project *open = nullptr;
    main::Project *defaults = nullptr;
    nodes::Node_Camera *camera = nullptr;

    void SetUp() override {
        graph::registry_init(&registry);
        std::string message;
        // The types must be registered before new_node can make a camera from the registry. The
        // message is added to the failure text because the error code alone would not say what
        // went wrong.
        ASSERT_EQ(nodes::register_node_types(&registry, &message), nodes::Error::None) << message;
        graph::Context *g = graph::new_context(&registry);
        camera = graph::node_cast<nodes::Node_Camera>(graph::new_node(&registry, graph::type_id<nodes::Node_Camera>()));
        graph::add_node(g, &camera->node);
        // The copy is taken while the camera still has its initial values. Taken after an edit, it
        // would carry the edit too, and the comparison of the two projects would find nothing
        // changed.
        graph::Context *copy = main::graph_copier(&registry)(g);
        ASSERT_NE(copy, nullptr);
        open = main::new_project_with_graph(g, false, 128);
        defaults = main::new_project_with_graph(copy, false, 128);
    }
    void TearDown() override {
        // The projects go first: their graphs hold nodes that were made from the registry, so it
        // must still exist while they are deleted.
        if (open) main::delete_project(open);
        if (defaults) main::delete_project(defaults);
        graph::registry_fini(&registry);
    }
};

}  // namespace

// One project runs through all the steps, so each expected list builds on the one before. For "
// my tag#1 " the outer blanks go, the inner blank becomes a dash and the # is dropped, which
// leaves "my-tag1". Typing "#my-tag1" later comes out as the same tag, and so counts as a repeat.
TEST(Project_Settings, TagsAreNormalisedAndAnEqualTagMovesToTheEnd) {
    main::Project project;
    struct Step {
        const char *typed;
        std::vector<std::string> tags;
    } steps[] = {
        {"  my tag#1 ", {"my-tag1"}},
        {"fire", {"my-tag1", "fire"}},
        {"#my-tag1", {"fire", "my-tag1"}},  // already there: moved to the end, not doubled
        {"  # ", {"fire", "my-tag1"}},       // nothing left of it: no empty "#" tag
        {"", {"fire", "my-tag1"}},
    };
    for (const Step &s : steps) {
        main::project_add_tag_text(&project, s.typed);
        EXPECT_EQ(project.tags, s.tags) << "after typing \"" << s.typed << "\"";
    }
}

TEST_F(Project_With_Camera, CsvListsEachChangedParameterWithItsTypeTabAndLabel) {
    // Unchanged: an empty file.
    EXPECT_EQ(main::changed_parameters_csv(open, defaults), "");

    // Two parameters are changed by adding to them, so they differ from the defaults whatever
    // those are. The rest of the camera is untouched and must not appear in the list.
    camera->exposed.field_of_view += 10;
    camera->exposed.near_plane += 1;
    const f64 fov = camera->exposed.field_of_view;
    const std::string csv = main::changed_parameters_csv(open, defaults);
    std::vector<std::vector<std::string>> rows;
    std::istringstream lines(csv);
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> fields;
        usize at = 0;
        // Splits at each ", " and leaves the remainder as the last field. For "a, b, c" the start
        // moves from 0 to 3 to 6; at 6 nothing more is found, and the push after the loop adds
        // "c". A separator inside a label would give a fourth field and fail the size check below.
        for (usize sep; (sep = line.find(", ", at)) != std::string::npos; at = sep + 2) fields.push_back(line.substr(at, sep - at));
        fields.push_back(line.substr(at));
        rows.push_back(fields);
    }
    // Must stop the test on failure, as rows[0] and rows[1] are read further down. The CSV has no
    // heading line: two changes give exactly two rows.
    ASSERT_EQ(rows.size(), 2u) << csv;
    EXPECT_EQ(csv.back(), '\n');
    EXPECT_EQ(csv.find('\r'), std::string::npos);
    const std::vector<std::string> tabs = graph::get_node_tabs(&camera->node, true);
    for (const auto &fields : rows) {
        ASSERT_EQ(fields.size(), 3u) << csv;
        EXPECT_EQ(fields[0], camera->node.info->label);
        EXPECT_NE(std::find(tabs.begin(), tabs.end(), fields[1]), tabs.end()) << fields[1];
    }
    // Turns a parameter's full name, with its "exposed." prefix, into the label a user sees. The
    // expected text is looked up rather than spelled out, so rewording a label does not break the
    // test.
    const auto label_of = [&](std::string_view name) {
        return std::string(parameter_editor::get_parameter_label_by_name(&camera->node, name));
    };
    // In the node's layout order.
    const std::set<std::string> labels{rows[0][2], rows[1][2]};
    // The same parameter listed twice would fail here, because the set would then hold one label
    // instead of two.
    EXPECT_EQ(labels, (std::set<std::string>{label_of("exposed.field_of_view"), label_of("exposed.near_plane")}));
    // Writing the list leaves the open project as it was.
    EXPECT_EQ(camera->exposed.field_of_view, fov);
}

// The second argument is the index of the pressed button. Button 1 must change nothing in either
// dialog; button 0 carries the action out. The calls with 1 come first, while there is still
// something to lose.
TEST_F(Project_With_Camera, DialogsActOnlyOnTheirFirstButton) {
    open->settings.notes_text = "keep me";
    open->settings.export_quality.lighting_quality = 0;
    open->settings.show_bbox = true;
    // An empty thumbnail still counts as present, so has_value alone can tell whether the clearing
    // took place.
    open->thumbnail = main::Project_Thumbnail{};
    main::reset_project_settings_confirmed(open, 1);
    main::clear_project_thumbnail_confirmed(open, 1);
    EXPECT_EQ(open->settings.notes_text, "keep me");
    EXPECT_TRUE(open->thumbnail.has_value());

    main::reset_project_settings_confirmed(open, 0);
    // The expected values come from a newly built settings object rather than from constants, so
    // the test still holds when a default changes.
    const main::Project_Settings fresh{};
    EXPECT_EQ(open->settings.notes_text, "");
    EXPECT_EQ(open->settings.export_quality.lighting_quality, fresh.export_quality.lighting_quality);
    EXPECT_EQ(open->settings.show_bbox, fresh.show_bbox);
    main::clear_project_thumbnail_confirmed(open, 0);
    EXPECT_FALSE(open->thumbnail.has_value());
}

// Columns and rows are each kept within 1 to 256: asking for 0 by 300 gives 1 by 256. An edited
// grid takes columns times rows as its frame count, so 2 by 4 gives 8. An unedited one keeps a
// count below the number of cells, like the 12 frames in a sheet of 16.
TEST(Project_Settings, ThumbnailGridKeepsTheFrameCountInsideTheSheet) {
    struct Case {
        u32 columns, rows, frames;
        i64 new_columns, new_rows;
        bool edited;
        u32 want_columns, want_rows, want_frames;
    } cases[] = {
        {4, 4, 16, 2, 4, true, 2, 4, 8},    // an edit makes every cell a frame
        {4, 4, 12, 4, 4, false, 4, 4, 12},  // no edit: the count stays
        {4, 4, 16, 0, 300, true, 1, 256, 256},
        {1, 1, 1, 1, 1, false, 1, 1, 1},
    };
    for (const Case &c : cases) {
        main::Project_Thumbnail t;
        t.columns = c.columns, t.rows = c.rows, t.frame_count = c.frames;
        main::set_thumbnail_grid(&t, c.new_columns, c.new_rows, c.edited);
        EXPECT_EQ(t.columns, c.want_columns);
        EXPECT_EQ(t.rows, c.want_rows);
        EXPECT_EQ(t.frame_count, c.want_frames);
    }
    // The preview has the shape of one cell, with its longer side at 128. A 1024x512 sheet of 4 by
    // 4 has cells of 256x128, which gives 128x64; 100x100 in one column and two rows has cells of
    // 100x50, again 128x64. The shorter side never falls to 0: 1000x1 would come to 0.128 and
    // becomes 1. A zero count or size gives the full square.
    struct Box {
        i64 columns, rows, width, height;
        std::array<i32, 2> box;
    } boxes[] = {
        {1, 1, 256, 256, {128, 128}},   {4, 4, 1024, 512, {128, 64}}, {1, 2, 100, 100, {128, 64}},
        {2, 1, 100, 100, {64, 128}},    {1, 1, 1000, 1, {128, 1}},     {1, 1, 1, 1000, {1, 128}},
        {0, 1, 100, 100, {128, 128}},   {1, 1, 0, 0, {128, 128}},
    };
    for (const Box &b : boxes)
        EXPECT_EQ(main::thumbnail_preview_size(b.columns, b.rows, b.width, b.height), b.box)
            << b.columns << "x" << b.rows << " of " << b.width << "x" << b.height;
}

TEST(Project_Settings, RecipeListingShowsEachProjectionAndItsSteps) {
    const std::vector<std::string> lines =
        main::projection_recipe_lines("Projection:\n0 Corner 2 1.0\n1 Vertex 4 0.5\nProjection:\n2 Corner 1 1.0");
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "Projection");
    EXPECT_EQ(lines[3], "Projection");
    for (usize i : {1, 2, 4}) EXPECT_EQ(lines[i].rfind("   {level = ", 0), 0u) << lines[i];
    EXPECT_NE(lines[2].find("Vertex"), std::string::npos);
    EXPECT_TRUE(main::projection_recipe_lines("").empty());
}

TEST_F(Project_With_Camera, EverySectionDrawsOverTheOpenProject) {
    Headless h(1.0);
    // current_project is a global and the window draws from it. The old value is put back at the
    // end, because TearDown deletes open and the global would otherwise point at a deleted
    // project.
    main::Project *before = main::current_project;
    main::current_project = open;
    open->tags = {"smoke", "fire"};
    // The window is fetched by its hashed title before anything has been drawn, so that it is
    // already open and has its size in the first frame. The title must match the one the window is
    // drawn under, or a different window would be opened.
    kui::Window *w = kui::get_window_by_id(h.ui, kui::hash_label(kui::id_seed, "Project Settings"), 0);
    w->open = true;
    w->rect = {0, 0, 900, 700};
    const std::pair<const char *, std::vector<std::string>> sections[] = {
        {"General", {"#smoke", "#fire", "Save Read-Only Copy", "Default", "Last Save", "Load", "Randomize"}},
        {"Renderer", {"Export Quality", "Lighting quality", "Simulation Visualization", "Reset To Defaul"}},
        {"Notes", {"Show on open", "Show Window"}},
        {"Thumbnail", {"No Thumbnail"}},
        {"Debug", {}},
    };
    for (usize s = 0; s < std::size(sections); s++) {
        SCOPED_TRACE(sections[s].first);
        // The section list keeps its choice under its own identity inside the window.
        const u64 window_seed = kui::hash_label(kui::id_seed, "Project Settings");
        // Picks the section by writing the list's stored choice instead of clicking. The value is
        // the index in the array above, so the array must follow the order of the window's own
        // list. The Debug entry expects no text: it checks just that the section can be drawn.
        kui::set_state(h.ui, kui::hash_label(window_seed, "#sections"), kui::Basic::of_int(i64(s)));
        h.window_frames([&] { main::ui_project_settings(h.ui); });
        const std::string all = h.drawn_texts();
        for (const std::string &want : sections[s].second) EXPECT_NE(all.find(want), std::string::npos) << want << " in " << all;
    }
    // A flipbook thumbnail: its grid's fields show their units.
    open->thumbnail = main::Project_Thumbnail{.frame_count = 8, .columns = 4, .rows = 2};
    const u64 window_seed = kui::hash_label(kui::id_seed, "Project Settings");
    // 3 is the index of Thumbnail in the sections array. The choice has to be set again because
    // the loop ended on Debug.
    kui::set_state(h.ui, kui::hash_label(window_seed, "#sections"), kui::Basic::of_int(3));
    h.window_frames([&] { main::ui_project_settings(h.ui); });
    const std::string all = h.drawn_texts();
    // Words are drawn one by one: the value, then its unit.
    for (const char *want : {"Columns / Rows", "|4|columns|", "|2|rows|", "Frame Count", "|8|frames|", "(max: 8)"})
        EXPECT_NE(all.find(want), std::string::npos) << want << " in " << all;
    // Reached because the checks above are EXPECTs, which let the test go on after a failure.
    main::current_project = before;
}

namespace {

// The image readers and writers over real files, for the thumbnail import.
struct Thumbnail_Import : Project_With_Camera {
    kio::Context fs{};
    kam::Context assets{};
    std::vector<main::Dialog> dialogs;

    void SetUp() override {
        // An override replaces the base version, so the base has to be called by hand. It goes
        // first here and last in TearDown, so the projects exist for as long as the packages do.
        Project_With_Camera::SetUp();
        // Each package receives the context of the ones before it: kio takes that of kts, and kam
        // takes both. The start order is therefore fixed, and TearDown stops them in reverse.
        ASSERT_TRUE(kts::init(2));
        ASSERT_TRUE(kio::init(&fs, kts::context(), "fumoraxy", kio::Init_Flag::MEM));
        ASSERT_TRUE(kam::init(&assets, kts::context(), &fs));
        main::set_dialog_provider({this, [](void *self, const main::Dialog &d) {
                                       static_cast<Thumbnail_Import *>(self)->dialogs.push_back(d);
                                   }});
    }
    void TearDown() override {
        main::set_dialog_provider(main::dialog_provider_stderr);
        kam::fini(&assets);
        kio::fini(&fs);
        kts::fini();
        Project_With_Camera::TearDown();
    }
    // A file of the native file system holding the bytes; its path.
    std::string file_with(const std::string &name, std::span<const u8> bytes) {
        const std::string path = ::testing::TempDir() + name;
        EXPECT_TRUE(kio::write_entire_file(&fs, path, bytes));
        return path;
    }
    // A PNG of w x h pixels of the given format, written by the asset package's own writer.
    std::vector<u8> png(kam::Image_Format format, u32 w, u32 h) {
        // Builds the picture in memory, writes it through a stream over a memory file and reads
        // the bytes back. The image borrows the pixel vector instead of copying it, so pixels must
        // stay alive and unchanged until image_free.
        kam::Image *image = kam::image_new("");
        std::vector<u8> pixels(usize(kam::image_format_byte_size(format, w, h)));
        // The conversion wraps at 256: byte 6 is 222, and byte 7 is 259 - 256 = 3. The picture is
        // thus varied rather than one flat colour.
        for (usize i = 0; i < pixels.size(); ++i) pixels[i] = u8(i * 37);
        EXPECT_NE(kam::image_add_layer(image, "main", format, w, h, pixels, kam::Pixel_Mode::BORROW), nullptr);
        std::string path;
        kio::Stream *stream = nullptr;
        std::vector<u8> bytes;
        EXPECT_TRUE(kio::link_memory_file(&fs, {}, false, &path));
        EXPECT_TRUE(kio::stream_open_file(&fs, path, kio::Stream_Flag::READ | kio::Stream_Flag::WRITE, std::nullopt, &stream));
        EXPECT_TRUE(kam::image_write_png(&assets, stream, image, 0));
        // Writing leaves the stream at the end of the file. Without going back to the start, the
        // read below would find no bytes.
        kio::stream_reset(stream);
        EXPECT_TRUE(kio::stream_read_all(stream, &bytes));
        kio::stream_close(stream);
        kam::image_free(image);
        return bytes;
    }
    // The JPEG's size as the readers see it.
    std::array<u32, 2> decoded_size(const std::vector<u8> &jpeg) {
        u32 w = 0, h = 0;
        EXPECT_TRUE(kam::image_declared_size(jpeg, &w, &h));
        return {w, h};
    }
};

}  // namespace

TEST_F(Thumbnail_Import, AnImportedPictureBecomesTheThumbnailAndABadFileKeepsTheOldOne) {
    // Width and height differ, so a swap of the two would show in the size check. The second
    // picture has one 16-bit channel, so it must be converted on the way to a JPEG.
    const std::vector<u8> rgba = png(kam::Image_Format::RGBA_UNORM8, 8, 4);
    const std::vector<u8> grey16 = png(kam::Image_Format::R_UNORM16, 6, 6);
    const std::vector<u8> junk = {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'};
    std::vector<u8> cut = rgba;
    // Half of the file keeps a valid PNG beginning and then breaks off. This one has to fail while
    // being decoded, unlike the junk bytes, which are no picture from the start.
    cut.resize(cut.size() / 2);
    struct Case {
        const char *name;
        const std::vector<u8> *bytes;
        bool imported;
        std::array<u32, 2> size;
    } cases[] = {
        {"sheet.png", &rgba, true, {8, 4}},
        {"grey16.png", &grey16, true, {6, 6}},
        {"junk.png", &junk, false, {}},
        {"cut.png", &cut, false, {}},
        {"missing.png", nullptr, false, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        dialogs.clear();
        // A null bytes pointer stands for a file that is not there: the path leads into a
        // directory this test does not create.
        const std::string path = c.bytes ? file_with(c.name, *c.bytes) : ::testing::TempDir() + "no/such/" + c.name;
        // The thumbnail the project had: a bad import must leave it as it was.
        open->thumbnail = main::Project_Thumbnail{.jpeg = {1, 2, 3}, .frame_count = 3, .columns = 3};
        main::begin_thumbnail_import(&assets, path);
        // Once the read has ended, no frame waits for it, applied or not.
        kam::wait_for_requests(&assets);
        EXPECT_FALSE(main::thumbnail_import_running());
        // True means that a pending import was dealt with, not that it succeeded: the bad files
        // return true here as well. The second call returns false because the first one used up
        // the result, so one import cannot be applied or reported twice.
        ASSERT_TRUE(main::finish_thumbnail_import(&fs, &assets, open, true));
        EXPECT_FALSE(main::finish_thumbnail_import(&fs, &assets, open, true));  // nothing left pending
        ASSERT_TRUE(open->thumbnail.has_value());
        if (c.imported) {
            EXPECT_TRUE(dialogs.empty());
            EXPECT_EQ(decoded_size(open->thumbnail->jpeg), c.size);
            EXPECT_EQ(open->thumbnail->jpeg[0], 0xFF);  // a JPEG, as the project file keeps it
            EXPECT_EQ(open->thumbnail->jpeg[1], 0xD8);
            // No Render node: one still picture.
            EXPECT_EQ(open->thumbnail->columns, 1u);
            EXPECT_EQ(open->thumbnail->frame_count, 1u);
            EXPECT_FALSE(open->thumbnail->flipbook);
        } else {
            // The three bytes are no real JPEG. Finding them again proves that the old thumbnail
            // was left alone and not encoded anew.
            EXPECT_EQ(open->thumbnail->jpeg, (std::vector<u8>{1, 2, 3}));
            EXPECT_EQ(open->thumbnail->columns, 3u);
            // Exactly one dialog for each failure, and it must name the file that could not be
            // imported.
            ASSERT_EQ(dialogs.size(), 1u);
            EXPECT_EQ(dialogs[0].title, "Import Failed");
            EXPECT_NE(dialogs[0].message.find(path), std::string::npos);
        }
    }
}

// A quit while the file is still being read: the read is given up, so the asset package that
// stops next holds nothing, and the project keeps its thumbnail.
TEST_F(Thumbnail_Import, AnImportGivenUpLeavesNoReadBehind) {
    open->thumbnail = main::Project_Thumbnail{.jpeg = {1, 2, 3}, .frame_count = 3, .columns = 3};
    main::begin_thumbnail_import(&assets, file_with("late.png", png(kam::Image_Format::RGBA_UNORM8, 8, 4)));
    main::cancel_thumbnail_import();
    EXPECT_FALSE(main::thumbnail_import_running());
    EXPECT_FALSE(main::finish_thumbnail_import(&fs, &assets, open, true));
    // Giving up does not mean the read has already ended. Waiting for it first makes the count
    // below meaningful: it shows that the finished read left no asset behind.
    kam::wait_for_requests(&assets);
    EXPECT_EQ(kam::cached_asset_count(&assets), 0u);
    ASSERT_TRUE(open->thumbnail.has_value());
    EXPECT_EQ(open->thumbnail->jpeg, (std::vector<u8>{1, 2, 3}));
    EXPECT_TRUE(dialogs.empty());
}

TEST_F(Thumbnail_Import, TheFirstEnabledRenderNodeGivesTheFlipbookGrid) {
    auto *off = graph::node_cast<nodes::Node_Render>(graph::new_node(&registry, graph::type_id<nodes::Node_Render>()));
    auto *first = graph::node_cast<nodes::Node_Render>(graph::new_node(&registry, graph::type_id<nodes::Node_Render>()));
    auto *second = graph::node_cast<nodes::Node_Render>(graph::new_node(&registry, graph::type_id<nodes::Node_Render>()));
    // Each node has its own column count, so the result tells which one was used: 7 would mean the
    // disabled node was not skipped, 8 that the last node won over the first.
    off->node.disabled = true;
    off->sizes.flipbook_col_row[0].value = 7;
    // The fraction is dropped, not rounded: 4.9 gives 4 columns, where rounding would give 5. With
    // 2 rows the frame count becomes 4 * 2 = 8.
    first->sizes.flipbook_col_row[0].value = 4.9;  // whole cells only
    first->sizes.flipbook_col_row[1].value = 2;
    second->sizes.flipbook_col_row[0].value = 8;
    // The order of adding decides which node is the first one. The disabled node goes in ahead of
    // the others, so it has to be passed over.
    for (auto *n : {off, first, second}) graph::add_node(open->graph, &n->node);
    main::begin_thumbnail_import(&assets, file_with("grid.png", png(kam::Image_Format::RGB_UNORM8, 16, 8)));
    // Nothing waits for the read here, unlike in the tests above, so this call itself has to see
    // the import through to its end before it returns true.
    ASSERT_TRUE(main::finish_thumbnail_import(&fs, &assets, open, true));
    ASSERT_TRUE(open->thumbnail.has_value());
    EXPECT_EQ(open->thumbnail->columns, 4u);
    EXPECT_EQ(open->thumbnail->rows, 2u);
    EXPECT_EQ(open->thumbnail->frame_count, 8u);
    EXPECT_TRUE(open->thumbnail->flipbook);
    EXPECT_EQ(open->thumbnail->frames_per_second, 60.0);
    EXPECT_TRUE(dialogs.empty());
}
