// The overlay's four supersampling passes and their accumulation.
#include "fumoraxy2/overlay_passes/overlay_passes.h"

#include "fumoraxy2/shader/shader.h"
#include "fumoraxy2/simulator/context.h"
#include "gl/gl.h"

#include <algorithm>

namespace overlay_passes {

namespace {

// One triangle that covers the viewport: uv = 3 (i mod 2, i div 2).
constexpr const char *accum_vs = R"(#version 440 core
out vec2 uv;
void main() {
    uv = 3.0 * vec2(gl_VertexID % 2, gl_VertexID / 2);
    gl_Position = vec4(2.0 * uv - 1.0, 0.0, 1.0);
}
)";

// The same pixel of the overlay target, a quarter of it.
constexpr const char *accum_fs = R"(#version 440 core
layout(binding = 0) uniform sampler2D overlay_sampler;
uniform vec2 pixel_ratio;
in vec2 uv;
out vec4 out_color;
void main() {
    ivec2 texel = ivec2(uv * vec2(textureSize(overlay_sampler, 0)) * pixel_ratio);
    out_color = texelFetch(overlay_sampler, texel, 0) * 0.25;
}
)";

}  // namespace

// The context stores the caller's pointers as they are, so the targets must outlive it. The
// program and the vertex array are created here and belong to the context, so call
// destroy_overlay_passes before calling this again, or their handles are overwritten.
u32 create_overlay_passes(Context *ctx, const Targets &targets) {
    ctx->framebuffer = targets.framebuffer;
    ctx->overlay_texture = targets.pass_texture;
    ctx->accum_texture = targets.accum_texture;
    ctx->depth_texture = targets.depth_texture;
    const std::vector<shader::Shader_File_Text> files = overlay_passes_program_files();
    // The order follows overlay_passes_program_files: entry 0 is the vertex shader, entry 1 the
    // fragment shader.
    ctx->accum_program = shader::render_program_create(files[0].text, files[1].text, files[0].path, files[1].path);
    // A core profile refuses to draw without a bound vertex array, even when the shader reads
    // nothing but gl_VertexID.
    gl::api.GenVertexArrays(1, &ctx->vertex_array);
    return ctx->accum_program->program;
}

std::vector<shader::Shader_File_Text> overlay_passes_program_files() {
    return {{"overlay_accum_vs.glsl", accum_vs}, {"overlay_accum_fs.glsl", accum_fs}};
}

// Releases what create_overlay_passes made; the targets are the caller's, so the reset merely
// forgets their pointers.
void destroy_overlay_passes(Context *ctx) {
    shader::render_program_destroy(ctx->accum_program);
    if (ctx->vertex_array) gl::api.DeleteVertexArrays(1, &ctx->vertex_array);
    *ctx = Context{};
}

void render_overlay(Context *ctx, overlay::Context *ov, const overlay::Viewport_Rect &rect, f64 ui_scale, u32 pass) {
    // Opened and closed by name: the section object would copy this label to the heap.
    constexpr std::string_view zone = "UI: Render Overlay";
    fumoraxy_simulator::begin_gpu_section(zone);
    fumoraxy_simulator::framebuffer_bind_targets(ctx->framebuffer, *ctx->overlay_texture, ctx->depth_texture);
    if (ov) {
        for (shader::Render_Program *rp : ov->programs)
            if (rp) shader::render_program_update(rp);
        // The targets can be larger than the viewport, so the overlay fills just a corner of them:
        // a rect 1920 wide in a texture 2560 wide gives 1920, a rect 3000 wide gives 2560.
        const i32 w = std::min(ctx->overlay_texture->width, (i32)rect.w);
        const i32 h = std::min(ctx->overlay_texture->height, (i32)rect.h);
        gl::api.Viewport(0, 0, w, h);
        // Transparent black adds nothing when the pass is accumulated, so pixels that no gizmo
        // covers stay see-through.
        gl::api.ClearColor(0, 0, 0, 0);
        gl::api.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        gl::api.Disable(GL_CULL_FACE);
        gl::api.Enable(GL_DEPTH_TEST);
        gl::api.DepthFunc(GL_LESS);
        gl::api.BindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, ov->vertex_buffer);
        gl::api.BindBufferBase(GL_SHADER_STORAGE_BUFFER, 1, ov->line_buffer);
        gl::api.BindVertexArray(ov->vertex_array);
        // Both draw calls below come after this, so they work with sizes that fit this frame's
        // rect and UI scale.
        overlay::update_manip_sizes(ov, rect, ui_scale);
        // The node-specific gizmos first; the depth clear keeps the manipulator in front of them,
        // and the manipulator gets back the state it was set up with.
        overlay::render_manip_specific(ov, w, h, pass);
        gl::api.Clear(GL_DEPTH_BUFFER_BIT);
        gl::api.Disable(GL_CULL_FACE);
        gl::api.Enable(GL_DEPTH_TEST);
        gl::api.DepthFunc(GL_LESS);
        if (ov->mode != overlay::Manip_Mode::Hidden) overlay::draw_manipulators(ov, rect.w, rect.h, pass);
    }
    gl::api.BindFramebuffer(GL_FRAMEBUFFER, 0);
    // No scope guard closes this section, so a return added between the begin call and here would
    // leave it open.
    fumoraxy_simulator::end_gpu_section(zone);
}

// Sums a pass into the accumulation: the shader scales by 0.25 and the blend adds the result to
// what is there, so a pixel that is opaque in three of the four passes ends with alpha 0.75.
void draw_texture_to_target(Context *ctx, i32 w, i32 h, bool clear) {
    shader::render_program_update(ctx->accum_program);
    const fumoraxy_simulator::Target_Texture &accum = *ctx->accum_texture;
    const i32 wa = std::min(w, accum.width), ha = std::min(h, accum.height);
    fumoraxy_simulator::framebuffer_bind_targets(ctx->framebuffer, accum, nullptr);
    // Blending is switched on here: the passes before may have left it off.
    gl::api.Enable(GL_BLEND);
    gl::api.BlendEquation(GL_FUNC_ADD);
    gl::api.BlendFunc(GL_ONE, GL_ONE);
    gl::api.Viewport(0, 0, wa, ha);
    if (clear) {
        gl::api.ClearColor(0, 0, 0, 0);
        gl::api.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }
    gl::api.Disable(GL_CULL_FACE);
    gl::api.Disable(GL_DEPTH_TEST);
    gl::api.UseProgram(ctx->accum_program->program);
    gl::api.ActiveTexture(GL_TEXTURE0);
    gl::api.BindTexture(GL_TEXTURE_2D, ctx->overlay_texture->handle);
    // The ratio undoes the stretch of uv over the viewport. With a viewport 1000 wide in textures
    // 2000 wide, pixel 10 has uv 10.5 / 1000, and times 2000 and 0.5 that is 10.5, so texel 10 is
    // fetched. This needs both textures to be of one size.
    gl::api.Uniform2f(gl::api.GetUniformLocation(ctx->accum_program->program, "pixel_ratio"),
                      (GLfloat)wa / (GLfloat)accum.width, (GLfloat)ha / (GLfloat)accum.height);
    gl::api.BindVertexArray(ctx->vertex_array);
    // Vertices 0, 1 and 2 land at (-1, -1), (5, -1) and (-1, 5), which encloses the whole clip
    // square.
    gl::api.DrawArrays(GL_TRIANGLES, 0, 3);
    gl::api.BindFramebuffer(GL_FRAMEBUFFER, 0);
}

void render_overlay_passes(Context *ctx, overlay::Context *ov, const overlay::Viewport_Rect &rect, f64 ui_scale) {
    fumoraxy_simulator::Gpu_Section zone("Render Overlay");
    for (u32 pass = 0; pass < 4; ++pass) {
        render_overlay(ctx, ov, rect, ui_scale, pass);
        // Each rendering must be added before the next one clears the shared overlay target.
        // Clearing on pass 0 alone drops the last frame's sum and keeps this frame's earlier
        // passes.
        draw_texture_to_target(ctx, (i32)rect.w, (i32)rect.h, pass == 0);
    }
}

}  // namespace overlay_passes
