// The export driver: the meshes of the caller's scene, each with its transform baked into its
// control points, as one node per mesh under the root of a binary FBX file.
#include "context/context_internal.h"

#include <cmath>

namespace context {

namespace {

using V4 = std::array<f64, 4>;

// The fourth component comes out as 0, so only the first three take part when the result goes into
// another cross3 or a sum.
V4 cross3(const V4 &a, const V4 &b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0], 0};
}

V4 widen(const FBX_Vector &v) { return {v.v[0], v.v[1], v.v[2], v.v[3]}; }

// v + w t + q.xyz x t with t = 2 (q.xyz x v); the fourth component passes through.
V4 quaternion_rotate(const V4 &q, const V4 &v) {
    // Holds for a unit quaternion stored as x, y, z, w. A quarter turn about Z, q = (0, 0, 0.7071,
    // 0.7071), takes v = (1, 0, 0) through t = (0, 1.4142, 0) and c = (-1, 0, 0) to the result (0,
    // 1, 0).
    const V4 t0 = cross3(q, v);
    const V4 t{2 * t0[0], 2 * t0[1], 2 * t0[2], 0};
    const V4 c = cross3(q, t);
    return {v[0] + q[3] * t[0] + c[0], v[1] + q[3] * t[1] + c[1], v[2] + q[3] * t[2] + c[2], v[3]};
}

// Applies scale, then rotation, then translation; another order would move the points elsewhere
// once the scale is uneven or the rotation is not the identity. The fourth component is carried
// through untouched, and the export loop drops it.
V4 transform_point(const FBX_Transform &T, const FBX_Vector &p) {
    const V4 s{T.scale.v[0] * f64(p.v[0]), T.scale.v[1] * f64(p.v[1]), T.scale.v[2] * f64(p.v[2]), p.v[3]};
    const V4 r = quaternion_rotate(widen(T.rotation), s);
    return {r[0] + T.translation.v[0], r[1] + T.translation.v[1], r[2] + T.translation.v[2], r[3]};
}

// A vector of zero length, or one whose length is NaN, fails the `len > 0` test and becomes the
// zero vector instead of dividing by it.
V4 vector_normalize3(const V4 &v) {
    const f64 len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    return len > 0 ? V4{v[0] / len, v[1] / len, v[2] / len, 0} : V4{0, 0, 0, 0};
}

// Centimetres per unit of an FBX_Unit value; anything else is metres.
f64 unit_scale_factor(kam::FBX_Unit unit) {
    // The switch runs on the plain integer, so a value outside the enumeration also lands in the
    // default case.
    switch (i32(unit)) {
    case 1: return 0.1;
    case 2: return 1.0;
    case 3: return 100000.0;
    case 4: return 2.54;
    case 5: return 30.48;
    default: return 100.0;
    }
}

// Writes one "P" record in the order name, type, label, flags, value. The flags stay empty, but
// their string must still be written, because the value is found by its position as the fifth
// property.
void property(Binary_Writer *w, std::string_view name, std::string_view type, std::string_view label, i32 value) {
    w->begin("P");
    w->add_string(name);
    w->add_string(type);
    w->add_string(label);
    w->add_string("");
    w->add_i32(value);
    w->end();
}
void property(Binary_Writer *w, std::string_view name, f64 value) {
    w->begin("P");
    w->add_string(name);
    w->add_string("double");
    w->add_string("Number");
    w->add_string("");
    w->add_f64(value);
    w->end();
}

void element_i32(Binary_Writer *w, std::string_view name, i32 v) {
    w->begin(name);
    w->add_i32(v);
    w->end();
}
void element_string(Binary_Writer *w, std::string_view name, std::string_view v) {
    w->begin(name);
    w->add_string(v);
    w->end();
}

// Joins the name and its kind with the two bytes 0 and 1, as binary FBX stores object names:
// "Cube" and "Geometry" make 4 + 2 + 8 = 14 bytes. The zero byte is part of the string, so it must
// travel with its length and never as a C string.
std::string object_name(const std::string &name, std::string_view kind) {
    std::string s = name;
    s.push_back('\0');
    s.push_back('\1');
    s.append(kind);
    return s;
}

// Leaves the record open so that the caller can add the data array; the caller owes the matching
// end(). "ByVertice" with "Direct" means one value per control point and no index list, which is
// why mesh_consistent insists on equal lengths.
void layer_header(Binary_Writer *w, std::string_view kind, i32 index, i32 version, std::string_view name) {
    w->begin(kind);
    w->add_i32(index);
    element_i32(w, "Version", version);
    element_string(w, "Name", name);
    element_string(w, "MappingInformationType", "ByVertice");
    element_string(w, "ReferenceInformationType", "Direct");
}

// Holds what the Geometry, Model and Connections records of one mesh must agree on: the shared
// name and the two object ids.
struct Written_Mesh {
    std::string name;
    i64 geometry_id, model_id;
};

// Checks what the file would otherwise get wrong: attribute arrays of another length than the
// positions, a partial triangle, an index past the positions.
bool mesh_consistent(Import_Context *ctx, const Mesh_Tail &t, const Vertices_Tail &v, const std::string &name) {
    // The position count is the reference length. An attribute with a count of 0 is absent, not an
    // error, and the export leaves its layer out.
    const u64 n = v.positions.count;
    bool ok = (!v.normals.count || v.normals.count == n) && (!v.colors.count || v.colors.count == n);
    for (const Owned_Array<UV> &uv : v.uvs) ok = ok && (!uv.count || uv.count == n);
    if (!ok) {
        FBX_ERROR(ctx, "Failed to export FBX: %s",
                  core::format("mesh \"%s\" has vertex attributes of another length than its %d positions", name, n));
        return false;
    }
    if (t.indices.count % 3 != 0) {
        FBX_ERROR(ctx, "Failed to export FBX: %s",
                  core::format("mesh \"%s\" has %d indices, not whole triangles", name, t.indices.count));
        return false;
    }
    // Stops at the first bad index. With 8 positions the valid indices are 0 to 7, so an 8 is
    // refused here.
    for (u64 i = 0; i < t.indices.count; ++i)
        if (t.indices.data[i] >= n) {
            FBX_ERROR(ctx, "Failed to export FBX: %s",
                      core::format("mesh \"%s\" has index %d past its %d positions", name, t.indices.data[i], n));
            return false;
        }
    return true;
}

}  // namespace

// Gathers and checks the meshes first, writes the whole file into memory next, and hands it to the
// exporter last. A failure on the way therefore returns false before export_bytes has been given
// anything.
bool write_fbx_meshes(Import_Context *ctx, FBX_Scene *scene) {
    ctx->scene.reset();
    Exporter exporter;
    ctx->stream.format = find_writer_format("FBX");
    ctx->stream.mode = 1;
    exporter.initialize(&ctx->stream, nullptr, -1);
    if (exporter.status.code != 0) {
        FBX_ERROR(ctx, "Failed to initialize FBX exporter: %s", exporter.status.text);
        return false;
    }
    scene_adopt(*scene);

    Binary_Writer w;
    w.begin("FBXHeaderExtension");
    element_i32(&w, "FBXHeaderVersion", 1003);
    element_i32(&w, "FBXVersion", 7400);
    element_string(&w, "Creator", "Fumoraxy");
    w.end();
    element_string(&w, "Creator", "Fumoraxy");
    w.begin("GlobalSettings");
    element_i32(&w, "Version", 1000);
    w.begin("Properties70");
    // An axis is given as an index and a sign: UpAxis 2 with sign 1 makes the third axis, Z, point
    // up.
    property(&w, "UpAxis", "int", "Integer", 2);
    property(&w, "UpAxisSign", "int", "Integer", 1);
    property(&w, "FrontAxis", "int", "Integer", 1);
    property(&w, "FrontAxisSign", "int", "Integer", -1);
    property(&w, "CoordAxis", "int", "Integer", 0);
    property(&w, "CoordAxisSign", "int", "Integer", 1);
    property(&w, "OriginalUpAxis", "int", "Integer", 2);
    property(&w, "OriginalUpAxisSign", "int", "Integer", 1);
    // The control points are not multiplied by this factor. They stay in the scene's own unit, and
    // a reader of the file needs the factor to find their real size.
    property(&w, "UnitScaleFactor", unit_scale_factor(scene->unit));
    property(&w, "OriginalUnitScaleFactor", unit_scale_factor(scene->unit));
    w.end();
    w.end();

    // Objects first into a list, so the definitions can count them.
    std::vector<Written_Mesh> written;
    // Points into the scene, so the scene's arrays must stay in place until the Objects section is
    // written. Entry k belongs to the same mesh as written[k].
    struct Pending {
        const Mesh_Tail *tail;
        const Vertices_Tail *vertices;
        const FBX_Mesh *mesh;
    };
    std::vector<Pending> pending;
    Scene_Tail &st = tail_of(*scene);
    // Ids must be unique in the file and keep clear of 0, the root node, and 1, the document. The
    // first mesh takes 1000000 for its geometry and 1000001 for its model, the second 1000002 and
    // 1000003.
    i64 next_id = 1000000;
    for (u64 m = 0; m < st.models.count; ++m) {
        Model_Tail &mt = tail_of(st.models.data[m]);
        for (u64 i = 0; i < mt.meshes.count; ++i) {
            FBX_Mesh &mesh = mt.meshes.data[i];
            const Mesh_Tail &t = tail_of(mesh);
            // Must come before the dereference below. Meshes without vertices, indices or
            // positions are skipped without an error and take no id.
            if (!mesh.vertices) continue;
            const Vertices_Tail &v = tail_of(*mesh.vertices);
            if (t.indices.count == 0 || v.positions.count == 0) continue;
            std::string name;
            if (!make_unique_name(ctx, 1, std::string_view(t.name.data ? t.name.data : "", t.name.count), &name)) {
                FBX_OUT_OF_MEMORY(ctx);
                return false;
            }
            // The unique name is made first so that the message can tell which mesh is at fault.
            // One inconsistent mesh ends the whole export.
            if (!mesh_consistent(ctx, t, v, name)) return false;
            written.push_back({name, next_id, next_id + 1});
            next_id += 2;
            pending.push_back({&t, &v, &mesh});
        }
    }

    w.begin("Documents");
    element_i32(&w, "Count", 1);
    w.begin("Document");
    w.add_i64(1);
    w.add_string("");
    w.add_string("Scene");
    w.begin("RootNode");
    w.add_i64(0);
    w.end();
    w.end();
    w.end();
    w.begin("References");
    w.end();
    w.begin("Definitions");
    element_i32(&w, "Version", 100);
    // One for GlobalSettings plus a Model and a Geometry for each written mesh, so two meshes give
    // 5.
    element_i32(&w, "Count", i32(1 + 2 * written.size()));
    w.begin("ObjectType");
    w.add_string("GlobalSettings");
    element_i32(&w, "Count", 1);
    w.end();
    for (const char *kind : {"Model", "Geometry"}) {
        w.begin("ObjectType");
        w.add_string(kind);
        element_i32(&w, "Count", i32(written.size()));
        w.end();
    }
    w.end();

    w.begin("Objects");
    std::vector<f64> doubles;
    std::vector<i32> polygons;
    for (usize k = 0; k < pending.size(); ++k) {
        const Mesh_Tail &t = *pending[k].tail;
        const Vertices_Tail &v = *pending[k].vertices;
        const FBX_Transform &T = pending[k].mesh->transform;
        const u64 n = v.positions.count;
        w.begin("Geometry");
        w.add_i64(written[k].geometry_id);
        w.add_string(object_name(written[k].name, "Geometry"));
        w.add_string("Mesh");
        // The buffer is shared by the arrays below and resized before a different width is needed.
        // The normals rely on it still holding 3 * n values from the positions.
        doubles.resize(usize(3 * n));
        for (u64 c = 0; c < n; ++c) {
            const V4 p = transform_point(T, v.positions.data[c]);
            doubles[3 * c] = p[0];
            doubles[3 * c + 1] = p[1];
            doubles[3 * c + 2] = p[2];
        }
        w.begin("Vertices");
        w.add_array(std::span<const f64>(doubles));
        w.end();
        polygons.resize(usize(t.indices.count));
        // The last index of a polygon is stored as its bitwise complement, which marks the end of
        // the polygon: the triangle 0, 1, 2 is written as 0, 1, -3.
        for (u64 i = 0; i < t.indices.count; ++i)
            polygons[i] = i % 3 == 2 ? ~i32(t.indices.data[i]) : i32(t.indices.data[i]);
        w.begin("PolygonVertexIndex");
        w.add_array(std::span<const i32>(polygons));
        w.end();
        element_i32(&w, "GeometryVersion", 124);
        if (v.normals.count) {
            layer_header(&w, "LayerElementNormal", 0, 102, "");
            const V4 q = widen(T.rotation);
            for (u64 c = 0; c < n; ++c) {
                const V4 r = vector_normalize3(quaternion_rotate(q, widen(v.normals.data[c])));
                doubles[3 * c] = r[0];
                doubles[3 * c + 1] = r[1];
                doubles[3 * c + 2] = r[2];
            }
            w.begin("Normals");
            w.add_array(std::span<const f64>(doubles.data(), usize(3 * n)));
            w.end();
            w.end();
        }
        if (v.colors.count) {
            layer_header(&w, "LayerElementColor", 0, 101, "");
            doubles.resize(usize(4 * n));
            for (u64 c = 0; c < n; ++c)
                for (usize x = 0; x < 4; ++x) doubles[4 * c + x] = v.colors.data[c].v[x];
            w.begin("Colors");
            w.add_array(std::span<const f64>(doubles.data(), usize(4 * n)));
            w.end();
            w.end();
        }
        i32 uv_layers = 0;
        for (usize j = 0; j < 4; ++j) {
            if (!v.uvs[j].count) continue;
            // The name follows the slot while the layer index counts only the filled slots. With
            // slots 0 and 2 filled, the layers are "uv" with index 0 and "uv2" with index 1.
            layer_header(&w, "LayerElementUV", uv_layers, 101, j == 0 ? std::string("uv") : core::format("uv%d", j));
            doubles.resize(usize(2 * n));
            for (u64 c = 0; c < n; ++c) {
                doubles[2 * c] = v.uvs[j].data[c][0];
                doubles[2 * c + 1] = v.uvs[j].data[c][1];
            }
            w.begin("UV");
            w.add_array(std::span<const f64>(doubles.data(), usize(2 * n)));
            w.end();
            w.end();
            ++uv_layers;
        }
        // Layers: the normals, colours and first UV set in layer 0, each further UV set in a layer of its own.
        const i32 layer_count = std::max(1, uv_layers);
        // At least one layer is written even without UV sets, since normals and colours are
        // reachable only through an entry in layer 0.
        for (i32 layer = 0; layer < layer_count; ++layer) {
            w.begin("Layer");
            w.add_i32(layer);
            element_i32(&w, "Version", 100);
            auto entry = [&](std::string_view type, i32 typed) {
                w.begin("LayerElement");
                element_string(&w, "Type", type);
                element_i32(&w, "TypedIndex", typed);
                w.end();
            };
            if (layer == 0 && v.normals.count) entry("LayerElementNormal", 0);
            if (layer == 0 && v.colors.count) entry("LayerElementColor", 0);
            if (layer < uv_layers) entry("LayerElementUV", layer);
            w.end();
        }
        w.end();

        w.begin("Model");
        w.add_i64(written[k].model_id);
        w.add_string(object_name(written[k].name, "Model"));
        w.add_string("Mesh");
        element_i32(&w, "Version", 232);
        // Left empty on purpose: the transform is already in the control points, and repeating it
        // on the node would apply it twice.
        w.begin("Properties70");
        w.end();
        w.begin("Shading");
        w.add_bool(true);
        w.end();
        element_string(&w, "Culling", "CullingOff");
        w.end();
    }
    w.end();

    w.begin("Connections");
    // Each connection names the child first and its parent second: the model hangs under the root,
    // id 0, and the geometry under its model.
    for (const Written_Mesh &m : written) {
        w.begin("C");
        w.add_string("OO");
        w.add_i64(m.model_id);
        w.add_i64(0);
        w.end();
        w.begin("C");
        w.add_string("OO");
        w.add_i64(m.geometry_id);
        w.add_i64(m.model_id);
        w.end();
    }
    w.end();
    w.begin("Takes");
    element_string(&w, "Current", "");
    w.end();

    // finish() has to run before ok() is asked, as it closes the open records and may itself
    // record an error.
    const std::vector<u8> file = w.finish();
    // A writer error skips export_bytes, so an incomplete file is not handed on, and the message
    // below then takes the writer's words instead of the exporter's.
    if (!w.ok() || !exporter.export_bytes(file)) {
        FBX_ERROR(ctx, "Failed to export FBX: %s", w.ok() ? exporter.status.text : std::string(w.error()));
        return false;
    }
    return true;
}

}  // namespace context
