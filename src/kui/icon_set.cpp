// The icon set: the table of icon files checked and registered by name, scale and colour group.
#include "kui/kui.h"

#include "core/format.h"

#include <algorithm>
#include <set>

namespace kui {

namespace {

using core::usize;

// The position of a name is its Color_Id: color_string_to_id casts the index it finds straight to
// the enum. The order here must therefore follow the enum's order, and a new colour goes in at the
// same place in both.
inline constexpr std::string_view color_id_names[] = {
    "Text", "Text_Header", "Text_Dim", "Text_Highlight", "Dimmer", "Background", "Background2", "Background3",
    "Background4", "Section_Header_Background", "Node_Background", "Node_Background_Footer",
    "Node_Background_Previz", "Disabled_Node_Background", "Group_Header", "Header_Background",
    "Tooltip_Background", "Treenode_Background", "Modal_Background", "Selection_Background",
    "Selection_Border", "Selected", "Divider", "Widget", "Textbox_Background", "Widget_Highlight",
    "Widget_Highlight2", "Widget_Selected", "Viewport_Widget", "Viewport_Widget_Highlight", "Viewport_Accent",
    "Grid_Line", "Grid_Dot", "Accent", "Accent_Background", "Dynamic_Accent", "Locked", "Favorite",
    "Settings_Icon", "Record", "Error", "Attention", "Success", "Almost_White", "White", "Black", "Axis_X",
    "Axis_Y", "Axis_Z", "Icon1", "Icon2", "Icon3", "Icon_Disk", "Icon_Twitter", "Icon_Facebook",
    "Icon_Youtube", "Icon_Linkedin", "Community", "Panel_Icon", "Node_Primitive1", "Node_Primitive2",
    "Node_Primitive3", "Node_Forces", "Node_Camera", "Node_Collider_Red", "Node_Collider_Green",
    "Node_Collider_Blue", "Node_Light1", "Node_Light2", "Node_Light3", "Node_Drain", "Node_Appearance",
    "Node_Emitter", "Node_Particles_Emitter", "Node_Volume", "Node_Particles_Manager", "Node_Render",
    "Node_Ground", "Node_Sky", "Node_Simulation", "Node_Gradient", "Node_Curve", "Node_Import", "Node_Export",
    "Node_Grey_Color", "Pin_Heightmap", "Pin_Mask", "Pin_Domain", "Pin_Color", "Pin_UV", "Pin_Normal",
    "Pin_Islands", "Pin_Geometry", "Pin_Grayscale", "Node_Generator", "Node_Modifier", "Node_Filter",
    "Node_Mask", "Node_Lighting", "Node_Renderer", "Node_Color", "Node_Warp", "Node_Grayscale", "Node_Utils",
    "Node_Geometry", "Node_Normal", "Node_Islands", "Node_Particles",
};
// Compares only the counts, so a missing or extra name stops the build, while two swapped names
// still compile and resolve to each other's ids.
static_assert(std::size(color_id_names) == usize(Color_Id::Count));

// The parts of a file name between its dots.
std::vector<std::string_view> split_dots(std::string_view name) {
    // The parts are views into the caller's characters and are valid only as long as those are.
    // "logo.a.100.png" gives four parts, "a..b" gives three with an empty middle one, and an empty
    // name gives a single empty part.
    std::vector<std::string_view> parts;
    for (;;) {
        const usize dot = name.find('.');
        parts.push_back(name.substr(0, dot));
        if (dot == std::string_view::npos) return parts;
        name.remove_prefix(dot + 1);
    }
}

// The carriage return counts as a space so that the last field of a line ending in CR LF doesn't
// keep it and fail the colour lookup.
bool is_field_space(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// The lines of "aliases.txt" into the alias map; a later line of an alias replaces the earlier.
std::string parse_aliases(std::string_view text, std::unordered_map<std::string, Icons::Colors> *aliases) {
    while (!text.empty()) {
        // A last line without a newline ends at the end of the text. Both this and the prefix
        // removal below are clamped to the size, since removing more than a view holds is
        // undefined.
        const usize end = std::min(text.find('\n'), text.size());
        std::string_view line = text.substr(0, end);
        text.remove_prefix(std::min(end + 1, text.size()));
        std::vector<std::string_view> fields;
        // Runs of spaces and tabs count as one separator. Trailing ones leave i and j both at the
        // line's end, so no empty field is added.
        for (usize i = 0; i < line.size();) {
            while (i < line.size() && is_field_space(line[i])) ++i;
            usize j = i;
            while (j < line.size() && !is_field_space(line[j])) ++j;
            if (j > i) fields.push_back(line.substr(i, j - i));
            i = j;
        }
        if (fields.empty()) continue;
        if (fields.size() > 4) return "aliases.txt line with more than 4 items";
        if (fields.size() < 4) return "aliases.txt line with fewer than 4 items";
        // All three names are resolved before the map is touched, so a line with an unknown colour
        // adds no entry; the lines before it stay in the map.
        Color_Id ids[3];
        for (int k = 0; k < 3; ++k) {
            const std::optional<Color_Id> id = color_string_to_id(fields[usize(k) + 1]);
            if (!id) return core::format("Invalid Color_Id: %s", fields[usize(k) + 1]);
            ids[k] = *id;
        }
        (*aliases)[std::string(fields[0])] = {ids[0], ids[1], ids[2]};
    }
    return {};
}

}  // namespace

// Exact, case-sensitive match by linear search: "Text_Dim" is found at index 2 and becomes
// Color_Id(2).
std::optional<Color_Id> color_string_to_id(std::string_view name) {
    for (usize i = 0; i < std::size(color_id_names); ++i)
        if (color_id_names[i] == name) return Color_Id(i);
    return std::nullopt;
}

// The PNG bytes are copied and kept per scale, but the colours and the second layer are kept per
// name. Registering the other scale of an icon overwrites those two, so the last call decides them
// for both scales.
void register_icon(Context *ctx, std::string_view name, std::string_view layer2, Icon_Scale scale,
                   std::span<const u8> png, Icons::Colors colors) {
    const std::string key(name);
    ctx->icons.png_data[u32(scale)][key].assign(png.begin(), png.end());
    ctx->icons.colors[key] = colors;
    ctx->icons.layer2[key] = std::string(layer2);
}

// Returns an empty string on success, else the message of the first problem met. Icons registered
// before a bad file is reached stay in the context.
std::string register_icon_files(Context *ctx, std::span<const kui_icon_art::File> files) {
    // 1. No two files of one icon and scale.
    std::unordered_map<std::string, std::string_view> seen;
    for (const kui_icon_art::File &f : files) {
        const std::vector<std::string_view> parts = split_dots(f.name);
        if (parts.size() != 4) continue;
        // The colour alias is left out of the key: "x.a.100.png" and "x.b.100.png" clash, as both
        // would fill the same icon and scale.
        const auto [it, fresh] = seen.emplace(std::string(parts[0]) + "." + std::string(parts[2]), f.name);
        if (!fresh) return core::format("Duplicate icon names: %s and %s", it->second, f.name);
    }
    // 2.-3. The colour groups.
    const auto aliases_file =
        std::find_if(files.begin(), files.end(), [](const kui_icon_art::File &f) { return f.name == "aliases.txt"; });
    if (aliases_file == files.end()) return "Missing aliases.txt";
    std::unordered_map<std::string, Icons::Colors> aliases;
    const std::string_view alias_text(reinterpret_cast<const char *>(aliases_file->data.data()), aliases_file->data.size());
    if (std::string message = parse_aliases(alias_text, &aliases); !message.empty()) return message;
    // 2. Every base name, the text file's included: an icon's second layer is "<icon>2".
    std::set<std::string, std::less<>> names;
    // Collected in full before any icon is registered, so the second layer is found wherever its
    // file stands in the table.
    for (const kui_icon_art::File &f : files) names.emplace(f.name.substr(0, f.name.find('.')));
    // 3. Every PNG file in table order.
    for (const kui_icon_art::File &f : files) {
        if (f.name.size() < 4 || !f.name.ends_with(".png")) continue;
        const std::vector<std::string_view> parts = split_dots(f.name);
        if (parts.size() != 4) return core::format("Bad number of items in filename: %s", f.name);
        const auto alias = aliases.find(std::string(parts[1]));
        if (alias == aliases.end()) return core::format("Invalid color alias in file %s: %s", f.name, parts[1]);
        Icon_Scale scale;
        if (parts[2] == "100")
            scale = Icon_Scale::x100;
        else if (parts[2] == "250")
            scale = Icon_Scale::x250;
        else
            return core::format("Invalid scale in file %s: %s", f.name, parts[2]);
        // With a "home2" file in the table, "home" gets "home2" as its second layer. Only the base
        // name is compared, not the scale. The view passed on points into this local string, which
        // is enough because register_icon stores a copy.
        const std::string layer2 = std::string(parts[0]) + "2";
        register_icon(ctx, parts[0], names.contains(layer2) ? std::string_view(layer2) : std::string_view(), scale,
                      std::span<const u8>(f.data.data(), f.data.size()), alias->second);
    }
    return {};
}

// A non-empty message goes to core::panic rather than back to the caller.
void init_icons(Context *ctx) {
    if (std::string message = register_icon_files(ctx, kui_icon_art::builtin_files()); !message.empty())
        core::panic("Icons", message);
}

}  // namespace kui
