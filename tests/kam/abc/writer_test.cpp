// The Ogawa writer: the archive head by byte offset, the info words of the particle schema,
// the primitives' corner cases, the frozen byte, failing streams and an archive closed after a
// cancel.
#include "support/test_support.h"
#include "alembic_test.h"


#include <filesystem>

namespace alembic_test {
namespace {

class Writer_Test : public Alembic_Test {};

// Opens a plain writer on a new file.
struct Raw_Writer {
    kio::Stream *stream = nullptr;
    Writer w;
    Raw_Writer(kio::Context *ctx, const std::string &path) {
        EXPECT_TRUE(kio::stream_open_file(ctx, path, kio::Stream_Flag::WRITE | kio::Stream_Flag::CREATE, std::nullopt,
                                          &stream));
        writer_init(&w, stream, 24);
    }
    ~Raw_Writer() {
        writer_destroy(&w);
        kio::stream_close(stream);
    }
};

TEST_F(Writer_Test, HeadLiesAtTheDocumentedOffsets) {
    Particles_Writer pw;
    ASSERT_TRUE(particles_open_writer(&pw, kio(), file("a.abc"), 60, 1, one_system("particles")));
    particles_close_writer(&pw);
    const std::vector<u8> b = bytes_of_file("a.abc");
    ASSERT_GT(b.size(), 232u);

    EXPECT_EQ(std::string(b.begin(), b.begin() + 5), "Ogawa");
    EXPECT_EQ(b[5], 0xFF);
    EXPECT_EQ(b[6], 0x00);
    EXPECT_EQ(b[7], 0x01);
    EXPECT_EQ(u64_at(b, 8), 16u);
    EXPECT_EQ(u64_at(b, 16), 6u);
    const u64 slots[6] = {72 | DATA_BIT, 88 | DATA_BIT, 232, 104 | DATA_BIT, 176 | DATA_BIT, EMPTY_DATA};
    for (int i = 0; i < 6; i++) EXPECT_EQ(u64_at(b, 24 + 8 * i), slots[i]) << "root slot " << i;

    EXPECT_EQ(u64_at(b, 72), 4u);
    EXPECT_EQ(u32_at(b, 80), 0u);
    EXPECT_EQ(u64_at(b, 88), 4u);
    EXPECT_EQ(u32_at(b, 96), 10716u);
    EXPECT_EQ(u64_at(b, 104), 61u);
    EXPECT_EQ(std::string(b.begin() + 112, b.begin() + 173),
              "FramesPerTimeUnit=60.000000;_ai_AlembicVersion=Alembic 1.7.16");
    for (u64 pad : {84, 85, 86, 87, 100, 101, 102, 103, 173, 174, 175}) EXPECT_EQ(b[pad], 0) << pad;

    // Time samplings: (1, 1.0, 1, 0.0) and (1 sample, 1/60, 1, 0.0).
    EXPECT_EQ(u64_at(b, 176), 48u);
    EXPECT_EQ(u32_at(b, 184), 1u);
    f64 f = 0;
    std::memcpy(&f, b.data() + 188, 8);
    EXPECT_EQ(f, 1.0);
    EXPECT_EQ(u32_at(b, 196), 1u);
    EXPECT_EQ(u32_at(b, 208), 1u);
    std::memcpy(&f, b.data() + 212, 8);
    EXPECT_EQ(f, 1.0 / 60);
    EXPECT_EQ(u32_at(b, 220), 1u);

    // The top object: its compound, one child, the headers block.
    EXPECT_EQ(u64_at(b, 232), 3u);
}

TEST_F(Writer_Test, ParticleSchemaInfoWords) {
    Particles_Writer pw;
    const u8 all = particles_bit(Particles_Property::COLORS) | particles_bit(Particles_Property::DENSITIES);
    ASSERT_TRUE(particles_open_writer(&pw, kio(), file("a.abc"), 30, 4, one_system("smoke", all)));
    particles_close_writer(&pw);
    const std::vector<u8> b = bytes_of_file("a.abc");

    // Walk top -> xform object -> points object by the groups' slots.
    Group top, xform_object, points, compound, xform, geom, arb;
    ASSERT_EQ(get_group_from_offset(b, u64_at(b, 40), &top), Error::None);
    ASSERT_EQ(get_group_from_offset(b, top.child(1), &xform_object), Error::None);
    ASSERT_EQ(get_group_from_offset(b, xform_object.child(1), &points), Error::None);
    std::map<std::string, u32> words;
    const auto collect = [&](const Group &g) {
        std::span<const u8> block;
        ASSERT_EQ(get_data_from_offset(b, g.child(g.count - 1), &block), Error::None);
        for (auto &[k, v] : header_info_words(block)) words[k] = v;
    };
    ASSERT_EQ(get_group_from_offset(b, xform_object.child(0), &compound), Error::None);
    collect(compound);
    ASSERT_EQ(get_group_from_offset(b, compound.child(0), &xform), Error::None);
    collect(xform);
    ASSERT_EQ(get_group_from_offset(b, points.child(0), &compound), Error::None);
    collect(compound);
    ASSERT_EQ(get_group_from_offset(b, compound.child(0), &geom), Error::None);
    collect(geom);
    ASSERT_EQ(get_group_from_offset(b, geom.child(4), &arb), Error::None);
    collect(arb);

    const std::pair<const char *, u32> expected[] = {
        {".xform", 0x0ff00008},     {".vals", 0x0ff101b9},    {".inherits", 0x0ff01109},
        {".ops", 0x0ff01119},       {".geom", 0x0ff00008},    {".selfBnds", 0x0ff061b9},
        {".pointIds", 0x0ff0117a},  {"P", 0x0ff031aa},        {".velocities", 0x0ff031aa},
        {".arbGeomParams", 0x0ff00008}, {"texture", 0x0ff031aa}, {"density", 0x0ff011aa},
    };
    for (auto [name, word] : expected) EXPECT_EQ(words[name], word) << name;
    EXPECT_EQ(words.size(), std::size(expected));
}

TEST_F(Writer_Test, PrimitivesCornerCases) {
    Raw_Writer r(kio(), file("p.abc"));
    Writer *w = &r.w;
    ASSERT_TRUE(write_bytes(w, "Ogawa", 5, 0));
    w->current_offset = 5;

    // An empty metadata list writes only padding and names the empty block.
    u64 pos = 1;
    ASSERT_TRUE(write_metadata_data(w, {}, &pos));
    EXPECT_EQ(pos, EMPTY_DATA);
    EXPECT_EQ(w->current_offset, 8u);

    // An object without children or properties: a 32-byte headers block, and a property group
    // of one slot holding the empty block, whose length word the next write reuses.
    Writer_Object *o = writer_add_obj(w, "lonely", {});
    ASSERT_TRUE(write_object_headers(w, o, &pos));
    EXPECT_EQ(pos, 8u);
    const u64 after = w->current_offset;

    // A property with no samples gets no group; an array sample of no bytes is its key alone
    // with the element count 0.
    Writer_Property_Desc none;
    none.name = "none";
    none.type = Property_Type::Scalar;
    none.data_type = {Plain_Old_Data_Type::Float32, 1};
    Writer_Property *p0 = writer_add_prop(w, none);
    Writer_Property_Desc arr = none;
    arr.name = "arr";
    arr.type = Property_Type::Array;
    arr.next_sample_index = 1;
    Writer_Property *p1 = writer_add_prop(w, arr);
    Writer_Property *const props[] = {p0, p1};
    u64 compound = 0;
    ASSERT_TRUE(write_compound_property(w, props, &compound));
    ASSERT_TRUE(writer_prop_write_sample(w, p1, {}, 0));
    ASSERT_TRUE(kio::stream_flush(r.stream));
    const std::vector<u8> b = bytes_of_file("p.abc");

    Group g;
    ASSERT_EQ(get_group_from_offset(b, 8, &g), Error::None);
    ASSERT_EQ(g.count, 2u);
    std::span<const u8> block;
    ASSERT_EQ(get_data_from_offset(b, g.child(1), &block), Error::None);
    EXPECT_EQ(block.size(), 32u);
    EXPECT_EQ(u64_at(b, g.child(1) & ~DATA_BIT), 32u);
    Group pg;
    ASSERT_EQ(get_group_from_offset(b, g.child(0), &pg), Error::None);
    ASSERT_EQ(pg.count, 1u);
    EXPECT_EQ(pg.child(0), EMPTY_DATA);
    EXPECT_EQ(after, g.child(0) + 16) << "the empty block's length word is reused";

    Group cg, ag;
    ASSERT_EQ(get_group_from_offset(b, compound, &cg), Error::None);
    ASSERT_EQ(cg.count, 3u);
    EXPECT_EQ(cg.child(0), 0u);
    EXPECT_EQ(p0->group_offset, 0u);
    ASSERT_EQ(get_group_from_offset(b, cg.child(1), &ag), Error::None);
    ASSERT_EQ(ag.count, 2u);
    ASSERT_EQ(get_data_from_offset(b, ag.child(0), &block), Error::None);
    EXPECT_EQ(block.size(), 16u);
    const Digest empty_key = spooky_hash128({});
    EXPECT_TRUE(std::equal(block.begin(), block.end(), empty_key.begin()));
    ASSERT_EQ(get_data_from_offset(b, ag.child(1), &block), Error::None);
    ASSERT_EQ(block.size(), 8u);
    EXPECT_EQ(u64_at(std::vector<u8>(block.begin(), block.end()), 0), 0u);

    // Every group and block starts on a multiple of 8.
    for (u64 ref : {g.child(0), g.child(1), cg.child(1), cg.child(2), ag.child(0), ag.child(1)}) {
        EXPECT_EQ((ref & ~DATA_BIT) % 8, 0u) << ref;
    }
}

TEST_F(Writer_Test, IdenticalFramesAreStoredTwice) {
    Particles_Writer pw;
    ASSERT_TRUE(particles_open_writer(&pw, kio(), file("a.abc"), 24, 2, one_system("p")));
    const Particles_Sample s = make_frame(5, 1, 0);
    ASSERT_TRUE(write_frame(&pw, "p", s, 0));
    ASSERT_TRUE(write_frame(&pw, "p", s, 1));
    const Writer_Property *positions = pw.particles["p"].positions_prop;
    particles_close_writer(&pw);
    (void)positions;
    const std::vector<u8> b = bytes_of_file("a.abc");
    // Find the P group through the head: top -> xform -> points -> .geom -> slot 2.
    Group top, xo, po, c, geom, pg;
    ASSERT_EQ(get_group_from_offset(b, u64_at(b, 40), &top), Error::None);
    ASSERT_EQ(get_group_from_offset(b, top.child(1), &xo), Error::None);
    ASSERT_EQ(get_group_from_offset(b, xo.child(1), &po), Error::None);
    ASSERT_EQ(get_group_from_offset(b, po.child(0), &c), Error::None);
    ASSERT_EQ(get_group_from_offset(b, c.child(0), &geom), Error::None);
    ASSERT_EQ(get_group_from_offset(b, geom.child(2), &pg), Error::None);
    ASSERT_EQ(pg.count, 4u);
    std::span<const u8> first, second;
    ASSERT_EQ(get_data_from_offset(b, pg.child(0), &first), Error::None);
    ASSERT_EQ(get_data_from_offset(b, pg.child(2), &second), Error::None);
    EXPECT_NE(pg.child(0), pg.child(2));
    EXPECT_TRUE(std::equal(first.begin(), first.end(), second.begin(), second.end()));
    EXPECT_EQ(first.size(), 16u + 5 * 12);
}

TEST_F(Writer_Test, FrozenByteIsSetOnlyByClosing) {
    Particles_Writer pw;
    ASSERT_TRUE(particles_open_writer(&pw, kio(), file("a.abc"), 24, 3, one_system("p")));
    ASSERT_TRUE(write_frame(&pw, "p", make_frame(3, 0, 0), 0));
    ASSERT_TRUE(kio::stream_flush(pw.stream));
    // An archive still being written (or cut by a crash) stands under a temporary name only.
    EXPECT_EQ(pw.replacement.temp.substr(0, file("a.abc").size() + 1), file("a.abc") + ".");
    EXPECT_EQ(fumo_test::read_native_file(pw.replacement.temp)[5], 0x00);
    EXPECT_FALSE(std::filesystem::exists(file("a.abc")));
    EXPECT_TRUE(particles_close_writer(&pw));
    EXPECT_EQ(bytes_of_file("a.abc")[5], 0xFF);
    EXPECT_TRUE(fumo_test::temp_files_beside(file("a.abc")).empty());
    EXPECT_EQ(pw.stream, nullptr);
    EXPECT_TRUE(pw.particles.empty());
}

// A disk that takes `budget` bytes and then refuses every write.
struct Full_Disk {
    std::vector<u8> bytes;
    u64 budget = 0;
};
const kio::Mount_Operations full_disk_type = {
    .name = "full",
    .init =
        [](kio::Context *, const kio::Mount_Request &request, void **instance) {
            *instance = request.pointer;
            return true;
        },
    .fini = [](kio::Context *, void *) {},
    .open =
        [](kio::Mount *mount, std::string_view, kio::File_Flag, kio::File **file) {
            *file = static_cast<kio::File *>(kio::mount_instance(mount));
            return true;
        },
    .close = [](kio::Mount *, kio::File *, bool *) { return true; },
    .read_at = [](kio::Mount *, kio::File *file, void *data, u64 size, u64 offset) -> u64 {
        auto *disk = reinterpret_cast<Full_Disk *>(file);
        if (offset >= disk->bytes.size()) return 0;
        const u64 n = std::min<u64>(size, disk->bytes.size() - offset);
        std::memcpy(data, disk->bytes.data() + offset, n);
        return n;
    },
    .write_at = [](kio::Mount *, kio::File *file, const void *data, u64 size, u64 offset) -> u64 {
        auto *disk = reinterpret_cast<Full_Disk *>(file);
        if (offset + size > disk->budget) return 0;
        if (disk->bytes.size() < offset + size) disk->bytes.resize(offset + size);
        std::memcpy(disk->bytes.data() + offset, data, size);
        return size;
    },
    .stat =
        [](kio::Mount *, kio::File *file, u64 *size) {
            *size = reinterpret_cast<Full_Disk *>(file)->bytes.size();
            return true;
        },
    .truncate =
        [](kio::Mount *, kio::File *file, u64 size) {
            reinterpret_cast<Full_Disk *>(file)->bytes.resize(size);
            return true;
        },
    .flush = [](kio::Mount *, kio::File *) { return true; },
    .remove = [](kio::Mount *, std::string_view) { return true; },
};

TEST_F(Writer_Test, FailingStreams) {
    // A path that cannot be opened: false with the reason, and the writer stays unused.
    Particles_Writer pw;
    std::string failure;
    EXPECT_FALSE(particles_open_writer(&pw, kio(), file("missing/folder/a.abc"), 24, 1, one_system("p"), &failure));
    EXPECT_EQ(pw.stream, nullptr);
    EXPECT_EQ(failure, "Could not write " + file("missing/folder/a.abc") + ": No such file or directory");

    // Room for the skeleton but not for a large frame, and room for nothing at all.
    for (const u64 budget : {u64(0), u64(100), u64(64 * 1024)}) {
        Full_Disk disk;
        disk.budget = budget;
        kio::Mount_Request request;
        request.source = kio::Mount_Source::POINTER;
        request.pointer = &disk;
        kio::Mount *mount = nullptr;
        ASSERT_TRUE(kio::mount(kio(), "full", kio::Mount_Flag::WRITE, &full_disk_type, request, &mount));
        const bool opened = particles_open_writer(&pw, kio(), "full://a.abc", 24, 2, one_system("p"));
        if (budget < 4096) {
            // The cache takes the skeleton; writing it back fails when the stream is flushed.
            if (opened) particles_close_writer(&pw);
        } else {
            ASSERT_TRUE(opened) << budget;
            EXPECT_TRUE(write_frame(&pw, "p", make_frame(2, 0, 0), 0));
            EXPECT_FALSE(write_frame(&pw, "p", make_frame(200000, 1, 0), 1)) << "a write that fails returns false";
            EXPECT_FALSE(kio::stream_ok(pw.stream));
            particles_close_writer(&pw);
        }
        EXPECT_EQ(pw.stream, nullptr);
        if (!disk.bytes.empty()) {
            EXPECT_NE(disk.bytes[5], 0xFF) << "a failed archive is never marked complete";
        }
        kio::unmount(kio(), mount);
    }
}

// A native disk that refuses a frame half-way (a file size limit stands in for a full disk):
// the reason names the file and the system's words, the archive that stood under the name
// before stays whole, and no temporary file is left.
TEST_F(Writer_Test, AnArchiveCutShortNeverTakesItsName) {
    Particles_Writer pw;
    ASSERT_TRUE(particles_open_writer(&pw, kio(), file("a.abc"), 24, 1, one_system("p")));
    ASSERT_TRUE(write_frame(&pw, "p", make_frame(3, 0, 0), 0));
    ASSERT_TRUE(particles_close_writer(&pw));
    const std::vector<u8> before = bytes_of_file("a.abc");

    std::string failure;
    bool ok = true;
    {
        fumo_test::Scoped_File_Size_Limit limit(64 * 1024);
        ASSERT_TRUE(limit.active());
        ok = particles_open_writer(&pw, kio(), file("a.abc"), 24, 1, one_system("p"), &failure);
        if (ok) {
            (void)write_frame(&pw, "p", make_frame(200000, 1, 0), 0);
            ok = particles_close_writer(&pw, &failure);
        }
    }

    EXPECT_FALSE(ok);
    EXPECT_EQ(failure, "Could not write " + file("a.abc") + ": File too large");
    EXPECT_EQ(bytes_of_file("a.abc"), before);
    EXPECT_TRUE(fumo_test::temp_files_beside(file("a.abc")).empty());
    EXPECT_EQ(pw.stream, nullptr);
}

// An export stopped part-way: the archive keeps the frames written, and a reader finds exactly
// those (the headers' sample counts, the sample groups and the frame sampling shortened); with
// no frame written nothing takes the name and the archive that stood there stays.
TEST_F(Writer_Test, AnArchiveStoppedPartWayHoldsTheFramesWritten) {
    Particles_Writer pw;
    ASSERT_TRUE(particles_open_writer(&pw, kio(), file("a.abc"), 24, 5, one_system("p", CACHE_AGES)));
    const Particles_Sample frames[] = {make_frame(3, 0, CACHE_AGES), make_frame(4, 1, CACHE_AGES)};
    ASSERT_TRUE(write_frame(&pw, "p", frames[0], 0));
    ASSERT_TRUE(write_frame(&pw, "p", frames[1], 1));
    EXPECT_TRUE(particles_close_writer_after(&pw, 2));
    EXPECT_EQ(pw.stream, nullptr);
    EXPECT_TRUE(fumo_test::temp_files_beside(file("a.abc")).empty());
    const std::vector<u8> kept = bytes_of_file("a.abc");
    {
        Archive a;
        ASSERT_EQ(load_ogawa_archive_from_data(&a, kept), Error::None);
        ASSERT_EQ(a.max_samples.size(), 2u);
        EXPECT_EQ(a.max_samples[1], 2u);
        ASSERT_EQ(a.root->children.size(), 1u);
        ASSERT_EQ(a.root->children[0].object->children.size(), 1u);
        const Object_Header &points = a.root->children[0].object->children[0];
        ASSERT_FALSE(points.object->properties.properties.empty());
        const Property &geom = points.object->properties.properties[0];
        const auto &props = std::get<Compound_Property_Data>(geom.data).properties;
        usize seen = 0;
        for (const Property &p : props) {
            if (const auto *arr = std::get_if<Array_Property_Data>(&p.data)) {
                EXPECT_EQ(p.features.next_sample_index, 2u) << p.header.name;
                EXPECT_EQ(arr->samples.size(), 2u) << p.header.name;
                for (const auto &sample : arr->samples) EXPECT_EQ(sample.key.digest, spooky_hash128(sample.data));
                seen++;
            } else if (const auto *sc = std::get_if<Scalar_Property_Data>(&p.data)) {
                EXPECT_EQ(p.features.next_sample_index, 2u) << p.header.name;
                EXPECT_EQ(sc->samples.size(), 2u) << p.header.name;
                seen++;
            }
        }
        EXPECT_EQ(seen, 4u) << "bounds, ids, positions, velocities";
        archive_destroy(&a);
    }

    // Stopped before its first frame: abandoned, and the archive of the last run stays.
    ASSERT_TRUE(particles_open_writer(&pw, kio(), file("a.abc"), 24, 5, one_system("p")));
    std::string failure;
    EXPECT_FALSE(particles_close_writer_after(&pw, 0, &failure));
    EXPECT_EQ(failure, "");
    EXPECT_EQ(pw.stream, nullptr);
    EXPECT_EQ(bytes_of_file("a.abc"), kept);
    EXPECT_TRUE(fumo_test::temp_files_beside(file("a.abc")).empty());

    // Every frame written: the same archive a plain close gives.
    for (const bool after : {false, true}) {
        ASSERT_TRUE(particles_open_writer(&pw, kio(), file(after ? "c.abc" : "b.abc"), 24, 2, one_system("p")));
        ASSERT_TRUE(write_frame(&pw, "p", make_frame(3, 0, 0), 0));
        ASSERT_TRUE(write_frame(&pw, "p", make_frame(4, 1, 0), 1));
        EXPECT_TRUE(after ? particles_close_writer_after(&pw, 2) : particles_close_writer(&pw));
    }
    EXPECT_EQ(bytes_of_file("b.abc"), bytes_of_file("c.abc"));
}

}  // namespace
}  // namespace alembic_test
