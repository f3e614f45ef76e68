/*
 * Exercises the kts locks, conditions, event and atomics with contending threads, and reads some
 * of their fields directly. The first test takes one zeroed record through three phases: counting
 * under contention, passing a turn, then waiting on an event. Each phase joins its threads before
 * going on, so the counters can be checked without a lock. The other tests start from
 * value-initialised objects and pin down zero-time waits, nested ownership and the values that
 * atomic operations return.
 */
#include "kts/kts.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

namespace {

// Every lock type must work straight out of zeroed memory, as pools and records are memset.
TEST(Sync, ZeroFilledLocksExcludeAndWake) {
    struct Shared {
        kts::Mutex mutex;
        kts::Cond cond;
        kts::Recursive_Mutex rmutex;
        kts::Event event;
        kts::Atomic<kts::u64> atomic;
        kts::Atomic_Flag flag;
        long counter;
        long rcounter;
        int turn;
    };
    Shared s;
    // Zeroing also leaves the event's pool pointer null, which the last phase relies on, and sets
    // turn to 0, so the main thread moves first in the alternation.
    std::memset(static_cast<void *>(&s), 0, sizeof s);

    // Exclusion under both lock kinds, the recursive one taken twice per step.
    constexpr int threads = 4, rounds = 5000;
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; t++)
        pool.emplace_back([&] {
            for (int i = 0; i < rounds; i++) {
                kts::lock(&s.mutex);
                s.counter++;
                kts::unlock(&s.mutex);
                kts::Scoped_Lock outer(&s.rmutex);
                kts::Scoped_Lock inner(&s.rmutex);
                // The counter is a plain long: if releasing the inner lock let go of the mutex
                // early, or two threads got in, increments could be lost and the total would miss
                // 4 * 5000 = 20000.
                s.rcounter++;
                kts::atomic_add(&s.atomic, 1);
            }
        });
    for (auto &t : pool) t.join();
    EXPECT_EQ(s.counter, long(threads * rounds));
    EXPECT_EQ(s.rcounter, long(threads * rounds));
    EXPECT_EQ(kts::atomic_load(&s.atomic), kts::u64(threads * rounds));
    EXPECT_EQ(s.rmutex.owner, 0u);
    EXPECT_EQ(s.rmutex.depth, 0u);

    // Strict alternation through one condition: a lost wake-up would hang here.
    constexpr int handoffs = 500;
    std::thread other([&] {
        for (int i = 0; i < handoffs; i++) {
            kts::Scoped_Lock g(&s.mutex);
            while (s.turn != 1) kts::cond_wait(&s.cond, &s.mutex);
            s.turn = 0;
            // The mutex is still held here; the main thread can go on only once g is released at
            // the end of this round.
            kts::cond_wake_all(&s.cond);
        }
    });
    for (int i = 0; i < handoffs; i++) {
        kts::Scoped_Lock g(&s.mutex);
        while (s.turn != 0) kts::cond_wait(&s.cond, &s.mutex);
        s.turn = 1;
        kts::cond_wake_one(&s.cond);
    }
    other.join();

    // An event with no pool still waits and wakes.
    std::thread setter([&] {
        kts::Scoped_Lock g(&s.event.mutex);
        // Set under the event's mutex, so the change cannot fall between the waiter's check of the
        // flag and its sleep.
        kts::flag_set(&s.flag, true);
        kts::cond_wake_one(&s.event.cond);
    });
    kts::lock(&s.event.mutex);
    while (!kts::flag_get(&s.flag)) kts::event_wait(&s.event);
    kts::unlock(&s.event.mutex);
    setter.join();
}

TEST(Sync, TimedWaitWithNoTimeOnlyChecks) {
    kts::Mutex mutex{};
    kts::Cond cond{};
    kts::lock(&mutex);
    EXPECT_FALSE(kts::cond_wait_ms(&cond, &mutex, 0));
    kts::cond_wake_one(&cond);  // nobody waits: must not block or count for later
    EXPECT_FALSE(kts::cond_wait_ms(&cond, &mutex, 0));
    kts::unlock(&mutex);
    // The lock is free again.
    kts::lock(&mutex);
    kts::unlock(&mutex);
    EXPECT_EQ(mutex.word, 0u);
}

TEST(Sync, RecursiveMutexHeldUntilDepthReturnsToZero) {
    kts::Recursive_Mutex m{};
    for (int i = 0; i < 3; i++) kts::lock(&m);
    EXPECT_EQ(m.owner, core::current_thread_id());
    EXPECT_EQ(m.depth, 3u);

    std::atomic<int> stage{0};  // 1: contender started, 2: contender holds the lock
    kts::u32 contender_id = 0;
    kts::u32 contender_depth = 0;
    std::thread contender([&] {
        stage = 1;
        kts::lock(&m);
        kts::lock(&m);
        contender_id = m.owner;
        contender_depth = m.depth;
        // Published while the lock is still held at depth 2, so a main thread that saw 2 during
        // its own hold would prove that exclusion had failed.
        stage = 2;
        kts::unlock(&m);
        kts::unlock(&m);
    });
    while (stage.load() != 1) std::this_thread::yield();
    kts::unlock(&m);
    kts::unlock(&m);
    // Still ours at depth 1: the contender cannot have got in.
    EXPECT_NE(stage.load(), 2);
    // Read atomically because the contender may be working on the same word inside its lock call.
    EXPECT_EQ(std::atomic_ref<kts::u32>(m.owner).load(), core::current_thread_id());
    EXPECT_EQ(m.depth, 1u);
    kts::unlock(&m);
    contender.join();
    EXPECT_EQ(stage.load(), 2);
    EXPECT_NE(contender_id, core::current_thread_id());
    EXPECT_NE(contender_id, 0u);
    EXPECT_EQ(contender_depth, 2u);
    EXPECT_EQ(m.owner, 0u);
    EXPECT_EQ(m.depth, 0u);
}

TEST(Sync, CompareExchangeReportsTheValueFound) {
    enum class State : kts::u32 { Idle, Busy, Done };
    kts::Atomic<State> a{};
    State expected = State::Busy;
    // The value is Idle, not Busy, so the exchange fails and writes Idle into expected; the next
    // call succeeds with that without being given a new guess.
    EXPECT_FALSE(kts::atomic_compare_exchange(&a, &expected, State::Done));
    EXPECT_EQ(expected, State::Idle);
    EXPECT_TRUE(kts::atomic_compare_exchange(&a, &expected, State::Busy));
    EXPECT_EQ(kts::atomic_exchange(&a, State::Done), State::Busy);
    EXPECT_EQ(kts::atomic_load(&a), State::Done);

    kts::Atomic<kts::i64> n{};
    // The add returns the value from before it: 0, then -5, leaving -3.
    EXPECT_EQ(kts::atomic_add(&n, -5), 0);
    EXPECT_EQ(kts::atomic_add(&n, 2), -5);
    EXPECT_EQ(kts::atomic_load(&n), -3);
}

}  // namespace
