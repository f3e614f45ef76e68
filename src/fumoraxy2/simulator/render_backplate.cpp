#include "fumoraxy2/simulator/render_backplate.h"

#include "core/format.h"
#include "core/log.h"

#include "fumoraxy2/simulator/context.h"
#include "fumoraxy2/simulator/program_build.h"
#include "fumoraxy2/simulator/texture_chain.h"
#include "fumoraxy2/simulator/uniforms.h"
#include "gl/gl.h"
#include "kam/kam.h"
#include "kio/kio.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <unordered_map>

namespace fumoraxy_simulator {

std::string sequence_frame_filename(std::string_view path, i64 index) {
    const usize dot = path.rfind('.');
    if (dot == std::string_view::npos) return {};
    const std::string_view stem = path.substr(0, dot);
    const std::string_view extension = path.substr(dot + 1);
    usize digits = 0;
    while (digits < stem.size() && stem[stem.size() - 1 - digits] >= '0' && stem[stem.size() - 1 - digits] <= '9') digits++;
    // 18 digits always fit an i64 with room to count up.
    if (digits == 0 || digits > 18) return std::string(path);
    const usize counted = digits;
    const std::string_view prefix = stem.substr(0, stem.size() - counted);
    const std::string_view number = stem.substr(stem.size() - counted);
    i64 start = 0;
    for (char c : number) start = start * 10 + (c - '0');
    std::string frame = std::to_string(start + index);
    if (frame.size() < counted) frame.insert(0, counted - frame.size(), '0');
    std::string out;
    out.reserve(prefix.size() + frame.size() + 1 + extension.size());
    out.append(prefix).append(frame).push_back('.');
    out.append(extension);
    return out;
}

namespace {

// A stop is asked this often while a sequence is scanned: a folder of many frames on a slow
// share takes a query of the drive per frame.
constexpr i64 SEQUENCE_STOP_INTERVAL = 256;

// The count up to the first missing frame; *stopped, with the count so far, when the process
// asked to stop first.
i64 scan_sequence_frames(kio::Context *kio_ctx, std::string_view path, bool *stopped) {
    *stopped = false;
    std::string previous;
    for (i64 i = 0;; i++) {
        if (i > 0 && i % SEQUENCE_STOP_INTERVAL == 0 && kio::stop_requested(kio_ctx)) {
            *stopped = true;
            return i;
        }
        std::string name = sequence_frame_filename(path, i);
        if (name.empty() || (i > 0 && name == previous)) return i;
        kio::Mount *mount = nullptr;
        std::string inner;
        kio::Ent_Kind kind{};
        if (!kio::find_mount_for_path(kio_ctx, name, &mount, &inner)) return i;
        if (!kio::query(kio_ctx, name, &kind) || kind != kio::Ent_Kind::FILE) return i;
        previous = std::move(name);
    }
}

// Frame counts by first-frame path, valid while the folder's modification time stays the same.
// File times tick coarsely, so a folder changed within the last two seconds is never trusted:
// a file added in the same tick would not move the time.
struct Frame_Count_Entry {
    i64 folder_time = 0;  // nanoseconds since 1970-01-01 UTC
    i64 count = 0;
};
std::mutex frame_count_mutex;
std::unordered_map<std::string, Frame_Count_Entry> frame_counts;

}  // namespace

i64 count_sequence_frames(kio::Context *kio_ctx, std::string_view path) {
    if (path.find("://") != std::string_view::npos) return 1;
    if (kio_ctx == nullptr) return 0;
    const std::string_view folder = kio::path_split(path).dir;
    kio::Native_Status status;
    const bool known = kio::native_status(folder.empty() ? std::string_view(".") : folder, &status);
    const i64 folder_time = status.mtime;
    const i64 now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
    const bool settled = known && now - folder_time > std::chrono::nanoseconds(std::chrono::seconds(2)).count();
    const std::string key(path);
    if (settled) {
        std::lock_guard lock(frame_count_mutex);
        auto found = frame_counts.find(key);
        if (found != frame_counts.end() && found->second.folder_time == folder_time) return found->second.count;
    }
    bool stopped = false;
    const i64 count = scan_sequence_frames(kio_ctx, path, &stopped);
    if (settled && !stopped) {
        std::lock_guard lock(frame_count_mutex);
        frame_counts[key] = {folder_time, count};
    }
    return count;
}

Internal_Texture_Format backplate_texture_format(kam::Image_Format format) {
    using F = kam::Image_Format;
    using I = Internal_Texture_Format;
    switch (format) {
    case F::SRGBA:
    case F::RGBA_UNORM8: return I::RGBA8;
    case F::R_UNORM8: return I::R8;
    case F::RG_UNORM8: return I::RG8;
    case F::R_F16: return I::R16F;
    case F::RG_F16: return I::RG16F;
    case F::RGBA_F16: return I::RGBA16F;
    case F::R_F32: return I::R32F;
    case F::RG_F32: return I::RG32F;
    case F::RGBA_F32: return I::RGBA32F;
    default: return I::Invalid;
    }
}

std::string backplate_current_path(const Context &ctx, i64 frame_count) {
    const Backplate &backplate = ctx.sim_ctx.backplate;
    if (!backplate.animated) return backplate.filename;
    const i64 frame = std::min(std::max<i64>(backplate.current_frame, 0), std::max<i64>(frame_count - 1, 0));
    return sequence_frame_filename(backplate.filename, frame);
}

namespace {

// Makes `Backplate_Texture` hold `w` × `h` texels of `internal`, re-creating it when its size or
// format differs.
void ensure_backplate_texture(Context *ctx, Internal_Texture_Format internal, i32 w, i32 h) {
    Texture_Swap_Chain &chain = ctx->textures[usize(Texture_Name::Backplate_Texture)];
    if (chain.current_handle != 0 && chain.internal == internal && i32(chain.size.w) == w &&
        i32(chain.size.h) == h)
        return;
    delete_texture_chain(&chain);
    chain = make_image_texture_chain(Texture_Name::Backplate_Texture, internal, w, h, true, Texture_Addressing_Mode::Border);
}

// The size and modification time of a native file; -1 and 0 for a path on a named mount, or one
// that cannot be queried (which then never counts as changed).
void file_stamp(const std::string &path, i64 *size, i64 *mtime) {
    *size = -1;
    *mtime = 0;
    if (path.find("://") != std::string::npos) return;
    kio::Native_Status status;
    if (!kio::native_status(path, &status)) return;
    if (status.regular) *size = i64(status.size);
    *mtime = status.mtime;
}

// Whether `path` is the file whose read failed last and has not changed since.
bool refused_unchanged(const Backplate &backplate, const std::string &path) {
    if (backplate.refused_filepath.empty() || backplate.refused_filepath != path) return false;
    i64 size = 0, mtime = 0;
    file_stamp(path, &size, &mtime);
    return size == backplate.refused_size && mtime == backplate.refused_mtime;
}

// Why the file cannot be opened for reading, in the words of every reader of a file the user
// names; empty when it opens.
std::string open_refusal(kio::Context *kio_ctx, std::string_view path) {
    kio::Stream *stream = nullptr;
    int error = 0;
    if (kio::stream_open_file(kio_ctx, path, kio::Stream_Flag::READ, std::nullopt, &stream, &error)) {
        kio::stream_close(stream);
        return {};
    }
    std::string reason = kio::read_refusal_text(path, error);
    if (reason.empty()) reason = kio::error_text(error);
    return reason;
}

// The words for the node's panel about the plate's file.
void note_backplate_problem(Backplate *backplate, std::string text) {
    backplate->problem = std::move(text);
    backplate->problem_filename = backplate->filename;
}

// A failed read: one warning, the same words for the node's panel, and the file is not read
// again until it changes.
void refuse_backplate(Backplate *backplate, const std::string &path, std::string_view reason) {
    core::log_warning("Backplate: cannot read %q: %s; no backplate is shown until the file changes", path, reason);
    note_backplate_problem(backplate, path == backplate->filename
                                          ? core::format("Not shown: %s", reason)
                                          : core::format("Not shown: cannot read '%s': %s", path, reason));
    backplate->refused_filepath = path;
    file_stamp(path, &backplate->refused_size, &backplate->refused_mtime);
}

// Reads `path` and puts its first layer into `Backplate_Texture`. False when the read failed:
// nothing is drawn, and the file is read again only once it changes.
bool load_backplate(Context *ctx, const std::string &path) {
    Backplate &backplate = ctx->sim_ctx.backplate;
    if (ctx->kam_ctx == nullptr) {
        core::log_error("Backplate: no asset context to read %q", path);
        return false;
    }
    if (refused_unchanged(backplate, path)) return false;
    kam::Resource *resource = kam::read_file(ctx->kam_ctx, path, kam::Model_Kind::IMAGE, "",
                                             kam::IMAGE_READ_GPU_LAYOUT, kio::Cache_Policy{4096, 256});
    const kam::Status status = kam::resource_wait_status(resource);
    // The read asked for an image, so a completed read's model is one.
    auto *image = status == kam::Status::COMPLETED ? kam::resource_image(resource) : nullptr;
    if (image == nullptr || image->layers.empty()) {
        std::string_view reason = kam::resource_failure_reason(resource);
        if (reason.empty())
            reason = status == kam::Status::COMPLETED ? std::string_view("the file holds no image")
                                                      : kam::status_message(status);
        refuse_backplate(&backplate, path, reason);
        kam::dispose(resource);
        return false;
    }
    backplate.refused_filepath.clear();
    forget_backplate_problem(&backplate);
    const kam::Image_Layer &layer = *image->layers[0];
    const Internal_Texture_Format internal = backplate_texture_format(layer.format);
    if (internal == Internal_Texture_Format::Invalid) {
        // Kept as the loaded path so the error shows once; the plate shows nothing meanwhile.
        core::log_error("Backplate: %q has image format %v, which cannot be shown", path, layer.format);
        note_backplate_problem(&backplate, core::format("Not shown: '%s' has image format %v, which cannot be shown", path,
                                                        layer.format));
        ensure_backplate_texture(ctx, Internal_Texture_Format::RGBA8, 4, 4);
        clear_texture_chain(ctx->textures[usize(Texture_Name::Backplate_Texture)], 0);
    } else if (!layer.pixels.empty() && layer.width > 0 && layer.height > 0) {
        ensure_backplate_texture(ctx, internal, i32(layer.width), i32(layer.height));
        upload_texture_data(ctx, ctx->textures[usize(Texture_Name::Backplate_Texture)], 0, i32(layer.width),
                            i32(layer.height), 0, layer.pixels.data());
    }
    backplate.last_filepath = path;
    kam::dispose(resource);
    return true;
}

}  // namespace

void forget_backplate_problem(Backplate *backplate) {
    backplate->problem.clear();
    backplate->problem_filename.clear();
}

std::string_view backplate_problem(const Context &ctx, std::string_view filename) {
    const Backplate &backplate = ctx.sim_ctx.backplate;
    if (!backplate.active || filename.empty() || backplate.filename != filename || backplate.problem_filename != filename)
        return {};
    return backplate.problem;
}

i64 shown_backplate_frames(Context *ctx) {
    Backplate &backplate = ctx->sim_ctx.backplate;
    if (!backplate.active) return 0;
    const i64 frames = count_sequence_frames(ctx->kio_ctx, backplate.filename);
    // A plate whose path names no file (a folder, nothing, a loop of links) says so once, in the
    // words of every reader of a file the user names, until what stands there changes.
    if (frames == 0 && ctx->kio_ctx != nullptr && !backplate.filename.empty() &&
        !refused_unchanged(backplate, backplate.filename)) {
        const std::string reason = open_refusal(ctx->kio_ctx, backplate.filename);
        if (!reason.empty()) refuse_backplate(&backplate, backplate.filename, reason);
    }
    return frames;
}

std::string backplate_file_problem(kio::Context *kio_ctx, std::string_view filename) {
    if (kio_ctx == nullptr || filename.empty() || count_sequence_frames(kio_ctx, filename) > 0) return {};
    const std::string reason = open_refusal(kio_ctx, filename);
    return reason.empty() ? std::string() : core::format("Not shown: %s", reason);
}

void backplate_render(Context *ctx, Texture_Swap_Chain *target) {
    const Gpu_Section section("Render: Backplates");
    Backplate &backplate = ctx->sim_ctx.backplate;
    const i64 frame_count = count_sequence_frames(ctx->kio_ctx, backplate.filename);
    const std::string path = backplate_current_path(*ctx, frame_count);
    if (!path.empty() && path != backplate.last_filepath) {
        if (!load_backplate(ctx, path)) return;
    }

    const Simulation_Context &sim = ctx->sim_ctx;
    const f32 cam_aspect = sim.cam_aspect;
    const f32 viewport_aspect = sim.viewport_aspect;
    f32 scale_x = 1, scale_y = 1;
    if (cam_aspect > viewport_aspect) {
        scale_y = cam_aspect / viewport_aspect;
    } else {
        scale_x = viewport_aspect / cam_aspect;
    }
    const Texture_Swap_Chain &plate = ctx->textures[usize(Texture_Name::Backplate_Texture)];
    const Program_Type program = Program_Type::Render_Backplate;
    bind_texture_chain(ctx, plate, 0, 0);
    bind_texture_chain(ctx, *target, 1, 0);
    bind_image_texture_chain(ctx, *target, 0, 0, Image_Access::Write_Only);
    set_uniform_float(ctx, program, "cam_aspect_ratio", cam_aspect);
    set_uniform_float(ctx, program, "tex_aspect_ratio", plate.size.h > 0 ? f32(plate.size.w) / f32(plate.size.h) : 1.0f);
    set_uniform_vec2(ctx, program, "scale", scale_x, scale_y);
    set_uniform_ivec2(ctx, program, "size", i32(target->size.w), i32(target->size.h));
    set_uniform_bool(ctx, program, "straight_alpha", backplate.blend_mode == Blend_Mode::Straight_Alpha);
    dispatch_compute(ctx, program, u32(sim.render_size[0]), u32(sim.render_size[1]), 1);
    gl::api.MemoryBarrier(GL_TEXTURE_FETCH_BARRIER_BIT);
}

}  // namespace fumoraxy_simulator
