// kui_home_screen_meta_cache: the tags of project files, for the home screen's tag filters.
//
// A tile asks for a file's tags every frame (`get_item`); a path not read yet is queued, and
// `update` reads the header and tags string of one queued file per call, so a long list of
// presets fills in over as many frames as it has files. Once read, a path stays read (with or
// without tags) until `clear_cache`, which the shell calls in every frame the home screen is
// hidden.
//
// The toolkit does not know the project format: the program sets `read_tags`, the procedure that
// reads a project file's tags (without it, no file has tags).
//
// No init or fini beyond setting `file_system` and `read_tags`; `delete_cache` releases the maps.
// Main thread only.
#pragma once

#include "core/core.h"

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kio {
struct Context;
}

namespace kui_home_screen_meta_cache {

using core::u64;

// Reads the tags of the project file at path; false when it cannot be read as a project.
using Read_Tags = bool (*)(kio::Context *fs, std::string_view path, std::vector<std::string> *tags);

struct Cache {
    kio::Context *file_system = nullptr;
    Read_Tags read_tags = nullptr;
    // One entry per path read, whether or not it had tags.
    absl::flat_hash_map<std::string, std::vector<std::string>> entries;
    // Paths asked for and not read yet; a path is never in both maps.
    absl::flat_hash_set<std::string> pending;
    // Counts the changes to `entries` (a file read, the cache emptied). Whoever keeps a result
    // made from the tags compares it; code that writes `entries` itself adds one.
    u64 generation = 0;
};

// The path's tags and true once read; otherwise queues the path (once) and returns false with
// no tags.
[[nodiscard]] bool get_item(Cache *cache, std::string_view path, std::span<const std::string> *tags);
// Reads at most one pending path.
void update(Cache *cache);
// Reads one file's tags into `entries` (no tags when the file cannot be read as a project).
void load_item(Cache *cache, std::string_view path);
// Empties both maps, keeping their storage.
void clear_cache(Cache *cache);
// clear_cache, then frees the storage of both maps.
void delete_cache(Cache *cache);

}  // namespace kui_home_screen_meta_cache
