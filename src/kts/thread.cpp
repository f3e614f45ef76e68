// Threads: a std::thread that runs the creator's procedure.
#include "kts/kts_internal.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>
#include <thread>
#include <vector>

namespace kts {

struct Thread {
    std::thread thread;
};

namespace {

// Starts still allowed before the test's refusals; negative: no refusals.
std::atomic<i64> starts_allowed{-1};

// Uses up one permitted start per call. With 2 allowed the counter goes 2, 1, 0: two starts pass,
// then each is refused until a negative count is stored. A failed exchange reloads `allowed`, so
// two threads never spend the same permit.
bool start_refused() {
    i64 allowed = starts_allowed.load();
    while (allowed >= 0) {
        if (allowed == 0) return true;
        if (starts_allowed.compare_exchange_weak(allowed, allowed - 1)) return false;
    }
    return false;
}

std::atomic<Escape_Proc> escape_proc{nullptr};

[[noreturn]] void end_on_escape() {
    bool out_of_memory = false;
    const std::string_view words = escaped_exception_words(&out_of_memory);
    if (const Escape_Proc proc = escape_proc.load()) proc(words, out_of_memory);
    std::fprintf(stderr, "A thread ended by an exception: %.*s\n", int(words.size()), words.data());
    std::fflush(stderr);
    // _Exit runs no exit handlers or static destructors, so threads still running do not lose
    // their globals under them.
    std::_Exit(1);
}

// The thread gets the procedure and its data, not the record: a detached thread outlives it.
void thread_main(Thread_Proc procedure, void *data) {
    try {
        procedure(data);
    } catch (...) {
        end_on_escape();
    }
}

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
    // The join must come before the delete: destroying a std::thread that is still joinable calls
    // std::terminate.
    if (thread->thread.joinable()) thread->thread.join();
    delete thread;
}

void thread_detach(Thread *thread) {
    if (!thread) return;
    if (thread->thread.joinable()) thread->thread.detach();
    delete thread;
}

void refuse_thread_starts_after(i64 allowed) { starts_allowed.store(allowed < 0 ? -1 : allowed); }

i64 count_startable_threads(i64 wanted) {
    wanted = std::clamp<i64>(wanted, 0, 1024);
    std::atomic<bool> counted{false};
    std::vector<Thread *> started;
    try {
        // Reserved before any thread starts, so that push_back cannot throw and unwind `counted`
        // while threads wait on it.
        started.reserve(usize(wanted));
    } catch (const std::bad_alloc &) {
        return 0;
    }
    for (i64 i = 0; i < wanted; ++i) {
        Thread *t = thread_create(
            [](void *data) {
                auto *done = static_cast<std::atomic<bool> *>(data);
                // Returns at once when the flag is already true, so a thread that first runs after
                // the notify does not hang.
                done->wait(false);
            },
            &counted);
        if (!t) break;
        started.push_back(t);
    }
    counted.store(true);
    counted.notify_all();
    // The threads read `counted` on this stack frame, so all must be joined before returning.
    for (Thread *t : started) thread_destroy(t);
    return i64(started.size());
}

void set_escape_proc(Escape_Proc proc) { escape_proc.store(proc); }

std::string_view escaped_exception_words(bool *out_of_memory) {
    *out_of_memory = false;
    try {
        // Rethrows the exception the caller is handling, so the type can be told here. It is the
        // same object, not a copy, which keeps the what() text alive after this returns. With no
        // exception in flight this would call std::terminate.
        throw;
    } catch (const std::bad_alloc &) {
        *out_of_memory = true;
        return "the memory it asked for could not be had (a limit on the process's memory, or the machine has "
               "no more)";
    } catch (const std::exception &e) {
        return e.what();
    } catch (...) {
        return "an error of unknown kind";
    }
}

}  // namespace kts
