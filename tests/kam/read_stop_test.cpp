// The readers' long loops and the process's stop: a read stopped from another thread while it
// works through a file that asks for much work gives up soon after, in the stopped read's words
// and without blaming the file; a read whose stop came first gives up at its first step.
#include "image_library_files.h"
#include "kam_test.h"

#include "kam/vdb_internal.h"
#include "kse/kse.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;
using kam::Image_Format;
using kam::Model_Kind;
using kam::Status;
using kam_test::u32;
using kam_test::u64;
using kam_test::u8;
using core::i64;
using core::f64;
using core::u16;
using core::usize;

class Read_Stop : public kam_test::Kam_Test {
  public:
    // EXR: one part of 64 one-channel layers. Each layer's decode unpacks every channel of every
    // chunk, and the PIZ-coded zeros make a small file.
    std::vector<u8> exr_of_many_layers() {
        kam::Image *image = kam::image_new("");
        for (u32 i = 0; i < 64; i++) {
            EXPECT_NE(kam::image_add_layer(image, "l" + std::to_string(i), Image_Format::R_F16, 512, 512, {},
                                           kam::Pixel_Mode::COPY),
                      nullptr);
        }
        EXPECT_EQ(write_model(file("written.exr"), "EXR", image), Status::COMPLETED);
        kam::image_free(image);
        return read_file("written.exr");
    }
};

std::vector<u8> bytes_of(const std::string &text) { return {text.begin(), text.end()}; }

// OBJ: one triangle of three positions, then `faces` face lines naming it.
std::vector<u8> obj_of_many_faces(u64 faces) {
    std::string text = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
    text.reserve(text.size() + faces * 8);
    for (u64 i = 0; i < faces; i++) text += "f 1 2 3\n";
    return bytes_of(text);
}

// OBJ: one polygon of `corners` corners on one line (a fan of corners - 2 triangles).
std::vector<u8> obj_of_one_long_face(u64 corners) {
    std::string text = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf";
    text.reserve(text.size() + corners * 3);
    for (u64 i = 0; i < corners; i++) text += i % 3 == 0 ? " 1" : i % 3 == 1 ? " 2" : " 3";
    text += "\n";
    return bytes_of(text);
}

// OBJ: `positions` positions, then `groups` groups of one face each (each group's mesh sizes its
// vertex map for every position read before it).
std::vector<u8> obj_of_many_groups(u64 positions, u64 groups) {
    std::string text;
    text.reserve(positions * 8 + groups * 10);
    for (u64 i = 0; i < positions; i++) text += "v 0 0 0\n";
    for (u64 i = 0; i < groups; i++) text += "g\nf 1 2 3\n";
    return bytes_of(text);
}

// FGA: a field of `cells` cells (a multiple of 4000), each given by a vector line.
std::vector<u8> fga_of_many_vectors(u64 cells) {
    std::string text = std::to_string(cells / 4000) + ",4000,1,\n-1,-1,-1,\n1,1,1,\n";
    text.reserve(text.size() + cells * 7);
    for (u64 i = 0; i < cells; i++) text += "0,1,0,\n";
    return bytes_of(text);
}

// FGA: a field of 4096 x 4096 x `depth` cells that gives one vector and then empty lines, as
// many bytes as it declares cells: its reader clears the whole grid before it reads a vector.
std::vector<u8> fga_of_few_vectors(u64 depth) {
    std::string text = "4096,4096," + std::to_string(depth) + ",\n-1,-1,-1,\n1,1,1,\n0,1,0,\n";
    text.resize(usize(4096) * 4096 * depth, '\n');
    return bytes_of(text);
}

// KIM: `layers` layers of one pixel each, as the writer lays a document out.
std::vector<u8> kim_of_many_layers(u32 layers) {
    kse::Writer w = kse::make_writer();
    const u8 object = 17, end = 18;
    kse::write_raw_bytes(&w, {&object, 1});
    kse::write_tag_and_string(&w, "magic");
    kse::write_tag_and_string(&w, std::string_view("\0KIM", 4));
    kse::write_tag_and_string(&w, "version");
    kse::write(&w, i64(1280));
    kse::write_tag_and_string(&w, "layers");
    kse::write_raw_bytes(&w, {&object, 1});
    const u8 pixel[4] = {1, 2, 3, 4};
    for (u32 i = 0; i < layers; i++) {
        kse::write_tag_and_string(&w, "layer" + std::to_string(i));
        kse::write_raw_bytes(&w, {&object, 1});
        kse::write_tag_and_string(&w, "dimensions");
        kse::write(&w, kse::Int2{1, 1});
        kse::write_tag_and_string(&w, "format");
        kse::write_tag_and_string(&w, "SRGBA");
        kse::write_tag_and_string(&w, "image_data");
        kse::write(&w, kse::Bytes{std::span<const u8>(pixel, 4)});
        kse::write_raw_bytes(&w, {&end, 1});
    }
    kse::write_raw_bytes(&w, {&end, 1});
    kse::write_raw_bytes(&w, {&end, 1});
    std::vector<u8> out(w.data.begin(), w.data.end());
    kse::destroy_writer(&w);
    return out;
}

// VDB: `grids` grids of no voxels, each with a transform and an empty tree.
std::vector<u8> vdb_of_many_grids(u32 grids) {
    std::vector<u8> out;
    auto put = [&](const void *p, usize n) { out.insert(out.end(), static_cast<const u8 *>(p), static_cast<const u8 *>(p) + n); };
    auto put_u32 = [&](u32 v) { put(&v, 4); };
    auto put_string = [&](std::string_view text) {
        put_u32(u32(text.size()));
        put(text.data(), text.size());
    };
    const u64 magic = kam::vdb_magic;
    put(&magic, 8);
    put_u32(kam::vdb_file_version);
    put_u32(10);  // the library version
    put_u32(0);
    out.push_back(1);                    // grid offsets
    out.insert(out.end(), 36, u8('0'));  // the GUID
    put_u32(0);                          // no file metadata
    put_u32(grids);
    const f64 scale[15] = {0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 10, 10, 10, 0.01, 0.01, 0.01, 1, 1, 1};
    for (u32 g = 0; g < grids; g++) {
        put_string("density");
        put_string(kam::vdb_tree_type(kam::Voxel_Type::F32));
        put_u32(0);                       // no instance parent
        out.insert(out.end(), 24, 0);     // the grid's positions in the file
        put_u32(0);                       // flags
        put_u32(0);                       // no grid metadata
        put_string("UniformScaleMap");
        put(scale, sizeof scale);
        put_u32(1);                       // buffer count
        put_u32(0);                       // background
        put_u32(0);                       // root tiles
        put_u32(0);                       // root children
    }
    return out;
}

// The stop comes this long after the read's request: the reader is inside its long loop by then
// (each file's read and hash take a small part of it).
constexpr auto STOP_AFTER = 400ms;
// The same for the PNG and JPEG files, whose decoders (optimised libraries even in the
// sanitizer build) get through the largest image they take in one to two seconds: well inside
// that, and still long after the checks before the decode (a pass over the file's bytes).
constexpr auto IMAGE_STOP_AFTER = 150ms;

// One row of the table: a file that keeps its reader busy for seconds, and how it is read.
struct Long_Read {
    const char *what;
    const char *name;
    Model_Kind kind;
    const char *handler;
    u64 flags;
    std::function<std::vector<u8>(Read_Stop *)> make;
    std::chrono::milliseconds stop_after = STOP_AFTER;
};

// The largest image the decoders take, in bands of 64 rows and 256 bytes that change slowly:
// its files compress and decompress quickly, its decode still walks every row and pixel.
constexpr u32 LARGEST_SIDE = 16384;
void banded_row(u32 y, u8 *row, usize bytes) {
    for (usize i = 0; i < bytes; i++) row[i] = u8((y >> 6) + (i >> 8));
}
std::vector<u8> large_png(int depth, int colour, u32 channels, bool interlaced) {
    kam_test::Png_File f;
    f.width = f.height = LARGEST_SIDE;
    f.depth = depth;
    f.colour = colour;
    f.interlaced = interlaced;
    f.filters = PNG_FILTER_NONE;
    f.level = 1;
    const usize bytes = usize(LARGEST_SIDE) * channels * u32(depth) / 8;
    return kam_test::write_png(f, [bytes](u32 y, u8 *row) { banded_row(y, row, bytes); });
}
// Colour without subsampling, or grey (a progressive file's decoder holds every coefficient of
// the image besides its pixels: grey keeps that under a gigabyte).
std::vector<u8> large_jpeg(bool progressive, bool grey) {
    kam_test::Jpeg_File f;
    f.width = f.height = LARGEST_SIDE;
    f.progressive = progressive;
    f.components = grey ? 1 : 3;
    f.stored = grey ? JCS_GRAYSCALE : JCS_YCbCr;
    f.h_sampling = f.v_sampling = 1;
    const usize bytes = usize(LARGEST_SIDE) * usize(f.components);
    return kam_test::write_jpeg(f, [bytes](u32 y, u8 *row) { banded_row(y, row, bytes); });
}
// The formats stb decodes, at the largest side (HDR at a quarter of its rows: its pixels are
// single-precision floats): each decode runs for seconds in the sanitizer build.
void put_le(std::vector<u8> *f, u32 v, int bytes) {
    for (int k = 0; k < bytes; k++) f->push_back(u8(v >> (8 * k)));
}
// HDR scanlines of run-length coded planes, runs of 127 samples.
std::vector<u8> large_hdr(u32 height) {
    const std::string header = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y " + std::to_string(height) + " +X " +
                               std::to_string(LARGEST_SIDE) + "\n";
    std::vector<u8> f(header.begin(), header.end());
    for (u32 y = 0; y < height; y++) {
        f.insert(f.end(), {2, 2, u8(LARGEST_SIDE >> 8), u8(LARGEST_SIDE & 0xFF)});
        for (u32 k = 0; k < 4; k++) {
            for (u32 i = 0; i < LARGEST_SIDE; i += 127) {
                const u32 run = std::min<u32>(127, LARGEST_SIDE - i);
                f.insert(f.end(), {u8(128 + run), u8(k == 3 ? 128 : (y >> 6) + (i >> 8))});
            }
        }
    }
    return f;
}
// BMP rows stored bottom-up: 1-bit palette indices (eight pixels a byte), or 24-bit pixels of
// which the file holds only the first `data_bytes`.
std::vector<u8> large_bmp(u32 bpp, usize data_bytes) {
    const u32 palette = bpp == 1 ? 2 : 0;
    const u32 offset = 14 + 40 + palette * 4;
    std::vector<u8> f = {'B', 'M'};
    put_le(&f, 0, 4);
    put_le(&f, 0, 4);
    put_le(&f, offset, 4);
    for (u32 v : {40u, LARGEST_SIDE, LARGEST_SIDE}) put_le(&f, v, 4);
    put_le(&f, 1, 2);
    put_le(&f, bpp, 2);
    for (u32 v : {0u, 0u, 2835u, 2835u, palette, 0u}) put_le(&f, v, 4);
    for (u32 i = 0; i < palette; i++) f.insert(f.end(), {u8(i * 200), u8(i * 100), u8(i * 50), 0});
    const usize stride = (usize(LARGEST_SIDE) * bpp + 31) / 32 * 4;
    const usize rows = std::min<usize>(LARGEST_SIDE, data_bytes / stride);
    std::vector<u8> row(stride);
    for (usize y = 0; y < rows; y++) {
        banded_row(u32(y), row.data(), stride);
        f.insert(f.end(), row.begin(), row.end());
    }
    return f;
}
// TGA RGBA pixels in packets of 128, stored bottom-up: runs, or literal pixels of which the
// file holds the first `pixels` (its decoder soon meets the end of the data, and fills the rest).
std::vector<u8> large_tga(u64 pixels, bool runs) {
    std::vector<u8> f = {0, 0, 10};
    put_le(&f, 0, 4);
    f.push_back(0);
    put_le(&f, 0, 4);
    put_le(&f, LARGEST_SIDE, 2);
    put_le(&f, LARGEST_SIDE, 2);
    f.insert(f.end(), {32, 8});
    for (u64 p = 0; p < std::min<u64>(pixels, u64(LARGEST_SIDE) * LARGEST_SIDE); p += 128) {
        const u32 y = u32(p / LARGEST_SIDE), x = u32(p % LARGEST_SIDE);
        if (runs) {
            f.insert(f.end(), {0xFF, u8(y >> 6), u8(x >> 8), u8(y >> 8), 0xFF});
            continue;
        }
        f.push_back(0x7F);
        for (u32 i = 0; i < 128; i++) f.insert(f.end(), {u8(y >> 6), u8((x + i) >> 8), u8(i), 0xFF});
    }
    return f;
}
// A read stopped in its loop ends within this of the stop (each of these files keeps its
// reader busy for well over a second more without the stop, in the sanitizer build).
constexpr auto GIVES_UP_WITHIN = 500ms;

TEST_F(Read_Stop, LongReadsGiveUpSoonAfterTheStop) {
    const Long_Read rows[] = {
        {"OBJ face lines", "faces.obj", Model_Kind::SCENE, "OBJ", 0, [](Read_Stop *) { return obj_of_many_faces(6'000'000); }},
        {"OBJ corners of one face", "corners.obj", Model_Kind::SCENE, "OBJ", 0,
         [](Read_Stop *) { return obj_of_one_long_face(12'000'000); }},
        {"OBJ groups over many positions", "groups.obj", Model_Kind::SCENE, "OBJ", 0,
         [](Read_Stop *) { return obj_of_many_groups(200'000, 200'000); }},
        {"FGA vector lines", "field.fga", Model_Kind::VECTOR_FIELD, "FGA", 0,
         [](Read_Stop *) { return fga_of_many_vectors(10'000'000); }},
        {"FGA cells it declares and leaves out", "sparse.fga", Model_Kind::VECTOR_FIELD, "FGA", 0,
         [](Read_Stop *) { return fga_of_few_vectors(4); }},
        {"KIM layers", "layers.kim", Model_Kind::IMAGE, "KIM", 0, [](Read_Stop *) { return kim_of_many_layers(600'000); }},
        {"VDB grids", "grids.vdb", Model_Kind::VOLUME, "VDB", 0, [](Read_Stop *) { return vdb_of_many_grids(400'000); }},
        {"EXR chunks of many layers", "layers.exr", Model_Kind::IMAGE, "EXR", 0,
         [](Read_Stop *t) { return t->exr_of_many_layers(); }},
        {"PNG rows of 8-bit RGB", "rgb8.png", Model_Kind::IMAGE, "PNG", 0,
         [](Read_Stop *) { return large_png(8, PNG_COLOR_TYPE_RGB, 3, false); }, IMAGE_STOP_AFTER},
        {"PNG rows of 16-bit grey", "grey16.png", Model_Kind::IMAGE, "PNG", 0,
         [](Read_Stop *) { return large_png(16, PNG_COLOR_TYPE_GRAY, 1, false); }, IMAGE_STOP_AFTER},
        {"PNG passes of an interlaced file", "interlaced.png", Model_Kind::IMAGE, "PNG", 0,
         [](Read_Stop *) { return large_png(8, PNG_COLOR_TYPE_RGB, 3, true); }, IMAGE_STOP_AFTER},
        {"PNG rows of Apple's CgBI variant", "cgbi.png", Model_Kind::IMAGE, "PNG", 0,
         [](Read_Stop *) { return kam_test::as_cgbi(large_png(8, PNG_COLOR_TYPE_RGBA, 4, false)); }, IMAGE_STOP_AFTER},
        {"JPEG rows of a baseline file", "baseline.jpg", Model_Kind::IMAGE, "JPG", 0,
         [](Read_Stop *) { return large_jpeg(false, false); }, IMAGE_STOP_AFTER},
        {"JPEG scans of a progressive grey file", "progressive.jpg", Model_Kind::IMAGE, "JPG", 0,
         [](Read_Stop *) { return large_jpeg(true, true); }, IMAGE_STOP_AFTER},
        {"HDR scanlines of runs", "runs.hdr", Model_Kind::IMAGE, "HDR", 0,
         [](Read_Stop *) { return large_hdr(LARGEST_SIDE / 4); }, IMAGE_STOP_AFTER},
        {"BMP rows of 1-bit indices", "indices.bmp", Model_Kind::IMAGE, "BMP", 0,
         [](Read_Stop *) { return large_bmp(1, ~usize(0)); }, IMAGE_STOP_AFTER},
        {"BMP rows past the end of a file cut short", "cut.bmp", Model_Kind::IMAGE, "BMP", 0,
         [](Read_Stop *) { return large_bmp(24, usize(24) << 20); }},
        {"TGA runs of RGBA pixels", "runs.tga", Model_Kind::IMAGE, "TGA", 0,
         [](Read_Stop *) { return large_tga(~u64(0), true); }, IMAGE_STOP_AFTER},
        {"TGA pixels past the end of a file cut short", "cut.tga", Model_Kind::IMAGE, "TGA", 0,
         [](Read_Stop *) { return large_tga(u64(1) << 19, false); }, IMAGE_STOP_AFTER},
    };
    const bool calibrate = std::getenv("READ_STOP_CALIBRATE") != nullptr;
    for (const Long_Read &row : rows) {
        SCOPED_TRACE(row.what);
        const std::vector<u8> bytes = row.make(this);
        ASSERT_FALSE(bytes.empty());
        ASSERT_TRUE(write_file(row.name, bytes));
        const std::string path = file(row.name);
        // A context of the row's own: a stop cannot be undone.
        kam::Context assets;
        ASSERT_TRUE(kam::init(&assets, kts::context(), &kio_ctx));
        kam_test::Log_Capture log;
        const auto begun = std::chrono::steady_clock::now();
        kam::Resource *read = kam::read_file(&assets, path, row.kind, row.handler, row.flags);
        ASSERT_NE(read, nullptr);
        if (calibrate) {
            const Status status = kam::resource_wait_status(read);
            std::printf("%s: %s in %.2f s\n", row.what, std::string(kam::status_name(status)).c_str(),
                        std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count());
        } else {
            std::this_thread::sleep_for(row.stop_after);
            ASSERT_EQ(kts::atomic_load(&kam::resource_future(read)->status), Status::PENDING)
                << "the read ended before the stop: its file asks for too little work";
            kam::stop_reads(&assets);
            const auto stopped = std::chrono::steady_clock::now();
            const Status status = kam::resource_wait_status(read);
            const auto took = std::chrono::steady_clock::now() - stopped;
            EXPECT_LT(took, GIVES_UP_WITHIN) << std::chrono::duration<double>(took).count() << " s after the stop";
            // The reader ran (a read not begun ends UNSUPPORTED) and gave up in the stop's words.
            EXPECT_EQ(status, Status::MALFORMED);
            EXPECT_EQ(kam::resource_failure_reason(read), "the read was stopped");
            EXPECT_FALSE(log.has("Could not read the")) << "the reader blamed the file";
        }
        kam::dispose(read);
        kam::wait_for_requests(&assets);
        kam::fini(&assets);
        std::filesystem::remove(tmp.path / row.name);
    }
}

}  // namespace

namespace {

// One reader and a small file it reads: the file comes from the package's writer of `writer`
// (an image of `format`), or is `bytes` as they stand.
struct First_Step {
    const char *what;
    kam::Read_Proc read;
    kam::Free_Proc free;
    u64 flags;
    const char *writer;
    Image_Format format;
    u32 width, height;
    std::vector<u8> bytes;
};

u64 raw(Image_Format format, u32 width, u32 height, u16 options) {
    return kam::raw_options_to_flags({u16(width), u16(height), u16(format), options});
}

// A read whose process was stopped before it began gives up at its first step: no model, no
// line blaming the file. The same files read while nothing is stopped: each reader takes its
// file, so the refusal is the stop's. The image decoder says why.
TEST_F(Read_Stop, AReadStoppedBeforeItBeganGivesUpAtItsFirstStep) {
    const u32 wide = 2050;  // past the transform's 2048 pixels a side
    std::vector<First_Step> rows = {
        {"PNG in the GPU layout", kam::image_read_png, kam::image_destroy, kam::IMAGE_READ_GPU_LAYOUT, "PNG", Image_Format::SRGB, 8, 8, {}},
        {"JPG", kam::image_read_jpg, kam::image_destroy, 0, "JPG", Image_Format::SRGB, 8, 8, {}},
        {"HDR", kam::image_read_hdr, kam::image_destroy, 0, "HDR", Image_Format::RGB_F32, 8, 8, {}},
        {"BMP", kam::image_read_bmp, kam::image_destroy, 0, "BMP", Image_Format::SRGBA, 8, 8, {}},
        {"TGA", kam::image_read_tga, kam::image_destroy, 0, "TGA", Image_Format::SRGBA, 8, 8, {}},
        {"EXR", kam::image_read_exr, kam::image_destroy, 0, "EXR", Image_Format::RGBA_F16, 8, 8, {}},
        {"KIM", kam::image_read_kim_kio, kam::image_destroy, 0, "KIM", Image_Format::RGBA_F32, 8, 8, {}},
        {"RAW", kam::image_read_raw, kam::image_destroy, raw(Image_Format::SRGBA, 8, 8, 0), nullptr, {}, 0, 0,
         std::vector<u8>(8 * 8 * 4, 7)},
        {"RAW big-endian", kam::image_read_raw, kam::image_destroy, raw(Image_Format::R_F16, 8, 8, kam::RAW_BIG_ENDIAN),
         nullptr, {}, 0, 0, std::vector<u8>(8 * 8 * 2, 7)},
        {"RAW in the GPU layout", kam::image_read_raw, kam::image_destroy,
         raw(Image_Format::RGB_U8, 8, 8, kam::RAW_GPU_LAYOUT), nullptr, {}, 0, 0, std::vector<u8>(8 * 8 * 3, 7)},
        {"RAW panorama transformed", kam::image_read_raw, kam::image_destroy,
         raw(Image_Format::RGB_U8, wide, 2, kam::RAW_TRANSFORM), nullptr, {}, 0, 0, std::vector<u8>(wide * 2 * 3, 7)},
        {"FGA", kam::fga_read, kam::fga_free, 0, nullptr, {}, 0, 0, bytes_of("2,1,1,\n-1,-1,-1,\n1,1,1,\n0,0,1,\n")},
        {"OBJ", kam::obj_read, kam::obj_free, 0, nullptr, {}, 0, 0, bytes_of("v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n")},
        {"VDB", kam::volume_read, kam::volume_free_untyped, 0, nullptr, {}, 0, 0, vdb_of_many_grids(1)},
    };
    for (First_Step &row : rows) {
        if (!row.writer) continue;
        kam::Image *image = kam_test::make_image(row.format, row.width, row.height,
                                                 kam_test::pattern(row.format, row.width, row.height));
        ASSERT_EQ(write_model(file("written"), row.writer, image), Status::COMPLETED) << row.what;
        kam::image_free(image);
        row.bytes = read_file("written");
    }
    void *model = nullptr;
    for (const First_Step &row : rows) EXPECT_TRUE(read_direct(row.read, row.free, row.bytes, row.flags, &model)) << row.what;

    kam::stop_reads(&ctx);
    kam_test::Log_Capture log;
    for (const First_Step &row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_FALSE(read_direct(row.read, row.free, row.bytes, row.flags, &model));
        EXPECT_EQ(model, nullptr);
    }
    EXPECT_FALSE(log.has("Could not read the")) << "a reader blamed the file";
    for (const First_Step &row : rows) {
        if (!row.writer || row.read == kam::image_read_exr || row.read == kam::image_read_kim_kio) continue;
        SCOPED_TRACE(row.what);
        kam::Image *image = nullptr;
        std::string reason;
        EXPECT_FALSE(kam::image_decode(row.bytes, kam::IMAGE_READ_GPU_LAYOUT, kts::context(), &image, &reason, &ctx));
        EXPECT_EQ(image, nullptr);
        EXPECT_EQ(reason, "the read was stopped");
    }
    // The conversions the readers end with, on their own.
    kam::Image *rgb = kam_test::make_image(Image_Format::RGB_U8, wide, 2, std::vector<u8>(wide * 2 * 3, 7));
    EXPECT_FALSE(kam::image_to_gpu(rgb, &ctx));
    EXPECT_FALSE(kam::image_transform(rgb, kts::context(), &ctx));
    EXPECT_EQ(rgb->layers[0]->format, Image_Format::RGB_U8) << "a conversion that gave up changed the layer";
    EXPECT_EQ(rgb->layers[0]->width, wide);
    kam::image_free(rgb);
}

}  // namespace
