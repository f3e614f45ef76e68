// The sharing of a writable zip archive with other mounts and programs: the working copies,
// the archive's lock, and the end's commit.
//
// Sharing: a writable mount made from a file reads the archive in place; its first change starts
// a working copy of its own, so several mounts, in this program or in others (jobs that share a
// home folder), may have one archive open at once; a mount that changes nothing writes nothing
// and takes no lock. Of a native archive the working copy holds only the mount's own entries
// (the others are still read from the archive in place, and a removal only leaves the index);
// of an archive on another mount it is a whole copy. When a mount that changed the archive ends,
// its changes are merged into the archive as it is then, under a lock beside the archive (waited
// for a bounded time, and no longer than a stop request): the archive is read again and written
// anew by a replacing write, once, with one record of each name (this mount's own entries over
// the others, the names it removed left out, an entry its owner asked to be merged, such as an
// index of the others, merged with the other's). A whole working copy whose archive is, under
// the lock, still the file it was made of is renamed over it instead, its directory written with
// one record of each name. An archive whose bytes are no archive is set aside under a name that
// says so; one that cannot be read, or whose lock another program holds too long, is not written,
// and the log says so.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <optional>
#include <utility>

#include "core/format.h"
#include "core/log.h"
#include "kio/zip_internal.h"

namespace kio {

namespace {

constexpr i64 NS_PER_SECOND = 1000000000;

// Numbers the working copies of archives on mounts other than the native one.
std::atomic<u64> g_working_copy_number{0};

// Opens the archive at its path as it is now, for reading, and checks it as mounting does. With
// no file there *current is null and the result is success; a file that cannot be opened gives
// Open_Failed (*error says why); otherwise *current is open, whatever the check found.
Zip_Status open_current_unlocked(Zip_Archive *archive, Stream **current, int *error) {
    *current = nullptr;
    *error = 0;
    Ent_Kind kind = Ent_Kind::FILE;
    if (!stream_open_file(archive->ctx, archive->archive_path, Stream_Flag::READ | Stream_Flag::CACHED,
                          Cache_Policy{}, current, error)) {
        *current = nullptr;
        return query(archive->ctx, archive->archive_path, &kind) ? zip_fail(Zip_Error::Open_Failed) : Zip_Status{};
    }
    Zip_Archive check;
    check.ctx = archive->ctx;
    check.stream = *current;
    check.tree = path_tree_init();
    Zip_Status status;
    try {
        status = check.tree.root ? zip_read_index_unlocked(&check) : zip_fail(Zip_Error::Out_Of_Memory);
    } catch (const std::exception &) {
        status = zip_fail(Zip_Error::Out_Of_Memory);
    }
    zip_forget_index_unlocked(&check);
    return status;
}

// Takes the archive's lock, the lock file "<archive>.lock" beside a native archive (an archive on
// another mount is this process's alone, and its mount's lock is enough). Anything but success
// is said in the log; where the file system has no locks the commit goes on without one.
bool lock_archive_unlocked(Zip_Archive *archive, i64 wait_ns, int *handle) {
    *handle = -1;
    if (archive->native_archive.empty()) return true;
    const std::string lock_path = archive->native_archive + ".lock";
    bool (*const stop_requested)() = archive->ctx->stop_check.load();
    int error = 0;
    // Another run's end holds it for moments; a longer wait is said while it lasts.
    const i64 first_wait = std::min(wait_ns, ZIP_COMMIT_LOCK_NOTICE_NS);
    File_Lock_Result result = sys_lock_file(lock_path, first_wait, stop_requested, handle, &error);
    if (result == File_Lock_Result::Busy && wait_ns > first_wait) {
        core::log_warning("Another program holds '%s'; waiting up to %d seconds to write this run's changes to '%s'",
                          lock_path, wait_ns / NS_PER_SECOND, archive->archive_path);
        result = sys_lock_file(lock_path, wait_ns - first_wait, stop_requested, handle, &error);
    }
    switch (result) {
        case File_Lock_Result::Locked:
            return true;
        case File_Lock_Result::Unsupported:
            core::log_warning("'%s' cannot be locked on its file system: entries another program adds to '%s' at "
                              "the same moment may be lost",
                              lock_path, archive->archive_path);
            return true;
        case File_Lock_Result::Busy:
            core::log_warning("Another program held '%s' for %d seconds; this run's changes to '%s' are not written",
                              lock_path, wait_ns / NS_PER_SECOND, archive->archive_path);
            return false;
        case File_Lock_Result::Stopped:
            core::log_warning("The program is ending while another program holds '%s'; this run's changes to '%s' "
                              "are not written",
                              lock_path, archive->archive_path);
            return false;
        case File_Lock_Result::Failed:
            break;
    }
    core::log_warning("Could not lock '%s' (%s); this run's changes to '%s' are not written", lock_path,
                      error_text(error), archive->archive_path);
    return false;
}

// The name of the merged archive's record: its cleaned name, with "/" for a folder.
std::string record_key(const Zip_Central_Record &record) { return record.is_dir ? record.name + "/" : record.name; }

// Writes the merge of the working copy into `current` (null: no archive; it may be the working
// copy itself) into `out`.
Zip_Error write_merge_unlocked(Zip_Archive *archive, Stream *current, Stream *out) {
    Stream *working = archive->stream;
    Zip_Directory our_read, their_read;
    if (Zip_Error e = zip_read_directory(working, &our_read); e != Zip_Error::None) return e;
    if (current)
        if (Zip_Error e = zip_read_directory(current, &their_read); e != Zip_Error::None) return e;
    std::vector<Zip_Central_Record> &ours = our_read.records, &theirs = their_read.records;
    const Zip_End_Record &our_end = our_read.end, &their_end = their_read.end;
    // Of several records of one name the last is the one read, and the only one written.
    const auto last_of = [](const std::vector<Zip_Central_Record> &records) {
        std::map<std::string, usize> last;
        for (usize i = 0; i < records.size(); ++i) last[record_key(records[i])] = i;
        return last;
    };
    const std::map<std::string, usize> our_last = last_of(ours), their_last = last_of(theirs);

    // This mount's own entries; then every other entry of the archive that can stand beside them
    // (a file of another program where this mount made a folder of that name cannot).
    Zip_Archive merged;
    merged.tree = path_tree_init();
    if (!merged.tree.root) return Zip_Error::Out_Of_Memory;
    std::vector<Zip_Kept_Record> kept, own;
    Zip_Error error = Zip_Error::None;
    const auto take = [&](Stream *source, Zip_Central_Record &record, std::vector<Zip_Kept_Record> *into) {
        if (!zip_fits_tree_unlocked(&merged, record.name, record.is_dir)) return;
        if (!zip_is_root(record.name) && !path_tree_add(&merged.tree, record.name, record.is_dir))
            error = Zip_Error::Out_Of_Memory;
        into->push_back({source, &record});
    };
    for (usize i = 0; i < ours.size(); ++i) {
        const std::string key = record_key(ours[i]);
        if (archive->changed.contains(key) && our_last.at(key) == i) take(working, ours[i], &own);
    }
    for (usize i = 0; i < theirs.size(); ++i) {
        const std::string key = record_key(theirs[i]);
        if (!archive->changed.contains(key) && !archive->removed.contains(key) && their_last.at(key) == i)
            take(current, theirs[i], &kept);
    }
    path_tree_fini(&merged.tree);
    if (error != Zip_Error::None) return error;
    kept.insert(kept.end(), own.begin(), own.end());
    return current ? zip_write_archive(out, kept, their_end, current) : zip_write_archive(out, kept, our_end, working);
}

// The whole content of an entry of the archive; false when it cannot be read.
bool read_entry_bytes(Zip_Archive *archive, const std::string &name, std::string *bytes) {
    Stream *temp = nullptr;
    if (!stream_temp(archive->ctx, &temp)) return false;
    i64 mtime = 0;
    std::vector<u8> content;
    const bool read =
        zip_read_unlocked(archive, name, temp, &mtime) == Zip_Error::None && stream_read_all(temp, &content);
    stream_close(temp);
    if (read) bytes->assign(content.begin(), content.end());
    return read;
}

// Of every entry with a merge rule that this mount wrote and the archive `current` holds too, the
// merge of both versions is appended to the working copy as this mount's newest version of it.
// An entry that cannot be read or merged keeps this mount's version.
void merge_entries_unlocked(Zip_Archive *archive, Stream *current) {
    if (archive->merge_rules.empty()) return;
    Zip_Archive theirs;
    theirs.ctx = archive->ctx;
    theirs.stream = current;
    theirs.tree = path_tree_init();
    try {
        if (!theirs.tree.root || !zip_read_index_unlocked(&theirs).ok()) {
            zip_forget_index_unlocked(&theirs);
            return;
        }
        // The file entries the merged archive holds: this mount's own, and the others it keeps.
        std::set<std::string> present;
        for (const std::string &name : archive->names)
            if (!name.empty() && archive->changed.contains(name)) present.insert(name);
        for (const std::string &name : theirs.names)
            if (!name.empty() && !archive->changed.contains(name) && !archive->removed.contains(name))
                present.insert(name);
        for (const Zip_Merge_Rule &rule : archive->merge_rules) {
            std::string ours, other, merged;
            if (!archive->changed.contains(rule.name) || !theirs.files.contains(rule.name) ||
                !read_entry_bytes(archive, rule.name, &ours) || !read_entry_bytes(&theirs, rule.name, &other) ||
                !rule.merge(Zip_Merge_Input{ours, other, &archive->changed, &present}, &merged))
                continue;
            Stream *temp = nullptr;
            if (!stream_temp(archive->ctx, &temp)) continue;
            const std::span<const u8> bytes(reinterpret_cast<const u8 *>(merged.data()), merged.size());
            Zip_Error error = stream_write_all(temp, bytes) ? Zip_Error::None : Zip_Error::Write_Failed;
            if (error == Zip_Error::None)
                error = zip_append_entry(archive, rule.name, temp, core::wall_clock_ns());
            stream_close(temp);
            if (error != Zip_Error::None)
                core::log_warning("Could not merge the entry '%v' of '%s' with another run's (%v); this run's stays",
                                  rule.name, archive->archive_path, zip_error_message(error));
        }
    } catch (const std::exception &) {
        // Out of memory: this mount's versions stay.
    }
    zip_forget_index_unlocked(&theirs);
}

// The end of a mount whose native archive is, under its lock, still the one its working copy was
// made from: the merge is the working copy with one record of each name, so the working copy's
// directory is written so, and the working copy renamed over the archive. What it holds of the
// entries it replaced stays in it, named by no record, while that is at most an eighth of it;
// beyond that (and where the archive changed) nullopt: the merge is written anew, without it.
std::optional<Zip_Commit> commit_working_copy_unlocked(Zip_Archive *archive) {
    File_Identity now{};
    if (archive->original || archive->native_archive.empty() || archive->base == File_Identity{} ||
        !sys_file_identity(archive->native_archive, &now) || now != archive->base)
        return std::nullopt;

    // The last record of each name, in the order written, and the bytes they name.
    Stream *working = archive->stream;
    Zip_Directory read;
    if (zip_read_directory(working, &read) != Zip_Error::None || read.end_of_records > read.end.offset)
        return std::nullopt;
    const std::vector<Zip_Central_Record> &records = read.records;
    const Zip_End_Record &end = read.end;
    std::map<std::string, usize> last;
    for (usize i = 0; i < records.size(); ++i) last[record_key(records[i])] = i;
    std::vector<u8> directory;
    u64 named = 0;
    for (usize i = 0; i < records.size(); ++i) {
        if (last.at(record_key(records[i])) != i) continue;
        u8 bytes[ZIP_LOCAL_HEADER_SIZE];
        if (!zip_read_fully(working, records[i].header.local_header_offset, bytes, sizeof bytes)) return std::nullopt;
        const Zip_Local_Header local = zip_decode_local_header(bytes);
        named += ZIP_LOCAL_HEADER_SIZE + local.name_length + local.extra_length + records[i].header.compressed_size;
        directory.insert(directory.end(), records[i].bytes.begin(), records[i].bytes.end());
    }
    const u64 new_size = u64(end.directory_offset) + directory.size() + ZIP_END_RECORD_SIZE + end.comment_length;
    if (named > end.directory_offset || (end.directory_offset - named) * 8 > new_size) return std::nullopt;

    // The directory and the end record where the old ones were, then every byte on the medium.
    std::vector<u8> comment(end.comment_length);
    Zip_End_Record new_end = end;
    new_end.disk_entries = new_end.total_entries = u16(last.size());
    new_end.directory_size = u32(directory.size());
    u8 end_bytes[ZIP_END_RECORD_SIZE];
    zip_encode_end_record(new_end, end_bytes);
    const u64 at = u64(end.directory_offset) + directory.size();
    const bool written = zip_read_fully(working, end.offset + ZIP_END_RECORD_SIZE, comment.data(), comment.size()) &&
                         zip_write_fully(working, end.directory_offset, directory.data(), directory.size()) &&
                         zip_write_fully(working, at, end_bytes, sizeof end_bytes) &&
                         zip_write_fully(working, at + ZIP_END_RECORD_SIZE, comment.data(), comment.size()) &&
                         (new_size == read.size || stream_truncate(working, new_size));
    if (!written) {
        core::log_warning("Could not write the changes of this run into '%s' (%s); it is left as it was",
                          archive->archive_path, error_text(stream_error(working)));
        return Zip_Commit::Failed;
    }

    // The working copy is the temporary file of a replacing write of the archive: committed as
    // one, it takes the archive's place. Its name and hold go with it, so nothing is left to
    // remove after, whichever way the commit ends.
    archive->working.stream = std::exchange(archive->stream, nullptr);
    archive->pending_path.clear();
    if (!commit_replacement(&archive->working)) {
        core::log_warning("Could not write the changes of this run into '%s' (%s); it is left as it was",
                          archive->archive_path, error_text(archive->working.error));
        return Zip_Commit::Failed;
    }
    return Zip_Commit::Written;
}

Zip_Commit merge_into_archive_unlocked(Zip_Archive *archive) {
    Context *ctx = archive->ctx;
    Stream *current = nullptr;
    int error = 0;
    const Zip_Status status = open_current_unlocked(archive, &current, &error);
    if (!current && !status.ok()) {
        core::log_warning("Could not read '%s' (%s); this run's changes to it are not written", archive->archive_path,
                          error_text(error));
        return Zip_Commit::Kept_Out;
    }
    // Of an archive damaged since the mount began, the working copy keeps what it held then (the
    // archive as the mount read it, where the working copy holds only this mount's entries).
    Stream *base = current;
    if (current && !status.ok()) {
        stream_close(current);
        current = nullptr;
        base = archive->original ? archive->original : archive->stream;
        if (zip_error_is_damage(status.error)) {
            if (!zip_set_aside_damaged(ctx, archive->archive_path, status)) return Zip_Commit::Failed;
        } else {
            core::log_warning("Could not read '%s' (%v); this run's changes to it are not written",
                              archive->archive_path, status);
            return Zip_Commit::Kept_Out;
        }
    }

    if (current) merge_entries_unlocked(archive, current);

    // A native archive is written anew beside itself and renamed over it. Elsewhere the archive
    // is written in place, so the merge goes to a temporary file first.
    const bool native = !archive->native_archive.empty();
    Replacement replacement;
    Stream *merged = nullptr;
    bool opened = native ? begin_replacement(ctx, archive->archive_path, Cache_Policy{}, &replacement)
                         : stream_temp(ctx, &merged);
    if (native && opened) merged = replacement.stream;
    Zip_Error written = opened ? write_merge_unlocked(archive, base, merged) : Zip_Error::Open_Failed;
    stream_close(current);
    bool committed = false;
    if (native) {
        if (written == Zip_Error::None) {
            committed = commit_replacement(&replacement);
            error = replacement.error;
        } else if (opened) {
            abandon_replacement(&replacement);
        }
    } else if (written == Zip_Error::None) {
        u64 size = 0;
        if (stream_size(merged, &size) && begin_replacement(ctx, archive->archive_path, Cache_Policy{}, &replacement)) {
            stream_set_position(merged, 0);
            stream_set_position(replacement.stream, 0);
            if (stream_copy(replacement.stream, merged, size))
                committed = commit_replacement(&replacement);
            else
                abandon_replacement(&replacement);
            error = replacement.error;
        }
    }
    if (!native) stream_close(merged);
    if (committed) return Zip_Commit::Written;
    if (written != Zip_Error::None)
        core::log_warning("Could not write the changes of this run into '%s' (%s); it is left as it was",
                          archive->archive_path, zip_error_message(written));
    else
        core::log_warning("Could not write the changes of this run into '%s' (%s); it is left as it was",
                          archive->archive_path, error_text(error));
    return Zip_Commit::Failed;
}

}  // namespace

// --- the working copy ---

bool zip_names_native_file(Context *ctx, std::string_view path) {
    Mount *mount = nullptr;
    std::string inner;
    if (!find_mount_for_path(ctx, path, &mount, &inner)) return false;
    return mount_operations(mount) == &mount_sys_operations || mount_operations(mount) == &mount_path_operations;
}

bool zip_open_own_temp(Context *ctx, std::string_view archive_path, Replacement *replacement) {
    if (!begin_replacement(ctx, archive_path, Cache_Policy{}, replacement)) return false;
    if (replacement->temp.empty()) {
        // A device or a pipe in the archive's place: no archive to copy.
        abandon_replacement(replacement);
        return false;
    }
    return true;
}

bool zip_open_working_copy(Zip_Archive *archive, std::string_view archive_path, Stream **stream) {
    Context *ctx = archive->ctx;
    *stream = nullptr;
    if (zip_names_native_file(ctx, archive_path)) {
        if (!zip_open_own_temp(ctx, archive_path, &archive->working)) return false;
        archive->native_archive = archive->working.target;
        archive->pending_path = archive->working.temp;
        *stream = std::exchange(archive->working.stream, nullptr);
        return true;
    }
    archive->pending_path = core::format("%s.pending-%d", archive_path, g_working_copy_number.fetch_add(1));
    if (stream_open_file(ctx, archive->pending_path,
                         Stream_Flag::READ | Stream_Flag::WRITE | Stream_Flag::CREATE | Stream_Flag::CACHED,
                         Cache_Policy{}, stream))
        return true;
    *stream = nullptr;
    archive->pending_path.clear();
    return false;
}

Zip_Error zip_make_working_copy(Zip_Archive *archive) {
    if (!archive->copy_pending) return Zip_Error::None;
    Stream *working = nullptr;
    if (!zip_open_working_copy(archive, archive->archive_path, &working)) return Zip_Error::Copy_Failed;
    Stream *source = archive->stream;
    // Of a native archive the working copy starts empty, for this mount's own entries, and the
    // archive stays open in place for the others: nothing of it is copied before the end.
    if (!archive->native_archive.empty()) {
        u8 bytes[ZIP_END_RECORD_SIZE];
        zip_encode_end_record(Zip_End_Record{}, bytes);
        if (!zip_write_fully(working, 0, bytes, sizeof bytes) || !stream_flush(working)) {
            stream_cleanup(working, false);
            zip_discard_working_copy_unlocked(archive);
            return Zip_Error::Copy_Failed;
        }
        // Readers look up the entries' streams under the lock.
        kts::Scoped_Lock guard(&archive->lock);
        for (auto &[name, entry] : archive->files) entry.original = true;
        archive->original = source;
        archive->stream = working;
        archive->copy_pending = false;
        return Zip_Error::None;
    }
    u64 size = 0;
    stream_set_position(source, 0);
    stream_set_position(working, 0);
    if (!stream_size(source, &size) || !stream_copy(working, source, size) || !stream_flush(working)) {
        stream_cleanup(working, false);
        zip_discard_working_copy_unlocked(archive);
        return Zip_Error::Copy_Failed;
    }
    {
        kts::Scoped_Lock guard(&archive->lock);
        archive->stream = working;
        archive->copy_pending = false;
    }
    stream_close(source);
    return Zip_Error::None;
}

void zip_discard_working_copy_unlocked(Zip_Archive *archive) {
    if (!archive->pending_path.empty()) (void)remove(archive->ctx, archive->pending_path);
    abandon_replacement(&archive->working);
    archive->working = Replacement{};
    archive->pending_path.clear();
}

// --- the end ---

bool zip_set_aside_damaged(Context *ctx, std::string_view archive_path, const Zip_Status &why) {
    using namespace std::chrono;
    const auto now = floor<seconds>(system_clock::now());
    const auto day = floor<days>(now);
    const year_month_day date{day};
    const hh_mm_ss time{now - day};
    const std::string stamped = core::format("%s.damaged-%04d%02d%02d-%02d%02d%02d", archive_path, int(date.year()),
                                             unsigned(date.month()), unsigned(date.day()), time.hours().count(),
                                             time.minutes().count(), time.seconds().count());
    std::string aside = stamped;
    Ent_Kind kind = Ent_Kind::FILE;
    // One set aside earlier in the same second stays too.
    for (int n = 2; query(ctx, aside, &kind) && n < 100; ++n) aside = core::format("%s-%d", stamped, n);
    if (!rename(ctx, archive_path, aside)) {
        core::log_warning("'%s' is not a readable archive (%v) and could not be set aside; it is left as it is",
                          archive_path, why);
        return false;
    }
    core::log_warning("'%s' is not a readable archive (%v); it was set aside as '%s' and a new one is started",
                      archive_path, why, aside);
    return true;
}

void zip_set_aside_if_damaged_unlocked(Zip_Archive *archive) {
    int lock = -1;
    if (!lock_archive_unlocked(archive, ZIP_COMMIT_LOCK_WAIT_NS, &lock)) return;
    Stream *current = nullptr;
    int error = 0;
    const Zip_Status status = open_current_unlocked(archive, &current, &error);
    stream_close(current);
    if (current && zip_error_is_damage(status.error))
        (void)zip_set_aside_damaged(archive->ctx, archive->archive_path, status);
    sys_release_owner(&lock);
}

Zip_Commit zip_commit_unlocked(Zip_Archive *archive) {
    if (archive->archive_path.empty() || !archive->stream) return Zip_Commit::Unchanged;
    if (archive->copy_pending || (archive->changed.empty() && archive->removed.empty() && !archive->started_new))
        return Zip_Commit::Unchanged;
    if (archive->damaged) {
        core::log_warning("Could not write '%s' completely; '%s' is left as it was", archive->pending_path,
                          archive->archive_path);
        return Zip_Commit::Failed;
    }
    if (archive->kept_out) {
        core::log_warning("'%s' could not be read when this run began; its changes to it are not written",
                          archive->archive_path);
        return Zip_Commit::Kept_Out;
    }
    int lock = -1;
    if (!lock_archive_unlocked(archive, archive->lock_wait_ns, &lock)) return Zip_Commit::Kept_Out;
    const std::optional<Zip_Commit> whole = commit_working_copy_unlocked(archive);
    const Zip_Commit result = whole ? *whole : merge_into_archive_unlocked(archive);
    sys_release_owner(&lock);
    return result;
}

}  // namespace kio
