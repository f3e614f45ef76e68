// Every widget of the toolkit in a few states, drawn in a real window through the platform
// layer, for the gallery script to drive and capture. Prints "ready" once the first frame is up.
//
// Usage: kui_widget_gallery ICON_DIR   (ICON_DIR holds NAME.png files registered at scale 1)
#include "kui/sdl/kui_sdl.h"

#include "kam/kam.h"
#include "kio/kio.h"
#include "kts/kts.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace F = kui::Widget_Flags;
namespace I = kui::Interaction;
namespace ksc = kui_string_conversion;
using kui::Unit;

// The values behind the widgets. Widgets are handed pointers into this object and change it in
// place, so one instance has to stay at the same address for the whole run; main holds it and
// passes it on as user_data.
struct Gallery {
    bool toggle_on = true, toggle_off = false, check_on = true, check_off = false, disabled_on = true;
    bool tint_on = true;
    double tint[3] = {0.9, 0.5, 0.2};
    double smoke[3] = {0.3, 0.35, 0.4}, fire[4] = {1.0, 0.45, 0.1, 0.5}, hdr[3] = {2.0, 1.0, 0.5};
    kui::Color_Presets presets{{{0.9, 0.2, 0.2, 1}, {0.2, 0.7, 0.3, 1}, {0.2, 0.4, 0.9, 0.5}}, {}, 0};
    // These are positions in the name lists given to the dropdowns: kind 1 is "Smooth" and aa 1 is
    // "FXAA". The -1 in preset lies outside its list, so no preset is chosen at the start.
    kui::i64 kind = 1, preset = -1, mode = 0, aa = 1;
    double density = 40, offset = -0.25, gamma = 2.2, zoom = 100, count = 12, drag = 3.5;
    // Times are kept in seconds whatever unit a field shows. At 24 frames a second, 2.5 is frame
    // 60 and 1.25 is frame 30.
    double play_time = 2.5, key_time = 1.25, now = 2.5;
    bool frames_shown = true, seconds_shown = false;
    kui::Header_States headers;
    std::string search;
    bool list_open = false;
    kui::List_Item chosen{};
    // The masked text has a character outside ASCII on purpose to the test: as UTF-8 it is six
    // characters in seven bytes, so masking by bytes and by characters would differ in length.
    std::string name = "Plume", empty, secret = "s\u00e9same", pattern = "render_####", path = "/tmp/plume.vdb";
    double range[2] = {2, 7};
    std::vector<kui::Selector_Item> layers{{"Smoke", true}, {"Fire", false}, {"Temperature", true}};
    int frames = 0;
};

double to_seconds(double f, void *) { return f / 24; }
double to_frames(double s, void *) { return s * 24; }

// Starts a new row with the given cell widths and the default height. The buffer holds 16 widths,
// which is the most a caller may pass; the longest row in the gallery has five.
void row(kui::Context *ctx, std::initializer_list<int> widths) {
    Unit w[16];
    int n = 0;
    for (int x : widths) w[n++] = Unit(x);
    kui::layout_set_row(ctx, std::span<const Unit>(w, n), {}, true);
}

// Like the other window functions, it returns at once when begin_window says the window is not to
// be drawn, so end_window runs only after a begin that returned true.
void buttons_window(kui::Context *ctx, Gallery &g) {
    if (!kui::begin_window(ctx, "Buttons and rows", {10, 10, 420, 560}, 0)) return;
    row(ctx, {120, 120, 120});
    (void)kui::button(ctx, "Button");
    (void)kui::button(ctx, "Centred", "star", F::Align_Center);
    (void)kui::button(ctx, "Disabled", {}, F::Disabled);
    row(ctx, {22, 22, 80, 80, 0});
    (void)kui::toggle_icon_button(ctx, "##t1", &g.toggle_on, "unlocked", "locked");
    (void)kui::toggle_icon_button(ctx, "##t2", &g.toggle_off, "unlocked", "locked");
    // The two buttons act as one choice through g.mode. Each is told whether it is selected before
    // its own click is known, so a newly clicked button shows as selected from the next frame.
    if (kui::selectable_button(ctx, "RGB", g.mode == 0) & I::Clicked) g.mode = 0;
    if (kui::selectable_button(ctx, "HSV", g.mode == 1) & I::Clicked) g.mode = 1;
    row(ctx, {0});
    kui::link_button(ctx, "Documentation", "https://example.org/docs");
    row(ctx, {0});
    kui::attention_button(ctx, "Render", "(camera)", "star", "No camera is linked to the render node.");
    row(ctx, {0});
    (void)kui::checkbox(ctx, "Loop playback", &g.check_on);
    (void)kui::checkbox(ctx, "Show grid", &g.check_off, "star");
    (void)kui::checkbox(ctx, "Locked setting", &g.disabled_on, {}, {}, F::Disabled);
    kui::checkbox_color_row(ctx, "Tint", &g.tint_on, g.tint);
    row(ctx, {0});
    kui::label(ctx, "A label with an icon", "star");
    kui::label_with_leader(ctx, "Opacity");
    kui::label_wrapped(ctx, "A wrapped label breaks its text into lines that fit the cell and makes the cell as high "
                            "as its lines.", kui::Font_Id::Font);
    row(ctx, {0});
    const std::string_view kinds[] = {"Linear", "Smooth", "Constant", "Step"};
    (void)kui::dropdown(ctx, "kind", &g.kind, kinds);
    const std::string_view presets[] = {"Candle", "Campfire", "Explosion"};
    (void)kui::preset_dropdown(ctx, "preset", &g.preset, presets);
    const std::string_view modes[] = {"None", "FXAA"};
    kui::dropdown_row(ctx, "Anti-aliasing", modes, &g.aa);
    row(ctx, {0});
    // The button and the popup meet through the name "add node". The search text and the chosen
    // item live in Gallery, because the popup is rebuilt each frame and would otherwise forget
    // them.
    if (kui::button(ctx, "Add node...", {}, F::Align_Center) & I::Clicked) kui::open_popup(ctx, "add node");
    if (kui::begin_popup(ctx, "add node", Unit(260))) {
        static const kui::List_Item nodes[] = {
            {"Sphere", "", 1}, {"Box", "", 2}, {"Smoke Emitter", "Shift+S", 3}, {"Fire Emitter", "", 4},
        };
        // Gives the list a row 140 high; with the default height there would be no room for its
        // entries.
        const Unit h[] = {Unit(140)};
        kui::layout_set_row(ctx, {}, h, true);
        (void)kui::searchable_list_window_body(ctx, "nodes", nodes, true, &g.search, &g.chosen);
        kui::end_popup(ctx);
    }
    kui::end_window(ctx);
}

// Shows the number widgets with different converters, then the time fields and the splitter. The
// converter decides how a value is written, while the number itself stays a double in Gallery.
void values_window(kui::Context *ctx, Gallery &g) {
    if (!kui::begin_window(ctx, "Values", {440, 10, 400, 420}, 0)) return;
    row(ctx, {0});
    (void)kui::number_slider(ctx, "density", &g.density, 0, 100, 1, ksc::runtime_format_converter("%.1f", "%"));
    (void)kui::number_slider(ctx, "offset", &g.offset, -1, 1, 1, ksc::runtime_format_converter("%.2f", "m"));
    (void)kui::number_slider(ctx, "gamma", &g.gamma, 0.1, 10, 2, ksc::float_converter, F::Square);
    (void)kui::number_field(ctx, "count", &g.count, 0, 100, ksc::whole_number_converter);
    kui::number_drag_field(ctx, "drag", &g.drag, 0, 10, 0.01, ksc::runtime_format_converter("%.2f", "px"));
    row(ctx, {200});
    (void)kui::number_stepper(ctx, "zoom", &g.zoom, 1, 1000);
    // Both units share g.now and the conversions and differ only in the flag they point to, so the
    // window shows one field in frames and one in seconds. The play time of 2.5 appears as frame
    // 60, the key time stays in seconds.
    kui::Time_Units frames{.time = &g.now, .use_frame_units = &g.frames_shown, .frame_to_seconds = to_seconds, .seconds_to_frame = to_frames};
    kui::Time_Units seconds{.time = &g.now, .use_frame_units = &g.seconds_shown, .frame_to_seconds = to_seconds, .seconds_to_frame = to_frames};
    kui::labelled_time_field(ctx, frames, "Time", &g.play_time);
    kui::labelled_time_field(ctx, seconds, "Key", &g.key_time);
    row(ctx, {0});
    kui::busy_indicator(ctx, "Baking the simulation");
    kui::separator(ctx);
    kui::label(ctx, "After the separator");
    row(ctx, {0});
    const Unit h[] = {Unit(110)};
    kui::layout_set_row(ctx, {}, h, true);
    kui::splitter(ctx, "split", 0.4, false, nullptr, false);
    // Takes the two panes of the split. Variables in one declaration are set from left to right,
    // so a is the first pane and b the second, and the two background colours show where the split
    // lies.
    kui::Rect a = kui::layout_take_rect(ctx), b = kui::layout_take_rect(ctx);
    kui::draw_rect(ctx, a, ctx->style.color(kui::Color_Id::Background3));
    kui::draw_rect(ctx, b, ctx->style.color(kui::Color_Id::Background4));
    kui::end_window(ctx);
}

// The tab strips here store no choice in Gallery: r is a local that starts at 0 in each frame and
// is handed to the three tab calls in turn.
void tabs_window(kui::Context *ctx, Gallery &g) {
    if (!kui::begin_window(ctx, "Tabs and sections", {440, 440, 400, 440}, 0)) return;
    row(ctx, {0});
    const std::string_view pages[] = {"Scene", "Simulation", "Shading", "Render", "Export", "Camera", "Lights"};
    // Only two entries for seven pages, so the strip shows tabs with extra information next to
    // tabs without it.
    const kui::Tab_Info infos[] = {{"star", 0, "The scene"}, {{}, 3, {}}};
    kui::u32 r = 0;
    (void)kui::tab_bar(ctx, "pages", pages, infos, -1, &r);
    row(ctx, {0});
    const std::string_view editors[] = {"Curves", "Keys", "Markers"};
    (void)kui::section_tab_group(ctx, "editors", editors, -1, &r);
    row(ctx, {140, 0});
    const kui::Tab_List_Item general[] = {{"General", "star"}, {"Render", "Render"}};
    // tab_list takes a list of groups even when there is just one. groups refers to the array
    // above rather than copying it, so general has to live until the call is over.
    const std::span<const kui::Tab_List_Item> groups[] = {general};
    (void)kui::tab_list(ctx, "prefs", groups, &r);
    const Unit full[] = {Unit(0)};
    const Unit height[] = {Unit(kui::Size_Id::Height)};
    kui::layout_set_row(ctx, full, height, true);
    // An open section leaves an id and a layout pushed, and the body has to take both off again.
    // Without the two pops, whatever follows would still be laid out inside "Emitters".
    if (kui::begin_collapsing_section(ctx, "Emitters", "star", true)) {
        kui::label(ctx, "Smoke Emitter");
        kui::pop_id(ctx);
        kui::pop_layout(ctx);
    }
    (void)kui::begin_collapsing_section(ctx, "Colliders (closed)", {}, false);
    (void)kui::begin_collapsing_section(ctx, "Ground (leaf)", {}, false, {}, {}, {}, F::Leaf_Section);
    // Header states are handed out in the order of the calls, counted by next. Starting from 0 in
    // each frame gives the header the same state again, so it stays open or closed.
    g.headers.next = 0;
    if (kui::collapsible_header(ctx, &g.headers, "Debug: solver")) kui::label(ctx, "iterations 12");
    kui::end_window(ctx);
}

// The three swatches share one set of presets. They differ in their values: fire has a fourth
// number for alpha, and the bright colour has a red of 2.0, above the usual top of 1.
void colors_window(kui::Context *ctx, Gallery &g) {
    if (!kui::begin_window(ctx, "Colours", {850, 10, 300, 140}, 0)) return;
    row(ctx, {60, 60, 60});
    (void)kui::color_swatch(ctx, "smoke", g.smoke, &g.presets);
    (void)kui::color_swatch_alpha(ctx, "fire", g.fire, &g.presets);
    (void)kui::color_swatch(ctx, "bright", g.hdr, &g.presets);
    kui::end_window(ctx);
}

void text_window(kui::Context *ctx, Gallery &g) {
    if (!kui::begin_window(ctx, "Text and previews", {850, 160, 300, 630}, 0)) return;
    row(ctx, {0});
    (void)kui::textbox(ctx, &g.name, "Name");
    (void)kui::textbox(ctx, &g.empty, "A placeholder");
    (void)kui::textbox(ctx, &g.secret, {}, F::Masked);
    // The first template's text is also part of the starting pattern, "render_####", so the box
    // shows a template in use as well as one that is not.
    static const kui::Text_Template templates[] = {{"Frame", "####", "the frame number"}, {"Node", "$node", {}}};
    kui::textbox_with_templates(ctx, &g.pattern, "Output name", templates);
    (void)kui::path_textbox(ctx, &g.path, "Open Volume", {}, "/tmp");
    (void)kui::range_slider(ctx, "range", g.range, 0, 10, 1, ksc::runtime_format_converter("%.1f", "s"));
    row(ctx, {0});
    (void)kui::channel_preview(ctx, 0, "Smoke");
    (void)kui::channel_preview(ctx, 2, "Temperature", true);
    // The graph and the histogram need more height than a line of text, so the rows are made 70
    // high until the next call of row.
    const Unit h[] = {Unit(70)};
    kui::layout_set_row(ctx, {}, h, true);
    static const std::array<double, 2> curve[] = {{-1, -0.8}, {-0.5, -0.2}, {0, 0.1}, {0.5, 0.6}, {1, 0.9}};
    const double marked[2] = {0.25, 0.35};
    kui::line_graph_2d(ctx, curve, marked);
    static const kui::u32 counts[] = {1, 4, 16, 64, 256, 1024, 300, 40, 6, 1};
    // The histogram draws into a rectangle it is given, so the cell is taken by hand here, unlike
    // the graph above. The 1024 equals the largest of the ten counts.
    kui::plot_histogram(ctx, kui::layout_take_rect(ctx), counts, 1024, true);
    row(ctx, {0});
    kui::formatted_text(ctx, "$h3{Formatted} text with $b{bold}, $dim{dim}, $color=#FF8040{coloured} and $code{code} runs "
                             "wrapped to the cell.");
    (void)kui::rich_text_view(ctx, "## Rich text\n- a bullet\n    - a deeper one\n---\nhttps://example.org/docs##Docs");
    row(ctx, {0});
    kui::selector(ctx, g.layers);
    kui::end_window(ctx);
}

// Runs once for each frame the platform layer builds; user is the Gallery that main put into
// user_data. The windows are independent of one another, apart from sharing that object.
void frame_update(kui_sdl::Context *platform, void *user) {
    Gallery &g = *static_cast<Gallery *>(user);
    kui::Context *ctx = platform->ui;
    buttons_window(ctx, g);
    values_window(ctx, g);
    tabs_window(ctx, g);
    colors_window(ctx, g);
    text_window(ctx, g);
    // Closing the window (or SIGTERM, which SDL turns into a quit) ends the loop.
    if (kui::take_command(ctx, "quit")) platform->quit = true;
    // By the third call two earlier updates have been completed. The test for equality makes the
    // line appear once only, and the flush sends it out at once, as stdout into a pipe is
    // otherwise held back in a buffer and the script would go on waiting.
    if (++g.frames == 3) {
        std::printf("ready\n");
        std::fflush(stdout);
    }
}

// Never asks the loop to stop; the gallery ends through platform->quit, which frame_update sets.
bool keep_running(kui_sdl::Context *, void *) { return true; }

}  // namespace

// Brings the parts up in the order they depend on each other: the task pool, the in-memory file
// system, the assets, then the window. Exit code 2 means the icon directory was not given, 1 that
// a start-up step failed.
int main(int argc, char **argv) {
    if (argc < 2) return 2;
    if (!kts::init(2)) return 1;
    kio::Context kio_ctx;
    kam::Context kam_ctx;
    if (!kio::init(&kio_ctx, kts::context(), "fumoraxy", kio::Init_Flag::MEM)) return 1;
    if (!kam::init(&kam_ctx, kts::context(), &kio_ctx)) return 1;
    kui::Context *ui = kui::create_context();
    // The icons go into the toolkit context before kui_sdl::init receives it, each under its file
    // name without the extension: locked.png is found as "locked".
    for (const auto &entry : std::filesystem::directory_iterator(argv[1])) {
        if (entry.path().extension() != ".png") continue;
        std::ifstream in(entry.path(), std::ios::binary);
        ui->icons.png_data[0][entry.path().stem().string()] =
            std::vector<kui::u8>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Declared here so that it outlives run, which hands its address to frame_update in every
    // frame.
    Gallery g;
    kui_sdl::Init_Options options;
    options.task_pool = kts::context();
    options.file_system = &kio_ctx;
    options.assets = &kam_ctx;
    options.ui = ui;
    options.title = "kui widget gallery";
    // The rightmost windows begin at 850 and are 300 wide, so they end at 1150 and leave the same
    // margin of 10 as on the left.
    options.width = 1160;
    options.height = 800;
    options.frame_update = frame_update;
    options.keep_running = keep_running;
    options.user_data = &g;
    kui_sdl::Context *platform = kui_sdl::init(options);
    if (!platform) return 1;
    // Returns only when the loop has ended. The parts are then shut down in the reverse order of
    // their start, since the platform still holds pointers to the assets, the files and the task
    // pool.
    kui_sdl::run(platform);
    kui_sdl::fini(platform);
    kam::fini(&kam_ctx);
    kio::fini(&kio_ctx);
    kts::fini();
    return 0;
}
