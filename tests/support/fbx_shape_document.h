// An FBX document of a mesh with blend shapes and one animation stack, built in memory with the
// bridge's own binary writer, for the tests and the benchmarks of the vertex animation bake.
#pragma once

#include "support/fbx_chain_document.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace fumo_test {

// A triangle (or, with `grid` n > 1, a unit grid of n x n points in quads) with blend shape
// channels in one stack at 30 frames per second. Channel c moves every point by c + 1 along z at
// full weight; its DeformPercent curve holds each key's value (constant keys, flags 0x02) from
// the key's frame on, runs linearly to the next key (0x04), or is cubic (0x08) with every key's
// slopes `slope` (percent per second). Without channels the mesh is still: no blend shape
// deformer and no stack. With `instances` n > 1 the mesh hangs under n nodes.
struct Shape_Key {
    double frame;
    float percent;
};

inline std::vector<unsigned char> shape_document(const std::vector<std::vector<Shape_Key>> &channels,
                                                 std::int32_t key_flags = 0x02, int grid = 0, float slope = 0,
                                                 int instances = 1) {
    context::Binary_Writer w;
    auto object = [&](const char *kind, std::int64_t id, const std::string &name, const char *sub_class) {
        fumo_test::begin_fbx_object(&w, kind, id, name, sub_class);
    };
    auto array_child = [&](const char *name, const auto &values) { fumo_test::add_fbx_array_child(&w, name, values); };
    auto connect = [&](std::int64_t child, std::int64_t parent, const char *property = nullptr) {
        w.begin("C");
        w.add_string(property ? "OP" : "OO");
        w.add_i64(child);
        w.add_i64(parent);
        if (property) w.add_string(property);
        w.end();
    };
    const std::int64_t geometry = 100, model = 200, blend = 300, stack = 400, layer = 401;
    auto channel = [](std::size_t c) { return std::int64_t(1000 + 10 * c); };
    const double ticks_per_frame = 46186158000.0 / 30;
    w.begin("Objects");
    object("Geometry", geometry, "Morph", "Mesh");
    std::vector<double> points{0, 0, 0, 1, 0, 0, 0, 1, 0};
    std::vector<std::int32_t> polygons{0, 1, ~2};
    if (grid > 1) {
        points.clear(), polygons.clear();
        for (int y = 0; y < grid; ++y)
            for (int x = 0; x < grid; ++x) points.insert(points.end(), {double(x) / (grid - 1), double(y) / (grid - 1), 0});
        for (int y = 0; y + 1 < grid; ++y)
            for (int x = 0; x + 1 < grid; ++x) {
                const std::int32_t p = y * grid + x;
                polygons.insert(polygons.end(), {p, p + 1, p + grid + 1, ~(p + grid)});
            }
    }
    array_child("Vertices", points);
    array_child("PolygonVertexIndex", polygons);
    w.end();
    for (int k = 0; k < std::max(instances, 1); ++k) {
        object("Model", model + (k ? 1000000 + k : 0), k ? "Morph" + std::to_string(k) : "Morph", "Mesh");
        w.end();
    }
    const bool animated = !channels.empty();
    if (animated) {
        object("Deformer", blend, "Morph", "BlendShape");
        w.end();
    }
    for (std::size_t c = 0; c < channels.size(); ++c) {
        object("Deformer", channel(c), "Key" + std::to_string(c), "BlendShapeChannel");
        w.end();
        object("Geometry", channel(c) + 1, "Key" + std::to_string(c), "Shape");
        const double dz = double(c + 1);
        std::vector<std::int32_t> indexes;
        std::vector<double> offsets;
        for (std::int32_t p = 0; p < std::int32_t(points.size() / 3); ++p) {
            indexes.push_back(p);
            offsets.insert(offsets.end(), {0, 0, dz});
        }
        array_child("Indexes", indexes);
        array_child("Vertices", offsets);
        w.end();
        object("AnimationCurveNode", channel(c) + 2, "DeformPercent", "");
        w.end();
        object("AnimationCurve", channel(c) + 3, "", "");
        std::vector<std::int64_t> times;
        std::vector<float> values;
        for (const Shape_Key &k : channels[c]) {
            times.push_back(std::int64_t(k.frame * ticks_per_frame));
            values.push_back(k.percent);
        }
        array_child("KeyTime", times);
        array_child("KeyValueFloat", values);
        array_child("KeyAttrFlags", std::vector<std::int32_t>{key_flags});
        array_child("KeyAttrDataFloat", std::vector<float>{slope, slope, 0, 0});
        array_child("KeyAttrRefCount", std::vector<std::int32_t>{std::int32_t(times.size())});
        w.end();
    }
    if (animated) {
        object("AnimationStack", stack, "Take", "");
        w.end();
        object("AnimationLayer", layer, "Layer", "");
        w.end();
    }
    w.end();
    w.begin("Connections");
    for (int k = 0; k < std::max(instances, 1); ++k) {
        connect(model + (k ? 1000000 + k : 0), 0);
        connect(geometry, model + (k ? 1000000 + k : 0));
    }
    if (animated) {
        connect(blend, geometry);
        connect(layer, stack);
    }
    for (std::size_t c = 0; c < channels.size(); ++c) {
        connect(channel(c), blend);
        connect(channel(c) + 1, channel(c));
        connect(channel(c) + 2, layer);
        connect(channel(c) + 2, channel(c), "DeformPercent");
        connect(channel(c) + 3, channel(c) + 2, "d|DeformPercent");
    }
    w.end();
    return w.finish();
}

}  // namespace fumo_test
