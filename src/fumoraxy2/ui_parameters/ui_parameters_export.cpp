// The export nodes' path rows and action row, opening a folder in the file browser, and the
// colour-gradient row's file requests.
#include "fumoraxy2/ui_parameters/ui_parameters.h"

#include "core/format.h"
#include "core/log.h"
#include "fumoraxy2/project/project.h"
#include "kui/color_gradient/kui_color_gradient.h"
#include "kui/text_edit.h"



namespace main {

namespace F = kui::Widget_Flags;
namespace I = kui::Interaction;
using kui::Unit;
using nodes::EXR_Type;
using nodes::Exported_Image_File_Type;

// --- file-name templates ---

std::string_view render_default_filename(Exported_Image_File_Type file_type, EXR_Type exr_type) {
    // Multi Layer and Multi Part only matter together with the Exr file type. A PNG node whose
    // exr_type is still Multi Part gets "$(project)_$(safename)", because both conditions must
    // hold for the shorter "$(project)".
    const bool layered = exr_type == EXR_Type::Multi_Layer || exr_type == EXR_Type::Multi_Part;
    return file_type == Exported_Image_File_Type::Exr && layered ? "$(project)" : "$(project)_$(safename)";
}

// Swaps the file name only while it still equals the default of the old settings, so a typed name
// survives a type change. Going from PNG to EXR with exr_type Multi Layer turns
// "$(project)_$(safename)" into "$(project)", while "shot_$(date)" stays. An empty name matches
// neither default and stays empty.
void apply_default_filename_rule(std::string *filename, Exported_Image_File_Type type_before, EXR_Type exr_before,
                                 Exported_Image_File_Type type_after, EXR_Type exr_after) {
    // The test uses the settings from before the change, so callers must save the old value before
    // they overwrite the node's field.
    if (*filename == render_default_filename(type_before, exr_before))
        *filename = std::string(render_default_filename(type_after, exr_after));
}

namespace {

// Which of the optional entries a node's menus offer.
struct Template_Options {
    // The optional groups start switched off, and each node type turns on what it offers.
    // destination is read only when names is set, col_row only when colrow is set.
    bool names = false;          // "$(name)", "$(safename)"
    bool colrow = false;         // "$(colrow)"
    bool frame_presets = false;  // the "#" runs
    std::string destination;     // the name the name hints are made from
    std::array<i64, 2> col_row{};
};

// std::round takes halves away from zero, so 2.5 gives 3 and -2.5 gives -3; the cast then drops
// nothing but the floating type.
i64 round_half_away(f64 v) { return i64(std::round(v)); }

// Entry order matters here: the entries usable in a directory come first and the frame presets
// last, so that one count can split the list for the two text boxes.
Export_Templates build_templates(const Template_Options &o, const Export_Name_Sources &sources) {
    const nodes::Variables_Map vars = get_global_and_user_variables(sources);
    // A variable missing from the map shows an empty hint instead of failing; the entry itself is
    // still offered.
    const auto var = [&](std::string_view name) {
        const auto it = vars.find(name);
        return it == vars.end() ? std::string() : it->second;
    };
    Export_Templates t;
    t.entries.push_back({"$(project)", "$(project)", var("$(project)")});
    t.entries.push_back({"$(projectdir)", "$(projectdir)", var("$(projectdir)")});
    t.entries.push_back({"$(variation)", "$(variation)", "1, 2, 3"});
    t.entries.push_back({"$(date)", "$(date)", format_current_date("-")});
    if (o.names) {
        // Both hints come from one sample destination name, the second one after graph::safe_name,
        // so the menu shows how the two variables differ for the same input.
        t.entries.push_back({"$(name)", "$(name)", core::format("eg. %v", o.destination)});
        t.entries.push_back({"$(safename)", "$(safename)", core::format("eg. %v", graph::safe_name(o.destination))});
    }
    if (o.colrow) t.entries.push_back({"$(colrow)", "$(colrow)", core::format("%dx%d", o.col_row[0], o.col_row[1])});
    // Taken before the frame presets are added. The Directory row passes only this many entries
    // on, so moving this line below the next block would offer "#" runs as folder names.
    t.directory_count = t.entries.size();
    if (o.frame_presets) {
        // The first string is the second with "###" and a letter of its own appended: "##" becomes
        // "##" + "###b", which is "#####b". Keep that pattern when adding a longer run.
        t.entries.push_back({"####a", "#", "1, 2, 3"});
        t.entries.push_back({"#####b", "##", "01, 02, 03"});
        t.entries.push_back({"######c", "###", "001, 002, 003"});
        t.entries.push_back({"#######d", "####", "0001, 0002, 0003"});
    }
    return t;
}

// The last element of an output path on a known mount; empty when no mount matches.
std::string last_element(std::string_view path) {
    // The mount is needed only as an output of the lookup; the result is cut from inner, the path
    // as seen from that mount.
    kio::Mount *mount = nullptr;
    std::string inner;
    kio::Context *fs = kio::global_context();
    // The lookup runs only with a file-system context, and a failure of either one gives an empty
    // string, which the caller draws as an empty example.
    if (!fs || !kio::find_mount_for_path(fs, path, &mount, &inner)) return {};
    while (!inner.empty() && inner.back() == '/') inner.pop_back();
    // Trailing slashes are already gone, so the text after the last slash is a real element:
    // "out/frames/" yields "frames". A path without a slash is returned whole.
    const usize slash = inner.rfind('/');
    return slash == std::string::npos ? inner : inner.substr(slash + 1);
}

}  // namespace

// Builds the menus from the node's current settings on each call, so a change of export mode or
// file type shows the next time the row is drawn.
Export_Templates export_path_templates(const nodes::Node_Render *node, const Export_Name_Sources &sources) {
    Template_Options o;
    // Layered EXR output loses "$(name)" and "$(safename)", in step with render_default_filename,
    // whose layered default has no per-destination part.
    o.names = !(node->file_type == Exported_Image_File_Type::Exr && node->exr_type != EXR_Type::Single_Layer);
    o.colrow = node->export_mode == nodes::Export_Image_Mode::Flipbook;
    o.frame_presets = node->export_mode == nodes::Export_Image_Mode::Sequence;
    // Only the first row serves as the sample name. The empty check has to come before front(),
    // which is undefined on an empty container.
    o.destination = node->rows.empty() ? "Render All" : node->rows.front()->dst.name;
    // Rounded the same way as in the flipbook grid, so the "$(colrow)" hint agrees with the number
    // of cells drawn there.
    o.col_row = {round_half_away(node->sizes.flipbook_col_row[0]), round_half_away(node->sizes.flipbook_col_row[1])};
    return build_templates(o, sources);
}

// The node itself is not read: a VDB export offers the common variables plus the frame presets,
// with no name or column entries.
Export_Templates export_path_templates(const nodes::Node_Export_VDB *, const Export_Name_Sources &sources) {
    Template_Options o;
    o.frame_presets = true;
    return build_templates(o, sources);
}

Export_Templates export_path_templates(const nodes::Node_Export_Particles *, const Export_Name_Sources &sources) {
    Template_Options o;
    o.frame_presets = true;
    return build_templates(o, sources);
}

// With no rows there is no destination name to build a path from, so the example is empty.
// Otherwise the sample is frame 1 of the first row, cut down to its last path element.
std::string export_example_filename(nodes::Node_Render *node, const Export_Name_Sources &sources) {
    if (node->rows.empty()) return {};
    const std::string path =
        nodes::node_render_get_filename(&node->node, node->rows.front()->dst.name, 1, get_global_and_user_variables(sources));
    return last_element(path);
}

std::string export_example_filename(nodes::Node_Export_VDB *node, const Export_Name_Sources &sources) {
    return last_element(nodes::node_export_vdb_get_filename(&node->node, 1, get_global_and_user_variables(sources)));
}

std::string export_example_filename(nodes::Node_Export_Particles *node, const Export_Name_Sources &sources) {
    // A single-file export passes -1 in place of a frame number; the per-frame case shows frame 1,
    // as the other node types do.
    const i64 frame = node->single_file ? -1 : 1;
    return last_element(nodes::node_export_particles_get_filename(&node->node, frame, get_global_and_user_variables(sources)));
}

// --- the path rows ---

namespace {

// These overloads tie each node type to its own remembered folder. The pointer is used only to
// pick the overload at compile time, so a further node type in the path-row templates needs an
// overload here too.
Last_Directory_Type last_directory_of(const nodes::Node_Render *) { return Last_Directory_Type::Export_Image; }
Last_Directory_Type last_directory_of(const nodes::Node_Export_VDB *) { return Last_Directory_Type::Export_Vdb; }
Last_Directory_Type last_directory_of(const nodes::Node_Export_Particles *) { return Last_Directory_Type::Export_Particles; }

// The right-aligned dim caption of the joined label cells.
void row_caption(kui::Context *ctx, std::string_view text) {
    // Takes two cells from the current row and draws over both, including the spacing between
    // them. The caller's row must have the label column and the narrow gap column next, or the
    // caption eats a value cell.
    const kui::Rect a = kui::layout_take_rect(ctx, true);
    const kui::Rect b = kui::layout_take_rect(ctx, true);
    (void)kui::draw_text_in_rect(ctx, {a.x, a.y, b.x + b.w - a.x, a.h}, text, ctx->style.color(kui::Color_Id::Text_Dim),
                                 kui::Font_Id::Font, F::Align_Right);
}

// The folder dialog of the "Directory" row.
template <class Node>
void choose_directory(Node *node) {
    const Last_Directory_Type kind = last_directory_of(node);
    std::string start = node->directory;
    if (start.empty()) start = last_directories[usize(kind)];
    if (start.empty()) start = "exe://";
    std::string chosen;
    kio::Context *fs = kio::global_context();
    // A cancelled or failed dialog returns here, before either the node's directory or the
    // remembered folder is touched.
    if (!fs || !kio::open_folder_dialog(fs, "Open directory", start, &chosen)) return;
    kui::replace_string(&node->directory, kio::path_to_forward_slashes(chosen));
    set_last_directory(kind, chosen);
}

// One body serves the three node types. The file-type dropdown and the EXR row exist only for the
// render node and are compiled in by `if constexpr`, since the other types lack those fields.
template <class Node>
void export_filepath(kui::Context *ctx, Node *node) {
    constexpr bool render = std::is_same_v<Node, nodes::Node_Render>;
    // Built before any control is drawn, so a file type picked further down changes the menu
    // entries on the next call, not on this one. The span below points into this object, which
    // must therefore live until both text boxes are done.
    const Export_Templates templates = export_path_templates(node, export_name_sources());
    const std::span<const kui::Text_Template> all = templates.entries;

    // "Directory".
    const Unit dir_columns[] = {Unit(14), Unit(184), Unit(4), Unit(418)};
    kui::layout_set_row(ctx, dir_columns, {}, true);
    (void)kui::layout_take_rect(ctx, true);
    {
        // The label cell and the gap cell are joined into one rectangle, and a nested layout
        // splits it into the label and a 24-unit folder button at its right end.
        const kui::Rect a = kui::layout_take_rect(ctx, true);
        const kui::Rect b = kui::layout_take_rect(ctx, true);
        kui::layout_push_rect(ctx, {a.x, a.y, b.x + b.w - a.x, a.h});
        kui::push_layout_inset(ctx, Unit(0), Unit(0));
        const Unit inner[] = {Unit(), Unit(24)};
        kui::layout_set_row(ctx, inner, {}, true);
        kui::label_with_leader(ctx, "Directory");
        // The dialog runs inside this call, so the text box below already shows the folder that
        // was picked.
        if (kui::button(ctx, "", "open_finder", F::No_Background) & I::Clicked) choose_directory(node);
        kui::pop_layout(ctx);
    }
    const Unit dir_box[] = {Unit(400), Unit(64)};
    // The last column is divided again within the same row: 400 units for the text box and 64 left
    // blank, which keeps its right edge clear of the wider cell.
    kui::layout_set_row(ctx, dir_box, {}, false);
    // The text boxes take no label of their own, so the pushed id is what tells the directory box
    // from the filename box.
    kui::push_id(ctx, "Directory");
    // Only the leading entries are offered here; the frame presets after directory_count belong to
    // file names.
    kui::textbox_with_templates(ctx, &node->directory, {}, all.first(templates.directory_count));
    kui::pop_id(ctx);
    (void)kui::layout_take_rect(ctx, true);

    // "Filename".
    const Unit name_columns[] = {Unit(14),  Unit(184), Unit(4), Unit(240),
                                 Unit(64), Unit(kui::Size_Id::Height), Unit(120)};
    kui::layout_set_row(ctx, name_columns, {}, true);
    (void)kui::layout_take_rect(ctx, true);
    row_caption(ctx, "Filename");
    kui::push_id(ctx, "Filename");
    kui::textbox_with_templates(ctx, &node->filename, {}, all);
    kui::pop_id(ctx);
    // For the VDB and particle nodes a non-empty name is enough. The render node replaces this
    // value below with a stricter one.
    bool show_example = !node->filename.empty();
    if constexpr (render) {
        static constexpr std::string_view types[] = {".png", ".tga", ".exr"};
        // The enumerator's number is the index into types, so the order of the list must follow
        // Exported_Image_File_Type.
        i64 index = i64(node->file_type);
        const Exported_Image_File_Type before = node->file_type;
        if (kui::dropdown(ctx, "#file_type", &index, types) & I::Changed) {
            node->file_type = Exported_Image_File_Type(index);
            // exr_type is the same on both sides, as only the file type changed. With Multi Layer
            // set, going from ".exr" to ".png" turns an untouched "$(project)" into
            // "$(project)_$(safename)".
            apply_default_filename_rule(&node->filename, before, node->exr_type, node->file_type, node->exr_type);
        }
        // Computed after the dropdown, which may have rewritten the name. Rows are required as
        // well because export_example_filename returns nothing without one.
        show_example = !node->filename.empty() && !node->rows.empty();
    } else {
        // These nodes have no file-type dropdown, so the rest of the row is laid out again without
        // its 64-unit column and the info icon follows the text box directly.
        const Unit rest[] = {Unit(kui::Size_Id::Height), Unit(120)};
        kui::layout_set_row(ctx, rest, {}, false);
    }
    if (show_example) {
        const kui::Rect icon = kui::layout_take_rect(ctx, true);
        kui::draw_icon(ctx, icon, "info", ctx->style.color(kui::Color_Id::Text_Dim));
        // The icon is only drawn and has no interaction of its own, so hovering is tested by hand.
        // The right and bottom edges are exclusive, and the window check ignores the mouse while
        // another window is hovered.
        if (ctx->hover_window == kui::current_window(ctx) && ctx->io.mouse_pos[0] >= icon.x &&
            ctx->io.mouse_pos[0] < icon.x + icon.w && ctx->io.mouse_pos[1] >= icon.y && ctx->io.mouse_pos[1] < icon.y + icon.h) {
            ctx->last_rect = icon;
            kui::tooltip(ctx, "Example of resultant export filename", {}, true);
        }
        // Asks for the variables again and reads the node after the dropdown, so the example
        // already carries a newly picked extension.
        const std::string example = export_example_filename(node, export_name_sources());
        const kui::Rect cell = kui::layout_take_rect(ctx, true);
        const kui::Rect clip = ctx->clip_stack.empty() ? cell : ctx->clip_stack.back();
        // The example may run past its 120-unit cell up to the clip edge less the padding. With
        // the clip ending at 600, a padding of 8 and the cell at 500, the text gets 92 pixels. The
        // padding is read here because the next line sets it to 0; the max below stops a cell
        // outside the clip from getting a negative width.
        const i32 right = clip.x + clip.w - ctx->style.size(kui::Size_Id::Padding_X);
        kui::push_size(ctx, kui::Size_Id::Padding_X, Unit(0));
        (void)kui::draw_text_in_rect(ctx, {cell.x, cell.y, std::max(0, right - cell.x), cell.h}, example,
                                     ctx->style.color(kui::Color_Id::Text_Dim), kui::Font_Id::Font, 0);
        kui::pop_size(ctx);
    }

    // "EXR Type".
    if constexpr (render) {
        // Tested after the file-type dropdown, so the row appears or goes in the same call that
        // changes the type.
        if (node->file_type == Exported_Image_File_Type::Exr) {
            kui::layout_set_row(ctx, name_columns, {}, true);
            (void)kui::layout_take_rect(ctx, true);
            row_caption(ctx, "EXR Type");
            static constexpr std::string_view exr_types[] = {"Single Layer", "Multi Layer", "Multi Part"};
            i64 index = i64(node->exr_type);
            const EXR_Type before = node->exr_type;
            if (kui::dropdown(ctx, "#exr_type", &index, exr_types) & I::Changed) {
                node->exr_type = EXR_Type(index);
                // The file type is the same on both sides. Going from Single Layer to Multi Part
                // turns an untouched "$(project)_$(safename)" into "$(project)".
                apply_default_filename_rule(&node->filename, node->file_type, before, node->file_type, node->exr_type);
            }
        }
    }
}

// Draws both buttons in one cell of the caller's row. It returns the interaction bits of "Export
// Now" and leaves the export to the caller, while a click on "Open Folder" is dealt with here.
template <class Node>
u32 export_now(kui::Context *ctx, Node *node) {
    const kui::Rect cell = kui::layout_take_rect(ctx, true);
    kui::layout_push_rect(ctx, cell);
    kui::push_layout_inset(ctx, Unit(0), Unit(0));
    const Unit columns[] = {Unit(144), Unit(90)};
    kui::layout_set_row(ctx, columns, {}, true);
    // "Export Now": bold, in the accent colour.
    kui::push_font(ctx, kui::Font_Id::Font, ctx->style.font(kui::Font_Id::Font_Bold));
    kui::push_color(ctx, kui::Color_Id::Widget, ctx->style.color(kui::Color_Id::Accent));
    // An export needs both a name and a folder; "Open Folder" below is content with a folder
    // alone.
    const bool can_export = !node->filename.empty() && !node->directory.empty();
    const u32 bits = kui::button(ctx, "Export Now", {}, can_export ? 0 : F::Disabled);
    kui::pop_color(ctx);
    kui::pop_font(ctx);
    // "Open Folder".
    const u64 folder_flags = node->directory.empty() ? F::Disabled : 0;
    kui::push_color(ctx, kui::Color_Id::Widget, {0, 0, 0, 0});
    const u32 folder = kui::button(ctx, "Open Folder", {}, folder_flags);
    kui::pop_color(ctx);
    // The button was drawn with a transparent widget colour, so this shape gives it its body. It
    // relies on last_rect still being that button, so no other widget may come between them.
    kui::draw_rect_rounded(ctx, ctx->last_rect, ctx->style.color(kui::Color_Id::Dimmer),
                           kui::radius_of_flags(ctx, folder_flags), kui::corners_of_flags(folder_flags));
    if (folder & I::Clicked) {
        // The folder is taken from the expanded export path, not from node->directory, so
        // variables in the directory are resolved before it is opened.
        const std::string path = get_export_node_filename(&node->node, 0, 0, export_name_sources());
        // Without a file-system context an empty path goes in, which ends as Unresolved with a log
        // line, because resolving a folder needs the context too.
        kio::Context *fs = kio::global_context();
        (void)open_in_file_browser(fs ? kio::path_dirname(fs, path) : std::string());
    }
    kui::pop_layout(ctx);
    return bits;
}

}  // namespace

void ui_parameters_export_filepath(kui::Context *ctx, nodes::Node_Render *node) { export_filepath(ctx, node); }
void ui_parameters_export_filepath(kui::Context *ctx, nodes::Node_Export_VDB *node) { export_filepath(ctx, node); }
void ui_parameters_export_filepath(kui::Context *ctx, nodes::Node_Export_Particles *node) { export_filepath(ctx, node); }

u32 ui_parameters_export_now(kui::Context *ctx, nodes::Node_Render *node) { return export_now(ctx, node); }
u32 ui_parameters_export_now(kui::Context *ctx, nodes::Node_Export_VDB *node) { return export_now(ctx, node); }
u32 ui_parameters_export_now(kui::Context *ctx, nodes::Node_Export_Particles *node) { return export_now(ctx, node); }

// tag_label_row leaves the layout at the value cell, and the button row takes that cell. A node of
// any other type gets the label, and bits stays 0, so nothing starts.
void ui_parameters_export_now_row(kui::Context *ctx, graph::Node *node, Export_State *state, f64 ui_seconds) {
    tag_label_row(ctx, "Export to file");
    u32 bits = 0;
    if (graph::node_is<nodes::Node_Render>(node))
        bits = ui_parameters_export_now(ctx, graph::node_cast<nodes::Node_Render>(node));
    else if (graph::node_is<nodes::Node_Export_VDB>(node))
        bits = ui_parameters_export_now(ctx, graph::node_cast<nodes::Node_Export_VDB>(node));
    else if (graph::node_is<nodes::Node_Export_Particles>(node))
        bits = ui_parameters_export_now(ctx, graph::node_cast<nodes::Node_Export_Particles>(node));
    if (bits & I::Clicked) {
        // export_init takes a list of nodes; this one-element array limits the run to the clicked
        // node.
        graph::Node *const only[] = {node};
        export_init(state, ui_seconds, only, true);
    }
}

// --- opening a folder ---

bool resolve_native_folder(std::string_view path, std::string *native) {
    // Cleared first, so a false return leaves an empty string. For the same reason path must not
    // be a view into *native.
    native->clear();
    kio::Context *fs = kio::global_context();
    if (path.empty()) path = ".";
    std::string resolved;
    // Without "://" the text is taken as a native path. With it, the mount decides: the system
    // mount's inner path is used as it stands, a folder mount translates it, and other kinds are
    // refused.
    if (path.find("://") == std::string_view::npos) {
        resolved = std::string(path);
    } else {
        // A folder mount ("exe://", "home://") stands for a native folder; memory, archives and
        // the network have none.
        kio::Mount *mount = nullptr;
        std::string inner;
        if (!fs || !kio::find_mount_for_path(fs, path, &mount, &inner)) return false;
        if (mount == fs->sys_mount) {
            resolved = inner;
        } else if (kio::mount_operations(mount) == &kio::mount_path_operations) {
            if (!kio::mount_path_operations.abspath(mount, inner, &resolved)) return false;
        } else {
            return false;
        }
    }
    std::string absolute;
    // Both routes end here, so relative input such as "." also comes out absolute. An empty result
    // counts as a failure, and the context check covers the route that skipped the mount lookup.
    if (!fs || !kio::abspath_on(fs->sys_mount, resolved, &absolute) || absolute.empty()) return false;
    *native = kio::path_clean(kio::path_to_forward_slashes(absolute));
    return true;
}

// Each step runs only if the one before it worked, and the first failure sets the result:
// resolving the path, checking that it is an existing folder, then starting the handler. Failures
// are both logged and returned.
Open_Folder_Error open_in_file_browser(std::string_view path) {
    std::string folder;
    Open_Folder_Error result = Open_Folder_Error::None;
    kio::Native_Status status;
    if (!resolve_native_folder(path, &folder)) result = Open_Folder_Error::Unresolved;
    else if (!kio::native_status(folder, &status) || !status.folder) result = Open_Folder_Error::Not_A_Directory;
    else {
        // The folder is one argument of the handler; no shell sees it.
        const std::string argv[] = {app.file_browser, folder};
        i64 pid = 0;
        if (!spawn_detached_quiet(argv, &pid)) result = Open_Folder_Error::Spawn_Failed;
    }
    // The message table is indexed by the enumerator's number, so its order must follow
    // Open_Folder_Error. The path logged is the caller's, not the resolved folder.
    if (result != Open_Folder_Error::None)
        core::log_warning("Open Folder %q: %v", path, open_folder_error_messages[usize(result)]);
    return result;
}

// --- the colour-gradient row's requests ---

void perform_color_gradient_request(color_gradient::Color_Gradient *gradient, Gradient_Request request, kam::Context *assets) {
    // The row calls this with each drawing, and None is the result when nothing was asked for, so
    // it leaves before any other work.
    if (request == Gradient_Request::None) return;
    kio::Context *fs = kio::global_context();
    if (!fs) return;
    const bool image = request == Gradient_Request::Export_Image;
    // Images and gradient files remember their folders separately; importing and exporting a
    // gradient file share one.
    const Last_Directory_Type kind = image ? Last_Directory_Type::Color_Gradient_Image : Last_Directory_Type::Color_Gradient;
    std::string start = last_directories[usize(kind)];
    if (start.empty()) start = "exe://";
    const std::vector<kio::File_Filter> filters =
        image ? std::vector<kio::File_Filter>{{"PNG", {"png"}}} : kui_color_gradient::gradient_file_filters();
    std::string path;
    bool chosen = false;
    switch (request) {
    case Gradient_Request::Import:
        chosen = kio::open_file_dialog(fs, "Load Color Gradient", start, {}, filters, &path);
        break;
    case Gradient_Request::Export_File:
        chosen = kio::save_file_dialog(fs, "Save Color Gradient", start, {}, filters, &path);
        break;
    case Gradient_Request::Export_Image:
        chosen = kio::save_file_dialog(fs, "Save Color Gradient Image", start, {}, filters, &path);
        break;
    case Gradient_Request::None:
        break;
    }
    // Cancelling leaves the gradient and the remembered folder as they were.
    if (!chosen) return;
    // Stored before the file is read or written, so the location is remembered even if that step
    // then fails.
    set_last_directory(kind, path);
    switch (request) {
    case Gradient_Request::Import:
        (void)kui_color_gradient::load_gradient_file(fs, path, gradient);  // logs its own failure
        break;
    case Gradient_Request::Export_File:
        (void)kui_color_gradient::save_gradient_file(fs, path, *gradient);
        break;
    case Gradient_Request::Export_Image:
        (void)kui_color_gradient::save_gradient_image(assets, path, *gradient);  // logs its own failure
        break;
    case Gradient_Request::None:
        break;
    }
}

// Draws the gradient widget and carries out its request at once. The dialog's answer comes back
// within the call, so no request has to be kept between frames.
void ui_parameters_color_gradient_row(kui::Context *ctx, color_gradient::Color_Gradient *gradient, kam::Context *assets) {
    perform_color_gradient_request(gradient, kui_color_gradient::color_gradient_with_presets(ctx, "color_gradient", gradient),
                                   assets);
}

}  // namespace main
