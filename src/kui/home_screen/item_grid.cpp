// The home screen's tiles: project tiles with thumbnail, name and age, and video cards.
#include "kui/home_screen/home_screen_internal.h"

#include "kui/kui.h"
#include "kui/renderer/kui_renderer.h"
#include "kui/thumbnail/kui_thumbnail.h"

#include <chrono>
#include <cctype>
#include <cmath>

namespace kui_home_screen {

namespace {

bool is_id_char(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '-';
}

i64 now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The rectangle a thumbnail sheet's frame covers: the rect filled edge to edge, the frame's
// aspect kept and the excess centred (the caller clips it).
kui::Rect cover_rect(kui::Rect rect, const kui_thumbnail::Thumbnail &t) {
    const f64 aspect = (f64(t.width) / f64(std::max<i64>(t.columns, 1))) / (f64(t.height) / f64(std::max<i64>(t.rows, 1)));
    i32 w = rect.w, h = i32(f64(rect.w) / aspect);
    if (rect.h > h) {
        h = rect.h;
        w = i32(f64(rect.h) * aspect);
    }
    return {rect.x + (rect.w - w) / 2, rect.y + (rect.h - h) / 2, w, h};
}

void draw_placeholder(kui::Context *ui, u64 id, kui::Rect rect, std::string_view icon) {
    kui::draw_rect(ui, rect, ui->style.color(kui::Color_Id::Background4));
    kui::draw_widget_icon(ui, id, rect, icon, 0);
}

bool project_tile(kui::Context *ui, Context *ctx, const Item &item, std::span<const std::string> tags,
                  std::span<const std::array<i64, 2>> ranges, i64 now) {
    using namespace kui;
    // 1. Only recent projects show their age, once their file has told it (not while it is being
    // asked, nor for a file that cannot be).
    std::string subtitle;
    if (item.kind == Item_Kind::Recent_Project && item.modification_time != 0)
        subtitle = time_distance_to_string(now - item.modification_time);
    // 2. Image, gap, name and subtitle rows.
    push_layout_inset(ui, 0, 0);
    push_size(ui, Size_Id::Spacing_Y, 0);
    push_size(ui, Size_Id::Padding_X, 0);
    const Unit widths[] = {Unit()};
    const Unit with_subtitle[] = {Unit(), 5, 20, 20}, without[] = {Unit(), 5, 20};
    // A recent project keeps the age's row while its age is unknown, so that its tile lines up.
    const bool age_row = item.kind == Item_Kind::Recent_Project;
    layout_set_row(ui, widths, !age_row ? std::span<const Unit>(without) : std::span<const Unit>(with_subtitle),
                   true);
    // 3. The image's interaction and its rounded clip.
    const u64 id = get_id(ui, item.name);
    const Rect image = layout_take_rect(ui, true);
    const u32 bits = update_interaction(ui, id, image, Widget_Flags::Hand_Cursor);
    push_clip_rect(ui, image, true, Widget_Flags::Small_Radius);
    // 4. The thumbnail, or the placeholder while it loads or after it failed.
    const kui_thumbnail::Thumbnail *t = ctx->thumbnails ? kui_thumbnail::project(ctx->thumbnails, item.path) : nullptr;
    if (t && (t->flags & kui_thumbnail::Ready)) {
        push_clip_rect(ui, image, true, Widget_Flags::Small_Radius);
        kui_thumbnail::draw(ui, *t, cover_rect(image, *t), f64(id % 65536) * 0.01);
        pop_clip_rect(ui);
    } else {
        draw_placeholder(ui, id, image, "file_logo_large");
    }
    // While the file's preview or tags are still on their way (a share may take its time), the
    // tile says so; the window goes on meanwhile.
    if (tile_being_read(ctx, item, t)) {
        const i32 line = unit_to_pixels(ui, 20);
        (void)draw_text_in_rect(ui, {image.x, image.y + image.h - 2 * line, image.w, line}, tile_reading_text,
                                ui->style.color(Color_Id::Text_Dim), Font_Id::Font, Widget_Flags::Align_Center);
    }
    // 5. Feedback over the image.
    draw_widget_feedback(ui, id, image, Widget_Flags::Small_Radius);
    pop_clip_rect(ui);
    // 6. The 24 GB badge, loaded or not.
    (void)layout_take_rect(ui, true);
    if (has_tag(tags, "24-gb")) {
        const i32 side = std::max(1, i32(std::lround(ui->style.scale * 42)));
        draw_icon(ui, {image.x + image.w - side, image.y + image.h - side, side, side}, "home_screen_24gb",
                  ui->style.color(Color_Id::White));
    }
    // 7. Name and age.
    (void)draw_text_highlighted(ui, layout_take_rect(ui, true), item.name, ranges, 0);
    if (age_row)
        (void)draw_text_in_rect(ui, layout_take_rect(ui, true), subtitle, ui->style.color(Color_Id::Text_Dim),
                                Font_Id::Font, 0);
    // 8.
    pop_size(ui);
    pop_size(ui);
    pop_layout(ui);
    return (bits & (Interaction::Clicked | Interaction::Left_Click)) != 0;
}

// The kept matches of the grid whose first item is of this kind, emptied when what they were
// made from changed, with one entry per item.
Grid_Matches &grid_matches_for(Context *ctx, std::span<const Item> items) {
    const Item_Kind kind = items[0].kind;
    Grid_Matches *m = nullptr;
    for (Grid_Matches &g : ctx->grid_matches)
        if (g.first_kind == kind) m = &g;
    if (!m) {
        m = &ctx->grid_matches.emplace_back();
        m->first_kind = kind;
    }
    if (m->search != ctx->search || m->selected_tag_filters != ctx->selected_tag_filters ||
        m->tag_filters != ctx->tag_filters.data() || m->tag_filter_count != ctx->tag_filters.size() ||
        m->meta_generation != ctx->meta_cache.generation || m->items_generation != ctx->items_generation) {
        m->search = ctx->search;
        m->selected_tag_filters = ctx->selected_tag_filters;
        m->tag_filters = ctx->tag_filters.data();
        m->tag_filter_count = ctx->tag_filters.size();
        m->meta_generation = ctx->meta_cache.generation;
        m->items_generation = ctx->items_generation;
        m->tiles.clear();
    }
    m->tiles.resize(items.size());
    return *m;
}

}  // namespace

bool tile_being_read(const Context *ctx, const Item &item, const kui_thumbnail::Thumbnail *thumbnail) {
    const bool preview_due = thumbnail && !(thumbnail->flags & (kui_thumbnail::Ready | kui_thumbnail::Failed));
    return preview_due || kui_home_screen_meta_cache::is_being_read(&ctx->meta_cache, item.path);
}

bool has_tag(std::span<const std::string> tags, std::string_view tag) {
    for (const std::string &t : tags) {
        if (t.size() != tag.size()) continue;
        bool same = true;
        for (usize i = 0; i < t.size() && same; ++i) {
            const unsigned char a = u8(t[i]), b = u8(tag[i]);
            // Bytes above 127 belong to multi-byte code points and must match exactly.
            same = a == b || (a < 128 && b < 128 && std::tolower(a) == std::tolower(b) && std::isalpha(a));
        }
        if (same) return true;
    }
    return false;
}

std::string_view video_id_of_url(std::string_view url) {
    usize start = url.size();
    while (start > 0 && is_id_char(url[start - 1])) --start;
    return url.substr(start);
}

std::string video_still_url(const Network &network, std::string_view url) {
    if (network.still_host.empty()) return {};
    return "https://" + network.still_host + "/vi/" + std::string(video_id_of_url(url)) + "/hqdefault.jpg";
}

bool is_allowed_video_url(const Network &network, std::string_view url) {
    constexpr std::string_view scheme = "https://";
    if (!url.starts_with(scheme)) return false;
    std::string_view rest = url.substr(scheme.size());
    const usize end = rest.find_first_of("/?#");
    const std::string_view host = rest.substr(0, end);
    // No user part: "https://video.host@elsewhere/" names elsewhere.
    if (host.empty() || host.find('@') != std::string_view::npos) return false;
    for (const std::string &allowed : network.video_hosts)
        if (!allowed.empty() && host == allowed) return true;
    return false;
}

bool item_card(kui::Context *ui, Context *ctx, std::string_view icon, std::string_view image_path,
               std::string_view title, std::string_view description, std::span<const std::array<i64, 2>> ranges) {
    using namespace kui;
    // 1.-2. The card and its faint backing.
    const Rect card = layout_take_rect(ui, true);
    layout_push_rect(ui, card);
    push_clip_rect(ui, card, true, Widget_Flags::Small_Radius);
    push_id(ui, image_path);
    const i32 radius2 = ui->style.size(Size_Id::Corner_Radius2);
    draw_rect(ui, {card.x, card.y + radius2, card.w, card.h}, {255, 255, 255, 8});
    // 3.-4. Picture row and text rows.
    push_layout_inset(ui, 0, 0);
    push_size(ui, Size_Id::Spacing_Y, 0);
    push_size(ui, Size_Id::Padding_X, 0);
    const Unit widths[] = {Unit()};
    const Unit heights[] = {200, Unit()};
    layout_set_row(ui, widths, heights, true);
    const u64 id = get_id(ui, title);
    // 1. The still, once it is ready; a failed or refused one keeps the placeholder.
    const Rect picture = layout_take_rect(ui, true);
    const kui_thumbnail::Thumbnail *t =
        ctx->thumbnails && !image_path.empty() ? kui_thumbnail::file_limited(ctx->thumbnails, image_path, {ctx->network.still_max_bytes, ctx->network.still_max_pixels}) : nullptr;
    if (t && (t->flags & kui_thumbnail::Ready)) {
        push_clip_rect(ui, picture, true, Widget_Flags::Small_Radius | Widget_Flags::Round_Top);
        kui_thumbnail::draw(ui, *t, cover_rect(picture, *t), f64(id % 65536) * 0.01);
        pop_clip_rect(ui);
    } else {
        draw_placeholder(ui, id, picture, icon);
    }
    // 2. Title and the description's first line.
    const Rect text = layout_take_rect(ui, true);
    layout_push_rect(ui, text);
    push_layout_inset(ui, 20, 16);
    const Unit text_rows[] = {28, Unit()};
    layout_set_row(ui, widths, text_rows, true);
    push_font(ui, Font_Id::Font, ui->style.font(Font_Id::Font2_Bold));
    push_font(ui, Font_Id::Font_Bold, ui->style.font(Font_Id::Font2_Bold));
    (void)draw_text_highlighted(ui, layout_take_rect(ui, true), title, ranges, 0);
    pop_font(ui);
    pop_font(ui);
    const std::string_view first_line = description.substr(0, description.find('\n'));
    const i32 width = card.w - 2 * ui->style.size(Size_Id::Padding_X);
    push_color(ui, Color_Id::Text, ui->style.color(Color_Id::Text_Dim));
    label_wrapped(ui, truncate_text(ui->style.font(Font_Id::Font), first_line, width), Font_Id::Font);
    pop_color(ui);
    pop_layout(ui);
    // 3. The whole card is the button.
    pop_size(ui);
    pop_size(ui);
    pop_layout(ui);
    const u32 bits = update_interaction(ui, id, card, Widget_Flags::Hand_Cursor);
    draw_widget_feedback(ui, id, card, Widget_Flags::Small_Radius);
    pop_clip_rect(ui);
    pop_id(ui);
    return (bits & (Interaction::Clicked | Interaction::Left_Click)) != 0;
}

Action item_grid(kui::Context *ui, Context *ctx, std::span<const Item> items, i64 rows) {
    using namespace kui;
    Action result;
    // 1.
    if (items.empty()) return result;
    // 1. The cell size by the first item's kind.
    push_size(ui, Size_Id::Spacing_X, 40);
    push_size(ui, Size_Id::Spacing_Y, 40);
    i32 columns = 1;
    switch (items[0].kind) {
    case Item_Kind::Recent_Project: columns = layout_adaptive_grid(ui, 340, 254); break;
    case Item_Kind::Preset:
    case Item_Kind::Template: columns = layout_adaptive_grid(ui, 340, 234); break;
    case Item_Kind::Youtube_Video: columns = layout_adaptive_grid(ui, 340, 300); break;
    case Item_Kind::None: break;
    }
    // 2. The budget of cells and the clock for ages.
    i64 budget = rows * i64(std::max(columns, 1));
    const i64 now = now_ns();
    const Search_Words search = prepare_search(ctx->search);
    Grid_Matches &matches = grid_matches_for(ctx, items);
    // 3. Every item spends one cell of the budget, drawn, culled or skipped.
    for (usize i = 0; i < items.size(); ++i) {
        const Item &item = items[i];
        push_id_raw(ui, u64(i));
        const bool project = item.kind == Item_Kind::Recent_Project || item.kind == Item_Kind::Preset ||
                             item.kind == Item_Kind::Template;
        std::span<const std::string> tags;
        Tile_Match &tile = matches.tiles[i];
        if (tile.kind != item.kind || tile.name != item.name.data() || tile.name_size != item.name.size() || tile.path != item.path.data() ||
            tile.path_size != item.path.size()) {
            // Asking for the tags also queues the file, so every tile is asked once per change of
            // the tags read, as when it was asked every frame.
            if (project) (void)kui_home_screen_meta_cache::get_item(&ctx->meta_cache, item.path, &tags);
            bool shown = search_matches(item.name, search);
            for (usize j = 0; shown && j < ctx->tag_filters.size() && j < 32; ++j)
                if ((ctx->selected_tag_filters >> j) & 1u) shown = has_tag(tags, ctx->tag_filters[j].tag);
            tile = {item.kind, item.name.data(), item.name.size(), item.path.data(), item.path.size(), shown};
        }
        if (tile.shown) {
            // The highlight ranges and the badge's tags only for tiles that are drawn.
            Search_Result match;
            if (!is_next_rect_visible(ui, 0, 320)) {
                // Culled: the cell is used up, nothing is drawn.
            } else if (match = search_match(item.name, search); project) {
                if (tags.empty()) (void)kui_home_screen_meta_cache::get_item(&ctx->meta_cache, item.path, &tags);
                if (project_tile(ui, ctx, item, tags, match.ranges, now)) {
                    result.kind = Action_Kind::Open_Item;
                    result.item = item;
                }
            } else if (item.kind == Item_Kind::Youtube_Video) {
                const std::string still = video_still_url(ctx->network, item.path);
                if (item_card(ui, ctx, "home_screen_play", still, item.name, item.description, match.ranges) &&
                    is_allowed_video_url(ctx->network, item.path))
                    (void)open_link(ui, item.path);
            }
        }
        pop_id(ui);
        if (--budget == 0) break;
    }
    pop_size(ui);
    pop_size(ui);
    return result;
}

}  // namespace kui_home_screen
