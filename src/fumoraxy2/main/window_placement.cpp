// The window placement that the configuration saved at the last orderly end, applied once.
#include "fumoraxy2/main/shell_windows.h"

namespace main {

Window_Placement_Result apply_saved_window_placement(Config *config, const plat::Platform &platform,
                                                     i64 current_frame) {
    Window_Placement_Result result;
    Config &c = *config;
    if (c.x != 0 || c.y != 0 || c.width != 0 || c.height != 0) {
        // A placement saved on other displays could put the window out of sight.
        if (c.display_config == get_display_config_hash(platform)) {
            plat::set_window_outer_rect(platform, {c.x, c.y, c.width, c.height});
            result.resized = true;
            result.size = {c.width, c.height};
        }
        c.x = c.y = c.width = c.height = 0;
    }
    // The window must have been shown once before it can be maximised.
    if (c.maximized && current_frame > 1) {
        c.maximized = false;
        plat::maximize_window(platform);
        result.end_frame = true;
    }
    return result;
}

}  // namespace main
