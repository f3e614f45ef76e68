// kts: the task pool, and the locks, conditions, events and atomics the other services build on.
//
// One pool per process. `kts::init` starts it (before the file system), `kts::fini` stops it
// (last, after everything that queues tasks has finished). `kts::context()` hands out the
// pool's address, which the other services keep and pass to `kts::queue` and `kts::Event`.
// Tasks are taken from one first-in-first-out queue by the workers; a thread that waits through
// `kts::event_wait` runs queued tasks meanwhile, with worker index 0, except the ones queued for
// the workers alone (`kts::queue_for_workers`).
//
// Thread rules: every procedure here may be called from any thread. `kts::init`, `kts::resize`
// and `kts::fini` must not race with each other. Tasks run without the pool lock, except the
// ones still queued at `kts::fini`, which run on the calling thread under the pool lock and so
// must neither queue tasks nor wait on events.
//
// Lock order: an event's mutex before the pool lock; the pool lock before a worker's lock.
//
// The lock types (Mutex, Cond, Recursive_Mutex, Event) and the atomics are plain 32-bit words
// with no constructor: a zero-filled object is a valid, unlocked one. Value-initialise them
// (`kts::Mutex m{};`) or embed them in a zero-filled or static record.
#pragma once

#include "core/core.h"

#include <atomic>
#include <new>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace kts {

using core::f64;
using core::i64;
using core::u32;
using core::u64;
using core::usize;

// --- locks and conditions ---

// An exclusive lock; not recursive. word: 0 free, 1 locked, 2 locked with waiters.
struct Mutex {
    u32 word;
};

// A condition variable used with a Mutex. seq counts wake-ups; waiters counts sleeping threads.
struct Cond {
    u32 seq;
    u32 waiters;
};

// A lock that its owner may take again. owner: the owning thread's id (core::current_thread_id),
// 0 when free; depth: how many times the owner holds it. Contenders wait on the owner word.
struct Recursive_Mutex {
    u32 owner;
    u32 depth;
};

struct Context;

// A wait that runs queued tasks of `ctx` while the waited-for state (kept by the user beside
// the event) does not hold. See event_wait.
struct Event {
    Context *ctx;
    Mutex mutex;
    Cond cond;
};

void lock(Mutex *mutex);
void unlock(Mutex *mutex);
void lock(Recursive_Mutex *mutex);
void unlock(Recursive_Mutex *mutex);
// Takes the mutex when it is free or the caller's already; false, without waiting, otherwise.
[[nodiscard]] bool try_lock(Recursive_Mutex *mutex);

// Releases `mutex`, sleeps until woken, takes `mutex` again. May wake spuriously.
void cond_wait(Cond *cond, Mutex *mutex);
// As cond_wait, for at most timeout_ms milliseconds (0: only release and retake the lock).
// Returns false when the time ran out, true when woken (or spuriously).
bool cond_wait_ms(Cond *cond, Mutex *mutex, u32 timeout_ms);
void cond_wake_one(Cond *cond);
void cond_wake_all(Cond *cond);

// Holds a Mutex or Recursive_Mutex for the rest of the scope.
template <class M>
struct Scoped_Lock {
    M *mutex;
    explicit Scoped_Lock(M *m) : mutex(m) { lock(mutex); }
    ~Scoped_Lock() { unlock(mutex); }
    Scoped_Lock(const Scoped_Lock &) = delete;
    Scoped_Lock &operator=(const Scoped_Lock &) = delete;
};

// --- atomics ---

// A value that is only read and written with sequentially consistent atomic operations.
// T: bool, an integer or an enumeration.
template <class T>
struct Atomic {
    static_assert(std::is_integral_v<T> || std::is_enum_v<T>, "kts::Atomic holds bool, integers or enums");
    alignas(std::atomic_ref<T>::required_alignment) T value;
};

struct Atomic_Flag {
    Atomic<bool> value;
};

template <class T>
T atomic_load(const Atomic<T> *a) {
    return std::atomic_ref<T>(const_cast<T &>(a->value)).load(std::memory_order_seq_cst);
}
template <class T>
void atomic_store(Atomic<T> *a, std::type_identity_t<T> v) {
    std::atomic_ref<T>(a->value).store(v, std::memory_order_seq_cst);
}
// Stores v and returns the previous value.
template <class T>
T atomic_exchange(Atomic<T> *a, std::type_identity_t<T> v) {
    return std::atomic_ref<T>(a->value).exchange(v, std::memory_order_seq_cst);
}
// If the value equals *expected, stores desired and returns true; otherwise writes the value
// found into *expected and returns false.
template <class T>
bool atomic_compare_exchange(Atomic<T> *a, T *expected, std::type_identity_t<T> desired) {
    return std::atomic_ref<T>(a->value).compare_exchange_strong(*expected, desired, std::memory_order_seq_cst);
}
// Adds delta and returns the previous value (integers only).
template <class T>
T atomic_add(Atomic<T> *a, std::type_identity_t<T> delta) {
    static_assert(std::is_integral_v<T> && !std::is_same_v<T, bool>, "atomic_add needs an integer");
    return std::atomic_ref<T>(a->value).fetch_add(delta, std::memory_order_seq_cst);
}

inline bool flag_get(const Atomic_Flag *f) { return atomic_load(&f->value); }
inline void flag_set(Atomic_Flag *f, bool v) { atomic_store(&f->value, v); }
// Sets the flag to v and returns its previous state.
inline bool flag_exchange(Atomic_Flag *f, bool v) { return atomic_exchange(&f->value, v); }

static_assert(std::is_trivially_default_constructible_v<Mutex>);
static_assert(std::is_trivially_default_constructible_v<Cond>);
static_assert(std::is_trivially_default_constructible_v<Recursive_Mutex>);
static_assert(std::is_trivially_default_constructible_v<Event>);
static_assert(std::is_trivially_default_constructible_v<Atomic<bool>>);
static_assert(std::is_trivially_default_constructible_v<Atomic<u64>>);
static_assert(std::is_trivially_default_constructible_v<Atomic_Flag>);

// --- threads ---

using Thread_Proc = void (*)(void *data);
struct Thread;

// Every thread of the program starts here. No exception leaves a start: when the system has no
// thread (a process limit) or no memory for one (an address-space limit), the start returns
// nullptr and the caller goes on with fewer threads or refuses in words.
//
// Starts a thread that calls procedure(data). Returns nullptr when the thread cannot be made.
[[nodiscard]] Thread *thread_create(Thread_Proc procedure, void *data);
// Starts a thread that runs call(), a callable moved to the thread. nullptr as above; the
// callable is then dropped unrun.
template <class Call>
    requires std::is_invocable_v<Call &>
[[nodiscard]] Thread *thread_create(Call call);
// Waits until the thread has ended, then frees the record. nullptr is ignored.
void thread_destroy(Thread *thread);
// Lets the thread run on alone and frees the record now. nullptr is ignored.
void thread_detach(Thread *thread);
// For tests: the thread starts after the next `allowed` ones fail as if the system had no
// thread to give, until the call with a negative count that ends the refusals.
void refuse_thread_starts_after(i64 allowed);

// How many threads the process can start now, up to `wanted` (at most 1024): each started one
// waits until the count is made, then all end and are joined before this returns. For a part
// that starts its threads outside this package (a graphics driver) and cannot live with fewer
// than it asked for.
[[nodiscard]] i64 count_startable_threads(i64 wanted);

// Thread starts the system refused so far in the whole process, wherever they were asked for (a
// library's own threads, a graphics driver's): a part that cannot live with fewer threads than
// it asked for compares the count before and after its start. Per platform (thread_linux.cpp).
[[nodiscard]] u64 refused_thread_starts();

// What a thread's procedure lets escape (an exception nobody on that thread caught) goes to the
// escape procedure with words that say what it was ("the memory it asked for could not be had"
// for std::bad_alloc); the procedure ends the run and does not return. Without one the words go
// to the standard error and the process ends with exit 1. Never an abort by std::terminate.
using Escape_Proc = void (*)(std::string_view words, bool out_of_memory);
void set_escape_proc(Escape_Proc proc);
// The words for the exception in flight (call inside a catch block; they live until the block
// ends and take no memory): its type's meaning or a std::exception's text. out_of_memory: it
// was a std::bad_alloc.
[[nodiscard]] std::string_view escaped_exception_words(bool *out_of_memory);

// --- the pool ---

// A task's procedure gets its data and the index of the worker running it (0 when run by a
// thread that is not a worker, which is also a real worker's index: do not use the index to
// pick storage a worker could be using at the same time).
using Work_Proc = void (*)(void *data, i64 worker_index);
// Releases a task's data after its procedure has returned; runs on the same thread.
using Free_Proc = void (*)(void *data);

struct Work {
    Work_Proc procedure = nullptr;
    Free_Proc free = nullptr;  // may be empty
    void *data = nullptr;      // owned by the task
    bool workers_only = false;  // see queue_for_workers
};

struct Worker_Statistics {
    f64 usage = 0;  // percent of the last sample spent in work
    bool idle = false;
};

struct Statistics {
    i64 queued = 0;
    std::vector<Worker_Statistics> workers;  // in index order
};

// Starts the pool with thread_count workers (below 1 means 1) and logs the start at Debug.
// When the system gives fewer threads the pool keeps half of those it got (at least one), so
// that threads started after it find some, and warns; when not even one starts, the pool is shut
// down again and false is returned. `threads_after` is how many threads the caller must start
// after the pool to run at all: when the system gives every worker but not that many more, the
// limit is met all the same, and the pool keeps half of what it could have had.
[[nodiscard]] bool init(i64 thread_count, i64 threads_after = 0);
// Sets the number of workers (below 1 means 1). Surplus workers leave on their next turn.
// False when a worker cannot be made; those made before stay.
[[nodiscard]] bool resize(i64 thread_count);
// The queue length and per-worker usage since the previous call.
Statistics statistics();
// Stops all workers, runs what is left in the queue on the calling thread (worker index 0),
// and empties the pool.
void fini();

// The process's pool (valid before init and after fini; empty then).
Context *context();

// Appends a task at the end of the queue and wakes one idle worker unless a worker is awake and
// free to take it (a worker that takes a task wakes the next idle one while tasks remain that
// no awake worker can take, so queued tasks still spread over every idle worker).
void queue(Context *ctx, Work_Proc procedure, void *data, Free_Proc free = nullptr);
// As queue, for a task whose length nobody can bound (a file's read or write, a transfer): only
// the pool's workers take it. A thread that helps from event_wait would otherwise be held by it,
// with its own wait and whatever else that thread does (the log's writes, a window's frames),
// for as long as the task runs. While the pool has no workers, waiters take these too.
void queue_for_workers(Context *ctx, Work_Proc procedure, void *data, Free_Proc free = nullptr);

// The pool's workers now (0 before init, after fini, or where none could start).
i64 worker_count(Context *ctx);
// How many tasks queued by queue_for_workers are running now (started, not yet returned). While
// one is, `fini` would wait for it for as long as it takes.
i64 unbounded_tasks_running();

// One step of a wait. The caller holds event->mutex and calls this in a loop until its
// condition holds: runs the oldest queued task of event->ctx that a waiter may take, if there is
// one (with the event's mutex released), then waits on event->cond for 16 ms divided by the
// number of such tasks (at least 1, truncated to whole ms). The changing side locks
// event->mutex, changes the state, calls cond_wake_one(&event->cond) and unlocks.
void event_wait(Event *event);

// --- task groups ---

// Tasks that one thread queues together and waits for together, and that give up together once
// the run is asked to stop: a frame's conversion spread over the pool. Each task asks
// task_group_go at its start, does its work only when that says yes, and calls task_group_done
// at its end either way. The group is asked once per task, so a stop reaches a batch of short
// tasks within one task's time, however many there are.
struct Task_Group {
    Event done{};
    i64 remaining = 0;                   // tasks not yet done, under done.mutex
    bool (*stop_requested)() = nullptr;  // the host's "should the run stop?"; null: never
    Atomic<bool> stopped{};              // a task saw the stop: the tasks after it do nothing
};
// Readies the group for `count` tasks of ctx; before the first is queued.
void task_group_begin(Task_Group *group, Context *ctx, i64 count, bool (*stop_requested)());
// At a task's start: false once the group gives up (the stop was asked, now or before).
[[nodiscard]] bool task_group_go(Task_Group *group);
void task_group_done(Task_Group *group);
// Waits, running queued tasks meanwhile, until every task is done. False when the group gave
// up: some tasks did nothing, and what they were to make is missing.
[[nodiscard]] bool task_group_wait(Task_Group *group);

// --- template definitions ---

template <class Call>
    requires std::is_invocable_v<Call &>
Thread *thread_create(Call call) {
    Call *moved = new (std::nothrow) Call(std::move(call));
    if (!moved) return nullptr;
    Thread *thread = thread_create(
        [](void *data) {
            Call *c = static_cast<Call *>(data);
            (*c)();
            delete c;
        },
        moved);
    if (!thread) delete moved;
    return thread;
}

}  // namespace kts
