/*
 * Packs many staging buffers into one block. Entries are inserted first, the layout pass then
 * gives each an offset, and the reserve step comes last because it takes its size from the total
 * computed there.
 */
#include "fumoraxy2/export_vdb/export_vdb.h"

namespace main {

namespace {
i64 round_up(i64 value, i64 alignment) { return (value + alignment - 1) / alignment * alignment; }
}  // namespace

i64 aggregate_insert(Vdb_Staging_Layout *layout, i64 size, i64 alignment) {
    if (layout->count >= VDB_STAGING_MAX_ENTRIES) return -1;
    layout->entries[layout->count] = {size, alignment < 1 ? 1 : alignment, 0};
    return i64(layout->count++);
}

void vdb_staging_layout(Vdb_Staging_Layout *layout, i64 page_size) {
    i64 end = 0;
    i64 largest = 1;
    for (usize i = 0; i < layout->count; ++i) {
        Vdb_Staging_Entry &e = layout->entries[i];
        // Sizes 10 and 8 with alignments 1 and 8 get offsets 0 and 16; the end, 24, then rounds up
        // to a total of 4096.
        e.offset = round_up(end, e.alignment);
        end = e.offset + e.size;
        if (e.alignment > largest) largest = e.alignment;
    }
    layout->total = round_up(round_up(end, largest), page_size < 4096 ? 4096 : page_size);
}

Staging_Error vdb_staging_reserve(const Vdb_Staging_Layout &layout, u64 available, void **block) {
    *block = nullptr;
    if (available != 0 && u64(layout.total) > available) return Staging_Error::Too_Large;
    void *p = reserve_committed_memory(usize(layout.total));
    if (!p) return Staging_Error::Reserve_Failed;
    *block = p;
    return Staging_Error::None;
}

}  // namespace main
