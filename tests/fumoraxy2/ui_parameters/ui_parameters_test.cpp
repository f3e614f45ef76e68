// The parameter rows on a headless toolkit (null renderer, real fonts): the capture links and
// capture-type masks, the flipbook grid, the noise seeds, the export rows' templates and
// default file names, opening folders through a recording handler, the gradient files through
// scripted dialogs, the histogram axis and the colour-ramp bake.
#include "fumoraxy2/ui_parameters/ui_parameters.h"

#include "panel_clicks.h"
#include "../nodes/nodes_test.h"
#include "core/log.h"
#include "kam/kam.h"
#include "kio/kio.h"
#include "kts/kts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = fumoraxy_simulator;
namespace kr = kui_renderer;
using core::f64;
using core::i32;
using core::i64;
using core::u8;
using core::usize;
using main_window_test::Headless;
using ui_parameters_test::click_at;
using ui_parameters_test::drawn_centre;

std::string run_tool(const std::string &command) {
    std::string out;
    FILE *p = popen(command.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    for (usize n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    pclose(p);
    return out;
}

std::string read_text(const std::filesystem::path &p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// --- capture links and types ---

TEST(Capture_Links, RecordEdgeMiddlesAndTheDefaultColour) {
    Headless h(1.0);
    const kr::Color dim = h.ui->style.color(kui::Color_Id::Text_Dim);
    struct Case {
        kui::Rect from, to;
        kr::Color color;
        main::Capture_Link expected;
    } cases[] = {
        {{10, 20, 100, 31}, {200, 40, 50, 10}, {0, 0, 0, 0}, {110, 35, 200, 45, dim}},
        {{10, 20, 100, 31}, {200, 40, 50, 10}, {1, 2, 3, 4}, {110, 35, 200, 45, {1, 2, 3, 4}}},
        // Integer halves truncate toward zero, also for negative heights.
        {{-5, -7, 3, -3}, {0, 0, 0, 1}, {0, 0, 0, 255}, {-2, -8, 0, 0, {0, 0, 0, 255}}},
    };
    for (const Case &c : cases) {
        std::vector<main::Capture_Link> links;
        main::add_link(h.ui, &links, c.from, c.to, c.color);
        ASSERT_EQ(links.size(), 1u);
        const main::Capture_Link &l = links[0];
        EXPECT_EQ(std::vector<i32>({l.from_x, l.from_y, l.to_x, l.to_y}),
                  std::vector<i32>({c.expected.from_x, c.expected.from_y, c.expected.to_x, c.expected.to_y}));
        EXPECT_EQ(l.color.r, c.expected.color.r);
        EXPECT_EQ(l.color.a, c.expected.color.a);
    }
    main::add_link(h.ui, nullptr, {}, {}, {});  // no list: nothing to do, nothing to crash
}

TEST(Capture_Types, MasksAgreeWithTheCaptureTable) {
    // The HDR toggle shows for the colour captures; the background only for the types whose
    // passes have a background to fill.
    const std::set<int> no_background = {0, 4, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 25, 26};
    for (int t = 0; t < int(nodes::CAPTURE_TYPE_COUNT); ++t) {
        SCOPED_TRACE(t);
        const auto type = fs::Capture_Type(t);
        EXPECT_EQ(main::capture_type_is_color(type), nodes::get_capture_type_info(type)->color);
        EXPECT_EQ(main::capture_type_offers_background(type), !no_background.contains(t));
    }
    EXPECT_FALSE(main::capture_type_is_color(fs::Capture_Type(27)));
    EXPECT_FALSE(main::capture_type_offers_background(fs::Capture_Type(31)));
}

class Render_Rows : public nodes_test::Nodes_Fixture {};

TEST_F(Render_Rows, RetypingRenamesOnlyAnUnchangedDestinationName) {
    using C = fs::Capture_Type;
    auto *r = add<nodes::Node_Render>();
    nodes::Node_Render_Row *kept = nodes::node_render_add_row(&r->node, C::Smoke, false);
    nodes::Node_Render_Row *renamed = nodes::node_render_add_row(&r->node, C::Smoke, false);
    kept->dst.name = "smoke";  // differs from "Smoke" by case: the user's
    nodes::node_render_link_channels(&renamed->src.channels[0], &kept->dst.channels[1]);
    main::node_render_set_source_capture_type(kept, C::Depth);
    main::node_render_set_source_capture_type(renamed, C::Depth);
    EXPECT_EQ(kept->dst.name, "smoke");
    EXPECT_EQ(renamed->dst.name, "Depth");
    EXPECT_EQ(kept->src.type, C::Depth);
    // The retype keeps the links.
    ASSERT_EQ(kept->dst.channels[1].links.size(), 1u);
    EXPECT_EQ(kept->dst.channels[1].links[0], &renamed->src.channels[0]);
}

// The cells of a flipbook grid as the drawn rectangles give them: the box's origin is the
// first rectangle of the first cell's size.
TEST_F(Render_Rows, FlipbookGridBoxesAndClicks) {
    struct Box {
        f64 w, h;
        std::array<i32, 2> box;
    } boxes[] = {
        {1024, 512, {300, 150}}, {512, 1024, {150, 300}}, {64, 4096, {30, 300}}, {4096, 64, {300, 30}}, {0, 0, {300, 300}},
    };
    for (const Box &b : boxes) EXPECT_EQ(main::flipbook_grid_box(b.w, b.h), b.box) << b.w << "x" << b.h;

    auto *r = add<nodes::Node_Render>();
    r->sizes.flipbook_size = {{1024, 512}};
    r->sizes.flipbook_col_row = {4, 2};
    r->unbounded_num_frames = 5;
    Headless h(1.0);
    const kui::Rect body{0, 0, 1000, 700};
    h.frames(body, [&] { main::flipbook_col_row_grid(h.ui, r); });
    // Cells of 75 × 75 less the divider; the box starts at the first cell drawn.
    const i32 gap = h.ui->style.size(kui::Size_Id::Divider);
    const kui::Lookup_Item *first = nullptr;
    for (const kui::Lookup_Item *item : h.drawn(kui::Lookup_Item_Type::Rect))
        if (item->rect.w == 75 - gap && item->rect.h == 75 - gap) {
            first = item;
            break;
        }
    ASSERT_NE(first, nullptr);
    const i32 x0 = first->rect.x, y0 = first->rect.y;
    // Cell 6: row 1, column 2.
    click_at(h, body, [&] { main::flipbook_col_row_grid(h.ui, r); }, {x0 + 2 * 75 + 30, y0 + 75 + 30});
    EXPECT_EQ(f64(r->unbounded_num_frames), 7);
    // With one column only "Add Column" is offered; a fractional count is shown rounded and
    // "Add Column" stores the next whole number.
    r->sizes.flipbook_col_row = {1, 2.4};
    h.frames(body, [&] { main::flipbook_col_row_grid(h.ui, r); });
    std::vector<std::string> icons;
    for (const kui::Lookup_Item *item : h.drawn(kui::Lookup_Item_Type::Icon)) icons.push_back(item->str);
    EXPECT_EQ(std::count(icons.begin(), icons.end(), "add_button"), 2);  // one column, two rows: add column, add row
    EXPECT_EQ(std::count(icons.begin(), icons.end(), "subtract"), 1);    // remove row only
}

// The capture mapping driven with the mouse: a drag from a source channel to a destination
// channel links them and replaces the destination's old link; "Add Render Pass" appends a row of
// the picked type; the row's delete button removes it.
class Capture_Mapping : public nodes_test::Nodes_Fixture {
protected:
    Headless h{1.0};
    const kui::Rect body{0, 0, 1100, 700};
    nodes::Node_Render *r = nullptr;
    void SetUp() override {
        Nodes_Fixture::SetUp();
        r = add<nodes::Node_Render>();
        while (!r->rows.empty()) nodes::node_render_remove_row(&r->node, r->rows.back().get());
        (void)nodes::node_render_add_row(&r->node, fs::Capture_Type::Smoke, false);
        (void)nodes::node_render_add_row(&r->node, fs::Capture_Type::Smoke, false);
        r->expanded = true;
    }
    void frame(int count = 1) {
        h.frames(body, [&] { main::ui_parameters_export_image_capture_types(h.ui, r); }, count);
    }
    std::function<void()> draw() {
        return [this] { main::ui_parameters_export_image_capture_types(h.ui, r); };
    }
    std::array<int, 2> text_at(std::string_view text, int n = 0) {
        const std::array<int, 2> p = drawn_centre(h, body, draw(), kui::Lookup_Item_Type::Text, text, n);
        EXPECT_NE(p[0], 0) << "no text " << text;
        return p;
    }
    void click(std::array<int, 2> p) { click_at(h, body, draw(), p); }
    // A press at `from`, then the mouse held over `to` for two frames.
    void hold_over(std::array<int, 2> from, std::array<int, 2> to) {
        h.mouse(from[0], from[1], false, h.time);
        frame();
        h.mouse(from[0], from[1], true, h.time);
        frame();
        h.mouse(to[0], to[1], true, h.time);
        frame(2);
    }
};

TEST_F(Capture_Mapping, TheHdrToggleReadsWholeAndToggles) {
    // A colour capture has the toggle beside its type; its word is drawn whole, not as "...".
    for (int t = 0; t < int(nodes::CAPTURE_TYPE_COUNT); ++t) {
        if (!main::capture_type_is_color(fs::Capture_Type(t))) continue;
        main::node_render_set_source_capture_type(r->rows[0].get(), fs::Capture_Type(t));
        break;
    }
    ASSERT_TRUE(main::capture_type_is_color(r->rows[0]->src.type));
    const bool before = r->rows[0]->src.hdr;
    const std::array<int, 2> at = text_at("HDR");
    ASSERT_NE(at[0], 0);
    click(at);
    EXPECT_NE(r->rows[0]->src.hdr, before);
}

TEST_F(Capture_Mapping, DragLinksAndReplaces) {
    // Channel lines in drawing order: row 0's source (Red Green Blue Luminance), row 0's
    // destination (Red Green Blue), then row 1's.
    const std::array<int, 2> from = text_at("Green", 0);   // row 0, source G
    const std::array<int, 2> to = text_at("Blue", 3);      // row 1, destination B
    ASSERT_LT(from[0], to[0]);
    ASSERT_LT(from[1], to[1]);
    nodes::Node_Render_Channel *dst = &r->rows[1]->dst.channels[2];
    ASSERT_EQ(dst->links.size(), 1u);
    EXPECT_EQ(dst->links[0], &r->rows[1]->src.channels[2]);
    hold_over(from, to);
    h.mouse(to[0], to[1], false, h.time);
    frame(2);
    ASSERT_EQ(dst->links.size(), 1u);
    EXPECT_EQ(dst->links[0], &r->rows[0]->src.channels[1]);
    EXPECT_TRUE(r->rows[1]->src.channels[2].links.empty());  // the old source lost its link
    EXPECT_EQ(r->rows[0]->src.channels[1].links.size(), 2u);  // its own row's G and row 1's B
}

// The links recorded for the next frame: one curve per channel pair while expanded, one per
// pair of cells while collapsed, and the link a hovering drag would replace in the error colour.
TEST_F(Capture_Mapping, RecordedLinksCollapseAndMarkTheReplacedOne) {
    const auto state = [&] {
        main::Capture_Mapping_State *st = nullptr;
        h.frames(body, [&] {
            kui::push_id_ptr(h.ui, r);
            st = kui::get_state_object<main::Capture_Mapping_State>(h.ui, kui::get_id(h.ui, "#export_image_state_object"),
                                                                   main::capture_mapping_finalizer);
            kui::pop_id(h.ui);
        }, 1);
        return st;
    };
    frame(2);
    main::Capture_Mapping_State *st = state();
    ASSERT_NE(st->segments, nullptr);
    EXPECT_EQ(st->segments->size(), 6u);  // three linked channels in each of the two rows
    r->expanded = false;
    frame(2);
    EXPECT_EQ(st->segments->size(), 2u);  // one curve between the cells of each row
    r->expanded = true;

    const std::array<int, 2> from = text_at("Green", 0);
    const std::array<int, 2> to = text_at("Blue", 3);
    hold_over(from, to);
    // Six links, one of them about to be replaced, and the drag's own curve to its target.
    ASSERT_EQ(st->segments->size(), 7u);
    const kr::Color error = h.ui->style.color(kui::Color_Id::Error);
    const kr::Color success = h.ui->style.color(kui::Color_Id::Success);
    int errors = 0, successes = 0;
    for (const main::Capture_Link &l : *st->segments) {
        errors += l.color.r == error.r && l.color.g == error.g && l.color.b == error.b;
        successes += l.color.r == success.r && l.color.g == success.g && l.color.b == success.b;
    }
    EXPECT_EQ(errors, 1);
    EXPECT_EQ(successes, 1);
    h.mouse(to[0], to[1], false, h.time);
    frame(2);
    EXPECT_EQ(st->drag_channel, nullptr);
    EXPECT_EQ(st->segments->size(), 6u);
}

TEST_F(Capture_Mapping, AddRenderPassAndRemoveRow) {
    click(text_at("Add Render Pass"));
    click(text_at("Depth"));
    ASSERT_EQ(r->rows.size(), 3u);
    EXPECT_EQ(r->rows[2]->src.type, fs::Capture_Type::Depth);
    EXPECT_EQ(r->rows[2]->dst.name, "Depth");
    // The first row's delete button.
    const std::array<int, 2> button = drawn_centre(h, body, draw(), kui::Lookup_Item_Type::Icon, "delete");
    nodes::Node_Render_Row *second = r->rows[1].get();
    click(button);
    ASSERT_EQ(r->rows.size(), 2u);
    EXPECT_EQ(r->rows[0].get(), second);
}

// --- noise previews ---

TEST(Noise_Previews, SeedHashes) {
    struct Case {
        f64 seed, hash;
    } cases[] = {
        {0, 0},
        {1, 24759},                  // 1622647863 >> 16
        {65536, 42039},              // (65536 × 1622647863 mod 2^32) >> 16
        {4294967297.0, 24759},       // the same low 32 bits as 1
        {-3, 0},                     // saturating: negatives and NaN count as 0
        {std::nan(""), 0},
        {1e30, f64(core::u32(0xffffffffu * 1622647863u) >> 16)},  // saturates to all ones
    };
    for (const Case &c : cases) EXPECT_EQ(main::noise_seed_hash(c.seed), c.hash) << c.seed;
}

TEST_F(Render_Rows, NoisePreviewSlots) {
    auto *shape = add<nodes::Node_Shape_Noise>();
    shape->seed = 1, shape->octaves = 3, shape->lacunarity = 2, shape->gain = 0.5, shape->amplitude = 0.7;
    shape->bias = 0.1, shape->animation_speed = 0.2, shape->scale = 4;
    EXPECT_EQ(main::noise_preview_uniforms(*shape), (std::array<f64, 10>{24759, 3, 2, 0.5, 0.7, 0.1, 0.2, 4, 0, 1}));
    auto *force = add<nodes::Node_Force_Noise>();
    force->seed = 65536, force->octaves = 2, force->lacunarity = 3, force->gain = 0.25, force->amplitude = 5;
    force->bias = {1, 2, 3}, force->animation_speed = 6, force->scale = 7;
    EXPECT_EQ(main::noise_preview_uniforms(*force), (std::array<f64, 10>{42039, 2, 3, 0.25, 5, 1, 2, 3, 6, 7}));
    nodes::Node_Volume_Modulation m{};
    m.noise_seed = 65536, m.noise_octaves = 4, m.noise_lacunarity = 2.5, m.noise_gain = 0.6, m.noise_speed = 0.3;
    m.noise_size = 9, m.noise_adv = 77, m.constant_amplitude = 55;  // neither reaches the preview
    EXPECT_EQ(main::modulation_noise_preview_uniforms(2, m), (std::array<f64, 10>{42039, 4, 2.5, 0.6, 1, 0, 0.3, 9, 2, 0}));
}

// --- export rows ---

TEST(Export_Rows, DefaultFileNameFollowsTheTypeOnlyWhileUntouched) {
    using T = nodes::Exported_Image_File_Type;
    using E = nodes::EXR_Type;
    struct Case {
        std::string before;
        T t0;
        E e0;
        T t1;
        E e1;
        std::string after;
    } cases[] = {
        {"$(project)_$(safename)", T::Png, E::Multi_Layer, T::Exr, E::Multi_Layer, "$(project)"},
        {"$(project)", T::Exr, E::Multi_Layer, T::Png, E::Multi_Layer, "$(project)_$(safename)"},
        {"$(project)_$(safename)", T::Png, E::Single_Layer, T::Exr, E::Single_Layer, "$(project)_$(safename)"},
        {"$(project)_$(safename)", T::Exr, E::Single_Layer, T::Exr, E::Multi_Part, "$(project)"},
        {"$(project)", T::Exr, E::Multi_Part, T::Exr, E::Single_Layer, "$(project)_$(safename)"},
        // The user's names stay, also one that differs by one character or by case.
        {"$(Project)", T::Exr, E::Multi_Part, T::Exr, E::Single_Layer, "$(Project)"},
        {"$(project)_$(safename)_", T::Png, E::Multi_Layer, T::Exr, E::Multi_Layer, "$(project)_$(safename)_"},
    };
    for (const Case &c : cases) {
        std::string name = c.before;
        main::apply_default_filename_rule(&name, c.t0, c.e0, c.t1, c.e1);
        EXPECT_EQ(name, c.after) << c.before;
    }
}

class Export_Names : public nodes_test::Nodes_Fixture {
protected:
    void SetUp() override {
        Nodes_Fixture::SetUp();
        ASSERT_TRUE(kts::init(2));
        ASSERT_TRUE(kio::init(&files, kts::context(), "fumoraxy", kio::Init_Flag::MEM | kio::Init_Flag::EXE | kio::Init_Flag::CWD));
    }
    void TearDown() override {
        kio::fini(&files);
        kts::fini();
        Nodes_Fixture::TearDown();
    }
    static std::vector<std::string> labels(const main::Export_Templates &t, bool directory) {
        std::vector<std::string> out;
        for (usize i = 0; i < (directory ? t.directory_count : t.entries.size()); ++i) out.push_back(t.entries[i].label);
        return out;
    }
    kio::Context files{};
};

TEST_F(Export_Names, MenusByNodeTypeAndMode) {
    using V = std::vector<std::string>;
    main::Export_Name_Sources never_saved;
    auto *r = add<nodes::Node_Render>();
    r->rows.clear();
    r->export_mode = nodes::Export_Image_Mode::Flipbook;
    r->sizes.flipbook_col_row = {4.5, 2.4};
    r->file_type = nodes::Exported_Image_File_Type::Png;
    main::Export_Templates t = main::export_path_templates(r, never_saved);
    EXPECT_EQ(labels(t, false), (V{"$(project)", "$(projectdir)", "$(variation)", "$(date)", "$(name)", "$(safename)", "$(colrow)"}));
    EXPECT_EQ(t.entries[0].description, "Untitled");
    EXPECT_EQ(t.entries[1].description, ".");
    EXPECT_EQ(t.entries[3].description, main::format_current_date("-"));
    EXPECT_EQ(t.entries[4].description, "eg. Render All");
    EXPECT_EQ(t.entries[5].description, "eg. render_all");
    EXPECT_EQ(t.entries[6].description, "5x2");

    r->export_mode = nodes::Export_Image_Mode::Sequence;
    r->file_type = nodes::Exported_Image_File_Type::Exr;
    r->exr_type = nodes::EXR_Type::Multi_Part;
    t = main::export_path_templates(r, never_saved);
    EXPECT_EQ(labels(t, true), (V{"$(project)", "$(projectdir)", "$(variation)", "$(date)"}));
    EXPECT_EQ(labels(t, false), (V{"$(project)", "$(projectdir)", "$(variation)", "$(date)", "####a", "#####b", "######c", "#######d"}));
    EXPECT_EQ(t.entries[5].text, "##");

    auto *vdb = add<nodes::Node_Export_VDB>();
    t = main::export_path_templates(vdb, never_saved);
    EXPECT_EQ(t.directory_count, 4u);
    EXPECT_EQ(t.entries.size(), 8u);
}

TEST_F(Export_Names, ExampleIsTheLastElementOfFrameOne) {
    main::Export_Name_Sources sources;
    sources.project_path = "/tmp/shots/plume.fumo";
    auto *vdb = add<nodes::Node_Export_VDB>();
    vdb->directory = "$(projectdir)/$(project)";
    vdb->filename = "$(project)_####";
    const std::string full = nodes::node_export_vdb_get_filename(&vdb->node, 1, main::get_global_and_user_variables(sources));
    EXPECT_EQ(main::export_example_filename(vdb, sources), full.substr(full.rfind('/') + 1));
    EXPECT_NE(main::export_example_filename(vdb, sources).find("plume_"), std::string::npos);

    auto *particles = add<nodes::Node_Export_Particles>();
    particles->directory = "/tmp/out/";
    particles->filename = "cache_#";
    particles->single_file = true;
    const std::string single = main::export_example_filename(particles, sources);
    particles->single_file = false;
    const std::string numbered = main::export_example_filename(particles, sources);
    EXPECT_EQ(single, "cache.abc");  // the one file's name, without the frame token
    EXPECT_NE(numbered.find('1'), std::string::npos) << numbered;

    vdb->directory = "nomount://x/";  // no such mount: no example
    EXPECT_EQ(main::export_example_filename(vdb, sources), "");
}

// "Open Folder" hands a recording handler the cleaned native folder as its one argument.
TEST_F(Export_Names, OpenFolderResolvesChecksAndHandsOnOneArgument) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("open_folder_" + std::to_string(getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir / "out dir; touch pwned");
    std::filesystem::create_directories(dir / "plain");
    { std::ofstream(dir / "a_file") << "x"; }
    const std::filesystem::path script = dir / "record.sh";
    const std::filesystem::path record = dir / "argv.txt";
    {
        std::ofstream s(script);
        // The arguments go to a file of their own, renamed to argv.txt once whole: the test
        // reads it as soon as it exists.
        s << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" << record.string() << ".part'; done\n"
          << "mv '" << record.string() << ".part' '" << record.string() << "'\n";
    }
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    const std::string saved = main::app.file_browser;
    main::app.file_browser = script.string();
    const auto wait_record = [&] {
        for (int i = 0; i < 3000 && !std::filesystem::exists(record); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!std::filesystem::exists(record)) ADD_FAILURE() << "the file browser was not run within 30 s";
        std::string r = read_text(record);
        std::filesystem::remove(record);
        return r;
    };
    using E = main::Open_Folder_Error;
    const std::string d = dir.string();
    // Repeated separators, "." and ".." are cleaned; a name with shell syntax stays one argument.
    EXPECT_EQ(main::open_in_file_browser(d + "//plain/./../out dir; touch pwned/"), E::None);
    EXPECT_EQ(wait_record(), d + "/out dir; touch pwned\n");
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::current_path() / "pwned"));
    // A relative folder is taken against the current directory.
    const std::filesystem::path cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    EXPECT_EQ(main::open_in_file_browser("plain"), E::None);
    EXPECT_EQ(wait_record(), d + "/plain\n");
    EXPECT_EQ(main::open_in_file_browser(""), E::None);  // the current directory
    EXPECT_EQ(wait_record(), d + "\n");
    std::filesystem::current_path(cwd);
    // A folder mount reaches the handler as its native folder.
    std::string exe_native;
    ASSERT_TRUE(main::resolve_native_folder("exe://", &exe_native));
    EXPECT_EQ(exe_native, kio::path_clean(files.platform_paths[usize(kio::Platform_Path::EXE)]));
    // Refused: a file, nothing, and a mount without native folders.
    EXPECT_EQ(main::open_in_file_browser(d + "/a_file"), E::Not_A_Directory);
    EXPECT_EQ(main::open_in_file_browser(d + "/missing"), E::Not_A_Directory);
    EXPECT_EQ(main::open_in_file_browser("mem://"), E::Unresolved);
    main::app.file_browser = dir.string() + "/no_such_program";
    EXPECT_EQ(main::open_in_file_browser(d), E::Spawn_Failed);
    EXPECT_FALSE(std::filesystem::exists(record));
    main::app.file_browser = saved;
    std::filesystem::remove_all(dir);
}

// --- gradient files through scripted dialogs ---

struct Scripted_Dialogs {
    std::vector<std::string> answers;  // one per dialog, empty: cancelled
    std::vector<std::string> titles, folders;
};
Scripted_Dialogs *script = nullptr;

bool scripted_file(void *, std::string_view title, std::string_view folder, std::string_view, std::span<const kio::File_Filter>,
                   std::string *path) {
    script->titles.emplace_back(title);
    script->folders.emplace_back(folder);
    if (script->answers.empty()) return false;
    *path = script->answers.front();
    script->answers.erase(script->answers.begin());
    return !path->empty();
}

const kio::Dialog_Provider scripted_provider = {
    .name = "scripted",
    .init = [](kio::Context *, void **) { return true; },
    .fini = nullptr,
    .open_file = scripted_file,
    .save_file = scripted_file,
    .open_folder = [](void *, std::string_view title, std::string_view folder, std::string *path) {
        return scripted_file(nullptr, title, folder, {}, {}, path);
    },
};

TEST_F(Export_Names, GradientFilesAndImage) {
    kam::Context assets{};
    ASSERT_TRUE(kam::init(&assets, kts::context(), &files));
    {
        kts::Scoped_Lock lock(&files.mount_mutex);
        ASSERT_TRUE(kio::register_dialog_unlocked(&files, scripted_provider, nullptr));
    }
    ASSERT_TRUE(kio::select_dialog_provider(&files, "scripted"));
    Scripted_Dialogs s;
    script = &s;
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("gradient_row_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string d = dir.string();
    for (auto &l : main::last_directories) l.clear();

    color_gradient::Color_Gradient g;
    g.keys = {{{0, 0, 0, 1}, 0.0}, {{1, 0.5, 0.25, 1}, 0.5}, {{1, 1, 1, 0.5}, 1.0}};
    s.answers = {d + "/a.fumocg", d + "/a.png", "", d + "/a.fumocg"};
    main::perform_color_gradient_request(&g, main::Gradient_Request::Export_File, &assets);
    main::perform_color_gradient_request(&g, main::Gradient_Request::Export_Image, &assets);
    color_gradient::Color_Gradient loaded;
    main::perform_color_gradient_request(&loaded, main::Gradient_Request::Import, &assets);  // cancelled
    EXPECT_TRUE(loaded.keys.empty());
    main::perform_color_gradient_request(&loaded, main::Gradient_Request::Import, &assets);
    EXPECT_EQ(loaded.keys.size(), 3u);
    EXPECT_EQ(color_gradient::hash_color_gradient(loaded), color_gradient::hash_color_gradient(g));
    // Titles; the first dialog of each kind opens in "exe://", later ones in its last directory.
    EXPECT_EQ(s.titles, (std::vector<std::string>{"Save Color Gradient", "Save Color Gradient Image", "Load Color Gradient",
                                                  "Load Color Gradient"}));
    const std::string exe_start = kio::path_to_forward_slashes(files.platform_paths[usize(kio::Platform_Path::EXE)]);
    EXPECT_EQ(s.folders[0], exe_start);
    EXPECT_EQ(s.folders[1], exe_start);
    EXPECT_EQ(s.folders[2], d + "/");
    EXPECT_EQ(main::last_directories[usize(main::Last_Directory_Type::Color_Gradient_Image)], d + "/");
    // The row itself: the editor's "Import", clicked, loads the chosen file into the gradient.
    {
        Headless h(1.0);
        const kui::Rect body{0, 0, 700, 200};
        color_gradient::Color_Gradient shown;
        const auto draw = [&] {
            const kui::Unit w[] = {kui::Unit(500)};
            kui::layout_set_row(h.ui, w, {}, true);
            main::ui_parameters_color_gradient_row(h.ui, &shown, &assets);
        };
        s.answers = {d + "/a.fumocg"};
        const std::array<int, 2> at = drawn_centre(h, body, draw, kui::Lookup_Item_Type::Text, "Import");
        ASSERT_NE(at[0], 0);
        click_at(h, body, draw, at);
        h.frames(body, draw, 2);
        EXPECT_EQ(s.titles.back(), "Load Color Gradient");
        EXPECT_EQ(color_gradient::hash_color_gradient(shown), color_gradient::hash_color_gradient(g));
    }
    // The image: a valid PNG, 512 × 16 RGBA, every row the same.
    const std::string png = d + "/a.png";
    EXPECT_NE(run_tool("pngcheck '" + png + "' 2>&1").find("OK"), std::string::npos);
    EXPECT_EQ(run_tool("identify -format '%w %h %[channels]' '" + png + "'"), "512 16 srgba");
    EXPECT_EQ(run_tool("convert '" + png + "' -crop 512x1 +repage -format '%#\\n' info: | wc -l"), "16\n");
    EXPECT_EQ(run_tool("convert '" + png + "' -crop 512x1 +repage -format '%#\\n' info: | sort -u | wc -l"), "1\n");
    // A write that fails is logged as a warning with its path; the gradient stays.
    std::vector<std::string> warnings;
    (void)core::set_log_sink(
        [](void *user, const core::Log_Message &m) {
            if (m.level == core::Log_Level::Warning) static_cast<std::vector<std::string> *>(user)->push_back(m.text);
        },
        &warnings);
    s.answers = {d + "/missing_dir/b.fumocg", d + "/missing_dir/b.png"};
    main::perform_color_gradient_request(&g, main::Gradient_Request::Export_File, &assets);
    main::perform_color_gradient_request(&g, main::Gradient_Request::Export_Image, &assets);
    (void)core::set_log_sink(nullptr, nullptr);
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_NE(warnings[0].find("missing_dir/b.fumocg"), std::string::npos) << warnings[0];
    EXPECT_NE(warnings[1].find("missing_dir/b.png"), std::string::npos) << warnings[1];
    script = nullptr;
    kam::fini(&assets);
    std::filesystem::remove_all(dir);
}

// The folder button of the "Directory" row: the dialog opens in the node's directory, else the
// last directory of its kind, else "exe://"; the chosen folder becomes the directory and its
// parent the last directory.
TEST_F(Export_Names, FolderDialogSetsDirectoryAndLastDirectory) {
    {
        kts::Scoped_Lock lock(&files.mount_mutex);
        ASSERT_TRUE(kio::register_dialog_unlocked(&files, scripted_provider, nullptr));
    }
    ASSERT_TRUE(kio::select_dialog_provider(&files, "scripted"));
    Scripted_Dialogs s;
    script = &s;
    for (auto &l : main::last_directories) l.clear();
    auto *vdb = add<nodes::Node_Export_VDB>();
    vdb->directory.clear();
    vdb->filename = "v_####";
    Headless h(1.0);
    const kui::Rect body{0, 0, 1000, 300};
    const auto draw = [&] { main::ui_parameters_export_filepath(h.ui, vdb); };
    const auto press_folder_button = [&] {
        const std::array<int, 2> at = drawn_centre(h, body, draw, kui::Lookup_Item_Type::Icon, "open_finder");
        ASSERT_NE(at[0], 0);
        click_at(h, body, draw, at);
    };
    const std::string exe_start = kio::path_to_forward_slashes(files.platform_paths[usize(kio::Platform_Path::EXE)]);
    s.answers = {"", "/tmp/renders/shot1", "/tmp/renders/shot2"};
    press_folder_button();  // cancelled: nothing changes
    EXPECT_EQ(vdb->directory, "");
    press_folder_button();
    EXPECT_EQ(vdb->directory, "/tmp/renders/shot1");
    EXPECT_EQ(main::last_directories[usize(main::Last_Directory_Type::Export_Vdb)], "/tmp/renders/");
    vdb->directory.clear();
    press_folder_button();  // now in the last directory
    ASSERT_EQ(s.folders.size(), 3u);
    EXPECT_EQ(s.folders[0], exe_start);
    EXPECT_EQ(s.folders[1], exe_start);
    EXPECT_EQ(s.folders[2], "/tmp/renders/");
    EXPECT_EQ(s.titles[0], "Open directory");
    EXPECT_EQ(main::last_directories[usize(main::Last_Directory_Type::Export_Image)], "");
    script = nullptr;
}

// --- histogram axis, colour-ramp bake ---

TEST(Histogram_Axis, TicksAndLabelsFromTheBinSize) {
    struct Case {
        f64 bin_size;
        std::vector<std::string> majors;
    } cases[] = {
        // 0.01: step 0.1 (factor 10), a major every 5 ticks; the tick of 1.00 would stand on
        // the right edge itself and is left out.
        {0.01, {"0.000", "0.500"}},
        // Temperature: 100 per bin, majors every 5 × 1000.
        {100, {"0.000", "5.0K"}},
        // 0.03: m = 3, factor 20 (0.2 a tick), majors every 5 ticks: 0, 1, 2.
        {0.03, {"0.000", "1.00", "2.00"}},
        // 0.07: m = 7, factor 50 (0.5 a tick), majors every 4 ticks: 0, 2, 4, 6.
        {0.07, {"0.000", "2.00", "4.00", "6.00"}},
    };
    for (const Case &c : cases) {
        std::vector<std::string> majors;
        for (const main::Histogram_Tick &t : main::histogram_ticks(c.bin_size, 512, 1))
            if (t.major) majors.push_back(t.label);
        EXPECT_EQ(majors, c.majors) << c.bin_size;
    }
    EXPECT_EQ(main::histogram_ticks(0.01, 512, 1).size(), 10u);  // 51.2 px apart, the 11th at the edge
    EXPECT_TRUE(main::histogram_ticks(0, 512, 1).empty());
    // The magnification stops at 0.001.
    EXPECT_DOUBLE_EQ(main::histogram_bin_size(main::Histogram_Kind::Density, -5), 10);
    EXPECT_DOUBLE_EQ(main::histogram_bin_size(main::Histogram_Kind::Temperature, 1), 10);
}

TEST(Color_Ramp, BakeFollowsThePowerRamp) {
    const f64 from[3] = {0.1, 1.0, 0.0}, to[3] = {0.9, 0.0, 1.0};
    struct Case {
        std::array<f64, 3> exponents;
    } cases[] = {{{1, 1, 1}}, {{0, 2, 10}}, {{0.5, 40, 1}}};
    for (const Case &c : cases) {
        const kr::Image image = main::bake_color_ramp(from, to, c.exponents.data());
        ASSERT_EQ(image.width, 512);
        ASSERT_EQ(image.data.size(), 2048u);
        int mismatches = 0;
        for (int i = 0; i < 512; ++i) {
            const f64 x = i / 512.0;
            for (int ch = 0; ch < 3; ++ch) {
                const f64 t = std::pow(x, c.exponents[usize(ch)]);
                const u8 expected = u8((t * to[ch] + (1 - t) * from[ch]) * 255);
                if (image.data[usize(i) * 4 + usize(ch)] != expected) ++mismatches;
            }
            if (image.data[usize(i) * 4 + 3] != 255) ++mismatches;
        }
        EXPECT_EQ(mismatches, 0);
    }
    // Exponent 0: the end colour over the whole strip; the last pixel is x = 511/512, not 1.
    const f64 zero[3] = {0, 0, 0}, one[3] = {1, 1, 1};
    EXPECT_EQ(main::bake_color_ramp(zero, one, zero).data[0], 255);
    EXPECT_EQ(main::bake_color_ramp(zero, one, one).data[511 * 4], u8(511.0 / 512 * 255));
    // Colours beyond [0, 1] and NaN stay in the byte's range instead of wrapping.
    const f64 wild[3] = {-2, 3, std::nan("")};
    const kr::Image w = main::bake_color_ramp(wild, wild, one);
    EXPECT_EQ(w.data[0], 0);
    EXPECT_EQ(w.data[1], 255);
    EXPECT_EQ(w.data[2], 0);
}

}  // namespace
