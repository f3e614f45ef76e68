// bench-deps: kri kio kts gl SDL2::SDL2
// Starting the render interface with its shipped shader packages on the driver: `kri::init`
// with a file system, then frames until every program of every shipped technique is built,
// then `kri::fini`. Cold: the program-binary cache archive is removed before each start, so
// every program compiles from source. Warm: the archive written by an earlier start is there,
// so every program loads from it. The floor is a start without a file system (no packages, no
// programs). Mesa's own shader cache is off for the whole process, so a cold start compiles.
#include "kio/kio.h"
#include "kri/kri.h"
#include "kts/kts.h"

#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

struct Fixture {
    SDL_Window *window = nullptr;
    fs::path home;
    fs::path archive;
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
    for (auto _ : state) {
        if (cold) {
            state.PauseTiming();
            fs::remove(f->archive);
            state.ResumeTiming();
        }
        programs = start_and_stop(f, with_packages);
        if (programs < 0) {
            state.SkipWithError("a start failed");
            return;
        }
    }
    state.counters["programs"] = programs;
}

void kri_start_without_packages(benchmark::State &state) { run(state, false, false); }
void kri_start_warm_cache(benchmark::State &state) { run(state, true, false); }
void kri_start_cold_cache(benchmark::State &state) { run(state, true, true); }

BENCHMARK(kri_start_without_packages)->Unit(benchmark::kMillisecond);
BENCHMARK(kri_start_warm_cache)->Unit(benchmark::kMillisecond);
BENCHMARK(kri_start_cold_cache)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
    // Before the driver loads: a cold start must not be served by Mesa's disk cache.
    setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ignored;
    fs::remove_all(fixture()->home, ignored);
    return 0;
}
