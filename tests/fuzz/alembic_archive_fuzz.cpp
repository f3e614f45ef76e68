// fuzz-deps: alembic
// Feeds arbitrary bytes to the Ogawa reader. Whatever it accepts must be a tree whose every
// name, metadata value, sample and stored dimension lies inside the input; every byte of them
// is read so that the sanitizers see any view that does not.
#include "kam/abc/alembic.h"
#include "fuzz_support.h"

#include <cstdint>
#include <cstdlib>

namespace {

using namespace alembic;

using fuzz_support::check;

struct Walk {
    std::span<const u8> file;
    u64 sum = 0;
    // Every view must point into the input itself, so a copied string or buffer would fail here
    // too. An empty view is let through first, since its pointer may be null. With a 10-byte file,
    // 4 bytes at offset 6 end at 10 and pass; at offset 7 they end at 11 and fail.
    void inside(std::span<const u8> view) {
        if (view.empty()) return;
        check(view.data() >= file.data() && view.data() + view.size() <= file.data() + file.size());
        for (u8 b : view) sum += b;
    }
    void text(std::string_view s) { inside({reinterpret_cast<const u8 *>(s.data()), s.size()}); }
    void metadata(const Archive_Metadata *m) {
        check(m != nullptr);
        // The mask is the last slot's index, so the bound is inclusive: a mask of 7 visits 8
        // slots.
        for (u32 i = 0; i <= m->mask; i++) {
            if (!m->slots[i].used) continue;
            text(m->slots[i].key);
            text(m->slots[i].value);
        }
    }
    void compound(const Compound_Property_Data &c, u32 depth) {
        // Depth restarts at 0 for each object's own properties, so object and property nesting are
        // bounded separately.
        check(depth <= MAX_NESTING + 1);
        for (const Property &p : c.properties) {
            text(p.header.name);
            metadata(p.header.metadata);
            if (const auto *s = std::get_if<Scalar_Property_Data>(&p.data)) {
                check(s->samples.size() <= s->group.count);
                for (const Scalar_Sample &x : s->samples) inside(x.data);
                if (!s->samples.empty()) inside(sample_at(*s, s->num_samples - 1).data);
            } else if (const auto *a = std::get_if<Array_Property_Data>(&p.data)) {
                // Each stored array sample accounts for two group children, so 5 samples need a
                // count of at least 10.
                check(2 * a->samples.size() <= a->group.count);
                if (!a->samples.empty()) inside(sample_at(*a, a->num_samples - 1).data);
                for (const Array_Sample &x : a->samples) {
                    inside(x.data);
                    for (u64 i = 0; i < x.dims.count; i++) sum += x.dims[i];
                }
            } else if (const auto *k = std::get_if<Compound_Property_Data>(&p.data)) {
                compound(*k, depth + 1);
            }
        }
    }
    void object(const Object *o, u32 depth) {
        check(depth <= MAX_NESTING + 1);
        compound(o->properties, 0);
        for (const Object_Header &h : o->children) {
            text(h.name);
            metadata(h.metadata);
            // The parent link is checked before descending, and a null child stops here.
            check(h.object && h.object->parent == o);
            object(h.object, depth + 1);
        }
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Archive archive;
    const std::span<const u8> bytes(data, size);
    if (load_ogawa_archive_from_data(&archive, bytes) == Error::None) {
        Walk walk{bytes};
        check(archive.root != nullptr && archive.version == 0 && archive.library_version >= 9999);
        check(archive.time_samplings.size() == archive.max_samples.size());
        walk.object(archive.root, 0);
    }
    // Runs after a rejected load as well, so nothing a failed parse left behind carries over to
    // the next input.
    archive_destroy(&archive);
    return 0;
}
