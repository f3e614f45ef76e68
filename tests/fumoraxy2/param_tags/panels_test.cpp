// The tagged rows drawn by scripted frames on the "null" renderer with the real fonts: the
// panel of every registered node type, the generic prefixes, and the rows that change nodes
// (the pending resolution, projection presets, loop bounds, MIDI learn, camera activation,
// curve editors, the exposed-parameter list, the modulator panel, vector-field files).
#include "fumoraxy2/param_tags/param_tags.h"

#include "../../kui/widget_scene.h"
#include "core/log.h"
#include "fumoraxy2/project_commands/project_commands.h"
#include "kio/kio.h"
#include "kts/kts.h"
#include "kui/curve_editor/kui_curve_editor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <mutex>

namespace param_tags_test {
namespace {

namespace gp = parameter_editor;
using core::f64;
using core::i64;

// Warnings logged while a test runs.
struct Log_Capture {
    std::mutex mutex;
    std::vector<std::string> warnings;
    Log_Capture() { (void)core::set_log_sink(&sink, this); }
    ~Log_Capture() { (void)core::set_log_sink(nullptr, nullptr); }
    static void sink(void *user, const core::Log_Message &m) {
        auto *self = static_cast<Log_Capture *>(user);
        std::lock_guard lock(self->mutex);
        // The scene's icon set is a stand-in of a few cells: the toolkit's word on the icons it
        // lacks is not what these tests look at.
        if (m.level >= core::Log_Level::Warning && !std::string_view(m.text).starts_with("KUI: there is no icon"))
            self->warnings.push_back(m.text);
    }
};

class Tag_Panels : public ::testing::Test {
protected:
    graph::Registry registry;
    graph::Context *graph = nullptr;
    main::Project project;
    kui_test::Widget_Scene scene;
    gp::Parameters_Host host;
    kui_dialog_box::Dialog_Box dialog;
    Log_Capture log;
    std::function<void()> body;
    kui::i32 last_span = 0;

    void SetUp() override {
        graph::registry_init(&registry);
        std::string message;
        ASSERT_EQ(nodes::register_node_types(&registry, &message), nodes::Error::None) << message;
        graph = graph::new_context(&registry);
        project.graph = graph;
        main::current_project = &project;
        host.graph = graph;
        host.dialogs = &dialog;
        host.custom_widget = main::ui_parameters_param_tag;
        scene.add_icons({"attention_color", "info_small", "reset", "circle", "star_outlined"});
        scene.body = [this] {
            if (body) body();
        };
    }
    void TearDown() override {
        main::current_project = nullptr;
        project.graph = nullptr;
        graph::delete_context(graph, true);
        graph::registry_fini(&registry);
    }
    graph::Node *add(graph::Type_Id type) {
        graph::Node *n = graph::new_node(&registry, type);
        graph::add_node(graph, n);
        return n;
    }
    template <class T>
    T *add() {
        return graph::node_cast<T>(add(graph::type_id<T>()));
    }
    // Draws these tags of the node, one after another, for a few frames.
    void show_tags(graph::Node *node, std::vector<std::string> tags, int frames = 3) {
        body = [this, node, tags] {
            const kui::Unit one[] = {kui::Unit()};
            kui::layout_set_row(scene.t.ctx, one, {}, true);
            for (const std::string &t : tags) {
                kui::push_id(scene.t.ctx, t);
                (void)main::ui_parameters_param_tag(scene.t.ctx, &host, node, &t);
                kui::pop_id(scene.t.ctx);
            }
        };
        scene.frames(frames);
    }
    // The rectangle of a drawn text; a text cut with an ellipsis matches its start.
    kui::Rect text_rect(std::string_view text) const {
        for (const kui::Lookup_Item &item : scene.t.ctx->lookup.items)
            if (item.type == kui::Lookup_Item_Type::Text &&
                (item.str == text || (item.str.ends_with("...") && text.starts_with(item.str.substr(0, item.str.size() - 3)))))
                return item.rect;
        ADD_FAILURE() << "no text " << text << " among " << ::testing::PrintToString(scene.texts());
        return {};
    }
    void click_text(std::string_view text) {
        const kui::Rect r = text_rect(text);
        scene.click_at(r.x + r.w / 2, r.y + r.h / 2);
        scene.frames(1);
    }
    // A click on the text that stops in the frame of the release, while the commands it
    // performed are still pending (they lapse a few frames later).
    void press_text(std::string_view text) {
        const kui::Rect r = text_rect(text);
        scene.t.move(r.x + r.w / 2, r.y + r.h / 2);
        scene.frames(2);
        scene.t.button(kui::Mouse_Button::Left, true);
        scene.frame();
        scene.t.release();
        scene.frame();
    }
    bool performed(std::string_view command) { return scene.t.ctx->io.shortcuts.performed.contains(std::string(command)); }
};

// Every tab of every registered type drawn as the one-node panel draws it: no tag text is
// left on screen, no tag names a parameter its type lacks, and every tag this file draws
// leaves something in the frame.
TEST_F(Tag_Panels, EveryNodeTypesLayoutReachesItsRows) {
    ASSERT_GT(registry.type_order.size(), 40u);
    for (graph::Type_Id type : registry.type_order) {
        const std::string name = registry.node_traits.at(type).name;
        SCOPED_TRACE(name);
        graph::Node *node = add(type);
        graph->active_node_id = node->id;
        std::vector<std::string> tabs = gp::get_tabs(node);
        if (tabs.empty()) tabs.emplace_back();
        for (const std::string &tab : tabs) {
            for (const std::string &entry : gp::get_tab_entries(node, tab)) {
                if (entry.empty() || entry[0] != '#') continue;
                show_tags(node, {entry}, 2);
                for (const std::string &t : scene.texts()) EXPECT_FALSE(t.starts_with("#")) << entry << " drew " << t;
                // A few tags draw nothing in a fresh node by design: the pending resolution is
                // adopted first, an ordinary "#hidden" entry is the panel's, and the Import
                // node's model rows wait for an imported file.
                const bool needs_asset = graph::node_is<nodes::Node_Import>(node) && entry != "#import_file";
                const bool may_be_empty = entry == "#apply_new_resolution" || entry.starts_with("#hidden") ||
                                          entry == "#space" || entry == "#camera_use" || entry == "#last_message" ||
                                          needs_asset;
                if (!may_be_empty) { EXPECT_FALSE(scene.t.ctx->lookup.items.empty()) << entry << " drew nothing"; }
            }
        }
        body = [this, node] { (void)gp::parameters_node(scene.t.ctx, &host, node); };
        scene.frames(2);
        for (const std::string &t : scene.texts()) EXPECT_FALSE(t.starts_with("#")) << "the panel drew " << t;
        ASSERT_TRUE(graph::remove_node(graph, node));
    }
    EXPECT_EQ(log.warnings, std::vector<std::string>{}) << "a layout names a parameter its type lacks";
}

TEST_F(Tag_Panels, GenericPrefixesDrawTheirText) {
    auto *camera = add<nodes::Node_Camera>();
    struct Case {
        std::string tag;
        std::vector<std::string> shown;  // texts drawn, in order (labels of rows and dimmed texts)
    };
    const Case cases[] = {
        {"#warning No simulation node attached", {"No simulation node attached"}},
        {"#warning #label Fire", {"#label Fire"}},  // "#warning " is matched first
        {"#label Connect a gradient", {"Connect a gradient"}},
        {"#text Position: 1.000 m, 2.000 m, 3.000 m", {"Position", "1.000 m, 2.000 m, 3.000 m"}},
        {"#text  Yaw :  \t 12 deg \u3000", {" Yaw ", "12 deg"}},  // Unicode white space trimmed
        {"#text Time: 12:30", {"Time", "12:30"}},                     // split at the first ":"
        {"#text no colon here", {}},
        {"#warning", {}},  // no blank: not the prefix
        {"#nothing_knows_this", {}},
        {"#:SUBGRAPH_PARAM_TAG_REF:3", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tag);
        show_tags(&camera->node, {c.tag});
        EXPECT_EQ(scene.texts(), c.shown);
    }
}

TEST_F(Tag_Panels, AnnotatedAndLockedRowsShowTheNamedParameter) {
    auto *camera = add<nodes::Node_Camera>();
    const std::string attention = "#attention display_resolution Camera's aspect ratio does not match Render node's aspect ratio";
    show_tags(&camera->node, {attention});
    EXPECT_TRUE(scene.drew_text("Display resolution")) << ::testing::PrintToString(scene.texts());
    const std::vector<std::string> icons = scene.icons();
    EXPECT_NE(std::find(icons.begin(), icons.end(), "attention_color"), icons.end());
    // Hovering the icon shows the annotation (tooltips leave no texts in the lookup: the
    // tooltip window is drawn only while the mouse is on the icon).
    kui::Rect icon{};
    for (const kui::Lookup_Item &item : scene.t.ctx->lookup.items)
        if (item.type == kui::Lookup_Item_Type::Icon && item.str == "attention_color") icon = item.rect;
    ASSERT_GT(icon.w, 0);
    EXPECT_GT(icon.x, text_rect("Display resolution").x);
    auto tooltip_open = [&] {
        for (const auto &[id, w] : scene.t.ctx->window_state)
            if (w->z_index == kui::tooltip_z_index && w->open && scene.t.ctx->current_frame - w->last_update_frame <= 1) return true;
        return false;
    };
    scene.t.move(icon.x + icon.w / 2, icon.y + icon.h / 2);
    scene.frames(3);
    EXPECT_TRUE(tooltip_open());
    scene.t.move(icon.x, 600);  // empty space below the row
    scene.frames(3);
    EXPECT_FALSE(tooltip_open());

    // A read-only row: typing into it changes nothing.
    show_tags(&camera->node, {"#locked display_resolution"});
    EXPECT_TRUE(scene.drew_text("Display resolution"));
    const auto before = camera->display_resolution;
    const kui::Rect w = text_rect("W");
    scene.click_at(w.x + w.w + 40, w.y + w.h / 2);
    scene.type_and_submit("77");
    EXPECT_EQ(camera->display_resolution[0].value, before[0].value);
}

TEST_F(Tag_Panels, AnUnknownParameterNameDrawsNothingAndIsLoggedOnce) {
    auto *camera = add<nodes::Node_Camera>();
    for (const std::string tag : {"#locked missing_one", "#attention missing_two Some words", "#info missing_three"}) {
        SCOPED_TRACE(tag);
        log.warnings.clear();
        show_tags(&camera->node, {tag}, 4);
        EXPECT_EQ(scene.texts(), std::vector<std::string>{});
        ASSERT_EQ(log.warnings.size(), 1u);
        EXPECT_NE(log.warnings[0].find("missing_"), std::string::npos);
        show_tags(&camera->node, {tag}, 2);
        EXPECT_EQ(log.warnings.size(), 1u);  // once per name, however many frames draw it
    }
}

TEST_F(Tag_Panels, ApplyNewResolutionAppearsForAChangedRequestAndHardResets) {
    auto *sim = add<nodes::Node_Simulation>();
    ASSERT_EQ(sim->requested_resolution_hash, 0u);
    show_tags(&sim->node, {"#current_size", "#apply_new_resolution"});
    EXPECT_NE(sim->requested_resolution_hash, 0u);  // adopted in the first frame
    EXPECT_FALSE(scene.drew_text("Apply New Resolution"));
    const core::u64 adopted = sim->requested_resolution_hash;

    const f64 size = sim->requested_voxel_size;
    sim->requested_voxel_size = size * 2;
    scene.frames(2);
    EXPECT_TRUE(scene.drew_text("Apply New Resolution"));
    EXPECT_TRUE(scene.drew_text("Requested Size"));
    // Changing it back hides the button again.
    sim->requested_voxel_size = size;
    scene.frames(2);
    EXPECT_FALSE(scene.drew_text("Apply New Resolution"));

    sim->requested_num_voxels[0] = graph::Integer(100);
    scene.frames(2);
    EXPECT_TRUE(scene.drew_text(main::voxel_count_text({100, sim->requested_num_voxels[1].value, sim->requested_num_voxels[2].value},
                                                       sim->requested_upscaling)));
    EXPECT_FALSE(sim->should_apply_new_resolution);
    press_text("Apply New Resolution");
    EXPECT_TRUE(performed("hard-reset"));
    EXPECT_TRUE(sim->should_apply_new_resolution);
    EXPECT_NE(sim->requested_resolution_hash, adopted);
    scene.frames(2);
    EXPECT_FALSE(scene.drew_text("Apply New Resolution"));
}

TEST_F(Tag_Panels, AFreshNodeKeepsARequestThatIsNotTheRunningGrid) {
    // Undo and redo rebuild the graph, and opening a project reads it: the node comes without
    // the hash of its last applied request. A request of 100 voxels runs as 128 (32-voxel
    // blocks): the same grid, nothing pending; 64 over a running 128 is pending.
    struct Case {
        f64 requested, running;
        bool pending;
    };
    for (const Case c : {Case{100, 128, false}, Case{64, 128, true}, Case{128, 128, false}}) {
        SCOPED_TRACE(c.requested);
        auto *sim = add<nodes::Node_Simulation>();
        sim->requested_num_voxels = {graph::Integer(c.requested), graph::Integer(64), graph::Integer(64)};
        sim->num_voxels = {graph::Integer(c.running), graph::Integer(64), graph::Integer(64)};
        sim->voxel_size = sim->requested_voxel_size;
        sim->upscaling = sim->requested_upscaling;
        show_tags(&sim->node, {"#apply_new_resolution"});
        EXPECT_EQ(scene.drew_text("Apply New Resolution"), c.pending);
        // A different voxel size is pending too.
        sim->requested_resolution_hash = 0;
        sim->requested_voxel_size = sim->voxel_size * 2;
        show_tags(&sim->node, {"#apply_new_resolution"});
        EXPECT_TRUE(scene.drew_text("Apply New Resolution"));
    }
}

TEST_F(Tag_Panels, ParameterHashFollowsTheRawValues) {
    auto *sim = add<nodes::Node_Simulation>();
    const std::string_view names[] = {"requested_num_voxels", "requested_voxel_size", "requested_upscaling"};
    EXPECT_EQ(main::hash_parameter_values(&sim->node, {}), core::FNV64_OFFSET_BASIS);
    const core::u64 h = main::hash_parameter_values(&sim->node, names);
    sim->requested_voxel_size += 0.01;
    EXPECT_NE(main::hash_parameter_values(&sim->node, names), h);
    sim->requested_voxel_size -= 0.01;
    EXPECT_EQ(main::hash_parameter_values(&sim->node, names), h);
    sim->requested_upscaling = fumoraxy_simulator::Upscaler_Setting::X3;
    EXPECT_NE(main::hash_parameter_values(&sim->node, names), h);
    // The hash of one f64 by hand: FNV-1a over its eight bytes.
    sim->requested_voxel_size = 0.5;
    core::u64 by_hand = core::FNV64_OFFSET_BASIS;
    const f64 v = 0.5;
    for (std::size_t i = 0; i < 8; ++i) {
        by_hand ^= reinterpret_cast<const unsigned char *>(&v)[i];
        by_hand *= 0x100000001b3ull;
    }
    const std::string_view one[] = {"requested_voxel_size"};
    EXPECT_EQ(main::hash_parameter_values(&sim->node, one), by_hand);
}

TEST_F(Tag_Panels, ProjectionPresetShowsItsNameOrCustomAndWritesTheRow) {
    auto *sim = add<nodes::Node_Simulation>();
    sim->projection_controls = main::projection_quality_presets[1];
    show_tags(&sim->node, {"#projection_controls_quality"});
    EXPECT_TRUE(scene.drew_text("Balanced"));
    sim->projection_controls.sor_omega = 181;
    scene.frames(2);
    EXPECT_TRUE(scene.drew_text("Custom"));
    click_text("Custom");
    scene.frames(1);
    click_text("Extreme");
    scene.frames(2);
    EXPECT_EQ(main::find_projection_preset(sim->projection_controls), 3);
    EXPECT_TRUE(scene.drew_text("Extreme"));
}

TEST_F(Tag_Panels, LoopBoundsFollowTheRegionAndAnEditWritesItBack) {
    auto *sim = add<nodes::Node_Simulation>();
    sim->timestep = 30;
    project.settings.loop_region = {0, 2};
    show_tags(&sim->node, {"#loop_bounds"});
    EXPECT_EQ(sim->loop_bounds[0], 0);
    EXPECT_EQ(sim->loop_bounds[1], 60);
    EXPECT_TRUE(scene.drew_text("61 Frames total"));
    project.settings.loop_region = {1, 1};
    scene.frames(2);
    EXPECT_TRUE(scene.drew_text("1 Frame total"));
    // An edit in frames moves the region in seconds.
    project.settings.loop_region = {0, 2};
    scene.frames(2);
    click_text("60");
    scene.type_and_submit("90");
    EXPECT_EQ(project.settings.loop_region, (std::array<f64, 2>{0, 3}));
    // A region that is no whole number of frames stays as it is while nobody edits.
    sim->timestep = 0.5;
    project.settings.loop_region = {0.7, 3.3};
    scene.frames(5);
    EXPECT_EQ(project.settings.loop_region, (std::array<f64, 2>{0.7, 3.3}));
}

TEST_F(Tag_Panels, MidiLearnButtonsToggleLearning) {
    auto *midi = add<graph::Node_Midi>();
    midi->node_width = graph::Midi_Control_Width::Triple_Channel;
    midi->pending_midi_learn_idx = 1;
    show_tags(&midi->node, {"#midi_learn_buttons"});
    EXPECT_EQ(scene.texts(), (std::vector<std::string>{"MIDI learn", "MIDI Learn 1", "Waiting For MIDI...", "MIDI Learn 3"}));
    click_text("MIDI Learn 3");
    EXPECT_EQ(midi->pending_midi_learn_idx, 2);
    click_text("Waiting For MIDI...");
    EXPECT_EQ(midi->pending_midi_learn_idx, -1);

    midi->node_width = graph::Midi_Control_Width::Single_Channel;
    scene.frames(2);
    click_text("MIDI Learn");
    EXPECT_EQ(midi->pending_midi_learn_idx, 1);
    click_text("Waiting For MIDI...");
    EXPECT_EQ(midi->pending_midi_learn_idx, -1);

    host.enable_midi_support = true;
    show_tags(&midi->node, {"#no_midi_warning"});
    EXPECT_EQ(scene.texts(), std::vector<std::string>{});
    host.enable_midi_support = false;
    scene.frames(2);
    press_text("Open Preferences");
    EXPECT_TRUE(performed("open-preferences"));
}

TEST_F(Tag_Panels, CameraActivatesAndCopiesUnlessItIsCurrent) {
    auto *first = add<nodes::Node_Camera>();
    auto *second = add<nodes::Node_Camera>();
    first->node.label = "First";
    project.current_camera_node_id = first->node.id;
    project.camera_transition.active = true;
    first->field_of_view = second->field_of_view + 7;  // the effective value is what is copied
    show_tags(&second->node, {"#camera_activate_and_copy"});
    click_text("Copy From Active");
    EXPECT_EQ(second->exposed.field_of_view, first->field_of_view);
    click_text("Activate");
    EXPECT_EQ(project.current_camera_node_id, second->node.id);
    EXPECT_FALSE(project.camera_transition.active);
    // On the current camera both buttons are disabled.
    second->exposed.field_of_view += 3;
    click_text("Copy From Active");
    click_text("Activate");
    EXPECT_EQ(project.current_camera_node_id, second->node.id);
    EXPECT_NE(second->exposed.field_of_view, first->field_of_view);
}

TEST_F(Tag_Panels, EnvelopeAndColourRows) {
    auto *adsr = add<graph::Node_Adsr>();
    adsr->attack = 0.2, adsr->decay = 0.3, adsr->sustain = 0.5, adsr->release = 1;
    show_tags(&adsr->node, {"#envelope_preview"});
    EXPECT_EQ(scene.texts(), (std::vector<std::string>{"Envelope preview", "0 s", "1 s", "2 s", "3 s"}));

    auto *selector = add<graph::Node_Color_Selector>();
    show_tags(&selector->node, {"#gradient_preview", "#color_preview"});
    EXPECT_EQ(scene.texts(), (std::vector<std::string>{"Input gradient", "No color gradient connected", "Output color"}));

    // A Color Gradient node draws its own tag, the gradient editor with its file buttons, and
    // nothing else.
    auto *gradient = add<graph::Node_Color_Gradient>();
    show_tags(&gradient->node, {"#color_gradient", "#warning not drawn here"});
    EXPECT_EQ(scene.texts(), (std::vector<std::string>{"Color gradient", "Import", "Exp...", "not drawn here"}));
    show_tags(&gradient->node, {"#anything_else"});
    EXPECT_EQ(scene.texts(), std::vector<std::string>{});
}

TEST(Pulsing_Button, PulsesInSightAndStandsStillUnderAWindowThatHidesIt) {
    // Hidden, a pulse would change no pixel on screen and only have every frame drawn again.
    namespace F = kui::Widget_Flags;
    for (const bool covered : {true, false}) {
        kui_test::Toolkit t;
        t.move(-100, -100);
        auto ui = [&] {
            if (kui::begin_window(t.ctx, "Back", {0, 0, 800, 600}, F::No_Title)) {
                kui::layout_push_rect(t.ctx, {150, 150, 200, 28});
                (void)main::pulsing_button(t.ctx, "Apply New Resolution", {});
                kui::end_window(t.ctx);
            }
            if (covered && kui::begin_window(t.ctx, "Front", {100, 100, 400, 300}, 0)) kui::end_window(t.ctx);
        };
        // Past the opening of the dialog (its shadow grows for a fifth of a second).
        for (int i = 0; i < 20; ++i) t.frame(ui);
        const int changed = t.frames_drawn_anew(ui, 10);
        if (covered) EXPECT_EQ(changed, 0) << "under the dialog";
        else EXPECT_GT(changed, 0) << "in sight";
    }
}

}  // namespace
}  // namespace param_tags_test

namespace param_tags_test {
namespace {

// The bytes ImageMagick writes for the arguments ("-size 40x30 xc:red PNG32:-").
std::vector<std::uint8_t> magick_bytes(const std::string &args) {
    std::vector<std::uint8_t> out;
    FILE *p = popen(("convert " + args).c_str(), "r");
    if (!p) return out;
    std::uint8_t buf[4096];
    for (std::size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.insert(out.end(), buf, buf + n);
    pclose(p);
    return out;
}

// The task pool, an in-memory file system and the asset package, for one test.
struct Memory_Assets {
    kio::Context files;
    kam::Context assets;
    Memory_Assets() {
        EXPECT_TRUE(kts::init(2));
        EXPECT_TRUE(kio::init(&files, kts::context(), "fumoraxy", kio::Init_Flag::MEM));
        EXPECT_TRUE(kam::init(&assets, kts::context(), &files));
    }
    ~Memory_Assets() {
        kam::fini(&assets);
        kio::fini(&files);
        kts::fini();
    }
};

TEST_F(Tag_Panels, DisplayResolutionComesFromTheBackplateImage) {
    Memory_Assets memory;
    kio::Context &files = memory.files;
    kam::Context &assets = memory.assets;
    scene.t.ctx->renderer.kam_ctx = &assets;
    const std::vector<std::uint8_t> png = magick_bytes("-size 40x30 xc:red PNG32:-");
    ASSERT_FALSE(png.empty());
    std::string image_path, text_path;
    ASSERT_TRUE(kio::link_memory_file(&files, png, false, &image_path));
    const std::string text = "not an image";
    ASSERT_TRUE(kio::link_memory_file(&files, std::span(reinterpret_cast<const std::uint8_t *>(text.data()), text.size()), false,
                                      &text_path));

    auto *camera = add<nodes::Node_Camera>();
    camera->display_resolution = {graph::Integer(1920), graph::Integer(1080)};
    show_tags(&camera->node, {"#set_resolution_from_backplate"});
    // No backplate, then a file that is no image: the resolution stays.
    for (const std::string &path : {std::string(), text_path}) {
        camera->backplate_filename = path;
        click_text("Set Display Resolution From Backplate");
        EXPECT_EQ(camera->display_resolution[0].value, 1920) << path;
        EXPECT_EQ(camera->display_resolution[1].value, 1080) << path;
    }
    camera->backplate_filename = image_path;
    click_text("Set Display Resolution From Backplate");
    EXPECT_EQ(camera->display_resolution[0].value, 40);
    EXPECT_EQ(camera->display_resolution[1].value, 30);

    scene.t.ctx->renderer.kam_ctx = nullptr;
}

// The other boxes that name a file take a typed path as the Import node's does: once the box
// commits it, and not before (the old rows edited a copy that the commit never reached).
TEST_F(Tag_Panels, ATypedPathInAFileBoxIsTakenWhenTheBoxCommitsIt) {
    Memory_Assets memory;
    scene.t.ctx->renderer.kam_ctx = &memory.assets;
    const std::string fga = "2,1,1,\n-1,-2,-3,\n1,2,3,\n3,4,0,\n0,0,1,\n";
    std::string field;
    ASSERT_TRUE(kio::link_memory_file(&memory.files, std::span(reinterpret_cast<const std::uint8_t *>(fga.data()), fga.size()),
                                      false, &field));
    auto *camera = add<nodes::Node_Camera>();
    auto *vf = add<nodes::Node_Force_Vector_Field>();
    camera->backplate_filename = "/plates/old.png";
    camera->use_back_plate = false;
    vf->filename = "/fields/old.fga";
    const struct Case {
        const char *what;
        graph::Node *node;
        const char *tag;
        std::string *path;
        std::string typed;
        std::function<bool()> taken;
    } cases[] = {
        {"the Camera's backplate", &camera->node, "#import_file", &camera->backplate_filename, "/plates/new.png",
         [&] { return camera->use_back_plate; }},
        {"the vector field's file", &vf->node, "#open_file", &vf->filename, field,
         [&] { return vf->vectors.size() == 2; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        show_tags(c.node, {c.tag});
        const std::string old = *c.path;
        const kui::Rect box = text_rect(old);
        scene.click_at(box.x + box.w / 2, box.y + box.h / 2);
        ASSERT_NE(scene.t.ctx->active_id, 0u) << "the box took the keyboard";
        scene.t.key(kui::Key::A, kui::modifier_set({kui::Modifier_Key::Ctrl}));
        scene.frame();
        scene.t.release_keys();
        for (char ch : c.typed) {
            kui::input_text(scene.t.ctx->io, std::string(1, ch));
            scene.frame();
        }
        EXPECT_EQ(*c.path, old);
        EXPECT_FALSE(c.taken()) << "taken before the box committed it";
        scene.key_press(kui::Key::Return);
        EXPECT_EQ(*c.path, c.typed);
        EXPECT_TRUE(c.taken());
    }
    scene.t.ctx->renderer.kam_ctx = nullptr;
}

// A subgraph node type of this test: the reserved record first, then a parameter of its own.
struct Test_Group {
    graph::Node node;
    graph::Subgraph_Sentinel subgraph_sentinel;
    f64 mix;
};

}  // namespace
}  // namespace param_tags_test

GRAPH_TYPE_NAME(param_tags_test::Test_Group)

namespace param_tags_test {
namespace {

graph::Node_Info &test_group_info() {
    static graph::Parameter_Info params[] = {
        {.field = GRAPH_FIELD(Test_Group, subgraph_sentinel)},
        {.field = GRAPH_FIELD(Test_Group, mix), .bounds = {0, 1}, .default_value = 0.5},
    };
    static graph::Node_Info info = {
        .base = {.label = "Group", .vtable = {.init = [](graph::Node *n) { (void)graph::ensure_subgraph_inner_context(n); }}},
        .parameters = params};
    return info;
}

kui::Rect icon_rect(const kui_test::Widget_Scene &scene, std::string_view name) {
    for (const kui::Lookup_Item &item : scene.t.ctx->lookup.items)
        if (item.type == kui::Lookup_Item_Type::Icon && item.str == name) return item.rect;
    ADD_FAILURE() << "no icon " << name;
    return {};
}

// A node curve's row edits that curve: a Shift+click in the editor adds a key to the node's own
// keys, the pop-out button opens and closes the curve's window (its icon following), and an
// index the node lacks draws nothing.
TEST_F(Tag_Panels, CurveRowsEditTheNodesCurve) {
    scene.add_icons({"enter_fullscreen", "exit_fullscreen"});
    auto *burst = add<nodes::Node_Shape_Burst>();
    ASSERT_EQ(burst->node.curve_datas.size(), 1u);
    curve::Key_Array &keys = burst->node.curve_datas[0].keys;
    const core::usize before = keys.size();

    for (const char *tag : {"#curve_data1", "#curve_data00", "#curve_data"}) {
        show_tags(&burst->node, {tag});
        EXPECT_EQ(scene.texts(), std::vector<std::string>{}) << tag;
    }
    show_tags(&burst->node, {"#curve_data0"});
    const kui::Rect label = text_rect("Sphere scale");
    // The editor fills the value column of the 130-pixel row.
    scene.t.ctx->io.modifiers = kui::modifier_set({kui::Modifier_Key::Shift});
    scene.click_at(label.x + 400, label.y + 40);
    scene.t.ctx->io.modifiers = {};
    scene.frames(2);
    EXPECT_EQ(keys.size(), before + 1);

    const kui::Rect open = icon_rect(scene, "enter_fullscreen");
    scene.click_at(open.x + open.w / 2, open.y + open.h / 2);
    scene.frames(2);
    EXPECT_TRUE(scene.drew_text("Sphere scale")) << "the window's title";
    const std::vector<std::string> icons = scene.icons();
    ASSERT_NE(std::find(icons.begin(), icons.end(), "exit_fullscreen"), icons.end());
    const kui::Rect close = icon_rect(scene, "exit_fullscreen");
    scene.click_at(close.x + close.w / 2, close.y + close.h / 2);
    scene.frames(2);
    const std::vector<std::string> after = scene.icons();
    EXPECT_NE(std::find(after.begin(), after.end(), "enter_fullscreen"), after.end());
}

TEST_F(Tag_Panels, ByLifeCurvesAndTheWaveformShowTheirRows) {
    auto *particles = add<nodes::Node_Shape_Particles>();
    show_tags(&particles->node, {"#drag_scale_life"});
    EXPECT_TRUE(scene.drew_text("Drag scale by life")) << ::testing::PrintToString(scene.texts());
    auto *oscillator = add<graph::Node_Oscillator>();
    show_tags(&oscillator->node, {"#custom_waveform"});
    EXPECT_TRUE(scene.drew_text("Custom waveform")) << ::testing::PrintToString(scene.texts());
    // The waveform row is 20 pixels taller than a node curve's.
    auto *burst = add<nodes::Node_Shape_Burst>();
    const auto row_span = [&](graph::Node *n, const std::string &tag) {
        body = [this, n, tag] {
            const kui::Unit one[] = {kui::Unit()};
            kui::layout_set_row(scene.t.ctx, one, {}, true);
            const kui::i32 top = scene.t.ctx->layout_stack.back().next_row;
            (void)main::ui_parameters_param_tag(scene.t.ctx, &host, n, &tag);
            last_span = scene.t.ctx->layout_stack.back().next_row - top;
        };
        scene.frames(2);
        return last_span;
    };
    EXPECT_EQ(row_span(&oscillator->node, "#custom_waveform") - row_span(&burst->node, "#curve_data0"), 20);
}

// The exposed list of a subgraph node: rows in list order, "Remove From Node" on the third of
// five removes that one entry, a dragged handle reorders, and an exposed tag that asks to be
// unexposed goes with its signal, so an outer subgraph that exposed it again drops it too.
TEST_F(Tag_Panels, ExposedListShowsReordersAndUnexposes) {
    ASSERT_EQ(graph::registry_add_node<Test_Group>(&registry, &test_group_info()), graph::Error::None);
    scene.add_icons({"section_drag"});
    graph::Node *outer = add(graph::type_id<Test_Group>());
    graph::Node *group = graph::new_node(&registry, graph::type_id<Test_Group>());
    graph::add_node(graph::get_subgraph_sentinel(outer)->inner_graph, group);
    auto *camera = graph::node_cast<nodes::Node_Camera>(graph::new_node(&registry, graph::type_id<nodes::Node_Camera>()));
    graph::add_node(graph::get_subgraph_sentinel(group)->inner_graph, &camera->node);
    const char *names[] = {"exposed.field_of_view", "exposed.near_plane", "exposed.far_plane", "exposed.pitch", "exposed.roll"};
    std::vector<std::string> labels;
    for (const char *name : names) {
        const i64 index = camera->node.info->parameter_name_map.at(name);
        ASSERT_NE(graph::add_raw_exposed_parameter(group, &camera->node, index, {}), 0);
        labels.emplace_back(gp::get_parameter_label(&camera->node, index));
    }
    auto &entries = graph::get_subgraph_sentinel(group)->exposed_parameters;
    const auto shown_order = [&] {
        std::vector<std::string> out;
        for (const std::string &t : scene.texts())
            if (std::find(labels.begin(), labels.end(), t) != labels.end()) out.push_back(t);
        return out;
    };
    show_tags(group, {"#subgraph_parameters"});
    EXPECT_EQ(shown_order(), labels);

    // "Remove From Node" on the third.
    const kui::Rect third = text_rect(labels[2]);
    scene.right_click_at(third.x + 4, third.y + third.h / 2);
    ASSERT_TRUE(scene.click_text("Remove From Node")) << ::testing::PrintToString(scene.texts());
    scene.frames(2);
    std::vector<std::string> rest = {labels[0], labels[1], labels[3], labels[4]};
    EXPECT_EQ(entries.size(), 4u);
    EXPECT_EQ(shown_order(), rest);

    // The first handle dropped after the third row: it becomes the third.
    host.show_reorder_handles = true;
    scene.frames(2);
    const kui::Rect first = text_rect(rest[0]), fourth = text_rect(rest[3]);
    const kui::Rect handle = icon_rect(scene, "section_drag");
    scene.drag(handle.x + handle.w / 2, first.y + first.h / 2, handle.x + handle.w / 2, fourth.y + 2);
    scene.frames(2);
    EXPECT_EQ(shown_order(), (std::vector<std::string>{rest[1], rest[2], rest[0], rest[3]}));
    host.show_reorder_handles = false;

    // A tag entry, exposed again by the outer subgraph.
    const core::u16 tag_id = graph::add_raw_exposed_parameter(group, &camera->node, 0, "#camera_activate_and_copy");
    ASSERT_NE(tag_id, 0);
    const std::string reference = std::string(main::SUBGRAPH_PARAM_TAG_REF_PREFIX) + std::to_string(tag_id);
    ASSERT_NE(graph::add_raw_exposed_parameter(outer, group, graph::FIRST_EXPOSED_PARAMETER_INDEX + tag_id, reference), 0);
    auto &outer_entries = graph::get_subgraph_sentinel(outer)->exposed_parameters;
    ASSERT_EQ(outer_entries.size(), 1u);
    static std::string asked;  // the reference whose row asks to go
    static std::vector<std::string> references_drawn;
    asked = reference;
    references_drawn.clear();
    host.custom_widget = [](kui::Context *c, gp::Parameters_Host *h, graph::Node *n, const std::string *t) {
        references_drawn.push_back(*t);
        if (*t == asked) h->unexpose_requested = true;
        return main::ui_parameters_param_tag(c, h, n, t);
    };
    show_tags(group, {"#subgraph_parameters"}, 1);
    EXPECT_EQ(references_drawn, std::vector<std::string>{reference});
    EXPECT_FALSE(host.unexpose_requested);
    EXPECT_EQ(entries.size(), 4u);
    EXPECT_EQ(outer_entries.size(), 0u) << "the outer subgraph kept its entry of the removed tag";
    host.custom_widget = main::ui_parameters_param_tag;
}

// The modulator panel: three graphs always, the number of full-colour graphs from what the
// first output drives, and the driven parameters under their node.
TEST_F(Tag_Panels, ModulatorOutputListsWhatItDrives) {
    auto *oscillator = add<graph::Node_Oscillator>();
    show_tags(&oscillator->node, {"#modulator_output"});
    EXPECT_EQ(scene.texts(), (std::vector<std::string>{"Signal", "X", "Y", "Z"}));
    EXPECT_EQ(main::modulator_component_count(&oscillator->node), 0);

    auto *camera = add<nodes::Node_Camera>();
    for (const char *name : {"exposed.field_of_view", "exposed.position"}) {
        nodes::ensure_parameter_pin(&camera->node, name);
        const i64 index = camera->node.info->parameter_name_map.at(name);
        const graph::Link_Check linked =
            graph::link_pins_checked(oscillator->node.outputs[0], camera->node.parameter_pins.at(index), false);
        ASSERT_TRUE(linked.ok) << linked.message;
    }
    EXPECT_EQ(main::modulator_component_count(&oscillator->node), 3);
    std::vector<graph::Parameter_Ref> driven = graph::get_modulated_parameters(&oscillator->node);
    main::sort_modulated_parameters(&driven);
    ASSERT_EQ(driven.size(), 2u);
    EXPECT_LT(driven[0].param_idx, driven[1].param_idx);
    show_tags(&oscillator->node, {"#modulator_output"});
    for (const char *name : {"exposed.field_of_view", "exposed.position"})
        EXPECT_TRUE(scene.drew_text(gp::get_parameter_label_by_name(&camera->node, name)))
            << name << " in " << ::testing::PrintToString(scene.texts());
}

// "#open_file" reads an FGA file into the node and "#vf_stats" shows it; a file that does not
// parse resets the node and the warning comes back.
TEST_F(Tag_Panels, VectorFieldFileIsReadAndShown) {
    Memory_Assets memory;
    kio::Context &files = memory.files;
    kam::Context &assets = memory.assets;
    std::string fga = "2,1,1,\n-1,-2,-3,\n1,2,3,\n3,4,0,\n0,0,1,\n";
    std::string good, bad;
    ASSERT_TRUE(kio::link_memory_file(&files, std::span(reinterpret_cast<const std::uint8_t *>(fga.data()), fga.size()), false, &good));
    const std::string junk = "not a field";
    ASSERT_TRUE(kio::link_memory_file(&files, std::span(reinterpret_cast<const std::uint8_t *>(junk.data()), junk.size()), false, &bad));

    auto *vf = add<nodes::Node_Force_Vector_Field>();
    show_tags(&vf->node, {"#vf_stats"});
    EXPECT_EQ(scene.texts(), std::vector<std::string>{"No valid .FGA file loaded."});

    ASSERT_TRUE(main::load_vector_field_file(&assets, vf, good));
    EXPECT_EQ(vf->vectors.size(), 2u);
    EXPECT_EQ(vf->num[0].value, 2);
    EXPECT_EQ(vf->min_bounds, (nodes::F64x3{-1, -2, -3}));
    // The reader gives each vector a fourth component of 1, which the magnitude counts.
    EXPECT_EQ(vf->max_magnitude, f64(std::sqrt(26.0f)));
    EXPECT_NE(vf->vectors_hash, 0);
    show_tags(&vf->node, {"#vf_stats"});
    EXPECT_TRUE(scene.drew_text("2 x 1 x 1")) << ::testing::PrintToString(scene.texts());
    EXPECT_TRUE(scene.drew_text("5.099020"));

    EXPECT_FALSE(main::load_vector_field_file(&assets, vf, bad));
    EXPECT_EQ(vf->filename, "");
    EXPECT_TRUE(vf->vectors.empty());
    EXPECT_EQ(vf->vectors_hash, 0);
    EXPECT_EQ(vf->num[0].value, 1);
    EXPECT_EQ(vf->max_bounds, (nodes::F64x3{0, 0, 0}));
    show_tags(&vf->node, {"#vf_stats"});
    EXPECT_EQ(scene.texts(), std::vector<std::string>{"No valid .FGA file loaded."});

}

}  // namespace
}  // namespace param_tags_test
