/*
 * Supplies the fixture and helpers that the node tests share. SetUp fills a registry with the node
 * types and the relay, then makes a context on it; TearDown takes them down in reverse order. The
 * helpers go through a node's vtable, type info and pin lists, so tests can name parameters and
 * pins by text instead of by position. A failed lookup records a test failure and returns -1 or
 * null, and the caller carries on.
 */
#include "nodes_test.h"

#include "core/log.h"

namespace nodes_test {

namespace {

// The pin arrays and relay_info have static storage, so they outlive the registry of each fixture
// that is handed a pointer to them.
Pin_Info relay_in[] = {{.label = "In"}};
Pin_Info relay_out[] = {{.label = "Out"}};
Node_Info relay_info = {.base = {.label = "Relay"}, .input_pins = relay_in, .output_pins = relay_out};

}  // namespace

void register_test_relay(graph::Registry *registry) {
    std::string message;
    // A failed ASSERT returns from this helper alone, so SetUp would still go on to create the
    // context.
    ASSERT_EQ(graph::registry_add_node<Test_Relay>(registry, &relay_info, &message), graph::Error::None) << message;
}

void Nodes_Fixture::SetUp() {
    graph::registry_init(&registry);
    std::string message;
    // A failure here ends SetUp with ctx still null, which is the case TearDown checks for.
    ASSERT_EQ(register_node_types(&registry, &message), Error::None) << message;
    register_test_relay(&registry);
    ctx = graph::new_context(&registry);
}

void Nodes_Fixture::TearDown() {
    // The context was created on the registry, so it goes first.
    if (ctx) graph::delete_context(ctx, true);
    graph::registry_fini(&registry);
}

Entries layout(graph::Node *node, std::string_view tab) {
    Entries res;
    node->vtable->get_parameters(node, tab, &res);
    return res;
}

Entries tabs(graph::Node *node) {
    Entries res;
    node->vtable->get_tabs(node, &res);
    return res;
}

i64 parameter_index(graph::Node *node, std::string_view name) {
    auto it = node->info->parameter_name_map.find(name);
    if (it == node->info->parameter_name_map.end()) {
        ADD_FAILURE() << "no parameter " << name;
        return -1;
    }
    return it->second;
}

void expect_descriptor_rows(graph::Node *node, std::span<const Descriptor_Row> rows) {
    for (const Descriptor_Row &r : rows) {
        SCOPED_TRACE(r.name);
        // Checked in both directions: the name must map to the index, and the descriptor at that
        // index must carry the name.
        EXPECT_EQ(parameter_index(node, r.name), r.index);
        const graph::Parameter_Info *p = graph::get_parameter_info(node, r.index);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->name, r.name);
        EXPECT_EQ(p->label, r.label);
        EXPECT_EQ(p->unit, r.unit);
        EXPECT_EQ(p->bounds, r.bounds);
        EXPECT_EQ(p->bounds_kind, r.kind);
        EXPECT_EQ(p->exponent, r.exponent);
        EXPECT_EQ(p->flags & graph::Parameter_Flags::Label_Owned, 0);
        graph::Parameter_Value value;
        ASSERT_EQ(graph::get_parameter_value(node, r.index, &value), graph::Error::None);
        EXPECT_EQ(value, r.value);
        EXPECT_TRUE(graph::is_parameter_default(node, r.index));
    }
}

void expect_defaults_within_bounds(graph::Node *node) {
    for (i64 i = 0; i < node->info->parameter_count; i++) {
        const graph::Parameter_Info *p = graph::get_parameter_info(node, i);
        SCOPED_TRACE(std::string(p->name));
        if (!graph::is_parameter_numeric(node, i)) {
            EXPECT_EQ(p->bounds, (graph::Bounds{0, 0}));
            continue;
        }
        // Strictly less, so a numeric parameter with the empty range {0, 0} fails here instead of
        // passing with a default of 0.
        ASSERT_LT(p->bounds[0], p->bounds[1]);
        graph::Parameter_Value v;
        ASSERT_EQ(graph::get_parameter_value(node, i, &v), graph::Error::None);
        std::vector<f64> values;
        // A scalar or a vector of two to four components is flattened, because the one pair of
        // bounds applies to each component.
        if (auto *x = std::get_if<f64>(&v)) values = {*x};
        else if (auto *a2 = std::get_if<std::array<f64, 2>>(&v)) values.assign(a2->begin(), a2->end());
        else if (auto *a3 = std::get_if<std::array<f64, 3>>(&v)) values.assign(a3->begin(), a3->end());
        else if (auto *a4 = std::get_if<std::array<f64, 4>>(&v)) values.assign(a4->begin(), a4->end());
        else FAIL() << "unexpected value kind";
        for (f64 x : values) {
            EXPECT_GE(x, p->bounds[0]);
            EXPECT_LE(x, p->bounds[1]);
        }
    }
}

std::set<std::string> parameters_in_no_tab(graph::Node *node) {
    std::set<std::string> listed;
    // Layout entries can carry description tags around a parameter's name, so they are stripped
    // before the names are compared.
    for (const std::string &tab : graph::get_node_tabs(node, true))
        for (const std::string &e : layout(node, tab)) listed.emplace(graph::strip_description_tags(e));
    std::set<std::string> missing;
    for (i64 i = 0; i < node->info->parameter_count; i++) {
        std::string name(graph::get_parameter_info(node, i)->name);
        if (!listed.contains(name)) missing.insert(name);
    }
    return missing;
}

graph::Output_Pin *output(graph::Node *node, std::string_view label) {
    for (graph::Output_Pin *p : node->outputs)
        if (p->info->label == label) return p;
    ADD_FAILURE() << "no output " << label;
    return nullptr;
}

graph::Input_Pin *input(graph::Node *node, std::string_view label) {
    for (graph::Input_Pin *p : node->inputs)
        if (p->info->label == label) return p;
    ADD_FAILURE() << "no input " << label;
    return nullptr;
}

std::vector<graph::Metadata_Entry> write_metadata(graph::Node *node) {
    std::vector<graph::Metadata_Entry> entries;
    // The handler only points at the local vector, so what the node writes lands in entries and
    // the handler must not outlive this call.
    graph::Metadata_Handler h{.entries = &entries};
    node->vtable->write_metadata(node, &h);
    return entries;
}

// Taken by value: the handler needs a mutable list, and the caller's stays as it was.
void read_metadata(graph::Node *node, std::vector<graph::Metadata_Entry> entries) {
    graph::Metadata_Handler h{.entries = &entries};
    node->vtable->read_metadata(node, &h);
}

namespace {
void capture_error_line(void *user, const core::Log_Message &m) {
    // Relies on the levels being ordered by severity; user is the capture object given to
    // set_log_sink.
    if (m.level >= core::Log_Level::Error) static_cast<Error_Log_Capture *>(user)->lines.push_back(m.text);
}
}  // namespace

// The sink keeps this object's address, so it has to stay in place while it captures. The
// destructor clears the sink instead of restoring an earlier one, so captures do not nest.
Error_Log_Capture::Error_Log_Capture() { (void)core::set_log_sink(capture_error_line, this); }
Error_Log_Capture::~Error_Log_Capture() { (void)core::set_log_sink(nullptr, nullptr); }

void link(graph::Node *from, std::string_view output_label, graph::Node *to, std::string_view input_label) {
    graph::link_pin(output(from, output_label), input(to, input_label));
}

}  // namespace nodes_test
