// The pool: workers, the shared queue, resizing, statistics, shutdown and event waits.
#include "kts/kts_internal.h"

#include "core/log.h"

#include <algorithm>
#include <new>

namespace kts {

static Context g_pool;

Context *context() { return &g_pool; }

void ring_push_unlocked(Work_Ring *ring, const Work &work) {
    const usize capacity = ring->slots.size();
    if (ring->count == capacity) {
        // Twice the room, the tasks moved to its start in order.
        std::vector<Work> grown;
        try {
            grown.resize(capacity ? capacity * 2 : 64);
        } catch (const std::bad_alloc &) {
            core::panic("Out of memory", "the task queue cannot grow");
        }
        for (usize i = 0; i < ring->count; i++) grown[i] = ring->slots[(ring->head + i) & (capacity - 1)];
        ring->slots = std::move(grown);
        ring->head = 0;
    }
    ring->slots[(ring->head + ring->count) & (ring->slots.size() - 1)] = work;
    ring->count++;
    if (work.workers_only) ring->workers_only++;
}

Work ring_take_oldest_unlocked(Work_Ring *ring) {
    CORE_ASSERT(ring->count > 0, "taking a task from an empty queue");
    const Work work = ring->slots[ring->head];
    ring->head = (ring->head + 1) & (ring->slots.size() - 1);
    ring->count--;
    if (work.workers_only) ring->workers_only--;
    return work;
}

Work ring_take_oldest_for_waiter_unlocked(Work_Ring *ring) {
    CORE_ASSERT(ring->count > ring->workers_only, "no task a waiter may take");
    const usize mask = ring->slots.size() - 1;
    usize i = 0;
    while (ring->slots[(ring->head + i) & mask].workers_only) i++;
    const Work work = ring->slots[(ring->head + i) & mask];
    // The workers' tasks before it move up one slot, so the oldest stays at the head.
    for (; i > 0; i--) ring->slots[(ring->head + i) & mask] = ring->slots[(ring->head + i - 1) & mask];
    ring->head = (ring->head + 1) & mask;
    ring->count--;
    return work;
}

// Takes the oldest task; the caller holds the pool lock and has seen a non-empty queue.
static Work take_oldest_unlocked(Context *ctx) { return ring_take_oldest_unlocked(&ctx->queue); }

// Tasks queued for the workers alone that are running now.
static std::atomic<i64> g_unbounded_running{0};

static void run_work(const Work &work, i64 worker_index) {
    if (work.workers_only) g_unbounded_running.fetch_add(1);
    work.procedure(work.data, worker_index);
    if (work.free) work.free(work.data);
    if (work.workers_only) g_unbounded_running.fetch_sub(1);
}

i64 unbounded_tasks_running() { return g_unbounded_running.load(); }

i64 worker_count(Context *ctx) {
    Scoped_Lock guard(&ctx->mutex);
    return i64(ctx->threads.size());
}

// Leaves the pool; the pool lock is held on entry and released here.
static void worker_thread_fini(Worker_Thread *worker) {
    Context *ctx = worker->ctx;
    // A thread cannot join itself: the next worker that wakes, or fini, joins this one.
    ctx->disposed.push_back(worker->handle);
    for (usize i = usize(worker->tid) + 1; i < ctx->threads.size(); i++) ctx->threads[i]->tid--;
    ctx->threads.erase(ctx->threads.begin() + worker->tid);
    delete worker;
    cond_wake_one(&ctx->quit);
    unlock(&ctx->mutex);
}

// The workers awake and free to take a task: neither sleeping nor running one, or woken and
// not yet back. The caller holds the pool lock.
static usize awake_free_unlocked(const Context *ctx) {
    return ctx->threads.size() - ctx->sleeping - ctx->busy + ctx->waking;
}

// Counts a wake-up of one sleeping worker when there is one not already being woken and
// `wanted` says more workers should look at the queue. Issue it with cond_wake_one after the
// pool lock is released. The caller holds the pool lock.
static bool claim_wake_unlocked(Context *ctx, bool wanted) {
    if (!wanted || ctx->sleeping <= ctx->waking) return false;
    ctx->waking++;
    return true;
}

void worker_thread_proc(void *data) {
    Worker_Thread *worker = static_cast<Worker_Thread *>(data);
    Context *ctx = worker->ctx;
    bool had_work = false;
    // A turn starts where the previous one ended, so one time stamp serves both.
    i64 t0 = core::now_ns();
    for (;;) {
        // Wait for work, a thread to join or the request to leave.
        lock(&ctx->mutex);
        if (had_work) ctx->busy--;
        flag_exchange(&worker->idle, true);
        while (ctx->disposed.empty() && !flag_get(&worker->quit) && ctx->queue.count == 0) {
            ctx->sleeping++;
            cond_wait(&ctx->cond, &ctx->mutex);
            ctx->sleeping--;
            if (ctx->waking > 0) ctx->waking--;
        }
        flag_exchange(&worker->idle, false);
        const i64 t1 = core::now_ns();

        if (flag_get(&worker->quit)) {
            worker_thread_fini(worker);
            return;
        }

        // The workers that have left no longer touch the pool: they are joined after the lock
        // is released, so that nobody waits for the pool while a thread ends.
        std::vector<Thread *> leaving;
        leaving.swap(ctx->disposed);

        // At most one task per turn; tasks left behind it that the other awake workers cannot
        // take at once wake one more sleeper, so the queueing thread need not wake them all.
        had_work = ctx->queue.count > 0;
        Work work{};
        bool wake = false;
        if (had_work) {
            work = take_oldest_unlocked(ctx);
            ctx->busy++;
            wake = claim_wake_unlocked(ctx, ctx->queue.count > awake_free_unlocked(ctx));
        }
        const i64 index = worker->tid;
        unlock(&ctx->mutex);
        if (wake) cond_wake_one(&ctx->cond);
        for (Thread *t : leaving) thread_destroy(t);
        if (had_work) run_work(work, index);

        const i64 t2 = core::now_ns();
        lock(&worker->lock);
        worker->total_duration[0] = t2 - t0;
        worker->work_duration[0] = t2 - t1;
        worker->idle_duration[0] = t1 - t0;
        unlock(&worker->lock);
        t0 = t2;
    }
}

bool resize(i64 thread_count) {
    Context *ctx = &g_pool;
    usize n = usize(std::max<i64>(thread_count, 1));
    Scoped_Lock guard(&ctx->mutex);

    // Workers asked to leave by an earlier call that have not left yet are kept instead.
    for (usize i = 0; i < std::min(n, ctx->threads.size()); i++) flag_exchange(&ctx->threads[i]->quit, false);

    if (ctx->threads.size() < n) {
        while (ctx->threads.size() < n) {
            Worker_Thread *worker = new (std::nothrow) Worker_Thread;
            if (!worker) return false;
            worker->ctx = ctx;
            worker->tid = i64(ctx->threads.size());
            // The worker takes the pool lock first thing, so it waits until it is listed.
            worker->handle = thread_create(worker_thread_proc, worker);
            if (!worker->handle) {
                delete worker;
                return false;
            }
            ctx->threads.push_back(worker);
        }
    } else {
        for (usize i = n; i < ctx->threads.size(); i++) flag_exchange(&ctx->threads[i]->quit, true);
        cond_wake_all(&ctx->cond);
    }
    return true;
}

// Has the workers from index `count` on leave and joins them before it returns.
static void shrink_and_join(Context *ctx, usize count) {
    lock(&ctx->mutex);
    for (usize i = count; i < ctx->threads.size(); i++) flag_exchange(&ctx->threads[i]->quit, true);
    cond_wake_all(&ctx->cond);
    while (ctx->threads.size() > count) cond_wait(&ctx->quit, &ctx->mutex);
    std::vector<Thread *> left;
    left.swap(ctx->disposed);
    unlock(&ctx->mutex);
    for (Thread *t : left) thread_destroy(t);
}

bool init(i64 thread_count, i64 threads_after) {
    i64 start = core::now_ns();
    const bool all = resize(thread_count);
    lock(&g_pool.mutex);
    i64 workers = i64(g_pool.threads.size());
    unlock(&g_pool.mutex);
    // The work goes on with the workers the system gave; with none nobody would take a task.
    if (workers == 0) {
        fini();
        return false;
    }
    // A pool that got every worker may still have taken the threads its caller needs after it.
    const i64 after_wanted = all ? std::max<i64>(threads_after, 0) : 0;
    const i64 after = after_wanted > 0 ? count_startable_threads(after_wanted) : 0;
    if (after < after_wanted) {
        const i64 reachable = workers + after;
        workers = std::max<i64>(reachable / 2, 1);
        shrink_and_join(&g_pool, usize(workers));
        core::log_warning("Task pool: the system gives this process only %d more threads after its %d workers, "
                          "fewer than the %d the program needs; the pool goes on with %d, leaving the rest to the "
                          "program's other threads",
                          after, reachable - after, after_wanted, workers);
    } else if (!all) {
        // The pool took every thread the system would give, and the program's other threads (the
        // log's writer, the window's, the driver's, the stop's watcher) start after it: it keeps
        // half and has the others leave before it returns, so that their threads are free again.
        const i64 started = workers;
        workers = std::max<i64>(started / 2, 1);
        shrink_and_join(&g_pool, usize(workers));
        core::log_warning("Task pool: only %d of %d workers could start (the system gives no more threads); the "
                          "pool goes on with %d, leaving the rest to the program's other threads",
                          started, std::max<i64>(thread_count, 1), workers);
    }
    core::log_debug("Initialized KTS (with %d threads) in %v", workers, core::Duration{core::now_ns() - start});
    return true;
}

static void queue_work(Context *ctx, const Work &work) {
    CORE_ASSERT(ctx != nullptr && work.procedure != nullptr, "kts::queue needs a pool and a procedure");
    lock(&ctx->mutex);
    ring_push_unlocked(&ctx->queue, work);
    // A worker awake is enough: each one that takes a task wakes the next sleeper while tasks
    // remain that nobody awake can take, so a fast queueing thread seldom enters the kernel.
    const bool wake = claim_wake_unlocked(ctx, awake_free_unlocked(ctx) == 0);
    unlock(&ctx->mutex);
    if (wake) cond_wake_one(&ctx->cond);
}

void queue(Context *ctx, Work_Proc procedure, void *data, Free_Proc free) {
    queue_work(ctx, Work{procedure, free, data, false});
}

void queue_for_workers(Context *ctx, Work_Proc procedure, void *data, Free_Proc free) {
    queue_work(ctx, Work{procedure, free, data, true});
}

Statistics statistics() {
    Context *ctx = &g_pool;
    Statistics result;
    Scoped_Lock guard(&ctx->mutex);
    result.queued = i64(ctx->queue.count);
    result.workers.reserve(ctx->threads.size());
    for (Worker_Thread *worker : ctx->threads) {
        Worker_Statistics s;
        s.idle = flag_get(&worker->idle);
        lock(&worker->lock);
        i64 total = worker->total_duration[0];
        i64 work = worker->work_duration[0];
        worker->total_duration[1] = worker->total_duration[0];
        worker->work_duration[1] = worker->work_duration[0];
        worker->idle_duration[1] = worker->idle_duration[0];
        worker->total_duration[0] = 0;
        worker->work_duration[0] = 0;
        worker->idle_duration[0] = 0;
        unlock(&worker->lock);
        s.usage = work < total ? f64(work) / f64(total) * 100.0 : 0.0;
        result.workers.push_back(s);
    }
    return result;
}

void fini() {
    Context *ctx = &g_pool;

    // Ask every worker to leave.
    lock(&ctx->mutex);
    for (Worker_Thread *worker : ctx->threads) flag_exchange(&worker->quit, true);
    cond_wake_all(&ctx->cond);
    unlock(&ctx->mutex);

    // Wait until all have left, then join the last ones.
    lock(&ctx->mutex);
    while (!ctx->threads.empty()) cond_wait(&ctx->quit, &ctx->mutex);
    for (Thread *t : ctx->disposed) thread_destroy(t);

    // Run what is left here, oldest first, with the pool lock held.
    while (ctx->queue.count > 0) run_work(take_oldest_unlocked(ctx), 0);

    // Reset under the lock: a task queued from elsewhere from now on stays queued, not lost.
    ctx->threads = {};
    ctx->queue = {};
    ctx->disposed = {};
    ctx->sleeping = ctx->waking = ctx->busy = 0;
    unlock(&ctx->mutex);
}

void event_wait(Event *event) {
    Context *ctx = event->ctx;
    usize c = 0;
    if (ctx) {
        lock(&ctx->mutex);
        // Without workers nobody else would run the workers' tasks.
        const bool any = ctx->threads.empty();
        c = any ? ctx->queue.count : ctx->queue.count - ctx->queue.workers_only;
        if (c > 0) {
            Work work = any ? take_oldest_unlocked(ctx) : ring_take_oldest_for_waiter_unlocked(&ctx->queue);
            unlock(&ctx->mutex);
            unlock(&event->mutex);
            run_work(work, 0);
            lock(&event->mutex);
        } else {
            unlock(&ctx->mutex);
        }
    }
    if (c == 0) c = 1;
    // 16 ms shared out over the queued tasks, truncated to whole ms (0 past 16 tasks).
    u32 timeout_ms = u32(16000000 / c / 1000000);
    cond_wait_ms(&event->cond, &event->mutex, timeout_ms);
}

void task_group_begin(Task_Group *group, Context *ctx, i64 count, bool (*stop_requested)()) {
    group->done.ctx = ctx;
    group->remaining = count;
    group->stop_requested = stop_requested;
    atomic_store(&group->stopped, false);
}

bool task_group_go(Task_Group *group) {
    if (atomic_load(&group->stopped)) return false;
    if (!group->stop_requested || !group->stop_requested()) return true;
    atomic_store(&group->stopped, true);
    return false;
}

void task_group_done(Task_Group *group) {
    lock(&group->done.mutex);
    group->remaining -= 1;
    cond_wake_one(&group->done.cond);
    unlock(&group->done.mutex);
}

bool task_group_wait(Task_Group *group) {
    lock(&group->done.mutex);
    while (group->remaining > 0) event_wait(&group->done);
    unlock(&group->done.mutex);
    return !atomic_load(&group->stopped);
}

}  // namespace kts
