// Threads: a std::thread that runs the creator's procedure.
#include "kts/kts_internal.h"

#include <new>
#include <exception>
#include <thread>

namespace kts {

struct Thread {
    std::thread thread;
    Thread_Proc procedure = nullptr;
    void *data = nullptr;
};

static void thread_main(Thread *t) { t->procedure(t->data); }

Thread *thread_create(Thread_Proc procedure, void *data) {
    CORE_ASSERT(procedure != nullptr, "kts::thread_create needs a procedure");
    Thread *t = new (std::nothrow) Thread;
    if (!t) return nullptr;
    t->procedure = procedure;
    t->data = data;
    try {
        t->thread = std::thread(thread_main, t);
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

}  // namespace kts
