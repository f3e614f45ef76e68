// Threads: a std::thread that runs the creator's procedure.
#include "kts/kts_internal.h"

#include <atomic>
#include <exception>
#include <new>
#include <thread>

namespace kts {

struct Thread {
    std::thread thread;
};

namespace {

// Starts still allowed before the test's refusals; negative: no refusals.
std::atomic<i64> starts_allowed{-1};

bool start_refused() {
    i64 allowed = starts_allowed.load();
    while (allowed >= 0) {
        if (allowed == 0) return true;
        if (starts_allowed.compare_exchange_weak(allowed, allowed - 1)) return false;
    }
    return false;
}

// The thread gets the procedure and its data, not the record: a detached thread outlives it.
void thread_main(Thread_Proc procedure, void *data) { procedure(data); }

}  // namespace

Thread *thread_create(Thread_Proc procedure, void *data) {
    CORE_ASSERT(procedure != nullptr, "kts::thread_create needs a procedure");
    if (start_refused()) return nullptr;
    Thread *t = new (std::nothrow) Thread;
    if (!t) return nullptr;
    try {
        t->thread = std::thread(thread_main, procedure, data);
    } catch (const std::exception &) {  // no thread or no memory for it
        delete t;
        return nullptr;
    }
    return t;
}

void thread_destroy(Thread *thread) {
    if (!thread) return;
    if (thread->thread.joinable()) thread->thread.join();
    delete thread;
}

void thread_detach(Thread *thread) {
    if (!thread) return;
    if (thread->thread.joinable()) thread->thread.detach();
    delete thread;
}

void refuse_thread_starts_after(i64 allowed) { starts_allowed.store(allowed < 0 ? -1 : allowed); }

}  // namespace kts
