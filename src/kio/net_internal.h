// The network mount's state and the pieces of its cache logic that tests look at.
#pragma once

#include "http/http.h"
#include "kio/kio.h"
#include "kio/zip_internal.h"

#include <map>
#include <string>
#include <string_view>

namespace kio {

// Cache directives of a stored response.
enum Net_Cache_Flag : u32 { NO_STORE = 1, NO_CACHE = 2, MUST_REVALIDATE = 4 };

// One URL's record in the index ".metadata".
struct Net_Cache_Entry {
    i64 time = 0;     // seconds since 1970 UTC when the response was stored or last revalidated
    u32 max_age = 0;  // seconds it stays fresh after `time`
    u32 flags = 0;    // Net_Cache_Flag bits
};

// The 128-bit key of a URL: `lo` holds bits 0..63, `hi` bits 64..127.
struct Net_Key {
    u64 lo = 0;
    u64 hi = 0;
    auto operator<=>(const Net_Key &) const = default;
};

// The mount instance. The HTTP context comes first, so the instance can stand for it.
struct Net_Fs {
    http::Context http{};
    kts::Mutex metadata_lock{};
    std::map<Net_Key, Net_Cache_Entry> metadata;
    // A record was stored or renewed since the index was read: the end writes the index back. A
    // run that fetched nothing leaves the cache archive as it is.
    bool metadata_changed = false;
    Mount *cache = nullptr;  // "net-cache", or null when the archive can be neither opened nor made
    // Tests: called when a fetched body has been written to the archive and before the path it
    // was fetched for is; false fails the store there, as a full disk or a lost share would.
    bool (*after_body_written)(Net_Fs *fs, const Net_Key &key) = nullptr;
};

// One open resource.
struct Net_File {
    http::Future *request = nullptr;       // the plain GET
    http::Future *revalidation = nullptr;  // the conditional GET
    Stream *stream = nullptr;              // the cache entry, once the body is there
    bool offered = false;                  // the body was offered to the cache, stored or not
    std::string url;
    Net_Key key;
};

// The key of the path given to open: four 32-bit lanes from 5381, byte i updating lane i mod 4.
Net_Key net_url_key(std::string_view path);
// The archive entry of a key: the 128-bit number in lower-case hexadecimal, no leading zeros.
std::string net_key_name(const Net_Key &key);
// The entry beside it, "<key>.url", holding the path the body was fetched for: keys collide
// easily, so a stored body serves only the path it was stored for.
std::string net_url_entry_name(const Net_Key &key);
// The address a path of the mount names, as it is fetched, keyed and recorded: "https://" is
// dropped (an address without a scheme is fetched over HTTPS, and so keeps the key it had when
// the file system passed no scheme), "http://" stays, so a body fetched in the clear never
// answers for an address that asked for TLS.
std::string net_address(std::string_view path);
// Freshness and directives from a response's "age" and "cache-control" values, stored now.
Net_Cache_Entry net_cache_policy(std::string_view age, std::string_view cache_control);
// A time in seconds since 1970 UTC as an IMF-fixdate: "Thu, 01 Jan 1970 00:00:00 GMT".
std::string net_http_date(i64 seconds);
// The index's bytes from the map, and back; false (map untouched) for another version, a cut,
// or more records than an archive holds entries (65,535).
std::string net_metadata_encode(const std::map<Net_Key, Net_Cache_Entry> &metadata);
[[nodiscard]] bool net_metadata_decode(std::string_view bytes, std::map<Net_Key, Net_Cache_Entry> *metadata);
// The index merged at the cache archive's commit with another run's (a Zip_Entry_Merge): every
// record whose entry the merged archive holds, this run's where it wrote the entry, where the
// other run has none, or where it is the later; false for an index of either that does not read.
[[nodiscard]] bool net_metadata_merge(const Zip_Merge_Input &input, std::string *merged);

}  // namespace kio
