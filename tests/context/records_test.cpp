// Storage behind the scene records: growth, relocation with republishing, deep copies of mesh
// instances, and what publishing and release do with empty parts.
#include "bridge_fixture.h"

#include "context/records.h"

namespace context_test {
namespace {

using namespace context;

// Capacity follows the count needed, not the old capacity: a full array of n elements grows to (n
// + 1) + (n + 1) / 2, rounded down. With 3 held the fourth needs 4, so 4 + 2 = 6; with 39 held the
// fortieth needs 40, so 40 + 20 = 60.
TEST(FbxRecordsTest, ArraysGrowByHalfAgainPlusOne) {
    Owned_Array<u32> a;
    std::vector<u64> capacities;
    for (u32 i = 0; i < 40; ++i) {
        ASSERT_TRUE(append_value(&a, i));
        // Only changes are recorded, so the list holds one entry per growth; the empty check must
        // come first because back() needs an element.
        if (capacities.empty() || capacities.back() != a.capacity) capacities.push_back(a.capacity);
    }
    EXPECT_EQ(capacities, (std::vector<u64>{1, 3, 6, 10, 16, 25, 39, 60}));
    for (u32 i = 0; i < 40; ++i) EXPECT_EQ(a.data[i], i);
    // A byte size past 64 bits is refused and leaves the array as it was.
    EXPECT_FALSE(reserve(&a, ~u64{0} / 2));
    // The refused request was for 2^63 - 1 elements of four bytes, close to 2^65 bytes.
    EXPECT_EQ(a.count, 40u);
    EXPECT_EQ(a.capacity, 60u);
    release(&a);
    EXPECT_EQ(a.data, nullptr);
}

// A mesh data record with vertices, indices and one vertex animation frame, named `name`.
void fill_mesh(FBX_Mesh *m, std::string_view name) {
    // Everything is written to the tail's own arrays; the record's public views show none of it
    // until it is published.
    Mesh_Tail &t = tail_of(*m);
    // A failed ASSERT here returns from this helper only, and the calling test runs on.
    ASSERT_TRUE(set_name(&t.name, name));
    ASSERT_TRUE(append_value(&t.indices, 0u));
    ASSERT_TRUE(append_value(&tail_of(t.vertices).positions, FBX_Vector{{1, 2, 3, 1}}));
    FBX_Vertex_Animation *cache = append(&t.vertex_animations);
    ASSERT_NE(cache, nullptr);
    FBX_Vertices *frame = append(&tail_of(*cache).frames);
    ASSERT_NE(frame, nullptr);
    ASSERT_TRUE(append_value(&tail_of(*frame).positions, FBX_Vector{{4, 5, 6, 1}}));
}

TEST(FbxRecordsTest, RelocatedMeshesPointAtTheirOwnVerticesOnceRepublished) {
    FBX_Model model{};
    Owned_Array<FBX_Mesh> &meshes = tail_of(model).meshes;
    for (int i = 0; i < 7; ++i) {  // capacities 1, 3, 6, 10: three relocations
        FBX_Mesh *m = append(&meshes);
        ASSERT_NE(m, nullptr);
        fill_mesh(m, "m" + std::to_string(i));
    }
    // Publishing comes after the last append, since another append could move the meshes and leave
    // the views pointing at the old storage.
    publish(model);
    EXPECT_EQ(model.skeleton, nullptr);  // no skeleton was made
    ASSERT_EQ(model.meshes.count, 7u);
    for (u64 i = 0; i < 7; ++i) {
        const FBX_Mesh &m = model.meshes.data[i];
        // The vertices are a member of the mesh's own tail, so their address changes whenever the
        // mesh is relocated.
        EXPECT_EQ(m.vertices, &tail_of(meshes.data[i]).vertices) << i;
        EXPECT_EQ(kam::string_of(m.name), "m" + std::to_string(i));
        ASSERT_EQ(m.vertices->positions.count, 1u);
        EXPECT_EQ(m.vertices->positions.data[0].v[1], 2.0f);
        ASSERT_EQ(m.vertex_animations.count, 1u);
        EXPECT_EQ(m.vertex_animations.data[0].frames.data[0].positions.data[0].v[2], 6.0f);
    }
    release_record(model);
}

TEST(FbxRecordsTest, MeshCopiesAreDeepAndPublished) {
    FBX_Mesh source{};
    fill_mesh(&source, "Hull");
    // Set so that the null check on the copy proves the map is dropped, not merely absent from the
    // source.
    tail_of(source).first_vertex = new First_Vertex_Map{{0, 0}};
    source.transform.translation.v = {7, 0, 0, 1};
    source.skinned = 1;
    FBX_Mesh copy;
    ASSERT_TRUE(copy_mesh(source, &copy));
    EXPECT_EQ(tail_of(copy).first_vertex, nullptr);  // instances have no first-vertex map
    EXPECT_EQ(copy.transform.translation.v[0], 7.0f);
    EXPECT_EQ(copy.skinned, 1u);
    EXPECT_EQ(kam::string_of(copy.name), "Hull");
    // The source was never published, so its side is read through the tails, while the copy is
    // read through its views.
    EXPECT_NE(copy.vertices->positions.data, tail_of(tail_of(source).vertices).positions.data);
    EXPECT_NE(copy.vertex_animations.data[0].frames.data, tail_of(tail_of(source).vertex_animations.data[0]).frames.data);
    release_record(source);  // the copy keeps its own data
    EXPECT_EQ(copy.vertices->positions.data[0].v[0], 1.0f);
    EXPECT_EQ(copy.vertex_animations.data[0].frames.data[0].positions.data[0].v[0], 4.0f);
    release_record(copy);
}

TEST(FbxRecordsTest, NewRecordsStartAsTheIdentityWithNoParent) {
    Owned_Array<FBX_Mesh> meshes;
    Owned_Array<FBX_Bone> bones;
    const FBX_Mesh *m = append(&meshes);
    const FBX_Bone *b = append(&bones);
    ASSERT_TRUE(m && b);
    // Zero-filled storage would fail here: w and the scales must be 1, and the parent below must
    // be -1, not 0.
    for (const FBX_Transform &t : {m->transform, b->inv_bind_pose, b->global_transform}) {
        EXPECT_EQ(t.translation.v, (std::array<f32, 4>{0, 0, 0, 1}));
        EXPECT_EQ(t.rotation.v, (std::array<f32, 4>{0, 0, 0, 1}));
        EXPECT_EQ(t.scale.v, (std::array<f32, 4>{1, 1, 1, 1}));
    }
    EXPECT_EQ(b->parent, -1);
    EXPECT_EQ(m->skinned, 0u);
    release(&meshes);
    release(&bones);
}

TEST(FbxRecordsTest, EmptySceneReleasesAndPublishesNothing) {
    // The scene comes from the heap because fbx_shim_free takes the record itself, unlike the
    // stack records above that go to release_record; zeroed bytes give it null pointers and zero
    // counts.
    auto *scene = static_cast<FBX_Scene *>(std::calloc(1, sizeof(FBX_Scene)));
    publish(*scene);
    EXPECT_EQ(scene->models.count, 0u);
    EXPECT_EQ(scene->models.data, nullptr);
    fbx_shim_free(scene);
    fbx_shim_free(nullptr);
}

}  // namespace
}  // namespace context_test
