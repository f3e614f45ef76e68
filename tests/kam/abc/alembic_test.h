// Shared set-up of the Alembic tests: a task pool and file system per suite, a temporary
// folder, and raw access to the bytes of a written archive.
#pragma once

#include "kam/abc/alembic.h"
#include "kam/abc/particle_frames.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace alembic_test {

// The particle caches the tests write: frames of one system "smoke", frame 1 always empty.
struct Cache_Case {
    const char *label;
    u32 frames;
    u32 written;  // frames written before closing (the archive is shortened to them)
    u8 properties;
    f64 fps;
    bool single_file;  // else one archive per frame
    usize particles;
};
inline constexpr u8 CACHE_COLORS = 1 << u8(Particles_Property::COLORS);
inline constexpr u8 CACHE_AGES = 1 << u8(Particles_Property::AGES);
extern const std::vector<Cache_Case> CACHE_CASES;

struct Written_Cache {
    std::vector<std::string> files;        // names in the test's folder
    std::vector<Particles_Sample> frames;  // as written, in order
    u32 samples = 0;                       // per archive
};
// The attribute names of a set, each followed by ";": "texture;density;age;size;".
std::string attribute_list(u8 properties);

class Alembic_Test : public ::testing::Test {
  protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    static kio::Context *kio() { return &kio_ctx; }

    std::string file(const std::string &name) const { return tmp.file(name); }
    std::vector<u8> bytes_of_file(const std::string &name) const;
    // Writes the archives of a case through the particle writer.
    Written_Cache write_cache(const Cache_Case &c);

    fumo_test::Temp_Dir tmp;
    static kio::Context kio_ctx;
};

// One particle system named `name` with the optional attributes of `properties`.
std::vector<Particles_Object_Info> one_system(const std::string &name, u8 properties = 0);

// Little-endian values in a byte string.
inline u64 u64_at(const std::vector<u8> &b, u64 offset) {
    u64 v = 0;
    std::memcpy(&v, b.data() + offset, 8);
    return v;
}
inline u32 u32_at(const std::vector<u8> &b, u64 offset) {
    u32 v = 0;
    std::memcpy(&v, b.data() + offset, 4);
    return v;
}

// Info word of each property header in a property-headers block (written with 4-byte fields).
std::map<std::string, u32> header_info_words(std::span<const u8> block);

}  // namespace alembic_test
