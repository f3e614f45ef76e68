// Home-screen items: project and video items, the feed downloads, natural name order.
#include "kui/home_screen/home_screen_internal.h"

#include "core/log.h"
#include "http/http.h"
#include "kio/kio.h"
#include "kui/kui.h"

#include <nlohmann/json.hpp>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <charconv>

namespace kui_home_screen {

namespace {

// Checks the nesting of a JSON text before it is built into a tree.
struct Depth_Check : nlohmann::json_sax<nlohmann::json> {
    // `limit` starts at 0, which refuses any array or object, so it has to be set before the check
    // is handed to the parser.
    i64 depth = 0, limit = 0;
    bool too_deep = false;
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t &) override { return true; }
    bool string(string_t &) override { return true; }
    bool binary(binary_t &) override { return true; }
    // Both kinds of container count as one level. With a limit of 8 the eighth nested opening
    // passes and the ninth returns false, which makes the parser stop at once instead of reading
    // the rest.
    bool open() {
        if (++depth > limit) too_deep = true;
        return !too_deep;
    }
    bool start_object(std::size_t) override { return open(); }
    bool key(string_t &) override { return true; }
    bool end_object() override { return --depth, true; }
    bool start_array(std::size_t) override { return open(); }
    bool end_array() override { return --depth, true; }
    bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &) override { return false; }
};

// Lower-cases one code point at a time, without regard to locale. Ill-formed UTF-8 makes U8_NEXT
// yield a negative value, which becomes U+FFFD, so broken names can still be compared. The result
// may differ in length from the input, so the reserve is only an estimate.
std::string lower_case(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    i32 i = 0;
    const i32 n = i32(text.size());
    const auto *s = reinterpret_cast<const uint8_t *>(text.data());
    while (i < n) {
        UChar32 c;
        U8_NEXT(s, i, n, c);
        if (c < 0) c = 0xFFFD;
        c = u_tolower(c);
        char buf[4];
        i32 k = 0;
        U8_APPEND_UNSAFE(reinterpret_cast<uint8_t *>(buf), k, c);
        out.append(buf, usize(k));
    }
    return out;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The next chunk: a run of digits and "." after a digit, or a run up to the next digit.
std::string_view cut_chunk(std::string_view *rest) {
    // "v1.10 beta" is cut by successive calls into "v", "1.10" and " beta". A dot that does not
    // follow a digit run stays in the text chunk. An empty rest gives an empty chunk.
    std::string_view s = *rest;
    usize n = 0;
    if (!s.empty() && is_digit(s[0])) {
        while (n < s.size() && (is_digit(s[n]) || s[n] == '.')) ++n;
    } else {
        while (n < s.size() && !is_digit(s[n])) ++n;
    }
    *rest = s.substr(n);
    return s.substr(0, n);
}

// Succeeds only when the number uses up the whole chunk: "1.10" gives 1.1, while "1.2.3" stops
// after "1.2" and is refused. Empty text and values out of range for a double are refused too.
bool parse_whole_number(std::string_view s, double *out) {
    if (s.empty()) return false;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), *out);
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

}  // namespace

void add_item(Context *ctx, const Item &item) { ctx->items.push_back(item); }

// Trailing separators go first, or a path ending in one would give an empty name. Only the last
// extension is cut: "/work/intro.v2.ext/" becomes "intro.v2" before it is turned into a label.
std::string project_display_name(std::string_view path) {
    while (!path.empty() && (path.back() == '/' || path.back() == '\\')) path.remove_suffix(1);
    const usize slash = path.find_last_of("/\\");
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const usize dot = name.rfind('.');
    if (dot != std::string_view::npos) name = name.substr(0, dot);
    return kui::identifier_to_label(name);
}

bool project_file_times(std::string_view path, i64 *creation_time, i64 *modification_time) {
    std::string native(path);
    if (native.starts_with("sys://")) native.erase(0, 6);
    return file_times(native, creation_time, modification_time);
}

void add_project_item(Context *ctx, Item_Kind kind, std::string_view path) {
    Item item;
    item.kind = kind;
    // 1. Dates only for recent projects, asked by the file's read on the pool (a share may not
    // answer): known ones at once, the others once their read has come (0 until then, and for a
    // file that cannot be asked).
    if (kind == Item_Kind::Recent_Project && !path.empty()) {
        // The tags are not used here. The call is made for the cache entry and to have the file
        // queued for reading; `update_item_times` fills in times that come later.
        std::span<const std::string> tags;
        kui_home_screen_meta_cache::File_Times times;
        if (kui_home_screen_meta_cache::get_item(&ctx->meta_cache, path, &tags) &&
            kui_home_screen_meta_cache::get_times(&ctx->meta_cache, path, &times)) {
            item.creation_time = times.creation_time;
            item.modification_time = times.modification_time;
        }
    }
    // 2.-4. The path, the display name, no description.
    item.path = arena_copy(&ctx->item_arena, path);
    item.name = arena_copy(&ctx->item_arena, project_display_name(path));
    add_item(ctx, item);
}

void add_project_items_from_directory(Context *ctx, Item_Kind kind, std::string_view folder) {
    std::vector<kio::Ent> entries;
    // A folder that cannot be listed adds nothing and reports nothing.
    if (!kio::list(ctx->file_system, folder, &entries)) return;
    std::string path;
    for (const kio::Ent &e : entries) {
        if (e.kind != kio::Ent_Kind::FILE) continue;
        // The buffer is reused for every entry, which works because `add_project_item` copies the
        // path into the item arena.
        path.assign(folder).append("/").append(e.name);
        add_project_item(ctx, kind, path);
    }
    kio::ents_free(&entries);
}

void add_youtube_video_item(Context *ctx, std::string_view url, std::string_view title, std::string_view description) {
    Item item;
    item.kind = Item_Kind::Youtube_Video;
    item.path = arena_copy(&ctx->item_arena, url);
    item.name = arena_copy(&ctx->item_arena, title);
    item.description = arena_copy(&ctx->item_arena, description);
    add_item(ctx, item);
}

// Without an HTTP client nothing is queued and the result is null. Otherwise `update_feeds` hands
// the future to `http::dispose` once it has read it, so a caller must not keep the returned
// pointer beyond that.
http::Future *add_youtube_items_from_url_json(Context *ctx, std::string_view url) {
    if (!ctx->http_client) return nullptr;
    http::Request request;
    request.method = http::Method::Get;
    request.url = std::string(url);
    request.timeout = ctx->network.feed_timeout;
    request.max_body_size = ctx->network.feed_max_bytes;
    http::Future *future = http::request(ctx->http_client, request);
    ctx->feed_requests.push_back({future, std::string(url)});
    return future;
}

void add_feed(Context *ctx, Feed feed) {
    // No host configured: the home screen stays off the network and says so.
    if (ctx->network.feed_host.empty()) {
        ++ctx->unconfigured_feeds;
        return;
    }
    // The enum value is the index into `feed_paths`, so the two must keep the same order:
    // Tutorial_Videos is 1 and takes the second path.
    const std::string url = "https://" + ctx->network.feed_host + std::string(feed_paths[usize(feed)]);
    (void)add_youtube_items_from_url_json(ctx, url);
}

bool add_youtube_items_from_json(Context *ctx, std::string_view text, std::string *why) {
    // 1. Depth first, so a hostile nesting is never built into a tree.
    Depth_Check check;
    check.limit = ctx->network.json_max_depth;
    const bool well_formed = nlohmann::json::sax_parse(text, &check);
    // Tested before `well_formed`, because stopping at the limit also makes `sax_parse` return
    // false and would otherwise be reported as "not JSON".
    if (check.too_deep) {
        *why = "nested deeper than " + std::to_string(check.limit);
        return false;
    }
    if (!well_formed) {
        *why = "not JSON";
        return false;
    }
    // The text is parsed a second time, now into a tree. The last argument turns exceptions off,
    // so a failure comes back as a discarded value.
    const nlohmann::json root = nlohmann::json::parse(text, nullptr, false);
    if (root.is_discarded()) {
        *why = "not JSON";
        return false;
    }
    // 2. An array of objects with three strings; any other shape refuses the whole list.
    if (!root.is_array()) {
        *why = "not an array";
        return false;
    }
    // All elements are checked before the first is added, so a bad last element still leaves
    // `items` untouched. Extra keys are ignored.
    for (const nlohmann::json &e : root) {
        if (!e.is_object()) {
            *why = "an element is not an object";
            return false;
        }
        for (const char *key : {"name", "desc", "url"}) {
            auto it = e.find(key);
            if (it == e.end() || !it->is_string()) {
                *why = std::string("an element lacks the string \"") + key + "\"";
                return false;
            }
        }
    }
    // 3. One video per element, in array order.
    for (const nlohmann::json &e : root) {
        // Indexing a const object requires the key to exist, and `get_ref` requires a string; the
        // loop above has established both. The arena copies are needed because these strings die
        // with `root` on return.
        add_youtube_video_item(ctx, e["url"].get_ref<const std::string &>(), e["name"].get_ref<const std::string &>(),
                               e["desc"].get_ref<const std::string &>());
    }
    return true;
}

void update_feeds(Context *ctx) {
    // The index moves on only past unfinished requests. Erasing a finished one brings the next
    // request to the same index.
    for (usize i = 0; i < ctx->feed_requests.size();) {
        Feed_Request &r = ctx->feed_requests[i];
        if (!http::is_done(r.response)) {
            ++i;
            continue;
        }
        std::string body, why;
        // Stays false unless a 200 response is found, so an error, another status or an empty
        // result all end up counted as a failed feed.
        bool counts = false;
        {
            // The lock covers only taking the result out. It belongs to the future, so it must be
            // released before `http::dispose` below, and parsing does not hold it.
            kts::Scoped_Lock guard(&r.response->lock);
            if (const auto *ok = std::get_if<http::Event_Response>(&r.response->response)) {
                if (ok->code == 200) {
                    counts = true;
                    // Moved rather than copied, since a body may be as large as `feed_max_bytes`.
                    // The future is disposed of below and its data is not read again.
                    body = std::move(const_cast<http::Event_Response *>(ok)->data);
                } else {
                    why = "status " + std::to_string(ok->code);
                }
            } else if (const auto *err = std::get_if<http::Event_Error>(&r.response->response)) {
                why = http::error_text(*err);
            }
        }
        if (counts && !add_youtube_items_from_json(ctx, body, &why)) counts = false;
        if (!counts) {
            // `r` refers into `feed_requests`, so its address has to be logged before the erase
            // below.
            core::log_warning("Home screen feed %s: %s", r.url, why);
            ++ctx->failed_feeds;
        }
        http::dispose(r.response);
        ctx->feed_requests.erase(ctx->feed_requests.begin() + i64(i));
    }
}

void update_item_times(Context *ctx) {
    // Runs every time it is called but walks the items only when the cache's generation has
    // changed. Items whose times are still unknown keep what they had.
    if (ctx->times_generation == ctx->meta_cache.generation) return;
    ctx->times_generation = ctx->meta_cache.generation;
    for (Item &item : ctx->items) {
        kui_home_screen_meta_cache::File_Times times;
        if (item.kind != Item_Kind::Recent_Project || !kui_home_screen_meta_cache::get_times(&ctx->meta_cache, item.path, &times))
            continue;
        item.creation_time = times.creation_time;
        item.modification_time = times.modification_time;
    }
}

bool background_work_pending(const Context *ctx) {
    return !ctx->feed_requests.empty() || !ctx->meta_cache.pending.empty() || !ctx->meta_cache.reading.empty();
}

// The copies share their strings with the arena, so they too become invalid at `clear_items`.
std::vector<Item> get_items_of_type(const Context *ctx, Item_Kind kind) {
    std::vector<Item> out;
    for (const Item &item : ctx->items)
        if (item.kind == kind) out.push_back(item);
    return out;
}

bool compare_items_by_name(const Item &a, const Item &b) {
    // 1. Lower case; an empty name sorts before nothing.
    const std::string la = lower_case(a.name), lb = lower_case(b.name);
    if (la.empty()) return false;
    std::string_view ra = la, rb = lb;
    // For "clip 2" and "clip 10" the equal chunks "clip " are dropped, then 2 < 10 decides, where
    // plain byte order would put "10" first.
    for (;;) {
        // 2.-3. Equal chunks are dropped.
        const std::string_view ca = cut_chunk(&ra), cb = cut_chunk(&rb);
        if (ca == cb) {
            if (ra.empty()) return false;
            continue;
        }
        // 2. Numbers by value, anything else byte by byte, then the shorter first.
        double na = 0, nb = 0;
        // Digits after a dot count as a fraction: "1.10" is 1.1 and sorts before "1.9". Both
        // chunks must be numbers, otherwise the bytes decide.
        if (parse_whole_number(ca, &na) && parse_whole_number(cb, &nb)) return na < nb;
        const usize n = std::min(ca.size(), cb.size());
        for (usize i = 0; i < n; ++i) {
            // Compared as unsigned bytes, so non-ASCII UTF-8 sorts after ASCII whether or not
            // `char` is signed.
            const u8 x = u8(ca[i]), y = u8(cb[i]);
            if (x != y) return x < y;
        }
        return ca.size() < cb.size();
    }
}

// Oldest first. A time not yet known is 0 and so counts as the oldest.
bool compare_items_by_modified_date(const Item &a, const Item &b) { return a.modification_time < b.modification_time; }
bool compare_items_by_creation_date(const Item &a, const Item &b) { return a.creation_time < b.creation_time; }

std::vector<Item> clone_and_sort_items(std::span<const Item> items, Item_Sort_Field field, bool reverse) {
    std::vector<Item> out(items.begin(), items.end());
    if (out.size() > 1) {
        auto less = field == Item_Sort_Field::Name            ? compare_items_by_name
                    : field == Item_Sort_Field::Modified_Date ? compare_items_by_modified_date
                                                              : compare_items_by_creation_date;
        // `std::sort` is not stable, so items with equal times may come out in any order among
        // themselves.
        std::sort(out.begin(), out.end(), less);
    }
    // Turns the whole sorted list round, so descending by date puts items without a known time
    // last.
    if (reverse) std::reverse(out.begin(), out.end());
    return out;
}

// Only appends, so the old items must be dropped with `clear_items` first or they stay in the
// list. Feed videos are not there on return; `update_feeds` adds them at the end once they arrive.
void populate_items(Context *ctx) {
    // The recent list is kept oldest first, so walking it backwards adds the newest project first.
    auto add_recent = [ctx] {
        for (auto it = ctx->recent_projects.rbegin(); it != ctx->recent_projects.rend(); ++it)
            add_project_item(ctx, Item_Kind::Recent_Project, *it);
    };
    switch (ctx->section) {
    case Section::Home:
        add_recent();
        add_project_items_from_directory(ctx, Item_Kind::Template, "exe://templates");
        add_feed(ctx, Feed::Channel_Videos);
        break;
    case Section::Learn:
        add_feed(ctx, ctx->learn_section == Learn_Section::Tutorials ? Feed::Tutorial_Videos : Feed::Stream_Videos);
        break;
    case Section::Presets:
        add_project_items_from_directory(ctx, Item_Kind::Preset, "exe://presets_1_1_0");
        // Sorts the entire list in place, since the folder gives its files in listing order.
        std::sort(ctx->items.begin(), ctx->items.end(), compare_items_by_name);
        break;
    case Section::My_Projects: add_recent(); break;
    case Section::None: break;
    }
}

}  // namespace kui_home_screen
