// The built-in key map and its merge with the configuration's bindings.
#include "fumoraxy2/main_window/main_window.h"

#include "core/log.h"

#include <algorithm>

namespace main {

namespace {

// In the order bound; a command may have several strokes. This is also the command palette's
// list.
constexpr Key_Map_Row default_key_map[] = {
    {"ctrl+q", "quit"},
    {"ctrl+=", "zoom-in"},
    {"ctrl+keypad_add", "zoom-in"},
    {"ctrl+-", "zoom-out"},
    {"ctrl+keypad_subtract", "zoom-out"},
    {"ctrl+0", "reset-zoom"},
    {"shift+0", "reset-graph-zoom"},
    {"ctrl+shift+g", "center-graph"},
    {"ctrl+shift+h", "center-graph-on-selection"},
    {"ctrl+x", "cut"},
    {"shift+delete", "cut"},
    {"ctrl+c", "copy"},
    {"ctrl+insert", "copy"},
    {"ctrl+v", "paste"},
    {"shift+insert", "paste"},
    {"ctrl+d", "duplicate"},
    {"ctrl+a", "select-all"},
    {"ctrl+u", "select-upstream"},
    {"ctrl+shift+u", "select-downstream"},
    {"ctrl+e", "edit-parameters"},
    {"alt+e", "toggle-selected-nodes"},
    {"ctrl+z", "undo"},
    {"ctrl+shift+z", "redo"},
    {"ctrl+y", "redo"},
    {"ctrl+f", "search"},
    {"ctrl+g", "create-comment"},
    {"c", "create-comment"},
    {"h", "create-note"},
    {"d", "toggle-timeline-sync"},
    {"delete", "delete"},
    {"backspace", "delete"},
    {"f2", "rename"},
    {"space", "pause"},
    {"r", "reset"},
    {"ctrl+r", "hard-reset"},
    {"shift+t", "toggle-node-graph-tree"},
    {"`", "toggle-curve-editor"},
    {"l", "toggle-loop"},
    {"g", "reset-camera"},
    {"z", "step-once"},
    {"shift+z", "step-back-once"},
    {"ctrl+,", "open-preferences"},
    {"ctrl+shift+,", "open-project-settings"},
    {"alt+a", "auto-arrange"},
    {"ctrl+l", "autolink"},
    {"ctrl+shift+l", "unlink"},
    {"tab", "switch-to-previous-node"},
    {"right", "go-to-next-key"},
    {"left", "go-to-previous-key"},
    {"ctrl+return", "open-command-palette"},
    {"ctrl+p", "open-parameter-palette"},
    {"ctrl+shift+o", "open-project-palette"},
    {"ctrl+shift+i", "import-file"},
    {"ctrl+alt+r", "randomize-parameters"},
    {"f", "toggle-follow-playhead"},
    {"a", "toggle-timeline-autokey"},
    {"shift+r", "toggle-timeline-recording"},
    {"shift+f", "toggle-timeline-frame-units"},
    {"ctrl+shift+f", "toggle-snap-keys-to-frame"},
    {"ctrl+shift+v", "toggle-floating-viewport"},
    {"ctrl+space", "toggle-fullscreen-under-mouse"},
    {"alt+1", "toggle-fullscreen-viewport"},
    {"alt+2", "toggle-fullscreen-graph"},
    {"alt+3", "toggle-fullscreen-timeline"},
    {"alt+4", "toggle-fullscreen-node-details"},
    {"ctrl+f1", "switch-to-layout-1"},
    {"ctrl+f2", "switch-to-layout-2"},
    {"ctrl+f3", "switch-to-layout-3"},
    {"ctrl+f4", "switch-to-layout-4"},
    {"ctrl+1", "set-viewport-quality-low"},
    {"ctrl+2", "set-viewport-quality-medium"},
    {"ctrl+3", "set-viewport-quality-high"},
    {"b", "toggle-viewport-bounding-box"},
    {"u", "toggle-viewport-unlit-mode"},
    {"ctrl+m", "toggle-viewport-simulation"},
    {"alt+s", "toggle-viewport-settings"},
    {"shift+s", "toggle-viewport-stats"},
    {"ctrl+h", "toggle-viewport-shapes"},
    {"shift+b", "toggle-viewport-backplates"},
    {"shift+q", "toggle-viewport-manipulators"},
    {"ctrl+n", "project-new"},
    {"ctrl+s", "project-save"},
    {"ctrl+shift+s", "project-save-as"},
    {"alt+shift+s", "project-increment-and-save"},
    {"ctrl+o", "project-open"},
    {"ctrl+shift+e", "export-selected"},
    {"ctrl+shift+[", "previous-capture-type"},
    {"ctrl+shift+]", "next-capture-type"},
    {"q", "switch-to-manipulator-move"},
    {"w", "switch-to-manipulator-rotate"},
    {"e", "switch-to-manipulator-scale"},
    {",", "previous-export-frame"},
    {".", "next-export-frame"},
    {"shift+,", "first-export-frame"},
    {"shift+.", "last-export-frame"},
    {"t", "focus-camera-on-active"},
    {"keypad_1", "camera-front"},
    {"keypad_2", "camera-orbit-down"},
    {"keypad_3", "camera-right"},
    {"keypad_4", "camera-orbit-left"},
    {"keypad_6", "camera-orbit-right"},
    {"keypad_7", "camera-top"},
    {"keypad_8", "camera-orbit-up"},
    {"keypad_9", "camera-roll-right"},
    {"keypad_add", "camera-zoom-in"},
    {"keypad_subtract", "camera-zoom-out"},
    {"shift+keypad_4", "camera-roll-ccw"},
    {"shift+keypad_6", "camera-roll-cw"},
    {"ctrl+keypad_2", "camera-pan-down"},
    {"ctrl+keypad_4", "camera-pan-left"},
    {"ctrl+keypad_6", "camera-pan-right"},
    {"ctrl+keypad_8", "camera-pan-up"},
};
// Adding or removing a row means changing this number too, so a row lost by accident stops the
// build. It checks the count only, not that the strokes parse or differ from each other.
static_assert(std::size(default_key_map) == 112);

// Commands the main window handles that have no default stroke.
constexpr std::string_view unbound_commands[] = {
    "force-play",           "force-quit",           "toggle-debug",          "toggle-profiler",
    "open-export-variations", "toggle-software-cursor", "toggle-input-feedback", "toggle-application-fullscreen",
    "toggle-orvel-sharex-mode",
};

}  // namespace

const std::span<const Key_Map_Row> DEFAULT_KEY_MAP = default_key_map;

// The comparison is exact, including case, and an empty command is not known. A new command
// without a default stroke has to be added to unbound_commands, or add_default_shortcuts throws
// away a user's binding to it.
bool is_known_command(std::string_view command) {
    return std::any_of(std::begin(default_key_map), std::end(default_key_map),
                       [&](const Key_Map_Row &r) { return r.command == command; }) ||
           std::find(std::begin(unbound_commands), std::end(unbound_commands), command) != std::end(unbound_commands);
}

// Works in three passes whose order matters: drop bindings to unknown commands, fill in the
// defaults whose stroke is still unbound, then drop the empty placeholders. It has to run after
// the configuration's bindings are registered. A second call would bring removed defaults back,
// because the placeholders that held their strokes are gone after the first.
void add_default_shortcuts(kui::Context *ctx) {
    auto &registered = ctx->io.shortcuts.registered;
    // A configured binding to a command nobody handles would swallow its stroke silently. An
    // empty command is a default stroke the user removed: it holds its stroke through the merge.
    std::erase_if(registered, [](const kui::Shortcut_Item &item) {
        // The empty test is needed beside the lookup: is_known_command gives false for an empty
        // command, so the placeholder would be logged and erased before it could block its
        // default.
        if (item.command.empty() || is_known_command(item.command)) return false;
        core::log_warning("Shortcut %s: unknown command %q ignored",
                          kui::key_stroke_to_string(item.key_stroke), item.command);
        return true;
    });
    for (const Key_Map_Row &row : default_key_map) {
        const std::optional<kui::Key_Stroke> stroke = kui::parse_key_stroke(row.key_stroke);
        // Only the stroke is compared, never the command. If the configuration binds "ctrl+q" to
        // "copy", the default "quit" is skipped; if it binds "f9" to "undo", "ctrl+z" is still
        // bound to "undo" as well. The list is searched afresh for each row, so a default added by
        // an earlier row also counts as bound.
        if (stroke && std::any_of(registered.begin(), registered.end(),
                                  [&](const kui::Shortcut_Item &i) { return i.key_stroke == *stroke; }))
            continue;
        (void)kui::add_shortcut(ctx, row.key_stroke, row.command);
    }
    // The placeholders have done their work once the defaults are in; left in the list, they would
    // be shortcuts that lead to no command.
    std::erase_if(registered, [](const kui::Shortcut_Item &item) { return item.command.empty(); });
}

// The counterpart of the merge in add_default_shortcuts. If the user removes "r", the result holds
// that stroke with an empty command, and the next merge skips the default "reset". If "r" is bound
// to some other command instead, it is not listed, since that binding holds the stroke by itself.
std::vector<kui::Shortcut_Item> removed_default_shortcuts(const kui::Shortcuts &shortcuts) {
    std::vector<kui::Shortcut_Item> removed;
    for (const Key_Map_Row &row : default_key_map) {
        const std::optional<kui::Key_Stroke> stroke = kui::parse_key_stroke(row.key_stroke);
        // A row whose stroke does not parse has nothing to compare or store, so it is left out.
        if (!stroke) continue;
        const auto bound = [&](const kui::Shortcut_Item &i) { return i.key_stroke == *stroke; };
        // The second search keeps a stroke from being listed twice should two rows of the table
        // share it.
        if (std::none_of(shortcuts.registered.begin(), shortcuts.registered.end(), bound) &&
            std::none_of(removed.begin(), removed.end(), bound))
            removed.push_back({*stroke, {}});
    }
    return removed;
}

}  // namespace main
