// bench-deps: kio
// Reading every entry of a large zip archive of mixed stored and deflated entries: through a zip
// mount of the archive file, through a mount of the same bytes held in memory, and with
// `unzip -p` writing every entry to a pipe that is drained and thrown away (the child is run
// through the file system's process layer; its time is wall-clock time).
//
// A writable mount's session, as a run of the program has with its caches: the archive mounted
// for writing, one small entry added and the mount ended (its change goes into the archive), beside
// its floor, a bare copy of the archive file to a new file of the same folder.
//
// A response cache's session beside that archive: the archive mounted for writing, 1 or 12 bodies
// of 12 KB each added with the entry naming their address and the index, and the mount ended;
// with another run's end meanwhile (an entry of its own added to the archive, not timed), so that
// this end merges into what the archive holds by then. The bytes the session hands to write calls
// (wchar of /proc/self/io) are counted per session beside the archive's size.
//
// The archive (about 200 MB, or FUMO_ZIP_BENCH_MB megabytes) is made at start-up by the zip tool
// from generated files, in a temporary folder that is removed at the end: text-like files that
// deflate, and random ".bin" files that zip stores.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "kio/kio.h"
#include "load_average.h"

namespace {

using core::i64;
using core::u64;
using core::u8;

u64 archive_megabytes() {
    const char *text = std::getenv("FUMO_ZIP_BENCH_MB");
    const long mb = text ? std::strtol(text, nullptr, 10) : 200;
    return u64(mb > 0 ? mb : 200);
}

// Words from a small vocabulary: deflates to about a third, so inflation does real work.
std::string text_like(u64 size, std::mt19937_64 *rng) {
    static const char *words[] = {"volume", "density", "solver", "pressure", "advect", "vortex", "grid", "cell",
                                  "step",   "frame",   "shader", "texture",  "node",   "pin",    "link", "value"};
    std::string out;
    out.reserve(size + 16);
    while (out.size() < size) {
        out += words[(*rng)() % std::size(words)];
        out += ((*rng)() % 8 == 0) ? '\n' : ' ';
        if ((*rng)() % 5 == 0) out += std::to_string((*rng)() % 100000);
    }
    out.resize(size);
    return out;
}

std::string random_bytes(u64 size, std::mt19937_64 *rng) {
    std::string out(size, '\0');
    for (u64 i = 0; i + 8 <= size; i += 8) {
        const u64 v = (*rng)();
        for (int k = 0; k < 8; ++k) out[i + k] = char(v >> (8 * k));
    }
    return out;
}

// Runs a program through the process layer; standard output is read and thrown away. Returns
// the exit code and counts the bytes that came out.
i64 run_draining(kio::Context *ctx, const std::vector<std::string> &command, const std::string &cwd, u64 *bytes_out) {
    kio::Process *process = nullptr;
    if (!kio::process_spawn(ctx, command, {}, kio::Process_Flag::CAPTURE_STDIO | kio::Process_Flag::INHERIT_ENVIRONMENT,
                            cwd, &process))
        return -1;
    std::vector<u8> buffer(1 << 20);
    u64 total = 0;
    for (;;) {
        const u64 n = kio::stream_read_at(kio::process_stdout(process), buffer.data(), buffer.size(), total);
        if (n == 0) break;
        total += n;
    }
    if (bytes_out) *bytes_out = total;
    return kio::process_join(process);
}

struct Fixture {
    kio::Context ctx;
    std::filesystem::path folder;
    std::string archive;
    std::vector<std::string> entries;  // every file entry's path
    u64 content_bytes = 0;             // their uncompressed total
    std::vector<u8> archive_bytes;     // the archive in memory
    std::string error;

    Fixture() {
        if (!kio::init(&ctx, kts::context(), "", kio::Init_Flag::MEM | kio::Init_Flag::WIN32_PROCESS)) {
            error = "kio::init failed";
            return;
        }
        std::error_code ec;
        folder =
            std::filesystem::temp_directory_path(ec) / ("zip_bench_" + std::to_string(core::random_u64() % 1000000));
        const std::filesystem::path src = folder / "src";
        std::filesystem::create_directories(src, ec);
        archive = (folder / "bench.zip").generic_string();

        // Entries of 16 KiB to 4 MiB in a few folders, every other one stored.
        const u64 target = archive_megabytes() << 20;
        std::mt19937_64 rng(42);
        for (u64 i = 0; content_bytes < target; ++i) {
            const u64 size = std::min<u64>(target - content_bytes, (16 << 10) << (rng() % 9));
            const bool stored = i % 2 == 1;
            const std::string name =
                "part" + std::to_string(i % 7) + "/entry" + std::to_string(i) + (stored ? ".bin" : ".txt");
            std::filesystem::create_directories((src / name).parent_path(), ec);
            const std::string bytes = stored ? random_bytes(size, &rng) : text_like(size, &rng);
            if (!kio::write_entire_file(&ctx, (src / name).generic_string(), bytes)) {
                error = "could not write the source files";
                return;
            }
            entries.push_back(name);
            content_bytes += size;
        }
        if (run_draining(&ctx, {"zip", "-q", "-r", "-n", ".bin", archive, "."}, src.generic_string(), nullptr) != 0) {
            error = "zip could not make the archive";
            return;
        }
        std::filesystem::remove_all(src, ec);
        if (!kio::read_entire_file(&ctx, archive, &archive_bytes)) error = "could not read the archive";
    }
    ~Fixture() {
        std::error_code ec;
        if (!folder.empty()) std::filesystem::remove_all(folder, ec);
        kio::fini(&ctx);
    }
};

Fixture &fixture() {
    static Fixture f;
    return f;
}

// Opens every entry on the mount and reads it whole into one buffer.
bool read_every_entry(kio::Context *ctx, const std::string &mount, const std::vector<std::string> &entries,
                      std::vector<u8> *buffer, u64 *total) {
    for (const std::string &name : entries) {
        kio::Stream *s = nullptr;
        if (!kio::stream_open_file(ctx, mount + "://" + name, kio::Stream_Flag::READ, {}, &s)) return false;
        for (u64 offset = 0;;) {
            const u64 n = kio::stream_read_at(s, buffer->data(), buffer->size(), offset);
            if (n == 0) break;
            offset += n;
            *total += n;
        }
        kio::stream_close(s);
    }
    return true;
}

void BM_Zip_Mount_File(benchmark::State &state) {
    Fixture &f = fixture();
    if (!f.error.empty()) return state.SkipWithError(f.error.c_str());
    std::vector<u8> buffer(1 << 20);
    u64 total = 0;
    for (auto _ : state) {
        kio::Mount *mount = nullptr;
        if (!kio::mount_zip_file(&f.ctx, f.archive, "bench", kio::File_Flag::READ, &mount))
            return state.SkipWithError("could not mount the archive");
        const bool ok = read_every_entry(&f.ctx, "bench", f.entries, &buffer, &total);
        kio::unmount(&f.ctx, mount);
        if (!ok) return state.SkipWithError("an entry could not be read");
    }
    state.SetBytesProcessed(i64(total));
    state.counters["entries"] = double(f.entries.size());
}

void BM_Zip_Mount_Memory(benchmark::State &state) {
    Fixture &f = fixture();
    if (!f.error.empty()) return state.SkipWithError(f.error.c_str());
    std::vector<u8> buffer(1 << 20);
    u64 total = 0;
    for (auto _ : state) {
        kio::Mount *mount = nullptr;
        if (!kio::mount_zip_memory(&f.ctx, "bench", f.archive_bytes, &mount))
            return state.SkipWithError("could not mount the archive");
        const bool ok = read_every_entry(&f.ctx, "bench", f.entries, &buffer, &total);
        kio::unmount(&f.ctx, mount);
        if (!ok) return state.SkipWithError("an entry could not be read");
    }
    state.SetBytesProcessed(i64(total));
}

void BM_Unzip_Pipe(benchmark::State &state) {
    Fixture &f = fixture();
    if (!f.error.empty()) return state.SkipWithError(f.error.c_str());
    u64 total = 0;
    for (auto _ : state) {
        u64 bytes = 0;
        if (run_draining(&f.ctx, {"unzip", "-p", f.archive}, {}, &bytes) != 0)
            return state.SkipWithError("unzip failed");
        if (bytes != f.content_bytes) return state.SkipWithError("unzip gave a different number of bytes");
        total += bytes;
    }
    state.SetBytesProcessed(i64(total));
}

void BM_Zip_Writable_Session(benchmark::State &state) {
    Fixture &f = fixture();
    if (!f.error.empty()) return state.SkipWithError(f.error.c_str());
    const std::string archive = (f.folder / "writable.zip").generic_string();
    std::error_code ec;
    std::filesystem::copy_file(f.archive, archive, std::filesystem::copy_options::overwrite_existing, ec);
    if (ec) return state.SkipWithError("could not copy the archive");
    u64 sessions = 0;
    for (auto _ : state) {
        kio::Mount *mount = nullptr;
        if (!kio::mount_zip_file(&f.ctx, archive, "writable", kio::File_Flag::READ | kio::File_Flag::WRITE, &mount))
            return state.SkipWithError("could not mount the archive for writing");
        const bool ok = kio::write_entire_file(&f.ctx, "writable://added.txt", std::to_string(sessions++));
        kio::unmount(&f.ctx, mount);
        if (!ok) return state.SkipWithError("the entry could not be written");
    }
    state.SetBytesProcessed(i64(state.iterations() * std::filesystem::file_size(archive, ec)));
    state.counters["load_1min"] = load_average();
    std::filesystem::remove(archive, ec);
}

void BM_Zip_Writable_Session_Copy_Floor(benchmark::State &state) {
    Fixture &f = fixture();
    if (!f.error.empty()) return state.SkipWithError(f.error.c_str());
    const std::filesystem::path copy = f.folder / "copy.zip";
    std::error_code ec;
    for (auto _ : state) {
        std::filesystem::copy_file(f.archive, copy, std::filesystem::copy_options::overwrite_existing, ec);
        if (ec) return state.SkipWithError("could not copy the archive");
    }
    state.SetBytesProcessed(i64(state.iterations() * std::filesystem::file_size(f.archive, ec)));
    state.counters["load_1min"] = load_average();
    std::filesystem::remove(copy, ec);
}

// The bytes this process has handed to write calls so far (0 where /proc/self/io is missing).
u64 bytes_written() {
    std::ifstream io("/proc/self/io");
    std::string name;
    u64 value = 0;
    while (io >> name >> value)
        if (name == "wchar:") return value;
    return 0;
}

void BM_Zip_Cache_Session(benchmark::State &state) {
    Fixture &f = fixture();
    if (!f.error.empty()) return state.SkipWithError(f.error.c_str());
    const u64 bodies = u64(state.range(0));
    const bool other_writer = state.range(1) != 0;
    const std::string archive = (f.folder / "cache.zip").generic_string();
    std::error_code ec;
    std::filesystem::copy_file(f.archive, archive, std::filesystem::copy_options::overwrite_existing, ec);
    if (ec) return state.SkipWithError("could not copy the archive");
    std::mt19937_64 rng(7);
    const std::string body = random_bytes(12 << 10, &rng);
    u64 sessions = 0, written = 0;
    for (auto _ : state) {
        u64 before = bytes_written();
        kio::Mount *mount = nullptr;
        if (!kio::mount_zip_file(&f.ctx, archive, "cache", kio::File_Flag::READ | kio::File_Flag::WRITE, &mount))
            return state.SkipWithError("could not mount the archive for writing");
        bool ok = true;
        for (u64 i = 0; i < bodies && ok; ++i) {
            const std::string key = "body-" + std::to_string(sessions) + "-" + std::to_string(i);
            ok = kio::write_entire_file(&f.ctx, "cache://" + key, body) &&
                 kio::write_entire_file(&f.ctx, "cache://" + key + ".url", "http://127.0.0.1/" + key);
        }
        ok = ok && kio::write_entire_file(&f.ctx, "cache://.metadata", std::string(8 + 32 * bodies, '\1'));
        if (other_writer) {
            state.PauseTiming();
            written += bytes_written() - before;
            kio::Mount *other = nullptr;
            ok = ok && kio::mount_zip_file(&f.ctx, archive, "other", kio::File_Flag::READ | kio::File_Flag::WRITE,
                                           &other) &&
                 kio::write_entire_file(&f.ctx, "other://other-" + std::to_string(sessions), "theirs");
            kio::unmount(&f.ctx, other);
            before = bytes_written();
            state.ResumeTiming();
        }
        kio::unmount(&f.ctx, mount);
        written += bytes_written() - before;
        ++sessions;
        if (!ok) return state.SkipWithError("an entry could not be written");
    }
    state.counters["written_MB_per_session"] = double(written) / double(sessions) / 1e6;
    state.counters["archive_MB"] = double(std::filesystem::file_size(archive, ec)) / 1e6;
    state.counters["load_1min"] = load_average();
    std::filesystem::remove(archive, ec);
}

BENCHMARK(BM_Zip_Mount_File)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Zip_Mount_Memory)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Unzip_Pipe)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Zip_Writable_Session)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Zip_Writable_Session_Copy_Floor)->Unit(benchmark::kMillisecond)->UseRealTime();
// Bodies added, and whether another run's end came meanwhile.
BENCHMARK(BM_Zip_Cache_Session)
    ->ArgsProduct({{1, 12}, {0, 1}})
    ->ArgNames({"bodies", "other_writer"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
