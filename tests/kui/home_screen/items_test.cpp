// Home-screen items without a window: natural name order, display names, the feed reader, the
// tags of project files through the metadata cache, tag matching, ages and video addresses.
#include "kui/home_screen/kui_home_screen.h"

#include "kio/kio.h"
#include "kts/kts.h"
#include "kui/kui.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>

namespace {

namespace hs = kui_home_screen;
using core::i64;
using core::u32;
using core::u8;
using core::usize;

hs::Item named(std::string_view name) {
    hs::Item item;
    item.kind = hs::Item_Kind::Preset;
    item.name = name;
    return item;
}

TEST(Home_Screen_Items, NamesSortInNaturalOrder) {
    struct Case {
        const char *a, *b;
        bool a_first, b_first;
    };
    const Case cases[] = {
        {"Shot 2", "Shot 10", true, false},
        {"Smoke", "smoke", false, false},            // case does not count
        {"Smoke 1.10", "Smoke 1.9", true, false},    // compared as the numbers 1.1 and 1.9
        {"file", "file2", false, false},             // one ends where the other goes on
        {"", "Anything", false, false},              // an empty name sorts before nothing, nor after
        {"Fire", "Fire Smoke", true, false},         // the shorter chunk first
        {"Ärger", "ärger", false, false},            // Unicode lower case
        {"v1.2.3", "v1.2.10", false, true},          // not a number: byte order of "1.2.3" / "1.2.10"
        {"Explosion", "Fire", true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        EXPECT_EQ(hs::compare_items_by_name(named(c.a), named(c.b)), c.a_first);
        EXPECT_EQ(hs::compare_items_by_name(named(c.b), named(c.a)), c.b_first);
    }
}

TEST(Home_Screen_Items, SortedCopiesByDateAndDirection) {
    hs::Item a = named("a"), b = named("b"), c = named("c");
    a.modification_time = 300, b.modification_time = 100, c.modification_time = 200;
    a.creation_time = 1, b.creation_time = 3, c.creation_time = 2;
    const hs::Item items[] = {a, b, c};
    auto names = [](const std::vector<hs::Item> &list) {
        std::string out;
        for (const hs::Item &i : list) out += i.name;
        return out;
    };
    EXPECT_EQ(names(hs::clone_and_sort_items(items, hs::Item_Sort_Field::Modified_Date, true)), "acb");
    EXPECT_EQ(names(hs::clone_and_sort_items(items, hs::Item_Sort_Field::Creation_Date, false)), "acb");
    EXPECT_EQ(names(hs::clone_and_sort_items(items, hs::Item_Sort_Field::Name, true)), "cba");
}

TEST(Home_Screen_Items, ProjectPathsBecomeDisplayNames) {
    const std::pair<const char *, const char *> cases[] = {
        {"exe://presets_1_1_0/fire_smoke-01.fumo", "Fire Smoke 01"},
        {"exe://templates/_test.fumo", "Test"},
        {"C:\\Projects\\big_blast.fumo", "Big Blast"},
        {"/home/u/projects/campfire.v2.fumo", "Campfire.v2"},
        {"/home/u/no_extension/", "No Extension"},
    };
    for (const auto &[path, name] : cases) EXPECT_EQ(hs::project_display_name(path), name) << path;
}

class Feed_Reading : public ::testing::Test {
protected:
    void SetUp() override { hs::init_context(&ctx, nullptr, nullptr, nullptr, 1, 2, 3); }
    void TearDown() override { hs::deinit_context(&ctx); }
    hs::Context ctx;
};

TEST_F(Feed_Reading, AWellFormedListAddsItsVideosInOrderWithEscapesDecoded) {
    std::string why;
    ASSERT_TRUE(hs::add_youtube_items_from_json(
        &ctx, R"([{"name": "A \"q\" \u00e9", "desc": "one\ntwo", "url": "https://v/1"}, {"name": "B", "desc": "", "url": "https://v/2"}])",
        &why));
    ASSERT_EQ(ctx.items.size(), 2u);
    EXPECT_EQ(ctx.items[0].kind, hs::Item_Kind::Youtube_Video);
    EXPECT_EQ(ctx.items[0].name, "A \"q\" \xC3\xA9");
    EXPECT_EQ(ctx.items[0].description, "one\ntwo");
    EXPECT_EQ(ctx.items[0].path, "https://v/1");
    EXPECT_EQ(ctx.items[1].name, "B");
    EXPECT_EQ(ctx.items[1].modification_time, 0);
}

TEST_F(Feed_Reading, AnyOtherShapeIsRefusedWhole) {
    const std::string deep = std::string(9, '[') + std::string(9, ']');
    const std::string very_deep = std::string(100000, '[') + std::string(100000, ']');
    const std::pair<std::string, const char *> cases[] = {
        {R"([{"name": "a", "desc": "b", "url": "c"})", "not JSON"},  // truncated
        {"", "not JSON"},
        {R"({"name": "a", "desc": "b", "url": "c"})", "not an array"},
        {R"([{"name": 1, "desc": "b", "url": "c"}])", "an element lacks the string \"name\""},
        {R"([{"name": "a", "desc": "b", "url": "c"}, {"name": "a", "url": "c"}])", "an element lacks the string \"desc\""},
        {R"([{"name": "a", "desc": "b", "url": "c"}, 7])", "an element is not an object"},
        {deep, "nested deeper than 8"},
        {very_deep, "nested deeper than 8"},
    };
    for (const auto &[text, reason] : cases) {
        SCOPED_TRACE(text.substr(0, 60));
        std::string why;
        EXPECT_FALSE(hs::add_youtube_items_from_json(&ctx, text, &why));
        EXPECT_EQ(why, reason);
        EXPECT_TRUE(ctx.items.empty());
    }
    std::string why;
    EXPECT_TRUE(hs::add_youtube_items_from_json(&ctx, "[]", &why));
    EXPECT_TRUE(ctx.items.empty());
}

TEST_F(Feed_Reading, NoFeedHostMeansNoRequest) {
    // A client that would fault if touched: an empty host must never reach it.
    ctx.http_client = reinterpret_cast<http::Context *>(alignof(std::max_align_t));
    hs::add_feed(&ctx, hs::Feed::Channel_Videos);
    ctx.section = hs::Section::Learn;
    for (hs::Learn_Section tab : {hs::Learn_Section::Tutorials, hs::Learn_Section::Live_Streams}) {
        ctx.learn_section = tab;
        hs::populate_items(&ctx);
    }
    EXPECT_TRUE(ctx.feed_requests.empty());
    ctx.http_client = nullptr;
}

TEST_F(Feed_Reading, TheItemArenaGrowsInsteadOfBlankingNames) {
    const std::string long_name(hs::item_arena_block_size / 3, 'n');
    for (int i = 0; i < 5; ++i) hs::add_youtube_video_item(&ctx, "https://v/" + std::to_string(i), long_name, "d");
    ASSERT_EQ(ctx.items.size(), 5u);
    for (const hs::Item &item : ctx.items) EXPECT_EQ(item.name.size(), long_name.size());
    EXPECT_GT(ctx.item_arena.blocks.size(), 1u);
    hs::clear_items(&ctx);
    EXPECT_TRUE(ctx.items.empty());
    EXPECT_EQ(ctx.item_arena.blocks.size(), 1u);
    EXPECT_EQ(ctx.item_arena.used, 0u);
}

// The program's tag reader stands behind a hook; here a table of files stands in for it and
// counts its reads.
std::map<std::string, std::vector<std::string>> tagged_files;
int tag_reads = 0;

bool read_table_tags(kio::Context *, std::string_view path, std::vector<std::string> *tags) {
    ++tag_reads;
    auto it = tagged_files.find(std::string(path));
    if (it == tagged_files.end()) return false;
    *tags = it->second;
    return true;
}

TEST(Meta_Cache, ReadsOneFilePerUpdateAndKeepsWhatItRead) {
    kio::Context fs{};
    kui_home_screen_meta_cache::Cache cache;
    cache.file_system = &fs;
    cache.read_tags = read_table_tags;
    tagged_files = {{"/p/fire.fumo", {"fire", "smoke"}}, {"/p/untagged.fumo", {}}};
    tag_reads = 0;
    const std::vector<std::string> paths = {"/p/fire.fumo", "/p/untagged.fumo", "/p/unreadable.fumo"};

    std::span<const std::string> tags;
    // Two tiles asking for the same path in one frame queue it once.
    for (const std::string &p : paths) EXPECT_FALSE(kui_home_screen_meta_cache::get_item(&cache, p, &tags));
    for (const std::string &p : paths) EXPECT_FALSE(kui_home_screen_meta_cache::get_item(&cache, p, &tags));
    EXPECT_EQ(cache.pending.size(), paths.size());
    for (usize frame = 0; frame < paths.size(); ++frame) {
        kui_home_screen_meta_cache::update(&cache);
        EXPECT_EQ(cache.entries.size(), frame + 1);
        EXPECT_EQ(cache.pending.size(), paths.size() - frame - 1);
    }
    EXPECT_EQ(tag_reads, 3);
    ASSERT_TRUE(kui_home_screen_meta_cache::get_item(&cache, paths[0], &tags));
    EXPECT_EQ(std::vector<std::string>(tags.begin(), tags.end()), tagged_files["/p/fire.fumo"]);
    // A file that cannot be read stays read, without tags.
    for (usize i = 1; i < paths.size(); ++i) {
        ASSERT_TRUE(kui_home_screen_meta_cache::get_item(&cache, paths[i], &tags));
        EXPECT_TRUE(tags.empty());
    }

    // Read once while shown: a changed file keeps its old tags until the cache is cleared.
    tagged_files["/p/fire.fumo"] = {"magic"};
    ASSERT_TRUE(kui_home_screen_meta_cache::get_item(&cache, paths[0], &tags));
    EXPECT_EQ(tags.size(), 2u);
    EXPECT_TRUE(cache.pending.empty());
    kui_home_screen_meta_cache::update(&cache);
    EXPECT_EQ(tag_reads, 3);
    kui_home_screen_meta_cache::clear_cache(&cache);
    EXPECT_FALSE(kui_home_screen_meta_cache::get_item(&cache, paths[0], &tags));
    kui_home_screen_meta_cache::update(&cache);
    ASSERT_TRUE(kui_home_screen_meta_cache::get_item(&cache, paths[0], &tags));
    EXPECT_EQ(std::vector<std::string>(tags.begin(), tags.end()), std::vector<std::string>{"magic"});

    // Without a reader no file has tags.
    kui_home_screen_meta_cache::clear_cache(&cache);
    cache.read_tags = nullptr;
    EXPECT_FALSE(kui_home_screen_meta_cache::get_item(&cache, paths[0], &tags));
    kui_home_screen_meta_cache::update(&cache);
    ASSERT_TRUE(kui_home_screen_meta_cache::get_item(&cache, paths[0], &tags));
    EXPECT_TRUE(tags.empty());
    kui_home_screen_meta_cache::delete_cache(&cache);
}

// A project file on a share that does not answer until told to; the other files answer at once.
// Counts where each file is read.
struct Share_Files {
    static inline std::thread::id window_thread;
    static inline std::atomic<bool> share_answers{false};
    static inline std::atomic<int> reads_here{0}, held_reads{0}, other_reads{0};
    static bool read(kio::Context *, std::string_view path, std::vector<std::string> *tags) {
        if (std::this_thread::get_id() == window_thread) {
            ++reads_here;
            return false;
        }
        if (path == "/share/held.fumo") {
            ++held_reads;
            while (!share_answers.load()) std::this_thread::yield();
            *tags = {"smoke"};
            return true;
        }
        ++other_reads;
        *tags = {"fire"};
        return true;
    }
};

// The home screen's frames ask for the tags and go on whatever the share does: no file is read
// on the window's thread, the other files arrive while one read is held, a held read is made
// once however often the screen is hidden and shown again, its answer arrives once the share
// answers, and a read given up before it began is never made.
TEST(Meta_Cache, ReadsOnThePoolWhileTheFramesGoOn) {
    ASSERT_TRUE(kts::init(2));
    kio::Context fs{};
    kui_home_screen_meta_cache::Cache cache;
    cache.file_system = &fs;
    cache.read_tags = Share_Files::read;
    cache.pool = kts::context();
    cache.max_reads = 2;
    Share_Files::window_thread = std::this_thread::get_id();
    Share_Files::share_answers = false;
    const std::vector<std::string> others = {"/local/a.fumo", "/local/b.fumo", "/local/c.fumo"};
    std::span<const std::string> tags;
    // A frame: every tile asks, then the cache's step. Counted frames, each a yield; the bound is
    // only against a machine that never runs the pool.
    const auto frame = [&] {
        (void)kui_home_screen_meta_cache::get_item(&cache, "/share/held.fumo", &tags);
        for (const std::string &p : others) (void)kui_home_screen_meta_cache::get_item(&cache, p, &tags);
        kui_home_screen_meta_cache::update(&cache);
        std::this_thread::yield();
    };
    const auto others_read = [&] {
        for (const std::string &p : others)
            if (!cache.entries.contains(p)) return false;
        return true;
    };
    long frames = 0;
    while (!others_read() && frames < 10'000'000) frame(), ++frames;
    EXPECT_TRUE(others_read());
    EXPECT_EQ(Share_Files::reads_here.load(), 0);
    EXPECT_EQ(Share_Files::other_reads.load(), 3);
    EXPECT_TRUE(kui_home_screen_meta_cache::is_being_read(&cache, "/share/held.fumo"));
    EXPECT_FALSE(kui_home_screen_meta_cache::is_being_read(&cache, others[0]));
    ASSERT_TRUE(kui_home_screen_meta_cache::get_item(&cache, others[0], &tags));
    EXPECT_EQ(std::vector<std::string>(tags.begin(), tags.end()), std::vector<std::string>{"fire"});

    // Hidden and shown again, ten times: the held file is not read a second time.
    for (int shown = 0; shown < 10; ++shown) {
        kui_home_screen_meta_cache::clear_cache(&cache);
        for (int f = 0; f < 3; ++f) frame();
    }
    EXPECT_EQ(Share_Files::held_reads.load(), 1);
    EXPECT_FALSE(cache.entries.contains("/share/held.fumo"));

    // The share answers: the tags arrive in a later frame.
    Share_Files::share_answers = true;
    frames = 0;
    while (!cache.entries.contains("/share/held.fumo") && frames < 10'000'000) frame(), ++frames;
    ASSERT_TRUE(kui_home_screen_meta_cache::get_item(&cache, "/share/held.fumo", &tags));
    EXPECT_EQ(std::vector<std::string>(tags.begin(), tags.end()), std::vector<std::string>{"smoke"});
    EXPECT_FALSE(kui_home_screen_meta_cache::is_being_read(&cache, "/share/held.fumo"));
    EXPECT_EQ(Share_Files::reads_here.load(), 0);

    // Given up before it began (both workers held): the read is never made.
    std::atomic<bool> open{false};
    std::atomic<int> held{0};
    struct Gate {
        std::atomic<bool> *open;
        std::atomic<int> *held;
    } gate{&open, &held};
    for (int i = 0; i < 2; ++i)
        kts::queue(kts::context(), [](void *data, core::i64) {
            auto *g = static_cast<Gate *>(data);
            ++*g->held;
            while (!g->open->load()) std::this_thread::yield();
        }, &gate);
    while (held.load() < 2) std::this_thread::yield();
    kui_home_screen_meta_cache::clear_cache(&cache);
    const int before = Share_Files::other_reads.load();
    (void)kui_home_screen_meta_cache::get_item(&cache, "/local/late.fumo", &tags);
    kui_home_screen_meta_cache::update(&cache);
    kui_home_screen_meta_cache::delete_cache(&cache);
    open = true;
    kts::fini();
    EXPECT_EQ(Share_Files::other_reads.load(), before);
    EXPECT_EQ(Share_Files::reads_here.load(), 0);
}

// Dates of files on a share, counted by where they are asked.
struct Share_Dates {
    static inline std::thread::id window_thread;
    static inline std::atomic<int> asked_here{0}, asked{0};
    static bool read(std::string_view path, i64 *creation, i64 *modification) {
        ++asked;
        if (std::this_thread::get_id() == window_thread) ++asked_here;
        if (path == "/share/gone.fumo") return false;
        *creation = 1;
        *modification = path == "/share/new.fumo" ? 300 : 100;
        return true;
    }
};

// The recent projects' dates come from their files, asked in the files' reads on the pool, never
// on the window's thread (a share may not answer even that): they arrive in a later frame, and
// the list sorts by them then. A file that cannot be asked keeps 0.
TEST(Home_Screen_Items, RecentProjectDatesAreAskedOnThePool) {
    ASSERT_TRUE(kts::init(2));
    Share_Dates::window_thread = std::this_thread::get_id();
    hs::Context ctx;
    hs::init_context(&ctx, nullptr, nullptr, nullptr, 1, 2, 3);
    ctx.meta_cache.read_times = Share_Dates::read;
    // Oldest first, as the list is kept.
    const std::vector<std::string> recent = {"/share/new.fumo", "/share/gone.fumo", "/share/old.fumo"};
    ctx.recent_projects = recent;
    ctx.section = hs::Section::My_Projects;
    hs::populate_items(&ctx);
    ASSERT_EQ(ctx.items.size(), 3u);
    const auto times_of = [&] {
        std::map<std::string, i64> out;
        for (const hs::Item &item : ctx.items) out[std::string(item.path)] = item.modification_time;
        return out;
    };
    for (long frame = 0; frame < 10'000'000 && Share_Dates::asked.load() < 3; ++frame) {
        kui_home_screen_meta_cache::update(&ctx.meta_cache);
        hs::update_item_times(&ctx);
        std::this_thread::yield();
    }
    for (long frame = 0; frame < 10'000'000 && !ctx.meta_cache.reading.empty(); ++frame) {
        kui_home_screen_meta_cache::update(&ctx.meta_cache);
        hs::update_item_times(&ctx);
        std::this_thread::yield();
    }
    EXPECT_EQ(Share_Dates::asked_here.load(), 0);
    EXPECT_EQ(times_of(), (std::map<std::string, i64>{{"/share/new.fumo", 300}, {"/share/gone.fumo", 0}, {"/share/old.fumo", 100}}));
    const std::vector<hs::Item> sorted = hs::clone_and_sort_items(ctx.items, hs::Item_Sort_Field::Modified_Date, true);
    EXPECT_EQ(sorted[0].path, "/share/new.fumo");
    EXPECT_EQ(sorted[1].path, "/share/old.fumo");
    // Refilled while the home screen stays: the dates known are there at once, nothing is asked again.
    hs::clear_items(&ctx);
    hs::populate_items(&ctx);
    EXPECT_EQ(times_of(), (std::map<std::string, i64>{{"/share/new.fumo", 300}, {"/share/gone.fumo", 0}, {"/share/old.fumo", 100}}));
    EXPECT_EQ(Share_Dates::asked.load(), 3);
    hs::deinit_context(&ctx);
    kts::fini();
}

TEST(Home_Screen_Tiles, TagsMatchAsciiLettersWithoutCase) {
    const std::vector<std::string> tags = {"fire", "24-GB", "Ärger", ""};
    const std::pair<const char *, bool> cases[] = {
        {"24-gb", true}, {"24gb", false}, {"FIRE", true}, {"fir", false}, {"ärger", false},
        {"Ärger", true}, {"", true},      {"smoke", false},
    };
    for (const auto &[tag, expected] : cases) EXPECT_EQ(hs::has_tag(tags, tag), expected) << tag;
    EXPECT_FALSE(hs::has_tag(std::vector<std::string>{"fire"}, ""));
}

TEST(Home_Screen_Tiles, AgesOfProjects) {
    constexpr i64 s = 1'000'000'000;
    const std::pair<i64, const char *> cases[] = {
        {30 * s, "30 seconds ago"},         {s / 2, "just now"},           {-s / 2, "just now"},
        {-90 * 60 * s, "1 hour from now"},  {s, "1 second ago"},          {2 * 86400 * s + 5, "2 days ago"},
        {5 * 60 * s + 59 * s, "5 minutes ago"}, {-s, "1 second from now"},
    };
    for (const auto &[d, text] : cases) EXPECT_EQ(kui::time_distance_to_string(d), text) << d;
}

TEST(Home_Screen_Tiles, VideoAddressesAndWhatACardMayOpen) {
    EXPECT_EQ(hs::video_id_of_url("https://video.test/watch?v=abc_DEF-12"), "abc_DEF-12");
    EXPECT_EQ(hs::video_id_of_url("abc_DEF-12"), "abc_DEF-12");
    EXPECT_EQ(hs::video_id_of_url("https://video.test/x/"), "");
    hs::Network net;
    EXPECT_EQ(hs::video_still_url(net, "https://video.test/watch?v=abc"), "");
    net.still_host = "img.test:8443";
    EXPECT_EQ(hs::video_still_url(net, "https://video.test/watch?v=abc"), "https://img.test:8443/vi/abc/hqdefault.jpg");
    net.video_hosts = {"video.test", "www.video.test"};
    const std::pair<const char *, bool> cases[] = {
        {"https://video.test/watch?v=abc", true},
        {"https://www.video.test/live", true},
        {"http://video.test/watch?v=abc", false},
        {"https://evil.test/watch?v=abc", false},
        {"https://video.test.evil.test/", false},
        {"https://video.test@evil.test/", false},
        {"file:///etc/passwd", false},
        {"video.test/watch", false},
    };
    for (const auto &[url, allowed] : cases) EXPECT_EQ(hs::is_allowed_video_url(net, url), allowed) << url;
}

}  // namespace
