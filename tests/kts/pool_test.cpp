#include "kts/kts.h"
#include "kts/kts_internal.h"

#include "core/log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using kts::i64;
using kts::usize;

// Polls until pred holds; gives up after a generous bound so a fault fails instead of hanging.
template <class P>
bool wait_until(P pred) {
    auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > limit) return false;
        std::this_thread::yield();
    }
    return true;
}

// Worker indices of the pool, read under its lock.
std::vector<i64> worker_tids() {
    kts::Context *ctx = kts::context();
    kts::Scoped_Lock g(&ctx->mutex);
    std::vector<i64> tids;
    for (kts::Worker_Thread *w : ctx->threads) tids.push_back(w->tid);
    return tids;
}

bool any_worker_leaving() {
    kts::Context *ctx = kts::context();
    kts::Scoped_Lock g(&ctx->mutex);
    return std::any_of(ctx->threads.begin(), ctx->threads.end(),
                       [](kts::Worker_Thread *w) { return kts::flag_get(&w->quit); });
}

std::vector<i64> iota(i64 n) {
    std::vector<i64> v;
    for (i64 i = 0; i < n; i++) v.push_back(i);
    return v;
}

// Tasks that hold their worker until the gate opens. The tasks still read the gate after it
// opens, so it opens when it goes, and goes only once every task it held has left it.
void blocker(void *data, i64 index);
struct Gate {
    std::atomic<int> started{0};
    std::atomic<int> left{0};
    std::atomic<bool> open{false};
    int held = 0;
    std::mutex m;
    std::vector<i64> indices;

    void hold(int tasks) {
        for (int i = 0; i < tasks; i++, held++) kts::queue(kts::context(), blocker, this);
    }
    ~Gate() {
        open = true;
        while (left.load() < held) std::this_thread::yield();
    }
};
void blocker(void *data, i64 index) {
    Gate *g = static_cast<Gate *>(data);
    {
        std::lock_guard l(g->m);
        g->indices.push_back(index);
    }
    g->started++;
    while (!g->open.load()) std::this_thread::yield();
    g->left++;  // the last touch of the gate
}

// A task that records what ran where.
struct Trace {
    std::mutex m;
    std::vector<std::string> events;
    std::vector<i64> indices;
    std::vector<std::thread::id> threads;
    std::atomic<int> done{0};
};
struct Step {
    Trace *trace;
    std::string name;
};
void traced(void *data, i64 index) {
    Step *s = static_cast<Step *>(data);
    std::lock_guard l(s->trace->m);
    s->trace->events.push_back(s->name);
    s->trace->indices.push_back(index);
    s->trace->threads.push_back(std::this_thread::get_id());
    s->trace->done++;
}
void traced_free(void *data) {
    Step *s = static_cast<Step *>(data);
    std::lock_guard l(s->trace->m);
    s->trace->events.push_back("free " + s->name);
    s->trace->threads.push_back(std::this_thread::get_id());
}

struct Pool : ::testing::Test {
    void TearDown() override { kts::fini(); }
};

TEST_F(Pool, OneWorkerRunsTasksInQueueOrder) {
    ASSERT_TRUE(kts::init(1));
    Gate gate;
    gate.hold(1);
    ASSERT_TRUE(wait_until([&] { return gate.started == 1; }));
    Trace trace;
    Step steps[] = {{&trace, "A"}, {&trace, "B"}, {&trace, "C"}};
    for (Step &s : steps) kts::queue(kts::context(), traced, &s);
    EXPECT_EQ(kts::statistics().queued, 3);
    gate.open = true;
    ASSERT_TRUE(wait_until([&] { return trace.done == 3; }));
    kts::fini();  // the last task may still hold the trace's lock: joined before the trace goes
    EXPECT_EQ(trace.events, (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_EQ(trace.indices, (std::vector<i64>{0, 0, 0}));
}

// The queue's ring keeps the order when its oldest task is not in its first slot: when the
// newest tasks wrap around to the front, and when it grows while they do.
TEST(Work_Ring, OldestFirstThroughWrapAndGrowth) {
    kts::Work_Ring ring;
    std::vector<usize> taken;
    usize next = 0;
    auto push = [&](usize n) {
        for (usize i = 0; i < n; i++) kts::ring_push_unlocked(&ring, kts::Work{nullptr, nullptr, reinterpret_cast<void *>(next++)});
    };
    auto take = [&](usize n) {
        for (usize i = 0; i < n; i++) taken.push_back(reinterpret_cast<usize>(kts::ring_take_oldest_unlocked(&ring).data));
    };
    push(50);
    take(30);
    push(40);   // 60 queued, wrapped around the first 64 slots
    take(10);
    push(100);  // grows while wrapped
    const usize queued = ring.count;
    take(queued);
    push(3);
    take(3);
    std::vector<usize> want(next);
    for (usize i = 0; i < next; i++) want[i] = i;
    EXPECT_EQ(taken, want);
    EXPECT_EQ(ring.count, 0u);
}

// A waiter's take skips the tasks only workers may run and leaves every other task in its place,
// also when the ring has wrapped round.
TEST(Work_Ring, AWaitersTakeSkipsTheWorkersTasksAndKeepsTheOrder) {
    struct Case {
        usize consumed_first;  // taken before, so the tasks wrap round the ring's end
        std::vector<bool> workers_only;
        std::vector<usize> waiter_takes;  // what the waiter's takes give, one after another
        std::vector<usize> left;          // then the rest, oldest first
    } cases[] = {
        {0, {false, false}, {0}, {1}},
        {0, {true, true, false, true, false}, {2, 4}, {0, 1, 3}},
        {60, {true, true, true, false, false}, {3}, {0, 1, 2, 4}},
        {62, {true, false, true, true, false, true}, {1, 4}, {0, 2, 3, 5}},
    };
    for (const Case &c : cases) {
        kts::Work_Ring ring;
        for (usize i = 0; i < c.consumed_first; i++) kts::ring_push_unlocked(&ring, kts::Work{});
        for (usize i = 0; i < c.consumed_first; i++) (void)kts::ring_take_oldest_unlocked(&ring);
        for (usize i = 0; i < c.workers_only.size(); i++)
            kts::ring_push_unlocked(&ring, kts::Work{nullptr, nullptr, reinterpret_cast<void *>(i), c.workers_only[i]});
        std::vector<usize> taken, left;
        for (usize n = 0; n < c.waiter_takes.size(); n++)
            taken.push_back(reinterpret_cast<usize>(kts::ring_take_oldest_for_waiter_unlocked(&ring).data));
        EXPECT_EQ(ring.workers_only, usize(std::count(c.workers_only.begin(), c.workers_only.end(), true)))
            << c.consumed_first;
        while (ring.count > 0) left.push_back(reinterpret_cast<usize>(kts::ring_take_oldest_unlocked(&ring).data));
        EXPECT_EQ(taken, c.waiter_takes) << c.consumed_first;
        EXPECT_EQ(left, c.left) << c.consumed_first;
        EXPECT_EQ(ring.workers_only, 0u);
    }
}

TEST_F(Pool, FreeRunsAfterTheProcedureOnTheSameThread) {
    ASSERT_TRUE(kts::init(2));
    struct Case {
        kts::Free_Proc free;
        std::vector<std::string> events;
    } cases[] = {
        {nullptr, {"T"}},
        {traced_free, {"T", "free T"}},
    };
    for (const Case &c : cases) {
        Trace trace;
        Step step{&trace, "T"};
        kts::queue(kts::context(), traced, &step, c.free);
        ASSERT_TRUE(wait_until([&] {
            std::lock_guard l(trace.m);
            return trace.events.size() == c.events.size();
        }));
        kts::fini();  // joins the workers: nothing can still be running on the trace
        EXPECT_EQ(trace.events, c.events);
        for (const std::thread::id &t : trace.threads) EXPECT_EQ(t, trace.threads[0]);
        EXPECT_NE(trace.threads[0], std::this_thread::get_id());
        ASSERT_TRUE(kts::init(2));
    }
}

TEST_F(Pool, CountsBelowOneGiveOneWorker) {
    for (i64 n : {i64(0), i64(-3)}) {
        ASSERT_TRUE(kts::init(n));
        EXPECT_EQ(worker_tids(), iota(1)) << n;
        EXPECT_EQ(kts::statistics().workers.size(), 1u);
        kts::fini();
        ASSERT_TRUE(kts::init(4));
        ASSERT_TRUE(kts::resize(n));
        ASSERT_TRUE(wait_until([] { return worker_tids().size() == 1; }));
        EXPECT_EQ(worker_tids(), iota(1)) << n;
        kts::fini();
    }
}

TEST_F(Pool, IndicesStayDenseAfterShrinkAndGrow) {
    ASSERT_TRUE(kts::init(8));
    EXPECT_EQ(worker_tids(), iota(8));
    ASSERT_TRUE(kts::resize(2));
    ASSERT_TRUE(wait_until([] { return worker_tids().size() == 2; }));
    EXPECT_EQ(worker_tids(), iota(2));
    ASSERT_TRUE(kts::resize(4));
    EXPECT_EQ(worker_tids(), iota(4));

    // Four tasks that each hold a worker until all four run: the indices they see are 0..3.
    Gate gate;
    gate.hold(4);
    ASSERT_TRUE(wait_until([&] { return gate.started == 4; }));
    gate.open = true;
    std::set<i64> seen(gate.indices.begin(), gate.indices.end());
    EXPECT_EQ(seen, (std::set<i64>{0, 1, 2, 3}));
}

// Every worker asleep, then as many long tasks as workers queued from one thread: all of them
// must start together (each wake-up hands on to the next sleeper), not one after the other.
TEST_F(Pool, TasksQueuedToSleepingWorkersAllStartAtOnce) {
    for (i64 workers : {i64(2), i64(8)}) {
        ASSERT_TRUE(kts::init(workers));
        ASSERT_TRUE(wait_until([&] {
            kts::Statistics s = kts::statistics();
            return std::all_of(s.workers.begin(), s.workers.end(), [](const kts::Worker_Statistics &w) { return w.idle; });
        }));
        Gate gate;
        gate.hold(int(workers));
        EXPECT_TRUE(wait_until([&] { return gate.started == workers; })) << workers;
        gate.open = true;
        kts::fini();
    }
}

// Queueing threads, tasks that queue more tasks and pauses that let the workers fall asleep in
// between: no task is ever left in the queue with every worker asleep.
struct Fan_Out {
    std::atomic<int> left{0};
    int children = 0;
};
void fan_out_leaf(void *data, i64) { static_cast<Fan_Out *>(data)->left--; }
void fan_out_parent(void *data, i64) {
    Fan_Out *f = static_cast<Fan_Out *>(data);
    for (int i = 0; i < f->children; i++) kts::queue(kts::context(), fan_out_leaf, f);
    f->left--;
}

TEST_F(Pool, NoQueuedTaskIsLeftBehind) {
    struct Case {
        i64 workers;
        int producers;
        int bursts;     // per producer, each followed by a pause
        int per_burst;  // parent tasks per burst
        int children;   // tasks each parent queues from its worker
    } cases[] = {
        {1, 1, 20, 1, 0},
        {3, 1, 50, 2, 0},
        {4, 3, 30, 5, 3},
        {8, 2, 10, 200, 1},
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(kts::init(c.workers));
        Fan_Out f;
        f.children = c.children;
        f.left = c.producers * c.bursts * c.per_burst * (1 + c.children);
        std::vector<std::thread> producers;
        for (int p = 0; p < c.producers; p++) {
            producers.emplace_back([&] {
                for (int b = 0; b < c.bursts; b++) {
                    for (int i = 0; i < c.per_burst; i++) kts::queue(kts::context(), fan_out_parent, &f);
                    std::this_thread::sleep_for(std::chrono::microseconds(200 * (b % 3)));
                }
            });
        }
        for (std::thread &t : producers) t.join();
        EXPECT_TRUE(wait_until([&] { return f.left == 0; })) << c.workers << " workers, " << f.left << " tasks left";
        EXPECT_EQ(kts::statistics().queued, 0);
        kts::fini();
    }
}

TEST_F(Pool, GrowingWhileSurplusWorkersAreStillBusyKeepsThem) {
    ASSERT_TRUE(kts::init(8));
    // Keep every worker inside a task so the surplus ones cannot leave yet.
    Gate gate;
    gate.hold(8);
    ASSERT_TRUE(wait_until([&] { return gate.started == 8; }));
    ASSERT_TRUE(kts::resize(2));
    ASSERT_TRUE(kts::resize(4));
    gate.open = true;
    ASSERT_TRUE(wait_until([] { return !any_worker_leaving(); }));
    EXPECT_EQ(worker_tids(), iota(4));
}

// Holds the only worker until fini has asked it to leave, so the tasks queued behind it stay
// for fini to run.
void hold_until_asked_to_leave(void *, i64 index) {
    kts::Context *ctx = kts::context();
    for (;;) {
        kts::lock(&ctx->mutex);
        bool leaving = kts::flag_get(&ctx->threads[usize(index)]->quit);
        kts::unlock(&ctx->mutex);
        if (leaving) return;
        std::this_thread::yield();
    }
}

TEST_F(Pool, FiniRunsWhatIsLeftOnTheCallingThreadWithIndexZero) {
    ASSERT_TRUE(kts::init(1));
    std::atomic<bool> holding{false};
    kts::queue(
        kts::context(),
        [](void *data, i64 index) {
            static_cast<std::atomic<bool> *>(data)->store(true);
            hold_until_asked_to_leave(nullptr, index);
        },
        &holding);
    ASSERT_TRUE(wait_until([&] { return holding.load(); }));
    Trace trace;
    Step steps[] = {{&trace, "A"}, {&trace, "B"}, {&trace, "C"}};
    for (Step &s : steps) kts::queue(kts::context(), traced, &s, traced_free);
    kts::fini();
    EXPECT_EQ(trace.events, (std::vector<std::string>{"A", "free A", "B", "free B", "C", "free C"}));
    EXPECT_EQ(trace.indices, (std::vector<i64>{0, 0, 0}));
    for (const std::thread::id &t : trace.threads) EXPECT_EQ(t, std::this_thread::get_id());
    EXPECT_EQ(kts::statistics().queued, 0);
    EXPECT_TRUE(kts::statistics().workers.empty());
}

// event_wait against a pool of our own with no workers, so only the waiter takes tasks.
struct Waited {
    kts::Event *event;
    bool done = false;
    std::thread::id ran_on;
    i64 index = -1;
};
void finish(void *data, i64 index) {
    Waited *w = static_cast<Waited *>(data);
    kts::Scoped_Lock g(&w->event->mutex);  // the waiter released it while the task runs
    w->done = true;
    w->ran_on = std::this_thread::get_id();
    w->index = index;
    kts::cond_wake_one(&w->event->cond);
}
void count(void *data, i64) { (*static_cast<int *>(data))++; }

TEST(Event_Wait, RunsTheQueuedTaskInsteadOfSleeping) {
    kts::Context pool;
    kts::Event event{};
    event.ctx = &pool;
    Waited w{&event};
    kts::queue(&pool, finish, &w);
    kts::lock(&event.mutex);
    while (!w.done) kts::event_wait(&event);
    kts::unlock(&event.mutex);
    EXPECT_EQ(w.ran_on, std::this_thread::get_id());
    EXPECT_EQ(w.index, 0);
    EXPECT_EQ(pool.queue.count, 0u);
}

TEST(Event_Wait, EachStepRunsAtMostOneTaskOldestFirst) {
    for (int queued : {0, 1, 3, 20}) {
        kts::Context pool;
        kts::Event event{};
        event.ctx = &pool;
        int runs = 0;
        int first_only = 0;
        for (int i = 0; i < queued; i++) kts::queue(&pool, count, i == 0 ? &first_only : &runs);
        kts::lock(&event.mutex);
        kts::event_wait(&event);
        kts::unlock(&event.mutex);
        EXPECT_EQ(first_only, queued > 0 ? 1 : 0) << queued;
        EXPECT_EQ(runs, 0) << queued;
        EXPECT_EQ(pool.queue.count, usize(std::max(queued - 1, 0))) << queued;
    }
}

// A thread waiting on an event never runs a task queued for the workers: it could last for minutes
// (a file's read), and the waiter's own work would wait as long. It runs the others, and the
// workers' tasks keep their order for the workers. Without workers, the waiter runs them too.
TEST_F(Pool, AWaiterLeavesTheWorkersTasksToTheWorkers) {
    ASSERT_TRUE(kts::init(1));
    Gate gate;
    gate.hold(1);
    ASSERT_TRUE(wait_until([&] { return gate.started == 1; }));
    Trace trace;
    Step steps[] = {{&trace, "read A"}, {&trace, "short"}, {&trace, "read B"}};
    kts::queue_for_workers(kts::context(), traced, &steps[0]);
    kts::queue(kts::context(), traced, &steps[1]);
    kts::queue_for_workers(kts::context(), traced, &steps[2]);
    kts::Event event{};
    event.ctx = kts::context();
    kts::lock(&event.mutex);
    for (int i = 0; i < 3; i++) kts::event_wait(&event);
    kts::unlock(&event.mutex);
    {
        std::lock_guard l(trace.m);
        EXPECT_EQ(trace.events, (std::vector<std::string>{"short"}));
    }
    EXPECT_EQ(kts::statistics().queued, 2);
    gate.open = true;
    ASSERT_TRUE(wait_until([&] { return trace.done == 3; }));
    kts::fini();
    EXPECT_EQ(trace.events, (std::vector<std::string>{"short", "read A", "read B"}));
    EXPECT_NE(trace.threads[1], std::this_thread::get_id());
    EXPECT_NE(trace.threads[2], std::this_thread::get_id());

    kts::Context no_workers;
    kts::Event alone{};
    alone.ctx = &no_workers;
    int runs = 0;
    kts::queue_for_workers(&no_workers, count, &runs);
    kts::lock(&alone.mutex);
    while (runs == 0) kts::event_wait(&alone);
    kts::unlock(&alone.mutex);
    EXPECT_EQ(no_workers.queue.count, 0u);
}

TEST_F(Pool, StatisticsHaveOneEntryPerWorker) {
    ASSERT_TRUE(kts::init(3));
    kts::Statistics first = kts::statistics();
    EXPECT_EQ(first.queued, 0);
    ASSERT_EQ(first.workers.size(), 3u);
    for (const kts::Worker_Statistics &s : first.workers) {
        EXPECT_GE(s.usage, 0.0);
        EXPECT_LE(s.usage, 100.0);
    }
    // No turn finished since the last call: every worker reports 0 %.
    for (const kts::Worker_Statistics &s : kts::statistics().workers) EXPECT_EQ(s.usage, 0.0);

    Gate gate;
    gate.hold(3);
    ASSERT_TRUE(wait_until([&] { return gate.started == 3; }));
    int runs = 0;
    kts::queue(kts::context(), count, &runs);
    kts::queue(kts::context(), count, &runs);
    kts::Statistics busy = kts::statistics();
    EXPECT_EQ(busy.queued, 2);
    ASSERT_EQ(busy.workers.size(), 3u);
    for (const kts::Worker_Statistics &s : busy.workers) EXPECT_FALSE(s.idle);
    gate.open = true;
    kts::fini();
    EXPECT_EQ(runs, 2);
}

TEST_F(Pool, InitAnnouncesTheWorkerCount) {
    std::vector<core::Log_Message> seen;
    core::set_log_sink([](void *user, const core::Log_Message &m) {
        static_cast<std::vector<core::Log_Message> *>(user)->push_back(m);
    }, &seen);
    ASSERT_TRUE(kts::init(2));
    core::set_log_sink(nullptr, nullptr);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].level, core::Log_Level::Debug);
    EXPECT_EQ(seen[0].text.rfind("Initialized KTS (with 2 threads) in ", 0), 0u) << seen[0].text;
    EXPECT_GT(seen[0].text.size(), std::string("Initialized KTS (with 2 threads) in ").size());
}

// A system that gives fewer threads than asked: the pool goes on with half the workers it got,
// the others gone before init returns, and says so; only a pool with no worker at all is refused.
// The same where it gives every worker but fewer than the threads the caller must start after the
// pool: half of what the pool could have had. The shared start drops the callable of a thread it
// could not make, unrun.
TEST_F(Pool, ThreadStartsTheSystemRefusesGiveFewerWorkersNeverAnException) {
    struct Case {
        i64 allowed;
        i64 asked;
        i64 after;
        bool starts;
        i64 workers;
    };
    for (const Case c : {Case{3, 4, 0, true, 1}, Case{7, 15, 0, true, 3}, Case{1, 6, 0, true, 1},
                         Case{0, 3, 0, false, 0}, Case{4, 4, 0, true, 4}, Case{7, 15, 3, true, 3},
                         Case{15, 15, 3, true, 7}, Case{17, 15, 3, true, 8}, Case{18, 15, 3, true, 15},
                         Case{1, 1, 3, true, 1}}) {
        SCOPED_TRACE(testing::Message() << c.allowed << " starts allowed, " << c.asked << " asked, " << c.after
                                        << " needed after");
        std::vector<core::Log_Message> seen;
        core::set_log_sink([](void *user, const core::Log_Message &m) {
            static_cast<std::vector<core::Log_Message> *>(user)->push_back(m);
        }, &seen);
        kts::refuse_thread_starts_after(c.allowed);
        const bool started = kts::init(c.asked, c.after);
        kts::refuse_thread_starts_after(-1);
        core::set_log_sink(nullptr, nullptr);
        EXPECT_EQ(started, c.starts);
        EXPECT_EQ(worker_tids(), iota(c.workers));
        const auto warned = [&](const std::string &text) {
            return std::any_of(seen.begin(), seen.end(), [&](const core::Log_Message &m) {
                return m.level == core::Log_Level::Warning && m.text.find(text) != std::string::npos;
            });
        };
        const std::string goes_on = "; the pool goes on with " + std::to_string(c.workers) + ",";
        EXPECT_EQ(warned(std::to_string(c.allowed) + " of " + std::to_string(c.asked) +
                         " workers could start (the system gives no more threads)" + goes_on),
                  c.starts && c.allowed < c.asked);
        EXPECT_EQ(warned("more threads after its " + std::to_string(c.asked) + " workers, fewer than the " +
                         std::to_string(c.after) + " the program needs" + goes_on),
                  c.allowed >= c.asked && c.allowed < c.asked + c.after);
        if (started) {
            // The workers it got take the tasks.
            Trace trace;
            Step steps[] = {{&trace, "A"}, {&trace, "B"}};
            for (Step &step : steps) kts::queue(kts::context(), traced, &step);
            EXPECT_TRUE(wait_until([&] { return trace.done == 2; }));
        }
        kts::fini();
    }

    std::atomic<int> runs{0};
    auto counted = std::make_shared<int>(0);
    kts::refuse_thread_starts_after(0);
    kts::Thread *refused = kts::thread_create([&runs, counted] { runs++; });
    kts::refuse_thread_starts_after(-1);
    EXPECT_EQ(refused, nullptr);
    EXPECT_EQ(counted.use_count(), 1) << "the callable of a refused start is dropped";
    kts::Thread *thread = kts::thread_create([&runs, counted] { runs++; });
    ASSERT_NE(thread, nullptr);
    kts::thread_destroy(thread);
    EXPECT_EQ(runs.load(), 1);
    EXPECT_EQ(counted.use_count(), 1);
}

// A task group asked to stop gives up together: the stop is asked once per task, so exactly the
// tasks whose ask came before the first yes do their work, and the wait says the work is not
// whole. The answer turns to yes at a fixed ask, whatever the workers' interleaving.
std::atomic<i64> group_asks_left{0};
bool group_stop_after_asks() { return group_asks_left.fetch_sub(1) <= 0; }
struct Group_Task {
    kts::Task_Group *group = nullptr;
    std::atomic<i64> *worked = nullptr;
};
void run_group_task(void *data, i64) {
    auto *t = static_cast<Group_Task *>(data);
    if (kts::task_group_go(t->group)) t->worked->fetch_add(1);
    kts::task_group_done(t->group);
}

TEST_F(Pool, ATaskGroupGivesUpTogetherAtTheStop) {
    constexpr i64 tasks = 500;
    struct Case {
        i64 workers;
        i64 asks_before_stop;  // -1: no stop check at all
    } cases[] = {{1, -1}, {4, -1}, {1, 0}, {4, 0}, {4, 7}, {4, tasks - 1}, {4, tasks}, {1, tasks + 3}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.workers << " workers, stop after " << c.asks_before_stop << " asks");
        ASSERT_TRUE(kts::init(c.workers));
        kts::Task_Group group;
        std::atomic<i64> worked{0};
        group_asks_left = c.asks_before_stop;
        kts::task_group_begin(&group, kts::context(), tasks, c.asks_before_stop < 0 ? nullptr : group_stop_after_asks);
        std::vector<Group_Task> data(tasks, Group_Task{&group, &worked});
        for (Group_Task &t : data) kts::queue(kts::context(), run_group_task, &t);
        const bool whole = kts::task_group_wait(&group);
        const i64 expected = c.asks_before_stop < 0 ? tasks : std::min(tasks, c.asks_before_stop);
        EXPECT_EQ(worked.load(), expected);
        EXPECT_EQ(whole, expected == tasks);
        EXPECT_EQ(group.remaining, 0);
        kts::fini();
    }
}

}  // namespace
