// The step's rules that tests check on their own.
#pragma once

#include "fumoraxy2/main/main.h"
#include "fumoraxy2/simulator/enums/enums.h"

namespace main {

// Milliseconds to sleep so that steps keep to `frame_limit` per second (0 or less: no limit),
// moving `last_time` (wall-clock seconds) on by one interval, or to `now` when late.
i64 frame_limiter_sleep_ms(f64 frame_limit, f64 now, f64 *last_time);
// The draw mode of a viewport tab (Scene, Render, Export, Debug); No_Render while exporting.
fumoraxy_simulator::Draw_Mode draw_mode_for(i64 viewport_tab, bool exporting);
// No_Render when the settings hash equals both earlier ones or no viewport was drawn.
fumoraxy_simulator::Draw_Mode simulation_draw_mode(fumoraxy_simulator::Draw_Mode mode, core::u64 hash, core::u64 old0,
                                                   core::u64 old1, core::u64 viewport_id);

}  // namespace main
