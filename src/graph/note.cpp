// Notes of a graph context.
#include "graph/graph_internal.h"

#include "core/format.h"
#include "core/log.h"

#include <algorithm>

namespace graph {

// The note belongs to the caller until add_existing_note lists it.
Note *new_note() {
    auto *note = new Note();
    note->size = {200, 200};
    return note;
}

void add_existing_note(Context *ctx, Note *note) { ctx->notes.push_back(note); }

Note *create_and_add_note(Context *ctx) {
    Note *note = new_note();
    // The number comes from the present count: with two notes listed, the new one is "Note 3".
    note->text = core::format("Note %d", ctx->notes.size() + 1);
    add_existing_note(ctx, note);
    return note;
}

// A pointer that is not listed is neither dereferenced nor deleted.
bool delete_note(Context *ctx, Note *note) {
    auto it = std::find(ctx->notes.begin(), ctx->notes.end(), note);
    if (it == ctx->notes.end()) return false;
    ctx->notes.erase(it);
    delete note;
    return true;
}

void remove_notes(Context *ctx, std::span<Note *const> notes) {
    // Copied first because the caller's span may view ctx->notes itself, which changes while notes
    // are taken out.
    const std::vector<Note *> snapshot(notes.begin(), notes.end());
    usize missing = 0;
    for (Note *n : take_listed<Note>(&ctx->notes, snapshot, &missing)) delete n;
    for (usize i = 0; i < missing; i++) core::log_warning("remove_notes: a note is not in the context");
}

}  // namespace graph
