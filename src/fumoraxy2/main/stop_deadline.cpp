#include "fumoraxy2/main/stop_deadline.h"

#include <chrono>
#include <optional>

namespace main {

namespace {

void watch(Stop_Deadline *d) {
    using Clock = std::chrono::steady_clock;
    const auto poll = std::chrono::duration<double>(d->poll_seconds);
    std::optional<Clock::time_point> asked;
    std::unique_lock lock(d->mutex);
    while (!d->watcher_ends) {
        if (!asked && d->stop_requested && d->stop_requested()) asked = Clock::now();
        const bool due = asked && std::chrono::duration<double>(Clock::now() - *asked).count() >= d->seconds;
        if (due && d->owner == Stop_Owner::None && d->in_gpu_work) {
            d->owner = Stop_Owner::Deadline;
            lock.unlock();
            if (d->end_run) d->end_run();
            return;
        }
        d->wake.wait_for(lock, poll);
    }
}

}  // namespace

void start_stop_deadline(Stop_Deadline *deadline) { deadline->watcher = std::thread(watch, deadline); }

bool note_gpu_work(Stop_Deadline *deadline, bool inside) {
    std::unique_lock lock(deadline->mutex);
    const bool was = deadline->in_gpu_work;
    if (deadline->owner == Stop_Owner::Deadline) {
        lock.unlock();
        if (deadline->park) deadline->park();
        return was;
    }
    deadline->in_gpu_work = inside;
    return was;
}

void claim_stop(Stop_Deadline *deadline) {
    {
        std::unique_lock lock(deadline->mutex);
        if (deadline->owner == Stop_Owner::Deadline) {
            lock.unlock();
            if (deadline->park) deadline->park();
            // Reached only where `end_run` returns (the tests).
            if (deadline->watcher.joinable()) deadline->watcher.join();
            return;
        }
        deadline->owner = Stop_Owner::Main_Thread;
        deadline->watcher_ends = true;
    }
    deadline->wake.notify_all();
    if (deadline->watcher.joinable()) deadline->watcher.join();
}

}  // namespace main
