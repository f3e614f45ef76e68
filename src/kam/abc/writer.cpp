// The Ogawa writer: hierarchy records, the aligned file primitives, the archive head, object and
// property headers with their groups, and the sample slots that frames fill later.
#include "kam/abc/alembic.h"

#include "core/format.h"

#include <algorithm>
#include <cstring>

namespace alembic {

namespace {

// Builds an archive front to back at current_offset, reserving zeroed slots for positions not yet
// known and patching them once the target is written. The order of calls is writer_init, the
// records and their links, writer_write_head, writer_finish_head, then writer_prop_write_sample
// for each later sample, and at the close writer_shorten_frame_samples if fewer frames came than
// were declared. Groups hold a count and that many positions; data blocks hold a length and their
// bytes, and their positions carry DATA_BIT. The writer owns the records, while the tree links are
// plain pointers. A failed write returns false through all callers.
constexpr u32 ARCHIVE_VERSION = 0;
constexpr u32 LIBRARY_VERSION = 10716;  // 1.7.16
constexpr usize HEADER_BUFFER_CAPACITY = 16384;

// Source of zero fill, written in pieces: 10000 zeros go out as 4096, 4096 and 1808 bytes.
constexpr u8 ZEROS[4096] = {};

// Writes at the offset, going on after short writes; a write that moves nothing has failed
// (and has marked the stream failed).
bool write_at(Writer *writer, const void *bytes, u64 length, u64 offset) {
    const u8 *p = static_cast<const u8 *>(bytes);
    while (length > 0) {
        const u64 n = kio::stream_write_at(writer->stream, p, length, offset);
        if (n == 0) return false;
        p += n;
        offset += n;
        length -= n;
    }
    return true;
}

// Writes at current_offset and advances it.
bool append(Writer *writer, const void *bytes, u64 length) {
    // The offset moves only after the whole write succeeded. Null bytes ask for zeros, which
    // write_bytes allows here because the offset is exactly the end written so far.
    if (!write_bytes(writer, bytes, length, writer->current_offset)) return false;
    writer->current_offset += length;
    return true;
}

template <class T>
bool append_value(Writer *writer, T value) {
    return append(writer, &value, sizeof(value));
}

// Patches a slot or length already laid out; current_offset stays where it is.
bool write_u64_at(Writer *writer, u64 value, u64 offset) { return write_bytes(writer, &value, 8, offset); }

template <class T>
void put(std::vector<u8> *buffer, T value) {
    const usize at = buffer->size();
    buffer->resize(at + sizeof(value));
    std::memcpy(buffer->data() + at, &value, sizeof(value));
}

void put_text(std::vector<u8> *buffer, std::string_view text) {
    put(buffer, u32(text.size()));
    buffer->insert(buffer->end(), text.begin(), text.end());
}

std::vector<Writer_Metadata_Entry> copy_metadata(std::span<const Writer_Metadata_Entry> entries) {
    return std::vector<Writer_Metadata_Entry>(entries.begin(), entries.end());
}

// Packs the property's kind and data type: the pod goes in from bit 4 and the extent from bit 12.
// An array of Float32 (row 10 of the pod table) with extent 3 gives 0x30a, shifted to 0x30a0, and
// the word 0x0ff031aa.
u32 info_word(const Writer_Property &p) {
    if (p.type == Property_Type::Compound) return 0x0ff00008u;
    const u32 base = p.type == Property_Type::Scalar ? 0x0ff00009u : 0x0ff0000au;
    const u32 data_type = u32(p.data_type.pod) | (u32(p.data_type.extent) << 8);
    return base | (data_type << 4) | 0x100u;
}

// The slots to declare: next_sample_index announces samples that come later, samples holds those
// given up front. 100 announced and none given makes 100; none announced and one given makes 1.
u32 sample_count(const Writer_Property &p) { return std::max<u32>(p.next_sample_index, u32(p.samples.size())); }

void put_property_header(std::vector<u8> *buffer, const Writer_Property &p) {
    put(buffer, info_word(p));
    if (p.type != Property_Type::Compound) {
        // The count must directly follow the 4-byte info word: write_compound_property relies on
        // that distance to find it again in the file.
        put(buffer, sample_count(p));
        put(buffer, p.time_sampling_index);
    }
    put_text(buffer, p.name);
    put_text(buffer, metadata_string(p.metadata));
}

}  // namespace

// --- records ---

void writer_init(Writer *writer, kio::Stream *stream, f64 frame_rate) {
    // Drops the records of an earlier use, and has to come first because it resets every field.
    writer_destroy(writer);
    writer->stream = stream;
    writer->object_header_buffer.reserve(HEADER_BUFFER_CAPACITY);
    writer->frame_rate = frame_rate;
    writer->time_per_frame = 1.0 / frame_rate;
}

void writer_destroy(Writer *writer) { *writer = Writer{}; }

// The returned pointer stays valid while more objects are added, since the vector moves its
// unique_ptrs and not the objects; writer_destroy or another writer_init ends it.
Writer_Object *writer_add_obj(Writer *writer, std::string_view name, std::span<const Writer_Metadata_Entry> metadata) {
    auto object = std::make_unique<Writer_Object>();
    object->writer = writer;
    object->name = std::string(name);
    object->metadata = copy_metadata(metadata);
    writer->objects.push_back(std::move(object));
    return writer->objects.back().get();
}

// Links without taking ownership. The order of calls is the order of the child slots, and a cycle
// would make write_object_headers recurse without end.
void writer_obj_add_child(Writer_Object *parent, Writer_Object *child) { parent->children.push_back(child); }

Writer_Property *writer_add_prop(Writer *writer, const Writer_Property_Desc &desc) {
    auto p = std::make_unique<Writer_Property>();
    p->writer = writer;
    p->name = std::string(desc.name);
    p->type = desc.type;
    p->data_type = desc.data_type;
    p->metadata = copy_metadata(desc.metadata);
    p->time_sampling_index = desc.time_sampling_index;
    p->next_sample_index = desc.next_sample_index;
    for (std::span<const u8> s : desc.samples) p->samples.emplace_back(s.begin(), s.end());
    writer->properties.push_back(std::move(p));
    return writer->properties.back().get();
}

void writer_obj_add_prop(Writer_Object *object, Writer_Property *property) { object->properties.push_back(property); }
// Only a compound's list is written out; properties linked below a scalar or array would not reach
// the file.
void writer_prop_add_prop(Writer_Property *compound, Writer_Property *property) {
    compound->properties.push_back(property);
}

std::string metadata_string(std::span<const Writer_Metadata_Entry> entries) {
    std::string out;
    for (usize i = 0; i < entries.size(); i++) {
        if (i > 0) out += ';';
        out += entries[i].key;
        out += '=';
        out += entries[i].value;
    }
    return out;
}

// --- primitives ---

bool write_bytes(Writer *writer, const void *bytes, u64 length, u64 offset) {
    // Null bytes mean zeros of that length. An empty span whose data is null also passes on to the
    // zero branch, where length 0 writes nothing.
    if (bytes) return write_at(writer, bytes, length, offset);
    // Zeros only up to the end written so far: nothing may leave a hole of unwritten bytes.
    if (offset > writer->current_offset || !kio::stream_ok(writer->stream)) return false;
    while (length > 0) {
        const u64 n = std::min<u64>(length, sizeof(ZEROS));
        if (!write_at(writer, ZEROS, n, offset)) return false;
        offset += n;
        length -= n;
    }
    return true;
}

// At offset 21 the rest is 5, so 3 zeros bring it to 24; at a multiple of 8 nothing is written.
bool write_alignment(Writer *writer) {
    const u64 rest = writer->current_offset % 8;
    return rest == 0 || append(writer, nullptr, 8 - rest);
}

// Lays out the count n and n zeroed slots, so slot i sits at position + 8 + 8 * i, the sum callers
// use to patch it. With n = 0 nothing is written and the position is 0, the same value an unfilled
// slot holds.
bool reserve_group(Writer *writer, u64 n, u64 *position) {
    *position = 0;
    if (n == 0) return true;
    if (!write_alignment(writer)) return false;
    // Taken after the alignment, which may have moved the offset.
    const u64 at = writer->current_offset;
    if (!append_value(writer, n) || !append(writer, nullptr, 8 * n)) return false;
    *position = at;
    return true;
}

// Opens a data block with a placeholder for its length. The writer remembers one open block only,
// so each must be closed by end_data before the next begins.
bool begin_data(Writer *writer) {
    if (!write_alignment(writer)) return false;
    const u64 at = writer->current_offset;
    if (!append_value(writer, u64(0))) return false;
    writer->section_length_offset = at;
    writer->section_after_length_offset = at + 8;
    return true;
}

bool end_data(Writer *writer, u64 *position) {
    const u64 length_at = writer->section_length_offset;
    // The length leaves out its own 8 bytes: a block begun at 64 with 20 bytes of content ends at
    // 92, and 92 - 72 = 20.
    const u64 length = writer->current_offset - writer->section_after_length_offset;
    writer->section_length_offset = 0;
    writer->section_after_length_offset = 0;
    if (length == 0) {
        // The empty block: the placeholder's bytes are taken by whatever comes next.
        writer->current_offset = length_at;
        *position = EMPTY_DATA;
        return true;
    }
    *position = 0;
    if (!write_u64_at(writer, length, length_at)) return false;
    *position = length_at | DATA_BIT;
    return true;
}

// The length is known beforehand, so this block needs no placeholder and no begin_data.
bool write_u32_data(Writer *writer, u32 value, u64 *position) {
    *position = 0;
    if (!write_alignment(writer)) return false;
    const u64 at = writer->current_offset;
    if (!append_value(writer, u64(4)) || !append_value(writer, value)) return false;
    *position = at | DATA_BIT;
    return true;
}

bool write_metadata_data(Writer *writer, std::span<const Writer_Metadata_Entry> entries, u64 *position) {
    *position = 0;
    const std::string text = metadata_string(entries);
    return begin_data(writer) && append(writer, text.data(), text.size()) && end_data(writer, position);
}

bool spooky_hash128(Writer *writer, std::span<const u8> bytes) {
    const Digest digest = spooky_hash128(bytes);
    return append(writer, digest.data(), digest.size());
}

// --- headers ---

bool write_compound_property(Writer *writer, std::span<Writer_Property *const> properties, u64 *position) {
    *position = 0;
    const u64 n = properties.size();
    u64 group = 0;
    // One slot per property and a last one for the header block, so even a compound without
    // properties gets a group and a position other than 0.
    if (!reserve_group(writer, n + 1, &group)) return false;

    // The property headers, in one block after the group; each sample count's place is kept
    // for an archive shortened at its close.
    std::vector<u8> headers;
    std::vector<u64> count_at(n, 0);
    for (u64 i = 0; i < n; i++) {
        count_at[i] = headers.size() + 4;  // behind the info word
        put_property_header(&headers, *properties[i]);
    }
    u64 block = 0;
    if (!begin_data(writer) || !append(writer, headers.data(), headers.size()) || !end_data(writer, &block)) {
        return false;
    }
    if (!write_u64_at(writer, block, group + 8 + 8 * n)) return false;
    for (u64 i = 0; i < n; i++) {
        // Turns the place within the block into a file offset: with the block at 200 and a count
        // at byte 34 of its content, 200 + 8 + 34 = 242. writer_shorten_frame_samples patches the
        // count there.
        if (properties[i]->type != Property_Type::Compound)
            properties[i]->header_count_offset = (block & ~DATA_BIT) + 8 + count_at[i];
    }

    // Each property's own group: a nested compound, or the slots of its samples.
    for (u64 i = 0; i < n; i++) {
        Writer_Property *p = properties[i];
        u64 child = 0;
        if (p->type == Property_Type::Compound) {
            // Nested groups open data blocks of their own, so this must wait until the header
            // block above is closed.
            if (!write_compound_property(writer, p->properties, &child)) return false;
        } else {
            // An array sample needs a slot for its data and one for its dimensions; 10 samples
            // take 20 slots.
            const u64 slots = u64(sample_count(*p)) * (p->type == Property_Type::Array ? 2 : 1);
            if (!reserve_group(writer, slots, &child)) return false;
            // Must be set before the loop below, as writer_prop_write_sample asserts it and
            // computes slot offsets from it.
            p->group_offset = child;
            for (usize j = 0; j < p->samples.size(); j++) {
                if (!writer_prop_write_sample(writer, p, p->samples[j], u32(j))) return false;
            }
        }
        if (!write_u64_at(writer, child, group + 8 + 8 * i)) return false;
    }
    *position = group;
    return true;
}

bool write_object_headers(Writer *writer, Writer_Object *object, u64 *position) {
    *position = 0;
    const u64 children = object->children.size();
    u64 group = 0;
    // Slot 0 is for the properties, the next ones for the children, the last for the header block.
    // With 2 children the slots lie at group + 8, + 16 and + 24, and + 32.
    if (!reserve_group(writer, children + 2, &group)) return false;

    // The child headers, behind 8 bytes that receive the block's final length: the first key
    // covers that length and the headers together.
    if (!begin_data(writer)) return false;
    std::vector<u8> &buffer = writer->object_header_buffer;
    buffer.assign(8, 0);
    for (const Writer_Object *child : object->children) {
        put_text(&buffer, child->name);
        buffer.push_back(0xFF);  // metadata inline
        put_text(&buffer, metadata_string(child->metadata));
    }
    // The final block holds the buffer without its first 8 bytes, plus two 16-byte digests: size -
    // 8 + 32 = size + 24. One child "a" without metadata takes 10 bytes, so the buffer is 18 and
    // the length 42.
    const u64 block_length = buffer.size() + 24;
    std::memcpy(buffer.data(), &block_length, 8);
    const u8 zero_key_input[16] = {};
    u64 block = 0;
    // The first 8 bytes are hashed but not appended, because end_data writes the length itself in
    // front of the block.
    if (!append(writer, buffer.data() + 8, buffer.size() - 8) || !spooky_hash128(writer, buffer) ||
        !spooky_hash128(writer, zero_key_input) || !end_data(writer, &block)) {
        return false;
    }
    if (!write_u64_at(writer, block, group + 8 + 8 * (children + 1))) return false;

    u64 props = 0;
    if (!write_compound_property(writer, object->properties, &props) || !write_u64_at(writer, props, group + 8)) {
        return false;
    }
    // The recursion refills the shared object_header_buffer, so this level must be done with it by
    // now.
    for (u64 i = 0; i < children; i++) {
        u64 child = 0;
        if (!write_object_headers(writer, object->children[i], &child) ||
            !write_u64_at(writer, child, group + 16 + 8 * i)) {
            return false;
        }
    }
    *position = group;
    return true;
}

// --- the head ---

bool writer_write_head(Writer *writer, u32 sample_count) {
    // "Ogawa", frozen 0x00, version 0x00 0x01, the root position once known.
    const u8 header[16] = {'O', 'g', 'a', 'w', 'a', 0x00, 0x00, 0x01};
    writer->current_offset = 0;
    if (!append(writer, header, sizeof(header))) return false;
    u64 root = 0;
    // The 16-byte header is already aligned, so the root group lands at 16, and that position goes
    // into the header's last 8 bytes.
    if (!reserve_group(writer, 6, &root) || !write_u64_at(writer, root, 8)) return false;
    writer->root_group_offset = root;

    u64 version = 0, library = 0, metadata = 0, samplings = 0;
    if (!write_u32_data(writer, ARCHIVE_VERSION, &version) || !write_u32_data(writer, LIBRARY_VERSION, &library)) {
        return false;
    }
    const Writer_Metadata_Entry entries[] = {
        {"FramesPerTimeUnit", core::format("%.6f", writer->frame_rate)},
        {"_ai_AlembicVersion", core::format("Alembic %d.%d.%d", 1, 7, 16)},
    };
    if (!write_metadata_data(writer, entries, &metadata)) return false;

    // Two time samplings: 0 the static one, 1 one sample per frame from time 0.
    if (!begin_data(writer)) return false;
    writer->frame_sample_count = sample_count;
    // Skips the first sampling, a u32, an f64, a u32 and an f64 (24 bytes), to reach the second
    // one's count; the appends below must keep this layout.
    writer->frame_sampling_count_offset = writer->current_offset + 4 + 8 + 4 + 8;
    const bool ok = append_value(writer, u32(1)) && append_value(writer, f64(1.0)) && append_value(writer, u32(1)) &&
                    append_value(writer, f64(0.0)) && append_value(writer, sample_count) &&
                    append_value(writer, writer->time_per_frame) && append_value(writer, u32(1)) &&
                    append_value(writer, f64(0.0));
    if (!ok || !end_data(writer, &samplings)) return false;

    // Slot 2 stays 0 until writer_finish_head puts the top object's group there, at root + 24.
    const u64 slots[6] = {version, library, 0, metadata, samplings, EMPTY_DATA};
    return write_bytes(writer, slots, sizeof(slots), root + 8);
}

bool writer_finish_head(Writer *writer, Writer_Object *top) {
    u64 object = 0;
    return write_object_headers(writer, top, &object) && write_u64_at(writer, object, writer->root_group_offset + 24);
}

// --- samples ---

bool writer_prop_write_sample(Writer *writer, Writer_Property *property, std::span<const u8> bytes, u32 index) {
    CORE_ASSERT(property->type != Property_Type::Compound, "a compound property has no samples");
    CORE_ASSERT(index < sample_count(*property) && property->group_offset != 0, "sample index beyond the slots");
    u64 block = 0;
    // The digest precedes the bytes and counts in the block's length, so an empty sample still
    // makes a block of 16 bytes and not EMPTY_DATA.
    if (!begin_data(writer) || !spooky_hash128(writer, bytes) || !append(writer, bytes.data(), bytes.size()) ||
        !end_data(writer, &block)) {
        return false;
    }
    if (property->type == Property_Type::Scalar) {
        return write_u64_at(writer, block, property->group_offset + 8 + 8 * u64(index));
    }
    // Slot pairs are 16 bytes apart: sample 3 has its data at group + 56 and its dimensions at
    // group + 64.
    if (!write_u64_at(writer, block, property->group_offset + 8 + 16 * u64(index))) return false;
    // Float32 with extent 3 makes 12 bytes an element, so 1200 bytes count 100. Types without a
    // fixed size give 0, which the next line must not divide by.
    const u64 element = u64(pod_size(property->data_type.pod)) * property->data_type.extent;
    const u64 count = element ? bytes.size() / element : 0;
    u64 dims = 0;
    if (!begin_data(writer) || !append_value(writer, count) || !end_data(writer, &dims)) return false;
    return write_u64_at(writer, dims, property->group_offset + 16 + 16 * u64(index));
}

// Lowers the counts in place and moves nothing: the surplus slots stay in the file behind the
// shorter group.
bool writer_shorten_frame_samples(Writer *writer, u32 sample_count) {
    CORE_ASSERT(sample_count <= writer->frame_sample_count, "an archive cannot grow at its close");
    if (sample_count == writer->frame_sample_count) return true;
    for (const std::unique_ptr<Writer_Property> &p : writer->properties) {
        // Sampling 1 is the per-frame one from writer_write_head; properties on other samplings
        // keep their counts.
        if (p->type == Property_Type::Compound || p->time_sampling_index != 1) continue;
        CORE_ASSERT(p->header_count_offset != 0 && p->group_offset != 0, "the property's headers were never written");
        // A property may have announced fewer samples than the new limit and then keeps its own
        // number. Cutting 100 to 40 gives count 40, and 80 slots for an array.
        const u32 count = std::min(p->next_sample_index, sample_count);
        const u64 slots = u64(count) * (p->type == Property_Type::Array ? 2 : 1);
        if (!write_bytes(writer, &count, 4, p->header_count_offset) || !write_u64_at(writer, slots, p->group_offset)) {
            return false;
        }
        p->next_sample_index = count;
    }
    if (!write_bytes(writer, &sample_count, 4, writer->frame_sampling_count_offset)) return false;
    writer->frame_sample_count = sample_count;
    return true;
}

}  // namespace alembic
