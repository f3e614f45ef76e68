// bench-deps: kri kio kts gl SDL2::SDL2
// Starting the render interface with its shipped shader packages on the driver: `kri::init`
// with a file system, then frames until every program of every shipped technique is built,
// then `kri::fini`. Cold: the program-binary cache archive is removed before each start, so
// every program compiles from source. Warm: the archive written by an earlier start is there,
// so every program loads from it. The floor is a start without a file system (no packages, no
// programs). The driver's own shader cache lives in the fixture's folder and is emptied before
// every start, so neither start is helped by it (it stays enabled because the driver offers
// program binaries only with it).
#include "core/log.h"
#include "kio/kio.h"
#include "kri/kri.h"
#include "kts/kts.h"

#include <SDL.h>
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using core::f64;

// Programs loaded from the cache archive, counted from the back end's log lines; errors are
// kept so a failed start can say why.
std::atomic<int> cache_hits{0};
std::string first_error;
void count_log(void *, const core::Log_Message &m) {
    if (m.text.starts_with("Loaded cached program")) cache_hits.fetch_add(1);
    if (m.level == core::Log_Level::Error && first_error.empty()) first_error = m.text;
}

struct Fixture {
    SDL_Window *window = nullptr;
    fs::path home;
    fs::path archive;
    fs::path driver_cache;
    std::string error;
};

Fixture *fixture() {
    static Fixture f = [] {
        Fixture made;
        made.home = fs::temp_directory_path() / ("kri-start-bench-" + std::to_string(getpid()));
        fs::remove_all(made.home);
        fs::create_directories(made.home);
        setenv("XDG_DATA_HOME", made.home.c_str(), 1);
        made.archive = made.home / "Korvane" / "kri-start-bench" / "gl-cache.zip";
        made.driver_cache = made.home / "mesa";
        setenv("MESA_SHADER_CACHE_DIR", made.driver_cache.c_str(), 1);
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            made.error = SDL_GetError();
            return made;
        }
        made.window = SDL_CreateWindow("kri start bench", 0, 0, 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        if (!made.window) made.error = SDL_GetError();
        return made;
    }();
    return &f;
}

// One start and stop; the number of programs built, or -1 when something failed.
int start_and_stop(Fixture *f, bool with_packages) {
    kio::Context files;
    if (with_packages && !kio::init(&files, kts::context(), "kri-start-bench", kio::Init_Flag::MEM)) return -1;
    int built = 0;
    {
        kri::Context ctx;
        kri::Init_Descriptor desc;
        desc.window = f->window;
        desc.kts = kts::context();
        desc.kio = with_packages ? &files : nullptr;
        if (!kri::init(&ctx, "kri-gl", desc)) {
            if (with_packages) kio::fini(&files);
            return -1;
        }
        std::vector<kri::Technique_Program *> programs;
        for (auto &[name, technique] : ctx.techniques)
            for (auto &configuration : technique.configurations)
                for (auto &p : configuration.programs) programs.push_back(p.get());
        for (int frame = 0; frame < 1000 && built < int(programs.size()); ++frame) {
            built = 0;
            for (kri::Technique_Program *p : programs) {
                std::lock_guard guard(p->lock);
                if (kri::technique_program_evaluate_unlocked(p, &ctx.queue) || p->failed) ++built;
            }
            (void)kri::execute(&ctx);
        }
        if (built < int(programs.size())) built = -1;
        kri::fini(&ctx);
    }
    if (with_packages) kio::fini(&files);
    return built;
}

// Empties the driver's cache. Its index file stays: the driver keeps it mapped.
void empty_driver_cache(const Fixture *f) {
    std::error_code ignored;
    for (const auto &entry : fs::recursive_directory_iterator(f->driver_cache, ignored))
        if (entry.is_regular_file() && entry.path().filename() != "index") fs::remove(entry.path(), ignored);
}

void run(benchmark::State &state, bool with_packages, bool cold) {
    Fixture *f = fixture();
    if (!f->error.empty()) {
        state.SkipWithError(f->error.c_str());
        return;
    }
    // A warm start needs an archive: the first start writes it.
    if (with_packages && !cold && !fs::exists(f->archive) && start_and_stop(f, true) < 0) {
        state.SkipWithError("the first start failed");
        return;
    }
    int programs = 0;
    cache_hits = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (cold) fs::remove(f->archive);
        empty_driver_cache(f);
        state.ResumeTiming();
        programs = start_and_stop(f, with_packages);
        if (programs < 0) {
            state.SkipWithError(("a start failed: " + first_error).c_str());
            return;
        }
    }
    state.counters["programs"] = programs;
    state.counters["cached_per_start"] = f64(cache_hits.load()) / f64(state.iterations());
}

void kri_start_without_packages(benchmark::State &state) { run(state, false, false); }
void kri_start_warm_cache(benchmark::State &state) { run(state, true, false); }
void kri_start_cold_cache(benchmark::State &state) { run(state, true, true); }

BENCHMARK(kri_start_without_packages)->Unit(benchmark::kMillisecond);
BENCHMARK(kri_start_warm_cache)->Unit(benchmark::kMillisecond);
BENCHMARK(kri_start_cold_cache)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
    (void)fixture();  // the driver's cache folder is set before the driver loads
    (void)core::set_log_sink(count_log, nullptr);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ignored;
    fs::remove_all(fixture()->home, ignored);
    return 0;
}
