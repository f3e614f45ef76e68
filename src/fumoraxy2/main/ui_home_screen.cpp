// The home screen in the main window: its context for the whole run, the refill of its items
// and what its actions ask of the shell.
#include "fumoraxy2/main/main_internal.h"
#include "fumoraxy2/main/shell_windows.h"

#include "fumoraxy2/main_window/main_window.h"
#include "fumoraxy2/project_commands/project_commands.h"
#include "fumoraxy2/serialize/serialize.h"
#include "kui/home_screen/kui_home_screen.h"
#include "kui/kui.h"
#include "kui/thumbnail/kui_thumbnail.h"

namespace main {

namespace {

namespace hs = kui_home_screen;

// The toolkit keeps zeroed state objects; the context itself lives on the heap behind it.
struct Home_Screen_State {
    hs::Context *ctx;
};

void finalize_home_screen(kui::Context *, void *udata) {
    auto *state = static_cast<Home_Screen_State *>(udata);
    if (!state->ctx) return;
    hs::deinit_context(state->ctx);
    delete state->ctx;
    state->ctx = nullptr;
}

std::vector<std::string> split_hosts(std::string_view text) {
    std::vector<std::string> hosts;
    usize i = 0;
    while (i < text.size()) {
        const usize end = std::min(text.find(' ', i), text.size());
        if (end > i) hosts.emplace_back(text.substr(i, end - i));
        i = end + 1;
    }
    return hosts;
}

void open_item(const hs::Item &item) {
    if (item.kind == hs::Item_Kind::Youtube_Video) return;  // the card opened its address itself
    // A project made from a template has no file yet: saving it asks for a name.
    if (item.kind == hs::Item_Kind::Template)
        (void)open_project_untitled(project_commands_runtime, item.path);
    else
        (void)open_project(project_commands_runtime, item.path);
}

void ui_home_screen_contents(kui::Context *ui, kui::Rect area) {
    hs::Context *ctx = ui_home_screen_get_context(ui);
    ctx->recent_projects = app.recent_projects;
    const i32 zero[2] = {0, 0};
    kui::push_layout(ui, area, zero);
    const hs::Action action = hs::main_panel(ui, ctx);
    kui::pop_layout(ui);
    switch (action.kind) {
    case hs::Action_Kind::Refresh_Items: hs::populate_items(ctx); break;
    case hs::Action_Kind::New_Project: kui::perform_shortcut(ui, "project-new"); break;
    case hs::Action_Kind::Open_Project: kui::perform_shortcut(ui, "project-open"); break;
    case hs::Action_Kind::Open_Item: open_item(action.item); break;
    case hs::Action_Kind::None: break;
    }
    home_screen_working = hs::background_work_pending(ctx);
}

void ui_home_screen_hidden(kui::Context *ui) {
    hs::Context *ctx = ui_home_screen_get_context(ui);
    if (ctx->thumbnails) kui_thumbnail::clear(ctx->thumbnails);
    kui_home_screen_meta_cache::clear_cache(&ctx->meta_cache);
    home_screen_working = false;
}

}  // namespace

bool home_screen_working = false;

kui_home_screen::Context *ui_home_screen_get_context(kui::Context *ui) {
    auto *state = kui::get_state_object<Home_Screen_State>(ui, kui::get_id(ui, "#home_screen_context"), finalize_home_screen);
    if (!state->ctx) {
        state->ctx = new hs::Context();
        hs::init_context(state->ctx, &services.kio, services.http_running ? &services.http : nullptr,
                         &kui_thumbnail::context, 1, 2, 3);
        state->ctx->meta_cache.read_tags = serialize::read_tags_from_file;
        state->ctx->network.feed_host = app.home_feed_host;
        state->ctx->network.still_host = app.home_still_host;
        state->ctx->network.video_hosts = split_hosts(app.home_video_hosts);
    }
    return state->ctx;
}

void init_home_screen() {
    home_screen_contents = ui_home_screen_contents;
    home_screen_hidden = ui_home_screen_hidden;
}

}  // namespace main
