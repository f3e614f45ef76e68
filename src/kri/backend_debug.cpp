// The "kri-null" and "kri-debug" back ends: they perform nothing, complete every promise a record
// carries, and report a state size of 0 (so a context cannot start on them).
#include "kri/kri_internal.h"

#include "core/log.h"

namespace kri {

namespace {

// Walks the records and settles the promise of each transfer and initialization, so a caller
// waiting on one is released although no work was done. With log set, the source location and name
// of each record are logged first.
void complete_records(Command_Buffer *commands, bool log) {
    command_for_each(*commands, [&](const Command_Header *h, const void *payload) {
        if (log) {
            Location loc{h->file, h->line, h->column, h->procedure};
            core::log_warning("%v %s\n", loc, command_name(h->tag));
        }
        // Upload and Download share the Cmd_Transfer payload, so one cast serves both. A record
        // without a transfer or promise is passed over.
        if (h->tag == Command_Tag::Upload || h->tag == Command_Tag::Download) {
            auto *c = static_cast<const Cmd_Transfer *>(payload);
            if (c->transfer && c->transfer->promise) c->transfer->promise->exchange(PROMISE_COMPLETED);
        } else if (h->tag == Command_Tag::Initialize) {
            auto *c = static_cast<const Cmd_Initialize *>(payload);
            if (c->completion) c->completion->exchange(PROMISE_COMPLETED);
        }
    });
}

bool null_init(void *, const Init_Descriptor &) { return true; }
void null_fini(void *) {}
bool null_update(void *) { return true; }
bool null_submit(void *, Command_Buffer *commands) {
    complete_records(commands, false);
    return true;
}
bool debug_submit(void *, Command_Buffer *commands) {
    complete_records(commands, true);
    return true;
}
bool null_present(void *) { return true; }
Object_Sizes null_sizes() { return {}; }
Device null_device(void *) { return {}; }
API_Info null_api(void *) { return {}; }
std::string_view null_debugger(void *) { return {}; }

}  // namespace

// The entries are positional and follow the order of Backend's fields. The update entry is null
// here and filled in debug_backend; the entry for the belt mapping is null in both, as neither has
// a belt.
const Backend null_backend = {null_init, null_fini,   nullptr,      null_submit,    null_present,
                              null_sizes, null_device, null_api,     nullptr,        null_debugger};
const Backend debug_backend = {null_init,  null_fini,   null_update, debug_submit,   null_present,
                               null_sizes, null_device, null_api,    nullptr,        null_debugger};

}  // namespace kri
