#include "project_fixture.h"

#include "kts/kts.h"

#include <algorithm>
#include <cstdlib>
#include <tuple>

namespace project_test {

namespace {

void record_log(void *user, const core::Log_Message &message) {
    auto *f = static_cast<Project_Fixture *>(user);
    f->add_log(message);
}

void record_dialog(void *user, const main::Dialog &dialog) {
    static_cast<std::vector<main::Dialog> *>(user)->push_back(dialog);
}

}  // namespace

void Project_Fixture::SetUp() {
    if (const char *v = std::getenv("HOME")) saved_home = v;
    if (const char *v = std::getenv("XDG_DATA_HOME")) saved_data = v;
    setenv("HOME", tmp.file("home").c_str(), 1);
    setenv("XDG_DATA_HOME", tmp.file("data").c_str(), 1);
    ASSERT_TRUE(kio::init(&fs, kts::context(), "fumoraxy", kio::Init_Flag::MEM | kio::Init_Flag::EXE | kio::Init_Flag::WIN32_PROCESS));
    fs_started = true;
    graph::registry_init(&registry);
    std::string message;
    ASSERT_EQ(nodes::register_node_types(&registry, &message), nodes::Error::None) << message;
    options.registry = &registry;
    (void)core::set_log_sink(record_log, this);
    main::set_dialog_provider({&dialogs, record_dialog});
    variation_exporter::state = {};
}

void Project_Fixture::TearDown() {
    main::delete_project(main::current_project);
    main::current_project = nullptr;
    main::set_dialog_provider(main::dialog_provider_stderr);
    (void)core::set_log_sink(nullptr, nullptr);
    graph::registry_fini(&registry);
    if (fs_started) kio::fini(&fs);
    setenv("HOME", saved_home.c_str(), 1);
    if (saved_data.empty()) unsetenv("XDG_DATA_HOME");
    else setenv("XDG_DATA_HOME", saved_data.c_str(), 1);
    main::recent_projects.clear();
}

void Project_Fixture::add_log(const core::Log_Message &message) {
    std::lock_guard guard(log_lock);
    logs.push_back(message);
}

std::vector<std::string> Project_Fixture::logs_containing(std::string_view text) {
    std::lock_guard guard(log_lock);
    std::vector<std::string> out;
    for (const core::Log_Message &m : logs)
        if (m.text.find(text) != std::string::npos) out.push_back(m.text);
    return out;
}

main::Project *Project_Fixture::load_default() {
    main::Project *project = nullptr;
    std::string message;
    EXPECT_EQ(main::load_project_from_bytes(main::builtin_default_project(), options, &message, &project),
              serialize::Reader_Error::None);
    EXPECT_EQ(message, "");
    return project;
}

std::vector<u8> Project_Fixture::bytes_of(main::Project *project) {
    std::vector<u8> bytes;
    EXPECT_TRUE(main::project_to_bytes(project, "1.2.3", &bytes));
    return bytes;
}

std::vector<graph::Metadata_Entry> Project_Fixture::metadata_of(const std::vector<u8> &document) {
    serialize::Reader reader;
    std::vector<graph::Metadata_Entry> entries;
    if (serialize::reader_init_from_bytes(&reader, document) != serialize::Reader_Error::None) {
        ADD_FAILURE() << "not a project document";
        return entries;
    }
    serialize::read_metadata(&reader, reader.header.metadata, &entries);
    return entries;
}

namespace {

std::vector<std::tuple<std::string, usize, std::string>> links_of(graph::Context *ctx, graph::Node *n) {
    std::vector<std::tuple<std::string, usize, std::string>> out;
    for (const graph::Output_Pin *o : n->outputs)
        for (usize l = 0; l < o->links.size(); l++) {
            const graph::Input_Pin *in = graph::output_link(o, l);
            const auto it = std::find(ctx->nodes.begin(), ctx->nodes.end(), in->parent);
            out.emplace_back(std::string(o->info->label), usize(it - ctx->nodes.begin()), std::string(in->info->label));
        }
    return out;
}

}  // namespace

void expect_same_graphs(graph::Context *a, graph::Context *b) {
    ASSERT_EQ(a->nodes.size(), b->nodes.size());
    for (usize i = 0; i < a->nodes.size(); i++) {
        graph::Node *x = a->nodes[i], *y = b->nodes[i];
        const std::string where = std::string(x->info->label) + " #" + std::to_string(i);
        ASSERT_EQ(x->info, y->info) << where;
        EXPECT_EQ(x->id, y->id) << where;
        EXPECT_EQ(x->label, y->label) << where;
        EXPECT_EQ(x->pos, y->pos) << where;
        EXPECT_EQ(x->on, y->on) << where;
        EXPECT_EQ(x->disabled, y->disabled) << where;
        for (i64 p = 0; p < x->info->parameter_count; p++) {
            graph::Parameter_Value vx, vy;
            ASSERT_EQ(graph::get_parameter_value(x, p, &vx), graph::get_parameter_value(y, p, &vy)) << where;
            EXPECT_TRUE(vx == vy) << where << " parameter " << graph::get_parameter_info(x, p)->name;
            EXPECT_EQ(graph::get_parameter_override(x, p), graph::get_parameter_override(y, p))
                << where << " parameter " << graph::get_parameter_info(x, p)->name;
        }
        EXPECT_EQ(x->parameter_randomization.size(), y->parameter_randomization.size()) << where;
        EXPECT_EQ(x->parameter_pins.size(), y->parameter_pins.size()) << where;
        EXPECT_EQ(links_of(a, x), links_of(b, y)) << where;
    }
    ASSERT_EQ(a->groups.size(), b->groups.size());
    for (usize i = 0; i < a->groups.size(); i++) {
        EXPECT_EQ(a->groups[i]->comment, b->groups[i]->comment);
        EXPECT_EQ(a->groups[i]->pos, b->groups[i]->pos);
        EXPECT_EQ(a->groups[i]->size, b->groups[i]->size);
        EXPECT_EQ(a->groups[i]->color_idx, b->groups[i]->color_idx);
    }
}

}  // namespace project_test
