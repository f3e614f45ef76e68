// bench-deps: kts
// Tasks per second through the pool with all workers, against the same tasks on std::async.
#include "kts/kts.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <future>
#include <vector>

namespace {

constexpr int batch = 1000;  // tasks per iteration

// The task's work: `rounds` steps of a small mixing function.
core::u64 mix(core::u64 seed, int rounds) {
    core::u64 x = seed;
    for (int i = 0; i < rounds; i++) x = (x ^ (x >> 31)) * 0x9E3779B97F4A7C15ull + 1;
    return x;
}

struct Batch {
    int rounds = 0;
    std::atomic<int> left{0};
    std::atomic<core::u64> sink{0};
};

void task(void *data, kts::i64) {
    Batch *b = static_cast<Batch *>(data);
    b->sink.fetch_add(mix(core::u64(b->left.load(std::memory_order_relaxed)), b->rounds), std::memory_order_relaxed);
    if (b->left.fetch_sub(1) == 1) b->left.notify_one();
}

void BM_kts_queue(benchmark::State &state) {
    Batch b;
    b.rounds = int(state.range(0));
    for (auto _ : state) {
        b.left = batch;
        for (int i = 0; i < batch; i++) kts::queue(kts::context(), task, &b);
        for (int left = b.left.load(); left != 0; left = b.left.load()) b.left.wait(left);
    }
    benchmark::DoNotOptimize(b.sink.load());
    state.SetItemsProcessed(state.iterations() * batch);
}

void BM_std_async(benchmark::State &state) {
    int rounds = int(state.range(0));
    std::vector<std::future<core::u64>> futures;
    futures.reserve(batch);
    core::u64 sink = 0;
    for (auto _ : state) {
        futures.clear();
        for (int i = 0; i < batch; i++)
            futures.push_back(std::async(std::launch::async, [i, rounds] { return mix(core::u64(i), rounds); }));
        for (auto &f : futures) sink += f.get();
    }
    benchmark::DoNotOptimize(sink);
    state.SetItemsProcessed(state.iterations() * batch);
}

// Empty tasks measure the queue itself; 2000 rounds is a small but real piece of work.
BENCHMARK(BM_kts_queue)->Arg(0)->Arg(2000)->UseRealTime();
BENCHMARK(BM_std_async)->Arg(0)->Arg(2000)->UseRealTime();

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    if (!kts::init(core::processor_count())) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    kts::fini();
    return 0;
}
