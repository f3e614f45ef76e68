/*
 * Builds and tears down a renderer around a table of back-end functions picked by name, and
 * supplies a null table that draws nothing. init brings up the back end's state before the font
 * library, and each of its failures goes through fini, which therefore has to cope with a
 * half-built renderer.
 */
#include "kui/renderer/kui_renderer_internal.h"

#include "core/log.h"

namespace kui_renderer {

u32 bytes_per_pixel(Channel_Kind kind) {
    switch (kind) {
    case Channel_Kind::NONE: return 0;
    case Channel_Kind::R: return 1;
    case Channel_Kind::RG: return 2;
    case Channel_Kind::RGBA: return 4;
    case Channel_Kind::RF16: return 2;
    case Channel_Kind::RGF16: return 4;
    case Channel_Kind::RGBAF16: return 8;
    }
    return 0;
}

namespace {

// The null back end: accepts everything, draws nothing.
int null_state;
// Only the address is used, as one non-null handle shared by all images.
int null_texture;

const Backend null_table{
    [](const Backend_Options &, void **state) { *state = &null_state; return true; },
    [](void *) {},
    [](void *, const f32 *, i32, i32) { return true; },
    [](void *, Draw_List *) { return true; },
    [](void *, const Image &, Texture_Filter, Texture_Wrap, std::string_view, const core::Source_Location &) {
        return reinterpret_cast<Texture *>(&null_texture);
    },
    [](void *, Texture *) {},
    [](void *, Texture *, const Image &) {},
    [](void *, Texture *, bool *ok) { *ok = true; return Texture_Id(0); },
    [](void *, Texture *) { return u32(0); },
    [](void *, u32, bool *ok) { *ok = true; return Texture_Id(0); },
};

}  // namespace

const Backend null_backend = null_table;

// *ok starts false, so a renderer without a back end, or a back end without either link function,
// reports failure with 0. The versioned function is preferred; the plain one loses the version.
Texture_Id link_texture(Renderer *renderer, u32 native_handle, u64 version, bool *ok) {
    *ok = false;
    const Backend *b = renderer->backend;
    if (!b) return 0;
    if (b->texture_link_version) return b->texture_link_version(renderer->ctx, native_handle, version, ok);
    if (b->texture_link) return b->texture_link(renderer->ctx, native_handle, ok);
    return 0;
}

// Any name starting with "kri-" selects the same table; the full name still reaches the back end
// in the options.
const Backend *find_backend(std::string_view name) {
    if (name.size() >= 4 && name.substr(0, 4) == "kri-") return &kri_backend;
    if (name == "null") return &null_backend;
    if (name == "gl") return &gl_backend;
    core::log_error("Unknown renderer backend: %s", name);
    return nullptr;
}

// The renderer is overwritten without releasing what it held, so a live one must go through fini
// first.
bool init(Renderer *renderer, const Backend_Options &options) {
    *renderer = Renderer{};
    renderer->kts_ctx = options.kts_ctx;
    renderer->kio_ctx = options.kio_ctx;
    renderer->kam_ctx = options.kam_ctx;
    const Backend *backend = find_backend(options.backend);
    if (!backend) {
        fini(renderer);
        return false;
    }
    renderer->backend = backend;
    renderer->draw_list = create_draw_list();
    void *state = nullptr;
    if (!backend->init(options, &state)) {
        fini(renderer);
        return false;
    }
    // Stored only after success, so that fini does not shut down a back end whose init failed.
    renderer->ctx = state;
    renderer->options_user = options.user;
    if (!renderer->font_library.initialized && !init_font_library(renderer)) {
        fini(renderer);
        return false;
    }
    return true;
}

// The font library goes while ctx is still live. The final reset clears ctx, so a second call does
// not reach the back end again.
void fini(Renderer *renderer) {
    destroy_draw_list(renderer->draw_list);
    renderer->draw_list = nullptr;
    fini_font_library(renderer);
    if (renderer->ctx && renderer->backend) renderer->backend->fini(renderer->ctx);
    *renderer = Renderer{};
}

}  // namespace kui_renderer
