// The graph tree beside the canvas, driven by scripted input: rows in the graph's order that
// open onto their feeders (each once), the search filter, the selection dot with Shift and
// Ctrl, reordering by drag and the row menu.
#include "editor_scene.h"

namespace graph_editor_test {
namespace {

class Tree_Test : public Editor_Test {
protected:
    graph::Node *a = nullptr, *b = nullptr, *c = nullptr, *d = nullptr;
    void SetUp() override {
        Editor_Test::SetUp();
        show_tree = true;
        // A feeds C twice; B feeds C; D stands alone.
        a = relay({0, 0}), b = relay({0, 200}), c = relay({300, 100}), d = relay({300, 400});
        a->label = "Alpha", b->label = "Beta", c->label = "Gamma", d->label = "Delta";
        graph::link_pin(output(a, "Out"), input(c, "In"));
        graph::link_pin(output(a, "Single out"), input(c, "Single"));
        graph::link_pin(output(b, "Out"), input(c, "In"));
    }
    // The rows drawn in the tree, top to bottom.
    std::vector<std::string> rows() const {
        std::vector<std::pair<int, std::string>> found;
        const kui::Rect canvas = state->canvas_rect;
        for (const kui::Lookup_Item &item : scene.t.ctx->lookup.items)
            if (item.type == kui::Lookup_Item_Type::Text && item.rect.x + item.rect.w <= canvas.x)
                for (const char *name : {"Alpha", "Beta", "Gamma", "Delta"})
                    if (item.str == name) found.push_back({item.rect.y, item.str});
        std::sort(found.begin(), found.end());
        std::vector<std::string> out;
        for (auto &[y, s] : found) out.push_back(s);
        return out;
    }
    kui::Rect row(std::string_view name) const {
        for (const kui::Lookup_Item &item : scene.t.ctx->lookup.items)
            if (item.type == kui::Lookup_Item_Type::Text && item.str == name && item.rect.x < state->canvas_rect.x)
                return item.rect;
        ADD_FAILURE() << "no row " << name;
        return {};
    }
    bool selected(graph::Node *n) const { return kui_selection::is_selected(state->selection, graph::Entity_Ptr(n)); }
    // The selection dot at the right end of a row, shown while the mouse is over the row.
    void click_dot(std::string_view name, kui::Modifier_Set mods = {}) {
        const kui::Rect r = row(name);
        scene.t.move(r.x + 2, r.y + r.h / 2);
        frames(2);
        kui::Rect dot{};
        for (const kui::Lookup_Item &item : scene.t.ctx->lookup.items)
            if (item.type == kui::Lookup_Item_Type::Icon && item.str.starts_with("selected_dot") && item.rect.y <= r.y + r.h / 2 &&
                item.rect.y + item.rect.h >= r.y + r.h / 2)
                dot = item.rect;
        ASSERT_GT(dot.w, 0) << "no selection dot on " << name;
        scene.t.move(dot.x + dot.w / 2, dot.y + dot.h / 2);
        frames(1);
        scene.t.ctx->io.modifiers = mods;
        scene.click_at(dot.x + dot.w / 2, dot.y + dot.h / 2);
        scene.t.ctx->io.modifiers = {};
        frames(1);
    }
};

TEST_F(Tree_Test, RowsOpenOntoTheirFeedersEachListedOnce) {
    frames(3);
    EXPECT_EQ(rows(), (std::vector<std::string>{"Alpha", "Beta", "Gamma", "Delta"}));
    click_text("Gamma");
    frames(2);
    // A feeds two of C's inputs and is listed once under it.
    EXPECT_EQ(rows(), (std::vector<std::string>{"Alpha", "Beta", "Gamma", "Alpha", "Beta", "Delta"}));
    // Delta has no linked input: a leaf, a click does not open it.
    click_text("Delta");
    frames(2);
    EXPECT_EQ(rows().size(), 6u);
}

TEST_F(Tree_Test, ASearchKeepsMatchingTopRowsWithTheirWholeSubtrees) {
    frames(3);
    click_text("Gamma");
    frames(2);
    search = "Gamma";
    searching = true;
    frames(2);
    EXPECT_EQ(rows(), (std::vector<std::string>{"Gamma", "Alpha", "Beta"}));
}

TEST_F(Tree_Test, TheSelectionDotWithShiftTakesTheUpstreamAndCtrlAdds) {
    frames(3);
    click_dot("Gamma", kui::modifier_set({kui::Modifier_Key::Shift}));
    EXPECT_TRUE(selected(a) && selected(b) && selected(c));
    EXPECT_FALSE(selected(d));
    click_dot("Delta");
    EXPECT_TRUE(selected(d));
    EXPECT_FALSE(selected(a) || selected(c));
    click_dot("Alpha", kui::modifier_set({kui::Modifier_Key::Ctrl}));
    EXPECT_TRUE(selected(a) && selected(d));
    // A second click on a selected dot takes the node out.
    click_dot("Delta", kui::modifier_set({kui::Modifier_Key::Ctrl}));
    EXPECT_FALSE(selected(d));
    EXPECT_TRUE(selected(a));
}

TEST_F(Tree_Test, DraggingTheFirstRowBelowTheThirdReordersTheGraph) {
    frames(3);
    const kui::Rect first = row("Alpha"), third = row("Gamma");
    scene.t.move(first.x + 4, first.y + first.h / 2);
    frames(2);
    scene.t.button(kui::Mouse_Button::Left, true);
    frames(1);
    for (int k = 1; k <= 6; k++) {
        scene.t.move(first.x + 4, first.y + first.h / 2 + (third.y + third.h - first.y) * k / 6);
        frames(1);
    }
    scene.t.release();
    frames(2);
    EXPECT_EQ(ctx->nodes, (std::vector<graph::Node *>{b, c, a, d}));
}

TEST_F(Tree_Test, TheRowMenuDeletesOrSelectsConnectedNodes) {
    frames(3);
    auto menu = [&](std::string_view name, std::string_view entry) {
        const kui::Rect r = row(name);
        right_click({r.x + 2, r.y + r.h / 2});
        click_text(entry);
        frames(2);
    };
    menu("Alpha", "Select Parents");
    EXPECT_TRUE(selected(a) && selected(c));
    EXPECT_FALSE(selected(b));
    state->selection.selected.clear();
    menu("Gamma", "Select Children");
    EXPECT_TRUE(selected(a) && selected(b) && selected(c));
    menu("Beta", "Delete Node");
    EXPECT_EQ(ctx->nodes, (std::vector<graph::Node *>{a, c, d}));
    EXPECT_EQ(input(c, "In")->links, (std::vector<graph::Pin *>{output(a, "Out")}));
    EXPECT_EQ(rows(), (std::vector<std::string>{"Alpha", "Gamma", "Delta"}));
}

}  // namespace
}  // namespace graph_editor_test
