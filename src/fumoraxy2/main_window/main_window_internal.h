// What the main window's files share among themselves and nobody else uses.
#pragma once

#include "fumoraxy2/main_window/main_window.h"
#include "kui/dialog_box/kui_dialog_box.h"
#include "fumoraxy2/editors/parameters/parameter_editor.h"

#include <vector>

namespace main {

// --- parameters_section.cpp ---

// The resolution presets a parameter panel edits, copied from the configuration for one frame.
struct Parameters_Host_Data {
    std::vector<parameter_editor::Resolution_Preset> presets;
    usize preset_count = 0;  // as copied; a different count means the panel added or removed one
};
// The host record of a parameter panel over the current project's root graph (none without a
// project), as the Parameters section and the node parameter windows fill it. `data`, `focus`
// and `dialog` must outlive the host.
parameter_editor::Parameters_Host parameters_host(Project *project, Parameters_Host_Data *data,
                                                      parameter_editor::Parameter_Focus_Request *focus,
                                                      kui_dialog_box::Dialog_Box *dialog);
// Writes the presets back into the configuration when the panel changed their list.
void keep_resolution_presets(const Parameters_Host_Data &data);

}  // namespace main
