// The header of a node's panel (with its in-place rename), collapsible section headers, and
// the names that several nodes' lists share.
#include "fumoraxy2/editors/parameters/parameters_internal.h"

#include <unordered_map>

namespace parameter_editor {

namespace wf = kui::Widget_Flags;
namespace in = kui::Interaction;
using kui::Unit;

// One bool stored under header_id decides whether the header or the text box is drawn. It is read
// once at the top and stored once at the end, so a rename begun here shows its box on the next
// call, and the box goes one call after it loses the keyboard.
void node_title(kui::Context *ctx, Parameters_Host *host, graph::Node *node, std::string_view subtitle) {
    const u64 header_id = kui::get_id(ctx, "#node-header");
    bool renaming = kui::get_state(ctx, header_id, kui::Basic::of_bool(false)).b;
    const std::string_view type_label = node->info ? node->info->label : std::string_view{};
    if (renaming) {
        // The row keeps the header's height, so the panel below doesn't jump when renaming starts.
        // The first cell, 20 wide, is taken and dropped as a left margin.
        const Unit w[] = {Unit(20), Unit(360)};
        const Unit h[] = {Unit(kui::Size_Id::Header_Height)};
        kui::layout_set_row(ctx, w, h, true);
        (void)kui::layout_take_rect(ctx, true);
        kui::Rect r = kui::layout_take_rect(ctx, true);
        const i32 inset = kui::scaled(ctx, 16);
        // The box is trimmed by the inset at top and bottom: a height of 64 with an inset of 16
        // leaves 32. The floor of 1 keeps the height positive when the row is shorter than both
        // insets.
        r = {r.x, r.y + inset, r.w, std::max(r.h - 2 * inset, 1)};
        kui::layout_push_rect(ctx, r);
        (void)kui::textbox(ctx, &node->label, type_label, 0);
        const Unit one[] = {Unit{}};
        const Unit hh[] = {Unit(kui::Size_Id::Height)};
        kui::layout_set_row(ctx, one, hh, true);
        // Renaming lasts while the box holds the keyboard.
        renaming = ctx->active_id == kui::get_id_ptr(ctx, &node->label);
    } else {
        const std::string icon = node_icon_name(host, node, true);
        kui::attention_button(ctx, node_display_label(node), subtitle, icon,
                              node->info ? node->info->known_issues : std::string_view{});
        // Copied now because the tooltip code below overwrites ctx->last_rect. The hit area starts
        // where the button was drawn but has its own scaled width of 360.
        const kui::Rect last = ctx->last_rect;
        const kui::Rect hit{last.x, last.y, kui::scaled(ctx, 360), last.h};
        const u32 r = kui::update_interaction(ctx, header_id, hit, 0);
        if (node->info && !node->info->description.empty()) {
            ctx->last_rect = {hit.x, hit.y, kui::scaled(ctx, 200), hit.h};
            kui::tooltip(ctx, node->info->description);
        }
        bool start = (r & in::Left_Click) && ctx->io.click_count == 2;
        if (r & in::Right_Click) kui::open_popup(ctx, "#node-title-context");
        if (kui::begin_window(ctx, "#node-title-context", {},
                              wf::Popup | wf::Auto_Size | wf::No_Padding | wf::No_Title | wf::No_Create)) {
            kui::push_size(ctx, kui::Size_Id::Spacing_Y, Unit(0));
            const Unit w[] = {Unit(kui::Size_Id::Width)};
            const Unit h[] = {Unit(kui::Size_Id::Menu_Item_Height)};
            kui::layout_set_row(ctx, w, h, true);
            if (kui::menu_item(ctx, "Rename") & in::Clicked) {
                start = true;
                // Picking the item closes the popup by hand; the rename itself waits for the
                // shared start branch below, which the double click uses too.
                kui::current_window(ctx)->open = false;
            }
            kui::pop_size(ctx);
            kui::end_window(ctx);
        }
        if (start) {
            // The box takes the keyboard from its first frame.
            ctx->active_id = kui::get_id_ptr(ctx, &node->label);
            renaming = true;
        }
    }
    kui::set_state(ctx, header_id, kui::Basic::of_bool(renaming));
}

// Sections start open, since the stored state defaults to true. The return value tells the caller
// whether to draw the section's contents in this frame.
bool section_header(kui::Context *ctx, std::string_view label, bool force_open) {
    const Unit one[] = {Unit{}};
    const Unit h[] = {Unit(34)};
    kui::layout_set_row(ctx, one, h, true);
    const kui::Rect r = kui::layout_take_rect(ctx, true);
    // The band reaches 10000 past both sides of the row, hence 20000 more width, so the background
    // and the click area aren't limited by the row's margins.
    const kui::Rect hit{r.x - 10000, r.y, r.w + 20000, r.h};
    kui::draw_rect(ctx, hit, ctx->style.color(kui::Color_Id::Background3));
    const u64 id = kui::get_id(ctx, label);
    const bool stored = kui::get_state(ctx, id, kui::Basic::of_bool(true)).b;
    const u32 res = kui::update_interaction(ctx, id, hit, 0);
    bool open = force_open || stored;
    if (res & in::Left_Click) open = !open;
    const bool bright = ctx->hover_id == id || ctx->active_id == id;
    const i32 inset = kui::scaled(ctx, 2);
    kui::icon_label(ctx, id, {r.x, r.y + inset, r.w, r.h - 2 * inset}, label, open ? "minimize_cell" : "expand_cell",
                    ctx->style.color(bright ? kui::Color_Id::Text : kui::Color_Id::Text_Dim), kui::Font_Id::Font_Bold, 0);
    const Unit hh[] = {Unit(kui::Size_Id::Height)};
    kui::layout_set_row(ctx, one, hh, true);
    kui::set_state(ctx, id, kui::Basic::of_bool(open));
    // Code that follows sees the row's own rectangle as the last one, not the widened band.
    ctx->last_rect = r;
    // A forced section opens from the next frame on.
    return force_open ? stored : open;
}

// Keeps the order of the first list. For {A, B, C} and {C, A} the counts are A 2, B 1, C 2, and
// with two lists the result is A, C. A count equals the number of lists holding a string only if
// no list repeats it.
std::vector<std::string> get_intersecting_strings(std::span<const std::vector<std::string>> lists) {
    if (lists.empty()) return {};
    // The keys are views into the caller's strings, so nothing is copied; the lists must stay
    // unchanged while the map is in use.
    std::unordered_map<std::string_view, usize> counts;
    for (const std::vector<std::string> &list : lists)
        for (const std::string &s : list) counts[s]++;
    std::vector<std::string> out;
    for (const std::string &s : lists[0])
        if (counts[s] == lists.size()) out.push_back(s);
    return out;
}

}  // namespace parameter_editor
