// bench-deps: kam
// PNG encoding of a 2048 x 2048 RGBA frame, as the image export writes it: the package's own
// 16-bit writer (stored deflate blocks) against stb_image_write's 8-bit writer (compressed).
// The bytes go to a sink that only counts them, so only the encoding is measured.
//
// PNG and JPEG decoding of a backplate of a new project's usual sizes (1920 x 1080 and
// 4096 x 4096 RGB, written by the package's encoders): image_decode, which hands them to
// libpng and libjpeg row by row, against stb_image's one call on the same bytes (the decoder
// it used before) as the floor. The same for HDR, BMP and TGA plates (run-length coded HDR
// and TGA, rows stored bottom-up as the encoders write them), which image_decode gives stb
// through callbacks that ask for the stop and turns over itself.
#include "kam/image_codec.h"

#include "load_average.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "../tests/kam/stb_reference.h"

namespace {

using kam::i64;
using kam::u16;
using kam::u32;
using kam::u8;

constexpr u32 SIZE = 2048;

struct Counting_Sink {
    kam::Byte_Sink sink{};
    kam::usize bytes = 0;
    Counting_Sink() {
        sink.user = this;
        sink.write = [](void *user, const u8 *, kam::usize size) {
            static_cast<Counting_Sink *>(user)->bytes += size;
            return true;
        };
    }
};

// A smooth frame with some grain, like a rendered volume over a gradient sky.
u16 sample(u32 x, u32 y, u32 c) {
    u32 v = (x * 23 + y * 41 + c * 9000) + ((x * 2654435761u ^ y * 40503u) >> 27);
    return u16(v * 7);
}

kam::Image *frame(kam::Image_Format format) {
    kam::Image *image = kam::image_new("frame");
    kam::Image_Layer *layer = kam::image_add_layer(image, "main", format, SIZE, SIZE, {}, kam::Pixel_Mode::COPY);
    bool sixteen = format == kam::Image_Format::RGBA_UNORM16;
    for (u32 y = 0; y < SIZE; y++) {
        for (u32 x = 0; x < SIZE; x++) {
            for (u32 c = 0; c < 4; c++) {
                u16 v = c == 3 ? 0xFFFF : sample(x, y, c);
                kam::usize i = (kam::usize(y) * SIZE + x) * 4 + c;
                if (sixteen) {
                    std::memcpy(&layer->pixels[i * 2], &v, 2);
                } else {
                    layer->pixels[i] = u8(v >> 8);
                }
            }
        }
    }
    return image;
}

void encode(benchmark::State &state, kam::Image_Format format) {
    kam::Image *image = frame(format);
    kam::usize out = 0;
    for (auto _ : state) {
        Counting_Sink counter;
        if (!kam::image_encode_png(&counter.sink, image)) state.SkipWithError("encode failed");
        out = counter.bytes;
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(i64(state.iterations()) * i64(image->layers[0]->pixels.size()));
    state.counters["file_MiB"] = double(out) / (1 << 20);
    kam::image_free(image);
}

void BM_png16_own_writer(benchmark::State &state) { encode(state, kam::Image_Format::RGBA_UNORM16); }
void BM_png8_stb_writer(benchmark::State &state) { encode(state, kam::Image_Format::SRGBA); }

BENCHMARK(BM_png16_own_writer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_png8_stb_writer)->Unit(benchmark::kMillisecond);

// --- decoding ---

enum class Plate_Kind { PNG, JPG, HDR, BMP, TGA };

// A plate of width x height RGB pixels like a photograph (a gradient with grain), encoded once.
const std::vector<u8> &plate_file(Plate_Kind kind, u32 width, u32 height) {
    static std::vector<u8> files[5][2];
    std::vector<u8> &file = files[int(kind)][width == 1920 ? 0 : 1];
    if (!file.empty()) return file;
    const bool hdr = kind == Plate_Kind::HDR;
    kam::Image *image = kam::image_new("plate");
    kam::Image_Layer *layer = kam::image_add_layer(image, "main", hdr ? kam::Image_Format::RGB_F32 : kam::Image_Format::SRGB,
                                                   width, height, {}, kam::Pixel_Mode::COPY);
    for (u32 y = 0; y < height; y++) {
        for (u32 x = 0; x < width; x++) {
            for (u32 c = 0; c < 3; c++) {
                const kam::usize i = (kam::usize(y) * width + x) * 3 + c;
                const u8 v = u8(sample(x, y, c) >> 8);
                if (hdr) {
                    const float f = float(v) / 64.0f;
                    std::memcpy(&layer->pixels[i * 4], &f, 4);
                } else {
                    layer->pixels[i] = v;
                }
            }
        }
    }
    kam::Memory_Sink memory;
    kam::memory_sink_init(&memory);
    bool ok = false;
    switch (kind) {
    case Plate_Kind::PNG: ok = kam::image_encode_png(&memory.sink, image); break;
    case Plate_Kind::JPG: ok = kam::image_encode_jpg(&memory.sink, image, 90); break;
    case Plate_Kind::HDR: ok = kam::image_encode_hdr(&memory.sink, image); break;
    case Plate_Kind::BMP: ok = kam::image_encode_bmp(&memory.sink, image); break;
    case Plate_Kind::TGA: ok = kam::image_encode_tga(&memory.sink, image); break;
    }
    kam::image_free(image);
    if (ok) file = std::move(memory.bytes);
    return file;
}

void decode(benchmark::State &state, Plate_Kind kind, bool floor) {
    const u32 width = u32(state.range(0)), height = u32(state.range(1));
    const std::vector<u8> &file = plate_file(kind, width, height);
    if (file.empty()) {
        state.SkipWithError("encode failed");
        return;
    }
    for (auto _ : state) {
        if (floor) {
            int w = 0, h = 0, n = 0;
            void *pixels = kind == Plate_Kind::HDR
                               ? static_cast<void *>(stbi_loadf_from_memory(file.data(), int(file.size()), &w, &h, &n, 0))
                               : static_cast<void *>(stbi_load_from_memory(file.data(), int(file.size()), &w, &h, &n, 0));
            if (!pixels) state.SkipWithError(stbi_failure_reason());
            benchmark::DoNotOptimize(pixels);
            stbi_image_free(pixels);
        } else {
            kam::Image *image = nullptr;
            if (!kam::image_decode(file, 0, nullptr, &image)) state.SkipWithError("decode failed");
            benchmark::DoNotOptimize(image);
            kam::image_free(image);
        }
    }
    state.SetItemsProcessed(i64(state.iterations()) * i64(width) * i64(height));
    state.counters["file_MiB"] = double(file.size()) / (1 << 20);
    state.counters["load"] = load_average();
}

void BM_png_decode(benchmark::State &state) { decode(state, Plate_Kind::PNG, false); }
void BM_png_decode_stb_floor(benchmark::State &state) { decode(state, Plate_Kind::PNG, true); }
void BM_jpg_decode(benchmark::State &state) { decode(state, Plate_Kind::JPG, false); }
void BM_jpg_decode_stb_floor(benchmark::State &state) { decode(state, Plate_Kind::JPG, true); }

void BM_hdr_decode(benchmark::State &state) { decode(state, Plate_Kind::HDR, false); }
void BM_hdr_decode_stb_floor(benchmark::State &state) { decode(state, Plate_Kind::HDR, true); }
void BM_bmp_decode(benchmark::State &state) { decode(state, Plate_Kind::BMP, false); }
void BM_bmp_decode_stb_floor(benchmark::State &state) { decode(state, Plate_Kind::BMP, true); }
void BM_tga_decode(benchmark::State &state) { decode(state, Plate_Kind::TGA, false); }
void BM_tga_decode_stb_floor(benchmark::State &state) { decode(state, Plate_Kind::TGA, true); }

BENCHMARK(BM_png_decode)->Args({1920, 1080})->Args({4096, 4096})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_png_decode_stb_floor)->Args({1920, 1080})->Args({4096, 4096})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_jpg_decode)->Args({1920, 1080})->Args({4096, 4096})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_jpg_decode_stb_floor)->Args({1920, 1080})->Args({4096, 4096})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_hdr_decode)->Args({1920, 1080})->Args({4096, 4096})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_hdr_decode_stb_floor)->Args({1920, 1080})->Args({4096, 4096})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_bmp_decode)->Args({1920, 1080})->Args({4096, 4096})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_bmp_decode_stb_floor)->Args({1920, 1080})->Args({4096, 4096})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_tga_decode)->Args({1920, 1080})->Args({4096, 4096})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_tga_decode_stb_floor)->Args({1920, 1080})->Args({4096, 4096})->Unit(benchmark::kMillisecond);

// An image of many small layers, as the KIM and EXR readers build one from a file of many
// (each name checked against those before it), beside the floor: the same layers made and freed
// one by one, without the image's list.
void add_layers(benchmark::State &state, bool floor) {
    const u32 count = u32(state.range(0));
    std::vector<std::string> names(count);
    for (u32 i = 0; i < count; i++) names[i] = "layer" + std::to_string(i);
    const u8 pixel[4] = {1, 2, 3, 4};
    for (auto _ : state) {
        if (floor) {
            for (const std::string &name : names) {
                kam::Image_Layer layer{};
                if (!kam::image_layer_init(&layer, name, kam::Image_Format::SRGBA, 1, 1, {const_cast<u8 *>(pixel), 4},
                                           kam::Pixel_Mode::COPY))
                    state.SkipWithError("layer failed");
                kam::image_layer_fini(&layer);
            }
            continue;
        }
        kam::Image *image = kam::image_new("");
        for (const std::string &name : names) {
            if (!kam::image_add_layer(image, name, kam::Image_Format::SRGBA, 1, 1, {const_cast<u8 *>(pixel), 4},
                                      kam::Pixel_Mode::COPY))
                state.SkipWithError("layer failed");
        }
        kam::image_free(image);
    }
    state.SetItemsProcessed(i64(state.iterations()) * count);
    state.counters["load"] = load_average();
}
void BM_image_add_layers(benchmark::State &state) { add_layers(state, false); }
void BM_image_add_layers_floor(benchmark::State &state) { add_layers(state, true); }
BENCHMARK(BM_image_add_layers)->Arg(1000)->Arg(40000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_image_add_layers_floor)->Arg(1000)->Arg(40000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
