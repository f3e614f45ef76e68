// The home screen's cache of project tags, read on the pool (or one file per frame without one).
#include "kui/home_screen/meta_cache/kui_home_screen_meta_cache.h"

#include "kts/kts.h"

namespace kui_home_screen_meta_cache {

namespace {

// The maps look up by absl's own string view (not std's in this build of the library).
absl::string_view key_of(std::string_view path) { return {path.data(), path.size()}; }

void store(Cache *cache, std::string path, std::vector<std::string> tags, const File_Times &times) {
    cache->times.insert_or_assign(path, times);
    cache->entries.insert_or_assign(std::move(path), std::move(tags));
    ++cache->generation;
}

File_Times read_file_times(Read_Times read_times, std::string_view path) {
    File_Times times;
    if (read_times) times.found = read_times(path, &times.creation_time, &times.modification_time);
    return times;
}

// A task on the pool: the file's tags, unless the cache gave the read up before it began.
void read_on_pool(void *data, i64) {
    Tag_Read &read = **static_cast<std::shared_ptr<Tag_Read> *>(data);
    std::vector<std::string> tags;
    const bool wanted = !read.given_up.load(std::memory_order_acquire);
    if (wanted && read.read_tags && !read.read_tags(read.file_system, read.path, &tags)) tags.clear();
    if (wanted) read.times = read_file_times(read.read_times, read.path);
    read.tags = std::move(tags);
    read.done.store(true, std::memory_order_release);
}

void free_read(void *data) { delete static_cast<std::shared_ptr<Tag_Read> *>(data); }

}  // namespace

bool get_item(Cache *cache, std::string_view path, std::span<const std::string> *tags) {
    const absl::string_view key = key_of(path);
    auto it = cache->entries.find(key);
    if (it != cache->entries.end()) {
        *tags = it->second;
        return true;
    }
    *tags = {};
    if (!cache->pending.contains(key) && !cache->reading.contains(key)) cache->pending.emplace(path);
    return false;
}

bool get_times(const Cache *cache, std::string_view path, File_Times *times) {
    auto it = cache->times.find(key_of(path));
    *times = it != cache->times.end() ? it->second : File_Times{};
    return it != cache->times.end();
}

bool is_being_read(const Cache *cache, std::string_view path) {
    const absl::string_view key = key_of(path);
    return cache->pending.contains(key) || cache->reading.contains(key);
}

void update(Cache *cache) {
    // 1. Without a pool (or one without workers, where a queued read would wait for a waiter
    // that never comes): the first pending path in the set's storage order, read here.
    if (!cache->pool || (cache->reading.empty() && kts::worker_count(cache->pool) == 0)) {
        auto it = cache->pending.begin();
        if (it == cache->pending.end()) return;
        std::string path = *it;
        cache->pending.erase(it);
        load_item(cache, path);
        return;
    }
    // 2. The reads that have finished become entries.
    for (auto it = cache->reading.begin(); it != cache->reading.end();) {
        Tag_Read &read = *it->second;
        if (!read.done.load(std::memory_order_acquire)) {
            ++it;
            continue;
        }
        store(cache, it->first, std::move(read.tags), read.times);
        cache->reading.erase(it++);
    }
    // 3. Queued paths go to the pool's workers while there is room: a read's length is the
    // share's to decide, so no thread that waits for something else takes it on.
    while (i64(cache->reading.size()) < cache->max_reads && !cache->pending.empty()) {
        auto it = cache->pending.begin();
        auto read = std::make_shared<Tag_Read>();
        read->path = *it;
        read->file_system = cache->file_system;
        read->read_tags = cache->file_system ? cache->read_tags : nullptr;
        read->read_times = cache->read_times;
        cache->pending.erase(it);
        cache->reading.emplace(read->path, read);
        kts::queue_for_workers(cache->pool, read_on_pool, new std::shared_ptr<Tag_Read>(std::move(read)), free_read);
    }
}

void load_item(Cache *cache, std::string_view path) {
    std::vector<std::string> tags;
    // A file that is not a readable project simply has no tags; it is stored all the same so
    // it is not read again while the home screen stays shown.
    if (!cache->file_system || !cache->read_tags || !cache->read_tags(cache->file_system, path, &tags)) tags.clear();
    store(cache, std::string(path), std::move(tags), read_file_times(cache->read_times, path));
}

void clear_cache(Cache *cache) {
    cache->entries.clear();
    cache->times.clear();
    cache->pending.clear();
    ++cache->generation;
}

void delete_cache(Cache *cache) {
    clear_cache(cache);
    for (auto &[path, read] : cache->reading) read->given_up.store(true, std::memory_order_release);
    absl::flat_hash_map<std::string, std::vector<std::string>>().swap(cache->entries);
    absl::flat_hash_map<std::string, File_Times>().swap(cache->times);
    absl::flat_hash_set<std::string>().swap(cache->pending);
    absl::flat_hash_map<std::string, std::shared_ptr<Tag_Read>>().swap(cache->reading);
}

}  // namespace kui_home_screen_meta_cache
