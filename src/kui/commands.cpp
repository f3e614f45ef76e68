// Command labels, menu rows bound to commands, and what a clicked link may do.
#include "kui/kui.h"

#include "core/log.h"

namespace kui {

namespace {

bool starts_with_ci(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size()) return false;
    for (core::usize i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
    return true;
}

// "scheme:" with an optional "//" after it; empty when the url does not start with the scheme.
std::optional<std::string_view> after_scheme(std::string_view url, std::string_view scheme) {
    if (!starts_with_ci(url, scheme)) return std::nullopt;
    std::string_view rest = url.substr(scheme.size());
    if (rest.starts_with("//")) rest.remove_prefix(2);
    return rest;
}

}  // namespace

std::string get_command_label(const Context *ctx, std::string_view command) {
    auto it = ctx->io.shortcuts.labels.find(std::string(command));
    if (it != ctx->io.shortcuts.labels.end()) return it->second;
    return identifier_to_label(command);
}

// Takes the first registered item with this command, so a command bound twice shows one key
// stroke. An unbound command gives an empty string.
std::string get_command_key_stroke(const Context *ctx, std::string_view command) {
    for (const Shortcut_Item &item : ctx->io.shortcuts.registered)
        if (item.command == command) return key_stroke_to_string(item.key_stroke);
    return {};
}

// A click runs the command in here, so a caller that also runs it on Clicked in the returned bits
// would do the work twice.
u32 command_menu_item(Context *ctx, std::string_view command, std::string_view label, std::string_view icon, u64 flags) {
    u32 r = menu_item(ctx, label, get_command_key_stroke(ctx, command), icon, flags);
    if (r & Interaction::Clicked) perform_shortcut(ctx, command);
    return r;
}

i32 command_menu_item_width(const Context *ctx, std::string_view command, std::string_view label, std::string_view icon) {
    return menu_item_width(ctx, label, get_command_key_stroke(ctx, command), icon);
}

u32 shortcut_row(Context *ctx, std::string_view label, std::string_view icon, std::string_view tooltip_text, u64 flags) {
    Unit widths[] = {Unit(0)};
    Unit heights[] = {Unit(34)};
    layout_set_row(ctx, widths, heights, true);
    fill_cell(ctx, Color_Id::Background2);
    Rect cell = layout_take_rect(ctx, true);
    i32 inset = scaled(ctx, 4);
    // The left edge moves in and the width shrinks by the same amount, which keeps the right edge
    // in place: with an inset of 4, x 10 and w 100 become 14 and 96.
    layout_push_rect(ctx, {cell.x + inset, cell.y, cell.w - inset, cell.h});
    push_font(ctx, Font_Id::Font, ctx->style.font(Font_Id::Font_Bold));
    u32 r = button(ctx, label, icon, flags | Widget_Flags::No_Feedback | Widget_Flags::No_Background);
    pop_font(ctx);
    if (!tooltip_text.empty()) tooltip(ctx, tooltip_text);
    // Leaves a row of the style's height behind, so that widgets after this one do not inherit the
    // 34-unit row.
    Unit w2[] = {Unit(0)};
    Unit h2[] = {Unit(Size_Id::Height)};
    layout_set_row(ctx, w2, h2, true);
    return r;
}

Link_Target classify_link(std::string_view url) {
    if (starts_with_ci(url, "http://") || starts_with_ci(url, "https://")) {
        // An address with control characters or spaces is not a well-formed URL.
        for (char c : url)
            if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return {};
        return {Link_Kind::Web, url};
    }
    if (auto rest = after_scheme(url, "shortcut:")) {
        if (rest->empty()) return {};
        return {Link_Kind::Shortcut, *rest};
    }
    if (auto rest = after_scheme(url, "project:")) return {Link_Kind::Project, *rest};
    return {};
}

Link_Target open_link(Context *ctx, std::string_view url) {
    Link_Target t = classify_link(url);
    switch (t.kind) {
    case Link_Kind::Web:
        if (!ctx->io.open_url || !ctx->io.open_url(ctx->io.udata, t.value))
            core::log_warning("KUI: could not open the link \"%v\"", t.value);
        break;
    case Link_Kind::Shortcut: perform_shortcut(ctx, t.value); break;
    // Nothing is run for a project link; the caller has to act on the returned target.
    case Link_Kind::Project: break;
    case Link_Kind::Refused: core::log_warning("KUI: refused to open the link \"%v\"", url); break;
    }
    return t;
}

}  // namespace kui
