// bench-deps: fumoraxy2_app nodes kio kts benchmark::benchmark_main
// A project of the product's node types (the default project grown to 500 nodes): saving
// (dump_project, two passes and the file write), opening (load_project_from_bytes with its
// metadata, migrations and first undo snapshot) and one undo commit after an edit. Beside
// them, in the same run, the floors they build on: the graph image alone
// (graph_context_to_bytes), the graph read alone (reader_to_graph_context) and a plain copy
// of the document's bytes. And a large project: the default project with 20,000 "Force: Noise"
// nodes linked into its Simulation node's "Forces" input (the fan-in the app tests generate),
// opened, beside its graph read alone, its header checks (the hash over every byte) alone and a
// copy of its bytes; and an edit of it in a window that keeps a recovery file: the undo snapshot
// with the recovery file's bytes made from it, beside the two serializations an edit paid before
// (the snapshot without shared strings, then the whole project); and an undo and a redo of it
// there, with the recovery file's bytes made from the entry stepped to, beside the whole
// serialization each paid before and the graph read alone. FUMO_BENCH_FAN_IN sets the
// number of linked nodes (100000 for the app tests' large project).
#include "core/log.h"
#include "fumoraxy2/nodes/nodes.h"
#include "fumoraxy2/project/project.h"
#include "fumoraxy2/serialize/serialize.h"
#include "graph/graph.h"
#include "kio/kio.h"
#include "kts/kts.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>

namespace {

using core::i64;

constexpr core::usize PROJECT_NODES = 500;

void quiet_sink(void *, const core::Log_Message &) {}

struct Bench_State {
    graph::Registry registry;
    kio::Context fs;
    main::Project *project = nullptr;
    std::vector<core::u8> document;
    std::string path;

    Bench_State() {
        (void)core::set_log_sink(quiet_sink, nullptr);  // the saves and loads log every time
        graph::registry_init(&registry);
        if (nodes::register_node_types(&registry) != nodes::Error::None) std::abort();
        if (!kio::init(&fs, kts::context(), "fumoraxy", kio::Init_Flag::MEM)) std::abort();
        project = main::author_default_project(&registry, {});
        // Grow it with copies of the node types that allow several instances.
        const graph::Type_Id extra[] = {
            graph::type_id<nodes::Node_Emitter>(),      graph::type_id<nodes::Node_Force_Noise>(),
            graph::type_id<nodes::Node_Shape_Primitive>(), graph::type_id<nodes::Node_Light_Point>(),
            graph::type_id<nodes::Node_Collider>(),      graph::type_id<nodes::Node_Volume>(),
        };
        for (core::usize i = 0; project->graph->nodes.size() < PROJECT_NODES; i++)
            graph::add_node_without_selecting(project->graph, graph::new_node(&registry, extra[i % std::size(extra)]));
        if (!main::project_to_bytes(project, "1.2.3", &document)) std::abort();
        path = (std::filesystem::temp_directory_path() / "fumo_project_document_bench.fumo").string();
    }
};

Bench_State &state() {
    static Bench_State s;
    return s;
}

void BM_dump_project(benchmark::State &st) {
    Bench_State &s = state();
    for (auto _ : st) benchmark::DoNotOptimize(main::dump_project(&s.fs, s.project, s.path));
    st.SetBytesProcessed(i64(st.iterations()) * i64(s.document.size()));
    std::filesystem::remove(s.path);
}

// The two passes of a save without the file.
void BM_project_to_bytes(benchmark::State &st) {
    Bench_State &s = state();
    std::vector<core::u8> image;
    for (auto _ : st) benchmark::DoNotOptimize(main::project_to_bytes(s.project, "1.2.3", &image));
    st.SetBytesProcessed(i64(st.iterations()) * i64(s.document.size()));
}

void BM_floor_graph_image(benchmark::State &st) {
    Bench_State &s = state();
    std::vector<core::u8> image;
    for (auto _ : st) benchmark::DoNotOptimize(serialize::graph_context_to_bytes(s.project->graph, false, &image));
    st.SetBytesProcessed(i64(st.iterations()) * i64(s.document.size()));
}

void BM_load_project(benchmark::State &st) {
    Bench_State &s = state();
    main::Project_Load_Options options;
    options.registry = &s.registry;
    for (auto _ : st) {
        main::Project *p = nullptr;
        if (main::load_project_from_bytes(s.document, options, nullptr, &p) != serialize::Reader_Error::None) std::abort();
        main::delete_project(p);
    }
    st.SetBytesProcessed(i64(st.iterations()) * i64(s.document.size()));
}

void BM_floor_graph_read(benchmark::State &st) {
    Bench_State &s = state();
    for (auto _ : st) {
        serialize::Reader reader;
        if (serialize::reader_init_from_bytes(&reader, s.document) != serialize::Reader_Error::None) std::abort();
        graph::Context *g = nullptr;
        if (serialize::reader_to_graph_context(&reader, &s.registry, {0, 0}, nullptr, &g) != serialize::Reader_Error::None)
            std::abort();
        graph::delete_context(g, true);
    }
    st.SetBytesProcessed(i64(st.iterations()) * i64(s.document.size()));
}

void BM_undo_commit(benchmark::State &st) {
    Bench_State &s = state();
    undo::Context history;
    undo::context_init(&history, 8);  // enough to trim as a long session does, without holding gigabytes
    auto *emitter = graph::node_cast<nodes::Node_Emitter>(s.project->graph->nodes.at(1));
    const core::f64 start = emitter->position[0];
    core::i64 n = 0;
    for (auto _ : st) {
        emitter->position[0] = start + core::f64(++n);  // an edit, so that every commit adds an entry
        benchmark::DoNotOptimize(undo::commit(&history, s.project->graph));
    }
    emitter->position[0] = start;
    undo::context_destroy(&history);
    st.SetBytesProcessed(i64(st.iterations()) * i64(s.document.size()));
}

void BM_floor_copy_document(benchmark::State &st) {
    Bench_State &s = state();
    std::vector<core::u8> copy(s.document.size());
    for (auto _ : st) {
        std::memcpy(copy.data(), s.document.data(), copy.size());
        benchmark::ClobberMemory();
    }
    st.SetBytesProcessed(i64(st.iterations()) * i64(s.document.size()));
}

core::usize fan_in_forces() {
    const char *n = std::getenv("FUMO_BENCH_FAN_IN");
    return n && std::atoll(n) > 0 ? core::usize(std::atoll(n)) : 20000;
}

struct Fan_In_State {
    std::vector<core::u8> document;
    main::Project *project = nullptr;  // kept for the edits
    Fan_In_State() {
        Bench_State &s = state();
        project = main::author_default_project(&s.registry, {});
        graph::Input_Pin *forces = nullptr;
        for (graph::Node *n : project->graph->nodes)
            if (n->info->type == graph::type_id<nodes::Node_Simulation>())
                for (graph::Input_Pin *in : n->inputs)
                    if (!forces && in->info && in->info->label == std::string_view("Forces")) forces = in;
        if (!forces) std::abort();
        for (core::usize i = 0, n = fan_in_forces(); i < n; i++) {
            graph::Node *force = graph::new_node(&s.registry, graph::type_id<nodes::Node_Force_Noise>());
            force->pos = {-800.0, 40.0 * double(i)};
            graph::add_node_without_selecting(project->graph, force);
            if (force->outputs.empty() || force->outputs[0]->info->label != std::string_view("Force")) std::abort();
            graph::link_pin(force->outputs[0], forces);
        }
        if (!main::project_to_bytes(project, "1.2.3", &document)) std::abort();
    }
};

Fan_In_State &fan_in() {
    static Fan_In_State f;
    return f;
}

void BM_load_fan_in(benchmark::State &st) {
    Bench_State &s = state();
    const Fan_In_State &f = fan_in();
    main::Project_Load_Options options;
    options.registry = &s.registry;
    for (auto _ : st) {
        main::Project *p = nullptr;
        if (main::load_project_from_bytes(f.document, options, nullptr, &p) != serialize::Reader_Error::None) std::abort();
        main::delete_project(p);
    }
    st.SetBytesProcessed(i64(st.iterations()) * i64(f.document.size()));
    st.counters["bytes"] = double(f.document.size());
}

void BM_floor_fan_in_graph_read(benchmark::State &st) {
    Bench_State &s = state();
    const Fan_In_State &f = fan_in();
    for (auto _ : st) {
        serialize::Reader reader;
        if (serialize::reader_init_from_bytes(&reader, f.document) != serialize::Reader_Error::None) std::abort();
        graph::Context *g = nullptr;
        if (serialize::reader_to_graph_context(&reader, &s.registry, {0, 0}, nullptr, &g) != serialize::Reader_Error::None)
            std::abort();
        graph::delete_context(g, true);
    }
    st.SetBytesProcessed(i64(st.iterations()) * i64(f.document.size()));
}

// The header checks alone: the hash over every byte, what any read of the file pays first.
void BM_floor_fan_in_check(benchmark::State &st) {
    const Fan_In_State &f = fan_in();
    for (auto _ : st) {
        serialize::Reader reader;
        if (serialize::reader_init_from_bytes(&reader, f.document) != serialize::Reader_Error::None) std::abort();
    }
    st.SetBytesProcessed(i64(st.iterations()) * i64(f.document.size()));
}

void BM_floor_fan_in_copy(benchmark::State &st) {
    const Fan_In_State &f = fan_in();
    std::vector<core::u8> copy(f.document.size());
    for (auto _ : st) {
        std::memcpy(copy.data(), f.document.data(), copy.size());
        benchmark::ClobberMemory();
    }
    st.SetBytesProcessed(i64(st.iterations()) * i64(f.document.size()));
}

// An edit of the large project: its snapshot, whose writer then makes the recovery file's bytes.
void BM_fan_in_edit(benchmark::State &st) {
    main::Project *project = fan_in().project;
    undo::Context history;
    undo::context_init(&history, 2);
    graph::Node *node = project->graph->nodes.back();
    core::i64 n = 0;
    for (auto _ : st) {
        node->label = "edit " + std::to_string(++n);
        serialize::Writer writer;
        if (!undo::commit(&history, project->graph, nullptr, 0, &writer)) std::abort();
        serialize::Continued_Image recovery;
        if (!main::project_image_after_snapshot(project, "1.2.3", "/shots/fan_in.fumo", &writer,
                                                undo::entry_bytes(history.entries.back()), &recovery))
            std::abort();
        benchmark::DoNotOptimize(recovery.tail.data());
    }
    undo::context_destroy(&history);
    st.SetBytesProcessed(i64(st.iterations()) * i64(fan_in().document.size()));
}

// What an edit of it paid before: a snapshot without shared strings, then the whole project.
void BM_fan_in_edit_serialized_twice(benchmark::State &st) {
    main::Project *project = fan_in().project;
    graph::Node *node = project->graph->nodes.back();
    std::vector<core::u8> snapshot, recovery;
    core::i64 n = 0;
    for (auto _ : st) {
        node->label = "edit " + std::to_string(++n);
        std::vector<core::u8> fresh;  // a history entry is a buffer of its own
        if (!serialize::graph_context_to_bytes(project->graph, true, &fresh)) std::abort();
        snapshot = std::move(fresh);
        std::vector<core::u8> image;  // so is the kept recovery image
        if (!main::project_to_bytes(project, "1.2.3", &image, "/shots/fan_in.fumo")) std::abort();
        recovery = std::move(image);
        benchmark::DoNotOptimize(recovery.data());
    }
    st.SetBytesProcessed(i64(st.iterations()) * i64(fan_in().document.size()));
}

// Undo and redo of the large project in a window that keeps a recovery file: the graph read
// back from the entry, then the recovery file's bytes made from that entry (its string table
// resumed from the entry's continuation), one step back and one forward per iteration. The
// history holds two edits; the one it steps to has its continuation.
struct Fan_In_History {
    main::Project *project = nullptr;
    Fan_In_History() {
        project = fan_in().project;
        undo::context_destroy(&project->undo);
        undo::context_init(&project->undo, 4);
        for (const char *label : {"before the undo", "after the undo"}) {
            project->graph->nodes.back()->label = label;
            serialize::Writer writer;
            if (!undo::commit(&project->undo, project->graph, nullptr, 0, &writer)) std::abort();
        }
    }
    ~Fan_In_History() { undo::context_destroy(&project->undo); }
};

void step_fan_in(main::Project *project, i64 delta, bool resume) {
    if (!main::undo_redo(project, delta)) std::abort();
    const undo::Entry &entry = project->undo.entries[core::usize(project->undo.index)];
    if (resume) {
        serialize::Writer writer;
        serialize::Continued_Image recovery;
        if (!entry.continuation || !serialize::writer_resume(&writer, *entry.continuation, *entry.data) ||
            !main::project_image_after_snapshot(project, "1.2.3", "/shots/fan_in.fumo", &writer, *entry.data,
                                                &recovery))
            std::abort();
        benchmark::DoNotOptimize(recovery.tail.data());
    } else {
        std::vector<core::u8> image;  // what an undo or a redo paid before: the whole project again
        if (!main::project_to_bytes(project, "1.2.3", &image, "/shots/fan_in.fumo")) std::abort();
        benchmark::DoNotOptimize(image.data());
    }
}

void BM_fan_in_undo_redo(benchmark::State &st) {
    Fan_In_History h;
    for (auto _ : st) {
        step_fan_in(h.project, -1, true);
        step_fan_in(h.project, +1, true);
    }
    st.SetItemsProcessed(i64(st.iterations()) * 2);
}

void BM_fan_in_undo_redo_serialized(benchmark::State &st) {
    Fan_In_History h;
    for (auto _ : st) {
        step_fan_in(h.project, -1, false);
        step_fan_in(h.project, +1, false);
    }
    st.SetItemsProcessed(i64(st.iterations()) * 2);
}

// The recovery file's bytes an autosave makes of the large project while its graph is the
// history's current entry: the entry's string table resumed, then what the file adds after the
// graph. (Before, each autosave serialized the whole project: BM_fan_in_undo_redo_serialized's
// serialization, or the second half of BM_fan_in_edit_serialized_twice.)
void BM_fan_in_autosave_bytes(benchmark::State &st) {
    Fan_In_History h;
    const undo::Entry &entry = h.project->undo.entries[core::usize(h.project->undo.index)];
    for (auto _ : st) {
        serialize::Writer writer;
        serialize::Continued_Image recovery;
        if (!entry.continuation || !serialize::writer_resume(&writer, *entry.continuation, *entry.data) ||
            !main::project_image_after_snapshot(h.project, "1.2.3", "/shots/fan_in.fumo", &writer, *entry.data,
                                                &recovery))
            std::abort();
        benchmark::DoNotOptimize(recovery.tail.data());
    }
    st.counters["strings"] = double(entry.continuation ? entry.continuation->strings.size() : 0);
}

// The step's floor: the graph read back from the entry alone, both steps.
void BM_floor_fan_in_undo_redo_read(benchmark::State &st) {
    Fan_In_History h;
    for (auto _ : st) {
        if (!main::undo_redo(h.project, -1) || !main::undo_redo(h.project, +1)) std::abort();
    }
    st.SetItemsProcessed(i64(st.iterations()) * 2);
}

BENCHMARK(BM_dump_project)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_project_to_bytes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_floor_graph_image)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_load_project)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_floor_graph_read)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_undo_commit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_floor_copy_document)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_load_fan_in)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_floor_fan_in_graph_read)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_floor_fan_in_check)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_floor_fan_in_copy)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_fan_in_edit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_fan_in_edit_serialized_twice)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_fan_in_undo_redo)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_fan_in_undo_redo_serialized)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_floor_fan_in_undo_redo_read)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_fan_in_autosave_bytes)->Unit(benchmark::kMillisecond);

}  // namespace

// The entry comes from the benchmark library: this file sees the application's namespace
// `main`, which the name of a function `main` here would clash with.
