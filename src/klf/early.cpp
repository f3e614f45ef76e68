// Messages from before the start: core keeps them in its early buffer until a sink is
// installed; the logger takes them over, in order, ahead of anything logged after.
#include "klf/klf_internal.h"

namespace klf {

std::unique_ptr<Message> make_message(const core::Log_Message &message, i64 time_ns, u64 thread_id) {
    auto out = std::make_unique<Message>();
    out->level = i64(message.level);
    out->text = message.text;
    out->file = message.file;
    out->line = i32(message.line);
    out->time_ns = time_ns;
    out->thread_id = thread_id;
    return out;
}

void replay_early_unlocked(Context *ctx) {
    // From here on every log call reaches klf::write, which waits for the queue lock the caller
    // holds; so the early messages stay ahead of them.
    std::vector<core::Log_Message> early = core::set_log_sink(write, ctx);
    // The early buffer keeps no time stamps or threads: the messages are dated by their replay.
    i64 now = core::wall_clock_ns();
    for (const core::Log_Message &message : early) ctx->queue.push_back(make_message(message, now, 0));
}

}  // namespace klf
