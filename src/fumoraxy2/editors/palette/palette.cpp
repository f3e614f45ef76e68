// The palette window and the parameter entries.
#include "fumoraxy2/editors/palette/palette_editor.h"

#include "core/format.h"
#include "fumoraxy2/editors/parameters/parameter_editor.h"

#include <cmath>

namespace palette_editor {

// Builds searchable entries from nodes and their parameters, and shows a list of entries in a
// window. Both add functions start their text from the display name and append to an Item_List,
// whose items point into its own references deque. The palette window takes finished items and
// hands back a copy of the picked one, so the copy's data pointer lasts only as long as the list
// it came from.
std::string node_display_name(const graph::Node *node) {
    if (!node->label.empty()) return node->label;
    return node->info ? std::string(node->info->label) : std::string();
}

void add_node(Item_List *list, graph::Node *node) {
    // The reference is stored first because the item keeps its address. A deque leaves existing
    // elements in place on push_back; a vector could move them and leave earlier items dangling.
    list->references.push_back({node, -1});
    list->items.push_back({node_display_name(node), {}, &list->references.back()});
}

void add_parameters(Item_List *list, graph::Node *node, std::string_view tab) {
    if (!node->vtable || !node->vtable->get_parameters || !node->info) return;
    std::vector<std::string> names;
    node->vtable->get_parameters(node, tab, &names);
    const std::string name = node_display_name(node);
    for (const std::string &p : names) {
        auto it = node->info->parameter_name_map.find(p);
        if (it == node->info->parameter_name_map.end()) continue;
        const i64 index = it->second;
        const std::string_view label = parameter_editor::get_parameter_label(node, index);
        list->references.push_back({node, index});
        std::string text = tab.empty() ? core::format("%s \u203a %s", name, label)
                                       : core::format("%s \u203a %s \u203a %s", name, tab, label);
        list->items.push_back({std::move(text), {}, &list->references.back()});
    }
}

bool palette_window(kui::Context *ctx, std::string_view title, const std::vector<Item> &items, Item *chosen) {
    *chosen = {};
    if (kui::Window *w = kui::get_window_by_id(ctx, kui::get_id(ctx, title), kui::Widget_Flags::No_Create)) {
        w->pending_position = true;
        w->pending_anchor = kui::Anchor::Center;
        w->pending_offset[0] = w->pending_offset[1] = 0;
    }
    kui::push_color(ctx, kui::Color_Id::Background, ctx->style.color(kui::Color_Id::Background3));
    // Sizes follow the UI scale, rounded to the nearest pixel: at scale 1.5, 600 becomes 900 and
    // 500 becomes 750.
    const auto scaled = [&](double v) { return kui::i32(std::lround(v * ctx->style.scale)); };
    bool picked = false;
    if (kui::begin_window(ctx, title, {0, 0, scaled(600), scaled(500)}, kui::Widget_Flags::No_Create)) {
        kui::push_font(ctx, kui::Font_Id::Font, ctx->style.font(kui::Font_Id::Font2));
        kui::push_font(ctx, kui::Font_Id::Font_Bold, ctx->style.font(kui::Font_Id::Font2_Bold));
        kui::push_size(ctx, kui::Size_Id::Height, kui::Unit(34));
        const kui::Unit whole[] = {kui::Unit(0)};
        kui::layout_set_row(ctx, whole, whole, true);
        std::vector<kui::List_Item> entries;
        entries.reserve(items.size());
        // Each entry carries its index into items, so a pick maps back to its item whatever order
        // the list shows.
        for (size_t i = 0; i < items.size(); i++) entries.push_back({items[i].label, items[i].shortcut, core::u64(i)});
        kui::List_Item pick{};
        if (kui::searchable_list_window_body(ctx, "#items", entries, false, nullptr, &pick) && pick.data < items.size()) {
            *chosen = items[pick.data];
            picked = true;
        }
        // These undo the pushes made inside the window branch; the background colour was pushed
        // before begin_window, so it is popped on both paths.
        kui::pop_size(ctx);
        kui::pop_font(ctx);
        kui::pop_font(ctx);
        kui::end_window(ctx);
    }
    kui::pop_color(ctx);
    return picked;
}

}  // namespace palette_editor
