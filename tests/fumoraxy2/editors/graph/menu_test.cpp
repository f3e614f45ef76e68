// The node, pin and group menus and the editor's commands, driven by scripted input: which rows
// a selection offers, what they do, which commands apply while the canvas does not hold the
// shortcuts or a group is being placed, the status hints and "Return to parent".
#include "editor_scene.h"

#include "core/format.h"

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace graph_editor_test {
namespace {

using namespace nodes;

class Menu_Test : public Editor_Test {
protected:
    // A click on empty canvas, then Ctrl-clicks on each node's header after a plain click on
    // the first.
    void select_nodes(std::initializer_list<graph::Node *> nodes) {
        const kui::Rect c = state->canvas_rect;
        scene.click_at(c.x + 4, c.y + c.h - 4);
        bool first = true;
        for (graph::Node *n : nodes) {
            const std::array<int, 2> at = header_point(n);
            if (first) scene.click_at(at[0], at[1]);
            else {
                scene.t.ctx->io.modifiers = kui::modifier_set({kui::Modifier_Key::Ctrl});
                scene.click_at(at[0], at[1]);
                scene.t.ctx->io.modifiers = {};
            }
            first = false;
        }
        frames(1);
    }
    bool selected(graph::Node *n) const { return kui_selection::is_selected(state->selection, graph::Entity_Ptr(n)); }
};

TEST_F(Menu_Test, NodeMenuRowsFollowTheSelection) {
    graph::Node *vdb = add<Node_Export_VDB>({0, 0}), *particles = add<Node_Export_Particles>({400, 0});
    graph::Node *a = relay({0, 300}), *b = relay({300, 300}), *c = relay({600, 300});
    graph::link_pin(output(a, "Out"), input(b, "In"));
    frames(3);
    // One exporting node.
    select_nodes({vdb});
    right_click(header_point(vdb));
    for (const char *row : {"Rename", "Cut", "Copy", "Edit Parameters", "Select", "Export", "Delete"}) {
        SCOPED_TRACE(row);
        EXPECT_TRUE(text_shown(row));
    }
    for (const char *row : {"Autolink", "Unlink", "Align", "Auto Arrange", "Export Selected", "Enable", "Enter Subgraph"}) {
        SCOPED_TRACE(row);
        EXPECT_FALSE(text_shown(row));
    }
    key(kui::Key::Escape);
    frames(2);
    // Two exporters: the row reads "Export Selected"; single-node rows are gone.
    select_nodes({vdb, particles});
    right_click(header_point(vdb));
    EXPECT_TRUE(text_shown("Export Selected"));
    EXPECT_TRUE(text_shown("Align"));
    EXPECT_TRUE(text_shown("Auto Arrange"));
    EXPECT_FALSE(text_shown("Rename"));
    EXPECT_FALSE(text_shown("Unlink"));
    key(kui::Key::Escape);
    frames(2);
    // Three relays of which two are linked offer "unlink"; the unlinked pair does not.
    select_nodes({a, b, c});
    right_click(header_point(a));
    EXPECT_TRUE(text_shown("Unlink"));
    EXPECT_FALSE(text_shown("Export Selected"));
    key(kui::Key::Escape);
    frames(2);
    select_nodes({a, c});
    right_click(header_point(c));
    EXPECT_FALSE(text_shown("Unlink"));
    EXPECT_TRUE(text_shown("Autolink"));
    // A command row acts on the canvas the menu was opened from.
    click_text("Delete");
    frames(2);
    EXPECT_EQ(ctx->nodes.size(), 3u);
    EXPECT_TRUE(std::find(ctx->nodes.begin(), ctx->nodes.end(), a) == ctx->nodes.end());
}

TEST_F(Menu_Test, MenusAreAsWideAsTheirWidestRow) {
    // Every row of the add-node menu shows its whole label beside its key stroke: the command
    // rows, and the entries a search lists, whichever is longest. The key strokes are the
    // program's.
    for (const auto &[stroke, command] : {std::pair{"ctrl+v", "paste"}, std::pair{"ctrl+a", "select-all"},
                                          std::pair{"ctrl+g", "create-comment"}, std::pair{"h", "create-note"}})
        ASSERT_TRUE(kui::add_shortcut(scene.t.ctx, stroke, command));
    relay({0, 0});
    frames(3);
    const kui::Rect c = state->canvas_rect;
    right_click({c.x + 60, c.y + 60});  // empty canvas, room for the menu below
    ASSERT_TRUE(menu_open("#empty_space_menu"));
    for (const char *row : {"Paste", "Select All", "Create Comment", "Create Note"}) {
        SCOPED_TRACE(row);
        EXPECT_TRUE(text_shown(row)) << "cut short";
    }
    const kui::Window *menu = top_popup();
    ASSERT_NE(menu, nullptr);
    const int width = menu->rect.w;
    // A listed entry draws its label in pieces (the matched letters stand out): a row's pieces,
    // left to right, make up what it shows.
    auto row_texts = [&] {
        std::map<int, std::vector<std::pair<int, std::string>>> rows;
        const kui::Rect m = top_popup()->rect;
        for (const kui::Lookup_Item &item : scene.t.ctx->lookup.items)
            if (item.type == kui::Lookup_Item_Type::Text && m.contains(item.rect.x, item.rect.y + item.rect.h / 2))
                rows[item.rect.y].push_back({item.rect.x, item.str});
        std::set<std::string> out;
        for (auto &[y, pieces] : rows) {
            std::sort(pieces.begin(), pieces.end());
            std::string text;
            for (const auto &p : pieces) text += p.second;
            out.insert(text);
        }
        return out;
    };
    for (const char *search : {"export", "emitter", "camera"}) {
        SCOPED_TRACE(search);
        state->search_text = search;
        frames(2);
        const std::set<std::string> shown = row_texts();
        int listed = 0;
        for (graph::Type_Id t : ctx->registry->type_order) {
            const std::string label(ctx->registry->node_traits.at(t).info->label);
            if (!kui::search_match(label, search).matched) continue;
            EXPECT_TRUE(shown.contains(label)) << label << " cut short";
            if (++listed == 10) break;
        }
        EXPECT_GT(listed, 0);
        // One width while typing: the menu does not jump with every letter.
        EXPECT_EQ(top_popup()->rect.w, width);
    }
    state->search_text.clear();
    key(kui::Key::Escape);
    frames(2);
}

TEST_F(Menu_Test, EveryOfATypeAndAlignFromTheMenu) {
    graph::Node *a = relay({0, 0}), *b = relay({300, 100}), *cam = add<Node_Camera>({0, 300});
    graph::Node *d = relay({600, 400});
    frames(3);
    select_nodes({a});
    right_click(header_point(a));
    open_submenu("Select");
    click_submenu_row(2);  // "Every Relay"
    frames(2);
    EXPECT_TRUE(selected(a) && selected(b) && selected(d));
    EXPECT_FALSE(selected(cam));
    // Align right: the right edges meet at the furthest one.
    right_click(header_point(b));
    open_submenu("Align");
    click_submenu_row(2);  // Top, Left, Right
    frames(2);
    const f64 edge = d->pos[0] + gg::get_node_size(state, d)[0];
    EXPECT_DOUBLE_EQ(a->pos[0] + gg::get_node_size(state, a)[0], edge);
    EXPECT_DOUBLE_EQ(b->pos[0] + gg::get_node_size(state, b)[0], edge);
    EXPECT_EQ(cam->pos, (std::array<f64, 2>{0, 300}));
}

TEST_F(Menu_Test, EnableOfASingleInstanceTypeDisablesTheOtherNodesOfIt) {
    graph::Node *on = add<Node_Force_Vorticles>({0, 0}), *off = add<Node_Force_Vorticles>({300, 0});
    off->disabled = true;
    frames(3);
    select_nodes({off});
    right_click(header_point(off));
    click_text("Enable");
    frames(2);
    EXPECT_FALSE(off->disabled);
    EXPECT_TRUE(on->disabled);
    // An enabled node offers no "Enable".
    right_click(header_point(off));
    EXPECT_FALSE(text_shown("Enable"));
}

TEST_F(Menu_Test, PinMenusUnlinkAndRemoveAParameterPin) {
    graph::Node *a = relay({0, 0}), *b = relay({300, 0}), *cam = add<Node_Camera>({300, 300});
    graph::link_pin(output(a, "Out"), input(b, "In"));
    graph::link_pin(output(a, "Single out"), input(b, "Single"));
    graph::Input_Pin *param = nullptr;
    ASSERT_EQ(graph::add_parameter_pin(cam, 1, &param), graph::Error::None);
    frames(3);
    right_click(pin_point(input(b, "In")));
    EXPECT_FALSE(text_shown("Remove Pin"));  // it drives no parameter
    click_text("Unlink All");
    frames(2);
    EXPECT_TRUE(input(b, "In")->links.empty());
    EXPECT_EQ(input(b, "Single")->links.size(), 1u);
    right_click(pin_point(graph::Any_Pin_Ptr(param)));
    click_text("Remove Pin");
    frames(2);
    EXPECT_TRUE(cam->parameter_pins.empty());
    // "Link Selected" from an output pin links it into the selected nodes' inputs that take it:
    // B's single-link input already has its link.
    select_nodes({b});
    right_click(pin_point(output(a, "Out")));
    click_text("Link Selected");
    frames(2);
    EXPECT_EQ(output(a, "Out")->links, (std::vector<graph::Pin *>{input(b, "In")}));
}

TEST_F(Menu_Test, GroupMenuSelectsContentAndRecoloursEverySelectedGroup) {
    graph::Node *a = relay({0, 0});
    frames(3);
    select_nodes({a});
    kui::perform_shortcut(scene.t.ctx, "create-comment");
    frames(2);
    ASSERT_EQ(ctx->groups.size(), 1u);
    graph::Group *g = ctx->groups[0];
    graph::Group *other = graph::new_group("Other");
    other->pos = {600, 400};
    other->size = {200, 100};
    graph::add_existing_group(ctx, other);
    frames(2);
    const kui::Rect gr = rect(g);
    right_click({gr.x + 30, gr.y + 6});
    click_text("Select Content");
    frames(2);
    EXPECT_TRUE(selected(a));
    EXPECT_TRUE(kui_selection::is_selected(state->selection, graph::Entity_Ptr(g)));
    kui_selection::select(&state->selection, graph::Entity_Ptr(other));
    right_click({gr.x + 30, gr.y + 6});
    open_submenu("Set Color");
    // The swatches (four to a row) turn the cursor into a hand: the first one found scanning
    // the submenu is index 0, the fourth of its row index 3.
    kui::Window *sub = top_popup();
    ASSERT_NE(sub, nullptr);
    std::array<int, 2> first = {-1, -1};
    for (int y = sub->rect.y; y < sub->rect.y + sub->rect.h && first[0] < 0; y += 4)
        for (int x = sub->rect.x; x < sub->rect.x + sub->rect.w; x += 4) {
            scene.t.move(x, y);
            frames(1);
            if (scene.t.ctx->io.mouse_cursor == kui::Mouse_Cursor::Hand) {
                first = {x, y};
                break;
            }
        }
    ASSERT_GE(first[0], 0) << "no swatch under the pointer";
    const int step = kui::scaled(scene.t.ctx, 20) + kui::scaled(scene.t.ctx, 6);
    scene.click_at(first[0] + 3 * step + 2, first[1] + 2);
    frames(2);
    EXPECT_EQ(g->color_idx, 3);
    EXPECT_EQ(other->color_idx, 3);
    EXPECT_FALSE(menu_open("#group_menu"));
}

TEST_F(Menu_Test, ANewGroupOpensItsCommentEditorAndTheTextIsTrimmed) {
    graph::Node *a = relay({0, 200}), *b = relay({300, 260});
    frames(3);
    select_nodes({a, b});
    kui::perform_shortcut(scene.t.ctx, "create-comment");
    frames(3);
    ASSERT_EQ(ctx->groups.size(), 1u);
    graph::Group *g = ctx->groups[0];
    // The editor has the keyboard with the group's comment; typing replaces it (selected).
    EXPECT_EQ(state->comment_buffer, "Comment 1");
    type("  Smoke plume  ");
    key(kui::Key::Return);
    frames(1);
    EXPECT_EQ(g->comment, "Smoke plume");
    // "Set Comment Text" from the group menu; spaces only leave an empty comment, committed
    // when a click elsewhere takes the keyboard away.
    const kui::Rect gr = rect(g);
    right_click({gr.x + 30, gr.y + 6});
    click_text("Set Comment Text");
    frames(2);
    EXPECT_EQ(state->comment_buffer, "Smoke plume");
    type("   ");
    const kui::Rect c = state->canvas_rect;
    scene.click_at(c.x + c.w - 10, c.y + c.h - 10);
    frames(2);
    EXPECT_EQ(g->comment, "");
}

TEST_F(Menu_Test, CommandsNeedTheCanvasShortcutsExceptTheAlwaysTakenOnes) {
    graph::Node *e1 = add<Node_Emitter>({0, 0}), *e2 = add<Node_Emitter>({300, 0});
    e2->on = false;
    frames(3);
    select_nodes({e1, e2});
    // A mix of on and off: all on; then all off.
    kui::perform_shortcut(scene.t.ctx, "toggle-selected-nodes");
    frames(1);
    EXPECT_TRUE(e1->on && e2->on);
    kui::perform_shortcut(scene.t.ctx, "toggle-selected-nodes");
    frames(1);
    EXPECT_FALSE(e1->on || e2->on);
    // While a group is being placed, delete is not taken; the toggle still is.
    kui::perform_shortcut(scene.t.ctx, "create-note");
    frames(1);
    ASSERT_TRUE(state->placing);
    kui::perform_shortcut(scene.t.ctx, "delete");
    kui::perform_shortcut(scene.t.ctx, "toggle-selected-nodes");
    frames(1);
    EXPECT_EQ(ctx->nodes.size(), 2u);
    EXPECT_TRUE(e1->on && e2->on);
    key(kui::Key::Escape);
    frames(1);
    EXPECT_FALSE(state->placing);
    // A press outside the canvas takes the shortcuts away from it: copy, paste and delete do
    // nothing there.
    select_nodes({e1});
    scene.click_at(4, 4);
    kui_selection::select(&state->selection, graph::Entity_Ptr(e1));
    for (const char *c : {"copy", "paste", "delete", "duplicate"}) {
        kui::perform_shortcut(scene.t.ctx, c);
        frames(1);
    }
    EXPECT_EQ(ctx->nodes.size(), 2u);
    EXPECT_TRUE(clipboard.empty());
}

TEST_F(Menu_Test, RenamingEditsTheLabelInPlaceUntilTheBoxLosesTheKeyboard) {
    graph::Node *a = relay({0, 0}), *b = relay({300, 0});
    frames(3);
    // A double click on the label starts it.
    const kui::Rect r = rect(a);
    const int lx = r.x + r.w / 3, ly = r.y + 6;
    scene.click_at(lx, ly);
    scene.click_at(lx, ly);
    frames(2);
    ASSERT_EQ(state->rename_node, a);
    type("Plume");
    const kui::Rect c = state->canvas_rect;
    scene.click_at(c.x + c.w - 10, c.y + c.h - 10);
    frames(1);
    EXPECT_EQ(a->label, "Plume");
    EXPECT_EQ(state->rename_node, nullptr);
    // The command renames the active node; with two selected it does nothing.
    select_nodes({b});
    kui::perform_shortcut(scene.t.ctx, "rename");
    frames(2);
    EXPECT_EQ(state->rename_node, b);
    key(kui::Key::Escape);
    select_nodes({a, b});
    kui::perform_shortcut(scene.t.ctx, "rename");
    frames(2);
    EXPECT_EQ(state->rename_node, nullptr);
}

TEST_F(Menu_Test, EditParametersNamesTheWindowAfterTheActiveNode) {
    graph::Node *cam = add<Node_Camera>({0, 0});
    cam->label = "Main camera";
    graph::Node *other = relay({300, 0});
    frames(3);
    kui::perform_shortcut(scene.t.ctx, "edit-parameters");
    frames(1);
    EXPECT_EQ(parameters_window, "");  // no active node
    select_nodes({other});
    kui::perform_shortcut(scene.t.ctx, "edit-parameters");
    frames(1);
    EXPECT_EQ(parameters_window, core::format("Relay###parameters:%v", other->id));
    select_nodes({cam});
    kui::perform_shortcut(scene.t.ctx, "edit-parameters");
    frames(1);
    EXPECT_EQ(parameters_window, core::format("Main camera###parameters:%v", cam->id));
}

TEST_F(Menu_Test, StatusHintsFollowThePlacementMode) {
    ASSERT_TRUE(kui::add_shortcut(scene.t.ctx, "c", "create-comment"));
    relay({0, 0});
    frames(3);
    const kui::Rect c = state->canvas_rect;
    scene.click_at(c.x + 10, c.y + c.h - 10);
    frames(1);
    auto texts = [&] {
        std::vector<std::string> out;
        for (const kui_status_bar::Item &i : status) out.push_back(i.label + " " + i.description);
        return out;
    };
    const std::string stroke = kui::key_stroke_to_string(scene.t.ctx->io.shortcuts.registered.back().key_stroke);
    EXPECT_EQ(texts(), (std::vector<std::string>{"Ctrl+Click Select Multiple", "MouseWheel Zoom In/Out",
                                                 "MiddleClick Pan", "RightClick Add Node", stroke + " Create Comment"}));
    kui::perform_shortcut(scene.t.ctx, "create-note");
    frames(2);
    EXPECT_EQ(texts(), (std::vector<std::string>{"MouseWheel Zoom In/Out", "MiddleClick Pan",
                                                 "LeftClick(+Drag) Create Note"}));
    // Outside the canvas: none.
    key(kui::Key::Escape);
    scene.t.move(c.x + c.w + 10, c.y + c.h + 10);
    frames(2);
    EXPECT_TRUE(status.empty());
}

TEST_F(Menu_Test, ReturnToParentRequestsTheEnclosingContext) {
    graph::Node *outer = relay({0, 0}), *inner = relay({300, 0});
    struct Case {
        std::vector<graph::Node *> stack;
        std::vector<graph::Node *> requested;
    };
    const Case cases[] = {{{outer}, {}}, {{outer, inner}, {outer}}};
    frames(3);
    EXPECT_FALSE(text_shown("Return to parent"));
    for (const Case &k : cases) {
        context_stack = k.stack;
        last_action = gg::Editor_Action::None;
        frames(2);
        ASSERT_TRUE(text_shown("Return to parent"));
        click_text("Return to parent");
        EXPECT_EQ(last_action, gg::Editor_Action::Change_Context);
        EXPECT_EQ(last_action_nodes, k.requested);
    }
}

}  // namespace
}  // namespace graph_editor_test
