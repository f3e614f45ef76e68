// Build tool: draws every icon of the icon set at the 100 % and 250 % densities, white with
// the picture as alpha (tinted when drawn), and writes a C++ file holding the table of built-in
// files: "<icon>.<alias>.100.png", "<icon>.<alias>.250.png" for each icon and "aliases.txt",
// sorted by name; the window's own 256 x 256 icon and the About window's banner.
//   icon_art_gen <output.cpp> <MaterialIcons-Regular.ttf> <_variables.scss>
// Icons of the glyph table are the font's glyphs, found by name through the code point map the
// font's package ships with its style sheets, and rendered by FreeType; the few others are
// drawn here. An icon with neither fails the run.
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include "kui/icon_art/icon_table.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;
using kui_icon_art::icon_entries;
using kui_icon_art::icon_glyphs;

bool has(std::string_view name, std::string_view word) { return name.find(word) != std::string_view::npos; }

// --- shapes in unit coordinates: (0, 0) top left, (1, 1) bottom right ---

struct Pt {
    double x, y;
};

double segment_distance(Pt p, Pt a, Pt b) {
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double len2 = dx * dx + dy * dy;
    double t = len2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / len2 : 0;
    t = std::clamp(t, 0.0, 1.0);
    return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

bool in_polygon(Pt p, const std::vector<Pt> &poly) {
    bool inside = false;
    for (size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
        const Pt a = poly[i], b = poly[j];
        if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x) inside = !inside;
    }
    return inside;
}

// A glyph is a union of strokes, discs, rings, boxes and polygons; `cut` shapes are removed.
struct Glyph {
    struct Stroke { Pt a, b; double half; };
    struct Disc { Pt c; double r; };
    struct Ring { Pt c; double r, half; };
    struct Box { Pt a, b; };
    std::vector<Stroke> strokes;
    std::vector<Disc> discs;
    std::vector<Ring> rings;
    std::vector<Box> boxes;
    std::vector<std::vector<Pt>> polygons;
    std::vector<Disc> cut;
    double line = 0.11;  // half the stroke width

    void stroke(Pt a, Pt b) { strokes.push_back({a, b, line}); }
    void outline(Pt a, Pt b) {
        stroke(a, {b.x, a.y});
        stroke({b.x, a.y}, b);
        stroke(b, {a.x, b.y});
        stroke({a.x, b.y}, a);
    }
    bool covers(Pt p) const {
        for (const Disc &d : cut)
            if (std::hypot(p.x - d.c.x, p.y - d.c.y) < d.r) return false;
        for (const Stroke &s : strokes)
            if (segment_distance(p, s.a, s.b) <= s.half) return true;
        for (const Disc &d : discs)
            if (std::hypot(p.x - d.c.x, p.y - d.c.y) <= d.r) return true;
        for (const Ring &r : rings)
            if (std::fabs(std::hypot(p.x - r.c.x, p.y - r.c.y) - r.r) <= r.half) return true;
        for (const Box &b : boxes)
            if (p.x >= b.a.x && p.x <= b.b.x && p.y >= b.a.y && p.y <= b.b.y) return true;
        for (const auto &poly : polygons)
            if (in_polygon(p, poly)) return true;
        return false;
    }
};

// An elliptic arc from angle `from` to `to` (radians, 0 at the right, growing downwards) as
// strokes of the glyph's line.
void arc(Glyph &g, Pt c, double rx, double ry, double from, double to) {
    constexpr int steps = 24;
    for (int i = 0; i < steps; ++i) {
        const double t0 = from + (to - from) * i / steps, t1 = from + (to - from) * (i + 1) / steps;
        g.stroke({c.x + rx * std::cos(t0), c.y + ry * std::sin(t0)}, {c.x + rx * std::cos(t1), c.y + ry * std::sin(t1)});
    }
}

// The pictures drawn here rather than taken from the font: the spacer that keeps menu entries
// without a mark aligned with those that have one, the logos (a flame in a ring), and the marks
// of the shapes and shape operations the font has no glyph for. None for any other icon.
std::optional<Glyph> drawn_glyph(std::string_view n) {
    Glyph g;
    g.line = 0.075;
    if (n == "blank") return g;
    if (n.starts_with("logo")) {
        g.rings.push_back({{0.5, 0.5}, 0.42, 0.06});
        std::vector<Pt> flame;
        for (int i = 0; i <= 24; ++i) {
            const double t = i / 24.0 * 2 * M_PI;
            const double r = 0.2 * (1 - 0.55 * std::pow(std::max(0.0, -std::sin(t)), 3));
            flame.push_back({0.5 + r * std::cos(t), 0.58 + 0.12 * std::sin(t) - 0.28 * std::pow(std::max(0.0, -std::sin(t)), 2)});
        }
        g.polygons.push_back(flame);
        return g;
    }
    const bool cylinder = n.starts_with("cylinder_node_"), tube = n.starts_with("tube_node_");
    if (cylinder || tube) {
        // Upright, its top face seen from above; a tube shows its bore.
        arc(g, {0.5, 0.28}, 0.3, 0.12, 0, 2 * M_PI);
        arc(g, {0.5, 0.72}, 0.3, 0.12, 0, M_PI);
        g.stroke({0.2, 0.28}, {0.2, 0.72});
        g.stroke({0.8, 0.28}, {0.8, 0.72});
        if (tube) arc(g, {0.5, 0.28}, 0.15, 0.05, 0, 2 * M_PI);
        return g;
    }
    if (n.starts_with("hemisphere_node_")) {
        // The dome filled, standing on its flat face.
        std::vector<Pt> dome;
        for (int i = 0; i <= 24; ++i) dome.push_back({0.5 + 0.36 * std::cos(M_PI + M_PI * i / 24), 0.66 + 0.36 * std::sin(M_PI + M_PI * i / 24)});
        g.polygons.push_back(dome);
        arc(g, {0.5, 0.66}, 0.36, 0.1, 0, M_PI);
        return g;
    }
    if (n.starts_with("subtract_node_")) {
        // The left shape with the right one taken out of it.
        g.discs.push_back({{0.4, 0.5}, 0.3});
        g.cut.push_back({{0.64, 0.5}, 0.27});
        return g;
    }
    if (n.starts_with("exclude_node_")) {
        // Two overlapping shapes, outlined.
        g.rings.push_back({{0.38, 0.5}, 0.26, g.line});
        g.rings.push_back({{0.62, 0.5}, 0.26, g.line});
        return g;
    }
    return std::nullopt;
}

// --- glyphs of the icon font ---

struct Icon_Font {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    std::map<std::string, unsigned long, std::less<>> codepoints;  // glyph name -> code point
};

// The font's glyph names with their code points from the package's style sheet map, one
// `"name": hex,` a line; other lines are skipped. Empty when the file cannot be read.
std::map<std::string, unsigned long, std::less<>> read_codepoints(const char *path) {
    std::map<std::string, unsigned long, std::less<>> out;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        const size_t open = line.find('"'), close = line.find("\": ", open + 1);
        if (open == std::string::npos || close == std::string::npos) continue;
        const char *hex = line.c_str() + close + 3;
        char *end = nullptr;
        const unsigned long cp = std::strtoul(hex, &end, 16);
        if (end != hex && cp > 0) out[line.substr(open + 1, close - open - 1)] = cp;
    }
    return out;
}

// The glyph index of the glyph named `name`, or 0.
unsigned glyph_index(const Icon_Font &font, std::string_view name) {
    const auto it = font.codepoints.find(name);
    return it == font.codepoints.end() ? 0 : FT_Get_Char_Index(font.face, it->second);
}

// White RGBA with the glyph's coverage as alpha, `size` pixels square: the glyph rendered at an
// em of `size` pixels, the em square (the font's glyphs stand on the baseline, one em high)
// filling the picture.
std::vector<unsigned char> glyph_pixels(const Icon_Font &font, unsigned index, int size, bool *ok) {
    std::vector<unsigned char> rgba(size_t(size) * size * 4, 255);
    for (size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 0;
    *ok = FT_Set_Pixel_Sizes(font.face, 0, FT_UInt(size)) == 0 &&
          FT_Load_Glyph(font.face, index, FT_LOAD_FORCE_AUTOHINT | FT_LOAD_TARGET_LIGHT) == 0 &&
          FT_Render_Glyph(font.face->glyph, FT_RENDER_MODE_NORMAL) == 0;
    if (!*ok) return rgba;
    const FT_Bitmap &b = font.face->glyph->bitmap;
    const int x0 = font.face->glyph->bitmap_left, y0 = size - font.face->glyph->bitmap_top;
    for (int y = 0; y < int(b.rows); ++y)
        for (int x = 0; x < int(b.width); ++x) {
            const int tx = x0 + x, ty = y0 + y;
            if (tx < 0 || ty < 0 || tx >= size || ty >= size) continue;
            rgba[(size_t(ty) * size + tx) * 4 + 3] = b.buffer[y * b.pitch + x];
        }
    return rgba;
}

// Pixel size of an icon at 100 %; the 250 % picture is 2.5 times it, rounded.
int base_size(std::string_view n) {
    if (n == "add_button") return 10;
    if (n == "release_notes_logo") return 64;
    if (has(n, "empty_") || has(n, "tutorial") || has(n, "poor_robot") || has(n, "no_search_results")) return 48;
    if (has(n, "logo")) return 24;
    if (has(n, "popup_")) return 24;
    if (has(n, "_large")) return 24;
    if (has(n, "home_") || has(n, "nav_tab") || has(n, "socials_")) return 16;
    if (has(n, "settings_")) return 14;
    return 12;
}

void append(void *context, void *data, int size) {
    auto *out = static_cast<Bytes *>(context);
    out->insert(out->end(), static_cast<unsigned char *>(data), static_cast<unsigned char *>(data) + size);
}

Bytes encode_png(const std::vector<unsigned char> &rgba, int w, int h) {
    Bytes png;
    stbi_write_png_to_func(append, &png, w, h, 4, rgba.data(), w * 4);
    return png;
}

// White RGBA with the drawn glyph's coverage (4 x 4 samples per pixel) as alpha.
std::vector<unsigned char> drawn_pixels(const Glyph &g, int size) {
    std::vector<unsigned char> rgba(size_t(size) * size * 4, 255);
    constexpr int ss = 4;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            int hits = 0;
            for (int sy = 0; sy < ss; ++sy)
                for (int sx = 0; sx < ss; ++sx)
                    hits += g.covers({(x + (sx + 0.5) / ss) / size, (y + (sy + 0.5) / ss) / size});
            rgba[(size_t(y) * size + x) * 4 + 3] = (unsigned char)(255 * hits / (ss * ss));
        }
    return rgba;
}

struct File {
    std::string name;
    Bytes data;
};

// The window's icon, 256 x 256: the logo's flame in warm colours on a dark disc.
Bytes window_icon_png() {
    const int size = 256;
    const Glyph flame = *drawn_glyph("logo");
    std::vector<unsigned char> rgba(size_t(size) * size * 4, 0);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const Pt p{(x + 0.5) / size, (y + 0.5) / size};
            unsigned char *o = &rgba[(size_t(y) * size + x) * 4];
            const double d = std::hypot(p.x - 0.5, p.y - 0.5);
            if (d > 0.48) continue;
            o[3] = (unsigned char)(255 * std::clamp((0.48 - d) * size, 0.0, 1.0));
            if (flame.covers(p)) {
                o[0] = 255, o[1] = (unsigned char)(120 + 100 * p.y), o[2] = 40;
            } else {
                o[0] = 34, o[1] = 36, o[2] = 44;
            }
        }
    return encode_png(rgba, size, size);
}

// Smooth value noise on an integer lattice, 0..1.
double lattice(int x, int y) {
    unsigned h = unsigned(x) * 374761393u + unsigned(y) * 668265263u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return double(h ^ (h >> 16)) / 4294967295.0;
}

double value_noise(double x, double y) {
    const int x0 = int(std::floor(x)), y0 = int(std::floor(y));
    const double fx = x - x0, fy = y - y0;
    const double sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
    const double a = lattice(x0, y0) + (lattice(x0 + 1, y0) - lattice(x0, y0)) * sx;
    const double b = lattice(x0, y0 + 1) + (lattice(x0 + 1, y0 + 1) - lattice(x0, y0 + 1)) * sx;
    return a + (b - a) * sy;
}

double fbm(double x, double y) {
    double sum = 0, amplitude = 0.5;
    for (int o = 0; o < 5; ++o, x *= 2.03, y *= 2.03, amplitude *= 0.5) sum += amplitude * value_noise(x, y);
    return sum;
}

// The About window's banner: a plume of smoke rising from a fire on a dark ground, wide. Its
// upper part fades in from transparent, so the window's background runs into it without an edge.
Bytes about_banner_png() {
    const int w = 800, h = 440;
    std::vector<unsigned char> rgba(size_t(w) * h * 4, 255);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double u = (x + 0.5) / w, v = (y + 0.5) / h;
            // The plume widens and drifts right as it rises; its density is turbulent.
            const double centre = 0.62 + 0.08 * (1 - v) * (1 - v);
            const double width = 0.05 + 0.3 * (1 - v);
            const double across = (u - centre) / width;
            const double turbulence = fbm(u * 7 + 3 * v, v * 5 - 1.7);
            const double plume = std::clamp(std::exp(-across * across * 1.6) * (0.35 + 1.1 * turbulence) - 0.25, 0.0, 1.0);
            const double glow = std::exp(-((u - 0.62) * (u - 0.62) / 0.004 + (v - 0.98) * (v - 0.98) / 0.02));
            const double heat = std::clamp(glow * (0.6 + 0.8 * turbulence), 0.0, 1.0);
            double r = 16 + 14 * v, g = 18 + 12 * v, b = 26 + 10 * v;  // the dark ground
            const double smoke = 150 - 70 * v;
            r += (smoke - r) * plume, g += (smoke - g) * plume, b += (smoke + 8 - b) * plume;
            r += (255 - r) * heat, g += (150 * heat + 40 - g) * heat, b += (30 - b) * heat;
            unsigned char *o = &rgba[(size_t(y) * w + x) * 4];
            o[0] = (unsigned char)std::clamp(r, 0.0, 255.0);
            o[1] = (unsigned char)std::clamp(g, 0.0, 255.0);
            o[2] = (unsigned char)std::clamp(b, 0.0, 255.0);
            const double fade = std::clamp(v / 0.35, 0.0, 1.0);
            o[3] = (unsigned char)std::lround(255 * fade * fade * (3 - 2 * fade));
        }
    return encode_png(rgba, w, h);
}

void write_array(std::FILE *out, const char *name, const Bytes &bytes) {
    std::fprintf(out, "const unsigned char %s[] = {", name);
    for (size_t k = 0; k < bytes.size(); ++k) std::fprintf(out, "%s%u", k == 0 ? "\n" : k % 24 ? "," : ",\n", bytes[k]);
    std::fprintf(out, "};\n");
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: icon_art_gen OUTPUT.cpp ICON_FONT.ttf CODEPOINTS.scss\n");
        return 2;
    }
    Icon_Font font;
    if (FT_Init_FreeType(&font.library) != 0 || FT_New_Face(font.library, argv[2], 0, &font.face) != 0) {
        std::fprintf(stderr, "icon_art_gen: cannot open the icon font %s\n", argv[2]);
        return 1;
    }
    font.codepoints = read_codepoints(argv[3]);
    if (font.codepoints.empty()) {
        std::fprintf(stderr, "icon_art_gen: no glyph names in %s\n", argv[3]);
        return 1;
    }
    int failures = 0;
    std::vector<File> files;
    for (const auto &e : icon_entries) {
        const auto row = std::lower_bound(std::begin(icon_glyphs), std::end(icon_glyphs), e.name,
                                          [](const auto &g, std::string_view name) { return g.icon < name; });
        const bool from_font = row != std::end(icon_glyphs) && row->icon == e.name;
        const unsigned index = from_font ? glyph_index(font, row->glyph) : 0;
        const std::optional<Glyph> drawn = from_font ? std::nullopt : drawn_glyph(e.name);
        if (from_font ? index == 0 : !drawn) {
            std::fprintf(stderr, from_font ? "icon_art_gen: the icon font has no glyph \"%.*s\" (icon %.*s)\n"
                                           : "icon_art_gen: no picture for the icon %.*s%.*s\n",
                         int(from_font ? row->glyph.size() : 0), from_font ? row->glyph.data() : "", int(e.name.size()),
                         e.name.data());
            ++failures;
            continue;
        }
        const std::string stem = std::string(e.name) + "." + std::string(e.alias);
        const int base = base_size(e.name);
        for (const int size : {base, int(std::lround(base * 2.5))}) {
            bool ok = true;
            const std::vector<unsigned char> rgba = from_font ? glyph_pixels(font, index, size, &ok) : drawn_pixels(*drawn, size);
            if (!ok) {
                std::fprintf(stderr, "icon_art_gen: FreeType could not render \"%.*s\"\n", int(row->glyph.size()), row->glyph.data());
                ++failures;
            }
            files.push_back({stem + (size == base ? ".100.png" : ".250.png"), encode_png(rgba, size, size)});
        }
    }
    FT_Done_Face(font.face);
    FT_Done_FreeType(font.library);
    if (failures > 0) return 1;
    std::string aliases;
    for (const auto &a : kui_icon_art::alias_entries)
        aliases += std::string(a.alias) + "\t" + std::string(a.normal) + "\t" + std::string(a.hover) + "\t" +
                   std::string(a.active) + "\n";
    files.push_back({"aliases.txt", Bytes(aliases.begin(), aliases.end())});
    std::sort(files.begin(), files.end(), [](const File &a, const File &b) { return a.name < b.name; });

    std::FILE *out = std::fopen(argv[1], "w");
    if (!out) {
        std::perror(argv[1]);
        return 1;
    }
    std::fprintf(out, "// Written by icon_art_gen.\n#include \"kui/icon_art/kui_icon_art.h\"\n\nnamespace kui_icon_art {\nnamespace {\n");
    for (size_t i = 0; i < files.size(); ++i) write_array(out, ("f" + std::to_string(i)).c_str(), files[i].data);
    std::fprintf(out, "const File table[] = {\n");
    for (size_t i = 0; i < files.size(); ++i)
        std::fprintf(out, "    {\"%s\", {f%zu + 0, %zu}},\n", files[i].name.c_str(), i, files[i].data.size());
    std::fprintf(out, "};\n");
    write_array(out, "window_icon", window_icon_png());
    write_array(out, "about_banner", about_banner_png());
    std::fprintf(out, "}  // namespace\n\nstd::span<const File> builtin_files() { return table; }\n"
                      "std::span<const unsigned char> window_icon_png() { return window_icon; }\n"
                      "std::span<const unsigned char> about_banner_png() { return about_banner; }\n\n}  // namespace kui_icon_art\n");
    return std::fclose(out) == 0 ? 0 : 1;
}
