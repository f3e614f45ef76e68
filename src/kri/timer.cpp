/*
 * Measures frame times and named timers, both over sliding windows of about five seconds. A window
 * keeps its samples twice, in arrival order and sorted by value, and the two lists must hold the
 * same samples. The frame timer is initialised once and then updated once per frame; it can wait
 * to hold a frame limit, and it publishes its averages about once a second. Named timers receive
 * their samples from outside and are created, profiled and destroyed through the queue.
 */
#include "kri/kri_internal.h"

#include <algorithm>

namespace kri {

namespace {

// Sorted insertion goes before equal values: a later sample of the same value sorts first.
void insert_sample(Sample_Window *w, Timer_Sample s) {
    auto at = std::lower_bound(w->sorted.begin(), w->sorted.end(), s.value,
                               [](const Timer_Sample &a, f64 v) { return a.value < v; });
    w->sorted.insert(at, s);
    w->samples.push_back(s);
}

// Drops the samples `old` says are out of the window, from both lists.
template <class Old>
void drop_samples(Sample_Window *w, Old old) {
    // Compacts in place: `keep` trails `it`, and the survivors keep their arrival order.
    auto keep = w->samples.begin();
    for (auto it = w->samples.begin(); it != w->samples.end(); ++it) {
        if (!old(*it)) {
            *keep++ = *it;
            continue;
        }
        // Matches time as well as value, because several samples can share a value.
        auto s = std::find_if(w->sorted.begin(), w->sorted.end(),
                              [&](const Timer_Sample &x) { return x.time == it->time && x.value == it->value; });
        if (s != w->sorted.end()) w->sorted.erase(s);
    }
    w->samples.erase(keep, w->samples.end());
}

}  // namespace

void frame_timer_init(Frame_Timer *t, const Frame_Clock &clock) {
    *t = Frame_Timer{};
    t->clock = clock;
    t->frequency = clock.frequency();
    t->tick_length = 1.0 / f64(t->frequency);
    t->previous = clock.counter();
    t->frame_limit = -1.0f;
}

void frame_timer_update(Frame_Timer *t) {
    t->period_frames += 1;
    t->total_frames += 1;
    // The limit is in ticks per frame, and -1 means none. Counting from the start of the period
    // keeps one late frame from shifting the rest: start 1000, limit 50 and 3 frames give 1150.
    t->deadline = t->frame_limit == -1.0f ? 0 : t->period_start + u64(f64(t->period_frames) * t->frame_limit);
    t->current = t->clock.counter();
    t->period_ticks += f64(t->current - t->previous);

    Timer_Sample sample{f64(t->current) * t->tick_length,
                        (f64(t->current) * t->tick_length - f64(t->previous) * t->tick_length) * 1000.0};
    // Taken before the wait, so the window shows the frame's own work and not the limiter's delay.
    insert_sample(&t->window, sample);
    drop_samples(&t->window, [&](const Timer_Sample &s) { return s.time < sample.time - 5.0; });

    u64 d = t->current - t->previous;
    if (d <= t->min_ticks) t->min_ticks = d;
    if (d >= t->max_ticks) t->max_ticks = d;

    if (t->current < t->deadline) {
        u64 c0 = t->clock.counter();
        // Rounds down to whole milliseconds: 15 ticks at 10000 per second wait 1 ms.
        t->clock.delay_ms(u32((t->deadline - t->current) * 1000 / t->frequency));
        t->current = t->clock.counter();
        // Adds the wait, so the published average covers the whole frame.
        t->period_ticks += f64(t->current - c0);
    }

    t->last_frame = f64(t->current - t->previous) * t->tick_length;
    t->total_time += t->last_frame;
    t->previous = t->current;

    // A period closes at the first update after at least one second of ticks.
    if (t->current - t->period_start >= t->frequency) {
        t->frames_per_second = u32(t->period_frames);
        t->average_ms = f32(t->period_ticks * t->tick_length / f64(t->period_frames) * 1000.0);
        t->last_min_ticks = t->min_ticks;
        t->last_max_ticks = t->max_ticks;
        t->period_start = t->clock.counter();
        t->frequency = t->clock.frequency();
        t->tick_length = 1.0 / f64(t->frequency);
        t->period_frames = 0;
        // Starts at one second's worth of ticks, so the first shorter frame replaces it.
        t->min_ticks = t->frequency;
        t->max_ticks = 0;
        t->period_ticks = 0;
    }
}

void frame_timer_fini(Frame_Timer *t) { t->window = {}; }

void timer_add_sample(Timer *timer, f64 time, f64 value) {
    if (!timer->window) timer->window = new Sample_Window;
    insert_sample(timer->window, {time, value});
    // A sample exactly 5 seconds old is dropped here, while the frame timer keeps it.
    drop_samples(timer->window, [&](const Timer_Sample &s) { return s.time + 5.0 <= time; });
    // With smoothing 0.1, a smoothed value of 10 and a new value of 20 give 11.
    timer->smoothed += (value - timer->smoothed) * timer->smoothing;
}

void timer_fini(Context *ctx, Timer *timer) {
    destroy_label(&timer->header);
    delete timer->window;
    timer->window = nullptr;
    timer->state = 0;
    pool_free(pool_of(ctx, Pool_Kind::Timer), timer);
}

Timer *queue_create_timer(Context *ctx, std::string_view name, Location loc) {
    auto *t = pool_new<Timer>(pool_of(ctx, Pool_Kind::Timer));
    if (!t) return nullptr;
    // The initialisation is recorded only if the label was created; either failure gives the
    // object back.
    if (!create_label(&t->header, ctx, Type_Id::Timer, name, loc) ||
        !record_initialize(&ctx->queue, {t, Resource_Tag::Timer}, nullptr, loc)) {
        destroy_label(&t->header);
        pool_free(pool_of(ctx, Pool_Kind::Timer), t);
        return nullptr;
    }
    return t;
}

bool queue_profile(Context *ctx, Timer *timer, bool begin, Location loc) {
    auto *c = static_cast<Cmd_Profile *>(
        command_append(&ctx->queue.commands, Command_Tag::Profile, record_size(sizeof(Cmd_Profile)), loc));
    if (!c) return false;
    c->begin = begin ? 1 : 0;
    c->timer = timer;
    return true;
}

// Records the destruction and lists the timer; the object itself is not released here.
void queue_destroy_timer(Queue *queue, Timer *timer, Location loc) {
    record_destroy(queue, {timer, Resource_Tag::Timer}, loc);
    queue->destroy_timers.push_back(timer);
}

}  // namespace kri
