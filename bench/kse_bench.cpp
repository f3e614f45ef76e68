// bench-deps: kse
// Encode and decode throughput of a document of 100,000 mixed values: an array of records with
// repeated keys (references after the first), integers, floats and vectors, strings and bytes.
#include "kse/kse.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

using namespace kse;
using core::u8;

constexpr int VALUE_COUNT = 100000;
// The division in `records` rounds down: 100000 / 14 gives 7142 records, or 99,988 values; the
// outer array's opening and End bring the document to 99,990.
constexpr int VALUES_PER_RECORD = 14;  // Object, six keys, six values, End

struct Record {
    i64 id;
    Float3 position;
    std::string name;
    Bool2 flags;
    f64 weight;
    std::vector<u8> blob;
};

// Built once, on the first call, and shared after that, so both benchmarks work on the same
// document.
const std::vector<Record> &records() {
    static const std::vector<Record> all = [] {
        std::vector<Record> out;
        for (int i = 0; i < VALUE_COUNT / VALUES_PER_RECORD; i++) {
            Record r;
            r.id = i * 7919;
            r.position = {i * 0.5, -i * 0.25, 1.0 / (i + 1)};
            // A quarter of the names repeat, as enumerator names and labels do.
            r.name = (i % 4 == 0) ? "Default" : "record_" + std::to_string(i);
            r.flags = {i % 2 == 0, i % 3 == 0};
            r.weight = i * 1.5;
            // The cast wraps at 256, so record 256 carries the same 16 bytes as record 0.
            r.blob.assign(16, u8(i));
            out.push_back(std::move(r));
        }
        return out;
    }();
    return all;
}

// Containers are opened and closed by raw tag bytes with no element count, so each opening needs
// its own `end`. A field added here adds two values, its key and its content, and
// `VALUES_PER_RECORD` must grow with it.
void encode(Writer *w) {
    const u8 array = 16, object = 17, end = 18;
    (void)write_raw_bytes(w, {&array, 1});
    for (const Record &r : records()) {
        (void)write_raw_bytes(w, {&object, 1});
        write(w, "id");
        write(w, r.id);
        write(w, "position");
        write(w, r.position);
        write(w, "name");
        write(w, r.name);
        write(w, "flags");
        write(w, r.flags);
        write(w, "weight");
        write(w, r.weight);
        write(w, "blob");
        write(w, Bytes{r.blob});
        (void)write_raw_bytes(w, {&end, 1});
    }
    (void)write_raw_bytes(w, {&end, 1});
}

void BM_Encode(benchmark::State &state) {
    usize bytes = 0;
    for (auto _ : state) {
        // A new writer for each pass: its creation and destruction are timed along with the
        // encoding.
        Writer w = make_writer();
        encode(&w);
        bytes = w.data.size();
        benchmark::DoNotOptimize(w.data.data());
        destroy_writer(&w);
    }
    state.SetBytesProcessed(i64(bytes) * state.iterations());
    state.counters["values"] = double(records().size() * VALUES_PER_RECORD + 2);
}
BENCHMARK(BM_Encode)->Unit(benchmark::kMillisecond);

void BM_Decode(benchmark::State &state) {
    // Encoded once before the loop, so only reading is timed.
    Writer w = make_writer();
    encode(&w);
    i64 values = 0;
    for (auto _ : state) {
        Reader r = make_memory_reader(w.data);
        values = 0;
        // Reading goes on until `read` gives an Error, which also marks the end of the document;
        // stopping early would show only as a smaller `values` counter.
        for (;;) {
            Value v = read(&r);
            if (std::holds_alternative<Error>(v)) break;
            benchmark::DoNotOptimize(v);
            values++;
        }
    }
    state.SetBytesProcessed(i64(w.data.size()) * state.iterations());
    state.counters["values"] = double(values);
    destroy_writer(&w);
}
BENCHMARK(BM_Decode)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
