// bench-deps: klf
// The logger's writer on a slow drive: lines logged by one thread as fast as it can, timed from
// the first log call until `klf::fini` has written and flushed them all (lines per second), on a
// drive whose every flush takes `delay` microseconds more (4000: a busy disk or a network
// share; 0: the local disk as it is). The drive is the log folder mounted as "home" through a
// folder mount that sleeps before each of its flushes.
//
// The floor: the same lines, formatted beforehand, appended with one write(2) each to a file of
// the same folder, and then one fsync after the same sleep.
#include "core/format.h"
#include "klf/klf.h"
#include "kio/kio.h"
#include "kts/kts.h"
#include "load_average.h"

#include <fcntl.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

std::atomic<int> flush_delay_us{0};
const kio::Mount_Operations *folder_type = nullptr;

kio::Mount_Operations slow_type() {
    kio::Mount_Operations type = *folder_type;
    type.name = "slow";
    type.flush = [](kio::Mount *mount, kio::File *file) {
        if (int us = flush_delay_us.load()) std::this_thread::sleep_for(std::chrono::microseconds(us));
        return folder_type->flush(mount, file);
    };
    return type;
}

// A line as a conversion of many projects logs it.
std::string line_text(int i) { return core::format("Converting /studio/shots/sequence_010/shot%04d.fumo..", i); }

struct Fixture {
    std::filesystem::path root;
    std::filesystem::path logs;  // the native folder behind "home://logs/"
    kio::Context fs;
    kio::Mount_Operations type{};
    bool ok = false;

    Fixture() {
        std::error_code ec;
        root = std::filesystem::temp_directory_path(ec) / core::format("klf_bench_%d", int(::getpid()));
        std::filesystem::create_directories(root / "data", ec);
        ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
        if (!kts::init(2) || !kio::init(&fs, kts::context(), "fumoraxy", kio::INIT_ALL) || !fs.home_mount) return;
        // "home" again on the same folder, opening its files itself, so that its flushes are slow.
        const std::filesystem::path folder = root / "data" / "Korvane" / "fumoraxy";
        logs = folder / "logs";
        folder_type = kio::mount_operations(fs.home_mount);
        type = slow_type();
        kio::unmount(&fs, fs.home_mount);
        kio::Mount_Request request;
        request.flags = kio::File_Flag::READ | kio::File_Flag::WRITE;
        request.source = kio::Mount_Source::PATH;
        const std::string path = folder.generic_string();
        request.path = path;
        ok = kio::mount(&fs, "home", kio::Mount_Flag::READ | kio::Mount_Flag::WRITE, &type, request, &fs.home_mount);
    }
    ~Fixture() {
        kio::fini(&fs);
        kts::fini();
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
};

Fixture &fixture() {
    static Fixture f;
    return f;
}

void BM_LoggedLines(benchmark::State &state) {
    Fixture &f = fixture();
    if (!f.ok) {
        state.SkipWithError("could not mount the log folder");
        return;
    }
    const int lines = int(state.range(0));
    flush_delay_us = int(state.range(1));
    std::vector<std::string> texts;
    for (int i = 0; i < lines; ++i) texts.push_back(line_text(i));
    for (auto _ : state) {
        state.PauseTiming();
        std::error_code ec;
        std::filesystem::remove_all(f.logs, ec);
        klf::Init_Desc desc;
        desc.console = false;
        if (!klf::init(&f.fs, kts::context(), desc)) {
            state.ResumeTiming();
            state.SkipWithError("the logger did not start");
            break;
        }
        state.ResumeTiming();
        for (const std::string &text : texts) core::log_info("%s", text);
        klf::fini();
    }
    flush_delay_us = 0;
    state.SetItemsProcessed(state.iterations() * lines);
    state.counters["load_1min"] = load_average();
}

void BM_BareLines(benchmark::State &state) {
    Fixture &f = fixture();
    const int lines = int(state.range(0));
    const int delay_us = int(state.range(1));
    std::vector<std::string> formatted;
    for (int i = 0; i < lines; ++i) formatted.push_back("[INFO : /klf_bench.cpp:100] " + line_text(i) + "\n");
    std::error_code ec;
    std::filesystem::create_directories(f.logs, ec);
    const std::string path = (f.logs / "bare.log").string();
    for (auto _ : state) {
        state.PauseTiming();
        (void)::unlink(path.c_str());
        state.ResumeTiming();
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (fd < 0) {
            state.SkipWithError("could not open the file");
            break;
        }
        for (const std::string &line : formatted)
            if (::write(fd, line.data(), line.size()) != ssize_t(line.size())) state.SkipWithError("a write failed");
        if (delay_us) std::this_thread::sleep_for(std::chrono::microseconds(delay_us));
        (void)::fsync(fd);
        ::close(fd);
    }
    state.SetItemsProcessed(state.iterations() * lines);
    state.counters["load_1min"] = load_average();
}

BENCHMARK(BM_LoggedLines)->Args({1000, 0})->Args({1000, 4000})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BareLines)->Args({1000, 0})->Args({1000, 4000})->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
