// The network mount: web resources as read-only files, answered from a response cache kept in
// the zip archive "home://net-cache.zip" (one entry per URL, and the index ".metadata").
#include "core/format.h"
#include "core/log.h"
#include "kio/kio_internal.h"
#include "kio/net_internal.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>

namespace kio {

namespace {

constexpr u32 METADATA_VERSION = 1;
constexpr usize METADATA_HEADER = 8;
constexpr usize METADATA_RECORD = 32;
constexpr std::string_view METADATA_PATH = ".metadata";
// Each record names a body the archive holds, and an archive holds at most 65,535 entries: an
// index of more records, or of more bytes than those take, is damaged and is not read.
constexpr u64 METADATA_MAX_RECORDS = ZIP_U16_MAX;
constexpr u64 METADATA_MAX_SIZE = METADATA_HEADER + METADATA_RECORD * METADATA_MAX_RECORDS;

i64 now_seconds() { return core::wall_clock_ns() / 1'000'000'000; }

Net_Fs *net_of(const Mount *mount) { return static_cast<Net_Fs *>(mount_instance(mount)); }
Net_File *file_of(File *file) { return reinterpret_cast<Net_File *>(file); }

void put_u32(std::string &out, u32 v) {
    for (int i = 0; i < 4; ++i) out.push_back(char((v >> (8 * i)) & 0xFF));
}
void put_u64(std::string &out, u64 v) {
    for (int i = 0; i < 8; ++i) out.push_back(char((v >> (8 * i)) & 0xFF));
}
u64 get_le(std::string_view bytes, usize at, int size) {
    u64 v = 0;
    for (int i = 0; i < size; ++i) v |= u64(u8(bytes[at + usize(i)])) << (8 * i);
    return v;
}

bool parse_i64(std::string_view text, i64 *out) {
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *out);
    return ec == std::errc() && end == text.data() + text.size() && !text.empty();
}

std::string_view trim(std::string_view s) {
    const char *space = " \t\r\n\f\v";
    usize b = s.find_first_not_of(space);
    if (b == std::string_view::npos) return {};
    usize e = s.find_last_not_of(space);
    return s.substr(b, e - b + 1);
}

std::string_view header_of(const http::Event_Response &response, const char *name) {
    auto it = response.headers.find(name);
    return it == response.headers.end() ? std::string_view{} : std::string_view(it->second);
}

bool open_entry(Net_Fs *fs, const Net_Key &key, Stream_Flag flags, Stream **stream) {
    return fs->cache && stream_open_file_on(mount_context(fs->cache), fs->cache, net_key_name(key),
                                            flags | Stream_Flag::CACHED, Cache_Policy{}, stream);
}

// True when the stored body of the file's key was fetched for the file's own path.
bool stored_for(Net_Fs *fs, const Net_File *file) {
    if (!fs->cache) return false;
    Stream *stream = nullptr;
    if (!stream_open_file_on(mount_context(fs->cache), fs->cache, net_url_entry_name(file->key), Stream_Flag::READ,
                             Cache_Policy{}, &stream))
        return false;
    std::vector<u8> bytes;
    const bool read = stream_read_all(stream, &bytes);
    stream_close(stream);
    return read && std::string_view(reinterpret_cast<const char *>(bytes.data()), bytes.size()) == file->url;
}

// Writes an entry of the cache whole; it is appended to the archive when its stream closes.
bool write_entry(Net_Fs *fs, const std::string &name, std::string_view bytes) {
    Stream *stream = nullptr;
    if (!stream_open_file_on(mount_context(fs->cache), fs->cache, name,
                             Stream_Flag::WRITE | Stream_Flag::CREATE | Stream_Flag::DELETE_ON_FAILURE,
                             Cache_Policy{}, &stream))
        return false;
    const bool ok =
        stream_write_all(stream, std::span<const u8>(reinterpret_cast<const u8 *>(bytes.data()), bytes.size())) &&
        stream_flush(stream);
    const bool appended = stream_close(stream);
    return ok && appended;
}

// True when the archive holds the entry, with these bytes.
bool entry_holds(Net_Fs *fs, const std::string &name, std::string_view bytes) {
    Stream *stream = nullptr;
    if (!stream_open_file_on(mount_context(fs->cache), fs->cache, name, Stream_Flag::READ, Cache_Policy{}, &stream))
        return false;
    std::vector<u8> stored;
    const bool read = stream_read_all(stream, &stored);
    stream_close(stream);
    return read && std::string_view(reinterpret_cast<const char *>(stored.data()), stored.size()) == bytes;
}

void cache_update(Net_Fs *fs, const Net_Key &key, const Net_Cache_Entry &entry) {
    kts::Scoped_Lock guard(&fs->metadata_lock);
    fs->metadata[key] = entry;
    fs->metadata_changed = true;
}

http::Future *start_get(Net_Fs *fs, const std::string &url, http::String_Map headers = {}) {
    http::Request request;
    request.url = url;
    request.headers = std::move(headers);
    return http::request(&fs->http, request);
}

// Reads the index from the archive; a missing, foreign or short index leaves the map as it is.
void cache_read(Net_Fs *fs) {
    if (!fs->cache) return;
    Stream *stream = nullptr;
    if (!stream_open_file_on(mount_context(fs->cache), fs->cache, METADATA_PATH,
                             Stream_Flag::READ | Stream_Flag::CACHED, Cache_Policy{}, &stream))
        return;
    u64 size = 0;
    if (stream_size(stream, &size) && size > METADATA_MAX_SIZE) {
        stream_close(stream);
        core::log_warning("The network cache index holds %d bytes, more than the %d that its most records take; it is "
                          "damaged and starts empty", size, METADATA_MAX_SIZE);
        return;
    }
    std::vector<u8> bytes;
    const bool read = stream_read_all(stream, &bytes);
    stream_close(stream);
    if (!read) return;
    std::map<Net_Key, Net_Cache_Entry> loaded;
    if (!net_metadata_decode(std::string_view(reinterpret_cast<const char *>(bytes.data()), bytes.size()), &loaded))
        return;
    kts::Scoped_Lock guard(&fs->metadata_lock);
    fs->metadata = std::move(loaded);
}

// Writes the index back when a record changed; a failed write leaves no half-written index behind.
void cache_write(Net_Fs *fs) {
    if (!fs->cache) return;
    {
        kts::Scoped_Lock guard(&fs->metadata_lock);
        if (!fs->metadata_changed) return;
    }
    Stream *stream = nullptr;
    if (!stream_open_file_on(mount_context(fs->cache), fs->cache, METADATA_PATH,
                             Stream_Flag::WRITE | Stream_Flag::CREATE | Stream_Flag::DELETE_ON_FAILURE |
                                 Stream_Flag::CACHED,
                             Cache_Policy{}, &stream)) {
        core::log_warning("Cannot write the network cache index");
        return;
    }
    // A record names a body the archive holds: one whose body went (a removal, an older run's
    // loss) is not written back.
    std::string bytes;
    {
        kts::Scoped_Lock guard(&fs->metadata_lock);
        std::erase_if(fs->metadata, [&](const auto &record) {
            Ent_Kind kind = Ent_Kind::FILE;
            return !query_on(fs->cache, net_key_name(record.first), &kind) || kind != Ent_Kind::FILE;
        });
        bytes = net_metadata_encode(fs->metadata);
    }
    const bool written =
        stream_write_all(stream, std::span<const u8>(reinterpret_cast<const u8 *>(bytes.data()), bytes.size())) &&
        stream_flush(stream);
    // The index is appended to the archive as its stream closes, which may fail still.
    const bool appended = stream_close(stream);
    if (!written || !appended) core::log_warning("Cannot write the network cache index");
}

// Stores a fetched body: the body under the key and the path it was fetched for beside it, each
// closed (so appended to the archive) at once, then read back; only then does the key's record
// name them. While they are written the key has no record, and a store that fails leaves it
// none: no record names a body that is missing, or one of another path. The record is renewed
// as the body is stored, so the index written at the end names what the archive holds.
bool store_body(Net_Fs *fs, const Net_File *file, std::string_view body, const Net_Cache_Entry &policy) {
    const std::string name = net_key_name(file->key);
    {
        kts::Scoped_Lock guard(&fs->metadata_lock);
        if (fs->metadata.erase(file->key) != 0) fs->metadata_changed = true;
    }
    const bool stored = write_entry(fs, name, body) &&
                        (!fs->after_body_written || fs->after_body_written(fs, file->key)) &&
                        write_entry(fs, net_url_entry_name(file->key), file->url) && entry_holds(fs, name, body) &&
                        entry_holds(fs, net_url_entry_name(file->key), file->url);
    if (stored)
        cache_update(fs, file->key, policy);
    else
        core::log_warning("Could not keep %s in the network cache; it is fetched again next time", file->url);
    return stored;
}

// The stream error of a plain GET that gave no body: the transfer's failure, or the status of an
// answer other than 200.
int fetch_error(http::Future *request) {
    kts::Scoped_Lock guard(&request->lock);
    if (const auto *response = std::get_if<http::Event_Response>(&request->response))
        return response->code == 200 ? 0 : ERROR_NET_STATUS + int(std::clamp<i64>(response->code, 0, 0xFFFF));
    if (const auto *error = std::get_if<http::Event_Error>(&request->response)) {
        if (error->code == http::Curl_Code::CURLE_COULDNT_CONNECT && error->os_error == ECONNREFUSED)
            return ECONNREFUSED;
        return ERROR_NET_TRANSFER + int(error->code);
    }
    return 0;
}

// The body of a finished plain GET with status 200 (waiting for it). The first call stores it in
// the cache and makes the stored entry, read only, the file's stream; a reader may then read past
// its end or stop half way without touching what is stored.
bool response_body(Net_Fs *fs, Net_File *file, std::string *body) {
    if (!file->request) return false;
    http::wait(file->request);
    Net_Cache_Entry policy;
    {
        kts::Scoped_Lock guard(&file->request->lock);
        const auto *response = std::get_if<http::Event_Response>(&file->request->response);
        if (response && response->code == 200) {
            *body = response->data;
            policy = net_cache_policy(header_of(*response, "age"), header_of(*response, "cache-control"));
        }
    }
    if (const int error = fetch_error(file->request); error != 0) {
        keep_system_error(error);
        return false;
    }
    // Offered once: a body the cache could not keep is read from memory from then on.
    if (!fs->cache || file->stream || file->offered || (policy.flags & NO_STORE)) return true;
    file->offered = true;
    if (store_body(fs, file, *body, policy) && !open_entry(fs, file->key, Stream_Flag::READ, &file->stream))
        file->stream = nullptr;
    return true;
}

// The file the cache archive is, as the user finds it: the native path under the home folder.
std::string native_cache_path(Context *ctx, std::string_view archive) {
    Mount *mount = nullptr;
    std::string inner, native;
    if (find_mount_for_path(ctx, archive, &mount, &inner) && abspath_on(mount, inner, &native) && !native.empty())
        return native;
    return std::string(archive);
}

// Why the cache archive could be neither opened nor made. The archive's own words say what went
// wrong with it; what the folder refuses (a full disk, a read-only one, no permission) is asked
// of the folder itself: a file beside the archive is made and a block written to it, then
// thrown away.
std::string cache_refusal(Context *ctx, std::string_view archive, const Zip_Status &status) {
    Replacement probe;
    int error = 0;
    if (!begin_replacement(ctx, archive, std::nullopt, &probe)) {
        error = probe.error;
    } else {
        static const std::vector<u8> block(4096, 0);
        if (!stream_write_all(probe.stream, block) || !stream_flush(probe.stream)) error = stream_error(probe.stream);
        abandon_replacement(&probe);
    }
    if (error != 0) return error_text(missing_folder_error(native_cache_path(ctx, archive), error));
    return core::format("%v", status);
}

void start_client(Context *ctx, Net_Fs *fs) {
    http::Settings settings;
    settings.ca_file = ctx->net_ca_file;
    http::init(&fs->http, "Mozilla/5.0", ctx->kts_ctx, settings);
}

bool net_init(Context *ctx, const Mount_Request &, void **instance) {
    auto *fs = new Net_Fs{};
    start_client(ctx, fs);
    if (ctx->home_mount) {
        const std::string_view archive = "home://net-cache.zip";
        Zip_Status status;
        if (!mount_zip_file(ctx, archive, "net-cache", File_Flag::READ | File_Flag::WRITE, &fs->cache) &&
            !mount_zip_file(ctx, archive, "net-cache", File_Flag::READ | File_Flag::WRITE | File_Flag::CREATE,
                            &fs->cache, &status)) {
            fs->cache = nullptr;
            core::log_warning("No network cache: cannot open or create %s: %s", native_cache_path(ctx, archive),
                              cache_refusal(ctx, archive, status));
        }
        // Another run that shares the home folder keeps its records at the end of this one.
        if (fs->cache) zip_set_entry_merge(fs->cache, METADATA_PATH, &net_metadata_merge);
    }
    cache_read(fs);
    *instance = fs;
    return true;
}

void net_fini(Context *ctx, void *instance) {
    auto *fs = static_cast<Net_Fs *>(instance);
    http::fini(&fs->http);
    cache_write(fs);
    {
        kts::Scoped_Lock guard(&fs->metadata_lock);
        fs->metadata.clear();
    }
    if (fs->cache) unmount(ctx, fs->cache);
    delete fs;
}

bool net_open(Mount *mount, std::string_view path, File_Flag flags, File **out) {
    if (has_flag(flags, File_Flag::WRITE) || has_flag(flags, File_Flag::CREATE)) return false;
    Net_Fs *fs = net_of(mount);
    auto *file = new Net_File{};
    file->url = net_address(path);
    file->key = net_url_key(file->url);
    *out = reinterpret_cast<File *>(file);

    std::optional<Net_Cache_Entry> entry;
    {
        kts::Scoped_Lock guard(&fs->metadata_lock);
        if (auto it = fs->metadata.find(file->key); it != fs->metadata.end()) entry = it->second;
    }
    // A record stored for another path under the same key is a miss.
    if (entry && !stored_for(fs, file)) entry.reset();
    if (entry) {
        const bool fresh = now_seconds() < entry->time + i64(entry->max_age);
        const bool no_cache = entry->flags & NO_CACHE;
        if (fresh && !no_cache) {
            // The entry is only read: opened for writing it would be appended again at close.
            if (open_entry(fs, file->key, Stream_Flag::READ, &file->stream)) return true;
        } else if (fresh || (entry->flags & MUST_REVALIDATE)) {
            file->revalidation = start_get(fs, file->url, {{"If-Modified-Since", net_http_date(entry->time)}});
            return true;
        }
    }
    file->request = start_get(fs, file->url);
    return true;
}

bool net_close(Mount *, File *handle, bool *) {
    Net_File *file = file_of(handle);
    http::dispose(file->request);
    http::dispose(file->revalidation);
    stream_close(file->stream);
    delete file;
    return true;
}

// Settles a finished conditional GET: a 304 makes the stored copy the file's stream, anything
// else starts a plain GET. With `wait` it first waits for the answer.
void settle_revalidation(Net_Fs *fs, Net_File *file, bool wait) {
    if (file->revalidation && wait) http::wait(file->revalidation);
    if (file->revalidation && http::is_done(file->revalidation)) {
        bool not_modified = false;
        Net_Cache_Entry policy;
        {
            kts::Scoped_Lock guard(&file->revalidation->lock);
            const auto *response = std::get_if<http::Event_Response>(&file->revalidation->response);
            if (response && response->code == 304) {
                not_modified = true;
                policy = net_cache_policy(header_of(*response, "age"), header_of(*response, "cache-control"));
            }
        }
        if (not_modified) {
            if (open_entry(fs, file->key, Stream_Flag::READ, &file->stream)) cache_update(fs, file->key, policy);
        }
        // Any other answer, and a 304 whose stored copy is gone, fetch the resource anew.
        if (!file->stream) {
            http::dispose(file->request);
            file->request = start_get(fs, file->url);
        }
        http::dispose(file->revalidation);
        file->revalidation = nullptr;
    }
}

bool net_ready(Mount *mount, File *handle) {
    Net_File *file = file_of(handle);
    settle_revalidation(net_of(mount), file, false);
    return file->stream || (file->request && http::is_done(file->request));
}

u64 net_read_at(Mount *mount, File *handle, void *data, u64 size, u64 offset) {
    if (size == 0) return 0;
    Net_File *file = file_of(handle);
    settle_revalidation(net_of(mount), file, true);
    if (file->stream) return stream_read_at(file->stream, data, size, offset);
    std::string body;
    if (!response_body(net_of(mount), file, &body)) return 0;
    if (file->stream) return stream_read_at(file->stream, data, size, offset);
    if (offset >= body.size()) return 0;
    const u64 count = std::min<u64>(size, body.size() - offset);
    std::memcpy(data, body.data() + offset, count);
    return count;
}

u64 net_write_at(Mount *, File *, const void *, u64, u64) { return 0; }

bool net_stat(Mount *mount, File *handle, u64 *size) {
    Net_File *file = file_of(handle);
    settle_revalidation(net_of(mount), file, true);
    if (file->stream) return stream_size(file->stream, size);
    std::string body;
    if (!response_body(net_of(mount), file, &body)) return false;
    *size = body.size();
    return true;
}

bool net_truncate(Mount *, File *, u64) { return false; }
bool net_flush(Mount *, File *) { return false; }
void net_reset(Mount *, File *) {}
bool net_remove(Mount *, std::string_view) { return false; }
bool net_rename(Mount *, std::string_view, std::string_view) { return false; }
bool net_list(Mount *, std::string_view, std::vector<Ent> *) { return false; }
bool net_mkdir(Mount *, std::string_view) { return false; }
bool net_rmdir(Mount *, std::string_view) { return false; }
bool net_query(Mount *, std::string_view, Ent_Kind *) { return false; }
bool net_abspath(Mount *, std::string_view path, std::string *out) {
    out->assign(path);
    return true;
}

}  // namespace

void set_net_ca_file(Context *ctx, std::string_view ca_file) {
    kts::Scoped_Lock guard(&ctx->mount_mutex);
    ctx->net_ca_file.assign(ca_file);
    if (!ctx->net_mount) return;
    Net_Fs *fs = net_of(ctx->net_mount);
    http::fini(&fs->http);
    start_client(ctx, fs);
}

const Mount_Operations mount_net_operations = {
    .name = "net",
    .init = net_init,
    .fini = net_fini,
    .open = net_open,
    .temp = nullptr,
    .close = net_close,
    .read_at = net_read_at,
    .write_at = net_write_at,
    .stat = net_stat,
    .truncate = net_truncate,
    .flush = net_flush,
    .ready = net_ready,
    .reset = net_reset,
    .remove = net_remove,
    .rename = net_rename,
    .list = net_list,
    .mkdir = net_mkdir,
    .rmdir = net_rmdir,
    .query = net_query,
    .abspath = net_abspath,
    // The records are guarded by the metadata lock and each file is its own; an open reads the
    // cache archive (on the home folder's drive) with no lock of this mount held.
    .own_locks = true,
};

Net_Key net_url_key(std::string_view path) {
    u32 lanes[4] = {5381, 5381, 5381, 5381};
    for (usize i = 0; i < path.size(); ++i) lanes[i % 4] = lanes[i % 4] * 33u + u8(path[i]);
    return Net_Key{u64(lanes[0]) | u64(lanes[1]) << 32, u64(lanes[2]) | u64(lanes[3]) << 32};
}

std::string net_key_name(const Net_Key &key) {
    if (key.hi == 0) return core::format("%x", key.lo);
    return core::format("%x%016x", key.hi, key.lo);
}

std::string net_url_entry_name(const Net_Key &key) { return net_key_name(key) + ".url"; }

std::string net_address(std::string_view path) {
    const auto has_scheme = [&](std::string_view scheme) {
        return path.size() >= scheme.size() &&
               std::equal(scheme.begin(), scheme.end(), path.begin(), [](char a, char b) {
                   return a == char(std::tolower(static_cast<unsigned char>(b)));
               });
    };
    if (has_scheme("https://")) return std::string(path.substr(8));
    return std::string(path);
}

std::string net_error_text(int error) {
    if (error >= ERROR_NET_TRANSFER && error < ERROR_NET_TRANSFER + 0x10000) {
        const auto code = http::Curl_Code(error - ERROR_NET_TRANSFER);
        return http::error_text(http::Event_Error{http::error_from_curl(code), code});
    }
    if (error < ERROR_NET_STATUS || error >= ERROR_NET_STATUS + 0x10000) return {};
    const int status = error - ERROR_NET_STATUS;
    const char *what = "the server's answer was not the file";
    if (status == 404 || status == 410)
        what = "the server has no such file";
    else if (status == 401 || status == 403)
        what = "the server refused access";
    else if (status >= 300 && status < 400)
        what = "the server sent a redirect that was not followed";
    else if (status >= 500)
        what = "the server failed";
    return core::format("%s (HTTP %d)", what, status);
}

Net_Cache_Entry net_cache_policy(std::string_view age_text, std::string_view cache_control) {
    Net_Cache_Entry entry;
    entry.time = now_seconds();
    i64 age = 0;
    if (i64 parsed = 0; parse_i64(age_text, &parsed) && parsed > 0) age = parsed;
    while (!cache_control.empty()) {
        usize comma = cache_control.find(',');
        std::string_view directive = trim(cache_control.substr(0, comma));
        cache_control = comma == std::string_view::npos ? std::string_view{} : cache_control.substr(comma + 1);
        usize eq = directive.find('=');
        std::string_view name = directive.substr(0, eq);
        std::string_view argument = eq == std::string_view::npos ? std::string_view{} : directive.substr(eq + 1);
        if (name == "max-age") {
            if (i64 m = 0; parse_i64(argument, &m)) entry.max_age = u32(std::clamp<i64>(m - age, 0, i64(UINT32_MAX)));
        } else if (name == "must-revalidate") {
            entry.flags |= MUST_REVALIDATE;
        } else if (name == "no-store") {
            entry.flags |= NO_STORE;
        } else if (name == "no-cache") {
            entry.flags |= NO_CACHE;
        }
    }
    return entry;
}

std::string net_http_date(i64 seconds) {
    using namespace std::chrono;
    static const char *const DAYS[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char *const MONTHS[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const sys_seconds t{std::chrono::seconds(seconds)};
    const sys_days day = floor<days>(t);
    const year_month_day ymd{day};
    const hh_mm_ss<std::chrono::seconds> tod{t - day};
    return core::format("%s, %02d %s %04d %02d:%02d:%02d GMT", DAYS[weekday(day).c_encoding()],
                        int(unsigned(ymd.day())), MONTHS[unsigned(ymd.month()) - 1], int(ymd.year()),
                        int(tod.hours().count()), int(tod.minutes().count()), int(tod.seconds().count()));
}

std::string net_metadata_encode(const std::map<Net_Key, Net_Cache_Entry> &metadata) {
    std::string out;
    out.reserve(METADATA_HEADER + METADATA_RECORD * metadata.size());
    put_u32(out, METADATA_VERSION);
    put_u32(out, u32(metadata.size()));
    for (const auto &[key, entry] : metadata) {
        put_u64(out, key.lo);
        put_u64(out, key.hi);
        put_u64(out, u64(entry.time));
        put_u32(out, entry.max_age);
        put_u32(out, entry.flags);
    }
    return out;
}

bool net_metadata_merge(const Zip_Merge_Input &input, std::string *merged) {
    std::map<Net_Key, Net_Cache_Entry> ours, theirs;
    if (!net_metadata_decode(input.ours, &ours) || !net_metadata_decode(input.theirs, &theirs)) return false;
    std::map<Net_Key, Net_Cache_Entry> out;
    for (const auto &[key, entry] : theirs)
        if (input.present->contains(net_key_name(key))) out[key] = entry;
    for (const auto &[key, entry] : ours) {
        const std::string name = net_key_name(key);
        if (!input.present->contains(name)) continue;
        auto it = out.find(key);
        if (it == out.end() || input.written->contains(name) || entry.time >= it->second.time) out[key] = entry;
    }
    *merged = net_metadata_encode(out);
    return true;
}

bool net_metadata_decode(std::string_view bytes, std::map<Net_Key, Net_Cache_Entry> *metadata) {
    if (bytes.size() < METADATA_HEADER || get_le(bytes, 0, 4) != METADATA_VERSION) return false;
    const u64 count = get_le(bytes, 4, 4);
    if ((bytes.size() - METADATA_HEADER) / METADATA_RECORD < count) return false;
    if (count > METADATA_MAX_RECORDS) {
        core::log_warning("The network cache index declares %d records, more than the %d entries an archive holds; it "
                          "is damaged", count, METADATA_MAX_RECORDS);
        return false;
    }
    std::map<Net_Key, Net_Cache_Entry> loaded;
    for (u64 i = 0; i < count; ++i) {
        const usize at = METADATA_HEADER + usize(i) * METADATA_RECORD;
        Net_Key key{get_le(bytes, at, 8), get_le(bytes, at + 8, 8)};
        loaded[key] = Net_Cache_Entry{i64(get_le(bytes, at + 16, 8)), u32(get_le(bytes, at + 24, 4)),
                                      u32(get_le(bytes, at + 28, 4))};
    }
    *metadata = std::move(loaded);
    return true;
}

}  // namespace kio
