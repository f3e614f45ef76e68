// fumoraxy_simulator: the GPU fluid simulator and volume renderer.
//
// The package owns every texture, buffer and GPU program of the smoke-and-fire simulation:
//   - context.h: the simulator context with its GL state caches, samplers, framebuffers and
//     buffers, GPU sections, `init_context` / `fini_context` (context.cpp; simulator_linux.cpp
//     the few calls that ask SDL);
//   - texture_chain.h: texture swap chains and their GL operations; texture.h and
//     texture_table.h the texture descriptions and the table's plan; texture_allocation.h the
//     table's allocation and size rules; texture_chain_kam.cpp textures made from the asset
//     package's image layers (backplates, skyboxes);
//   - shader.h: the embedded shader tree and its preprocessing (its table is written at build
//     time by shader_embed_gen.cpp); program_build.h: building the program table, use-program
//     and dispatch; program_table.h the table's rows (kind, files, constants, work-group size);
//     program_cache.h the cache of linked program binaries on disk; shader_programs.h: the
//     rules that pick a program of a family; uniforms.h: uniform setters by name;
//   - utility_passes.h: the fill, copy, swap, subtract and blend passes;
//   - simulator_run.h: the per-frame driver `do_simulation` and the simulation step `do_step`;
//     simulator_run_parts.h the step's advection and injection passes, simulator_run_source_bounds.h
//     where the injection evaluates each source's shapes; simulator_run_colliders.h
//     the collider masks and extrapolation, simulator_run_projection.h the pressure projection,
//     simulator_run_diffusion.h the diffusion, simulator_run_vorticity.h vorticity confinement
//     and the vorticles; simulator_run_masking.h the displayed copy of the voxel data;
//     simulation_model.h imported models on the GPU and their animation,
//     simulator_run_voxelization.h their voxelization; simulator_run_particles.h the GPU particle
//     pool, its spawning, physics, compaction, sorting and injection into the grid (the passes in
//     simulator_run_particles.cpp, simulator_run_particles_physics.cpp and
//     simulator_run_particles_injection.cpp, their shared helpers in
//     simulator_run_particles_internal.h);
//   - simulator_render_lighting.h the mip pyramid, volume lighting and six-point capture,
//     simulator_render_raymarch.h the volume raymarch, sky and ground, simulator_render_post.h
//     bloom, post-processing and the stylisation filters (simulator_render_post_filters.cpp); simulator_render_shapes.h the shape
//     raymarch, geometry and anti-aliasing; simulator_render_particles.h the particles' lighting,
//     rendering and transparency exchange; render_backplate.h backplates;
//     simulator_render_viewport.h the viewport and capture-preview schedules with their resizes,
//     simulator_render_image.h the final image of one capture layer for the export and preview;
//     simulator_render_diagnostics.h histograms, noise previews and the VDB export masks;
//   - simulation_context.h, types_structs.h, uniform_types.h: the settings records that the
//     simulation set-up fills every frame; gpu_particles.h the particle pool's buffers; the
//     settings enumerations come from fumoraxy2/simulator/enums/enums.h, the scalar types and
//     Mat4 they share from fumoraxy2/simulator/scalar_types/scalar_types.h;
//   - GPU sections (context.h) record their zones through the profiler's hooks
//     (kprofiler::section_hooks), empty until the profiler installs them.
//
// Order: after the OpenGL 4.5 context exists and `gl` is loaded, `init_context` once; every UI
// frame `invalidate_gl_state_cache` before simulator work; at shutdown `fini_context`.
//
// Threads: every GL operation runs on the main thread that owns the GL context. The constant
// tables and pure rules (texture sizes, program choice, dispatch sizes, preprocessing) are safe
// from any thread.
#pragma once

#include "fumoraxy2/simulator/context.h"
#include "fumoraxy2/simulator/enums/enums.h"
#include "fumoraxy2/simulator/gpu_particles.h"
#include "fumoraxy2/simulator/program_build.h"
#include "fumoraxy2/simulator/render_backplate.h"
#include "fumoraxy2/simulator/shader.h"
#include "fumoraxy2/simulator/shader_programs.h"
#include "fumoraxy2/simulator/simulation_context.h"
#include "fumoraxy2/simulator/simulation_model.h"
#include "fumoraxy2/simulator/simulator_render_diagnostics.h"
#include "fumoraxy2/simulator/simulator_render_image.h"
#include "fumoraxy2/simulator/simulator_render_lighting.h"
#include "fumoraxy2/simulator/simulator_render_particles.h"
#include "fumoraxy2/simulator/simulator_render_post.h"
#include "fumoraxy2/simulator/simulator_render_raymarch.h"
#include "fumoraxy2/simulator/simulator_render_shapes.h"
#include "fumoraxy2/simulator/simulator_render_viewport.h"
#include "fumoraxy2/simulator/simulator_run.h"
#include "fumoraxy2/simulator/simulator_run_colliders.h"
#include "fumoraxy2/simulator/simulator_run_diffusion.h"
#include "fumoraxy2/simulator/simulator_run_masking.h"
#include "fumoraxy2/simulator/simulator_run_parts.h"
#include "fumoraxy2/simulator/simulator_run_particles.h"
#include "fumoraxy2/simulator/simulator_run_projection.h"
#include "fumoraxy2/simulator/simulator_run_source_bounds.h"
#include "fumoraxy2/simulator/simulator_run_vorticity.h"
#include "fumoraxy2/simulator/simulator_run_voxelization.h"
#include "fumoraxy2/simulator/texture.h"
#include "fumoraxy2/simulator/texture_allocation.h"
#include "fumoraxy2/simulator/texture_chain.h"
#include "fumoraxy2/simulator/types_structs.h"
#include "fumoraxy2/simulator/uniform_types.h"
#include "fumoraxy2/simulator/uniforms.h"
#include "fumoraxy2/simulator/utility_passes.h"
