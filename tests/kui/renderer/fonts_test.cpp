// Fonts, glyph atlases, substitution features and text on the null back end.
#include "kui/renderer/embedded_fonts.h"
#include "kui/renderer/kui_renderer_internal.h"

#include "core/log.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

namespace kr = kui_renderer;
using core::u8;

namespace {

class Fonts : public ::testing::Test {
protected:
    void SetUp() override {
        kr::Backend_Options o;
        o.backend = "null";
        ASSERT_TRUE(kr::init(&renderer, o));
        kr::reset_draw_list(renderer.draw_list);
    }
    void TearDown() override { kr::fini(&renderer); }
    kr::Font *embedded(const char *name, int height) {
        return kr::internal_load_font(&renderer, "", name, height, kr::find_embedded_font(name));
    }
    kr::Renderer renderer;
};

std::string run_tool(const std::string &command) {
    std::string out;
    FILE *p = popen(command.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    pclose(p);
    return out;
}

struct Log_Capture {
    std::vector<std::string> lines;
    Log_Capture() {
        core::set_log_sink([](void *u, const core::Log_Message &m) { static_cast<Log_Capture *>(u)->lines.push_back(m.text); }, this);
    }
    ~Log_Capture() { core::set_log_sink(nullptr, nullptr); }
};

}  // namespace

TEST_F(Fonts, cache_by_name_and_height_shares_faces) {
    kr::Font *a = embedded("Roboto-Medium.ttf", 13);
    ASSERT_TRUE(a && a->face);
    EXPECT_EQ(embedded("Roboto-Medium.ttf", 13), a);
    kr::Font *b = embedded("Roboto-Medium.ttf", 14);
    EXPECT_NE(b, a);
    EXPECT_EQ(b->face, a->face);
    // The path is not part of the key.
    EXPECT_EQ(kr::internal_load_font(&renderer, "/elsewhere", "Roboto-Medium.ttf", 13), a);
    // ASCII was rendered at load.
    EXPECT_GE(a->glyphs.size(), 95u);
    EXPECT_TRUE(a->feature_ligatures);
}

TEST_F(Fonts, missing_face_logs_once_and_draws_nothing) {
    Log_Capture log;
    kr::Font *f = kr::internal_load_font(&renderer, "/nonexistent", "Missing.ttf", 13);
    kr::Font *g = kr::internal_load_font(&renderer, "/nonexistent", "Missing.ttf", 20);
    ASSERT_TRUE(f && g);
    EXPECT_FALSE(f->face);
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_NE(log.lines[0].find("/nonexistent/Missing.ttf"), std::string::npos);
    EXPECT_EQ(kr::measure_text(f, "abc"), 0.0f);
    EXPECT_EQ(kr::draw_text(&renderer, f, "abc", {0, 0}, {255, 255, 255, 255}), 0.0f);
    EXPECT_EQ(renderer.draw_list->vertex_len, 0);
}

TEST_F(Fonts, shelf_placement_and_atlases) {
    kr::Font_Library *lib = &renderer.font_library;
    lib->atlas_width = 64;
    lib->atlas_height = 64;
    struct Step {
        int w, h;
        int atlas, line_y, line_height, x;  // where it lands
    };
    // Space opens a 0-high line; 20 opens 22; 12 is below 70 % of 22 and opens 13; 16 joins 22;
    // the bottom of the first atlas opens a second.
    Step steps[] = {
        {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 1}, {10, 20, 0, 1, 22, 0}, {5, 12, 0, 24, 13, 0},
        {6, 16, 0, 1, 22, 11}, {8, 30, 1, 0, 33, 0},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(testing::Message() << s.w << "x" << s.h);
        kr::Font_Line *line = kr::get_font_line(lib, s.w, s.h);
        ASSERT_TRUE(line);
        ASSERT_EQ(lib->atlases.size(), core::usize(s.atlas + 1));
        EXPECT_EQ(line->atlas, lib->atlases[core::usize(s.atlas)]);
        EXPECT_EQ(line->y, s.line_y);
        EXPECT_EQ(line->height, s.line_height);
        EXPECT_EQ(line->x, s.x);
        line->x = core::i16(line->x + s.w + 1);
    }
    // Larger than any atlas: no cell, and no new atlas.
    EXPECT_EQ(kr::get_font_line(lib, 65, 4), nullptr);
    EXPECT_EQ(lib->atlases.size(), 2u);
}

TEST_F(Fonts, glyphs_by_index_and_gray_coverage) {
    kr::Font *f = embedded("Roboto-Medium.ttf", 16);
    kr::Glyph_Data *a = kr::find_or_create_glyph(f, 'a');
    ASSERT_TRUE(a && a->atlas);
    EXPECT_EQ(kr::find_or_create_glyph_from_index(f, a->glyph_id, 0), a);
    // Gray coverage is stored as white with alpha.
    const kr::Image &bm = a->atlas->bitmap;
    int max_alpha = 0;
    for (int y = 0; y < int(a->height); ++y)
        for (int x = 0; x < int(a->width); ++x) {
            const u8 *p = &bm.data[core::usize(((int(a->y0) + y) * bm.width + int(a->x0) + x) * 4)];
            EXPECT_EQ(p[0], 255);
            max_alpha = std::max(max_alpha, int(p[3]));
        }
    EXPECT_EQ(max_alpha, 255);
}

TEST_F(Fonts, a_glyph_larger_than_an_atlas_has_no_cell_and_draws_nothing) {
    renderer.font_library.atlas_width = 64;
    renderer.font_library.atlas_height = 64;
    kr::Font *huge = embedded("Roboto-Bold.ttf", 100);
    kr::Glyph_Data *w = kr::find_or_create_glyph(huge, 0x00C5);  // Å: taller than 64 pixels
    ASSERT_TRUE(w);
    EXPECT_GT(w->height, 64);
    EXPECT_EQ(w->atlas, nullptr);
    EXPECT_GT(w->horizontal_advance, 40);
    // Skipped while drawing: no quad, and the pen does not move.
    kr::reset_draw_list(renderer.draw_list);
    EXPECT_EQ(kr::draw_text(&renderer, huge, "\xC3\x85", {0, 0}, {255, 255, 255, 255}), 0);
    EXPECT_EQ(renderer.draw_list->vertex_len, 0);
}

TEST_F(Fonts, conversion_measuring_drawing_and_caret) {
    kr::Font *f = embedded("Roboto-Medium.ttf", 20);
    auto adv = [&](kr::u32 c) { return kr::find_or_create_glyph(f, c)->horizontal_advance; };
    // One U+FFFD per bad byte (a bad lead, a lone continuation, a truncated sequence); NUL skipped.
    std::string bad = std::string("a\xFF") + '\0' + "\x80" + "b\xE2\x82";
    kr::convert_to_temp_glyphs(f, bad);
    ASSERT_EQ(f->temp_glyphs.size(), 6u);
    EXPECT_FLOAT_EQ(kr::measure_text(f, bad), adv('a') + adv('b') + 4 * adv(0xFFFD));
    EXPECT_FLOAT_EQ(kr::measure_text(f, "\xC3\xA9"), adv(0xE9));  // a valid two-byte sequence
    // Plain ASCII is summed from the per-font array, anything else from the run: both give the
    // run's sum, bit for bit. A tab has no glyph made at load; NUL is skipped.
    for (std::string text : {std::string(), std::string("abc"), std::string("Sim: Update particles step 12"),
                             std::string("a\tb"), std::string("x") + '\0' + "y", std::string("caf\xC3\xA9 au lait")}) {
        SCOPED_TRACE(text);
        kr::convert_to_temp_glyphs(f, text);
        float run = 0;
        for (const kr::Glyph_Data *g : f->temp_glyphs) run += g->horizontal_advance;
        EXPECT_EQ(kr::measure_text(f, text), run);
    }

    // Pen at 10.5 starts at 11.
    float sum = adv('a') + adv('b') + adv('c');
    kr::reset_draw_list(renderer.draw_list);
    EXPECT_FLOAT_EQ(kr::draw_text(&renderer, f, "abc", {10.5f, 30}, {255, 255, 255, 255}), sum + 0.5f);
    EXPECT_EQ(renderer.draw_list->vertex_len, 18);
    float x0;
    std::memcpy(&x0, renderer.draw_list->primitive_buffer.data() + 16, 4);
    EXPECT_FLOAT_EQ(x0, 11 + kr::find_or_create_glyph(f, 'a')->horizontal_bearing);

    // Transparent text is measured only.
    kr::reset_draw_list(renderer.draw_list);
    EXPECT_FLOAT_EQ(kr::draw_text(&renderer, f, "abc", {10, 30}, {255, 255, 255, 0}), kr::measure_text(f, "abc"));
    EXPECT_EQ(renderer.draw_list->vertex_len, 0);

    // Caret of "abc": halfway between the ends of a and b gives 1 (the first of equals).
    float end_a = adv('a'), end_b = adv('a') + adv('b');
    struct Case {
        float x;
        core::i64 want;
    };
    for (Case c : {Case{(end_a + end_b) / 2, 1}, Case{1000, 3}, Case{-5, 0}, Case{end_a / 2, 0}, Case{end_b + 0.1f, 2}})
        EXPECT_EQ(kr::string_positions_at_codepoints(f, "abc", c.x), c.want) << c.x;
    // Byte offsets follow the decoder's sequence lengths.
    EXPECT_EQ(kr::string_positions_at_codepoints(f, "\xC3\xA9z", adv(0xE9) + 0.1f), 2);
}

// An ASCII text is drawn from the font's array of made glyphs. When one of its glyphs is not
// made yet the quads already written are taken back and the text goes through the glyph run: the
// list must hold exactly what drawing with every glyph made first holds.
TEST(Text_Drawing, ascii_text_with_glyphs_not_yet_made_draws_what_made_glyphs_draw) {
    struct Face { const char *dir, *name; };
    const Face faces[] = {
        {"", "Roboto-Medium.ttf"},                             // no kerning
        {"/usr/share/fonts/truetype/dejavu", "DejaVuSans.ttf"},  // kerning
    };
    auto list_bytes = [](const kr::Draw_List *l) {
        std::vector<u8> out;
        auto add = [&](const void *p, std::size_t n) { out.insert(out.end(), (const u8 *)p, (const u8 *)p + n); };
        add(l->commands.data(), l->commands.size() * sizeof(kr::Draw_Command));
        add(l->vertex_buffer.data(), std::size_t(l->vertex_len) * sizeof(kr::Vertex));
        add(l->primitive_buffer.data() + kr::primitive_reserved_bytes, std::size_t(l->primitive_size) - kr::primitive_reserved_bytes);
        return out;
    };
    for (const Face &face : faces) {
        SCOPED_TRACE(face.name);
        // The same frame in two renderers: in `made` every glyph is made before anything is drawn.
        std::vector<u8> bytes[2];
        float widths[2][3] = {};
        for (int made = 0; made < 2; ++made) {
            kr::Renderer r;
            kr::Backend_Options o;
            o.backend = "null";
            ASSERT_TRUE(kr::init(&r, o));
            kr::Font *f = *face.dir ? kr::internal_load_font(&r, face.dir, face.name, 24)
                                    : kr::internal_load_font(&r, "", face.name, 24, kr::find_embedded_font(face.name));
            ASSERT_TRUE(f && f->face);
            // Printable ASCII is made when a font loads; control bytes are not.
            const char *texts[] = {"To\tWavy", "\x01" "AV", "AVAWAY,\x7f 42"};
            // Measuring makes the glyphs in the order drawing makes them, so they take the same cells.
            if (made)
                for (const char *t : texts) (void)kr::measure_text(f, t);
            kr::reset_draw_list(r.draw_list);
            (void)kr::draw_rect(r.draw_list, {0, 0}, {5, 5}, {1, 2, 3, 4});  // a record and command before the texts
            // Without them made first, the first text stops after two glyphs written, the second
            // at its first, and the third after seven, across kerning pairs (AV, AW).
            for (int k = 0; k < 3; ++k) widths[made][k] = kr::draw_text(&r, f, texts[k], {10, 40.f * float(k + 1)}, {255, 255, 255, 255});
            bytes[made] = list_bytes(r.draw_list);
            kr::fini(&r);
        }
        EXPECT_EQ(bytes[0], bytes[1]);
        for (int k = 0; k < 3; ++k) EXPECT_EQ(widths[0][k], widths[1][k]) << k;
    }
}

TEST_F(Fonts, kerning_from_the_face) {
    std::string dir = "/usr/share/fonts/truetype/dejavu";
    kr::Font *f = kr::internal_load_font(&renderer, dir, "DejaVuSans.ttf", 32);
    ASSERT_TRUE(f && f->face);
    float a = kr::measure_text(f, "A"), v = kr::measure_text(f, "V");
    float av = kr::measure_text(f, "AV");
    EXPECT_LT(av, a + v - 1);
    kr::reset_draw_list(renderer.draw_list);
    EXPECT_FLOAT_EQ(kr::draw_text(&renderer, f, "AV", {0, 40}, {255, 255, 255, 255}), av);
}

namespace {

struct Ttx_Feature {
    std::string tag;
    std::vector<int> lookups;
};

// A font's GSUB table as `ttx` dumps it, made once and read by both parsers below.
std::string ttx_gsub(const std::string &path) { return run_tool("ttx -q -t GSUB -o - '" + path + "' 2>/dev/null"); }

// The FeatureList of a GSUB dump.
std::vector<Ttx_Feature> ttx_features(const std::string &xml) {
    std::vector<Ttx_Feature> out;
    std::size_t list = xml.find("<FeatureList>"), end = xml.find("</FeatureList>");
    if (list == std::string::npos) return out;
    std::string body = xml.substr(list, end - list);
    std::regex token(R"re(<FeatureTag value="(....)"/>|<LookupListIndex index="\d+" value="(\d+)"/>)re");
    for (auto it = std::sregex_iterator(body.begin(), body.end(), token); it != std::sregex_iterator(); ++it) {
        if ((*it)[1].matched) out.push_back({(*it)[1].str(), {}});
        else if (!out.empty()) out.back().lookups.push_back(std::stoi((*it)[2].str()));
    }
    return out;
}

std::vector<int> hb_glyphs(const std::string &path, const std::string &text, const std::string &features) {
    std::string s = run_tool("hb-shape --features=" + features + " --no-glyph-names --no-positions --no-clusters '" + path + "' '" + text + "'");
    std::vector<int> ids;
    std::regex num(R"(\d+)");
    for (auto it = std::sregex_iterator(s.begin(), s.end(), num); it != std::sregex_iterator(); ++it) ids.push_back(std::stoi(it->str()));
    return ids;
}


// Glyph names by glyph index.
std::vector<std::string> ttx_glyph_order(const std::string &path) {
    std::string xml = run_tool("ttx -q -t GlyphOrder -o - '" + path + "' 2>/dev/null");
    std::vector<std::string> names;
    std::regex entry(R"re(<GlyphID id="\d+" name="([^"]+)"/>)re");
    for (auto it = std::sregex_iterator(xml.begin(), xml.end(), entry); it != std::sregex_iterator(); ++it)
        names.push_back((*it)[1].str());
    return names;
}

// One line per substitution of a lookup, subtable by subtable: "in>out" for single,
// "in>out1 out2" for multiple and "first+rest>ligature" for ligature substitutions, sorted
// within each subtable (the dump lists them by name).
using Substitutions = std::vector<std::vector<std::string>>;

Substitutions ttx_substitutions(const std::string &xml, int lookup) {
    Substitutions out;
    std::string open = "<Lookup index=\"" + std::to_string(lookup) + "\">";
    std::size_t at = xml.find(open, xml.find("<LookupList>"));
    if (at == std::string::npos) return out;
    std::string body = xml.substr(at, xml.find("</Lookup>", at) - at);
    std::regex token(R"re(<(SingleSubst|MultipleSubst|LigatureSubst) index|<Substitution in="([^"]+)" out="([^"]+)"/>|<LigatureSet glyph="([^"]+)">|<Ligature components="([^"]+)" glyph="([^"]+)"/>)re");
    std::string first;
    for (auto it = std::sregex_iterator(body.begin(), body.end(), token); it != std::sregex_iterator(); ++it) {
        const std::smatch &m = *it;
        if (m[1].matched) out.emplace_back();
        else if (out.empty()) continue;
        else if (m[2].matched) {
            std::string outs = m[3].str();
            std::replace(outs.begin(), outs.end(), ',', ' ');
            out.back().push_back(m[2].str() + ">" + outs);
        } else if (m[4].matched) first = m[4].str();
        else if (m[5].matched) {
            std::string rest = m[5].str();
            std::replace(rest.begin(), rest.end(), ',', ' ');
            out.back().push_back(first + "+" + rest + ">" + m[6].str());
        }
    }
    for (auto &lines : out) std::sort(lines.begin(), lines.end());
    return out;
}

Substitutions our_substitutions(const kr::Font_Lookup_Table &table, const std::vector<std::string> &order) {
    auto name = [&](core::u16 g) { return g < order.size() ? order[g] : "#" + std::to_string(g); };
    Substitutions out;
    for (const kr::Font_Lookup_Subtable &sub : table.subtables) {
        std::vector<core::u16> covered;
        if (sub.coverage_table) {
            if (auto *f1 = std::get_if<kr::Font_Coverage_Format1>(&*sub.coverage_table)) covered = f1->glyphs;
            else
                for (const kr::Font_Range &r : std::get<kr::Font_Coverage_Format2>(*sub.coverage_table).range_records)
                    for (int g = r.start; g <= r.end; ++g) covered.push_back(core::u16(g));
        }
        std::vector<std::string> lines;
        for (core::usize i = 0; i < covered.size(); ++i) {
            std::string in = name(covered[i]);
            if (auto *d = std::get_if<kr::Font_Single_Subst_Format_1>(&sub.variant))
                lines.push_back(in + ">" + name(core::u16(covered[i] + d->delta_glyph_id)));
            else if (auto *s2 = std::get_if<kr::Font_Single_Subst_Format_2>(&sub.variant))
                lines.push_back(in + ">" + (i < s2->glyphs.size() ? name(s2->glyphs[i]) : "?"));
            else if (auto *seq = std::get_if<kr::Font_Sequence_Table>(&sub.variant)) {
                std::string outs;
                if (i < seq->entries.size())
                    for (core::u16 g : seq->entries[i].glyphs) outs += (outs.empty() ? "" : " ") + name(g);
                lines.push_back(in + ">" + outs);
            }
        }
        if (auto *sets = std::get_if<kr::Font_Sequence_Ligature_Sets>(&sub.variant))
            for (const kr::Font_Ligature_Set &set : sets->sets)
                for (const kr::Font_Ligature_Table &lig : set.ligatures) {
                    std::string rest;
                    for (core::u16 g : lig.components) rest += (rest.empty() ? "" : " ") + name(g);
                    lines.push_back(name(set.glyph_id) + "+" + rest + ">" + name(lig.glyph_id_to_substitute));
                }
        std::sort(lines.begin(), lines.end());
        out.push_back(std::move(lines));
    }
    return out;
}
}  // namespace

TEST_F(Fonts, substitution_features_match_independent_tools) {
    struct Case {
        const char *name;
        const char *file;
    };
    Case cases[] = {
        {"Roboto-Medium.ttf", "/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF/Roboto-Medium.ttf"},
        {"Roboto-Bold.ttf", "/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF/Roboto-Bold.ttf"},
        {"RobotoMono-Medium.ttf", "/usr/share/fonts/truetype/jetbrains-mono/JetBrainsMono-Medium.ttf"},
        {"RobotoMono-Bold.ttf", "/usr/share/fonts/truetype/jetbrains-mono/JetBrainsMono-Bold.ttf"},
    };
    const char *nine[] = {"smcp", "liga", "dlig", "swsh", "lnum", "case", "c2sc", "sups", "subs"};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        kr::Font *f = embedded(c.name, 24);
        const std::string gsub = ttx_gsub(c.file);
        std::vector<Ttx_Feature> ttx = ttx_features(gsub);
        ASSERT_FALSE(ttx.empty());
        ASSERT_EQ(f->features.size(), ttx.size());
        for (core::usize i = 0; i < ttx.size(); ++i) {
            kr::u32 t = f->features[i].tag;
            std::string tag{char(t >> 24), char(t >> 16), char(t >> 8), char(t)};
            EXPECT_EQ(tag, ttx[i].tag) << i;
        }
        kr::Font_Feature *fields[] = {f->feature_small_caps, f->feature_ligatures, f->feature_discretionary_ligatures,
                                      f->feature_swashes, f->feature_lining_numbers, f->feature_case_sensitive_forms,
                                      f->feature_small_caps_from_caps, f->feature_superscript, f->feature_subscript};
        for (int k = 0; k < 9; ++k) {
            const Ttx_Feature *first = nullptr;
            for (const Ttx_Feature &t : ttx)
                if (t.tag == nine[k]) {
                    first = &t;
                    break;
                }
            SCOPED_TRACE(nine[k]);
            ASSERT_EQ(fields[k] != nullptr, first != nullptr);
            if (!first) continue;
            EXPECT_EQ(std::vector<int>(fields[k]->lookup_lists.begin(), fields[k]->lookup_lists.end()), first->lookups);
            ASSERT_EQ(fields[k]->lookup_tables.size(), first->lookups.size());
            // Only the first lookup is read; the others stay empty.
            EXPECT_FALSE(fields[k]->lookup_tables[0].subtables.empty());
            for (core::usize l = 1; l < fields[k]->lookup_tables.size(); ++l)
                EXPECT_TRUE(fields[k]->lookup_tables[l].subtables.empty());
        }
        // What the first lookup of each feature substitutes, entry by entry, against the dump.
        std::vector<std::string> order = ttx_glyph_order(c.file);
        ASSERT_FALSE(order.empty());
        for (int k = 0; k < 9; ++k) {
            if (!fields[k]) continue;
            SCOPED_TRACE(nine[k]);
            Substitutions theirs = ttx_substitutions(gsub, fields[k]->lookup_lists[0]);
            ASSERT_FALSE(theirs.empty());
            ASSERT_FALSE(theirs[0].empty());
            EXPECT_EQ(our_substitutions(fields[k]->lookup_tables[0], order), theirs);
        }
        // Ligatures of "fi" and "fl" against the shaper. Roboto's first "liga" record has one
        // lookup, the "fl" ligatures; its "fi" ligature sits in a lookup only later records name,
        // so under the first-lookup rule "fi" stays two glyphs where the shaper (which applies
        // every lookup of the script's features) joins them.
        for (const char *text : {"fi", "fl"}) {
            kr::convert_to_temp_glyphs(f, text);
            kr::apply_ligatures(f);
            std::vector<int> ours;
            for (const kr::Glyph_Data *g : f->temp_glyphs) ours.push_back(g->glyph_id);
            bool first_lookup_differs = std::string(c.name).starts_with("Roboto-") && std::string(text) == "fi";
            std::string features = first_lookup_differs ? "-liga" : "liga";
            EXPECT_EQ(ours, hb_glyphs(c.file, text, features)) << text;
            if (first_lookup_differs) { EXPECT_EQ(hb_glyphs(c.file, text, "liga").size(), 1u); }
        }
    }
}

TEST(Gsub_Reader, malformed_tables_give_no_features) {
    // A minimal table: version 1.0, FeatureList at 10 with one "liga" record pointing at a
    // feature with one lookup; LookupList at 22 with one ligature lookup.
    std::vector<u8> good = {
        0, 1, 0, 0, 0, 0, 0, 10, 0, 22,  // header
        0, 1, 'l', 'i', 'g', 'a', 0, 8,  // FeatureList: one record, feature at +8
        0, 0, 0, 1, 0, 0,                 // Feature: params, 1 lookup, index 0  (bytes 18..23)
    };
    // LookupList at 24 after all (fix the header): count 1, offset 4; lookup: type 4, flag 0, 1 subtable at 8.
    good[9] = 24;
    std::vector<u8> tail = {0, 1, 0, 4,  0, 4, 0, 0, 0, 1, 0, 8,
                            // subtable: format 1, coverage at 8, 1 set at 14
                            0, 1, 0, 8, 0, 1, 0, 14,
                            // coverage format 1: 1 glyph (5)
                            0, 1, 0, 1, 0, 5,
                            // set: 1 ligature at 4
                            0, 1, 0, 4,
                            // ligature: glyph 9, 2 components, second is 6
                            0, 9, 0, 2, 0, 6};
    good.insert(good.end(), tail.begin(), tail.end());
    kr::Font font;
    kr::read_gsub_table(&font, good);
    ASSERT_TRUE(font.feature_ligatures);
    const auto &sets = std::get<kr::Font_Sequence_Ligature_Sets>(font.feature_ligatures->lookup_tables[0].subtables[0].variant);
    ASSERT_EQ(sets.sets.size(), 1u);
    EXPECT_EQ(sets.sets[0].glyph_id, 5);
    EXPECT_EQ(sets.sets[0].ligatures[0].glyph_id_to_substitute, 9);
    EXPECT_EQ(sets.sets[0].ligatures[0].components, (std::vector<core::u16>{6}));

    // Every truncation of the table, and every byte set to 0xFF, reads without fault; a table
    // cut inside what the feature needs gives no features at all.
    for (core::usize n = 0; n < good.size(); ++n) {
        kr::Font cut;
        kr::read_gsub_table(&cut, std::span(good).first(n));
        EXPECT_EQ(cut.feature_ligatures, nullptr) << n;
    }
    for (core::usize i = 0; i < good.size(); ++i) {
        std::vector<u8> bytes = good;
        bytes[i] = 0xFF;
        kr::Font f;
        kr::read_gsub_table(&f, bytes);
    }
    // Coverage formats other than 1 and 2 are not read.
    std::vector<u8> cov3 = {0, 3, 0, 1, 0, 5};
    EXPECT_FALSE(kr::read_coverage_table(cov3, true));
    std::vector<u8> cov2 = {0, 2, 0, 1, 0, 10, 0, 20, 0, 3};
    auto c2 = kr::read_coverage_table(cov2, true);
    ASSERT_TRUE(c2);
    EXPECT_EQ(std::get<kr::Font_Coverage_Format2>(*c2).range_records[0].end, 20);
}

// A whole font file given as the table (what the fuzz run found): its first bytes read as a
// version 1.0 header and a FeatureList of thousands of records. Each record keeps where its
// feature table lies, so reading takes memory of the table's size; copying the rest of the table
// for each record asked for 5.9 GB here.
TEST(Gsub_Reader, a_font_file_given_as_the_table_takes_memory_of_its_size) {
    std::ifstream in("/usr/share/fonts/truetype/jetbrains-mono/JetBrainsMono-Regular.ttf", std::ios::binary);
    const std::vector<u8> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(file.size(), 100000u);
    rusage before{};
    ASSERT_EQ(getrusage(RUSAGE_SELF, &before), 0);
    kr::Font font;
    kr::read_gsub_table(&font, file);
    rusage after{};
    ASSERT_EQ(getrusage(RUSAGE_SELF, &after), 0);
    // The peak resident size in KiB: the features of a table this size take a few megabytes.
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64 * 1024);
    EXPECT_LE(font.features.size(), file.size() / 6);
}
