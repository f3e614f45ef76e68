// Composite text boxes: a box with insertable templates, a path box with the file dialog, and
// a searchable selector of checkboxes.
#include "kui/kui.h"

#include "kio/kio.h"

#include <cmath>

namespace kui {

namespace F = Widget_Flags;

namespace {

void fini_saved_edit(Context *, void *p) { delete static_cast<Text_Edit_State *>(p); }

// The editing record as it stood in the last frame in which the template box was editing:
// the click on a template row ends the edit, and restoring this brings it back.
Text_Edit_State &saved_edit(Context *ctx, u64 id) {
    Basic b = get_state(ctx, id);
    if (b.tag == Basic::Tag::Pointer && b.p) return *static_cast<Text_Edit_State *>(b.p);
    auto *saved = new Text_Edit_State;
    set_state(ctx, id, Basic::of_pointer(saved));
    ctx->finalizers.push_back({fini_saved_edit, saved});
    return *saved;
}

}  // namespace

void textbox_with_templates(Context *ctx, std::string *text, std::string_view placeholder,
                            std::span<const Text_Template> templates) {
    (void)push_id_ptr(ctx, text);
    Text_Edit_State &s = get_text_edit_state(ctx);
    u64 saved_id = get_id(ctx, "#saved_edit");
    (void)textbox(ctx, text, placeholder, F::Live_Update);
    u64 box = get_id_ptr(ctx, text);
    Rect box_rect = ctx->last_rect;
    if (s.id == box) saved_edit(ctx, saved_id) = s;

    Window *popup = get_window_by_id(ctx, get_id(ctx, "#templates"), 0);
    // The popup stays while the pointer is over it, so that a click on a row (which ends the
    // box's edit on the press) is still seen on the release.
    bool show = ctx->active_id == box || ctx->last_active_id == box || (popup && popup->open && ctx->hover_window == popup);
    if (show && popup) {
        popup->z_index = 0xFFFFFE;
        popup->open = true;
        ctx->last_rect = box_rect;
        if (begin_popup(ctx, "#templates")) {
            push_size(ctx, Size_Id::Spacing_Y, Unit(0));
            for (const Text_Template &t : templates) {
                if (!(menu_item(ctx, t.label, t.description, {}, F::Hand_Cursor | F::Square) & Interaction::Clicked)) continue;
                ctx->active_id = box;
                ctx->updated_active = true;
                Text_Edit_State &saved = saved_edit(ctx, saved_id);
                if (saved.id == box) {
                    // The edit ended by the press goes on from this frame.
                    s = saved;
                    s.frame = ctx->current_frame;
                }
                std::string_view insert = t.text.empty() ? std::string_view(t.label) : std::string_view(t.text);
                if (!insert.empty()) text_edit_replace_selection(s, insert);
                text_edit_write_back(s);
            }
            pop_size(ctx);
            end_popup(ctx);
        }
    } else if (popup) {
        popup->open = false;
    }
    pop_id(ctx);
}

Path_Dialog_Start path_dialog_start(std::string_view path, std::string_view default_directory) {
    if (path.empty()) return {std::string(default_directory), {}};
    core::usize slash = path.rfind('/');
    if (slash == std::string_view::npos) return {{}, std::string(path)};
    return {std::string(path.substr(0, slash + 1)), std::string(path.substr(slash + 1))};
}

u32 path_textbox(Context *ctx, std::string *path, std::string_view title, std::span<const kio::File_Filter> filters,
                 std::string_view default_directory) {
    push_layout_inset(ctx, Unit(0), Unit(0));
    const Unit widths[] = {Unit(), Unit(22)};
    layout_set_row(ctx, widths, {}, true);
    // A keystroke changes only the edit; the path changes when the box commits it. Return (or a
    // drop) on the path it holds asks for it again: a file that failed to load can be retried.
    u32 result = textbox(ctx, path, {}, F::Align_Right | F::No_Truncate) & ~Interaction::Changed;
    if (result & (Interaction::Committed | Interaction::Clicked)) result |= Interaction::Changed;
    if (button(ctx, {}, "open_finder", F::Hand_Cursor | F::No_Background) & Interaction::Clicked) {
        Path_Dialog_Start start = path_dialog_start(*path, default_directory);
        std::string chosen;
        kio::Context *fs = ctx->renderer.kio_ctx;
        if (fs && kio::open_file_dialog(fs, title, start.directory, start.name, filters, &chosen)) {
            if (*path != chosen) result |= Interaction::Changed | Interaction::Committed;
            replace_string(path, chosen);
            result |= Interaction::Clicked;
        }
        // The modal dialog took the mouse.
        ctx->hover_id = 0;
        ctx->hover_priority = -1;
        ctx->updated_hover = true;
    }
    pop_layout(ctx);
    return result;
}

namespace {

struct Selector_State {
    std::string *search;
};

void fini_selector_search(Context *, void *p) { delete static_cast<Selector_State *>(p)->search; }

}  // namespace

void selector(Context *ctx, std::span<Selector_Item> items) {
    u64 search_id = get_id(ctx, "#search_text");
    auto *state = get_state_object<Selector_State>(ctx, search_id, fini_selector_search);
    if (!state->search) state->search = new std::string;
    std::string &search = *state->search;

    // Width: at most 460 pixels.
    const Unit one[] = {Unit()};
    layout_set_row(ctx, one, {}, true);
    Rect cell = layout_take_rect(ctx, true);
    cell.w = std::min(i32(std::lround(460 * ctx->style.scale)), cell.w);
    layout_push_rect(ctx, cell);
    push_layout_inset(ctx, Unit(0), Unit(0));

    // Search box and the two buttons.
    const Unit search_row[] = {Unit(), Unit(190)};
    const Unit height[] = {Unit(Size_Id::Height)};
    layout_set_row(ctx, search_row, height, true);
    (void)textbox(ctx, &search, "Search", F::Live_Update | F::Search_Icon | F::Clear_Button);
    layout_split_columns(ctx, 2);
    bool select_all = button(ctx, "Select All", {}, F::Align_Center | F::Square | F::Hand_Cursor) & Interaction::Clicked;
    bool select_none = button(ctx, "Select None", {}, F::Align_Center | F::Square | F::Hand_Cursor) & Interaction::Clicked;
    pop_clip_rect(ctx);
    if (select_all || select_none)
        for (Selector_Item &item : items)
            if (search_match(item.label, search).matched) item.selected = select_all;

    // The list.
    const Unit list_height[] = {Unit(200)};
    layout_set_row(ctx, one, list_height, true);
    Rect r = layout_take_rect(ctx, true);
    layout_push_rect(ctx, r);
    begin_panel(ctx, "#selector", F::Square | F::No_Padding);
    draw_rect(ctx, r, ctx->style.color(Color_Id::Background2));
    push_layout_inset(ctx, Unit(Size_Id::Padding_X), Unit(0));
    push_size(ctx, Size_Id::Spacing_Y, Unit(0));
    const Unit row_height[] = {Unit(Size_Id::Menu_Item_Height)};
    layout_set_row(ctx, one, row_height, true);
    i64 ordinal = 0;
    for (core::usize i = 0; i < items.size(); ++i) {
        Search_Result match = search_match(items[i].label, search);
        if (!match.matched) continue;
        if (is_next_rect_visible(ctx, Unit(0), Unit(0))) {
            push_id_raw(ctx, get_id_int(ctx, i64(i)));
            if (ordinal % 2 == 0) fill_cell(ctx, Color_Id::Background3);
            (void)checkbox(ctx, {}, &items[i].selected, {}, {}, F::Hand_Cursor);
            Rect c = ctx->last_rect;
            i32 indent = i32(std::lround(16 * ctx->style.scale));
            (void)draw_text_highlighted(ctx, {c.x + indent, c.y, c.w - indent, c.h}, items[i].label, match.ranges, 0);
            pop_id(ctx);
        } else {
            (void)layout_take_rect(ctx, true);
        }
        ordinal += 1;
    }
    if (ordinal == 0) {
        (void)layout_take_rect(ctx, true);
        label(ctx, "No items matched the search text", "attention_small");
    }
    pop_size(ctx);
    pop_layout(ctx);
    end_panel(ctx);
    draw_rect_outline(ctx, r, ctx->style.color(Color_Id::Divider));
    pop_layout(ctx);
    ctx->last_rect = r;
}

}  // namespace kui
