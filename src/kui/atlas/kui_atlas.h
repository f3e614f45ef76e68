// kui_atlas: the per-frame thumbnail atlas. Widgets that show a region of another texture take
// a rectangle of one 4096 x 4096 texture for the frame, copy the region into it on the GPU and
// draw that rectangle. Rectangles come from a binary space-partitioning tree that is emptied
// at the start of every frame.
//
// Order: create once (with the renderer's back end running), reset at each frame start,
// node_allocate / copy_to_node while the frame is built, destroy at shutdown.
// Threads: main thread only (the GL context's thread).
#pragma once

#include "core/core.h"
#include "kui/renderer/kui_renderer.h"

namespace kui_atlas {

using core::i32;
using core::u32;

// A node with children is taken (its rectangle, shrunk to the size asked, belongs to a
// caller); a node without children is free.
struct Node {
    Node *l = nullptr;
    Node *r = nullptr;
    i32 x = 0, y = 0, w = 0, h = 0;
};

struct Atlas {
    kui_renderer::Texture *texture = nullptr;  // "Thumbnail atlas", RGBA, linear, clamped
    u32 texture_name = 0;                      // its GL name
    u32 fbos[2] = {};  // [0] draws into the atlas, [1] reads the source of a copy
    i32 size[2] = {};
    Node root;
    kui_renderer::Renderer *render = nullptr;
};

constexpr i32 atlas_size = 4096;

// False when the back end gave no texture.
[[nodiscard]] bool create(Atlas *atlas, kui_renderer::Renderer *renderer);
void destroy(Atlas *atlas);
// Empties the tree: every allocation of the last frame is gone.
void reset(Atlas *atlas);

// The first free rectangle of w x h, depth first, left first; null when none fits (or memory
// for the split ran out).
Node *node_allocate(Atlas *atlas, Node *node, i32 w, i32 h);
// Frees every descendant of node, not node itself.
void node_destroy(Atlas *atlas, Node *node);

// Copies the region (x, y, w, h) of a GL texture into the node's rectangle, nearest filtered
// (or linearly filtered with `linear`, for a region scaled to another size).
void copy_to_node(Atlas *atlas, const Node *node, u32 source_texture, i32 x, i32 y, i32 w, i32 h, bool linear = false);

// The node's rectangle in atlas texture coordinates.
void node_uv(const Atlas *atlas, const Node *node, kui_renderer::Vec2 *uv0, kui_renderer::Vec2 *uv1);

}  // namespace kui_atlas
