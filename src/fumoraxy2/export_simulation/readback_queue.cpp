// The GPU readback queue of image export: readbacks into pixel-pack buffers, and three frames
// later the mapped buffers copied into the export images in 64 x 64 tiles on the task pool.
// No fences: the three-slot distance is the pacing, and the map blocks when the GPU is late.
// The image writes then queued end here too: a frame counts as written on its Render node once
// the last of its files has completed.
#include "fumoraxy2/export_simulation/export_simulation.h"

#include "core/log.h"
#include "fumoraxy2/simulator/simulator.h"
#include "gl/gl.h"
#include "kam/kam.h"
#include "kio/kio.h"
#include "kts/kts.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace main {

namespace {

namespace fs = fumoraxy_simulator;

struct Tile_Task {
    const Tile_Copy *tile = nullptr;
    kts::Task_Group *group = nullptr;  // the tasks of one consumption
};

void run_tile_task(void *data, i64) {
    Tile_Task *task = static_cast<Tile_Task *>(data);
    if (kts::task_group_go(task->group)) run_tile_copy(*task->tile);
    kts::task_group_done(task->group);
}

u16 load_u16(const u8 *p) {
    u16 v;
    std::memcpy(&v, p, 2);
    return v;
}

void store_u16(u8 *p, u16 v) { std::memcpy(p, &v, 2); }

// The luminance of the source index 3, in double: of the gamma-decoded byte values for bytes,
// of the linear values for half floats.
u8 luminance_u8(const u8 *texel) {
    const double r = std::pow(double(texel[0]), 2.2), g = std::pow(double(texel[1]), 2.2),
                 b = std::pow(double(texel[2]), 2.2);
    const double l = std::pow(0.2126 * r + 0.7152 * g + 0.0722 * b, 1.0 / 2.2);
    return u8(std::clamp(l, 0.0, 255.0));
}

u16 luminance_f16(const u8 *texel) {
    const double r = kam::half_to_float(load_u16(texel)), g = kam::half_to_float(load_u16(texel + 2)),
                 b = kam::half_to_float(load_u16(texel + 4));
    return kam::float_to_half(f32(0.2126 * r + 0.7152 * g + 0.0722 * b));
}

void unmap_all(Readback_Slot *slot, bool *ok) {
    for (Readback_Buffer *b : slot->buffers) {
        if (!b->mapped) continue;
        if (gl::api.UnmapNamedBuffer(b->buffer) == GL_FALSE) {
            core::log_error("Export: the readback buffer %v was corrupted while mapped", b->buffer);
            *ok = false;
        }
        b->mapped = nullptr;
    }
}

// The record of a frame's files; null for a write of no frame's (-1).
Frame_Files *frame_files_at(Readback_Queue *queue, i64 frame_files_index) {
    if (frame_files_index < 0 || frame_files_index >= i64(queue->frame_files.size())) return nullptr;
    return &queue->frame_files[usize(frame_files_index)];
}

// The frame counts on its node once every write of it was queued and has completed.
void count_if_written(const Frame_Files &f) {
    if (f.sealed && f.unfinished == 0 && !f.failed && f.node) f.node->num_written_frames += f.frames;
}

// A write of the frame's files ended with `status`.
void frame_write_ended(Readback_Queue *queue, const Pending_Write &write, kam::Status status) {
    Frame_Files *f = frame_files_at(queue, write.frame_files_index);
    if (!f) return;
    f->unfinished -= 1;
    if (status != kam::Status::COMPLETED) f->failed = true;
    else if (f->node) queue->written_files.push_back({&f->node->node, write.path});
    count_if_written(*f);
}

// The status of the write once it has ended, or by until_ns (0: whenever it ends): one still
// running then whose whole file is under its name already (held in the folder's sync) is
// written.
kam::Status write_status_by(const Pending_Write &write, i64 until_ns) {
    const kam::Status status = kam::resource_wait_status_until(write.request, until_ns);
    kio::Context *fs = kio::global_context();
    if (status == kam::Status::PENDING && fs && kio::placed_by_unfinished_write(fs, write.path))
        return kam::Status::COMPLETED;
    return status;
}

}  // namespace

void async_queue_reset(Readback_Queue *queue, i64 writes_until_ns) {
    // 1. The writes no worker has taken: they never run, and their frames never count.
    std::vector<Pending_Write> &pending = queue->pending_writes;
    std::vector<bool> withdrawn(pending.size(), false);
    for (usize i = 0; i < pending.size(); ++i) {
        if (!kam::withdraw(pending[i].request)) continue;
        withdrawn[i] = true;
        if (Frame_Files *f = frame_files_at(queue, pending[i].frame_files_index)) f->failed = true;
    }
    // 2. The rest have ended or are running: each is waited for (until writes_until_ns at
    // most), so that what reaches the disk is known and counted; one still running then counts
    // no frame.
    for (usize i = 0; i < pending.size(); ++i) {
        if (!withdrawn[i]) frame_write_ended(queue, pending[i], write_status_by(pending[i], writes_until_ns));
        kam::dispose(pending[i].request);
    }
    std::vector<Written_File> written = std::move(queue->written_files);
    *queue = Readback_Queue{};
    queue->written_files = std::move(written);
}

kam::Status end_pending_write(Readback_Queue *queue, usize index) {
    const Pending_Write w = std::move(queue->pending_writes[index]);
    const kam::Status status = kam::resource_wait_status(w.request);
    frame_write_ended(queue, w, status);
    kam::dispose(w.request);
    queue->pending_writes.erase(queue->pending_writes.begin() + std::ptrdiff_t(index));
    return status;
}

i64 begin_frame_files(Readback_Queue *queue, nodes::Node_Render *node, i64 frames) {
    Frame_Files f;
    f.node = node;
    f.frames = frames;
    queue->frame_files.push_back(f);
    return i64(queue->frame_files.size()) - 1;
}

void frame_write_queued(Readback_Queue *queue, i64 frame_files_index) {
    if (Frame_Files *f = frame_files_at(queue, frame_files_index)) f->unfinished += 1;
}

void seal_frame_files(Readback_Queue *queue, i64 frame_files_index, bool queued) {
    Frame_Files *f = frame_files_at(queue, frame_files_index);
    if (!f) return;
    f->sealed = true;
    if (!queued) f->failed = true;
    // Every write of it may have ended already (waited for while the later ones were queued).
    count_if_written(*f);
}

void readback_capture(Readback_Slot *slot, Readback_Buffer *buffer, const fs::Texture_Swap_Chain &texture, u32 width,
                      u32 height, u32 x, u32 y, std::span<const Channel_Map> maps) {
    buffer->width = width;
    buffer->height = height;
    // The passes wrote the texture as an image; the readback reads it as pixels.
    gl::api.MemoryBarrier(GL_TEXTURE_UPDATE_BARRIER_BIT | GL_PIXEL_BUFFER_BARRIER_BIT);
    gl::api.BindBuffer(GL_PIXEL_PACK_BUFFER, buffer->buffer);
    gl::api.PixelStorei(GL_PACK_ALIGNMENT, 1);
    // The buffer's size bounds what the driver may write, whatever the texture's size.
    gl::api.GetTextureImage(GLuint(texture.current_handle), 0, GL_RGBA, buffer->half ? GL_HALF_FLOAT : GL_UNSIGNED_BYTE,
                            GLsizei(buffer->size), nullptr);
    gl::api.BindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    slot->buffers.push_back(buffer);
    Readback_Copy copy;
    copy.buffer = buffer;
    copy.x = x;
    copy.y = y;
    copy.channel_maps.assign(maps.begin(), maps.end());
    slot->copies.push_back(std::move(copy));
}

bool build_tile_copies(const Readback_Slot &slot, std::vector<Tile_Copy> *tiles) {
    tiles->clear();
    for (const Readback_Copy &copy : slot.copies) {
        const Readback_Buffer &b = *copy.buffer;
        const u64 bytes_per_component = b.half ? 2 : 1;
        const u64 w = b.width, h = b.height;
        if (w == 0 || h == 0) continue;
        if (!b.mapped || w * h * 4 * bytes_per_component > u64(std::max<i64>(b.size, 0))) {
            core::log_error("Export: a %v x %v readback does not fit its buffer of %v bytes", w, h, b.size);
            return false;
        }
        for (const Channel_Map &map : copy.channel_maps) {
            const Export_Image *image = map.image;
            if (!image || !image->destination) continue;
            const u32 channels = u32(std::clamp<i64>(image->destination->channel_count, 0, 4));
            const u64 image_bytes = u64(image->width) * image->height * channels * bytes_per_component;
            if (u64(copy.x) + w > image->width || u64(copy.y) + h > image->height ||
                u64(image->bytes_per_pixel) != channels * bytes_per_component) {
                core::log_error("Export: a %v x %v cell at (%v, %v) does not fit the %v x %v image \"%v\"", w, h, copy.x,
                                copy.y, image->width, image->height, image->destination->name);
                return false;
            }
            const bool luminance = std::find(map.source.begin(), map.source.end(), 3) != map.source.end();
            for (u32 ty = 0; ty < (h + READBACK_TILE_SIZE - 1) / READBACK_TILE_SIZE; ++ty) {
                for (u32 tx = 0; tx < (w + READBACK_TILE_SIZE - 1) / READBACK_TILE_SIZE; ++tx) {
                    Tile_Copy t;
                    t.source = static_cast<const u8 *>(b.mapped);
                    t.source_size = u64(b.size);
                    t.destination = image->pixels.get();
                    t.destination_size = image_bytes;
                    t.source_width = u32(w);
                    t.source_height = u32(h);
                    t.destination_width = image->width;
                    t.destination_height = image->height;
                    t.source_x = READBACK_TILE_SIZE * tx;
                    t.source_y = READBACK_TILE_SIZE * ty;
                    t.destination_x = copy.x + t.source_x;
                    t.destination_y = copy.y + t.source_y;
                    t.width = std::min<u32>(READBACK_TILE_SIZE, u32(w) - t.source_x);
                    t.height = std::min<u32>(READBACK_TILE_SIZE, u32(h) - t.source_y);
                    t.luminance = luminance;
                    t.source_index = map.source;
                    t.channel_count = channels;
                    t.half = b.half;
                    tiles->push_back(t);
                }
            }
        }
    }
    return true;
}

void run_tile_copy(const Tile_Copy &t) {
    const usize bpc = t.half ? 2 : 1;
    for (u32 r = 0; r < t.height; ++r) {
        // The buffer's rows run bottom-up, the image's top-down.
        const usize source_row = usize(t.source_height) - 1 - (usize(t.source_y) + r);
        const u8 *src = t.source + (source_row * t.source_width + t.source_x) * 4 * bpc;
        u8 *dst = t.destination + ((usize(t.destination_y) + r) * t.destination_width + t.destination_x) *
                                      t.channel_count * bpc;
        for (u32 x = 0; x < t.width; ++x, src += 4 * bpc, dst += t.channel_count * bpc) {
            if (t.half) {
                const u16 l = t.luminance ? luminance_f16(src) : 0;
                for (u32 k = 0; k < t.channel_count; ++k) {
                    const i32 s = t.source_index[k];
                    if (s < 0) continue;
                    store_u16(dst + k * 2, s == 3 ? l : load_u16(src + usize(std::min(s, 2)) * 2));
                }
            } else {
                const u8 l = t.luminance ? luminance_u8(src) : 0;
                for (u32 k = 0; k < t.channel_count; ++k) {
                    const i32 s = t.source_index[k];
                    if (s < 0) continue;
                    dst[k] = s == 3 ? l : src[std::min(s, 2)];
                }
            }
        }
    }
}

Readback_Result async_buffer_read(Readback_Slot *slot, bool (*stop_requested)()) {
    // 1. Map every buffer for reading.
    bool ok = true;
    for (Readback_Buffer *b : slot->buffers) {
        if (b->mapped || b->size <= 0) continue;
        b->mapped = gl::api.MapNamedBufferRange(b->buffer, 0, GLsizeiptr(b->size), GL_MAP_READ_BIT);
        if (!b->mapped) {
            core::log_error("Export: the readback buffer %v could not be mapped", b->buffer);
            ok = false;
            break;
        }
    }
    if (!ok) {
        unmap_all(slot, &ok);
        return Readback_Result::Failed;
    }

    // 2, 3. The tiles, on the pool; this thread runs queued tasks while it waits.
    // A tile left out would leave its pixels unwritten: without memory for all of them the
    // consumption fails like a failed map.
    std::vector<Tile_Copy> tiles;
    std::vector<Tile_Task> tasks;
    bool built = false;
    try {
        built = build_tile_copies(*slot, &tiles);
        if (built) tasks.resize(tiles.size());
    } catch (const std::bad_alloc &) {
        core::log_error("Export: no memory for the tiles of a readback");
        built = false;
    }
    bool whole = true;
    if (built && !tiles.empty()) {
        kts::Task_Group group;
        kts::task_group_begin(&group, kts::context(), i64(tasks.size()), stop_requested);
        for (usize i = 0; i < tasks.size(); ++i) {
            tasks[i] = {&tiles[i], &group};
            kts::queue(kts::context(), run_tile_task, &tasks[i]);
        }
        whole = kts::task_group_wait(&group);
    }

    // 4. Unmap.
    unmap_all(slot, &built);
    if (!built) return Readback_Result::Failed;
    return whole ? Readback_Result::Read : Readback_Result::Stopped;
}

}  // namespace main
