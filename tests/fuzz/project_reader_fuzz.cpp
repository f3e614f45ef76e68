// fuzz-deps: fumoraxy_serialize fumoraxy2_app nodes
// Reads arbitrary bytes as a project image: first as given (the header checks), then with the
// magic, version and hash made acceptable so that the content reader sees every input whose
// header slots fit the image (a seed's do, as long as the header is not what was mutated). A graph
// that comes back must write, read back and write again to the same image. Each image is also
// opened as a whole project with the product's node types (project metadata, variation
// configuration, thumbnail record, migrations); a project that comes back must save, and the
// saved file must open and save again to the same bytes.
//
// A starting corpus of written images: run the harness once with FUMO_PROJECT_FUZZ_SEEDS set
// to a folder; it writes a few images there (the built-in default project among them) and
// exits. Among them, for every product node type, a project whose numeric parameters sit at
// extreme values with bounds overrides on some of them, saved as a current and as an old
// version (whose load migrates values derived from other parameters). The test suite writes
// them and runs the harness over them and a fixed set of their mutations (fuzz_run_main.cpp).
#include "core/log.h"
#include "fuzz_support.h"
#include "fumoraxy2/nodes/nodes.h"
#include "fumoraxy2/project/project.h"
#include "fumoraxy2/serialize/serialize.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

namespace fuzz_project {

using namespace graph;

#define CHECK(cond)                    \
    do {                               \
        if (!(cond)) __builtin_trap(); \
    } while (0)

enum class Mode : u8 { A = 0, B = 1, C = 2 };
GRAPH_ENUMERATOR_NAMES(Mode, "A", "B", "C")

struct Bits {
    u16 bits;
};

struct Node_Fz {
    Node node;
    f64 amount;
    Integer count;
    Min_Max_Float range;
    std::array<f64, 3> position;
    Color_Rgba color;
    Color_Rgb_Gradient gradient;
    bool flag;
    std::array<bool, 2> flags2;
    std::array<bool, 3> flags3;
    std::array<bool, 4> flags4;
    Mode mode;
    std::string text;
    std::array<Integer, 4> quad;
    Bits bits;
    curve::Key_Array own_keys;
};

struct Node_Src {
    Node node;
    f64 level;
};

struct Node_Combine {
    Node node;
    f64 mix;
};

}  // namespace fuzz_project

GRAPH_TYPE_NAME(fuzz_project::Node_Fz)
GRAPH_TYPE_NAME(fuzz_project::Node_Src)
GRAPH_TYPE_NAME(fuzz_project::Node_Combine)

namespace fuzz_project {
namespace {

void fz_init(Node *node) {
    (void)add_curve(node, "c0", "C0", curve::Curve_Preset::Ramp_up);
    (void)add_curve(node, "c1", "C1", curve::Curve_Preset::All_off);
}

void fz_write_metadata(Node *node, Metadata_Handler *handler) {
    add_metadata_entry(handler, "own.keys", handler->vtable->write_keys(handler, node_cast<Node_Fz>(node)->own_keys));
}

void fz_read_metadata(Node *node, Metadata_Handler *handler) {
    if (const Metadata_Entry *e = find_metadata_entry(handler, "own.keys"))
        node_cast<Node_Fz>(node)->own_keys = handler->vtable->read_keys(handler, e->value);
}

Registry *make_registry() {
    static Parameter_Info fz[] = {
        {.field = GRAPH_FIELD(Node_Fz, amount), .bounds = {0, 100}, .exponent = 2, .default_value = 25.0},
        {.field = GRAPH_FIELD(Node_Fz, count), .bounds = {0, 10}, .default_value = Integer{3}},
        {.field = GRAPH_FIELD(Node_Fz, range), .bounds = {-1, 1}, .default_value = Min_Max_Float{0, 1}},
        {.field = GRAPH_FIELD(Node_Fz, position), .bounds = {-5, 5}},
        {.field = GRAPH_FIELD(Node_Fz, color)},
        {.field = GRAPH_FIELD(Node_Fz, gradient)},
        {.field = GRAPH_FIELD(Node_Fz, flag), .default_value = true},
        {.field = GRAPH_FIELD(Node_Fz, flags2)},
        {.field = GRAPH_FIELD(Node_Fz, flags3)},
        {.field = GRAPH_FIELD(Node_Fz, flags4)},
        {.field = GRAPH_FIELD(Node_Fz, mode), .default_value = Mode::B},
        {.field = GRAPH_FIELD(Node_Fz, text), .default_value = "text"},
        {.field = GRAPH_FIELD(Node_Fz, quad)},
        {.field = GRAPH_FIELD(Node_Fz, bits), .default_value = Bits{3}},
    };
    static Pin_Info_Base fz_in[] = {{.label = "Input"}};
    static Pin_Info_Base fz_out[] = {{.label = "Output"}};
    static Node_Info fz_info = {
        .base = {.label = "Fz", .vtable = {.init = fz_init, .read_metadata = fz_read_metadata, .write_metadata = fz_write_metadata}},
        .parameters = fz,
        .input_pins = fz_in,
        .output_pins = fz_out,
    };
    static Parameter_Info src[] = {{.field = GRAPH_FIELD(Node_Src, level), .bounds = {0, 1}}};
    static Pin_Info_Base src_out[] = {{.label = "Out"}, {.label = "One", .singleton = true}};
    static Pin_Info_Base src_in[] = {{.label = "Single", .singleton = true}};
    static Node_Info src_info = {.base = {.label = "Src"}, .parameters = src, .input_pins = src_in, .output_pins = src_out};
    static Parameter_Info combine[] = {{.field = GRAPH_FIELD(Node_Combine, mix)}};
    static Node_Info combine_info = {.base = {.label = "Combine"}, .parameters = combine};

    auto *registry = new Registry();
    registry_init(registry);
    registry->compatible_types_modulator = {type_id<Node_Src>()};
    CHECK(registry_add_node<Node_Fz>(registry, &fz_info) == Error::None);
    CHECK(registry_add_node<Node_Src>(registry, &src_info) == Error::None);
    CHECK(registry_add_node<Node_Combine>(registry, &combine_info) == Error::None);
    return registry;
}

Registry *registry() {
    static Registry *r = make_registry();
    return r;
}

Registry *make_product_registry() {
    auto *r = new Registry();
    registry_init(r);
    CHECK(nodes::register_node_types(r) == nodes::Error::None);
    return r;
}

Registry *product_registry() {
    static Registry *r = make_product_registry();
    return r;
}

void quiet_sink(void *, const core::Log_Message &) {}

// The bytes as a whole project; one that opens saves, reopens and saves to the same bytes.
void check_project(std::span<const u8> bytes) {
    main::Project_Load_Options options;
    options.registry = product_registry();
    options.max_undo_history = 4;
    main::Project *project = nullptr;
    std::string message;
    const serialize::Reader_Error e = main::load_project_from_bytes(bytes, options, &message, &project);
    CHECK((e == serialize::Reader_Error::None) == (project != nullptr));
    if (!project) return;
    if (project->thumbnail) CHECK(project->thumbnail->columns > 0 && project->thumbnail->rows > 0);
    std::vector<u8> first;
    CHECK(main::project_to_bytes(project, "1.2.3", &first));
    main::delete_project(project);
    main::Project *back = nullptr;
    CHECK(main::load_project_from_bytes(first, options, nullptr, &back) == serialize::Reader_Error::None);
    std::vector<u8> second;
    CHECK(main::project_to_bytes(back, "1.2.3", &second));
    CHECK(first == second);
    main::delete_project(back);
}

Context *read_image(std::span<const u8> bytes, serialize::Reader_Error *error) {
    serialize::Reader reader;
    *error = serialize::reader_init_from_bytes(&reader, bytes);
    if (*error != serialize::Reader_Error::None) return nullptr;
    CHECK(reader.data.size() <= bytes.size());
    Context *g = reinterpret_cast<Context *>(1);
    std::string message;
    *error = serialize::reader_to_graph_context(&reader, registry(), {1.5, -2.5}, &message, &g);
    CHECK((*error == serialize::Reader_Error::None) == (g != nullptr));
    return g;
}

// Written, read and written again: the same bytes.
void check_rewrite(Context *g) {
    std::vector<u8> first;
    CHECK(serialize::graph_context_to_bytes(g, false, &first));
    serialize::Reader_Error e;
    serialize::Reader reader;
    CHECK(serialize::reader_init_from_bytes(&reader, first) == serialize::Reader_Error::None);
    Context *back = nullptr;
    CHECK(serialize::reader_to_graph_context(&reader, registry(), {0, 0}, nullptr, &back) == serialize::Reader_Error::None);
    CHECK(back->nodes.size() == g->nodes.size() && back->groups.size() == g->groups.size() &&
          back->notes.size() == g->notes.size());
    std::vector<u8> second;
    CHECK(serialize::graph_context_to_bytes(back, false, &second));
    CHECK(first == second);
    std::vector<u8> uncached;
    CHECK(serialize::graph_context_to_bytes(back, true, &uncached));
    CHECK(uncached.size() >= second.size());
    (void)e;
    delete_context(back, true);
}

Node *find_node_of_type(Context *ctx, Type_Id type) {
    for (Node *n : ctx->nodes)
        if (n->info && n->info->type == type) return n;
    return nullptr;
}

// Each numeric parameter of the node's own moved to an extreme value or just past one end of
// its bounds, and given one of three kinds of bounds: its own, an override that holds the new
// value, an override that does not.
void push_to_extremes(Node *node, fuzz_support::Sequence *sequence) {
    constexpr f64 extremes[] = {-1e9, -0.140625, 1e6, 1e12, 3.4e38, 1e-30, 2147483648.0, -0.0,
                                std::numeric_limits<f64>::quiet_NaN(), std::numeric_limits<f64>::infinity()};
    constexpr u64 count = sizeof extremes / sizeof extremes[0];
    for (i64 i = 0; i < node->info->parameter_count; i++) {
        if (!is_parameter_numeric(node, i)) continue;
        Parameter_Value value;
        Bounds bounds{};
        if (get_parameter_value(node, i, &value) != Error::None) continue;
        if (get_parameter_bounds(node, i, &bounds) != Error::None) continue;
        auto pick = [&]() -> f64 {
            const u64 r = sequence->next() % (count + 2);
            if (r < count) return extremes[r];
            return r == count ? bounds[0] - 1 : bounds[1] + 1;
        };
        f64 first = 0;
        auto move = [&](auto &v) {
            using T = std::remove_cvref_t<decltype(v)>;
            if constexpr (std::is_same_v<T, f64>) {
                first = v = pick();
            } else if constexpr (std::is_same_v<T, std::array<f64, 2>> || std::is_same_v<T, std::array<f64, 3>> ||
                                 std::is_same_v<T, std::array<f64, 4>>) {
                for (f64 &c : v) c = pick();
                first = v[0];
            }
        };
        std::visit(move, value);
        if (set_parameter_value(node, i, value) != Error::None) continue;
        const u64 kind = sequence->next() % 3;
        const Bounds holding{std::fmin(bounds[0], first), std::fmax(bounds[1], first)};
        if (kind == 1) (void)set_parameter_bounds(node, i, holding, false);
        if (kind == 2) (void)set_parameter_bounds(node, i, Bounds{bounds[0] + 1, bounds[0] + 2}, false);
    }
}

void write_seeds(const char *dir) {
    Context *ctx = new_context(registry());
    auto *a = new_node<Node_Fz>(registry());
    auto *b = new_node<Node_Fz>(registry());
    auto *s = new_node<Node_Src>(registry());
    auto *c = new_node<Node_Combine>(registry());
    for (Node *n : {&a->node, &b->node, &s->node, &c->node}) add_node_without_selecting(ctx, n);
    a->node.label = "a";
    a->node.parameter_label_overrides[2] = "two";
    a->node.parameter_bounds_overrides[0] = {0, 200};
    a->node.parameter_favorites[1] = true;
    a->node.parameter_randomization[4] = {{{0, 1}, {0, 1}, {0, 1}, {0, 1}}};
    a->node.parameter_modulation_bounds[0] = {{{0.2, 0.8}, {0, 1}, {0, 1}, {0, 1}}};
    (void)add_parameter_automation(&a->node, 0);
    (void)curve::add_key_to_array(&a->node.parameter_automation.at(0).lanes[0].keys, 0, 0.5, false);
    (void)curve::add_key_to_array(&a->node.parameter_automation.at(0).lanes[0].keys, 2, 1, false);
    (void)curve::add_key_to_array(&a->own_keys, 0.5, 0.5, false);
    (void)add_parameter_pin(&b->node, 0);
    (void)add_parameter_pin(&b->node, 5);
    link_pin(s->node.outputs[0], b->node.parameter_pins.at(0));
    link_pin(a->node.outputs[0], b->node.inputs[0]);
    link_pin(s->node.outputs[1], s->node.inputs[0]);
    Group *g = new_group("group");
    add_existing_group(ctx, g);
    create_and_add_note(ctx)->text = "note";

    std::vector<u8> image;
    CHECK(serialize::graph_context_to_bytes(ctx, false, &image));
    const std::string base = std::string(dir) + "/seed_";
    auto save = [&](const char *name, const std::vector<u8> &bytes) {
        FILE *f = std::fopen((base + name).c_str(), "wb");
        CHECK(f);
        CHECK(std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size());
        std::fclose(f);
    };
    save("full", image);
    CHECK(serialize::graph_context_to_bytes(ctx, true, &image));
    save("uncached", image);
    Context *empty = new_context(registry());
    CHECK(serialize::graph_context_to_bytes(empty, false, &image));
    save("empty", image);
    delete_context(empty, true);

    // Whole projects: the default project, and one with tags, a thumbnail and a variation
    // configuration.
    CHECK(main::write_default_project_document(product_registry(), {{16, 16, 32}, 2}, &image));
    save("default_project", image);
    main::Project *project = main::author_default_project(product_registry(), {{16, 16, 32}, 2});
    project->tags = {"fire", "smoke"};
    project->thumbnail = main::Project_Thumbnail{{0xFF, 0xD8, 0xFF, 0xD9}, 4, 30, 2, 2, true};
    variation_exporter::exclude_node(&variation_exporter::state.config, 3);
    variation_exporter::state.config.project_copy_filename = "copy_$(variation##)";
    CHECK(main::project_to_bytes(project, "1.2.3", &image));
    save("project_metadata", image);
    main::delete_project(project);
    delete_context(ctx, true);

    // Projects at the extremes, a current and an old version of each.
    fuzz_support::Sequence sequence{0x5eed};
    for (Type_Id type : product_registry()->type_order) {
        main::Project *p = main::author_default_project(product_registry(), {{16, 16, 32}, 2});
        Node *node = find_node_of_type(p->graph, type);
        if (!node && (node = new_node(product_registry(), type))) add_node_without_selecting(p->graph, node);
        if (node) {
            push_to_extremes(node, &sequence);
            const std::string name = "extremes_" + product_registry()->node_traits.at(type).name;
            CHECK(main::project_to_bytes(p, "1.2.3", &image));
            save(name.c_str(), image);
            CHECK(main::project_to_bytes(p, "1.0.3", &image));
            save((name + "_old").c_str(), image);
        }
        main::delete_project(p);
    }
}

}  // namespace
}  // namespace fuzz_project

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    using namespace fuzz_project;
    (void)registry();
    (void)product_registry();
    if (const char *dir = std::getenv("FUMO_PROJECT_FUZZ_SEEDS")) {
        write_seeds(dir);
        std::exit(0);
    }
    (void)core::set_log_sink(quiet_sink, nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size) {
    using namespace fuzz_project;
    const std::span<const u8> data(bytes, size);

    // As given.
    serialize::Reader_Error e;
    if (Context *g = read_image(data, &e)) {
        check_rewrite(g);
        delete_context(g, true);
    }
    check_project(data);

    // Made acceptable: magic, a version, no header check value and no hash; the rest as given.
    // A version the reader reads stays (a written image whose records were changed is read as
    // what it is), any other becomes one of the two by its lowest bit.
    if (size >= serialize::MIN_IMAGE_SIZE) {
        std::vector<u8> copy(data.begin(), data.end());
        std::memcpy(copy.data(), serialize::MAGIC, sizeof serialize::MAGIC);
        u32 version = 0;
        std::memcpy(&version, copy.data() + 12, 4);
        if (version != serialize::FORMAT_VERSION && version != serialize::FORMAT_VERSION_OLDER)
            version = (copy[12] & 1) ? serialize::FORMAT_VERSION_OLDER : serialize::FORMAT_VERSION;
        std::memcpy(copy.data() + 12, &version, 4);
        std::memset(copy.data() + offsetof(serialize::File_Header, check), 0, 4);
        std::memset(copy.data() + offsetof(serialize::File_Header, hash), 0, 4);
        Context *g = read_image(copy, &e);
        // The header's slots and the records are still as given: a slot that does not fit, or
        // records that the reader finds damaged, refuse the image, in one of the reader's own
        // words and with nothing half-read handed out (read_image checks that).
        CHECK(static_cast<usize>(e) < serialize::READER_ERROR_COUNT);
        if (g) {
            check_rewrite(g);
            delete_context(g, true);
        }
        check_project(copy);
    }
    return 0;
}
