// fuzz-deps: kam
// Feeds arbitrary bytes to the VDB reader. Whatever it accepts must be a sound volume (counts
// and boxes that agree with the masks, no tile state left over) that the writer turns into a
// file the reader reads back to the same totals.
#include "kam/vdb_internal.h"

#include "core/log.h"

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

using namespace kam;

void check(bool condition) {
    if (!condition) std::abort();
}

void ignore_log(void *, const core::Log_Message &) {}

void check_grid(const Grid *grid) {
    u64 total = 0;
    Voxel_Int3 min = empty_box_min, max = empty_box_max;
    for (const Upper_Node *upper : grid->root) {
        if (!upper) continue;
        check(upper->tile_values.empty());
        for (u32 w = 0; w < 512; w++) check(upper->value_mask[w] == 0);
        for (u32 i = 0; i < 32768; i++) {
            if (!mask_test(upper->child_mask, i)) continue;
            const Lower_Node *lower = upper->children[i];
            check(lower != nullptr && lower->tile_values.empty());
            for (u32 j = 0; j < 4096; j++) {
                if (!mask_test(lower->child_mask, j)) continue;
                const Leaf *leaf = lower->children[j];
                check(leaf != nullptr && leaf->data != nullptr);
                u32 count = 0;
                for (u64 word : leaf->active_mask) count += u32(std::popcount(word));
                check(count == leaf->active_count);
                total += count;
                if (!count) continue;
                const i32 corner[3] = {upper->origin[0] + i32(i >> 10) * 128 + i32(j >> 8) * 8,
                                       upper->origin[1] + i32((i >> 5) & 31) * 128 + i32((j >> 4) & 15) * 8,
                                       upper->origin[2] + i32(i & 31) * 128 + i32(j & 15) * 8};
                for (int a = 0; a < 3; a++) {
                    check(leaf->local_min[a] >= 0 && leaf->local_max[a] <= 7);
                    min[a] = std::min(min[a], corner[a] + leaf->local_min[a]);
                    max[a] = std::max(max[a], corner[a] + leaf->local_max[a]);
                }
            }
        }
    }
    check(total == grid->active_voxel_count);
    check(min == grid->bbox_min && max == grid->bbox_max);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool quiet = [] {
        core::set_log_sink(ignore_log, nullptr);
        return true;
    }();
    (void)quiet;

    // Keep each run small: tiles can ask for far more memory than the input is long. With
    // FUMO_FUZZ_DEFAULT_BUDGET set, the first read has the budget of the asset path instead
    // (give libFuzzer's -rss_limit_mb room for it).
    static const bool default_budget = std::getenv("FUMO_FUZZ_DEFAULT_BUDGET") != nullptr;
    Volume_Read_Limits limits;
    limits.max_tree_bytes = default_budget ? 0 : u64(8) << 20;
    const std::vector<u8> bytes(data, data + size);  // exact size, so overreads are caught
    (void)vdb_test_bytes(bytes);
    Volume_Read_Result r = vdb_read_bytes(bytes, limits);
    if (!r.volume) {
        check(r.error != Vdb_Error::None && !r.message.empty());
        return 0;
    }
    for (const Grid *grid : r.volume->grids) check_grid(grid);

    std::vector<u8> out;
    check(vdb_write_bytes(*r.volume, &out) == Vdb_Error::None);
    Volume_Read_Limits again_limits;
    again_limits.max_tree_bytes = default_budget ? 0 : u64(64) << 20;
    Volume_Read_Result again = vdb_read_bytes(out, again_limits);
    check(again.volume != nullptr);
    check(again.volume->grids.size() == r.volume->grids.size());
    for (usize i = 0; i < r.volume->grids.size(); i++) {
        const Grid *a = r.volume->grids[i], *b = again.volume->grids[i];
        check(a->name == b->name && a->voxel_type == b->voxel_type);
        check(a->active_voxel_count == b->active_voxel_count);
        check(a->bbox_min == b->bbox_min && a->bbox_max == b->bbox_max);
    }
    volume_free(again.volume);
    volume_free(r.volume);
    return 0;
}
