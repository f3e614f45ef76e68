// Every particle cache the writer makes, walked by the independent dumper (tests/tools/
// ogawa_dump.py, with the writer's layout rules): its JSON must show the frames that were
// written (ids, positions, velocities, bounds, attributes), and null for slots never filled.
#include "alembic_test.h"

#include "core/format.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <filesystem>

namespace alembic_test {
namespace {

class Dumper_Test : public Alembic_Test {
  protected:
    // Runs the dumper; the JSON, or the dumper's message in *error.
    bool dump(const std::string &name, const std::string &flags, nlohmann::json *out, std::string *error) {
        // The dumper's messages go to a file beside the archive, so they cannot mix with the JSON
        // on standard output.
        const std::string err = file(name + ".err");
        const std::string cmd = "/usr/bin/python3 " OGAWA_DUMP " " + flags + " '" + file(name) + "' 2>'" + err + "'";
        FILE *pipe = popen(cmd.c_str(), "r");
        if (!pipe) return false;
        std::string text;
        char buf[65536];
        // Reads to the end of the output before pclose, which waits for the process: a dumper
        // blocked on a full pipe would otherwise never finish.
        for (usize n; (n = fread(buf, 1, sizeof(buf), pipe)) > 0;) text.append(buf, n);
        const int status = pclose(pipe);
        *error = fumo_test::read_native_file(tmp.path / (name + ".err"));
        // A non-zero wait status covers both a refusal by the dumper and a death by signal. *error
        // is filled by then, and *out keeps its former value.
        if (status != 0) return false;
        *out = nlohmann::json::parse(text, nullptr, false);
        // With exceptions turned off, parse reports bad text as a discarded value, which becomes
        // false here.
        return !out->is_discarded();
    }
};

template <class T>
nlohmann::json triples(const std::vector<std::array<T, 3>> &v) {
    // Starts as an array so that an empty frame gives [] and not null, which is how a slot never
    // written appears. Widening f32 to f64 is exact, so the frames are compared without a
    // tolerance.
    nlohmann::json out = nlohmann::json::array();
    for (const auto &t : v) out.push_back({f64(t[0]), f64(t[1]), f64(t[2])});
    return out;
}
nlohmann::json floats(const std::vector<f32> &v) {
    nlohmann::json out = nlohmann::json::array();
    for (f32 x : v) out.push_back(f64(x));
    return out;
}

// The frame as the dumper prints it.
nlohmann::json expected_frame(const Particles_Sample &s) {
    nlohmann::json f;
    const std::array<f64, 6> b = bounds_of(s);
    f["bounds"] = std::vector<f64>(b.begin(), b.end());
    f["ids"] = s.ids;
    f["positions"] = triples(s.positions);
    f["velocities"] = triples(s.velocities);
    nlohmann::json attributes = nlohmann::json::object();
    // The property bits decide which keys appear, not the arrays: frame 1 has no particles, yet
    // its attributes must still be listed, each as [].
    if (s.properties & CACHE_COLORS) attributes["texture"] = triples(s.colors);
    if (s.properties & (1 << u8(Particles_Property::DENSITIES))) attributes["density"] = floats(s.densities);
    if (s.properties & CACHE_AGES) attributes["age"] = floats(s.ages);
    if (s.properties & (1 << u8(Particles_Property::SIZES))) attributes["size"] = floats(s.sizes);
    f["attributes"] = attributes;
    return f;
}

// The same keys as expected_frame with null for the values, so a slot never filled differs from a
// frame with no particles, whose bounds are six zeros and whose arrays are [].
nlohmann::json unwritten_frame(u8 properties) {
    nlohmann::json f = {{"bounds", nullptr}, {"ids", nullptr}, {"positions", nullptr}, {"velocities", nullptr}};
    nlohmann::json attributes = nlohmann::json::object();
    const std::string names = attribute_list(properties);
    // Depends on the ";" after the last name too. For "texture;age;" the names start at 0 and 8,
    // and the search from 12 finds nothing and ends the loop.
    for (usize at = 0, semi; (semi = names.find(';', at)) != std::string::npos; at = semi + 1) {
        attributes[names.substr(at, semi - at)] = nullptr;
    }
    f["attributes"] = attributes;
    return f;
}

TEST_F(Dumper_Test, EveryWrittenCacheDumpsAsWritten) {
    for (const Cache_Case &c : CACHE_CASES) {
        SCOPED_TRACE(c.label);
        const Written_Cache w = write_cache(c);
        // A case with rate 0 must come out as 60 frames per second, in the metadata as well as in
        // the sampling.
        const f64 fps = c.fps > 0 ? c.fps : 60.0;
        for (usize fi = 0; fi < w.files.size(); fi++) {
            nlohmann::json j;
            std::string error;
            ASSERT_TRUE(dump(w.files[fi], "--writer --particles", &j, &error)) << error;
            EXPECT_EQ(j["frozen"], true);
            EXPECT_EQ(j["metadata"]["FramesPerTimeUnit"], core::format("%.6f", fps));
            ASSERT_EQ(j["time_samplings"].size(), 2u);
            // The slot count is the one left after closing: the cancelled case opens its archive
            // for 10 frames, writes 4 and must show 4 here.
            EXPECT_EQ(j["time_samplings"][1]["max_samples"], w.samples);
            EXPECT_EQ(j["time_samplings"][1]["time_per_cycle"].get<f64>(), 1.0 / fps);
            const nlohmann::json &xform = j["top"]["children"][0];
            EXPECT_EQ(xform["name"], "smoke");
            EXPECT_EQ(xform["metadata"]["schema"], "AbcGeom_Xform_v3");
            EXPECT_EQ(xform["children"][0]["metadata"]["schemaObjTitle"], "AbcGeom_Points_v1:.geom");

            const nlohmann::json &frames = j["particles"]["smoke"];
            // Has to stop the test on a mismatch, because indexing a const JSON array past its end
            // is undefined.
            ASSERT_EQ(frames.size(), w.samples);
            // In a single-file archive sample f is frame f; with one archive per frame, f is 0 and
            // the file's index fi picks the frame.
            for (u32 f = 0; f < w.samples; f++) {
                SCOPED_TRACE("sample " + std::to_string(f));
                // An archive closed after a cancel holds only the frames written.
                EXPECT_EQ(frames[f], expected_frame(w.frames[c.single_file ? f : u32(fi)]));
            }
        }
    }
}

// Closed as complete after one of its three frames (what an export stopped part-way once left):
// the checker refuses it, as Alembic's reader fails on it; shortened to the frame written, it
// passes with exactly that frame.
TEST_F(Dumper_Test, AnArchiveClosedBeforeItsLastFramesIsRefusedUnlessShortened) {
    const Particles_Sample s = make_frame(4, 0, CACHE_AGES);
    // Both passes write the same frame to the same file name, so the way of closing is the one
    // thing that differs.
    for (const bool shortened : {false, true}) {
        SCOPED_TRACE(shortened ? "shortened" : "closed as complete");
        Particles_Writer pw;
        ASSERT_TRUE(particles_open_writer(&pw, kio(), file("stopped.abc"), 24, 3, one_system("smoke", CACHE_AGES)));
        ASSERT_TRUE(write_frame(&pw, "smoke", s, 0));
        ASSERT_TRUE(shortened ? particles_close_writer_after(&pw, 1) : particles_close_writer(&pw));
        nlohmann::json j;
        std::string error;
        // Run with and without the writer's rules, to show that the refusal does not depend on
        // them.
        for (const char *flags : {"", "--writer --particles"}) {
            const bool ok = dump("stopped.abc", flags, &j, &error);
            EXPECT_EQ(ok, shortened) << flags << ": " << error;
            if (!shortened) {
                // Samples count from 0: the one frame written fills slot 0, so slot 1 is the first
                // of the three found empty.
                EXPECT_NE(error.find("sample 1: never written"), std::string::npos) << error;
            }
        }
        // j now holds the result of the last flags in the loop, the ones with --particles, so the
        // frames are there to look at.
        if (shortened) {
            EXPECT_EQ(j["time_samplings"][1]["max_samples"], 1);
            ASSERT_EQ(j["particles"]["smoke"].size(), 1u);
            EXPECT_EQ(j["particles"]["smoke"][0], expected_frame(s));
        }
    }
}

TEST_F(Dumper_Test, AnArchiveStillOpenIsNotFrozen) {
    Particles_Writer pw;
    ASSERT_TRUE(particles_open_writer(&pw, kio(), file("open.abc"), 24, 2, one_system("smoke")));
    const Particles_Sample s = make_frame(4, 0, 0);
    ASSERT_TRUE(write_frame(&pw, "smoke", s, 0));
    // The dumper is another process and sees what has reached the file, so buffered bytes must be
    // flushed before it runs.
    ASSERT_TRUE(kio::stream_flush(pw.stream));
    // While open, the archive stands under a temporary name only.
    EXPECT_FALSE(std::filesystem::exists(file("open.abc")));
    nlohmann::json j;
    std::string error;
    // dump takes a name within the test's folder, so the path is cut to its last part; this relies
    // on the temporary file standing in that folder.
    const std::string temp = std::filesystem::path(pw.replacement.temp).filename().string();
    // Without --open a file not yet frozen is an error; with it, the same bytes must dump, the
    // written frame in full and the second of the two slots as nulls.
    EXPECT_FALSE(dump(temp, "--writer", &j, &error));
    EXPECT_NE(error.find("frozen byte 0x00"), std::string::npos) << error;
    ASSERT_TRUE(dump(temp, "--writer --open --particles", &j, &error)) << error;
    EXPECT_EQ(j["frozen"], false);
    EXPECT_EQ(j["particles"]["smoke"][0], expected_frame(s));
    EXPECT_EQ(j["particles"]["smoke"][1], unwritten_frame(0));
    // Ends the writer before the fixture removes its folder; frame 1 is still unwritten, and the
    // result of this close is not part of the test.
    particles_close_writer(&pw);
}

}  // namespace
}  // namespace alembic_test
