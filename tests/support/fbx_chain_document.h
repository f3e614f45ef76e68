// An FBX document of a joint chain with one animation stack, built in memory with the bridge's
// own binary writer: each joint a LimbNode below the one before it, curves on the channels asked
// for, and a triangle mesh skinned to every joint (or, unskinned, placed below the last joint). For the tests and the
// benchmarks of animation sampling, and for the program's tests' long takes (fbx_chain_gen).
#pragma once

#include "context/fbx_document.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace fumo_test {

struct Fbx_Chain {
    int bones = 6;
    int frames = 61;                              // at 30 frames per second, from 0 s
    int keys = 2;                                 // per curve, spread over the frames
    bool cubic = false;                           // cubic keys with slopes, else linear
    std::array<double, 3> offset{0, 0, 1};        // each joint's Lcl Translation
    std::array<double, 3> pre_rotation{0, 0, 0};  // each joint's PreRotation
    std::array<double, 3> rotation_pivot{0, 0, 0};
    int rotation_order = 0;
    int inherit_type = 1;
    // The channels driven by curves on every joint ("Lcl Rotation", "Lcl Scaling", ...).
    std::vector<std::string> animated{"Lcl Rotation"};
    int animated_from = 0;  // the first joint with curves; those above it stay still
    // false: no skin; the mesh hangs below the last joint, so its own animation follows the
    // whole chain (each frame asked composes the whole chain).
    bool skinned = true;
    // A camera ("Camera", its attribute "Lens") below the last joint, its focal length running
    // linearly from 20 mm to 80 mm over the frames, on film 36 mm wide.
    bool camera = false;
};

// Opens an object record of the Objects section: its id, its name with its class, its
// subclass; the caller adds its children and ends it.
inline void begin_fbx_object(context::Binary_Writer *w, const char *kind, std::int64_t id, const std::string &name,
                             const char *sub_class) {
    w->begin(kind);
    w->add_i64(id);
    w->add_string(name + std::string("\0\1", 2) + kind);
    w->add_string(sub_class);
}

// A child record holding one array.
template <typename Values>
void add_fbx_array_child(context::Binary_Writer *w, const char *name, const Values &values) {
    w->begin(name);
    w->add_array(std::span(values));
    w->end();
}

// The Connections section of object-to-object links, each (child, parent).
inline void add_fbx_links(context::Binary_Writer *w, std::span<const std::pair<std::int64_t, std::int64_t>> links) {
    w->begin("Connections");
    for (const auto &[child, parent] : links) {
        w->begin("C");
        w->add_string("OO");
        w->add_i64(child);
        w->add_i64(parent);
        w->end();
    }
    w->end();
}

inline std::vector<unsigned char> fbx_chain_document(const Fbx_Chain &c) {
    context::Binary_Writer w;
    auto p_vec3 = [&](const char *name, std::array<double, 3> v) {
        w.begin("P");
        for (const char *s : {name, name, "", "A"}) w.add_string(s);
        for (double x : v) w.add_f64(x);
        w.end();
    };
    auto p_int = [&](const char *name, int v) {
        w.begin("P");
        for (const char *s : {name, "enum", "", ""}) w.add_string(s);
        w.add_i32(v);
        w.end();
    };
    auto p_number = [&](const char *name, double v) {
        w.begin("P");
        for (const char *s : {name, "double", "Number", "A"}) w.add_string(s);
        w.add_f64(v);
        w.end();
    };
    auto object = [&](const char *kind, std::int64_t id, const std::string &name, const char *sub_class) {
        begin_fbx_object(&w, kind, id, name, sub_class);
    };
    auto array_child = [&](const char *name, const auto &values) { add_fbx_array_child(&w, name, values); };
    const std::int64_t mesh = 1000, body = 1001, skin = 1002, stack = 5000, layer = 5001;
    const std::int64_t camera = 1003, lens = 1004, lens_node = 1005, lens_curve = 1006;
    // Ids by kind, far enough apart for chains of up to a million joints.
    auto bone = [](int j) { return std::int64_t(1000000 + j); };
    auto attribute = [](int j) { return std::int64_t(2000000 + j); };
    auto cluster = [](int j) { return std::int64_t(3000000 + j); };
    auto curve_node = [](int j, std::size_t a) { return std::int64_t(4000000) + std::int64_t(j) * 16 + std::int64_t(a); };
    auto curve = [](std::int64_t node, int x) { return std::int64_t(100000000) + node * 4 + x; };

    w.begin("GlobalSettings");
    w.begin("Properties70");
    for (const auto &[name, value] : {std::pair{"UpAxis", 2}, {"FrontAxis", 1}, {"FrontAxisSign", -1}}) {
        w.begin("P");
        for (const char *s : {name, "int", "Integer", ""}) w.add_string(s);
        w.add_i32(value);
        w.end();
    }
    w.end();
    w.end();

    w.begin("Objects");
    object("Geometry", mesh, "Body", "Mesh");
    array_child("Vertices", std::vector<double>{0, 0, 0, 1, 0, 0, 0, 1, 0});
    array_child("PolygonVertexIndex", std::vector<std::int32_t>{0, 1, ~2});
    w.end();
    object("Model", body, "Body", "Mesh");
    w.end();
    if (c.skinned) {
        object("Deformer", skin, "Skin", "Skin");
        w.end();
    }
    const std::vector<double> identity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    for (int j = 0; j < c.bones; ++j) {
        object("Model", bone(j), "Joint" + std::to_string(j), "LimbNode");
        w.begin("Properties70");
        p_vec3("Lcl Translation", c.offset);
        p_vec3("PreRotation", c.pre_rotation);
        p_vec3("RotationPivot", c.rotation_pivot);
        p_int("RotationOrder", c.rotation_order);
        p_int("InheritType", c.inherit_type);
        w.end();
        w.end();
        object("NodeAttribute", attribute(j), "Joint" + std::to_string(j), "LimbNode");
        w.end();
        if (!c.skinned) continue;
        object("Deformer", cluster(j), "Joint" + std::to_string(j), "Cluster");
        array_child("Indexes", std::vector<std::int32_t>{0, 1, 2});
        array_child("Weights", std::vector<double>(3, 1.0 / c.bones));
        array_child("Transform", identity);
        array_child("TransformLink", identity);
        w.end();
    }
    object("AnimationStack", stack, "Take", "");
    w.end();
    object("AnimationLayer", layer, "Layer", "");
    w.end();
    // Key k of every curve at frame k * (frames - 1) / (keys - 1); values differ per joint,
    // channel and component, so no two curves are alike.
    const std::int64_t ticks_per_frame = std::int64_t(46186158000) / 30;
    std::vector<std::int64_t> times;
    for (int k = 0; k < c.keys; ++k)
        times.push_back(c.keys > 1 ? std::int64_t(k) * (c.frames - 1) / (c.keys - 1) * ticks_per_frame : 0);
    if (c.camera) {
        object("Model", camera, "Camera", "Camera");
        w.end();
        object("NodeAttribute", lens, "Lens", "Camera");
        w.begin("Properties70");
        p_int("ApertureMode", 3);
        p_number("FocalLength", 35);
        p_number("FilmWidth", 36 / 25.4);
        w.end();
        w.end();
        object("AnimationCurveNode", lens_node, "FocalLength", "");
        w.end();
        object("AnimationCurve", lens_curve, "", "");
        array_child("KeyTime", std::vector<std::int64_t>{0, std::int64_t(c.frames - 1) * ticks_per_frame});
        array_child("KeyValueFloat", std::vector<float>{20, 80});
        array_child("KeyAttrFlags", std::vector<std::int32_t>{0x04});
        array_child("KeyAttrDataFloat", std::vector<float>{0, 0, 0, 0});
        array_child("KeyAttrRefCount", std::vector<std::int32_t>{2});
        w.end();
    }
    for (int j = c.animated_from; j < c.bones; ++j)
        for (std::size_t a = 0; a < c.animated.size(); ++a) {
            const std::int64_t node = curve_node(j, a);
            object("AnimationCurveNode", node, "T", "");
            w.end();
            for (int x = 0; x < 3; ++x) {
                object("AnimationCurve", curve(node, x), "", "");
                const bool scaling = c.animated[a] == "Lcl Scaling";
                std::vector<float> values;
                for (int k = 0; k < c.keys; ++k) {
                    const double wave = std::sin(0.7 * k + 1.3 * j + 2.1 * x + double(a));
                    values.push_back(float(scaling ? 1 + 0.25 * wave : 15 * wave));
                }
                array_child("KeyTime", times);
                array_child("KeyValueFloat", values);
                array_child("KeyAttrFlags", std::vector<std::int32_t>{c.cubic ? 0x08 : 0x04});
                array_child("KeyAttrDataFloat", std::vector<float>{0.5f, -0.25f, 0, 0});
                array_child("KeyAttrRefCount", std::vector<std::int32_t>{c.keys});
                w.end();
            }
        }
    w.end();

    w.begin("Connections");
    auto connect = [&](const char *type, std::int64_t child, std::int64_t parent, const char *property = nullptr) {
        w.begin("C");
        w.add_string(type);
        w.add_i64(child);
        w.add_i64(parent);
        if (property) w.add_string(property);
        w.end();
    };
    connect("OO", body, c.skinned ? 0 : bone(c.bones - 1));
    connect("OO", mesh, body);
    if (c.skinned) connect("OO", skin, mesh);
    connect("OO", layer, stack);
    if (c.camera) {
        connect("OO", camera, bone(c.bones - 1));
        connect("OO", lens, camera);
        connect("OO", lens_node, layer);
        connect("OP", lens_node, lens, "FocalLength");
        connect("OP", lens_curve, lens_node, "d|FocalLength");
    }
    for (int j = 0; j < c.bones; ++j) {
        connect("OO", bone(j), j ? bone(j - 1) : 0);
        connect("OO", attribute(j), bone(j));
        if (c.skinned) {
            connect("OO", cluster(j), skin);
            connect("OO", bone(j), cluster(j));
        }
        for (std::size_t a = 0; a < c.animated.size() && j >= c.animated_from; ++a) {
            const std::int64_t node = curve_node(j, a);
            connect("OO", node, layer);
            connect("OP", node, bone(j), c.animated[a].c_str());
            for (int x = 0; x < 3; ++x) connect("OP", curve(node, x), node, x == 0 ? "d|X" : x == 1 ? "d|Y" : "d|Z");
        }
    }
    w.end();
    return w.finish();
}

// A tree of empty Null nodes, `levels` deep and `children` wide: the root has `children` nodes
// and the first node of each level has the next level's `children` (levels x children nodes,
// each with its own translation). Every node takes its other properties from a Definitions
// template of `template_properties` numbers, as files written by modelling programs do. The
// connections are listed parents first, or `backwards` (the deepest first).
inline std::vector<unsigned char> fbx_node_tree_document(int levels, int children, int template_properties = 60,
                                                         bool backwards = false) {
    context::Binary_Writer w;
    auto p_vec3 = [&](const std::string &name, double x) {
        w.begin("P");
        for (const std::string &s : {name, name, std::string(), std::string("A")}) w.add_string(s);
        for (double v : {x, 0.0, 0.0}) w.add_f64(v);
        w.end();
    };
    w.begin("Definitions");
    w.begin("ObjectType");
    w.add_string("Model");
    w.begin("PropertyTemplate");
    w.add_string("FbxNode");
    w.begin("Properties70");
    for (int k = 0; k < template_properties; ++k) p_vec3("Property" + std::to_string(k), 0);
    w.end();
    w.end();
    w.end();
    w.end();
    // Ids by level and place, apart for up to a million nodes a level.
    auto node = [](int level, int k) { return std::int64_t(level + 1) * 1000000 + k; };
    w.begin("Objects");
    for (int level = 0; level < levels; ++level)
        for (int k = 0; k < children; ++k) {
            begin_fbx_object(&w, "Model", node(level, k), "Node" + std::to_string(level) + "_" + std::to_string(k),
                             "Null");
            w.begin("Properties70");
            p_vec3("Lcl Translation", double(k));
            w.end();
            w.end();
        }
    w.end();
    std::vector<std::pair<std::int64_t, std::int64_t>> links;
    for (int level = 0; level < levels; ++level)
        for (int k = 0; k < children; ++k) links.emplace_back(node(level, k), level ? node(level - 1, 0) : 0);
    if (backwards) std::reverse(links.begin(), links.end());
    add_fbx_links(&w, links);
    return w.finish();
}

// A scene of one stack whose timeline (no curves) ends at `stop_ticks` of the format's time
// (46186158000 a second): the frames it spans are declared, none stored.
inline std::vector<unsigned char> fbx_timeline_document(std::int64_t stop_ticks) {
    context::Binary_Writer w;
    w.begin("GlobalSettings");
    w.begin("Properties70");
    w.begin("P");
    for (const char *s : {"TimeSpanStop", "KTime", "Time", ""}) w.add_string(s);
    w.add_i64(stop_ticks);
    w.end();
    w.end();
    w.end();
    w.begin("Objects");
    w.begin("AnimationStack");
    w.add_i64(5);
    w.add_string(std::string("Long\0\1AnimStack", 16));
    w.add_string("");
    w.end();
    w.end();
    return w.finish();
}

// The same spanning `frames` frames at 30 per second.
inline std::vector<unsigned char> fbx_timeline_document_of_frames(std::int64_t frames) {
    return fbx_timeline_document(frames * (46186158000 / 30));
}

// A document whose one deflated array of zeros (a few kilobytes in the file) decodes to
// `values` doubles: the decoded size of a small file, for the tests of what a read may hold.
inline std::vector<unsigned char> fbx_zero_array_document(std::uint32_t values) {
    context::Binary_Writer w;
    w.begin("Objects");
    w.begin("Geometry");
    w.add_i64(1);
    w.add_string(std::string("g\0\1Geometry", 11));
    w.add_string("Mesh");
    w.begin("Vertices");
    const std::vector<double> zeros(values, 0.0);
    w.add_array(std::span<const double>(zeros));
    w.end();
    w.end();
    w.end();
    return w.finish();
}

}  // namespace fumo_test
