// The logger's context: the log sink, start and stop, the writer thread, line layout and the
// daily files with their retention.
#include "core/format.h"
#include "kio/kio.h"
#include "klf/klf_internal.h"

#include <cerrno>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>

namespace klf {

namespace {

constexpr i64 NS_PER_SECOND = 1000000000LL;

i64 read_clock(const Context *ctx) { return ctx->clock ? ctx->clock(ctx->clock_user) : core::wall_clock_ns(); }

std::string_view level_color(i64 level) {
    if (level >= 0 && level < 10) return "\033[90m";
    if (level >= 20 && level < 30) return "\033[33m";
    if (level >= 30 && level < 50) return "\033[31m";
    return "\033[0m";
}

// --- the log file ---

// Opens the file for appending, created when missing. Every run of the user writes the day's
// file at once, so nothing of it is emptied or cached: each line goes to its end as one write.
bool log_file_open(Context *ctx, const std::string &path, Log_File *out) {
    *out = {};
    kio::Stream *stream = nullptr;
    if (!kio::stream_open_file(ctx->fs, path,
                               kio::Stream_Flag::WRITE | kio::Stream_Flag::CREATE | kio::Stream_Flag::APPEND,
                               std::nullopt, &stream))
        return false;
    out->stream = stream;
    kts::atomic_add(&ctx->open_files, u64(1));
    return true;
}

// Writes a line at the end of the file, as one write, without flushing it. A failed write
// loses the line; after any failure (the stream's `ok` gone) nothing more is written to this
// file.
void log_file_write(Log_File *f, std::string_view line) {
    kio::Stream *s = f->stream;
    if (!s || !kio::stream_ok(s)) return;
    (void)kio::stream_write(s, line.data(), line.size());
}

// Flushes what was written to the drive (an fsync on "sys"). A flush that fails ends the
// file's writes in the same way.
void log_file_sync(Log_File *f) {
    kio::Stream *s = f->stream;
    if (!s || !kio::stream_ok(s)) return;
    (void)kio::stream_flush(s);
}

void log_file_close(Context *ctx, Log_File *f) {
    if (!f->stream) return;
    kio::stream_close(f->stream);
    kts::atomic_add(&ctx->open_files, u64(-1));
    *f = {};
}

// --- start ---

// The log's path as the user finds it: the native path under the home folder when it has one.
std::string native_log_path(Context *ctx, const std::string &path) {
    kio::Mount *mount = nullptr;
    std::string inner, native;
    if (kio::find_mount_for_path(ctx->fs, path, &mount, &inner) && kio::abspath_on(mount, inner, &native) &&
        !native.empty())
        return native;
    return path;
}

// A log file that cannot be kept (a read-only or full home folder, no permission) is said once,
// with the system's reason when it gave one: nothing else would show that the run keeps no log.
void refuse_log_file(Context *ctx, const std::string &path, int error) {
    if (ctx->file_refused) return;
    ctx->file_refused = true;
    const std::string native = native_log_path(ctx, path);
    core::log_warning("No log file is kept: cannot write %s: %s; the messages go to the console alone", native,
                      kio::error_text(kio::missing_folder_error(native, error)));
}

// Creates the log folder; an existing folder will do, anything else there will not. *error: the
// system's reason a folder could not be made (0 when it gave none).
bool make_log_dir(Context *ctx, int *error) {
    *error = 0;
    kio::Mount *mount = nullptr;
    std::string inner;
    if (!kio::find_mount_for_path(ctx->fs, ctx->log_dir, &mount, &inner)) return false;
    const kio::Mount_Operations *ops = kio::mount_operations(mount);
    if (!ops->mkdir) return false;
    bool made;
    {
        kts::Scoped_Lock guard(kio::mount_lock(mount));
        errno = 0;
        made = ops->mkdir(mount, inner);
        if (!made) *error = errno;
    }
    kio::Ent_Kind kind = kio::Ent_Kind::FILE;
    if (!made) return false;
    if (kio::query_on(mount, inner, &kind) && kind == kio::Ent_Kind::DIRECTORY) return true;
    *error = ENOTDIR;
    return false;
}

// Tells the syncer to end once it has caught up with the writer, and joins it.
void end_syncer(Context *ctx) {
    if (!ctx->syncer) return;
    {
        kts::Scoped_Lock guard(&ctx->sync_event.mutex);
        ctx->syncer_quit = true;
        kts::cond_wake_all(&ctx->sync_event.cond);
    }
    kts::thread_destroy(ctx->syncer);
    ctx->syncer = nullptr;
}

// Undoes a start whose writer thread could not be made: core buffers again, and the messages
// taken over go back to it so that nothing is lost.
void unstart(Context *ctx) {
    std::deque<std::unique_ptr<Message>> taken;
    {
        kts::Scoped_Lock guard(&ctx->queue_event.mutex);
        (void)core::set_log_sink(nullptr, nullptr);
        kts::atomic_store(&ctx->status, Status::UNSTARTED);
        taken.swap(ctx->queue);
    }
    for (const std::unique_ptr<Message> &m : taken) {
        if (!m) continue;
        core::Source_Location loc;
        loc.file = m->file.c_str();
        loc.line_number = core::u32(m->line);
        core::log_message(core::Log_Level(m->level), loc, m->text);
    }
}

}  // namespace

Context *context() {
    static Context *ctx = new Context{};
    return ctx;
}

std::string_view log_folder() { return context()->log_dir; }

u64 open_files() { return kts::atomic_load(&context()->open_files); }

void say_mounts_left_open(kio::Context *fs) { kio::say_mounts_left_open(fs, log_folder(), open_files()); }

Status status() { return kts::atomic_load(&context()->status); }

// --- line layout ---

std::string_view level_header(i64 level) {
    if (level < 0 || level >= 50) return "";
    static constexpr std::string_view HEADERS[] = {"DEBUG: ", "INFO : ", "WARN : ", "ERROR: ", "FATAL: "};
    return HEADERS[level / 10];
}

void format_line(std::string *out, const Message &message, Format_Options options) {
    out->push_back('[');
    bool color = has_option(options, Format_Option::Terminal_Color);
    if (has_option(options, Format_Option::Level)) {
        if (color) out->append(level_color(message.level));
        out->append(level_header(message.level));
        if (color) out->append("\033[0m");
    }

    bool date = has_option(options, Format_Option::Date);
    bool time = has_option(options, Format_Option::Time);
    if (date || time) {
        out->push_back('[');
        if (date) {
            Date d = date_of(message.time_ns);
            core::format_to(*out, "%d-%02d-%02d ", d.year, d.month, d.day);
        }
        if (time) {
            using namespace std::chrono;
            auto t = sys_time<nanoseconds>(nanoseconds(message.time_ns));
            hh_mm_ss<seconds> clock{floor<seconds>(t - floor<days>(t))};
            core::format_to(*out, "%02d:%02d:%02d", clock.hours().count(), clock.minutes().count(),
                            i64(clock.seconds().count()));
        }
        out->append("] ");
    }

    std::string_view path = message.file;
    if (usize at = path.find("Fumoraxy"); at != std::string_view::npos) path.remove_prefix(at);
    bool short_path = has_option(options, Format_Option::Short_File_Path);
    if (short_path) {
        if (usize slash = path.rfind('/'); slash != std::string_view::npos) path.remove_prefix(slash);
    }
    bool wrote_path = short_path || has_option(options, Format_Option::Long_File_Path);
    if (wrote_path) out->append(path);
    bool wrote_line = has_option(options, Format_Option::Line);
    if (wrote_line) {
        if (wrote_path) out->push_back(':');
        core::format_to(*out, "%d", message.line);
    }
    if (has_option(options, Format_Option::Procedure)) {
        if (wrote_path || wrote_line) out->push_back(':');
        core::format_to(*out, "%s()", message.procedure);
    }
    if (has_option(options, Format_Option::Thread_Id)) core::format_to(*out, "[%d] ", message.thread_id);

    out->append("] ");
    out->append(message.text);
    out->push_back('\n');
}

Format_Options console_options_for(bool is_terminal, const char *term, const char *no_color) {
    bool colors = is_terminal && !(term && std::string_view(term) == "dumb") && !no_color;
    return colors ? CONSOLE_COLOR_OPTIONS : FILE_OPTIONS;
}

// --- dates ---

Date date_of(i64 time_ns) {
    using namespace std::chrono;
    year_month_day ymd{floor<days>(sys_time<nanoseconds>(nanoseconds(time_ns)))};
    return {i64(int(ymd.year())), i64(unsigned(ymd.month())), i64(unsigned(ymd.day()))};
}

bool parse_log_name(std::string_view name, i64 *start_seconds) {
    std::string_view parts[4];
    usize count = 0;
    usize begin = 0;
    for (usize i = 0; i <= name.size(); ++i) {
        if (i < name.size() && name[i] != '-' && name[i] != '.') continue;
        if (count == 4) return false;
        parts[count++] = name.substr(begin, i - begin);
        begin = i + 1;
    }
    if (count != 4) return false;

    i64 values[3];
    for (usize i = 0; i < 3; ++i) {
        std::string_view p = parts[i];
        auto [end, error] = std::from_chars(p.data(), p.data() + p.size(), values[i]);
        if (p.empty() || error != std::errc{} || end != p.data() + p.size()) return false;
    }
    auto [y, m, d] = values;
    // Years past the calendar's range (32767) are no dates it can hold.
    if (y < 1 || y > 32767 || m < 1 || m > 12 || d < 1 || d > 31) return false;
    using namespace std::chrono;
    year_month_day ymd{year(int(y)), month(unsigned(m)), day(unsigned(d))};
    if (!ymd.ok()) return false;
    *start_seconds = duration_cast<seconds>(sys_days(ymd).time_since_epoch()).count();
    return true;
}

std::string log_name(const Date &date) { return core::format("%04d-%02d-%02d.log", date.year, date.month, date.day); }

// --- the sink ---

void write(void *data, const core::Log_Message &message) {
    auto *ctx = static_cast<Context *>(data);
    if (!ctx) return;
    try {
        std::unique_ptr<Message> m = make_message(message, core::wall_clock_ns(), core::current_thread_id());
        kts::Scoped_Lock guard(&ctx->queue_event.mutex);
        Status s = kts::atomic_load(&ctx->status);
        // Once the writer has finished, nothing would ever write or free the message.
        if (s != Status::RUNNING && s != Status::QUITTING) return;
        ctx->queue.push_back(std::move(m));
        kts::cond_wake_one(&ctx->queue_event.cond);
    } catch (const std::exception &) {
        // Out of memory: the message is lost, the caller goes on.
    }
}

namespace {

// A line logged after the end: on the standard error at once, in the file's layout, whatever
// its level.
void write_to_stderr(void *, const core::Log_Message &message) {
    try {
        const std::unique_ptr<Message> m = make_message(message, core::wall_clock_ns(), core::current_thread_id());
        std::string line;
        format_line(&line, *m, FILE_OPTIONS);
        std::fwrite(line.data(), 1, line.size(), stderr);
        std::fflush(stderr);
    } catch (const std::exception &) {
        // Out of memory: the message is lost, the caller goes on.
    }
}

}  // namespace

// --- the writer ---

void rotate(Context *ctx) {
    // 1. Whatever is not a log of the retention period goes; sub-folders stay.
    std::vector<kio::Ent> entries;
    if (kio::list(ctx->fs, ctx->log_dir, &entries)) {
        i64 now_seconds = read_clock(ctx);
        now_seconds = now_seconds / NS_PER_SECOND - (now_seconds % NS_PER_SECOND < 0 ? 1 : 0);
        for (const kio::Ent &entry : entries) {
            if (entry.kind != kio::Ent_Kind::FILE) continue;
            i64 start = 0;
            if (parse_log_name(entry.name, &start) && now_seconds - start < RETENTION_NS / NS_PER_SECOND) continue;
            std::string path = core::format("%s%s", ctx->log_dir, entry.name);
            // A file that will not go leaves the folder as it is: no file until the next date.
            if (!kio::remove(ctx->fs, path)) {
                kio::ents_free(&entries);
                return;
            }
            core::log_info("Removing expired log %s", path);
        }
    }
    kio::ents_free(&entries);

    // 2. Today's file, appended to when it exists.
    std::string path = core::format("%s%s", ctx->log_dir, log_name(ctx->date));
    errno = 0;
    if (!log_file_open(ctx, path, &ctx->file)) {
        refuse_log_file(ctx, path, errno);
        return;
    }
    kts::Scoped_Lock guard(&ctx->sync_event.mutex);
    ctx->file_path = std::move(path);
    ctx->file_generation += 1;
}

namespace {

// After a batch's writes: the syncer flushes them, or the writer itself when there is none.
void sync_batch(Context *ctx) {
    {
        kts::Scoped_Lock guard(&ctx->sync_event.mutex);
        if (ctx->syncer && !ctx->syncer_failed) {
            ctx->batches_written += 1;
            kts::cond_wake_all(&ctx->sync_event.cond);
            return;
        }
    }
    log_file_sync(&ctx->file);
}

// At the writer's end: every batch reaches the drive, by the syncer's last flush or by the
// writer's own.
void sync_at_end(Context *ctx) {
    bool flushed = false;
    {
        kts::Scoped_Lock guard(&ctx->sync_event.mutex);
        if (ctx->syncer) {
            ctx->syncer_quit = true;
            kts::cond_wake_all(&ctx->sync_event.cond);
            while (!ctx->syncer_finished) kts::cond_wait(&ctx->sync_event.cond, &ctx->sync_event.mutex);
            flushed = !ctx->syncer_failed;
        }
    }
    if (!flushed) log_file_sync(&ctx->file);
}

// Writes a batch of messages, oldest first, to the console and the file, and then has the file
// flushed once: a flush costs a busy or network drive milliseconds, so one per line would leave
// the writer ever further behind a program that logs fast, and a stop would wait for that
// backlog. A new date met within the batch closes the old file, flushed by the writer, first.
void write_batch(Context *ctx, std::deque<std::unique_ptr<Message>> *batch, std::string *line) {
    Format_Options file_options;
    std::optional<Format_Options> console_options;
    {
        kts::Scoped_Lock guard(&ctx->options_lock);
        file_options = ctx->file_options;
        console_options = ctx->console_options;
    }
    bool console_written = false;
    for (std::unique_ptr<Message> &message : *batch) {
        if (!message) continue;
        if (console_options && message->level >= CONSOLE_LEVEL) {
            line->clear();
            format_line(line, *message, *console_options);
            std::fwrite(line->data(), 1, line->size(), stderr);
            console_written = true;
        }
        if (ctx->file.stream) {
            line->clear();
            format_line(line, *message, file_options);
            log_file_write(&ctx->file, *line);
        }
        message.reset();

        // A new date: a new file, and another look for expired ones.
        Date today = date_of(read_clock(ctx));
        if (today != ctx->date) {
            core::log_info("Rotating logs");
            log_file_sync(&ctx->file);
            log_file_close(ctx, &ctx->file);
            ctx->date = today;
            rotate(ctx);
        }
    }
    if (console_written) std::fflush(stderr);
    sync_batch(ctx);
}

}  // namespace

void flush(void *data) {
    auto *ctx = static_cast<Context *>(data);
    rotate(ctx);
    std::deque<std::unique_ptr<Message>> batch;
    std::string line;
    for (;;) {
        // Wait for messages, running pool tasks meanwhile, and take every one queued.
        Status status;
        kts::lock(&ctx->queue_event.mutex);
        while (ctx->queue.empty() && kts::atomic_load(&ctx->status) == Status::RUNNING)
            kts::event_wait(&ctx->queue_event);
        batch.swap(ctx->queue);
        status = kts::atomic_load(&ctx->status);
        kts::unlock(&ctx->queue_event.mutex);

        if (batch.empty()) {
            if (status != Status::RUNNING) break;
            continue;
        }
        write_batch(ctx, &batch, &line);
        batch.clear();
    }
    sync_at_end(ctx);

    kts::lock(&ctx->finish_event.mutex);
    kts::atomic_store(&ctx->status, Status::FINISHED);
    kts::cond_wake_all(&ctx->finish_event.cond);
    kts::unlock(&ctx->finish_event.mutex);
}

void sync_files(void *data) {
    auto *ctx = static_cast<Context *>(data);
    Log_File own;
    u64 own_generation = 0;
    kts::lock(&ctx->sync_event.mutex);
    for (;;) {
        while (ctx->batches_synced == ctx->batches_written && !ctx->syncer_quit)
            kts::cond_wait(&ctx->sync_event.cond, &ctx->sync_event.mutex);
        if (ctx->batches_synced == ctx->batches_written) break;
        const u64 written = ctx->batches_written;
        const u64 generation = ctx->file_generation;
        const std::string path = ctx->file_path;
        kts::unlock(&ctx->sync_event.mutex);
        // The writer's file, opened once more: a flush of the file covers what any of its
        // streams wrote.
        bool ok = true;
        if (generation != own_generation) {
            log_file_close(ctx, &own);
            own_generation = generation;
            ok = log_file_open(ctx, path, &own);
        }
        if (ok && own.stream) ok = kio::stream_flush(own.stream);
        kts::lock(&ctx->sync_event.mutex);
        if (!ok) {
            ctx->syncer_failed = true;
            break;
        }
        ctx->batches_synced = written;
    }
    ctx->syncer_finished = true;
    kts::cond_wake_all(&ctx->sync_event.cond);
    kts::unlock(&ctx->sync_event.mutex);
    log_file_close(ctx, &own);
}

// --- start and stop ---

bool init(kio::Context *fs, kts::Context *pool, const Init_Desc &desc) {
    i64 start = core::now_ns();
    Context *ctx = context();
    CORE_ASSERT(kts::atomic_load(&ctx->status) == Status::UNSTARTED && !ctx->thread,
                "klf::init while the logger is running");

    // 1. The services it stands on.
    ctx->fs = fs;
    ctx->pool = pool;
    ctx->queue_event.ctx = pool;
    ctx->finish_event.ctx = pool;
    ctx->clock = desc.clock;
    ctx->clock_user = desc.clock_user;
    ctx->file = {};
    ctx->sync_event.ctx = pool;
    ctx->batches_written = ctx->batches_synced = 0;
    ctx->file_path.clear();
    ctx->file_generation = 0;
    ctx->syncer_quit = ctx->syncer_failed = ctx->syncer_finished = false;

    // 2. What the lines look like in the file and on the console.
    {
        kts::Scoped_Lock guard(&ctx->options_lock);
        ctx->file_options = FILE_OPTIONS;
        ctx->console_options.reset();
        if (desc.console)
            ctx->console_options = console_options_for(stderr_is_terminal(), std::getenv("TERM"), std::getenv("NO_COLOR"));
    }

    // 3. The folder of the log files. Without it the run logs to the console alone, saying why.
    ctx->file_refused = false;
    if (int error = 0; !make_log_dir(ctx, &error)) {
        if (!ctx->console_options) {
            fini();
            return false;
        }
        refuse_log_file(ctx, ctx->log_dir, error);
    }

    // 4.-5. Running from today, with the early messages first in the queue.
    ctx->date = date_of(read_clock(ctx));
    {
        kts::Scoped_Lock guard(&ctx->queue_event.mutex);
        kts::atomic_store(&ctx->status, Status::RUNNING);
        replay_early_unlocked(ctx);
    }

    // 4. The writer, then the syncer (the writer flushes itself without one: where the system
    // gives one thread more, the writer has it).
    ctx->thread = kts::thread_create(flush, ctx);
    if (ctx->thread) {
        kts::Thread *syncer = kts::thread_create(sync_files, ctx);
        kts::Scoped_Lock guard(&ctx->sync_event.mutex);
        ctx->syncer = syncer;
    }
    if (!ctx->thread) {
        unstart(ctx);
        // Without its writer the log file stays unwritten: with a console the run goes on with
        // every line on the standard error, what was logged so far first; without one logging
        // stays in core's early buffer.
        if (desc.console) {
            for (const core::Log_Message &m : core::set_log_sink(write_to_stderr, nullptr)) write_to_stderr(nullptr, m);
            core::log_warning("The log's writer thread could not start (the system gives no more threads): this "
                              "run's log goes to the standard error only");
        }
        return false;
    }

    // 5. Done.
    core::log_debug("Initialized KLF in %v", core::Duration{core::now_ns() - start});
    return true;
}

bool fini(i64 until_ns) {
    Context *ctx = context();

    // 1. The writer empties the queue, then finishes (a writer left by an earlier bounded fini
    // has been told so already, and may have finished since).
    if (ctx->thread) {
        {
            kts::Scoped_Lock guard(&ctx->queue_event.mutex);
            if (kts::atomic_load(&ctx->status) == Status::RUNNING) kts::atomic_store(&ctx->status, Status::QUITTING);
            kts::cond_wake_all(&ctx->queue_event.cond);
        }
        bool finished = true;
        kts::lock(&ctx->finish_event.mutex);
        while (kts::atomic_load(&ctx->status) != Status::FINISHED) {
            if (until_ns == 0) {
                kts::event_wait(&ctx->finish_event);
                continue;
            }
            const i64 left_ns = until_ns - core::now_ns();
            if (left_ns <= 0) {
                finished = false;
                break;
            }
            (void)kts::cond_wait_ms(&ctx->finish_event.cond, &ctx->finish_event.mutex,
                                    core::u32(std::min<i64>(left_ns / 1000000 + 1, 100)));
        }
        kts::unlock(&ctx->finish_event.mutex);

        // 2. Join it. A logger with a console hands what is logged from now on (the last lines
        // of an exit, the warnings of the mounts that end after it) to the standard error, as
        // nothing would ever write the early buffer again; one without hands logging back to
        // core's early buffer. A writer its drive still holds keeps its file and its queue.
        if (ctx->console_options)
            (void)core::set_log_sink(write_to_stderr, nullptr);
        else
            (void)core::set_log_sink(nullptr, nullptr);
        if (!finished) return false;
        kts::thread_destroy(ctx->thread);
        ctx->thread = nullptr;
        // The writer waited for the syncer's last flush.
        end_syncer(ctx);
    }

    // 3. Whatever was queued too late is dropped.
    {
        kts::Scoped_Lock guard(&ctx->queue_event.mutex);
        ctx->queue.clear();
        ctx->queue.shrink_to_fit();
        kts::atomic_store(&ctx->status, Status::UNSTARTED);
    }

    // 4. The file.
    log_file_close(ctx, &ctx->file);
    return true;
}

}  // namespace klf
