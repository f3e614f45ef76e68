#include "core/log.h"

#include <mutex>

namespace core {

namespace {

// The early buffer keeps at most this many messages; older ones are dropped first.
constexpr usize early_capacity = 4096;

struct Log_State {
    std::mutex lock;
    Log_Sink sink = nullptr;
    void *user = nullptr;
    std::vector<Log_Message> early;
};

Log_State &state() {
    static Log_State s;
    return s;
}

}  // namespace

std::string_view level_header(Log_Level level) {
    switch (level) {
    case Log_Level::Debug: return "DEBUG: ";
    case Log_Level::Info: return "INFO : ";
    case Log_Level::Warning: return "WARN : ";
    case Log_Level::Error: return "ERROR: ";
    case Log_Level::Fatal: return "FATAL: ";
    }
    return "INFO : ";
}

std::vector<Log_Message> set_log_sink(Log_Sink sink, void *user) {
    Log_State &s = state();
    std::lock_guard guard(s.lock);
    s.sink = sink;
    s.user = user;
    std::vector<Log_Message> out;
    out.swap(s.early);
    return out;
}

bool log_sink_installed() {
    Log_State &s = state();
    std::lock_guard guard(s.lock);
    return s.sink != nullptr;
}

void log_message(Log_Level level, const Source_Location &loc, std::string text) {
    // The sink decides how much of the path it shows.
    Log_Message m{level, std::string(loc.file_name()), loc.line(), std::move(text)};
    Log_State &s = state();
    Log_Sink sink;
    void *user;
    {
        std::lock_guard guard(s.lock);
        sink = s.sink;
        user = s.user;
        if (!sink) {
            if (s.early.size() >= early_capacity) s.early.erase(s.early.begin());
            s.early.push_back(std::move(m));
            return;
        }
    }
    sink(user, m);
}

}  // namespace core
