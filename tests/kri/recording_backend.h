// A back end of the tests' own: it keeps a copy of every record it is handed, completes the
// promises that records carry, counts its calls, and can be told to fail its update.
#pragma once

#include "kri/kri_internal.h"

#include "core/log.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace kri_test {

// The payload is copied byte for byte out of the command buffer, so a test can read it after the
// submission is over. The copy is shallow: pointers inside it still lead to the caller's own
// objects, which must be alive if a test follows them.
struct Recorded {
    kri::Command_Tag tag{};
    kri::i64 size = 0;
    std::string procedure;
    kri::i32 line = 0;
    std::vector<kri::u8> payload;

    // Nothing checks T against the tag or the payload's length, so compare `tag` first. The
    // reference points into `payload` and lasts only as long as those bytes do.
    template <class T>
    const T &as() const {
        return *reinterpret_cast<const T *>(payload.data());
    }
};

struct Recording {
    std::vector<Recorded> records;
    int updates = 0, submits = 0, presents = 0;
    bool fail_update = false;
    kri::u8 *belt = nullptr;  // the belt heap's memory, made when its Initialize arrives
};

// The state block holds just one pointer, as `sizes` asks for, hence the double indirection:
// `init` stores a new Recording through it and `fini` deletes that.
inline Recording *recording(kri::Context *ctx) { return *static_cast<Recording **>(ctx->backend_data); }

inline const kri::Backend &recording_backend() {
    static const kri::Backend table = [] {
        kri::Backend b;
        b.init = [](void *state, const kri::Init_Descriptor &) {
            *static_cast<Recording **>(state) = new Recording;
            return true;
        };
        b.fini = [](void *state) {
            Recording *r = *static_cast<Recording **>(state);
            std::free(r->belt);
            delete r;
        };
        // The call is counted even when it is told to fail, so a test can tell a refused update
        // from one never made.
        b.update = [](void *state) {
            Recording *r = *static_cast<Recording **>(state);
            ++r->updates;
            return !r->fail_update;
        };
        b.submit = [](void *state, kri::Command_Buffer *commands) {
            Recording *r = *static_cast<Recording **>(state);
            ++r->submits;
            kri::command_for_each(*commands, [&](const kri::Command_Header *h, const void *payload) {
                Recorded rec;
                rec.tag = h->tag;
                rec.size = h->size;
                rec.procedure = std::string(h->procedure.view());
                rec.line = h->line;
                auto *p = static_cast<const kri::u8 *>(payload);
                // The header's size counts 64 bytes that are not payload: a record of size 96
                // keeps 32 bytes. A size below 64 would make the range run backwards.
                rec.payload.assign(p, p + (h->size - 64));
                // This reads the copy, so it has to come after the payload is filled. The first
                // heap of BELT_SIZE gets zeroed memory, and later ones of that size leave it in
                // place. The promise is completed inside the submission itself, with no other
                // thread involved.
                if (h->tag == kri::Command_Tag::Initialize) {
                    auto &c = rec.as<kri::Cmd_Initialize>();
                    auto *heap = static_cast<kri::Heap *>(c.resource.object);
                    if (c.resource.tag == kri::Resource_Tag::Heap && heap->size == kri::BELT_SIZE && !r->belt)
                        r->belt = static_cast<kri::u8 *>(std::calloc(1, kri::BELT_SIZE));
                    if (c.completion) c.completion->exchange(kri::PROMISE_COMPLETED);
                }
                if (h->tag == kri::Command_Tag::Upload || h->tag == kri::Command_Tag::Download) {
                    auto &c = rec.as<kri::Cmd_Transfer>();
                    if (c.transfer->promise) c.transfer->promise->exchange(kri::PROMISE_COMPLETED);
                }
                // Moving comes last, because `c` above refers to bytes owned by `rec`.
                r->records.push_back(std::move(rec));
            });
            return true;
        };
        b.present = [](void *state) {
            ++(*static_cast<Recording **>(state))->presents;
            return true;
        };
        b.sizes = [] {
            kri::Object_Sizes s;
            s.state = sizeof(Recording *);
            s.texture = 32;  // a back-end block the pools must leave alone
            return s;
        };
        b.device = [](void *) {
            kri::Device d;
            d.vendor = kri::Device_Vendor::NVIDIA;
            d.model = "Test Device";
            return d;
        };
        b.api = [](void *) { return kri::API_Info{"Recording", 1, 0}; };
        // Null until a submission has carried the belt heap's Initialize.
        b.belt_mapping = [](void *state) { return (*static_cast<Recording **>(state))->belt; };
        b.debugger = [](void *) { return std::string_view(); };
        return b;
    }();
    return table;
}

// Every message at or above a level while it lives.
class Log_Capture {
public:
    explicit Log_Capture(core::Log_Level level = core::Log_Level::Debug) : level_(level) {
        core::set_log_sink(&Log_Capture::sink, this);
    }
    // Clears the sink instead of putting back an earlier one, so captures don't nest: keep one
    // alive at a time.
    ~Log_Capture() { core::set_log_sink(nullptr, nullptr); }
    Log_Capture(const Log_Capture &) = delete;
    Log_Capture &operator=(const Log_Capture &) = delete;

    std::vector<std::string> lines;
    bool contains(std::string_view text) const {
        for (const auto &l : lines)
            if (l.find(text) != std::string::npos) return true;
        return false;
    }

private:
    static void sink(void *user, const core::Log_Message &m) {
        auto *self = static_cast<Log_Capture *>(user);
        // A kept line is the level's header followed by the text, such as `ERROR: Dependency
        // "gone" not found`.
        if (m.level >= self->level_) self->lines.push_back(std::string(core::level_header(m.level)) + m.text);
    }
    core::Log_Level level_;
};

// A context started on the recording back end; the records of the start-up submission are
// dropped so each test sees only its own.
class Recording_Test : public ::testing::Test {
protected:
    kri::Context ctx;
    void SetUp() override {
        Log_Capture quiet;
        ASSERT_TRUE(kri::init_with_backend(&ctx, recording_backend(), {}));
        // Only the records go. The counters keep what start-up added, so compare them with a value
        // taken at the start of the test.
        rec()->records.clear();
    }
    void TearDown() override {
        // TearDown also runs after a failed assertion in SetUp, when there may be no state to end.
        if (ctx.backend_data) kri::fini(&ctx);
    }
    Recording *rec() { return recording(&ctx); }
    kri::u64 used(kri::Pool_Kind kind) {
        kri::u64 n = 0;
        kri::pool_for_each(kri::pool_of(&ctx, kind), [&](void *) { ++n; });
        return n;
    }
    std::vector<kri::Command_Tag> tags() const {
        std::vector<kri::Command_Tag> out;
        for (auto &r : recording(const_cast<kri::Context *>(&ctx))->records) out.push_back(r.tag);
        return out;
    }
};

}  // namespace kri_test
