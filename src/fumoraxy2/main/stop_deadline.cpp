#include "fumoraxy2/main/stop_deadline.h"

#include <chrono>
#include <optional>
#include <utility>

namespace main {

namespace {

// Takes the stop when the main thread is inside a leave point of a stretch of GPU work and
// nobody owns the stop yet; false otherwise. One compare-exchange: if the main thread leaves the
// call first the take fails, and if the take comes first the main thread sees it as it leaves.
bool take_stop(Stop_Deadline *d) {
    core::u32 s = d->state.load();
    const core::u32 held = state_gpu_work | state_in_call;
    while ((s & held) == held && !(s & (state_deadline | state_main_owns)))
        if (d->state.compare_exchange_weak(s, s | state_deadline)) return true;
    return false;
}

void watch(Stop_Deadline *d) {
    using Clock = std::chrono::steady_clock;
    const auto poll = std::chrono::duration<double>(d->poll_seconds);
    std::optional<Clock::time_point> asked;
    std::unique_lock lock(d->mutex);
    while (!d->watcher_ends) {
        if (!asked && d->stop_requested && d->stop_requested()) asked = Clock::now();
        const bool due = asked && std::chrono::duration<double>(Clock::now() - *asked).count() >= d->seconds;
        if (due && take_stop(d)) {
            const Run_End end = d->published;
            lock.unlock();
            if (d->end_run) d->end_run(end);
            return;
        }
        d->wake.wait_for(lock, poll);
    }
}

// Sets or clears `bit` of the main thread's state; parks the thread when the deadline owns the
// stop. Returns whether the bit was set.
bool note(Stop_Deadline *d, core::u32 bit, bool on) {
    const core::u32 before = on ? d->state.fetch_or(bit) : d->state.fetch_and(~bit);
    if ((before & state_deadline) && d->park) d->park();
    return (before & bit) != 0;
}

}  // namespace

Stop_Owner stop_owner(const Stop_Deadline *deadline) {
    const core::u32 s = deadline->state.load();
    if (s & state_deadline) return Stop_Owner::Deadline;
    if (s & state_main_owns) return Stop_Owner::Main_Thread;
    return Stop_Owner::None;
}

bool start_stop_deadline(Stop_Deadline *deadline) {
    deadline->watcher = kts::thread_create([deadline] { watch(deadline); });
    return deadline->watcher != nullptr;
}

bool note_gpu_work(Stop_Deadline *deadline, bool inside) { return note(deadline, state_gpu_work, inside); }

bool note_leave_point(Stop_Deadline *deadline, bool inside) { return note(deadline, state_in_call, inside); }

void publish_run_end(Stop_Deadline *deadline, const Run_End &end) {
    std::lock_guard lock(deadline->mutex);
    deadline->published = end;
}

void claim_stop(Stop_Deadline *deadline) {
    core::u32 s = deadline->state.load();
    while (!(s & state_deadline) && !deadline->state.compare_exchange_weak(s, s | state_main_owns)) {
    }
    if (s & state_deadline) {
        if (deadline->park) deadline->park();
        // Reached only where `park` returns (the tests).
        kts::thread_destroy(std::exchange(deadline->watcher, nullptr));
        return;
    }
    {
        std::lock_guard lock(deadline->mutex);
        deadline->watcher_ends = true;
    }
    deadline->wake.notify_all();
    kts::thread_destroy(std::exchange(deadline->watcher, nullptr));
}

}  // namespace main
