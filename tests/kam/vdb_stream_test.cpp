// The "VDB" rows over kio streams and through the asset context: write a volume, read it back,
// content test, and the clone that adopts the caller's volume.
#include "kam/vdb_internal.h"
#include "kam_test.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace {

using namespace kam;

class Vdb_Stream : public kam_test::Kam_Test {
  protected:
    void SetUp() override {
        Kam_Test::SetUp();
        volume = volume_new(5, 0.25f, "1.0.0");
        Grid *grid = volume_add_grid(volume, "density", Voxel_Type::F16, grid_class_fog_volume, {32, 32, 32},
                                     grid_transform_identity);
        for (const Voxel_Coord &c : {Voxel_Coord{0, 0, 0}, Voxel_Coord{64, 8, 4096}}) {
            Leaf *leaf = grid_alloc_leaf(grid);
            for (u32 n = 0; n < 512; n += 3) {
                mask_set(leaf->active_mask, n);
                const u16 h = u16(0x3c00 + n);
                std::memcpy(leaf->data + n * 2, &h, 2);
                leaf->active_count++;
            }
            leaf->local_min = {0, 0, 0};
            leaf->local_max = {7, 7, 7};
            ASSERT_TRUE(grid_insert_leaf(grid, c, leaf));
        }
        // Until the registry lists the VDB rows, add them here as kam::init would.
        kts::Scoped_Lock<kts::Mutex> lock(&ctx.rw_mutex);
        if (!find_reader_unlocked(&ctx, "VDB")) {
            register_reader_unlocked(&ctx, {"VDB", Model_Kind::VOLUME, volume_test, volume_read, volume_free_untyped});
        }
        if (!find_writer_unlocked(&ctx, "VDB")) {
            register_writer_unlocked(&ctx, {"VDB", volume_write, volume_clone, volume_free_untyped});
        }
    }
    void TearDown() override {
        volume_free(volume);
        Kam_Test::TearDown();
    }

    // The file bytes without the random identifier.
    static std::vector<u8> without_uuid(std::vector<u8> bytes) {
        if (bytes.size() >= 57) std::memset(bytes.data() + 21, 0, 36);
        return bytes;
    }

    Volume *volume = nullptr;
};

TEST_F(Vdb_Stream, write_and_read_through_streams) {
    const std::string path = file("direct.vdb");
    kio::Stream *out = nullptr;
    ASSERT_TRUE(kio::stream_open_file(&kio_ctx, path, kio::Stream_Flag::WRITE | kio::Stream_Flag::CREATE |
                                                          kio::Stream_Flag::CACHED,
                                      kio::Cache_Policy{}, &out));
    EXPECT_TRUE(volume_write(&ctx, out, volume, 0));
    EXPECT_TRUE(kio::stream_flush(out));
    kio::stream_close(out);
    std::vector<u8> expected;
    ASSERT_EQ(vdb_write_bytes(*volume, &expected), Vdb_Error::None);
    EXPECT_EQ(without_uuid(read_file("direct.vdb")), without_uuid(expected));

    kio::Stream *in = nullptr;
    ASSERT_TRUE(kio::stream_open_file(&kio_ctx, path, kio::Stream_Flag::READ | kio::Stream_Flag::CACHED,
                                      kio::Cache_Policy{}, &in));
    EXPECT_TRUE(volume_test(&ctx, in));
    kio::stream_set_position(in, 40);  // the read starts from offset 0 wherever the stream is
    void *model = nullptr;
    ASSERT_TRUE(volume_read(&ctx, in, 0, &model));
    kio::stream_close(in);
    auto *back = static_cast<Volume *>(model);
    ASSERT_EQ(back->grids.size(), 1u);
    EXPECT_EQ(back->grids[0]->active_voxel_count, volume->grids[0]->active_voxel_count);
    EXPECT_EQ(std::memcmp(grid_find_leaf(back->grids[0], {64, 8, 4096})->data,
                          grid_find_leaf(volume->grids[0], {64, 8, 4096})->data, 1024),
              0);
    volume_free_untyped(&ctx, back);

    // Short and foreign files are refused by the test and the read.
    ASSERT_TRUE(write_file("short.vdb", {0x20, 0x42, 0x44}));
    ASSERT_TRUE(write_file("bad.vdb", std::vector<u8>(expected.begin(), expected.begin() + 5000)));
    for (const char *name : {"short.vdb", "bad.vdb"}) {
        ASSERT_TRUE(kio::stream_open_file(&kio_ctx, file(name), kio::Stream_Flag::READ, std::nullopt, &in));
        model = nullptr;
        EXPECT_FALSE(volume_read(&ctx, in, 0, &model)) << name;
        EXPECT_EQ(model, nullptr);
        kio::stream_close(in);
    }
}

TEST_F(Vdb_Stream, clone_adopts_only_with_flag_1) {
    EXPECT_EQ(volume_clone(&ctx, volume, 0), nullptr);
    EXPECT_EQ(volume->owned, 1);
    EXPECT_EQ(volume_clone(&ctx, volume, 1), volume);
    EXPECT_EQ(volume->owned, 0);
    volume_free_untyped(&ctx, volume);  // leaves the adopted volume to its creator
    EXPECT_EQ(volume->grids.size(), 1u);
}

TEST_F(Vdb_Stream, requests_through_the_asset_context) {
    const std::string path = file("request.vdb");
    // Without flag 1 the clone refuses, and the write ends unsupported.
    Resource *refused = kam::write_file(&ctx, path, "VDB", volume, 0);
    EXPECT_EQ(resource_wait_status(refused), Status::UNSUPPORTED);
    dispose(refused);

    Resource *w = kam::write_file(&ctx, path, "VDB", volume, 1);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(resource_wait_status(w), Status::COMPLETED);
    dispose(w);
    EXPECT_EQ(volume->owned, 0);  // still ours to free (TearDown)

    // A read with no handler finds the VDB reader by its content test.
    Resource *r = kam::read_file(&ctx, path, kam::Model_Kind::VOLUME, "", 0);
    ASSERT_NE(r, nullptr);
    auto *read = resource_volume(r);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(resource_wait_status(r), Status::COMPLETED);
    ASSERT_EQ(read->grids.size(), 1u);
    EXPECT_EQ(read->grids[0]->name, "density");
    EXPECT_EQ(read->grids[0]->active_voxel_count, volume->grids[0]->active_voxel_count);
    dispose(r);

    // Padded to 32 bytes: a shorter file fails the KIM row's test, which ends the search before
    // the VDB row (UNSUPPORTED).
    // (Made at its size: growing a vector of constant contents makes GCC 12's optimiser warn
    // inside its own header.)
    const u8 head[] = {0x20, 0x42, 0x44, 0x56, 0, 0, 0, 0, 0xdf, 0, 0, 0};
    std::vector<u8> broken(32, 0);
    std::copy(std::begin(head), std::end(head), broken.begin());
    ASSERT_TRUE(write_file("broken.vdb", broken));
    Resource *bad = kam::read_file(&ctx, file("broken.vdb"), kam::Model_Kind::VOLUME, "VDB", 0);
    EXPECT_EQ(resource_wait_status(bad), Status::MALFORMED);
    dispose(bad);
}

}  // namespace
