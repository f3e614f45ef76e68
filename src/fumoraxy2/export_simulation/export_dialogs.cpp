/*
 * Turns export failures into error dialogs and checks export paths for forbidden characters. An
 * error code indexes a fixed table of headings and messages, and the result goes through one
 * function that fills in the dialog and shows it. The path check stands apart from this: it
 * returns a bool and shows nothing itself.
 */
#include "fumoraxy2/export_simulation/export_simulation.h"

#include "core/format.h"

namespace main {

namespace {

// Entries are looked up by the numeric value of Export_Error, so their order must follow the
// enum's.
constexpr Export_Error_Text error_texts[] = {
    {"Cannot export", "One or more export nodes have an invalid filepath."},
    {"Cannot export", "One or more export nodes have no directory set."},
    {"Cannot export", "One or more export nodes have no filename set."},
    {"Cannot Export", "One of the VDB Export nodes is not connected to a Volume node."},
    {"Cannot Export", "One of the Render nodes is not connected to a Scene node."},
    {"Cannot Export", "One of the Render nodes is not connected to a Camera Node."},
    {"Cannot Export", "The project has no Simulation node to export."},
    {"Cannot Export", "Out of memory - failed to initialize the export."},
    {"Failed to export", "A fatal error occured during the export."},
    {"Failed to export image", "A fatal error occured when trying to export images."},
    {"Failed to export VDB",
     "An error occured when trying to export the VDB; make sure the export filepath is valid and that the file is not "
     "open in another application."},
    {"Failed to export Particles ABC",
     "An error occured when trying to export the particles ABC; make sure the export filepath is valid."},
    {"Failed to update thumbnail", "A fatal error occured when trying to update the thumbnail."},
};
// Catches a missing or extra entry at compile time, but not two entries in the wrong order.
static_assert(std::size(error_texts) == EXPORT_ERROR_COUNT, "one text per export error");

}  // namespace

// The value is used as an index without a range check, so pass only real errors, not the count.
// The reference points into the static table and stays valid.
const Export_Error_Text &export_error_text(Export_Error error) { return error_texts[usize(error)]; }

void show_export_error(std::string_view title, std::string_view heading, std::string_view message) {
    Dialog dialog;
    dialog.title = title;
    dialog.heading = heading;
    dialog.message = message;
    dialog.icon = "popup_error";
    dialog.buttons = {"Okay"};
    show_dialog(dialog);
}

// Pass an empty reason when the cause is unknown; the heading comes from the table either way.
void show_export_error(Export_Error error, std::string_view reason) {
    const Export_Error_Text &t = export_error_text(error);
    // The fixed message guesses at a cause ("make sure the filepath is valid"); a known reason
    // is the cause, and takes its place.
    show_export_error("Export Error", t.heading, reason.empty() ? t.message : reason);
}

// Looks only at the characters and never touches the disk, so a true result does not mean the path
// exists. An empty path passes.
bool export_path_is_valid(std::string_view path) {
    if (path.size() >= 2 && path[1] == ':' && ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')))
        path.remove_prefix(2);
    // The first of these prefixes contains a question mark, which the search below would reject,
    // so it is removed first. A question mark later in the path, as in C:\out?.png, still fails.
    if (path.size() >= 3 && (path.starts_with("\\\\?") || path.starts_with("\\\\."))) path.remove_prefix(3);
    return path.find_first_of("*?\"<>|") == std::string_view::npos;
}

}  // namespace main
