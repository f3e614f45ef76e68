// The glyph-substitution table, read without a shaping library. Every read goes through one
// bounds-checked cursor: a count or offset that points outside the table makes the whole
// table unusable, and the font then has no features.
#include "kui/renderer/kui_renderer.h"

#include <cstdio>

namespace kui_renderer {

using core::u16;

namespace {

// Reads 16- and 32-bit values at offsets of a byte range. The first read outside the range
// sets `bad` and every later read gives 0.
struct Cursor {
    std::span<const u8> bytes;
    bool big_endian = true;
    bool *bad = nullptr;

    // The size test comes first, so the subtraction cannot wrap. In a 10-byte range, has(8, 2) is
    // true and has(9, 2) is false, and an offset far past the end fails without at + n ever being
    // computed.
    bool has(core::usize at, core::usize n) const { return at <= bytes.size() && n <= bytes.size() - at; }
    u16 u16_at(core::usize at) const {
        if (!has(at, 2)) return fail(), u16(0);
        // The value is put together low byte first and swapped when the table is big-endian: bytes
        // 00 04 give 0x0400 here and 4 after the swap.
        u16 v = u16(bytes[at] | bytes[at + 1] << 8);
        return big_endian ? u16(v >> 8 | v << 8) : v;
    }
    u32 u32_at(core::usize at) const {
        if (!has(at, 4)) return fail(), 0u;
        u32 v = u32(bytes[at]) | u32(bytes[at + 1]) << 8 | u32(bytes[at + 2]) << 16 | u32(bytes[at + 3]) << 24;
        return big_endian ? __builtin_bswap32(v) : v;
    }
    // The bytes from `at` to the end.
    Cursor from(core::usize at) const {
        // An offset equal to the size is accepted and gives an empty cursor, whose first read then
        // fails.
        if (at > bytes.size()) return fail(), Cursor{{}, big_endian, bad};
        // The narrower cursor shares the same flag, so a failure deep in a nested table reaches
        // whoever owns the flag.
        return Cursor{bytes.subspan(at), big_endian, bad};
    }
    void fail() const { *bad = true; }
};

// An empty result has two meanings: a truncated table also sets the flag, while an unknown format
// or an empty glyph list does not. In the second case the subtable is kept without coverage and
// apply_ligatures passes over it.
std::optional<Font_Coverage_Table> read_coverage(const Cursor &c) {
    u16 format = c.u16_at(0);
    u16 count = c.u16_at(2);
    if (format == 1) {
        if (count == 0) return std::nullopt;
        // The whole array is tested before anything is stored, so a count larger than the table
        // can hold costs no allocation.
        if (!c.has(4, core::usize(count) * 2)) return c.fail(), std::nullopt;
        Font_Coverage_Format1 f;
        for (u16 i = 0; i < count; ++i) f.glyphs.push_back(c.u16_at(4 + core::usize(i) * 2));
        return f;
    }
    if (format == 2) {
        if (!c.has(4, core::usize(count) * 6)) return c.fail(), std::nullopt;
        Font_Coverage_Format2 f;
        for (u16 i = 0; i < count; ++i) {
            core::usize at = 4 + core::usize(i) * 6;
            f.range_records.push_back({c.u16_at(at), c.u16_at(at + 2), c.u16_at(at + 4)});
        }
        return f;
    }
    return std::nullopt;
}

// A failed read and a count of zero both give an empty vector; only the cursor's flag tells them
// apart.
std::vector<u16> read_u16s(const Cursor &c, core::usize at, core::usize count) {
    if (!c.has(at, count * 2)) return c.fail(), std::vector<u16>{};
    std::vector<u16> v(count);
    for (core::usize i = 0; i < count; ++i) v[i] = c.u16_at(at + i * 2);
    return v;
}

void read_subtable(const Cursor &s, u16 lookup_type, Font_Lookup_Subtable *out) {
    u16 format = s.u16_at(0);
    // Coverage is read whatever the lookup type, so a bad offset here rejects the feature even
    // when no branch below fills the variant.
    out->coverage_table = read_coverage(s.from(s.u16_at(2)));
    if (lookup_type == 4 && format == 1) {
        Font_Sequence_Ligature_Sets sets;
        u16 count = s.u16_at(4);
        // The set's first glyph is known only for list coverage; with ranges it stays 0. Matching
        // does not depend on it, because apply_ligatures picks a set by its coverage index.
        const auto *cov = out->coverage_table ? std::get_if<Font_Coverage_Format1>(&*out->coverage_table) : nullptr;
        for (u16 i = 0; i < count && !*s.bad; ++i) {
            Font_Ligature_Set set;
            set.glyph_id = cov && i < cov->glyphs.size() ? cov->glyphs[i] : 0;
            // Offsets are relative to the enclosing table: a set's offset counts from the
            // subtable, and a ligature's offset counts from its set.
            Cursor st = s.from(s.u16_at(6 + core::usize(i) * 2));
            u16 ligatures = st.u16_at(0);
            for (u16 l = 0; l < ligatures && !*s.bad; ++l) {
                Cursor lg = st.from(st.u16_at(2 + core::usize(l) * 2));
                Font_Ligature_Table t;
                t.glyph_id_to_substitute = lg.u16_at(0);
                u16 components = lg.u16_at(2);
                // The stored count includes the first glyph, which coverage already identifies, so
                // a three-glyph ligature keeps two components. The test for zero stops the
                // subtraction from wrapping to a huge count.
                if (components > 0) t.components = read_u16s(lg, 4, components - 1u);
                set.ligatures.push_back(std::move(t));
            }
            sets.sets.push_back(std::move(set));
        }
        out->variant = std::move(sets);
    } else if (lookup_type == 2) {
        Font_Sequence_Table seq;
        u16 count = s.u16_at(4);
        for (u16 k = 0; k < count && !*s.bad; ++k) {
            Cursor q = s.from(s.u16_at(6 + core::usize(k) * 2));
            seq.entries.push_back({read_u16s(q, 2, q.u16_at(0))});
        }
        out->variant = std::move(seq);
    } else if (lookup_type == 1 && format == 2) {
        out->variant = Font_Single_Subst_Format_2{read_u16s(s, 6, s.u16_at(4))};
    } else if (lookup_type == 1 && format == 1) {
        // The delta is kept as an unsigned 16-bit pattern, so a delta of -1 is held as 65535.
        out->variant = Font_Single_Subst_Format_1{s.u16_at(4)};
    }
}

// Packs the first character into the highest byte, so "liga" becomes 0x6C696761. Shorter tags are
// padded with spaces and characters after the fourth are ignored.
u32 tag_number(std::string_view tag) {
    u32 v = 0;
    for (core::usize i = 0; i < 4; ++i) v = v << 8 | (i < tag.size() ? u8(tag[i]) : u8(' '));
    return v;
}

}  // namespace

std::optional<Font_Coverage_Table> read_coverage_table(std::span<const u8> bytes, bool big_endian) {
    bool bad = false;
    auto t = read_coverage(Cursor{bytes, big_endian, &bad});
    return bad ? std::nullopt : t;
}

namespace {

// Expands one feature; false when its data is malformed.
bool expand_feature(Font_Feature *f, const Cursor &feature_list, const Cursor &lookup_list) {
    bool bad = false;
    // Both lists are wrapped again around the local flag, so one test covers reads in either of
    // them.
    Cursor fl{feature_list.bytes, feature_list.big_endian, &bad};
    Cursor ft = fl.from(f->table_offset);
    Cursor ll{lookup_list.bytes, lookup_list.big_endian, &bad};
    f->expanded = true;
    u16 count = ft.u16_at(2);
    f->lookup_lists = read_u16s(ft, 4, count);
    if (bad) return false;
    // There is one entry per lookup index, but only entry 0 is filled below. The others keep no
    // subtables, so loops over them do nothing.
    f->lookup_tables.assign(count, Font_Lookup_Table{});
    if (count == 0) return true;
    // The lookup list is a count followed by 16-bit offsets, so lookup index 3 has its offset at
    // byte 8.
    Cursor lookup = ll.from(ll.u16_at(2 + core::usize(f->lookup_lists[0]) * 2));
    Font_Lookup_Table &t = f->lookup_tables[0];
    t.lookup_type = lookup.u16_at(0);
    t.lookup_flags = lookup.u16_at(2);
    u16 subtables = lookup.u16_at(4);
    if (!lookup.has(6, core::usize(subtables) * 2)) return false;
    t.subtables.resize(subtables);
    for (u16 i = 0; i < subtables && !bad; ++i) read_subtable(lookup.from(lookup.u16_at(6 + core::usize(i) * 2)), t.lookup_type, &t.subtables[i]);
    return !bad;
}

}  // namespace

Font_Feature *create_font_feature(Font *font, std::string_view tag, std::span<const u8> feature_list,
                                  std::span<const u8> lookup_list) {
    u32 want = tag_number(tag);
    for (Font_Feature &f : font->features) {
        if (f.tag != want) continue;
        if (f.expanded) return &f;
        bool bad = false;
        if (!expand_feature(&f, Cursor{feature_list, font->is_big_endian, &bad},
                            Cursor{lookup_list, font->is_big_endian, &bad})) {
            // Drops whatever was read before the failure, so no half-filled lookup stays in the
            // feature.
            f.lookup_lists.clear();
            f.lookup_tables.clear();
            return nullptr;
        }
        // The pointer refers to an element of font->features and is valid only until that vector
        // is cleared, replaced or grown.
        return &f;
    }
    return nullptr;
}

void read_gsub_table(Font *font, std::span<const u8> gsub) {
    font->features.clear();
    if (gsub.size() < 4) return;
    // The version's bytes decide the order: 00 01 00 00 is version 1.0 stored big-endian.
    u32 le = u32(gsub[0]) | u32(gsub[1]) << 8 | u32(gsub[2]) << 16 | u32(gsub[3]) << 24;
    if (le == 0x00000100u) font->is_big_endian = true;
    else if (le == 0x00010000u) font->is_big_endian = false;
    else return;
    bool bad = false;
    Cursor c{gsub, font->is_big_endian, &bad};
    u16 feature_list = c.u16_at(6);
    u16 lookup_list = c.u16_at(8);
    Cursor fl = c.from(feature_list);
    u16 count = fl.u16_at(0);
    // This test covers every 6-byte record, which is what lets the loop below index fl.bytes
    // directly.
    if (bad || !fl.has(2, core::usize(count) * 6)) return;
    // A record keeps where its feature table lies, not a copy: records may share one table, and
    // a table's lookup list is read only for the features below.
    std::vector<Font_Feature> features(count);
    for (u16 i = 0; i < count; ++i) {
        core::usize at = 2 + core::usize(i) * 6;
        // Tags are four characters, read as a big-endian number whatever the value order.
        features[i].tag = u32(fl.bytes[at]) << 24 | u32(fl.bytes[at + 1]) << 16 | u32(fl.bytes[at + 2]) << 8 | fl.bytes[at + 3];
        features[i].table_offset = fl.u16_at(at + 4);
        // The records are still in a local vector, so leaving here keeps the font without
        // features.
        if (features[i].table_offset > fl.bytes.size()) return;
    }
    Cursor ll = c.from(lookup_list);
    if (bad) return;
    // The move must come before the lookups below: create_font_feature searches font->features and
    // returns addresses inside it.
    font->features = std::move(features);
    // Slots and tags are paired by position and the loop bound is their common length, so a new
    // feature needs a change in all three.
    Font_Feature **slots[] = {&font->feature_small_caps,       &font->feature_ligatures,
                              &font->feature_discretionary_ligatures, &font->feature_swashes,
                              &font->feature_lining_numbers,   &font->feature_case_sensitive_forms,
                              &font->feature_small_caps_from_caps, &font->feature_superscript,
                              &font->feature_subscript};
    const char *tags[] = {"smcp", "liga", "dlig", "swsh", "lnum", "case", "c2sc", "sups", "subs"};
    bool any_bad = false;
    for (int i = 0; i < 9; ++i) {
        *slots[i] = create_font_feature(font, tags[i], fl.bytes, ll.bytes);
        // A named feature present but malformed: the table is unusable.
        for (const Font_Feature &f : font->features)
            if (f.tag == tag_number(tags[i]) && !*slots[i]) any_bad = true;
    }
    // Clearing destroys the features the slots point to, so each slot is set to null with it. A
    // tag that is simply absent does not lead here.
    if (any_bad) {
        font->features.clear();
        for (Font_Feature **s : slots) *s = nullptr;
    }
}

namespace {

// Gives the glyph's position in coverage order, which selects the ligature set. With a range
// 10..14 whose first index is 5, glyph 12 gives 12 - 10 + 5 = 7.
std::optional<i64> coverage_index(const Font_Coverage_Table &cov, u16 id) {
    if (const auto *f2 = std::get_if<Font_Coverage_Format2>(&cov)) {
        for (const Font_Range &r : f2->range_records)
            if (r.start <= id && id <= r.end) return i64(id) - r.start + r.start_coverage_index;
        return std::nullopt;
    }
    const auto &f1 = std::get<Font_Coverage_Format1>(cov);
    for (core::usize i = 0; i < f1.glyphs.size(); ++i)
        if (f1.glyphs[i] == id) return i64(i);
    return std::nullopt;
}

}  // namespace

// Goes left to right and makes at most one substitution at each position. The run's stored width
// is not adjusted here.
void apply_ligatures(Font *font) {
    std::vector<Glyph_Data *> &run = font->temp_glyphs;
    const Font_Feature *liga = font->feature_ligatures;
    if (!liga) return;
    // Writing the bound as a + 1 keeps an empty run from wrapping, and the size is read again each
    // time because a match shortens the run.
    for (core::usize a = 0; a + 1 < run.size(); ++a) {
        bool replaced = false;
        for (const Font_Lookup_Table &t : liga->lookup_tables) {
            for (const Font_Lookup_Subtable &st : t.subtables) {
                if (!st.coverage_table) continue;
                auto idx = coverage_index(*st.coverage_table, run[a]->glyph_id);
                const auto *sets = std::get_if<Font_Sequence_Ligature_Sets>(&st.variant);
                if (!idx || !sets || *idx < 0 || core::usize(*idx) >= sets->sets.size()) continue;
                // The first ligature that matches wins, so the order in the table decides between
                // a longer and a shorter one with the same start.
                for (const Font_Ligature_Table &lig : sets->sets[core::usize(*idx)].ligatures) {
                    // Skips ligatures longer than the rest of the run, which also keeps run[a + 1
                    // + k] in range. With 5 glyphs and a = 3, one glyph is left, so two components
                    // cannot match.
                    if (run.size() - a - 1 < lig.components.size()) continue;
                    bool match = true;
                    for (core::usize k = 0; k < lig.components.size() && match; ++k)
                        match = run[a + 1 + k]->glyph_id == lig.components[k];
                    if (!match) continue;
                    Glyph_Data *g = find_or_create_glyph_from_index(font, lig.glyph_id_to_substitute, 0);
                    if (!g) continue;
                    g->codepoint = run[a]->codepoint;
                    run[a] = g;
                    // Removes only the later components, since position a already holds the
                    // ligature: for a three-glyph match at a = 1, positions 2 and 3 go.
                    run.erase(run.begin() + std::ptrdiff_t(a + 1), run.begin() + std::ptrdiff_t(a + 1 + lig.components.size()));
                    replaced = true;
                    break;
                }
                if (replaced) break;
            }
            if (replaced) break;
        }
    }
}

void accumulate_glyphs_to_font(Font *font, Font *companion) {
    // Ligatures must be applied before the loop, so that the advances added to the width are those
    // of the substituted glyphs.
    apply_ligatures(companion);
    for (Glyph_Data *g : companion->temp_glyphs) {
        font->temp_glyphs.push_back(g);
        font->temp_glyphs_width_in_pixels += g->horizontal_advance;
    }
    // Only the run is emptied. The glyphs still belong to the companion font, which must outlive
    // their use in the other font's run.
    companion->temp_glyphs.clear();
    companion->temp_glyphs_width_in_pixels = 0;
}

}  // namespace kui_renderer
