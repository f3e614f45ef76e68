// kui_home_screen: the start-up screen's state, its items and their tiles, and the panel.
//
// Files, in the order data flows: context.cpp (the record, its item arena and tag filters),
// items.cpp (adding project and video items, the feed downloads and their JSON, filtered and
// sorted copies, natural name order), item_grid.cpp (tiles and video cards), panel.cpp (the
// navigation column and the four sections). The tags of project files come from the metadata
// cache (meta_cache/), their pictures from the thumbnail cache (kui_thumbnail).
//
// Use: `init_context` once, `main_panel` every frame the home screen is shown; when it returns
// Refresh_Items the caller refills `items` for the current section in the same frame
// (`add_project_item`, `add_project_items_from_directory`, `add_feed`). `deinit_context` at
// shutdown.
//
// Network: feeds and stills are fetched only from the hosts in `Network`, empty by default (then
// no request is made). Feed bodies are capped, their JSON depth limited; a failed feed adds
// nothing and logs one warning naming its address. A video card opens its address only when it
// is an https address on one of the video hosts.
//
// Main thread only; feed downloads run on the task pool and are only polled here.
#pragma once

#include "core/core.h"
#include "kui/home_screen/meta_cache/kui_home_screen_meta_cache.h"

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace http {
struct Context;
struct Future;
}  // namespace http
namespace kio {
struct Context;
}
namespace kui {
struct Context;
}
namespace kui_thumbnail {
struct Context;
struct Thumbnail;
}

namespace kui_home_screen {

using core::f64;
using core::i32;
using core::i64;
using core::u16;
using core::u64;
using core::u32;
using core::u8;
using core::usize;

enum class Item_Kind : i64 { None = 0, Recent_Project = 1, Preset = 2, Template = 3, Youtube_Video = 4 };
enum class Section : i64 { None = 0, Home = 1, Learn = 2, Presets = 3, My_Projects = 4 };
enum class Learn_Section : i64 { Tutorials = 0, Live_Streams = 1 };
enum class Item_Sort_Field : i64 { Name = 0, Modified_Date = 1, Creation_Date = 2 };
enum class Action_Kind : i64 { None = 0, New_Project = 1, Open_Project = 2, Refresh_Items = 3, Open_Item = 4 };

// One tile. The strings point into the context's item arena and live until `clear_items`.
struct Item {
    Item_Kind kind = Item_Kind::None;
    std::string_view path;         // project file, or the video's address
    std::string_view name;         // display name
    std::string_view description;  // videos only
    i64 creation_time = 0;         // ns since 1970 UTC; Recent_Project only
    i64 modification_time = 0;     // ns since 1970 UTC; Recent_Project only
};

struct Action {
    Action_Kind kind = Action_Kind::None;
    Item item{};  // Open_Item: the activated item
};

struct Tag_Filter {
    std::string_view label;
    std::string_view tag;
    std::string_view icon;
};
// The chips of the Presets section; bit i of `selected_tag_filters` is row i.
extern const std::array<Tag_Filter, 8> default_tag_filters;

enum class Feed : u8 { Channel_Videos = 0, Tutorial_Videos = 1, Stream_Videos = 2 };
inline constexpr std::array<std::string_view, 3> feed_paths = {
    "/meta/channel_videos.json", "/meta/fumoraxy/tutorial_videos.json", "/meta/fumoraxy/stream_videos.json"};

// Where the home screen may fetch from, and how much it accepts. Empty hosts: nothing is fetched.
struct Network {
    std::string feed_host;                 // "host[:port]" of the feed lists, over https
    std::string still_host;                // "host[:port]" of the videos' still images, over https
    std::vector<std::string> video_hosts;  // hosts whose https addresses a video card may open
    i64 feed_timeout = 20'000'000'000;     // ns for a whole feed download
    i64 feed_max_bytes = i64(1) << 20;     // a longer feed body fails
    i64 json_max_depth = 8;                // a deeper feed is refused whole
    u64 still_max_bytes = u64(2) << 20;    // a longer still image is refused before decoding
    u64 still_max_pixels = u64(2048) * 2048;  // and one whose header declares more pixels
    // The navigation column's links: Discord, Forum, Facebook, YouTube, LinkedIn, X. Empty: the
    // link does nothing.
    std::array<std::string, 6> link_addresses;
};

struct Feed_Request {
    http::Future *response = nullptr;
    std::string url;  // for the warning when it fails
};

// The item strings' storage: blocks that grow as needed and are dropped together.
struct Item_Arena {
    std::vector<std::vector<char>> blocks;  // the first one is kept by a reset
    usize used = 0;                         // bytes used in the last block
};
inline constexpr usize item_arena_block_size = usize(2) << 20;

// Whether a grid's tile passes the search and the chips, kept between frames. A tile's entry
// holds while its kind, name and path are the same (the same strings); the whole list is remade when the search,
// the chips, the tags read or the item strings changed.
struct Tile_Match {
    Item_Kind kind = Item_Kind::None;
    const char *name = nullptr;
    usize name_size = 0;
    const char *path = nullptr;
    usize path_size = 0;
    bool shown = false;
};
struct Grid_Matches {
    Item_Kind first_kind = Item_Kind::None;  // tells the grids of one section apart
    std::string search;
    u32 selected_tag_filters = 0;
    const Tag_Filter *tag_filters = nullptr;
    usize tag_filter_count = 0;
    u64 meta_generation = 0;
    u64 items_generation = 0;
    std::vector<Tile_Match> tiles;
};

struct Context {
    http::Context *http_client = nullptr;
    std::vector<Feed_Request> feed_requests;
    // Feeds of the shown section that failed or timed out since its items were last refilled;
    // the section then says so.
    i64 failed_feeds = 0;
    // Feeds of the shown section that were not asked for because no feed host is configured:
    // the section says so, as nothing will arrive.
    i64 unconfigured_feeds = 0;
    kui_home_screen_meta_cache::Cache meta_cache;
    Section section = Section::None;
    Learn_Section learn_section = Learn_Section::Tutorials;
    std::string version_text;
    std::string search;
    Item_Arena item_arena;
    u64 items_generation = 0;  // counts `clear_items`, after which item strings may be reused
    u64 times_generation = 0;  // the metadata cache's generation the items' file times were taken at
    std::vector<Item> items;
    std::vector<Grid_Matches> grid_matches;
    Item_Sort_Field sort_field = Item_Sort_Field::Modified_Date;
    bool sort_descending = true;
    std::span<const Tag_Filter> tag_filters;
    u32 selected_tag_filters = 0;
    kui_thumbnail::Context *thumbnails = nullptr;
    kio::Context *file_system = nullptr;
    Network network;
    // The recent-projects list the caller refills from (absolute paths, oldest first).
    std::span<const std::string> recent_projects;
};

// --- context.cpp ---

void init_context(Context *ctx, kio::Context *fs, http::Context *http_client, kui_thumbnail::Context *thumbnails,
                  i64 major, i64 minor, i64 patch);
void deinit_context(Context *ctx);
// Drops every item string at once and empties `items` (its buffer stays).
void clear_items(Context *ctx);
// A copy of the text in the item arena.
std::string_view arena_copy(Item_Arena *arena, std::string_view text);

// --- items.cpp ---

void add_item(Context *ctx, const Item &item);
void add_project_item(Context *ctx, Item_Kind kind, std::string_view path);
// Every file of the folder (any extension, listing order); folders are skipped.
void add_project_items_from_directory(Context *ctx, Item_Kind kind, std::string_view folder);
void add_youtube_video_item(Context *ctx, std::string_view url, std::string_view title, std::string_view description);
// Starts the download of a feed list from the configured host; without a host it only counts
// the feed in `unconfigured_feeds`.
void add_feed(Context *ctx, Feed feed);
// Starts an HTTP GET of the address and queues it; returns the future.
http::Future *add_youtube_items_from_url_json(Context *ctx, std::string_view url);
// Reads a feed list: a JSON array of {"name", "desc", "url"} string objects. The whole list is
// refused (false, nothing added, `why` says why) when the text is not JSON, is nested deeper
// than the limit, or is not an array of such objects.
[[nodiscard]] bool add_youtube_items_from_json(Context *ctx, std::string_view text, std::string *why);
// The feed step: reads every finished download into items and drops it.
void update_feeds(Context *ctx);
// Gives the recent projects among the items the file times their reads found (once per change
// of what the metadata cache holds).
void update_item_times(Context *ctx);
// True while a feed waits for its answer or a project's tags wait to be read: the home screen
// changes in a later frame without any input.
bool background_work_pending(const Context *ctx);
// The items of a kind, in list order.
std::vector<Item> get_items_of_type(const Context *ctx, Item_Kind kind);
std::vector<Item> clone_and_sort_items(std::span<const Item> items, Item_Sort_Field field, bool reverse);
bool compare_items_by_name(const Item &a, const Item &b);
bool compare_items_by_modified_date(const Item &a, const Item &b);
bool compare_items_by_creation_date(const Item &a, const Item &b);
// The display name of a project path: its last element without the extension, as a label.
std::string project_display_name(std::string_view path);
// Fills the list for the current section (the shell's refill after Refresh_Items).
void populate_items(Context *ctx);

// --- item_grid.cpp ---

// What a project tile says while its file is being read.
inline constexpr std::string_view tile_reading_text = "Reading...";
// Whether a project tile's file is still being read: its preview (the tile's thumbnail, when it
// has one) or its tags.
bool tile_being_read(const Context *ctx, const Item &item, const kui_thumbnail::Thumbnail *thumbnail);
// Whether the list holds the tag, ASCII letters compared without case.
bool has_tag(std::span<const std::string> tags, std::string_view tag);
// The longest tail of a video address made of letters, digits, "_" and "-".
std::string_view video_id_of_url(std::string_view url);
// The still image's address on the still host; empty without a host.
std::string video_still_url(const Network &network, std::string_view url);
// Whether a video card may open the address: https on one of the video hosts.
bool is_allowed_video_url(const Network &network, std::string_view url);
Action item_grid(kui::Context *ui, Context *ctx, std::span<const Item> items, i64 rows);
bool item_card(kui::Context *ui, Context *ctx, std::string_view icon, std::string_view image_path,
               std::string_view title, std::string_view description, std::span<const std::array<i64, 2>> ranges);

// --- panel.cpp ---

Action main_panel(kui::Context *ui, Context *ctx);
// The chip selection after a click on chip `chip`: with exactly Ctrl held it toggles; a plain
// click selects only that chip, or nothing when it was selected.
u32 click_tag_filter(u32 selected, u32 chip, bool ctrl_only);
// The line the shown section draws about what it lacks, empty when it lacks nothing or a feed is
// still on its way: a feed that failed, a feed not asked for as no host is configured, or an
// empty section with nothing left to load.
std::string_view section_note(const Context *ctx);

}  // namespace kui_home_screen
