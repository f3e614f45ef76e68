// bench-deps: kam
// PNG encoding of a 2048 x 2048 RGBA frame, as the image export writes it: the package's own
// 16-bit writer (stored deflate blocks) against stb_image_write's 8-bit writer (compressed).
// The bytes go to a sink that only counts them, so only the encoding is measured.
#include "kam/image_codec.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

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

}  // namespace

BENCHMARK_MAIN();
