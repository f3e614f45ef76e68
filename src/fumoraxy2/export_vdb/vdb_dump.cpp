#include "fumoraxy2/export_vdb/export_vdb.h"

#include "core/format.h"
#include "core/log.h"
#include "fumoraxy2/simulator/simulator.h"
#include "gl/gl.h"
#include "kio/kio.h"

#include <cmath>

namespace main {

namespace fs = fumoraxy_simulator;

namespace {

u32 blocks_of(u32 n) { return (n + 7) / 8; }
std::array<u64, 3> blocks_of(const std::array<u64, 3> &size) {
    return {(size[0] + 7) / 8, (size[1] + 7) / 8, (size[2] + 7) / 8};
}

std::array<u64, 3> chain_size(const fs::Texture_Swap_Chain &chain) {
    return {u64(chain.size.w), u64(chain.size.h), u64(chain.size.d)};
}

bool exports_scalar(const nodes::Node_Export_VDB *n) {
    return n->export_density || n->export_temperature || n->export_fuel || n->export_flames;
}

const fs::Texture_Swap_Chain &scalar_chain(fs::Context *sim) {
    bool upscaled = sim->sim_ctx.upscaling != fs::Upscaler_Setting::None;
    return sim->textures[usize(upscaled ? fs::Texture_Name::Advection_Upscaled : fs::Texture_Name::Advection)];
}

// Reads level 0 of a texture into `out`, never more than its size.
void read_texture(const fs::Texture_Swap_Chain &chain, u32 offset, GLenum format, GLenum type, void *out, usize bytes) {
    gl::api.GetTextureSubImage(fs::get_texture_chain_handle(chain, offset), 0, 0, 0, 0, chain.size.w, chain.size.h,
                               chain.size.d, format, type, GLsizei(bytes), out);
}

// The Import node's transform as a row-vector matrix (p * S * R * T), from 32-bit values.
kam::Grid_Transform import_matrix(const nodes::Import_Transform &t) {
    const f32 x = t.rotation[0], y = t.rotation[1], z = t.rotation[2], w = t.rotation[3];
    // Rows are the images of the unit axes.
    const f32 r[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y + z * w), 2 * (x * z - y * w)},
                         {2 * (x * y - z * w), 1 - 2 * (x * x + z * z), 2 * (y * z + x * w)},
                         {2 * (x * z + y * w), 2 * (y * z - x * w), 1 - 2 * (x * x + y * y)}};
    kam::Grid_Transform m{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) m[i][j] = f64(f32(r[i][j] * t.scale[i]));
    for (int j = 0; j < 3; ++j) m[3][j] = f64(t.translation[j]);
    m[3][3] = 1;
    return m;
}

}  // namespace

std::string_view vdb_dump_error_text(Vdb_Dump_Error e) {
    static constexpr std::string_view texts[] = {
        "no error",
        "the output path is empty",
        "the previous VDB write failed",
        "the simulation's size differs from the size the export started with",
        "the simulation grid is larger than a VDB volume can hold (8192 voxels per axis)",
        "out of memory",
        "the output folder cannot be made",
        "a stop was asked while the frame was built",
    };
    static_assert(std::size(texts) == usize(Vdb_Dump_Error::Stopped) + 1, "one text per error");
    return texts[usize(e)];
}

bool vdb_import_inverse(nodes::Node_Export_VDB *node, kam::Grid_Transform *out, bool *singular) {
    return import_inverse_transform(&node->node, out, singular);
}

bool import_inverse_transform(graph::Node *node, kam::Grid_Transform *out, bool *singular) {
    *out = kam::grid_transform_identity;
    *singular = false;
    graph::Input_Pin *pin = nodes::find_input_pin_by_label(node, "Transform");
    if (!pin) return false;
    for (usize i = 0; i < pin->links.size(); ++i) {
        graph::Pin *src = graph::resolve_passthrough_pin(pin->links[i], false);
        if (!src || !src->parent) continue;
        if (!graph::node_is<nodes::Node_Import>(src->parent)) return false;
        auto *import = graph::node_cast<nodes::Node_Import>(src->parent);
        kam::Grid_Transform m = import_matrix(nodes::get_import_transform(import->curr_xform));
        if (!invert_transform(m, out)) {
            *singular = true;
            *out = kam::grid_transform_identity;
        }
        return true;
    }
    return false;
}

bool vdb_export_prepare(Vdb_Export_State *state, fs::Context *sim, bool any_scalar, bool any_velocity,
                        u64 available_memory, core::Memory_Limits (*read_machine)(), i64 beside,
                        std::string *refusal) {
    const fs::Texture_Swap_Chain &scalar = scalar_chain(sim);
    const fs::Texture_Swap_Chain &velocity = sim->textures[usize(fs::Texture_Name::Velocity)];
    const u32 W = u32(scalar.size.w), H = u32(scalar.size.h), D = u32(scalar.size.d);
    const u32 VW = u32(velocity.size.w), VH = u32(velocity.size.h), VD = u32(velocity.size.d);
    Vdb_Staging_Layout layout;
    i64 scalar_entry = any_scalar || any_velocity ? aggregate_insert(&layout, i64(W) * H * D * 8, 2) : -1;
    i64 velocity_entry = any_velocity ? aggregate_insert(&layout, i64(VW) * VH * VD * 8, 2) : -1;
    i64 mask_entry = aggregate_insert(&layout, i64(blocks_of(W)) * blocks_of(H) * blocks_of(D), 1);
    i64 vmask_entry = any_velocity ? aggregate_insert(&layout, i64(blocks_of(VW)) * blocks_of(VH) * blocks_of(VD), 1) : -1;
    vdb_staging_layout(&layout, system_page_size());
    const auto refuse = [&](const std::string &why) {
        if (refusal)
            *refusal = core::format("the VDB export's read-back of the %v x %v x %v grid needs %v", W, H, D, why);
        return false;
    };
    const std::string figure = core::format("%v (%v bytes)", core::byte_size_text(u64(layout.total)), layout.total);
    if (read_machine) {
        u64 room = 0;
        beside = std::max<i64>(beside, 0);
        const std::string why = kam::machine_memory_refusal(read_machine(), u64(layout.total + beside), &room);
        if (!why.empty() && beside == 0) return refuse(core::format("%v, more than %v", figure, why));
        if (!why.empty())
            return refuse(core::format("%v and its first frames %v beside it, more than %v", figure,
                                       core::byte_size_text(u64(beside)), why));
    }
    void *block = nullptr;
    switch (vdb_staging_reserve(layout, available_memory, &block)) {
    case Staging_Error::None: break;
    case Staging_Error::Too_Large:
        return refuse(core::format("%v, more than the %v of memory the system has available", figure,
                                   core::byte_size_text(available_memory)));
    case Staging_Error::Reserve_Failed: return refuse(kam::budget_out_of_memory_text(u64(layout.total)));
    }
    state->staging = block;
    state->staging_size = layout.total;
    auto *base = static_cast<u8 *>(block);
    auto range = [&](i64 entry) -> std::span<u8> {
        if (entry < 0) return {};
        const Vdb_Staging_Entry &e = layout.entries[usize(entry)];
        return {base + e.offset, usize(e.size)};
    };
    std::span<u8> s = range(scalar_entry), v = range(velocity_entry);
    state->scalar_readback = {reinterpret_cast<u16 *>(s.data()), s.size() / 2};
    state->velocity_readback = {reinterpret_cast<u16 *>(v.data()), v.size() / 2};
    state->scalar_mask = range(mask_entry);
    state->velocity_mask = range(vmask_entry);
    state->scalar_size = {W, H, D};
    state->velocity_size = {VW, VH, VD};
    state->any_velocity = any_velocity;

    state->timings = {};
    state->pending_write = nullptr;
    state->volume = nullptr;
    return true;
}

Vdb_Dump_Error vdb_wait_previous_write(Vdb_Export_State *state, i64 until_ns) {
    if (!state->pending_write) return Vdb_Dump_Error::None;
    kam::Status status = kam::resource_wait_status_until(state->pending_write, until_ns);
    // Still running: the writer holds the volume until it ends, which the process's end does
    // not wait for. Its file may be whole under its name already (held in the folder's sync).
    if (status == kam::Status::PENDING) {
        state->volume = nullptr;
        kio::Context *fs = kio::global_context();
        if (fs && kio::placed_by_unfinished_write(fs, state->pending_path)) status = kam::Status::COMPLETED;
    }
    if (status != kam::Status::COMPLETED) {
        state->failure = kam::resource_failure(state->pending_write);
        if (state->failure.empty()) state->failure = core::format("A VDB write ended with %v", kam::status_name(status));
        if (state->pending_node && state->pending_node->num_exported_frames > 0)
            state->pending_node->num_exported_frames -= 1;
    } else if (state->pending_node) {
        state->written_files.push_back({&state->pending_node->node, std::move(state->pending_path)});
    }
    kam::dispose(state->pending_write);
    state->pending_write = nullptr;
    state->pending_node = nullptr;
    state->pending_path.clear();
    kam::volume_free(state->volume);
    state->volume = nullptr;
    return status == kam::Status::COMPLETED ? Vdb_Dump_Error::None : Vdb_Dump_Error::Write_Failed;
}

Vdb_Dump_Error dump_vdb(Vdb_Export_State *state, fs::Context *sim, kts::Context *pool, nodes::Node_Export_VDB *node,
                        const nodes::Variables_Map &variables) {
    const fs::Simulation_Context &sc = sim->sim_ctx;
    const fs::Texture_Swap_Chain &scalar = scalar_chain(sim);
    const fs::Texture_Swap_Chain &velocity = sim->textures[usize(fs::Texture_Name::Velocity)];
    const std::array<u64, 3> S = chain_size(scalar), V = chain_size(velocity);
    const bool want_scalar = exports_scalar(node), want_velocity = node->export_velocity;

    // The name of this frame and its folder.
    i64 frame = node->absolute_frames ? sc.steps : node->num_exported_frames;
    std::string path = nodes::node_export_vdb_get_filename(&node->node, frame, variables);
    if (path.empty()) return Vdb_Dump_Error::Empty_Path;
    // The staging block was sized at the start; a resized simulation would overrun it.
    if ((want_scalar && S != state->scalar_size) || (want_velocity && (V != state->velocity_size || !state->any_velocity)))
        return Vdb_Dump_Error::Size_Changed;
    if (S != state->scalar_size) return Vdb_Dump_Error::Size_Changed;
    if (!vdb_size_fits_tree(S) || !vdb_size_fits_tree(V)) return Vdb_Dump_Error::Outside_Tree;
    {
        std::string dir = std::string(kio::path_split(path).dir);
        if (!dir.empty() && !kio::mkdir_all(sim->kio_ctx, dir)) return Vdb_Dump_Error::No_Directory;
    }
    state->timings.last = monotonic_nanoseconds();

    // Grid transforms.
    const u64 f = sc.upscaling == fs::Upscaler_Setting::None ? 1 : std::max<u64>(1, S[0] / std::max<u64>(1, V[0]));
    Vdb_Grid_Placement placement;
    placement.voxel_size = sc.voxel_size;
    placement.num_voxels_y = f64(sc.num_voxels[1]);
    placement.zero = {sc.zero_position_in_units[0], sc.zero_position_in_units[1], sc.zero_position_in_units[2]};
    bool singular = false;
    (void)vdb_import_inverse(node, &placement.import_inverse, &singular);
    if (singular && !state->singular_reported) {
        core::log_warning("The Import transform of %v cannot be inverted; the VDB export uses the identity",
                          node->node.label);
        state->singular_reported = true;
    }
    placement.spacing = sc.voxel_size / f64(f);
    kam::Grid_Transform scalar_transform = vdb_grid_transform(placement, node->coordinate_system, node->length_units);
    placement.spacing = sc.voxel_size;
    kam::Grid_Transform velocity_transform = vdb_grid_transform(placement, node->coordinate_system, node->length_units);

    // Synchronous readbacks into the staging block. The scalar mask is built on the pool from
    // what was read while the velocity is read.
    gl::api.BindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    gl::api.PixelStorei(GL_PACK_ALIGNMENT, 1);
    std::array<f32, 4> threshold;
    if (node->remap_values)
        threshold = {f32(node->density_range[0]), f32(node->temperature_range[0]), f32(node->fuel_range[0]),
                     f32(node->flames_range[0])};
    else
        threshold.fill(f32(node->threshold));
    Vdb_Mask_Work mask_work;
    if (want_scalar || want_velocity) {
        read_texture(scalar, 1, GL_RGBA, GL_HALF_FLOAT, state->scalar_readback.data(), state->scalar_readback.size() * 2);
        vdb_scalar_block_mask_queue(&mask_work, pool, state->scalar_readback, S, threshold, state->scalar_mask,
                                    sim->stop_requested);
    }
    if (want_velocity)
        read_texture(velocity, 0, GL_RGBA, GL_HALF_FLOAT, state->velocity_readback.data(),
                     state->velocity_readback.size() * 2);
    timings_lap(&state->timings, "Download");
    // A stop cut the mask short: the frame is not written (no file, no temporary).
    if (!vdb_block_mask_wait(&mask_work)) return Vdb_Dump_Error::Stopped;
    if (want_velocity) vdb_velocity_block_mask(state->scalar_mask, blocks_of(S), blocks_of(V), f, state->velocity_mask);
    timings_lap(&state->timings, "Block Masks");

    // The previous write must be done before its volume goes and a new write starts.
    Vdb_Dump_Error waited = vdb_wait_previous_write(state);
    timings_lap(&state->timings, "KAM Write Wait");
    if (waited != Vdb_Dump_Error::None) return waited;

    // The volume and its grids.
    kam::Volume *volume = kam::volume_new(u32(sc.steps), f32(sc.simulation_time), app_version_text());
    if (!volume) return Vdb_Dump_Error::Out_Of_Memory;
    const Vdb_Axes &axes = vdb_axes(node->coordinate_system);
    auto permuted = [&](const std::array<u64, 3> &s) {
        return kam::Voxel_Int3{i32(s[axes.axis_map[0]]), i32(s[axes.axis_map[1]]), i32(s[axes.axis_map[2]])};
    };
    Vdb_Fill_Params params;
    bool ok = true;
    auto add = [&](Vdb_Grid_Slot slot, bool on, const std::string &name, kam::Voxel_Type type, fs::VDB_Grid_Class cls,
                   const std::array<u64, 3> &size, const kam::Grid_Transform &t) {
        if (!on || !ok) return;
        CORE_ASSERT(u32(cls) <= 3, "VDB grid class out of range");
        params.grids[slot] = kam::volume_add_grid(volume, name, type, u8(cls), permuted(size), t);
        if (!params.grids[slot]) ok = false;
    };
    const kam::Voxel_Type half = kam::Voxel_Type::F16;
    add(VDB_GRID_DENSITY, node->export_density, node->density_name, half, node->density_grid_class, S, scalar_transform);
    add(VDB_GRID_TEMPERATURE, node->export_temperature, node->temperature_name, half, node->temperature_grid_class, S,
        scalar_transform);
    add(VDB_GRID_FUEL, node->export_fuel, node->fuel_name, half, node->fuel_grid_class, S, scalar_transform);
    add(VDB_GRID_FLAMES, node->export_flames, node->flames_name, half, node->flames_grid_class, S, scalar_transform);
    if (want_velocity && node->single_velocity_grid)
        add(VDB_GRID_VELOCITY, true, node->velocity_name, kam::Voxel_Type::Vec3_F16, node->velocity_grid_class, V,
            velocity_transform);
    else if (want_velocity)
        for (u32 c = 0; c < 3; ++c)
            add(Vdb_Grid_Slot(VDB_GRID_VELOCITY_X + c), true, node->velocity_name + "_" + "xyz"[c], half,
                node->velocity_grid_class, V, velocity_transform);
    if (!ok) {
        kam::volume_free(volume);
        return Vdb_Dump_Error::Out_Of_Memory;
    }

    // Leaves.
    params.scalar_size = S;
    params.velocity_size = V;
    params.scalar_voxels = state->scalar_readback;
    params.velocity_voxels = state->velocity_readback;
    params.scalar_mask = state->scalar_mask;
    params.velocity_mask = state->velocity_mask;
    params.upscale = f;
    params.axis_map = axes.axis_map;
    params.flip = axes.flip;
    params.stop_requested = sim->stop_requested;
    vdb_fill_set_values(&params, node->remap_values, node->threshold,
                        {{{node->density_range[0], node->density_range[1]},
                          {node->temperature_range[0], node->temperature_range[1]},
                          {node->fuel_range[0], node->fuel_range[1]},
                          {node->flames_range[0], node->flames_range[1]}}});
    Vdb_Fill_Error filled = vdb_fill_leaves(pool, &params, node->single_velocity_grid, &state->timings);
    if (filled != Vdb_Fill_Error::None) {
        kam::volume_free(volume);
        if (filled == Vdb_Fill_Error::Stopped) return Vdb_Dump_Error::Stopped;
        return filled == Vdb_Fill_Error::Outside_Tree ? Vdb_Dump_Error::Outside_Tree : Vdb_Dump_Error::Out_Of_Memory;
    }

    // One write in flight; the writer adopts the volume (flag 1) and we free it once it is done.
    state->volume = volume;
    state->pending_write = kam::write_request(sim->kam_ctx, kam::Write{path}, "VDB", volume, 1,
                                              kio::Cache_Policy{u64(2) << 20, 8});
    state->pending_node = node;
    state->pending_path = std::move(path);
    node->num_exported_frames += 1;
    return Vdb_Dump_Error::None;
}

bool vdb_finish(Vdb_Export_State *state, i64 until_ns) {
    Vdb_Dump_Error last = vdb_wait_previous_write(state, until_ns);
    release_committed_memory(state->staging, usize(state->staging_size));
    std::vector<Written_File> written = std::move(state->written_files);
    *state = Vdb_Export_State{};
    state->written_files = std::move(written);
    return last == Vdb_Dump_Error::None;
}

}  // namespace main
