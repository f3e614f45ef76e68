/*
 * Keeps the driver's binary of a linked GL program in a file, so that a later run can link from it
 * instead of compiling. open_program_cache comes first, with a GL context current: the directory
 * and driver strings it returns feed the keys, paths and checks that follow. Loading decodes the
 * file named by the key, hands the binary to the driver and asks whether it linked; storing
 * fetches the binary, encodes it and replaces the file. With a null fs, loading and storing do
 * nothing. Encoding and decoding touch neither GL nor files, and must agree on the entry's byte
 * offsets.
 */
#include "fumoraxy2/simulator/program_cache.h"

#include "core/format.h"
#include "core/log.h"
#include "gl/gl.h"
#include "kio/kio.h"

#include <xxhash.h>

#include <array>
#include <cstring>

namespace fumoraxy_simulator {

namespace {

// Entry layout, little-endian: magic (8 bytes), version (u32), binary format (u32), key (u64),
// binary size (u64), binary hash (u64), driver text size (u32), the driver text, the binary.
constexpr std::array<char, 8> entry_magic = {'F', 'M', 'X', 'P', 'R', 'O', 'G', '\0'};
// Raise this when the layout changes. It is hashed into the key as well as written to the header,
// so a raised version looks under new file names.
constexpr u32 entry_version = 1;
constexpr usize entry_header_size = 8 + 4 + 4 + 8 + 8 + 8 + 4;

// Indexed by the value of Program_Cache_Entry_Error, so the messages must keep the enum's order.
constexpr std::string_view entry_error_messages[] = {
    "no error",
    "the file is shorter than its header",
    "the file is not a program cache entry",
    "the entry was written by another version of the cache",
    "the entry belongs to another program",
    "the entry was written by another driver",
    "the binary's size differs from the header's",
    "the binary's hash differs from the header's",
};
// Relies on Checksum_Mismatch being the enum's last value; an error added after it needs a message
// above and its own name here.
static_assert(std::size(entry_error_messages) == usize(Program_Cache_Entry_Error::Checksum_Mismatch) + 1);

// Appends the value's bytes in the machine's own order with no padding between fields, so the
// order of the calls is the file's layout.
template <class T>
void put(std::vector<u8> *out, T value) {
    u8 bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    out->insert(out->end(), bytes, bytes + sizeof(T));
}

// Copies rather than casting the pointer, since an offset need not be aligned for T. The caller
// must already know that offset + sizeof(T) lies within bytes.
template <class T>
T get(std::span<const u8> bytes, usize offset) {
    T value;
    std::memcpy(&value, bytes.data() + offset, sizeof(T));
    return value;
}

// GetString gives null on an error, and a std::string must not be built from null, so that case
// becomes an empty string.
std::string gl_string(GLenum name) {
    const GLubyte *text = gl::api.GetString(name);
    return text ? std::string(reinterpret_cast<const char *>(text)) : std::string();
}

}  // namespace

std::string_view program_cache_entry_error_message(Program_Cache_Entry_Error error) {
    return entry_error_messages[usize(error)];
}

Program_Cache open_program_cache(kio::Context *fs, std::string_view directory) {
    Program_Cache cache;
    if (!fs) return cache;
    GLint formats = 0;
    gl::api.GetIntegerv(GL_NUM_PROGRAM_BINARY_FORMATS, &formats);
    // formats stays 0 if the query fails, so that case ends like a driver that offers no format.
    if (formats <= 0) return cache;
    cache.directory = std::string(directory);
    if (!cache.directory.ends_with('/')) cache.directory += '/';
    if (!kio::mkdir_all(fs, cache.directory)) {
        core::log_warning("The program cache folder \"%s\" cannot be made; programs are compiled", cache.directory);
        return Program_Cache{};
    }
    // Set only once the folder exists, because loading and storing take a non-null fs as the sign
    // that the cache works.
    cache.fs = fs;
    cache.driver = core::format("%s\n%s\n%s", gl_string(GL_VENDOR), gl_string(GL_RENDERER), gl_string(GL_VERSION));
    return cache;
}

u64 program_cache_key(const Program_Cache &cache, Program_Type type, std::span<const std::string_view> texts) {
    XXH3_state_t *state = XXH3_createState();
    XXH3_64bits_reset(state);
    const u32 version = entry_version;
    const u16 row = u16(type);
    XXH3_64bits_update(state, &version, sizeof version);
    // The extra byte is the terminating zero that std::string keeps at data()[size()]; it marks
    // where the driver text ends.
    XXH3_64bits_update(state, cache.driver.data(), cache.driver.size() + 1);
    XXH3_64bits_update(state, &row, sizeof row);
    for (const std::string_view text : texts) {
        // Hashing each size before its text keeps the boundaries in the key: "ab", "c" and "a",
        // "bc" join to the same characters but feed the hash different bytes.
        const u64 size = text.size();
        XXH3_64bits_update(state, &size, sizeof size);
        XXH3_64bits_update(state, text.data(), text.size());
    }
    const u64 key = XXH3_64bits_digest(state);
    XXH3_freeState(state);
    return key;
}

std::string program_cache_path(const Program_Cache &cache, u64 key) {
    // The key is zero-padded to 16 hexadecimal digits: 0x1f in the folder cache/ gives
    // cache/000000000000001f.bin. The directory must already end with its slash.
    return core::format("%s%016x.bin", cache.directory, key);
}

std::vector<u8> encode_program_cache_entry(u64 key, std::string_view driver, u32 binary_format,
                                           std::span<const u8> binary) {
    std::vector<u8> out;
    out.reserve(entry_header_size + driver.size() + binary.size());
    out.insert(out.end(), entry_magic.begin(), entry_magic.end());
    put<u32>(&out, entry_version);
    put<u32>(&out, binary_format);
    put<u64>(&out, key);
    put<u64>(&out, binary.size());
    put<u64>(&out, XXH3_64bits(binary.data(), binary.size()));
    put<u32>(&out, u32(driver.size()));
    out.insert(out.end(), driver.begin(), driver.end());
    out.insert(out.end(), binary.begin(), binary.end());
    return out;
}

// Each check makes the reads after it valid, so their order matters. The two outputs are written
// only after the last check, so on an error the caller's values are unchanged.
Program_Cache_Entry_Error decode_program_cache_entry(std::span<const u8> bytes, u64 key, std::string_view driver,
                                                     u32 *binary_format, std::span<const u8> *binary) {
    using E = Program_Cache_Entry_Error;
    if (bytes.size() < entry_magic.size()) return E::Truncated;
    // Tested before the full header length, so a short file of another kind, say 20 bytes of text,
    // gives Bad_Magic and not Truncated.
    if (std::memcmp(bytes.data(), entry_magic.data(), entry_magic.size()) != 0) return E::Bad_Magic;
    if (bytes.size() < entry_header_size) return E::Truncated;
    if (get<u32>(bytes, 8) != entry_version) return E::Bad_Version;
    const u32 format = get<u32>(bytes, 12);
    if (get<u64>(bytes, 16) != key) return E::Key_Mismatch;
    const u64 size = get<u64>(bytes, 24);
    const u64 hash = get<u64>(bytes, 32);
    const u32 driver_size = get<u32>(bytes, 40);
    const usize left = bytes.size() - entry_header_size;
    // Must precede the view and the subtraction below: it keeps the view inside bytes and left -
    // driver_size from wrapping. A file of 1074 bytes has left = 1030; with 30 bytes of driver
    // text the header must give exactly 1000 for the binary, so surplus bytes at the end are
    // refused too.
    if (driver_size > left) return E::Truncated;
    const std::string_view stored(reinterpret_cast<const char *>(bytes.data() + entry_header_size), driver_size);
    if (stored != driver) return E::Driver_Mismatch;
    if (size != left - driver_size) return E::Size_Mismatch;
    const std::span<const u8> payload = bytes.subspan(entry_header_size + driver_size);
    if (XXH3_64bits(payload.data(), payload.size()) != hash) return E::Checksum_Mismatch;
    *binary_format = format;
    *binary = payload;
    return E::None;
}

namespace {

// Drops an entry that cannot be used, so that the entry written after the compile takes its
// place on every kind of mount.
Program_Cache_Load reject_entry(const Program_Cache &cache, const std::string &path, std::string_view why) {
    core::log_warning("Program cache entry \"%s\" is not used: %s; the program is compiled again", path, why);
    (void)kio::remove(cache.fs, path);
    return Program_Cache_Load::Rejected;
}

}  // namespace

Program_Cache_Load load_cached_program(const Program_Cache &cache, u64 key, u32 program) {
    if (!cache.fs) return Program_Cache_Load::Missing;
    const std::string path = program_cache_path(cache, key);
    kio::Ent_Kind kind{};
    // An entry not found is the ordinary case of a program not stored yet, so it is neither logged
    // nor removed, unlike one that is found but cannot be read.
    if (!kio::query(cache.fs, path, &kind)) return Program_Cache_Load::Missing;
    std::vector<u8> bytes;
    if (!kio::read_entire_file(cache.fs, path, &bytes)) return reject_entry(cache, path, "it cannot be read");
    u32 format = 0;
    std::span<const u8> binary;
    // binary points into bytes, which must stay alive and keep its size until ProgramBinary has
    // returned.
    const Program_Cache_Entry_Error error = decode_program_cache_entry(bytes, key, cache.driver, &format, &binary);
    if (error != Program_Cache_Entry_Error::None)
        return reject_entry(cache, path, program_cache_entry_error_message(error));
    gl::api.ProgramBinary(program, format, binary.data(), GLsizei(binary.size()));
    GLint linked = GL_FALSE;
    // ProgramBinary returns no value, so the link status is what tells whether the driver accepted
    // the binary.
    gl::api.GetProgramiv(program, GL_LINK_STATUS, &linked);
    if (linked != GL_TRUE) return reject_entry(cache, path, "the driver refuses its binary");
    return Program_Cache_Load::Loaded;
}

bool store_cached_program(const Program_Cache &cache, u64 key, u32 program) {
    if (!cache.fs) return false;
    GLint length = 0;
    gl::api.GetProgramiv(program, GL_PROGRAM_BINARY_LENGTH, &length);
    if (length <= 0) return false;
    std::vector<u8> binary(static_cast<usize>(length));
    GLsizei written = 0;
    GLenum format = 0;
    gl::api.GetProgramBinary(program, length, &written, &format, binary.data());
    if (written <= 0) return false;
    // The driver may write fewer bytes than the length it announced; cutting the rest keeps
    // unwritten zeros out of the stored size and hash.
    binary.resize(usize(written));
    const std::string path = program_cache_path(cache, key);
    const std::vector<u8> entry = encode_program_cache_entry(key, cache.driver, format, binary);
    if (int error = 0; !kio::write_entire_file_replacing(cache.fs, path, entry, &error)) {
        core::log_warning("Program cache entry: %v", kio::write_failure_text(path, error));
        return false;
    }
    return true;
}

}  // namespace fumoraxy_simulator
