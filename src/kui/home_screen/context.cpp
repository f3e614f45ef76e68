// The home screen's record: set-up, tear-down and the item arena.
#include "kui/home_screen/home_screen_internal.h"

#include "http/http.h"
#include "kts/kts.h"
#include "kui/thumbnail/kui_thumbnail.h"

#include <cstring>

namespace kui_home_screen {

// Sets up, empties and tears down the home screen's state, and stores the text of its items.
// arena_copy packs strings into blocks and returns views into them, so clear_items drops items and
// text together. init_context must come first, and deinit_context releases the responses and
// memory at the end.
const std::array<Tag_Filter, 8> default_tag_filters = {{
    {"Fire & Smoke", "fire-and-smoke", "home_screen_fire_smoke"},
    {"Fire", "fire", "home_screen_fire"},
    {"Smoke", "smoke", "home_screen_smoke"},
    {"Explosion", "explosion", "home_screen_explosion"},
    {"Magic", "magic", "home_screen_magic"},
    {"Particles", "particles", "home_screen_particles"},
    {"8 GB", "8-gb", "home_screen_8gb"},
    {"24 GB", "24-gb", "home_screen_24gb"},
}};

// The returned view stays valid until clear_items: blocks are not resized while in use, and adding
// one moves the block vectors without moving their characters.
std::string_view arena_copy(Item_Arena *arena, std::string_view text) {
    if (text.empty()) return {};
    // A string that does not fit the last block opens a new one (at least one block's size),
    // so a long listing never loses its names.
    if (arena->blocks.empty() || arena->used + text.size() > arena->blocks.back().size()) {
        arena->blocks.emplace_back(std::max(item_arena_block_size, text.size()));
        // What was left in the previous block stays unused: 20 bytes do not fit at 90 of 100, so
        // they start the new block.
        arena->used = 0;
    }
    char *at = arena->blocks.back().data() + arena->used;
    std::memcpy(at, text.data(), text.size());
    arena->used += text.size();
    return {at, text.size()};
}

void init_context(Context *ctx, kio::Context *fs, http::Context *http_client, kui_thumbnail::Context *thumbnails,
                  i64 major, i64 minor, i64 patch) {
    ctx->meta_cache.file_system = fs;
    // A share slow to answer holds a worker, never the frame.
    ctx->meta_cache.pool = kts::context();
    ctx->meta_cache.read_times = project_file_times;
    ctx->thumbnails = thumbnails;
    ctx->item_arena.blocks.emplace_back(item_arena_block_size);
    ctx->item_arena.used = 0;
    ctx->sort_field = Item_Sort_Field::Modified_Date;
    ctx->sort_descending = true;
    ctx->file_system = fs;
    ctx->learn_section = Learn_Section::Tutorials;
    ctx->http_client = http_client;
    ctx->version_text = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
    ctx->tag_filters = default_tag_filters;
}

void clear_items(Context *ctx) {
    Item_Arena &a = ctx->item_arena;
    // Keeps the first block for reuse. The size test matters when there are none, as resize(1)
    // would then add an empty block.
    if (a.blocks.size() > 1) a.blocks.resize(1);
    a.used = 0;
    ctx->items.clear();
    // Raised even if the list was already empty, so a holder of the old number can tell that its
    // items are gone.
    ++ctx->items_generation;
}

void deinit_context(Context *ctx) {
    clear_items(ctx);
    // The responses are disposed of before the vector that holds them is cleared.
    for (Feed_Request &r : ctx->feed_requests) http::dispose(r.response);
    ctx->feed_requests.clear();
    // Swapping with an empty vector gives the memory back, which clear() alone does not.
    std::vector<Item>().swap(ctx->items);
    std::vector<Grid_Matches>().swap(ctx->grid_matches);
    kui_home_screen_meta_cache::delete_cache(&ctx->meta_cache);
    std::vector<std::vector<char>>().swap(ctx->item_arena.blocks);
    ctx->version_text.clear();
    ctx->search.clear();
}

}  // namespace kui_home_screen
