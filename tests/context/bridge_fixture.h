// Helpers of the FBX bridge tests: a memory stream behind the bridge's stream table that counts
// its calls, a log that keeps every line with its level and location, and the fixture files.
#pragma once

#include "context/context.h"
#include "support/fbx_chain_document.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace context_test {

struct Memory_Stream {
    std::vector<unsigned char> bytes;
    bool size_known = true;
    int reads = 0, writes = 0;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> read_calls;  // (position, size)

    static std::uint64_t read_at(void *user, void *buffer, std::uint64_t size, std::uint64_t position) {
        auto *s = static_cast<Memory_Stream *>(user);
        ++s->reads;
        s->read_calls.emplace_back(position, size);
        if (position >= s->bytes.size()) return 0;
        const std::uint64_t n = std::min<std::uint64_t>(size, s->bytes.size() - position);
        std::memcpy(buffer, s->bytes.data() + position, n);
        return n;
    }
    static std::uint64_t write_at(void *user, const void *buffer, std::uint64_t size, std::uint64_t position) {
        auto *s = static_cast<Memory_Stream *>(user);
        ++s->writes;
        if (s->bytes.size() < position + size) s->bytes.resize(position + size);
        std::memcpy(s->bytes.data() + position, buffer, size);
        return size;
    }
    static std::uint64_t size(void *user) {
        auto *s = static_cast<Memory_Stream *>(user);
        return s->size_known ? s->bytes.size() : 0;
    }
    static const FBX_Stream_Table *table() {
        static const FBX_Stream_Table t{read_at, write_at, size};
        return &t;
    }
};

struct Log_Line {
    int level;
    std::string file, procedure, text;
    int line;
};

struct Log_Capture {
    std::vector<Log_Line> lines;
    static void log(void *user, std::int32_t level, const FBX_Log_Location *at, const kam::FBX_String *message) {
        static_cast<Log_Capture *>(user)->lines.push_back(
            {level, at->file, at->procedure, std::string(message->data, message->count), at->line});
    }
    static const FBX_Log_Table *table() {
        static const FBX_Log_Table t{log};
        return &t;
    }
    int count(const std::string &text) const {
        int n = 0;
        for (const Log_Line &l : lines) n += l.text == text;
        return n;
    }
    bool has(int level, const std::string &text) const {
        for (const Log_Line &l : lines)
            if (l.level == level && l.text == text) return true;
        return false;
    }
    std::string dump() const {
        std::string out;
        for (const Log_Line &l : lines) out += std::to_string(l.level) + " " + l.procedure + ": " + l.text + "\n";
        return out;
    }
};

// A log table with every slot a host fills: the stop (set from any thread), a budget that
// counts the charges and refuses past its limit, and the refusal's reason.
struct Host_Log {
    Log_Capture log;
    std::atomic<bool> stop{false};
    std::uint64_t limit = ~std::uint64_t(0), charged = 0;
    std::atomic<int> charges{0};             // charges asked so far
    std::vector<std::uint64_t> charge_sizes;  // each charge asked, in order (read after the import)
    std::atomic<std::uint64_t> last_charge{0};
    std::vector<std::string> refusals;

    static void log_line(void *user, std::int32_t level, const FBX_Log_Location *at, const kam::FBX_String *message) {
        Log_Capture::log(&static_cast<Host_Log *>(user)->log, level, at, message);
    }
    static bool stop_requested(void *user) { return static_cast<Host_Log *>(user)->stop.load(); }
    static bool reserve_memory(void *user, std::uint64_t bytes) {
        auto *h = static_cast<Host_Log *>(user);
        h->charge_sizes.push_back(bytes);
        h->last_charge.store(bytes);
        h->charges.fetch_add(1);
        if (bytes > h->limit - h->charged) return false;
        h->charged += bytes;
        return true;
    }
    static void refused(void *user, const kam::FBX_String *reason) {
        static_cast<Host_Log *>(user)->refusals.emplace_back(reason->data, reason->count);
    }
    static const FBX_Log_Table *table() {
        static const FBX_Log_Table t{log_line, stop_requested, reserve_memory, refused};
        return &t;
    }
};

inline std::vector<unsigned char> read_fixture(const std::string &name) {
    std::ifstream in(std::string(FBX_FIXTURE_DIR) + "/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A triangle (or, with `grid` n > 1, a unit grid of n x n points in quads) with blend shape
// channels in one stack at 30 frames per second. Channel c moves every point by c + 1 along z at
// full weight; its DeformPercent curve holds each key's value (constant keys, flags 0x02) from
// the key's frame on, or runs linearly to the next key (0x04).
struct Shape_Key {
    double frame;
    float percent;
};

inline std::vector<unsigned char> shape_document(const std::vector<std::vector<Shape_Key>> &channels,
                                                 std::int32_t key_flags = 0x02, int grid = 0) {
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
    object("Model", model, "Morph", "Mesh");
    w.end();
    object("Deformer", blend, "Morph", "BlendShape");
    w.end();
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
        array_child("KeyAttrDataFloat", std::vector<float>{0, 0, 0, 0});
        array_child("KeyAttrRefCount", std::vector<std::int32_t>{std::int32_t(times.size())});
        w.end();
    }
    object("AnimationStack", stack, "Take", "");
    w.end();
    object("AnimationLayer", layer, "Layer", "");
    w.end();
    w.end();
    w.begin("Connections");
    connect(model, 0);
    connect(geometry, model);
    connect(blend, geometry);
    connect(layer, stack);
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

// An imported scene that frees itself.
struct Imported {
    kam::FBX_Scene *scene = nullptr;
    Log_Capture log;
    Imported() = default;
    Imported(const Imported &) = delete;
    ~Imported() { fbx_shim_free(scene); }
};

inline void import_bytes(Imported *out, std::vector<unsigned char> bytes, std::uint64_t options) {
    Memory_Stream stream;
    stream.bytes = std::move(bytes);
    out->scene = fbx_shim_import(Log_Capture::table(), &out->log, Memory_Stream::table(), &stream, options);
}

inline void import_fixture(Imported *out, const std::string &name, std::uint64_t options) {
    import_bytes(out, read_fixture(name), options);
}

}  // namespace context_test
