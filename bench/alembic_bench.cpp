// bench-deps: alembic kio kts fumo_test_support
// Particle caches and the Ogawa reader:
// - one frame of 1M particles (bounds, ids, positions, velocities: 32 MB) written into a
//   single-file archive (open, frame, close), against the floor of one positional write of
//   the same bytes through a stream opened the same way (block cache, then closed);
// - the cost of a frame written when the archive holds 1 frame and when it holds 1000 (10k
//   particles a frame; each iteration writes that frame's index again, appending its data);
// - loading a 500 MB archive (1000 frames of 16384 particles) from memory, against reading its
//   bytes from the file (page cache warm).
#include "kam/abc/alembic.h"
#include "kam/abc/particle_frames.h"

#include <benchmark/benchmark.h>

#include <filesystem>

namespace {

using namespace alembic;
using alembic_test::make_frame;
using alembic_test::write_frame;

struct Files {
    kio::Context ctx;
    std::filesystem::path dir;
    Files() {
        std::error_code ec;
        dir = std::filesystem::temp_directory_path(ec) / "alembic_bench";
        std::filesystem::create_directories(dir, ec);
        if (!kio::init(&ctx, kts::context(), "", kio::Init_Flag{})) std::abort();
    }
    ~Files() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
        kio::fini(&ctx);
    }
    std::string path(const char *name) const { return (dir / name).generic_string(); }
};

Files &files() {
    static Files f;
    return f;
}

std::vector<Particles_Object_Info> system() {
    Particles_Object_Info info;
    info.name = "particles";
    return {info};
}

u64 frame_bytes(const Particles_Sample &s) { return 48 + s.ids.size() * 8 + s.positions.size() * 24; }

void BM_OneFrameOf1MParticles(benchmark::State &state) {
    const Particles_Sample frame = make_frame(1 << 20, 3, 0);
    const std::string path = files().path("one.abc");
    for (auto _ : state) {
        Particles_Writer pw;
        if (!particles_open_writer(&pw, &files().ctx, path, 60, 1, system())) std::abort();
        if (!write_frame(&pw, "particles", frame, 0)) std::abort();
        particles_close_writer(&pw);
    }
    state.SetBytesProcessed(i64(state.iterations() * frame_bytes(frame)));
}
BENCHMARK(BM_OneFrameOf1MParticles)->Unit(benchmark::kMillisecond);

void BM_BareWriteOfTheSameBytes(benchmark::State &state) {
    const Particles_Sample frame = make_frame(1 << 20, 3, 0);
    const std::vector<u8> bytes(frame_bytes(frame), 7);
    const std::string path = files().path("bare.bin");
    const auto flags = kio::Stream_Flag::WRITE | kio::Stream_Flag::CREATE | kio::Stream_Flag::DELETE_ON_FAILURE |
                       kio::Stream_Flag::CACHED;
    for (auto _ : state) {
        kio::Stream *s = nullptr;
        if (!kio::stream_open_file(&files().ctx, path, flags, kio::Cache_Policy{}, &s)) std::abort();
        if (kio::stream_write_at(s, bytes.data(), bytes.size(), 0) != bytes.size()) std::abort();
        (void)kio::stream_flush(s);
        kio::stream_close(s);
    }
    state.SetBytesProcessed(i64(state.iterations() * bytes.size()));
}
BENCHMARK(BM_BareWriteOfTheSameBytes)->Unit(benchmark::kMillisecond);

// Frame `index` written again and again into an archive that already holds frames 0..index-1.
void BM_FrameAfterFrames(benchmark::State &state) {
    const u32 index = u32(state.range(0));
    const std::string path = files().path(index == 1 ? "after1.abc" : "after1000.abc");
    Particles_Writer pw;
    if (!particles_open_writer(&pw, &files().ctx, path, 60, 1001, system())) std::abort();
    const Particles_Sample frame = make_frame(10000, 1, 0);
    for (u32 f = 0; f < index; f++) {
        if (!write_frame(&pw, "particles", frame, f)) std::abort();
    }
    for (auto _ : state) {
        if (!write_frame(&pw, "particles", frame, index)) std::abort();
    }
    particles_close_writer(&pw);
    state.SetBytesProcessed(i64(state.iterations() * frame_bytes(frame)));
}
BENCHMARK(BM_FrameAfterFrames)->Arg(1)->Arg(1000)->Iterations(300)->Unit(benchmark::kMicrosecond);

// The 500 MB archive, written once.
const std::string &big_archive() {
    static const std::string path = [] {
        const std::string p = files().path("big.abc");
        Particles_Writer pw;
        if (!particles_open_writer(&pw, &files().ctx, p, 60, 1000, system())) std::abort();
        for (u32 f = 0; f < 1000; f++) {
            if (!write_frame(&pw, "particles", make_frame(16384, f, 0), f)) std::abort();
        }
        particles_close_writer(&pw);
        return p;
    }();
    return path;
}

void BM_Load500MBArchive(benchmark::State &state) {
    std::vector<u8> bytes;
    if (!kio::read_entire_file(&files().ctx, big_archive(), &bytes)) std::abort();
    for (auto _ : state) {
        Archive a;
        if (load_ogawa_archive_from_data(&a, bytes) != Error::None) std::abort();
        benchmark::DoNotOptimize(a.root);
        archive_destroy(&a);
    }
    state.SetBytesProcessed(i64(state.iterations() * bytes.size()));
}
BENCHMARK(BM_Load500MBArchive)->Unit(benchmark::kMillisecond);

void BM_Read500MBArchiveBytes(benchmark::State &state) {
    const std::string &path = big_archive();
    u64 size = 0;
    for (auto _ : state) {
        std::vector<u8> bytes;
        if (!kio::read_entire_file(&files().ctx, path, &bytes)) std::abort();
        size = bytes.size();
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetBytesProcessed(i64(state.iterations() * size));
}
BENCHMARK(BM_Read500MBArchiveBytes)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
