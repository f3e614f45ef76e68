#include "fumoraxy2/main/stop_deadline.h"

#include <chrono>
#include <optional>
#include <utility>

namespace main {

namespace {

constexpr core::u32 kind_bits = ~((1u << state_kind_shift) - 1);

// Takes the stop when the main thread is inside a leave point and nobody owns the stop yet;
// false otherwise. One compare-exchange: if the main thread leaves the call first the take
// fails, and if the take comes first the main thread sees it as it leaves. The kind it was held
// in comes with the state the exchange succeeded on.
bool take_stop(Stop_Deadline *d, core::Leave_Kind *held_in) {
    core::u32 s = d->state.load();
    while (leave_kind_of(s) != core::Leave_Kind::None && !(s & (state_deadline | state_main_owns))) {
        if (d->test_step) d->test_step(Stop_Step::Take_Read);
        if (d->state.compare_exchange_strong(s, s | state_deadline)) {
            *held_in = leave_kind_of(s);
            return true;
        }
    }
    return false;
}

// Keeps the first moment the stop was seen asked.
void note_stop_asked(Stop_Deadline *d) {
    core::i64 none = 0;
    (void)d->asked_ns.compare_exchange_strong(none, core::now_ns());
}

void watch(Stop_Deadline *d) {
    using Clock = std::chrono::steady_clock;
    const auto poll = std::chrono::duration<double>(d->poll_seconds);
    std::optional<Clock::time_point> asked;
    std::unique_lock lock(d->mutex);
    while (!d->watcher_ends) {
        if (!asked && d->stop_requested && d->stop_requested()) {
            asked = Clock::now();
            note_stop_asked(d);
        }
        const bool due = asked && std::chrono::duration<double>(Clock::now() - *asked).count() >= d->seconds;
        core::Leave_Kind held_in = core::Leave_Kind::None;
        const bool taken = due && take_stop(d, &held_in);
        // Outside every call: long work of the main thread offers it a leave point meanwhile.
        core::leave_point_wanted.store(due && !taken && stop_owner(d) == Stop_Owner::None);
        if (taken) {
            lock.unlock();
            // The take ordered the main thread's writes of `published` before this read.
            Run_End end = d->published;
            end.held_in = held_in;
            if (d->end_run) d->end_run(end);
            return;
        }
        d->wake.wait_for(lock, poll);
    }
}

}  // namespace

Stop_Owner stop_owner(const Stop_Deadline *deadline) {
    const core::u32 s = deadline->state.load();
    if (s & state_deadline) return Stop_Owner::Deadline;
    if (s & state_main_owns) return Stop_Owner::Main_Thread;
    return Stop_Owner::None;
}

core::i64 stop_writes_until(Stop_Deadline *deadline) {
    // A stop asked once the main thread has claimed the end (its watcher gone) counts from the
    // first look that sees it: the shutdown's waits take their bound from here.
    if (deadline->asked_ns.load() == 0 && deadline->stop_requested && deadline->stop_requested())
        note_stop_asked(deadline);
    const core::i64 asked = deadline->asked_ns.load();
    return asked == 0 ? 0 : asked + core::i64(deadline->writes_seconds * 1e9);
}

bool start_stop_deadline(Stop_Deadline *deadline) {
    deadline->watcher = kts::thread_create([deadline] { watch(deadline); });
    return deadline->watcher != nullptr;
}

core::Leave_Kind note_leave_point(Stop_Deadline *d, core::Leave_Kind kind) {
    core::u32 s = d->state.load();
    // Out of every call the deadline cannot take the stop, so nothing reads `published` now.
    if (kind != core::Leave_Kind::None && leave_kind_of(s) == core::Leave_Kind::None)
        d->published = d->run_end_now ? d->run_end_now() : Run_End{};
    const core::u32 kind_field = core::u32(kind) << state_kind_shift;
    while (!d->state.compare_exchange_weak(s, (s & ~kind_bits) | kind_field)) {
    }
    if ((s & state_deadline) && d->park) d->park();
    return leave_kind_of(s);
}

void claim_stop(Stop_Deadline *deadline) {
    // A stop the deadline's thread has not looked at yet counts from here.
    if (deadline->stop_requested && deadline->stop_requested()) note_stop_asked(deadline);
    core::u32 s = deadline->state.load();
    while (!(s & state_deadline)) {
        if (deadline->test_step) deadline->test_step(Stop_Step::Claim_Read);
        if (deadline->state.compare_exchange_strong(s, s | state_main_owns)) break;
    }
    core::leave_point_wanted.store(false);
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
    // Its last look may have come after the claim's swap.
    core::leave_point_wanted.store(false);
}

}  // namespace main
