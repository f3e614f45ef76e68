// The entries a subgraph node exposes: references to exposed tags, and the list of exposed
// parameters and tags with drag handles and unexposing.
#include "fumoraxy2/param_tags/param_tags.h"

#include "core/format.h"
#include "kri/kri.h"
#include "kui/reorderable/kui_reorderable.h"


namespace main {

// Reads the integer after the prefix as an entry id and gives nothing when the prefix or the
// number is missing. Only the low 16 bits are kept, so 12 gives 12 and 65539 gives 3.
std::optional<u16> parse_subgraph_param_tag_ref(std::string_view name) {
    if (name.size() < SUBGRAPH_PARAM_TAG_REF_PREFIX.size() || !name.starts_with(SUBGRAPH_PARAM_TAG_REF_PREFIX))
        return std::nullopt;
    i64 value = 0;
    if (!kri::parse_integer(name.substr(SUBGRAPH_PARAM_TAG_REF_PREFIX.size()), &value)) return std::nullopt;
    return u16(u64(value) & 0xffff);
}

}  // namespace main

namespace main {

namespace {

// Top of the next row in window coordinates. Taking it before and after an entry's widgets gives
// the height they used.
i32 layout_y(const kui::Context *ctx) {
    if (ctx->layout_stack.empty()) return 0;
    const kui::Layout &l = ctx->layout_stack.back();
    return l.body.y + l.next_row;
}

}  // namespace

// Draws each exposed entry through the host's tag widget or as a parameter row, then lets a drag
// reorder the list, and only at the end carries out an unexpose request.
void subgraph_parameters_list(kui::Context *ctx, parameter_editor::Parameters_Host *host, graph::Node *node) {
    graph::Subgraph_Sentinel *subgraph = graph::get_subgraph_sentinel(node);
    if (!subgraph) return;
    std::vector<graph::Exposed_Parameter> &entries = subgraph->exposed_parameters;
    const kui::Rect clip = ctx->clip_stack.empty() ? kui::Rect{} : ctx->clip_stack.back();
    (void)kui_reorderable::begin(ctx, "#subgraph-reorderable", {clip.x, layout_y(ctx), clip.w, 0});
    // Unexposing waits until after the loop, since removing an entry here would shift the vector
    // under the iteration. If several entries ask in one frame, the last one wins.
    i64 unexpose_index = -1;
    const kui::Unit one[] = {kui::Unit()};
    const kui::Unit height[] = {kui::Unit(kui::Size_Id::Height)};
    for (usize i = 0; i < entries.size(); ++i) {
        const graph::Exposed_Parameter &entry = entries[i];
        const i32 top = layout_y(ctx);
        // A label marks a tag entry, which is passed to the host under a reference name built from
        // its id; an entry without one is a plain parameter addressed by its exposed index.
        if (!graph::get_exposed_parameter_label(entry).label.empty()) {
            const std::string tag = core::format("#:SUBGRAPH_PARAM_TAG_REF:%d", i64(entry.id));
            if (host && host->custom_widget) (void)host->custom_widget(ctx, host, node, &tag);
            kui::layout_set_row(ctx, one, height, true);
            if (host && host->unexpose_requested) {
                // Cleared at once so that the request counts for this entry alone and not for the
                // following ones.
                host->unexpose_requested = false;
                unexpose_index = i64(i);
            }
        } else if (parameter_editor::param_row(ctx, host, node, graph::FIRST_EXPOSED_PARAMETER_INDEX + i64(entry.id), {}, 0)) {
            unexpose_index = i64(i);
        }
        const i32 row_height = layout_y(ctx) - top;
        // The handle is one standard row high even when a tag's widgets take up several rows.
        const kui::Rect handle{clip.x + kui::scaled(ctx, 4), top, kui::scaled(ctx, 16), ctx->style.size(kui::Size_Id::Height)};
        if (host && host->show_reorder_handles) {
            // The handles share one button name, so the entry's index keeps their ids apart.
            kui::push_id(ctx, core::format("%v", i));
            kui::layout_push_rect(ctx, handle);
            (void)kui::button(ctx, core::format("###%s", "#drag_section"), "section_drag",
                              kui::Widget_Flags::No_Feedback | kui::Widget_Flags::No_Background);
            kui::pop_id(ctx);
            (void)kui_reorderable::item(ctx, handle);
        }
        ctx->last_rect = {0, top, 100000, row_height};
    }
    (void)kui_reorderable::move_element(ctx, &entries);
    if (unexpose_index < 0 || unexpose_index >= i64(entries.size())) return;
    // A copy, because unexposing takes the entry out of the vector that a reference would point
    // into.
    const graph::Exposed_Parameter entry = entries[usize(unexpose_index)];
    // A tag entry (also a reference to an inner subgraph's tag) goes by its label; the graph
    // notifies the outer subgraphs that exposed it in turn.
    if (entry.label.empty()) (void)graph::unexpose_parameter_from_subgraph(node, entry.node, entry.param_idx);
    else (void)graph::unexpose_parameter_tag_from_subgraph(node, entry.node, entry.label);
}

}  // namespace main
