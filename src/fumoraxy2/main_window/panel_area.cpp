// The panel area: one panel in full screen or the panel tree, and moving a panel by dragging
// its header onto an edge of another.
#include "fumoraxy2/main_window/main_window.h"

#include <algorithm>
#include <array>

namespace main {

namespace pt = kui_panel_tree;

namespace {

// Draws one full-screen panel or lays out the tree with its four panels, then runs a panel drag on
// top. A panel's header starts the drag by storing its leaf in tree->dragged; from then on
// drag_step paints the preview each frame and, on release, calls drop_panel to rewrite the nodes.
// Preview and drop both ask choose_drop_edge, so the tinted half is the one the panel is dropped
// on. Handle 0 means no node throughout.
kui::Rect leaf_rect(const pt::Tree &tree, pt::Handle h) {
    auto it = tree.rects.find(h);
    return it == tree.rects.end() ? kui::Rect{} : it->second;
}

kui::Color with_alpha_scaled(kui::Color c, f64 k) {
    c.a = u8(f64(c.a) * k);
    return c;
}

kui::Rect half_on(kui::Rect r, Drop_Edge edge) {
    switch (edge) {
    case Drop_Edge::Top: return {r.x, r.y, r.w, r.h / 2};
    case Drop_Edge::Bottom: return {r.x, r.y + r.h / 2, r.w, r.h / 2};
    case Drop_Edge::Left: return {r.x, r.y, r.w / 2, r.h};
    case Drop_Edge::Right: return {r.x + r.w / 2, r.y, r.w / 2, r.h};
    }
    return r;
}

// Bottom and Right step back by d, so the bar lies inside the rectangle: with y 100, h 200 and d 4
// the bottom bar starts at 296.
kui::Rect bar_on(kui::Rect r, Drop_Edge edge, i32 d) {
    switch (edge) {
    case Drop_Edge::Top: return {r.x, r.y, r.w, d};
    case Drop_Edge::Bottom: return {r.x, r.y + r.h - d, r.w, d};
    case Drop_Edge::Left: return {r.x, r.y, d, r.h};
    case Drop_Edge::Right: return {r.x + r.w - d, r.y, d, r.h};
    }
    return r;
}

// The drag feedback while the left button alone is held; the drop when it is let go.
void drag_step(kui::Context *ui, pt::Tree *tree) {
    const pt::Handle d = tree->dragged, t = tree->hovered;
    const kui::Io &io = ui->io;
    kui::Button_Set left_only;
    left_only.add(kui::Mouse_Button::Left);
    // The comparison is exact: pressing a second button ends the drag in a drop just as letting go
    // does.
    if (io.mouse_down == left_only) {
        kui::draw_rect(ui, leaf_rect(*tree, d), with_alpha_scaled(ui->style.color(kui::Color_Id::Background4), 0.6));
        // Over no panel, or over the dragged one itself, there is no edge to offer and only the
        // dragged panel is shaded.
        if (t != 0 && t != d) {
            const kui::Rect r = leaf_rect(*tree, t);
            const Drop_Edge edge = choose_drop_edge(r, io.mouse_pos[0], io.mouse_pos[1]);
            const kui::Color accent = ui->style.color(kui::Color_Id::Accent);
            kui::draw_rect(ui, half_on(r, edge), with_alpha_scaled(accent, 0.2));
            kui::draw_rect(ui, bar_on(r, edge, ui->style.size(kui::Size_Id::Divider)), accent);
        }
        return;
    }
    if (t != 0 && t != d)
        (void)drop_panel(tree, d, t, choose_drop_edge(leaf_rect(*tree, t), io.mouse_pos[0], io.mouse_pos[1]));
    // The drag ends whether or not the drop changed the tree.
    tree->dragged = 0;
}

}  // namespace

// Picks the edge whose line is nearest to the mouse. In a target at 0,0 of 200 by 100, the point
// 190,50 has distances 50, 50, 190 and 10, so Right wins. The sort is stable, so ties go in the
// listed order: the centre of that target gives Top.
Drop_Edge choose_drop_edge(kui::Rect target, i32 mx, i32 my) {
    std::array<std::pair<Drop_Edge, i32>, 4> pairs = {{
        {Drop_Edge::Top, std::abs(target.y - my)},
        {Drop_Edge::Bottom, std::abs(target.y + target.h - my)},
        {Drop_Edge::Left, std::abs(target.x - mx)},
        {Drop_Edge::Right, std::abs(target.x + target.w - mx)},
    }};
    std::stable_sort(pairs.begin(), pairs.end(), [](const auto &a, const auto &b) { return a.second < b.second; });
    return pairs[0].first;
}

// Returns the split that has child as a direct child, or 0 if there is none. It recurses into
// first children and loops along second ones. A tree whose root is a single leaf gives 0, which is
// how drop_panel refuses to move the only panel.
pt::Handle panel_tree_find_parent(const pt::Tree &tree, pt::Handle start, pt::Handle child) {
    // Bounded by the node count, so a damaged tree cannot loop.
    pt::Handle h = start;
    for (usize steps = 0; steps < pt::NODE_COUNT && h < pt::NODE_COUNT; steps++) {
        const pt::Node &n = tree.nodes[h];
        if (!pt::is_split(n)) return 0;
        if (pt::first_child(n) == child || pt::second_child(n) == child) return h;
        if (pt::Handle found = panel_tree_find_parent(tree, pt::first_child(n), child)) return found;
        h = pt::second_child(n);
    }
    return 0;
}

// Returns true only if the tree was changed. Say split 1 holds leaves 2 and 3, and 2 is dropped on
// the bottom of 3 with new slots 4 and 5: 4 takes the dragged leaf, 5 the target, 3 becomes a
// vertical split of 5 and 4, then 1 takes over that split and 2 and 3 are freed. Two slots are
// taken and two given back, so the node count stays level.
bool drop_panel(pt::Tree *tree, pt::Handle dragged, pt::Handle target, Drop_Edge edge) {
    if (dragged == 0 || target == 0 || dragged == target || dragged >= pt::NODE_COUNT || target >= pt::NODE_COUNT)
        return false;
    const pt::Node d = tree->nodes[dragged];
    // A drag that outlived a layout switch, or a tree of one panel, ends without an edit; so
    // does a tree without two free slots.
    if (d.tag != pt::Node_Kind::Leaf || tree->nodes[target].tag != pt::Node_Kind::Leaf) return false;
    const pt::Handle p = panel_tree_find_parent(*tree, tree->root, dragged);
    if (p == 0) return false;
    const pt::Handle a = pt::allocate_node(tree);
    if (a == 0) return false;
    // Filled before the second allocation, so this slot no longer reads as empty while b is
    // sought.
    tree->nodes[a] = d;
    const pt::Handle b = pt::allocate_node(tree);
    if (b == 0) {
        // Gives the first slot back, leaving the tree as it was.
        tree->nodes[a] = {};
        return false;
    }
    tree->nodes[b] = tree->nodes[target];
    switch (edge) {
    case Drop_Edge::Top: tree->nodes[target] = pt::make_split(pt::Node_Kind::Vertical_Split, a, b, 0.5); break;
    case Drop_Edge::Bottom: tree->nodes[target] = pt::make_split(pt::Node_Kind::Vertical_Split, b, a, 0.5); break;
    case Drop_Edge::Left: tree->nodes[target] = pt::make_split(pt::Node_Kind::Horizontal_Split, a, b, 0.5); break;
    case Drop_Edge::Right: tree->nodes[target] = pt::make_split(pt::Node_Kind::Horizontal_Split, b, a, 0.5); break;
    }
    // The dragged leaf's parent takes the sibling's place; both old child slots are freed.
    const pt::Node parent = tree->nodes[p];
    const pt::Handle first = pt::first_child(parent), second = pt::second_child(parent);
    const pt::Handle sibling = first == dragged ? second : first;
    // Has to follow the rewrite of the target: if the target is the sibling, this moves the new
    // split up. The parent keeps its handle, so the root and any split above stay valid, but
    // leaves may change theirs and must be looked up again by name.
    tree->nodes[p] = tree->nodes[sibling];
    tree->nodes[first] = {};
    tree->nodes[second] = {};
    return true;
}

void ui_panel_area(kui::Context *ui) {
    // In full screen the sections get no tree, so they skip the leaf lookup and cannot start a
    // drag.
    switch (fullscreen_panel) {
    case 1: ui_graph_section(ui, nullptr); return;
    case 2: ui_parameters_section(ui, nullptr); return;
    case 3: ui_viewport_section(ui, nullptr); return;
    case 4: ui_timeline_section(ui, nullptr); return;
    default: break;
    }
    // Comes before the sections, since they look up their leaves in the tree.
    pt::process_tree(ui, &panel_tree, hidden_panels);
    ui_viewport_section(ui, &panel_tree);
    ui_timeline_section(ui, &panel_tree);
    ui_graph_section(ui, &panel_tree);
    ui_parameters_section(ui, &panel_tree);
    // Runs last, so the feedback lies over the panels and a drop does not alter the tree while
    // sections still read it.
    if (panel_tree.dragged != 0) drag_step(ui, &panel_tree);
}

}  // namespace main
