// bench-deps: kts
// Tasks per second through the pool with all workers: batches of 100 and 10,000 queued at once
// (a take must cost the same however long the queue is), against the same batches on a plain
// std::mutex + std::deque pool of as many threads (the floor), and against std::async.
#include "kts/kts.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace {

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

void wait_for_batch(Batch *b) {
    for (int left = b->left.load(); left != 0; left = b->left.load()) b->left.wait(left);
}

// The floor: one std::mutex around a std::deque of tasks, idle workers on one condition
// variable, each queue waking one of them.
struct Floor_Pool {
    std::mutex mutex;
    std::condition_variable cond;
    std::deque<std::pair<void (*)(void *, kts::i64), void *>> tasks;
    std::vector<std::thread> threads;
    bool quit = false;

    explicit Floor_Pool(unsigned count) {
        for (unsigned i = 0; i < count; i++) {
            threads.emplace_back([this, i] {
                for (;;) {
                    std::unique_lock lock(mutex);
                    cond.wait(lock, [this] { return quit || !tasks.empty(); });
                    if (tasks.empty()) return;
                    auto [procedure, data] = tasks.front();
                    tasks.pop_front();
                    lock.unlock();
                    procedure(data, kts::i64(i));
                }
            });
        }
    }
    ~Floor_Pool() {
        {
            std::lock_guard lock(mutex);
            quit = true;
        }
        cond.notify_all();
        for (std::thread &t : threads) t.join();
    }
    void queue(void (*procedure)(void *, kts::i64), void *data) {
        {
            std::lock_guard lock(mutex);
            tasks.emplace_back(procedure, data);
        }
        cond.notify_one();
    }
};

void BM_kts_queue(benchmark::State &state) {
    Batch b;
    b.rounds = int(state.range(1));
    const int batch = int(state.range(0));
    for (auto _ : state) {
        b.left = batch;
        for (int i = 0; i < batch; i++) kts::queue(kts::context(), task, &b);
        wait_for_batch(&b);
    }
    benchmark::DoNotOptimize(b.sink.load());
    state.SetItemsProcessed(state.iterations() * batch);
}

void BM_floor_pool(benchmark::State &state) {
    static Floor_Pool *pool = new Floor_Pool(core::processor_count());
    Batch b;
    b.rounds = int(state.range(1));
    const int batch = int(state.range(0));
    for (auto _ : state) {
        b.left = batch;
        for (int i = 0; i < batch; i++) pool->queue(task, &b);
        wait_for_batch(&b);
    }
    benchmark::DoNotOptimize(b.sink.load());
    state.SetItemsProcessed(state.iterations() * batch);
}

void BM_std_async(benchmark::State &state) {
    constexpr int batch = 1000;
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
BENCHMARK(BM_kts_queue)->ArgsProduct({{100, 1000, 10000}, {0, 2000}})->ArgNames({"batch", "rounds"})->UseRealTime();
BENCHMARK(BM_floor_pool)->ArgsProduct({{100, 1000, 10000}, {0, 2000}})->ArgNames({"batch", "rounds"})->UseRealTime();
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
