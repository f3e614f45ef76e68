// Flipbooks: a sprite sheet's frames shown in a loop, one cell at a time, scaled into the
// thumbnail atlas on the GPU and drawn from there; long loops cross-fade their seam.
#include "kui/kui.h"

#include <algorithm>
#include <cmath>

namespace kui {

namespace {

// Loops of this many frames or more cross-fade over their first 16 frames.
constexpr i64 cross_fade_from = 40;
// Must stay well below the threshold above. At 40 frames the loop is 24 long, which is more than
// the 16 faded ones; at 16 or less the fade would never start.
constexpr i64 cross_fade_frames = 16;

}  // namespace

Flipbook_Moment flipbook_moment(const Flipbook &fb, f64 seconds_since_origin) {
    // A sheet claiming more frames than its grid holds loops over the grid's cells.
    const i64 n = std::clamp<i64>(fb.frames, 1, std::max<i64>(fb.columns * fb.rows, 1));
    // Times before the origin count as frame 0, since a negative value must not reach the unsigned
    // cast.
    const u64 p = u64(std::max(0.0, std::trunc(seconds_since_origin * fb.fps)));
    Flipbook_Moment m;
    if (n < cross_fade_from) {
        m.frames[0] = i64(p % u64(n));
        return m;
    }
    // The loop plays frames 16 to n - 1, and its last 16 steps blend in frames 0 to 15. With n =
    // 40, step 8 shows frame 24 with frame 0 at fade 0, step 23 shows 39 with 15 at 15/16, and
    // step 0 then goes on with frame 16.
    const u64 loop = u64(n - cross_fade_frames);
    const u64 u = p % loop;
    m.frames[0] = i64(u) + cross_fade_frames;
    const u64 w = (u + cross_fade_frames) % loop;
    if (w < u) {
        m.frames[1] = i64(w);
        m.count = 2;
        m.fade = f64(w) / f64(cross_fade_frames);
    }
    return m;
}

// Fits one cell, not the sheet, centred in rect. A cell of aspect 2 in 100 by 100 becomes 100 by
// 50, moved down 25; in 100 by 30 the height limits it to 60 by 30, moved right 20. Without a
// usable grid the aspect is 1.
Rect flipbook_fit(Rect rect, const Flipbook *fb) {
    f64 aspect = 1;
    if (fb && fb->columns > 0 && fb->rows > 0 && fb->height > 0)
        aspect = (f64(fb->width) / f64(fb->columns)) / (f64(fb->height) / f64(fb->rows));
    i32 w = rect.w, h = i32(f64(rect.w) / aspect);
    if (h >= rect.h) {
        h = rect.h;
        w = i32(f64(rect.h) * aspect);
    }
    return {rect.x + (rect.w - w) / 2, rect.y + (rect.h - h) / 2, w, h};
}

void draw_flipbook_cell(Context *ctx, kui_atlas::Atlas *atlas, Rect rect, const Flipbook &fb, i64 frame, f64 opacity) {
    if (!atlas || !fb.sheet || rect.w <= 0 || rect.h <= 0 || fb.columns <= 0 || fb.rows <= 0) return;
    if (fb.columns * fb.rows < 2 || fb.frames < 2) frame = 0;
    // Cells are counted row by row: frame 9 on a sheet of 4 columns is column 1, row 2.
    const i64 column = frame % fb.columns, row = frame / fb.columns;
    kui_renderer::Renderer &r = ctx->renderer;
    const u32 sheet = r.backend->texture_handle(r.ctx, fb.sheet);
    // The node has the size on screen, so the copy below does the scaling. When the atlas gives no
    // node, the cell is not drawn.
    kui_atlas::Node *node = kui_atlas::node_allocate(atlas, &atlas->root, rect.w, rect.h);
    if (!node) return;
    const i32 cw = i32(fb.width / fb.columns), ch = i32(fb.height / fb.rows);
    kui_atlas::copy_to_node(atlas, node, sheet, i32(column) * cw, i32(row) * ch, cw, ch, true);
    bool ok = false;
    const kui_renderer::Texture_Id id = r.backend->texture_reference(r.ctx, atlas->texture, &ok);
    if (!ok) return;
    kui_renderer::Vec2 uv0, uv1;
    kui_atlas::node_uv(atlas, node, &uv0, &uv1);
    const f64 a[2] = {uv0.x, uv0.y}, b[2] = {uv1.x, uv1.y};
    // The clamp keeps alpha within a byte; an opacity of 0.5 becomes 127.
    draw_image(ctx, rect, id, a, b, {255, 255, 255, u8(std::clamp(opacity, 0.0, 1.0) * 255)});
}

void draw_flipbook_frame(Context *ctx, kui_atlas::Atlas *atlas, Rect rect, const Flipbook &fb, f64 origin) {
    const Flipbook_Moment m = flipbook_moment(fb, animation_time(ctx, rect) - origin);
    // The base frame goes first at full opacity and the second is laid over it, so the picture
    // does not turn transparent during the fade.
    draw_flipbook_cell(ctx, atlas, rect, fb, m.frames[0], 1.0);
    if (m.count == 2) draw_flipbook_cell(ctx, atlas, rect, fb, m.frames[1], m.fade);
}

// The origin is in hundredths of a second, so 250 means 2.5 s. The clip is pushed and popped even
// without a flipbook, which keeps the pair balanced.
void flipbook_image(Context *ctx, kui_atlas::Atlas *atlas, const Flipbook *fb, Rect rect, u16 origin_cs, u64 flags) {
    push_clip_rect(ctx, rect, true, flags);
    if (fb) draw_flipbook_frame(ctx, atlas, flipbook_fit(rect, fb), *fb, 0.01 * f64(origin_cs));
    pop_clip_rect(ctx);
}

}  // namespace kui
