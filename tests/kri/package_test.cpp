/*
 * Loads shader packages from zip archives held in memory and checks the modules, techniques,
 * package status and log lines that result. Each test builds its archives, mounts them with
 * add_package_from_mount and then calls load_packages, which fills the context's maps. Mounting
 * has to come first, and its order matters, because a later package replaces modules of the same
 * name from an earlier one. A name used twice inside one package is an error instead.
 */
#include "recording_backend.h"

#include "kio/kio.h"
#include "kts/kts.h"
#include "support/test_support.h"

#include <cstdlib>
#include <xxhash.h>

using namespace kri;
using kri_test::Log_Capture;

namespace {

// A zip archive of the given files, made with the zip tool and read back into memory.
std::vector<u8> make_archive(const std::vector<std::pair<std::string, std::string>> &files) {
    fumo_test::Temp_Dir dir;
    for (auto &[path, text] : files) {
        // The files get a directory of their own, so that zipping "." there picks up nothing else.
        std::filesystem::path p = dir.path / "root" / path;
        std::filesystem::create_directories(p.parent_path());
        EXPECT_TRUE(fumo_test::write_native_file(p, text));
    }
    std::string zip = dir.file("package.zip");
    // Changing into the directory first makes the entry names relative, as in
    // "modules/noise.glsl", which is how the tests look them up.
    std::string cmd = "cd '" + (dir.path / "root").string() + "' && zip -qr '" + zip + "' .";
    // ASSERT macros return without a value and so cannot be used in this function. A failure is
    // recorded here and the function carries on.
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    std::string bytes = fumo_test::read_native_file(zip);
    return {bytes.begin(), bytes.end()};
}

// Gives each test a context with just the file system and the kts context set, which is all that
// these tests need for loading packages.
class Packages : public ::testing::Test {
protected:
    kio::Context fs;
    Context ctx;
    void SetUp() override {
        ASSERT_TRUE(kio::init(&fs, kts::context(), "kri-test", kio::Init_Flag::MEM));
        ctx.kio = &fs;
        ctx.kts = kts::context();
    }
    void TearDown() override {
        // The packages are finished while the file system they were mounted in is still up.
        for (Package *p : ctx.packages) package_fini(p);
        ctx.packages.clear();
        kio::fini(&fs);
    }
};

// One compute shader that imports the module "noise". The duplicates test supplies no such module
// and still expects the technique to be found, so a missing import does not stop loading.
const char *TECHNIQUE = "#pragma QWZ name blur\n#pragma QWZ configuration general FOR_MAIN\n"
                        "#pragma QWZ shader compute\n#pragma QWZ import noise\n#pragma QWZ local_size 8 8 1\n"
                        "void main() {}\n";

}  // namespace

TEST_F(Packages, LoadModulesAndTechniquesAndMergeThemByName) {
    const auto first = make_archive({{"modules/noise.glsl", "#pragma QWZ name noise\nfloat noise;\n"},
                                     {"modules/deep/util.glsl", "#pragma QWZ name util\nfloat util;\n"},
                                     {"techniques/blur.glsl", TECHNIQUE},
                                     {"README", "not read"}});
    const auto second = make_archive({{"modules/noise2.glsl", "#pragma QWZ name noise\nfloat better_noise;\n"}});
    ASSERT_TRUE(add_package_from_mount(&ctx, "kri", first));
    ASSERT_TRUE(add_package_from_mount(&ctx, "krf", second));
    // An empty archive counts as success, yet the package count below stays at 2.
    ASSERT_TRUE(add_package_from_mount(&ctx, "kri-product", {}));  // empty: nothing added
    ASSERT_EQ(ctx.packages.size(), 2u);
    // Capturing starts before the load, so the empty check after it covers everything logged at
    // this level while loading.
    Log_Capture log(core::Log_Level::Warning);
    load_packages(&ctx);
    EXPECT_TRUE(log.lines.empty()) << testing::PrintToString(log.lines);
    EXPECT_EQ(ctx.packages[0]->status.load(), u64(Package_Status::COMPLETED));
    ASSERT_EQ(ctx.modules.size(), 2u);
    // The later package's module of the same name takes the earlier one's place.
    EXPECT_EQ(ctx.modules.at("noise").source, "// #pragma QWZ name noise\nfloat better_noise;\n");
    EXPECT_EQ(ctx.modules.at("util").path, "modules/deep/util.glsl");
    EXPECT_EQ(ctx.modules.at("util").mount, "kri");
    ASSERT_NE(technique(&ctx, "blur"), nullptr);
    EXPECT_EQ(technique(&ctx, "blur")->sections[usize(Shader_Kind::COMPUTE)].dependencies.size(), 1u);
    EXPECT_EQ(technique(&ctx, "sharpen"), nullptr);
    // The earlier lookup of "blur" logged nothing; the failed one for "sharpen" adds the only
    // line.
    EXPECT_EQ(log.lines, (std::vector<std::string>{"ERROR: Could not find technique: 'sharpen'\n"}));

    // The files' identities carry the hash of their bytes.
    std::vector<Package_File> files;
    ASSERT_TRUE(file_read(&fs, "kri", "modules", &files));
    // Replacing "noise" changed the context's map only, so the first mount still returns its own
    // noise.glsl, together with the file in the nested directory.
    ASSERT_EQ(files.size(), 2u);
    for (const Package_File &f : files) {
        XXH128_hash_t h = XXH3_128bits(f.contents.data(), f.contents.size());
        EXPECT_EQ(f.hash[0], h.low64);
        EXPECT_EQ(f.hash[1], h.high64);
    }
}

// A single package holds two modules of one name, a module with a forbidden call and a good
// technique, which shows that one error does not stop the rest from being read.
TEST_F(Packages, DuplicatesAndBadFilesMarkThePackageErrored) {
    const auto archive = make_archive({{"modules/a.glsl", "#pragma QWZ name shared\nfloat a;\n"},
                                       {"modules/b.glsl", "#pragma QWZ name shared\nfloat b;\n"},
                                       {"modules/bad.glsl", "#pragma QWZ name bad\n  barrier();\n"},
                                       {"techniques/blur.glsl", TECHNIQUE}});
    ASSERT_TRUE(add_package_from_mount(&ctx, "kri", archive));
    Log_Capture log(core::Log_Level::Warning);
    load_packages(&ctx);
    EXPECT_EQ(ctx.packages[0]->status.load(), u64(Package_Status::ERRORED));
    // What was read well stays.
    EXPECT_EQ(ctx.modules.count("shared"), 1u);
    EXPECT_NE(technique(&ctx, "blur"), nullptr);
    // Either file may be read first, so the test asks the map which one was kept and expects the
    // other to be reported as the duplicate.
    const std::string kept = ctx.modules.at("shared").path;
    const std::string rejected = kept == "modules/a.glsl" ? "modules/b.glsl" : "modules/a.glsl";
    EXPECT_TRUE(log.contains("ERROR: Error while reading module: \"modules/bad.glsl\""));
    EXPECT_TRUE(log.contains("ERROR:   modules/bad.glsl:2: \"barrier()\" is not allowed"));
    EXPECT_TRUE(log.contains("ERROR: Detected duplicate module \"shared\" within package \"kri\":"));
    EXPECT_TRUE(log.contains("ERROR:   Duplicate: \"" + rejected + "\""));
    EXPECT_TRUE(log.contains("ERROR:   Original:  \"" + kept + "\""));
}
