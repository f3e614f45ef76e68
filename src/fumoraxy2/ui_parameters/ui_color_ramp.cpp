// The colour-ramp strip: 512 × 1 RGBA8 baked on the CPU, uploaded again only after a change.
#include "fumoraxy2/ui_parameters/ui_parameters_internal.h"

#include <cmath>

namespace main {

namespace kr = kui_renderer;

namespace {

// trunc(v × 255) of a component limited to [0, 1]; NaN gives 0. Colours beyond the unit range
// would otherwise wrap around in the byte.
u8 channel_byte(f64 v) {
    if (!(v > 0)) return 0;
    if (v >= 1) return 255;
    return u8(v * 255);
}

// True when any of the nine values differs; a NaN never equals itself, so it counts as a change.
bool ramp_changed(const Color_Ramp_State &s, const f64 from[3], const f64 to[3], const f64 exponents[3]) {
    for (usize c = 0; c < 3; ++c)
        if (!(s.from[c] == from[c]) || !(s.to[c] == to[c]) || !(s.exponents[c] == exponents[c])) return true;
    return false;
}

void store_ramp(Color_Ramp_State *s, const f64 from[3], const f64 to[3], const f64 exponents[3]) {
    for (usize c = 0; c < 3; ++c) s->from[c] = from[c], s->to[c] = to[c], s->exponents[c] = exponents[c];
}

}  // namespace

kr::Image bake_color_ramp(const f64 from[3], const f64 to[3], const f64 exponents[3]) {
    kr::Image image = kr::create_image_blank(COLOR_RAMP_WIDTH, 1, kr::Channel_Kind::RGBA);
    for (i32 i = 0; i < COLOR_RAMP_WIDTH; ++i) {
        const f64 x = f64(i) / COLOR_RAMP_WIDTH;
        u8 *px = image.data.data() + usize(i) * 4;
        for (usize c = 0; c < 3; ++c) {
            const f64 t = std::pow(x, exponents[c]);
            px[c] = channel_byte(t * to[c] + (1 - t) * from[c]);
        }
        px[3] = 255;
    }
    return image;
}

void color_ramp_texture_finalizer(kui::Context *ctx, void *state) {
    destroy_ui_texture(ctx, static_cast<Color_Ramp_State *>(state)->texture);
}

void init_color_ramp(kui::Context *ctx, std::string_view id, const f64 from[3], const f64 to[3],
                     const f64 exponents[3]) {
    const kr::Renderer &r = ctx->renderer;
    kui::push_id(ctx, id);
    (void)kui::list_on_layer(ctx);  // the strip is drawn with renderer primitives directly
    auto *s = kui::get_state_object<Color_Ramp_State>(ctx, kui::get_id(ctx, "##color_ramp_ctx"),
                                                      color_ramp_texture_finalizer);
    bool changed = false;
    if (!s->texture) {
        if (r.backend && r.backend->texture_create)
            s->texture = r.backend->texture_create(r.ctx, bake_color_ramp(from, to, exponents), kr::Texture_Filter::LINEAR,
                                                   kr::Texture_Wrap::CLAMP, "UI: Color Ramp",
                                                   core::Source_Location::current());
        store_ramp(s, from, to, exponents);
    } else {
        changed = ramp_changed(*s, from, to, exponents);
    }

    // The next cell, doubled in height; the strip fills its upper half.
    const kui::Rect cell = kui::layout_take_rect(ctx, true);
    const kui::Rect strip{cell.x, cell.y, cell.w, cell.h};
    kui::layout_push_rect(ctx, {cell.x, cell.y + cell.h, cell.w, cell.h});
    (void)kui::layout_take_rect(ctx, true);
    draw_texture_clipped(ctx, strip, s->texture, false);

    if (changed) {
        if (r.backend->texture_update) r.backend->texture_update(r.ctx, s->texture, bake_color_ramp(from, to, exponents));
        store_ramp(s, from, to, exponents);
    }
    kui::pop_id(ctx);
}

}  // namespace main
