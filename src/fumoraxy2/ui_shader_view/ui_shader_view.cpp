#include "fumoraxy2/ui_shader_view/ui_shader_view.h"

#include "gl/gl.h"

#include <cstdlib>

namespace main {

namespace fs = fumoraxy_simulator;
namespace kr = kui_renderer;

void shader_view_finalizer(kui::Context *ctx, void *state) {
    auto *s = static_cast<Shader_View_State *>(state);
    const kr::Renderer &r = ctx->renderer;
    if (s->texture && r.backend && r.backend->texture_destroy) r.backend->texture_destroy(r.ctx, s->texture);
    s->texture = nullptr;
}

void shader_view_widget(kui::Context *ctx, std::string_view label, kui::Unit width, kui::Unit height,
                        fs::Program_Type program, fs::Context *simulator, f64 time, const f64 *parameters) {
    CORE_ASSERT(width.kind == kui::Unit::Kind::Pixels && height.kind == kui::Unit::Kind::Pixels,
                "a shader view's size is given in pixels");
    // 1. Identity.
    const core::u64 top = ctx->id_stack.empty() ? kui::id_seed : ctx->id_stack.back();
    const core::u64 id = kui::hash_label(top, label);
    kui::push_id_raw(ctx, id);
    ctx->last_id = id;
    // 2.-3. The state, under the label hashed again inside the widget's own id.
    auto *state = kui::get_state_object<Shader_View_State>(ctx, kui::hash_label(id, label), shader_view_finalizer);
    // 4.-5. The texture, made again only when the size changes; raw pixel sizes, never scaled.
    // A negative size means unscaled pixels, so the texture takes its magnitude; an empty one
    // gets no texture at all (GL refuses zero-sized storage).
    const kr::Renderer &r = ctx->renderer;
    const i32 w = std::abs(width.pixels), h = std::abs(height.pixels);
    if (!state->texture || state->width != w || state->height != h) {
        if (state->texture) r.backend->texture_destroy(r.ctx, state->texture);
        state->texture = nullptr;
        state->width = w, state->height = h;
    }
    if (!state->texture && w > 0 && h > 0) {
        kr::Image image;
        image.width = w, image.height = h, image.channels = kr::Channel_Kind::RGBA;
        state->texture = r.backend->texture_create(r.ctx, image, kr::Texture_Filter::LINEAR, kr::Texture_Wrap::CLAMP,
                                                   label, core::Source_Location::current());
    }
    // 2. The widget's rectangle: the next cell's corner with the scaled size.
    const kui::Rect cell = kui::layout_take_rect(ctx, true);
    kui::layout_push_rect(ctx, {cell.x, cell.y, kui::unit_to_pixels(ctx, width), kui::unit_to_pixels(ctx, height)});
    const kui::Rect rect = kui::layout_take_rect(ctx, true);
    // 7.-9. The checkerboard inside a one-pixel inset, then the picture flipped to screen rows.
    bool ok = false;
    const kr::Texture_Id texture = state->texture ? r.backend->texture_reference(r.ctx, state->texture, &ok) : 0;
    kui::push_clip_rect(ctx, {rect.x + 1, rect.y, rect.w - 2, rect.h}, true, 0);
    kui::draw_checkerboard(ctx, rect);
    kui::pop_clip_rect(ctx);
    if (ok) {
        const f64 uv0[2] = {0, 1}, uv1[2] = {1, 0};
        kui::push_clip_rect(ctx, rect, true, 0);
        kui::draw_image(ctx, rect, texture, uv0, uv1, {255, 255, 255, 255});
        kui::pop_clip_rect(ctx);
    }
    // 10.-14. The program's inputs and output, its uniforms and the dispatch.
    const core::u32 name = state->texture && r.backend->texture_handle ? r.backend->texture_handle(r.ctx, state->texture) : 0;
    if (simulator && name != 0 && w > 0 && h > 0) {
        fs::bind_texture(simulator, fs::Texture_Name::Curve_Array_Texture, 0, 0);
        gl::api.BindImageTexture(0, name, 0, GL_TRUE, 0, GL_WRITE_ONLY, GL_RGBA8);
        fs::Noise_Preview preview{};
        preview.time_in_seconds = core::f32(time);
        for (int i = 0; i < 10; ++i) preview.p[core::usize(i)] = core::f32(parameters[i]);
        fs::run_preview_program(simulator, program, w, h, preview);
    }
    // 15.
    kui::pop_id(ctx);
}

}  // namespace main
