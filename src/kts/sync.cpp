// Mutex, recursive mutex and condition variable over 32-bit words; all are valid zero-filled.
#include "kts/kts_internal.h"

#include "core/leave_point.h"

#include <climits>

namespace kts {

// --- Mutex: 0 free, 1 locked, 2 locked and someone may be waiting ---

void lock(Mutex *mutex) {
    std::atomic_ref<u32> word(mutex->word);
    u32 c = 0;
    ++core::service_locks_held;
    if (word.compare_exchange_strong(c, 1, std::memory_order_acquire)) return;
    if (c != 2) c = word.exchange(2, std::memory_order_acquire);
    while (c != 0) {
        word.wait(2, std::memory_order_relaxed);
        c = word.exchange(2, std::memory_order_acquire);
    }
}

void unlock(Mutex *mutex) {
    std::atomic_ref<u32> word(mutex->word);
    u32 prev = word.exchange(0, std::memory_order_release);
    CORE_ASSERT(prev != 0, "kts::unlock of a Mutex that is not locked");
    --core::service_locks_held;
    if (prev == 2) word.notify_one();
}

// --- Recursive_Mutex ---

void lock(Recursive_Mutex *mutex) {
    u32 self = core::current_thread_id();
    std::atomic_ref<u32> owner(mutex->owner);
    for (;;) {
        u32 found = 0;
        if (owner.compare_exchange_strong(found, self)) break;
        if (found == self) break;
        owner.wait(found);
    }
    // Only the owner touches the depth; the owner word's exchange orders it between owners.
    mutex->depth++;
    ++core::service_locks_held;
}

bool try_lock(Recursive_Mutex *mutex) {
    u32 self = core::current_thread_id();
    std::atomic_ref<u32> owner(mutex->owner);
    u32 found = 0;
    if (!owner.compare_exchange_strong(found, self) && found != self) return false;
    mutex->depth++;
    ++core::service_locks_held;
    return true;
}

void unlock(Recursive_Mutex *mutex) {
    std::atomic_ref<u32> owner(mutex->owner);
    CORE_ASSERT(owner.load() == core::current_thread_id() && mutex->depth > 0,
                "kts::unlock of a Recursive_Mutex the caller does not hold");
    --core::service_locks_held;
    if (--mutex->depth == 0) {
        owner.store(0);
        owner.notify_one();
    }
}

// --- Cond ---
// A waiter reads seq before it releases the mutex and sleeps only while seq is unchanged, so a
// wake-up issued after it released the mutex is never lost. A waiter spins briefly before it
// sleeps and counts itself in `waiters` only then, so that a wake-up that comes quickly, or one
// with nobody asleep, costs no system call on either side.

static void cpu_relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

constexpr int cond_spin_rounds = 200;

static bool cond_wait_internal(Cond *cond, Mutex *mutex, u32 timeout_ms) {
    std::atomic_ref<u32> seq(cond->seq);
    std::atomic_ref<u32> waiters(cond->waiters);
    u32 s = seq.load();
    unlock(mutex);
    bool woken = seq.load() != s;
    if (!woken && timeout_ms != 0) {
        for (int i = 0; i < cond_spin_rounds && !woken; i++) {
            cpu_relax();
            woken = seq.load(std::memory_order_relaxed) != s;
        }
        if (!woken) {
            waiters.fetch_add(1);
            // A wake-up that read waiters before the increment has changed seq by now.
            woken = seq.load() != s || address_wait(&cond->seq, s, timeout_ms);
            waiters.fetch_sub(1);
        }
    }
    lock(mutex);
    return woken;
}

void cond_wait(Cond *cond, Mutex *mutex) { cond_wait_internal(cond, mutex, wait_forever); }

bool cond_wait_ms(Cond *cond, Mutex *mutex, u32 timeout_ms) {
    if (timeout_ms == wait_forever) timeout_ms--;
    return cond_wait_internal(cond, mutex, timeout_ms);
}

void cond_wake_one(Cond *cond) {
    std::atomic_ref<u32>(cond->seq).fetch_add(1);
    if (std::atomic_ref<u32>(cond->waiters).load() != 0) address_wake(&cond->seq, 1);
}

void cond_wake_all(Cond *cond) {
    std::atomic_ref<u32>(cond->seq).fetch_add(1);
    if (std::atomic_ref<u32>(cond->waiters).load() != 0) address_wake(&cond->seq, u32(INT_MAX));
}

}  // namespace kts
