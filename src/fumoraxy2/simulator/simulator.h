// fumoraxy_simulator: the GPU fluid simulator and volume renderer.
//
// The package owns every texture, buffer and GPU program of the smoke-and-fire simulation:
// the named texture chains and their size rules (texture.h), the program table and the rules
// that pick a program of a family and size a dispatch (shader_programs.h), and the settings
// records that the simulation set-up fills every frame (simulation_context.h, with the shading
// records in types_structs.h and the uniform blocks in uniform_types.h). The settings
// enumerations come from fumoraxy2/simulator/enums/enums.h.
//
// Everything here is constant data and pure procedures: no init or fini, safe from any thread.
// TODO: the GL side (the context, swap chains, program build, passes) is not written yet; it
// will run on the main thread that owns the GL context.
#pragma once

#include "fumoraxy2/simulator/enums/enums.h"
#include "fumoraxy2/simulator/shader_programs.h"
#include "fumoraxy2/simulator/simulation_context.h"
#include "fumoraxy2/simulator/texture.h"
#include "fumoraxy2/simulator/types_structs.h"
#include "fumoraxy2/simulator/uniform_types.h"
