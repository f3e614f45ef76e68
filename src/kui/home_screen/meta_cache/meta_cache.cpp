// The home screen's cache of project tags, filled one file per frame.
#include "kui/home_screen/meta_cache/kui_home_screen_meta_cache.h"

namespace kui_home_screen_meta_cache {

bool get_item(Cache *cache, std::string_view path, std::span<const std::string> *tags) {
    // The maps look up by absl's own string view (not std's in this build of the library).
    const absl::string_view key(path.data(), path.size());
    auto it = cache->entries.find(key);
    if (it != cache->entries.end()) {
        *tags = it->second;
        return true;
    }
    *tags = {};
    if (!cache->pending.contains(key)) cache->pending.emplace(path);
    return false;
}

void update(Cache *cache) {
    // 1. The first pending path in the set's storage order.
    auto it = cache->pending.begin();
    if (it == cache->pending.end()) return;
    // 2.-3. Read it, then drop it from the queue.
    std::string path = *it;
    cache->pending.erase(it);
    load_item(cache, path);
}

void load_item(Cache *cache, std::string_view path) {
    std::vector<std::string> tags;
    // A file that is not a readable project simply has no tags; it is stored all the same so
    // it is not read again while the home screen stays shown.
    if (!cache->file_system || !cache->read_tags || !cache->read_tags(cache->file_system, path, &tags)) tags.clear();
    cache->entries.insert_or_assign(std::string(path), std::move(tags));
    ++cache->generation;
}

void clear_cache(Cache *cache) {
    cache->entries.clear();
    cache->pending.clear();
    ++cache->generation;
}

void delete_cache(Cache *cache) {
    clear_cache(cache);
    absl::flat_hash_map<std::string, std::vector<std::string>>().swap(cache->entries);
    absl::flat_hash_set<std::string>().swap(cache->pending);
}

}  // namespace kui_home_screen_meta_cache
