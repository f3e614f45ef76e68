// The Debug tab's arithmetic: the voxel read under the mouse (held inside the texture at the
// far edge), the picture's rectangle, and the memory text.
#include "fumoraxy2/main_window/main_window.h"

#include <gtest/gtest.h>

namespace {

using core::f64;
using core::i64;

}  // namespace

TEST(Debug_Volume_Viewer, ReadVoxelFollowsTheSliceAxisAndStaysInside) {
    const std::array<i64, 3> size{64, 32, 16};
    struct Case {
        f64 u, v, slice;
        i64 direction;
        std::array<i64, 3> voxel;
    } cases[] = {
        {0.5, 0.25, 0.5, 2, {32, 8, 8}},   // Z: (u sx, v sy, slice sz)
        {0.5, 0.25, 0.5, 1, {32, 16, 4}},  // Y: (u sx, slice sy, v sz)
        {0.5, 0.25, 0.5, 0, {32, 16, 4}},  // X: (slice sx, u sy, v sz)
        {0.0, 0.0, 0.0, 2, {0, 0, 0}},     // the mouse left of the picture: x = 0
        {1.0, 1.0, 1.0, 2, {63, 31, 15}},  // the far edge: the last voxel, not the size
        {1.0, 1.0, 1.0, 0, {63, 31, 15}},
        {0.999, 0.999, 0.999, 1, {63, 31, 15}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(main::volume_viewer_read_voxel(c.u, c.v, c.slice, c.direction, size), c.voxel)
            << c.u << " " << c.v << " " << c.slice << " axis " << c.direction;
    // An empty texture gives voxel 0, never a negative one.
    EXPECT_EQ(main::volume_viewer_read_voxel(1, 1, 1, 2, {0, 0, 0}), (std::array<i64, 3>{0, 0, 0}));
}

TEST(Debug_Volume_Viewer, PictureIsFittedOrScaledAndCentred) {
    struct Case {
        kui::Rect cell;
        std::array<i64, 2> target, slice;
        bool fit;
        f64 percent;
        kui::Rect picture;
    } cases[] = {
        // A 128 x 64 slice fitted into 300 x 100: 200 x 100, 50 pixels from the left.
        {{0, 0, 300, 100}, {1024, 1024}, {128, 64}, true, 100, {50, 0, 200, 100}},
        // At 100 % the slice's own size when it fits, at 50 % half of it.
        {{10, 20, 400, 300}, {1024, 1024}, {128, 64}, false, 100, {146, 138, 128, 64}},
        {{10, 20, 400, 300}, {1024, 1024}, {128, 64}, false, 50, {178, 154, 64, 32}},
        // A render target smaller than the slice bounds it.
        {{0, 0, 400, 300}, {100, 50}, {128, 64}, false, 100, {150, 125, 100, 50}},
        // Nothing chosen yet: an empty picture in the middle.
        {{0, 0, 300, 100}, {1024, 1024}, {0, 0}, true, 100, {150, 50, 0, 0}},
    };
    for (const Case &c : cases) {
        const kui::Rect r = main::volume_viewer_picture_rect(c.cell, c.target, c.slice, c.fit, c.percent);
        EXPECT_EQ((std::array<int, 4>{r.x, r.y, r.w, r.h}), (std::array<int, 4>{c.picture.x, c.picture.y, c.picture.w, c.picture.h}))
            << c.slice[0] << "x" << c.slice[1] << " fit " << c.fit << " at " << c.percent;
    }
}

TEST(Debug_Volume_Viewer, MemoryTextStartsAtTheLargestPart) {
    EXPECT_EQ(main::volume_viewer_memory_text(1, 3 * (i64(1) << 20) + 5), "1x 3M 0K 5B");
    EXPECT_EQ(main::volume_viewer_memory_text(2, 2 * ((i64(1) << 30) + 2048)), "2x 1G 0M 2K 0B");
    EXPECT_EQ(main::volume_viewer_memory_text(3, 3 * 1536), "3x 1K 512B");
    EXPECT_EQ(main::volume_viewer_memory_text(1, 700), "1x 700B");
    EXPECT_EQ(main::volume_viewer_memory_text(0, 700), "0x 0B");
}
