// One parameter row (cycler, label with its menu, value cells, reset, favourite, bounds
// button), the list panel of chosen parameters over many nodes, and the placeholders of an
// empty panel.
#include "fumoraxy2/editors/parameters/parameters_internal.h"
#include "fumoraxy2/editors/timeline/timeline_editor.h"

#include "core/format.h"

#include <algorithm>
#include <cstring>
#include <random>

namespace parameter_editor {

namespace wf = kui::Widget_Flags;
namespace in = kui::Interaction;
using kui::Unit;
using Kind = graph::Parameter_Override_Kind;

// Shared by all list panels: parameters_list filters with it, and the button in no_search_results
// clears it.
std::string search_text;

// The label under rename (its widget id; 0: none) and whether its box takes the focus next.
static u64 rename_id = 0;
// Set together with rename_id by the menu or a double click, and cleared by the row that then
// draws the text box.
static bool rename_focus_pending = false;

static constexpr u64 MENU_FLAGS = wf::Popup | wf::Auto_Size | wf::No_Padding | wf::No_Title | wf::No_Create;

// The window name is the same for all rows, so this has to run under the row's id, where
// label_menu begins the window.
void open_row_context_menu(kui::Context *ctx) { kui::open_popup(ctx, "#context_menu"); }
void open_bounds_window(kui::Context *ctx) { kui::open_popup(ctx, BOUNDS_WINDOW); }

// A label given to the node wins over its type's label; with neither, the view is empty. It points
// into the node or its type, so it must not outlive that text.
std::string_view node_display_label(graph::Node *node) {
    if (!node->label.empty()) return node->label;
    return node->info ? node->info->label : std::string_view{};
}

kui::Color node_accent(const kui::Context *ctx, Parameters_Host *host, graph::Node *node) {
    // No host, no style table, no type info and no style for the type all end in the Text colour.
    if (host && host->node_styles && node->info)
        if (auto it = host->node_styles->styles.find(node->info->type); it != host->node_styles->styles.end())
            return ctx->style.color(it->second.color);
    return ctx->style.color(kui::Color_Id::Text);
}

std::string node_icon_name(Parameters_Host *host, graph::Node *node, bool large) {
    std::string name = graph_editor::get_node_icon_name(host ? host->node_styles : nullptr, node);
    // Both suffixes have six characters, so the tail is swapped in place. A name without "_small"
    // is returned as it is, even when the large icon was asked for.
    if (large && name.ends_with("_small")) name.replace(name.size() - 6, 6, "_large");
    return name;
}

// --- the copied-parameter payload ---
//
// u32 length and the declared type's name (a stable tag, not a process-local address), then
// the bounds and the four normalised components as little-endian f64.

std::string encode_copied_parameter(std::string_view type_name, graph::Bounds bounds, const std::array<f64, 4> &value) {
    // A type name of 5 bytes gives 4 + 5 + 16 + 32 = 57 bytes. Name and numbers follow each other
    // without padding or terminator, and decode_copied_parameter depends on this exact order.
    std::string out;
    const u32 n = u32(type_name.size());
    out.append(reinterpret_cast<const char *>(&n), 4);
    out.append(type_name);
    out.append(reinterpret_cast<const char *>(bounds.data()), sizeof(f64) * 2);
    out.append(reinterpret_cast<const char *>(value.data()), sizeof(f64) * 4);
    return out;
}

// The type name is stepped over and not reported. On false the outputs may already have been
// written, so the caller must not use them.
bool decode_copied_parameter(std::string_view bytes, graph::Bounds *bounds, std::array<f64, 4> *value) {
    if (bytes.size() < 4) return false;
    u32 n = 0;
    std::memcpy(&n, bytes.data(), 4);
    // The length is compared with what is left before it is subtracted, because these sizes are
    // unsigned and would wrap. After that exactly six f64 must remain: for 57 bytes and a 5-byte
    // name, 57 - 4 - 5 = 48.
    if (bytes.size() - 4 < n || bytes.size() - 4 - n != 6 * sizeof(f64)) return false;
    const char *p = bytes.data() + 4 + n;
    // Copied with memcpy, as the numbers start right after a name of any length and may be
    // unaligned.
    std::memcpy(bounds->data(), p, 2 * sizeof(f64));
    std::memcpy(value->data(), p + 2 * sizeof(f64), 4 * sizeof(f64));
    // Bounds that aren't finite refuse the whole payload, whereas a bad component is only replaced
    // by 0.
    for (f64 v : *bounds)
        if (!std::isfinite(v)) return false;
    // Normalised components live in [0, 1]; held there, a pasted value stays inside the bounds.
    for (f64 &v : *value) v = std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0;
    // Equal bounds are accepted, reversed ones are not.
    return (*bounds)[0] <= (*bounds)[1];
}

void copy_parameter_to_clipboard(kui::Context *ctx, graph::Node *node, i64 parameter) {
    graph::Bounds b{0, 1};
    std::array<f64, 4> v{};
    // Without bounds the components have no range to refer to, so the clipboard keeps its old
    // content.
    if (graph::get_parameter_bounds(node, parameter, &b) != graph::Error::None) return;
    (void)graph::get_parameter_normalized_components(node, parameter, &v);
    // A parameter without a declared type is stored with an empty name, which the decoder accepts.
    const graph::Type_Id type = get_parameter_declared_type(node, parameter);
    kui::set_clipboard(ctx->io, kui::clipboard_type::copied_parameter,
                       encode_copied_parameter(type ? type->name : std::string_view{}, b, v));
}

// False means that nothing on the node was changed: all checks come before the first write.
bool paste_parameter_from_clipboard(kui::Context *ctx, graph::Node *node, i64 parameter) {
    const kui::Clipboard_Data data = kui::get_clipboard(ctx->io);
    graph::Bounds pasted{};
    std::array<f64, 4> v{};
    if (data.type != kui::clipboard_type::copied_parameter || !decode_copied_parameter(data.bytes, &pasted, &v))
        return false;
    graph::Bounds now{};
    if (graph::get_parameter_bounds(node, parameter, &now) != graph::Error::None) return false;
    // Bounds go first, since the components are relative to them: 0.5 copied from the range 0 to
    // 10 means 5, but in a range of 0 to 1 it would mean 0.5. Equal bounds are left alone, so that
    // such a paste doesn't write a bounds override.
    if (pasted != now) (void)graph::set_parameter_bounds(node, parameter, pasted, false);
    (void)graph::set_parameter_from_normalized_components(node, parameter, v);
    return true;
}

// --- the cycler ---

Override_Change cycler_click(kui::Context *ctx, Parameters_Host *host, std::vector<graph::Node *> nodes, i64 parameter,
                             u32 interaction) {
    // This only gathers the facts of the click; cycler_perform_change acts on them. Without a host
    // the time is 0 and no key is asked for.
    Override_Change change;
    change.nodes = std::move(nodes);
    change.parameter = parameter;
    change.interaction = u16(interaction);
    change.modifiers = ctx->io.modifiers;
    change.time = host ? host->time : 0;
    change.key = host && host->key_on_override_switch;
    return change;
}

std::string_view override_icon(Kind kind) {
    // Indexed by the enum's value, so the order must match the enumerators of
    // Parameter_Override_Kind, and a new kind needs an icon here.
    static constexpr std::string_view icons[] = {"circle", "keyframe_active", "node_graph", "param_random"};
    return icons[usize(kind)];
}

void cycler_tooltip(kui::Context *ctx) {
    const Unit text_w[] = {Unit(160)};
    const Unit text_h[] = {Unit(14)};
    kui::layout_set_row(ctx, text_w, text_h, true);
    kui::label_wrapped(ctx, "Cycles the override state for this parameter:", kui::Font_Id::Font);
    // The two columns add up to the 160 of the wrapped text above, before spacing.
    const Unit w[] = {Unit(20), Unit(140)};
    kui::layout_set_row(ctx, w, {}, true);
    const std::pair<std::string_view, std::string_view> rows[] = {
        {"circle", "No Override"}, {"keyframe_active", "Timeline Override"}, {"node_graph", "Pin Override"}};
    const kui::Color text = ctx->style.color(kui::Color_Id::Text);
    for (auto [icon, label] : rows) {
        kui::draw_icon_with_state(ctx, kui::layout_take_rect(ctx, true), icon, kui::Icon_State::Normal);
        (void)kui::draw_text_in_rect(ctx, kui::layout_take_rect(ctx, true), label, text, kui::Font_Id::Font, 0);
    }
    const Unit line_w[] = {Unit{}};
    const Unit line_h[] = {Unit(4)};
    kui::layout_set_row(ctx, line_w, line_h, true);
    const kui::Rect r = kui::layout_take_rect(ctx, true);
    const i32 d = ctx->style.size(kui::Size_Id::Divider);
    // The divider is centred in its row: a row of 4 pixels and a divider of 2 leave 1 above.
    kui::draw_rect(ctx, {r.x, r.y + (r.h - d) / 2, r.w, d}, ctx->style.color(kui::Color_Id::Dimmer));
    kui::layout_set_row(ctx, w, text_h, true);
    // The icon cell of the second line is taken but left empty, so that the hint stands under its
    // label.
    kui::draw_icon_with_state(ctx, kui::layout_take_rect(ctx, true), "param_random", kui::Icon_State::Normal);
    (void)kui::draw_text_in_rect(ctx, kui::layout_take_rect(ctx, true), "Randomize Override", text, kui::Font_Id::Font, 0);
    (void)kui::layout_take_rect(ctx, true);
    (void)kui::draw_text_in_rect(ctx, kui::layout_take_rect(ctx, true), "Shift+Click to activate",
                                 ctx->style.color(kui::Color_Id::Text_Dim), kui::Font_Id::Font, 0);
}

// Null when there is no parent or the parent has no subgraph sentinel. Entries that carry a label
// of their own don't match. The pointer leads into the parent's list and is good until that list
// changes.
static const graph::Exposed_Parameter *find_exposed_entry(graph::Node *parent, graph::Node *node, i64 parameter) {
    graph::Subgraph_Sentinel *s = parent ? graph::get_subgraph_sentinel(parent) : nullptr;
    if (!s) return nullptr;
    for (const graph::Exposed_Parameter &e : s->exposed_parameters)
        if (e.node == node && e.param_idx == parameter && e.label.empty()) return &e;
    return nullptr;
}

static void cycler_cell(kui::Context *ctx, Parameters_Host *host, graph::Node *node, i64 parameter, u64 flags) {
    const graph::Parameter_Info *info = graph::get_parameter_info(node, parameter);
    graph::Node *parent = host && !host->subgraph_path.empty() ? host->subgraph_path.back() : nullptr;
    // Each way out of this function fills one cell, even when there is nothing to show; otherwise
    // the label would slide into the cycler's column.
    if (!info || info->no_overrides || flags >= 8 || (host && host->hide_override_cycler)) {
        (void)kui::layout_take_rect(ctx, true);
        return;
    }
    // An exposed parameter gets a marker in place of the button, so its override can't be cycled
    // from here. The host needs no check in this branch, because parent was taken from it.
    if (parent && find_exposed_entry(parent, node, parameter)) {
        const kui::Rect r = kui::layout_take_rect(ctx, true);
        // With the marker hidden, the cell still gets an interaction area, so the tooltip remains.
        if (!host->hide_exposed_marker) kui::draw_icon_with_state(ctx, r, "parent", kui::Icon_State::Normal);
        (void)kui::update_interaction(ctx, kui::get_id(ctx, "###subgraph_exposed"), r, 0);
        kui::tooltip(ctx, "This parameter is exposed to the parent subgraph node.");
        return;
    }
    const Kind kind = graph::get_parameter_override(node, parameter);
    const u32 r = kui::button(ctx, "###cycle", override_icon(kind), wf::No_Background | wf::Align_Center);
    if (kui::begin_tooltip(ctx, {}, false, false)) {
        cycler_tooltip(ctx);
        kui::end_tooltip(ctx, true);
    }
    // Left and right clicks both go through, with the interaction bits passed on so that
    // cycler_perform_change can tell them apart.
    if (r & (in::Clicked | in::Right_Click)) cycler_perform_change(host, cycler_click(ctx, host, {node}, parameter, r));
}

// --- the label's menu ---

static void show_origin(kui::Context *ctx, Parameters_Host *host, graph::Node *node, i64 parameter) {
    // An exposed parameter is followed to the node that really holds it; the path, the active node
    // and the focus request below all refer to that inner node and its own index.
    const graph::Exposed_Parameter_Target inner = resolve_target(node, parameter);
    if (!inner.node || !host || !host->graph || !host->graph->registry ||
        !host->graph->registry->get_root_graph_context)
        return;
    graph::Context *root = host->graph->registry->get_root_graph_context();
    std::vector<graph::Node *> path;
    if (!root || !graph::get_subgraph_path_to_node(root, inner.node, &path)) return;
    // Turned round so that the inner node comes last and its parent just before it. A path with
    // fewer than two nodes has no parent to open.
    std::reverse(path.begin(), path.end());
    if (path.size() < 2) return;
    graph::Node *parent = path[path.size() - 2];
    if (host->open_subgraph) host->open_subgraph(parent->id, host->open_subgraph_udata);
    if (graph::Subgraph_Sentinel *s = graph::get_subgraph_sentinel(parent); s && s->inner_graph) {
        s->inner_graph->active_node_id = inner.node->id;
        // The counter is raised only if the node isn't on top yet, so repeated use doesn't push it
        // up.
        if (inner.node->z_index != s->inner_graph->top_z_index) inner.node->z_index = ++s->inner_graph->top_z_index;
    }
    // parameters_node picks this up: scroll is used once, while the time drives the fading
    // highlight. The tab part is left as it is.
    if (host->focus_request) {
        host->focus_request->scroll = true;
        host->focus_request->parameter = inner.param_idx;
        host->focus_request->time = ctx->current_time;
    }
}

static void add_to_parent(graph::Node *parent, graph::Node *node, i64 parameter) {
    // Dropped before exposing, because afterwards the row shows the marker instead of the cycler
    // and offers no way to change the override.
    remove_override(node, parameter, graph::get_parameter_override(node, parameter));
    (void)graph::add_raw_exposed_parameter(parent, node, parameter, {});
}

// True when "Remove From Node" was chosen.
static bool label_menu(kui::Context *ctx, Parameters_Host *host, graph::Node *node, i64 parameter, u64 rename) {
    // The menu acts on the node directly except for "Remove From Node", which is only reported, so
    // that the caller can remove the parameter once it is done with the row.
    if (!kui::begin_window(ctx, "#context_menu", {}, MENU_FLAGS)) return false;
    kui::push_size(ctx, kui::Size_Id::Spacing_Y, Unit(0));
    const Unit w[] = {Unit(kui::Size_Id::Width)};
    const Unit h[] = {Unit(kui::Size_Id::Menu_Item_Height)};
    kui::layout_set_row(ctx, w, h, true);
    bool removed = false, chosen = false, open_bounds = false;
    // The id is handed in by the caller, so it is the same one that param_row_cycler_and_label
    // compares against in the next frame.
    if (kui::menu_item(ctx, "Rename") & in::Clicked) rename_id = rename, rename_focus_pending = true, chosen = true;
    if (kui::menu_item(ctx, "Copy") & in::Clicked) copy_parameter_to_clipboard(ctx, node, parameter), chosen = true;
    // The item appears only while the clipboard has the matching type. The payload may still be
    // refused, and the menu closes either way.
    if (kui::get_clipboard_type(ctx->io) == kui::clipboard_type::copied_parameter &&
        (kui::menu_item(ctx, "Paste") & in::Clicked))
        (void)paste_parameter_from_clipboard(ctx, node, parameter), chosen = true;
    if (graph::is_parameter_numeric(node, parameter) && (kui::menu_item(ctx, "Set Bounds") & in::Clicked))
        open_bounds = chosen = true;
    // Only exposed parameters have an origin elsewhere or can be taken off the node.
    if (parameter >= graph::FIRST_EXPOSED_PARAMETER_INDEX) {
        kui::separator(ctx);
        if (kui::menu_item(ctx, "Show Origin") & in::Clicked) show_origin(ctx, host, node, parameter), chosen = true;
        if (kui::menu_item(ctx, "Remove From Node") & in::Clicked) removed = chosen = true;
    }
    graph::Node *parent = host && !host->subgraph_path.empty() ? host->subgraph_path.back() : nullptr;
    if (parent) {
        kui::separator(ctx);
        // The parent offers one of the two items, by the same test that makes cycler_cell show its
        // marker.
        if (find_exposed_entry(parent, node, parameter)) {
            if (kui::menu_item(ctx, "Remove From Parent") & in::Clicked) {
                (void)graph::unexpose_parameter_from_subgraph(parent, node, parameter);
                chosen = true;
            }
        } else if (kui::menu_item(ctx, "Add To Parent") & in::Clicked) {
            add_to_parent(parent, node, parameter);
            chosen = true;
        }
    }
    kui::pop_size(ctx);
    // Must come before end_window, while the menu is still the current window.
    if (chosen) current_window(ctx)->open = false;
    kui::end_window(ctx);
    // Opened after the menu has ended, back under the row's id, where param_row runs the bounds
    // editor.
    if (open_bounds) open_bounds_window(ctx);
    return removed;
}

bool param_row_cycler_and_label(kui::Context *ctx, Parameters_Host *host, graph::Node *node, i64 parameter,
                                std::span<const std::array<i64, 2>> highlights, u32 extra_label_width, u64 flags) {
    // Without extra width the cycler and label take 22 + 184 = 206.
    const Unit widths[] = {Unit(22), Unit(i32(184 + extra_label_width))};
    kui::layout_set_row(ctx, widths, {}, true);
    kui::push_size(ctx, kui::Size_Id::Spacing_X, Unit(0));
    cycler_cell(ctx, host, node, parameter, flags);
    kui::pop_size(ctx);

    const u64 rename = kui::get_id(ctx, "#rename");
    const graph::Parameter_Info *info = graph::get_parameter_info(node, parameter);
    if (rename_id == rename) {
        // Indexing creates an empty entry if there is none yet. The box edits the stored string
        // itself, so typed text counts at once and there is nothing to commit.
        std::string &text = node->parameter_label_overrides[parameter];
        if (rename_focus_pending) {
            // The box is identified by the address of its string. Making it active before the call
            // gives it the focus in the same frame.
            ctx->active_id = kui::get_id_ptr(ctx, &text);
            rename_focus_pending = false;
        }
        const u32 r = kui::textbox(ctx, &text, {}, 0);
        // Renaming ends when the box reports a click or deactivation, or when another widget has
        // become active. The frame that activates the box is excepted from the last test.
        if ((r & (in::Clicked | in::Deactivated)) || (ctx->active_id != kui::get_id_ptr(ctx, &text) && !(r & in::Activated))) {
            rename_id = 0;
            // An empty name means no override, so the entry made above goes away and the normal
            // label returns.
            if (text.empty()) node->parameter_label_overrides.erase(parameter);
        }
    } else {
        kui::label_with_leader(ctx, get_parameter_label(node, parameter), highlights);
        const kui::Rect cell = ctx->last_rect;
        const u32 r = kui::update_interaction(ctx, kui::get_id(ctx, "#label"), cell, 0);
        if (r & in::Right_Click) open_row_context_menu(ctx);
        if ((r & in::Left_Click) && ctx->io.click_count == 2) rename_id = rename, rename_focus_pending = true;
    }
    if (info && !info->description.empty()) kui::tooltip(ctx, info->description);
    // Runs whether the label or the text box is shown, since an open menu has to be drawn in every
    // frame.
    return label_menu(ctx, host, node, parameter, rename);
}

// --- the row ---

u32 reset_parameter_button(kui::Context *ctx, graph::Node *node, i64 parameter) {
    // Taken and put back, so the mouse can be tested against the cell before deciding which button
    // goes there.
    const kui::Rect cell = kui::layout_take_rect(ctx, false);
    kui::layout_push_rect(ctx, cell);
    const kui::Io &io = ctx->io;
    const kui::Modifier_Set ctrl_shift = kui::modifier_set({kui::Modifier_Key::Ctrl, kui::Modifier_Key::Shift});
    const kui::Modifier_Set shift = kui::modifier_set({kui::Modifier_Key::Shift});
    // A row scrolled partly out of view still has its full rectangle, so the mouse must also be
    // inside the visible part; the window test below leaves out a row covered by another window.
    const bool in_clip = ctx->clip_stack.empty() || ctx->clip_stack.back().contains(io.mouse_pos[0], io.mouse_pos[1]);
    if (io.modifiers == ctrl_shift && cell.contains(io.mouse_pos[0], io.mouse_pos[1]) && in_clip &&
        kui::current_window(ctx) == ctx->hover_window) {
        const u32 r = kui::button(ctx, "##reset", "random", wf::No_Background | wf::Align_Center);
        // String parameters show the random button too, but a click leaves them unchanged.
        if ((r & in::Clicked) && graph::get_parameter_storage_kind(node, parameter) != graph::Storage_Kind::String)
            randomize_parameter(node, parameter, graph::thread_random_generator());
        return r;
    }
    const bool overridden = graph::get_parameter_override(node, parameter) != Kind::None;
    // The modifiers are compared for equality, so Shift has to be held alone.
    const bool shift_resets_bounds = io.modifiers == shift && graph::has_parameter_bounds_override(node, parameter);
    // An override blocks the reset entirely. A parameter at its default with custom bounds has a
    // disabled button, until Shift is held and there are bounds to reset.
    const bool disabled = overridden || (graph::is_parameter_default(node, parameter) && !shift_resets_bounds);
    const u32 r = kui::button(ctx, "##reset", "reset", wf::No_Background | wf::Align_Center | (disabled ? wf::Disabled : 0));
    if ((r & in::Clicked) && !disabled) {
        (void)graph::set_parameter_to_default(node, parameter);
        // An empty optional removes the bounds override, so the parameter goes back to its own
        // bounds.
        if (io.modifiers == shift) (void)graph::set_parameter_bounds(node, parameter, std::nullopt, false);
    }
    kui::tooltip(ctx, "Reverts the parameter to its default value. Shift+Click to also reset parameter's bounds "
                      "override if it is active");
    // A disabled button reports no interaction, so callers can't mistake a press on it for a
    // reset.
    return disabled ? 0 : r;
}

bool param_row(kui::Context *ctx, Parameters_Host *host, graph::Node *node, i64 parameter,
               std::span<const std::array<i64, 2>> highlights, u64 flags) {
    // The whole row lives in one cell of the outer layout, so the columns set below don't disturb
    // the caller's layout.
    const kui::Rect cell = kui::layout_take_rect(ctx, false);
    kui::push_layout(ctx, cell, NO_SCROLL);
    // The row's id: the node's address and the parameter index, under the current id.
    u64 key[2] = {u64(reinterpret_cast<uintptr_t>(node)), u64(parameter)};
    // Both numbers are needed: a list panel can show the same index for several nodes, and one
    // node has many indices. As the address is part of it, the id changes if a node is recreated
    // elsewhere.
    kui::push_id_raw(ctx, kui::hash_label(ctx->id_stack.empty() ? kui::id_seed : ctx->id_stack.back(),
                                          std::string_view(reinterpret_cast<const char *>(key), sizeof key)));
    const bool removed = param_row_cycler_and_label(ctx, host, node, parameter, highlights, 0, flags);
    (void)param_widget(ctx, host, node, parameter, flags);

    // Three columns of 22, as wide as the cycler, for reset, favourite and bounds.
    const Unit tail[] = {Unit(66)};
    kui::layout_set_row(ctx, tail, {}, false);
    kui::layout_split_columns(ctx, 3);
    (void)reset_parameter_button(ctx, node, parameter);
    bool fav = false;
    // A missing entry counts as not favourite, and switching off erases the entry instead of
    // storing false.
    if (auto it = node->parameter_favorites.find(parameter); it != node->parameter_favorites.end()) fav = it->second;
    if (kui::toggle_icon_button(ctx, "favourite", &fav, "star_outlined", "star_filled", wf::No_Background) & in::Changed) {
        if (fav) node->parameter_favorites[parameter] = true;
        else node->parameter_favorites.erase(parameter);
    }
    kui::tooltip(ctx, "Toggles whether this parameter appears on the favorites list");
    if (graph::has_parameter_bounds_override(node, parameter)) {
        if (kui::button(ctx, "##bounds_override", "bounds_override", wf::No_Background | wf::Align_Center) & in::Clicked)
            open_bounds_window(ctx);
        kui::tooltip(ctx, "Opens the \"Set Parameter Bounds\" window. The parameter's bounds effect the range of the "
                          "parameter's slider, modulation and timeline controls");
    } else {
        (void)kui::layout_take_rect(ctx, true);
    }
    kui::pop_clip_rect(ctx);
    // Called for each row in each frame, under the same id as the buttons and menu that open the
    // window by this name.
    bounds_override_editor(ctx, BOUNDS_WINDOW, node, parameter);
    kui::pop_id(ctx);
    kui::pop_layout(ctx);
    return removed;
}

// --- the list panel and placeholders ---

kui::Rect begin_parameters_panel(kui::Context *ctx, std::string_view title, std::string_view icon,
                                 kui::Unit header_button_width) {
    // Two layouts and the panel stay open on return, and end_parameters_panel must close them. The
    // returned cell lies in the header and is meant for a button drawn after that.
    kui::push_layout(ctx, kui::layout_take_rect(ctx, false), NO_SCROLL);
    const Unit all[] = {Unit{}};  // the inset takes the whole cell, not one row of it
    kui::layout_set_row(ctx, all, all, true);
    kui::push_layout_inset(ctx, Unit(kui::Size_Id::Content_Padding_X), Unit(kui::Size_Id::Padding_Y));
    kui::attention_button(ctx, title, {}, icon, {});
    const kui::Rect header = ctx->last_rect;
    // A temporary layout over the header finds the button's place: a spacer of 12, then a row
    // whose last column has the asked width. Nothing is drawn in it.
    kui::push_layout(ctx, header, NO_SCROLL);
    const Unit one[] = {Unit{}};
    const Unit spacer[] = {Unit(12)};
    kui::layout_set_row(ctx, one, spacer, true);
    (void)kui::layout_take_rect(ctx, true);
    const Unit two[] = {Unit{}, header_button_width};
    const Unit hh[] = {Unit(kui::Size_Id::Height)};
    kui::layout_set_row(ctx, two, hh, true);
    (void)kui::layout_take_rect(ctx, true);
    const kui::Rect button_cell = kui::layout_take_rect(ctx, true);
    kui::pop_layout(ctx);
    kui::layout_set_row(ctx, one, one, true);
    kui::push_color(ctx, kui::Color_Id::Background, ctx->style.color(kui::Color_Id::Background3));
    kui::push_size(ctx, kui::Size_Id::Content_Padding_Y, Unit(0));
    kui::begin_panel(ctx, "#parameters", 0);
    kui::pop_size(ctx);
    kui::pop_color(ctx);
    return button_cell;
}

// Closes in reverse order: the panel, then the inset and the outer layout of
// begin_parameters_panel.
void end_parameters_panel(kui::Context *ctx) {
    kui::end_panel(ctx);
    kui::pop_layout(ctx);
    kui::pop_layout(ctx);
}

void node_select_row(kui::Context *ctx, Parameters_Host *host, graph::Node *node) {
    const std::string icon = node_icon_name(host, node, false);
    const std::string_view tip = node->info ? node->info->description : std::string_view{};
    if (kui::shortcut_row(ctx, node_display_label(node), icon, tip) & in::Clicked) {
        // Without a graph no node is selected, but the switch to the parameters tab still happens.
        if (host && host->graph) {
            host->graph->active_node_id = node->id;
            if (node->z_index != host->graph->top_z_index) node->z_index = ++host->graph->top_z_index;
        }
        kui::perform_shortcut(ctx, "switch-tab-to-parameters");
    }
}

bool parameters_list(kui::Context *ctx, Parameters_Host *host, std::string_view title, std::string_view icon,
                     std::span<Parameter_List_Entry> entries, std::string_view empty_icon, std::string_view empty_text) {
    const kui::Rect button_cell = begin_parameters_panel(ctx, title, icon, Unit(70));
    bool any = false;
    for (Parameter_List_Entry &entry : entries) {
        // Entries without a node or parameters leave no trace, not even a heading.
        if (entry.parameters.empty() || !entry.node) continue;
        kui::push_id_ptr(ctx, entry.node);
        kui::push_color(ctx, kui::Color_Id::Dynamic_Accent, node_accent(ctx, host, entry.node));
        std::vector<std::pair<i64, kui::Search_Result>> kept;
        for (const auto &[p, shown] : entry.parameters) {
            if (!shown) continue;
            // Matched against the label on display, so a renamed parameter is found by its new
            // name. The matching ranges are kept for highlighting.
            kui::Search_Result m = kui::search_match(get_parameter_label(entry.node, p), search_text);
            if (m.matched) kept.emplace_back(p, std::move(m));
        }
        // Rows follow the parameter index, whatever order the entry's container has.
        std::sort(kept.begin(), kept.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
        // The node's own row appears only if at least one of its parameters passed the filter.
        if (!kept.empty()) {
            any = true;
            node_select_row(ctx, host, entry.node);
            for (usize j = 0; j < kept.size(); j++) {
                kui::push_id_ptr(ctx, reinterpret_cast<const void *>(j + 1));
                (void)param_row(ctx, host, entry.node, kept[j].first, kept[j].second.ranges, 0);
                kui::pop_id(ctx);
            }
        }
        kui::pop_color(ctx);
        kui::pop_id(ctx);
    }
    if (!any) {
        // A search term is blamed for the empty list whenever there is one; otherwise the caller's
        // own message is shown. "Clear All" isn't drawn in either case.
        if (!search_text.empty()) no_search_results(ctx);
        else placeholder_message(ctx, empty_icon, empty_text);
        end_parameters_panel(ctx);
        return false;
    }
    (void)kui::layout_take_rect(ctx, true);
    end_parameters_panel(ctx);
    // The button is drawn last because its cell belongs to the header, outside the panel that has
    // just been closed. True is returned for the click alone; clearing the entries is left to the
    // caller.
    kui::layout_push_rect(ctx, button_cell);
    return kui::button(ctx, "Clear All", {}, wf::Align_Center) & in::Clicked;
}

void placeholder_message(kui::Context *ctx, std::string_view icon, std::string_view text) {
    const Unit one[] = {Unit{}};
    kui::layout_set_row(ctx, one, one, true);
    const kui::Rect r = kui::layout_take_rect(ctx, true);
    const i32 h = kui::scaled(ctx, 220);
    // A block 220 high is centred in the cell: at scale 1, a cell of 500 leaves 140 above it. The
    // icon takes 160, which leaves 60, enough for three lines of 18.
    kui::push_layout(ctx, {r.x, r.y + (r.h - h) / 2, r.w, h}, NO_SCROLL);
    kui::push_size(ctx, kui::Size_Id::Spacing_Y, Unit(0));
    const Unit icon_h[] = {Unit(160)};
    kui::layout_set_row(ctx, one, icon_h, true);
    kui::draw_icon_with_state(ctx, kui::layout_take_rect(ctx, true), icon, kui::Icon_State::Normal);
    const Unit line_h[] = {Unit(18)};
    kui::layout_set_row(ctx, one, line_h, true);
    kui_renderer::Font *font = ctx->style.font(kui::Font_Id::Font);
    for (std::string_view line : kui::format_to_lines(font, text, kui::scaled(ctx, 320)))
        (void)kui::draw_text_in_rect(ctx, kui::layout_take_rect(ctx, true), line, ctx->style.color(kui::Color_Id::Text_Dim),
                                     kui::Font_Id::Font, wf::Align_Center);
    kui::pop_size(ctx);
    kui::pop_layout(ctx);
}

bool no_selection_message(kui::Context *ctx, Parameters_Host *host) {
    // False means a node is selected and the caller should draw its panel. A missing host or
    // graph, or an active id that no node has, counts as no selection.
    if (host && host->graph && graph::find_node_by_id(host->graph, host->graph->active_node_id)) return false;
    placeholder_message(ctx, "empty_node_details",
                        "To view and edit parameters of a node, select a single node from the Node Graph panel.");
    return true;
}

void no_search_results(kui::Context *ctx) {
    placeholder_message(ctx, "no_search_results",
                        core::format("No parameters on this node match the search term \"%s\"", search_text));
    // Read right after the message, while last_rect still belongs to its last line; the button is
    // centred under that. With x 100, width 400 and a button of 90, it starts at 255.
    const kui::Rect last = ctx->last_rect;
    const i32 w = kui::scaled(ctx, 90);
    const i32 h = ctx->style.size(kui::Size_Id::Height);
    kui::layout_push_rect(ctx, {last.x + (last.w - w) / 2, last.y + last.h + ctx->style.size(kui::Size_Id::Spacing_Y), w, h});
    // This frame's message has already been drawn, so the unfiltered list comes back the next time
    // the panel is built.
    if (kui::button(ctx, "Clear Search", {}, wf::Align_Center) & in::Clicked) search_text.clear();
}

}  // namespace parameter_editor
