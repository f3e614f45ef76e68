// Hand-built Ogawa archives for tests: blocks and groups laid out one after another, property
// and object headers, and a small description of objects and properties written as a tree.
#pragma once

#include "kam/abc/alembic.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace alembic_test {

using namespace alembic;

// A byte string built piece by piece.
struct Bytes {
    std::vector<u8> b;
    Bytes &raw(std::string_view s) {
        b.insert(b.end(), s.begin(), s.end());
        return *this;
    }
    template <class T>
    Bytes &put(T v) {
        const usize at = b.size();
        b.resize(at + sizeof(T));
        std::memcpy(b.data() + at, &v, sizeof(T));
        return *this;
    }
    template <class T>
    void set(u64 offset, T v) {
        std::memcpy(b.data() + offset, &v, sizeof(T));
    }
    u64 size() const { return b.size(); }
};

inline std::vector<u8> le32(u32 v) {
    Bytes b;
    b.put(v);
    return b.b;
}
inline std::vector<u8> text(std::string_view s) { return {s.begin(), s.end()}; }
inline std::vector<u8> cat(std::initializer_list<std::vector<u8>> parts) {
    std::vector<u8> out;
    for (const auto &p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// A property header with 4-byte fields: the info word (hint 2 added), its counted fields, the
// name and inline metadata.
inline std::vector<u8> prop(u32 info, std::vector<u32> fields, std::string_view name, std::string_view metadata = "") {
    Bytes b;
    b.put(u32(info | 0x8 | 0x0ff00000));
    for (u32 f : fields) b.put(f);
    b.put(u32(name.size())).raw(name).put(u32(metadata.size())).raw(metadata);
    return b.b;
}
constexpr u32 COMPOUND = 0;
constexpr u32 SCALAR = 1;
constexpr u32 ARRAY = 2;
constexpr u32 TS = 0x100;  // a time-sampling index follows
inline u32 pod(Plain_Old_Data_Type p, u8 extent) { return (u32(p) << 4) | (u32(extent) << 12); }

// An object header with inline metadata, or with an index into the indexed metadata.
inline std::vector<u8> child(std::string_view name, std::string_view metadata = "") {
    Bytes b;
    b.put(u32(name.size())).raw(name).put(u8(0xFF)).put(u32(metadata.size())).raw(metadata);
    return b.b;
}
inline std::vector<u8> child_indexed(std::string_view name, u8 index) {
    Bytes b;
    b.put(u32(name.size())).raw(name).put(index);
    return b.b;
}

struct Parts {
    std::vector<u8> version = le32(0);
    std::vector<u8> library = le32(10716);
    std::string metadata = "FramesPerTimeUnit=24";
    std::vector<u8> samplings;
    std::vector<u8> indexed;
    u64 top = 0;
    int root_children = 6;
};

// Lays out blocks and groups one after another; parents are built after their children.
struct Builder {
    Bytes out;
    Builder() { out.raw("Ogawa").put(u8(0xFF)).put(u8(0)).put(u8(1)).put(u64(0)); }
    u64 data(const std::vector<u8> &content) {
        const u64 at = out.size();
        out.put(u64(content.size()));
        out.b.insert(out.b.end(), content.begin(), content.end());
        return at | DATA_BIT;
    }
    u64 group(const std::vector<u64> &refs) {
        const u64 at = out.size();
        out.put(u64(refs.size()));
        for (u64 r : refs) out.put(r);
        return at;
    }
    // A compound: its properties' groups, then the headers block.
    u64 compound(std::vector<u64> groups, const std::vector<u8> &headers) {
        groups.push_back(data(headers));
        return group(groups);
    }
    // An object: its properties, its children's groups, the headers block with its trailer.
    u64 object(u64 properties, std::vector<u64> children, const std::vector<u8> &headers) {
        std::vector<u64> refs = {properties};
        refs.insert(refs.end(), children.begin(), children.end());
        refs.push_back(data(cat({headers, std::vector<u8>(32, 0)})));
        return group(refs);
    }
    std::vector<u8> finish(const Parts &p) {
        const u64 refs[6] = {data(p.version), data(p.library), p.top,
                             p.metadata.empty() ? EMPTY_DATA : data(text(p.metadata)),
                             p.samplings.empty() ? EMPTY_DATA : data(p.samplings),
                             p.indexed.empty() ? EMPTY_DATA : data(p.indexed)};
        const u64 root = group(std::vector<u64>(refs, refs + p.root_children));
        out.set(8, root);
        return out.b;
    }
};

inline std::vector<u8> sampling(u32 max_samples, f64 time_per_cycle, std::vector<f64> times) {
    Bytes b;
    b.put(max_samples).put(time_per_cycle).put(u32(times.size()));
    for (f64 t : times) b.put(t);
    return b.b;
}


// --- trees of objects and properties ---

template <class T>
std::vector<u8> values(std::initializer_list<T> v) {
    std::vector<u8> out(v.size() * sizeof(T));
    if (v.size()) std::memcpy(out.data(), v.begin(), out.size());
    return out;
}

struct Prop_Spec {
    std::string name;
    u32 type = COMPOUND;  // COMPOUND, SCALAR or ARRAY
    Plain_Old_Data_Type pod = Plain_Old_Data_Type::Float32;
    u8 extent = 1;
    std::string metadata;
    std::vector<std::vector<u8>> samples;  // scalar and array
    u32 declared_samples = 0;              // samples the header claims (0: as many as stored)
    // The first and last logical samples that differ from their predecessors (bit 0x200), as a
    // writer stores them when the last samples repeat; 0, 0: not stored.
    u32 first_changed = 0, last_changed = 0;
    u32 time_sampling = 0;
    bool constant = true;                  // with one sample: all samples equal (bit 11)
    std::vector<std::vector<u64>> dims;    // arrays: stored dimensions per sample (none: derived)
    bool share_equal = false;              // samples equal to an earlier one point at its block
                                           // (as Alembic's own writer stores them)
    std::vector<Prop_Spec> children;       // compound
};

struct Obj_Spec {
    std::string name;
    std::string metadata;
    std::vector<Prop_Spec> props;
    std::vector<Obj_Spec> children;
};

inline u64 write_props(Builder &b, const std::vector<Prop_Spec> &props) {
    std::vector<u64> groups;
    std::vector<u8> headers;
    for (const Prop_Spec &p : props) {
        if (p.type == COMPOUND) {
            groups.push_back(write_props(b, p.children));
            headers = cat({headers, prop(COMPOUND, {}, p.name, p.metadata)});
            continue;
        }
        std::vector<u64> slots;
        for (usize j = 0; j < p.samples.size(); j++) {
            usize earlier = j;
            if (p.share_equal) earlier = usize(std::find(p.samples.begin(), p.samples.end(), p.samples[j]) - p.samples.begin());
            const usize stride = p.type == ARRAY ? 2 : 1;
            slots.push_back(earlier < j ? slots[stride * earlier] : b.data(cat({std::vector<u8>(16, 0), p.samples[j]})));
            if (p.type != ARRAY) continue;
            std::vector<u8> dims(j < p.dims.size() ? 8 * p.dims[j].size() : 0);
            if (!dims.empty()) std::memcpy(dims.data(), p.dims[j].data(), dims.size());
            slots.push_back(dims.empty() ? EMPTY_DATA : b.data(dims));
        }
        groups.push_back(slots.empty() ? 0 : b.group(slots));
        const bool changed = p.first_changed || p.last_changed;
        const u32 bits = (p.constant && p.samples.size() == 1 ? 0x800 : 0) | (changed ? 0x200 : 0) | TS |
                         pod(p.pod, p.extent);
        std::vector<u32> fields = {p.declared_samples ? p.declared_samples : u32(p.samples.size())};
        if (changed) fields.insert(fields.end(), {p.first_changed, p.last_changed});
        fields.push_back(p.time_sampling);
        headers = cat({headers, prop(p.type | bits, fields, p.name, p.metadata)});
    }
    return b.compound(groups, headers);
}

inline u64 write_object(Builder &b, const Obj_Spec &o) {
    std::vector<u64> children;
    std::vector<u8> headers;
    for (const Obj_Spec &c : o.children) {
        children.push_back(write_object(b, c));
        headers = cat({headers, child(c.name, c.metadata)});
    }
    return b.object(write_props(b, o.props), children, headers);
}

// A whole archive: the time samplings (empty: none) and the top object.
inline std::vector<u8> write_archive(const Obj_Spec &top, std::vector<u8> samplings = {}) {
    Builder b;
    Parts p;
    p.samplings = std::move(samplings);
    p.top = write_object(b, top);
    return b.finish(p);
}

}  // namespace alembic_test
