// kui_icon_art: the toolkit's built-in icon files, drawn at build time by icon_art_gen.
//
// The table holds, sorted by name, two PNG pictures per icon of the icon set
// ("<icon>.<colour alias>.<100|250>.png", 8-bit RGBA, white with the glyph as alpha so that
// the toolkit tints it) and "aliases.txt", the colour groups with their three tints. The
// toolkit's `kui::init_icons` checks and registers them. The bytes are static: they live as
// long as the program.
//
// Files: icon_table.h (the icon names with their colour groups, the colour groups' lines),
// icon_art_gen.cpp (the build tool that draws the glyphs and writes the table).
#pragma once

#include <span>
#include <string_view>

namespace kui_icon_art {

struct File {
    std::string_view name;
    std::span<const unsigned char> data;
};

std::span<const File> builtin_files();
// The window's icon: a 256 x 256 RGBA PNG.
std::span<const unsigned char> window_icon_png();
// The About window's banner: an 800 x 440 RGBA PNG, opaque.
std::span<const unsigned char> about_banner_png();

}  // namespace kui_icon_art
