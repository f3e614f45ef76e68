// bench-deps: kui kui_renderer
// Text work of the toolkit per frame, each beside a floor in the same run:
// - fuzzy_match of one typed search over 500 list entries (a dropdown's search, once per
//   keystroke), beside a case-folded substring search of the same entries;
// - 1,000 labels of 60 characters measured, truncated to a cell and drawn, beside measuring
//   the same labels alone plus writing the glyph quads the shown texts need
//   (`BM_labels_measure` + `BM_labels_bare_glyph_writes` of the same width; goal 2x).
//
// Measuring alone is not a floor for a label that is drawn: every shown glyph must be written
// to the draw list as six vertex words and a 44-byte record (about 29 instructions a glyph in
// `bare_glyph_writes`), whatever the text code does, and that write costs more than the
// measuring itself. The counts (callgrind, load-independent) and what closed the gap to the
// floor: bench/RESULTS.md, "The toolkit's labels against measuring and glyph writes".
#include "core/hash.h"
#include "kui/kui.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

namespace kr = kui_renderer;

namespace {

std::vector<std::string> list_entries() {
    static const char *words[] = {"Force", "Vortex", "Noise", "Smoke", "Fire", "Emitter", "Collider", "Light",
                                  "Camera", "Gradient", "Curve", "Volume", "Shading", "Particles", "Render",
                                  "Export", "Mod:", "Color:", "Shape:", "Turbulence", "Drag", "Sphere", "Box"};
    std::vector<std::string> out;
    for (int i = 0; i < 500; ++i) {
        std::string s = words[i % 23];
        s += ' ';
        s += words[(i * 7 + 3) % 23];
        if (i % 3 == 0) s += std::string(" ") + words[(i * 13 + 5) % 23];
        s += " " + std::to_string(i);
        out.push_back(s);
    }
    return out;
}

const char *searches[] = {"v", "vo", "vor", "vort", "vorte", "vortex", "f vx", "smoke col"};

void BM_fuzzy_match_500(benchmark::State &state) {
    std::vector<std::string> entries = list_entries();
    const char *search = searches[state.range(0)];
    for (auto _ : state) {
        long long matched = 0;
        for (const std::string &e : entries) matched += kui::fuzzy_match(e, search).matched;
        benchmark::DoNotOptimize(matched);
    }
    state.SetLabel(search);
}

// The floor: lower-case label and search (ASCII), then one substring search.
void BM_casefold_substring_500(benchmark::State &state) {
    std::vector<std::string> entries = list_entries();
    const char *search = searches[state.range(0)];
    auto lower = [](std::string s) {
        for (char &c : s) c = c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
        return s;
    };
    for (auto _ : state) {
        std::string wanted = lower(search);
        long long matched = 0;
        for (const std::string &e : entries) matched += lower(e).find(wanted) != std::string::npos;
        benchmark::DoNotOptimize(matched);
    }
    state.SetLabel(search);
}

BENCHMARK(BM_fuzzy_match_500)->DenseRange(0, 7);
BENCHMARK(BM_casefold_substring_500)->DenseRange(0, 7);

struct Labels {
    kui::Context *ctx = kui::create_context();
    std::vector<std::string> texts;
    Labels() {
        kr::Backend_Options o;
        o.backend = "null";
        if (!kr::init(&ctx->renderer, o)) std::abort();
        kui::load_style_fonts(ctx);
        ctx->io.window_size[0] = 4000, ctx->io.window_size[1] = 4000;
        const char *alphabet = "The quick brown fox jumps over the lazy dog while smoke rises ";
        for (int i = 0; i < 1000; ++i) {
            std::string s;
            for (int k = 0; s.size() < 60; ++k) s += alphabet[(i + k * 7) % 62];
            texts.push_back(s);
        }
    }
    ~Labels() { kui::destroy_context(ctx); }
};

// A label cell's text work: truncate_text measures the text and, when it does not fit, finds
// the longest prefix that fits with "..."; then the shown text is drawn.
// The label shows a hash of the last frame's draw list (commands, vertex words and records), so
// that a change to the emitters can be checked to write the same bytes.
std::string draw_list_hash(const kr::Draw_List *list) {
    auto bytes = [](const void *p, std::size_t n) { return std::span<const kui::u8>(static_cast<const kui::u8 *>(p), n); };
    kui::u64 h = core::fnv1a_64(bytes(list->commands.data(), list->commands.size() * sizeof(kr::Draw_Command)));
    h = core::fnv1a_64(bytes(list->vertex_buffer.data(), std::size_t(list->vertex_len) * sizeof(kr::Vertex)), h);
    // The reserved bytes before the first record are never written.
    const std::size_t first = kr::primitive_reserved_bytes;
    h = core::fnv1a_64(bytes(list->primitive_buffer.data() + first, std::size_t(list->primitive_size) - first), h);
    char text[32];
    std::snprintf(text, sizeof text, "list %016llx", static_cast<unsigned long long>(h));
    return text;
}

// One frame of labels, a function of its own so that an instruction counter can count it alone.
[[gnu::noipa]] void labels_frame(Labels &l, kr::Font *font, kui::i32 width) {
    kr::reset_draw_list(l.ctx->renderer.draw_list);
    float y = 0;
    for (const std::string &t : l.texts) {
        std::string shown = kui::truncate_text(font, t, width);
        (void)kr::draw_text(&l.ctx->renderer, font, shown, {0, y += 1}, l.ctx->style.color(kui::Color_Id::Text));
    }
}

void BM_labels_measure_truncate_draw(benchmark::State &state) {
    Labels l;
    kr::Font *font = l.ctx->style.font(kui::Font_Id::Font);
    const kui::i32 width = kui::i32(state.range(0));
    for (auto _ : state) labels_frame(l, font, width);
    state.SetLabel(draw_list_hash(l.ctx->renderer.draw_list));
}

// What the draw-list format itself costs: the same number of glyphs, each written as its six
// vertex words and its 44-byte record into the list's own buffers, with no glyph look-up, no
// layout and no capacity tests. A function of its own, so that an instruction counter can count
// it alone.
[[gnu::noipa]] void bare_glyph_writes(kr::Draw_List *list, const std::vector<std::size_t> &glyphs) {
    constexpr kui::u32 corners[6] = {0u << 6, 1u << 6, 2u << 6, 2u << 6, 3u << 6, 0u << 6};
    // Everything after the position is the same for every glyph: copied from constant storage,
    // so that no store of a gathered local is read back in wider pieces.
    static constexpr struct {
        float size_uv[6] = {7, 12, 0.1f, 0.2f, 0.3f, 0.4f};
        kui::u32 tail[3] = {0xffffffffu, 2, 0};
    } rest;
    static_assert(sizeof rest == 36);
    kr::Vertex *v = list->vertex_buffer.data();
    kui::u8 *const records = list->primitive_buffer.data();
    kui::u32 at = kr::primitive_reserved_bytes;
    float y = 0;
    for (std::size_t n : glyphs) {
        y += 1;
        float x = 0;
        for (std::size_t k = 0; k < n; ++k, x += 7, at += 44, v += 6) {
            const kr::Vertex base = kr::make_vertex(kr::Prim_Kind::Rect_Textured, 0, at);
            for (int c = 0; c < 6; ++c) v[c] = base | corners[c];
            std::memcpy(records + at, &x, 4);
            std::memcpy(records + at + 4, &y, 4);
            std::memcpy(records + at + 8, &rest, sizeof rest);
        }
    }
}

void BM_labels_bare_glyph_writes(benchmark::State &state) {
    Labels l;
    kr::Font *font = l.ctx->style.font(kui::Font_Id::Font);
    kr::Draw_List *list = l.ctx->renderer.draw_list;
    const kui::i32 width = kui::i32(state.range(0));
    std::vector<std::size_t> glyphs;
    for (const std::string &t : l.texts) glyphs.push_back(kui::truncate_text(font, t, width).size());
    for (auto _ : state) {
        bare_glyph_writes(list, glyphs);
        benchmark::ClobberMemory();
    }
}

void BM_labels_measure_truncate(benchmark::State &state) {
    Labels l;
    kr::Font *font = l.ctx->style.font(kui::Font_Id::Font);
    const kui::i32 width = kui::i32(state.range(0));
    for (auto _ : state)
        for (const std::string &t : l.texts) benchmark::DoNotOptimize(kui::truncate_text(font, t, width));
}

// Measuring alone: with `BM_labels_bare_glyph_writes` of the same width, the floor of a drawn label.
void BM_labels_measure(benchmark::State &state) {
    Labels l;
    kr::Font *font = l.ctx->style.font(kui::Font_Id::Font);
    for (auto _ : state)
        for (const std::string &t : l.texts) benchmark::DoNotOptimize(kui::measure_text(t, font));
}

// Cell widths: about half of a label, and wide enough that nothing is cut.
BENCHMARK(BM_labels_measure_truncate_draw)->Arg(180)->Arg(2000);
BENCHMARK(BM_labels_measure_truncate)->Arg(180)->Arg(2000);
BENCHMARK(BM_labels_bare_glyph_writes)->Arg(180)->Arg(2000);
BENCHMARK(BM_labels_measure);

}  // namespace

BENCHMARK_MAIN();
