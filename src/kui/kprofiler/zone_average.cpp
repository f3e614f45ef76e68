// The mean GPU time of a named zone over the frames the ring still holds.
#include "kui/kprofiler/kprofiler.h"

namespace kprofiler {

namespace {

// The GPU time of the frame's zones of that name, summed; false when the frame has none with a
// resolved time.
bool zone_time(const Profile_Node *node, std::string_view name, i64 *sum) {
    bool found = false;
    for (const Profile_Node *c = node->first_child; c; c = c->next_sibling) {
        if (c->kind == 1 && c->gpu_duration > 0 && c->event.name() == name) {
            *sum += c->gpu_duration;
            found = true;
        }
        found = zone_time(c, name, sum) || found;
    }
    return found;
}

}  // namespace

double average_gpu_zone_ns(std::string_view name) {
    i64 total = 0, frames = 0;
    for (u32 slot = oldest_slot(); slot != current_slot(); slot = (slot + 1) % frame_ring) {
        i64 sum = 0;
        bool found = false;
        for (const Thread_Root *r = frame_at(slot).roots; r; r = r->next) found = zone_time(&r->root, name, &sum) || found;
        if (found) total += sum, frames += 1;
    }
    return frames ? double(total) / double(frames) : 0;
}

}  // namespace kprofiler
