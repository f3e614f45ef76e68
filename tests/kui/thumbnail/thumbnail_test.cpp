// The thumbnail cache over the real asset package and memory files, with the null renderer:
// uploads per frame, failures, project previews and the bounded cache.
#include "kui/thumbnail/kui_thumbnail.h"

#include "core/log.h"
#include "kam/kam.h"
#include "kio/kio.h"
#include "kts/kts.h"
#include "kui/kui.h"
#include "kui/renderer/kui_renderer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using core::u16;
using core::u64;
using core::u8;
using core::usize;
namespace kt = kui_thumbnail;

// An uncompressed 2 x 2 TGA of 32-bit pixels, top row first.
std::vector<u8> tga_2x2() {
    return {0,  0,  2,  0,   0,  0,  0,  0,   0,  0,  0,  0,   2,  0,  2, 0, 32, 0x28,  // header
            0,  20, 30, 255, 10, 20, 30, 255,  20, 20, 30, 255,  30, 20, 30, 255};        // BGRA
}

// The bytes this process has read through system calls so far (every thread).
u64 bytes_read_by_process() {
    std::ifstream io("/proc/self/io");
    std::string key;
    u64 value = 0;
    while (io >> key >> value)
        if (key == "rchar:") return value;
    ADD_FAILURE() << "no rchar in /proc/self/io";
    return 0;
}

class Thumbnail_Test : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(kts::init(2));
        ASSERT_TRUE(kio::init(&kio_ctx, kts::context(), "fumoraxy", kio::Init_Flag::MEM | kio::Init_Flag::DEV));
        ASSERT_TRUE(kam::init(&kam_ctx, kts::context(), &kio_ctx));
        ui = kui::create_context();
        kui_renderer::Backend_Options options;
        options.backend = "null";
        options.kts_ctx = kts::context();
        options.kio_ctx = &kio_ctx;
        options.kam_ctx = &kam_ctx;
        ASSERT_TRUE(kui_renderer::init(&ui->renderer, options));
        ctx.kio = &kio_ctx;
        ctx.ui = ui;
    }
    void TearDown() override {
        kt::fini(&ctx);
        if (ui) kui::destroy_context(ui);
        kam::fini(&kam_ctx);
        kio::fini(&kio_ctx);
        kts::fini();
    }
    // Waits until every pending read has ended, so that one frame finds them all finished.
    void wait_for_reads() {
        for (kt::Thumbnail *t : ctx.pending)
            if (t->resource) (void)kam::resource_wait_status(t->resource);
    }
    static int count_ready(const std::vector<kt::Thumbnail *> &list) {
        int n = 0;
        for (const kt::Thumbnail *t : list) n += (t->flags & kt::Ready) ? 1 : 0;
        return n;
    }

    kio::Context kio_ctx{};
    kam::Context kam_ctx{};
    kui::Context *ui = nullptr;
    kt::Context ctx;
};

TEST_F(Thumbnail_Test, ten_finished_images_become_textures_two_per_frame) {
    std::vector<kt::Thumbnail *> made;
    const std::vector<u8> pixels(4 * 4 * 3, 200);  // 4 x 3 RGBA
    for (int i = 0; i < 10; ++i)
        made.push_back(kt::load_thumbnail_custom(&ctx, pixels, kam::RAW_Options{4, 3, u16(kam::Image_Format::RGBA_UNORM8), 0}));
    wait_for_reads();
    // The window keeps drawing until the last one is uploaded.
    for (int frame = 1; frame <= 5; ++frame) {
        EXPECT_TRUE(kt::loads_pending(&ctx)) << "frame " << frame;
        kt::update_common(&ctx);
        EXPECT_EQ(count_ready(made), 2 * frame) << "frame " << frame;
        EXPECT_EQ(ctx.pending.size(), size_t(10 - 2 * frame));
    }
    EXPECT_FALSE(kt::loads_pending(&ctx));
    // Oldest first: the first two asked for were the first two uploaded.
    EXPECT_EQ(made[0]->width, 4);
    EXPECT_EQ(made[0]->height, 3);
    for (kt::Thumbnail *t : made) EXPECT_FALSE(t->flags & kt::Failed);
}

TEST_F(Thumbnail_Test, unreadable_sources_fail_for_good) {
    const std::vector<u8> junk = {1, 2, 3, 4, 5};
    kt::Thumbnail *bad_bytes = kt::load_thumbnail_custom(&ctx, junk, std::nullopt);
    kt::Thumbnail *no_file = kt::file(&ctx, "mem:///no/such/file.png", false);
    kt::Thumbnail *empty_path = kt::file(&ctx, "", false);
    kt::Thumbnail *good = kt::load_thumbnail_custom(&ctx, tga_2x2(), std::nullopt);
    wait_for_reads();
    for (int frame = 0; frame < 3; ++frame) kt::update_common(&ctx);
    for (kt::Thumbnail *t : {bad_bytes, no_file, empty_path}) {
        EXPECT_TRUE(t->flags & kt::Failed);
        EXPECT_FALSE(t->flags & kt::Ready);
    }
    EXPECT_TRUE(good->flags & kt::Ready);
    EXPECT_EQ(good->width, 2);
    // Failed ones stay pending until disposed, but no frame waits for them.
    EXPECT_EQ(ctx.pending.size(), 3u);
    EXPECT_FALSE(kt::loads_pending(&ctx));
    kt::dispose(no_file);
    EXPECT_EQ(ctx.pending.size(), 2u);
    EXPECT_EQ(ctx.thumbnails.size(), 3u);
}

TEST_F(Thumbnail_Test, project_preview_after_its_extraction) {
    struct Reader {
        static bool read(kio::Context *, std::string_view path, kt::Project_Preview *out) {
            if (path != "exe://shot.fumo") return false;
            out->frame_count = 8;
            out->frames_per_second = 24;
            out->columns = 4;
            out->rows = 2;
            out->animated = true;
            out->image = tga_2x2();
            return true;
        }
    };
    ctx.read_project_preview = Reader::read;
    kt::Thumbnail *shot = kt::project(&ctx, "exe://shot.fumo");
    kt::Thumbnail *missing = kt::project(&ctx, "exe://missing.fumo");
    EXPECT_EQ(kt::project(&ctx, "exe://shot.fumo"), shot);  // cached by path
    // An extraction under way is work the window waits for.
    EXPECT_TRUE(kt::loads_pending(&ctx));
    // The previews are extracted on the pool: frames go on until both have arrived (or 20 s).
    // The loop ends as soon as every source settled; the bound is only for a loaded machine.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!((shot->flags & kt::Ready) && (missing->flags & kt::Failed)) && std::chrono::steady_clock::now() < give_up) {
        kt::update_common(&ctx);
        if (shot->resource) (void)kam::resource_wait_status(shot->resource);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(shot->flags & kt::Ready);
    EXPECT_FALSE(kt::loads_pending(&ctx));
    EXPECT_EQ(shot->columns, 4);
    EXPECT_EQ(shot->rows, 2);
    EXPECT_EQ(shot->frame_count, 8);
    EXPECT_EQ(shot->frames_per_second, 24.0);
    EXPECT_TRUE(shot->flags & kt::Flipbook);
    EXPECT_TRUE(missing->flags & kt::Failed);
    // The cache hands out a file thumbnail only once it is ready.
    kt::Thumbnail *f = kt::file(&ctx, "mem:///nothing.png", true);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(kt::file(&ctx, "mem:///nothing.png", true), nullptr);
}

// A project's preview read from a share that answers once told to; it counts where it is read.
struct Held_Reader {
    static inline std::thread::id window_thread;
    static inline std::atomic<int> reads_here{0}, reads_on_workers{0}, inside{0};
    static inline std::atomic<bool> share_answers{false};
    static inline std::atomic<bool> given_up_returned{false}, answered_inside_give_up{false};
    static bool read(kio::Context *, std::string_view, kt::Project_Preview *out) {
        if (std::this_thread::get_id() == window_thread) {
            reads_here++;
            return false;
        }
        reads_on_workers++;
        inside++;
        while (!share_answers.load()) std::this_thread::yield();
        inside--;
        out->image = tga_2x2();
        return true;
    }
};

// A thumbnail given up while its preview is still to be read, or being read from a share that
// does not answer: the window's thread never waits for the read nor makes it itself. A read not
// begun is never made; one under way frees the record when it ends. Every way a thumbnail is
// given up: dispose, the cache's clear, fini.
TEST_F(Thumbnail_Test, a_thumbnail_given_up_during_its_read_is_neither_waited_for_nor_read_here) {
    struct Gate {
        std::atomic<bool> open{false};
        std::atomic<int> held{0};
    };
    const auto hold = [](void *data, core::i64) {
        auto *gate = static_cast<Gate *>(data);
        gate->held++;
        while (!gate->open.load()) std::this_thread::yield();
        gate->held--;
    };
    // Waits (counted turns, only against a machine that never schedules the pool) for the pool
    // to have run everything queued.
    const auto drain = [] {
        for (long turn = 0; turn < 100'000'000 && (kts::statistics().queued > 0 || kts::unbounded_tasks_running() > 0);
             ++turn)
            std::this_thread::yield();
        ASSERT_EQ(kts::unbounded_tasks_running(), 0);
    };
    struct Way {
        const char *what;
        void (*give_up)(kt::Context *ctx, kt::Thumbnail *t);
    };
    const Way ways[] = {
        {"dispose", [](kt::Context *, kt::Thumbnail *t) { kt::dispose(t); }},
        {"clear", [](kt::Context *ctx, kt::Thumbnail *) { kt::clear(ctx); }},
        {"fini", [](kt::Context *ctx, kt::Thumbnail *) { kt::fini(ctx); }},
    };
    ctx.read_project_preview = Held_Reader::read;
    Held_Reader::window_thread = std::this_thread::get_id();
    for (const Way &way : ways) {
        SCOPED_TRACE(way.what);
        // 1. Not begun: both workers are held, the read waits in the queue.
        Held_Reader::reads_here = Held_Reader::reads_on_workers = 0;
        Held_Reader::share_answers = true;
        Gate workers;
        for (int i = 0; i < 2; ++i) kts::queue(kts::context(), hold, &workers);
        while (workers.held.load() < 2) std::this_thread::yield();
        kt::Thumbnail *queued = kt::project(&ctx, "exe://queued.fumo");
        ASSERT_NE(queued, nullptr);
        way.give_up(&ctx, queued);
        EXPECT_TRUE(ctx.thumbnails.empty());
        EXPECT_TRUE(ctx.cache.empty());
        workers.open = true;
        drain();
        while (workers.held.load() > 0) std::this_thread::yield();
        EXPECT_EQ(Held_Reader::reads_here.load(), 0);
        EXPECT_EQ(Held_Reader::reads_on_workers.load(), 0);

        // 2. Under way: one worker sits in the read, the other is held, and a task that lets the
        // share answer waits in the queue, where a thread that helped the pool would take it.
        Held_Reader::share_answers = false;
        Gate other;
        kts::queue(kts::context(), hold, &other);
        while (other.held.load() < 1) std::this_thread::yield();
        kt::Thumbnail *reading = kt::project(&ctx, "exe://held.fumo");
        while (Held_Reader::inside.load() < 1) std::this_thread::yield();
        Held_Reader::given_up_returned = false;
        Held_Reader::answered_inside_give_up = false;
        kts::queue(kts::context(), [](void *, core::i64) {
            Held_Reader::answered_inside_give_up = !Held_Reader::given_up_returned.load();
            Held_Reader::share_answers = true;
        }, nullptr);
        way.give_up(&ctx, reading);
        Held_Reader::given_up_returned = true;
        EXPECT_TRUE(ctx.thumbnails.empty());
        EXPECT_TRUE(ctx.pending.empty());
        other.open = true;
        drain();
        while (other.held.load() > 0) std::this_thread::yield();
        EXPECT_FALSE(Held_Reader::answered_inside_give_up.load());
        EXPECT_EQ(Held_Reader::reads_here.load(), 0);
        EXPECT_EQ(Held_Reader::reads_on_workers.load(), 1);
    }
}

// A memory link goes when its read closes it, and the next link takes the freed name: a new
// picture under a reused name must never be answered with the old one, whichever way it is read.
TEST_F(Thumbnail_Test, a_reused_link_name_gives_the_new_picture) {
    std::vector<u8> wide = tga_2x2();
    wide[12] = 3;  // 3 x 2
    for (int i = 0; i < 2; ++i) wide.insert(wide.end(), {1, 2, 3, 255});
    enum class Way { Custom, File, Limited };
    for (Way way : {Way::Custom, Way::File, Way::Limited}) {
        SCOPED_TRACE(int(way));
        const auto read = [&](const std::vector<u8> &bytes, std::string *path) -> kt::Thumbnail * {
            if (way == Way::Custom) return kt::load_thumbnail_custom(&ctx, bytes, std::nullopt);
            EXPECT_TRUE(kio::link_memory_file(&kio_ctx, bytes, true, path));
            if (way == Way::File) return kt::file(&ctx, *path, true);
            return kt::file_limited(&ctx, *path, {1 << 20, 1 << 20});
        };
        // Frames until the thumbnail has settled; the bound is only for a loaded machine.
        const auto ready = [&](kt::Thumbnail *t) {
            const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(120);
            while (!(t->flags & (kt::Ready | kt::Failed)) && std::chrono::steady_clock::now() < give_up) {
                kt::update_common(&ctx);
                if (t->resource) (void)kam::resource_wait_status(t->resource);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            return t;
        };
        std::string first, second;
        kt::Thumbnail *old = ready(read(tga_2x2(), &first));
        ASSERT_TRUE(old->flags & kt::Ready);
        EXPECT_EQ(old->width, 2);
        kt::Thumbnail *fresh = read(wide, &second);
        if (way != Way::Custom) {
            EXPECT_EQ(second, first) << "the freed name is taken again";
        }
        // (The old record may be gone and its memory taken by the new one: the picture's size
        // tells which it is.)
        ASSERT_NE(fresh, nullptr);
        ASSERT_TRUE(ready(fresh)->flags & kt::Ready);
        EXPECT_EQ(fresh->width, 3);
        EXPECT_EQ(fresh->height, 2);
        kt::fini(&ctx);
    }
}

TEST_F(Thumbnail_Test, cache_keeps_the_95_newest_and_never_evicts_owned_thumbnails) {
    const std::vector<u8> pixels(4, 255);
    kt::Thumbnail *own = kt::load_thumbnail_custom(&ctx, pixels, kam::RAW_Options{1, 1, u16(kam::Image_Format::RGBA_UNORM8), 0});
    for (int i = 0; i < 100; ++i) ASSERT_NE(kt::file(&ctx, "mem:///thumb" + std::to_string(i) + ".png", true), nullptr);
    EXPECT_EQ(ctx.cache.size(), 100u);
    kt::update_common(&ctx);
    EXPECT_EQ(ctx.cache.size(), 95u);
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(ctx.cache.contains("mem:///thumb" + std::to_string(i) + ".png")) << i;
    EXPECT_TRUE(ctx.cache.contains("mem:///thumb5.png"));
    EXPECT_EQ(ctx.thumbnails.front(), own);
    kt::clear(&ctx);
    EXPECT_TRUE(ctx.cache.empty());
    ASSERT_EQ(ctx.thumbnails.size(), 1u);
    EXPECT_EQ(ctx.thumbnails[0], own);
}

}  // namespace

TEST_F(Thumbnail_Test, limited_reads_refuse_long_or_large_images_before_decoding) {
    struct Sink {
        std::mutex lock;
        std::vector<std::string> warnings;
        static void take(void *user, const core::Log_Message &m) {
            auto *s = static_cast<Sink *>(user);
            std::lock_guard guard(s->lock);
            if (m.level == core::Log_Level::Warning) s->warnings.push_back(m.text);
        }
    } sink;
    (void)core::set_log_sink(Sink::take, &sink);
    const std::vector<u8> image = tga_2x2();  // 34 bytes, 2 x 2 pixels
    // A header that declares 60000 x 60000 over the same few bytes.
    std::vector<u8> huge = image;
    huge[12] = huge[14] = 0x60, huge[13] = huge[15] = 0xEA;
    const std::vector<u8> junk = {1, 2, 3, 4, 5};
    // A 256 MiB file of the native file system that takes no disk space, and a source that
    // never ends: neither may be read past the byte limit. A device of the system is not read
    // at all (a read of the native file system opens only a regular file).
    // Named per process: runs of this program side by side must not remove each other's file.
    const std::string sparse = ::testing::TempDir() + "thumbnail_sparse_still_" + std::to_string(::getpid()) + ".png";
    {
        std::FILE *f = std::fopen(sparse.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(::ftruncate(::fileno(f), off_t(256) << 20), 0);
        std::fclose(f);
    }
    const std::string sparse_path = "sys://" + sparse, endless_path = "dev://null", device_path = "sys:///dev/zero";
    struct Case {
        const std::vector<u8> *bytes;
        kt::Limits limits;
        bool ready;
        const char *why;  // in the one warning of a refused file
        const std::string *native = nullptr;
    } cases[] = {
        {nullptr, {2 << 20, 0}, false, "268435456 bytes, more than the 2097152 allowed", &sparse_path},
        {nullptr, {64 << 10, 0}, false, "longer than the 65536 bytes allowed", &endless_path},
        {nullptr, {64 << 10, 0}, false, "cannot be read", &device_path},
        {&image, {34, 4}, true, ""},
        {&image, {33, 4}, false, "bytes, more than the 33 allowed"},
        {&image, {0, 3}, false, "2 x 2 pixels, more than the 3 allowed"},
        {&huge, {1 << 20, 2048 * 2048}, false, "60000 x 60000 pixels"},
        {&junk, {}, false, "not an image"},
        {nullptr, {}, false, "cannot be read"},
    };
    const u64 read_before = bytes_read_by_process();
    std::vector<std::pair<kt::Thumbnail *, const Case *>> made;
    // Every memory file is linked before the first read starts: a linked file goes when its
    // read closes it, and a link made after that would take the same name, which the cache
    // already holds.
    std::vector<std::string> paths;
    for (const Case &c : cases) {
        std::string path = c.native ? *c.native : "mem:///no/such/still.png";
        if (c.bytes) { ASSERT_TRUE(kio::link_memory_file(&kio_ctx, *c.bytes, true, &path)); }
        paths.push_back(path);
    }
    for (usize i = 0; i < std::size(cases); ++i) {
        const Case &c = cases[i];
        const std::string &path = paths[i];
        kt::Thumbnail *t = kt::file_limited(&ctx, path, c.limits);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(kt::file_limited(&ctx, path, c.limits), nullptr);  // cached, handed out once ready
        made.push_back({t, &c});
    }
    const auto settled = [&] {
        for (auto [t, c] : made)
            if (!(t->flags & (kt::Ready | kt::Failed))) return false;
        return true;
    };
    // The loop ends as soon as every source settled; the bound is only for a loaded machine.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!settled() && std::chrono::steady_clock::now() < give_up) {
        kt::update_common(&ctx);
        for (auto [t, c] : made)
            if (t->resource) (void)kam::resource_wait_status(t->resource);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    (void)core::set_log_sink(nullptr, nullptr);
    // Every source together, the endless one included, cost far less than the big file.
    EXPECT_LT(bytes_read_by_process() - read_before, u64(8) << 20);
    std::remove(sparse.c_str());
    for (auto [t, c] : made) {
        SCOPED_TRACE(c->why);
        EXPECT_EQ(bool(t->flags & kt::Ready), c->ready);
        EXPECT_EQ(bool(t->flags & kt::Failed), !c->ready);
        if (c->ready) {
            EXPECT_EQ(t->width, 2);
            continue;
        }
        // One warning, naming the file and the reason.
        usize found = 0;
        for (const std::string &w : sink.warnings) found += w.find(t->path) != std::string::npos && w.find(c->why) != std::string::npos;
        EXPECT_EQ(found, 1u);
    }
    // Nothing else warned: one warning per refused file.
    EXPECT_EQ(sink.warnings.size(), usize(std::count_if(std::begin(cases), std::end(cases), [](const Case &c) { return !c.ready; })));
}
