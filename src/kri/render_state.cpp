// The render-state cache: the GL back end remembers the fixed-function state it last set and
// sends only what differs.
#include "kri/kri_internal.h"

#include "gl/gl.h"

#include <cstring>

namespace kri {

namespace {

using gl::api;

// The index into this table is the byte kept in Blend_State, so the order of the entries is part
// of the state's format. The 15 entries take bytes 0 to 14: 6 gives GL_SRC_ALPHA and 12 gives
// GL_ONE_MINUS_CONSTANT_ALPHA.
constexpr GLenum BLEND_FACTORS[] = {
    GL_ZERO,      GL_ONE,           GL_SRC_COLOR,      GL_ONE_MINUS_SRC_COLOR, GL_DST_COLOR,
    GL_ONE_MINUS_DST_COLOR, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_DST_ALPHA, GL_ONE_MINUS_DST_ALPHA,
    GL_CONSTANT_COLOR, GL_CONSTANT_ALPHA,
    // the constant-alpha form comes before the constant-colour form here
    GL_ONE_MINUS_CONSTANT_ALPHA, GL_ONE_MINUS_CONSTANT_COLOR, GL_SRC_ALPHA_SATURATE};
constexpr GLenum BLEND_OPS[] = {GL_FUNC_ADD, GL_FUNC_SUBTRACT, GL_FUNC_REVERSE_SUBTRACT, GL_MIN, GL_MAX};
constexpr GLenum DEPTH_COMPARES[] = {GL_NEVER,   GL_LESS,     GL_EQUAL,  GL_LEQUAL,
                                     GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS};
// Stencil compares are in another order than depth compares (value 2 is GL_LEQUAL here).
constexpr GLenum STENCIL_COMPARES[] = {GL_NEVER, GL_LESS,  GL_LEQUAL,   GL_GREATER,
                                       GL_GEQUAL, GL_EQUAL, GL_NOTEQUAL, GL_ALWAYS};
constexpr GLenum STENCIL_OPS[] = {GL_KEEP, GL_ZERO,      GL_REPLACE,   GL_INCR,
                                  GL_INCR_WRAP, GL_DECR, GL_DECR_WRAP, GL_INVERT};

template <usize N>
GLenum lookup(const GLenum (&table)[N], u8 v) {
    // A byte past the table gives 0. For blend factors and stencil operations that equals GL_ZERO,
    // which is 0 as well, so the result alone does not tell a bad byte from that entry.
    return v < N ? table[v] : 0;
}

void enable(GLenum cap, bool on) { on ? api.Enable(cap) : api.Disable(cap); }

// Brings one face up to date in three groups, one for each GL call. A call sets its whole group,
// so one differing field resends the others with it, and each group is cached right after it is
// sent.
void apply_stencil_face(Stencil_Face *cache, const Stencil_Face &next, GLenum face) {
    if (cache->write_mask != next.write_mask) {
        api.StencilMaskSeparate(face, next.write_mask);
        cache->write_mask = next.write_mask;
    }
    // A new reference value alone is enough to resend the compare and the read mask, since GL has
    // no call that sets only the reference.
    if (cache->compare != next.compare || cache->reference != next.reference || cache->read_mask != next.read_mask) {
        api.StencilFuncSeparate(face, gl_stencil_compare(next.compare), next.reference, next.read_mask);
        cache->compare = next.compare;
        cache->reference = next.reference;
        cache->read_mask = next.read_mask;
    }
    if (cache->fail_op != next.fail_op || cache->depth_fail_op != next.depth_fail_op ||
        cache->pass_op != next.pass_op) {
        api.StencilOpSeparate(face, gl_stencil_op(next.fail_op), gl_stencil_op(next.depth_fail_op),
                              gl_stencil_op(next.pass_op));
        cache->fail_op = next.fail_op;
        cache->depth_fail_op = next.depth_fail_op;
        cache->pass_op = next.pass_op;
    }
}

// Compares bytes, not numbers: 0.0 and -0.0 count as different, which costs one extra send, and a
// NaN equals an identical NaN, which a float comparison would report as changed forever.
bool same_viewport(const Viewport &a, const Viewport &b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Sends viewports [first, first + n) and caches exactly those.
void send_viewports(Render_State *cache, const Render_State &next, u32 first, u32 n) {
    // The array call reads 4 * n floats starting at v.x. This relies on Viewport being exactly x,
    // y, width and height as packed floats, with the viewports adjacent in the array.
    const Viewport &v = next.viewports[first];
    if (n == 1) api.ViewportIndexedf(first, v.x, v.y, v.width, v.height);
    else api.ViewportArrayv(first, GLsizei(n), &v.x);
    for (u32 i = first; i < first + n; ++i) cache->viewports[i] = next.viewports[i];
}

}  // namespace

GLenum_t gl_blend_factor(u8 v) { return lookup(BLEND_FACTORS, v); }
GLenum_t gl_blend_op(u8 v) { return lookup(BLEND_OPS, v); }
GLenum_t gl_depth_compare(u8 v) { return lookup(DEPTH_COMPARES, v); }
GLenum_t gl_stencil_compare(u8 v) { return lookup(STENCIL_COMPARES, v); }
GLenum_t gl_stencil_op(u8 v) { return lookup(STENCIL_OPS, v); }

// Moves GL from the state in `cache` to `next`. A field is cached only where its group is handled,
// so a setting that was held back because its feature is off still differs from the cache, and it
// goes out on the first call that finds the feature on.
void apply_render_state(Render_State *cache, const Render_State &next, u32 attachments) {
    if (cache == &next) return;

    // Scissor.
    if (cache->scissor_enabled != next.scissor_enabled) {
        enable(GL_SCISSOR_TEST, next.scissor_enabled);
        cache->scissor_enabled = next.scissor_enabled;
    }
    // A rectangle that changes while the test is off is neither sent nor cached. The comparison
    // then still finds it different when the test is next enabled.
    if (next.scissor_enabled && std::memcmp(cache->scissor, next.scissor, sizeof next.scissor) != 0) {
        api.Scissor(next.scissor[0], next.scissor[1], next.scissor[2], next.scissor[3]);
        std::memcpy(cache->scissor, next.scissor, sizeof next.scissor);
    }

    // Blending, per colour attachment; factors and operations wait while blending is off.
    for (u32 i = 0; i < std::min<u32>(attachments, 8); ++i) {
        Blend_State &c = cache->blend[i];
        const Blend_State &n = next.blend[i];
        // A shortcut for the common case of no change. With blending off and differing factors it
        // does not match, and the field tests below then find nothing to send.
        if (std::memcmp(&c, &n, sizeof c) == 0) continue;
        if (c.enabled != n.enabled) {
            n.enabled ? api.Enablei(GL_BLEND, i) : api.Disablei(GL_BLEND, i);
            c.enabled = n.enabled;
        }
        if (c.write_mask != n.write_mask) {
            // Bits 0 to 3 are red, green, blue and alpha: a mask of 7 writes colour and leaves
            // alpha alone. The mask applies with blending off too, so it is sent outside the
            // `enabled` block.
            api.ColorMaski(i, n.write_mask & 1, (n.write_mask >> 1) & 1, (n.write_mask >> 2) & 1,
                           (n.write_mask >> 3) & 1);
            c.write_mask = n.write_mask;
        }
        if (n.enabled) {
            if (c.color_src != n.color_src || c.color_dst != n.color_dst || c.alpha_src != n.alpha_src ||
                c.alpha_dst != n.alpha_dst) {
                api.BlendFuncSeparatei(i, gl_blend_factor(n.color_src), gl_blend_factor(n.color_dst),
                                       gl_blend_factor(n.alpha_src), gl_blend_factor(n.alpha_dst));
                c.color_src = n.color_src;
                c.color_dst = n.color_dst;
                c.alpha_src = n.alpha_src;
                c.alpha_dst = n.alpha_dst;
            }
            if (c.color_op != n.color_op || c.alpha_op != n.alpha_op) {
                api.BlendEquationSeparatei(i, gl_blend_op(n.color_op), gl_blend_op(n.alpha_op));
                c.color_op = n.color_op;
                c.alpha_op = n.alpha_op;
            }
        }
        // Without this copy a changed flag would keep the whole-struct comparison above from ever
        // matching again.
        c.srgb = n.srgb;  // compared, applied by draw preparation
    }

    // Depth: write flag, compare and range only matter, and are only sent, with the test on.
    if (cache->depth_test != next.depth_test) {
        enable(GL_DEPTH_TEST, next.depth_test);
        cache->depth_test = next.depth_test;
    }
    if (next.depth_test) {
        if (cache->depth_write != next.depth_write) {
            api.DepthMask(next.depth_write ? GL_TRUE : GL_FALSE);
            cache->depth_write = next.depth_write;
        }
        if (cache->depth_compare != next.depth_compare) {
            // For example, compare goes from 1 to 3 while the test is off: nothing is sent and the
            // cache keeps 1. When the test comes on, 3 differs from 1 and GL_LEQUAL is sent.
            api.DepthFunc(gl_depth_compare(next.depth_compare));
            cache->depth_compare = next.depth_compare;
        }
        if (cache->depth_near != next.depth_near || cache->depth_far != next.depth_far) {
            api.DepthRangef(next.depth_near, next.depth_far);
            cache->depth_near = next.depth_near;
            cache->depth_far = next.depth_far;
        }
    }

    // Culling.
    if (cache->cull_enabled != next.cull_enabled) {
        enable(GL_CULL_FACE, next.cull_enabled);
        cache->cull_enabled = next.cull_enabled;
    }
    if (next.cull_enabled) {
        if (cache->front_face != next.front_face) {
            // 0 is clockwise and 1 counter-clockwise. A larger value has no GL counterpart, so GL
            // keeps its winding while the cache takes the new value.
            if (next.front_face <= 1) api.FrontFace(next.front_face ? GL_CCW : GL_CW);
            cache->front_face = next.front_face;
        }
        if (cache->cull_face != next.cull_face) {
            // 0 culls front faces and 1 back faces; larger values are handled as for the winding
            // above.
            if (next.cull_face <= 1) api.CullFace(next.cull_face ? GL_BACK : GL_FRONT);
            cache->cull_face = next.cull_face;
        }
    }

    // Stencil.
    if (cache->stencil_enabled != next.stencil_enabled) {
        enable(GL_STENCIL_TEST, next.stencil_enabled);
        cache->stencil_enabled = next.stencil_enabled;
    }
    if (next.stencil_enabled) {
        apply_stencil_face(&cache->stencil_front, next.stencil_front, GL_FRONT);
        apply_stencil_face(&cache->stencil_back, next.stencil_back, GL_BACK);
        // No GL call belongs to this field; it is only carried along.
        cache->stencil_reserved = next.stencil_reserved;
    }

    // Viewports: every contiguous run of changed viewports is sent in one call, and only what
    // was sent is cached. A changed viewport without area ends the scan.
    u32 run_start = 0, run_length = 0;
    for (u32 i = 0; i < 8; ++i) {
        const Viewport &v = next.viewports[i];
        bool changed = !same_viewport(cache->viewports[i], v);
        // Written as a negation so that a NaN size also counts as having no area. Viewports after
        // this one are not looked at and stay uncached, so a later call compares them again. An
        // unchanged viewport without area does not stop the scan.
        if (changed && !(v.width > 0 && v.height > 0)) break;
        if (changed) {
            if (run_length == 0) run_start = i;
            ++run_length;
            continue;
        }
        // An unchanged viewport closes the run before it. If 1, 2 and 5 changed, i = 3 sends [1,
        // 3) and i = 6 sends [5, 6).
        if (run_length) send_viewports(cache, next, run_start, run_length);
        run_length = 0;
    }
    // Sends the run still open when the loop ended, either because it reached viewport 7 or
    // because the scan stopped early.
    if (run_length) send_viewports(cache, next, run_start, run_length);
}

}  // namespace kri
