// Programs on the driver: techniques compiled to programs by "kri-gl", dispatched and drawn
// through recorded commands, the results read back; failures and the program-binary cache.
#include "gl_read_back.h"
#include "gl_window.h"
#include "recording_backend.h"

#include "gl/gl.h"
#include "kio/kio.h"
#include "kse/kse.h"
#include "kts/kts.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>

using namespace kri;
using kri_test::Log_Capture;

namespace {

// The checks use EXPECT because the function returns a value, which gtest's ASSERT macros don't
// allow. After a failure the technique is still returned, perhaps without configurations, so the
// message in the log is what explains later trouble in a caller.
Technique technique_from(const std::string &text) {
    Technique t;
    Preprocess_Error e;
    EXPECT_TRUE(preprocess_technique({"kri", "tests/tech.glsl", text}, &t, &e)) << core::format("%v", e);
    EXPECT_TRUE(technique_compile(&t, {}));
    return t;
}

// Every output depends on the invocation index, so a misplaced one shows. With 2 × 1 × 1 groups of
// 4 × 2 there are 8 × 2 invocations and i runs from 0 to 15: the one at x = 3, y = 1 has i = 11,
// writes u_base + 11 to the buffer and ±11 · u_scale to its texel. The factor 8 in i ties the
// shader to that width.
const char *FILL_TECHNIQUE =
    "#pragma QWZ name fill\n"
    "#pragma QWZ uniform uint u_base\n"
    "#pragma QWZ uniform float u_scale\n"
    "#pragma QWZ uniform bool u_negate\n"
    "#pragma QWZ uniform image2D(r_f32:w) u_image\n"
    "#pragma QWZ buffer uint[] b_out\n"
    "#pragma QWZ configuration general FOR_MAIN\n"
    "#pragma QWZ shader compute\n"
    "#pragma QWZ local_size 4 2 1\n"
    "void main() {\n"
    "    uint i = gl_GlobalInvocationID.y * 8u + gl_GlobalInvocationID.x;\n"
    "    b_out(i) = u_base + i;\n"
    "    float v = u_scale * float(i);\n"
    "    imageStore(u_image, ivec2(gl_GlobalInvocationID.xy), vec4(u_negate ? -v : v));\n"
    "}\n";

// Reads b_out of one dispatch as the input of the next: the second needs a storage barrier.
const char *SUM_TECHNIQUE =
    "#pragma QWZ name sum\n"
    "#pragma QWZ buffer uint[] b_in\n"
    "#pragma QWZ buffer uint[] b_total\n"
    "#pragma QWZ configuration general FOR_MAIN\n"
    "#pragma QWZ shader compute\n"
    "#pragma QWZ local_size 1 1 1\n"
    "void main() {\n"
    "    uint s = 0u;\n"
    "    for (uint i = 0u; i < 16u; ++i) s += b_in(i);\n"
    "    b_total(0) = s;\n"
    "}\n";

// The offset is added in clip space, where the window is 2 wide, so u_offset.x = 0.5 moves the
// shape a quarter of the window to the right.
const char *TRIANGLE_TECHNIQUE =
    "#pragma QWZ name triangle\n"
    "#pragma QWZ uniform vec4 u_colour\n"
    "#pragma QWZ uniform vec2 u_offset\n"
    "#pragma QWZ configuration general FOR_MAIN\n"
    "#pragma QWZ shader vertex\n"
    "#pragma QWZ input vec2 position\n"
    "void main() { gl_Position = vec4(position + u_offset, 0.0, 1.0); }\n"
    "#pragma QWZ shader fragment\n"
    "#pragma QWZ output vec4 fs_colour\n"
    "void main() { fs_colour = u_colour; }\n";

// Fixture that owns a window, a context on "kri-gl" and the techniques under test. A test calls
// start, builds programs with program_of, sets uniforms, records commands and reads the results
// back. stop leaves the fixture fit for another start, which the cache test uses to go through
// several contexts in one test.
class Gl_Program : public ::testing::Test {
protected:
    SDL_Window *window = nullptr;
    Context ctx;
    std::unique_ptr<Log_Capture> log;
    // Owns the programs whose pointers program_of hands out, so those pointers are good only until
    // stop clears it. Growth of the vector moves the techniques, not the separately allocated
    // Technique_Program objects.
    std::vector<Technique> techniques;

    // An ASSERT here leaves only start, not the test that called it. With a file system passed in,
    // that object must outlive the context, so such tests call stop before kio::fini.
    void start(kio::Context *fs = nullptr) {
        std::string error;
        window = kri_test::open_gl_window(64, 48, &error);
        ASSERT_NE(window, nullptr) << error;
        log.reset();  // its sink goes before the next one is set
        // Capturing begins before init, so the messages of init itself can be tested, and each
        // start begins with no lines from the run before.
        log = std::make_unique<Log_Capture>(core::Log_Level::Info);
        Init_Descriptor desc;
        desc.debug = 1;
        desc.window = window;
        desc.kio = fs;
        ASSERT_TRUE(init(&ctx, "kri-gl", desc)) << testing::PrintToString(log->lines);
    }
    // The order matters: programs are released through the queue while the context still works,
    // then the backend is shut down, and the window is closed last. A second call finds no
    // techniques, a fresh context and a null window, so TearDown may follow an explicit stop.
    void stop() {
        for (Technique &t : techniques)
            for (auto &c : t.configurations)
                for (auto &p : c.programs) technique_program_fini(p.get(), &ctx.queue);
        techniques.clear();
        // When start failed before the backend came up there is nothing to shut down, and TearDown
        // still gets here.
        if (ctx.backend_data) fini(&ctx);
        // Destroying the context and building a new one in the same place resets every member to
        // its default while &ctx stays the same address.
        ctx.~Context();
        new (&ctx) Context;
        if (window) kri_test::close_gl_window(window);
        window = nullptr;
    }
    void TearDown() override { stop(); }

    // The program of a technique's first configuration, evaluated frame by frame until ready.
    Program *program_of(const char *text, int max_frames = 200) {
        techniques.push_back(technique_from(text));
        // Only the first program of the first configuration is used; each technique in these tests
        // declares a single configuration.
        Technique_Program *tp = techniques.back().configurations[0].programs[0].get();
        for (int frame = 0; frame < max_frames; ++frame) {
            // A null result without the failed flag means not ready yet, and execute then runs a
            // frame so that the build can go on. Null comes back both for a failed build and after
            // max_frames, so a test that expects failure checks tp->failed as well.
            Program *p = technique_program_evaluate_unlocked(tp, &ctx.queue);
            if (p || tp->failed) return p;
            EXPECT_TRUE(execute(&ctx));
        }
        return nullptr;
    }
    // The value is untyped, so the caller must pass storage that fits the uniform's type: the
    // tests give a u32 for a bool and an i32 unit for an image. A failed ASSERT returns from this
    // helper only.
    void set(Program *p, std::string_view name, const void *value) {
        const Uniform *u = program_find_uniform(*p, name);
        ASSERT_NE(u, nullptr) << name;
        ASSERT_TRUE(uniform_write(p, *u, value)) << name;
    }
    std::vector<u8> read_back(Resource r, Region region, u64 size) { return kri_test::read_back(&ctx, r, region, size); }
    template <class T>
    std::vector<T> read_buffer(Buffer *b, u64 count) {
        Region region;
        region.tag = Region_Tag::Heap_Subregion;
        // The region is given relative to the heap: the buffer's own offset comes first, then a
        // further offset of 0, then the size in bytes.
        region.heap = {b->offset, 0, count * sizeof(T)};
        std::vector<u8> bytes = read_back({b->heap, Resource_Tag::Heap}, region, count * sizeof(T));
        std::vector<T> out(count);
        // A read back of the wrong size leaves the value-initialized zeros in place instead of
        // copying past either vector, and the caller's comparison then fails.
        if (bytes.size() == count * sizeof(T)) std::memcpy(out.data(), bytes.data(), bytes.size());
        return out;
    }
    std::vector<u8> read_texture(Texture *t) {
        Region region;
        region.tag = Region_Tag::Texture;
        return read_back({t, Resource_Tag::Texture}, region, t->total_size);
    }
    // The fill program over 8 × 2 invocations, writing 16 words of `out` and the image.
    Cmd_Dispatch *record_fill(Program *fill, Buffer *out, Texture *image) {
        // Uniform values are taken when the dispatch is queued, so set must come before this call.
        // The bindings and group counts are filled in afterwards through the returned pointer,
        // before the next execute.
        Cmd_Dispatch *d = queue_dispatch_program(&ctx, fill);
        if (!d) return nullptr;
        // 16 words of 4 bytes make the 64 bytes bound here; the buffer itself may be larger.
        d->head.bindings.storage[0] = storage(out, 64, ACCESS_WRITE);
        d->head.bindings.storage_count = 1;
        d->head.bindings.images[0].texture = image;
        d->head.bindings.images[0].access = ACCESS_WRITE;
        d->head.bindings.image_count = 1;
        // 2 groups of 4 in x and 1 group of 2 in y give the 8 × 2 invocations.
        d->groups[0] = 2;
        d->groups[1] = d->groups[2] = 1;
        return d;
    }
    // Size describes the whole allocation in the heap, length only the bytes the shader is given.
    // The suboffset keeps its default; the barrier test sets it to address slices of one buffer.
    static Storage_Binding storage(Buffer *b, u64 length, u8 access) {
        Storage_Binding s;
        s.heap = b->heap;
        s.offset = b->offset;
        s.size = b->allocated;
        s.length = length;
        s.access = access;
        return s;
    }
};

}  // namespace

TEST_F(Gl_Program, ComputeDispatchWritesABufferAndAnImage) {
    start();
    Program *fill = program_of(FILL_TECHNIQUE);
    ASSERT_NE(fill, nullptr) << testing::PrintToString(log->lines);
    Program *sum = program_of(SUM_TECHNIQUE);
    ASSERT_NE(sum, nullptr) << testing::PrintToString(log->lines);
    Buffer *out = queue_create_buffer(&ctx, 0, 256, "Out");
    Buffer *total = queue_create_buffer(&ctx, 0, 256, "Total");
    Texture *image = queue_create_texture(&ctx, {8, 2, 1}, Texture_Format::R_F32, "Image");
    ASSERT_TRUE(out && total && image);

    u32 base = 100;
    f32 scale = 0.5f;
    u32 negate = 1;
    // Image unit 0 corresponds to images[0], where record_fill puts the texture.
    i32 unit = 0;
    set(fill, "u_base", &base);
    set(fill, "u_scale", &scale);
    set(fill, "u_negate", &negate);
    set(fill, "u_image", &unit);
    ASSERT_NE(record_fill(fill, out, image), nullptr);
    // Recorded in the same frame as the fill, with no execute between them, so the backend itself
    // has to order the write of `out` before this read.
    Cmd_Dispatch *s = queue_dispatch_program(&ctx, sum);
    ASSERT_NE(s, nullptr);
    s->head.bindings.storage[0] = storage(out, 64, ACCESS_READ);
    s->head.bindings.storage[1] = storage(total, 4, ACCESS_WRITE);
    s->head.bindings.storage_count = 2;
    s->groups[0] = s->groups[1] = s->groups[2] = 1;

    std::vector<u32> expected(16);
    for (u32 i = 0; i < 16; ++i) expected[i] = 100 + i;
    EXPECT_EQ(read_buffer<u32>(out, 16), expected);
    // The words are 100 to 115: sixteen times the base plus 0 + 1 + … + 15 = 120, 1720 in all. A
    // missing barrier could show up here as a smaller sum.
    EXPECT_EQ(read_buffer<u32>(total, 1), std::vector<u32>{16 * 100 + 120});
    std::vector<u8> texels = read_texture(image);
    ASSERT_EQ(texels.size(), 64u);
    for (u32 y = 0; y < 2; ++y)
        for (u32 x = 0; x < 8; ++x) {
            f32 v = 0;
            std::memcpy(&v, texels.data() + (y * 8 + x) * 4, 4);
            // Multiples of 0.5 this small are exact in a float, so plain equality will do. The
            // last texel, x = 7 and y = 1, has index 15 and holds -7.5.
            EXPECT_EQ(v, -0.5f * f32(y * 8 + x)) << x << "," << y;
        }

    // Unchanged values are not sent again; a changed one is, in its slot.
    negate = 0;
    set(fill, "u_negate", &negate);
    Cmd_Dispatch *d = record_fill(fill, out, image);
    ASSERT_NE(d, nullptr);
    // The mask has one bit per uniform slot. The other three uniforms still hold what the first
    // dispatch sent, so u_negate's bit must stand alone.
    EXPECT_EQ(d->head.uniform_mask[0], u64(1) << program_find_uniform(*fill, "u_negate")->slot);
    texels = read_texture(image);
    f32 v = 0;
    std::memcpy(&v, texels.data() + 15 * 4, 4);
    // Texel 15 turns from -7.5 to 7.5: the sign flipped, and the scale of 0.5 that wasn't sent
    // again still holds on the driver.
    EXPECT_EQ(v, 7.5f);
    EXPECT_EQ(read_buffer<u32>(out, 16), expected);
}

TEST_F(Gl_Program, DrawsIntoTheWindowDirectIndexedAndIndirect) {
    start();
    Program *p = program_of(TRIANGLE_TECHNIQUE);
    ASSERT_NE(p, nullptr) << testing::PrintToString(log->lines);

    // A quad covering the left half, as two triangles; the indices draw the same quad.
    const f32 quad[] = {-1, -1, 0, -1, 0, 1, -1, -1, 0, 1, -1, 1};
    const u16 indices[] = {0, 1, 2, 3, 4, 5};
    const u32 indirect[] = {6, 1, 0, 0};  // count, instances, first, base instance
    // Each buffer reaches the GPU through a stream of its own, over the belt.
    std::vector<Stream *> streams;
    // The returned buffer is the stream's destination, so the streams are kept in the vector and
    // ended only after the pixels have been read. EXPECT stands in for ASSERT because the lambda
    // returns a value.
    auto upload = [&](const void *bytes, u64 size, const char *name) -> Buffer * {
        Stream *st = stream_create(&ctx, 4096, 0, 4096, name);
        EXPECT_NE(st, nullptr);
        if (!st) return nullptr;
        streams.push_back(st);
        EXPECT_TRUE(stream_write(st, bytes, size));
        EXPECT_TRUE(stream_flush(st));
        return st->destination;
    };
    Buffer *vertices = upload(quad, sizeof quad, "Quad");
    Buffer *index = upload(indices, sizeof indices, "Indices");
    Buffer *args = upload(indirect, sizeof indirect, "Arguments");
    ASSERT_TRUE(vertices && index && args);

    // Shared by all three draws, whose command types differ but hold the same head. The index
    // range is filled in only for the indexed case, and the vertex stream is the same each time.
    auto fill_head = [&](Draw_Head &h, bool indexed) {
        h.state.viewports[0] = {0, 0, 64, 48};
        h.target.target = ctx.swapchain_target;
        h.target.tag = 1;
        h.outputs.count = 1;
        Vertex_Stream &s = h.input.streams[0];
        s.heap = vertices->heap;
        s.offset = vertices->offset;
        s.length = sizeof quad;
        s.attribute_count = 1;
        s.attributes[0].kind = 1;
        // One vertex is two 4-byte floats, tightly packed.
        s.stride = 8;
        if (indexed) h.input.index = {index->heap, index->offset, sizeof indices};
    };
    struct Case {
        const char *what;
        f32 offset_x;
        u8 colour[4];
    } cases[] = {{"direct", 0.0f, {255, 0, 0, 255}}, {"indexed", 0.5f, {0, 255, 0, 255}}, {"indirect", 1.0f, {0, 0, 255, 255}}};
    for (const Case &c : cases) {
        // The channels are 0 or 255, so they become exactly 0.0 or 1.0 and come back from the
        // 8-bit target unchanged. That lets the pixels be compared without a tolerance.
        f32 colour[4] = {c.colour[0] / 255.0f, c.colour[1] / 255.0f, c.colour[2] / 255.0f, 1.0f};
        f32 offset[2] = {c.offset_x, 0.0f};
        set(p, "u_colour", colour);
        set(p, "u_offset", offset);
        std::string_view what = c.what;
        // A string_view compares the text; comparing the char pointers would depend on how
        // literals are stored.
        if (what == "indirect") {
            Cmd_Draw_Indirect *d = queue_draw_indirect_program(&ctx, p);
            ASSERT_NE(d, nullptr);
            fill_head(d->head, false);
            // The vertex count isn't set on this command: the 6 comes from the first word of the
            // argument buffer.
            d->indirect = {args->heap, args->offset, sizeof indirect};
        } else {
            Cmd_Draw *d = queue_draw_program(&ctx, p);
            ASSERT_NE(d, nullptr);
            fill_head(d->head, what == "indexed");
            // Six vertices for the direct draw and six indices for the indexed one.
            d->count = 6;
        }
    }
    // All three draws are recorded before this first read, so each must have kept its own colour
    // and offset although they share one program.
    std::vector<u8> pixels = read_texture(ctx.swapchain_texture);
    ASSERT_EQ(pixels.size(), 64u * 48 * 4);
    // Columns 0-31 red (the quad over the left half), 16-47 green drawn over it, 32-63 blue.
    auto pixel = [&](int x, int y) {
        const u8 *px = pixels.data() + (usize(y) * 64 + usize(x)) * 4;
        return std::vector<u8>{px[0], px[1], px[2], px[3]};
    };
    // Column 4 is covered by red alone, 20 by red and then green, 60 by blue alone. Rows near both
    // edges and in the middle show the quads reach the full height, whichever way up the image is
    // read.
    for (int y : {2, 24, 45}) {
        EXPECT_EQ(pixel(4, y), (std::vector<u8>{255, 0, 0, 255})) << y;
        EXPECT_EQ(pixel(20, y), (std::vector<u8>{0, 255, 0, 255})) << y;
        EXPECT_EQ(pixel(60, y), (std::vector<u8>{0, 0, 255, 255})) << y;
    }
    for (Stream *st : streams) stream_fini(st);
}

TEST_F(Gl_Program, AShaderThatFailsShowsTheDriverLogWithNumberedLines) {
    start();
    Program *p = program_of(
        "#pragma QWZ name broken\n#pragma QWZ configuration general FOR_MAIN\n#pragma QWZ shader compute\n"
        "#pragma QWZ local_size 1 1 1\nvoid main() {\n    undeclared_name = 1;\n}\n");
    EXPECT_EQ(p, nullptr);
    Technique_Program *tp = techniques.back().configurations[0].programs[0].get();
    // The flag tells a failed build from one that merely ran out of frames, since program_of
    // returns null for both.
    EXPECT_TRUE(tp->failed);
    EXPECT_TRUE(log->contains("Shader validation failed for: broken [FOR_MAIN]")) << testing::PrintToString(log->lines);
    EXPECT_TRUE(log->contains(" │     undeclared_name = 1;"));
    // The listing starts with a line the test source doesn't contain, so the numbers count lines
    // of the complete generated shader, not of the technique text.
    EXPECT_TRUE(log->contains("   1  │ #version 460 core"));
    // No further request: the next frames record no Initialize.
    ASSERT_TRUE(execute(&ctx));
    EXPECT_EQ(technique_program_evaluate_unlocked(tp, &ctx.queue), nullptr);
    // The evaluation just above ran after execute had emptied the queue; a retry of the failed
    // build would have left a command here.
    EXPECT_EQ(ctx.queue.commands.length, 0u);
}

// The cache lives in the home folder; a second start loads every program from it, and damaged
// or foreign entries are compiled again.
TEST_F(Gl_Program, ProgramBinaryCacheRoundTrip) {
    namespace fs = std::filesystem;
    // The process id keeps test processes running at the same time apart, and remove_all clears
    // what an earlier process with the same id may have left, so the first run really starts
    // without a cache.
    fs::path home = fs::temp_directory_path() / core::format("kri-gl-cache-%d", int(getpid()));
    fs::remove_all(home);
    fs::create_directories(home);
    // Must precede the first kio::init, so that the home folder resolves to the temporary one and
    // the user's own data isn't touched.
    ASSERT_EQ(setenv("XDG_DATA_HOME", home.c_str(), 1), 0);
    auto start_fs = [&](kio::Context *f) { ASSERT_TRUE(kio::init(f, kts::context(), "kri-cache-test", kio::Init_Flag::MEM)); };

    kio::Context fs1;
    start_fs(&fs1);
    start(&fs1);
    ASSERT_NE(program_of(FILL_TECHNIQUE), nullptr);
    ASSERT_NE(program_of(TRIANGLE_TECHNIQUE), nullptr);
    // With an empty home both programs have to come from their sources.
    EXPECT_FALSE(log->contains("Loaded cached program"));
    stop();
    // The archive is looked at only after the context and the file system have been closed, when
    // nothing holds it open any more.
    kio::fini(&fs1);
    fs::path archive = home / "Korvane" / "kri-cache-test" / "gl-cache.zip";
    ASSERT_TRUE(fs::exists(archive));
    std::string check = core::format("unzip -tq '%s' > /dev/null", archive.string());
    // An independent tool checks the archive's integrity, so an error shared by kio's own reader
    // and writer would not hide. The test needs unzip on the path.
    EXPECT_EQ(std::system(check.c_str()), 0);

    // One complete life of a context on the same home folder. start replaces the log, so the hits
    // counted are those of this run alone, and the context is stopped before its file system goes.
    auto run = [&](int expected_hits) {
        kio::Context f;
        start_fs(&f);
        start(&f);
        EXPECT_NE(program_of(FILL_TECHNIQUE), nullptr);
        EXPECT_NE(program_of(TRIANGLE_TECHNIQUE), nullptr);
        EXPECT_NE(program_of(SUM_TECHNIQUE), nullptr);
        int hits = 0;
        for (const std::string &l : log->lines) hits += l.find("Loaded cached program: ") != std::string::npos;
        EXPECT_EQ(hits, expected_hits) << testing::PrintToString(log->lines);
        stop();
        kio::fini(&f);
    };
    // The sum program is not cached yet: two hits, one compile that adds its entry.
    run(2);
    // All three hits show that the run before added the sum entry and kept the other two.
    run(3);

    // Damage every entry in a different way: altered binary bytes, a foreign format, a third key.
    {
        kio::Context f;
        start_fs(&f);
        kio::Mount *m = nullptr;
        // No kri context is running at this point, so the archive is edited with nobody else using
        // it.
        ASSERT_TRUE(kio::mount_zip_file(&f, "home://gl-cache.zip", "edit", kio::File_Flag::READ | kio::File_Flag::WRITE, &m));
        std::vector<kio::Ent> entries;
        ASSERT_TRUE(kio::list(&f, "edit://", &entries));
        ASSERT_EQ(entries.size(), 3u);
        // Which program gets which damage depends on the listing order; the test needs only that
        // each of the three entries gets a different one.
        for (usize i = 0; i < entries.size(); ++i) {
            std::string path = "edit://" + entries[i].name;
            kio::Stream *st = nullptr;
            std::vector<u8> bytes;
            ASSERT_TRUE(kio::stream_open_file(&f, path, kio::Stream_Flag::READ, std::nullopt, &st));
            ASSERT_TRUE(kio::stream_read_all(st, &bytes));
            kio::stream_close(st);
            i64 format = 0;
            std::vector<u8> binary;
            ASSERT_TRUE(read_cache_entry(bytes, &format, &binary));
            if (i == 0) {
                // Every seventh byte from a third of the way in is altered, for a 3000-byte binary
                // bytes 1000, 1007 and so on. The entry is then wrapped anew, so its structure
                // stays readable and only the program inside is damaged.
                for (usize k = binary.size() / 3; k < binary.size(); k += 7) binary[k] ^= 0x5A;
                bytes = write_cache_entry(format, binary);
            } else if (i == 1) {
                // The binary is untouched here; the format number alone no longer matches the one
                // it was saved with.
                bytes = write_cache_entry(format + 12345, binary);
            } else {
                // The same entry with a third key before its end.
                kse::Writer w = kse::make_writer();
                w.data = write_cache_entry(format, binary);
                // The last byte is taken off so the extra pair lands inside the entry, and the end
                // byte is written again after it. Without that the entry would be cut short, which
                // is a different kind of damage.
                w.data.pop_back();
                kse::write_tag_and_string(&w, "extra!");
                kse::write(&w, kse::Value(i64(1)));
                const u8 end = 18;
                kse::write_raw_bytes(&w, {&end, 1});
                // Copied out before the writer is destroyed.
                bytes = w.data;
                kse::destroy_writer(&w);
            }
            ASSERT_TRUE(kio::stream_open_file(&f, path, kio::Stream_Flag::WRITE | kio::Stream_Flag::CREATE, std::nullopt, &st));
            ASSERT_TRUE(kio::stream_write_all(st, bytes));
            kio::stream_close(st);
        }
        // The mount is closed before its file system, and the next run then opens the edited
        // archive.
        kio::unmount(&f, m);
        kio::fini(&f);
    }
    // Every program compiles from its sources and its entry is written again.
    run(0);
    // Three hits mean that the rejected entries were replaced by usable ones, not just skipped.
    run(3);

    // An archive that is not one: the programs compile, and the cache starts again empty.
    {
        // Opening with "wb" empties the file first, so nothing of the old archive remains behind
        // the text.
        std::FILE *f = std::fopen(archive.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs("not a zip archive at all", f);
        std::fclose(f);
    }
    run(0);
    run(3);
    fs::remove_all(home);
}

namespace {

// Counts some entry points of the GL table while it lives, passing each call on to the driver.
struct Counting_Gl {
    // The hooks are plain function pointers, so their lambdas can't capture and reach the object
    // through this pointer. Only one instance may live at a time: a second would take over self
    // and save the hooks of the first as if they were the driver's.
    static inline Counting_Gl *self = nullptr;
    // Copied before the constructor body replaces entries, so it holds the real functions. The
    // table must be loaded by then, which is why the tests create the counter after start.
    gl::Api saved = gl::api;
    std::vector<GLbitfield> barriers;
    int range_binds = 0, program_uses = 0, image_binds = 0;
    std::vector<std::pair<GLenum, std::string>> labels;

    Counting_Gl() {
        self = this;
        gl::api.MemoryBarrier = [](GLbitfield bits) {
            self->barriers.push_back(bits);
            self->saved.MemoryBarrier(bits);
        };
        gl::api.BindBufferRange = [](GLenum t, GLuint i, GLuint b, GLintptr o, GLsizeiptr s) {
            ++self->range_binds;
            self->saved.BindBufferRange(t, i, b, o, s);
        };
        gl::api.UseProgram = [](GLuint p) {
            ++self->program_uses;
            self->saved.UseProgram(p);
        };
        gl::api.ObjectLabel = [](GLenum space, GLuint name, GLsizei length, const GLchar *text) {
            // The text is copied by its length, so a label needs no terminating zero but must come
            // with an explicit length.
            self->labels.push_back({space, std::string(text, usize(length))});
            self->saved.ObjectLabel(space, name, length, text);
        };
        gl::api.BindImageTexture = [](GLuint u, GLuint t, GLint l, GLboolean y, GLint a, GLenum c, GLenum f) {
            ++self->image_binds;
            self->saved.BindImageTexture(u, t, l, y, a, c, f);
        };
    }
    ~Counting_Gl() {
        // The whole table is put back, so the shutdown in TearDown, which runs after the test
        // body, calls the driver directly.
        gl::api = saved;
        self = nullptr;
    }
};

}  // namespace

TEST_F(Gl_Program, BarriersOnlyWhereAShaderWriteIsMetAndUnchangedBindingsCostNothing) {
    start();
    Program *fill = program_of(FILL_TECHNIQUE);
    Program *sum = program_of(SUM_TECHNIQUE);
    ASSERT_TRUE(fill && sum);
    Buffer *out = queue_create_buffer(&ctx, 0, 256, "Out");
    Buffer *other = queue_create_buffer(&ctx, 0, 256, "Other");
    Buffer *total = queue_create_buffer(&ctx, 0, 256, "Total");
    Texture *image = queue_create_texture(&ctx, {8, 2, 1}, Texture_Format::R_F32, "Image");
    // Runs whatever creating the objects recorded, so the counts below belong to the dispatches
    // alone.
    ASSERT_TRUE(execute(&ctx));
    // Wrapped in a lambda that returns nothing, so ASSERT can be used.
    auto fill_again = [&] { ASSERT_NE(record_fill(fill, out, image), nullptr); };
    auto record_sum = [&](Buffer *in, Buffer *result) {
        Cmd_Dispatch *s = queue_dispatch_program(&ctx, sum);
        s->head.bindings.storage[0] = storage(in, 64, ACCESS_READ);
        s->head.bindings.storage[1] = storage(result, 4, ACCESS_WRITE);
        s->head.bindings.storage_count = 2;
        s->groups[0] = s->groups[1] = s->groups[2] = 1;
    };

    {
        // A read of what nothing wrote needs no barrier.
        Counting_Gl counting;
        record_sum(other, total);
        ASSERT_TRUE(execute(&ctx));
        EXPECT_TRUE(counting.barriers.empty());
    }
    {
        // Write, then read twice: one storage barrier before the first read only. (The results
        // go to two buffers: a second write of one would need its own barrier.)
        fill_again();
        ASSERT_TRUE(execute(&ctx));
        Counting_Gl counting;
        record_sum(out, total);
        record_sum(out, other);
        ASSERT_TRUE(execute(&ctx));
        // The first sum also writes `total`, already written in the block above, so a single
        // barrier answers for everything that dispatch meets. The second finds `out` already made
        // visible and writes a buffer that has only been read so far.
        EXPECT_EQ(counting.barriers, std::vector<GLbitfield>{GL_SHADER_STORAGE_BARRIER_BIT});
    }
    {
        // The same dispatch again: program and bindings are already in place.
        fill_again();
        ASSERT_TRUE(execute(&ctx));
        Counting_Gl counting;
        fill_again();
        ASSERT_TRUE(execute(&ctx));
        EXPECT_EQ(counting.program_uses, 0);
        EXPECT_EQ(counting.range_binds, 0);
        EXPECT_EQ(counting.image_binds, 0);
        // Reading the written buffer and image back: the update bits, once each.
        counting.barriers.clear();
        std::vector<u32> words = read_buffer<u32>(out, 16);
        EXPECT_EQ(words[3], 3u);  // u_base keeps its initial 0
        (void)read_texture(image);
        (void)read_texture(image);
        EXPECT_EQ(counting.barriers, (std::vector<GLbitfield>{GL_BUFFER_UPDATE_BARRIER_BIT,
                                                              GL_TEXTURE_UPDATE_BARRIER_BIT | GL_FRAMEBUFFER_BARRIER_BIT}));
    }
    {
        // More written ranges than are kept apart: merged, the first is still a hazard.
        Buffer *many = queue_create_buffer(&ctx, 0, 300 * 256, "Many");
        ASSERT_NE(many, nullptr);
        ASSERT_TRUE(execute(&ctx));
        Counting_Gl counting;
        for (u64 k = 0; k < 300; ++k) {
            Cmd_Dispatch *s = queue_dispatch_program(&ctx, sum);
            ASSERT_NE(s, nullptr);
            s->head.bindings.storage[0] = storage(other, 64, ACCESS_READ);
            s->head.bindings.storage[1] = storage(many, 4, ACCESS_WRITE);
            s->head.bindings.storage[1].suboffset = k * 256;
            s->head.bindings.storage_count = 2;
            s->groups[0] = s->groups[1] = s->groups[2] = 1;
        }
        ASSERT_TRUE(execute(&ctx));
        // `other` was written before; past the kept count a merge may cost one more.
        EXPECT_GE(counting.barriers.size(), 1u);
        // Without an upper bound, a backend that put a barrier before each of the 300 dispatches
        // would pass too.
        EXPECT_LE(counting.barriers.size(), 3u);
        // The last range written is still a hazard for its reader.
        counting.barriers.clear();
        Cmd_Dispatch *s = queue_dispatch_program(&ctx, sum);
        ASSERT_NE(s, nullptr);
        s->head.bindings.storage[0] = storage(many, 64, ACCESS_READ);
        // Slice 299 starts at byte 76544, so the 64 bytes read end at 76608, inside the buffer,
        // and include the 4 bytes written last.
        s->head.bindings.storage[0].suboffset = 299 * 256;
        s->head.bindings.storage[1] = storage(total, 4, ACCESS_WRITE);
        s->head.bindings.storage_count = 2;
        s->groups[0] = s->groups[1] = s->groups[2] = 1;
        ASSERT_TRUE(execute(&ctx));
        EXPECT_EQ(counting.barriers, std::vector<GLbitfield>{GL_SHADER_STORAGE_BARRIER_BIT});
    }
}

TEST_F(Gl_Program, GpuTimerSamplesArriveWhenTheirSlotComesRound) {
    start();
    Program *fill = program_of(FILL_TECHNIQUE);
    ASSERT_NE(fill, nullptr);
    Buffer *out = queue_create_buffer(&ctx, 0, 256, "Out");
    Texture *image = queue_create_texture(&ctx, {8, 2, 1}, Texture_Format::R_F32, "Image");
    Timer *timer = queue_create_timer(&ctx, "Fill");
    ASSERT_TRUE(out && image && timer);
    ASSERT_TRUE(execute(&ctx));
    // The two queue_profile calls bracket the fill, so their order in the queue decides what is
    // measured.
    ASSERT_TRUE(queue_profile(&ctx, timer, true));
    ASSERT_NE(record_fill(fill, out, image), nullptr);
    ASSERT_TRUE(queue_profile(&ctx, timer, false));
    // The frame that measured, then three more: the fourth update after it reads the slot.
    for (int frame = 0; frame < 4; ++frame) {
        ASSERT_TRUE(execute(&ctx));
        // The result must not turn up early: the window stays null through the measuring frame and
        // the three after it, and the fifth execute delivers it.
        EXPECT_EQ(timer->window, nullptr) << frame;
    }
    ASSERT_TRUE(execute(&ctx));
    ASSERT_NE(timer->window, nullptr);
    ASSERT_EQ(timer->window->samples.size(), 1u);
    EXPECT_GE(timer->window->samples[0].value, 0.0);
    // A wide bound that catches only nonsense values; how long the fill takes depends on the
    // machine.
    EXPECT_LT(timer->window->samples[0].value, 10000.0);
    queue_destroy_timer(&ctx.queue, timer);
    // Destruction is queued too, so the timer leaves its pool when the commands run and not at the
    // call above.
    ASSERT_TRUE(execute(&ctx));
    EXPECT_FALSE(pool_is_allocated(pool_of(&ctx, Pool_Kind::Timer), timer));
}

TEST_F(Gl_Program, ObjectsTakeTheirLabelsWhenFirstUsedAndAfterAChange) {
    start();
    // Created after start, when the table is loaded, and before program_of, so that the label
    // given at linking is recorded as well.
    Counting_Gl counting;
    Program *fill = program_of(FILL_TECHNIQUE);
    ASSERT_NE(fill, nullptr);
    Buffer *out = queue_create_buffer(&ctx, 0, 256, "Out");
    Texture *image = queue_create_texture(&ctx, {8, 2, 1}, Texture_Format::R_F32, "Image");
    ASSERT_TRUE(execute(&ctx));
    using Label = std::pair<GLenum, std::string>;
    // Returns how often the label was set and not just whether it was, since the test must notice
    // one that is sent again without need.
    auto has = [&](GLenum space, std::string_view text) {
        return std::count(counting.labels.begin(), counting.labels.end(), Label{space, std::string(text)});
    };
    EXPECT_EQ(has(GL_PROGRAM, "fill [FOR_MAIN]"), 1);  // when it linked
    ASSERT_NE(record_fill(fill, out, image), nullptr);
    ASSERT_TRUE(execute(&ctx));
    EXPECT_EQ(has(GL_TEXTURE, "Image"), 1);
    EXPECT_EQ(has(GL_PROGRAM, "fill [FOR_MAIN]"), 1);  // unchanged: not again
    // New metadata: the label carries it from the next use on.
    Metadata_Datum frame;
    frame.kind = Metadata_Datum::Kind::I64;
    frame.i64s[0] = 7;
    metadata_set(&image->header, "frame", frame);
    ASSERT_NE(record_fill(fill, out, image), nullptr);
    ASSERT_TRUE(execute(&ctx));
    bool with_metadata = false;
    // rfind with position 0 asks whether the label starts with this text, so what follows the
    // brace may take any form.
    for (const Label &l : counting.labels) with_metadata = with_metadata || (l.first == GL_TEXTURE && l.second.rfind("Image : {", 0) == 0);
    EXPECT_TRUE(with_metadata) << testing::PrintToString(counting.labels);
}

TEST_F(Gl_Program, TheDebugViewsCountPlantedNaNsAndInfinities) {
    kio::Context fs;
    ASSERT_TRUE(kio::init(&fs, kts::context(), "kri-debug-views-test", kio::Init_Flag::MEM));
    start(&fs);
    EXPECT_TRUE(log->contains("INFO : Mounted 'kri'"));
    ASSERT_TRUE(ctx.debug.active);

    const f32 nan = std::nanf(""), inf = INFINITY;
    Texture *t = queue_create_texture(&ctx, {4, 2, 1}, Texture_Format::RGBA_F32, "Planted");
    Texture *clean = queue_create_texture(&ctx, {4, 2, 1}, Texture_Format::RG_F16, "Clean");
    Texture *bytes = queue_create_texture(&ctx, {4, 2, 1}, Texture_Format::RGBA_UNORM8, "Bytes");
    ASSERT_TRUE(t && clean && bytes);
    // 4 × 2 texels of four channels make 32 floats. Index 5 is the second channel of texel 1, 9
    // the second of texel 2 and 30 the third of texel 7, so the planted values lie in different
    // texels and channels.
    std::vector<f32> texels(32, 0.5f);
    texels[5] = nan;
    texels[9] = inf;
    texels[30] = -inf;
    ASSERT_TRUE(queue_upload_texture(&ctx, t, texels.data(), texels.size() * 4, nullptr));
    std::vector<u8> zeros(clean->total_size, 0);
    ASSERT_TRUE(queue_upload_texture(&ctx, clean, zeros.data(), zeros.size(), nullptr));
    EXPECT_FALSE(queue_debug_check(&ctx, bytes, 0, "test", "bytes")) << "no floats to check";

    // The check's program builds over the first frames; then each check reports once.
    auto check = [&](Texture *texture, const char *note) {
        for (int frame = 0; frame < 400; ++frame) {
            if (queue_debug_check(&ctx, texture, 0, "test writer", note)) return true;
            EXPECT_TRUE(execute(&ctx));
        }
        return false;
    };
    // Reports arrive some frames after their check. Waiting for the pending list to empty lets the
    // line counts below be exact, and the limit of 8 turns a lost report into a failure instead of
    // an endless loop.
    auto settle = [&] {
        for (int frame = 0; frame < 8 && !ctx.debug.pending.empty(); ++frame) EXPECT_TRUE(execute(&ctx));
        EXPECT_TRUE(ctx.debug.pending.empty());
    };
    ASSERT_TRUE(check(t, "first"));
    ASSERT_TRUE(check(clean, "clean"));
    settle();
    auto count_lines = [&](std::string_view text) {
        int n = 0;
        for (const std::string &l : log->lines) n += l.find(text) != std::string::npos;
        return n;
    };
    // Two lines for one check, as NaNs and infinities are reported separately.
    EXPECT_EQ(count_lines("WARN : 2D texture \"Planted\" level 0 written by test writer at gl_program_test.cpp:"), 2)
        << testing::PrintToString(log->lines);
    EXPECT_EQ(count_lines("(first) on frame "), 2);
    EXPECT_EQ(count_lines("contains 1 NaN(s)"), 1);
    // Positive and negative infinity count together.
    EXPECT_EQ(count_lines("contains 2 Inf(s)"), 1);
    EXPECT_EQ(count_lines("\"Clean\""), 0);

    // The slot was cleared after the report: a second check counts the same values again, not twice
    // as many.
    ASSERT_TRUE(check(t, "second"));
    settle();
    // This counts lines over the whole log, one from each check. Had the slot kept its values, the
    // second line would say 2 NaNs and this count would stay at 1.
    EXPECT_EQ(count_lines("contains 1 NaN(s)"), 2);
    EXPECT_EQ(count_lines("contains 4 Inf(s)"), 0);

    // Every program of the four views builds on the driver: the 1D, 3D and cube-map ones too.
    for (int frame = 0; frame < 400; ++frame) {
        int waiting = 0;
        for (const Debug_View &view : ctx.debug.views)
            for (Technique_Program *tp : view.programs) {
                // The evaluation doesn't take the lock itself, so it is held around the call and
                // around the look at the failed flag.
                std::lock_guard guard(tp->lock);
                // Every program is asked in every frame, so they all build side by side. A failed
                // one doesn't count as waiting; it ends the loop early and is caught by the check
                // of `current` below.
                waiting += technique_program_evaluate_unlocked(tp, &ctx.queue) == nullptr && !tp->failed;
            }
        if (waiting == 0) break;
        ASSERT_TRUE(execute(&ctx));
    }
    for (const Debug_View &view : ctx.debug.views)
        for (Technique_Program *tp : view.programs) EXPECT_NE(tp->current, nullptr) << tp->label;
    // fs is local to this test and would be gone before TearDown runs, so the context that uses it
    // has to stop here first.
    stop();
    kio::fini(&fs);
}
