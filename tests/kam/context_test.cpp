// The asset context: asynchronous reads and writes, the choice of reader, the cache, disposal
// in every state, future pools, retries of streams that are not ready, and shutdown.
#include "support/test_support.h"
#include "kam_test.h"

#include "core/format.h"
#include "core/leave_point.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <future>
#include <mutex>
#include <thread>

namespace {

using kam::Image_Format;
using kam::Status;
using kam_test::u16;
using kam_test::u32;
using kam_test::u64;
using kam_test::u8;

// A gate that tasks wait at until the test opens it.
struct Gate {
    std::mutex mutex;
    std::condition_variable cond;
    bool open = false;
    int waiting = 0;

    void wait() {
        std::unique_lock lock(mutex);
        waiting++;
        cond.notify_all();
        cond.wait(lock, [&] { return open; });
        waiting--;
        cond.notify_all();
    }
    void wait_for_waiters(int n) {
        std::unique_lock lock(mutex);
        cond.wait(lock, [&] { return waiting >= n; });
    }
    // Opens the gate and returns once every waiter has gone through (the gate may then go).
    void release() {
        std::unique_lock lock(mutex);
        open = true;
        cond.notify_all();
        cond.wait(lock, [&] { return waiting == 0; });
    }
};

// Occupies every worker of the pool until released, so that requests stay queued.
struct Busy_Pool {
    Gate gate;
    explicit Busy_Pool(int workers) {
        for (int i = 0; i < workers; i++) {
            kts::queue(kts::context(), [](void *g, core::i64) { static_cast<Gate *>(g)->wait(); }, &gate);
        }
        gate.wait_for_waiters(workers);
    }
    ~Busy_Pool() { release(); }
    void release() { gate.release(); }
};

constexpr int WORKERS = 4;

class Context : public kam_test::Kam_Test {
  protected:
    // A small PNG file in the test's folder; returns its full path.
    std::string png(const std::string &name, u32 seed = 1, u32 width = 6, u32 height = 5) {
        kam::Image *image =
            kam_test::make_image(Image_Format::SRGBA, width, height, kam_test::pattern(Image_Format::SRGBA, width, height, seed));
        kam::Memory_Sink memory;
        kam::memory_sink_init(&memory);
        EXPECT_TRUE(kam::image_encode_png(&memory.sink, image));
        kam::image_free(image);
        EXPECT_TRUE(write_file(name, memory.bytes));
        return file(name);
    }

    std::string bytes_file(const std::string &name, const std::vector<u8> &data) {
        EXPECT_TRUE(write_file(name, data));
        return file(name);
    }

    Status read_status(const std::string &path, const char *handler, u64 flags = 0) {
        kam::Resource *r = kam::read_file(&ctx, path, kam::Model_Kind::IMAGE, handler, flags);
        Status s = kam::resource_wait_status(r);
        kam::dispose(r);
        return s;
    }

    // Waits until every task of the package has run (the sweeps of disposed resources).
    void settle() { kam::wait_for_requests(&ctx); }
};

// Every failed read says why, for the user, in its failure and in the log: what stands at the
// path when it is no file (in the words of every reader of a file the user names), what the
// file holds when a content test knows it, that a known format's file is damaged, or which
// formats the read would have taken.
TEST_F(Context, AFailedReadSaysWhyInWordsTheUserCanActOn) {
    std::filesystem::create_directories(tmp.path / "folder.png");
    std::filesystem::create_symlink(file("loop_b.png"), file("loop.png"));
    std::filesystem::create_symlink(file("loop.png"), file("loop_b.png"));
    const std::string whole = png("whole.png", 1, 16, 16);
    std::vector<u8> cut = read_file("whole.png");
    cut.resize(cut.size() / 2);
    const auto bytes_of = [](std::string_view text) { return std::vector<u8>(text.begin(), text.end()); };
    bytes_file("cut.png", cut);
    bytes_file("image.obj", read_file("whole.png"));
    bytes_file("anim.gif", bytes_of(std::string_view("GIF89a\x01\0\x01\0\x80\0\0", 13)));
    bytes_file("archive.zip", bytes_of(std::string_view("PK\x03\x04\x14\0\0\0\0\0", 10)));
    bytes_file("random.bin", {0x9e, 0x11, 0xc3, 0x07, 0x5a, 0xf0, 0x21, 0x88});
    bytes_file("cut.fbx", bytes_of(std::string("Kaydara FBX Binary  \0\x1a\0\xe8\x1c\0\0\x10", 28) + std::string(36, '\0')));
    bytes_file("cut.abc", bytes_of(std::string("Ogawa\xff\0\x01", 8) + std::string(56, '\0')));
    const kam::Model_Kind image = kam::Model_Kind::IMAGE, scene = kam::Model_Kind::SCENE;
    const std::string images = "its format is none of those read as an image (PNG, JPG, HDR, BMP, EXR, KIM, RAW, TGA)";
    const std::string scenes = "its format is none of those read as a scene (ABC, FBX, OBJ)";
    struct Case {
        std::string path;
        kam::Model_Kind kind;
        const char *handler;
        Status status;
        std::string reason;
    } cases[] = {
        {file("missing.png"), image, "", Status::UNSUPPORTED, "the file does not exist"},
        {file("missing.png"), image, "PNG", Status::UNSUPPORTED, "the file does not exist"},
        {"nowhere://a.png", image, "", Status::UNSUPPORTED, "the file does not exist"},
        {file("folder.png"), image, "PNG", Status::UNSUPPORTED, file("folder.png") + " is a folder"},
        {file("loop.png"), scene, "", Status::UNSUPPORTED,
         file("loop.png") + " is a loop of symbolic links that never reaches a file"},
        {file("cut.png"), image, "", Status::MALFORMED, "the PNG image is damaged or cut short"},
        {file("cut.png"), scene, "", Status::WRONG_KIND, "it holds an image (PNG), not a scene"},
        {file("image.obj"), scene, "OBJ", Status::MALFORMED, "it holds an image (PNG), not a scene"},
        {file("cut.fbx"), scene, "", Status::MALFORMED, "the FBX scene is damaged or cut short"},
        {file("cut.abc"), scene, "", Status::MALFORMED, "the ABC scene is damaged or cut short"},
        {file("cut.abc"), scene, "OBJ", Status::MALFORMED, "it holds a scene in ABC, not OBJ"},
        {file("random.bin"), scene, "OBJ", Status::MALFORMED, "the OBJ scene is damaged or cut short"},
        {file("anim.gif"), image, "", Status::UNSUPPORTED, images},
        {file("anim.gif"), scene, "", Status::UNSUPPORTED, scenes},
        {file("archive.zip"), scene, "", Status::UNSUPPORTED, scenes},
        {file("random.bin"), image, "", Status::UNSUPPORTED, images},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path + " as " + std::string(kam::model_kind_name(c.kind)) + " by \"" + c.handler + "\"");
        kam_test::Log_Capture log;
        kam::Resource *r = kam::read_file(&ctx, c.path, c.kind, c.handler, 0);
        EXPECT_EQ(kam::resource_wait_status(r), c.status);
        const std::string expected = "Could not read " + c.path + ": " + c.reason;
        EXPECT_EQ(kam::resource_failure(r), expected);
        EXPECT_EQ(kam::resource_failure_reason(r), c.reason);
        EXPECT_TRUE(log.has(expected));
        kam::dispose(r);
    }
}

TEST_F(Context, ReadsCompleteTheirFutures) {
    std::string path = png("a.png");
    kam::Resource *r = kam::read_file(&ctx, path, kam::Model_Kind::IMAGE, "", 0);
    ASSERT_NE(r, nullptr);
    auto *image = kam::resource_image(r);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(kam::resource_wait_status(r), Status::COMPLETED);
    EXPECT_EQ(image->layers[0]->format, Image_Format::SRGBA);
    EXPECT_EQ(image->layers[0]->width, 6u);
    // The future as a caller waits on it itself.
    kam::Future *future = kam::resource_future(r);
    kts::lock(&future->mutex);
    EXPECT_EQ(kts::atomic_load(&future->status), Status::COMPLETED);
    kts::unlock(&future->mutex);
    kam::dispose(r);
    settle();
    EXPECT_EQ(kam::cached_asset_count(&ctx), 0u);

    // Many at once, from several threads.
    std::vector<std::string> paths;
    for (int i = 0; i < 24; i++) paths.push_back(png("many" + std::to_string(i) + ".png", 100 + i));
    std::vector<kam::Resource *> resources(paths.size());
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; t++) {
        threads.emplace_back([&, t] {
            for (size_t i = t; i < paths.size(); i += 3) resources[i] = kam::read_file(&ctx, paths[i], kam::Model_Kind::IMAGE, "PNG", 0);
        });
    }
    for (std::thread &t : threads) t.join();
    for (kam::Resource *res : resources) {
        EXPECT_NE(kam::resource_wait(res), nullptr);
        kam::dispose(res);
    }
    EXPECT_EQ(kam::resource_wait(nullptr), nullptr);
    kam::dispose(nullptr);
}

TEST_F(Context, SameContentIsOneCachedAsset) {
    std::string a = png("a.png", 5), b = png("copy of a.png", 5), c = png("c.png", 6);
    kam::Resource *ra = kam::read_file(&ctx, a, kam::Model_Kind::IMAGE, "", 0);
    void *model_a = kam::resource_wait(ra);
    ASSERT_NE(model_a, nullptr);
    // The same bytes at another path, and the same path again: cache hits.
    kam::Resource *rb = kam::read_file(&ctx, b, kam::Model_Kind::IMAGE, "", 0);
    kam::Resource *ra2 = kam::read_file(&ctx, a, kam::Model_Kind::IMAGE, "", 0);
    EXPECT_EQ(kam::resource_wait(rb), model_a);
    EXPECT_EQ(kam::resource_wait(ra2), model_a);
    EXPECT_EQ(kam::cached_asset_count(&ctx), 1u);
    // Other flags or other content: another asset.
    kam::Resource *rflags = kam::read_file(&ctx, a, kam::Model_Kind::IMAGE, "", kam::IMAGE_READ_GPU_LAYOUT);
    kam::Resource *rc = kam::read_file(&ctx, c, kam::Model_Kind::IMAGE, "", 0);
    void *model_flags = kam::resource_wait(rflags);
    void *model_c = kam::resource_wait(rc);
    EXPECT_NE(model_flags, model_a);
    EXPECT_NE(model_c, model_a);
    EXPECT_EQ(kam::cached_asset_count(&ctx), 3u);
    // The asset lives while any resource holds it.
    kam::dispose(ra);
    kam::dispose(rb);
    settle();
    EXPECT_EQ(kam::cached_asset_count(&ctx), 3u);
    EXPECT_EQ(static_cast<kam::Image *>(model_a)->layers[0]->width, 6u);
    kam::dispose(ra2);
    settle();
    EXPECT_EQ(kam::cached_asset_count(&ctx), 2u);
    // Read again after the last reference went: decoded anew.
    kam::Resource *again = kam::read_file(&ctx, b, kam::Model_Kind::IMAGE, "", 0);
    EXPECT_NE(kam::resource_wait(again), nullptr);
    EXPECT_EQ(kam::cached_asset_count(&ctx), 3u);
    for (kam::Resource *r : {rflags, rc, again}) kam::dispose(r);

    // The same bytes and flags through two named readers: each gets its own reader's model.
    std::string fga = "1,1,1\n0,0,0\n1,1,1\n0,0,0\n";
    std::string both = bytes_file("both", {fga.begin(), fga.end()});
    const u64 raw_flags = kam::raw_options_to_flags({u16(fga.size()), 1, u16(Image_Format::R_UNORM8), 0});
    kam::Resource *as_raw = kam::read_file(&ctx, both, kam::Model_Kind::IMAGE, "RAW", raw_flags);
    auto *image = kam::resource_image(as_raw);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->layers[0]->width, fga.size());
    kam::Resource *as_fga = kam::read_file(&ctx, both, kam::Model_Kind::VECTOR_FIELD, "FGA", raw_flags);
    auto *field = kam::resource_vector_field(as_fga);
    ASSERT_NE(field, nullptr);
    EXPECT_NE(static_cast<void *>(field), static_cast<void *>(image));
    EXPECT_EQ(field->resolution[0], 1);
    EXPECT_EQ(field->data.size(), 4u);
    kam::dispose(as_raw);
    kam::dispose(as_fga);
}

TEST_F(Context, ChoiceOfReader) {
    kam::Image *rgb = kam_test::make_image(Image_Format::SRGB, 8, 8, kam_test::pattern(Image_Format::SRGB, 8, 8));
    std::vector<std::string> names = {"x.jpg", "x.bmp", "x.tga", "x.hdr"};
    const char *writers[] = {"JPG", "BMP", "TGA", "PNG"};
    for (int i = 0; i < 4; i++) {
        kam::Resource *w = kam::write_file(&ctx, file(names[i]), writers[i], rgb, 0);
        ASSERT_EQ(kam::resource_wait_status(w), Status::COMPLETED);
        kam::dispose(w);
    }
    kam::image_free(rgb);
    std::vector<u8> five = {0x89, 'P', 'N', 'G', '\r'};
    std::vector<u8> noise(200);
    for (size_t i = 0; i < noise.size(); i++) noise[i] = u8(i * 13 + 7);
    std::vector<u8> broken_png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 1, 2, 3, 4, 5, 6, 7, 8, 9};

    struct Case {
        std::string path;
        const char *handler;
        Status status;
    };
    const Case cases[] = {
        {file("x.jpg"), "", Status::COMPLETED},     // by content
        {file("x.tga"), "", Status::COMPLETED},     // TGA by its header check
        {file("x.jpg"), "PNG", Status::COMPLETED},  // the PNG reader, taken by name, decodes JPEG
        {file("x.bmp"), "TGA", Status::COMPLETED},  // so does TGA's, taken without BMP's test first
        {file("x.hdr"), "NOPE", Status::COMPLETED},  // an unknown name leaves the choice to the tests
        {bytes_file("five", five), "", Status::UNSUPPORTED},  // shorter than the first signature
        {bytes_file("five2", five), "BMP", Status::MALFORMED},  // no test fails the stream before BMP's reader
        {bytes_file("noise", noise), "", Status::UNSUPPORTED},
        {bytes_file("broken.png", broken_png), "", Status::MALFORMED},
        {bytes_file("empty", {}), "PNG", Status::MALFORMED},
        {file("missing.png"), "", Status::UNSUPPORTED},
        {"nomount://x.png", "", Status::UNSUPPORTED},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(read_status(c.path, c.handler), c.status) << c.path << " with \"" << c.handler << "\"";
    }
}

TEST_F(Context, Writes) {
    std::vector<u8> pixels = kam_test::pattern(Image_Format::RGBA_UNORM16, 4, 3);
    kam::Image *image = kam_test::make_image(Image_Format::RGBA_UNORM16, 4, 3, pixels);

    // The clone is made at once: the caller may free its image straight after queueing.
    kam::Image *temporary = kam_test::make_image(Image_Format::RGBA_UNORM16, 4, 3, pixels);
    kam::Resource *w = kam::write_file(&ctx, file("copy.png"), "PNG", temporary, 0);
    kam::image_free(temporary);
    EXPECT_EQ(kam::resource_wait(w), nullptr);  // a write holds no model
    EXPECT_EQ(kam::resource_wait_status(w), Status::COMPLETED);
    kam::dispose(w);
    kam::Resource *r = kam::read_file(&ctx, file("copy.png"), kam::Model_Kind::IMAGE, "", 0);
    auto *read = kam::resource_image(r);
    ASSERT_NE(read, nullptr);
    EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), read->layers[0]->pixels.begin()));
    kam::dispose(r);

    // A borrowing clone: the 16-bit writer leaves the caller's samples as they were.
    w = kam::write_file(&ctx, file("borrowed.png"), "PNG", image, kam::IMAGE_CLONE_BORROW);
    EXPECT_EQ(kam::resource_wait_status(w), Status::COMPLETED);
    kam::dispose(w);
    EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), image->layers[0]->pixels.begin()));
    EXPECT_EQ(read_file("borrowed.png"), read_file("copy.png"));

    // A failed write leaves what stood under the name before (here: nothing, or an old file)
    // and says why, naming the file.
    struct Case {
        std::string path;
        const char *handler;
        Status status;
        const char *failure;  // the end of the reason
    };
    kam::Image *u32_image = kam_test::make_image(Image_Format::R_U32, 2, 2, {});
    const Case cases[] = {
        {file("abc.out"), "ABC", Status::UNSUPPORTED, ": there is no ABC writer"},
        {file("fga.out"), "FGA", Status::UNSUPPORTED, ": there is no FGA writer"},
        {file("no/such/folder/x.png"), "PNG", Status::UNSUPPORTED, ": No such file or directory"},
        {"nomount://x.png", "PNG", Status::UNSUPPORTED, ": No such file or directory"},
    };
    for (const Case &c : cases) {
        kam::Resource *res = kam::write_file(&ctx, c.path, c.handler, image, 0);
        EXPECT_EQ(kam::resource_wait_status(res), c.status) << c.path;
        EXPECT_EQ(kam::resource_failure(res), "Could not write " + c.path + c.failure);
        kam::dispose(res);
        if (c.path.find("://") == std::string::npos) {
            EXPECT_FALSE(std::filesystem::exists(c.path)) << c.path;
            EXPECT_TRUE(fumo_test::temp_files_beside(c.path).empty()) << c.path;
        }
    }
    // A writer that refuses the layer: MALFORMED, and the old file stays as it was.
    const std::string old_png = file("u32.png");
    std::filesystem::copy_file(file("copy.png"), old_png);
    kam::Resource *refused = kam::write_file(&ctx, old_png, "PNG", u32_image, 0);
    EXPECT_EQ(kam::resource_wait_status(refused), Status::MALFORMED);
    EXPECT_EQ(kam::resource_failure(refused), "Could not write " + old_png + ": the PNG writer failed");
    kam::dispose(refused);
    EXPECT_EQ(read_file("u32.png"), read_file("copy.png"));
    EXPECT_TRUE(fumo_test::temp_files_beside(old_png).empty());
    kam::image_free(u32_image);
    kam::image_free(image);
}

TEST_F(Context, DisposedWhileQueuedNeverRuns) {
    std::string path = png("a.png");
    {
        Busy_Pool busy(WORKERS);
        kam::Resource *r = kam::read_file(&ctx, path, kam::Model_Kind::IMAGE, "", 0);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(kam::request_count(&ctx), 1u);
        EXPECT_EQ(kts::atomic_load(&kam::resource_future(r)->status), Status::PENDING);
        kam::dispose(r);
        EXPECT_EQ(kam::request_count(&ctx), 0u);  // at once, before any worker is free
    }
    settle();
    EXPECT_EQ(kam::cached_asset_count(&ctx), 0u);  // it was never read
}

// Every worker busy (with reads of minutes, say): a thread that waits for a request no worker has
// taken does the request itself, so its wait does not last as long as the others' reads. A thread
// that only helps the pool from a wait (the logger's) never takes a request at all.
TEST_F(Context, AWaitForARequestNoWorkerHasTakenDoesItOnTheWaitingThread) {
    const std::string path = png("a.png", 3, 7, 4);
    kam::Image *image = kam_test::make_image(Image_Format::SRGBA, 8, 8, {});
    Busy_Pool busy(WORKERS);
    kam::Resource *by_status = kam::read_file(&ctx, path, kam::Model_Kind::IMAGE, "", 0);
    kam::Resource *by_model = kam::read_file(&ctx, path, kam::Model_Kind::IMAGE, "", kam::IMAGE_READ_GPU_LAYOUT);
    kam::Resource *write = kam::write_file(&ctx, file("out.tga"), "TGA", image, 0);
    kam::image_free(image);
    kts::Event helper{kts::context()};
    kts::lock(&helper.mutex);
    kts::event_wait(&helper);
    kts::unlock(&helper.mutex);
    EXPECT_EQ(kam::request_count(&ctx), 3u) << "a thread helping the pool took a request";
    EXPECT_EQ(kam::resource_wait_status(by_status), Status::COMPLETED);
    auto *read = kam::resource_image(by_model);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->layers[0]->width, 7u);
    EXPECT_EQ(kam::resource_wait_status(write), Status::COMPLETED);
    EXPECT_FALSE(read_file("out.tga").empty());
    EXPECT_EQ(kam::request_count(&ctx), 0u);
    for (kam::Resource *r : {by_status, by_model, write}) kam::dispose(r);
    busy.release();
    settle();
    EXPECT_EQ(kam::cached_asset_count(&ctx), 0u);
}

// A reader that waits at a gate, to hold a request in the middle of its work.
Gate *slow_gate = nullptr;
std::atomic<int> slow_frees{0};
bool slow_read(kam::Context *, kio::Stream *, u64, void **model) {
    slow_gate->wait();
    *model = new int(42);
    return true;
}
void slow_free(kam::Context *, void *model) {
    delete static_cast<int *>(model);
    slow_frees++;
}

// A read the waiting thread runs itself may block for as long as its share takes to answer, and
// that thread (the main thread) may be ended there by a stop's deadline: it must hold no lock of
// the request meanwhile, nor of the package, so that nothing the end takes can wait for it. The
// reader, blocked on the waiting thread, lets another thread take the request's lock first.
std::atomic<kam::Future *> blocked_future{nullptr};
std::atomic<bool> lock_taken_while_blocked{false};
std::atomic<core::u32> locks_held_in_read{~0u};
bool lock_probing_read(kam::Context *, kio::Stream *, u64, void **model) {
    locks_held_in_read = core::service_locks_held;
    std::thread other([] {
        kts::lock(&blocked_future.load()->mutex);
        kts::unlock(&blocked_future.load()->mutex);
        lock_taken_while_blocked = true;
    });
    // Bounded far beyond any scheduling delay: the lock's holder would be this very thread.
    for (int i = 0; i < 20000 && !lock_taken_while_blocked.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const bool taken = lock_taken_while_blocked.load();
    *model = new int(taken ? 1 : 0);
    if (!taken) other.detach();  // it takes the lock once this read has ended
    else other.join();
    return true;
}
void probe_free(kam::Context *, void *model) { delete static_cast<int *>(model); }

TEST_F(Context, AReadTheWaitingThreadRunsItselfHoldsNoLockWhileItBlocks) {
    const std::string path = png("held.png");
    kam::register_reader_unlocked(&ctx, kam::Reader{"PROBE", kam::Model_Kind::IMAGE, nullptr, lock_probing_read, probe_free});
    Busy_Pool busy(WORKERS);
    kam::Resource *r = kam::read_file(&ctx, path, kam::Model_Kind::IMAGE, "PROBE", 0);
    blocked_future = kam::resource_future(r);
    EXPECT_EQ(kam::resource_wait_status(r), Status::COMPLETED);
    EXPECT_TRUE(lock_taken_while_blocked.load()) << "the request's lock was held across its read";
    EXPECT_EQ(locks_held_in_read.load(), 0u);
    kam::dispose(r);
    busy.release();
    settle();
}

TEST_F(Context, DisposedWhileRunningIsFreedAfterwards) {
    Gate gate;
    slow_gate = &gate;
    slow_frees = 0;
    kam::register_reader_unlocked(&ctx, kam::Reader{"SLOW", kam::Model_Kind::IMAGE, nullptr, slow_read, slow_free});
    // No test accepts these bytes, so the reader named SLOW gets them.
    std::string path = bytes_file("slow.bin", std::vector<u8>(64, 0x77));
    kam::Resource *r = kam::read_file(&ctx, path, kam::Model_Kind::IMAGE, "SLOW", 0);
    gate.wait_for_waiters(1);
    {
        // Every other worker held too, so that the sweep the dispose queues runs here, once:
        // it finds the worker owning the request and leaves it.
        Busy_Pool busy(WORKERS - 1);
        kam::dispose(r);
        ASSERT_EQ(kts::statistics().queued, 1) << "the sweep is the one task waiting";
        kts::Event event{kts::context()};
        kts::lock(&event.mutex);
        kts::event_wait(&event);
        kts::unlock(&event.mutex);
        EXPECT_EQ(slow_frees, 0);
    }
    gate.release();
    settle();
    EXPECT_EQ(slow_frees, 1);
    EXPECT_EQ(kam::cached_asset_count(&ctx), 0u);
    slow_gate = nullptr;
}

// A write held by its drive (the writer waits at the gate) is waited for by an end that must come
// by a given time only until then: the wait answers PENDING, and the write's count says it is
// still under way; once the drive answers, the same waits see it completed.
bool gated_write(kam::Context *, kio::Stream *, void *, u64) {
    slow_gate->wait();
    return true;
}
void *gated_clone(kam::Context *, void *, u64) { return new int(7); }

TEST_F(Context, AnEndThatMustComeByATimeDoesNotWaitForAHeldWrite) {
    Gate gate;
    slow_gate = &gate;
    kam::register_writer_unlocked(&ctx, kam::Writer{"GATED", gated_write, gated_clone, probe_free});
    static int model = 0;
    kam::Resource *w = kam::write_file(&ctx, file("held.bin"), "GATED", &model, 0);
    gate.wait_for_waiters(1);
    const auto soon = [] { return core::now_ns() + 50'000'000; };
    // Asked on a thread of their own: a wait that did not end by its time would be let go by the
    // gate's release below (a hang guard only), and answer that the write completed.
    auto waits = std::async(std::launch::async, [&] {
        return std::pair(kam::resource_wait_status_until(w, soon()), kam::wait_for_writes_until(&ctx, soon()));
    });
    if (waits.wait_for(std::chrono::seconds(60)) != std::future_status::ready) gate.release();
    const auto [status, all_ended] = waits.get();
    EXPECT_EQ(status, Status::PENDING);
    EXPECT_FALSE(all_ended);
    gate.release();
    EXPECT_EQ(kam::resource_wait_status_until(w, core::now_ns() + 60'000'000'000), Status::COMPLETED);
    EXPECT_TRUE(kam::wait_for_writes_until(&ctx, core::now_ns() + 60'000'000'000));
    kam::dispose(w);
    settle();
    slow_gate = nullptr;
}

// Withdraw takes a request off the queue only while no worker has it: a queued one never runs
// (its status stays PENDING and the request count drops at once), a running one and an ended one
// are left to finish and keep their status.
TEST_F(Context, WithdrawTakesOnlyAQueuedRequest) {
    Gate gate;
    slow_gate = &gate;
    slow_frees = 0;
    kam::register_reader_unlocked(&ctx, kam::Reader{"SLOW", kam::Model_Kind::IMAGE, nullptr, slow_read, slow_free});
    std::string path = bytes_file("slow.bin", std::vector<u8>(64, 0x77));
    const std::string queued_path = png("queued.png");
    kam::Resource *running = kam::read_file(&ctx, path, kam::Model_Kind::IMAGE, "SLOW", 0);
    gate.wait_for_waiters(1);
    kam::Resource *queued = nullptr;
    {
        Busy_Pool busy(WORKERS - 1);
        queued = kam::read_file(&ctx, queued_path, kam::Model_Kind::IMAGE, "", 0);
        ASSERT_NE(queued, nullptr);
        EXPECT_EQ(kam::request_count(&ctx), 2u);
        EXPECT_TRUE(kam::withdraw(queued));
        EXPECT_EQ(kam::request_count(&ctx), 1u);  // at once, before any worker is free
        EXPECT_FALSE(kam::withdraw(queued)) << "withdrawn twice";
        EXPECT_FALSE(kam::withdraw(running)) << "a worker has it";
    }
    gate.release();
    EXPECT_EQ(kam::resource_wait_status(running), Status::COMPLETED);
    EXPECT_FALSE(kam::withdraw(running)) << "it has ended";
    EXPECT_FALSE(kam::withdraw(nullptr));
    settle();
    EXPECT_EQ(kts::atomic_load(&kam::resource_future(queued)->status), Status::PENDING) << "the withdrawn read ran";
    EXPECT_EQ(kam::cached_asset_count(&ctx), 1u);  // the slow read's model alone
    kam::dispose(queued);
    kam::dispose(running);
    settle();
    EXPECT_EQ(slow_frees, 1);
    EXPECT_EQ(kam::cached_asset_count(&ctx), 0u);
    slow_gate = nullptr;
}

// A reader that works until the context asks its reads to stop.
Gate *long_gate = nullptr;
bool long_read(kam::Context *ctx, kio::Stream *, u64, void **model) {
    long_gate->wait();  // the test sees it running, then opens the gate
    while (!kam::read_stop_requested(ctx)) std::this_thread::yield();
    *model = nullptr;
    return false;
}

// A process that ends stops its reads: the one running sees the stop and ends, the ones not yet
// begun never begin (and say so), and a write queued with them still reaches its file.
TEST_F(Context, StoppedReadsEndWhileWritesGoOn) {
    Gate gate;
    long_gate = &gate;
    kam::register_reader_unlocked(&ctx, kam::Reader{"LONG", kam::Model_Kind::IMAGE, nullptr, long_read, slow_free});
    const std::string path = bytes_file("long.bin", std::vector<u8>(64, 0x55));
    const std::string queued_path = png("queued.png");
    kam::Resource *running = kam::read_file(&ctx, path, kam::Model_Kind::IMAGE, "LONG", 0);
    gate.wait_for_waiters(1);
    kam::Resource *queued = nullptr, *write = nullptr;
    kam::Image *image = kam_test::make_image(Image_Format::SRGBA, 8, 8, {});
    {
        Busy_Pool busy(WORKERS - 1);
        queued = kam::read_file(&ctx, queued_path, kam::Model_Kind::IMAGE, "", 0);
        write = kam::write_file(&ctx, file("kept.tga"), "TGA", image, 0);
        kam::stop_reads(&ctx);
        EXPECT_TRUE(kam::read_stop_requested(&ctx));
        gate.release();
    }
    kam::image_free(image);
    kam::wait_for_requests(&ctx);
    EXPECT_EQ(kam::resource_wait_status(running), Status::MALFORMED);
    EXPECT_EQ(kam::resource_failure(running), "Could not read " + path + ": the read was stopped");
    EXPECT_EQ(kam::resource_wait_status(queued), Status::UNSUPPORTED);
    EXPECT_EQ(kam::resource_failure(queued), "Could not read " + queued_path + ": the read was stopped");
    EXPECT_EQ(kam::resource_wait_status(write), Status::COMPLETED);
    EXPECT_FALSE(read_file("kept.tga").empty()) << "the write did not reach its file";
    for (kam::Resource *r : {running, queued, write}) kam::dispose(r);
    settle();
    EXPECT_EQ(kam::cached_asset_count(&ctx), 0u);
    long_gate = nullptr;
}

// The process is asked to end while the thread that would stop the reads waits for one and,
// every worker being busy, runs it itself: the read sees the file system's stop check and ends.
// Nobody else calls stop_reads here, so a read that asked only for stop_reads would run on.
std::atomic<bool> process_ending{false};
bool process_ending_check() { return process_ending.load(); }
bool bounded_long_read(kam::Context *ctx, kio::Stream *, u64, void **model) {
    *model = nullptr;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!kam::read_stop_requested(ctx))
        if (std::chrono::steady_clock::now() > give_up) return true;  // never stopped: the test fails
    return false;
}

TEST_F(Context, AReadTheWaitingThreadRunsItselfEndsWhenTheProcessIsAskedToEnd) {
    kam::register_reader_unlocked(&ctx, kam::Reader{"LONG", kam::Model_Kind::IMAGE, nullptr, bounded_long_read, slow_free});
    const std::string path = bytes_file("long.bin", std::vector<u8>(64, 0x55));
    process_ending = false;
    kio::set_stop_check(&kio_ctx, process_ending_check);
    EXPECT_FALSE(kam::read_stop_requested(&ctx));
    Busy_Pool busy(WORKERS);
    kam::Resource *read = kam::read_file(&ctx, path, kam::Model_Kind::IMAGE, "LONG", 0);
    std::thread signal([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        process_ending = true;
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(kam::resource_wait_status(read), Status::MALFORMED);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(kam::resource_failure(read), "Could not read " + path + ": the read was stopped");
    signal.join();
    kam::dispose(read);
    kio::set_stop_check(&kio_ctx, nullptr);
    process_ending = false;
    busy.release();
    settle();
}

TEST_F(Context, FuturePoolsGrowAndGo) {
    std::string path = png("a.png");
    {
        Busy_Pool busy(WORKERS);
        std::vector<kam::Resource *> resources;
        for (size_t i = 0; i < kam::FUTURES_PER_POOL + 1; i++) resources.push_back(kam::read_file(&ctx, path, kam::Model_Kind::IMAGE, "", 0));
        kts::lock(&ctx.mutex);
        EXPECT_EQ(ctx.future_pools.size(), 2u);
        EXPECT_EQ(ctx.future_pools[1]->count, 1);
        kts::unlock(&ctx.mutex);
        EXPECT_EQ(kam::request_count(&ctx), kam::FUTURES_PER_POOL + 1);
        for (kam::Resource *r : resources) kam::dispose(r);
        EXPECT_EQ(kam::request_count(&ctx), 0u);
    }
    settle();
    kts::lock(&ctx.mutex);
    EXPECT_TRUE(ctx.future_pools.empty());
    kts::unlock(&ctx.mutex);
    EXPECT_EQ(kam::cached_asset_count(&ctx), 0u);
}

// A mount whose files become ready only after being asked a few times.
struct Slow_Disk {
    std::vector<u8> bytes;
    std::atomic<int> not_ready_left{3};
    std::atomic<int> ready_calls{0};
};
const kio::Mount_Operations slow_type = {
    .name = "slow",
    .init =
        [](kio::Context *, const kio::Mount_Request &request, void **instance) {
            *instance = request.pointer;
            return true;
        },
    .fini = [](kio::Context *, void *) {},
    .open =
        [](kio::Mount *mount, std::string_view, kio::File_Flag, kio::File **file) {
            *file = static_cast<kio::File *>(kio::mount_instance(mount));
            return true;
        },
    .close = [](kio::Mount *, kio::File *, bool *) { return true; },
    .read_at = [](kio::Mount *, kio::File *file, void *data, u64 size, u64 offset) -> u64 {
        auto *disk = reinterpret_cast<Slow_Disk *>(file);
        if (offset >= disk->bytes.size()) return 0;
        u64 n = std::min<u64>(size, disk->bytes.size() - offset);
        std::memcpy(data, disk->bytes.data() + offset, n);
        return n;
    },
    .stat =
        [](kio::Mount *, kio::File *file, u64 *size) {
            *size = reinterpret_cast<Slow_Disk *>(file)->bytes.size();
            return true;
        },
    .ready =
        [](kio::Mount *, kio::File *file) {
            auto *disk = reinterpret_cast<Slow_Disk *>(file);
            disk->ready_calls++;
            return disk->not_ready_left-- <= 0;
        },
};

TEST_F(Context, StreamsThatAreNotReadyAreRetried) {
    Slow_Disk disk;
    std::string path = png("a.png");
    disk.bytes = read_file("a.png");
    kio::Mount_Request request;
    request.source = kio::Mount_Source::POINTER;
    request.pointer = &disk;
    kio::Mount *mount = nullptr;
    ASSERT_TRUE(kio::mount(&kio_ctx, "slow", kio::Mount_Flag::READ, &slow_type, request, &mount));
    kam::Resource *r = kam::read_file(&ctx, "slow://a.png", kam::Model_Kind::IMAGE, "", 0);
    auto *image = kam::resource_image(r);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->layers[0]->width, 6u);
    EXPECT_EQ(disk.ready_calls, 4);
    kam::dispose(r);
    settle();
    kio::unmount(&kio_ctx, mount);
}

// Requests given up at once, or never waited for: fini waits for every request and every
// task that still points at the context, so none runs on a context that is gone.
TEST_F(Context, FiniWaitsForEverything) {
    std::vector<std::string> paths;
    for (int i = 0; i < 16; i++) paths.push_back(png("f" + std::to_string(i) + ".png", i, 64, 64));
    for (const std::string &p : paths) kam::dispose(kam::read_file(&ctx, p, kam::Model_Kind::IMAGE, "", kam::IMAGE_READ_GPU_LAYOUT));
    kam::Image *image = kam_test::make_image(Image_Format::SRGBA, 32, 32, {});
    for (int i = 0; i < 8; i++) kam::dispose(kam::write_file(&ctx, file("w" + std::to_string(i) + ".tga"), "TGA", image, 0));
    kam::image_free(image);
    kam::fini(&ctx);
    EXPECT_EQ(kam::request_count(&ctx), 0u);
    EXPECT_EQ(kts::atomic_load(&ctx.task_count), 0u);
    EXPECT_TRUE(ctx.assets.empty());
    EXPECT_TRUE(ctx.future_pools.empty());
    kio::fini(&kio_ctx);
    started = false;
}

// A process that ends while owners still hold their reads waits for the package without
// shutting it down: every request has ended and every disposed resource is gone, while a held
// read keeps its asset (the owner's model stays valid).
TEST_F(Context, WaitingForRequestsKeepsHeldReads) {
    std::vector<std::string> paths;
    for (int i = 0; i < 8; i++) paths.push_back(png("h" + std::to_string(i) + ".png", i + 1, 64, 64));
    kam::Resource *held = kam::read_file(&ctx, paths[0], kam::Model_Kind::IMAGE, "", 0);
    ASSERT_NE(held, nullptr);
    for (size_t i = 1; i < paths.size(); i++) kam::dispose(kam::read_file(&ctx, paths[i], kam::Model_Kind::IMAGE, "", 0));
    kam::wait_for_requests(&ctx);
    EXPECT_EQ(kam::request_count(&ctx), 0u);
    EXPECT_EQ(kts::atomic_load(&ctx.task_count), 0u);
    EXPECT_EQ(kts::atomic_load(&kam::resource_future(held)->status), Status::COMPLETED);
    EXPECT_EQ(kam::cached_asset_count(&ctx), 1u);
    auto *image = kam::resource_image(held);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->layers[0]->width, 64u);
    kam::dispose(held);
    kam::wait_for_requests(&ctx);
    EXPECT_EQ(kam::cached_asset_count(&ctx), 0u);
}

// Requesters, waiters and disposers racing on the same content (run it under TSan too).
TEST_F(Context, ConcurrentRequestsAndDisposals) {
    std::vector<std::string> paths;
    for (int i = 0; i < 4; i++) paths.push_back(png("s" + std::to_string(i) + ".png", i % 2));
    std::vector<std::thread> threads;
    std::atomic<int> completed{0};
    for (int t = 0; t < 4; t++) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 60; i++) {
                kam::Resource *r = kam::read_file(&ctx, paths[size_t(i + t) % paths.size()], kam::Model_Kind::IMAGE, "", u64(i % 2) * 2);
                if ((i + t) % 3 == 0) {
                    kam::dispose(r);  // maybe still queued, maybe running
                    continue;
                }
                if (kam::resource_wait(r)) completed++;
                kam::dispose(r);
            }
        });
    }
    for (std::thread &t : threads) t.join();
    settle();
    EXPECT_EQ(completed, 160);
    EXPECT_EQ(kam::cached_asset_count(&ctx), 0u);
}

TEST(Status, NamesAndMessages) {
    for (size_t i = 0; i < kam::STATUS_COUNT; i++) {
        EXPECT_FALSE(kam::status_name(Status(i)).empty());
        EXPECT_FALSE(kam::status_message(Status(i)).empty());
    }
    EXPECT_EQ(kam::status_name(Status::MALFORMED), "MALFORMED");
    EXPECT_EQ(core::format("%v", Status::OUT_OF_MEMORY), "OUT_OF_MEMORY");
}

}  // namespace
