// The Ogawa reader: every reference, count and length is checked against the file before use;
// names, metadata and samples stay views into the file's bytes, and every record comes from
// the archive's arena.
//
// Choices where the layout leaves the outcome open, all Corrupted_Data: a sample block that is
// not empty but shorter than its 16-byte key; a property group with fewer references than its
// stored samples need (one each for scalars, two for arrays); an object or compound whose
// headers name more children or properties than its group has references for; a group reached
// a second time (an object or compound inside itself); and more parsed records than the
// arena's limit, which grows with the file. Records follow what is stored, not what is declared: a property keeps one record per
// stored sample (a few bytes of headers can declare billions of logical samples of one).
// Objects, or compounds, nested deeper than MAX_NESTING pass a limit of the reader and say so
// (Objects_Too_Deep, Properties_Too_Deep): the layout itself sets none.
#include "kam/abc/alembic.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <unordered_set>

namespace alembic {

// --- arena ---

struct Arena::Block {
    Block *next;
    usize size;
    usize used;
};

namespace {

constexpr usize ARENA_BLOCK_SIZE = 64 * 1024;
constexpr usize BLOCK_HEADER = (sizeof(Arena::Block) + 15) & ~usize(15);

}  // namespace

void *arena_alloc(Arena *arena, usize bytes, usize align) {
    if (arena->limit && (bytes > arena->limit || arena->used > arena->limit - bytes)) {
        if (!arena->over_limit) arena->wanted = arena->used + std::min<u64>(bytes, u64(-1) - arena->used);
        arena->over_limit = true;
        return nullptr;
    }
    Arena::Block *b = arena->head;
    usize at = b ? (b->used + align - 1) & ~(align - 1) : 0;
    if (!b || at + bytes > b->size) {
        const usize size = std::max(ARENA_BLOCK_SIZE, bytes + align);
        if (arena->charge && !arena->charge(arena->charge_user, BLOCK_HEADER + size)) {
            arena->refused = true;
            return nullptr;
        }
        void *memory = std::calloc(1, BLOCK_HEADER + size);
        if (!memory) {
            arena->refused = true;
            return nullptr;
        }
        b = static_cast<Arena::Block *>(memory);
        b->next = arena->head;
        b->size = size;
        b->used = 0;
        arena->head = b;
        at = 0;
    }
    b->used = at + bytes;
    arena->used += bytes;
    return reinterpret_cast<u8 *>(b) + BLOCK_HEADER + at;
}

void arena_release(Arena *arena) {
    for (Arena::Block *b = arena->head; b;) {
        Arena::Block *next = b->next;
        std::free(b);
        b = next;
    }
    *arena = Arena{};
}

namespace {

// n default-constructed records; records are trivially destructible and die with the arena.
template <class T>
T *arena_new(Arena *arena, usize n = 1) {
    static_assert(std::is_trivially_destructible_v<T>, "arena records are never destroyed");
    if (n > (usize(-1) / 2) / sizeof(T)) return nullptr;
    void *p = arena_alloc(arena, sizeof(T) * std::max<usize>(n, 1), alignof(T));
    if (!p) return nullptr;
    T *t = static_cast<T *>(p);
    for (usize i = 0; i < n; i++) new (t + i) T();
    return t;
}

// --- reading the file ---

// Every Corrupted_Data comes from here, with the place of the failed check on stderr.
Error corrupted(core::Source_Location loc = core::Source_Location::current()) {
    std::fprintf(stderr, "%s Corrupted_Data\n", core::location_text(loc).c_str());
    return Error::Corrupted_Data;
}

u64 load_u64(const u8 *p) {
    u64 v;
    std::memcpy(&v, p, 8);
    return v;
}
u32 load_u32(const u8 *p) {
    u32 v;
    std::memcpy(&v, p, 4);
    return v;
}
f64 load_f64(const u8 *p) {
    f64 v;
    std::memcpy(&v, p, 8);
    return v;
}

bool is_data(u64 reference) { return (reference & DATA_BIT) != 0; }

std::string_view text_of(std::span<const u8> bytes) {
    return {reinterpret_cast<const char *>(bytes.data()), bytes.size()};
}

// --- name maps ---

template <class V>
bool name_map_create(Arena *arena, Name_Map<V> *map, usize entries) {
    u32 capacity = 2;
    while (capacity < 2 * entries && capacity < 0x80000000u) capacity *= 2;
    map->slots = arena_new<typename Name_Map<V>::Slot>(arena, capacity);
    map->mask = capacity - 1;
    map->count = 0;
    return map->slots != nullptr;
}

// Inserts the pair; an existing key keeps its value unless `replace`.
template <class V>
void name_map_insert(Name_Map<V> *map, std::string_view key, V value, bool replace) {
    for (u64 i = core::fnv1a_64(key) & map->mask;; i = (i + 1) & map->mask) {
        typename Name_Map<V>::Slot &slot = map->slots[i];
        if (!slot.used) {
            slot = {key, value, true};
            map->count++;
            return;
        }
        if (slot.key == key) {
            if (replace) slot.value = value;
            return;
        }
    }
}

// --- the loader's walk ---

struct Loader {
    Archive *archive;
    std::span<const u8> bytes;
    std::unordered_set<u64> visited;  // positions of object and compound groups read so far
};

// A group may be walked once: a second visit means a reference back into its own subtree (or a
// shared subtree, which the layout never has).
// `too_deep`: what a group past MAX_NESTING gives.
Error enter_group(Loader *l, u64 position, u32 depth, Error too_deep) {
    if (depth > MAX_NESTING) return too_deep;
    if (position != 0 && !l->visited.insert(position).second) return corrupted();
    return Error::None;
}

// A hinted field of a property header: 1, 2 or 4 bytes; hint 3, or too few bytes left, reads 0
// and consumes nothing.
u32 read_hinted(std::span<const u8> block, usize *pos, u32 hint) {
    static constexpr usize WIDTH[4] = {1, 2, 4, 0};
    const usize w = WIDTH[hint & 3];
    if (w == 0 || block.size() - *pos < w) return 0;
    const u8 *p = block.data() + *pos;
    *pos += w;
    if (w == 1) return p[0];
    if (w == 2) return u32(p[0]) | (u32(p[1]) << 8);
    return load_u32(p);
}

Error metadata_by_index(Loader *l, u32 index, const Archive_Metadata **out) {
    if (index >= l->archive->indexed_metadata.size()) return corrupted();
    *out = l->archive->indexed_metadata[index];
    return Error::None;
}

// `length` bytes at *pos as text, which must lie inside the block.
Error take_text(std::span<const u8> block, usize *pos, u64 length, std::string_view *out) {
    if (block.size() - *pos < length) return corrupted();
    *out = text_of(block.subspan(*pos, length));
    *pos += length;
    return Error::None;
}

// Metadata index 255: a length (from read_length, u64(-1) when it does not fit) and that much
// inline text; any other index names an entry of the indexed metadata.
template <class Read_Length>
Error read_metadata_ref(Loader *l, std::span<const u8> block, usize *pos, u32 index, Read_Length read_length,
                        const Archive_Metadata **out) {
    if (index != 255) return metadata_by_index(l, index, out);
    std::string_view text;
    if (Error e = take_text(block, pos, read_length(), &text); e != Error::None) return e;
    *out = deserialize_metadata(&l->archive->arena, text);
    return *out ? Error::None : corrupted();
}

Error read_property_headers(Loader *l, std::span<const u8> block, std::vector<Property> *out) {
    Archive *a = l->archive;
    usize pos = 0;
    while (pos < block.size()) {
        Property p;
        if (block.size() - pos < 4) return corrupted();
        const u32 info = load_u32(block.data() + pos);
        pos += 4;
        const u32 kind = info & 3;
        const u32 hint = (info >> 2) & 3;
        p.header.type = kind == 0 ? Property_Type::Compound : kind == 1 ? Property_Type::Scalar : Property_Type::Array;
        if (kind != 0) {
            const u32 pod = (info >> 4) & 0xF;
            if (pod >= u32(Plain_Old_Data_Type::Num_Types)) return corrupted();
            Property_Features &f = p.features;
            f.next_sample_index = read_hinted(block, &pos, hint);
            if (info & 0x200) {
                f.first_changed_index = read_hinted(block, &pos, hint);
                f.last_changed_index = read_hinted(block, &pos, hint);
            } else if (info & 0x800) {
                f.first_changed_index = 0;
                f.last_changed_index = 0;
            } else {
                f.first_changed_index = 1;
                f.last_changed_index = f.next_sample_index - 1;
            }
            if (info & 0x100) f.time_sampling_index = read_hinted(block, &pos, hint);
            p.header.data_type = {Plain_Old_Data_Type(pod), u8(info >> 12)};
            f.is_homogenous = (info & 0x400) != 0;
            f.is_scalar_like = (info & 1) != 0;
            if (f.time_sampling_index < a->time_samplings.size()) {
                p.header.time_sampling = &a->time_samplings[f.time_sampling_index];
            }
        }
        if (Error e = take_text(block, &pos, read_hinted(block, &pos, hint), &p.header.name); e != Error::None) {
            return e;
        }
        const auto length = [&] { return u64(read_hinted(block, &pos, hint)); };
        if (Error e = read_metadata_ref(l, block, &pos, (info >> 20) & 0xFF, length, &p.header.metadata);
            e != Error::None) {
            return e;
        }
        out->push_back(p);
    }
    return Error::None;
}

// Key and bytes of a sample block; an empty block gives an empty sample.
Error read_sample_block(Loader *l, const Group &group, u64 child, Sample_Key *key, std::span<const u8> *data) {
    if (child >= group.count) return corrupted();
    std::span<const u8> block;
    if (Error e = get_data_from_offset(l->bytes, group.child(child), &block); e != Error::None) return e;
    *key = {};
    *data = {};
    if (block.empty()) return Error::None;
    if (block.size() < 16) return corrupted();
    std::memcpy(key->digest.data(), block.data(), 16);
    *data = block.subspan(16);
    key->num_bytes = data->size();
    return Error::None;
}

// Stored or derived dimensions of an array sample.
Error array_dims(Loader *l, const Group &group, u64 child, const Property &p, std::span<const u8> data,
                 U64_View *dims) {
    const u64 element = u64(pod_size(p.header.data_type.pod)) * p.header.data_type.extent;
    std::span<const u8> block;
    if (child < group.count && get_data_from_offset(l->bytes, group.child(child), &block) == Error::None &&
        !block.empty() && element != 0) {
        *dims = {block.data(), block.size() / 8};
        return Error::None;
    }
    u8 *derived = arena_new<u8>(&l->archive->arena, 8);
    if (!derived) return corrupted();
    const u64 count = element != 0 ? data.size() / element : 0;
    std::memcpy(derived, &count, 8);
    *dims = {derived, 1};
    return Error::None;
}

template <class Data, class Sample>
Error read_samples(Loader *l, const Group &group, Property *p, Data *d) {
    d->group = group;
    d->header = p;
    d->num_samples = p->features.next_sample_index;
    d->is_constant = p->features.first_changed_index == 0;
    if (group.count == 0 || d->num_samples == 0) return Error::None;
    // Logical samples 0 .. num_samples - 1 read stored samples lo .. hi in order (lo is 1 only
    // when the first changed index is 0 and the last is not): a record per stored sample, each
    // of which needs its references in the group, so the records follow what the file holds.
    const Property_Features &f = p->features;
    const u64 lo = stored_sample_index(f.first_changed_index, f.last_changed_index, 0);
    const u64 hi = stored_sample_index(f.first_changed_index, f.last_changed_index, d->num_samples - 1);
    constexpr bool array = std::is_same_v<Sample, Array_Sample>;
    constexpr u64 refs = array ? 2 : 1;  // references of one stored sample
    // A last changed index before the first maps past every reference.
    if (hi >= group.count / refs) return corrupted();
    Sample *samples = arena_new<Sample>(&l->archive->arena, hi + 1);
    if (!samples) return corrupted();
    Archive *a = l->archive;
    for (u64 j = lo; j <= hi; j++) {
        if (j % 4096 == 0 && a->stop_requested && a->stop_requested(a->stop_user)) {
            a->stopped = true;
            return Error::Invalid_File;
        }
        Sample &s = samples[j];
        const u64 child = refs * j;
        if (Error e = read_sample_block(l, group, child, &s.key, &s.data); e != Error::None) return e;
        if constexpr (array) {
            if (Error e = array_dims(l, group, child + 1, *p, s.data, &s.dims); e != Error::None) return e;
        }
    }
    d->samples = {samples, hi + 1};
    return Error::None;
}

Error read_compound_property_data(Loader *l, const Group &group, u32 depth, Compound_Property_Data *out);

Error read_property_data(Loader *l, Property *p, u64 reference, u32 depth) {
    Group group;
    // A property whose group cannot be read keeps no data; the rest of the compound is read.
    if (get_group_from_offset(l->bytes, reference, &group) != Error::None) return Error::None;
    switch (p->header.type) {
    case Property_Type::Compound: {
        if (Error e = enter_group(l, reference, depth + 1, Error::Properties_Too_Deep); e != Error::None) return e;
        Compound_Property_Data c;
        if (Error e = read_compound_property_data(l, group, depth + 1, &c); e != Error::None) return e;
        p->data = c;
        return Error::None;
    }
    case Property_Type::Scalar: {
        Scalar_Property_Data s;
        Error e = read_samples<Scalar_Property_Data, Scalar_Sample>(l, group, p, &s);
        if (e == Error::None) p->data = s;
        return e;
    }
    case Property_Type::Array: {
        Array_Property_Data a;
        Error e = read_samples<Array_Property_Data, Array_Sample>(l, group, p, &a);
        if (e == Error::None) p->data = a;
        return e;
    }
    }
    return Error::None;
}

Error read_compound_property_data(Loader *l, const Group &group, u32 depth, Compound_Property_Data *out) {
    *out = {};
    out->group = group;
    if (group.count == 0 || !is_data(group.child(group.count - 1))) return Error::None;
    std::span<const u8> block;
    if (Error e = get_data_from_offset(l->bytes, group.child(group.count - 1), &block); e != Error::None) return e;
    std::vector<Property> headers;
    if (Error e = read_property_headers(l, block, &headers); e != Error::None) return e;
    // One reference per property before the headers block.
    if (headers.size() > group.count - 1) return corrupted();
    Property *properties = arena_new<Property>(&l->archive->arena, headers.size());
    if (!properties || !name_map_create(&l->archive->arena, &out->property_map, headers.size())) return corrupted();
    for (usize i = 0; i < headers.size(); i++) {
        properties[i] = headers[i];
        name_map_insert(&out->property_map, properties[i].header.name, u32(i), true);
    }
    out->properties = {properties, headers.size()};
    for (usize i = 0; i < headers.size(); i++) {
        if (Error e = read_property_data(l, &properties[i], group.child(i), depth); e != Error::None) return e;
    }
    return Error::None;
}

Error read_object_headers(Loader *l, std::span<const u8> block, std::vector<Object_Header> *out) {
    if (block.size() <= 32) return Error::None;
    // The entries end where the 32-byte trailer begins.
    const std::span<const u8> entries = block.first(block.size() - 32);
    usize pos = 0;
    while (pos < entries.size()) {
        Object_Header h;
        // A u32 length, u64(-1) when it does not fit.
        const auto length = [&] {
            if (entries.size() - pos < 4) return ~u64(0);
            pos += 4;
            return u64(load_u32(entries.data() + pos - 4));
        };
        if (Error e = take_text(entries, &pos, length(), &h.name); e != Error::None) return e;
        if (entries.size() - pos < 1) return corrupted();
        const u8 index = entries[pos++];
        if (Error e = read_metadata_ref(l, entries, &pos, index, length, &h.metadata); e != Error::None) return e;
        out->push_back(h);
    }
    return Error::None;
}

Error read_object_data(Loader *l, const Group &group, Object *parent, u32 depth, Object **out) {
    Object *o = arena_new<Object>(&l->archive->arena);
    *out = o;
    if (!o) return corrupted();
    o->parent = parent;
    o->group = group;
    if (group.count == 0) return Error::None;

    // Child headers.
    std::vector<Object_Header> headers;
    if (is_data(group.child(group.count - 1))) {
        std::span<const u8> block;
        if (Error e = get_data_from_offset(l->bytes, group.child(group.count - 1), &block); e != Error::None) return e;
        if (Error e = read_object_headers(l, block, &headers); e != Error::None) return e;
    }
    // References: the properties, one per child, the headers block.
    if (!headers.empty() && headers.size() + 2 > group.count) return corrupted();
    Object_Header *children = arena_new<Object_Header>(&l->archive->arena, headers.size());
    if (!children || !name_map_create(&l->archive->arena, &o->child_map, headers.size())) return corrupted();
    for (usize i = 0; i < headers.size(); i++) {
        children[i] = headers[i];
        name_map_insert(&o->child_map, children[i].name, u32(i), true);
    }
    o->children = {children, headers.size()};

    // Properties, then the child objects.
    const u64 props = group.child(0);
    if (!is_data(props)) {
        Group pg;
        if (Error e = get_group_from_offset(l->bytes, props, &pg); e != Error::None) return e;
        if (Error e = enter_group(l, props, 0, Error::Properties_Too_Deep); e != Error::None) return e;
        if (Error e = read_compound_property_data(l, pg, 0, &o->properties); e != Error::None) return e;
    }
    for (usize i = 0; i < headers.size(); i++) {
        const u64 ref = group.child(i + 1);
        Group cg;
        if (Error e = get_group_from_offset(l->bytes, ref, &cg); e != Error::None) return e;
        if (Error e = enter_group(l, ref, depth + 1, Error::Objects_Too_Deep); e != Error::None) return e;
        if (Error e = read_object_data(l, cg, o, depth + 1, &children[i].object); e != Error::None) return e;
    }
    return Error::None;
}

Error read_indexed_metadata(Loader *l, std::span<const u8> block) {
    Archive *a = l->archive;
    usize count = 0;
    for (usize pos = 0; pos < block.size(); count++) {
        const usize length = block[pos];
        if (block.size() - pos - 1 < length) return Error::Invalid_Metadata;
        pos += 1 + length;
    }
    const Archive_Metadata **list = arena_new<const Archive_Metadata *>(&a->arena, count + 1);
    if (!list || !(list[0] = deserialize_metadata(&a->arena, {}))) return corrupted();
    usize pos = 0;
    for (usize i = 1; i <= count; i++) {
        const usize length = block[pos];
        list[i] = deserialize_metadata(&a->arena, text_of(block.subspan(pos + 1, length)));
        if (!list[i]) return corrupted();
        pos += 1 + length;
    }
    a->indexed_metadata = {list, count + 1};
    return Error::None;
}

Error read_time_samples_and_max(Loader *l, std::span<const u8> block) {
    Archive *a = l->archive;
    if (block.empty()) return Error::None;
    usize count = 0;
    for (usize pos = 0; pos < block.size(); count++) {
        if (block.size() - pos < 16) return corrupted();
        const f64 time_per_cycle = load_f64(block.data() + pos + 4);
        if (time_per_cycle < 0 || time_per_cycle > ACYCLIC_TIME_PER_CYCLE) return corrupted();
        const u64 n = load_u32(block.data() + pos + 12);
        if ((block.size() - pos - 16) / 8 < n) return corrupted();
        pos += 16 + 8 * n;
    }
    Time_Sampling *samplings = arena_new<Time_Sampling>(&a->arena, count);
    u64 *max_samples = arena_new<u64>(&a->arena, count);
    if (!samplings || !max_samples) return corrupted();
    usize pos = 0;
    for (usize i = 0; i < count; i++) {
        const u8 *entry = block.data() + pos;
        const u32 n = load_u32(entry + 12);
        max_samples[i] = load_u32(entry);
        Chrono *times = arena_new<Chrono>(&a->arena, n);
        if (!times) return corrupted();
        std::memcpy(times, entry + 16, 8 * usize(n));
        Time_Sampling &ts = samplings[i];
        ts.type.time_per_cycle = load_f64(entry + 4);
        ts.type.num_samples_per_cycle = ts.type.time_per_cycle == ACYCLIC_TIME_PER_CYCLE ? ACYCLIC_NUM_SAMPLES : n;
        ts.sample_times = {times, n};
        pos += 16 + 8 * usize(n);
    }
    a->time_samplings = {samplings, count};
    a->max_samples = {max_samples, count};
    return Error::None;
}

// Records are made for what the file stores (a stored sample, at most 64 bytes of records, takes
// 8 or 16 bytes of references; a property or an object header at least 12); beyond this many
// bytes per file byte (plus a fixed allowance) the file is taken to claim more than it holds.
constexpr u64 ARENA_BYTES_PER_FILE_BYTE = ARENA_RECORD_BYTES_PER_FILE_BYTE;
constexpr u64 ARENA_ALLOWANCE = ARENA_RECORD_ALLOWANCE;

}  // namespace

// --- views ---

u64 Group::child(u64 i) const { return load_u64(refs + 8 * i); }
u64 U64_View::operator[](u64 i) const { return load_u64(bytes + 8 * i); }

u64 stored_sample_index(u32 first_changed, u32 last_changed, u64 i) {
    if (i < first_changed || (first_changed == 0 && last_changed == 0)) return 0;
    return std::min<u64>(i, last_changed) - first_changed + 1;
}

namespace {

template <class Data>
u64 stored_index_of(const Data &d, u64 i) {
    const Property_Features &f = d.header->features;
    const u64 j = stored_sample_index(f.first_changed_index, f.last_changed_index, std::min(i, d.num_samples - 1));
    return std::min<u64>(j, d.samples.size() - 1);
}

template <class Data>
u64 last_change_of(const Data &d) {
    if (d.samples.size() < 2 || d.num_samples < 2) return 0;
    const Property_Features &f = d.header->features;
    const u64 last = std::min<u64>(f.last_changed_index, d.num_samples - 1);
    // Stored samples change at every logical sample from max(first, 1) to the last changed one.
    return stored_sample_index(f.first_changed_index, f.last_changed_index, last) ==
                   stored_sample_index(f.first_changed_index, f.last_changed_index, 0)
               ? 0
               : last;
}

}  // namespace

const Scalar_Sample &sample_at(const Scalar_Property_Data &data, u64 i) { return data.samples[stored_index_of(data, i)]; }
const Array_Sample &sample_at(const Array_Property_Data &data, u64 i) { return data.samples[stored_index_of(data, i)]; }
u64 last_changed_sample(const Scalar_Property_Data &data) { return last_change_of(data); }
u64 last_changed_sample(const Array_Property_Data &data) { return last_change_of(data); }

Error get_group_from_offset(std::span<const u8> bytes, u64 position, Group *group) {
    *group = {};
    if (position == 0) return Error::None;
    if (bytes.size() < 8 || position > bytes.size() - 8) return corrupted();
    const u64 count = load_u64(bytes.data() + position);
    if (count > (bytes.size() - position - 8) / 8) return corrupted();
    *group = {bytes.data() + position + 8, count};
    return Error::None;
}

Error get_data_from_offset(std::span<const u8> bytes, u64 reference, std::span<const u8> *data) {
    *data = {};
    const u64 position = reference & ~DATA_BIT;
    if (position == 0) return Error::None;
    if (bytes.size() < 8 || position > bytes.size() - 8) return corrupted();
    const u64 size = load_u64(bytes.data() + position);
    if (size > bytes.size() - position - 8) return corrupted();
    *data = bytes.subspan(position + 8, size);
    return Error::None;
}

const Archive_Metadata *deserialize_metadata(Arena *arena, std::string_view text) {
    usize separators = 0;
    for (char c : text) separators += c == ';';
    Archive_Metadata *map = arena_new<Archive_Metadata>(arena);
    if (!map || !name_map_create(arena, map, separators + 1)) return nullptr;
    std::string_view rest = text;
    for (;;) {
        const usize semi = rest.find(';');
        if (semi == std::string_view::npos && rest.empty()) break;
        const std::string_view entry = rest.substr(0, semi);
        rest = semi == std::string_view::npos ? std::string_view() : rest.substr(semi + 1);
        const usize eq = entry.find('=');
        if (eq == std::string_view::npos) {
            name_map_insert(map, entry, std::string_view(), false);
        } else {
            name_map_insert(map, entry.substr(0, eq), entry.substr(eq + 1), false);
        }
        if (semi == std::string_view::npos) break;
    }
    return map;
}

Error load_ogawa_archive_from_data(Archive *archive, std::span<const u8> bytes) {
    Archive *a = archive;
    if (bytes.size() < 17) return Error::Invalid_File;
    if (std::memcmp(bytes.data(), "Ogawa", 5) != 0) return Error::Unsupported_Format;
    const u64 root_position = load_u64(bytes.data() + 8);
    if (bytes.size() < root_position) return corrupted();
    a->arena.limit = ARENA_ALLOWANCE + ARENA_BYTES_PER_FILE_BYTE * u64(bytes.size());
    Loader l{a, bytes, {}};

    // Root group and versions.
    a->version = -1;
    Group root;
    if (Error e = get_group_from_offset(bytes, root_position, &root); e != Error::None) return e;
    const bool shaped = root.count >= 6 && is_data(root.child(0)) && is_data(root.child(1)) &&
                        !is_data(root.child(2)) && is_data(root.child(3)) && is_data(root.child(4)) &&
                        is_data(root.child(5));
    std::span<const u8> block;
    if (shaped) {
        if (Error e = get_data_from_offset(bytes, root.child(0), &block); e != Error::None) return e;
        if (block.size() == 4) a->version = i32(load_u32(block.data()));
    }
    if (a->version != 0) return Error::Invalid_Version;
    if (Error e = get_data_from_offset(bytes, root.child(1), &block); e != Error::None) return e;
    a->library_version = block.size() == 4 ? i32(load_u32(block.data())) : 0;
    if (a->library_version < 9999) return Error::Invalid_Version;

    // Time samplings, indexed metadata, archive metadata.
    if (Error e = get_data_from_offset(bytes, root.child(4), &block); e != Error::None) return e;
    if (Error e = read_time_samples_and_max(&l, block); e != Error::None) return e;
    if (Error e = get_data_from_offset(bytes, root.child(5), &block); e != Error::None) return e;
    if (Error e = read_indexed_metadata(&l, block); e != Error::None) return e;
    if (Error e = get_data_from_offset(bytes, root.child(3), &block); e != Error::None) return e;
    if (!block.empty()) {
        a->metadata = deserialize_metadata(&a->arena, text_of(block));
        if (!a->metadata) return corrupted();
    }

    // The object tree.
    a->data = bytes;
    Group top;
    if (Error e = get_group_from_offset(bytes, root.child(2), &top); e != Error::None) return e;
    if (Error e = enter_group(&l, root.child(2), 0, Error::Objects_Too_Deep); e != Error::None) return e;
    return read_object_data(&l, top, nullptr, 0, &a->root);
}

void archive_destroy(Archive *archive) {
    arena_release(&archive->arena);
    *archive = Archive{};
}

}  // namespace alembic
