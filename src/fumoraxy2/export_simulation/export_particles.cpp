/*
 * Copies the simulator's GPU particle pool to the CPU, keeps the particles whose lifetime is above
 * 0, moves them into the node's output space and writes them to an Alembic archive, one sample per
 * property. A single-file archive is opened beforehand and stays on the node from frame to frame,
 * while a per-frame one is opened, filled and closed inside a single capture. The node owns the
 * writer through a raw pointer, and null there means that no archive is open. Its
 * num_exported_frames serves both as progress and as the next sample index, so it grows after a
 * frame has fully succeeded.
 */
#include "fumoraxy2/export_simulation/export_simulation.h"

#include "core/format.h"
#include "core/log.h"
#include "fumoraxy2/nodes/node_simulation.h"
#include "fumoraxy2/simulator/simulator.h"
#include "gl/gl.h"
#include "kam/abc/alembic.h"
#include "kam/kam.h"
#include "kio/kio.h"

#include <cstring>
#include <limits>

namespace main {

namespace fs = fumoraxy_simulator;

namespace {

// Copying through memcpy avoids alignment and aliasing trouble in a plain byte buffer. The offset
// is not checked, so callers keep offset + 4 within the 96 bytes.
f32 f32_at(std::span<const u8, GPU_PARTICLE_RECORD_SIZE> r, usize offset) {
    f32 v;
    std::memcpy(&v, r.data() + offset, 4);
    return v;
}
u32 u32_at(std::span<const u8, GPU_PARTICLE_RECORD_SIZE> r, usize offset) {
    u32 v;
    std::memcpy(&v, r.data() + offset, 4);
    return v;
}
// A pair field: two 16-bit floats, the low half first.
f32 half_at(std::span<const u8, GPU_PARTICLE_RECORD_SIZE> r, usize offset, usize half) {
    // With offset 36, half 0 reads bytes 36-37 and half 1 reads bytes 38-39.
    u16 v;
    std::memcpy(&v, r.data() + offset + 2 * half, 2);
    return kam::half_to_float(v);
}

// The frame rate the archive is timed with: the Simulation node's, else the simulator's.
f64 export_frame_rate() {
    if (export_app.graph)
        if (auto *s = graph::find_unique_node<nodes::Node_Simulation>(export_app.graph)) return s->timestep;
    // 0 needs both the node and the simulator to be absent; open_particles_writer has already
    // returned by then, as it takes its file context from the simulator.
    return export_app.sim ? f64(export_app.sim->sim_ctx.timestep) : 0;
}

// Bytes of one particle's sample with every property (id, position, velocity, colour, density,
// age, size).
constexpr u64 PARTICLE_SAMPLE_BYTES = 8 + 12 + 12 + 12 + 4 + 4 + 4;

// The view owns nothing: it is valid until the vector is resized or destroyed, and an empty vector
// gives an empty span.
template <class T>
std::span<const u8> bytes_of(const std::vector<T> &v) {
    return {reinterpret_cast<const u8 *>(v.data()), v.size() * sizeof(T)};
}

}  // namespace

// The offsets must follow the layout the simulator writes on the GPU. Velocity and colour are
// three halves each, spread over two pairs (16, 18, 20 and 32, 34, 36); density takes the half
// left over at 38. The last read, the id, ends at byte 84 of 96.
Particle_Record_Fields decode_particle_record(std::span<const u8, GPU_PARTICLE_RECORD_SIZE> r) {
    Particle_Record_Fields p;
    p.position = {f32_at(r, 0), f32_at(r, 4), f32_at(r, 8)};
    p.size = half_at(r, 12, 0);
    p.velocity = {half_at(r, 16, 0), half_at(r, 16, 1), half_at(r, 20, 0)};
    p.lifetime = f32_at(r, 28);
    p.color = {half_at(r, 32, 0), half_at(r, 32, 1), half_at(r, 36, 0)};
    p.density = half_at(r, 36, 1);
    p.id = u32_at(r, 80);
    return p;
}

bool open_particles_writer(nodes::Node_Export_Particles *node, u8 properties, const std::array<std::string, 4> &names,
                           i64 frame, std::string *failure) {
    kio::Context *kio_ctx = export_app.sim ? export_app.sim->kio_ctx : nullptr;
    if (!kio_ctx) return false;
    const Export_Name_Sources sources = export_name_sources();
    const std::string path =
        nodes::node_export_particles_get_filename(&node->node, frame, get_global_and_user_variables(sources));
    if (path.empty()) return false;
    const std::string dir(kio::path_split(path).dir);
    // A path without a folder part has nothing to create, so the call is skipped.
    if (!dir.empty() && !kio::mkdir_all(kio_ctx, dir)) {
        if (failure) *failure = core::format("The folder %v cannot be made", dir);
        core::log_error("The folder %v cannot be made", dir);
        return false;
    }

    // A negative frame sizes the archive for the whole export: a frame count of 120.4 rounds to
    // 120 samples. Any other frame gets an archive of one sample.
    const i64 samples = frame < 0 ? export_frames_from(0, node->num_frames.value, 1).num : 1;
    // Checked here because the count is narrowed to 32 bits below; a node set to 0 frames stops
    // here too.
    if (samples < 1 || samples > i64(std::numeric_limits<u32>::max())) return false;
    alembic::Particles_Object_Info info;
    // dump_particles looks the object up by this name, so both places must build it the same way,
    // fallback included.
    info.name = node->node.label.empty() ? "particles" : node->node.label;
    info.properties = properties;
    info.attribute_names = names;
    if (!node->writer.ptr) node->writer.ptr = new alembic::Particles_Writer{};
    std::string why;
    if (!alembic::particles_open_writer(node->writer.ptr, kio_ctx, path, export_frame_rate(), u32(samples),
                                        std::span(&info, 1), &why)) {
        // Logged before the move, which leaves the string unspecified.
        core::log_error("%v", why);
        if (failure) *failure = std::move(why);
        // The pointer must return to null, since callers take a non-null one for an open archive.
        delete node->writer.ptr;
        node->writer.ptr = nullptr;
        return false;
    }
    return true;
}

// Expects node->sample.ptr to be allocated with its properties set and, for a single-file node,
// the writer to be open already. Reading, transforming and writing happen in that order, and the
// node's frame count changes only at the end or when a single-file archive is lost.
Particles_Dump_Result dump_particles(Export_State *state, fs::Context *sim, nodes::Node_Export_Particles *node,
                                     std::string *failure) {
    using Result = Particles_Dump_Result;
    fs::Gpu_Section section("Export: Dump Particles");
    const fs::GPU_Particles_Context &pc = sim->gpu_particles_ctx;
    alembic::Particles_Sample *sample = node->sample.ptr;
    if (!sample) return Result::Failed;

    // 1. The whole pool, into the buffer kept across frames. It and the sample of the live
    // particles (at most one entry per slot) grow only into what the machine can still give,
    // else the frame is not written.
    const usize pool = pc.ssbo ? usize(std::max<i64>(0, pc.pool_size)) : 0;
    // 96 bytes of raw record plus 56 of sample make 152 per slot, so a pool of 1,000,000 slots
    // needs 152,000,000 bytes. Every slot is counted as live, because the real number is unknown
    // until the pool has been read.
    const u64 need = u64(pool) * (GPU_PARTICLE_RECORD_SIZE + PARTICLE_SAMPLE_BYTES);
    // Capacity kept from earlier frames is already paid for, so just the growth is held against
    // the machine's memory; the capacity of ids represents all the sample's arrays.
    const u64 held = u64(state->particle_readback.capacity()) + u64(sample->ids.capacity()) * PARTICLE_SAMPLE_BYTES;
    if (need > held) {
        u64 room = 0;
        const std::string why = kam::machine_memory_refusal(core::read_memory_limits(), need - held, &room);
        if (!why.empty()) {
            const std::string_view shown =
                node->node.label.empty() ? node->node.info->label : std::string_view(node->node.label);
            if (failure)
                *failure = core::format("Export node %q: its pool of %v particles needs %v of memory to be read, more "
                                        "than %v",
                                        shown, pool, core::byte_size_text(need - held), why);
            return Result::Failed;
        }
    }
    // This size is also the byte count of the GPU read below; an empty pool gives 0 and skips the
    // read, and the frame is then written without particles.
    state->particle_readback.resize(pool * GPU_PARTICLE_RECORD_SIZE);
    const GLbitfield barrier = GL_TEXTURE_FETCH_BARRIER_BIT | GL_BUFFER_UPDATE_BARRIER_BIT |
                               GL_SHADER_STORAGE_BARRIER_BIT | GL_QUERY_BUFFER_BARRIER_BIT;
    if (pool) {
        // Shader writes to the pool become visible to GetNamedBufferSubData only after a barrier
        // with GL_BUFFER_UPDATE_BARRIER_BIT; without it the read could return old records.
        gl::api.MemoryBarrier(barrier);
        gl::api.BindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, pc.ssbo);
        gl::api.GetNamedBufferSubData(pc.ssbo, 0, GLsizeiptr(state->particle_readback.size()),
                                      state->particle_readback.data());
        gl::api.MemoryBarrier(barrier);
    }

    // 2-4. Output space: the inverse of the Import transform, then the axes.
    kam::Grid_Transform inverse = kam::grid_transform_identity;
    bool singular = false;
    (void)import_inverse_transform(&node->node, &inverse, &singular);
    // The flag lives in the export's state, so the warning does not repeat on every frame.
    if (singular && !state->particles_singular_reported) {
        core::log_warning("The Import transform of %v cannot be inverted; the particle export uses the identity",
                          node->node.label);
        state->particles_singular_reported = true;
    }
    // Points are row vectors, with the translation in row 3 of the matrix. w = 1 applies it to
    // positions and w = 0 leaves it out for velocities: if row 3 is (2, 0, 0) and the rest is
    // identity, position (1, 0, 0) becomes (3, 0, 0) while velocity (1, 0, 0) stays, before the
    // axes are changed.
    auto to_output = [&](const std::array<f32, 3> &p, f64 w) {
        std::array<f64, 3> q{};
        for (usize j = 0; j < 3; ++j)
            q[j] = f64(p[0]) * inverse[0][j] + f64(p[1]) * inverse[1][j] + f64(p[2]) * inverse[2][j] + w * inverse[3][j];
        const std::array<f64, 3> o = output_axes_apply(node->coordinate_system, q);
        return std::array<f32, 3>{f32(o[0]), f32(o[1]), f32(o[2])};
    };

    // 5. A per-frame archive lives for this frame only.
    if (fs::pass_stop_due(sim, 0)) return Result::Stopped;
    // If the first capture falls on step 40, this is 40 with absolute frames and 0 without. A
    // single-file node does not use it.
    const i64 frame = node->absolute_frames ? sim->sim_ctx.steps : node->num_exported_frames;
    if (!node->single_file && !open_particles_writer(node, sample->properties,
                                                     particles_custom_names(node, sample->properties), frame, failure))
        return Result::Failed;
    if (!node->writer.ptr) return Result::Failed;
    // A stop while the frame is built: its per-frame archive goes, a single-file one keeps what
    // it holds.
    const auto stopped = [&] {
        if (!node->single_file) {
            alembic::particles_abandon_writer(node->writer.ptr);
            delete node->writer.ptr;
            node->writer.ptr = nullptr;
        }
        return Result::Stopped;
    };

    // 6-7. The live particles, in pool order.
    usize n = 0;
    // Counting first lets the sample be sized once. This test and the one in the filling loop must
    // select the same particles, or k would run past the arrays.
    for (usize i = 0; i < pool; ++i) {
        if (fs::pass_stop_due(sim, i)) return stopped();
        if (f32_at(std::span<const u8, GPU_PARTICLE_RECORD_SIZE>(state->particle_readback.data() + i * 96, 96), 28) > 0)
            ++n;
    }
    alembic::particles_resize_sample(sample, n);
    using P = alembic::Particles_Property;
    // Ids, positions and velocities are filled whatever the set says; the other four arrays are
    // touched only when their bit is set.
    const auto has = [&](P p) { return (sample->properties & alembic::particles_bit(p)) != 0; };
    usize k = 0;
    for (usize i = 0; i < pool; ++i) {
        if (fs::pass_stop_due(sim, i)) return stopped();
        const Particle_Record_Fields r = decode_particle_record(
            std::span<const u8, GPU_PARTICLE_RECORD_SIZE>(state->particle_readback.data() + i * 96, 96));
        // Written as a negation so that a NaN lifetime is skipped, just as the counting loop
        // leaves it out.
        if (!(r.lifetime > 0)) continue;
        sample->ids[k] = r.id;
        sample->positions[k] = to_output(r.position, 1);
        sample->velocities[k] = to_output(r.velocity, 0);
        if (has(P::AGES)) sample->ages[k] = r.lifetime;
        if (has(P::COLORS)) sample->colors[k] = r.color;
        if (has(P::DENSITIES)) sample->densities[k] = r.density;
        if (has(P::SIZES)) sample->sizes[k] = r.size;
        ++k;
    }

    // 8-9. One sample per property, in the archive's fixed order.
    const std::string name = node->node.label.empty() ? "particles" : node->node.label;
    const u32 index = node->single_file ? u32(node->num_exported_frames) : 0;
    alembic::Particles_Writer *pw = node->writer.ptr;
    bool ok = true;
    // The destructor clears the mark on every return from here on, failures included.
    struct Writing {
        Export_State *state;
        ~Writing() { state->particles_writing = nullptr; }
    } writing{state};
    state->particles_writing = node;
    if (auto it = pw->particles.find(name); it != pw->particles.end()) {
        const alembic::Particles_Writer_Properties &props = it->second;
        // Minimum x, y, z, then maximum x, y, z: points (1, 2, 3) and (-1, 5, 0) give -1, 2, 0, 1,
        // 5, 3. A frame without particles keeps zeros instead of inverted infinities.
        std::array<f64, 6> bounds{};
        if (n) {
            bounds = {std::numeric_limits<f64>::infinity(), std::numeric_limits<f64>::infinity(),
                      std::numeric_limits<f64>::infinity(), -std::numeric_limits<f64>::infinity(),
                      -std::numeric_limits<f64>::infinity(), -std::numeric_limits<f64>::infinity()};
            for (const auto &p : sample->positions)
                for (usize j = 0; j < 3; ++j) {
                    bounds[j] = std::min(bounds[j], f64(p[j]));
                    bounds[3 + j] = std::max(bounds[3 + j], f64(p[j]));
                }
        }
        auto write = [&](alembic::Writer_Property *prop, std::span<const u8> bytes) {
            // A null property is not in the archive and is passed over; after the first failed
            // write the remaining ones are skipped.
            if (ok && prop) ok = alembic::writer_prop_write_sample(&pw->writer, prop, bytes, index);
        };
        write(props.bounds_prop, {reinterpret_cast<const u8 *>(bounds.data()), sizeof bounds});
        write(props.ids_prop, bytes_of(sample->ids));
        write(props.positions_prop, bytes_of(sample->positions));
        write(props.velocities_prop, bytes_of(sample->velocities));
        write(props.colors_prop, bytes_of(sample->colors));
        write(props.densities_prop, bytes_of(sample->densities));
        write(props.ages_prop, bytes_of(sample->ages));
        write(props.sizes_prop, bytes_of(sample->sizes));
    }
    // 10. A per-frame archive is complete now. A failed write (the stream's failure: a full
    // disk, a file size limit) removes the archive, so no truncated one stays; its reason names
    // the file and the system's words.
    std::string why;
    const std::string path = pw->path;  // the close clears the writer
    if (!ok) {
        // The stream's error is read before the writer is abandoned, while its path and stream are
        // still there.
        why = kio::write_failure_text(pw->path, kio::stream_error(pw->stream));
        alembic::particles_abandon_writer(pw);
    } else if (!node->single_file) {
        // A per-frame archive that cannot be completed (its last bytes not written) failed too.
        ok = alembic::particles_close_writer(pw, &why);
    }
    // A per-frame archive is on the disk now.
    if (ok && !node->single_file) state->written_files.push_back({&node->node, path});
    // Only a single-file archive that is still good keeps its writer for the next frame.
    if (!ok || !node->single_file) {
        delete pw;
        node->writer.ptr = nullptr;
    }
    if (!ok) {
        const std::string_view shown = node->node.label.empty() ? node->node.info->label : std::string_view(node->node.label);
        core::log_error("Export node %q: its particles could not be written: %v", shown, why);
        if (failure) *failure = why;
        // A single-file archive went with its frames: none of them is on the disk.
        if (node->single_file) node->num_exported_frames = 0;
        return Result::Failed;
    }
    // Reached only on success, so a stopped frame leaves its sample index free.
    node->num_exported_frames += 1;
    return Result::Written;
}

}  // namespace main
