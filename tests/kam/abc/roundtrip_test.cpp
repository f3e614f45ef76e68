// Particle caches read back through the reader: every frame's ids, positions, velocities,
// attributes and bounds are what was written, in single-file and per-frame archives, and an
// archive closed after a cancel reads back with exactly the frames it holds.
#include "alembic_test.h"

#include "core/format.h"

namespace alembic_test {
namespace {

// Writes particle caches with the library's writer, loads the resulting bytes through its reader
// and compares the two. Loaded holds one parsed archive, system_of walks from its root to a
// system's ".geom", and expect_frame compares one stored sample with the frame that was written.
// The lookup helpers turn a missing name or a wrong property kind into null, which the tests
// assert on before going deeper. Pointers handed out along the way lead into the loaded archive,
// so they are good only while its Loaded is in scope.
class Roundtrip_Test : public Alembic_Test {};

struct Loaded {
    std::vector<u8> bytes;
    Archive archive;
    Error error = Error::None;
    // The argument is moved into the member first and the archive is loaded from the member, so
    // the bytes stay around for the archive's whole life.
    explicit Loaded(std::vector<u8> b) : bytes(std::move(b)) { error = load_ogawa_archive_from_data(&archive, bytes); }
    // The destructor body runs before the members are destroyed, so the archive is torn down while
    // its bytes still exist.
    ~Loaded() { archive_destroy(&archive); }
};

const Property *find(const Compound_Property_Data &c, std::string_view name) {
    // The map yields an index into `properties`, not the property itself; null means the name is
    // absent.
    const u32 *i = name_map_find(c.property_map, name);
    return i ? &c.properties[*i] : nullptr;
}
const Compound_Property_Data *compound(const Compound_Property_Data &c, std::string_view name) {
    const Property *p = find(c, name);
    // Null covers two cases: no property of that name, or one that isn't a compound.
    return p ? std::get_if<Compound_Property_Data>(&p->data) : nullptr;
}
const Array_Property_Data *array(const Compound_Property_Data &c, std::string_view name) {
    const Property *p = find(c, name);
    return p ? std::get_if<Array_Property_Data>(&p->data) : nullptr;
}
const Scalar_Property_Data *scalar(const Compound_Property_Data &c, std::string_view name) {
    const Property *p = find(c, name);
    return p ? std::get_if<Scalar_Property_Data>(&p->data) : nullptr;
}

// Copies the bytes out instead of casting the pointer, so the data needs no particular alignment
// for T. The count rounds down: 26 bytes read as three-float arrays give 2 values and the last 2
// bytes are left out.
template <class T>
std::vector<T> values_of(std::span<const u8> data) {
    std::vector<T> v(data.size() / sizeof(T));
    // Keeps memcpy from being handed the null pointers that empty input can bring.
    if (!v.empty()) std::memcpy(v.data(), data.data(), v.size() * sizeof(T));
    return v;
}

std::string_view meta(const Archive_Metadata *m, std::string_view key) {
    const std::string_view *v = m ? name_map_find(*m, key) : nullptr;
    return v ? *v : std::string_view("<none>");
}

// Checks sample `index` of the system's ".geom" against the frame written.
void expect_frame(const Compound_Property_Data &geom, u32 index, const Particles_Sample *s, const std::string &names) {
    SCOPED_TRACE("sample " + std::to_string(index));
    const Scalar_Property_Data *bounds = scalar(geom, ".selfBnds");
    const Array_Property_Data *ids = array(geom, ".pointIds");
    const Array_Property_Data *p = array(geom, "P");
    const Array_Property_Data *v = array(geom, ".velocities");
    // A failed ASSERT returns from this function only; the calling test carries on with its next
    // frame.
    ASSERT_TRUE(bounds && ids && p && v);
    ASSERT_LT(index, p->samples.size());
    const std::array<f64, 6> b = bounds_of(*s);
    EXPECT_EQ(values_of<f64>(bounds->samples[index].data), std::vector<f64>(b.begin(), b.end()));
    EXPECT_EQ(values_of<u64>(ids->samples[index].data), s->ids);
    EXPECT_EQ((values_of<std::array<f32, 3>>(p->samples[index].data)), s->positions);
    EXPECT_EQ((values_of<std::array<f32, 3>>(v->samples[index].data)), s->velocities);
    // The one dimension counts particles, not floats: 5 positions give 5 here and 60 bytes in the
    // key check below.
    ASSERT_EQ(p->samples[index].dims.count, 1u);
    EXPECT_EQ(p->samples[index].dims[0], s->positions.size());
    EXPECT_EQ(ids->samples[index].dims[0], s->ids.size());
    // Keys cover the sample's bytes.
    EXPECT_EQ(p->samples[index].key.digest, spooky_hash128(p->samples[index].data));
    EXPECT_EQ(p->samples[index].key.num_bytes, s->positions.size() * 12);

    const Compound_Property_Data *arb = compound(geom, ".arbGeomParams");
    ASSERT_TRUE(arb);
    std::string found;
    // Each name is followed by ";" in stored order, so "texture;density;" checks the order as well
    // as the set of attributes.
    for (const Property &a : arb->properties) found += std::string(a.header.name) + ";";
    EXPECT_EQ(found, names);
    const auto attr = [&](std::string_view name) { return array(*arb, name); };
    if (!s->colors.empty()) {
        // The colour attribute is looked up under the first stored name, so colours must come
        // first whenever a frame has them: "texture;density;" is cut at its first ";" to
        // "texture".
        EXPECT_EQ((values_of<std::array<f32, 3>>(attr(found.substr(0, found.find(';')))->samples[index].data)),
                  s->colors);
    }
    const std::pair<const std::vector<f32> *, const char *> floats[] = {
        {&s->densities, "density"}, {&s->ages, "age"}, {&s->sizes, "size"}};
    for (auto [values, name] : floats) {
        // An attribute the frame lacks has no values to compare; whether it is rightly absent was
        // settled by the name list above.
        if (values->empty()) continue;
        const Array_Property_Data *a = attr(name);
        ASSERT_TRUE(a) << name;
        EXPECT_EQ(values_of<f32>(a->samples[index].data), *values) << name;
    }
}

// The system's objects and ".geom".
struct System {
    const Object_Header *xform = nullptr;
    const Object_Header *points = nullptr;
    const Compound_Property_Data *geom = nullptr;
};
// Fills the result step by step and returns early when a step fails. A non-null `geom` therefore
// means that `xform` and `points` are set too, and testing it alone is enough.
System system_of(const Archive &a, std::string_view name) {
    System s;
    const u32 *i = name_map_find(a.root->child_map, name);
    if (!i) return s;
    s.xform = &a.root->children[*i];
    // Exactly one child is required, so an extra object under the transform also leaves `geom`
    // null.
    if (s.xform->object->children.size() != 1) return s;
    s.points = &s.xform->object->children[0];
    s.geom = compound(s.points->object->properties, ".geom");
    return s;
}

TEST_F(Roundtrip_Test, CachesReadBackFrameByFrame) {
    for (const Cache_Case &c : CACHE_CASES) {
        SCOPED_TRACE(c.label);
        const Written_Cache w = write_cache(c);
        // Samples held by each archive, not by the whole cache; every file's count is compared
        // with it.
        const u32 samples = w.samples;
        const std::vector<std::string> &files = w.files;
        const std::vector<Particles_Sample> &frames = w.frames;
        const std::string names = attribute_list(c.properties);
        for (usize fi = 0; fi < files.size(); fi++) {
            Loaded l(bytes_of_file(files[fi]));
            ASSERT_EQ(l.error, Error::None);
            const Archive &a = l.archive;
            // A rate of zero or less stands for 60, so the text expected is then "60.000000".
            EXPECT_EQ(meta(a.metadata, "FramesPerTimeUnit"), core::format("%.6f", c.fps > 0 ? c.fps : 60.0));
            EXPECT_EQ(meta(a.metadata, "_ai_AlembicVersion"), "Alembic 1.7.16");
            // Index 1 is the sampling the frames use, hence the checks on `[1]` below.
            ASSERT_EQ(a.time_samplings.size(), 2u);
            EXPECT_EQ(a.max_samples[1], samples);
            // Exact equality on doubles works because both the rate and the division are repeated
            // here unrounded.
            EXPECT_EQ(a.time_samplings[1].type.time_per_cycle, 1.0 / (c.fps > 0 ? c.fps : 60.0));
            EXPECT_EQ(a.time_samplings[1].type.num_samples_per_cycle, 1u);

            const System s = system_of(a, "smoke");
            ASSERT_TRUE(s.geom);
            EXPECT_EQ(meta(s.xform->metadata, "schema"), "AbcGeom_Xform_v3");
            EXPECT_EQ(meta(s.points->metadata, "schema"), "AbcGeom_Points_v1");
            EXPECT_EQ(s.points->name, "smoke");
            const Compound_Property_Data *xform = compound(s.xform->object->properties, ".xform");
            ASSERT_TRUE(xform);
            const Scalar_Property_Data *vals = scalar(*xform, ".vals");
            ASSERT_TRUE(vals && vals->samples.size() == 1);
            // The transform is the 4 by 4 identity, stored as a single sample of 16 doubles.
            EXPECT_EQ(values_of<f64>(vals->samples[0].data),
                      (std::vector<f64>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}));
            EXPECT_EQ(scalar(*xform, ".ops")->samples[0].data[0], 0x30);

            const Property *pp = find(*s.geom, "P");
            EXPECT_EQ(pp->features.next_sample_index, samples);
            // Compares addresses: the property must refer to the archive's own entry, not to an
            // equal copy.
            EXPECT_EQ(pp->header.time_sampling, &a.time_samplings[1]);
            EXPECT_EQ(meta(pp->header.metadata, "interpretation"), "point");
            if (c.single_file) {
                // Every property holds exactly the frames written, each with its sample.
                for (const Property &q : s.geom->properties) {
                    // Scalars and compounds are passed over here; the bounds, a scalar, get their
                    // own check after the loop.
                    if (const auto *qa = std::get_if<Array_Property_Data>(&q.data)) {
                        EXPECT_EQ(qa->samples.size(), samples) << q.header.name;
                    }
                }
                EXPECT_EQ(scalar(*s.geom, ".selfBnds")->samples.size(), samples);
                for (u32 f = 0; f < samples; f++) expect_frame(*s.geom, f, &frames[f], names);
            } else {
                // In per-frame archives the file index picks the frame, while the sample inside is
                // number 0 in each file.
                expect_frame(*s.geom, 0, &frames[fi], names);
            }
        }
    }
}

TEST_F(Roundtrip_Test, CustomAttributeNamesAndSeveralSystems) {
    std::vector<Particles_Object_Info> systems = one_system("fire", CACHE_COLORS | CACHE_AGES);
    // The entries go by attribute slot: the first renames the colours and the third the ages, as
    // the checks below show.
    systems[0].attribute_names = {"Cd", "", "lifetime", ""};
    systems.push_back(one_system("sparks", 0)[0]);
    Particles_Writer pw;
    ASSERT_TRUE(particles_open_writer(&pw, kio(), file("s.abc"), 24, 1, systems));
    Particles_Sample fire = make_frame(3, 0, CACHE_COLORS | CACHE_AGES);
    // Two particles against the other system's three, so data stored under the wrong system would
    // not match.
    Particles_Sample sparks = make_frame(2, 5, 0);
    ASSERT_TRUE(write_frame(&pw, "fire", fire, 0));
    ASSERT_TRUE(write_frame(&pw, "sparks", sparks, 0));
    // The file gets its final name on closing, so this has to come before reading it.
    particles_close_writer(&pw);

    Loaded l(bytes_of_file("s.abc"));
    ASSERT_EQ(l.error, Error::None);
    ASSERT_EQ(l.archive.root->children.size(), 2u);
    const System f = system_of(l.archive, "fire");
    ASSERT_TRUE(f.geom);
    const Compound_Property_Data *arb = compound(*f.geom, ".arbGeomParams");
    ASSERT_TRUE(arb && arb->properties.size() == 2);
    EXPECT_EQ(arb->properties[0].header.name, "Cd");
    EXPECT_EQ(arb->properties[1].header.name, "lifetime");
    EXPECT_EQ(meta(arb->properties[0].header.metadata, "podExtent"), "3");
    EXPECT_EQ((values_of<std::array<f32, 3>>(array(*arb, "Cd")->samples[0].data)), fire.colors);
    EXPECT_EQ(values_of<f32>(array(*arb, "lifetime")->samples[0].data), fire.ages);
    const System s = system_of(l.archive, "sparks");
    ASSERT_TRUE(s.geom);
    // With an empty name list ".arbGeomParams" must still exist, but hold no properties.
    expect_frame(*s.geom, 0, &sparks, "");
}

}  // namespace
}  // namespace alembic_test
