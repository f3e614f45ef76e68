// Nodes, pins and links on the canvas: drawing, link drags with their validation messages,
// the nearest-link search, link deletion and pull-off, selection and moving of the selection.
#include "fumoraxy2/editors/graph/graph_internal.h"

#include "core/leave_point.h"

#include "kui/text_edit.h"

#include "kui/widgets.h"

#include <algorithm>
#include <cmath>

namespace graph_editor {

namespace {

kui::Color mix(kui::Color a, kui::Color b, f64 f) {
    auto ch = [f](core::u8 x, core::u8 y) { return core::u8(x * (1 - f) + y * f); };
    return {ch(a.r, b.r), ch(a.g, b.g), ch(a.b, b.b), ch(a.a, b.a)};
}

kui::Color color(const kui::Context *ctx, kui::Color_Id id) { return ctx->style.color(id); }

bool exactly(const kui::Button_Set &set, kui::Mouse_Button b) {
    kui::Button_Set one;
    one.add(b);
    return set == one;
}

i32 reach(const Graph_Editor_State *state) { return scaled_size(state->scale, 6); }

bool canvas_hovered(const kui::Context *ctx, const Graph_Editor_State *state) {
    return is_mouse_over_rect(ctx, state->canvas_rect);
}

// The share of the frame's draw list left free when the links stop (draw_room_left).
constexpr f64 links_stop_at_room = 0.5;

// The share of this frame's draw list still free, 0 to 1 (0 without a list): the smaller of its
// vertex buffer's and its primitive buffer's. What finds the list full is dropped.
f64 draw_room_left(const kui::Context *ctx) {
    const kui_renderer::Draw_List *list = ctx->renderer.draw_list;
    if (!list || list->vertex_buffer.empty() || list->primitive_buffer.empty()) return 0;
    const f64 vertices = f64(list->vertex_buffer.size()), bytes = f64(list->primitive_buffer.size());
    return std::min(1 - f64(list->vertex_len) / vertices, 1 - f64(list->primitive_size) / bytes);
}

// Whether a link's curve, `margin` wide, may reach into the rect: the curve lies inside the box
// of its control points.
bool link_box_meets(const kui::Context *ctx, const i32 p0[2], const i32 p3[2], kui::Rect rect, i32 margin) {
    i32 p1[2], p2[2];
    kui::bezier_link_control_points(ctx, p0, p3, p1, p2);
    const i32 lo[2] = {rect.x - margin, rect.y - margin}, hi[2] = {rect.x + rect.w + margin, rect.y + rect.h + margin};
    for (int a = 0; a < 2; a++) {
        if (std::max({p0[a], p1[a], p2[a], p3[a]}) < lo[a] || std::min({p0[a], p1[a], p2[a], p3[a]}) > hi[a])
            return false;
    }
    return true;
}

// The squared distance from the mouse to the nearest sampled point of a link curve.
// The mouse's distance to the link's curve; `limit` or more when it is at least `limit` away.
i32 link_distance(const kui::Context *ctx, const i32 p0[2], const i32 p3[2], const i32 mouse[2], i32 limit) {
    i32 p1[2], p2[2];
    kui::bezier_link_control_points(ctx, p0, p3, p1, p2);
    // The curve lies inside the box of its control points: a mouse that far from the box is
    // that far from the curve.
    for (int a = 0; a < 2; a++) {
        const i32 lo = std::min({p0[a], p1[a], p2[a], p3[a]}), hi = std::max({p0[a], p1[a], p2[a], p3[a]});
        if (mouse[a] < lo - limit || mouse[a] > hi + limit) return limit;
    }
    const float mx = float(mouse[0]), my = float(mouse[1]);
    float px = float(p0[0]), py = float(p0[1]);
    float best = 1e30f, bx = px, by = py;
    for (int k = 1; k <= 32; k++) {
        const float t = float(k) / 32, u = 1 - t;
        const float qx = u * u * u * p0[0] + 3 * u * u * t * p1[0] + 3 * u * t * t * p2[0] + t * t * t * p3[0];
        const float qy = u * u * u * p0[1] + 3 * u * u * t * p1[1] + 3 * u * t * t * p2[1] + t * t * t * p3[1];
        const float dx = qx - px, dy = qy - py, len2 = dx * dx + dy * dy;
        float s = len2 > 0 ? ((mx - px) * dx + (my - py) * dy) / len2 : 0;
        s = std::clamp(s, 0.0f, 1.0f);
        const float nx = px + s * dx, ny = py + s * dy;
        const float d2 = (nx - mx) * (nx - mx) + (ny - my) * (ny - my);
        if (d2 < best) best = d2, bx = nx, by = ny;
        px = qx, py = qy;
    }
    const f64 ex = i32(bx) - mouse[0], ey = i32(by) - mouse[1];
    return i32(std::sqrt(ex * ex + ey * ey));
}

void show_message(kui::Context *ctx, Graph_Editor_State *state, kui::Rect at, std::string_view message) {
    state->pending_tooltip = {ctx->hover_id, at, std::string(message), "attention_small", nullptr, true};
    ctx->last_id = ctx->hover_id;
    ctx->last_rect = at;
}

}  // namespace

void pin_connection_point(const Graph_Editor_State *state, graph::Any_Pin_Ptr pin, i32 out[2]) {
    const kui::Rect r = cached_rect(state, pin.pin);
    out[0] = pin.output() ? r.x + r.w : r.x;
    out[1] = r.y + r.h / 2;
}

void remove_link(graph::Output_Pin *output, graph::Input_Pin *input) {
    auto drop = [](std::vector<graph::Pin *> &list, graph::Pin *p) {
        auto it = std::find(list.begin(), list.end(), p);
        if (it == list.end()) return;
        *it = list.back();
        list.pop_back();
    };
    drop(output->links, input);
    drop(input->links, output);
}

void draw_links(kui::Context *ctx, Graph_Editor_State *state, std::span<graph::Node *const> sorted) {
    state->frame_hover = {};
    const kui::Io &io = ctx->io;
    const bool search = canvas_hovered(ctx, state) && ctx->hover_id == 0 &&
                        (io.mouse_down.bits == 0 || io.mouse_pressed.bits != 0);
    const i32 r = reach(state);
    // Back once every link is drawn, or once the links have taken their share of the frame's
    // draw list: tens of thousands (a large fan-in) would fill it alone, and the nodes, the
    // other panels, a palette or a dialog drawn after them would be dropped.
    const auto draw_each = [&] {
        for (graph::Node *n : sorted) {
            for (graph::Output_Pin *o : n->outputs) {
                for (graph::Pin *l : o->links) {
                    if (draw_room_left(ctx) < links_stop_at_room) return;
                    auto *i = static_cast<graph::Input_Pin *>(l);
                    kui::Color_Id c = kui::Color_Id::Text_Dim;
                    if (o == state->hovered_link_output && i == state->hovered_link_input) c = kui::Color_Id::Text;
                    else if ((o == state->pending_output && o->info && o->info->singleton) ||
                             (i == state->pending_input && i->info && i->info->singleton))
                        c = kui::Color_Id::Error;
                    i32 p0[2], p3[2];
                    pin_connection_point(state, o, p0);
                    pin_connection_point(state, i, p3);
                    // A link whose curve lies wholly outside the canvas takes none of the room.
                    if (!link_box_meets(ctx, p0, p3, state->canvas_rect, r)) continue;
                    kui::draw_bezier_curve(ctx, p0, p3, color(ctx, c), state->scale);
                    if (!search) continue;
                    const i32 d = link_distance(ctx, p0, p3, io.mouse_pos, r);
                    if (d < r && d < state->frame_hover.distance) state->frame_hover = {o, i, d};
                }
            }
        }
    };
    draw_each();
    state->pending_output = nullptr;
    state->pending_input = nullptr;
}

void draw_dragged_link(kui::Context *ctx, Graph_Editor_State *state) {
    const kui::Io &io = ctx->io;
    graph::Registry *registry = state->graph->registry;
    const bool released = io.mouse_released.has(kui::Mouse_Button::Left);
    const i32 mouse[2] = {io.mouse_pos[0], io.mouse_pos[1]};
    if (graph::Input_Pin *in = state->drag_input) {
        state->pending_input = in;
        kui::Color_Id c = kui::Color_Id::Accent;
        std::string message;
        kui::Rect at{};
        if (graph::Output_Pin *t = state->target_output) {
            graph::Link_Check check = validate_link(registry, t, in, true);
            if (check.ok) {
                state->pending_output = t;
                c = kui::Color_Id::Success;
                if (released) graph::link_pin(t, in);
            } else {
                c = kui::Color_Id::Error;
                message = check.message;
                at = cached_rect(state, t);
            }
        }
        if (message.empty() && in->info && in->info->singleton && !in->links.empty()) {
            message = "The existing connection will be replaced";
            at = cached_rect(state, in);
        }
        if (!message.empty()) show_message(ctx, state, at, message);
        i32 p0[2] = {mouse[0] + 1, mouse[1]}, p3[2];
        if (state->target_output) pin_connection_point(state, state->target_output, p0);
        pin_connection_point(state, in, p3);
        kui::draw_bezier_curve(ctx, p0, p3, color(ctx, c), state->scale);
    }
    if (graph::Output_Pin *out = state->drag_output) {
        state->pending_output = out;
        state->pending_input = nullptr;
        kui::Color_Id c = kui::Color_Id::Accent;
        i32 p0[2], p3[2] = {mouse[0], mouse[1]};
        pin_connection_point(state, out, p0);
        if (graph::Input_Pin *t = state->target_input) {
            graph::Link_Check check = validate_link(registry, out, t, true);
            std::string message;
            if (check.ok) {
                state->pending_input = t;
                c = kui::Color_Id::Success;
                if (t->info && t->info->singleton && !t->links.empty()) message = "The existing connection will be replaced";
                if (released) graph::link_pin(out, t);
            } else {
                c = kui::Color_Id::Error;
                message = check.message;
            }
            if (!message.empty()) show_message(ctx, state, cached_rect(state, t), message);
            pin_connection_point(state, t, p3);
        }
        kui::draw_bezier_curve(ctx, p0, p3, color(ctx, c), state->scale);
    }
    // Previews of a drag released over nothing, while its menu is open.
    if (state->dropped_input) {
        i32 p0[2] = {state->release_pos[0] + 1, state->release_pos[1]}, p3[2];
        pin_connection_point(state, state->dropped_input, p3);
        kui::draw_bezier_curve(ctx, p0, p3, color(ctx, kui::Color_Id::Text_Dim), state->scale);
    }
    if (state->dropped_output) {
        i32 p0[2];
        pin_connection_point(state, state->dropped_output, p0);
        kui::draw_bezier_curve(ctx, p0, state->release_pos, color(ctx, kui::Color_Id::Text_Dim), state->scale);
    }
}

namespace {

// One pin of a node's pass; returns whether the pin took the press (the node must then
// neither be raised nor dragged). node_id is the node's when its own interaction took this
// frame's press, else 0.
bool pin_pass(kui::Context *ctx, Graph_Editor_State *state, graph::Any_Pin_Ptr pin, kui::Rect node_rect, i32 label_w,
              u64 node_id) {
    const kui::Io &io = ctx->io;
    const kui::Rect P = cached_rect(state, pin.pin);
    const u64 id = kui::get_id_ptr(ctx, pin.pin);
    // A press in the first frame that finds the pointer over the node (nothing was hovered the
    // frame before, as when it came from a menu just closed or from outside the window) went to
    // the node, which comes first; a pin under the pointer takes it back, as it does after a rest.
    if (node_id != 0 && ctx->active_id == node_id && is_mouse_over_rect(ctx, P)) ctx->active_id = 0;
    const u32 bits = kui::update_interaction(ctx, id, P, 0);
    const bool output = pin.output() != nullptr;
    kui::Color c = color(ctx, (ctx->active_id == id || ctx->hover_id == id) ? kui::Color_Id::Text : kui::Color_Id::Text_Dim);
    const bool over = is_mouse_over_rect(ctx, P);
    graph::Node *node = pin.pin->parent;
    const bool dragging_other = output ? state->drag_input != nullptr : state->drag_output != nullptr;
    // A release is a click on the pin only when its press began on this pin, or on the pin a
    // link is dragged from: a release that ends any other drag (a node, a panel dropped from
    // outside the editor) leaves the selection as it is.
    const bool press_on_pin = (bits & kui::Interaction::Left_Click) || dragging_other;
    if (over && io.mouse_released.has(kui::Mouse_Button::Left) && press_on_pin)
        kui_selection::click_item(ctx, &state->selection, graph::Entity_Ptr(node));
    if (dragging_other && over) {
        if (output) state->target_output = pin.output();
        else state->target_input = pin.input();
        c = color(ctx, kui::Color_Id::Text);
    }
    if (pin.pin->info && !pin.pin->info->description.empty() && ctx->hover_id == id)
        state->pending_tooltip = {id, P, std::string(pin.pin->info->description), "node_graph", nullptr, false};
    // The pin menu's pin: a right release counts only when the right press began on this pin
    // (a right drag from elsewhere ending here leaves the menu to what was pressed).
    if (over && (io.mouse_released.has(kui::Mouse_Button::Left) || (bits & kui::Interaction::Right_Click))) {
        state->clicked_pin = pin.pin;
        (output ? state->output_pin_clicked : state->input_pin_clicked) = true;
    }
    bool took_press = false;
    if (ctx->active_id == id && io.mouse_pressed.bits != 0 && (bits & kui::Interaction::Left_Click || io.mouse_pressed.has(kui::Mouse_Button::Left))) {
        if (output) state->drag_output = pin.output();
        else state->drag_input = pin.input();
        took_press = true;
        if (io.mouse_pressed.has(kui::Mouse_Button::Left) && io.click_count == 2) {
            graph::unlink_pin(pin);
            state->link_reach.node = nullptr;
            state->drag_output = nullptr;
            state->drag_input = nullptr;
        }
    }
    // The pin's icon and label lie in its row of the node (the pin's rect may reach outside
    // the node): a row outside the clip draws nothing that shows, so it is neither coloured
    // (the dimming validates a link) nor drawn.
    const i32 x0 = std::min(P.x, node_rect.x), x1 = std::max(P.x + P.w, node_rect.x + node_rect.w);
    if (!ctx->clip_stack.empty() && !kui_selection::rects_overlap({x0, P.y, x1 - x0, P.h}, ctx->clip_stack.back()))
        return took_press;
    const f64 f = state->press_fade;
    if (is_invalid_link_target(state, pin)) c = mix(c, color(ctx, kui::Color_Id::Dimmer), f);
    else if (dragging_other) c = mix(c, color(ctx, kui::Color_Id::Text), f);
    const kui::Rect cell = output ? kui::Rect{P.x + P.w - P.h, P.y, P.h, P.h} : kui::Rect{P.x, P.y, P.h, P.h};
    kui::draw_icon(ctx, cell, "pin", c);
    kui::push_font(ctx, kui::Font_Id::Font, ctx->style.font(kui::Font_Id::Font_Small_Bold));
    kui::push_size(ctx, kui::Size_Id::Padding_X, kui::Unit(0));
    if (output) {
        const std::string_view text = pin.pin->info ? pin.pin->info->label : std::string_view();
        kui::draw_text_in_rect(ctx, {node_rect.x, P.y, node_rect.w - P.h, P.h}, text, c, kui::Font_Id::Font_Small_Bold,
                               kui::Widget_Flags::Align_Right);
    } else {
        kui::draw_text_in_rect(ctx, {P.x + P.h, P.y, label_w - P.h, P.h}, input_pin_label(pin.input()), c,
                               kui::Font_Id::Font_Small_Bold, 0);
    }
    kui::pop_size(ctx);
    kui::pop_font(ctx);
    return took_press;
}

}  // namespace

static void header_toggle(kui::Context *ctx, Graph_Editor_State *state, graph::Node *n, kui::Rect cell) {
    const kui::Io &io = ctx->io;
    const kui::Rect last = ctx->last_rect;
    Graph_Editor_Host *host = state->host;
    kui::layout_push_rect(ctx, cell);
    if (host && host->current_nodes && host->current_nodes->contains(n->info->type)) {
        auto it = host->current_nodes->find(n->info->type);
        const bool was_current = it->second == n;
        bool current = was_current;
        const u32 bits = kui::toggle_icon_button(ctx, "##toggle_current", &current, "camera_view_off", "camera_view_on");
        kui::tooltip(ctx, "Toggles whether this is the current node of this type to be displayed in the preview or export");
        if (bits & kui::Interaction::Clicked) {
            state->action_nodes.assign(1, was_current ? nullptr : n);
            host->action = Editor_Action::Set_Current_Node;
            host->action_type = n->info->type;
            host->action_nodes = state->action_nodes;
        }
    } else {
        const u32 bits = kui::toggle_icon_button(ctx, "##toggle_enable", &n->on, "node_off", "node_on");
        kui::tooltip(ctx,
                     "Enables or disables the node; while disabled the node will act as if it does not exist. If this "
                     "node is shift-clicked all other nodes of this type will be disabled.");
        if (bits & kui::Interaction::Clicked) {
            if (io.modifiers == kui::modifier_set({kui::Modifier_Key::Shift})) {
                bool any_other_off = false;
                for (graph::Node *m : state->graph->nodes)
                    if (m != n && m->info->type == n->info->type && !m->on) any_other_off = true;
                for (graph::Node *m : state->graph->nodes)
                    if (m != n && m->info->type == n->info->type) m->on = any_other_off;
                n->on = true;
            } else if (io.modifiers == kui::modifier_set({kui::Modifier_Key::Ctrl})) {
                for (graph::Node *m : get_selected_items_of_type(state).nodes)
                    if (m->info && m->info->toggleable) m->on = n->on;
            }
        }
        if (ctx->hover_id == ctx->last_id)
            state->pending_tooltip = {ctx->last_id, ctx->last_rect,
                                      "Toggles whether this node is enabled\nShift+click to toggle for all selected nodes.",
                                      "info_small", nullptr, false};
    }
    ctx->last_rect = last;
}

namespace {

// The label edited in place; renaming ends when the box loses the keyboard.
void rename_box(kui::Context *ctx, Graph_Editor_State *state, graph::Node *n, kui::Rect R, i32 a) {
    const i32 e = scaled_size(state->scale, 4);
    const u64 box = kui::get_id_ptr(ctx, &n->label);
    if (state->rename_request) {
        ctx->active_id = box;
        ctx->updated_active = true;
        state->rename_request = false;
    }
    kui::push_font(ctx, kui::Font_Id::Font, ctx->style.font(kui::Font_Id::Font_Small_Bold));
    (void)kui::textbox_raw(ctx, box, {R.x + a, R.y + e, R.w - a - e, a - 2 * e}, &n->label, n->info ? n->info->label : "", 0);
    kui::pop_font(ctx);
    if (ctx->active_id != box) state->rename_node = nullptr;
}

}  // namespace

void draw_nodes(kui::Context *ctx, Graph_Editor_State *state, std::span<graph::Node *const> sorted,
                std::string_view search) {
    const kui::Io &io = ctx->io;
    state->output_pin_clicked = state->input_pin_clicked = false;
    state->target_input = nullptr;
    state->target_output = nullptr;
    state->hovered_node = nullptr;
    const Node_Type_Styles *styles = state->host ? state->host->node_styles : nullptr;
    const kui::Rect clip = ctx->clip_stack.empty() ? kui::Rect{} : ctx->clip_stack.back();
    u64 item = 0;
    for (graph::Node *n : sorted) {
        core::offer_leave_point(item++);
        const kui::Rect R = cached_rect(state, n);
        const u64 id = kui::push_id_ptr(ctx, n);
        u32 bits = kui::update_interaction(ctx, id, R, 0);
        // What the node's own interaction left hovered: a disabled node hands the hover back
        // to it after its inner widgets, so none of them stays hovered.
        const u64 hover_after_node = ctx->hover_id;
        const i64 priority_after_node = ctx->hover_priority;
        const bool own_hovered = ctx->hover_id == id;
        if (own_hovered) state->hovered_node = n;
        const bool became_active = ctx->active_id == id && io.mouse_pressed.bits != 0;
        const bool dim = n->disabled || !n->on;
        const i32 a = ctx->style.size(kui::Size_Id::Spacing_Y) + ctx->style.size(kui::Size_Id::Height);
        const i32 L = has_header_toggle(state, n) ? R.w - a : R.w;
        if (kui_selection::rects_overlap(R, clip)) {
            if (dim) {
                kui::push_color(ctx, kui::Color_Id::Node_Background, color(ctx, kui::Color_Id::Disabled_Node_Background));
                kui::push_color(ctx, kui::Color_Id::Text_Dim, color(ctx, kui::Color_Id::Dimmer));
                kui::push_color(ctx, kui::Color_Id::Text, color(ctx, kui::Color_Id::Dimmer));
                kui::push_color(ctx, kui::Color_Id::Icon1, color(ctx, kui::Color_Id::Dimmer));
            }
            kui::draw_rect_rounded(ctx, R, color(ctx, kui::Color_Id::Node_Background),
                                   ctx->style.size(kui::Size_Id::Corner_Radius2), kui_renderer::all_corners);
            const std::string icon = n->disabled ? std::string("attention_small") : get_node_icon_name(styles, n);
            kui::draw_icon(ctx, {R.x, R.y, a, a}, icon, color(ctx, kui::Color_Id::Icon1));
            if (state->rename_node == n) {
                rename_box(ctx, state, n, R, a);
            } else {
                if (!n->on) {
                    kui::Color veil = color(ctx, kui::Color_Id::Node_Background);
                    veil.a = core::u8(veil.a * 0.8);
                    kui::push_clip_rect(ctx, R, true, 0);
                    kui::draw_rect(ctx, {R.x, R.y, a, a}, veil);
                    kui::pop_clip_rect(ctx);
                }
                kui::Color text = color(ctx, n->on ? kui::Color_Id::Text : kui::Color_Id::Text_Dim);
                if (state->drag_input || state->drag_output)
                    text = mix(color(ctx, kui::Color_Id::Text), color(ctx, kui::Color_Id::Text_Dim), state->press_fade);
                kui::push_font(ctx, kui::Font_Id::Font, ctx->style.font(kui::Font_Id::Font_Small_Bold));
                kui::push_font(ctx, kui::Font_Id::Font_Bold, ctx->style.font(kui::Font_Id::Font_Small_Bold));
                kui::push_size(ctx, kui::Size_Id::Padding_X, kui::Unit(0));
                const kui::Rect label_rect{R.x + a, R.y, L - a, a};
                const kui::Search_Result match =
                    search.empty() ? kui::Search_Result{} : kui::search_match(node_label(n), search);
                if (match.matched) {
                    kui::push_color(ctx, kui::Color_Id::Text, text);
                    kui::draw_text_highlighted(ctx, label_rect, node_label(n), match.ranges, 0);
                    kui::pop_color(ctx);
                } else {
                    kui::draw_text_in_rect(ctx, label_rect, node_label(n), text, kui::Font_Id::Font_Small_Bold, 0);
                }
                kui::pop_size(ctx);
                kui::pop_font(ctx);
                kui::pop_font(ctx);
                const bool over_label = is_mouse_over_rect(ctx, {R.x, R.y, L, a});
                if (n->info && !n->info->description.empty() && own_hovered && over_label)
                    state->pending_tooltip = {id, R, {}, {}, node_type_tooltip, false};
                if (has_header_toggle(state, n)) header_toggle(ctx, state, n, {R.x + L, R.y, a, a});
                // A double click on the label renames the node.
                if (ctx->active_id == id && io.mouse_pressed.has(kui::Mouse_Button::Left) && io.click_count == 2 && over_label)
                    kui::perform_shortcut(ctx, "rename");
            }
            if (dim) {
                for (int k = 0; k < 4; k++) kui::pop_color(ctx);
            }
        }
        else if (state->rename_node == n) {
            // Out of view the box cannot keep the keyboard.
            if (ctx->active_id == kui::get_id_ptr(ctx, &n->label)) ctx->active_id = 0;
            state->rename_node = nullptr;
        }
        // Pins: a press on one starts a link drag and leaves the node where it is.
        bool pin_took_press = false;
        const u64 pressed_node = became_active ? id : 0;
        for (graph::Output_Pin *o : n->outputs) pin_took_press |= pin_pass(ctx, state, o, R, L, pressed_node);
        for (graph::Input_Pin *i : n->inputs) pin_took_press |= pin_pass(ctx, state, i, R, L, pressed_node);
        if (pin_took_press) bits = 0;
        if (n->disabled && ctx->hover_id != hover_after_node) {
            if (hover_after_node != 0) {
                kui::take_hover(ctx, hover_after_node, priority_after_node);
            } else {
                ctx->hover_id = 0;
                ctx->hover_priority = -1;
                ctx->updated_hover = true;
            }
        }
        ctx->last_id = id;
        ctx->last_rect = R;
        kui::pop_id(ctx);
        // Selection item, outline, raise.
        if (!pin_took_press) {
            const bool was_pressed = state->selection.changed;
            kui_selection::update_item(ctx, &state->selection, graph::Entity_Ptr(n), R);
            if (became_active) state->item_pressed = true;
            (void)was_pressed;
        }
        kui::Color outline;
        if (kui_selection::is_selected(state->selection, graph::Entity_Ptr(n))) outline = color(ctx, kui::Color_Id::Accent);
        else if (n->disabled) outline = color(ctx, kui::Color_Id::Error);
        else if (own_hovered) outline = mix(color(ctx, kui::Color_Id::Background), color(ctx, kui::Color_Id::Accent), 0.3);
        else outline = color(ctx, kui::Color_Id::Background);
        // Only in view, as the node itself: the outlines of every node of a large graph would
        // fill the frame's draw list.
        if (kui_selection::rects_overlap(R, clip))
            kui::draw_rect_rounded_outline(ctx, R, outline, ctx->style.size(kui::Size_Id::Corner_Radius2),
                                           kui_renderer::all_corners);
        if (became_active && !pin_took_press &&
            (exactly(io.mouse_pressed, kui::Mouse_Button::Left) || exactly(io.mouse_pressed, kui::Mouse_Button::Right))) {
            state->graph->top_z_index += 1;
            n->z_index = state->graph->top_z_index;
        }
        (void)bits;
    }
}


void rubber_band_and_moving(kui::Context *ctx, Graph_Editor_State *state, graph::Context *graph) {
    const kui::Io &io = ctx->io;
    kui::selection(ctx, &state->selection.rect, &state->selection.selecting);
    kui_selection::purge_untouched_items(&state->selection);
    const bool only_left = exactly(io.mouse_down, kui::Mouse_Button::Left);
    if (!only_left) {
        state->item_pressed = false;
        state->moving = false;
        return;
    }
    if (state->item_pressed && !io.mouse_drag_protection && !state->moving) {
        state->moving = true;
        // The move set: selected nodes, selected groups with the groups inside them and
        // everything inside those, selected notes.
        state->move_set.clear();
        const Selected_Items sel = get_selected_items_of_type(state);
        for (graph::Node *n : sel.nodes) state->move_set.insert(n);
        std::unordered_set<graph::Group *> groups(sel.groups.begin(), sel.groups.end());
        for (graph::Group *g : sel.groups)
            for (graph::Group *inner : items_in_group(state, graph->groups, g)) groups.insert(inner);
        for (graph::Group *g : groups) {
            state->move_set.insert(g);
            for (graph::Node *n : items_in_group(state, graph->nodes, g)) state->move_set.insert(n);
            for (graph::Note *t : items_in_group(state, graph->notes, g)) state->move_set.insert(t);
        }
        for (graph::Note *t : sel.notes) state->move_set.insert(t);
    }
}

void move_selection(kui::Context *ctx, Graph_Editor_State *state) {
    if (!state->moving) return;
    const f64 dx = ctx->io.mouse_delta[0] / state->scale, dy = ctx->io.mouse_delta[1] / state->scale;
    for (const graph::Entity_Ptr &e : state->move_set) {
        std::array<f64, 2> *pos = nullptr;
        if (graph::Node *n = e.node()) pos = &n->pos;
        else if (graph::Group *g = e.group()) pos = &g->pos;
        else if (graph::Note *t = e.note()) pos = &t->pos;
        if (pos) (*pos)[0] += dx, (*pos)[1] += dy;
    }
}

void draw_export_progress(kui::Context *ctx, Graph_Editor_State *state, std::span<graph::Node *const> sorted) {
    const i32 b = scaled_size(state->scale, 4);
    const i32 radius = ctx->style.size(kui::Size_Id::Corner_Radius);
    for (graph::Node *n : sorted) {
        if (n->export_progress == 0 || n->export_progress == 1) continue;
        const kui::Rect R = cached_rect(state, n);
        kui::Color track = color(ctx, kui::Color_Id::Text);
        track.a = core::u8(track.a * 0.2);
        kui::draw_rect_rounded(ctx, {R.x, R.y - 2 * b, R.w, b}, track, radius, kui_renderer::all_corners);
        kui::draw_rect_rounded(ctx, {R.x, R.y - 2 * b, i32(n->export_progress * R.w), b},
                               color(ctx, kui::Color_Id::Success), radius, kui_renderer::all_corners);
    }
}

void finish_link_drag(kui::Context *ctx, Graph_Editor_State *state) {
    const kui::Io &io = ctx->io;
    // 1. a drag released over nothing opens its dropped-pin menu
    if (exactly(io.mouse_released, kui::Mouse_Button::Left) && ctx->hover_id == 0) {
        if (state->drag_input) {
            state->dropped_input = state->drag_input;
            kui::open_popup(ctx, "#dropped_input_pin_menu");
        } else if (state->drag_output) {
            state->dropped_output = state->drag_output;
            kui::open_popup(ctx, "#dropped_output_pin_menu");
        }
    }
    // 2. a drag ends on any release
    if (!exactly(io.mouse_down, kui::Mouse_Button::Left)) state->drag_output = nullptr, state->drag_input = nullptr;
    // 3. a press on a link grabs it; a double click deletes it
    const bool left_pressed = exactly(io.mouse_pressed, kui::Mouse_Button::Left);
    if (ctx->active_id == 0 && state->frame_hover.output && left_pressed) {
        if (io.click_count != 2) {
            state->grabbed_link_output = state->frame_hover.output;
            state->grabbed_link_input = state->frame_hover.input;
            state->grabbed_link_distance = state->frame_hover.distance;
            state->selection.selecting = false;
        } else {
            remove_link(state->frame_hover.output, state->frame_hover.input);
            state->link_reach.node = nullptr;  // found before the link went
            state->grabbed_link_output = nullptr;
            state->grabbed_link_input = nullptr;
            state->frame_hover = {};
        }
    }
    // 4. pulling a grabbed link off its input turns it into a drag from its output
    else if (state->grabbed_link_output && exactly(io.mouse_down, kui::Mouse_Button::Left) &&
             !io.mouse_released.has(kui::Mouse_Button::Left)) {
        const i32 r = reach(state);
        if (std::abs(io.mouse_pos[0] - io.mouse_pressed_pos[0]) > r || std::abs(io.mouse_pos[1] - io.mouse_pressed_pos[1]) > r) {
            remove_link(state->grabbed_link_output, state->grabbed_link_input);
            state->link_reach.node = nullptr;
            state->drag_output = state->grabbed_link_output;
            state->grabbed_link_output = nullptr;
            state->grabbed_link_input = nullptr;
        }
    } else if (!left_pressed) {
        state->grabbed_link_output = nullptr;
        state->grabbed_link_input = nullptr;
    }
    // 5.
    state->hovered_link_output = state->frame_hover.output;
    state->hovered_link_input = state->frame_hover.input;
    state->hovered_link_distance = state->frame_hover.distance;
}

}  // namespace graph_editor
