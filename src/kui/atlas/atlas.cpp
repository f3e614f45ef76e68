/*
 * Hands out rectangles of one square texture by cutting free leaves of a tree in two, and fills
 * them with framebuffer blits. The first framebuffer keeps the atlas texture attached from create
 * on, while copy_to_node attaches each source to the second. A node from node_allocate goes to
 * copy_to_node and node_uv, and reset deletes the child nodes, so node pointers must not be kept
 * across it.
 */
#include "kui/atlas/kui_atlas.h"

#include "gl/gl.h"

#include <new>

namespace kui_atlas {

bool create(Atlas *atlas, kui_renderer::Renderer *renderer) {
    *atlas = Atlas{};
    atlas->render = renderer;
    const kui_renderer::Backend *b = renderer->backend;
    kui_renderer::Image image{atlas_size, atlas_size, kui_renderer::Channel_Kind::RGBA, {}};
    atlas->texture = b->texture_create(renderer->ctx, image, kui_renderer::Texture_Filter::LINEAR,
                                       kui_renderer::Texture_Wrap::CLAMP, "Thumbnail atlas",
                                       core::Source_Location::current());
    // A failure here leaves the framebuffer names at zero and the tree empty, so destroy still
    // works on the half-made atlas.
    if (!atlas->texture) return false;
    atlas->texture_name = b->texture_handle(renderer->ctx, atlas->texture);
    gl::api.CreateFramebuffers(2, atlas->fbos);
    gl::api.NamedFramebufferTexture(atlas->fbos[0], GL_COLOR_ATTACHMENT0, atlas->texture_name, 0);
    atlas->size[0] = atlas_size;
    atlas->size[1] = atlas_size;
    atlas->root = Node{nullptr, nullptr, 0, 0, atlas_size, atlas_size};
    return true;
}

void destroy(Atlas *atlas) {
    node_destroy(atlas, &atlas->root);
    if (atlas->fbos[0]) gl::api.DeleteFramebuffers(2, atlas->fbos);
    if (atlas->texture) atlas->render->backend->texture_destroy(atlas->render->ctx, atlas->texture);
    *atlas = Atlas{};
}

void reset(Atlas *atlas) {
    node_destroy(atlas, &atlas->root);
    // The first allocation shrinks the root itself to the size asked, so the full size has to be
    // put back along with dropping the children.
    atlas->root = Node{nullptr, nullptr, 0, 0, atlas->size[0], atlas->size[1]};
}

Node *node_allocate(Atlas *atlas, Node *node, i32 w, i32 h) {
    // 1. Taken: left child first, then right.
    if (node->l || node->r) {
        Node *found = node->l ? node_allocate(atlas, node->l, w, h) : nullptr;
        if (!found && node->r) found = node_allocate(atlas, node->r, w, h);
        return found;
    }
    // 2. A free leaf too small.
    if (node->w < w || node->h < h) return nullptr;
    // 3. Split; without memory for both children the leaf stays free.
    auto *l = new (std::nothrow) Node{};
    auto *r = new (std::nothrow) Node{};
    if (!l || !r) {
        delete l;
        delete r;
        return nullptr;
    }
    // The larger leftover keeps the full side. For 100 x 50 in an empty 4096 x 4096 root, dw is
    // 3996 and dh 4046, so r is the full-width 4096 x 4046 strip below and l the 3996 x 50 piece
    // to the right.
    i32 dw = node->w - w, dh = node->h - h;
    if (dh < dw) {
        *l = Node{nullptr, nullptr, node->x, node->y + h, w, node->h - h};
        *r = Node{nullptr, nullptr, node->x + w, node->y, node->w - w, node->h};
    } else {
        *l = Node{nullptr, nullptr, node->x + w, node->y, node->w - w, h};
        *r = Node{nullptr, nullptr, node->x, node->y + h, node->w, node->h - h};
    }
    // Linking the children marks the node taken. Its size may shrink only after both child
    // rectangles were computed from the old one.
    node->l = l;
    node->r = r;
    // 4.
    node->w = w;
    node->h = h;
    return node;
}

void node_destroy(Atlas *atlas, Node *node) {
    if (node->l) {
        node_destroy(atlas, node->l);
        delete node->l;
    }
    if (node->r) {
        node_destroy(atlas, node->r);
        delete node->r;
    }
    // Cleared links make a second call on the same node a no-op.
    node->l = node->r = nullptr;
}

void copy_to_node(Atlas *atlas, const Node *node, u32 source_texture, i32 x, i32 y, i32 w, i32 h, bool linear) {
    // Asking for the handle tells the back end that the atlas's pixels change, so that a frame
    // which shows them is drawn again even if its draw list is the one on screen.
    if (atlas->render && atlas->render->backend && atlas->render->backend->texture_handle)
        (void)atlas->render->backend->texture_handle(atlas->render->ctx, atlas->texture);
    gl::api.NamedFramebufferTexture(atlas->fbos[1], GL_COLOR_ATTACHMENT0, source_texture, 0);
    gl::api.BlitNamedFramebuffer(atlas->fbos[1], atlas->fbos[0], x, y, x + w, y + h, node->x, node->y,
                                 node->x + node->w, node->y + node->h, GL_COLOR_BUFFER_BIT,
                                 linear ? GL_LINEAR : GL_NEAREST);
}

void node_uv(const Atlas *atlas, const Node *node, kui_renderer::Vec2 *uv0, kui_renderer::Vec2 *uv1) {
    // A node at x 1024 with width 512 spans u 0.25 to 0.375.
    float sw = float(atlas->size[0]), sh = float(atlas->size[1]);
    *uv0 = {float(node->x) / sw, float(node->y) / sh};
    *uv1 = {float(node->x + node->w) / sw, float(node->y + node->h) / sh};
}

}  // namespace kui_atlas
