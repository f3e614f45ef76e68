/*
 * Draws into one 2D viewport texture with a single full-screen-triangle program, in one of two
 * passes: the simulator's final image with an optional overlay, or a slice of a 3D texture
 * followed by the readback of one voxel. Both passes share the framebuffer, the program and the
 * empty vertex array kept in the state, so creation has to come first. Each pass takes a new
 * texture version at its start. Each ends by unbinding the framebuffer and clearing the
 * simulator's record of GL bindings, because it binds textures and the program directly.
 */
#include "fumoraxy2/shell/volume_viewer.h"

#include "core/format.h"
#include "core/log.h"
#include "fumoraxy2/setup/simulation_setup.h"
#include "fumoraxy2/shader/shader.h"
#include "fumoraxy2/simulator/context.h"
#include "fumoraxy2/simulator/program_build.h"
#include "fumoraxy2/simulator/shader.h"
#include "fumoraxy2/simulator/texture_chain.h"
#include "gl/gl.h"

#include <algorithm>
#include <cmath>

namespace main {

Volume_Viewer_State volume_viewer;

namespace sim = fumoraxy_simulator;
using sim::Texture_Name;

// Fills the whole tables first and then overwrites by row, so a texture needs a row only where it
// departs from the plain values. Only the six per-texture tables are touched; the panel's other
// settings stay as they are.
void set_volume_viewer_defaults(Volume_Viewer_State *s) {
    s->range_min.fill(0);
    s->range_max.fill(1);
    s->scale.fill(1);
    s->swizzle_r.fill(0);
    s->swizzle_g.fill(1);
    s->swizzle_b.fill(2);
    struct Row {
        Texture_Name name;
        f64 min, max, scale;
        i64 r, g, b;
    };
    // With the divisor applied before the range, a Collision0 value of 254.5 becomes 0.2545 and
    // lands halfway between 0.254 and 0.255. Swizzles 0, 0, 0 put the first component in red,
    // green and blue alike, so Divergence and Pressure show as grey.
    const Row rows[] = {
        {Texture_Name::Shadow, 0, 1, 3, 0, 1, 2},
        {Texture_Name::Collision0, 0.254, 0.255, 1000, 0, 1, 2},
        {Texture_Name::Collision1, 0.254, 0.255, 1000, 0, 1, 2},
        {Texture_Name::Collision2, 0.254, 0.255, 1000, 0, 1, 2},
        {Texture_Name::Collision3, 0.254, 0.255, 1000, 0, 1, 2},
        {Texture_Name::Collision4, 0.254, 0.255, 1000, 0, 1, 2},
        {Texture_Name::Velocity, -1, 1, 1, 0, 1, 2},
        {Texture_Name::Divergence, -1, 1, 1, 0, 0, 0},
        {Texture_Name::Pressure, -1, 1, 0.1, 0, 0, 0},
    };
    for (const Row &r : rows) {
        const auto i = core::usize(r.name);
        s->range_min[i] = r.min;
        s->range_max[i] = r.max;
        s->scale[i] = r.scale;
        s->swizzle_r[i] = r.r;
        s->swizzle_g[i] = r.g;
        s->swizzle_b[i] = r.b;
    }
}

// Gives either both files or none, vertex shader first; create_placeholder_program relies on that
// order and on the count. The names returned lack the folder part used for the lookup in the
// embedded tree.
std::vector<shader::Shader_File_Text> placeholder_program_files() {
    const std::span<const sim::Shader_File> files = sim::embedded_shader_files();
    const sim::Shader_File *vs = sim::find_shader_file(files, "shaders/Rendering/placeholder_vs.glsl");
    const sim::Shader_File *fs = sim::find_shader_file(files, "shaders/Rendering/placeholder_fs.glsl");
    if (!vs || !fs) return {};
    return {{"placeholder_vs.glsl", vs->text}, {"placeholder_fs.glsl", fs->text}};
}

namespace {

// The "placeholder" program from its texts in the embedded shader tree, or from
// "placeholder_vs.glsl" and "placeholder_fs.glsl" in a shader-file folder when both exist.
shader::Render_Program *create_placeholder_program(std::string *error) {
    const std::vector<shader::Shader_File_Text> files = placeholder_program_files();
    if (files.size() != 2) {
        *error = "the placeholder shaders are missing";
        return nullptr;
    }
    // The paths go along as the names under which the program can find replacement files.
    shader::Render_Program *rp = shader::render_program_create(files[0].text, files[1].text, files[0].path, files[1].path);
    // A failed build still returns an object, with program 0, which has to be destroyed here. The
    // link log is preferred, and the compile log is used when linking left no text.
    if (rp->program == 0) {
        *error = shader::last_link_log().empty() ? shader::last_compile_log() : shader::last_link_log();
        shader::render_program_destroy(rp);
        return nullptr;
    }
    return rp;
}

GLint uniform(shader::Render_Program *program, const char *name) {
    return shader::get_loc(program, name);
}

}  // namespace

void note_viewport_texture_written(Volume_Viewer_State *s) {
    // One counter serves every state in the process, so two states never share a version. It is
    // incremented before use, which keeps 0 for a texture that was never written. It is a plain
    // integer, so calls have to stay on one thread.
    static core::u64 versions = 0;
    s->viewport_texture_version = ++versions;
}

// The state is overwritten without freeing what it held, so a state that already owns GL objects
// must go through destroy_volume_viewer first.
bool create_volume_viewer(Volume_Viewer_State *s, std::array<i32, 2> size, std::string *error) {
    *s = Volume_Viewer_State{};
    // Has to follow the reset above, which would wipe the tables again.
    set_volume_viewer_defaults(s);
    // The program comes before any GL object is made, so the early return has nothing to undo.
    // Failed texture storage is not reported by this function; it shows up only as a GL error,
    // which create_volume_viewer_within reads.
    shader::Render_Program *program = create_placeholder_program(error);
    if (!program) return false;
    s->framebuffer = sim::framebuffer_create();
    s->viewport_texture = sim::create_target_texture(size[0], size[1], GL_RGBA8, GL_RGBA, true);
    note_viewport_texture_written(s);
    s->overlay_texture = sim::create_target_texture(size[0], size[1], GL_RGBA8, GL_RGBA, true);
    s->depth_texture = sim::create_target_texture(size[0], size[1], GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT, true);
    s->viewport_program = program;
    gl::api.GenVertexArrays(1, &s->vao);
    return true;
}

// Handles that are zero or null are passed over, so this also works on a state that was never
// created or is already destroyed. The reset at the end puts the panel's settings back to their
// defaults too.
void destroy_volume_viewer(Volume_Viewer_State *s) {
    if (s->framebuffer) sim::framebuffer_destroy(s->framebuffer);
    sim::destroy_target_texture(&s->viewport_texture);
    sim::destroy_target_texture(&s->overlay_texture);
    sim::destroy_target_texture(&s->depth_texture);
    if (s->viewport_program) shader::render_program_destroy(s->viewport_program);
    if (s->vao) gl::api.DeleteVertexArrays(1, &s->vao);
    *s = Volume_Viewer_State{};
}

u64 volume_viewer_texture_bytes(std::array<i32, 2> size) {
    // Negative sides count as zero. The sides are widened before multiplying: 1920 x 1080 gives
    // 24883200 bytes, but 16384 x 16384 gives 3221225472, more than a signed 32-bit product can
    // hold.
    return u64(std::max(size[0], 0)) * u64(std::max(size[1], 0)) * (4 + 4 + 4);
}

bool create_volume_viewer_within(Volume_Viewer_State *s, std::array<i32, 2> display_size, std::array<i32, 2> least,
                                 core::Memory_Limits (*read_machine)(), std::string *refusal, std::string *error) {
    refusal->clear();
    // An estimate is checked first because a driver that keeps textures in process memory might
    // accept a size the machine cannot really back.
    if (const std::string why =
            sim::graphics_memory_refusal(read_machine, i64(volume_viewer_texture_bytes(display_size)));
        !why.empty()) {
        *refusal = core::format("its textures at %v x %v need %v", display_size[0], display_size[1], why);
    } else {
        (void)gl::take_out_of_memory();  // what earlier calls left, so that it cannot hide a refusal below
        // A program that does not build would fail at the smaller size as well, so there is no
        // second try and *refusal stays empty.
        if (!create_volume_viewer(s, display_size, error)) return false;
        // Reads the out-of-memory error that making the textures may have raised; none means the
        // display size stands.
        if (!gl::take_out_of_memory()) return true;
        // The oversized set must go before the smaller one is made, both to give its memory back
        // and because creation overwrites the handles.
        destroy_volume_viewer(s);
        *refusal = core::format("the graphics driver could not make the storage of its textures at %v x %v "
                                "(GL_OUT_OF_MEMORY)",
                                display_size[0], display_size[1]);
    }
    // Reached only with *refusal filled. The smaller size is made without either memory check.
    return create_volume_viewer(s, least, error);
}

void render_viewport_textures(Volume_Viewer_State *s, sim::Context *ctx, bool composite_overlay) {
    note_viewport_texture_written(s);
    sim::Gpu_Section zone("UI: Render Viewport Texture");
    const i32 w = i32(ctx->sim_ctx.output_size[0]), h = i32(ctx->sim_ctx.output_size[1]);
    sim::framebuffer_bind_targets(s->framebuffer, s->viewport_texture, nullptr);
    gl::api.Viewport(0, 0, w, h);
    // Clear is not limited by the viewport rectangle, so texels beyond output_size are cleared as
    // well. No depth texture is attached here, so the depth bit has no effect.
    gl::api.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    {
        sim::Gpu_Section inner("UI: Render Simulator Texture");
        gl::api.BlendEquation(GL_FUNC_ADD);
        // With GL_FUNC_ADD these factors make the result equal to the source colour, so the pass
        // replaces pixels whether or not blending is enabled.
        gl::api.BlendFunc(GL_ONE, GL_ZERO);
        shader::Render_Program *p = s->viewport_program;
        // May rebuild the program, so its handle is read and its uniforms are looked up only after
        // this call.
        shader::render_program_update(p);
        gl::api.UseProgram(p->program);
        const sim::Texture_Swap_Chain &final_chain = ctx->textures[core::usize(Texture_Name::Render_Final)];
        gl::api.ActiveTexture(GL_TEXTURE0);
        gl::api.BindTexture(GL_TEXTURE_2D, GLuint(sim::get_texture_chain_handle(final_chain, 0)));
        gl::api.ActiveTexture(GL_TEXTURE1);
        gl::api.BindTexture(GL_TEXTURE_2D, s->overlay_texture.handle);
        gl::api.Uniform1i(uniform(p, "render_viewport"), 1);
        // The share of the texture that the output covers: an output of 960 x 540 in a 1920 x 1080
        // texture gives 0.5, 0.5.
        gl::api.Uniform2f(uniform(p, "pixel_ratio"), f32(w) / f32(s->viewport_texture.width),
                          f32(h) / f32(s->viewport_texture.height));
        gl::api.Uniform1i(uniform(p, "render_overlay"), composite_overlay ? 1 : 0);
        const sim::Capture_Data &capture = ctx->sim_ctx.capture_data;
        // Straight alpha applies only to captures of something other than the viewport; a viewport
        // capture passes 0 here whatever its blend mode says.
        const bool straight = capture.capture_type != sim::Capture_Type::Render_Viewport &&
                              capture.blend_mode == sim::Blend_Mode::Straight_Alpha;
        gl::api.Uniform1i(uniform(p, "straight_alpha"), straight ? 1 : 0);
        gl::api.BindVertexArray(s->vao);
        gl::api.DrawArrays(GL_TRIANGLES, 0, 3);
        gl::api.BindVertexArray(0);
        gl::api.ActiveTexture(GL_TEXTURE0);
    }
    gl::api.BindFramebuffer(GL_FRAMEBUFFER, 0);
    // The units and program changed behind the simulator's cache.
    sim::invalidate_gl_state_cache(ctx);
}

std::vector<u8> read_viewport_thumbnail(const Volume_Viewer_State *s, std::array<i64, 2> output,
                                        std::array<i32, 2> size) {
    const auto [tw, th] = size;
    sim::Target_Texture small = sim::create_target_texture(tw, th, GL_RGBA8, GL_RGBA, true);
    sim::Framebuffer *from = sim::framebuffer_create();
    sim::Framebuffer *to = sim::framebuffer_create();
    sim::framebuffer_bind_targets(from, s->viewport_texture, nullptr);
    sim::framebuffer_bind_targets(to, small, nullptr);
    // framebuffer_bind_targets binds its framebuffer for reading and drawing at once, so the two
    // roles can be split only after both calls.
    gl::api.BindFramebuffer(GL_READ_FRAMEBUFFER, from->handle);
    gl::api.BindFramebuffer(GL_DRAW_FRAMEBUFFER, to->handle);
    gl::api.BlitFramebuffer(0, 0, GLint(output[0]), GLint(output[1]), 0, 0, tw, th, GL_COLOR_BUFFER_BIT, GL_LINEAR);
    // Both sides of `size` must be non-negative, since a negative one would turn into a huge
    // unsigned count.
    std::vector<u8> pixels(core::usize(tw) * core::usize(th) * 4);
    // The blit read from the viewport texture; ReadPixels has to read the scaled copy instead.
    gl::api.BindFramebuffer(GL_READ_FRAMEBUFFER, to->handle);
    gl::api.PixelStorei(GL_PACK_ALIGNMENT, 1);
    gl::api.ReadPixels(0, 0, tw, th, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    gl::api.PixelStorei(GL_PACK_ALIGNMENT, 4);
    gl::api.BindFramebuffer(GL_FRAMEBUFFER, 0);
    sim::framebuffer_destroy(from);
    sim::framebuffer_destroy(to);
    sim::destroy_target_texture(&small);
    // GL gives the bottom row first.
    const core::usize row = core::usize(tw) * 4;
    // Swaps rows from the outside in. With th = 5, rows 0 and 4 change places, then 1 and 3, and
    // row 2 stays where it is.
    for (i32 i = 0; i < th / 2; ++i)
        std::swap_ranges(pixels.begin() + std::ptrdiff_t(core::usize(i) * row), pixels.begin() + std::ptrdiff_t(core::usize(i + 1) * row),
                         pixels.begin() + std::ptrdiff_t(core::usize(th - 1 - i) * row));
    return pixels;
}

// Keeps the display's aspect ratio by using the full width or the full height of the texture,
// starting at its lower-left corner. On a 1000 x 1000 texture, a 1920 x 1080 display gives 1000 x
// 562 (562.5 cut off), and a 500 x 1000 display gives 500 x 1000.
std::array<i32, 4> volume_viewer_viewport(std::array<i32, 2> display, std::array<i32, 2> texture) {
    const f32 a = f32(display[0]) / f32(display[1]);
    const f32 b = f32(texture[0]) / f32(texture[1]);
    if (a > b) return {0, 0, texture[0], i32(f32(texture[0]) / a)};
    return {0, 0, i32(a * f32(texture[1])), texture[1]};
}

void render_volume_viewer_textures(Volume_Viewer_State *s, sim::Context *ctx) {
    sim::Gpu_Section zone("UI: Render Viewport Texture");
    note_viewport_texture_written(s);
    sim::framebuffer_bind_targets(s->framebuffer, s->viewport_texture, nullptr);
    const std::array<i32, 4> vp = volume_viewer_viewport(s->display_size, {s->viewport_texture.width, s->viewport_texture.height});
    gl::api.Viewport(vp[0], vp[1], vp[2], vp[3]);
    gl::api.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    {
        sim::Gpu_Section inner("UI: Render Volume Viewer");
        const core::usize t = core::usize(s->active_texture);
        const sim::Texture_Swap_Chain &chain = ctx->textures[t];
        // Unsigned integer textures can be neither sampled as floats nor read back as GL_FLOAT, so
        // this flag goes to the shader and also picks the ReadPixels format below.
        const bool as_uint = chain.internal == sim::Internal_Texture_Format::R8UI ||
                             chain.internal == sim::Internal_Texture_Format::R16UI ||
                             chain.internal == sim::Internal_Texture_Format::R32UI;
        shader::Render_Program *p = s->viewport_program;
        shader::render_program_update(p);
        gl::api.UseProgram(p->program);
        const GLuint volume = GLuint(chain.current_handle);
        // The order matters: unit 2 comes last and stays active, so the TexParameteri calls below
        // reach this volume. Both units hold the same texture object, so one change of filter
        // serves both.
        for (GLenum unit : {GL_TEXTURE3, GL_TEXTURE2}) {
            gl::api.ActiveTexture(unit);
            gl::api.BindTexture(GL_TEXTURE_3D, volume);
        }
        // Nearest filtering for this draw only.
        GLint min_filter = GL_NEAREST, mag_filter = GL_NEAREST;
        gl::api.GetTexParameteriv(GL_TEXTURE_3D, GL_TEXTURE_MIN_FILTER, &min_filter);
        gl::api.GetTexParameteriv(GL_TEXTURE_3D, GL_TEXTURE_MAG_FILTER, &mag_filter);
        gl::api.TexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        gl::api.TexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        gl::api.Uniform1i(uniform(p, "render_viewport"), 0);
        gl::api.Uniform1f(uniform(p, "slice"), f32(s->slice));
        gl::api.Uniform1i(uniform(p, "slice_direction"), GLint(s->slice_direction));
        gl::api.Uniform1f(uniform(p, "min_range"), f32(s->range_min[t]));
        gl::api.Uniform1f(uniform(p, "max_range"), f32(s->range_max[t]));
        gl::api.Uniform1f(uniform(p, "scale"), f32(s->scale[t]));
        gl::api.Uniform3i(uniform(p, "swizzles"), GLint(s->swizzle_r[t]), GLint(s->swizzle_g[t]), GLint(s->swizzle_b[t]));
        gl::api.Uniform1i(uniform(p, "as_uint"), as_uint);
        gl::api.Uniform1i(uniform(p, "show_clipped"), s->show_clipped);
        gl::api.Uniform1i(uniform(p, "show_nan"), s->show_nan);
        gl::api.Uniform1i(uniform(p, "show_inf"), s->show_inf);
        gl::api.Uniform1i(uniform(p, "log_colors"), s->log_colors);
        auto color = [&](const char *name, const std::array<f64, 3> &c) {
            gl::api.Uniform3f(uniform(p, name), f32(c[0]), f32(c[1]), f32(c[2]));
        };
        color("clipped_color", s->clipped_color);
        color("nan_color", s->nan_color);
        color("inf_color", s->inf_color);
        gl::api.BindVertexArray(s->vao);
        gl::api.DrawArrays(GL_TRIANGLES, 0, 3);
        gl::api.BindVertexArray(0);
        // Unit 2 is still active with the volume bound, so the saved filters go back to the
        // texture they came from.
        gl::api.TexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MAG_FILTER, mag_filter);
        gl::api.TexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MIN_FILTER, min_filter);
        // The read voxel: its layer as colour attachment 0, one pixel read. Nothing is read
        // while it lies outside the texture (-1: none chosen yet).
        const auto &v = s->read_voxel;
        const sim::Texture_Size &size = chain.size;
        // When this is false, `readback` keeps the values of the last voxel that was read.
        const bool inside = volume != 0 && v[0] >= 0 && v[1] >= 0 && v[2] >= 0 && v[0] < i64(size.w) && v[1] < i64(size.h) &&
                            v[2] < i64(size.d);
        // Replaces the viewport texture as the colour attachment, so it must come after the draw,
        // which would otherwise land in the volume. It need not be undone, because both passes
        // attach the viewport texture again at their start.
        if (inside) gl::api.FramebufferTextureLayer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, volume, 0, GLint(v[2]));
        gl::api.ReadBuffer(GL_COLOR_ATTACHMENT0);
        if (inside && as_uint) {
            GLuint texel[4] = {};
            gl::api.ReadPixels(GLint(v[0]), GLint(v[1]), 1, 1, GL_RGBA_INTEGER, GL_UNSIGNED_INT, texel);
            // An f32 holds integers exactly up to 16777216; larger texels are rounded. Components
            // the format lacks come back from GL as 0, and alpha as 1.
            for (int i = 0; i < 4; ++i) s->readback[core::usize(i)] = f32(texel[i]);
        } else if (inside) {
            gl::api.ReadPixels(GLint(v[0]), GLint(v[1]), 1, 1, GL_RGBA, GL_FLOAT, s->readback.data());
        }
        gl::api.ActiveTexture(GL_TEXTURE0);
    }
    gl::api.BindFramebuffer(GL_FRAMEBUFFER, 0);
    sim::invalidate_gl_state_cache(ctx);
}

}  // namespace main
