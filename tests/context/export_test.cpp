// Export of the caller's meshes: baked control points and normals, the declared unit and axes,
// names, UV layers, meshes left out, inconsistent meshes refused; the files read back through
// our own import and through Blender's importer.
#include "bridge_fixture.h"

#include "context/fbx_document.h"
#include "support/fbx_scene_builder.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <filesystem>

namespace context_test {
namespace {

using fumo_test::Scene_Publisher;
using fumo_test::Test_Mesh;
using fumo_test::Test_Scene;

// A rotation about the axis (ax, ay, az), which must be of unit length as it is not normalised
// here, with one scale for all three axes and a translation `t`.
kam::FBX_Transform turn(float ax, float ay, float az, float degrees, float scale = 1, std::array<float, 3> t = {}) {
    // A quaternion holds half the angle, in radians: degrees * pi / 360. For 90 degrees h is
    // 0.7854, so its sine and cosine are both 0.7071.
    const float h = degrees * 3.14159265f / 360.0f;
    kam::FBX_Transform r;
    r.rotation.v = {ax * std::sin(h), ay * std::sin(h), az * std::sin(h), std::cos(h)};
    r.scale.v = {scale, scale, scale, 1};
    r.translation.v = {t[0], t[1], t[2], 1};
    return r;
}

// One corner at distance 1 on each axis, so the first corner (1, 0, 0) makes a baked transform
// easy to work out by hand. Lists added later need three entries to agree with the positions.
Test_Mesh triangle(std::string name) {
    Test_Mesh m;
    m.name = std::move(name);
    m.vertices.positions = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}};
    m.indices = {0, 1, 2};
    return m;
}

// `doc` is filled only when `ok` is true. The element pointers the helpers return point into it,
// so it must outlive them.
struct Exported {
    Memory_Stream stream;
    Log_Capture log;
    bool ok = false;
    context::Document doc;
};

// A refused export is not a test failure here: the caller judges `ok` and the log. The result goes
// through a pointer because ASSERT_TRUE needs a function that returns void.
void export_scene(const Test_Scene &scene, Exported *out) {
    Scene_Publisher publisher;
    kam::FBX_Scene published = publisher.publish(scene);
    out->ok = fbx_shim_export(Log_Capture::table(), &out->log, Memory_Stream::table(), &out->stream, &published, 0);
    std::string reason;
    if (out->ok) { ASSERT_TRUE(context::read_document(out->stream.bytes, &out->doc, &reason)) << reason; }
}

// The Properties70 value of a GlobalSettings property.
double global_setting(const context::Document &doc, std::string_view name) {
    // The document must have GlobalSettings with Properties70; neither lookup is checked.
    const context::Element *props = doc.child(*doc.child("GlobalSettings"), "Properties70");
    for (std::uint32_t c : props->children) {
        const context::Element &p = doc.elements[c];
        // A property record is its name, type, label and flags, then the value, hence property 4.
        if (p.properties[0].bytes == name) return p.properties[4].number;
    }
    return -1;
}

// Keeps the order of the file, so that geometry[k] is the k-th mesh written. The pointers hold as
// long as `doc.elements` is unchanged.
std::vector<const context::Element *> objects_named(const context::Document &doc, std::string_view kind) {
    std::vector<const context::Element *> out;
    for (std::uint32_t c : doc.child("Objects")->children)
        if (doc.elements[c].name == kind) out.push_back(&doc.elements[c]);
    return out;
}

TEST(FbxExportTest, UnitsAndAxesAreDeclared) {
    // The factor is centimetres per unit: 100 for a metre, 2.54 for an inch. The values 9 and -1
    // name no unit of the list and are expected to give the same 100 as unit 0.
    const struct {
        int unit;
        double factor;
    } cases[] = {{0, 100}, {1, 0.1}, {2, 1}, {3, 100000}, {4, 2.54}, {5, 30.48}, {9, 100}, {-1, 100}};
    for (const auto &c : cases) {
        Test_Scene scene;
        scene.unit = kam::FBX_Unit(c.unit);
        Exported e;
        export_scene(scene, &e);
        ASSERT_TRUE(e.ok) << e.log.dump();
        EXPECT_EQ(global_setting(e.doc, "UnitScaleFactor"), c.factor) << c.unit;
        // Axes are numbered 0 for X, 1 for Y and 2 for Z: Z is up and the front is along Y with a
        // negative sign.
        EXPECT_EQ(global_setting(e.doc, "UpAxis"), 2);
        EXPECT_EQ(global_setting(e.doc, "FrontAxis"), 1);
        EXPECT_EQ(global_setting(e.doc, "FrontAxisSign"), -1);
        EXPECT_EQ(global_setting(e.doc, "CoordAxisSign"), 1);
        EXPECT_TRUE(objects_named(e.doc, "Model").empty());  // no models: only the root
    }
}

TEST(FbxExportTest, TransformsAreBakedAndNamesMadeUnique) {
    Test_Scene scene;
    scene.models.emplace_back();
    std::vector<Test_Mesh> &meshes = scene.models[0].meshes;
    meshes.push_back(triangle("rock"));
    // Scale comes first, then rotation, then translation: (1, 0, 0) becomes (2, 0, 0), then (0, 2,
    // 0), then (1, 2, 0). Translating first would give (0, 4, 0).
    meshes[0].global_transform = turn(0, 0, 1, 90, 2, {1, 0, 0});  // (1, 0, 0) -> (1, 2, 0)
    meshes.push_back(triangle("rock"));
    meshes[1].global_transform = turn(1, 0, 0, 90);
    // The length of 2 is deliberate: the expected (0, -1, 0) shows that a normal is brought back
    // to unit length as well as turned.
    meshes[1].vertices.normals = {{0, 0, 2, 0}, {0, 0, 2, 0}, {0, 0, 2, 0}};  // -> (0, -1, 0)
    // A number in parentheses in the caller's own name is written in brackets, which keeps it
    // apart from the " (1)" added to a repeated name.
    meshes.push_back(triangle("rock (2)"));
    meshes.push_back(triangle(""));
    Test_Mesh no_indices = triangle("gone");
    // A mesh without indices is left out, not refused, so the meshes after it move up: "uvs" is
    // the sixth given and geometry[4] in the file.
    no_indices.indices.clear();
    meshes.push_back(no_indices);
    Test_Mesh four = triangle("uvs");
    for (auto &set : four.vertices.uvs) set = {{0, 0}, {1, 0}, {0, 1}};
    meshes.push_back(four);
    Exported e;
    export_scene(scene, &e);
    ASSERT_TRUE(e.ok) << e.log.dump();
    std::vector<std::string> names;
    for (const context::Element *m : objects_named(e.doc, "Model")) {
        const std::string_view raw = m->properties[1].bytes;
        // The stored name is followed by a zero byte and the object's class; only the part before
        // the zero is the name.
        names.emplace_back(raw.substr(0, raw.find('\0')));
    }
    EXPECT_EQ(names, (std::vector<std::string>{"rock", "rock (1)", "rock [2]", "Unnamed", "uvs"}));
    const std::vector<const context::Element *> geometry = objects_named(e.doc, "Geometry");
    std::vector<double> v, n;
    // Vertices is one flat list of coordinates, so the first three values are the first control
    // point.
    ASSERT_TRUE(context::array_values(e.doc.child(*geometry[0], "Vertices")->properties[0], &v));
    EXPECT_NEAR(v[0], 1, 1e-6);
    EXPECT_NEAR(v[1], 2, 1e-6);
    EXPECT_NEAR(v[2], 0, 1e-6);
    const context::Element *normals = e.doc.child(*geometry[1], "LayerElementNormal");
    ASSERT_NE(normals, nullptr);
    // The mesh's three normals are equal, so the first three values do not depend on which corner
    // is written first.
    ASSERT_TRUE(context::array_values(e.doc.child(*normals, "Normals")->properties[0], &n));
    EXPECT_NEAR(n[0], 0, 1e-6);
    EXPECT_NEAR(n[1], -1, 1e-6);
    EXPECT_NEAR(n[2], 0, 1e-6);
    std::vector<std::string> uv_names;
    int layers = 0;
    for (std::uint32_t c : geometry[4]->children) {
        const context::Element &el = e.doc.elements[c];
        if (el.name == "LayerElementUV") uv_names.emplace_back(e.doc.child(el, "Name")->properties[0].bytes);
        // Matches the exact name, so the LayerElement records are not counted. Four UV sets need
        // four layers, as a layer refers to one UV element at most.
        layers += el.name == "Layer";
    }
    EXPECT_EQ(uv_names, (std::vector<std::string>{"uv", "uv1", "uv2", "uv3"}));
    EXPECT_EQ(layers, 4);
}

TEST(FbxExportTest, InconsistentMeshesAreRefused) {
    struct Case {
        const char *what;
        // Breaks one rule of an otherwise valid triangle, so the message can come from that rule
        // alone. The index case uses 3, the first value past positions 0 to 2.
        void (*edit)(Test_Mesh *);
        const char *message;
    } cases[] = {
        {"short normals", [](Test_Mesh *m) { m->vertices.normals = {{0, 0, 1, 0}}; },
         "Failed to export FBX: mesh \"m\" has vertex attributes of another length than its 3 positions"},
        {"partial triangle", [](Test_Mesh *m) { m->indices.push_back(0); },
         "Failed to export FBX: mesh \"m\" has 4 indices, not whole triangles"},
        {"index past the positions", [](Test_Mesh *m) { m->indices[2] = 3; },
         "Failed to export FBX: mesh \"m\" has index 3 past its 3 positions"},
    };
    for (const Case &c : cases) {
        Test_Scene scene;
        scene.models.emplace_back();
        scene.models[0].meshes.push_back(triangle("m"));
        c.edit(&scene.models[0].meshes[0]);
        Exported e;
        export_scene(scene, &e);
        EXPECT_FALSE(e.ok) << c.what;
        EXPECT_TRUE(e.log.has(0, c.message)) << c.what << "\n" << e.log.dump();
        // The check comes before the first write: a refused scene leaves the caller's stream
        // untouched, not half written.
        EXPECT_EQ(e.stream.writes, 0) << c.what;
    }
}

TEST(FbxExportTest, ARefusedWriteFailsTheExport) {
    Test_Scene scene;
    scene.models.emplace_back();
    scene.models[0].meshes.push_back(triangle("m"));
    Scene_Publisher publisher;
    kam::FBX_Scene published = publisher.publish(scene);
    // Reading and size still work on the Memory_Stream passed as the user pointer; only the write
    // differs, reporting 0 bytes taken.
    const FBX_Stream_Table full_disk{Memory_Stream::read_at,
                                     [](void *, const void *, std::uint64_t, std::uint64_t) -> std::uint64_t { return 0; },
                                     Memory_Stream::size};
    Memory_Stream stream;
    Log_Capture log;
    EXPECT_FALSE(fbx_shim_export(Log_Capture::table(), &log, &full_disk, &stream, &published, 0));
    EXPECT_TRUE(log.has(0, "Failed to export FBX: The stream refused the write")) << log.dump();
    EXPECT_EQ(log.lines.back().procedure, "write_fbx_meshes");
}

// A scene of two meshes read from a fixture, exported, and read back.
struct Round_Trip {
    Imported source;
    // Only the stream, log and `ok` are filled by round_trip; `doc` stays empty, as the bytes are
    // read back by an importer instead.
    Exported file;
};

void round_trip(Round_Trip *r) {
    import_fixture(&r->source, "instanced.fbx", kam::FBX_IMPORT_MESHES | kam::FBX_IMPORT_NORMALS | kam::FBX_IMPORT_UVS);
    ASSERT_NE(r->source.scene, nullptr);
    // The imported scene is handed to the export as it is, without a Scene_Publisher, so it also
    // shows that the import's own records are valid export input.
    r->file.ok = fbx_shim_export(Log_Capture::table(), &r->file.log, Memory_Stream::table(), &r->file.stream,
                                 r->source.scene, 0);
    ASSERT_TRUE(r->file.ok) << r->file.log.dump();
}

// World position of vertex k of an imported mesh.
std::array<double, 3> world(const kam::FBX_Mesh &m, std::uint64_t k) {
    // The quaternion is stored x, y, z, w and must be of unit length for the short rotation
    // formula below.
    const auto &q = m.transform.rotation.v, &s = m.transform.scale.v, &t = m.transform.translation.v;
    const auto &p = m.vertices->positions.data[k].v;
    const double v[3] = {s[0] * p[0], s[1] * p[1], s[2] * p[2]};
    const double c1[3] = {q[1] * v[2] - q[2] * v[1], q[2] * v[0] - q[0] * v[2], q[0] * v[1] - q[1] * v[0]};
    // With t = 2 (q x v), the turned vector is v + w t + q x t. For 90 degrees about z and v = (2,
    // 0, 0), t is (0, 2.828, 0) and q x t is (-2, 0, 0), which gives (0, 2, 0).
    const double tt[3] = {2 * c1[0], 2 * c1[1], 2 * c1[2]};
    const double c2[3] = {q[1] * tt[2] - q[2] * tt[1], q[2] * tt[0] - q[0] * tt[2], q[0] * tt[1] - q[1] * tt[0]};
    return {v[0] + q[3] * tt[0] + c2[0] + t[0], v[1] + q[3] * tt[1] + c2[1] + t[1], v[2] + q[3] * tt[2] + c2[2] + t[2]};
}

TEST(FbxExportTest, WrittenFilesReadBackThroughOurImport) {
    Round_Trip r;
    round_trip(&r);
    Imported back;
    import_bytes(&back, r.file.stream.bytes, kam::FBX_IMPORT_MESHES | kam::FBX_IMPORT_NORMALS | kam::FBX_IMPORT_UVS);
    ASSERT_NE(back.scene, nullptr) << back.log.dump();
    const kam::FBX_Model &a = r.source.scene->models.data[0], &b = back.scene->models.data[0];
    ASSERT_EQ(b.meshes.count, a.meshes.count);
    for (std::uint64_t m = 0; m < a.meshes.count; ++m) {
        const kam::FBX_Mesh &ma = a.meshes.data[m], &mb = b.meshes.data[m];
        EXPECT_EQ(kam::string_of(mb.name), kam::string_of(ma.name));
        ASSERT_EQ(mb.vertices->positions.count, ma.vertices->positions.count);
        ASSERT_EQ(mb.indices.count, ma.indices.count);
        for (std::uint64_t k = 0; k < ma.vertices->positions.count; ++k) {
            // World positions are compared, not stored ones, because the export bakes each
            // transform into the points. Pairing by k also requires the vertices to come back in
            // the same order.
            const auto pa = world(ma, k), pb = world(mb, k);
            for (int x = 0; x < 3; ++x) EXPECT_NEAR(pb[x], pa[x], 1e-5);
        }
    }
}

TEST(FbxExportTest, BlendersImporterReadsTheWrittenFile) {
    Round_Trip r;
    round_trip(&r);
    // The process id keeps test processes that run at the same time out of each other's directory.
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("fbx_export_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::filesystem::path file = dir / "written.fbx";
    {
        // The inner scope closes the stream, so all bytes are flushed to the file before Blender
        // opens it.
        std::ofstream out(file, std::ios::binary);
        out.write(reinterpret_cast<const char *>(r.file.stream.bytes.data()), std::streamsize(r.file.stream.bytes.size()));
    }
    // Blender leaves the arguments after "--" to the script. Its error output is merged in, so a
    // failed run shows its reason in the assertion below.
    const std::string command = "blender -b --factory-startup --python '" FBX_FIXTURE_DIR "/check_export.py' -- '" +
                                file.string() + "' 2>&1";
    FILE *pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof(buffer), pipe)) output.append(buffer, n);
    pclose(pipe);
    // Removed before the output is judged, so a failed assertion leaves no files behind.
    std::filesystem::remove_all(dir);
    const std::size_t at = output.find("MESHES ");
    ASSERT_NE(at, std::string::npos) << output;
    // The script's result is JSON on the rest of the "MESHES " line; the marker is 7 characters.
    // With the marker at 10 and the line's end at 50, the 33 characters from 17 are parsed.
    const nlohmann::json meshes = nlohmann::json::parse(output.substr(at + 7, output.find('\n', at) - at - 7));
    const kam::FBX_Model &source = r.source.scene->models.data[0];
    ASSERT_EQ(meshes.size(), source.meshes.count);
    for (std::uint64_t m = 0; m < source.meshes.count; ++m) {
        const kam::FBX_Mesh &ms = source.meshes.data[m];
        // Meshes are paired by position, so the script must list them in the source's order.
        const nlohmann::json &j = meshes[m];
        EXPECT_EQ(j["name"], std::string(kam::string_of(ms.name)));
        EXPECT_EQ(j["vertices"], ms.vertices->positions.count);
        EXPECT_EQ(j["triangles"], ms.indices.count / 3);
        EXPECT_EQ(j["uv_layers"][0], "uv");
        // Metres and Z up, as the file declares: Blender's world positions are the source's.
        for (std::uint64_t k = 0; k < ms.vertices->positions.count; ++k) {
            const auto p = world(ms, k);
            for (int x = 0; x < 3; ++x) EXPECT_NEAR(double(j["positions"][k][x]), p[x], 1e-5) << m << " " << k;
        }
    }
}

}  // namespace
}  // namespace context_test
