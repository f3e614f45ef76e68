// The zip format's records and the tools of the zip mount: the end record, central and local
// headers encoded and decoded, the index read from an archive, entries inflated, whole archives
// written from kept records, names and MS-DOS times, the error table.
//
// Reading: the end record is searched from the end of the archive, every central directory
// record is checked against its local header, and each entry's name is cleaned into the index
// (a map of file entries and a path tree of files and directories). Opening an entry inflates
// or copies its whole content into a temporary file; reads and writes of the open entry go to
// that file only.
//
// The dialect: sizes and offsets are 32-bit (an archive with a ZIP64 end record is refused, as
// is one whose central records do not fill the directory the end record gives, the sign of a
// wrapped 16-bit count), methods 0 and 8 only, flags never looked at when reading, bit 11 (UTF-8)
// and the NTFS host set on written names beyond ASCII, MS-DOS dates and times taken as UTC,
// CRC-32 written and never checked.
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <utility>

#include "kio/zip_internal.h"

namespace kio {

namespace {

// The backwards search for the end record reads the archive in blocks of this size.
constexpr u64 END_SEARCH_BLOCK = 65536;
// The end record's comment length is 16 bits: the record begins no further than this from the
// archive's end, and the search stops there rather than read a long file to its start.
constexpr u64 END_SEARCH_REACH = ZIP_END_RECORD_SIZE + 0xFFFF;
// What an entry inflates before a stop is asked: its first 16 MiB take milliseconds, and an
// entry read during a stop's last steps (a shader package's, a cache's) is read whole.
constexpr u64 ZIP_STOP_CHECK_AFTER = u64(16) << 20;

// Each error's words, and whether it says that the archive's bytes are no valid archive (rather
// than that they could not be read, or that an edit was refused).
struct Zip_Error_Row {
    Zip_Error error;
    std::string_view message;
    bool damage;
};

constexpr Zip_Error_Row ZIP_ERRORS[] = {
    {Zip_Error::None, "no error", false},
    {Zip_Error::Name_Taken, "the mount name is in use", false},
    {Zip_Error::No_Memory_Mount, "the context has no memory mount", false},
    {Zip_Error::Open_Failed, "the archive could not be opened", false},
    {Zip_Error::Copy_Failed, "the working copy of the archive could not be made", false},
    {Zip_Error::Truncated, "a record runs past the end of the archive", true},
    {Zip_Error::Read_Failed, "a read stopped short", false},
    {Zip_Error::Write_Failed, "a write stopped short", false},
    {Zip_Error::Out_Of_Memory, "out of memory", false},
    {Zip_Error::No_End_Record, "no end of central directory record", true},
    {Zip_Error::Multi_Disk, "the archive spans several disks", true},
    {Zip_Error::Bad_Directory_Offset, "the central directory starts beyond the end of the archive", true},
    {Zip_Error::Directory_Overlap, "an entry or the end record overlaps the central directory", true},
    {Zip_Error::Bad_Central_Header, "bad central directory header", true},
    {Zip_Error::Unsupported_Method, "unsupported compression method", true},
    {Zip_Error::Name_Too_Long, "entry name longer than 4096 bytes", true},
    {Zip_Error::Unsafe_Name, "entry name lies outside the archive", true},
    {Zip_Error::Name_Conflict, "a file entry and a folder share a name", true},
    {Zip_Error::Bad_Local_Header, "bad local file header", true},
    {Zip_Error::Local_Header_Mismatch, "local file header differs from its central directory record", true},
    {Zip_Error::Data_Out_Of_Bounds, "entry data runs past the end of the archive", true},
    {Zip_Error::Stored_Size_Mismatch, "stored entry with differing sizes", true},
    {Zip_Error::Entry_Too_Large, "entry inflates to more than the limit of 1 GiB", true},
    {Zip_Error::Inflate_Failed, "corrupt deflate stream", true},
    {Zip_Error::Inflated_Size_Mismatch, "deflate stream does not give the entry's size", true},
    {Zip_Error::No_Entry, "no such entry", false},
    {Zip_Error::Entry_Exists, "an entry of that name exists", false},
    {Zip_Error::Read_Only, "the archive is mounted read-only", false},
    {Zip_Error::Archive_Too_Large, "the archive would outgrow the format's 32-bit sizes or 16-bit counts", false},
    {Zip_Error::Zip64_Archive,
     "the archive has a ZIP64 end record (more than 65,535 entries or 4 GiB), which is not supported", true},
    {Zip_Error::Directory_Size_Mismatch, "the central directory does not end where the end record says", true},
    {Zip_Error::Folder_Not_Empty, "the folder is not empty", false},
    {Zip_Error::Stopped, "the process is stopping: the entry was not read", false},
};

static_assert(std::size(ZIP_ERRORS) == ZIP_ERROR_COUNT);

static_assert([] {
    for (usize i = 0; i < std::size(ZIP_ERRORS); ++i)
        if (usize(ZIP_ERRORS[i].error) != i) return false;
    return true;
}(), "the rows of ZIP_ERRORS stand in the order of Zip_Error");

u16 get16(const u8 *p) { return u16(p[0] | p[1] << 8); }

u32 get32(const u8 *p) { return u32(p[0]) | u32(p[1]) << 8 | u32(p[2]) << 16 | u32(p[3]) << 24; }

void put16(u8 *p, u16 v) {
    p[0] = u8(v);
    p[1] = u8(v >> 8);
}

void put32(u8 *p, u32 v) {
    put16(p, u16(v));
    put16(p + 2, u16(v >> 16));
}

constexpr i64 NS_PER_SECOND = 1000000000;

}  // namespace

bool zip_read_fully(Stream *stream, u64 offset, void *data, u64 size) {
    for (u64 done = 0; done < size;) {
        u64 n = stream_read_at(stream, static_cast<u8 *>(data) + done, size - done, offset + done);
        if (n == 0) return false;
        done += n;
    }
    return true;
}

bool zip_write_fully(Stream *stream, u64 offset, const void *data, u64 size) {
    for (u64 done = 0; done < size;) {
        u64 n = stream_write_at(stream, static_cast<const u8 *>(data) + done, size - done, offset + done);
        if (n == 0) return false;
        done += n;
    }
    return true;
}

// --- the index ---

bool zip_register_entry_unlocked(Zip_Archive *archive, const std::string &name, Zip_Entry entry) {
    try {
        auto it = archive->files.find(name);
        if (it != archive->files.end()) archive->names[usize(it->second.name_index)].clear();
        archive->names.push_back(name);
        entry.name_index = i64(archive->names.size() - 1);
        archive->files.insert_or_assign(name, entry);
    } catch (const std::exception &) {
        return false;
    }
    return path_tree_add(&archive->tree, name, false) != nullptr;
}

bool zip_fits_tree_unlocked(Zip_Archive *archive, std::string_view name, bool is_dir) {
    if (zip_is_root(name)) return is_dir;
    for (usize slash = name.find('/'); slash != std::string_view::npos; slash = name.find('/', slash + 1)) {
        Path_Tree_Node *node = path_tree_find(&archive->tree, name.substr(0, slash));
        if (node && !node->is_dir) return false;
    }
    Path_Tree_Node *node = path_tree_find(&archive->tree, name);
    return !node || node->is_dir == is_dir;
}

void zip_forget_index_unlocked(Zip_Archive *archive) {
    archive->files.clear();
    archive->names.clear();
    archive->names.shrink_to_fit();
    path_tree_fini(&archive->tree);
}

Zip_Status zip_read_index_unlocked(Zip_Archive *archive) {
    Stream *stream = archive->stream;
    u64 size = 0;
    if (!stream_size(stream, &size)) return zip_fail(Zip_Error::Read_Failed);
    Zip_End_Record end;
    if (!zip_find_end_record(stream, &end)) return zip_fail(Zip_Error::No_End_Record);
    if (end.disk_entries != end.total_entries) return zip_fail(Zip_Error::Multi_Disk, i64(end.offset));
    if (end.directory_offset > size) return zip_fail(Zip_Error::Bad_Directory_Offset, i64(end.offset));
    // The 16-bit counts and 32-bit offsets of the end record are only the low bits of what a
    // ZIP64 record holds: reading by them would lose entries without a word.
    if (end.offset >= ZIP64_LOCATOR_SIZE) {
        u8 locator[4];
        if (!zip_read_fully(stream, end.offset - ZIP64_LOCATOR_SIZE, locator, sizeof locator))
            return zip_fail(Zip_Error::Read_Failed, i64(end.offset - ZIP64_LOCATOR_SIZE));
        if (get32(locator) == ZIP64_LOCATOR_SIGNATURE)
            return zip_fail(Zip_Error::Zip64_Archive, i64(end.offset - ZIP64_LOCATOR_SIZE));
    }

    std::string stored;
    u64 position = end.directory_offset;
    for (u32 i = 0; i < end.total_entries; ++i) {
        // The central record.
        const u64 record = position;
        if (!zip_in_bounds(record, ZIP_CENTRAL_HEADER_SIZE, size)) return zip_fail(Zip_Error::Truncated, i64(record));
        stream_set_position(stream, record);
        Zip_Central_Header central;
        if (!zip_read_central_header(stream, &central)) return zip_fail(Zip_Error::Read_Failed, i64(record));
        if (central.signature != ZIP_CENTRAL_SIGNATURE) return zip_fail(Zip_Error::Bad_Central_Header, i64(record));
        if (central.method != 0 && central.method != 8) return zip_fail(Zip_Error::Unsupported_Method, i64(record));
        if (central.name_length > ZIP_MAX_NAME_LENGTH) return zip_fail(Zip_Error::Name_Too_Long, i64(record));
        position += ZIP_CENTRAL_HEADER_SIZE;
        if (!zip_in_bounds(position, central.name_length, size)) return zip_fail(Zip_Error::Truncated, i64(record));
        stored.assign(central.name_length, '\0');
        if (!zip_read_fully(stream, position, stored.data(), stored.size()))
            return zip_fail(Zip_Error::Read_Failed, i64(record));
        position += central.name_length;
        const u64 skipped = u64(central.extra_length) + central.comment_length;
        if (!zip_in_bounds(position, skipped, size)) return zip_fail(Zip_Error::Truncated, i64(record));
        position += skipped;

        // Its local header, which must agree.
        const u64 local = central.local_header_offset;
        u8 bytes[ZIP_LOCAL_HEADER_SIZE];
        if (!zip_in_bounds(local, ZIP_LOCAL_HEADER_SIZE, size)) return zip_fail(Zip_Error::Truncated, i64(local));
        if (!zip_read_fully(stream, local, bytes, sizeof bytes)) return zip_fail(Zip_Error::Read_Failed, i64(local));
        const Zip_Local_Header header = zip_decode_local_header(bytes);
        if (header.signature != ZIP_LOCAL_SIGNATURE) return zip_fail(Zip_Error::Bad_Local_Header, i64(local));
        if (header.method != central.method || header.compressed_size != central.compressed_size ||
            header.uncompressed_size != central.uncompressed_size || header.crc32 != central.crc32 ||
            header.name_length != central.name_length)
            return zip_fail(Zip_Error::Local_Header_Mismatch, i64(local));

        // The entry's local header, name, extra field and data, a folder's as a file's: they end
        // inside the archive, before the central directory, as an edit of the archive needs them to.
        const u64 data = local + ZIP_LOCAL_HEADER_SIZE + header.name_length + header.extra_length;
        if (!zip_in_bounds(data, central.compressed_size, size))
            return zip_fail(Zip_Error::Data_Out_Of_Bounds, i64(local));
        if (!zip_in_bounds(local, data - local + central.compressed_size, end.directory_offset))
            return zip_fail(Zip_Error::Directory_Overlap, i64(local));

        // The name, cleaned; it must stay inside the archive.
        std::string name;
        bool is_dir = false;
        if (!zip_clean_entry_name(stored, &name, &is_dir)) return zip_fail(Zip_Error::Unsafe_Name, i64(record));
        if (!zip_fits_tree_unlocked(archive, name, is_dir)) return zip_fail(Zip_Error::Name_Conflict, i64(record));
        if (is_dir) {
            if (!zip_is_root(name) && !path_tree_add(&archive->tree, name, true))
                return zip_fail(Zip_Error::Out_Of_Memory);
            continue;
        }

        // A file entry.
        if (central.method == 0 && central.compressed_size != central.uncompressed_size)
            return zip_fail(Zip_Error::Stored_Size_Mismatch, i64(record));
        Zip_Entry entry;
        entry.data_offset = i64(data);
        entry.compressed_size = central.compressed_size;
        entry.uncompressed_size = central.uncompressed_size;
        entry.deflated = central.method == 8;
        entry.mtime = dos_date_time_to_time(central.date, central.time);
        if (!zip_register_entry_unlocked(archive, name, entry)) return zip_fail(Zip_Error::Out_Of_Memory);
    }
    if (position != u64(end.directory_offset) + end.directory_size)
        return zip_fail(Zip_Error::Directory_Size_Mismatch, i64(end.offset));
    // The end record follows the directory, not inside one of its records.
    if (position > end.offset) return zip_fail(Zip_Error::Directory_Overlap, i64(end.offset));
    return {};
}

// --- reading an entry ---

Zip_Error zip_inflate_entry(Context *ctx, Stream *archive, u64 offset, u64 compressed, u64 expected, Stream *temp) {
    std::vector<u8> in;
    std::vector<u8> out;
    try {
        in.resize(std::max<u64>(1, std::min(compressed, ZIP_COPY_CHUNK)));
        out.resize(std::min(expected + 1, ZIP_COPY_CHUNK));
    } catch (const std::exception &) {
        return Zip_Error::Out_Of_Memory;
    }
    z_stream z{};
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return Zip_Error::Out_Of_Memory;

    Zip_Error error = Zip_Error::None;
    u64 consumed = 0;
    u64 produced = 0;
    for (int rc = Z_OK; rc != Z_STREAM_END;) {
        // A small entry may declare a gigabyte of zeros: past the first 16 MiB, which every
        // entry of the program's own archives fits in, a stop is asked once per chunk.
        if (produced >= ZIP_STOP_CHECK_AFTER && ctx && stop_requested(ctx)) {
            error = Zip_Error::Stopped;
            break;
        }
        if (z.avail_in == 0) {
            // All of the entry's bytes went in and the stream has not ended.
            if (consumed == compressed) {
                error = Zip_Error::Inflate_Failed;
                break;
            }
            const u64 n = std::min(compressed - consumed, u64(in.size()));
            if (!zip_read_fully(archive, offset + consumed, in.data(), n)) {
                error = Zip_Error::Read_Failed;
                break;
            }
            consumed += n;
            z.next_in = in.data();
            z.avail_in = uInt(n);
        }
        const u64 room = std::min(u64(out.size()), expected - produced + 1);
        z.next_out = out.data();
        z.avail_out = uInt(room);
        const uInt avail_in = z.avail_in;
        rc = inflate(&z, Z_NO_FLUSH);
        if (rc == Z_MEM_ERROR) {
            error = Zip_Error::Out_Of_Memory;
            break;
        }
        const u64 got = room - z.avail_out;
        const bool progressed = got > 0 || z.avail_in != avail_in;
        if ((rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) || !progressed) {
            error = Zip_Error::Inflate_Failed;
            break;
        }
        if (produced + got > expected) {
            error = Zip_Error::Inflated_Size_Mismatch;
            break;
        }
        if (got > 0 && !zip_write_fully(temp, produced, out.data(), got)) {
            error = Zip_Error::Write_Failed;
            break;
        }
        produced += got;
    }
    inflateEnd(&z);
    if (error == Zip_Error::None && produced != expected) error = Zip_Error::Inflated_Size_Mismatch;
    return error;
}

// --- whole archives ---

Zip_Error zip_read_central_records(Stream *stream, const Zip_End_Record &end, u64 size,
                               std::vector<Zip_Central_Record> *records, u64 *end_of_directory) {
    u64 position = end.directory_offset;
    for (u32 i = 0; i < end.total_entries; ++i) {
        if (!zip_in_bounds(position, ZIP_CENTRAL_HEADER_SIZE, size)) return Zip_Error::Truncated;
        Zip_Central_Record record;
        u8 fixed[ZIP_CENTRAL_HEADER_SIZE];
        if (!zip_read_fully(stream, position, fixed, sizeof fixed)) return Zip_Error::Read_Failed;
        record.header = zip_decode_central_header(fixed);
        if (record.header.signature != ZIP_CENTRAL_SIGNATURE) return Zip_Error::Bad_Central_Header;
        const u64 length = ZIP_CENTRAL_HEADER_SIZE + record.header.name_length + record.header.extra_length +
                           record.header.comment_length;
        if (!zip_in_bounds(position, length, size)) return Zip_Error::Truncated;
        try {
            record.bytes.resize(length);
        } catch (const std::exception &) {
            return Zip_Error::Out_Of_Memory;
        }
        if (!zip_read_fully(stream, position, record.bytes.data(), length)) return Zip_Error::Read_Failed;
        std::string_view stored(reinterpret_cast<const char *>(record.bytes.data()) + ZIP_CENTRAL_HEADER_SIZE,
                                record.header.name_length);
        if (!zip_clean_entry_name(stored, &record.name, &record.is_dir)) return Zip_Error::Unsafe_Name;
        position += length;
        try {
            records->push_back(std::move(record));
        } catch (const std::exception &) {
            return Zip_Error::Out_Of_Memory;
        }
    }
    *end_of_directory = position;
    return Zip_Error::None;
}

Zip_Error zip_read_directory(Stream *stream, Zip_Directory *out) {
    if (!stream_size(stream, &out->size)) return Zip_Error::Read_Failed;
    if (!zip_find_end_record(stream, &out->end)) return Zip_Error::No_End_Record;
    return zip_read_central_records(stream, out->end, out->size, &out->records, &out->end_of_records);
}

Zip_Error zip_write_archive(Stream *out, std::vector<Zip_Kept_Record> &kept, const Zip_End_Record &end,
                        Stream *comment_source) {
    if (kept.size() > ZIP_U16_MAX) return Zip_Error::Archive_Too_Large;
    std::map<std::pair<Stream *, u32>, u32> moved;
    u64 position = 0;
    for (Zip_Kept_Record &k : kept) {
        const u32 old_offset = k.record->header.local_header_offset;
        auto it = moved.find({k.source, old_offset});
        if (it == moved.end()) {
            u64 size = 0;
            u8 bytes[ZIP_LOCAL_HEADER_SIZE];
            if (!stream_size(k.source, &size)) return Zip_Error::Read_Failed;
            if (!zip_in_bounds(old_offset, ZIP_LOCAL_HEADER_SIZE, size) ||
                !zip_read_fully(k.source, old_offset, bytes, sizeof bytes))
                return Zip_Error::Truncated;
            const Zip_Local_Header header = zip_decode_local_header(bytes);
            const u64 length = ZIP_LOCAL_HEADER_SIZE + header.name_length + header.extra_length +
                               u64(k.record->header.compressed_size);
            if (!zip_in_bounds(old_offset, length, size)) return Zip_Error::Data_Out_Of_Bounds;
            stream_set_position(k.source, old_offset);
            stream_set_position(out, position);
            if (!stream_copy(out, k.source, length)) return Zip_Error::Write_Failed;
            it = moved.emplace(std::pair{k.source, old_offset}, u32(position)).first;
            position += length;
            if (position > ZIP_U32_MAX) return Zip_Error::Archive_Too_Large;
        }
        put32(k.record->bytes.data() + 42, it->second);
    }
    const u64 new_directory = position;
    for (const Zip_Kept_Record &k : kept) {
        if (!zip_write_fully(out, position, k.record->bytes.data(), k.record->bytes.size()))
            return Zip_Error::Write_Failed;
        position += k.record->bytes.size();
    }
    if (position - new_directory > ZIP_U32_MAX) return Zip_Error::Archive_Too_Large;
    Zip_End_Record new_end = end;
    new_end.disk_entries = u16(kept.size());
    new_end.total_entries = u16(kept.size());
    new_end.directory_size = u32(position - new_directory);
    new_end.directory_offset = u32(new_directory);
    u8 end_bytes[ZIP_END_RECORD_SIZE];
    zip_encode_end_record(new_end, end_bytes);
    stream_set_position(comment_source, end.offset + ZIP_END_RECORD_SIZE);
    stream_set_position(out, position + ZIP_END_RECORD_SIZE);
    if (!zip_write_fully(out, position, end_bytes, sizeof end_bytes) ||
        !stream_copy(out, comment_source, end.comment_length))
        return Zip_Error::Write_Failed;
    return Zip_Error::None;
}

// --- records ---

void zip_encode_end_record(const Zip_End_Record &record, u8 *out) {
    put32(out, ZIP_END_SIGNATURE);
    put16(out + 4, record.disk);
    put16(out + 6, record.directory_disk);
    put16(out + 8, record.disk_entries);
    put16(out + 10, record.total_entries);
    put32(out + 12, record.directory_size);
    put32(out + 16, record.directory_offset);
    put16(out + 20, record.comment_length);
}

void zip_encode_central_header(const Zip_Central_Header &h, u8 *out) {
    put32(out, h.signature);
    put16(out + 4, h.version_made_by);
    put16(out + 6, h.version_needed);
    put16(out + 8, h.flags);
    put16(out + 10, h.method);
    put16(out + 12, h.time);
    put16(out + 14, h.date);
    put32(out + 16, h.crc32);
    put32(out + 20, h.compressed_size);
    put32(out + 24, h.uncompressed_size);
    put16(out + 28, h.name_length);
    put16(out + 30, h.extra_length);
    put16(out + 32, h.comment_length);
    put16(out + 34, h.disk_start);
    put16(out + 36, h.internal_attributes);
    put32(out + 38, h.external_attributes);
    put32(out + 42, h.local_header_offset);
}

void zip_encode_local_header(const Zip_Local_Header &h, u8 *out) {
    put32(out, h.signature);
    put16(out + 4, h.version_needed);
    put16(out + 6, h.flags);
    put16(out + 8, h.method);
    put16(out + 10, h.time);
    put16(out + 12, h.date);
    put32(out + 14, h.crc32);
    put32(out + 18, h.compressed_size);
    put32(out + 22, h.uncompressed_size);
    put16(out + 26, h.name_length);
    put16(out + 28, h.extra_length);
}

Zip_Central_Header zip_decode_central_header(const u8 *p) {
    Zip_Central_Header h;
    h.signature = get32(p);
    h.version_made_by = get16(p + 4);
    h.version_needed = get16(p + 6);
    h.flags = get16(p + 8);
    h.method = get16(p + 10);
    h.time = get16(p + 12);
    h.date = get16(p + 14);
    h.crc32 = get32(p + 16);
    h.compressed_size = get32(p + 20);
    h.uncompressed_size = get32(p + 24);
    h.name_length = get16(p + 28);
    h.extra_length = get16(p + 30);
    h.comment_length = get16(p + 32);
    h.disk_start = get16(p + 34);
    h.internal_attributes = get16(p + 36);
    h.external_attributes = get32(p + 38);
    h.local_header_offset = get32(p + 42);
    return h;
}

Zip_Local_Header zip_decode_local_header(const u8 *p) {
    Zip_Local_Header h;
    h.signature = get32(p);
    h.version_needed = get16(p + 4);
    h.flags = get16(p + 6);
    h.method = get16(p + 8);
    h.time = get16(p + 10);
    h.date = get16(p + 12);
    h.crc32 = get32(p + 14);
    h.compressed_size = get32(p + 18);
    h.uncompressed_size = get32(p + 22);
    h.name_length = get16(p + 26);
    h.extra_length = get16(p + 28);
    return h;
}

// --- names, times, errors ---

std::string_view zip_error_message(Zip_Error error) {
    usize i = usize(error);
    return i < std::size(ZIP_ERRORS) ? ZIP_ERRORS[i].message : std::string_view("unknown error");
}

bool zip_error_is_damage(Zip_Error error) {
    usize i = usize(error);
    return i < std::size(ZIP_ERRORS) && ZIP_ERRORS[i].damage;
}

void format_value(std::string &out, const Zip_Status &status) {
    out += zip_error_message(status.error);
    if (status.offset >= 0) {
        out += " at offset ";
        out += std::to_string(status.offset);
    }
}

std::string zip_normalize_path(std::string_view path) { return path_clean(path); }

bool zip_clean_entry_name(std::string_view stored, std::string *name, bool *is_dir) {
    name->clear();
    // A backslash is a separator, as in every path that reaches the file system (which turns
    // them into slashes): a name that kept one could be listed but never opened.
    const std::string forward = path_to_forward_slashes(stored);
    *is_dir = !forward.empty() && forward.back() == '/';
    if (!forward.empty() && forward[0] == '/') return false;
    if (path_escapes(forward)) return false;
    *name = path_clean(forward);
    // A file entry that names the root would stand where the archive's top folder is.
    return *is_dir || !zip_is_root(*name);
}

u32 time_to_dos_date_time(i64 time) {
    using namespace std::chrono;
    // Whole seconds, rounded towards the past so that times before 1970 split correctly.
    i64 seconds = time / NS_PER_SECOND;
    if (time % NS_PER_SECOND < 0) --seconds;
    i64 day_number = seconds / 86400;
    i64 second_of_day = seconds % 86400;
    if (second_of_day < 0) {
        second_of_day += 86400;
        --day_number;
    }
    const year_month_day ymd{sys_days{days{day_number}}};
    const i64 year_field = ((i64(int(ymd.year())) - 1980) % 128 + 128) % 128;
    const u32 date = u32(year_field * 512 + unsigned(ymd.month()) * 32 + unsigned(ymd.day()));
    const u32 tod = u32((second_of_day / 3600) * 2048 + (second_of_day / 60 % 60) * 32 + second_of_day % 60 / 2);
    return (date & 0xFFFF) | (tod & 0xFFFF) << 16;
}

i64 dos_date_time_to_time(u16 date, u16 time) {
    using namespace std::chrono;
    const int year_value = date / 512 + 1980;
    const unsigned month_value = (date / 32) % 16;
    const unsigned day_value = date % 32;
    const i64 hour = time / 2048;
    const i64 minute = (time / 32) % 64;
    const i64 second = (time % 32) * 2;
    const year_month_day ymd{year{year_value}, month{month_value}, day{day_value}};
    if (!ymd.ok() || hour > 23 || minute > 59 || second > 59) return 0;
    const i64 day_number = sys_days{ymd}.time_since_epoch().count();
    return ((day_number * 86400) + hour * 3600 + minute * 60 + second) * NS_PER_SECOND;
}

// --- stream helpers ---

bool stream_copy(Stream *destination, Stream *source, u64 count) {
    std::vector<u8> buffer;
    try {
        buffer.resize(std::min(count, ZIP_COPY_CHUNK));
    } catch (const std::exception &) {
        return false;
    }
    auto copy_chunk = [&](u64 length) {
        if (!zip_read_fully(source, source->position, buffer.data(), length)) return false;
        if (!zip_write_fully(destination, destination->position, buffer.data(), length)) return false;
        source->position += length;
        destination->position += length;
        return true;
    };
    for (; count >= ZIP_COPY_CHUNK; count -= ZIP_COPY_CHUNK)
        if (!copy_chunk(ZIP_COPY_CHUNK)) return false;
    for (u64 bit = ZIP_COPY_CHUNK / 2; bit > 0; bit >>= 1)
        if ((count & bit) != 0 && !copy_chunk(bit)) return false;
    return true;
}

bool stream_crc32(Stream *stream, u32 *crc) {
    *crc = 0;
    if (!stream->ok) return false;
    u64 size = 0;
    if (!stream_size(stream, &size)) return false;
    std::vector<u8> buffer;
    try {
        buffer.resize(std::min(size, ZIP_COPY_CHUNK));
    } catch (const std::exception &) {
        return false;
    }
    uLong value = crc32(0, nullptr, 0);
    for (u64 offset = 0; offset < size;) {
        u64 n = stream_read_at(stream, buffer.data(), std::min(size - offset, ZIP_COPY_CHUNK), offset);
        if (n == 0) return false;
        value = crc32(value, buffer.data(), uInt(n));
        offset += n;
    }
    *crc = u32(value);
    return true;
}

// --- finding and reading records ---

bool zip_find_end_record(Stream *stream, Zip_End_Record *record) {
    *record = {};
    u64 size = 0;
    if (!stream_size(stream, &size) || size < ZIP_END_RECORD_SIZE) return false;
    // Candidates from size - 22 down to size - 65,557 (or 0), one byte at a time; the archive is
    // read backwards in blocks, each with the 21 bytes after it that the candidates at its end
    // need.
    const u64 lowest = size > END_SEARCH_REACH ? size - END_SEARCH_REACH : 0;
    std::vector<u8> block;
    try {
        block.resize(END_SEARCH_BLOCK + ZIP_END_RECORD_SIZE - 1);
    } catch (const std::exception &) {
        return false;
    }
    for (u64 last = size - ZIP_END_RECORD_SIZE;;) {
        const u64 first = last + 1 > lowest + END_SEARCH_BLOCK ? last + 1 - END_SEARCH_BLOCK : lowest;
        const u64 length = last - first + ZIP_END_RECORD_SIZE;
        if (!zip_read_fully(stream, first, block.data(), length)) return false;
        for (u64 candidate = last + 1; candidate-- > first;) {
            const u8 *p = block.data() + (candidate - first);
            if (get32(p) != ZIP_END_SIGNATURE) continue;
            if (candidate + ZIP_END_RECORD_SIZE + get16(p + 20) != size) continue;
            record->offset = candidate;
            record->disk = get16(p + 4);
            record->directory_disk = get16(p + 6);
            record->disk_entries = get16(p + 8);
            record->total_entries = get16(p + 10);
            record->directory_size = get32(p + 12);
            record->directory_offset = get32(p + 16);
            record->comment_length = get16(p + 20);
            stream_set_position(stream, candidate + ZIP_END_RECORD_SIZE);
            return true;
        }
        if (first == lowest) return false;
        last = first - 1;
    }
}

bool zip_read_central_header(Stream *stream, Zip_Central_Header *header) {
    u8 bytes[ZIP_CENTRAL_HEADER_SIZE];
    if (!zip_read_fully(stream, stream->position, bytes, sizeof bytes)) return false;
    stream->position += sizeof bytes;
    *header = zip_decode_central_header(bytes);
    return true;
}

}  // namespace kio
