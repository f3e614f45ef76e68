// Rows of the Camera node: activate or copy the current camera, the backplate image and the
// display resolution taken from it.
#include "fumoraxy2/param_tags/param_tags.h"

#include "fumoraxy2/preferences/app_state.h"
#include "fumoraxy2/project_commands/project_commands.h"
#include "fumoraxy2/simulator/simulator.h"
#include "kam/kam.h"

#include <filesystem>

namespace main {

using kui::Unit;

void load_camera_node_backplate(nodes::Node_Camera *camera, std::string_view path) {
    camera->backplate_filename = std::string(path);
    app.last_directories[(size_t)Last_Directory_Type::Backplate] = std::filesystem::path(path).parent_path().string();
    camera->backplate_first_frame = 0;
    camera->use_back_plate = true;
    // The simulator loads the image again on its next frame.
    if (app.simulator) {
        app.simulator->sim_ctx.backplate.last_filepath.clear();
        app.simulator->sim_ctx.backplate.refused_filepath.clear();
        fumoraxy_simulator::forget_backplate_problem(&app.simulator->sim_ctx.backplate);
    }
}

std::optional<std::array<f64, 2>> read_image_size(kam::Context *assets, std::string_view path) {
    if (!assets || path.empty()) return std::nullopt;
    kam::Resource *resource = kam::read_request(assets, kam::Read{std::string(path)}, kam::Model_Kind::IMAGE, 3, "");
    std::optional<std::array<f64, 2>> size;
    if (kam::resource_wait_status(resource) == kam::Status::COMPLETED)
        if (auto *image = kam::resource_image(resource); image && !image->layers.empty())
            size = std::array<f64, 2>{f64(image->layers[0]->width), f64(image->layers[0]->height)};
    kam::dispose(resource);
    return size;
}

namespace {

void activate_and_copy_row(kui::Context *ctx, graph::Node *node) {
    Project *project = current_project;
    auto *camera = graph::node_cast<nodes::Node_Camera>(node);
    const Unit first[] = {Unit(216)};
    kui::layout_set_row(ctx, first, {}, true);
    tag_label_row(ctx, "Activate / Copy", false);
    const Unit col[] = {Unit(272)};
    kui::layout_set_row(ctx, col, {}, false);
    graph::Node *current = project ? get_current_camera(project) : nullptr;
    const bool is_current = current == node;
    const u64 flags = kui::Widget_Flags::Align_Center | kui::Widget_Flags::Hand_Cursor | kui::Widget_Flags::Square |
                      (is_current ? kui::Widget_Flags::Disabled : 0);
    kui::layout_split_columns(ctx, 2);
    if ((kui::button(ctx, "Activate", {}, flags) & kui::Interaction::Clicked) && project && !is_current) {
        project->camera_transition = {};
        project->current_camera_node_id = node->id;
    }
    kui::tooltip(ctx, "Set this camera as the current camera");
    if ((kui::button(ctx, "Copy From Active", {}, flags) & kui::Interaction::Clicked) && current && !is_current &&
        graph::node_is<nodes::Node_Camera>(current))
        nodes::copy_camera(camera, graph::node_cast<nodes::Node_Camera>(current));
    kui::tooltip(ctx, "Copy the settings from the current camera into this one");
    kui::pop_clip_rect(ctx);
}


void resolution_from_backplate_row(kui::Context *ctx, nodes::Node_Camera *camera) {
    tag_empty_label_row(ctx);
    const Unit col[] = {Unit(272)};
    kui::layout_set_row(ctx, col, {}, false);
    if (!(kui::button(ctx, "Set Display Resolution From Backplate", {}, kui::Widget_Flags::Align_Center | kui::Widget_Flags::Hand_Cursor) &
          kui::Interaction::Clicked))
        return;
    // A file that cannot be read leaves the resolution as it is.
    if (const std::optional<std::array<f64, 2>> size = read_image_size(ctx->renderer.kam_ctx, camera->backplate_filename)) {
        camera->display_resolution[0] = graph::Integer((*size)[0]);
        camera->display_resolution[1] = graph::Integer((*size)[1]);
    }
}

void backplate_file_row(kui::Context *ctx, nodes::Node_Camera *camera) {
    tag_label_row(ctx, "Import Backplate", false);
    const Unit col[] = {Unit(448)};
    kui::layout_set_row(ctx, col, {}, false);
    const kio::File_Filter filters[] = {{"Image Files", {"jpg", "jpeg", "png", "tga", "exr"}}};
    const std::string &last = app.last_directories[(size_t)Last_Directory_Type::Backplate];
    // The box edits the node's own path (a copy would be lost when another box takes the
    // keyboard); the image is loaded once, when the box commits a new path.
    if (kui::path_textbox(ctx, &camera->backplate_filename, "Open backplate image", filters,
                          last.empty() ? std::string_view("exe://") : last) &
        kui::Interaction::Changed) {
        const std::string path = camera->backplate_filename;
        load_camera_node_backplate(camera, path);
    }
    // A plate that shows nothing says why here, as the log does.
    // The viewport's camera has the simulator's words (also a file that holds no image); any
    // other camera, the selected one while the viewport is on "Default", has those of its file.
    std::string problem(app.simulator ? fumoraxy_simulator::backplate_problem(*app.simulator, camera->backplate_filename)
                                      : std::string_view{});
    if (problem.empty() && camera->use_back_plate && app.simulator)
        problem = fumoraxy_simulator::backplate_file_problem(app.simulator->kio_ctx, camera->backplate_filename);
    if (!problem.empty()) {
        tag_label_row(ctx, "Status", false);
        kui::label_wrapped(ctx, problem, kui::Font_Id::Font);
    }
}

}  // namespace

bool camera_tag(kui::Context *ctx, graph::Node *node, std::string_view tag) {
    auto *camera = graph::node_cast<nodes::Node_Camera>(node);
    if (tag == "#camera_activate_and_copy") activate_and_copy_row(ctx, node);
    else if (tag == "#set_resolution_from_backplate") resolution_from_backplate_row(ctx, camera);
    else if (tag == "#import_file") backplate_file_row(ctx, camera);
    else return false;
    return true;
}

}  // namespace main
