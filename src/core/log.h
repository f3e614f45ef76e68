// The logging hook. Every package logs through core::log_*; until the logger (klf) installs
// its sink, messages are kept in the early buffer so the logger can replay them in order.
#pragma once

#include "core/format.h"

#include <string>
#include <vector>

namespace core {

enum class Log_Level : i32 { Debug = 0, Info = 10, Warning = 20, Error = 30, Fatal = 40 };

// The header of a level: "DEBUG: ", "INFO : ", "WARN : ", "ERROR: ", "FATAL: ".
std::string_view level_header(Log_Level level);

struct Log_Message {
    Log_Level level = Log_Level::Info;
    std::string file;  // source path of the log call, as the compiler names it
    u32 line = 0;
    std::string text;
};

// A sink receives every message from the moment it is installed, from any thread.
using Log_Sink = void (*)(void *user, const Log_Message &message);

// Installs the sink (nullptr restores the early buffer). Returns the messages buffered before,
// oldest first, so the new sink can replay them.
std::vector<Log_Message> set_log_sink(Log_Sink sink, void *user);
// True while a sink is installed (messages reach the logger now, not the early buffer).
bool log_sink_installed();

void log_message(Log_Level level, const Source_Location &loc, std::string text);

// A format template that remembers where it was written.
struct Log_Format {
    std::string_view text;
    Source_Location loc;
    Log_Format(const char *t, Source_Location l = Source_Location::current()) : text(t), loc(l) {}
    Log_Format(std::string_view t, Source_Location l = Source_Location::current()) : text(t), loc(l) {}
};

template <class... A>
void log(Log_Level level, Log_Format f, const A &...args) {
    log_message(level, f.loc, format(f.text, args...));
}
template <class... A> void log_debug(Log_Format f, const A &...args) { log(Log_Level::Debug, f, args...); }
template <class... A> void log_info(Log_Format f, const A &...args) { log(Log_Level::Info, f, args...); }
template <class... A> void log_warning(Log_Format f, const A &...args) { log(Log_Level::Warning, f, args...); }
template <class... A> void log_error(Log_Format f, const A &...args) { log(Log_Level::Error, f, args...); }
template <class... A> void log_fatal(Log_Format f, const A &...args) { log(Log_Level::Fatal, f, args...); }

}  // namespace core
