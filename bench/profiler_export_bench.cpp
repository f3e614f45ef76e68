// bench-deps: fumoraxy2_ui_profiler kprofiler nlohmann_json::nlohmann_json benchmark::benchmark_main
// The profiler's JSON export of one frame of 10,000 zones (one thread: a root, 100 zones
// below it, 99 below each of those), CPU and GPU views, beside nlohmann/json dumping the same
// document, built beforehand, with the same tab indentation.
#include "fumoraxy2/ui_profiler/ui_profiler.h"
#include "kui/kprofiler/kprofiler.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>

namespace kp = kprofiler;
using nlohmann::ordered_json;

namespace {

// A hand-made frame: 100 zones with 99 children each give 100 + 9,900 = 10,000 zones below the
// root. `root` and `frame` point at sibling members, so a copied or moved Frame would still point
// into the old one.
struct Frame {
    kp::Thread_Info info;
    kp::Thread_Root root;
    // A deque because emplace_back leaves the addresses of earlier elements alone. The parent,
    // child and sibling pointers rely on that; a growing vector would break them.
    std::deque<kp::Profile_Node> nodes;
    kp::History_Frame frame;
    Frame() {
        info.thread_id = 1;
        root.thread = &info;
        name(&root.root, "Main Thread");
        root.root.node_id = 1;
        // Times are in nanoseconds, as the division by 1e6 in node_json shows: 16 ms here, the
        // figure the floor's document gives as estimated_cpu_ms.
        root.root.end = root.root.duration = 16'000'000;
        for (int i = 0; i < 100; i++) {
            kp::Profile_Node *a = add(&root.root, i);
            for (int j = 0; j < 99; j++) add(a, j);
        }
        frame.roots = &root;
        frame.frame_number = 7;
        frame.frame_duration = 16'000'000;
    }
    // Copies the bytes without a terminator and stores the length beside them. The text must fit
    // in name_buf, since nothing here checks its size.
    static void name(kp::Profile_Node *n, std::string_view text) {
        std::memcpy(n->event.name_buf, text.data(), text.size());
        n->event.name_len = kui::u32(text.size());
    }
    // Appends a zone as the last child of `parent`. Its name, kind and times follow from `i`
    // alone, so each run exports the same document.
    kp::Profile_Node *add(kp::Profile_Node *parent, int i) {
        kp::Profile_Node &n = nodes.emplace_back();
        // The new node is already counted in size(), so the first one gets id 2, after the root's
        // 1.
        n.node_id = nodes.size() + 1;
        // The quotes in the second name make the writers escape characters.
        name(&n, i % 2 ? "Simulation: advect velocity" : "Render: raymarch \"main\"");
        // Every third zone is of kind 1, the kind for which node_json writes GPU times.
        n.kind = i % 3 == 0 ? 1 : 0;
        // For i = 3 the zone runs from 3000 to 3500; its GPU span on the next line ends at 3600,
        // which gives the duration of 600.
        n.start = 1000 * i, n.end = n.start + 500, n.duration = 500;
        n.gpu_begin = n.start, n.gpu_end = n.end + 100, n.gpu_duration = 600;
        n.event.file = "src/fumoraxy2/simulator/simulator_run.cpp", n.event.line = 100 + i, n.event.column = 5;
        n.event.procedure = "run_step";
        n.parent = parent;
        // Keeping last_child makes each append a constant step instead of a walk along the
        // siblings.
        if (!parent->first_child) parent->first_child = &n;
        else parent->last_child->next_sibling = &n;
        parent->last_child = &n;
        return &n;
    }
};

// Builds the JSON of one zone and, by recursion, of its children, with `kind` handed down
// unchanged. The ordered type keeps the keys in the order they are assigned here.
ordered_json node_json(const kp::Profile_Node *n, const char *kind) {
    ordered_json j;
    j["event"] = std::string(n->event.name());
    j["kind"] = kind;
    j["elapsed_ms"] = (n->end - n->start) / 1e6;
    if (n->kind == 1) {
        j["gpu_ms"] = n->gpu_duration / 1e6;
        j["gpu_mean_ms"] = 0.0;
        j["gpu_stddev_ms"] = 0.0;
    }
    j["cpu_ms"] = n->duration / 1e6;
    j["cpu_mean_ms"] = 0.0;
    j["cpu_stddev_ms"] = 0.0;
    j["location"] = {{"file_path", n->event.file}, {"line", n->event.line}, {"column", n->event.column},
                     {"procedure", n->event.procedure}};
    ordered_json children = ordered_json::array();
    for (const kp::Profile_Node *c = n->first_child; c; c = c->next_sibling) children.push_back(node_json(c, kind));
    // Moved, since a copy would duplicate the whole subtree again at each level.
    j["children"] = std::move(children);
    return j;
}

// Built once, on the first call, which both benchmarks make before their timed loops.
Frame &shared_frame() {
    static Frame f;
    return f;
}

void BM_ProfilerExportJson(benchmark::State &state) {
    Frame &f = shared_frame();
    core::usize bytes = 0;
    for (auto _ : state) {
        std::string text = main::profiler_frame_json(f.frame, main::PROFILER_EXPORT_CPU | main::PROFILER_EXPORT_GPU);
        bytes = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.counters["bytes"] = double(bytes);
    // FUMORAXY_BENCH_JSON_OUT=file keeps the document, to compare two builds byte for byte.
    if (const char *out = std::getenv("FUMORAXY_BENCH_JSON_OUT")) {
        // Exported again outside the timed loop, so that writing the file does not affect the
        // result. If the file cannot be opened, nothing is written.
        const std::string text = main::profiler_frame_json(f.frame, main::PROFILER_EXPORT_CPU | main::PROFILER_EXPORT_GPU);
        if (std::FILE *file = std::fopen(out, "wb")) {
            std::fwrite(text.data(), 1, text.size(), file);
            std::fclose(file);
        }
    }
}
BENCHMARK(BM_ProfilerExportJson)->Unit(benchmark::kMillisecond);

// Floor: the same document as a JSON tree made beforehand, dumped.
void BM_NlohmannDumpSameTree(benchmark::State &state) {
    Frame &f = shared_frame();
    ordered_json doc;
    doc["estimated_cpu_ms"] = 16.0;
    doc["opengl_timestamp_query_used"] = 0;
    doc["opengl_timestamp_query_created"] = 0;
    doc["opengl_timestamp_query_expired"] = 0;
    // The tree goes in twice, once per view, so the document holds two JSON objects for each zone.
    doc["threads"] = ordered_json::array(
        {ordered_json{{"id", 1}, {"cpu", node_json(&f.root.root, "cpu")}, {"gpu", node_json(&f.root.root, "gpu")}}});
    core::usize bytes = 0;
    for (auto _ : state) {
        std::string text = doc.dump(1, '\t');
        bytes = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.counters["bytes"] = double(bytes);
}
BENCHMARK(BM_NlohmannDumpSameTree)->Unit(benchmark::kMillisecond);

}  // namespace

// The entry point comes from the benchmark library: this file sees namespace main.
