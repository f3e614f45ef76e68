// The home screen panel: the navigation column and the Home, Learn, Presets and My Projects
// sections.
#include "kui/home_screen/home_screen_internal.h"

#include "http/http.h"
#include "kui/kui.h"

#include <cmath>

namespace kui_home_screen {

namespace {

using kui::Color_Id;
using kui::Font_Id;
using kui::Rect;
using kui::Size_Id;
using kui::Unit;

// Zero alpha: pushed as the Widget color it leaves a button without a fill of its own, and as the
// Divider color it hides the split line.
constexpr kui::Color transparent{0, 0, 0, 0};
// Indexed by the value of Learn_Section in learn_tab_button, so the order here has to follow that
// enum.
constexpr std::string_view learn_section_names[] = {"Tutorials", "Live_Streams"};
constexpr std::string_view sort_field_names[] = {"Name", "Modified_Date", "Creation_Date"};

// The community and social links of the navigation column. Their addresses are build settings
// (`Network::link_addresses`); a link without one does nothing.
struct Nav_Link {
    std::string_view label;
    std::string_view icon;
    Color_Id tint;  // social buttons only
    // Decides which of the two loops in navigation_column draws the link: the community group
    // under the tabs, or the icon row at the bottom.
    bool social;
};
// The position in this table is also the index into `link_addresses`, so moving an entry means
// moving its address too. The layout counts on the mix as well: two community links fill the group
// opened with n = 2, and four social links fill the four 36-wide columns.
constexpr Nav_Link nav_links[] = {
    {" Discord", "nav_tab_discord_community", Color_Id::Community, false},
    {" Forum", "nav_tab_forums", Color_Id::Community, false},
    {"Facebook", "socials_facebook", Color_Id::Icon_Facebook, true},
    {"YouTube", "socials_youtube", Color_Id::Icon_Youtube, true},
    {"LinkedIn", "socials_linkedin", Color_Id::Icon_Linkedin, true},
    {"X", "twitterx", Color_Id::Black, true},
};
// Catches a link added without an address slot, or the reverse. It compares counts only; a wrong
// order still compiles.
static_assert(std::size(nav_links) == std::tuple_size_v<decltype(Network::link_addresses)>, "one address per link");

void set_row(kui::Context *ui, std::span<const Unit> widths, std::span<const Unit> heights, bool new_row) {
    kui::layout_set_row(ui, widths, heights, new_row);
}

// Starts a new row of one cell. A positive height is in unscaled units; a height already measured
// in pixels is passed negated, as begin_nav_group does.
void full_row(kui::Context *ui, i32 height) {
    const Unit w[] = {Unit()};
    const Unit h[] = {Unit(height)};
    set_row(ui, w, h, true);
}

void open_address(kui::Context *ui, std::string_view address) {
    if (!address.empty()) (void)kui::open_link(ui, address);
}

// Draws into the next cell of the row the caller has set up, so a row must be open before the
// call. The bold font is pushed into the Font slot, which is why the draw still names
// Font_Id::Font.
void section_header(kui::Context *ui, std::string_view text) {
    kui::push_size(ui, Size_Id::Padding_X, 0);
    kui::push_size(ui, Size_Id::Spacing_Y, 8);
    kui::push_font(ui, Font_Id::Font, ui->style.font(Font_Id::Font2_Bold));
    (void)kui::draw_text_in_rect(ui, kui::layout_take_rect(ui, true), text, ui->style.color(Color_Id::Text),
                                 Font_Id::Font, 0);
    kui::pop_font(ui);
    kui::pop_size(ui);
    kui::pop_size(ui);
}

// Opens a rounded box for n buttons of height 32 and leaves its layout pushed: the caller must
// call pop_layout after the last button. The height is worked out beforehand from n, so n has to
// equal the number of buttons drawn. With scale 1 and a Spacing_Y of 8, four buttons need 4 * 32 +
// 3 * 8 + 16 = 168 pixels.
void begin_nav_group(kui::Context *ui, i32 n) {
    const i32 h32 = kui::unit_to_pixels(ui, 32), h16 = kui::unit_to_pixels(ui, 16);
    full_row(ui, -(n * h32 + (n - 1) * ui->style.size(Size_Id::Spacing_Y) + h16));
    const Rect cell = kui::layout_take_rect(ui, true);
    // The cell was taken to learn its rectangle for the background; pushing it back lets the inset
    // layout below open on that same rectangle.
    kui::layout_push_rect(ui, cell);
    kui::draw_rect_rounded(ui, cell, {255, 255, 255, 8}, ui->style.size(Size_Id::Corner_Radius2),
                           kui::corners_of_flags(0));
    // The 8 above and 8 below are the 16 counted into the height.
    kui::push_layout_inset(ui, 8, 8);
    full_row(ui, 32);
}

void community_link_button(kui::Context *ui, const Nav_Link &link, std::string_view address) {
    kui::push_color(ui, Color_Id::Widget, transparent);
    const u32 bits = kui::button(ui, link.label, link.icon);
    kui::pop_color(ui);
    // `last_rect` and `last_id` belong to the latest widget, so they are used before another one
    // is drawn. The icon gets a square as wide as the button is high, at its right end: a button
    // at x 10, 240 wide and 32 high, puts it at x 218.
    const Rect b = ui->last_rect;
    kui::draw_widget_icon(ui, ui->last_id, {b.x + b.w - b.h, b.y, b.h, b.h}, "btn_field_eternal_link", 0);
    if (bits & kui::Interaction::Clicked) open_address(ui, address);
}

// Paints the tinted cell first, then hands the same cell to a button without background, so the
// tint stays visible. The fill keeps 15% of the tint's alpha, truncated: 255 becomes 38.
void social_button(kui::Context *ui, const Nav_Link &link, std::string_view address) {
    const kui::Color tint = ui->style.color(link.tint);
    const Rect cell = kui::layout_take_rect(ui, true);
    kui::layout_push_rect(ui, cell);
    kui::draw_rect_rounded(ui, cell, {tint.r, tint.g, tint.b, u8(f64(tint.a) * 0.15)},
                           ui->style.size(Size_Id::Corner_Radius), kui::corners_of_flags(0));
    const std::string label = "###" + std::string(link.label);
    const u32 bits = kui::button(ui, label, link.icon, kui::Widget_Flags::No_Background);
    if (bits & kui::Interaction::Left_Click) open_address(ui, address);
}

// Draws the column from top to bottom and returns at most one action. Later presses overwrite
// earlier ones, so a section tab wins over New Project or Open Project in the same frame.
Action_Kind navigation_column(kui::Context *ui, Context *ctx) {
    Action_Kind action = Action_Kind::None;
    // 1.-2.
    kui::push_layout_inset(ui, Size_Id::Content_Padding_X, Size_Id::Content_Padding_Y);
    {
        const Unit w[] = {Unit()};
        // Four cells: gap, New Project, Open Project, gap. The two gaps are used up by the
        // layout_take_rect calls whose result is dropped; without them the buttons would slide
        // into the gap cells.
        const Unit h[] = {8, 32, 32, 8};
        set_row(ui, w, h, true);
    }
    (void)kui::layout_take_rect(ui, true);
    // 1. New Project.
    kui::push_font(ui, Font_Id::Font, ui->style.font(Font_Id::Font_Bold));
    kui::push_color(ui, Color_Id::Widget, ui->style.color(Color_Id::Accent));
    if (kui::button(ui, "New Project", "btn_field_plus") & kui::Interaction::Clicked) action = Action_Kind::New_Project;
    kui::pop_color(ui);
    kui::pop_font(ui);
    // 2. Open Project, outlined.
    kui::push_color(ui, Color_Id::Widget, transparent);
    if (kui::button(ui, "Open Project") & kui::Interaction::Clicked) action = Action_Kind::Open_Project;
    // Must directly follow the button, since `last_rect` is the rectangle of the widget drawn
    // last.
    kui::draw_rect_rounded_outline(ui, ui->last_rect, ui->style.color(Color_Id::Dimmer),
                                   ui->style.size(Size_Id::Corner_Radius), kui::corners_of_flags(0));
    kui::pop_color(ui);
    // 3. The section tabs.
    (void)kui::layout_take_rect(ui, true);
    struct Tab {
        std::string_view label, icon;
        Section section;
    };
    static constexpr Tab tabs[] = {{" Home", "nav_tab_home", Section::Home},
                                   {" Learn", "nav_tab_learn", Section::Learn},
                                   {" Presets", "nav_tab_presets", Section::Presets},
                                   {" My Projects", "nav_tab_files", Section::My_Projects}};
    // The 4 is the number of entries in `tabs`; a fifth tab needs it raised, or the box is too
    // short.
    begin_nav_group(ui, 4);
    bool pressed = false;
    for (const Tab &tab : tabs) {
        kui::push_color(ui, Color_Id::Widget, ctx->section == tab.section ? kui::Color{255, 255, 255, 16} : transparent);
        const u32 bits = kui::button(ui, tab.label, tab.icon);
        kui::pop_color(ui);
        // There is no test for a change of section, so pressing the tab already shown refreshes
        // its items too.
        if (bits & kui::Interaction::Activated) {
            ctx->section = tab.section;
            pressed = true;
        }
    }
    kui::pop_layout(ui);
    if (pressed) action = Action_Kind::Refresh_Items;
    // 4. Community links.
    full_row(ui, 8);
    (void)kui::layout_take_rect(ui, true);
    begin_nav_group(ui, 2);
    for (usize i = 0; i < std::size(nav_links); ++i)
        if (!nav_links[i].social) community_link_button(ui, nav_links[i], ctx->network.link_addresses[i]);
    kui::pop_layout(ui);
    // 5. What follows sits at the bottom of the column.
    {
        const Unit w[] = {Unit()};
        // The first cell takes the spare height and is dropped, the 32 one holds the social links,
        // and the version line follows.
        const Unit h[] = {Unit(), 32, 16, 16};
        set_row(ui, w, h, true);
    }
    (void)kui::layout_take_rect(ui, true);
    // 6. Social links.
    kui::push_size(ui, Size_Id::Spacing_Y, 16);
    // Opens a nested layout without margins inside the 32-high cell, so that the four columns
    // below divide that cell and not the whole column.
    kui::push_layout_inset(ui, 0, 0);
    kui::push_size(ui, Size_Id::Spacing_X, 16);
    {
        const Unit w[] = {36, 36, 36, 36};
        const Unit h[] = {Unit()};
        set_row(ui, w, h, true);
    }
    for (usize i = 0; i < std::size(nav_links); ++i)
        if (nav_links[i].social) social_button(ui, nav_links[i], ctx->network.link_addresses[i]);
    kui::pop_size(ui);
    kui::pop_layout(ui);
    kui::pop_size(ui);
    // 7. The version line.
    kui::push_font(ui, Font_Id::Font, ui->style.font(Font_Id::Font_Small));
    kui::push_color(ui, Color_Id::Text, ui->style.color(Color_Id::Text_Dim));
    kui::label_wrapped(ui, "Version " + ctx->version_text, Font_Id::Font);
    kui::pop_color(ui);
    kui::pop_font(ui);
    // 10.
    kui::pop_layout(ui);
    return action;
}

// The search box at the right end of the current row.
void search_box(kui::Context *ui, Context *ctx) {
    // The first cell takes the spare width and is dropped, which pushes the 362-wide box to the
    // right. The row is continued, not started, so the caller must already have one open.
    const Unit w[] = {Unit(), 362};
    set_row(ui, w, {}, false);
    (void)kui::layout_take_rect(ui, true);
    (void)kui::textbox(ui, &ctx->search, "Search");
}

// Draws one text tab and returns the button's bits, with bit 2 added when the tab was activated;
// section_learn tests that bit to ask for a refresh.
u32 learn_tab_button(kui::Context *ui, Context *ctx, Learn_Section v) {
    kui::push_font(ui, Font_Id::Font, ui->style.font(Font_Id::Font2_Bold));
    kui::push_size(ui, Size_Id::Padding_X, 0);
    const std::string label = kui::identifier_to_label(learn_section_names[usize(v)]);
    // The text color has to be chosen before the button exists, so hovering is tested by id. The
    // id is made from the same label the button gets, or the two would not match.
    const u64 id = kui::get_id(ui, label);
    const bool highlighted = ctx->learn_section == v || ui->hover_id == id;
    // The cell is as wide as the text, a pixel measure and therefore negated. The bold font must
    // already be pushed here, or the width would be that of another font; the zero Padding_X keeps
    // the text from needing more.
    const Unit w[] = {Unit(-kui::measure_text(label, ui->style.font(Font_Id::Font)))};
    set_row(ui, w, {}, false);
    kui::push_color(ui, Color_Id::Text, ui->style.color(highlighted ? Color_Id::Text : Color_Id::Text_Dim));
    u32 bits = kui::button(ui, label, {}, kui::Widget_Flags::No_Background);
    kui::pop_color(ui);
    if (bits & kui::Interaction::Activated) {
        ctx->learn_section = v;
        bits |= 2;
    }
    if (highlighted) {
        const Rect b = ui->last_rect;
        kui::draw_rect(ui, {b.x, b.y + b.h - 2, b.w, 2},
                       ui->style.color(ctx->learn_section == v ? Color_Id::Accent : Color_Id::Dimmer));
    }
    kui::pop_size(ui);
    kui::pop_font(ui);
    return bits;
}

// One filter chip, in a row fitted to its label. A selected chip is filled with the accent color
// at a fifth of its alpha: 255 becomes 51.
u32 tag_filter_button(kui::Context *ui, std::string_view label, std::string_view icon, bool selected) {
    const std::string_view texts[] = {label};
    kui::layout_row_fit_texts(ui, texts, true, 26);
    kui::Color widget = ui->style.color(Color_Id::Widget);
    if (selected) {
        widget = ui->style.color(Color_Id::Accent);
        widget.a = u8(f64(widget.a) * 0.2);
    }
    kui::push_color(ui, Color_Id::Widget, widget);
    const u32 bits = kui::button(ui, label, icon);
    kui::pop_color(ui);
    return bits;
}

// A spacer 10 high. Spacing_Y is zero while it is laid out, so the 30 pushed by content_column is
// not in force for it.
void gap_row(kui::Context *ui) {
    kui::push_size(ui, Size_Id::Spacing_Y, 0);
    const Unit h[] = {10};
    set_row(ui, {}, h, true);
    (void)kui::layout_take_rect(ui, true);
    kui::pop_size(ui);
}

Action section_home(kui::Context *ui, Context *ctx) {
    // The three groups, each shown only when it has items; the first activation counts.
    struct Group {
        Item_Kind kind;
        std::string_view heading;
        i64 rows;
    };
    static constexpr Group groups[] = {{Item_Kind::Recent_Project, "Recent Projects", 1},
                                       {Item_Kind::Template, "Start From", -1},
                                       {Item_Kind::Youtube_Video, "What's New", -1}};
    Action content;
    for (const Group &g : groups) {
        std::vector<Item> items = get_items_of_type(ctx, g.kind);
        // Skipped before the gap and the heading are laid out, so an empty group leaves no trace
        // in the column.
        if (items.empty()) continue;
        // Newest recent project first.
        if (g.kind == Item_Kind::Recent_Project) items = clone_and_sort_items(items, Item_Sort_Field::Modified_Date, true);
        else gap_row(ui);
        full_row(ui, 32);
        section_header(ui, g.heading);
        const Action a = item_grid(ui, ctx, items, g.rows);
        // Every group with items is still drawn after an action is found; only the first action is
        // kept.
        if (content.kind == Action_Kind::None) content = a;
    }
    return content;
}

Action section_learn(kui::Context *ui, Context *ctx) {
    kui::push_size(ui, Size_Id::Spacing_X, 20);
    // A bitwise or, because both tabs have to be drawn in every frame; a logical or would skip one
    // once the other returned bits.
    const u32 bits = learn_tab_button(ui, ctx, Learn_Section::Tutorials) | learn_tab_button(ui, ctx, Learn_Section::Live_Streams);
    kui::pop_size(ui);
    search_box(ui, ctx);
    Action content = item_grid(ui, ctx, ctx->items, -1);
    // The grid above was still drawn from the old items; a tab press replaces whatever action it
    // returned.
    if (bits & 2) content = {Action_Kind::Refresh_Items, {}};
    return content;
}

Action section_presets(kui::Context *ui, Context *ctx) {
    // 1.-2.
    full_row(ui, 32);
    section_header(ui, "Presets");
    full_row(ui, 32);
    const Unit w[] = {Unit(), 362};
    set_row(ui, w, {}, false);
    // The chips get their own layout within the first cell. It is popped before search_box runs,
    // so the box goes back to the outer row.
    kui::push_layout_inset(ui, 0, 0);
    full_row(ui, 32);
    kui::push_size(ui, Size_Id::Spacing_Y, 8);
    // 3.-4. The chips.
    if (tag_filter_button(ui, "All", "home_screen_all", ctx->selected_tag_filters == 0) & kui::Interaction::Clicked)
        ctx->selected_tag_filters = 0;
    // Each chip owns one bit of the 32-bit selection, so filters past the 32nd get no chip;
    // shifting by 32 or more would be undefined.
    for (usize i = 0; i < ctx->tag_filters.size() && i < 32; ++i) {
        const Tag_Filter &f = ctx->tag_filters[i];
        const u32 bit = 1u << i;
        if (tag_filter_button(ui, f.label, f.icon, (ctx->selected_tag_filters & bit) != 0) & kui::Interaction::Clicked)
            ctx->selected_tag_filters = click_tag_filter(ctx->selected_tag_filters, u32(i),
                                                         ui->io.modifiers == kui::modifier_set({kui::Modifier_Key::Ctrl}));
    }
    // 5.-6.
    kui::pop_size(ui);
    kui::pop_layout(ui);
    search_box(ui, ctx);
    // 7.
    return item_grid(ui, ctx, ctx->items, -1);
}

// Its heading uses the row content_column has already opened, so unlike Home and Presets it starts
// none of its own first.
Action section_my_projects(kui::Context *ui, Context *ctx) {
    // 1.
    kui::push_size(ui, Size_Id::Spacing_Y, 8);
    section_header(ui, "My Projects");
    kui::pop_size(ui);
    // 2.-5. The sort field and direction.
    {
        const Unit w[] = {250};
        const Unit h[] = {32};
        set_row(ui, w, h, true);
    }
    kui::push_id(ui, "#item_sorting");
    kui::push_layout_inset(ui, 0, 0);
    kui::push_size(ui, Size_Id::Spacing_X, 0);
    {
        const Unit w[] = {Unit(), 32};
        const Unit h[] = {Unit()};
        set_row(ui, w, h, true);
    }
    // The dropdown edits a copy, and the context changes only when it reports a change. Picking a
    // field also resets the direction: Name goes ascending, either date goes newest first. The
    // arrow button comes afterwards and so shows the new direction in the same frame.
    Item_Sort_Field field = ctx->sort_field;
    if (kui::dropdown_enum(ui, "#field", &field, sort_field_names) & kui::Interaction::Changed) {
        ctx->sort_field = field;
        ctx->sort_descending = field != Item_Sort_Field::Name;
    }
    if (kui::button(ui, "###descending", ctx->sort_descending ? "sort_arrow_big_descending" : "sort_arrow_big_ascending",
                    kui::Widget_Flags::No_Background) &
        kui::Interaction::Clicked)
        ctx->sort_descending = !ctx->sort_descending;
    kui::pop_size(ui);
    kui::pop_layout(ui);
    kui::pop_id(ui);
    // 6.-7.
    search_box(ui, ctx);
    return item_grid(ui, ctx, clone_and_sort_items(ctx->items, ctx->sort_field, ctx->sort_descending), -1);
}

// Draws the current section in a scrolling panel, then a note or the busy dots. `section` must not
// be None here: main_panel turns None into Home before the call.
Action content_column(kui::Context *ui, Context *ctx) {
    kui::begin_panel(ui, "#main_panel", kui::Widget_Flags::Scroll_Y);
    kui::push_size(ui, Size_Id::Spacing_Y, 30);
    full_row(ui, 32);
    Action content;
    switch (ctx->section) {
    case Section::Home: content = section_home(ui, ctx); break;
    case Section::Learn: content = section_learn(ui, ctx); break;
    case Section::Presets: content = section_presets(ui, ctx); break;
    case Section::My_Projects: content = section_my_projects(ui, ctx); break;
    case Section::None: core::panic("Panic", "section should never be .None");
    }
    // What the section lacks, said where it would be: a feed that failed, one that cannot be
    // asked for, or nothing at all to list. The busy dots only while a feed is on its way to an
    // empty section: that wait ends.
    const bool empty = ctx->items.empty();
    const std::string_view note = section_note(ctx);
    if (!note.empty()) {
        // Under the local groups when there are some, else in the middle of the column.
        const i32 h = kui::unit_to_pixels(ui, 20);
        Rect line{};
        if (empty) {
            // Centers the line in the panel's body: with a body 600 high and a line of 20, it
            // starts 290 below the top. The sections have popped their own layouts by now, so the
            // back of the stack is the panel's.
            const Rect body = ui->layout_stack.back().body;
            line = {body.x, body.y + (body.h - h) / 2, body.w, h};
        } else {
            gap_row(ui);
            full_row(ui, 20);
            line = kui::layout_take_rect(ui, true);
        }
        (void)kui::draw_text_in_rect(ui, line, note, ui->style.color(kui::Color_Id::Text_Dim), kui::Font_Id::Font,
                                     empty ? kui::Widget_Flags::Align_Center : 0);
    } else if (empty && !ctx->feed_requests.empty()) {
        // Raised before the rectangle is measured, so that measuring and drawing see the same
        // scale. It is a plain assignment and not a pushed value, so it has to be put back by
        // hand, or everything drawn later would be enlarged.
        const f64 scale = ui->style.scale;
        ui->style.scale = scale * 1.5;
        const Rect body = ui->layout_stack.back().body;
        const i32 w = kui::unit_to_pixels(ui, 50), h = kui::unit_to_pixels(ui, 20);
        kui::layout_push_rect(ui, {body.x + (body.w - w) / 2, body.y + (body.h - h) / 2, w, h});
        kui::busy_indicator(ui, "");
        ui->style.scale = scale;
    }
    kui::pop_size(ui);
    kui::end_panel(ui);
    return content;
}

}  // namespace

// The order of the tests is the priority. A request under way silences every note, which lets
// content_column show the busy dots instead. A failed feed comes before an unconfigured one, and
// both are reported even when there are items: three local items and one failure still give the
// first message. The views point at literals, so they stay valid.
std::string_view section_note(const Context *ctx) {
    if (!ctx->feed_requests.empty()) return {};
    if (ctx->failed_feeds > 0) return "The feed could not be reached.";
    if (ctx->unconfigured_feeds > 0) return "No feed is configured.";
    return ctx->items.empty() ? "Nothing here yet." : "";
}

// Returns the new selection, one bit per chip, where 0 means "All"; `chip` must be below 32. With
// chips 0 and 2 selected (binary 101), a plain click on chip 1 leaves only it (010), and one on
// chip 2 clears everything. With Ctrl alone held, chip 1 is added (111) and chip 2 removed (001).
u32 click_tag_filter(u32 selected, u32 chip, bool ctrl_only) {
    const u32 bit = 1u << chip;
    if (ctrl_only) return selected ^ bit;
    return (selected & bit) ? 0 : bit;
}

// Runs one frame of the home screen and returns what the caller has to do. On Refresh_Items the
// old lists have already been emptied here, and the caller fills them again.
Action main_panel(kui::Context *ui, Context *ctx) {
    // 1.-2. The background work of the home screen.
    update_feeds(ctx);
    // Runs before the sections are drawn, so reads that have finished can be shown in this frame.
    // A path first queued during the drawing waits for the next call.
    kui_home_screen_meta_cache::update(&ctx->meta_cache);
    update_item_times(ctx);
    // 3.-4.
    kui::push_id(ui, "#home_screen");
    Action_Kind pending = Action_Kind::None;
    // The first frame has no section yet: Home is chosen and a refresh is forced, which outranks
    // any action from the two columns.
    if (ctx->section == Section::None) {
        ctx->section = Section::Home;
        pending = Action_Kind::Refresh_Items;
    }
    // 1. A fixed, invisible split: navigation on the left, content on the right.
    kui::push_color(ui, Color_Id::Divider, transparent);
    kui::splitter(ui, "#main_split", 280, false, nullptr, false);
    kui::pop_color(ui);
    // The two are initialized in order, so `left` gets the first cell of the split.
    const Rect left = kui::layout_take_rect(ui, true), right = kui::layout_take_rect(ui, true);
    kui::layout_push_rect(ui, {left.x, left.y, left.w + kui::unit_to_pixels(ui, 10), left.h});
    // Pushed rectangles are used last in, first out. The right one goes on last because
    // content_column runs first; swapping either the pushes or the two calls would swap the
    // columns.
    kui::layout_push_rect(ui, right);
    // 2. A new section starts at the top.
    if (pending == Action_Kind::Refresh_Items) {
        // The id is made under "#home_screen", the same scope in which content_column opens the
        // panel, so both name one panel.
        kui::Panel *panel = kui::get_panel_by_id(ui, kui::get_id(ui, "#main_panel"));
        panel->scroll[0] = panel->scroll[1] = 0;
        panel->scroll_target[0] = panel->scroll_target[1] = 0;
    }
    // 7.-9.
    const Action content = content_column(ui, ctx);
    // Runs after the content, so a tab pressed here changes the section only once the old one is
    // drawn; the new one appears in the next frame.
    const Action_Kind navigation = navigation_column(ui, ctx);
    Action result;
    // Priority: the forced first refresh, then an action from the content, then one from the
    // navigation column.
    if (pending != Action_Kind::None) result.kind = pending;
    else if (content.kind != Action_Kind::None) result = content;
    else result.kind = navigation;
    // 3. Empty everything the caller refills.
    if (result.kind == Action_Kind::Refresh_Items) {
        clear_items(ctx);
        // Each response is disposed of before the list is cleared, as clearing drops the requests
        // that hold them.
        for (Feed_Request &r : ctx->feed_requests) http::dispose(r.response);
        ctx->feed_requests.clear();
        // With both counters at zero, section_note does not report the old section's feeds under
        // the new one.
        ctx->failed_feeds = 0;
        ctx->unconfigured_feeds = 0;
        // Filters and search text go with the items they applied to, so the refilled list starts
        // unfiltered.
        ctx->selected_tag_filters = 0;
        ctx->search.clear();
        ctx->search.shrink_to_fit();
    }
    // 11.
    kui::pop_id(ui);
    return result;
}

}  // namespace kui_home_screen
