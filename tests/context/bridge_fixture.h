// Helpers of the FBX bridge tests: a memory stream behind the bridge's stream table that counts
// its calls, a log that keeps every line with its level and location, and the fixture files.
#pragma once

#include "context/context.h"
#include "support/fbx_shape_document.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace context_test {

struct Memory_Stream {
    std::vector<unsigned char> bytes;
    bool size_known = true;
    int reads = 0, writes = 0;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> read_calls;  // (position, size)

    static std::uint64_t read_at(void *user, void *buffer, std::uint64_t size, std::uint64_t position) {
        auto *s = static_cast<Memory_Stream *>(user);
        ++s->reads;
        s->read_calls.emplace_back(position, size);
        if (position >= s->bytes.size()) return 0;
        const std::uint64_t n = std::min<std::uint64_t>(size, s->bytes.size() - position);
        std::memcpy(buffer, s->bytes.data() + position, n);
        return n;
    }
    static std::uint64_t write_at(void *user, const void *buffer, std::uint64_t size, std::uint64_t position) {
        auto *s = static_cast<Memory_Stream *>(user);
        ++s->writes;
        if (s->bytes.size() < position + size) s->bytes.resize(position + size);
        std::memcpy(s->bytes.data() + position, buffer, size);
        return size;
    }
    static std::uint64_t size(void *user) {
        auto *s = static_cast<Memory_Stream *>(user);
        return s->size_known ? s->bytes.size() : 0;
    }
    static const FBX_Stream_Table *table() {
        static const FBX_Stream_Table t{read_at, write_at, size};
        return &t;
    }
};

struct Log_Line {
    int level;
    std::string file, procedure, text;
    int line;
};

struct Log_Capture {
    std::vector<Log_Line> lines;
    static void log(void *user, std::int32_t level, const FBX_Log_Location *at, const kam::FBX_String *message) {
        static_cast<Log_Capture *>(user)->lines.push_back(
            {level, at->file, at->procedure, std::string(message->data, message->count), at->line});
    }
    static const FBX_Log_Table *table() {
        static const FBX_Log_Table t{log};
        return &t;
    }
    int count(const std::string &text) const {
        int n = 0;
        for (const Log_Line &l : lines) n += l.text == text;
        return n;
    }
    bool has(int level, const std::string &text) const {
        for (const Log_Line &l : lines)
            if (l.level == level && l.text == text) return true;
        return false;
    }
    std::string dump() const {
        std::string out;
        for (const Log_Line &l : lines) out += std::to_string(l.level) + " " + l.procedure + ": " + l.text + "\n";
        return out;
    }
};

// A log table with every slot a host fills: the stop (set from any thread), a budget that
// counts the charges and refuses past its limit, and the refusal's reason.
struct Host_Log {
    Log_Capture log;
    std::atomic<bool> stop{false};
    std::uint64_t limit = ~std::uint64_t(0), charged = 0;
    std::atomic<int> charges{0};             // charges asked so far
    std::atomic<int> stop_asks{0};           // times the stop was asked
    std::vector<std::uint64_t> charge_sizes;  // each charge asked, in order (read after the import)
    std::atomic<std::uint64_t> last_charge{0};
    std::vector<std::string> refusals;
    std::uint64_t released = 0;  // given back by the bridge (what the file, document and scene took)

    static void log_line(void *user, std::int32_t level, const FBX_Log_Location *at, const kam::FBX_String *message) {
        Log_Capture::log(&static_cast<Host_Log *>(user)->log, level, at, message);
    }
    static bool stop_requested(void *user) {
        auto *h = static_cast<Host_Log *>(user);
        h->stop_asks.fetch_add(1);
        return h->stop.load();
    }
    static bool reserve_memory(void *user, std::uint64_t bytes) {
        auto *h = static_cast<Host_Log *>(user);
        h->charge_sizes.push_back(bytes);
        h->last_charge.store(bytes);
        h->charges.fetch_add(1);
        if (bytes > h->limit - h->charged) return false;
        h->charged += bytes;
        return true;
    }
    static void refused(void *user, const kam::FBX_String *reason) {
        static_cast<Host_Log *>(user)->refusals.emplace_back(reason->data, reason->count);
    }
    static void release_memory(void *user, std::uint64_t bytes) {
        auto *h = static_cast<Host_Log *>(user);
        EXPECT_LE(bytes, h->charged) << "the bridge gives back only what it was given";
        h->charged -= std::min(bytes, h->charged);
        h->released += bytes;
    }
    static const FBX_Log_Table *table() {
        static const FBX_Log_Table t{log_line, stop_requested, reserve_memory, refused, release_memory};
        return &t;
    }
};

inline std::vector<unsigned char> read_fixture(const std::string &name) {
    std::ifstream in(std::string(FBX_FIXTURE_DIR) + "/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

using fumo_test::shape_document;
using fumo_test::Shape_Key;

// An imported scene that frees itself.
struct Imported {
    kam::FBX_Scene *scene = nullptr;
    Log_Capture log;
    Imported() = default;
    Imported(const Imported &) = delete;
    ~Imported() { fbx_shim_free(scene); }
};

inline void import_bytes(Imported *out, std::vector<unsigned char> bytes, std::uint64_t options) {
    Memory_Stream stream;
    stream.bytes = std::move(bytes);
    out->scene = fbx_shim_import(Log_Capture::table(), &out->log, Memory_Stream::table(), &stream, options);
}

inline void import_fixture(Imported *out, const std::string &name, std::uint64_t options) {
    import_bytes(out, read_fixture(name), options);
}

// The element sizes a take's frames are sampled in: a keyframe or skeletal take's, a vertex take's.
inline constexpr std::uint64_t transform_size = sizeof(kam::FBX_Transform);
inline constexpr std::uint64_t position_size = sizeof(kam::FBX_Vector);

// Every frame of an animation record the bridge samples when asked, frame-major, `*width`
// transforms a frame; empty (and a test failure) when the record has no take.
inline std::vector<kam::FBX_Transform> take_frames(const kam::FBX_Keyframe_Animation &k, std::uint64_t *width) {
    std::uint64_t frames = 0;
    FBX_Take *take = fbx_shim_take_open(&k, nullptr, &frames, width, nullptr);
    if (!take) {
        ADD_FAILURE() << "the animation record has no take";
        return {};
    }
    std::vector<kam::FBX_Transform> out(frames * *width);
    for (std::uint64_t f = 0; f < frames; ++f)
        if (!fbx_shim_take_sample(take, f, out.data() + f * *width, *width, transform_size))
            ADD_FAILURE() << "frame " << f;
    fbx_shim_take_close(take);
    return out;
}

}  // namespace context_test
