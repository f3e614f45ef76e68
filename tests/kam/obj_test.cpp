// OBJ: the reader's subset and refusals as text dumps of the scene, a file exported by Blender,
// the writer's golden lines, files written here as assimp reads them, and write -> read.
#include "kam_test.h"
#include "support/fbx_scene_builder.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>

namespace {

using kam_test::u32;
using kam_test::u64;
using kam_test::u8;
using core::f32;
using core::usize;

// Copies just the characters, with no terminating zero, so the reader has to find the end of the
// text from its length.
std::vector<u8> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

// %g keeps six significant digits and drops trailing zeros, so 1 prints as "1" and 1/3 as
// "0.333333". The dumps therefore compare values to six digits, not bit for bit.
std::string num(f32 v) {
    char b[32];
    std::snprintf(b, sizeof b, "%g", double(v));
    return b;
}

// One line per mesh: name, label, then each vertex as p(...) n(...) c(...) t(...), then the
// triangles.
std::string dump(const kam::FBX_Scene *scene) {
    std::string out;
    for (const kam::FBX_Model &model : kam::span_of(scene->models)) {
        for (const kam::FBX_Mesh &mesh : kam::span_of(model.meshes)) {
            out += std::string(kam::string_of(mesh.name)) + " (" + std::string(kam::string_of(mesh.label)) + "):";
            const kam::FBX_Vertices &v = *mesh.vertices;
            // Indexes normals, colours and the first texture channel with the position's index, so
            // it suits just scenes where these arrays are as long as the positions. The reader
            // fills them with defaults when the file has none.
            for (u64 i = 0; i < v.positions.count; i++) {
                auto four = [&](const char *tag, const kam::FBX_Vector &x) {
                    out += std::string(" ") + tag + "(" + num(x.v[0]) + "," + num(x.v[1]) + "," + num(x.v[2]) + "," +
                           num(x.v[3]) + ")";
                };
                out += " |";
                four("p", v.positions.data[i]);
                four("n", v.normals.data[i]);
                four("c", v.colors.data[i]);
                out += " t(" + num(v.uvs[0].data[i][0]) + "," + num(v.uvs[0].data[i][1]) + ")";
            }
            out += " | tri";
            for (u32 index : kam::span_of(mesh.indices)) out += " " + std::to_string(index);
            out += "\n";
        }
    }
    return out;
}

// Only names, vertex counts and triangles, for the larger cases.
std::string outline(const kam::FBX_Scene *scene) {
    // A mesh of one triangle gives "Unnamed v3 tri 0 1 2". The count after v is of distinct
    // vertices and not of corners, so it shows whether repeated corners were joined.
    std::string out;
    for (const kam::FBX_Model &model : kam::span_of(scene->models)) {
        for (const kam::FBX_Mesh &mesh : kam::span_of(model.meshes)) {
            out += std::string(kam::string_of(mesh.name)) + " v" + std::to_string(mesh.vertices->positions.count) +
                   " tri";
            for (u32 index : kam::span_of(mesh.indices)) out += " " + std::to_string(index);
            out += "\n";
        }
    }
    return out;
}

class Obj : public kam_test::Kam_Test {
  protected:
    // The reader on the text; the scene (or nullptr) lives until the next call.
    const kam::FBX_Scene *parse(std::string_view text) {
        void *model = nullptr;
        // Going round the registry lets texts of a few bytes reach the reader. A refusal shows up
        // as nullptr, without a status.
        if (!read_direct(kam::obj_read, kam::obj_free, bytes_of(text), 0, &model)) return nullptr;
        return static_cast<const kam::FBX_Scene *>(model);
    }
};

// File indices and mesh indices are two numberings. Positions count from 1 through the whole file,
// vertices from 0 in each mesh, in the order their corners first appear. In the two-object case B
// adds position 4; its "f 1 3 4" makes vertices 0 1 2, and "f 4 3 1" finds them again as 2 1 0.
TEST_F(Obj, ReaderCases) {
    // Three positions, so a "v" line placed after it becomes position 4.
    const std::string tri = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
    struct Case {
        const char *what;
        std::string text;
        std::string outline;  // empty: the read fails
    };
    // A polygon is cut as a fan from its first corner: 1 2 3 4 gives 0 1 2 and 0 2 3. A corner is
    // the same vertex only if its normal matches too, so 1//2 after 1//1 becomes vertex 3, while
    // 2//1 and 3//1 are found again as 1 and 2. A nameless group is numbered by the meshes before
    // it: Unnamed.0 at the start, Unnamed.1 after one mesh. With three positions -3 is the first
    // of them, and -4 is refused.
    const Case cases[] = {
        {"no name line", tri + "f 1 2 3\n", "Unnamed v3 tri 0 1 2\n"},
        {"two objects, numbered from 0 each", "o A\n" + tri + "f 1 2 3\no B\nv 0 0 1\nf 1 3 4\nf 4 3 1\n",
         "A v3 tri 0 1 2\nB v3 tri 0 1 2 2 1 0\n"},
        {"a group without a name first", "g\n" + tri + "f 1 2 3\n", "Unnamed.0 v3 tri 0 1 2\n"},
        {"a nameless group after a mesh", tri + "f 1 2 3\ng  \nf 3 2 1\n", "Unnamed v3 tri 0 1 2\nUnnamed.1 v3 tri 0 1 2\n"},
        {"name lines in a row: no empty mesh, the last name wins", "o A\ng B\n" + tri + "f 1 2 3\n", "B v3 tri 0 1 2\n"},
        {"a quad is a fan; a repeated corner is one vertex", tri + "v 1 1 0\nf 1 2 3 4\nf 1 2 3\n",
         "Unnamed v4 tri 0 1 2 0 2 3 0 1 2\n"},
        {"a pentagon", tri + "v 1 1 0\nv 2 2 0\nf 1 2 3 4 5\n", "Unnamed v5 tri 0 1 2 0 2 3 0 3 4\n"},
        {"negative indices count from the end", tri + "f -3 -2 -1\n", "Unnamed v3 tri 0 1 2\n"},
        {"two corners add no triangle", tri + "f 1 2\nf 1 2 3\n", "Unnamed v3 tri 0 1 2\n"},
        {"\\r\\n line ends, tabs, comments and other statements",
         "# c\r\nmtllib x.mtl\r\nv\t0 0 0\r\n\tv 0 0 0\r\nv 1 0 0\r\nv 0 1 0\r\nusemtl m\r\ns off\r\nl 1 2\r\nf 1 2 3\r\n",
         "Unnamed v3 tri 0 1 2\n"},
        {"a corner of a different normal is a new vertex",
         tri + "vn 0 0 1\nvn 0 0 -1\nf 1//1 2//1 3//1\nf 1//2 2//1 3//1\n", "Unnamed v4 tri 0 1 2 3 1 2\n"},
        {"\"v\" alone", "v\n" + tri + "f 1 2 3\n", ""},
        {"a normal line without numbers", tri + "vn\nf 1 2 3\n", ""},
        {"a texture line that is not numbers", tri + "vt a b\nf 1 2 3\n", ""},
        {"seven numbers", "v 1 2 3 4 5 6 7\n" + tri + "f 2 3 4\n", ""},
        {"no face", tri, ""},
        {"an index beyond the positions read so far", tri + "f 1 2 4\nv 1 1 1\n", ""},
        {"index 0", tri + "f 0 1 2\n", ""},
        {"a negative index before the first", tri + "f -4 1 2\n", ""},
        {"a texture index out of range", tri + "vt 0 0\nf 1/2 2/1 3/1\n", ""},
        {"a corner that is not a number", tri + "f 1 2 3 x\n", ""},
        {"a corner with trailing text", tri + "f 1 2 3a\n", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const kam::FBX_Scene *scene = parse(c.text);
        // For a refused text there is no scene to look at, so the case ends here.
        if (c.outline.empty()) {
            EXPECT_EQ(scene, nullptr);
            continue;
        }
        ASSERT_NE(scene, nullptr);
        // Objects and groups become meshes of one model, not models of their own.
        ASSERT_EQ(scene->models.count, 1u);
        EXPECT_EQ(outline(scene), c.outline);
    }
}

// One position with more vertices (texture coordinates) than its chain keeps: repeats still
// find their vertex.
TEST_F(Obj, ManyVerticesOfOnePosition) {
    std::string text = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
    // Gives the k-th coordinate line, counted from 0, the value u = k, so a vertex can be
    // recognised later by its u.
    for (int k = 0; k < 80; k++) text += "vt " + std::to_string(k) + " 0\n";
    for (int pass = 0; pass < 2; pass++) {
        // Face indices count from 1, so "1/1" has u = 0 and "1/80" has u = 79. The second pass
        // repeats the same 80 faces and should add no vertex.
        for (int k = 1; k <= 80; k++) text += "f 1/" + std::to_string(k) + " 2/1 3/1\n";
    }
    const kam::FBX_Scene *scene = parse(text);
    ASSERT_NE(scene, nullptr);
    const kam::FBX_Mesh &mesh = scene->models.data[0].meshes.data[0];
    // Position 1 with 80 different texture coordinates gives 80 vertices, and the corners 2/1 and
    // 3/1 add one each.
    EXPECT_EQ(mesh.vertices->positions.count, 82u);
    // Two passes of 80 triangles with three corners each.
    ASSERT_EQ(mesh.indices.count, 480u);
    // The second pass begins at index 240, and each of its corners has to resolve to the vertex
    // the first pass made.
    for (usize i = 0; i < 240; i++) EXPECT_EQ(mesh.indices.data[i], mesh.indices.data[i + 240]) << i;
    // Equal indices alone would not show that a vertex carries the right data. The first corner of
    // triangle t used coordinate t + 1, whose u is t.
    for (usize t = 0; t < 80; t++) EXPECT_EQ(mesh.vertices->uvs[0].data[mesh.indices.data[t * 3]][0], f32(t));
}

// Many groups after many positions: every mesh numbers its own vertices from 0 (the corners of
// the group before it, repeated, are new vertices of this one), and each mesh's end costs its own
// vertices, not all the positions read before it: 200,000 one-face groups after 200,000
// positions read in seconds (a map sized for every position at each mesh took many minutes).
TEST_F(Obj, ManyGroupsAfterManyPositions) {
    constexpr int POSITIONS = 200000, GROUPS = 200000;
    std::string text;
    for (int i = 0; i < POSITIONS; i++) text += "v " + std::to_string(i % 7) + " 0 0\n";
    // Neighbouring groups share the corners 1 and 2, so a vertex map not cleared between meshes
    // would hand out indices of the mesh before. The -1 is resolved against all the positions read
    // so far and not those of the group, which has none.
    for (int g = 0; g < GROUPS; g++) text += g % 2 ? "g\nf 3 2 1\n" : "g\nf -1 1 2\n";
    // The clock starts after the text is built, so it measures the read alone.
    const auto begun = std::chrono::steady_clock::now();
    const kam::FBX_Scene *scene = parse(text);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
    ASSERT_NE(scene, nullptr);
    EXPECT_LT(seconds, 60.0) << "the read is quadratic in its groups and positions";
    const auto meshes = kam::span_of(scene->models.data[0].meshes);
    ASSERT_EQ(meshes.size(), usize(GROUPS));
    // ASSERT stops at the first bad mesh, and the streamed m names it. EXPECT could print a
    // message for each of the 200,000.
    for (usize m = 0; m < meshes.size(); m++) {
        ASSERT_EQ(meshes[m].vertices->positions.count, 3u) << m;
        ASSERT_EQ(meshes[m].indices.count, 3u) << m;
        // The three corners of each face differ, so they are numbered 0 1 2 in the order the face
        // names them, even for "f 3 2 1".
        for (u32 k = 0; k < 3; k++) ASSERT_EQ(meshes[m].indices.data[k], k) << m;
        // "f -1 1 2" starts at the last position (x = (POSITIONS - 1) % 7), "f 3 2 1" at x = 2.
        ASSERT_EQ(meshes[m].vertices->positions.data[0].v[0], m % 2 ? 2.0f : f32((POSITIONS - 1) % 7)) << m;
    }
}

// The fourth component shows where a value came from: a normal read from the file has w = 1, a
// computed one w = 0. Positions get w = 1. A vertex without a colour gets opaque black, and one
// without a texture coordinate (0,0).
TEST_F(Obj, AttributesOfEachVertex) {
    struct Case {
        const char *what;
        std::string text;
        std::string dump;
    };
    // Six numbers on a "v" line are a position and a colour, and the third number of "vt" is
    // dropped, so the 9 appears nowhere. The number forms cover a leading plus, a missing leading
    // zero, an exponent (+1.5e1 is 15), and infinity and nan in mixed case.
    const Case cases[] = {
        {"colours, texture coordinates and normals from the file",
         "v 1 2 3 0.5 0.25 1\nv 1 0 0\nv 0 1 0\nvt 0.5 0.75 9\nvn 0 0 1\nf 1/1/1 2/1/1 3/1/1\n",
         "Unnamed (Unnamed): | p(1,2,3,1) n(0,0,1,1) c(0.5,0.25,1,1) t(0.5,0.75) | p(1,0,0,1) n(0,0,1,1) c(0,0,0,1) "
         "t(0.5,0.75) | p(0,1,0,1) n(0,0,1,1) c(0,0,0,1) t(0.5,0.75) | tri 0 1 2\n"},
        // A flat quad of side 2 in the plane z = 1: unit normals along +z on all four corners.
        {"normals computed for a flat quad",
         "v -1 -1 1\nv 1 -1 1\nv 1 1 1\nv -1 1 1\nvt 0 0\nf 1/1 2/1 3/1 4/1\n",
         "Unnamed (Unnamed): | p(-1,-1,1,1) n(0,0,1,0) c(0,0,0,1) t(0,0) | p(1,-1,1,1) n(0,0,1,0) c(0,0,0,1) t(0,0) "
         "| p(1,1,1,1) n(0,0,1,0) c(0,0,0,1) t(0,0) | p(-1,1,1,1) n(0,0,1,0) c(0,0,0,1) t(0,0) | tri 0 1 2 0 2 3\n"},
        {"float spellings", "v +1.5e1 -.5 INF\nv nan 0 Infinity\nv 0 1 -inf\nvn 0 0 1\nf 1//1 2//1 3//1\n",
         "Unnamed (Unnamed): | p(15,-0.5,inf,1) n(0,0,1,1) c(0,0,0,1) t(0,0) | p(nan,0,inf,1) n(0,0,1,1) c(0,0,0,1) "
         "t(0,0) | p(0,1,-inf,1) n(0,0,1,1) c(0,0,0,1) t(0,0) | tri 0 1 2\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const kam::FBX_Scene *scene = parse(c.text);
        ASSERT_NE(scene, nullptr);
        EXPECT_EQ(dump(scene), c.dump);
        const kam::FBX_Mesh &mesh = scene->models.data[0].meshes.data[0];
        // No rotation, stored as the zero quaternion; scale 1.
        EXPECT_EQ(mesh.transform.rotation.v, (std::array<f32, 4>{0, 0, 0, 0}));
        EXPECT_EQ(mesh.transform.scale.v, (std::array<f32, 4>{1, 1, 1, 0}));
    }
}

// The counts assimp reports for the same file (with identical vertices joined) agree.
TEST_F(Obj, FileExportedByBlender) {
    std::vector<u8> text = kam_test::read_native(KAM_TEST_DATA_DIR "/blender_scene.obj");
    // read_native gives no bytes when it cannot read the file. Stopping here keeps a missing test
    // file from looking like a failure of the reader.
    ASSERT_FALSE(text.empty());
    // Copied into the test's folder so that this reader and assimp work on the very same file.
    ASSERT_TRUE(write_file("blender.obj", text));
    void *model = nullptr;
    ASSERT_EQ(read_model(file("blender.obj"), kam::Model_Kind::SCENE, "OBJ", 0, &model), kam::Status::COMPLETED);
    const kam::FBX_Scene *scene = static_cast<const kam::FBX_Scene *>(model);
    std::string got;
    for (const kam::FBX_Mesh &mesh : kam::span_of(scene->models.data[0].meshes)) {
        got += std::string(kam::string_of(mesh.name)) + " " + std::to_string(mesh.vertices->positions.count) + " " +
               std::to_string(mesh.indices.count / 3) + "\n";
    }
    // The cube's 24 vertices are its 6 faces times 4 corners: corners that share a position stay
    // apart when their other attributes differ. Its 12 triangles are two per face.
    EXPECT_EQ(got, "Cube 24 12\nSphere 112 48\nFloor 4 2\n");
    std::string info;
    // The path is in single quotes for the shell. The assimp command has to be installed, as the
    // ASSERT fails the test and does not skip it.
    ASSERT_EQ(kam_test::run("assimp info '" + file("blender.obj") + "'", &info), 0);
    // The bracket holds vertices, bones and faces, in that order.
    EXPECT_NE(info.find("0 (Cube): [24 / 0 / 12 | triangle]"), std::string::npos) << info;
    EXPECT_NE(info.find("1 (Sphere): [112 / 0 / 48 | triangle]"), std::string::npos);
    EXPECT_NE(info.find("2 (Floor): [4 / 0 / 2 | triangle]"), std::string::npos);
}

// --- the writer ---

TEST(Obj_Numbers, ShortestRoundTripWithASignAndNoExponent) {
    // A sign is written on everything but NaN, zero included, and small or large values are
    // spelled out in full. For 1/3 eight digits are the fewest that give the same float back:
    // 0.3333333 would read as a different one.
    const std::pair<f32, const char *> cases[] = {
        {1.5f, "+1.5"},        {0.0f, "+0"},          {-0.0f, "-0"},       {-0.25f, "-0.25"},
        {100.0f, "+100"},      {0.1f, "+0.1"},        {1e-7f, "+0.0000001"}, {3e10f, "+30000000000"},
        {1.0f / 3, "+0.33333334"}, {NAN, "NaN"},       {INFINITY, "+Inf"},  {-INFINITY, "-Inf"},
    };
    for (const auto &[value, text] : cases) {
        std::string out;
        kam::write_float(&out, value);
        EXPECT_EQ(out, text);
        // NaN is unequal even to itself, so the comparison below could not hold for it. As -0
        // equals 0 there, the sign of a zero is checked by the text alone.
        if (std::isfinite(value)) {
            EXPECT_EQ(std::strtof(out.c_str(), nullptr), value) << out;  // reads back the same
        }
    }
}

using fumo_test::Test_Mesh;
using fumo_test::Test_Scene;

// Leaves normals, colours and texture channels empty, so the writer gives bare position corners
// unless a case fills them in. The name "m" does not show up in the expected texts.
Test_Mesh mesh_of(std::vector<std::array<f32, 4>> positions, std::vector<u32> indices) {
    Test_Mesh m;
    m.name = "m";
    m.vertices.positions = std::move(positions);
    m.indices = std::move(indices);
    return m;
}

class Obj_Writer : public Obj {
  protected:
    // Writes the scene with the caller's model handed over; the file's text.
    std::string write(kam::FBX_Scene *scene) {
        // A new name per call, so a test that writes several scenes never reads back the file of
        // an earlier one.
        std::string path = file("w" + std::to_string(n++) + ".obj");
        // Flag 1 lends the scene itself to the writer; without it the write is refused, as
        // CloneTakesTheCallersScene shows. It is an EXPECT because gtest's ASSERT cannot be used
        // in a function that returns a value.
        EXPECT_EQ(write_model(path, "OBJ", scene, 1), kam::Status::COMPLETED);
        // read_file wants a name within the test's folder, so the directories are cut from the
        // full path.
        std::vector<u8> b = read_file(path.substr(path.rfind('/') + 1));
        last_path = path;
        return std::string(b.begin(), b.end());
    }
    fumo_test::Scene_Publisher publisher;
    std::string last_path;
    int n = 0;
};

TEST_F(Obj_Writer, GoldenLines) {
    // A position (x, y, z) is written as x, z, -y, so (1,2,3) becomes "+1 +3 -2". A y of 0 turns
    // into -0, which is why the expected lines are full of "-0".
    const std::vector<std::array<f32, 4>> tri = {{1, 2, 3, 1}, {1, 0, 3, 1}, {0, 0, 0, 1}};
    kam::FBX_Transform zero_rotation{};
    zero_rotation.rotation = {{0, 0, 0, 0}};  // as the OBJ reader stores "no rotation"
    zero_rotation.translation = {{1, 0, 0, 0}};
    zero_rotation.scale = {{2, 2, 2, 0}};
    // Scale and translation keep their defaults. The expected lines show that these leave the
    // points in place.
    kam::FBX_Transform half_turn{};
    half_turn.rotation = {{0, 0, 1, 0}};  // 180 degrees about z
    struct Case {
        const char *what;
        // A function and not a finished scene, so the scene is built only when its case runs.
        std::function<Test_Scene()> make;
        const char *text;
    };
    const Case cases[] = {
        {"positions only: bare corners; y negated into the third number",
         [&] { return Test_Scene{{{{mesh_of(tri, {0, 1, 2})}}}}; },
         "v +1 +3 -2\nv +1 +3 -0\nv +0 +0 -0\nf 1 2 3\n"},
        {"the zero quaternion is no rotation; scale, then translation",
         [&] {
             Test_Mesh m = mesh_of(tri, {0, 1, 2});
             // The scale comes first: (1,2,3) becomes (2,4,6), the translation makes it (3,4,6),
             // and the turn of axes writes "+3 +6 -4". Translating first would give 4 for x.
             m.global_transform = zero_rotation;
             return Test_Scene{{{{m}}}};
         },
         "v +3 +6 -4\nv +3 +6 -0\nv +1 +0 -0\nf 1 2 3\n"},
        {"a half turn turns positions and normals",
         [&] {
             Test_Mesh m = mesh_of({{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}}, {0, 1, 2});
             m.global_transform = half_turn;
             // The first normal has length 2 to show that normals are brought to unit length: it
             // turns to (0,-2,0) and is written as "+0 +0 +1".
             m.vertices.normals = {{0, 2, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
             return Test_Scene{{{{m}}}};
         },
         "v -1 +0 -0\nv +0 +0 +1\nv +0 +1 -0\nvn +0 +0 +1\nvn +0 +0 +1\nvn +0 +1 -0\nf 1//1 2//2 3//3\n"},
        {"three positions, two normals: a zero normal, and the k//k form",
         [&] {
             Test_Mesh m = mesh_of(tri, {0, 1, 2});
             // One normal fewer than there are positions. The file still gets a "vn" line per
             // position, so that corner k can use k//k. The filler is "+0 +0 +0" without a negated
             // zero, while (0,0,3) becomes "+0 +1 -0".
             m.vertices.normals = {{0, 0, 3, 0}, {1, 0, 0, 0}};
             return Test_Scene{{{{m}}}};
         },
         "v +1 +3 -2\nv +1 +3 -0\nv +0 +0 -0\nvn +0 +1 -0\nvn +1 +0 -0\nvn +0 +0 +0\nf 1//1 2//2 3//3\n"},
        {"coordinates in the second channel only; colours, one missing",
         [&] {
             Test_Mesh m = mesh_of(tri, {0, 1, 2});
             // Channel 0 is empty, so the coordinates are taken from channel 1. There are two for
             // three positions, and the third line is filled with zeros. The second component is
             // written as it is, not flipped.
             m.vertices.uvs[1] = {{0.5f, 1}, {0, 0.25f}};
             // The three colour parts follow the position on its "v" line and alpha is left out.
             // The third position has no colour and gets zeros, because a line without them would
             // differ in form from the others.
             m.vertices.colors = {{1, 0.5f, 0, 1}, {0, 0, 1, 1}};
             return Test_Scene{{{{m}}}};
         },
         "v +1 +3 -2 +1 +0.5 +0\nv +1 +3 -0 +0 +0 +1\nv +0 +0 -0 +0 +0 +0\nvt +0.5 +1\nvt +0 +0.25\nvt +0 +0\n"
         "f 1/1 2/2 3/3\n"},
        {"coordinates and normals: k/k/k; an incomplete triangle is left out",
         [&] {
             // Five indices make one triangle and two left over, so a single "f" line is written.
             Test_Mesh m = mesh_of(tri, {0, 1, 2, 2, 1});
             m.vertices.uvs[0] = {{0, 0}, {1, 0}, {0, 1}};
             m.vertices.normals = {{0, 0, 1, 0}, {0, 0, 1, 0}, {0, 0, 1, 0}};
             return Test_Scene{{{{m}}}};
         },
         "v +1 +3 -2\nv +1 +3 -0\nv +0 +0 -0\nvt +0 +0\nvt +1 +0\nvt +0 +1\nvn +0 +1 -0\nvn +0 +1 -0\nvn +0 +1 -0\n"
         "f 1/1/1 2/2/2 3/3/3\n"},
        {"the second mesh's indices start after the first mesh's positions",
         [&] { return Test_Scene{{{{mesh_of(tri, {0, 1, 2}), mesh_of({{0, 0, 0, 1}, {0, 0, 1, 1}, {0, 1, 0, 1}, {5, 5, 5, 1}}, {3, 2, 1})}}}}; },
         "v +1 +3 -2\nv +1 +3 -0\nv +0 +0 -0\nf 1 2 3\nv +0 +0 -0\nv +0 +1 -0\nv +0 +0 -1\nv +5 +5 -5\nf 7 6 5\n"},
        // Coordinate and normal lines count only over the meshes that have them.
        {"a mesh with normals after one without",
         [&] {
             Test_Mesh m = mesh_of({{0, 0, 0, 1}, {1, 0, 0, 1}, {0, 1, 0, 1}}, {0, 1, 2});
             // The first mesh wrote three positions and no normals, so this one starts at position
             // 4 but normal 1, giving "4//1". One common offset for both would point at normals
             // that do not exist.
             m.vertices.normals = std::vector<std::array<f32, 4>>(3, {0, 0, 1, 0});
             return Test_Scene{{{{mesh_of(tri, {0, 1, 2}), m}}}};
         },
         "v +1 +3 -2\nv +1 +3 -0\nv +0 +0 -0\nf 1 2 3\nv +0 +0 -0\nv +1 +0 -0\nv +0 +0 -1\nvn +0 +1 -0\nvn +0 +1 -0\n"
         "vn +0 +1 -0\nf 4//1 5//2 6//3\n"},
        {"no meshes", [&] { return Test_Scene{{{}}}; }, ""},
        {"no models", [&] { return Test_Scene{}; }, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        kam::FBX_Scene scene = publisher.publish(c.make());
        EXPECT_EQ(write(&scene), c.text);
        // The write counts itself as a user of the lent scene and has to give that up, even though
        // the scene is a local of this loop.
        EXPECT_EQ(scene.users, 0u) << "the write's user is gone";
        // assimp reads every non-empty file with the triangles written (in one mesh: no object lines).
        std::string_view text = c.text;
        // A scene without meshes gives an empty file, which holds nothing for assimp to import.
        if (text.empty()) continue;
        usize faces = 0;
        // The first search needs no line break before the "f", so a face on the very first line
        // would count too. The later ones look for "\nf " from one character on, so a match is not
        // found twice.
        for (usize at = text.find("f "); at != std::string_view::npos; at = text.find("\nf ", at + 1)) faces++;
        std::string info;
        ASSERT_EQ(kam_test::run("assimp info '" + last_path + "'", &info), 0);
        EXPECT_NE(info.find("Meshes:             1\n"), std::string::npos) << info;
        EXPECT_NE(info.find("Faces:              " + std::to_string(faces) + "\n"), std::string::npos) << info;
    }
}

TEST_F(Obj_Writer, CloneTakesTheCallersScene) {
    kam::FBX_Scene scene = publisher.publish(Test_Scene{{{{mesh_of({{0, 0, 0, 1}, {1, 0, 0, 1}, {0, 1, 0, 1}}, {0, 1, 2})}}}});
    // Flags 0 asks the writer to work on a copy of the scene. It offers none, so the write is
    // refused.
    EXPECT_EQ(write_model(file("copy.obj"), "OBJ", &scene, 0), kam::Status::UNSUPPORTED);
    // The clone with flag 1 is the same pointer with one more user, not new memory. The caller has
    // to keep the scene alive and unchanged until the write has let go of it.
    EXPECT_EQ(kam::obj_clone(&ctx, &scene, 1), &scene);
    EXPECT_EQ(scene.users, 1u);
    // Gives back the user taken by obj_clone. The scene is a local here, so the call must not free
    // it.
    kam::obj_writer_free(&ctx, &scene);
    EXPECT_EQ(scene.users, 0u);
}

// Written files as assimp reads them, and as this reader reads them back (turned).
TEST_F(Obj_Writer, ReadBackByAssimpAndHere) {
    // The two meshes differ on purpose: this one has neither normals nor texture coordinates, the
    // next has both. The file thus mixes "f 1 2 3" with k/k/k corners whose coordinate and normal
    // numbers start at 1.
    Test_Mesh a = mesh_of({{0, 0, 0, 1}, {1, 0, 0, 1}, {0, 1, 0, 1}}, {0, 1, 2});
    Test_Mesh b = mesh_of({{0, 0, 2, 1}, {1, 0.5f, 2, 1}, {1, 1, 2, 1}, {0.25f, 1, 2, 1}}, {0, 1, 2, 0, 2, 3});
    b.vertices.normals = std::vector<std::array<f32, 4>>(4, {0, 0, 1, 0});
    b.vertices.uvs[0] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    kam::FBX_Scene scene = publisher.publish(Test_Scene{{{{a, b}}}});
    write(&scene);

    std::string info;
    ASSERT_EQ(kam_test::run("assimp info '" + last_path + "'", &info), 0);
    // No object lines: one mesh; 7 distinct vertices, 3 triangles.
    EXPECT_NE(info.find("Meshes:             1"), std::string::npos) << info;
    // Three positions of the first mesh and four of the second.
    EXPECT_NE(info.find("Vertices:           7"), std::string::npos) << info;
    EXPECT_NE(info.find("Faces:              3"), std::string::npos) << info;

    void *model = nullptr;
    ASSERT_EQ(read_model(last_path, kam::Model_Kind::SCENE, "OBJ", 0, &model), kam::Status::COMPLETED);
    const kam::FBX_Scene *back = static_cast<const kam::FBX_Scene *>(model);
    // Without object or group lines nothing in the file parts the two meshes, so they come back as
    // one.
    ASSERT_EQ(back->models.data[0].meshes.count, 1u);
    const kam::FBX_Mesh &mesh = back->models.data[0].meshes.data[0];
    ASSERT_EQ(mesh.vertices->positions.count, 7u);
    std::vector<std::array<f32, 4>> want;
    for (const Test_Mesh *m : {&a, &b}) {
        // The reader does not undo the writer's turn, so the expected position is (x, z, -y):
        // (1,0.5,2) comes back as (1,2,-0.5). A y of 0 gives -0 here, which compares equal to 0.
        for (const auto &p : m->vertices.positions) want.push_back({p[0], p[2], -p[1], 1});
    }
    // Exact comparison is right, as the writer spells a float with enough digits to read back the
    // same.
    for (usize i = 0; i < 7; i++) EXPECT_EQ(mesh.vertices->positions.data[i].v, want[i]) << i;
    // The second mesh's indices 0 1 2 0 2 3 are moved on by the first mesh's three vertices and
    // become 3 4 5 3 5 6.
    EXPECT_EQ(std::vector<u32>(mesh.indices.data, mesh.indices.data + 9), (std::vector<u32>{0, 1, 2, 3, 4, 5, 3, 5, 6}));
}

}  // namespace
