// What only the render interface's own files share.
#pragma once

#include "kri/kri.h"

namespace kri {

// init after the back end was chosen: the steps from the state allocation on. kri::init looks
// the name up in the registry and calls this with the table it found.
[[nodiscard]] bool init_with_backend(Context *ctx, const Backend &backend, const Init_Descriptor &desc);

// The pool of a texture's kind.
Pool *texture_pool(Context *ctx, Texture_Kind kind);

// Owned copy of a text, NUL-terminated, freed with std::free.
char *copy_name(std::string_view text);

// Records Initialize for an object; false when the buffer has no room.
[[nodiscard]] bool record_initialize(Queue *queue, Resource resource, Promise *completion, Location loc);
void record_destroy(Queue *queue, Resource resource, Location loc);
void record_belt(Queue *queue, bool wait, u64 offset, u64 length, Location loc);

// Frees released promises (with their transfers and analyses), then zero-size transfers.
void retire_promises(Context *ctx);
void retire_empty_transfers(Context *ctx);
// Destroys everything queued for destruction, list by list.
void run_deferred_destroys(Context *ctx);
void belt_advance(Context *ctx);

}  // namespace kri

namespace kri {

// --- per platform (context_linux.cpp) ---

// The drawable size of the window in pixels; 0 × 0 without a window.
void window_size(SDL_Window *window, u32 *width, u32 *height);
// Whether the machine may run on a battery (any power state except "no battery").
bool machine_is_portable();

}  // namespace kri
