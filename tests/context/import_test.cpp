// Import of scenes, meshes, animation, cameras, lights and skins from files made by a real
// tool (tests/context/fixtures, written by Blender from make_fixtures.py).
#include "bridge_fixture.h"

#include <cmath>

namespace context_test {
namespace {

using namespace kam;

constexpr std::uint64_t positions_only = FBX_IMPORT_MESHES;
constexpr std::uint64_t with_normals = FBX_IMPORT_MESHES | FBX_IMPORT_NORMALS;

const FBX_Model &model_of(const Imported &i) {
    EXPECT_EQ(i.scene->models.count, 1u);
    return i.scene->models.data[0];
}

TEST(FbxImportTest, CubeVertexCountsFollowTheAttributesRead) {
    struct Case {
        std::uint64_t options;
        std::uint64_t vertices;
    } cases[] = {{positions_only, 8}, {with_normals, 24}};
    for (const Case &c : cases) {
        Imported i;
        import_fixture(&i, "cube.fbx", c.options);
        ASSERT_NE(i.scene, nullptr) << i.log.dump();
        const FBX_Model &model = model_of(i);
        ASSERT_EQ(model.meshes.count, 1u);
        const FBX_Mesh &mesh = model.meshes.data[0];
        EXPECT_EQ(mesh.indices.count, 36u);
        EXPECT_EQ(mesh.vertices->positions.count, c.vertices) << c.options;
        EXPECT_EQ(string_of(mesh.name), "Cube");
    }
}

}  // namespace
}  // namespace context_test
