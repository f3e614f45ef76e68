// The template box, the path box with the file dialog, and the selector.
#include "toolkit_harness.h"

#include "kio/kio.h"
#include "kts/kts.h"

#include <string>

namespace {

namespace F = kui::Widget_Flags;
using kui_test::Toolkit;

void in_window(Toolkit &t, const std::function<void()> &body) {
    if (!kui::begin_window(t.ctx, "Main", {0, 0, 800, 600}, F::No_Title)) return;
    const kui::Unit widths[] = {kui::Unit(-400)};
    const kui::Unit heights[] = {kui::Unit(kui::Size_Id::Height)};
    kui::layout_set_row(t.ctx, widths, heights, true);
    body();
    kui::end_window(t.ctx);
}

kui::Rect find_text(Toolkit &t, std::string_view text) {
    for (const auto &item : t.ctx->lookup.items)
        if (item.type == kui::Lookup_Item_Type::Text && item.str == text) return item.rect;
    return {};
}

TEST(TemplateTextbox, RowsInsertAtTheCaretAndEditingGoesOn) {
    Toolkit t;
    std::string text = "Dear ";
    const kui::Text_Template templates[] = {{"Name", "Ada", "the user's name"}, {"Sign-off", "", ""}};
    kui::Rect box{};
    auto ui = [&] { in_window(t, [&] { kui::textbox_with_templates(t.ctx, &text, "Message", templates); box = t.ctx->last_rect; }); };
    t.frame(ui);
    t.click_at(box.x + box.w / 2, box.y + box.h / 2, ui);
    kui::Text_Edit_State &s = kui::get_text_edit_state(t.ctx);
    t.key(kui::Key::End);
    t.frame(ui);
    t.release_keys();
    t.ctx->lookup.active = true;
    t.frame(ui);
    kui::Rect row = find_text(t, "Name");
    ASSERT_GT(row.w, 0) << "the template popup is open";
    t.click_at(row.x + 2, row.y + row.h / 2, ui);
    EXPECT_EQ(text, "Dear Ada");
    EXPECT_EQ(s.id, kui::get_text_edit_state(t.ctx).id);
    EXPECT_NE(s.id, 0u);  // still editing
    EXPECT_EQ(s.selection[0], 8);
    EXPECT_EQ(s.selection[1], 8);
    // A template without a text inserts its label, over the selection.
    s.selection[0] = 8, s.selection[1] = 5;
    t.frame(ui);
    t.frame(ui);
    row = find_text(t, "Sign-off");
    ASSERT_GT(row.w, 0);
    t.click_at(row.x + 2, row.y + row.h / 2, ui);
    EXPECT_EQ(text, "Dear Sign-off");
}

TEST(PathTextbox, DialogStart) {
    struct Case { const char *path, *dir, *name; } cases[] = {
        {"", "/home/user/", ""},
        {"C:/a/b.txt", "C:/a/", "b.txt"},
        {"b.txt", "", "b.txt"},
        {"/shots/", "/shots/", ""},
    };
    for (const Case &c : cases) {
        kui::Path_Dialog_Start s = kui::path_dialog_start(c.path, "/home/user/");
        EXPECT_EQ(s.directory, c.dir) << c.path;
        EXPECT_EQ(s.name, c.name) << c.path;
    }
}

struct Fake_Dialog {
    std::string folder, name, answer;
    int calls = 0;
};
Fake_Dialog *fake_dialog = nullptr;

bool fake_init(kio::Context *, void **data) {
    *data = fake_dialog;
    return true;
}
bool fake_open_file(void *data, std::string_view, std::string_view folder, std::string_view name,
                    std::span<const kio::File_Filter>, std::string *path) {
    auto *f = static_cast<Fake_Dialog *>(data);
    f->calls += 1;
    f->folder = folder, f->name = name;
    *path = f->answer;
    return !f->answer.empty();
}

TEST(PathTextbox, ChosenPathReplacesTheTextCancelKeepsIt) {
    kio::Context fs;
    ASSERT_TRUE(kio::init(&fs, kts::context(), "fumoraxy", kio::Init_Flag::MEM));
    Fake_Dialog dialog;
    fake_dialog = &dialog;
    kio::Dialog_Provider provider{.name = "fake", .init = fake_init, .open_file = fake_open_file};
    {
        kts::lock(&fs.mount_mutex);
        void *data = nullptr;
        ASSERT_TRUE(provider.init(&fs, &data));
        ASSERT_TRUE(kio::register_dialog_unlocked(&fs, provider, data));
        kts::unlock(&fs.mount_mutex);
    }
    ASSERT_TRUE(kio::select_dialog_provider(&fs, "fake"));
    {
        Toolkit t;
        t.ctx->renderer.kio_ctx = &fs;
        std::string path = "/tmp/shots/a.png";
        kui::u32 result = 0;
        kui::Rect button{};
        const kio::File_Filter filters[] = {{"Images", {"png"}}};
        auto ui = [&] {
            in_window(t, [&] {
                result |= kui::path_textbox(t.ctx, &path, "Choose", filters, "/tmp/");
                button = t.ctx->last_rect;
            });
        };
        t.frame(ui);
        dialog.answer = "/tmp/other/b.png";
        t.click_at(button.x + button.w / 2, button.y + button.h / 2, ui);
        EXPECT_EQ(dialog.calls, 1);
        EXPECT_EQ(dialog.name, "a.png");
        EXPECT_EQ(path, "/tmp/other/b.png");
        EXPECT_TRUE(result & kui::Interaction::Clicked);
        // Cancelled: nothing changes.
        dialog.answer.clear();
        result = 0;
        t.time += 1;
        t.click_at(button.x + button.w / 2, button.y + button.h / 2, ui);
        EXPECT_EQ(dialog.calls, 2);
        EXPECT_EQ(path, "/tmp/other/b.png");
        EXPECT_FALSE(result & kui::Interaction::Clicked);
        t.ctx->renderer.kio_ctx = nullptr;
    }
    kio::fini(&fs);
}

// A path typed into the box is the caller's only once the box commits it, and is reported then,
// in one call: keystrokes report nothing (a caller that loaded the file on every one read the
// old path each time, and the committed one never). Every way an edit ends commits it; a click
// on a box drawn before it ends it in that box's call, before the path box's own.
TEST(PathTextbox, ATypedPathIsReportedOnceWhenTheBoxCommitsIt) {
    namespace I = kui::Interaction;
    using kui::Key;
    enum class End { Return, Tab, Escape, Click_Elsewhere, Click_Box_Before };
    const struct Case {
        const char *what;
        End end;
        bool same;     // the text typed is the one it had
        int reported;  // the calls that report Changed once the edit ends
    } cases[] = {
        {"Return", End::Return, false, 1},
        {"Tab to the next box", End::Tab, false, 1},
        {"Escape", End::Escape, false, 1},
        {"a click on empty space", End::Click_Elsewhere, false, 1},
        {"a click on a box drawn before it", End::Click_Box_Before, false, 1},
        // Return asks for the file again (one that failed to load can be retried); leaving
        // the box with its text unchanged asks for nothing.
        {"Return on the text it had", End::Return, true, 1},
        {"a click on empty space, the text as it was", End::Click_Elsewhere, true, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Toolkit t;
        std::string before = "name", after = "notes", path = "/old/a.obj";
        int reported = 0;
        kui::Rect above{}, button{};
        const kio::File_Filter filters[] = {{"Meshes", {"obj"}}};
        auto ui = [&] {
            in_window(t, [&] {
                (void)kui::textbox(t.ctx, &before, {});
                above = t.ctx->last_rect;
                if (kui::path_textbox(t.ctx, &path, "Choose", filters, "/tmp/") & I::Changed) reported += 1;
                button = t.ctx->last_rect;
                (void)kui::textbox(t.ctx, &after, {});
            });
        };
        t.frame(ui);
        t.click_at(above.x + 10, button.y + button.h / 2, ui);
        ASSERT_NE(t.ctx->active_id, 0u) << "the path box took the keyboard";
        const std::string typed = c.same ? "/old/a.obj" : "/new/b.obj";
        for (char ch : typed) {
            kui::input_text(t.ctx->io, std::string(1, ch));
            t.frame(ui);
        }
        EXPECT_EQ(reported, 0) << "a keystroke was reported";
        EXPECT_EQ(path, "/old/a.obj");
        auto press = [&](Key k) {
            t.key(k);
            t.frame(ui);
            t.release_keys();
            t.frame(ui);
        };
        switch (c.end) {
        case End::Return: press(Key::Return); break;
        case End::Tab: press(Key::Tab); break;
        case End::Escape: press(Key::Escape); break;
        case End::Click_Elsewhere: t.click_at(700, 500, ui); break;
        case End::Click_Box_Before: t.click_at(above.x + above.w / 2, above.y + above.h / 2, ui); break;
        }
        t.frame(ui);
        t.frame(ui);
        EXPECT_EQ(path, typed);
        EXPECT_EQ(reported, c.reported);
    }
}

TEST(Selector, SearchSelectAllAndNone) {
    Toolkit t;
    kui::Selector_Item items[] = {{"Smoke"}, {"Fire"}, {"Smoke Color"}};
    kui::Rect list{};
    auto ui = [&] { in_window(t, [&] { kui::selector(t.ctx, items); list = t.ctx->last_rect; }); };
    t.ctx->lookup.active = true;
    t.frame(ui);
    kui::Rect all = find_text(t, "Select All"), none = find_text(t, "Select None");
    ASSERT_GT(all.w, 0);
    t.click_at(all.x + 2, all.y + all.h / 2, ui);
    EXPECT_TRUE(items[0].selected && items[1].selected && items[2].selected);  // an empty search lists all
    // Search "smo": "Select None" clears only what matches.
    kui::Rect search = find_text(t, "Search");
    t.click_at(search.x + 2, search.y + search.h / 2, ui);
    kui::input_text(t.ctx->io, "smo");
    t.frame(ui);
    t.time += 1;
    t.click_at(none.x + 2, none.y + none.h / 2, ui);
    EXPECT_FALSE(items[0].selected);
    EXPECT_TRUE(items[1].selected);
    EXPECT_FALSE(items[2].selected);
    // A search that matches nothing says so, and "Select All" changes nothing.
    t.click_at(search.x + 2, search.y + search.h / 2, ui);
    kui::input_text(t.ctx->io, "zzz");
    t.frame(ui);
    t.frame(ui);
    EXPECT_GT(find_text(t, "No items matched the search text").w, 0);
    t.time += 1;
    t.click_at(all.x + 2, all.y + all.h / 2, ui);
    EXPECT_FALSE(items[0].selected);
    EXPECT_FALSE(items[2].selected);
}

}  // namespace
