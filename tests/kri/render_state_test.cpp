#include "kri/kri_internal.h"

#include "gl/gl.h"
#include "core/format.h"

#include <gtest/gtest.h>

using namespace kri;

namespace {

std::vector<std::string> *g_calls;

// Puts counting stand-ins for the fixed-function entry points into the GL table while it lives.
struct Recording_Gl {
    // Copied before the constructor's body runs, so it holds the table as it was before any entry
    // was replaced. Entries that the constructor doesn't name keep their earlier values.
    gl::Api saved = gl::api;
    std::vector<std::string> calls;

    Recording_Gl() {
        g_calls = &calls;
        auto &a = gl::api;
        // Enums are written in hex without a prefix, so GL_BLEND appears as `be2` in the expected
        // lines; indices and counts are decimal.
        a.Enable = [](GLenum c) { g_calls->push_back(core::format("Enable %x", c)); };
        a.Disable = [](GLenum c) { g_calls->push_back(core::format("Disable %x", c)); };
        a.Enablei = [](GLenum c, GLuint i) { g_calls->push_back(core::format("Enablei %x %d", c, i)); };
        a.Disablei = [](GLenum c, GLuint i) { g_calls->push_back(core::format("Disablei %x %d", c, i)); };
        a.Scissor = [](GLint x, GLint y, GLsizei w, GLsizei h) {
            g_calls->push_back(core::format("Scissor %d %d %d %d", x, y, w, h));
        };
        a.ColorMaski = [](GLuint i, GLboolean r, GLboolean g, GLboolean b, GLboolean al) {
            g_calls->push_back(core::format("ColorMaski %d %d%d%d%d", i, r, g, b, al));
        };
        a.BlendFuncSeparatei = [](GLuint i, GLenum a1, GLenum b1, GLenum c1, GLenum d1) {
            g_calls->push_back(core::format("BlendFuncSeparatei %d %x %x %x %x", i, a1, b1, c1, d1));
        };
        a.BlendEquationSeparatei = [](GLuint i, GLenum a1, GLenum b1) {
            g_calls->push_back(core::format("BlendEquationSeparatei %d %x %x", i, a1, b1));
        };
        a.DepthMask = [](GLboolean m) { g_calls->push_back(core::format("DepthMask %d", m)); };
        a.DepthFunc = [](GLenum f) { g_calls->push_back(core::format("DepthFunc %x", f)); };
        a.DepthRangef = [](GLfloat n, GLfloat f) { g_calls->push_back(core::format("DepthRangef %v %v", n, f)); };
        a.FrontFace = [](GLenum f) { g_calls->push_back(core::format("FrontFace %x", f)); };
        a.CullFace = [](GLenum f) { g_calls->push_back(core::format("CullFace %x", f)); };
        a.StencilMaskSeparate = [](GLenum f, GLuint m) {
            g_calls->push_back(core::format("StencilMaskSeparate %x %x", f, m));
        };
        a.StencilFuncSeparate = [](GLenum f, GLenum c, GLint r, GLuint m) {
            g_calls->push_back(core::format("StencilFuncSeparate %x %x %d %x", f, c, r, m));
        };
        a.StencilOpSeparate = [](GLenum f, GLenum x, GLenum y, GLenum z) {
            g_calls->push_back(core::format("StencilOpSeparate %x %x %x %x", f, x, y, z));
        };
        a.ViewportIndexedf = [](GLuint i, GLfloat x, GLfloat y, GLfloat w, GLfloat h) {
            g_calls->push_back(core::format("ViewportIndexedf %d %v %v %v %v", i, x, y, w, h));
        };
        // The whole run goes into one line, four numbers for each viewport, so a test sees how
        // viewports were grouped as well as their values.
        a.ViewportArrayv = [](GLuint first, GLsizei n, const GLfloat *v) {
            std::string s = core::format("ViewportArrayv %d %d", first, n);
            for (GLsizei i = 0; i < 4 * n; ++i) s += core::format(" %v", v[i]);
            g_calls->push_back(s);
        };
    }
    ~Recording_Gl() {
        gl::api = saved;
        g_calls = nullptr;
    }
};

using Calls = std::vector<std::string>;

}  // namespace

TEST(Render_State_Cache, SendsOnlyWhatDiffers) {
    struct Case {
        const char *name;
        void (*change)(Render_State &);
        // How many blend entries are looked at: with 3, entries 0 to 2 count and a change to entry
        // 3 sends nothing.
        u32 attachments;
        Calls expected;
    };
    // The expected lists fix the order of calls too, with the enable ahead of the values it
    // governs. In the write mask case, 0x5 has bits 0 and 2 set, which gives `1010` for red,
    // green, blue and alpha.
    const Case cases[] = {
        {"nothing", [](Render_State &) {}, 8, {}},
        {"blend beyond the attachments", [](Render_State &s) { s.blend[3].enabled = 1; }, 3, {}},
        {"blend enabled with new factors",
         [](Render_State &s) {
             // The fields are indices, not GL enums: 6 becomes 302 and 7 becomes 303. The
             // untouched alpha factors go out as well, since one call carries all four, while the
             // unchanged equation is not sent.
             s.blend[1].enabled = 1;
             s.blend[1].color_src = 6;
             s.blend[1].color_dst = 7;
         },
         2,
         {"Enablei be2 1", "BlendFuncSeparatei 1 302 303 1 0"}},
        {"factors of a disabled entry wait", [](Render_State &s) { s.blend[2].color_src = 12; }, 4, {}},
        {"write mask", [](Render_State &s) { s.blend[0].write_mask = 0x5; }, 1, {"ColorMaski 0 1010"}},
        {"scissor", [](Render_State &s) {
             s.scissor_enabled = 1;
             s.scissor[2] = 10;
             s.scissor[3] = 20;
         },
         0, {"Enable c11", "Scissor 0 0 10 20"}},
        {"scissor rectangle while disabled", [](Render_State &s) { s.scissor[0] = 5; }, 0, {}},
        {"depth block while the test is off", [](Render_State &s) {
             s.depth_compare = 1;
             s.depth_write = 0;
         },
         0, {}},
        {"depth test on", [](Render_State &s) {
             // Index 2 becomes 202, GL_EQUAL. The write flag is unchanged, so no DepthMask is
             // expected.
             s.depth_test = 1;
             s.depth_compare = 2;
             s.depth_far = 0.5f;
         },
         0, {"Enable b71", "DepthFunc 202", "DepthRangef 0 0.5"}},
        {"front face outside the table", [](Render_State &s) {
             // Index 2 has no GL value, so no FrontFace call is made, yet the enable and the cull
             // face still go out. The repeat below must stay silent too.
             s.cull_enabled = 1;
             s.front_face = 2;
             s.cull_face = 0;
         },
         0, {"Enable b44", "CullFace 404"}},
        {"stencil reserved byte only", [](Render_State &s) { s.stencil_reserved = 9; }, 0, {}},
        {"stencil on", [](Render_State &s) {
             // Front and back are compared separately: the function is sent for the front (404)
             // only and the operations for the back (405) only.
             s.stencil_enabled = 1;
             s.stencil_front.compare = 2;  // GL_LEQUAL, not depth's GL_EQUAL
             s.stencil_back.pass_op = 2;
         },
         0, {"Enable b90", "StencilFuncSeparate 404 203 0 ffff", "StencilOpSeparate 405 1e00 1e00 1e01"}},
        {"two neighbouring viewports", [](Render_State &s) {
             s.viewports[0] = {0, 0, 8, 8};
             s.viewports[1] = {8, 0, 8, 8};
         },
         0, {"ViewportArrayv 0 2 0 0 8 8 8 0 8 8"}},
        {"two runs of viewports", [](Render_State &s) {
             // The unchanged viewport 2 splits the changes: 1 goes alone through the indexed call,
             // while 3 and 4 share one array call.
             s.viewports[1] = {1, 1, 4, 4};
             s.viewports[3] = {2, 2, 4, 4};
             s.viewports[4] = {3, 3, 4, 4};
         },
         0, {"ViewportIndexedf 1 1 1 4 4", "ViewportArrayv 3 2 2 2 4 4 3 3 4 4"}},
        {"a viewport without area first", [](Render_State &s) {
             // A width of 0 ends the scan, so viewport 1 is not sent although it is valid and has
             // changed.
             s.viewports[0] = {0, 0, 0, 8};
             s.viewports[1] = {1, 1, 4, 4};
         },
         0, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new recorder and a new cache for each case, so nothing sent by one case can hide a
        // call in the next.
        Recording_Gl gl;
        Render_State cache;
        Render_State next = cache;
        c.change(next);
        apply_render_state(&cache, next, c.attachments);
        EXPECT_EQ(gl.calls, c.expected);
        // Whatever was sent is now cached: the same state again costs nothing.
        gl.calls.clear();
        apply_render_state(&cache, next, c.attachments);
        EXPECT_EQ(gl.calls, Calls{});
    }
}

TEST(Render_State_Cache, CachesOnlyWhatWasSent) {
    Recording_Gl gl;
    Render_State cache;
    // Disabling blending while changing factors sends only the disable...
    Render_State a = cache;
    a.blend[2].enabled = 1;
    apply_render_state(&cache, a, 3);
    Render_State b = a;
    // The new factor stays out of the cache because it was not sent. Caching it here would lose
    // the BlendFuncSeparatei expected in the next step.
    b.blend[2].enabled = 0;
    b.blend[2].color_src = 4;
    gl.calls.clear();
    apply_render_state(&cache, b, 3);
    EXPECT_EQ(gl.calls, Calls{"Disablei be2 2"});
    // ...and enabling it again compares with the factors sent before, so they go out now.
    Render_State c = b;
    c.blend[2].enabled = 1;
    gl.calls.clear();
    apply_render_state(&cache, c, 3);
    EXPECT_EQ(gl.calls, (Calls{"Enablei be2 2", "BlendFuncSeparatei 2 306 0 1 0"}));

    // Viewports behind an invalid one are not cached, so they are sent once the scan reaches them.
    Render_State d = cache;
    d.viewports[0] = {0, 0, 4, 4};
    // The negative width stops the scan after viewport 0. Once it is repaired below, 1 and 2 go
    // out as one run and 0, already cached, is not repeated.
    d.viewports[1] = {0, 0, -1, 4};
    d.viewports[2] = {5, 5, 4, 4};
    gl.calls.clear();
    apply_render_state(&cache, d, 0);
    EXPECT_EQ(gl.calls, Calls{"ViewportIndexedf 0 0 0 4 4"});
    d.viewports[1] = {1, 1, 2, 2};
    gl.calls.clear();
    apply_render_state(&cache, d, 0);
    EXPECT_EQ(gl.calls, Calls{"ViewportArrayv 1 2 1 1 2 2 5 5 4 4"});

    // Culling values change only while culling is on: turning it on later sends them.
    Render_State e = cache;
    e.front_face = 0;
    gl.calls.clear();
    apply_render_state(&cache, e, 0);
    EXPECT_EQ(gl.calls, Calls{});
    // `e` still holds the front face set above, which now differs from the cache and is sent as
    // 900. The cull face never changed, so no CullFace follows.
    e.cull_enabled = 1;
    apply_render_state(&cache, e, 0);
    EXPECT_EQ(gl.calls, (Calls{"Enable b44", "FrontFace 900"}));

    gl.calls.clear();
    // Both arguments are the same object, so each field is compared with itself and nothing may be
    // sent.
    apply_render_state(&cache, cache, 8);  // the cache itself
    EXPECT_EQ(gl.calls, Calls{});
}
