// Commands performed by key strokes, menus and code, and the bindings of key strokes.
#include "kui/kui.h"

#include "ini/ini.h"

#include <algorithm>

namespace kui {

namespace {

// Each press is matched with the modifiers held as it went down, not with those at the end of
// the frame: "a" followed within one frame by Shift+T is still "a", and never "Shift+A".
bool stroke_pressed(const Io &io, const Key_Stroke &stroke) {
    return std::find(io.key_strokes.begin(), io.key_strokes.end(), stroke) != io.key_strokes.end();
}

}  // namespace

bool add_shortcut(Context *ctx, std::string_view key_stroke_text, std::string_view command) {
    std::optional<Key_Stroke> stroke = parse_key_stroke(key_stroke_text);
    if (!stroke) return false;
    auto &items = ctx->io.shortcuts.registered;
    auto it = std::find_if(items.begin(), items.end(), [&](const Shortcut_Item &i) { return i.key_stroke == *stroke; });
    if (it != items.end())
        it->command = std::string(command);
    else
        items.push_back({*stroke, std::string(command)});
    return true;
}

void perform_shortcut(Context *ctx, std::string_view command) {
    ctx->io.shortcuts.performed[std::string(command)] = ctx->current_frame;
}

bool take_command(Context *ctx, std::string_view command) {
    auto &performed = ctx->io.shortcuts.performed;
    if (performed.empty()) return false;  // most frames: nothing to build a key for
    auto it = performed.find(std::string(command));
    if (it == performed.end()) return false;
    performed.erase(it);
    return true;
}

void init_shortcuts(Context *ctx) {
    Io &io = ctx->io;
    std::erase_if(io.shortcuts.performed, [&](const auto &entry) { return ctx->current_frame - entry.second >= 3; });
    io.shortcuts.held_back = ctx->active_id != 0 || io.key_repeat != Key_Set{};
    if (io.shortcuts.held_back || io.key_strokes.empty()) return;
    // By index: a performed command never changes the bindings, but stay safe if it did.
    for (core::usize i = 0; i < io.shortcuts.registered.size(); ++i) {
        const Shortcut_Item &item = io.shortcuts.registered[i];
        if (stroke_pressed(io, item.key_stroke)) perform_shortcut(ctx, item.command);
    }
}

bool command_stroke_held_back(const Context *ctx, std::string_view command) {
    const Io &io = ctx->io;
    if (!io.shortcuts.held_back) return false;
    for (const Shortcut_Item &item : io.shortcuts.registered)
        if (item.command == command && stroke_pressed(io, item.key_stroke)) return true;
    return false;
}

void delete_shortcuts(Shortcuts &shortcuts) {
    shortcuts.registered = {};
    shortcuts.performed = {};
}

void write_shortcuts(std::string &buffer, const Shortcuts &shortcuts) {
    for (const Shortcut_Item &item : shortcuts.registered) {
        std::string key;
        if (item.key_stroke.modifiers.bits == 0 && item.key_stroke.key == Key::Semicolon)
            key = "Semicolon";
        else if (item.key_stroke.modifiers.bits == 0 && item.key_stroke.key == Key::Left_Bracket)
            key = "Leftbracket";
        else
            key = key_stroke_to_string(item.key_stroke);
        ini::write_config_string(buffer, key, item.command);
    }
}

void read_shortcuts(Context *ctx, const ini::Loaded &config) {
    const ini::Section *section = ini::find_section(config, "shortcuts");
    if (!section) return;
    for (const std::string &key : section->order) (void)add_shortcut(ctx, key, section->values.at(key));
}

}  // namespace kui
