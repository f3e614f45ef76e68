// What the files of ui_parameters share: the textures of the histogram and ramp pictures.
#pragma once

#include "fumoraxy2/ui_parameters/ui_parameters.h"

namespace main {

// Destroys a renderer texture through the context's back end; nothing for a null texture.
inline void destroy_ui_texture(kui::Context *ctx, kui_renderer::Texture *texture) {
    const kui_renderer::Renderer &r = ctx->renderer;
    if (texture && r.backend && r.backend->texture_destroy) r.backend->texture_destroy(r.ctx, texture);
}

// Draws a renderer texture over the rectangle, clipped to it and untinted; flip_y puts the
// texture's first row at the bottom.
inline void draw_texture_clipped(kui::Context *ctx, kui::Rect rect, kui_renderer::Texture *texture, bool flip_y) {
    const kui_renderer::Renderer &r = ctx->renderer;
    bool ok = false;
    const kui_renderer::Texture_Id id = texture ? r.backend->texture_reference(r.ctx, texture, &ok) : 0;
    if (!ok) return;
    const f64 uv0[2] = {0, flip_y ? 1.0 : 0.0}, uv1[2] = {1, flip_y ? 0.0 : 1.0};
    kui::push_clip_rect(ctx, rect, true, 0);
    kui::draw_image(ctx, rect, id, uv0, uv1, {255, 255, 255, 255});
    kui::pop_clip_rect(ctx);
}

}  // namespace main
