// The graph editor as the only panel of a real window: a dozen product nodes with links, a
// coloured group and a note, the system clipboard, the editor's key strokes and an undo history
// with a snapshot per frame. It prints what the driving script checks: the graph's counts when
// they change, the editor's tooltip text, the screen points of a few pins and node headers, the
// rect of the open menu and the nodes' positions when they change.
#include "../../../kui/desktop_demo.h"

#include "core/format.h"
#include "fumoraxy2/main_palette/node_palette.h"
#include "fumoraxy2/nodes/nodes.h"
#include "fumoraxy2/project/project.h"
#include "fumoraxy2/editors/graph/graph_editor.h"

namespace gg = graph_editor;
using kui_test::say;

namespace {

// The registry's get_root_graph_context returns this, so it has to follow project->graph: it is
// set once the graph is made and again whenever an undo succeeds.
graph::Context *root = nullptr;

graph::Node *add(graph::Context *g, graph::Type_Id type, double x, double y) {
    graph::Node *n = graph::new_node(g->registry, type);
    n->pos = {x, y};
    graph::add_node(g, n);
    return n;
}

// Returns null if no label matches exactly. The calls below pass the result straight on, so their
// labels must equal those of the node types.
graph::Output_Pin *out(graph::Node *n, std::string_view label) {
    for (graph::Output_Pin *p : n->outputs)
        if (p->info->label == label) return p;
    return nullptr;
}
graph::Input_Pin *in(graph::Node *n, std::string_view label) {
    for (graph::Input_Pin *p : n->inputs)
        if (p->info->label == label) return p;
    return nullptr;
}

// Links are summed over the output pins only, so that each one counts once and not at both its
// ends. The graph as built has 12 nodes and 4 links.
std::string counts(graph::Context *g, const std::vector<core::u64> &selected) {
    core::usize links = 0;
    for (graph::Node *n : g->nodes)
        for (graph::Output_Pin *o : n->outputs) links += o->links.size();
    return core::format("nodes %v links %v selected %v groups %v notes %v", g->nodes.size(), links, selected.size(),
                        g->groups.size(), g->notes.size());
}

}  // namespace

// The program's main is in graph_demo_main.cpp: a function named main cannot sit beside the
// application's namespace of that name.
int run_graph_demo() {
    kui_test::Desktop_Demo demo;
    if (!demo.init("graph editor demo", 1280, 800)) return 1;
    kui::Context *ctx = demo.ctx;
    kui::init_icons(ctx);
    demo.bake_textures();
    SDL_StartTextInput();
    // Keys are bound to command names. The tree command is taken by the loop below; Ctrl+Z is
    // missing here because the loop reads that key itself.
    for (auto [keys, command] : {std::pair{"ctrl+c", "copy"}, {"ctrl+v", "paste"}, {"ctrl+x", "cut"},
                                 {"ctrl+d", "duplicate"}, {"delete", "delete"}, {"ctrl+a", "select-all"},
                                 {"alt+a", "auto-arrange"}, {"ctrl+l", "autolink"}, {"shift+t", "toggle-node-graph-tree"}})
        (void)kui::add_shortcut(ctx, keys, command);

    // Declared ahead of the graph and finished after the project is deleted, since the graph is
    // made from it. The node types must be registered before the first node is created by type.
    graph::Registry registry;
    graph::registry_init(&registry);
    if (nodes::register_node_types(&registry) != nodes::Error::None) return 1;
    registry.get_root_graph_context = [] { return root; };
    graph::Context *g = graph::new_context(&registry);
    root = g;
    using namespace nodes;
    using graph::type_id;
    graph::Node *sim = add(g, type_id<Node_Simulation>(), 700, 120);
    graph::Node *emitter = add(g, type_id<Node_Emitter>(), 420, 60);
    graph::Node *shape = add(g, type_id<Node_Shape_Primitive>(), 140, 40);
    graph::Node *noise = add(g, type_id<Node_Force_Noise>(), 420, 260);
    add(g, type_id<Node_Force_Point>(), 140, 300);
    graph::Node *render = add(g, type_id<Node_Render>(), 980, 140);
    graph::Node *camera = add(g, type_id<Node_Camera>(), 700, 380);
    graph::Node *look = add(g, type_id<Node_Camera_Utility_Look_At>(), 420, 440);
    graph::Node *light = add(g, type_id<Node_Light_Point>(), 140, 520);
    add(g, type_id<Node_Light_Directional>(), 420, 560);
    add(g, type_id<Node_Scene>(), 980, 420);
    add(g, type_id<Node_Volume>(), 980, 600);
    // These four links make one chain into the render node. The look-at, camera and light nodes
    // stay unlinked, and their pins are among the points printed for the script to drag between.
    graph::link_pin(out(shape, "Shape"), in(emitter, "Shapes"));
    graph::link_pin(out(emitter, "Emitter"), in(sim, "Emitters"));
    graph::link_pin(out(noise, "Force"), in(sim, "Forces"));
    graph::link_pin(out(sim, "Simulation"), in(render, "Simulation"));
    (void)camera, (void)look, (void)light;
    graph::Group *group = graph::new_group("Sources");
    // The rect spans x 110 to 670 and y 0 to 390, so the origins of the shape, emitter, noise
    // force and point force nodes lie inside it.
    group->pos = {110, 0}, group->size = {560, 390}, group->color_idx = 3;
    graph::add_existing_group(g, group);
    graph::Note *note = graph::create_and_add_note(g);
    note->text = "$b{Smoke plume}\nEmitter and noise feed the simulation.";
    note->pos = {700, 560}, note->size = {240, 90};
    // From here on the loop goes through project->graph and not g, because an undo can put another
    // graph there. The commit that follows records the graph as built, before any edit.
    main::Project *project = main::new_project_with_graph(g, false, 1024);
    (void)undo::commit(&project->undo, project->graph);

    // The host is rebuilt each frame and only points at these values, so they live outside the
    // loop to keep the editor's changes from frame to frame.
    gg::Grid_Type grid = gg::Grid_Type::Dot;
    gg::Minimap_Preferences minimap{.show = true, .scale = 1.0, .location = kui::Anchor::Bottom_Right};
    gg::Node_Type_Styles styles{.categories = main::node_categories};
    std::vector<core::u64> selected;
    bool show_tree = false;
    double tree_split = 0.25;
    // The text last seen of each kind. A line is printed only when it differs, which keeps the
    // output free of repeats from frame to frame.
    std::string last_counts, last_tooltip, last_popup, last_positions;
    // The points are printed once, on the eleventh frame that has an editor state, as the counter
    // rises only while there is one.
    bool pins_said = false;
    int frame = 0;
    say("ready");
    bool quit = false;
    while (!quit) {
        if (demo.take_events()) quit = true;
        (void)demo.begin_frame();
        // The modifiers must equal Ctrl alone, so Ctrl+Shift+Z does not undo.
        const bool undo = ctx->io.key_pressed.has(kui::Key::Z) &&
                          ctx->io.modifiers == kui::modifier_set({kui::Modifier_Key::Ctrl});
        // Done before the editor draws, so this frame already shows the restored graph.
        if (undo && main::undo_redo(project, -1)) root = project->graph;
        // Stays null when the window is not drawn; the uses further down test for that.
        gg::Graph_Editor_State *state = nullptr;
        if (kui::begin_window(ctx, "Graph", {0, 0, demo.size[0], demo.size[1]}, kui::Widget_Flags::No_Title)) {
            gg::Graph_Editor_Host host;
            host.grid_type = &grid;
            host.minimap = &minimap;
            host.node_styles = &styles;
            host.selected_node_ids = &selected;
            host.show_tree = &show_tree;
            host.tree_split = &tree_split;
            gg::graph(ctx, project->graph, &host, "", false);
            state = gg::find_editor_state(ctx, project->graph);
            kui::end_window(ctx);
        }
        // Taken after the editor was drawn, so the tree appears or goes with the next frame.
        if (kui::take_command(ctx, "toggle-node-graph-tree")) {
            show_tree = !show_tree;
            say(show_tree ? "tree shown" : "tree hidden");
        }
        demo.end_frame();
        // Committed after the frame has ended, so the snapshot holds its edits. A frame with
        // Ctrl+Z commits nothing, which keeps the step back from being recorded as an edit.
        if (!undo) (void)undo::commit(&project->undo, project->graph);
        // After the first frames the view is centred and the canvas has its final size.
        if (state && !pins_said && ++frame > 10) {
            // Screen points of pins the script drags between (the middle of their cells).
            auto point = [&](const char *name, graph::Any_Pin_Ptr p) {
                const kui::Rect r = gg::cached_rect(state, p.pin);
                // Half the row height in from the outer end: the right end for an output, the left
                // for an input. With x 100, w 80 and h 20 that is 170 or 110.
                const int x = p.output() ? r.x + r.w - r.h / 2 : r.x + r.h / 2;
                say(core::format("pin %v %v %v", name, x, r.y + r.h / 2));
            };
            point("look_out", out(look, "Camera Control"));
            point("camera_control", in(camera, "Control"));
            point("light_out", out(light, "Light"));
            point("sim_forces", in(sim, "Forces"));
            const kui::Rect er = gg::cached_rect(state, emitter);
            say(core::format("node emitter %v %v", er.x + er.w / 2, er.y + 6));
            say(core::format("item_height %v", ctx->style.size(kui::Size_Id::Menu_Item_Height)));
            pins_said = true;
        }
        // The topmost menu drawn this frame.
        kui::Window *menu = nullptr;
        // Only a popup that is open and was updated in this very frame counts; among several the
        // highest z_index wins.
        for (auto &[id, w] : ctx->window_state)
            if (w->popup && w->open && w->last_update_frame == ctx->current_frame && (!menu || w->z_index > menu->z_index))
                menu = w;
        const std::string p = menu ? core::format("popup %v %v %v %v", menu->rect.x, menu->rect.y, menu->rect.w, menu->rect.h)
                                   : std::string("popup none");
        // last_popup starts empty, so the first frame prints "popup none" if no menu is open.
        if (p != last_popup) say(last_popup = p);
        std::string positions = "positions";
        // The cast cuts off the fraction, so a move from 700.2 to 700.9 prints nothing.
        for (graph::Node *n : project->graph->nodes) positions += core::format(" %v,%v", core::i64(n->pos[0]), core::i64(n->pos[1]));
        if (positions != last_positions) say(last_positions = positions);
        const std::string c = counts(project->graph, selected);
        if (c != last_counts) say(last_counts = c);
        if (state && state->shown_tooltip.text != last_tooltip) {
            // An empty text is remembered but not printed, so the same tooltip is printed again
            // when it returns after being hidden.
            last_tooltip = state->shown_tooltip.text;
            if (!last_tooltip.empty()) say("tooltip " + last_tooltip);
        }
        SDL_Delay(5);
    }
    // The project goes first, while the registry its graph was made from still exists.
    main::delete_project(project);
    graph::registry_fini(&registry);
    demo.fini();
    say("bye");
    return 0;
}
