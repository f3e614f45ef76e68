// The editor in a scripted scene: the "null" renderer, the real fonts, a clipboard in memory,
// and helpers that find and press what the editor drew.
#pragma once

#include "editor_fixture.h"

#include "../../../kui/widget_scene.h"

#include <functional>

namespace graph_editor_test {

namespace gg = graph_editor;

class Editor_Test : public Editor_Fixture {
protected:
    kui_test::Widget_Scene scene;
    gg::Graph_Editor_Host host;
    gg::Grid_Type grid = gg::Grid_Type::Dot;
    std::vector<core::u64> selected_ids;
    gg::Graph_Editor_State *state = nullptr;
    gg::Editor_Action last_action = gg::Editor_Action::None;
    core::u64 last_action_node = 0;

    std::string clipboard;
    std::unordered_map<graph::Type_Id, graph::Node *> current_nodes;
    std::vector<graph::Node *> last_action_nodes;
    graph::Context **shown = &ctx;       // the context the editor shows
    std::function<void()> after_frame;  // the shell's work after the editor
    gg::Node_Type_Styles styles{.categories = main::node_categories};
    std::vector<kui_status_bar::Item> status;  // this frame's hints
    std::vector<graph::Node *> context_stack;
    std::string parameters_window;
    bool show_tree = false;
    std::string search;  // the graph panel's search text, while `searching`
    bool searching = false;
    bool fit_view = false;  // the host's fit request, as a new project's graph panel makes it

    void SetUp() override {
        Editor_Fixture::SetUp();
        scene.t.ctx->io.udata = &clipboard;
        scene.t.ctx->io.set_clipboard = [](void *u, std::string_view s) { *static_cast<std::string *>(u) = s; };
        scene.t.ctx->io.get_clipboard = [](void *u) { return *static_cast<std::string *>(u); };
        scene.body = [this] {
            gg::Graph_Editor_Host h;
            h.grid_type = &grid;
            h.node_styles = &styles;
            h.current_nodes = &current_nodes;
            h.selected_node_ids = &selected_ids;
            h.context_stack = context_stack;
            h.parameters_window_name = &parameters_window;
            h.show_tree = &show_tree;
            status.clear();
            h.status_bar = &status;
            h.fit_view = &fit_view;
            gg::graph(scene.t.ctx, *shown, &h, search, searching);
            state = gg::find_editor_state(scene.t.ctx, *shown);
            if (after_frame) after_frame();
            host = h;
            if (h.action != gg::Editor_Action::None) {
                last_action = h.action, last_action_node = h.action_node_id;
                last_action_nodes.assign(h.action_nodes.begin(), h.action_nodes.end());
            }
        };
    }
    void frames(int n) { scene.frames(n); }
    kui::Rect rect(const void *item) const { return gg::cached_rect(state, item); }
    // The middle of a pin's square cell.
    std::array<int, 2> pin_point(graph::Any_Pin_Ptr pin) const {
        const kui::Rect r = rect(pin.pin);
        const int x = pin.output() ? r.x + r.w - r.h / 2 : r.x + r.h / 2;
        return {x, r.y + r.h / 2};
    }
    std::array<int, 2> header_point(graph::Node *n) const {
        const kui::Rect r = rect(n);
        return {r.x + r.w / 2, r.y + 4};
    }
    void drag(std::array<int, 2> from, std::array<int, 2> to, kui::Modifier_Set mods = {}) {
        scene.drag(from[0], from[1], to[0], to[1], mods);
    }
    // Press at `from`, move in steps to `to` holding the button (a frame each), then stop.
    void press_and_move(std::array<int, 2> from, std::array<int, 2> to,
                        kui::Mouse_Button button = kui::Mouse_Button::Left) {
        scene.t.move(from[0], from[1]);
        frames(2);
        scene.t.button(button, true);
        frames(1);
        for (int k = 1; k <= 4; k++) {
            scene.t.move(from[0] + (to[0] - from[0]) * k / 4, from[1] + (to[1] - from[1]) * k / 4);
            frames(1);
        }
    }
    // The editor's tooltip of the last frame is this text, and the toolkit's tooltip is open.
    // The rect of a text drawn in the last frame (in any window but tooltips).
    kui::Rect text_rect(std::string_view text) const {
        for (const kui::Lookup_Item &item : scene.t.ctx->lookup.items)
            if (item.type == kui::Lookup_Item_Type::Text && item.str == text) return item.rect;
        ADD_FAILURE() << "no text " << text;
        return {};
    }
    void click_text(std::string_view text) {
        const kui::Rect r = text_rect(text);
        scene.click_at(r.x + r.w / 2, r.y + r.h / 2);
    }
    void right_click(std::array<int, 2> at) {
        scene.t.move(at[0], at[1]);
        frames(2);
        scene.t.button(kui::Mouse_Button::Right, true);
        frames(1);
        scene.t.button(kui::Mouse_Button::Right, false);
        frames(3);  // the menu takes its size
    }
    void type(std::string_view text) {
        kui::input_text(scene.t.ctx->io, text);
        frames(1);
    }
    void key(kui::Key k) {
        scene.t.key(k);
        frames(1);
        scene.t.release_keys();
        frames(1);
    }
    // A text drawn in the last frame (menu rows included).
    bool text_shown(std::string_view text) const {
        for (const kui::Lookup_Item &item : scene.t.ctx->lookup.items)
            if (item.type == kui::Lookup_Item_Type::Text && item.str == text) return true;
        return false;
    }
    // Submenus open while their row is hovered; their rows are found by position.
    void open_submenu(std::string_view row) {
        const kui::Rect r = text_rect(row);
        scene.t.move(r.x + r.w / 2, r.y + r.h / 2);
        frames(3);
    }
    kui::Window *top_popup() const {
        kui::Window *top = nullptr;
        for (auto &[id, w] : scene.t.ctx->window_state)
            if (w->popup && w->open && w->last_update_frame == scene.t.ctx->current_frame && (!top || w->z_index > top->z_index))
                top = w;
        return top;
    }
    // Moves along the open submenu's parent row into it, then clicks its row `i`.
    void click_submenu_row(int i) {
        kui::Window *sub = top_popup();
        ASSERT_NE(sub, nullptr);
        const int item_h = scene.t.ctx->style.size(kui::Size_Id::Menu_Item_Height);
        scene.t.move(sub->rect.x + 10, scene.t.ctx->io.mouse_pos[1]);
        frames(1);
        scene.click_at(sub->rect.x + sub->rect.w / 2, sub->rect.y + item_h * i + item_h / 2);
    }
    // A node whose header lies inside the canvas.
    graph::Node *visible_node(graph::Context *g) const {
        for (graph::Node *n : g->nodes) {
            const std::array<int, 2> at = header_point(n);
            if (state->canvas_rect.contains(at[0], at[1])) return n;
        }
        ADD_FAILURE() << "no node in view";
        return g->nodes.front();
    }
    bool menu_open(std::string_view name) {
        kui::Window *w = nullptr;
        for (auto &[id, win] : scene.t.ctx->window_state)
            if (win->popup && win->open && win->last_update_frame == scene.t.ctx->current_frame) w = win;
        (void)name;
        return w != nullptr;
    }
    bool tooltip_shows(std::string_view text) const {
        bool open = false;
        for (auto &[id, w] : scene.t.ctx->window_state)
            open |= w->z_index == kui::tooltip_z_index && w->open && w->last_update_frame == scene.t.ctx->current_frame;
        return open && state->shown_tooltip.text == text;
    }
};

}  // namespace graph_editor_test
