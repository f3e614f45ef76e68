// kui_home_screen_meta_cache: the tags of project files, for the home screen's tag filters.
//
// A tile asks for a file's tags every frame (`get_item`); a path not read yet is queued, and
// `update` hands queued files to the pool (`pool`), at most `max_reads` at once, and takes in
// the reads that have finished: a file on a share that does not answer holds one worker, never
// the frame. A path is read once at a time: one still being read when the cache is cleared and
// asked for again is not read a second time, its read's answer fills the entry. Without a pool
// `update` reads one queued file itself per call (as it does while the pool has no workers), so
// a long list of presets fills in over as many frames as it has files. Once read, a path stays
// read (with or without tags) until `clear_cache`, which the shell calls in every frame the home
// screen is hidden.
//
// The toolkit does not know the project format: the program sets `read_tags`, the procedure that
// reads a project file's tags (without it, no file has tags). The same read asks for the file's
// times through `read_times` when it is set, so that nothing of a file is asked on the window's
// thread.
//
// No init or fini beyond setting `file_system`, `read_tags` and `pool`; `delete_cache` releases
// the maps and gives up the reads in flight (a read not begun is never made; one under way
// ends on its worker and its answer is dropped). Main thread only; the reads run on the pool
// with their own copy of what they need.
#pragma once

#include "core/core.h"

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include <atomic>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kio {
struct Context;
}
namespace kts {
struct Context;
}

namespace kui_home_screen_meta_cache {

using core::i64;
using core::u64;

// Reads the tags of the project file at path; false when it cannot be read as a project.
using Read_Tags = bool (*)(kio::Context *fs, std::string_view path, std::vector<std::string> *tags);
// Asks for the file's creation and last-write times (ns since 1970 UTC); false when the file
// cannot be asked (it is gone).
using Read_Times = bool (*)(std::string_view path, i64 *creation_time, i64 *modification_time);

// What a read found of the file itself.
struct File_Times {
    bool found = false;  // the file could be asked
    i64 creation_time = 0;
    i64 modification_time = 0;
};

// One file's read on the pool, shared by the cache and the task that makes it.
struct Tag_Read {
    std::string path;
    kio::Context *file_system = nullptr;
    Read_Tags read_tags = nullptr;
    Read_Times read_times = nullptr;
    std::vector<std::string> tags;     // written by the task before `done`
    File_Times times;                  // likewise
    std::atomic<bool> done{false};     // the task has finished (tags are final)
    std::atomic<bool> given_up{false};  // the cache no longer wants it: a read not begun is not made
};

struct Cache {
    kio::Context *file_system = nullptr;
    Read_Tags read_tags = nullptr;
    // Asked in the same read, when set: whether the file is there, and its times.
    Read_Times read_times = nullptr;
    // Where the reads run (queued for its workers alone); null: `update` reads on its own thread.
    kts::Context *pool = nullptr;
    i64 max_reads = 4;
    // One entry per path read, whether or not it had tags.
    absl::flat_hash_map<std::string, std::vector<std::string>> entries;
    // The file times of every path in `entries` (not found without `read_times`).
    absl::flat_hash_map<std::string, File_Times> times;
    // Paths asked for and not read yet; a path is never in two of the three maps.
    absl::flat_hash_set<std::string> pending;
    // Reads handed to the pool and not taken in yet; kept by `clear_cache`.
    absl::flat_hash_map<std::string, std::shared_ptr<Tag_Read>> reading;
    // Counts the changes to `entries` (a file read, the cache emptied). Whoever keeps a result
    // made from the tags compares it; code that writes `entries` itself adds one.
    u64 generation = 0;
};

// The path's tags and true once read; otherwise queues the path (once, and not while it is
// being read) and returns false with no tags.
[[nodiscard]] bool get_item(Cache *cache, std::string_view path, std::span<const std::string> *tags);
// The path's file times and true once read (as get_item, without queueing it).
bool get_times(const Cache *cache, std::string_view path, File_Times *times);
// Whether the path is asked for and not read yet (queued or being read).
bool is_being_read(const Cache *cache, std::string_view path);
// Takes in the finished reads, then starts reads of queued paths up to `max_reads` in flight
// (without a pool: reads at most one queued path here).
void update(Cache *cache);
// Reads one file's tags into `entries` on this thread (no tags when the file cannot be read as a
// project).
void load_item(Cache *cache, std::string_view path);
// Empties the entries and the queue, keeping their storage and the reads in flight.
void clear_cache(Cache *cache);
// clear_cache, gives up the reads in flight, then frees the storage of the maps.
void delete_cache(Cache *cache);

}  // namespace kui_home_screen_meta_cache
