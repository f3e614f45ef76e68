// Build tool: draws every icon of the icon set as a simple white glyph (tinted when drawn) at
// the 100 % and 250 % densities, and writes a C++ file holding the table of built-in files:
// "<icon>.<alias>.100.png", "<icon>.<alias>.250.png" for each icon and "aliases.txt", sorted
// by name; and the window's own 256 x 256 icon.
//   icon_art_gen <output.cpp>
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include "kui/icon_art/icon_table.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;
using kui_icon_art::icon_entries;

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

std::vector<Pt> triangle(double dir_x, double dir_y) {
    // Points along (dir_x, dir_y), centred.
    const double px = -dir_y, py = dir_x;
    const Pt c{0.5, 0.5};
    return {{c.x + dir_x * 0.32, c.y + dir_y * 0.32},
            {c.x - dir_x * 0.28 + px * 0.32, c.y - dir_y * 0.28 + py * 0.32},
            {c.x - dir_x * 0.28 - px * 0.32, c.y - dir_y * 0.28 - py * 0.32}};
}

std::vector<Pt> star() {
    std::vector<Pt> p;
    for (int i = 0; i < 10; ++i) {
        const double a = -M_PI / 2 + i * M_PI / 5, r = i % 2 ? 0.19 : 0.45;
        p.push_back({0.5 + r * std::cos(a), 0.52 + r * std::sin(a)});
    }
    return p;
}


std::vector<Pt> star_at(Pt c, double outer, double inner, int points) {
    std::vector<Pt> p;
    for (int i = 0; i < 2 * points; ++i) {
        const double a = -M_PI / 2 + i * M_PI / points, r = i % 2 ? inner : outer;
        p.push_back({c.x + r * std::cos(a), c.y + r * std::sin(a)});
    }
    return p;
}

// A flame: a drop with its point up, base centred at (cx, base_y), `h` high.
std::vector<Pt> flame_at(double cx, double base_y, double h) {
    std::vector<Pt> p;
    for (int i = 0; i <= 32; ++i) {
        const double t = i / 32.0;  // 0 at the tip, round the right side, back to the tip
        const double a = t * 2 * M_PI;
        const double y = base_y - h * (0.5 + 0.5 * std::cos(a));
        const double w = 0.36 * h * std::sin(a) * (0.55 + 0.45 * (y - (base_y - h)) / h);
        p.push_back({cx + w, y});
    }
    return p;
}


// A cloud of three puffs over a flat base, in the box from `a` to `b`.
void cloud(Glyph *g, Pt a, Pt b) {
    const double w = b.x - a.x, h = b.y - a.y;
    g->discs.push_back({{a.x + 0.28 * w, a.y + 0.62 * h}, 0.24 * w});
    g->discs.push_back({{a.x + 0.52 * w, a.y + 0.42 * h}, 0.3 * w});
    g->discs.push_back({{a.x + 0.76 * w, a.y + 0.64 * h}, 0.22 * w});
    g->boxes.push_back({{a.x + 0.28 * w, a.y + 0.62 * h}, {a.x + 0.76 * w, a.y + 0.86 * h}});
}

// The pictures of the home screen's sections, navigation tabs, links and sort arrows; false
// for any other name.
bool home_screen_glyph(std::string_view n, Glyph *g) {
    const auto chip = [&](int pins, bool filled) {
        g->line = 0.06;
        g->outline({0.28, 0.2}, {0.72, 0.8});
        for (int i = 0; i < pins; ++i) {
            const double y = 0.3 + 0.4 * (pins == 1 ? 0.5 : double(i) / (pins - 1));
            g->stroke({0.1, y}, {0.28, y});
            g->stroke({0.72, y}, {0.9, y});
        }
        if (filled) g->boxes.push_back({{0.4, 0.34}, {0.6, 0.66}});
    };
    if (n == "home_screen_all") {
        for (double x : {0.16, 0.54})
            for (double y : {0.16, 0.54}) g->boxes.push_back({{x, y}, {x + 0.3, y + 0.3}});
    } else if (n == "home_screen_smoke") {
        cloud(g, {0.1, 0.15}, {0.9, 0.85});
    } else if (n == "home_screen_fire") {
        g->polygons.push_back(flame_at(0.5, 0.88, 0.76));
    } else if (n == "home_screen_fire_smoke") {
        g->polygons.push_back(flame_at(0.32, 0.9, 0.62));
        cloud(g, {0.42, 0.1}, {0.95, 0.6});
    } else if (n == "home_screen_explosion") {
        g->polygons.push_back(star_at({0.5, 0.5}, 0.46, 0.22, 9));
    } else if (n == "home_screen_magic") {
        g->stroke({0.16, 0.84}, {0.56, 0.44});
        g->polygons.push_back(star_at({0.68, 0.32}, 0.26, 0.1, 4));
    } else if (n == "home_screen_particles") {
        const Pt dots[] = {{0.24, 0.26}, {0.62, 0.2}, {0.8, 0.5}, {0.44, 0.52}, {0.2, 0.74}, {0.66, 0.8}};
        const double radii[] = {0.09, 0.07, 0.1, 0.12, 0.07, 0.09};
        for (int i = 0; i < 6; ++i) g->discs.push_back({dots[i], radii[i]});
    } else if (n == "home_screen_8gb") {
        chip(2, false);
    } else if (n == "home_screen_24gb") {
        chip(3, true);
    } else if (n == "home_screen_play") {
        g->rings.push_back({{0.5, 0.5}, 0.42, 0.06});
        for (Pt &p : g->polygons.emplace_back(triangle(1, 0))) p = {0.5 + (p.x - 0.5) * 0.6 + 0.03, 0.5 + (p.y - 0.5) * 0.6};
    } else if (n == "nav_tab_presets") {
        for (double y : {0.18, 0.42, 0.66}) g->boxes.push_back({{0.18, y}, {0.82, y + 0.16}});
    } else if (n == "nav_tab_learn") {
        // An open book.
        g->polygons.push_back({{0.12, 0.24}, {0.46, 0.3}, {0.46, 0.84}, {0.12, 0.76}});
        g->polygons.push_back({{0.54, 0.3}, {0.88, 0.24}, {0.88, 0.76}, {0.54, 0.84}});
    } else if (n == "nav_tab_forums") {
        // A speech bubble with its tail.
        g->outline({0.16, 0.2}, {0.84, 0.64});
        g->polygons.push_back({{0.3, 0.62}, {0.48, 0.62}, {0.28, 0.84}});
    } else if (n == "nav_tab_discord_community") {
        // Two people.
        for (double x : {0.34, 0.66}) {
            g->discs.push_back({{x, 0.34}, 0.12});
            g->polygons.push_back({{x - 0.2, 0.84}, {x - 0.16, 0.58}, {x + 0.16, 0.58}, {x + 0.2, 0.84}});
        }
    } else if (n == "socials_facebook") {
        g->rings.push_back({{0.5, 0.5}, 0.42, 0.06});
        g->stroke({0.56, 0.82}, {0.56, 0.38});
        g->stroke({0.56, 0.38}, {0.68, 0.26});
        g->stroke({0.42, 0.5}, {0.68, 0.5});
    } else if (n == "home_screen_copy") {
        // Two sheets, the front one over the back one.
        g->line = 0.07;
        g->outline({0.16, 0.16}, {0.6, 0.6});
        g->boxes.push_back({{0.38, 0.38}, {0.84, 0.84}});
    } else if (n == "home_screen_cut") {
        // Scissors: two blades crossing above two round handles.
        g->line = 0.06;
        g->rings.push_back({{0.3, 0.74}, 0.13, 0.06});
        g->rings.push_back({{0.7, 0.74}, 0.13, 0.06});
        g->stroke({0.38, 0.63}, {0.74, 0.14});
        g->stroke({0.62, 0.63}, {0.26, 0.14});
    } else if (n == "home_screen_rename") {
        // A pencil writing on a line.
        g->polygons.push_back({{0.62, 0.14}, {0.8, 0.32}, {0.36, 0.76}, {0.18, 0.58}});
        g->polygons.push_back({{0.18, 0.58}, {0.36, 0.76}, {0.12, 0.82}});
        g->line = 0.05;
        g->stroke({0.46, 0.86}, {0.88, 0.86});
    } else if (n == "socials_linkedin") {
        g->line = 0.06;
        g->outline({0.14, 0.14}, {0.86, 0.86});
        g->stroke({0.34, 0.48}, {0.34, 0.72});
        g->discs.push_back({{0.34, 0.32}, 0.06});
        g->stroke({0.5, 0.72}, {0.5, 0.48});
        g->stroke({0.5, 0.52}, {0.66, 0.5});
        g->stroke({0.66, 0.5}, {0.68, 0.72});
    } else if (n == "socials_youtube") {
        g->line = 0.06;
        g->outline({0.12, 0.24}, {0.88, 0.76});
        for (Pt &p : g->polygons.emplace_back(triangle(1, 0))) p = {0.5 + (p.x - 0.5) * 0.55, 0.5 + (p.y - 0.5) * 0.55};
    } else if (n == "twitterx") {
        g->stroke({0.22, 0.2}, {0.78, 0.8});
        g->strokes.push_back({{0.78, 0.2}, {0.22, 0.8}, g->line * 0.5});
    } else if (n == "sort_arrow_big_ascending" || n == "sort_arrow_big_descending") {
        const bool up = n == "sort_arrow_big_ascending";
        g->stroke({0.5, up ? 0.84 : 0.16}, {0.5, 0.5});
        for (Pt &p : g->polygons.emplace_back(triangle(0, up ? -1 : 1))) p = {p.x, p.y + (up ? -0.1 : 0.1)};
    } else if (n == "btn_field_eternal_link") {
        // A box with an arrow leaving it at the top right.
        g->stroke({0.16, 0.3}, {0.16, 0.84});
        g->stroke({0.16, 0.84}, {0.7, 0.84});
        g->stroke({0.7, 0.84}, {0.7, 0.6});
        g->stroke({0.16, 0.3}, {0.4, 0.3});
        g->stroke({0.4, 0.6}, {0.84, 0.16});
        g->polygons.push_back({{0.52, 0.14}, {0.86, 0.14}, {0.86, 0.48}});
    } else {
        return false;
    }
    return true;
}

// The glyph of an icon, chosen by the words of its name.
Glyph glyph_for(std::string_view n) {
    Glyph g;
    const bool second_layer = n.size() > 1 && n.back() == '2' && !has(n, "gb");
    if (second_layer) g.line = 0.07;
    if (home_screen_glyph(n, &g)) return g;
    // The spacer that keeps menu entries without a mark aligned with those that have one.
    if (n == "blank") return g;
    if (has(n, "logo")) {
        // A flame in a ring.
        g.rings.push_back({{0.5, 0.5}, 0.42, 0.06});
        std::vector<Pt> flame;
        for (int i = 0; i <= 24; ++i) {
            const double t = i / 24.0 * 2 * M_PI;
            const double r = 0.2 * (1 - 0.55 * std::pow(std::max(0.0, -std::sin(t)), 3));
            flame.push_back({0.5 + r * std::cos(t), 0.58 + 0.12 * std::sin(t) - 0.28 * std::pow(std::max(0.0, -std::sin(t)), 2)});
        }
        g.polygons.push_back(flame);
    } else if (n == "close" || n == "close_white" || has(n, "delete") || has(n, "close_comment")) {
        g.stroke({0.22, 0.22}, {0.78, 0.78});
        g.stroke({0.78, 0.22}, {0.22, 0.78});
    } else if (n == "expand_cell") {
        // A collapsed row: a chevron pointing right.
        g.stroke({0.38, 0.22}, {0.66, 0.5});
        g.stroke({0.66, 0.5}, {0.38, 0.78});
    } else if (n == "minimize_cell") {
        // An open row: a chevron pointing down.
        g.stroke({0.22, 0.38}, {0.5, 0.66});
        g.stroke({0.5, 0.66}, {0.78, 0.38});
    } else if (n == "maximize" || has(n, "enter_fullscreen") || has(n, "expand")) {
        g.outline({0.2, 0.2}, {0.8, 0.8});
    } else if (n == "restore" || has(n, "exit_fullscreen")) {
        g.outline({0.2, 0.38}, {0.62, 0.8});
        g.stroke({0.38, 0.2}, {0.8, 0.2});
        g.stroke({0.8, 0.2}, {0.8, 0.62});
    } else if (n == "minimize") {
        g.stroke({0.2, 0.72}, {0.8, 0.72});
    } else if (has(n, "add") || has(n, "plus")) {
        g.stroke({0.5, 0.18}, {0.5, 0.82});
        g.stroke({0.18, 0.5}, {0.82, 0.5});
    } else if (has(n, "minus") || n == "subtract") {
        g.stroke({0.18, 0.5}, {0.82, 0.5});
    } else if (has(n, "pause")) {
        g.boxes.push_back({{0.24, 0.2}, {0.42, 0.8}});
        g.boxes.push_back({{0.58, 0.2}, {0.76, 0.8}});
    } else if (has(n, "play") || has(n, "forward") || has(n, "right") || has(n, "next") || has(n, "go_to_end")) {
        g.polygons.push_back(triangle(1, 0));
    } else if (has(n, "left") || has(n, "back") || has(n, "prev") || has(n, "start")) {
        g.polygons.push_back(triangle(-1, 0));
    } else if (has(n, "up")) {
        g.polygons.push_back(triangle(0, -1));
    } else if (has(n, "down") || has(n, "drop")) {
        g.polygons.push_back(triangle(0, 1));
    } else if (n == "checkbox_false" || n == "checkbox_true") {
        // The box, and the tick only when it is ticked.
        g.line = 0.07;
        g.outline({0.16, 0.16}, {0.84, 0.84});
        if (n == "checkbox_true") {
            g.line = 0.09;
            g.stroke({0.3, 0.52}, {0.45, 0.67});
            g.stroke({0.45, 0.67}, {0.72, 0.35});
        }
    } else if (has(n, "check") || has(n, "success")) {
        g.stroke({0.18, 0.52}, {0.42, 0.76});
        g.stroke({0.42, 0.76}, {0.82, 0.26});
    } else if (has(n, "search") || has(n, "zoom")) {
        g.rings.push_back({{0.43, 0.43}, 0.24, g.line});
        g.stroke({0.6, 0.6}, {0.82, 0.82});
    } else if (has(n, "star") || has(n, "favorite")) {
        g.polygons.push_back(star());
        if (has(n, "outlined")) g.cut.push_back({{0.5, 0.55}, 0.12});
    } else if (has(n, "keyframe") || has(n, "key_to")) {
        g.polygons.push_back({{0.5, 0.12}, {0.88, 0.5}, {0.5, 0.88}, {0.12, 0.5}});
        if (has(n, "outline")) g.cut.push_back({{0.5, 0.5}, 0.18});
    } else if (has(n, "info")) {
        g.rings.push_back({{0.5, 0.5}, 0.38, g.line * 0.8});
        g.stroke({0.5, 0.46}, {0.5, 0.7});
        g.discs.push_back({{0.5, 0.31}, 0.07});
    } else if (has(n, "alert") || has(n, "attention") || has(n, "warning") || has(n, "error")) {
        g.polygons.push_back(triangle(0, -1));
        g.cut.push_back({{0.5, 0.68}, 0.07});
    } else if (has(n, "folder")) {
        g.boxes.push_back({{0.14, 0.3}, {0.86, 0.8}});
        g.boxes.push_back({{0.14, 0.22}, {0.46, 0.32}});
    } else if (has(n, "file") || has(n, "notes") || has(n, "comment")) {
        g.polygons.push_back({{0.24, 0.14}, {0.6, 0.14}, {0.76, 0.3}, {0.76, 0.86}, {0.24, 0.86}});
        g.cut.push_back({{0.5, 0.56}, 0.1});
    } else if (has(n, "visibility") || has(n, "camera_view")) {
        g.rings.push_back({{0.5, 0.5}, 0.3, g.line * 0.8});
        if (has(n, "_on")) g.discs.push_back({{0.5, 0.5}, 0.12});
        if (has(n, "_off")) g.stroke({0.2, 0.8}, {0.8, 0.2});
    } else if (has(n, "settings") || has(n, "gear")) {
        g.rings.push_back({{0.5, 0.5}, 0.24, 0.1});
        for (int i = 0; i < 8; ++i) {
            const double a = i * M_PI / 4;
            g.stroke({0.5 + 0.3 * std::cos(a), 0.5 + 0.3 * std::sin(a)}, {0.5 + 0.42 * std::cos(a), 0.5 + 0.42 * std::sin(a)});
        }
    } else if (has(n, "home")) {
        g.polygons.push_back({{0.5, 0.14}, {0.86, 0.48}, {0.76, 0.48}, {0.76, 0.86}, {0.24, 0.86}, {0.24, 0.48}, {0.14, 0.48}});
    } else if (has(n, "circle") || has(n, "dot") || has(n, "sphere") || has(n, "pin")) {
        g.discs.push_back({{0.5, 0.5}, 0.3});
    } else if (has(n, "more")) {
        for (double x : {0.22, 0.5, 0.78}) g.discs.push_back({{x, 0.5}, 0.09});
    } else if (has(n, "_node")) {
        // Node types: a rounded frame with a mark drawn from the name, so types differ.
        g.rings.push_back({{0.5, 0.5}, 0.38, g.line * 0.7});
        unsigned h = 2166136261u;
        for (char c : n) h = (h ^ unsigned(c)) * 16777619u;
        const int sides = 3 + int(h % 4);
        std::vector<Pt> mark;
        for (int i = 0; i < sides; ++i) {
            const double a = -M_PI / 2 + i * 2 * M_PI / sides;
            mark.push_back({0.5 + 0.2 * std::cos(a), 0.5 + 0.2 * std::sin(a)});
        }
        g.polygons.push_back(mark);
    } else {
        g.outline({0.22, 0.22}, {0.78, 0.78});
        g.discs.push_back({{0.5, 0.5}, 0.12});
    }
    return g;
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

// White RGBA with the glyph's coverage (4 x 4 samples per pixel) as alpha.
Bytes draw_png(const Glyph &g, int size) {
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
    Bytes png;
    stbi_write_png_to_func(append, &png, size, size, 4, rgba.data(), size * 4);
    return png;
}

struct File {
    std::string name;
    Bytes data;
};

// The window's icon, 256 x 256: the logo's flame in warm colours on a dark disc.
Bytes window_icon_png() {
    const int size = 256;
    const Glyph flame = glyph_for("logo");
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
    Bytes png;
    stbi_write_png_to_func(append, &png, size, size, 4, rgba.data(), size * 4);
    return png;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: icon_art_gen OUTPUT.cpp\n");
        return 2;
    }
    std::vector<File> files;
    for (const auto &e : icon_entries) {
        const Glyph g = glyph_for(e.name);
        const int s = base_size(e.name);
        const std::string stem = std::string(e.name) + "." + std::string(e.alias);
        files.push_back({stem + ".100.png", draw_png(g, s)});
        files.push_back({stem + ".250.png", draw_png(g, int(std::lround(s * 2.5)))});
    }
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
    for (size_t i = 0; i < files.size(); ++i) {
        std::fprintf(out, "const unsigned char f%zu[] = {", i);
        for (size_t k = 0; k < files[i].data.size(); ++k)
            std::fprintf(out, "%s%u", k == 0 ? "\n" : k % 24 ? "," : ",\n", files[i].data[k]);
        std::fprintf(out, "};\n");
    }
    std::fprintf(out, "const File table[] = {\n");
    for (size_t i = 0; i < files.size(); ++i)
        std::fprintf(out, "    {\"%s\", {f%zu + 0, %zu}},\n", files[i].name.c_str(), i, files[i].data.size());
    const Bytes icon = window_icon_png();
    std::fprintf(out, "};\nconst unsigned char window_icon[] = {");
    for (size_t k = 0; k < icon.size(); ++k) std::fprintf(out, "%s%u", k == 0 ? "\n" : k % 24 ? "," : ",\n", icon[k]);
    std::fprintf(out, "};\n}  // namespace\n\nstd::span<const File> builtin_files() { return table; }\n"
                      "std::span<const unsigned char> window_icon_png() { return window_icon; }\n\n}  // namespace kui_icon_art\n");
    return std::fclose(out) == 0 ? 0 : 1;
}
