// bench-deps: kio fumoraxy2_main benchmark::benchmark_main
// Reads of 4 KiB (and, to show what the cache is for, of 256 bytes) from a 64 MiB file, in order
// and at random offsets aligned to the read size, through a stream's block cache (256 pages of
// 4096 bytes) against a stream with no cache, whose every read is one pread of the native mount.
// Replacing writes of a 256 KiB frame file into a folder that already holds N other frames (an
// export part-way through its sequence, a long one at 20000), against the bare system calls of the same replacement
// (create, write, fsync, rename, fsync of the folder): the write's own temporary file, its lock
// and the look for killed writers' leftovers are what it costs beyond them.
// Looks at names (a query of one file, the listing of a folder of 1,000 and of 20,000 frames)
// through kio with no watcher and with the stop's deadline watching the thread as in the
// program (each stat and each folder entry read is a leave point), against the bare stat(2) and
// opendir/readdir of the same names.
#include "core/leave_point.h"
#include "fumoraxy2/main/main_internal.h"
#include "fumoraxy2/main/stop_deadline.h"
#include "kio/kio.h"
#include "load_average.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

using core::i64;

constexpr core::u64 FILE_SIZE = 64ull << 20;

struct Fixture {
    kio::Context ctx;
    std::string path;
    bool ok = false;

    Fixture() {
        std::error_code ec;
        std::filesystem::path dir = std::filesystem::temp_directory_path(ec) / "kio_bench";
        std::filesystem::create_directories(dir, ec);
        path = (dir / "data.bin").generic_string();
        if (!kio::init(&ctx, kts::context(), "", kio::Init_Flag{})) return;
        std::vector<core::u8> bytes(FILE_SIZE);
        std::mt19937_64 rng(1);
        for (core::u8 &b : bytes) b = core::u8(rng());
        ok = kio::write_entire_file(&ctx, path, bytes);
    }
    ~Fixture() {
        if (ok) (void)kio::remove(&ctx, path);
        kio::fini(&ctx);
    }
};

Fixture &fixture() {
    static Fixture f;
    return f;
}

std::vector<core::u64> offsets(bool random, core::u64 read_size, size_t count) {
    std::vector<core::u64> out(count);
    std::mt19937_64 rng(7);
    for (size_t i = 0; i < count; ++i)
        out[i] = random ? (rng() % (FILE_SIZE / read_size)) * read_size : (i * read_size) % FILE_SIZE;
    return out;
}

// cached: through the block cache; otherwise the stream has none and each read is one pread.
void run(benchmark::State &state, bool cached, bool random) {
    Fixture &f = fixture();
    if (!f.ok) {
        state.SkipWithError("could not write the benchmark file");
        return;
    }
    kio::Stream *s = nullptr;
    std::optional<kio::Cache_Policy> policy;
    if (cached) policy = kio::Cache_Policy{};
    if (!kio::stream_open_file(&f.ctx, f.path, kio::Stream_Flag::READ, policy, &s)) {
        state.SkipWithError("could not open the benchmark file");
        return;
    }
    const core::u64 read_size = core::u64(state.range(0));
    const std::vector<core::u64> at = offsets(random, read_size, 1 << 16);
    std::vector<core::u8> buffer(read_size);
    size_t i = 0;
    for (auto _ : state) {
        core::u64 n = kio::stream_read_at(s, buffer.data(), read_size, at[i]);
        benchmark::DoNotOptimize(n);
        benchmark::DoNotOptimize(buffer.data());
        i = (i + 1) % at.size();
    }
    state.SetBytesProcessed(i64(state.iterations()) * i64(read_size));
    kio::stream_close(s);
}

void BM_Sequential_Cached(benchmark::State &state) { run(state, true, false); }
void BM_Sequential_Pread(benchmark::State &state) { run(state, false, false); }
void BM_Random_Cached(benchmark::State &state) { run(state, true, true); }
void BM_Random_Pread(benchmark::State &state) { run(state, false, true); }

// A folder holding `count` frame files, made once per size.
std::string frame_folder(i64 count) {
    std::error_code ec;
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path(ec) / "kio_bench" / ("frames_" + std::to_string(count));
    std::filesystem::create_directories(dir, ec);
    for (i64 k = 0; k < count; ++k) {
        const std::filesystem::path f = dir / ("output_" + std::to_string(100000 + k) + ".vdb");
        if (!std::filesystem::exists(f)) std::ofstream(f) << "frame";
    }
    return dir.generic_string();
}

constexpr core::u64 FRAME_BYTES = 256 << 10;

void BM_Replace_Frame(benchmark::State &state) {
    Fixture &f = fixture();
    const std::string target = frame_folder(state.range(0)) + "/output_00000.vdb";
    const std::vector<core::u8> bytes(FRAME_BYTES, 7);
    for (auto _ : state) {
        if (!kio::write_entire_file_replacing(&f.ctx, target, bytes)) {
            state.SkipWithError("the replacing write failed");
            return;
        }
    }
    state.SetBytesProcessed(i64(state.iterations()) * i64(FRAME_BYTES));
    state.counters["load_1min"] = load_average();
}

// The floor: the same replacement in bare system calls, under one fixed temporary name.
void BM_Replace_Frame_Bare(benchmark::State &state) {
    const std::string folder = frame_folder(state.range(0));
    const std::string target = folder + "/output_00000.vdb", temp = target + ".bare";
    const std::vector<core::u8> bytes(FRAME_BYTES, 7);
    for (auto _ : state) {
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        const bool ok = fd >= 0 && ::write(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size()) && ::fsync(fd) == 0;
        if (fd >= 0) ::close(fd);
        if (!ok || ::rename(temp.c_str(), target.c_str()) != 0) {
            state.SkipWithError("the bare replacement failed");
            return;
        }
        const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir >= 0) {
            (void)::fsync(dir);
            ::close(dir);
        }
    }
    state.SetBytesProcessed(i64(state.iterations()) * i64(FRAME_BYTES));
    state.counters["load_1min"] = load_average();
}

main::Stop_Deadline deadline;
core::i64 marks = 0;  // the deadline's notes, entries and exits both
core::Leave_Kind mark(core::Leave_Kind kind) {
    ++marks;
    return main::note_leave_point(&deadline, kind);
}

// 0: the bare system calls (the floor); 1: through kio with no watcher; 2: watched by the deadline.
enum Route { Bare, Unwatched, Watched };

// The thread watched by the stop's deadline for the scope's life when the route says so.
struct Watch_Scope {
    explicit Watch_Scope(Route route) {
        marks = 0;
        deadline.run_end_now = main::current_run_end;
        core::set_leave_point_mark(route == Watched ? mark : nullptr, core::current_thread_id());
    }
    ~Watch_Scope() { core::set_leave_point_mark(nullptr, 0); }
};

// One name looked at: a frame file of the 1,000-file folder (found: one stat).
void BM_Query_Name(benchmark::State &state) {
    Fixture &f = fixture();
    const Route route = Route(state.range(0));
    const std::string path = frame_folder(1000) + "/output_100500.vdb";
    const Watch_Scope watch(route);
    for (auto _ : state) {
        bool found = false;
        if (route == Bare) {
            struct stat st {};
            found = ::stat(path.c_str(), &st) == 0;
        } else {
            kio::Ent_Kind kind{};
            found = kio::query(&f.ctx, path, &kind);
        }
        if (!found) {
            state.SkipWithError("the frame file is missing");
            return;
        }
    }
    state.SetItemsProcessed(i64(state.iterations()));
    state.counters["notes_per_query"] = double(marks) / double(state.iterations());
    state.counters["load_1min"] = load_average();
}
BENCHMARK(BM_Query_Name)->Arg(Bare)->Arg(Unwatched)->Arg(Watched);

// A folder of frames listed: kio's entries (names, kinds, times) against the bare system calls
// it makes (readdir, and fstatat of each entry that is not a folder).
void BM_List_Folder(benchmark::State &state) {
    Fixture &f = fixture();
    const Route route = Route(state.range(0));
    const i64 count = state.range(1);
    const std::string folder = frame_folder(count);
    const Watch_Scope watch(route);
    std::vector<kio::Ent> entries;
    std::vector<std::string> names;
    for (auto _ : state) {
        size_t listed = 0;
        if (route == Bare) {
            names.clear();
            if (DIR *d = ::opendir(folder.c_str())) {
                struct stat st {};
                while (const dirent *e = ::readdir(d))
                    if (e->d_type == DT_DIR || ::fstatat(::dirfd(d), e->d_name, &st, 0) == 0) names.emplace_back(e->d_name);
                ::closedir(d);
            }
            listed = names.size();
        } else {
            if (!kio::list(&f.ctx, folder, &entries)) entries.clear();
            listed = entries.size();
        }
        if (listed < size_t(count)) {
            state.SkipWithError("the folder listed fewer entries than it holds");
            return;
        }
    }
    state.SetItemsProcessed(i64(state.iterations()) * count);
    state.counters["notes_per_entry"] = double(marks) / double(state.iterations() * count);
    state.counters["load_1min"] = load_average();
}
BENCHMARK(BM_List_Folder)
    ->ArgsProduct({{Bare, Unwatched, Watched}, {1000, 20000}})
    ->Unit(benchmark::kMicrosecond);

BENCHMARK(BM_Replace_Frame)->Arg(0)->Arg(1000)->Arg(20000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Replace_Frame_Bare)->Arg(0)->Arg(1000)->Arg(20000)->Unit(benchmark::kMicrosecond);

BENCHMARK(BM_Sequential_Cached)->Arg(4096)->Arg(256);
BENCHMARK(BM_Sequential_Pread)->Arg(4096)->Arg(256);
BENCHMARK(BM_Random_Cached)->Arg(4096)->Arg(256);
BENCHMARK(BM_Random_Pread)->Arg(4096)->Arg(256);

}  // namespace

