// kts internals: the pool and worker records, and the platform's address waits.
#pragma once

#include "kts/kts.h"

#include <vector>

namespace kts {

struct Worker_Thread {
    Context *ctx = nullptr;
    Atomic_Flag quit{};  // set by exchange to ask the worker to leave; read under the pool lock
    i64 tid = 0;         // current index in ctx->threads, kept dense under the pool lock
    Thread *handle = nullptr;
    Atomic_Flag idle{};  // true while waiting for work
    Mutex lock{};        // guards the three duration pairs
    // Element 0: the sample of the last turn; element 1: the one before, kept by statistics.
    i64 total_duration[2] = {};
    i64 work_duration[2] = {};
    i64 idle_duration[2] = {};
};

// The queued tasks, oldest first, in a ring that doubles when full: taking the oldest and
// appending cost the same whatever the length.
struct Work_Ring {
    std::vector<Work> slots;  // capacity: slots.size(), a power of two or 0
    usize head = 0;           // slot of the oldest task
    usize count = 0;
    usize workers_only = 0;   // of count, the tasks only workers take
};

// The pool. Every field is guarded by `mutex`.
struct Context {
    std::vector<Worker_Thread *> threads;  // in index order
    Cond cond{};                           // idle workers wait here for work
    Cond quit{};                           // signalled by every worker that leaves
    Mutex mutex{};
    Work_Ring queue;
    std::vector<Thread *> disposed;        // threads of workers that left, still to be joined
    // Who will look at the queue next, so that a task wakes a sleeping worker only when the
    // workers already awake cannot take it at once (a wake-up is a system call on both sides).
    usize sleeping = 0;  // workers inside the wait on `cond`
    usize waking = 0;    // wake-ups issued on `cond` that no worker has returned from yet
    usize busy = 0;      // workers that took a task and have not come back for the next one
};

// Appends a task; panics when the ring cannot grow. The caller holds the pool lock.
void ring_push_unlocked(Work_Ring *ring, const Work &work);
// Removes and returns the oldest task of a non-empty ring. The caller holds the pool lock.
Work ring_take_oldest_unlocked(Work_Ring *ring);
// Removes and returns the oldest task that a waiter may run; the ring must hold one. The tasks
// before it keep their order. The caller holds the pool lock.
Work ring_take_oldest_for_waiter_unlocked(Work_Ring *ring);

void worker_thread_proc(void *worker);

// --- per platform (sync_linux.cpp) ---

constexpr u32 wait_forever = ~u32(0);
// Sleeps while *address == expected, for at most timeout_ms (wait_forever: no limit). Returns
// false when the time ran out; may return early (woken, spuriously or the word differed).
bool address_wait(u32 *address, u32 expected, u32 timeout_ms);
// Wakes at most count threads sleeping in address_wait on address.
void address_wake(u32 *address, u32 count);

}  // namespace kts
