// Text boxes in a real window for the desktop test: a single-line box, a masked one and a
// multi-line one, with the system clipboard. Every change and submit is printed on stdout, one
// line each, for the driving script to check.
#include "../desktop_demo.h"

#include <cstdio>
#include <string>

namespace {

namespace F = kui::Widget_Flags;
namespace I = kui::Interaction;
using kui::Unit;
using kui_test::say;

struct Boxes {
    std::string name = "Smoke plume";
    std::string secret = "pässword";
    std::string notes = "Multi-line notes wrap at the edge of the box; a new line starts with Return.";
};

void report(kui::Context *ctx, const char *which, kui::u32 bits, const std::string &bound) {
    kui::Text_Edit_State &s = kui::get_text_edit_state(ctx);
    if (bits & I::Changed) say(std::string(which) + " text " + s.text);
    if (bits & I::Clicked) say(std::string(which) + " submit " + bound);
}

void ui(kui::Context *ctx, Boxes &b) {
    if (!kui::begin_window(ctx, "Text boxes", {40, 40, 520, 400}, 0)) return;
    const Unit one[] = {Unit(0)};
    kui::layout_set_row(ctx, one, {}, true);
    kui::label(ctx, "Name");
    report(ctx, "name", kui::textbox(ctx, &b.name, "Name of the scene"), b.name);
    kui::label(ctx, "Password");
    report(ctx, "secret", kui::textbox(ctx, &b.secret, "Password", F::Masked), b.secret);
    kui::label(ctx, "Notes");
    const Unit tall[] = {Unit(120)};
    kui::layout_set_row(ctx, one, tall, true);
    report(ctx, "notes", kui::textbox(ctx, &b.notes, "Notes", F::Multiline), b.notes);
    kui::end_window(ctx);
    // Formatted and rich text beside the boxes, for the screenshots.
    if (!kui::begin_window(ctx, "Help", {600, 40, 380, 400}, 0)) return;
    kui::layout_set_row(ctx, one, {}, true);
    kui::formatted_text(ctx, "Press $b{Return} to submit, $dim{Escape to leave}. "
                             "$color=#FF8000{Orange $b{bold}} and $code{mono text} stay whole; "
                             "$link=https://example.org{a link}.\nA new line.");
    std::string path = kui::rich_text_view(ctx, "## Release notes\n- Text boxes\n    - masked boxes\n---\n"
                                                "https://example.org/docs##Documentation\nA plain paragraph that wraps "
                                                "at the edge of the window.");
    if (!path.empty()) say("project " + path);
    kui::end_window(ctx);
}

}  // namespace

int main() {
    kui_test::Desktop_Demo demo;
    if (!demo.init("kui text box demo", 1000, 480)) return 1;
    kui::Context *ctx = demo.ctx;
    demo.bake_textures();
    SDL_StartTextInput();
    say("ready");

    Boxes boxes;
    demo.run([&] { ui(ctx, boxes); });
    demo.fini();
    say("bye");
    return 0;
}
