/*
 * Gives the suites one task pool and one file system for their tests, and makes the particle
 * caches those tests then read back. Set-up starts the two and tear-down ends them, so the tests
 * of a suite share kio_ctx while a test object has its own temporary folder. write_cache plays a
 * case through the particle writer and returns the file names, the frames as written and the
 * samples per archive, for callers to compare with what they read. header_info_words walks raw
 * header bytes without the reader's help.
 */
#include "alembic_test.h"

namespace alembic_test {

kio::Context Alembic_Test::kio_ctx;

void Alembic_Test::SetUpTestSuite() {
    ASSERT_TRUE(kts::init(2));
    // kio is handed the context that kts::init has just set up, so the pool must start first;
    // tear-down runs in the reverse order.
    ASSERT_TRUE(kio::init(&kio_ctx, kts::context(), "fumoraxy", kio::Init_Flag::MEM));
}

void Alembic_Test::TearDownTestSuite() {
    kio::fini(&kio_ctx);
    kts::fini();
}

std::vector<u8> Alembic_Test::bytes_of_file(const std::string &name) const {
    const std::string s = fumo_test::read_native_file(tmp.path / name);
    return std::vector<u8>(s.begin(), s.end());
}

const std::vector<Cache_Case> CACHE_CASES = {
    {"one frame", 1, 1, 0, 60, true, 10},
    {"three frames, every attribute", 3, 3, 0xF, 24, true, 7},
    {"a hundred frames, colours", 100, 100, CACHE_COLORS, 30, true, 3},
    {"densities", 2, 2, 1 << u8(Particles_Property::DENSITIES), 24, true, 3},
    {"sizes", 2, 2, 1 << u8(Particles_Property::SIZES), 24, true, 3},
    {"per-frame archives, ages", 3, 3, CACHE_AGES, 25, false, 4},
    {"frame rate 0", 2, 2, 0, 0, true, 2},
    {"closed after a cancel", 10, 4, 0xF, 24, true, 5},
};

Written_Cache Alembic_Test::write_cache(const Cache_Case &c) {
    Written_Cache w;
    // A single-file archive closed after a cancel holds the frames written, no more.
    w.samples = c.single_file ? c.written : 1;
    Particles_Writer pw;
    for (u32 f = 0; f < c.written; f++) {
        if (!c.single_file || f == 0) {
            w.files.push_back(std::string("c") + std::to_string(w.files.size()) + ".abc");
            EXPECT_TRUE(particles_open_writer(&pw, kio(), file(w.files.back()), c.fps, c.single_file ? c.frames : 1,
                                              one_system("smoke", c.properties)));
        }
        // Frame 1 has no particles (an empty frame in the middle).
        w.frames.push_back(make_frame(f == 1 ? 0 : c.particles + f, f, c.properties));
        // A per-frame archive has a single slot, so its frame goes to index 0 whatever f is.
        EXPECT_TRUE(write_frame(&pw, "smoke", w.frames.back(), c.single_file ? f : 0));
        if (!c.single_file) particles_close_writer(&pw);
    }
    // Per-frame archives were closed inside the loop, so this further close must report false; a
    // single-file archive is still open here and must close with the frames written.
    EXPECT_EQ(particles_close_writer_after(&pw, c.written), c.single_file && c.written > 0);
    return w;
}

std::string attribute_list(u8 properties) {
    static const char *const names[4] = {"texture", "density", "age", "size"};
    std::string out;
    for (int k = 0; k < 4; k++) {
        if (properties & (1 << k)) out += std::string(names[k]) + ";";
    }
    return out;
}

std::vector<Particles_Object_Info> one_system(const std::string &name, u8 properties) {
    Particles_Object_Info info;
    info.name = name;
    info.properties = properties;
    return {info};
}

std::map<std::string, u32> header_info_words(std::span<const u8> block) {
    std::map<std::string, u32> out;
    usize pos = 0;
    const auto u32_here = [&] {
        u32 v;
        std::memcpy(&v, block.data() + pos, 4);
        pos += 4;
        return v;
    };
    while (pos + 4 <= block.size()) {
        const u32 info = u32_here();
        // A compound (type bits 0) has neither field. The fixed 8 bytes fit headers without first
        // and last changed samples, which would add 8 more.
        if ((info & 3) != 0) pos += 8;  // sample count, time-sampling index
        const u32 name_length = u32_here();
        std::string name(reinterpret_cast<const char *>(block.data() + pos), name_length);
        pos += name_length;
        // The call moves pos past the 4-byte metadata length before that length is added, since
        // the right side of += is evaluated first.
        pos += u32_here();
        out[name] = info;
    }
    return out;
}

}  // namespace alembic_test
