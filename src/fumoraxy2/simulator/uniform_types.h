// The uniform blocks of the settings: records that the set-up fills every frame and the passes
// upload to their programs field by field under the fields' names.
#pragma once

#include "fumoraxy2/simulator/types_structs.h"

namespace fumoraxy_simulator {

// Which colour gradients are connected, uploaded as `gradient_flags`: bit 0 the smoke gradient,
// bit 1 the fire gradient, bit 2 + k the colour-over-life gradient and bit 7 + k the initial
// colour gradient of particle emitter k (k = 0 to 4).
struct Uniforms_Gradients {
    u32 gradient_flags = 0;
};

// TODO: the fields of these blocks come with the passes that upload them (advection and
// emitters, colliders, masking, raymarching, post-processing); until then they are empty.
struct Uniforms_Advect_Limited {};
struct Uniforms_Advect {};
struct Uniforms_Colliders {};
struct Uniforms_Masking {};
struct Uniforms_Raymarch {};
struct Uniforms_Postprocess {};
struct Uniforms_Postprocess_Secondary {};

}  // namespace fumoraxy_simulator
