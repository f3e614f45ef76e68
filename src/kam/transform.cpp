// Reprojection of large equirectangular panoramas into octahedral maps, in tiles on the pool.
#include "core/format.h"
#include "kam/image.h"
#include "kam/kam.h"
#include "kts/kts.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

namespace kam {

namespace {

constexpr u32 LIMIT = 2048;  // sides up to this size are left alone, and never shrink below it
constexpr u32 TILE = 256;
constexpr f32 PI = 3.14159265358979323846f;
constexpr f32 TWO_PI = 6.28318530717958647692f;

// One destination pixel's sample: where to read in the source and where to write.
struct Sample {
    u32 source_width = 0;
    u32 source_height = 0;
    f32 x = 0;  // in source pixels
    f32 y = 0;
    u32 index = 0;  // destination pixel: y * destination width + x
    i32 channels = 0;
    i64 wrap_x = 1;  // 1: repeat
    i64 wrap_y = 0;  // 0: clamp
};

using Sample_Proc = void (*)(std::span<u8> dst, std::span<const u8> src, const Sample &sample);

// The completion of one layer's tiles: the event the waiting thread sleeps on, then the count
// of tiles not yet written.
struct Tile_Task {
    i32 x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // destination rectangle, x1 and y1 exclusive
    std::span<const u8> source{};
    std::span<u8> destination{};
    u32 source_width = 0, source_height = 0;
    u32 destination_width = 0, destination_height = 0;
    Sample_Proc sample = nullptr;
    i32 channels = 0;
    i64 wrap_x = 1;
    i64 wrap_y = 0;
    kts::Task_Group *group = nullptr;  // the tiles of one projection
    Context *stop = nullptr;           // a tile begun after its reads were stopped is skipped
};

// The four source pixels and their weights around a sample position.
struct Taps {
    usize p00, p01, p10, p11;  // pixel indices (i0,j0), (i0,j1), (i1,j0), (i1,j1)
    f32 fx, fy;
};

Taps taps_for(const Sample &s) {
    f32 a = s.x - 0.5f;
    f32 b = s.y - 0.5f;
    f32 fa = std::floor(a);
    f32 fb = std::floor(b);
    i64 w = s.source_width;
    i64 h = s.source_height;
    i64 i0 = i64(fa), j0 = i64(fb);
    i64 i1 = i0 + 1, j1 = j0 + 1;
    if (i0 < 0) i0 = w - 1;
    if (i1 >= w) i1 = 0;
    if (j0 < 0) j0 = 0;
    if (j1 >= h) j1 = h - 1;
    // Positions come from directions, so they lie inside the panorama; keep every tap inside
    // it even if rounding says otherwise.
    i0 = std::clamp<i64>(i0, 0, w - 1);
    i1 = std::clamp<i64>(i1, 0, w - 1);
    j0 = std::clamp<i64>(j0, 0, h - 1);
    j1 = std::clamp<i64>(j1, 0, h - 1);
    return {usize(j0 * w + i0), usize(j1 * w + i0), usize(j0 * w + i1), usize(j1 * w + i1), a - fa, b - fb};
}

template <class Load>
f32 blend(const Taps &t, i32 channel, i32 channels, Load load) {
    f32 fx = t.fx, fy = t.fy;
    f32 s = 0;
    s += (1 - fx) * (1 - fy) * load(t.p00 * channels + channel);
    s += (1 - fx) * fy * load(t.p01 * channels + channel);
    s += fx * (1 - fy) * load(t.p10 * channels + channel);
    s += fx * fy * load(t.p11 * channels + channel);
    return s;
}

u16 load16(std::span<const u8> b, usize i) { return u16(b[i * 2] | (b[i * 2 + 1] << 8)); }
void store16(std::span<u8> b, usize i, u16 v) {
    b[i * 2] = u8(v);
    b[i * 2 + 1] = u8(v >> 8);
}

void sample_8(std::span<u8> dst, std::span<const u8> src, const Sample &s) {
    Taps t = taps_for(s);
    for (i32 c = 0; c < s.channels; c++) {
        f32 v = blend(t, c, s.channels, [&](usize i) { return f32(src[i]); });
        dst[usize(s.index) * s.channels + c] = u8(std::clamp(v, 0.0f, 255.0f));
    }
}

void sample_16(std::span<u8> dst, std::span<const u8> src, const Sample &s) {
    Taps t = taps_for(s);
    for (i32 c = 0; c < s.channels; c++) {
        f32 v = blend(t, c, s.channels, [&](usize i) { return f32(load16(src, i)); });
        store16(dst, usize(s.index) * s.channels + c, u16(std::clamp(v, 0.0f, 65535.0f)));
    }
}

void sample_u32(std::span<u8> dst, std::span<const u8> src, const Sample &s) {
    Taps t = taps_for(s);
    for (i32 c = 0; c < s.channels; c++) {
        f32 v = blend(t, c, s.channels, [&](usize i) {
            u32 x;
            std::memcpy(&x, &src[i * 4], 4);
            return f32(x);
        });
        // 2^32 - 1 is not a float; the sum of the largest values rounds to 2^32.
        u32 out = v >= 4294967296.0f ? 0xFFFFFFFFu : v <= 0 ? 0 : u32(v);
        std::memcpy(&dst[(usize(s.index) * s.channels + c) * 4], &out, 4);
    }
}

void sample_f16(std::span<u8> dst, std::span<const u8> src, const Sample &s) {
    Taps t = taps_for(s);
    for (i32 c = 0; c < s.channels; c++) {
        f32 v = blend(t, c, s.channels, [&](usize i) { return half_to_float(load16(src, i)); });
        store16(dst, usize(s.index) * s.channels + c, float_to_half(v));
    }
}

// Keeps highlights inside the half-precision range: identity up to 10000, then a parabola
// that reaches 65440 at 654400, then flat.
f32 highlight_curve(f32 s) {
    constexpr f32 c1 = -1.3350929e-7f;
    constexpr f32 c2 = 0.1747371f;
    constexpr f32 c3 = 8265.98046875f;
    if (!(s > 10000.0f)) return s;
    if (s < 654400.0f) return (c1 * s + c2) * s + c3;
    return 65440.0f;
}

void sample_f32(std::span<u8> dst, std::span<const u8> src, const Sample &s) {
    Taps t = taps_for(s);
    for (i32 c = 0; c < s.channels; c++) {
        f32 v = blend(t, c, s.channels, [&](usize i) {
            f32 x;
            std::memcpy(&x, &src[i * 4], 4);
            return x;
        });
        store16(dst, usize(s.index) * s.channels + c, float_to_half(highlight_curve(v)));
    }
}

f32 sign_of(f32 v) { return v > 0 ? 1.0f : v < 0 ? -1.0f : 0.0f; }

void run_tile(void *data, i64) {
    Tile_Task *task = static_cast<Tile_Task *>(data);
    const f32 W = f32(task->destination_width), H = f32(task->destination_height);
    const f32 Ws = f32(task->source_width), Hs = f32(task->source_height);
    Sample sample;
    sample.source_width = task->source_width;
    sample.source_height = task->source_height;
    sample.channels = task->channels;
    sample.wrap_x = task->wrap_x;
    sample.wrap_y = task->wrap_y;
    const bool skip = read_stop_requested(task->stop);
    for (i32 y = task->y0; !skip && y < task->y1; y++) {
        for (i32 x = task->x0; x < task->x1; x++) {
            // Destination pixel to a point of the octahedral square with a one-pixel border.
            f32 px = f32(x) / W * Ws;
            f32 py = f32(y) / H * Hs;
            f32 tx = (px + 0.5f) / Ws;
            f32 ty = 1.0f - (py + 0.5f) / Hs;
            tx = tx * W / (W - 2) - 1.0f / W;
            ty = ty * H / (H - 2) - 1.0f / H;
            if (std::floor(std::fabs(tx - 0.5f) + 0.5f) != std::floor(std::fabs(ty - 0.5f) + 0.5f)) {
                tx = 1.0f - tx;
                ty = 1.0f - ty;
            }
            // Unfold the octahedron into a direction.
            f32 qx = 2.0f * (tx - std::floor(tx)) - 1.0f;
            f32 qy = 2.0f * (ty - std::floor(ty)) - 1.0f;
            f32 z = 1.0f - std::fabs(qx) - std::fabs(qy);
            if (z < 0) {
                f32 nx = (1.0f - std::fabs(qy)) * sign_of(qx);
                f32 ny = (1.0f - std::fabs(qx)) * sign_of(qy);
                qx = nx;
                qy = ny;
            }
            f32 len = std::sqrt(qx * qx + qy * qy + z * z);
            f32 dx = qx / len, dy = qy / len, dz = z / len;
            // Direction to equirectangular coordinates.
            f32 u = (f32(std::atan2(f64(dy), f64(-dx))) + PI) / TWO_PI;
            f32 v = 1.0f - (f32(std::asin(f64(dz))) + PI / 2) / PI;
            sample.x = u * Ws;
            sample.y = v * Hs;
            sample.index = u32(y) * task->destination_width + u32(x);
            task->sample(task->destination, task->source, sample);
        }
    }
    kts::task_group_done(task->group);
}

}  // namespace

bool image_layer_transform(Image_Layer *layer, kts::Context *pool, Context *stop) {
    if (layer->width <= LIMIT && layer->height <= LIMIT) return true;
    const Image_Format_Info &info = image_format_info(layer->format);
    if (info.channels == 0) return false;
    u32 width = std::max(layer->width / 2, LIMIT);
    u32 height = std::max(layer->height / 2, LIMIT);

    Image_Format format = layer->format;
    Sample_Proc sample = nullptr;
    switch (info.component) {
    case Component_Type::UNORM8:
    case Component_Type::U8: sample = sample_8; break;
    case Component_Type::UNORM16:
    case Component_Type::U16: sample = sample_16; break;
    case Component_Type::U32: sample = sample_u32; break;
    case Component_Type::F16: sample = sample_f16; break;
    case Component_Type::F32:
        sample = sample_f32;
        format = image_format_from(Component_Type::F16, info.channels);
        break;
    }
    u64 size = image_format_byte_size(format, width, height);
    // Inside a read, the projection is charged to it; the pixels it replaces are given back.
    if (!read_charge(stop, size, core::format("its %v x %v projection needs", width, height))) return false;
    const u64 replaced = layer->pixels.size();
    u8 *buffer = pixels_allocate(size, false);
    if (!buffer) {
        read_release(size);
        read_out_of_memory();
        return false;
    }

    u32 columns = (width + TILE - 1) / TILE;
    u32 rows = (height + TILE - 1) / TILE;
    // The array stays where it is until every task has finished: the tasks point into it.
    std::vector<Tile_Task> tasks;
    try {
        tasks.resize(usize(columns) * rows);
    } catch (const std::bad_alloc &) {
        pixels_free(buffer);
        return false;
    }
    // The stop is the read's own (each tile asks it): the group only counts the tiles.
    kts::Task_Group group;
    kts::task_group_begin(&group, pool, i64(tasks.size()), nullptr);
    for (u32 r = 0; r < rows; r++) {
        for (u32 c = 0; c < columns; c++) {
            Tile_Task &t = tasks[usize(r) * columns + c];
            t.x0 = i32(c * TILE);
            t.x1 = i32(std::min((c + 1) * TILE, width));
            t.y0 = i32(r * TILE);
            t.y1 = i32(std::min((r + 1) * TILE, height));
            t.source = layer->pixels;
            t.destination = {buffer, usize(size)};
            t.source_width = layer->width;
            t.source_height = layer->height;
            t.destination_width = width;
            t.destination_height = height;
            t.sample = sample;
            t.channels = i32(info.channels);
            t.group = &group;
            t.stop = stop;
        }
    }
    if (pool) {
        for (Tile_Task &t : tasks) kts::queue(pool, run_tile, &t);
        (void)kts::task_group_wait(&group);
    } else {
        for (Tile_Task &t : tasks) run_tile(&t, 0);
    }
    tasks.clear();
    // Some tiles may have been skipped: the layer stays as it was.
    if (read_stop_requested(stop)) {
        pixels_free(buffer);
        return false;
    }

    std::string name = layer->name;
    if (!image_layer_init(layer, name, format, width, height, {buffer, usize(size)}, Pixel_Mode::ADOPT)) {
        pixels_free(buffer);
        return false;
    }
    read_release(replaced);
    // The re-initialisation emptied the metadata, so both entries always go in.
    (void)image_layer_add_metadata(layer, "TRANSFER", "HDRI_F32_TO_F16");
    (void)image_layer_add_metadata(layer, "PROJECTION", "OCTAHEDRAL");
    return true;
}

bool image_transform(Image *image, kts::Context *pool, Context *stop) {
    for (Image_Layer *layer : image->layers) {
        if (!image_layer_transform(layer, pool, stop)) return false;
    }
    return true;
}

}  // namespace kam
