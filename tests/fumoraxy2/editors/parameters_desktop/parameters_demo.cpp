// The parameter panel as the only panel of a real window: three point-force nodes of the
// product, the first one active, an undo history with a snapshot per frame, and F2 to select
// all three for multi-node editing. It prints what the driving script checks: the first
// node's values, override and bounds when they change, and where its rows' texts and icons are.
#include "../../../kui/desktop_demo.h"

#include "core/format.h"
#include "fumoraxy2/nodes/nodes.h"
#include "fumoraxy2/project/project.h"
#include "fumoraxy2/editors/parameters/parameter_editor.h"

namespace gp = parameter_editor;
using kui_test::say;

namespace {

// The registry's lambda captures nothing and reads this pointer whenever it is called. It has to
// be set again each time undo replaces project->graph, or the callback would go on returning the
// earlier graph.
graph::Context *root = nullptr;

// Positions in the parameter list of Node_Force_Point; they must follow any change to that order.
constexpr core::i64 CHAOS_SCALE = 0, CHAOS_INTENSITY = 2;

std::string state_line(graph::Node *n) {
    // Initialised because the lookup's error is dropped: the line is printed whether or not the
    // bounds were found.
    graph::Bounds b{};
    (void)graph::get_parameter_bounds(n, CHAOS_SCALE, &b);
    return core::format("scale %s intensity %s override %d bounds %v %v", gp::parameter_value_as_string(n, CHAOS_SCALE),
                        gp::parameter_value_as_string(n, CHAOS_INTENSITY),
                        int(graph::get_parameter_override(n, CHAOS_SCALE)), b[0], b[1]);
}

// Where the script clicks: the first drawn text or icon of each name, as "what name x y w h".
std::string places(kui::Context *ctx) {
    std::string out;
    std::vector<std::string> seen;
    for (const kui::Lookup_Item &item : ctx->lookup.items) {
        const bool text = item.type == kui::Lookup_Item_Type::Text;
        if (!text && item.type != kui::Lookup_Item_Type::Icon) continue;
        // The kind is part of the key, so a text and an icon with the same name are both reported.
        // Later items with a key already seen are dropped.
        const std::string key = (text ? "text " : "icon ") + item.str;
        if (std::find(seen.begin(), seen.end(), key) != seen.end()) continue;
        seen.push_back(key);
        // The bar marks the end of the name, which may itself contain spaces, ahead of the four
        // numbers.
        out += core::format("%s|%v %v %v %v\n", key, item.rect.x, item.rect.y, item.rect.w, item.rect.h);
    }
    return out;
}

}  // namespace

int run_parameters_demo() {
    kui_test::Desktop_Demo demo;
    if (!demo.init("parameter panel demo", 1280, 800)) return 1;
    kui::Context *ctx = demo.ctx;
    ctx->lookup.active = true;
    kui::init_icons(ctx);
    demo.bake_textures();
    // SDL delivers typed characters as text events only while text input is started.
    SDL_StartTextInput();

    graph::Registry registry;
    graph::registry_init(&registry);
    if (nodes::register_node_types(&registry) != nodes::Error::None) return 1;
    registry.get_root_graph_context = [] { return root; };
    graph::Context *g = graph::new_context(&registry);
    // Until this assignment the registry's callback returns null, so it comes before the nodes are
    // created and added.
    root = g;
    std::vector<core::u64> ids;
    for (int i = 0; i < 3; i++) {
        graph::Node *n = graph::new_node(&registry, graph::type_id<nodes::Node_Force_Point>());
        n->pos = {200.0 * i, 0};
        graph::add_node(g, n);
        // Ids are kept instead of node pointers because undo can put another graph in the project;
        // the first node is looked up again by id in each frame.
        ids.push_back(n->id);
    }
    g->active_node_id = ids[0];
    // The commit that follows, made before any frame runs, records the untouched graph as a state
    // to which undo can return.
    main::Project *project = main::new_project_with_graph(g, false, 1024);
    (void)undo::commit(&project->undo, project->graph);

    kui_dialog_box::Dialog_Box dialog;
    gp::Parameter_Focus_Request focus;
    std::vector<gp::Resolution_Preset> presets = {{"HD", 1920, 1080}};
    kui::Color_Presets colors;
    std::vector<core::u64> selected;
    std::string last_state, last_places;
    int frame = 0;
    say("ready");
    bool quit = false;
    while (!quit) {
        if (demo.take_events()) quit = true;
        (void)demo.begin_frame();
        // While a widget is active, Ctrl+Z is left to it and the graph is not stepped back. The
        // modifiers must equal Ctrl exactly, so Ctrl+Shift+Z does not count as undo.
        const bool typing = ctx->active_id != 0;
        const bool undo = !typing && ctx->io.key_pressed.has(kui::Key::Z) &&
                          ctx->io.modifiers == kui::modifier_set({kui::Modifier_Key::Ctrl});
        // Done before the panel is built, so that host.graph below already points at the restored
        // graph in this frame.
        if (undo && main::undo_redo(project, -1)) root = project->graph;
        if (ctx->io.key_pressed.has(kui::Key::F2)) selected = selected.empty() ? ids : std::vector<core::u64>{};
        if (kui::begin_window(ctx, "Parameters", {0, 0, demo.size[0], demo.size[1]}, kui::Widget_Flags::No_Title)) {
            // Filled anew in each frame because the graph pointer may have changed. The focus
            // request, dialog, selection and colours live outside the loop and so keep their state
            // between frames.
            gp::Parameters_Host host;
            host.graph = project->graph;
            host.time = project->time;
            host.focus_request = &focus;
            host.dialogs = &dialog;
            host.selected_node_ids = &selected;
            host.resolution_presets = &presets;
            host.color_picker = &colors;
            (void)gp::parameters_multiedit(ctx, &host);
            kui::end_window(ctx);
        }
        kui_dialog_box::dialog_box(ctx, &dialog);
        // Nothing is gathered in frames 1 to 5; the sixth is the first with ++frame > 5. The items
        // are read before end_frame, so they belong to the panel just built.
        const std::string p = ++frame > 5 ? places(ctx) : std::string();
        demo.end_frame();
        // A frame that asked for undo takes no snapshot, so the restored graph is not recorded as
        // a fresh edit.
        if (!undo) (void)undo::commit(&project->undo, project->graph);
        if (graph::Node *first = graph::find_node_by_id(project->graph, ids[0])) {
            const std::string s = state_line(first);
            if (s != last_state) say(last_state = s);
        }
        if (!p.empty() && p != last_places) {
            last_places = p;
            say("places");
            std::string_view rest = p;
            while (!rest.empty()) {
                // places() ends each entry with a newline, so the search succeeds while text is
                // left. Without the last newline nl + 1 would wrap to 0 and the loop would never
                // end.
                const auto nl = rest.find('\n');
                say("at " + std::string(rest.substr(0, nl)));
                rest.remove_prefix(nl + 1);
            }
        }
        SDL_Delay(5);
    }
    // The project goes before the registry with which its graph was created.
    main::delete_project(project);
    graph::registry_fini(&registry);
    kui_dialog_box::fini(&dialog);
    demo.fini();
    say("bye");
    return 0;
}
