/*
 * Builds a scene's object graph from a parsed document and answers queries on it: properties,
 * curves, transforms, mesh clean-up and deformers. Record hooks first price the build and bound
 * the node tree's depth; load_scene then makes the objects, links them and reads the global
 * settings. Objects point into the document the scene owns, so neither may move or change
 * afterwards. The axis conversion and the current stack feed later transform and curve queries, so
 * they are set before those and before a sampler is begun. Meshes go through remove_bad_polygons
 * before triangulate and generate_normals, which index points by the corners' values.
 */
#include "context/fbx_scene.h"

#include "context/context.h"

#include "core/format.h"
#include "core/matrix.h"

#include <algorithm>
#include <cmath>
#include <tuple>
#include <utility>

namespace context {

namespace {

constexpr f64 degrees_to_radians = 3.14159265358979323846 / 180.0;

// "Name\0\1Class" in binary files, "Class::Name" in ASCII ones.
std::string object_name(std::string_view raw, bool binary) {
    if (binary) {
        // The length is spelled out because the separator starts with a zero byte: built from the
        // bare literal the view would be empty, match at 0 and leave no name at all.
        // "Cube\0\1Model" gives "Cube", and text without a separator is the name as it stands.
        const usize sep = raw.find(std::string_view("\0\1", 2));
        return std::string(sep == std::string_view::npos ? raw : raw.substr(0, sep));
    }
    // Only the first "::" splits, so "Model::a::b" gives "a::b". Text without one is taken whole.
    const usize sep = raw.find("::");
    return std::string(sep == std::string_view::npos ? raw : raw.substr(sep + 2));
}

// Turns the mapping text into the codes the rest of the code branches on: lookup reads codes 1 and
// 2, remap_layer reorders codes 2 and 3. Missing or unknown text gives 0, for which lookup returns
// false.
i32 mapping_code(std::string_view s) {
    if (s == "ByControlPoint" || s == "ByVertice" || s == "ByVertex") return 1;
    if (s == "ByPolygonVertex") return 2;
    if (s == "ByPolygon") return 3;
    if (s == "ByEdge") return 4;
    if (s == "AllSame") return 5;
    return 0;
}

// Missing or unknown text counts as Direct (0), so the values are then read without an index list.
// Codes 1 and 2 are treated alike by lookup and remap_layer.
i32 reference_code(std::string_view s) {
    if (s == "Direct") return 0;
    if (s == "Index") return 1;
    if (s == "IndexToDirect") return 2;
    return 0;
}

// Accepts null, so a child lookup can be passed straight in; null comes back for a missing element
// and for one without properties.
const Property *first_property(const Element *e) { return e && !e->properties.empty() ? &e->properties[0] : nullptr; }

// A missing child and a child whose value is not text both come back as an empty view, so callers
// compare the result without a check of their own.
std::string_view text_of(const Element &e, const Document &doc, std::string_view child) {
    const Property *p = element_value(e, doc, child);
    return p && p->is_string() ? p->bytes : std::string_view();
}

// False when `stop` ended the read.
bool read_layers(const Document &doc, const Element &geometry, std::string_view kind, std::string_view values,
                 std::string_view index, u32 stride, std::vector<Layer_Element> *out, const Stop_Check &stop) {
    // Layers are gathered here with their number and handed to `out` only once all are read, so a
    // stopped read adds nothing to the mesh's list.
    std::vector<std::pair<i64, Layer_Element>> found;
    for (u32 c : geometry.children) {
        const Element &e = doc.elements[c];
        if (e.name != kind) continue;
        Layer_Element layer;
        layer.stride = stride;
        layer.mapping = mapping_code(text_of(e, doc, "MappingInformationType"));
        layer.reference = reference_code(text_of(e, doc, "ReferenceInformationType"));
        layer.name = std::string(text_of(e, doc, "Name"));
        // The result of the conversion is dropped on purpose: a layer whose values or index cannot
        // be read is still kept, and lookup answers zeros wherever its lists are too short.
        if (const Property *v = element_value(e, doc, values)) (void)array_values(*v, &layer.direct, stop);
        if (const Property *i = element_value(e, doc, index)) (void)array_values(*i, &layer.index, stop);
        if (stop(1)) return false;
        const Property *typed = first_property(&e);
        // The element's own first property is the layer's number; a layer without one sorts as
        // number 0.
        found.emplace_back(typed ? typed->integer : 0, std::move(layer));
    }
    // Callers see the layers by number, not by place in the file. The sort is stable, so layers
    // that share a number keep the file's order: numbers 1, 0, 1 come out as 0, first 1, second 1.
    std::stable_sort(found.begin(), found.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    for (auto &f : found) out->push_back(std::move(f.second));
    return true;
}

// False when `stop` ended the read.
bool build_mesh(Scene *scene, Object *geometry, const Stop_Check &stop) {
    // The mesh is owned here until everything is read. A stop on the way drops it and leaves the
    // geometry's mesh pointer and the scene's list as they were.
    auto mesh = std::make_unique<Mesh>();
    mesh->geometry = geometry;
    const Document &doc = scene->document;
    std::vector<f64> points;
    std::vector<i32> polygon_vertices;
    const Property *v = element_value(*geometry->element, doc, "Vertices");
    const Property *pv = element_value(*geometry->element, doc, "PolygonVertexIndex");
    // An array that cannot be converted only marks the mesh, and the load goes on.
    // remove_bad_polygons later answers -1 for a marked mesh.
    if (v && !array_values(*v, &points, stop)) mesh->malformed = true;
    if (pv && !array_values(*pv, &polygon_vertices, stop)) mesh->malformed = true;
    if (stop(0)) return false;
    if (points.size() % 3 != 0) mesh->malformed = true;
    mesh->points.reserve(points.size() / 3);
    mesh->corners.reserve(polygon_vertices.size());
    // The bound `i + 2` leaves out one or two values over at the end, which the check above has
    // already marked as malformed.
    for (usize i = 0; i + 2 < points.size(); i += 3) {
        if (stop(1)) return false;
        mesh->points.push_back({points[i], points[i + 1], points[i + 2]});
    }
    // Polygon p runs from polygon_at[p] up to polygon_at[p + 1], so the list starts with 0 and
    // holds one entry more than there are polygons, even for an empty mesh.
    mesh->polygon_at.push_back(0);
    for (usize i = 0; i < polygon_vertices.size(); ++i) {
        if (stop(1)) return false;
        const i32 value = polygon_vertices[i];
        // A negative entry closes its polygon and stores the point as its bitwise complement,
        // which lets point 0 close one too (as -1). The entries 0, 1, 2, -4 become corners 0, 1,
        // 2, 3 and polygon starts 0, 4. The last entry closes its polygon even when it is not
        // negative.
        mesh->corners.push_back(value < 0 ? ~value : value);
        if (value < 0 || i + 1 == polygon_vertices.size()) mesh->polygon_at.push_back(u32(mesh->corners.size()));
    }
    const Element &g = *geometry->element;
    if (!read_layers(doc, g, "LayerElementNormal", "Normals", "NormalsIndex", 3, &mesh->normals, stop) ||
        !read_layers(doc, g, "LayerElementColor", "Colors", "ColorIndex", 4, &mesh->colors, stop) ||
        !read_layers(doc, g, "LayerElementTangent", "Tangents", "TangentsIndex", 3, &mesh->tangents, stop) ||
        !read_layers(doc, g, "LayerElementBinormal", "Binormals", "BinormalsIndex", 3, &mesh->binormals, stop) ||
        !read_layers(doc, g, "LayerElementUV", "UV", "UVIndex", 2, &mesh->uvs, stop))
        return false;
    // The geometry gets a plain pointer and the scene's list takes ownership. The pointer stays
    // good when the list grows, because the mesh itself does not move.
    geometry->mesh = mesh.get();
    scene->meshes.push_back(std::move(mesh));
    return true;
}

// Its keys as far as `stop` let it read them (stop(0) tells whether it ended the read).
Anim_Curve build_curve(const Document &doc, const Element &e, const Stop_Check &stop) {
    Anim_Curve c;
    std::vector<f64> values, data;
    std::vector<i32> flags, refs;
    if (const Property *p = element_value(e, doc, "KeyTime")) (void)array_values(*p, &c.times, stop);
    if (const Property *p = element_value(e, doc, "KeyValueFloat")) (void)array_values(*p, &values, stop);
    if (const Property *p = element_value(e, doc, "KeyAttrFlags")) (void)array_values(*p, &flags, stop);
    if (const Property *p = element_value(e, doc, "KeyAttrDataFloat")) (void)array_values(*p, &data, stop);
    if (const Property *p = element_value(e, doc, "KeyAttrRefCount")) (void)array_values(*p, &refs, stop);
    if (stop(0)) return c;
    // Keys exist only as far as both times and values go. All four lists are brought to this one
    // length, which the evaluation relies on when it indexes them by the same key; with no values
    // the curve ends up without keys.
    const usize n = std::min(c.times.size(), values.size());
    c.times.resize(n);
    c.values.assign(values.begin(), values.begin() + i64(n));
    // Keys that no attribute reaches keep these defaults: linear (4) and flat slopes.
    c.interpolation.assign(n, 4);
    c.slopes.assign(n, {0, 0});
    // Attributes are shared by runs of keys: attribute j serves refs[j] keys in a row.
    usize key = 0;
    for (usize j = 0; j < flags.size() && key < n; ++j) {
        // With reference counts 2, 1 the first attribute serves keys 0 and 1 and the second serves
        // key 2. A negative count serves none, and an attribute without a count takes all the keys
        // that are left.
        const i64 run = j < refs.size() ? std::max<i64>(refs[j], 0) : i64(n - key);
        // The charge is cut to the keys left, since a count from the file may be far larger than
        // the number of keys.
        if (stop(1 + u64(std::min<i64>(run, i64(n - key))))) return c;
        for (i64 r = 0; r < run && key < n; ++r, ++key) {
            const i32 f = flags[j];
            // Bit 0x02 wins over 0x08. The stored codes are 2 for a held value, 8 for a cubic and
            // 4 for a straight line, as evaluate_between_keys tells them apart.
            c.interpolation[key] = (f & 0x02) ? 2 : (f & 0x08) ? 8 : 4;
            // Each attribute owns four data values, and the first two are the slopes: the one
            // leaving its key and the one arriving at the next key. Attribute 2 reads data[8] and
            // data[9]; when the data is too short the slopes stay 0.
            if (4 * j + 1 < data.size()) c.slopes[key] = {data[4 * j], data[4 * j + 1]};
        }
    }
    return c;
}

// The node tree as its links are made: a union-find over its trees, each set holding its top
// node and its height, each node its depth below its representative as an offset summed on the
// way up. A link's loop check and the tree's height then cost near-constant steps however long
// the chains the file builds, in whatever order it links them. Nodes are slots 0, 1, ... as
// they are added.
class Node_Forest {
public:
    struct Slot {
        u32 up;
        u32 rank;
        i64 offset;  // its depth less its up's; a representative's: its depth below its top
        u32 top;     // representatives only
        i64 height;  // representatives only: the deepest depth below the top
    };
    void reserve(usize nodes) { slots_.reserve(nodes); }
    // A node of its own, its slot the count before it.
    u32 add() {
        const u32 s = u32(slots_.size());
        // A new node represents itself: its `up` is its own slot, which is how find knows where to
        // end, and it is the top of a tree of height 0.
        slots_.push_back({s, 0, 0, s, 0});
        return s;
    }
    // Links `child`, the top of its own tree, below `parent`: false, with nothing changed, when
    // `parent` is in the child's tree (the link would make a loop). *levels: the levels of the
    // tree it joins, the root node's not counted.
    bool link(u32 parent, u32 child, u32 root, i64 *levels) {
        i64 parent_depth = 0, child_depth = 0;
        steps_ += 2;
        const u32 rp = find(parent, &parent_depth), rc = find(child, &child_depth);
        // Equal representatives mean that the parent already hangs in the child's tree, so the
        // link would close a loop. Nothing but shortened paths has changed at this point, and
        // those keep every depth.
        if (rp == rc) return false;
        const i64 shift = parent_depth + 1;  // how far the child's tree moves down
        const u32 top = slots_[rp].top;
        // The joined tree is as deep as the deeper of the parent's tree and the child's tree moved
        // down. A parent at depth 2 and a child tree of height 4 give at least 3 + 4 = 7.
        const i64 height = std::max(slots_[rp].height, shift + slots_[rc].height);
        u32 rep = rp;
        // The set of lower rank hangs below the other, which need not follow the direction of the
        // node link; the offsets make up for it. Put node 0, which has child 1, below a new node
        // 2: slot 0 has the higher rank and stays representative with offset 1, slot 2 gets offset
        // 0 - 1 = -1, and slot 1 keeps 1. Summed, the depths are 0 for node 2, 1 for node 0 and 2
        // for node 1.
        if (slots_[rc].rank <= slots_[rp].rank) {
            slots_[rc].up = rp;
            slots_[rc].offset += shift - slots_[rp].offset;
            if (slots_[rc].rank == slots_[rp].rank) ++slots_[rp].rank;
        } else {
            rep = rc;
            slots_[rc].offset += shift;
            slots_[rp].up = rc;
            slots_[rp].offset -= slots_[rc].offset;
        }
        // Top and height are read from the representative alone, so they are written to whichever
        // slot has just become it. The top is always the parent's, since the child's old top now
        // has a parent.
        slots_[rep].top = top;
        slots_[rep].height = height;
        *levels = top == root ? height - 1 : height;
        return true;
    }
    // Steps taken since the last call.
    u64 take_steps() { return std::exchange(steps_, 0); }

private:
    // The representative of s's set, with s's depth below its top; the way up is shortened.
    u32 find(u32 s, i64 *depth) {
        // First walk: climbs to the representative and sums the offsets below it. The
        // representative's own offset is then added to give the depth below the top.
        u32 rep = s;
        i64 below = 0;
        for (; slots_[rep].up != rep; rep = slots_[rep].up, ++steps_) below += slots_[rep].offset;
        *depth = below + slots_[rep].offset;
        // Second walk: hangs each slot on the way directly below the representative. `below` is
        // the slot's whole offset to the representative, and taking off its old own part gives the
        // next slot's. Offsets 1, 2, 3 on the way up become 6, 5, 3. The old values are read
        // before they are overwritten.
        for (u32 x = s; x != rep; ++steps_) {
            Slot &e = slots_[x];
            const u32 next = e.up;
            const i64 own = e.offset;
            e.up = rep;
            e.offset = below;
            below -= own;
            x = next;
        }
        return rep;
    }
    std::vector<Slot> slots_;
    u64 steps_ = 0;
};

// What a hash map's entry takes: its node (the link, the value and the cached hash) with the
// allocation's header, and its share of the buckets (as many as entries, the old and the new
// array held at once as they grow).
template <typename Map>
constexpr u64 hash_entry_bytes = sizeof(typename Map::value_type) + sizeof(void *) + sizeof(usize) + 16 + 3 * sizeof(void *);
// A warning the build may give for a record: the string (its name cut to `warning_name_bytes`)
// and its place in the list, which grows by doubling.
constexpr usize warning_name_bytes = 100;
constexpr u64 warning_bytes = 3 * sizeof(std::string) + 16 + 100 + warning_name_bytes;

// A name as a warning quotes it: in double quotes with its control characters escaped, cut to
// `warning_name_bytes`.
std::string warning_name(std::string_view name) {
    std::string out;
    // The cut comes before the escaping, so the limit counts the name's own bytes and not those of
    // the quoted text.
    core::append_quoted(out, name.substr(0, std::min(name.size(), warning_name_bytes)));
    if (name.size() > warning_name_bytes) out += "...";
    return out;
}

// Where a list of `T` gathered from a file grows, the growth is charged first; false when it is
// refused (the figure is kept).
template <typename T>
bool make_room(Scene_Outline *o, std::vector<T> *list) {
    // Once a growth has been refused, later calls fail as well, and outline_check reports the kept
    // figure. The hook that gathers records only returns a byte count, so it has no way to report
    // it itself.
    if (o->refused_bytes) return false;
    if (list->size() < list->capacity()) return true;
    // The first growth makes room for 1024 entries and later ones double it, so the reserve
    // callback is asked a handful of times and not per record. Without a callback the list grows
    // uncharged.
    const usize grown = std::max<usize>(1024, 2 * list->capacity());
    if (o->reserve && !o->reserve(o->reserve_user, grown * sizeof(T))) {
        o->refused_bytes = grown * sizeof(T);
        return false;
    }
    list->reserve(grown);
    return true;
}

// The object's id as the graph takes it: false for a record that is no object (its first
// property is not a number), skipped with a warning.
bool object_id(std::span<const Property> properties, i64 *id) {
    // load_scene and the outline both use this test, so they agree on which records are objects.
    // An id of 0 passes here and is dealt with by each caller.
    if (properties.empty() || properties[0].is_string() || properties[0].is_array()) return false;
    *id = properties[0].integer;
    return true;
}

// Called for a record, returns the bytes the scene's build will need for it and notes the ids and
// links that outline_check later works from. A Vertices record of 300 values counts 2400 bytes as
// converted and 2400 more as 100 kept points, 4800 in all.
u64 outline_record(void *user, const Outline_Record &r) {
    auto *o = static_cast<Scene_Outline *>(user);
    const std::string_view record = r.name;
    // Every array's values as converted, at most eight bytes each.
    u64 bytes = r.values * 8;
    if (record == "Geometry") bytes += sizeof(Mesh) + 64;
    if (record == "AnimationCurve") bytes += sizeof(Anim_Curve) + 64;
    // A mesh's points as kept (a Vec3 per three values); its corners, and where each polygon
    // starts (at most one per corner, and the first).
    if (record == "Vertices") bytes += r.values * sizeof(f64);
    if (record == "PolygonVertexIndex") bytes += r.values * 2 * sizeof(u32) + sizeof(u32);
    // Per key of a curve: its value, interpolation and slopes.
    if (record == "KeyTime") bytes += r.values * (sizeof(f64) + sizeof(i32) + sizeof(std::array<f64, 2>));
    // A property's entry in its object's index or its template's (each indexed once).
    if (record == "P" || record == "Property") bytes += hash_entry_bytes<Property_Index>;
    // A template's place among its kind's (and its kind's entry) and its index.
    if (record == "PropertyTemplate")
        bytes += 3 * sizeof(std::pair<std::string_view, const Element *>) +
                 2 * hash_entry_bytes<decltype(Scene::template_indexes)>;
    if (r.depth == 1) {
        // The graph reads the first Objects and the first Connections.
        o->section = 0;
        if (record == "Objects" && !std::exchange(o->objects_seen, true)) o->section = 1;
        if (record == "Connections" && !std::exchange(o->connections_seen, true)) o->section = 2;
    } else if (r.depth == 2 && o->section == 1) {
        // The object's record, its place in the list and the index by id, its name where it is
        // too long to be kept in place, or the warning that skips it.
        const usize name = r.properties.size() > 1 && r.properties[1].is_string() ? r.properties[1].bytes.size() : 0;
        bytes += sizeof(Object) + 16 + 3 * sizeof(std::unique_ptr<Object>) +
                 hash_entry_bytes<decltype(Scene::by_id)> + (name > 15 ? name + 1 + 16 : 0) + warning_bytes;
        // The price is added whether or not the record is an object, but only those with an id
        // enter the list. The flag tells Models apart, as only they form the node tree.
        if (i64 id = 0; object_id(r.properties, &id) && make_room(o, &o->objects))
            o->objects.emplace_back(id, record == "Model");
    } else if (r.depth == 2 && o->section == 2 && (record == "C" || record == "Connect")) {
        // Its links both ways (each list grows by doubling), its nodes' places in the tree and
        // in their lists of children or attributes, or the warning that skips it.
        bytes += 2 * 3 * sizeof(Link) + 2 * (sizeof(Node_Forest::Slot) + hash_entry_bytes<std::unordered_map<const Object *, u32>>) +
                 3 * sizeof(Object *) + warning_bytes;
        const auto &p = r.properties;
        // Only "OO" links between objects can join nodes. Whether both ends are Models is not
        // known yet, as an object's record may come later than its link; outline_check decides
        // that.
        if (p.size() >= 3 && p[0].is_string() && p[0].bytes == "OO" && make_room(o, &o->links))
            o->links.emplace_back(p[1].integer, p[2].integer);
    }
    return bytes;
}

// The node tree's depth from the ids alone, linked as load_scene links its nodes: a Model below
// a Model or the root, both objects of the graph (the first of an id), each node below its first
// parent and no link that would make a loop.
bool outline_check(void *user, const Stop_Check &stop, std::string *reason, bool *over_budget) {
    auto *o = static_cast<Scene_Outline *>(user);
    const auto refuse_charge = [&](u64 bytes) {
        *reason = core::format("its node tree's outline needs %s (%d bytes), %s", core::byte_size_text(bytes), bytes,
                               FBX_OVER_BUDGET);
        *over_budget = true;
        return false;
    };
    // A refusal while the lists were gathered leaves them incomplete, so it is reported before
    // anything is worked out from them.
    if (o->refused_bytes) return refuse_charge(o->refused_bytes);
    auto &ids = o->objects;
    // Stable sorting keeps objects of one id in file order, and dropping the repeats then leaves
    // the first, which is also the one load_scene puts in by_id. The sorted list is what the
    // binary search below needs.
    std::stable_sort(ids.begin(), ids.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    ids.erase(std::unique(ids.begin(), ids.end(), [](const auto &a, const auto &b) { return a.first == b.first; }),
              ids.end());
    // One slot and one byte for each distinct id, and one more of both for the root, whose slot is
    // the number after the last id.
    const u64 bytes = (ids.size() + 1) * (sizeof(Node_Forest::Slot) + 1);
    if (o->reserve && !o->reserve(o->reserve_user, bytes)) return refuse_charge(bytes);
    Node_Forest forest;
    forest.reserve(ids.size() + 1);
    for (usize i = 0; i <= ids.size(); ++i) (void)forest.add();
    const u32 root = u32(ids.size());
    std::vector<bool> has_parent(ids.size() + 1, false);
    // The slot of a Model of the graph by its id (0: the root); false for none.
    const auto model = [&](i64 id, u32 *slot) {
        // Id 0 stands for the root before the list is searched, so an object that carries id 0 in
        // the file is not mistaken for a node.
        if (id == 0) return *slot = root, true;
        const auto it = std::lower_bound(ids.begin(), ids.end(), id, [](const auto &a, i64 v) { return a.first < v; });
        if (it == ids.end() || it->first != id || !it->second) return false;
        *slot = u32(it - ids.begin());
        return true;
    };
    for (const auto &[child_id, parent_id] : o->links) {
        u32 child = 0, parent = 0;
        // Links are skipped under the conditions load_scene skips them: a child that is the root,
        // an end that is no known Model, or a child that already has a parent. If the two
        // differed, the depth checked here would not be that of the tree built.
        if (child_id == 0 || !model(child_id, &child) || !model(parent_id, &parent) || has_parent[child]) continue;
        if (i64 levels = 0; forest.link(parent, child, root, &levels)) {
            if (levels > max_node_depth) {
                *reason = core::format("the node tree is deeper than %d levels", max_node_depth);
                return false;
            }
            // Set only after the link succeeded: a child whose first link would have made a loop
            // may still be placed by a later one.
            has_parent[child] = true;
        }
        if (stop(forest.take_steps())) {
            *reason = std::string(read_stopped_reason);
            return false;
        }
    }
    return true;
}

}  // namespace

// Bundles the two hooks with their state. The outline is held by pointer, so it has to outlive the
// read that uses it.
Record_Outline scene_outline(Scene_Outline *outline) { return {outline_record, outline_check, outline}; }

// The range is tested first because converting a number outside it is undefined behaviour. NaN
// fails both comparisons and so also gives the fallback.
i32 to_i32(f64 v, i32 fallback) { return v >= -2147483648.0 && v <= 2147483647.0 ? i32(v) : fallback; }

f64 time_mode_rate(i32 mode) {
    static const f64 rates[] = {30, 120, 100, 60, 50, 48, 30, 30, 29.97002997, 29.97002997, 25, 24, 1000,
                                23.976, 0, 96, 72, 59.94, 119.88};
    // The mode is the position in the table: mode 11 gives 24 frames per second. Mode 14 and modes
    // outside the table give 0, so a caller has to check for 0 before dividing by the rate.
    return mode >= 0 && mode < i32(std::size(rates)) ? rates[mode] : 0;
}

// Finds the layer's value for a corner `c` at control point `cp`. False, with `out` left alone,
// means the layer is mapped in a way not served here; a bad slot gives zeros and true. With
// mapping 2, an index list, stride 2 and index[5] = 3, corner 5 reads direct[6] and direct[7].
bool Layer_Element::lookup(i32 cp, i64 c, f64 *out) const {
    i64 slot;
    if (mapping == 1)
        slot = cp;
    else if (mapping == 2)
        slot = c;
    else
        return false;
    if (reference == 1 || reference == 2) slot = slot >= 0 && u64(slot) < index.size() ? index[usize(slot)] : -1;
    // Catches a negative control point, an index past its list, a negative index and a slot whose
    // last component lies past the values. Slot 3 with stride 2 needs at least 8 values.
    if (slot < 0 || u64(slot + 1) * stride > direct.size()) {
        for (u32 k = 0; k < stride; ++k) out[k] = 0;
        return true;
    }
    for (u32 k = 0; k < stride; ++k) out[k] = direct[usize(slot) * stride + k];
    return true;
}

// A mesh without polygons also counts as a triangle mesh.
bool Mesh::is_triangle_mesh() const {
    for (u64 p = 0; p < polygon_count(); ++p)
        if (polygon_size(p) != 3) return false;
    return true;
}

namespace {

// The curve between key i and key i + 1 at t (times[i] <= t < times[i + 1]).
f64 evaluate_between_keys(const Anim_Curve &c, usize i, i64 t) {
    const f64 span = f64(c.times[i + 1] - c.times[i]);
    // Keeps the divisions below away from a zero span and from times that run backwards.
    if (span <= 0) return c.values[i];
    const f64 s = f64(t - c.times[i]) / span;
    // The left key's code rules the whole segment. A held key keeps its value right up to the next
    // key, where it jumps.
    if (c.interpolation[i] == 2) return c.values[i];
    if (c.interpolation[i] == 4) return c.values[i] + (c.values[i + 1] - c.values[i]) * s;
    // Cubic Hermite with the stored slopes (value per second).
    const f64 dt = span / f64(ticks_per_second);
    // Slopes are per second while s runs from 0 to 1 over the segment, so they are scaled by its
    // length in seconds. A slope of 6 over half a second becomes 3. With both slopes 0 and values
    // 0 and 10, s = 0.5 gives 5.
    const f64 m0 = c.slopes[i][0] * dt, m1 = c.slopes[i][1] * dt;
    const f64 s2 = s * s, s3 = s2 * s;
    return (2 * s3 - 3 * s2 + 1) * c.values[i] + (s3 - 2 * s2 + s) * m0 + (-2 * s3 + 3 * s2) * c.values[i + 1] +
           (s3 - s2) * m1;
}

}  // namespace

f64 Anim_Curve::evaluate(i64 t) const {
    if (times.empty()) return 0;
    // Outside its keys a curve holds its first or last value. These two tests also guarantee that
    // a key exists on both sides of t in the search below, which takes the times as ascending.
    if (t <= times.front()) return values.front();
    if (t >= times.back()) return values.back();
    const usize i = usize(std::upper_bound(times.begin(), times.end(), t) - times.begin()) - 1;
    return evaluate_between_keys(*this, i, t);
}

// Bounds the curve's values over [t0, t1] without sampling. A segment can reach its extremes only
// at its ends or where its derivative is zero, so it is enough to take both ends of the span, the
// keys inside it and the turning points of the cubic segments.
void curve_span(const Anim_Curve &c, i64 t0, i64 t1, f64 *lo, f64 *hi) {
    f64 a = c.evaluate(t0), b = a;
    const auto take = [&](f64 v) {
        a = std::min(a, v);
        b = std::max(b, v);
    };
    take(c.evaluate(t1));
    if (c.times.size() > 1 && t1 > c.times.front() && t0 < c.times.back()) {
        // The segments between t0 and t1: their keys, and where a cubic one turns.
        usize i = t0 <= c.times.front() ? 0
                                        : usize(std::upper_bound(c.times.begin(), c.times.end(), t0) - c.times.begin()) - 1;
        for (; i + 1 < c.times.size() && c.times[i] < t1; ++i) {
            // A key at or before t0 is left out, as its value may lie outside the span's range;
            // the value at t0 itself has been taken already.
            if (c.times[i] > t0) take(c.values[i]);
            const f64 span = f64(c.times[i + 1] - c.times[i]);
            // Held and straight segments have no turning point inside, so their keys are enough.
            if (span <= 0 || c.interpolation[i] == 2 || c.interpolation[i] == 4) continue;
            // h(s) on [0, 1]; its derivative is a s^2 + b s + m0.
            const f64 dt = span / f64(ticks_per_second);
            const f64 v0 = c.values[i], v1 = c.values[i + 1], m0 = c.slopes[i][0] * dt, m1 = c.slopes[i][1] * dt;
            const f64 qa = 6 * v0 + 3 * m0 - 6 * v1 + 3 * m1, qb = -6 * v0 - 4 * m0 + 6 * v1 - 2 * m1, qc = m0;
            f64 roots[2];
            usize n = 0;
            // Without a square term the derivative is a line with at most one root. Values 0 and 0
            // with scaled slopes 1 and -1 give qa = 0, qb = -2 and qc = 1, so the turn is at s =
            // 0.5, where the value is 0.25.
            if (qa == 0) {
                if (qb != 0) roots[n++] = -qc / qb;
            } else if (const f64 d = qb * qb - 4 * qa * qc; d >= 0) {
                roots[n++] = (-qb - std::sqrt(d)) / (2 * qa);
                roots[n++] = (-qb + std::sqrt(d)) / (2 * qa);
            }
            for (usize r = 0; r < n; ++r) {
                const f64 s = roots[r];
                // Roots at 0 or 1 are the keys themselves. Written as a negation, the test also
                // drops a NaN root.
                if (!(s > 0 && s < 1)) continue;
                const f64 t = f64(c.times[i]) + s * span;
                // A turn inside the segment may still fall outside the span asked for, when the
                // span starts or ends within the segment.
                if (t < f64(t0) || t > f64(t1)) continue;
                const f64 s2 = s * s, s3 = s2 * s;
                take((2 * s3 - 3 * s2 + 1) * v0 + (s3 - 2 * s2 + s) * m0 + (-2 * s3 + 3 * s2) * v1 + (s3 - s2) * m1);
            }
        }
    }
    // Widens the range a little, in proportion to its size but by at least 1e-12, so that rounding
    // in an evaluation does not push a value past the bounds.
    const f64 pad = 1e-12 * std::max({std::abs(a), std::abs(b), 1.0});
    *lo = a - pad;
    *hi = b + pad;
}

// Gives the value that evaluate gives but starts from the key found last time, so a run of rising
// times costs a step or two per call. Going back in time is allowed and costs a binary search.
f64 evaluate_cursor(Curve_Cursor *cursor, i64 t) {
    const Anim_Curve &c = *cursor->curve;
    if (c.times.empty()) return 0;
    if (t <= c.times.front()) {
        cursor->key = 0;
        return c.values.front();
    }
    // The cursor keeps its key here; a later, earlier t is then found from it by stepping on or by
    // the search. This return also ends the loop below in time, as the last key lies after t.
    if (t >= c.times.back()) return c.values.back();
    // The key at or before t, as upper_bound finds it: past keys of equal time too.
    if (cursor->key >= c.times.size() || c.times[cursor->key] > t)
        cursor->key = usize(std::upper_bound(c.times.begin(), c.times.end(), t) - c.times.begin()) - 1;
    else
        while (c.times[cursor->key + 1] <= t) ++cursor->key;
    return evaluate_between_keys(c, cursor->key, t);
}

// The usual way to read a child's value: null when the child is missing or has no properties.
const Property *element_value(const Element &e, const Document &doc, std::string_view child) {
    return first_property(doc.child(e, child));
}

namespace {
void index_properties(Property_Index *index, const Element *block, const Document &doc);
}  // namespace

bool load_scene(Document document, Scene *scene, std::string *reason, std::vector<std::string> *warnings,
                bool *passed_limit, const Stop_Check &stop) {
    auto stopped = [&] {
        *reason = std::string(read_stopped_reason);
        return false;
    };
    // The document is moved into the scene before anything points at it, and `doc` names the
    // scene's copy. The objects keep pointers to it and to its elements, so the scene has to stay
    // at its address from here on. A false return can leave the scene part-built.
    scene->document = std::move(document);
    const Document &doc = scene->document;
    // Runs the depth check here unless the caller has done it with the document's read, so an
    // overly deep tree is refused before its objects are made. The byte count it yields is not
    // used here.
    if (!doc.outline_checked) {
        // The node tree's depth, known before any object is made.
        Scene_Outline outline;
        u64 build = 0;
        bool over_budget = false;
        if (!outline_document(doc, scene_outline(&outline), stop, &build, reason, &over_budget)) {
            if (passed_limit && !stop(0)) *passed_limit = true;
            return false;
        }
    }
    // The root counts as a Model so that a connection to id 0 passes the same Model-to-Model test
    // as one between two nodes.
    scene->root.kind = "Model";
    scene->root.document = &doc;
    scene->root.name = "RootNode";
    scene->axis_conversion = mat4_identity();
    const Element *objects = doc.child("Objects");
    if (!objects) {
        *reason = "the file has no Objects section";
        return false;
    }

    // Templates by object kind, chosen per object by its sub-class where several exist.
    std::unordered_map<std::string_view, std::vector<std::pair<std::string_view, const Element *>>> templates;
    if (const Element *defs = doc.child("Definitions"))
        for (u32 c : defs->children) {
            const Element &type = doc.elements[c];
            if (type.name != "ObjectType" || type.properties.empty()) continue;
            for (u32 t : type.children) {
                const Element &tmpl = doc.elements[t];
                if (tmpl.name != "PropertyTemplate") continue;
                const Property *name = first_property(&tmpl);
                // A template without a property block is still listed, with a null block, so an
                // object that picks it simply has no defaults.
                templates[type.properties[0].bytes].emplace_back(name ? name->bytes : std::string_view(),
                                                                 doc.child(tmpl, "Properties70"));
            }
        }

    for (u32 c : objects->children) {
        if (stop(1)) return stopped();
        const Element &e = doc.elements[c];
        i64 id = 0;
        if (!object_id(e.properties, &id)) {
            warnings->push_back(core::format("object %s without an id skipped", warning_name(e.name)));
            continue;
        }
        auto o = std::make_unique<Object>();
        o->id = id;
        o->kind = e.name;
        if (e.properties.size() > 1 && e.properties[1].is_string()) o->name = object_name(e.properties[1].bytes, doc.binary);
        if (e.properties.size() > 2 && e.properties[2].is_string()) o->sub_class = e.properties[2].bytes;
        o->element = &e;
        o->document = &doc;
        o->properties = doc.child(e, "Properties70");
        if (auto it = templates.find(e.name); it != templates.end() && !it->second.empty()) {
            // Starts with the kind's first template and lets one that matches the sub-class
            // replace it. A NodeAttribute of sub-class "Camera" takes "FbxCamera" if the file has
            // it, and a "LimbNode" takes "FbxSkeleton".
            o->defaults = it->second.front().second;
            const std::string wanted = "Fbx" + std::string(o->sub_class);
            for (const auto &[name, props] : it->second)
                if (name == wanted || (o->sub_class == "LimbNode" && name == "FbxSkeleton")) o->defaults = props;
        }
        // Id 0 belongs to the root. For a repeated id the first object stays in the map and the
        // later one is dropped with its record, so connections always reach the first.
        if (o->id == 0 || !scene->by_id.emplace(o->id, o.get()).second) {
            warnings->push_back(core::format("object with a reused id %d skipped", o->id));
            continue;
        }
        if (o->defaults) {
            // One index is built per template block and shared by the objects that use it.
            // Pointers to a map's values stay good as the map grows, so objects may keep them.
            const auto [it, fresh] = scene->template_indexes.try_emplace(o->defaults);
            if (fresh) index_properties(&it->second, o->defaults, doc);
            o->default_index = &it->second;
        }
        index_properties(&o->property_index, o->properties, doc);
        if (o->kind == "Geometry" && o->sub_class == "Mesh" && !build_mesh(scene, o.get(), stop)) return stopped();
        if (o->kind == "AnimationCurve") {
            // Curves are keyed by their element, which is how channel_curve and stack_curves find
            // them from a curve object.
            scene->curves.emplace(&e, build_curve(doc, e, stop));
            if (stop(0)) return stopped();
        }
        if (o->kind == "AnimationStack") scene->stacks.push_back(o.get());
        scene->objects.push_back(std::move(o));
    }

    // The tree's depth is bounded as it is linked, so the walks over it (which recurse) stay
    // within the stack; every step the links take is asked of the stop.
    Node_Forest forest;
    std::unordered_map<const Object *, u32> slot_of;
    const auto slot = [&](const Object *o) {
        // Slots are handed out the first time a node takes part in a link, so nodes that are never
        // linked take none.
        const auto [it, fresh] = slot_of.try_emplace(o, 0);
        if (fresh) it->second = forest.add();
        return it->second;
    };
    if (const Element *connections = doc.child("Connections"))
        for (u32 c : connections->children) {
            if (stop(1)) return stopped();
            const Element &e = doc.elements[c];
            if (e.name != "C" && e.name != "Connect") continue;
            if (e.properties.size() < 3 || !e.properties[0].is_string()) {
                warnings->push_back("malformed connection skipped");
                continue;
            }
            const std::string_view type = e.properties[0].bytes;
            const i64 child_id = e.properties[1].integer, parent_id = e.properties[2].integer;
            auto child_it = scene->by_id.find(child_id);
            // Parent id 0 is the root, which is not in by_id. A child id of 0 therefore finds
            // nothing and its connection is skipped with the warning below.
            Object *parent = parent_id == 0 ? &scene->root : nullptr;
            if (!parent)
                if (auto it = scene->by_id.find(parent_id); it != scene->by_id.end()) parent = it->second;
            if (child_it == scene->by_id.end() || !parent) {
                warnings->push_back(core::format("connection of %d to %d names a missing object and is skipped",
                                                 child_id, parent_id));
                continue;
            }
            Object *child = child_it->second;
            // An "OP" link ties an object to a named property of its parent, for instance a curve
            // node to "Lcl Rotation". It never shapes the node tree, so it ends here.
            if (type == "OP") {
                const std::string_view property =
                    e.properties.size() > 3 && e.properties[3].is_string() ? e.properties[3].bytes : std::string_view();
                parent->op_children.push_back({child, property});
                child->op_parents.push_back({parent, property});
                continue;
            }
            if (type != "OO") continue;
            // The general link is recorded both ways for any pair of kinds, and it stays recorded
            // even when the node link below is refused. Walks over the tree therefore use `nodes`
            // and `parent`, not these lists.
            parent->children.push_back({child, {}});
            child->parents.push_back({parent, {}});
            if (child->kind == "Model" && parent->kind == "Model") {
                // The first parent wins. It also keeps forest.link's condition that the child is
                // the top of its own tree.
                if (child->parent) {
                    warnings->push_back(core::format("node %s has a second parent; the connection is skipped",
                                                     warning_name(child->name)));
                } else if (i64 levels = 0; !forest.link(slot(parent), slot(child), slot(&scene->root), &levels)) {
                    warnings->push_back(core::format("node %s would be its own ancestor; the connection is skipped",
                                                     warning_name(child->name)));
                } else if (levels > max_node_depth) {
                    *reason = core::format("the node tree is deeper than %d levels", max_node_depth);
                    if (passed_limit) *passed_limit = true;
                    return false;
                } else {
                    child->parent = parent;
                    parent->nodes.push_back(child);
                }
                // Asked after every attempt, refused ones included, because a refused link has
                // also walked up the tree.
                if (stop(forest.take_steps())) return stopped();
            } else if (parent->kind == "Model" && parent != &scene->root &&
                       (child->kind == "Geometry" || child->kind == "NodeAttribute")) {
                parent->attributes.push_back(child);
            }
        }

    Global_Settings &g = scene->settings;
    if (const Element *settings = doc.child("GlobalSettings")) {
        // The settings block is dressed as an object so the property readers work on it. It has no
        // index and no template, so find_property scans the block directly.
        Object holder;
        holder.document = &doc;
        holder.properties = doc.child(*settings, "Properties70");
        g.up_axis = to_i32(property_number(holder, "UpAxis", 1), 1);
        g.up_sign = to_i32(property_number(holder, "UpAxisSign", 1), 1);
        g.front_axis = to_i32(property_number(holder, "FrontAxis", 2), 2);
        g.front_sign = to_i32(property_number(holder, "FrontAxisSign", 1), 1);
        g.coord_axis = to_i32(property_number(holder, "CoordAxis", 0), 0);
        g.coord_sign = to_i32(property_number(holder, "CoordAxisSign", 1), 1);
        g.unit_scale = property_number(holder, "UnitScaleFactor", 1);
        g.time_mode = to_i32(property_number(holder, "TimeMode", 0), 0);
        g.custom_frame_rate = property_number(holder, "CustomFrameRate", -1);
        // Times are read as integers, not through property_number, because a tick count can be
        // larger than a double holds exactly. Value 4 is the first after the property's four
        // leading fields.
        if (const Element *p = find_property(holder, "TimeSpanStart"); p && p->properties.size() > 4)
            g.span_start = p->properties[4].integer;
        if (const Element *p = find_property(holder, "TimeSpanStop"); p && p->properties.size() > 4)
            g.span_stop = p->properties[4].integer;
    }
    // Written as a negation so that NaN is caught as well as zero and negative scales.
    if (!(g.unit_scale > 0) || !std::isfinite(g.unit_scale)) {
        warnings->push_back("the file's unit scale is not a positive number; centimetres assumed");
        g.unit_scale = 1;
    }
    return true;
}

// Sets a conversion that takes the file's up axis to +Z, its front axis to -Y and its coordinate
// axis to +X. With the default settings (up Y, front Z, coordinate X) a point (x, y, z) becomes
// (x, -z, y). Points themselves are not touched; the matrix enters through the root.
void convert_axes_to_z_up(Scene *scene) {
    const Global_Settings &g = scene->settings;
    auto axis = [](i32 index, i32 sign) {
        Vec3 v{0, 0, 0};
        v[usize(std::clamp(index, 0, 2))] = sign < 0 ? -1 : 1;
        return v;
    };
    const Vec3 up = axis(g.up_axis, g.up_sign), front = axis(g.front_axis, g.front_sign),
               coord = axis(g.coord_axis, g.coord_sign);
    const Vec3 up_t{0, 0, 1}, front_t{0, -1, 0}, coord_t{1, 0, 0};
    Mat4 c = mat4_identity();
    // Each term is a target axis times the source axis it comes from, so a source axis picks out
    // exactly its own target.
    for (usize col = 0; col < 3; ++col)
        for (usize row = 0; row < 3; ++row)
            c[col * 4 + row] = up_t[row] * up[col] + front_t[row] * front[col] + coord_t[row] * coord[col];
    scene->axis_conversion = c;
    // The kept static globals were composed from the old conversion and would be wrong under the
    // new one.
    scene->static_globals.clear();
}

// --- properties ---

namespace {
void index_properties(Property_Index *index, const Element *block, const Document &doc) {
    if (!block) return;
    for (u32 c : block->children) {
        const Element &p = doc.elements[c];
        // emplace keeps the first entry of a name, which is the one the scan in find_property
        // would return.
        if ((p.name == "P" || p.name == "Property") && !p.properties.empty()) index->emplace(p.properties[0].bytes, &p);
    }
}
}  // namespace

const Element *find_property(const Object &o, std::string_view name) {
    if (!o.document) return nullptr;
    // An object's own value comes before its template's. Both the index and the scan further down
    // keep that order; the scan serves objects that have neither index, such as the settings
    // holder.
    if (!o.property_index.empty() || o.default_index) {
        if (auto it = o.property_index.find(name); it != o.property_index.end()) return it->second;
        if (!o.default_index) return nullptr;
        auto it = o.default_index->find(name);
        return it == o.default_index->end() ? nullptr : it->second;
    }
    for (const Element *block : {o.properties, o.defaults}) {
        if (!block) continue;
        for (u32 c : block->children) {
            const Element &p = o.document->elements[c];
            if ((p.name == "P" || p.name == "Property") && !p.properties.empty() && p.properties[0].bytes == name)
                return &p;
        }
    }
    return nullptr;
}

// A property's first four entries describe it and the values follow, so component 1 of a vector is
// entry 5. A missing property, a missing component and a value that is text or an array give the
// fallback.
f64 property_number(const Object &o, std::string_view name, f64 fallback, usize component) {
    const Element *p = find_property(o, name);
    if (!p || p->properties.size() <= 4 + component) return fallback;
    const Property &v = p->properties[4 + component];
    return v.is_string() || v.is_array() ? fallback : v.number;
}

Vec3 property_vec3(const Object &o, std::string_view name, Vec3 fallback) {
    return {property_number(o, name, fallback[0], 0), property_number(o, name, fallback[1], 1),
            property_number(o, name, fallback[2], 2)};
}

std::string_view property_text(const Object &o, std::string_view name) {
    const Element *p = find_property(o, name);
    return p && p->properties.size() > 4 && p->properties[4].is_string() ? p->properties[4].bytes : std::string_view();
}

// --- animation ---

void set_current_stack(Scene *scene, i64 index) {
    // Any index outside the list, negative ones included, is stored as -1, which the curve lookups
    // read as no animation. They can then index the stacks without a further check.
    scene->current_stack = index >= 0 && u64(index) < scene->stacks.size() ? index : -1;
}

namespace {

// A curve node belongs to a stack through a layer, two links up, and may sit on several layers;
// one that leads to the stack is enough.
bool in_stack(const Object &curve_node, const Object *stack) {
    for (const Link &layer : curve_node.parents)
        if (layer.object->kind == "AnimationLayer")
            for (const Link &s : layer.object->parents)
                if (s.object == stack) return true;
    return false;
}

// Finds the curve of one component by the end of its link's property: "d|Y" serves component 1.
// Null means the component is not animated, and so does a matching curve without keys.
const Anim_Curve *channel_curve(const Scene &scene, const Object &curve_node, usize component) {
    static const char *const suffix[] = {"X", "Y", "Z"};
    const Link *first = nullptr;
    for (const Link &l : curve_node.op_children) {
        if (l.object->kind != "AnimationCurve") continue;
        if (!first) first = &l;
        const std::string_view p = l.property;
        if (component < 3 && p.size() >= 2 && p.substr(p.size() - 2) == std::string("|") + suffix[component]) {
            auto it = scene.curves.find(l.object->element);
            return it == scene.curves.end() || it->second.times.empty() ? nullptr : &it->second;
        }
    }
    // A property with a single value may name its curve without an axis. Then the first linked
    // curve serves component 0. If the first link does name an axis, component 0 really has no
    // curve and its static value stays.
    if (component == 0 && first) {
        const std::string_view p = first->property;
        const bool axis = p.size() >= 2 && (p.ends_with("|X") || p.ends_with("|Y") || p.ends_with("|Z"));
        if (!axis) {
            auto it = scene.curves.find(first->object->element);
            return it == scene.curves.end() || it->second.times.empty() ? nullptr : &it->second;
        }
    }
    return nullptr;
}

}  // namespace

// Tries the property's curve nodes in the current stack in link order and takes the first that has
// a curve for this component, without blending layers.
const Anim_Curve *property_curve(const Scene &scene, const Object &o, std::string_view name, usize component) {
    if (scene.current_stack < 0) return nullptr;
    const Object *stack = scene.stacks[usize(scene.current_stack)];
    for (const Link &l : o.op_children) {
        if (l.property != name || l.object->kind != "AnimationCurveNode" || !in_stack(*l.object, stack)) continue;
        if (const Anim_Curve *c = channel_curve(scene, *l.object, component)) return c;
    }
    return nullptr;
}

f64 evaluate_property(const Scene &scene, const Object &o, std::string_view name, usize component, f64 fallback,
                      std::optional<i64> t) {
    // The static value is read in any case: it is the answer without a time, and also with one
    // when no curve drives the component.
    const f64 base = property_number(o, name, fallback, component);
    if (!t) return base;
    const Anim_Curve *c = property_curve(scene, o, name, component);
    return c ? c->evaluate(*t) : base;
}

Vec3 evaluate_vec3(const Scene &scene, const Object &o, std::string_view name, Vec3 fallback, std::optional<i64> t) {
    Vec3 v = fallback;
    if (const Element *p = find_property(o, name))
        for (usize k = 0; k < 3 && 4 + k < p->properties.size(); ++k)
            if (!p->properties[4 + k].is_string() && !p->properties[4 + k].is_array()) v[k] = p->properties[4 + k].number;
    if (!t || scene.current_stack < 0) return v;
    const Object *stack = scene.stacks[usize(scene.current_stack)];
    for (const Link &l : o.op_children) {
        if (l.property != name || l.object->kind != "AnimationCurveNode" || !in_stack(*l.object, stack)) continue;
        for (usize k = 0; k < 3; ++k)
            if (const Anim_Curve *c = channel_curve(scene, *l.object, k)) v[k] = c->evaluate(*t);
        // The first curve node of the property in the stack decides all three components, and ones
        // it has no curve for stay static. resolve_channel ends at the same place; the two have to
        // agree for sampled and direct transforms to match.
        break;
    }
    return v;
}

bool current_stack_span(const Scene &scene, i64 *start, i64 *stop) {
    if (scene.current_stack < 0) return false;
    const Object &stack = *scene.stacks[usize(scene.current_stack)];
    // The local span is preferred and the reference span is the substitute. A pair is used only
    // when both ends have a value, so start and stop never come from different pairs; otherwise
    // the outputs are left alone.
    for (const auto &[a, b] : {std::pair{"LocalStart", "LocalStop"}, std::pair{"ReferenceStart", "ReferenceStop"}}) {
        const Element *s = find_property(stack, a), *e = find_property(stack, b);
        if (s && e && s->properties.size() > 4 && e->properties.size() > 4) {
            *start = s->properties[4].integer;
            *stop = e->properties[4].integer;
            return true;
        }
    }
    return false;
}

// Walks down from the stack through layers and curve nodes to the curves, leaving out those
// without keys. A curve reached by two paths is listed twice.
std::vector<const Anim_Curve *> stack_curves(const Scene &scene, const Object &stack) {
    std::vector<const Anim_Curve *> out;
    for (const Link &layer : stack.children) {
        if (layer.object->kind != "AnimationLayer") continue;
        for (const Link &node : layer.object->children) {
            if (node.object->kind != "AnimationCurveNode") continue;
            for (const Link &curve : node.object->op_children) {
                if (curve.object->kind != "AnimationCurve") continue;
                auto it = scene.curves.find(curve.object->element);
                if (it != scene.curves.end() && !it->second.times.empty()) out.push_back(&it->second);
            }
        }
    }
    return out;
}

// --- transforms ---

Mat4 mat4_identity() { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}; }

// Matrices are stored by column: row r of column c is at c * 4 + r, so a translation sits at 12 to
// 14. The product a * b applies b first.
Mat4 mat4_mul(const Mat4 &a, const Mat4 &b) {
    Mat4 r{};
    for (usize col = 0; col < 4; ++col)
        for (usize row = 0; row < 4; ++row) {
            f64 s = 0;
            for (usize k = 0; k < 4; ++k) s += a[k * 4 + row] * b[col * 4 + k];
            r[col * 4 + row] = s;
        }
    return r;
}

Mat4 mat4_inverse(const Mat4 &m) {
    // A singular matrix gives the identity.
    f64 in[4][4], inv[4][4];
    // The copy holds the matrix transposed, with columns as rows. That does no harm, since the
    // inverse of a transpose is the transpose of the inverse, and the copy back turns it the same
    // way.
    for (usize i = 0; i < 16; ++i) in[i / 4][i % 4] = m[i];
    if (!core::invert_4x4(in, inv)) return mat4_identity();
    Mat4 out{};
    for (usize i = 0; i < 16; ++i) out[i] = inv[i / 4][i % 4];
    return out;
}

Mat4 mat4_from_array(const std::vector<f64> &v) {
    Mat4 m = mat4_identity();
    // Fewer than 16 values give the identity, and values past the sixteenth are ignored.
    if (v.size() >= 16) std::copy_n(v.begin(), 16, m.begin());
    return m;
}

Mat4 translation_matrix(Vec3 t) {
    Mat4 m = mat4_identity();
    m[12] = t[0];
    m[13] = t[1];
    m[14] = t[2];
    return m;
}

Mat4 scaling_matrix(Vec3 s) {
    Mat4 m = mat4_identity();
    m[0] = s[0];
    m[5] = s[1];
    m[10] = s[2];
    return m;
}

Mat4 euler_matrix(Vec3 degrees, i32 order) {
    Mat4 r[3];
    for (usize axis = 0; axis < 3; ++axis) {
        const f64 a = degrees[axis] * degrees_to_radians, c = std::cos(a), s = std::sin(a);
        r[axis] = mat4_identity();
        // i and j are the two axes that turn, in cyclic order, so a positive angle takes axis i
        // towards axis j. For X they are Y and Z: 90 degrees takes +Y to +Z.
        const usize i = (axis + 1) % 3, j = (axis + 2) % 3;
        r[axis][i * 4 + i] = c;
        r[axis][j * 4 + j] = c;
        r[axis][i * 4 + j] = s;
        r[axis][j * 4 + i] = -s;
    }
    // The first axis of the order turns first: XYZ is Rz * Ry * Rx.
    static const usize orders[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 2, 0}, {1, 0, 2}, {2, 0, 1}, {2, 1, 0}};
    // An order outside 0 to 5 falls back to XYZ. Order 1 is {0, 2, 1}: X turns first, then Z, then
    // Y.
    const usize *o = orders[order >= 0 && order < 6 ? order : 0];
    return mat4_mul(r[o[2]], mat4_mul(r[o[1]], r[o[0]]));
}

namespace {

// The property of each local channel and its value where the node has none.
constexpr std::string_view local_channel_names[] = {"Lcl Translation", "RotationOffset", "RotationPivot",
                                                    "PreRotation",     "Lcl Rotation",   "PostRotation",
                                                    "ScalingOffset",   "ScalingPivot",   "Lcl Scaling"};
static_assert(std::size(local_channel_names) == local_channel_count, "one property per local channel");
Vec3 local_channel_fallback(usize c) { return c == usize(Local_Channel::Scaling) ? Vec3{1, 1, 1} : Vec3{0, 0, 0}; }

// The local transform from its channels' values: translation, rotation offset and pivot, pre-
// rotation, rotation, inverse post-rotation, back from the pivot, scaling offset and pivot,
// scaling, back from the scaling pivot.
Mat4 compose_local(const Vec3 (&v)[local_channel_count], i32 order) {
    auto at = [&](Local_Channel c) -> const Vec3 & { return v[usize(c)]; };
    const Vec3 &rp = at(Local_Channel::Rotation_Pivot), &sp = at(Local_Channel::Scaling_Pivot);
    // Each product adds a factor on the right, so a point meets the last factor first. With
    // rotation pivot (1, 0, 0) and 90 degrees about Z, the point (1, 0, 0) stays in place while
    // the origin goes to (-1, 0, 0), then (0, -1, 0), then (1, -1, 0).
    Mat4 m = translation_matrix(at(Local_Channel::Translation));
    m = mat4_mul(m, translation_matrix(at(Local_Channel::Rotation_Offset)));
    m = mat4_mul(m, translation_matrix(rp));
    // Pre- and post-rotation always use the XYZ order; the node's own order applies only to its
    // main rotation.
    m = mat4_mul(m, euler_matrix(at(Local_Channel::Pre_Rotation), 0));
    m = mat4_mul(m, euler_matrix(at(Local_Channel::Rotation), order));
    m = mat4_mul(m, mat4_inverse(euler_matrix(at(Local_Channel::Post_Rotation), 0)));
    m = mat4_mul(m, translation_matrix({-rp[0], -rp[1], -rp[2]}));
    m = mat4_mul(m, translation_matrix(at(Local_Channel::Scaling_Offset)));
    m = mat4_mul(m, translation_matrix(sp));
    m = mat4_mul(m, scaling_matrix(at(Local_Channel::Scaling)));
    m = mat4_mul(m, translation_matrix({-sp[0], -sp[1], -sp[2]}));
    return m;
}

}  // namespace

Mat4 local_transform(const Scene &scene, const Object &node, std::optional<i64> t) {
    Vec3 values[local_channel_count];
    for (usize c = 0; c < local_channel_count; ++c)
        values[c] = evaluate_vec3(scene, node, local_channel_names[c], local_channel_fallback(c), t);
    // The rotation order is read as a static property even when a time is given.
    return compose_local(values, to_i32(property_number(node, "RotationOrder", 0)));
}

namespace {

// The upper 3x3 of an affine matrix split into its rotation (columns divided by their lengths)
// and the column lengths.
void split_rotation_scale(const Mat4 &m, Mat4 *rotation, Vec3 *scale) {
    *rotation = mat4_identity();
    for (usize c = 0; c < 3; ++c) {
        const f64 len = std::sqrt(m[c * 4] * m[c * 4] + m[c * 4 + 1] * m[c * 4 + 1] + m[c * 4 + 2] * m[c * 4 + 2]);
        (*scale)[c] = len;
        // A column of length zero has no direction, so the matching identity column stands in and
        // nothing is divided by zero. Lengths are never negative, so a mirroring stays in the
        // rotation part.
        for (usize r = 0; r < 3; ++r) (*rotation)[c * 4 + r] = len > 0 ? m[c * 4 + r] / len : (r == c ? 1 : 0);
    }
}

// A child's global transform from its parent's by the child's inherit type: 1 (RSrs) the
// plain product; 2 (Rrs) without the parent's own scaling; 0 (RrSs) rotations and scales
// composed apart, so a parent's non-uniform scale never shears the child.
Mat4 inherit(const Mat4 &parent, Vec3 parent_scaling, const Mat4 &local, i32 type) {
    if (type == 2) {
        Vec3 inv;
        // A scaling of 0 cannot be divided out and is left as it is, with factor 1.
        for (usize k = 0; k < 3; ++k) inv[k] = parent_scaling[k] != 0 ? 1 / parent_scaling[k] : 1;
        return mat4_mul(parent, mat4_mul(scaling_matrix(inv), local));
    }
    if (type != 0) return mat4_mul(parent, local);
    Mat4 pr, lr;
    Vec3 ps, ls;
    split_rotation_scale(parent, &pr, &ps);
    split_rotation_scale(local, &lr, &ls);
    // The scales are multiplied component by component in the child's axes. A parent scaled (2, 1,
    // 1) with a child turned 90 degrees about Z gives the child's own X a length of 2, although it
    // points along the parent's Y, and the axes stay at right angles.
    Mat4 out = mat4_mul(mat4_mul(pr, lr), scaling_matrix({ps[0] * ls[0], ps[1] * ls[1], ps[2] * ls[2]}));
    for (usize r = 0; r < 3; ++r)
        out[12 + r] = parent[r] * local[12] + parent[4 + r] * local[13] + parent[8 + r] * local[14] + parent[12 + r];
    return out;
}

}  // namespace

Mat4 global_transform(const Scene &scene, const Object &node, std::optional<i64> t) {
    // The root has no transform of its own: it is the axis conversion, which is what its children
    // are composed with.
    if (&node == &scene.root) return scene.axis_conversion;
    const bool still = !t;
    // load_scene refuses trees deeper than max_node_depth, so a node's whole chain to the top fits
    // here.
    const Object *chain[max_node_depth + 2];
    usize n = 0;
    // From the top: the root's children take the axis conversion as their parent, unscaled. The
    // static pose starts below the nearest node whose own is known.
    Mat4 g = scene.axis_conversion;
    Vec3 parent_scaling{1, 1, 1};
    for (const Object *p = &node; p && p != &scene.root && n < std::size(chain); p = p->parent) {
        if (still)
            if (auto it = scene.static_globals.find(p); it != scene.static_globals.end()) {
                // The scaling is kept beside the matrix because a child of inherit type 2 divides
                // out its parent's own scaling, which cannot be read back from the global matrix.
                std::tie(g, parent_scaling) = it->second;
                break;
            }
        chain[n++] = p;
    }
    // The chain was filled from the node upwards, so it is walked backwards: a parent's global has
    // to be ready before its child's.
    for (usize i = n; i-- > 0;) {
        const Object &o = *chain[i];
        const i32 type = to_i32(property_number(o, "InheritType", 1), 1);
        g = inherit(g, parent_scaling, local_transform(scene, o, t), type);
        parent_scaling = evaluate_vec3(scene, o, "Lcl Scaling", {1, 1, 1}, t);
        if (still) {
            // Every node on the way is stored, not just the one asked for, so a later sibling
            // starts from the shared parent. Poses at a time are never stored. The store happens
            // on a const scene, so even this query writes to it.
            scene.static_globals.insert_or_assign(&o, std::pair{g, parent_scaling});
            ++scene.static_compositions;
        }
    }
    return g;
}

// --- sampled transforms ---

namespace {

// The static value of a channel and the curves of the current stack that drive its components,
// found as evaluate_vec3 finds them.
Sampled_Channel resolve_channel(const Scene &scene, const Object &o, usize c) {
    Sampled_Channel channel;
    const std::string_view name = local_channel_names[c];
    channel.value = local_channel_fallback(c);
    if (const Element *p = find_property(o, name))
        for (usize k = 0; k < 3 && 4 + k < p->properties.size(); ++k)
            if (!p->properties[4 + k].is_string() && !p->properties[4 + k].is_array())
                channel.value[k] = p->properties[4 + k].number;
    if (scene.current_stack < 0) return channel;
    const Object *stack = scene.stacks[usize(scene.current_stack)];
    for (const Link &l : o.op_children) {
        if (l.property != name || l.object->kind != "AnimationCurveNode" || !in_stack(*l.object, stack)) continue;
        // A null curve is stored for a component without one, and sample_transforms then leaves
        // its static value in place.
        for (usize k = 0; k < 3; ++k) channel.curves[k].curve = channel_curve(scene, *l.object, k);
        break;
    }
    return channel;
}

}  // namespace

// Resolves properties and curves once, so that sampling many times needs no lookups by name. It
// keeps pointers to the nodes and curves and copies the axis conversion, so the scene has to
// outlive the sampler, and a change of stack or axes needs a new begin. The nodes must not include
// the scene's root, which gets no entry.
void begin_transform_sampler(Transform_Sampler *sampler, const Scene &scene, std::span<const Object *const> nodes) {
    *sampler = Transform_Sampler{};
    sampler->axis_conversion = scene.axis_conversion;
    std::unordered_map<const Object *, usize> entry_of;
    std::vector<const Object *> path;
    for (const Object *node : nodes) {
        // The node's ancestors not yet listed, then the node: parents first.
        path.clear();
        // The climb ends at the first ancestor already listed, because that one's own ancestors
        // were listed with it. Nodes that share ancestors, or are passed twice, so have one entry
        // each.
        for (const Object *p = node; p && p != &scene.root && !entry_of.contains(p); p = p->parent) path.push_back(p);
        for (usize i = path.size(); i-- > 0;) {
            const Object &o = *path[i];
            Sampled_Node e;
            e.node = &o;
            // The parent is always found, since the path is walked from the top down. A parent
            // index below 0 marks a child of the root or a node without a parent.
            if (o.parent && o.parent != &scene.root) e.parent = i64(entry_of.at(o.parent));
            e.order = to_i32(property_number(o, "RotationOrder", 0));
            e.inherit_type = to_i32(property_number(o, "InheritType", 1), 1);
            for (usize c = 0; c < local_channel_count; ++c) {
                e.channels[c] = resolve_channel(scene, o, c);
                for (const Curve_Cursor &k : e.channels[c].curves) e.animated |= k.curve != nullptr;
            }
            // A node without curves still moves when something above it does. The parent's flag is
            // final by now because its entry comes earlier.
            e.moves = e.animated || (e.parent >= 0 && sampler->nodes[usize(e.parent)].moves);
            entry_of.emplace(&o, sampler->nodes.size());
            sampler->nodes.push_back(e);
        }
        // Gives each node passed in, in the caller's order, its place in the sampler's list, which
        // also holds ancestors nobody asked for.
        sampler->wanted.push_back(entry_of.at(node));
    }
}

void sample_transforms(Transform_Sampler *sampler, i64 t) {
    // The first call computes every node, so that the still ones have their matrices; later calls
    // visit only those that move. For an animated parent with a still child, a later call
    // recomposes the parent's local and global but only the child's global.
    const bool first = !sampler->sampled;
    const Vec3 unscaled{1, 1, 1};
    for (Sampled_Node &e : sampler->nodes) {
        if (!first && !e.moves) continue;
        if (first || e.animated) {
            Vec3 values[local_channel_count];
            for (usize c = 0; c < local_channel_count; ++c) {
                Sampled_Channel &channel = e.channels[c];
                for (usize k = 0; k < 3; ++k)
                    if (channel.curves[k].curve) {
                        // The sampled value overwrites the static one in the channel. Children
                        // read the scaling channel below, so they see their parent's scaling at
                        // this time, parents coming first in the list.
                        channel.value[k] = evaluate_cursor(&channel.curves[k], t);
                        ++sampler->curve_evaluations;
                    }
                values[c] = channel.value;
            }
            e.local = compose_local(values, e.order);
        }
        // The root's children take the axis conversion as their parent, unscaled.
        const Sampled_Node *parent = e.parent >= 0 ? &sampler->nodes[usize(e.parent)] : nullptr;
        e.global = inherit(parent ? parent->global : sampler->axis_conversion,
                           parent ? parent->channels[usize(Local_Channel::Scaling)].value : unscaled, e.local,
                           e.inherit_type);
        ++sampler->compositions;
    }
    sampler->sampled = true;
}

// The node's extra offset for its attached geometry: scaling first, then rotation in XYZ order,
// then translation, all static. global_transform leaves it out, so child nodes do not inherit it.
Mat4 geometric_transform(const Object &node) {
    const Vec3 zero{0, 0, 0}, one{1, 1, 1};
    Mat4 m = translation_matrix(property_vec3(node, "GeometricTranslation", zero));
    m = mat4_mul(m, euler_matrix(property_vec3(node, "GeometricRotation", zero), 0));
    return mat4_mul(m, scaling_matrix(property_vec3(node, "GeometricScaling", one)));
}

void decompose(const Mat4 &m, Vec3 *translation, std::array<f64, 4> *rotation, Vec3 *scale) {
    *translation = {m[12], m[13], m[14]};
    Vec3 s;
    for (usize c = 0; c < 3; ++c) s[c] = std::sqrt(m[c * 4] * m[c * 4] + m[c * 4 + 1] * m[c * 4 + 1] + m[c * 4 + 2] * m[c * 4 + 2]);
    // The determinant of the upper 3x3 is negative when the matrix mirrors. A rotation cannot
    // express that, so the mirroring is put on the X scale, and dividing by the negative length
    // then leaves a proper rotation.
    const f64 det = m[0] * (m[5] * m[10] - m[9] * m[6]) - m[4] * (m[1] * m[10] - m[9] * m[2]) +
                    m[8] * (m[1] * m[6] - m[5] * m[2]);
    if (det < 0) s[0] = -s[0];
    *scale = s;
    f64 r[3][3];  // r[row][col]
    for (usize c = 0; c < 3; ++c)
        for (usize row = 0; row < 3; ++row) r[row][c] = s[c] != 0 ? m[c * 4 + row] / s[c] : (row == c ? 1 : 0);
    const f64 trace = r[0][0] + r[1][1] + r[2][2];
    f64 x, y, z, w;
    // The quaternion is taken from whichever of w, x, y or z is large enough to divide by, which
    // keeps the square root away from zero. The identity has trace 3, so k = 0.25 and w = 1; a
    // half turn about X has trace -1 and takes the next case with k = 4, x = 1 and w = 0.
    if (trace > 0) {
        const f64 k = 0.5 / std::sqrt(trace + 1);
        w = 0.25 / k;
        x = (r[2][1] - r[1][2]) * k;
        y = (r[0][2] - r[2][0]) * k;
        z = (r[1][0] - r[0][1]) * k;
    } else if (r[0][0] > r[1][1] && r[0][0] > r[2][2]) {
        const f64 k = 2 * std::sqrt(1 + r[0][0] - r[1][1] - r[2][2]);
        w = (r[2][1] - r[1][2]) / k;
        x = 0.25 * k;
        y = (r[0][1] + r[1][0]) / k;
        z = (r[0][2] + r[2][0]) / k;
    } else if (r[1][1] > r[2][2]) {
        const f64 k = 2 * std::sqrt(1 + r[1][1] - r[0][0] - r[2][2]);
        w = (r[0][2] - r[2][0]) / k;
        x = (r[0][1] + r[1][0]) / k;
        y = 0.25 * k;
        z = (r[1][2] + r[2][1]) / k;
    } else {
        const f64 k = 2 * std::sqrt(1 + r[2][2] - r[0][0] - r[1][1]);
        w = (r[1][0] - r[0][1]) / k;
        x = (r[0][2] + r[2][0]) / k;
        y = (r[1][2] + r[2][1]) / k;
        z = 0.25 * k;
    }
    *rotation = {x, y, z, w};
}

// --- nodes and attributes ---

Attribute_Type attribute_type(const Object &a) {
    // A Geometry of another sub-class, such as the "Shape" of a blend shape, is Unknown here and
    // so is not taken for a mesh.
    if (a.kind == "Geometry") return a.sub_class == "Mesh" ? Attribute_Type::Mesh : Attribute_Type::Unknown;
    if (a.kind != "NodeAttribute") return Attribute_Type::Unknown;
    if (a.sub_class == "Camera") return Attribute_Type::Camera;
    if (a.sub_class == "Light") return Attribute_Type::Light;
    if (a.sub_class == "Null") return Attribute_Type::Null;
    if (a.sub_class == "LimbNode" || a.sub_class == "Limb" || a.sub_class == "Root") return Attribute_Type::Skeleton;
    return Attribute_Type::Unknown;
}

// Reads the static value only, without asking for a curve, and counts a node without the property
// as visible.
f64 node_visibility(const Object &node) { return property_number(node, "Visibility", 1); }

// --- meshes ---

namespace {

// Keeps the per-corner entries of `layer` for the corners in `keep` (old corner per new one);
// per-polygon entries follow `keep_polygons`.
void remap_layer(Layer_Element *layer, const std::vector<u32> &keep, const std::vector<u32> &keep_polygons) {
    const std::vector<u32> *order = layer->mapping == 2 ? &keep : layer->mapping == 3 ? &keep_polygons : nullptr;
    // Layers per control point stay as they are, since dropping or splitting polygons does not
    // renumber the points. Other mappings than 2 and 3 are left alone too.
    if (!order) return;
    if (layer->reference == 0) {
        std::vector<f64> direct(order->size() * layer->stride, 0);
        for (usize i = 0; i < order->size(); ++i)
            for (u32 k = 0; k < layer->stride; ++k) {
                const usize from = usize((*order)[i]) * layer->stride + k;
                // A source past the end of the values becomes 0, so a layer that is too short
                // still comes out at full length.
                direct[i * layer->stride + k] = from < layer->direct.size() ? layer->direct[from] : 0;
            }
        layer->direct = std::move(direct);
    } else {
        // With an index list only the index is reordered and the values stay shared. Entries that
        // had no index become -1, which lookup answers with zeros.
        std::vector<i32> index(order->size(), -1);
        for (usize i = 0; i < order->size(); ++i)
            index[i] = (*order)[i] < layer->index.size() ? layer->index[(*order)[i]] : -1;
        layer->index = std::move(index);
    }
}

// False when `stop` (asked per layer, for its corners) ended the read.
bool remap_layers(Mesh *mesh, const std::vector<u32> &keep, const std::vector<u32> &keep_polygons,
                  const Stop_Check &stop) {
    for (std::vector<Layer_Element> *list : {&mesh->normals, &mesh->colors, &mesh->tangents, &mesh->binormals, &mesh->uvs})
        for (Layer_Element &l : *list) {
            if (stop(1 + keep.size())) return false;
            remap_layer(&l, keep, keep_polygons);
        }
    return true;
}

// Sums over the edges (Newell's method), so it also works for concave and slightly bent polygons.
// The length is twice the area: a unit square in the XY plane, counter-clockwise, gives (0, 0, 2).
// `corners` holds corner numbers whose points have to exist.
Vec3 polygon_normal(const Mesh &mesh, const u32 *corners, usize n) {
    Vec3 normal{0, 0, 0};
    for (usize i = 0; i < n; ++i) {
        const Vec3 &a = mesh.points[usize(mesh.corners[corners[i]])];
        const Vec3 &b = mesh.points[usize(mesh.corners[corners[(i + 1) % n]])];
        normal[0] += (a[1] - b[1]) * (a[2] + b[2]);
        normal[1] += (a[2] - b[2]) * (a[0] + b[0]);
        normal[2] += (a[0] - b[0]) * (a[1] + b[1]);
    }
    return normal;
}

// Ear clipping of one polygon given by its corner ids; appends triangles of corner ids. False
// when `stop` (asked per corner tried as an ear, for the corners it is tested against) ended the
// read.
bool clip_ears(const Mesh &mesh, std::vector<u32> ring, std::vector<u32> *out, const Stop_Check &stop) {
    const Vec3 n = polygon_normal(mesh, ring.data(), ring.size());
    usize drop = 2;
    if (std::fabs(n[0]) >= std::fabs(n[1]) && std::fabs(n[0]) >= std::fabs(n[2])) drop = 0;
    else if (std::fabs(n[1]) >= std::fabs(n[2])) drop = 1;
    const usize u = drop == 0 ? 1 : 0, v = drop == 2 ? 1 : 2;
    const f64 sign = n[drop] < 0 ? -1 : 1;
    auto at = [&](u32 corner) {
        const Vec3 &p = mesh.points[usize(mesh.corners[corner])];
        return std::array<f64, 2>{p[u], p[v]};
    };
    auto cross = [](std::array<f64, 2> a, std::array<f64, 2> b, std::array<f64, 2> c) {
        return (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]);
    };
    while (ring.size() > 3) {
        bool clipped = false;
        for (usize i = 0; i < ring.size() && !clipped; ++i) {
            if (stop(ring.size())) return false;
            const usize ip = (i + ring.size() - 1) % ring.size(), in = (i + 1) % ring.size();
            const auto a = at(ring[ip]), b = at(ring[i]), c = at(ring[in]);
            if (sign * cross(a, b, c) <= 0) continue;  // reflex or flat corner
            bool inside = false;
            for (usize j = 0; j < ring.size() && !inside; ++j) {
                if (j == ip || j == i || j == in) continue;
                const auto p = at(ring[j]);
                inside = sign * cross(a, b, p) >= 0 && sign * cross(b, c, p) >= 0 && sign * cross(c, a, p) >= 0;
            }
            if (inside) continue;
            out->insert(out->end(), {ring[ip], ring[i], ring[in]});
            ring.erase(ring.begin() + i64(i));
            clipped = true;
        }
        // Without this a ring in which no corner qualifies would loop for ever.
        if (!clipped) break;  // degenerate outline: fan the rest
    }
    // Adds the last triangle, or a fan when the clipping gave up. Each clip gives one triangle and
    // takes one corner, so a polygon of n corners always yields n - 2 triangles.
    for (usize i = 1; i + 1 < ring.size(); ++i) out->insert(out->end(), {ring[0], ring[i], ring[i + 1]});
    return true;
}

}  // namespace

// Drops polygons with fewer than three corners or with a corner whose point does not exist, and
// returns how many went. A result of -1 means the mesh is malformed or the read was stopped.
i64 remove_bad_polygons(Mesh *mesh, const Stop_Check &stop) {
    if (mesh->malformed) return -1;
    auto bad = [&](u64 p) {
        const u32 begin = mesh->polygon_at[p], n = mesh->polygon_size(p);
        if (n < 3) return true;
        for (u32 k = 0; k < n; ++k) {
            const i32 cp = mesh->corners[begin + k];
            if (cp < 0 || u64(cp) >= mesh->points.size()) return true;
        }
        return false;
    };
    // Most meshes have none: count first, and copy the kept polygons only when some go.
    i64 removed = 0;
    for (u64 p = 0; p < mesh->polygon_count(); ++p) {
        if (stop(1 + mesh->polygon_size(p))) return -1;
        removed += bad(p) ? 1 : 0;
    }
    if (removed == 0) return 0;
    std::vector<u32> keep, keep_polygons, polygon_at{0};
    std::vector<i32> corners;
    keep.reserve(mesh->corners.size());
    corners.reserve(mesh->corners.size());
    keep_polygons.reserve(usize(mesh->polygon_count()));
    polygon_at.reserve(usize(mesh->polygon_count()) + 1);
    for (u64 p = 0; p < mesh->polygon_count(); ++p) {
        if (stop(1 + mesh->polygon_size(p))) return -1;
        if (bad(p)) continue;
        const u32 begin = mesh->polygon_at[p], n = mesh->polygon_size(p);
        for (u32 k = 0; k < n; ++k) {
            // `keep` records the old corner for each new one and `keep_polygons` the old polygon,
            // which is what the layers are reordered by. If polygon 0 of two triangles goes, they
            // hold 3, 4, 5 and 1.
            keep.push_back(begin + k);
            corners.push_back(mesh->corners[begin + k]);
        }
        keep_polygons.push_back(u32(p));
        polygon_at.push_back(u32(corners.size()));
    }
    if (!remap_layers(mesh, keep, keep_polygons, stop)) return -1;
    // The corner lists are replaced last, as the loops above read the old ones through
    // mesh->corners and polygon_size.
    mesh->corners = std::move(corners);
    mesh->polygon_at = std::move(polygon_at);
    return removed;
}

// Splits polygons into triangles of corner numbers rather than points, so that per-corner layers
// can follow: a quad with corners 0 to 3 becomes six corners, two of them used twice. Corner
// values have to be valid points, as the clipping reads positions through them.
bool triangulate(Mesh *mesh, const Stop_Check &stop) {
    std::vector<u32> triangles, keep_polygons;
    triangles.reserve(mesh->corners.size() * 2);
    for (u64 p = 0; p < mesh->polygon_count(); ++p) {
        const u32 begin = mesh->polygon_at[p], n = mesh->polygon_size(p);
        if (stop(1 + n)) return false;
        const usize before = triangles.size();
        if (n == 3) {
            triangles.insert(triangles.end(), {begin, begin + 1, begin + 2});
        } else if (n > max_clipped_corners) {
            // Clipping tests corners against each other and grows steeply with their number, so
            // very large polygons are simply fanned from their first corner.
            for (u32 k = 1; k + 1 < n; ++k) triangles.insert(triangles.end(), {begin, begin + k, begin + k + 1});
        } else {
            std::vector<u32> ring(n);
            for (u32 k = 0; k < n; ++k) ring[k] = begin + k;
            if (!clip_ears(*mesh, std::move(ring), &triangles, stop)) return false;
        }
        // One entry per triangle made, so a per-polygon value such as a colour is repeated for
        // each triangle of its polygon. A quad at position 4 adds 4 twice.
        for (usize t = before; t < triangles.size(); t += 3) keep_polygons.push_back(u32(p));
    }
    std::vector<i32> corners(triangles.size());
    std::vector<u32> polygon_at(triangles.size() / 3 + 1);
    for (usize i = 0; i < triangles.size(); ++i) corners[i] = mesh->corners[triangles[i]];
    for (usize i = 0; i < polygon_at.size(); ++i) polygon_at[i] = u32(3 * i);
    if (!remap_layers(mesh, triangles, keep_polygons, stop)) return false;
    mesh->corners = std::move(corners);
    mesh->polygon_at = std::move(polygon_at);
    return mesh->is_triangle_mesh();
}

// Builds smooth normals and replaces any the mesh had. Corner values have to be valid points,
// since the sums are indexed by them.
bool generate_normals(Mesh *mesh, const Stop_Check &stop) {
    std::vector<Vec3> sums(mesh->points.size(), Vec3{0, 0, 0});
    std::vector<u32> ring;
    for (u64 p = 0; p < mesh->polygon_count(); ++p) {
        const u32 begin = mesh->polygon_at[p], n = mesh->polygon_size(p);
        if (stop(1 + n)) return false;
        ring.resize(n);
        for (u32 k = 0; k < n; ++k) ring[k] = begin + k;
        const Vec3 normal = polygon_normal(*mesh, ring.data(), n);
        for (u32 k = 0; k < n; ++k)
            for (usize a = 0; a < 3; ++a) sums[usize(mesh->corners[begin + k])][a] += normal[a];
    }
    // Every corner of a control point gets the same normal, so the layer holds one per control
    // point (a sixth of one per corner for a closed triangle mesh).
    Layer_Element layer;
    layer.mapping = 1;
    layer.reference = 0;
    layer.stride = 3;
    layer.direct.reserve(sums.size() * 3);
    for (const Vec3 &s : sums) {
        if (stop(1)) return false;
        const f64 len = std::sqrt(s[0] * s[0] + s[1] * s[1] + s[2] * s[2]);
        // A point used by no polygon, or whose normals cancel out, gets a zero normal instead of a
        // division by zero.
        for (usize a = 0; a < 3; ++a) layer.direct.push_back(len > 0 ? s[a] / len : 0);
    }
    mesh->normals.clear();
    mesh->normals.push_back(std::move(layer));
    return true;
}

// --- deformers ---

std::vector<Skin> mesh_skins(const Scene &scene, const Mesh &mesh) {
    // Follows the links from the geometry to its skins and from each skin to its clusters, reading
    // the arrays afresh on each call.
    std::vector<Skin> skins;
    const Document &doc = scene.document;
    for (const Link &l : mesh.geometry->children) {
        Object *d = l.object;
        if (d->kind != "Deformer" || d->sub_class != "Skin") continue;
        Skin skin;
        skin.object = d;
        skin.skinning_type = text_of(*d->element, doc, "SkinningType");
        for (const Link &c : d->children) {
            Object *co = c.object;
            if (co->kind != "Deformer" || co->sub_class != "Cluster") continue;
            Cluster cluster;
            cluster.object = co;
            for (const Link &m : co->children)
                if (m.object->kind == "Model") {
                    cluster.link = m.object;
                    // A cluster follows one node, the first Model linked to it; with none, `link`
                    // is left as the cluster was made.
                    break;
                }
            std::vector<f64> t, tl;
            if (const Property *p = element_value(*co->element, doc, "Indexes")) (void)array_values(*p, &cluster.indices);
            if (const Property *p = element_value(*co->element, doc, "Weights")) (void)array_values(*p, &cluster.weights);
            if (const Property *p = element_value(*co->element, doc, "Transform")) (void)array_values(*p, &t);
            if (const Property *p = element_value(*co->element, doc, "TransformLink")) (void)array_values(*p, &tl);
            // Both bind matrices get the axis conversion on the left, like the node transforms, so
            // they can be compared with globals. In inverse(transform_link) * transform it cancels
            // out. A missing matrix counts as the identity. Skins read before convert_axes_to_z_up
            // would hold the old axes.
            cluster.transform = mat4_mul(scene.axis_conversion, mat4_from_array(t));
            cluster.transform_link = mat4_mul(scene.axis_conversion, mat4_from_array(tl));
            cluster.link_mode = text_of(*co->element, doc, "Mode");
            skin.clusters.push_back(std::move(cluster));
        }
        skins.push_back(std::move(skin));
    }
    return skins;
}

// Gives, for each blend shape channel, the points it moves and their full target positions, not
// the deltas. The targets start from mesh.points as they are at the call.
std::vector<Shape_Channel> mesh_shape_channels(const Scene &scene, const Mesh &mesh) {
    std::vector<Shape_Channel> out;
    const Document &doc = scene.document;
    for (const Link &b : mesh.geometry->children) {
        if (b.object->kind != "Deformer" || b.object->sub_class != "BlendShape") continue;
        for (const Link &c : b.object->children) {
            if (c.object->sub_class != "BlendShapeChannel") continue;
            const Object *last = nullptr;
            for (const Link &s : c.object->children)
                if (s.object->kind == "Geometry" && s.object->sub_class == "Shape") last = s.object;
            if (!last) continue;
            Shape_Channel channel;
            channel.channel = c.object;
            std::vector<i32> indices;
            std::vector<f64> deltas;
            if (const Property *p = element_value(*last->element, doc, "Indexes")) (void)array_values(*p, &indices);
            if (const Property *p = element_value(*last->element, doc, "Vertices")) (void)array_values(*p, &deltas);
            // The listed deltas in the order of their points (a point listed twice adds both, in
            // the file's order).
            std::vector<u32> order;
            // An entry counts only if all three of its deltas exist and its point is in the mesh.
            for (usize i = 0; i < indices.size() && 3 * i + 2 < deltas.size(); ++i)
                if (indices[i] >= 0 && usize(indices[i]) < mesh.points.size()) order.push_back(u32(i));
            std::stable_sort(order.begin(), order.end(), [&](u32 a, u32 b) { return indices[a] < indices[b]; });
            for (u32 i : order) {
                const u32 cp = u32(indices[i]);
                // Sorted entries put repeats of a point side by side. Indices 5, 2, 5 are visited
                // as entries 1, 0, 2 and give points 2 and 5, with the deltas of entries 0 and 2
                // both added to point 5.
                if (channel.points.empty() || channel.points.back() != cp) {
                    channel.points.push_back(cp);
                    channel.targets.push_back(mesh.points[cp]);
                }
                for (usize a = 0; a < 3; ++a) channel.targets.back()[a] += deltas[3 * i + a];
            }
            out.push_back(std::move(channel));
        }
    }
    return out;
}

// Counts every shape below the mesh's blend shapes, including those mesh_shape_channels passes
// over. A channel with three shapes adds 3 here but gives one channel there, so a difference shows
// that shapes were left out.
u64 mesh_shape_count(const Scene &scene, const Mesh &mesh) {
    u64 n = 0;
    for (const Link &b : mesh.geometry->children) {
        if (b.object->kind != "Deformer" || b.object->sub_class != "BlendShape") continue;
        for (const Link &c : b.object->children)
            for (const Link &s : c.object->children) n += s.object->kind == "Geometry" && s.object->sub_class == "Shape";
    }
    return n;
}

}  // namespace context
