// The Import node type: record, descriptors, layout, import transform, run-time pins and
// metadata; and the frame mapping of the import records.
#include "nodes_test.h"

#include "fumoraxy2/simulator/context.h"

#include <cmath>
#include <memory>

namespace nodes_test {
namespace {

using B = graph::Parameter_Bounds_Kind;
using E = graph::Enum_Value;
using A3 = std::array<f64, 3>;
using graph::type_id;
namespace fs = fumoraxy_simulator;

// GoogleTest builds a new fixture object for each test, so a change one test makes to imp is not
// seen by the next.
class Import_Test : public Nodes_Fixture {
protected:
    // Null until SetUp has run. Test bodies use it without a check, so SetUp has to assign it
    // before any of them starts.
    Node_Import *imp = nullptr;
    // The base set-up comes first because add belongs to the base fixture and is called straight
    // after it.
    void SetUp() override {
        Nodes_Fixture::SetUp();
        imp = add<Node_Import>();
    }
    // Copies the labels in list order, so comparing the result with an expected vector checks the
    // names, their number and their order at once. An empty list gives an empty vector.
    std::vector<std::string> labels(const Output_Pin_List &pins) {
        std::vector<std::string> out;
        for (graph::Output_Pin *p : pins) out.emplace_back(p->info->label);
        return out;
    }
};

// Reads the static record through node_import_info and the pins through a live node, so it covers
// both what is registered and what a new node gets from it.
TEST_F(Import_Test, RecordAndFixedOutputs) {
    const graph::Node_Info_Base &info = node_import_info.base;
    EXPECT_EQ(graph::find_node_type(&registry, "Node_Import"), type_id<Node_Import>());
    EXPECT_EQ(info.label, "Import");
    EXPECT_EQ(info.description, "This node represents an import.");
    EXPECT_EQ(info.parameter_count, 58);
    // The map has to be as large as the parameter count. If two parameters shared a name, a map
    // keyed by name would hold one entry fewer than 58.
    EXPECT_EQ(info.parameter_name_map.size(), 58u);
    EXPECT_TRUE(info.toggleable);
    EXPECT_EQ(info.max_instances, 0);
    EXPECT_EQ(tabs(&imp->node), (Entries{"Asset", "Animations", "Transform", "Playback", "Simulation", "Rendering",
                                         "Control", "Mask 1", "Mask 2", "Mask 3", "Mask 4"}));
    // The upper-case extension has to be accepted as it stands. The .vdb name is refused even
    // though the Transform pin below mentions VDB grids: those are a target of the pin, not a file
    // this node imports.
    EXPECT_TRUE(graph::can_import_file(&info, "walk.FBX"));
    EXPECT_TRUE(graph::can_import_file(&info, "scene.abc"));
    EXPECT_FALSE(graph::can_import_file(&info, "scene.vdb"));

    EXPECT_TRUE(imp->node.inputs.empty());
    // An ASSERT, not an EXPECT, because the loop and the later outputs[5] index the list directly
    // and must not run on a shorter one.
    ASSERT_EQ(imp->node.outputs.size(), 6u);
    const char *names[] = {"Geometry", "Mask 1", "Mask 2", "Mask 3", "Mask 4", "Transform"};
    // The five geometry and mask pins share one pattern: 11 compatible types and a description
    // equal to the label. Transform, at i = 5, takes 16 types and has its own longer description,
    // so it is left out of the description check here and tested by its opening words afterwards.
    for (usize i = 0; i < 6; i++) {
        const graph::Pin_Info_Base *p = imp->node.outputs[i]->info;
        EXPECT_EQ(p->label, names[i]);
        EXPECT_FALSE(p->singleton);
        EXPECT_FALSE(p->unique);
        EXPECT_EQ(p->compatible_types.size(), i < 5 ? 11u : 16u);
        if (i < 5) {
            EXPECT_EQ(p->description, names[i]);
        }
    }
    const graph::Pin_Info_Base *transform = imp->node.outputs[5]->info;
    // Positions 14 and 15 are the last two of the 16 types. Indexing them fixes the order of the
    // list, so adding a type before them fails here as well as in the size check.
    EXPECT_EQ(transform->compatible_types[14], type_id<Node_Export_VDB>());
    EXPECT_EQ(transform->compatible_types[15], type_id<Node_Export_Particles>());
    EXPECT_TRUE(transform->description.starts_with("The transform can be applied to VDB grids"));
}

// A sample of rows is compared field by field, then a loop over all 58 parameters checks the rules
// that hold for the whole table.
TEST_F(Import_Test, RowsMatchTheTable) {
    // Mask rows are numbered by block. rendered_masks starts at 18 and mask_modes at 22, one row
    // per mask; mask_colors starts at 26 and mask_refs at 42, four rows per mask. So
    // mask_colors.3.1 is 26 + 3 * 4 + 1 = 39 and mask_refs.3.3 is 42 + 3 * 4 + 3 = 57, the last
    // row. Inserting a parameter shifts every later index, here and in the calls below. The C++
    // type of the last column also states the kind of the value: E for an enum, A3 for three
    // components.
    const Descriptor_Row rows[] = {
        {0, "curr_xform.pivot", "Pivot", "m", {-50, 50}, B::Soft, 1, A3{0, 0, 0}},
        {1, "curr_xform.master_scale", "Master scale", "", {0, 0}, B::Soft, 1, E{4}},
        {2, "curr_xform.scale", "Scale", "%", {10, 1000}, B::Soft, 1, 100.0},
        {4, "curr_xform.rotation", "Rotation", "°", {-360, 360}, B::Soft, 1, A3{0, 0, 0}},
        {6, "thickness_collision", "Thickness collision", "m", {0, 1}, B::Soft, 1, 0.2},
        {7, "albedo", "Albedo", "", {0, 1}, B::Soft, 1, A3{0.2, 0.2, 0.2}},
        {9, "filename", "Filename", "", {0, 0}, B::Soft, 1, std::string()},
        {10, "lighting_bias", "Lighting bias (vol.)", "", {0, 5}, B::Soft, 1, 1.5},
        {11, "frame_offset", "Frame delay", "", {-250, 250}, B::Soft, 1, 0.0},
        {15, "fps", "FPS", "", {-250, 250}, B::Soft, 1, 60.0},
        {17, "render_all", "Render all", "", {0, 0}, B::Soft, 1, true},
        {18, "rendered_masks.0", "Render mask 1", "", {0, 0}, B::Soft, 1, true},
        {21, "rendered_masks.3", "Render mask 4", "", {0, 0}, B::Soft, 1, true},
        {22, "mask_modes.0", "Mode", "", {0, 0}, B::Soft, 1, E{0}},
        {25, "mask_modes.3", "Mode", "", {0, 0}, B::Soft, 1, E{0}},
        {26, "mask_colors.0.0", "Vertex color - red", "", {0, 0}, B::Soft, 1, false},
        {29, "mask_colors.0.3", "Vertex color - alpha", "", {0, 0}, B::Soft, 1, false},
        {39, "mask_colors.3.1", "Vertex color - green", "", {0, 0}, B::Soft, 1, false},
        {42, "mask_refs.0.0", "Reference value", "", {0, 1}, B::Hard_Both, 1, 0.0},
        {57, "mask_refs.3.3", "Reference value", "", {0, 1}, B::Hard_Both, 1, 0.0},
    };
    expect_descriptor_rows(&imp->node, rows);
    expect_defaults_within_bounds(&imp->node);
    for (i64 i = 0; i < 58; i++) {
        const graph::Parameter_Info *p = graph::get_parameter_info(&imp->node, i);
        // Puts the parameter's name into any failure message of this pass; without it a failure
        // would not tell which of the 58 rows is wrong.
        SCOPED_TRACE(std::string(p->name));
        EXPECT_FALSE(p->description.empty());
        // The file name is the single parameter that must refuse overrides; both directions are
        // checked, so setting the flag on another row fails too.
        EXPECT_EQ(p->no_overrides, p->name == "filename");
        // The masked flag is compared with 1, not merely with non-zero, so this also relies on
        // Enum_Buttons being the lowest bit.
        EXPECT_EQ(p->flags & graph::Parameter_Flags::Enum_Buttons, p->name.starts_with("mask_modes.") ? 1 : 0);
        // Every numeric row is soft but the reference values.
        if (graph::is_parameter_numeric(&imp->node, i)) {
            EXPECT_EQ(p->bounds_kind, p->name.starts_with("mask_refs.") ? B::Hard_Both : B::Soft);
        }
    }
    // Writing through the field path reaches the element it names.
    ASSERT_EQ(graph::set_parameter_value(&imp->node, 29, true), graph::Error::None);
    // Row 29 is 26 + 0 * 4 + 3, hence mask 0, channel 3. The C++ field is read directly, so a
    // wrong offset cannot be hidden by a getter with the same error.
    EXPECT_TRUE(imp->mask_colors[0][3]);
    // Row 55 is 42 + 3 * 4 + 1, hence mask_refs[3][1]. The value 0.5 lies inside the hard range 0
    // to 1 and is exact in binary, which lets the next line compare with equality.
    ASSERT_EQ(graph::set_parameter_value(&imp->node, 55, 0.5), graph::Error::None);
    EXPECT_EQ(imp->mask_refs[3][1], 0.5);
    EXPECT_EQ(graph::get_parameter_info(&imp->node, 24)->description,
              "\"Meshes\" will mask meshes in the model. \"Bones\" will mask bones of the skeleton if there is one.");
    // Field paths count masks from 0 and texts count them from 1: row 20 is rendered_masks.2, and
    // its description speaks of mask 3.
    EXPECT_EQ(graph::get_parameter_info(&imp->node, 20)->description,
              "If checked, triangles belonging to mask 3 will be rendered.");

    // The master scale shows its factors; the mask modes their readable names.
    EXPECT_EQ(graph::get_parameter_enum_strings(&imp->node, 1),
              (std::vector<std::string>{"× 0.0001", "× 0.001", "× 0.01", "× 0.1", "× 1", "× 10", "× 100", "× 1000",
                                        "× 10000"}));
    // Index 4 is the default of the master scale in the table above, so a new node starts with the
    // neutral factor.
    EXPECT_EQ(graph::get_parameter_enum_string(&imp->node, 1, 4), "× 1");
    EXPECT_EQ(graph::get_parameter_enum_strings(&imp->node, 22), (std::vector<std::string>{"Meshes", "Bones"}));
}

// The layout is worked out from the current field values on every call, so the test changes a
// field and asks again, with no update in between. Changes accumulate: a field set for one tab
// keeps its value for the later checks.
TEST_F(Import_Test, LayoutByTab) {
    EXPECT_EQ(layout(&imp->node, "Asset"), (Entries{"#import_file"}));
    EXPECT_EQ(layout(&imp->node, "Animations"), (Entries{"animated", "#animations"}));
    // With animated off, the animation list goes but the checkbox itself stays, otherwise it could
    // not be switched on again.
    imp->animated = false;
    EXPECT_EQ(layout(&imp->node, "Animations"), (Entries{"animated"}));
    EXPECT_EQ(layout(&imp->node, "Transform"),
              (Entries{"curr_xform.pivot", "curr_xform.master_scale", "curr_xform.scale", "curr_xform.position",
                       "curr_xform.rotation", "#scale_and_center_to_fit_and_auto_pivot"}));
    EXPECT_EQ(layout(&imp->node, "Playback"),
              (Entries{"loop_animation", "override_fps", "frame_offset", "duration_offset", "#playback_info"}));
    // The fps row appears directly after its switch, at position 2, where frame_offset stood
    // before.
    imp->override_fps = true;
    EXPECT_EQ(layout(&imp->node, "Playback")[2], "fps");
    EXPECT_EQ(layout(&imp->node, "Simulation"), (Entries{"thickness_emission", "thickness_collision"}));
    const Entries rendering_tail = {"render_all", "rendered_masks.0", "rendered_masks.1", "rendered_masks.2",
                                    "rendered_masks.3"};
    Entries rendering = {"albedo", "volumetric_shading", "lighting_bias"};
    rendering.insert(rendering.end(), rendering_tail.begin(), rendering_tail.end());
    EXPECT_EQ(layout(&imp->node, "Rendering"), rendering);
    imp->volumetric_shading = false;
    // Only the size is compared, so this requires exactly one entry to go when volumetric shading
    // is off, without saying which.
    EXPECT_EQ(layout(&imp->node, "Rendering").size(), rendering.size() - 1);
    EXPECT_EQ(layout(&imp->node, "Control"), (Entries{"#control"}));
    // The tab is named Mask 3 but its paths use index 2. Each colour switch is followed at once by
    // the reference value of the same channel.
    EXPECT_EQ(layout(&imp->node, "Mask 3"),
              (Entries{"mask_modes.2", "#mask2", "mask_colors.2.0", "mask_refs.2.0", "mask_colors.2.1", "mask_refs.2.1",
                       "mask_colors.2.2", "mask_refs.2.2", "mask_colors.2.3", "mask_refs.2.3"}));
    // A tab name the node does not know gives an empty layout, not an error and not a fallback to
    // the first tab. The empty name is treated alike.
    EXPECT_TRUE(layout(&imp->node, "Mask 5").empty());
    EXPECT_TRUE(layout(&imp->node, "").empty());
    // Every parameter but the file name (set by the file widget) is in some tab.
    imp->override_fps = true;
    imp->volumetric_shading = true;
    // Both switches have to be on for this check, since a parameter hidden by its switch would
    // count as belonging to no tab. The test set them differently further up.
    EXPECT_EQ(parameters_in_no_tab(&imp->node), (std::set<std::string>{"filename"}));
}

// The uniform scale is the master factor times the percentage over 100, the rotation is a
// quaternion made from degrees, and the translation is the position plus the scaled and rotated
// pivot.
TEST_F(Import_Test, ImportTransform) {
    // The first three fields are the input. s is the factor expected on all three axes, q the
    // expected quaternion with its real part last, as the identity {0, 0, 0, 1} shows.
    struct Case {
        fs::Master_Scale master;
        f64 scale;
        F64x3 rotation;
        f32 s;
        F32x4 q;
    };
    // A quaternion holds the sine and cosine of half the angle. For 90° both are those of 45°, the
    // square root of one half, about 0.7071.
    const f32 h = std::sqrt(0.5f);
    // In the second case 0.01 * 50 / 100 gives 0.005, and in the third 1000 * 10 / 100 gives 100.
    // The last two keep the scale at 1 so that only the rotation varies.
    const Case cases[] = {
        {fs::Master_Scale::X_1, 100, {0, 0, 0}, 1, {0, 0, 0, 1}},
        {fs::Master_Scale::X_0_01, 50, {0, 0, 0}, 0.005f, {0, 0, 0, 1}},
        {fs::Master_Scale::X_1000, 10, {0, 0, 0}, 100, {0, 0, 0, 1}},
        {fs::Master_Scale::X_1, 100, {90, 0, 0}, 1, {h, 0, 0, h}},
        {fs::Master_Scale::X_1, 100, {0, 0, 90}, 1, {0, 0, h, h}},
    };
    for (const Case &c : cases) {
        Node_Import_Transform t{.pivot = {1, 2, 3}, .position = {10, 20, 30}, .rotation = c.rotation, .master_scale = c.master,
                                .scale = c.scale};
        Import_Transform r = get_import_transform(t);
        // The tolerance grows with the expected scale. A fixed 1e-6 would be loose for 0.005 and
        // needlessly strict for 100.
        for (usize k = 0; k < 3; k++) EXPECT_NEAR(r.scale[k], c.s, c.s * 1e-6);
        // Compared component by component, so the sign counts too, although q and -q describe the
        // same rotation.
        for (usize k = 0; k < 4; k++) EXPECT_NEAR(r.rotation[k], c.q[k], 1e-6);
        // This sum holds only while the pivot is not turned. For the second case the x translation
        // is 10 + 0.005 * 1 = 10.005; for the third it is 10 + 100 * 1 = 110.
        if (c.rotation == F64x3{0, 0, 0}) {
            for (usize k = 0; k < 3; k++) EXPECT_NEAR(r.translation[k], t.position[k] + c.s * t.pivot[k], 1e-3);
        }
    }
    // The pivot turns with the model: (1, 0, 0) under 90° about z lands on y.
    Import_Transform r = get_import_transform({.pivot = {1, 0, 0}, .rotation = {0, 0, 90}, .master_scale = fs::Master_Scale::X_1, .scale = 100});
    EXPECT_NEAR(r.translation[0], 0, 1e-6);
    EXPECT_NEAR(r.translation[1], 1, 1e-6);
}

// Run-time pins live in two places: the node's common outputs, after the six fixed ones, and a
// list per kind with a parallel list of model indices for bones and meshes. Adding and removing
// must keep all of them in step.
TEST_F(Import_Test, RuntimePins) {
    // An empty name is replaced by a fallback label, which for cameras differs from the one for
    // bones.
    graph::Output_Pin *cam = node_import_add_camera_pin(&imp->node, "");
    graph::Output_Pin *bone = node_import_add_bone_pin(&imp->node, 3, "");
    graph::Output_Pin *mesh = node_import_add_mesh_pin(&imp->node, 1, "Body");
    EXPECT_EQ(cam->info->label, "Unnamed camera");
    EXPECT_EQ(bone->info->label, "(unnamed)");
    EXPECT_EQ(mesh->info->label, "Body");
    EXPECT_TRUE(cam->info->unique);
    EXPECT_FALSE(bone->info->singleton);
    EXPECT_EQ(cam->info->compatible_types.size(), 1u);
    EXPECT_EQ(cam->info->compatible_types[0], type_id<Node_Camera>());
    EXPECT_EQ(bone->info->compatible_types.size(), 14u);
    EXPECT_TRUE(bone->info->description.starts_with("This pin represents a bone"));
    EXPECT_TRUE(mesh->info->description.starts_with("This pin represents a sub-mesh"));
    // Six fixed outputs plus three. New pins are appended in the order of the calls, whatever
    // their kind, so the camera is at 6, the bone at 7 and the mesh at 8.
    ASSERT_EQ(imp->node.outputs.size(), 9u);
    EXPECT_EQ(imp->node.outputs[6], cam);
    EXPECT_EQ(imp->node.outputs[8], mesh);

    // The bone list now holds the model indices 3, 5 and 7, and the node has 11 outputs.
    node_import_add_bone_pin(&imp->node, 5, "hand");
    node_import_add_bone_pin(&imp->node, 7, "foot");
    // A bone pin goes with its index and its links; the rest keep their order.
    Node_Emitter *e = add<Node_Emitter>();
    // parent_control has to be set before the update, and the update has to run before control_pin
    // is used in the link below.
    e->parent_control = true;
    e->node.vtable->update(&e->node);
    // Links the pin that is about to be removed, so that the removal has a link to undo on the
    // other node.
    graph::link_pin(imp->bone_pins[1], e->control_pin);
    // The argument is a position in bone_pins, not a bone's index in the model: 1 removes "hand",
    // whose bone index is 5.
    EXPECT_TRUE(node_import_remove_bone_pin(&imp->node, 1));
    EXPECT_EQ(labels(imp->bone_pins), (std::vector<std::string>{"(unnamed)", "foot"}));
    EXPECT_EQ(imp->bone_indices, (Index_List{3, 7}));
    EXPECT_TRUE(e->control_pin->links.empty());
    EXPECT_EQ(imp->node.outputs.size(), 10u);
    // Two bone pins are left, at positions 0 and 1, so 2 is just past the end. A position out of
    // range returns false and changes nothing.
    EXPECT_FALSE(node_import_remove_bone_pin(&imp->node, 2));
    EXPECT_FALSE(node_import_remove_mesh_pin(&imp->node, 99));
    EXPECT_TRUE(node_import_remove_mesh_pin(&imp->node, 0));
    EXPECT_TRUE(imp->mesh_pins.empty());
    EXPECT_TRUE(imp->mesh_indices.empty());
}

// The pins are added with the kinds mixed, so that the regrouping by kind on reading can be seen
// in the output order.
TEST_F(Import_Test, MetadataRoundTripRecreatesThePins) {
    node_import_add_bone_pin(&imp->node, 4, "spine");
    node_import_add_mesh_pin(&imp->node, 2, "");
    node_import_add_camera_pin(&imp->node, "Cam A");
    node_import_add_bone_pin(&imp->node, 9, "head");
    // Sub-mesh 12 is entered before 3, yet the entries come out in ascending order. The false
    // value is written as well: an identifier stored as false is not the same as one that is
    // absent.
    imp->mask_meshes[1][12] = true;
    imp->mask_meshes[1][3] = false;
    imp->mask_bones[3][77] = true;
    imp->animation_index = 2;

    std::vector<graph::Metadata_Entry> entries;
    graph::Metadata_Handler writer{nullptr, &entries, nullptr};
    node_import_write_metadata(&imp->node, &writer);
    // Flattening the entries to text lets one comparison cover keys, values, value types and
    // order. A value of some other type would print nothing after the equals sign and so fail the
    // comparison.
    std::string dump;
    for (const graph::Metadata_Entry &e : entries) {
        dump += std::string(e.key) + " = ";
        if (auto *b = std::get_if<bool>(&e.value)) dump += *b ? "true" : "false";
        else if (auto *i = std::get_if<i64>(&e.value)) dump += std::to_string(*i);
        else if (auto *s = std::get_if<std::string_view>(&e.value)) dump += "\"" + std::string(*s) + "\"";
        dump += "\n";
    }
    // The number in a pin key is its position in the list of its kind, while the index entry holds
    // the bone or sub-mesh it stands for: position 1 is bone 9. A pin made with an empty name is
    // stored under its fallback label.
    EXPECT_EQ(dump,
              "masks.1.meshes.3 = false\n"
              "masks.1.meshes.12 = true\n"
              "masks.3.bones.77 = true\n"
              "camera_pins.0 = \"Cam A\"\n"
              "bone_pins.0.name = \"spine\"\n"
              "bone_pins.0.index = 4\n"
              "bone_pins.1.name = \"head\"\n"
              "bone_pins.1.index = 9\n"
              "mesh_pins.0.name = \"(unnamed)\"\n"
              "mesh_pins.0.index = 2\n"
              "animation_index = 2\n");

    // Read into a fresh node: cameras first, then bones, then sub-meshes, in order.
    Node_Import *copy = add<Node_Import>();
    // Reads the very entries just written, so the keys have to be still valid here.
    graph::Metadata_Handler reader{nullptr, &entries, nullptr};
    node_import_read_metadata(&copy->node, &reader);
    ASSERT_EQ(copy->node.outputs.size(), 10u);
    // The source node has its outputs in the order spine, (unnamed), Cam A, head. The copy has
    // them grouped by kind, so a round trip keeps the order within a kind but not across kinds.
    std::vector<std::string> runtime;
    for (usize i = 6; i < copy->node.outputs.size(); i++) runtime.emplace_back(copy->node.outputs[i]->info->label);
    EXPECT_EQ(runtime, (std::vector<std::string>{"Cam A", "spine", "head", "(unnamed)"}));
    EXPECT_EQ(labels(copy->camera_pins), (std::vector<std::string>{"Cam A"}));
    EXPECT_EQ(labels(copy->bone_pins), (std::vector<std::string>{"spine", "head"}));
    EXPECT_EQ(copy->bone_indices, (Index_List{4, 9}));
    EXPECT_EQ(copy->mesh_indices, (Index_List{2}));
    EXPECT_EQ(copy->mask_meshes[1], imp->mask_meshes[1]);
    EXPECT_EQ(copy->mask_bones[3], imp->mask_bones[3]);
    EXPECT_EQ(copy->animation_index, 2);
    // The keys the entries borrowed stay with the node until its next write.
    for (const graph::Metadata_Entry &e : entries) EXPECT_FALSE(e.key.empty());
}

// Entries are judged one at a time: a bad one neither stops the read nor undoes a good one. Good
// and bad entries are mixed so that this shows.
TEST_F(Import_Test, MalformedMetadataIsSkippedEntryByEntry) {
    using V = graph::Metadata_Entry_Value;
    const std::vector<graph::Metadata_Entry> entries = {
        {"masks.4.meshes.1", V{true}},                    // mask number out of range
        {"masks.-1.meshes.1", V{true}},                   // likewise
        {"masks.0.meshes.1", V{i64{1}}},                  // not a boolean
        {"masks.0.meshes.-1", V{true}},                   // identifier not unsigned
        {"masks.0.faces.1", V{true}},                     // unknown kind
        {"masks.0.meshes", V{true}},                      // too few parts
        {"masks.0x1.bones.0b101", V{true}},               // prefixed numbers: mask 1, bone 5
        {"masks.+2.meshes.0d10", V{false}},               // mask 2, sub-mesh 10
        {"masks.1.bones.5x", V{true}},                    // not wholly a number
        {"camera_pins.x", V{std::string_view("bad")}},    // position not a number
        {"camera_pins.0", V{i64{3}}},                     // not a string
        {"camera_pins.7", V{std::string_view("")}},       // an empty name
        {"bone_pins.18446744073709551615.index", V{i64{3}}},  // an absurd position: no pin
        {"bone_pins.18446744073709551615.name", V{std::string_view("far")}},
        {"bone_pins.4096.index", V{i64{2}}},              // past what a model can have: no pin
        {"bone_pins.4095.index", V{i64{3}}},              // the last position taken before loading
        {"bone_pins.4095.name", V{std::string_view("last")}},
        {"bone_pins.4000000000.name", V{std::string_view("no index")}},  // no index: no pin
        {"bone_pins.0.index", V{std::string_view("1")}},  // index not an integer
        {"bone_pins.0.colour", V{i64{1}}},                // unknown field
        {"bone_pins.zero.index", V{i64{1}}},
        {"bone_pins.2", V{i64{1}}},                       // no field
        {"mesh_pins.1.index", V{i64{6}}},                 // a gap before it makes nothing
        {"mesh_pins.-1.index", V{i64{6}}},
        {"noise", V{true}},                               // no "."
        {"other.thing", V{true}},
        {"animation_index", V{std::string_view("3")}},    // not an integer: 0
    };
    // A non-zero start value tells a reset from a skip: an entry of the wrong type has to leave 0
    // here, not the old 9.
    imp->animation_index = 9;
    // The handler takes a pointer to a mutable vector, but this one is declared const. Reading
    // must therefore leave the entries alone, as a write through the cast would be undefined
    // behaviour.
    graph::Metadata_Handler handler{nullptr, const_cast<std::vector<graph::Metadata_Entry> *>(&entries), nullptr};
    node_import_read_metadata(&imp->node, &handler);
    // Just two mask entries survive: 0x1 with 0b101 gives bone 5 of mask 1, and +2 with 0d10 gives
    // sub-mesh 10 of mask 2. Checking the sizes of all the maps shows that no rejected entry
    // slipped in elsewhere.
    for (usize m = 0; m < 4; m++) {
        SCOPED_TRACE(m);
        EXPECT_EQ(imp->mask_meshes[m].size(), m == 2 ? 1u : 0u);
        EXPECT_EQ(imp->mask_bones[m].size(), m == 1 ? 1u : 0u);
    }
    EXPECT_EQ(imp->mask_bones[1].at(5), true);
    EXPECT_EQ(imp->mask_meshes[2].at(10), false);
    // Positions serve for ordering only. The camera at position 7 becomes the first and only
    // camera, with no pins made for the gap.
    EXPECT_EQ(labels(imp->camera_pins), (std::vector<std::string>{"Unnamed camera"}));
    // Position 4095 is accepted while 4096 is not. Both an accepted position and an index are
    // needed, so the named entries without an index give no pin.
    EXPECT_EQ(labels(imp->bone_pins), (std::vector<std::string>{"last"}));
    EXPECT_EQ(imp->bone_indices, (Index_List{3}));
    EXPECT_EQ(labels(imp->mesh_pins), (std::vector<std::string>{"(unnamed)"}));
    EXPECT_EQ(imp->mesh_indices, (Index_List{6}));
    EXPECT_EQ(imp->animation_index, 0);
    // Six fixed outputs plus one camera, one bone and one mesh. Reading again without entries must
    // leave this total as it is.
    EXPECT_EQ(imp->node.outputs.size(), 9u);
    // No handler, or one without entries: nothing happens.
    node_import_read_metadata(&imp->node, nullptr);
    graph::Metadata_Handler empty{};
    node_import_read_metadata(&imp->node, &empty);
    EXPECT_EQ(imp->node.outputs.size(), 9u);
}

TEST_F(Import_Test, PinNumbersStayBelowTheLoadedModelsCounts) {
    // With its model loaded (two bones, one sub-mesh), a node takes only pin numbers below those
    // counts from a file.
    fs::Model model;
    model.uploaded = true;
    model.bones.resize(2);
    model.meshes.resize(1);
    std::unique_ptr<fs::Context> simulator = std::make_unique<fs::Context>();
    // The node finds the counts by way of its asset: the context, then the model in slot
    // model_index. Slot 0 here and model_index 0 below have to agree.
    simulator->sim_ctx.models[0] = &model;
    fs::Asset asset;
    asset.ctx = simulator.get();
    asset.model_index = 0;
    // Hides the fixture's member of the same name, so the test works on a second, fresh node.
    Node_Import *imp = add<Node_Import>();
    imp->asset = &asset;
    using V = graph::Metadata_Entry_Value;
    // The refused entries carry index 0, which would be a valid bone or sub-mesh. They fail on
    // their position alone: 2 is not below the two bones, and 1 is not below the single mesh.
    std::vector<graph::Metadata_Entry> entries = {
        {"bone_pins.1.index", V{i64{1}}}, {"bone_pins.2.index", V{i64{0}}},
        {"mesh_pins.0.index", V{i64{0}}}, {"mesh_pins.1.index", V{i64{0}}},
    };
    graph::Metadata_Handler handler{nullptr, &entries, nullptr};
    node_import_read_metadata(&imp->node, &handler);
    EXPECT_EQ(imp->bone_indices, (Index_List{1}));
    EXPECT_EQ(imp->mesh_indices, (Index_List{0}));
    // The asset is a local that dies with this body, while the node belongs to the fixture's
    // set-up and outlives it. Clearing the pointer keeps the node from holding a dangling one
    // during teardown.
    imp->asset = nullptr;
}

// --- the frame mapping of the import records ---

}  // namespace
}  // namespace nodes_test
