// bench-deps: kam OpenEXR::OpenEXRCore
// The export's EXR frame: 1920 x 1080, four RGBA half layers, written by the package's writer
// with PIZ as one part and as one part per layer, beside the same layers written uncompressed
// in one part by the same library (the floor). And reading a one-million-triangle OBJ file
// beside a bare std::from_chars pass over the same numbers (the floor). Files live on the
// memory mount, so only encoding and parsing are measured.
#include "kam/kam.h"

#include <benchmark/benchmark.h>
#include <openexr.h>

#include <charconv>
#include <cstring>
#include <string>
#include <vector>

namespace {

using kam::i64;
using kam::u16;
using kam::u32;
using kam::u64;
using kam::u8;
using kam::usize;

constexpr u32 WIDTH = 1920, HEIGHT = 1080;

// The context is made on the first call and shared by all later ones; the function-local static
// makes that happen once, and nothing here frees it, so it lasts until the process ends.
// kts::context() is read at that first call, so kts::init must have run before any benchmark asks
// for a file.
kio::Context *file_system() {
    static kio::Context *ctx = [] {
        auto *c = new kio::Context;
        if (!kio::init(c, kts::context(), "fumoraxy-bench", kio::Init_Flag::MEM)) std::abort();
        return c;
    }();
    return ctx;
}

// A writable empty file of the memory mount.
kio::Stream *memory_file() {
    // link_memory_file fills in the path under which the new file can be opened, so the link has
    // to come before the open. A failure of either aborts, which is why callers use the result
    // without a null check; they close the stream themselves.
    std::string path;
    kio::Stream *stream = nullptr;
    if (!kio::link_memory_file(file_system(), {}, true, &path) ||
        !kio::stream_open_file(file_system(), path, kio::Stream_Flag::READ | kio::Stream_Flag::WRITE, std::nullopt,
                               &stream)) {
        std::abort();
    }
    return stream;
}

// Four layers like a rendered frame: smooth colour with grain, in [0, 4).
kam::Image *frame() {
    // The caller owns the image and releases it with kam::image_free.
    kam::Image *image = kam::image_new("frame");
    const char *names[] = {"main", "smoke", "fire", "depth"};
    for (u32 l = 0; l < 4; l++) {
        kam::Image_Layer *layer =
            kam::image_add_layer(image, names[l], kam::Image_Format::RGBA_F16, WIDTH, HEIGHT, {}, kam::Pixel_Mode::COPY);
        for (u32 y = 0; y < HEIGHT; y++) {
            for (u32 x = 0; x < WIDTH; x++) {
                for (u32 c = 0; c < 4; c++) {
                    // The shift keeps the top four bits of the 32-bit value, so grain is 0 to 15
                    // and adds at most 15/256. The largest sample is (1919 + 1079 + 600 + 150) /
                    // 1000 + 15/256, about 3.81, which stays under 4.
                    u32 grain = (x * 2654435761u ^ y * 40503u ^ c * 977u) >> 28;
                    float v = float(x + y + 200 * c + 50 * l) / 1000.0f + float(grain) / 256.0f;
                    u16 h = kam::float_to_half(v);
                    // The index counts halves and the final factor of 2 turns it into bytes: x =
                    // 1, y = 0, c = 2 gives (4 + 2) * 2 = 12. memcpy puts the half into the byte
                    // buffer without relying on its alignment.
                    std::memcpy(&layer->pixels[((usize(y) * WIDTH + x) * 4 + c) * 2], &h, 2);
                }
            }
        }
    }
    return image;
}

// The library chooses the offset, so each write is positioned and does not depend on a current
// file position. `user` is the stream that write_uncompressed stores in init.user_data, and the
// return value is the byte count the library checks.
int64_t write_to_stream(exr_const_context_t, void *user, const void *buffer, uint64_t size, uint64_t offset,
                        exr_stream_error_func_ptr_t) {
    return int64_t(kio::stream_write_at(static_cast<kio::Stream *>(user), buffer, size, offset));
}

// The floor: the same channels in one part, no compression, straight through the library.
bool write_uncompressed(kio::Stream *stream, const kam::Image *image) {
    exr_context_initializer_t init = EXR_DEFAULT_CONTEXT_INITIALIZER;
    init.user_data = stream;
    init.write_fn = write_to_stream;
    exr_context_t ctx = nullptr;
    // Output goes through write_fn, so "floor" only names the context and no file of that name is
    // made.
    if (exr_start_write(&ctx, "floor", EXR_WRITE_FILE_DIRECTLY, &init) != EXR_ERR_SUCCESS) return false;
    int part = 0;
    bool ok = exr_add_part(ctx, "Fumoraxy", EXR_STORAGE_SCANLINE, &part) == EXR_ERR_SUCCESS &&
              exr_initialize_required_attr_simple(ctx, part, WIDTH, HEIGHT, EXR_COMPRESSION_NONE) == EXR_ERR_SUCCESS;
    const char *letters[] = {"R", "G", "B", "A"};
    std::vector<std::string> names;
    for (const kam::Image_Layer *layer : image->layers) {
        // The main layer's channels have bare names such as "R", the others a prefix such as
        // "smoke.R". The encoding loop below splits names by the same rule, so the two must change
        // together.
        for (const char *c : letters) names.push_back(layer->name == "main" ? c : layer->name + "." + c);
    }
    for (const std::string &n : names) {
        ok = ok && exr_add_channel(ctx, part, n.c_str(), EXR_PIXEL_HALF, EXR_PERCEPTUALLY_LOGARITHMIC, 1, 1) ==
                       EXR_ERR_SUCCESS;
    }
    // The channel list has to be complete here, since the header fixes it and chunks can only
    // follow the header.
    ok = ok && exr_write_header(ctx) == EXR_ERR_SUCCESS;
    int32_t lines = 1;
    ok = ok && exr_get_scanlines_per_chunk(ctx, part, &lines) == EXR_ERR_SUCCESS;
    exr_encode_pipeline_t encode = EXR_ENCODE_PIPELINE_INITIALIZER;
    for (u32 y = 0; ok && y < HEIGHT; y += u32(lines)) {
        exr_chunk_info_t chunk{};
        ok = exr_write_scanline_chunk_info(ctx, part, int(y), &chunk) == EXR_ERR_SUCCESS &&
             (y == 0 ? exr_encoding_initialize(ctx, part, &chunk, &encode)
                     : exr_encoding_update(ctx, part, &chunk, &encode)) == EXR_ERR_SUCCESS;
        // The library keeps channels sorted by name, not in the order they were added, so the
        // source layer and component are found from each channel's name instead of from i.
        for (int i = 0; ok && i < encode.channel_count; i++) {
            exr_coding_channel_info_t &c = encode.channels[i];
            std::string_view name = c.channel_name;
            usize dot = name.rfind('.');
            std::string_view layer_name = dot == std::string_view::npos ? "main" : name.substr(0, dot);
            std::string_view letter = dot == std::string_view::npos ? name : name.substr(dot + 1);
            const kam::Image_Layer *layer = kam::image_find_layer(image, layer_name);
            usize component = usize(std::string_view("RGBA").find(letter[0]));
            // Pixels are interleaved, so a channel starts at its component within the row. For
            // "smoke.B" at y = 10 the component is 2, and the offset is 2 * (2 + 10 * 4 * 1920) =
            // 153604 bytes. The pointer depends on y and is set again for each chunk.
            c.encode_from_ptr = layer->pixels.data() + 2 * (component + usize(y) * 4 * WIDTH);
            c.user_pixel_stride = 8;
            c.user_line_stride = 8 * WIDTH;
            c.user_bytes_per_element = 2;
            c.user_data_type = EXR_PIXEL_HALF;
        }
        // The routines are chosen from the channel layout, so this waits until the first chunk's
        // strides and types are filled in; later chunks have the same layout and reuse the choice.
        if (ok && y == 0) ok = exr_encoding_choose_default_routines(ctx, part, &encode) == EXR_ERR_SUCCESS;
        ok = ok && exr_encoding_run(ctx, part, &encode) == EXR_ERR_SUCCESS;
    }
    exr_encoding_destroy(ctx, &encode);
    // exr_finish stands first so that the context is released even when an earlier step failed;
    // with the operands swapped, a false ok would skip it.
    return exr_finish(&ctx) == EXR_ERR_SUCCESS && ok;
}

// Mode 0 writes one PIZ part, 1 a part per layer, 2 the uncompressed floor. The image is built
// once outside the timed loop, while making and closing the memory file is timed in all three
// modes alike.
void exr_write(benchmark::State &state, int mode) {
    kam::Image *image = frame();
    u64 size = 0;
    for (auto _ : state) {
        kio::Stream *stream = memory_file();
        bool ok = mode == 2 ? write_uncompressed(stream, image)
                            : kam::image_write_exr(nullptr, stream, image, mode == 1 ? kam::EXR_WRITE_MULTIPART : 0);
        if (!ok) state.SkipWithError("write failed");
        if (!kio::stream_size(stream, &size)) state.SkipWithError("no size");
        kio::stream_close(stream);
    }
    // Counts raw pixel bytes, 4 layers of 8 bytes a pixel or 66,355,200 per iteration, whatever
    // the file's size, so the modes' rates compare directly.
    state.SetBytesProcessed(i64(state.iterations()) * 4 * WIDTH * HEIGHT * 8);
    state.counters["file_MiB"] = double(size) / (1 << 20);
    kam::image_free(image);
}

void BM_exr_piz_one_part(benchmark::State &state) { exr_write(state, 0); }
void BM_exr_piz_four_parts(benchmark::State &state) { exr_write(state, 1); }
void BM_exr_uncompressed_floor(benchmark::State &state) { exr_write(state, 2); }

// --- OBJ ---

// A 500 x 1000 grid of quads (1,000,000 triangles) with normals and texture coordinates, as
// a modelling tool writes it.
const std::string &obj_text() {
    // Built once and shared by both OBJ benchmarks, which fetch it before their timed loops.
    static const std::string text = [] {
        constexpr u32 N = 501, M = 1001;
        std::string t;
        char line[128];
        for (u32 j = 0; j < M; j++) {
            for (u32 i = 0; i < N; i++) {
                std::snprintf(line, sizeof line, "v %.6f %.6f %.6f\n", i * 0.01, j * 0.01, 0.1 * ((i * 7 + j * 3) % 13));
                t += line;
            }
        }
        // Same loop order as the positions, so one index serves for both v and vt in the faces.
        for (u32 j = 0; j < M; j++) {
            for (u32 i = 0; i < N; i++) {
                std::snprintf(line, sizeof line, "vt %.6f %.6f\n", i / double(N - 1), j / double(M - 1));
                t += line;
            }
        }
        t += "vn 0.000000 0.000000 1.000000\n";
        for (u32 j = 0; j + 1 < M; j++) {
            for (u32 i = 0; i + 1 < N; i++) {
                // OBJ indices start at 1, and a row holds N = 501 vertices. For j = 1, i = 0 the
                // corners are 502, 503, 1004, 1003, counter-clockwise seen from +z, which agrees
                // with the single normal.
                u32 a = j * N + i + 1, b = a + 1, c = a + N + 1, d = a + N;
                std::snprintf(line, sizeof line, "f %u/%u/1 %u/%u/1 %u/%u/1 %u/%u/1\n", a, a, b, b, c, c, d, d);
                t += line;
            }
        }
        return t;
    }();
    return text;
}

void BM_obj_read(benchmark::State &state) {
    const std::string &text = obj_text();
    for (auto _ : state) {
        std::string path;
        kio::Stream *stream = nullptr;
        if (!kio::link_memory_file(file_system(), {reinterpret_cast<const u8 *>(text.data()), text.size()}, false,
                                   &path) ||
            !kio::stream_open_file(file_system(), path, kio::Stream_Flag::READ, std::nullopt, &stream)) {
            state.SkipWithError("no file");
            break;
        }
        void *scene = nullptr;
        if (!kam::obj_read(nullptr, stream, 0, &scene)) state.SkipWithError("read failed");
        kio::stream_close(stream);
        benchmark::DoNotOptimize(scene);
        // Freeing the scene is inside the timed loop, as are linking and opening the file.
        kam::obj_free(nullptr, scene);
    }
    state.SetBytesProcessed(i64(state.iterations()) * i64(text.size()));
}

// The floor: every number of the same text through std::from_chars, nothing else kept.
void BM_obj_from_chars_floor(benchmark::State &state) {
    const std::string &text = obj_text();
    for (auto _ : state) {
        double sum = 0;
        const char *p = text.data(), *end = p + text.size();
        while (p < end) {
            char c = *p;
            // Letters, spaces and slashes are stepped over one at a time. In "f 502/502/1"
            // from_chars stops at each slash, so three numbers are read; face indices are parsed
            // as floats like the coordinates.
            if ((c >= '0' && c <= '9') || c == '-') {
                float v = 0;
                auto r = std::from_chars(p, end, v);
                sum += v;
                p = r.ptr;
            } else {
                p++;
            }
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(i64(state.iterations()) * i64(text.size()));
}

BENCHMARK(BM_exr_piz_one_part)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_exr_piz_four_parts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_exr_uncompressed_floor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_obj_read)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_obj_from_chars_floor)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
    // Must precede the benchmarks, because file_system() takes its context from kts on first use;
    // kts::fini comes after the last of them has run.
    if (!kts::init(4)) return 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    kts::fini();
    return 0;
}
