/*
 * Checks how several buffers share one staging block. Sizes and alignments are inserted into a
 * layout, a separate step turns them into offsets and a page-rounded total, and the finished
 * layout is reserved against a memory limit. The same total that was reserved is used to fill and
 * release the block.
 */
#include "fumoraxy2/export_vdb/export_vdb.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using core::i64;
using core::u64;
using core::usize;

TEST(Vdb_Staging, layout_aligns_entries_and_rounds_to_pages) {
    // 128 x 128 x 256 scalar field, 64 x 64 x 128 velocity, and their block masks.
    main::Vdb_Staging_Layout layout;
    EXPECT_EQ(main::aggregate_insert(&layout, 128 * 128 * 256 * 8, 2), 0);
    EXPECT_EQ(main::aggregate_insert(&layout, 64 * 64 * 128 * 8, 2), 1);
    EXPECT_EQ(main::aggregate_insert(&layout, 3, 1), 2);
    EXPECT_EQ(main::aggregate_insert(&layout, 5, 16), 3);
    main::vdb_staging_layout(&layout, 4096);
    EXPECT_EQ(layout.entries[1].offset, 128 * 128 * 256 * 8);
    EXPECT_EQ(layout.entries[2].offset, layout.entries[1].offset + 64 * 64 * 128 * 8);
    // The first three entries end at 37748739, so the next multiple of 16 is 37748752.
    EXPECT_EQ(layout.entries[3].offset % 16, 0);
    EXPECT_GE(layout.entries[3].offset, layout.entries[2].offset + 3);
    EXPECT_EQ(layout.total % 4096, 0);
    EXPECT_GE(layout.total, layout.entries[3].offset + 5);
    EXPECT_LT(layout.total, layout.entries[3].offset + 5 + 4096);

    // Indices 4 to 7 fill the layout's eight entries; the ninth insertion reports -1 instead of an
    // index.
    for (int i = 4; i < 8; ++i) EXPECT_EQ(main::aggregate_insert(&layout, 1, 1), i);
    EXPECT_EQ(main::aggregate_insert(&layout, 1, 1), -1);
}

TEST(Vdb_Staging, reserve_refuses_more_than_the_available_memory) {
    main::Vdb_Staging_Layout layout;
    (void)main::aggregate_insert(&layout, i64(1) << 20, 2);
    main::vdb_staging_layout(&layout, main::system_page_size());
    void *block = nullptr;
    // The layout needs at least 1 MiB and the limit is 512 KiB, so the request is refused and the
    // block pointer stays null.
    EXPECT_EQ(main::vdb_staging_reserve(layout, u64(1) << 19, &block), main::Staging_Error::Too_Large);
    EXPECT_EQ(block, nullptr);

    ASSERT_EQ(main::vdb_staging_reserve(layout, main::system_available_memory(), &block), main::Staging_Error::None);
    ASSERT_NE(block, nullptr);
    std::memset(block, 0xab, usize(layout.total));  // committed and writable
    main::release_committed_memory(block, usize(layout.total));
    EXPECT_GT(main::system_available_memory(), u64(1) << 20);
}

}  // namespace
