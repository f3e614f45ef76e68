// Camera and Camera: Look At: records, descriptors, layouts, orientation, aiming, zoom, copy
// and the update with and without a controller.
#include "nodes_test.h"

#include "core/format.h"

#include <cmath>
#include <limits>

namespace nodes_test {
namespace {

using B = graph::Parameter_Bounds_Kind;
using E = graph::Enum_Value;
using A3 = std::array<f64, 3>;
using graph::type_id;
namespace fs = fumoraxy_simulator;

// The class adds nothing to the shared fixture; it gives these tests their own suite name. They
// need it because they add and link nodes in a graph, while the Camera_Angles tests use plain TEST
// and work on a Node_Camera held as a local variable.
class Camera_Test : public Nodes_Fixture {};

// Euclidean length, used to normalise the test directions and to check the default position:
// 14.3386, -24.0967, 6.7067 squares to about 831.226, whose root is about 28.831.
f64 len(const F64x3 &v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

// Compares by absolute difference per component, so a result that is not a number fails too,
// because its difference is within no tolerance. The default suits values near 1; the imported
// camera passes a wider one.
void expect_near3(const F64x3 &got, const A3 &want, f64 tol = 1e-9) {
    for (usize k = 0; k < 3; k++) EXPECT_NEAR(got[k], want[k], tol) << "component " << k;
}

TEST_F(Camera_Test, RecordsPinsAndCounts) {
    const graph::Node_Info_Base &cam = node_camera_info.base;
    const graph::Node_Info_Base &look = node_camera_look_at_info.base;
    EXPECT_EQ(graph::find_node_type(&registry, "Node_Camera"), type_id<Node_Camera>());
    EXPECT_EQ(graph::find_node_type(&registry, "Node_Camera_Utility_Look_At"), type_id<Node_Camera_Utility_Look_At>());
    EXPECT_EQ(cam.label, "Camera");
    EXPECT_EQ(cam.parameter_count, 25);
    // The name map has to be as large as the parameter count. A parameter missing from it could
    // not be found by name, which is how layouts and helpers refer to parameters.
    EXPECT_EQ(cam.parameter_name_map.size(), 25u);
    // The tab list is copied into a vector since a span has no equality operator. The comparison
    // covers the order as well as the names.
    EXPECT_EQ(std::vector<std::string_view>(cam.tabs.begin(), cam.tabs.end()),
              (std::vector<std::string_view>{"General", "Transform", "Display", "Preview", "Backplate"}));
    EXPECT_EQ(std::vector<std::string_view>(cam.import_file_ext.begin(), cam.import_file_ext.end()),
              (std::vector<std::string_view>{"png", "tga", "jpg", "jpeg", "exr"}));
    EXPECT_EQ(look.label, "Camera: Look At");
    EXPECT_EQ(look.parameter_count, 7);
    // Look At declares no tabs, and its layout is the same whatever tab name is passed in, as
    // LayoutsByTabAndControl checks with an empty name and with "x".
    EXPECT_TRUE(look.tabs.empty());
    for (const graph::Node_Info_Base *info : {&cam, &look}) {
        EXPECT_FALSE(info->toggleable);
        EXPECT_EQ(info->max_instances, 0);
        EXPECT_FALSE(info->unique);
        EXPECT_FALSE(info->exporter);
    }
    // A fatal assertion, because the next line takes a reference to element 0; with an empty list
    // the test stops here instead of reading past the end.
    ASSERT_EQ(node_camera_info.input_pins.size(), 1u);
    const Pin_Info &control = node_camera_info.input_pins[0];
    EXPECT_EQ(control.label, "Control");
    EXPECT_EQ(control.description, "External control for camera, such as look at.");
    EXPECT_TRUE(control.singleton);
    ASSERT_EQ(control.compatible_types.size(), 2u);
    EXPECT_EQ(control.compatible_types[0], type_id<Node_Camera_Utility_Look_At>());
    EXPECT_EQ(control.compatible_types[1], type_id<Node_Import>());
    ASSERT_EQ(node_camera_info.output_pins.size(), 1u);
    EXPECT_EQ(node_camera_info.output_pins[0].label, "Camera");
    EXPECT_TRUE(node_camera_look_at_info.input_pins.empty());
    ASSERT_EQ(node_camera_look_at_info.output_pins.size(), 1u);
    EXPECT_EQ(node_camera_look_at_info.output_pins[0].label, "Camera Control");
    // Compares the address of the list, not its contents: the pin has to refer to the shared
    // compatible_types_camera array itself. A separate array with equal entries would fail.
    EXPECT_EQ(node_camera_look_at_info.output_pins[0].compatible_types.data(), compatible_types_camera);

    // Only a Look At or an Import node may drive a camera.
    Node_Camera *c = add<Node_Camera>();
    Node_Light_Point *light = add<Node_Light_Point>();
    // The message is compared instead of just the failure flag, so a link refused for some other
    // reason would not pass as an incompatible type.
    EXPECT_EQ(graph::validate_link(output(&light->node, "Light"), input(&c->node, "Control"), false).message,
              "Node is not compatible with input pin");
}

TEST_F(Camera_Test, DescriptorRowsMatchTheTables) {
    Node_Camera *c = add<Node_Camera>();
    // A sample of the 25 parameters, hence the gaps in the index column. The columns run index,
    // name, label, unit, range, bounds kind, exponent and default. The C++ type of the default
    // follows the parameter kind: bool, E for enums, f64, an array per component, or a string.
    // Inserting a parameter shifts the indexes of the rows after it.
    const Descriptor_Row rows[] = {
        {0, "locked", "Lock", "", {0, 0}, B::Soft, 1, false},
        {1, "exposed.projection", "Projection", "", {0, 0}, B::Soft, 1, E{0}},
        {2, "exposed.position", "Position", "m", {-50, 50}, B::Soft, 1, A3{14.3386, -24.0967, 6.7067}},
        {3, "distance", "Pivot distance", "m", {0.001, 100}, B::Soft, 1, 28.831},
        {5, "exposed.pitch", "Pitch angle", "°", {-180, 180}, B::Soft, 1, -3.5},
        {8, "exposed.orthographic_width", "Orthographic width", "m", {0, 100}, B::Soft, 1, 100.0},
        {9, "exposed.near_plane", "Near clipping plane", "m", {0.001, 100}, B::Hard_Min, 1, 0.1},
        {10, "exposed.far_plane", "Far clipping plane", "m", {10, 10000}, B::Soft, 1, 1000.0},
        {11, "custom_clip_planes", "Custom clipping planes", "", {0, 0}, B::Soft, 1, true},
        {15, "display_resolution", "Display resolution", "", {8, 4096}, B::Hard_Min, 1, std::array<f64, 2>{256, 256}},
        {18, "display_scale_multiplier", "Display scale", "%", {0, 500}, B::Hard_Min, 1, 100.0},
        {21, "backplate_frame_rate", "Backplate frame rate", "", {1, 120}, B::Soft, 1, 24.0},
        {23, "backplate_filename", "Filename", "", {0, 0}, B::Soft, 1, std::string()},
        {24, "backplate_blend_mode", "Blend mode", "", {0, 0}, B::Soft, 1, E{1}},
    };
    expect_descriptor_rows(&c->node, rows);
    // no_override from the display resolution on, except the backplate switch.
    for (i64 i = 0; i < 25; i++) {
        const graph::Parameter_Info *p = graph::get_parameter_info(&c->node, i);
        // The loop index alone says little in a failure message, so the parameter name is added to
        // it. The same loop therefore expects false for 0 to 14 and 19, and true for the other
        // nine.
        SCOPED_TRACE(std::string(p->name));
        EXPECT_EQ(p->no_overrides, i >= 15 && i != 19);
    }

    Node_Camera_Utility_Look_At *l = add<Node_Camera_Utility_Look_At>();
    // The pitch range stops just short of straight up and down, unlike the camera's own -180 to
    // 180. The bounds are soft, so a value outside can still reach the node; its update then wraps
    // it, as LookAtFixedOrientationOrbitsAndWritesBack shows with 100.
    const Descriptor_Row look_rows[] = {
        {0, "focus_position", "Focus position", "m", {-50, 50}, B::Soft, 1, A3{0, 0, 0}},
        {2, "coordinate_space", "Coordinate space", "", {0, 0}, B::Soft, 1, E{0}},
        {3, "camera_position", "Camera position", "m", {-50, 50}, B::Soft, 1, A3{14.3386, -24.0967, 6.7067}},
        {4, "camera_radius", "Camera radius", "m", {0.001, 100}, B::Soft, 1, 28.831},
        {6, "pitch", "Pitch angle", "°", {-89.99, 89.99}, B::Soft, 1, -3.5},
    };
    expect_descriptor_rows(&l->node, look_rows);
    expect_defaults_within_bounds(&l->node);
    // The default camera stands about one pivot distance from the origin, like the Look At's.
    EXPECT_NEAR(len(c->exposed.position), 28.831, 1e-3);
}

// wrap_angle shifts a value by whole periods into the range from low, included, to low + period,
// excluded. These tests pin both ends of that range and the inputs that cannot be wrapped.
TEST(Camera_Angles, WrapIntoTheirRanges) {
    struct Case {
        f64 v, low, period, want;
    };
    // Worked values: 190 - 359.998 = -169.998, and -200 + 359.998 = 159.998. With low -360 and
    // period 720, -360 stays while 360 becomes -360, since the upper end is excluded. -1e6 needs
    // 1389 periods: 1000080 - 1000000 = 80.
    const Case cases[] = {
        {190, -179.999, 359.998, -169.998},
        {-3.5, -179.999, 359.998, -3.5},
        {-200, -179.999, 359.998, 159.998},
        {720, -359.999, 719.998, 0.002},
        {-360, -360, 720, -360},
        {360, -360, 720, -360},
        {100, -89.999, 179.998, -79.998},
        {-1e6, -360, 720, 80},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.v);
        EXPECT_NEAR(wrap_angle(c.v, c.low, c.period), c.want, 1e-6);
    }
    // An endless value comes back as it is rather than looping.
    EXPECT_EQ(wrap_angle(-std::numeric_limits<f64>::infinity(), -360, 720), -std::numeric_limits<f64>::infinity());
    // Tested with isnan because a NaN differs even from itself, so an equality check would fail on
    // the right result.
    EXPECT_TRUE(std::isnan(wrap_angle(std::nan(""), -360, 720)));
}

// Fixes the axis convention. With zero angles the camera looks along +y with +x to its right and
// +z up. A positive yaw turns it to the left, a positive pitch raises the view, and a positive
// roll tips the up vector towards the former right. In each case right equals forward cross up, so
// a sign error in one vector shows.
TEST(Camera_Angles, OrientationBasis) {
    struct Case {
        f64 yaw, pitch, roll;
        A3 forward, right, up;
    };
    const Case cases[] = {
        {0, 0, 0, {0, 1, 0}, {1, 0, 0}, {0, 0, 1}},
        {90, 0, 0, {-1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
        {0, 90, 0, {0, 0, 1}, {1, 0, 0}, {0, -1, 0}},
        {0, 0, 90, {0, 1, 0}, {0, 0, -1}, {1, 0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(core::format("yaw %v pitch %v roll %v", c.yaw, c.pitch, c.roll));
        // A bare node is enough: the angles are written to the effective yaw, pitch and roll, not
        // to the exposed ones, and camera_update_orientation derives the three vectors from them.
        Node_Camera cam;
        cam.yaw = c.yaw;
        cam.pitch = c.pitch;
        cam.roll = c.roll;
        camera_update_orientation(&cam);
        expect_near3(cam.forward, c.forward);
        expect_near3(cam.right, c.right);
        expect_near3(cam.up, c.up);
    }
}

TEST(Camera_Angles, LookAlongReproducesTheDirection) {
    const F64x3 world_up = {0, 0, 1};
    // The directions are deliberately not unit length, so the function has to normalise them: {-3,
    // -4, 2} has length of about 5.385. The last one points backwards, where the yaw is near half
    // a turn.
    const F64x3 directions[] = {{0, 1, 0}, {1, 0, 0}, {-3, -4, 2}, {1, 1, -5}, {0, -2, 0.5}};
    for (const F64x3 &d : directions) {
        SCOPED_TRACE(core::format("%v %v %v", d[0], d[1], d[2]));
        Node_Camera cam;
        camera_look_along(&cam, &d, &world_up);
        const f64 n = len(d);
        // The check goes through the forward vector and not through the angles, since yaw 180 and
        // -180 describe the same direction and either would be right.
        expect_near3(cam.forward, {d[0] / n, d[1] / n, d[2] / n});
        // The derived angles give the same forward through the orientation.
        Node_Camera again;
        // Roll is left at its default on the second camera. Roll turns the camera about its
        // forward axis, so it has no effect on the vector compared below.
        again.yaw = cam.yaw;
        again.pitch = cam.pitch;
        camera_update_orientation(&again);
        expect_near3(again.forward, {d[0] / n, d[1] / n, d[2] / n});
    }
}

TEST(Camera_Angles, LookAlongWithoutAUsableDirectionKeepsTheBasis) {
    const F64x3 world_up = {0, 0, 1};
    // A zero vector has no direction, and one parallel to world_up leaves the sideways axis
    // undefined because their cross product is zero. camera_look_along has to leave the camera as
    // it was in both situations.
    const F64x3 bad[] = {{0, 0, 0}, {0, 0, 3}, {0, 0, -1}};
    for (const F64x3 &d : bad) {
        SCOPED_TRACE(core::format("%v %v %v", d[0], d[1], d[2]));
        Node_Camera cam;
        // Starts from angles other than the defaults, so that a camera reset to its initial state
        // could not be mistaken for one left untouched.
        cam.yaw = 30;
        cam.pitch = -10;
        camera_update_orientation(&cam);
        // Copies, not references: they hold the state before the call, and the comparisons below
        // are exact because nothing may be written at all.
        const F64x3 forward = cam.forward, right = cam.right, up = cam.up;
        const f64 yaw = cam.yaw, pitch = cam.pitch;
        camera_look_along(&cam, &d, &world_up);
        EXPECT_EQ(cam.forward, forward);
        EXPECT_EQ(cam.right, right);
        EXPECT_EQ(cam.up, up);
        EXPECT_EQ(cam.yaw, yaw);
        EXPECT_EQ(cam.pitch, pitch);
    }
}

// A positive step zooms in. In perspective the camera moves along its forward vector and the pivot
// distance shrinks by the same amount; in orthographic projection moving would not change the
// picture size, so the width changes instead.
TEST_F(Camera_Test, ZoomMovesTowardsThePivotOrNarrowsTheView) {
    Node_Camera *c = add<Node_Camera>();
    c->exposed.position = {0, 0, 0};
    c->exposed.yaw = 0;
    c->exposed.pitch = 0;
    c->distance = 10;
    // The update has to come first: camera_zoom moves along the forward vector, and that still
    // belongs to the old angles until the update derives it from the exposed values.
    c->node.vtable->update(&c->node);  // forward +y
    camera_zoom(c, 1);
    EXPECT_NEAR(c->distance, 9.5, 1e-12);
    // The pivot stays in place: the camera went from 0 to 0.5 along y while the distance fell from
    // 10 to 9.5, so position plus distance is still 10.
    expect_near3(c->exposed.position, {0, 0.5, 0});
    camera_zoom(c, 0);
    EXPECT_NEAR(c->distance, 9.5, 1e-12);
    // Huge steps in both directions end at the limits 0.001 and 10000 instead of passing the pivot
    // or growing without end. The upper limit lies far beyond the soft bound of 100 in the
    // distance parameter's row.
    camera_zoom(c, 200);
    EXPECT_EQ(c->distance, 0.001);
    camera_zoom(c, -1e6);
    EXPECT_EQ(c->distance, 10000);

    // Locking takes effect without an update in between, and it holds back both the distance and
    // the position.
    c->locked = true;
    const F64x3 pos = c->exposed.position;
    camera_zoom(c, 1);
    EXPECT_EQ(c->distance, 10000);
    EXPECT_EQ(c->exposed.position, pos);

    c->locked = false;
    c->exposed.projection = fs::Camera_Projection::Orthographic;
    c->exposed.orthographic_width = 10;
    c->node.vtable->update(&c->node);
    camera_zoom(c, 1);
    EXPECT_EQ(c->exposed.orthographic_width, 7);
    EXPECT_EQ(c->distance, 10000);  // the pivot is left alone
    // The width never reaches zero or below.
    camera_zoom(c, 5);
    // Each step takes 3 off the width: 10 becomes 7, five more would give -8, which is held at
    // 0.001, and one step back gives 3.001.
    EXPECT_EQ(c->exposed.orthographic_width, 0.001);
    camera_zoom(c, -1);
    EXPECT_NEAR(c->exposed.orthographic_width, 3.001, 1e-12);
}

// The update writes the corrected values back: far plane not below near plane, resolution at least
// 8 per side. Both the exposed and the effective far plane are checked, as a consumer may read
// either one.
TEST_F(Camera_Test, UpdateKeepsResolutionAndPlanesSound) {
    struct Case {
        const char *what;
        f64 near, far, want_far;
        f64 w, h, want_w, want_h;
    };
    const f64 nan = std::numeric_limits<f64>::quiet_NaN();
    // Far 20 with near 50 becomes 50. A NaN far plane also falls back to near; a plain test for
    // far less than near would let it through, since comparisons with NaN are false. The width
    // 5000 stays although the descriptor's range ends at 4096, because that bound is hard at the
    // minimum only.
    const Case cases[] = {
        {"defaults", 0.1, 1000, 1000, 256, 256, 256, 256},
        {"far below near", 50, 20, 50, 4, 4, 8, 8},
        {"far not a number", 5, nan, 5, 5000, 3, 5000, 8},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        // A new camera per case, so that values corrected by one case cannot carry over into the
        // next.
        Node_Camera *c = add<Node_Camera>();
        c->exposed.near_plane = k.near;
        c->exposed.far_plane = k.far;
        c->display_resolution[0] = k.w;
        c->display_resolution[1] = k.h;
        c->node.vtable->update(&c->node);
        EXPECT_EQ(c->exposed.far_plane, k.want_far);
        EXPECT_EQ(c->far_plane, k.want_far);
        EXPECT_EQ(c->display_resolution[0].value, k.want_w);
        EXPECT_EQ(c->display_resolution[1].value, k.want_h);
    }
}

// Follows the camera through a whole control cycle: link, two updates, unlink, one more update.
// The Look At drives the effective values while linked; after unlinking, the last controlled
// placement becomes the user's own, so the view does not jump back.
TEST_F(Camera_Test, LookAtFixedPositionAimsAndUnlinkingKeepsThePlace) {
    Node_Camera *c = add<Node_Camera>();
    Node_Camera_Utility_Look_At *l = add<Node_Camera_Utility_Look_At>();
    l->camera_position = {0, -10, 0};
    l->focus_position = {0, 0, 0};
    l->field_of_view = 35;
    link(&l->node, "Camera Control", &c->node, "Control");
    c->node.vtable->update(&c->node);
    EXPECT_TRUE(c->had_camera_control);
    expect_near3(c->position, {0, -10, 0});
    expect_near3(c->forward, {0, 1, 0});
    // The distance to the focus, from y = -10 to the origin, is parked in pending_distance while
    // the control is linked. It appears in distance after the unlinking update below.
    EXPECT_EQ(c->pending_distance, 10);
    EXPECT_EQ(c->exposed.field_of_view, 35);
    // The field of view reaches the effective value one update later.
    c->node.vtable->update(&c->node);
    EXPECT_EQ(c->field_of_view, 35);
    // The user's own position is not touched while controlled.
    EXPECT_EQ(c->exposed.position, (F64x3{14.3386, -24.0967, 6.7067}));

    graph::unlink_pin(input(&c->node, "Control"));
    // When this update starts, had_camera_control is still true from the last one although the pin
    // is now empty. It ends with the flag cleared and the controlled position stored in
    // exposed.position.
    c->node.vtable->update(&c->node);
    EXPECT_FALSE(c->had_camera_control);
    expect_near3(c->exposed.position, {0, -10, 0});
    expect_near3(c->position, {0, -10, 0});
    expect_near3(c->forward, {0, 1, 0});
    EXPECT_EQ(c->distance, 10);
}

// Focus and camera coincide, so the aiming direction is the zero vector. The first update gives
// the camera a valid basis to keep; the finite check on right guards against a division by the
// zero length.
TEST_F(Camera_Test, LookAtAtItsOwnFocusKeepsTheBasis) {
    Node_Camera *c = add<Node_Camera>();
    c->node.vtable->update(&c->node);
    const F64x3 forward = c->forward;
    Node_Camera_Utility_Look_At *l = add<Node_Camera_Utility_Look_At>();
    l->camera_position = {1, 2, 3};
    l->focus_position = {1, 2, 3};
    link(&l->node, "Camera Control", &c->node, "Control");
    c->node.vtable->update(&c->node);
    expect_near3(c->forward, {forward[0], forward[1], forward[2]});
    EXPECT_EQ(c->pending_distance, 0);
    for (f64 x : c->right) EXPECT_TRUE(std::isfinite(x));
}

// In this mode the Look At's angles and radius define the placement, and the camera sits at focus
// - radius * forward. Values outside the ranges are corrected in the Look At node itself, so that
// its parameters agree with what the camera uses.
TEST_F(Camera_Test, LookAtFixedOrientationOrbitsAndWritesBack) {
    Node_Camera *c = add<Node_Camera>();
    Node_Camera_Utility_Look_At *l = add<Node_Camera_Utility_Look_At>();
    l->coordinate_space = Camera_Coordinate_Space::Fixed_Orientation;
    l->focus_position = {1, 2, 3};
    l->camera_radius = 0;
    l->yaw = 400;
    l->pitch = 100;
    link(&l->node, "Camera Control", &c->node, "Control");
    c->node.vtable->update(&c->node);
    // 400 - 720 = -320 for yaw and 100 - 179.998 = -79.998 for pitch. A radius of 0 is raised to
    // 0.001, so the camera does not sit on its focus.
    EXPECT_NEAR(l->yaw, -320, 1e-9);
    EXPECT_NEAR(l->pitch, -79.998, 1e-9);
    EXPECT_EQ(l->camera_radius, 0.001);
    EXPECT_EQ(c->yaw, l->yaw);
    EXPECT_EQ(c->pitch, l->pitch);
    for (usize k = 0; k < 3; k++) EXPECT_NEAR(c->position[k], l->focus_position[k] - 0.001 * c->forward[k], 1e-12);
    EXPECT_NEAR(c->pending_distance, 0.001, 1e-12);

    l->camera_radius = 20;
    l->yaw = 0;
    l->pitch = 0;
    c->node.vtable->update(&c->node);
    // With zero angles forward is +y, so a radius of 20 puts the camera at y = 2 - 20 = -18 and
    // leaves x and z at the focus.
    expect_near3(c->position, {1, -18, 3});
    EXPECT_NEAR(c->pending_distance, 20, 1e-9);
}

// Plain entries in these lists are parameter names; those starting with # are text lines, buttons
// or other items drawn without a parameter. Several fields are changed without an update before
// asking again, so those rows have to be computed from the fields as they are now.
TEST_F(Camera_Test, LayoutsByTabAndControl) {
    Node_Camera *c = add<Node_Camera>();
    c->node.vtable->update(&c->node);
    EXPECT_EQ(tabs(&c->node), (Entries{"General", "Transform", "Display", "Preview", "Backplate"}));
    EXPECT_EQ(layout(&c->node, "General"), (Entries{"#camera_activate_and_copy", "locked"}));
    EXPECT_EQ(layout(&c->node, "Transform"), (Entries{"exposed.position", "exposed.yaw", "exposed.pitch", "exposed.roll",
                                                      "exposed.near_plane", "exposed.far_plane"}));
    EXPECT_EQ(layout(&c->node, "Display"),
              (Entries{"exposed.projection", "exposed.field_of_view", "display_resolution", "sensor_fit"}));
    c->exposed.projection = fs::Camera_Projection::Orthographic;
    EXPECT_EQ(layout(&c->node, "Display"),
              (Entries{"exposed.projection", "exposed.orthographic_width", "display_resolution", "sensor_fit"}));
    EXPECT_EQ(layout(&c->node, "Preview"), (Entries{"scale_to_fit", "display_scale_multiplier"}));
    EXPECT_EQ(layout(&c->node, "Backplate"), (Entries{"use_back_plate"}));
    c->use_back_plate = true;
    EXPECT_EQ(layout(&c->node, "Backplate"), (Entries{"use_back_plate", "#import_file", "backplate_blend_mode",
                                                      "animated_backplate"}));
    // Two independent conditions are met at once: a file name brings the button that takes over
    // the resolution, and the animated switch brings the frame rate and first frame rows.
    c->backplate_filename = "plate.png";
    c->animated_backplate = true;
    EXPECT_EQ(layout(&c->node, "Backplate"),
              (Entries{"use_back_plate", "#import_file", "backplate_blend_mode", "#set_resolution_from_backplate",
                       "animated_backplate", "backplate_frame_rate", "backplate_first_frame"}));
    EXPECT_TRUE(layout(&c->node, "Other").empty());

    Node_Camera_Utility_Look_At *l = add<Node_Camera_Utility_Look_At>();
    l->camera_position = {0, -10, 0};
    link(&l->node, "Camera Control", &c->node, "Control");
    // Back to perspective, since the field of view is what the Look At controls and the
    // orthographic width would take its row.
    c->exposed.projection = fs::Camera_Projection::Perspective;
    c->node.vtable->update(&c->node);
    // Position, yaw and pitch turn into read-only text because the Look At overrides them. Roll
    // and the clipping planes are not driven by it and stay editable.
    EXPECT_EQ(layout(&c->node, "Transform"),
              (Entries{"#text Position: 0.000 m, -10.000 m, 0.000 m", "#text Yaw: 0.000 °", "#text Pitch: 0.000 °",
                       "exposed.roll", "exposed.near_plane", "exposed.far_plane", "#camera_use"}));
    EXPECT_EQ(layout(&c->node, "Display"),
              (Entries{"exposed.projection", "#text Field of view: 60.000 °", "display_resolution", "sensor_fit"}));

    // The pivot distance is never listed.
    EXPECT_TRUE(parameters_in_no_tab(&c->node).contains("distance"));

    EXPECT_EQ(layout(&l->node, ""), (Entries{"focus_position", "field_of_view", "coordinate_space", "camera_position"}));
    l->coordinate_space = Camera_Coordinate_Space::Fixed_Orientation;
    EXPECT_EQ(layout(&l->node, "x"),
              (Entries{"focus_position", "field_of_view", "coordinate_space", "camera_radius", "yaw", "pitch"}));
}

TEST_F(Camera_Test, ImportControlLayout) {
    Node_Camera *c = add<Node_Camera>();
    Node_Import *imp = add<Node_Import>();
    // Camera pins of an Import node are made at run time, so the pin is linked through the
    // returned pointer instead of being looked up by a fixed label.
    graph::Output_Pin *pin = node_import_add_camera_pin(&imp->node, "Cam");
    graph::link_pin(pin, input(&c->node, "Control"));
    c->node.vtable->update(&c->node);
    c->custom_clip_planes = false;
    const Entries rows = layout(&c->node, "Transform");
    ASSERT_EQ(rows.size(), 11u);
    // Tests the start of the text only, leaving the printed angle open. rfind with position 0 can
    // match at the beginning alone, so it works as a starts-with check.
    EXPECT_EQ(rows[3].rfind("#text Roll: ", 0), 0u);
    EXPECT_EQ(Entries(rows.begin() + 4, rows.end()),
              (Entries{"yaw_offset", "pitch_offset", "roll_offset", "custom_clip_planes",
                       "#text Near clipping plane: 0.100 m", "#text Far clipping plane: 1000.000 m", "#camera_use"}));
    c->custom_clip_planes = true;
    // Row 8 follows the four fixed text rows, the three offsets and the switch. With the switch
    // on, it changes from the imported near plane as text to the camera's own editable one.
    EXPECT_EQ(layout(&c->node, "Transform")[8], "exposed.near_plane");
}

// Runs through the states of an Import link in order: no asset, an asset without cameras, then a
// usable camera. In the first two the link counts as control, yet the camera keeps its own values.
TEST_F(Camera_Test, ImportCameraDrivesTheEffectiveCamera) {
    Node_Camera *c = add<Node_Camera>();
    Node_Import *imp = add<Node_Import>();
    imp->curr_xform.position = {1, 2, 3};
    imp->curr_xform.pivot = {0, 0, 0};
    imp->curr_xform.rotation = {0, 0, 0};
    graph::Output_Pin *pin = node_import_add_camera_pin(&imp->node, "Cam");
    graph::link_pin(pin, input(&c->node, "Control"));
    c->custom_clip_planes = false;

    // Without an asset the camera keeps its own values.
    c->node.vtable->update(&c->node);
    EXPECT_TRUE(c->had_camera_control);
    EXPECT_EQ(c->position, c->exposed.position);

    fs::Asset asset;
    // The node stores a plain pointer to this local asset. It is reset at the end of the test
    // because the asset is destroyed before the fixture is torn down.
    imp->asset = &asset;
    c->node.vtable->update(&c->node);  // no camera k in the asset: still its own
    EXPECT_EQ(c->position, c->exposed.position);

    fs::Animated_Camera cam;
    cam.film_dimensions = {36, 24};
    cam.fov = 40;
    cam.near_plane = 0.5f;
    cam.far_plane = 500;
    asset.cameras.push_back(cam);
    c->node.vtable->update(&c->node);
    // The imported camera looks along its x axis with y up and z to its right.
    expect_near3(c->position, {1, 2, 3}, 1e-5);
    expect_near3(c->forward, {1, 0, 0}, 1e-6);
    expect_near3(c->up, {0, 1, 0}, 1e-6);
    expect_near3(c->right, {0, 0, 1}, 1e-6);
    // These angles reproduce the basis above: yaw -90 turns forward from +y to +x with right at
    // -y, and roll -90 then brings up to +y and right to +z.
    EXPECT_NEAR(c->yaw, -90, 1e-4);
    EXPECT_NEAR(c->pitch, 0, 1e-4);
    EXPECT_NEAR(c->roll, -90, 1e-4);
    EXPECT_NEAR(c->field_of_view, 40, 1e-4);
    EXPECT_NEAR(c->near_plane, 0.5, 1e-6);
    EXPECT_EQ(c->far_plane, 500);

    // A yaw offset turns about the imported up axis.
    c->yaw_offset = 90;
    c->node.vtable->update(&c->node);
    expect_near3(c->forward, {0, 0, -1}, 1e-6);
    c->yaw_offset = 0;

    // Vertical sensor fit widens the view by the aspect ratios; own clipping planes stay.
    c->sensor_fit = Camera_Sensor_Fit::Vertical;
    c->display_resolution = {200.0, 100.0};
    c->custom_clip_planes = true;
    c->node.vtable->update(&c->node);
    // The film is 36 by 24, aspect 1.5, and the display 200 by 100, aspect 2. The tangent of half
    // the 40 degree view is scaled by 2 / 1.5, which gives about 51.8 degrees. The two long
    // factors convert degrees to radians and back.
    const f64 want = 2 * std::atan(std::tan(20 * 0.017453292519943295) * 2 / 1.5) * 57.29577951308232;
    EXPECT_NEAR(c->field_of_view, want, 1e-4);
    EXPECT_EQ(c->near_plane, c->exposed.near_plane);

    imp->asset = nullptr;
}

TEST_F(Camera_Test, CopyTakesTheEffectiveValues) {
    Node_Camera *src = add<Node_Camera>();
    Node_Camera *dst = add<Node_Camera>();
    src->exposed.yaw = 190;
    src->exposed.position = {1, 2, 3};
    src->backplate_filename = "a.exr";
    src->display_resolution[0] = 640;
    src->distance = 5;
    src->sensor_fit = Camera_Sensor_Fit::Vertical;
    src->locked = true;
    src->node.vtable->update(&src->node);
    copy_camera(dst, src);
    // The copy's exposed yaw is compared with the source's effective yaw, not with the 190 entered
    // above. This is why the source is updated before the copy.
    EXPECT_EQ(dst->exposed.yaw, src->yaw);
    EXPECT_EQ(dst->exposed.position, (F64x3{1, 2, 3}));
    EXPECT_EQ(dst->backplate_filename, "a.exr");
    EXPECT_EQ(dst->display_resolution[0].value, 640);
    EXPECT_EQ(dst->distance, 5);
    EXPECT_EQ(dst->forward, src->forward);
    // Sensor fit and the lock are not part of the copy: the target keeps its own values although
    // the source has both changed.
    EXPECT_EQ(dst->sensor_fit, Camera_Sensor_Fit::Horizontal);
    EXPECT_FALSE(dst->locked);
    copy_camera(dst, dst);  // onto itself: nothing changes
    EXPECT_EQ(dst->backplate_filename, "a.exr");
}

}  // namespace
}  // namespace nodes_test
