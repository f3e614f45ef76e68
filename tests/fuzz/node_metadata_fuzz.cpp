// fuzz-deps: nodes
// Feeds arbitrary metadata entry lists, as a project file would hand them over, to the node
// types that rebuild state from metadata: the Render node's rows and channel links, the
// Shape: Particles curve keys, and the curves of Volume Processing and Shape: Burst. The bytes
// are read as a list of entries (a key from a table of the keys these nodes read, or raw key
// bytes, then a value of any of the fifteen kinds). Checks that the Render rows keep their
// invariants (one source per destination channel, every link held on both ends, no link
// beyond a channel count once updated), that each Shape: Particles curve read has as many
// positions as values, and that every node writes its metadata again and is deleted cleanly.
//
// FUMO_FUZZ_WRITE_SEEDS=<folder> writes the encoded metadata of new nodes (the round-trip
// outputs) there as seeds and exits.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "core/format.h"
#include "core/log.h"
#include "fumoraxy2/nodes/nodes.h"

namespace {

using core::i64;
using core::u8;
using core::usize;

// The trap ends the process at the failed condition, and the do-while makes the macro a single
// statement, so it can follow an unbraced if or for.
#define CHECK(cond)                    \
    do {                               \
        if (!(cond)) __builtin_trap(); \
    } while (0)

void drop_log(void *, const core::Log_Message &) {}

// Shared by all inputs of a process. The context is created from the registry's address, so the
// two live in one heap object that never moves.
struct Fuzz_State {
    graph::Registry registry;
    graph::Context *ctx = nullptr;
};

// The first call builds the state and later calls return the same pointer. It is never freed, so
// node types are registered once rather than per input.
Fuzz_State *state() {
    static Fuzz_State *s = [] {
        auto *st = new Fuzz_State;
        // Set before registration so that messages logged during registration are dropped too.
        core::set_log_sink(drop_log, nullptr);
        graph::registry_init(&st->registry);
        if (nodes::register_node_types(&st->registry) != nodes::Error::None) std::abort();
        st->ctx = graph::new_context(&st->registry);
        return st;
    }();
    return s;
}

// decode picks from this table with `(arg / 12) % 6`, so that modulus has to change along with the
// number of fields.
constexpr std::string_view ROW_FIELDS[] = {"active", "src.type", "src.hdr", "dst.name", "dst.channel_count",
                                           "src.background_color"};

// Reads the fuzzer's bytes as entries; the texts live in `texts`.
struct Reader {
    // `p` is the next unread byte and `n` the count left; they always move together, so `p + n`
    // stays the end of the input.
    const u8 *p;
    usize n;
    // All or nothing: when too few bytes remain, neither `out` nor the cursor changes. The
    // caller's zero stands, and the leftover bytes are read by whatever comes next. With 3 bytes
    // left, an 8-byte integer becomes 0 and those 3 bytes start the next entry.
    bool take(void *out, usize size) {
        if (n < size) return false;
        std::memcpy(out, p, size);
        p += size;
        n -= size;
        return true;
    }
    // Gives 0 past the end, so an entry cut short still decodes to something definite.
    u8 byte() {
        u8 b = 0;
        (void)take(&b, 1);
        return b;
    }
};

// Keys, strings and byte values in the result are views into `texts`, which must outlive it. A
// deque fits because appending leaves existing strings where they are; a growing vector would move
// them and leave views of short strings dangling.
std::vector<graph::Metadata_Entry> decode(const u8 *data, usize size, std::deque<std::string> *texts) {
    std::vector<graph::Metadata_Entry> out;
    Reader r{data, size};
    // Each pass takes at least the selector byte, so the loop ends. The cap bounds the work one
    // input can cause.
    while (r.n > 0 && out.size() < 4096) {
        const u8 selector = r.byte();
        const u8 arg = r.byte();
        std::string key;
        switch (selector % 8) {
        // Two choices share one byte: arg 25 gives row 25 % 12 = 1 and field 25 / 12 = 2, so the
        // key is "row.1.src.hdr".
        case 0: key = core::format("row.%d.%s", arg % 12, ROW_FIELDS[(arg / 12) % 6]); break;
        case 1: key = "channel_links"; break;
        case 2: key = std::string(nodes::SHAPE_PARTICLES_METADATA_KEYS[arg % 10]); break;
        case 3: key = std::string(graph::CURVEDATA_KEYS_VERSION); break;
        case 4: key = core::format("curvedata_keys_ver_%d", arg % 14); break;
        // The low bit picks the array and the rest picks the curve: arg 7 gives
        // "curvedata_key_positions_3" and arg 6 "curvedata_key_values_3".
        case 5: key = core::format(arg & 1 ? "curvedata_key_positions_%d" : "curvedata_key_values_%d", (arg / 2) % 14); break;
        case 6: key = core::format("curve_data_interpolation_%d", arg % 14); break;
        default: {
            // At most 31 bytes, cut to what is left; the key may be empty or hold any bytes.
            const usize len = std::min<usize>(arg % 32, r.n);
            key.assign(reinterpret_cast<const char *>(r.p), len);
            r.p += len;
            r.n -= len;
        }
        }
        const std::string_view k = texts->emplace_back(std::move(key));
        graph::Metadata_Entry_Value v;
        // These case numbers are a format shared with encode; changing one side alone makes the
        // seeds decode to something else.
        switch (r.byte() % 15) {
        case 1: v = bool(r.byte() & 1); break;
        case 5: {
            i64 x = 0;
            (void)r.take(&x, sizeof x);
            v = x;
            break;
        }
        case 9: {
            double x = 0;
            (void)r.take(&x, sizeof x);
            v = x;
            break;
        }
        case 11: {
            std::array<double, 3> x{};
            (void)r.take(x.data(), sizeof x);
            v = x;
            break;
        }
        case 13: {
            const usize len = std::min<usize>(r.byte(), r.n);
            v = std::string_view(texts->emplace_back(reinterpret_cast<const char *>(r.p), len));
            r.p += len;
            r.n -= len;
            break;
        }
        case 14: {
            u8 len_bytes[2] = {};
            (void)r.take(len_bytes, 2);
            // The low byte comes first: bytes 44 and 1 give 44 + 256 = 300, then cut to what is
            // left.
            const usize len = std::min<usize>(len_bytes[0] | (len_bytes[1] << 8), r.n);
            const std::string &copy = texts->emplace_back(reinterpret_cast<const char *>(r.p), len);
            v = std::span<const u8>(reinterpret_cast<const u8 *>(copy.data()), copy.size());
            r.p += len;
            r.n -= len;
            break;
        }
        default: break;  // no value
        }
        // Repeated keys are kept in input order, so nodes may be given duplicates.
        out.push_back({k, v});
    }
    return out;
}

// Works in two passes, because links beyond a channel count are ruled out only after update has
// run, while the other link rules must hold straight after reading.
void check_render(nodes::Node_Render *r) {
    for (const auto &row : r->rows) {
        for (const nodes::Node_Render_Channel &d : row->dst.channels) {
            CHECK(d.links.size() <= 1);
            for (const nodes::Node_Render_Channel *s : d.links)
                CHECK(std::count(s->links.begin(), s->links.end(), &d) == 1);
        }
        // The reverse direction: a source may feed several destinations, but each of them must
        // name this source as its only link.
        for (const nodes::Node_Render_Channel &s : row->src.channels)
            for (const nodes::Node_Render_Channel *d : s.links) CHECK(d->links.size() == 1 && d->links[0] == &s);
        CHECK(row->dst.channel_count >= 1 && row->dst.channel_count <= 4);
        CHECK(nodes::get_capture_type_info(row->src.type) != nullptr);
    }
    r->node.vtable->update(&r->node);
    for (const auto &row : r->rows) {
        // With a channel count of 2, channels 2 and 3 must have no links left.
        for (i64 k = row->dst.channel_count; k < 4; k++) CHECK(row->dst.channels[k].links.empty());
        for (i64 k = nodes::get_capture_type_info(row->src.type)->channel_count; k < 4; k++)
            CHECK(row->src.channels[k].links.empty());
    }
}

// Writes the node's metadata and reads it into a fresh node of its type (the writer's view
// of the entries stays valid while the first node is unchanged).
template <class T>
void round_trip(Fuzz_State *s, T *node) {
    std::vector<graph::Metadata_Entry> entries;
    graph::Metadata_Handler h{.entries = &entries};
    node->node.vtable->write_metadata(&node->node, &h);
    T *copy = graph::new_node<T>(&s->registry);
    graph::Metadata_Handler in{.entries = &entries};
    copy->node.vtable->read_metadata(&copy->node, &in);
    // Only the copy is deleted; the caller still owns `node`.
    graph::delete_node(&copy->node);
}

// Encodes entries in the form decode reads (for the seeds).
std::string encode(const std::vector<graph::Metadata_Entry> &entries) {
    std::string out;
    for (const graph::Metadata_Entry &e : entries) {
        // Selector 7 is decode's raw-key branch, which can carry a key that its tables lack.
        out.push_back(7);
        // decode takes the length modulo 32, so 31 is the longest key that survives; longer ones
        // are cut.
        out.push_back(static_cast<char>(std::min<usize>(e.key.size(), 31)));
        out.append(e.key.substr(0, 31));
        if (const bool *b = std::get_if<bool>(&e.value)) {
            out.push_back(1);
            out.push_back(*b);
        } else if (const i64 *x = std::get_if<i64>(&e.value)) {
            out.push_back(5);
            out.append(reinterpret_cast<const char *>(x), 8);
        } else if (const auto *a = std::get_if<std::array<double, 3>>(&e.value)) {
            out.push_back(11);
            out.append(reinterpret_cast<const char *>(a->data()), 24);
        } else if (const auto *t = std::get_if<std::string_view>(&e.value)) {
            out.push_back(13);
            out.push_back(static_cast<char>(std::min<usize>(t->size(), 255)));
            out.append(t->substr(0, 255));
        } else if (const auto *bytes = std::get_if<std::span<const u8>>(&e.value)) {
            // The largest length that two bytes can hold.
            const usize len = std::min<usize>(bytes->size(), 65535);
            out.push_back(14);
            out.push_back(static_cast<char>(len & 255));
            out.push_back(static_cast<char>(len >> 8));
            out.append(reinterpret_cast<const char *>(bytes->data()), len);
        } else {
            out.push_back(0);
        }
    }
    return out;
}

// The folder must already exist, since a file that can't be opened aborts. One entry list serves
// all three nodes through `h`, so it is cleared before each reuse.
void write_seeds(Fuzz_State *s, const char *folder) {
    auto save = [&](const char *name, const std::string &bytes) {
        FILE *f = std::fopen(core::format("%s/%s", folder, name).c_str(), "wb");
        if (!f) std::abort();
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    };
    auto *r = graph::new_node<nodes::Node_Render>(&s->registry);
    nodes::node_render_add_row(&r->node, fumoraxy_simulator::Capture_Type::Sixpoint_TLR, false);
    std::vector<graph::Metadata_Entry> entries;
    graph::Metadata_Handler h{.entries = &entries};
    r->node.vtable->write_metadata(&r->node, &h);
    save("render", encode(entries));
    auto *p = graph::new_node<nodes::Node_Shape_Particles>(&s->registry);
    // Both arrays get three elements, keeping the equal lengths that the harness checks after a
    // read.
    p->size_scale_life_key_positions = {0, 0.5, 1};
    p->size_scale_life_key_values = {1, 0.25, 0};
    entries.clear();
    p->node.vtable->write_metadata(&p->node, &h);
    save("particles", encode(entries));
    auto *v = graph::new_node<nodes::Node_Volume>(&s->registry);
    graph::Curve_Metadata_Storage storage;
    entries.clear();
    graph::write_curvedata_metadata(&v->node, &h, &storage);
    save("volume_curves", encode(entries));
    // Deleted last, because written entries may view memory of the node they came from.
    for (graph::Node *n : {&r->node, &p->node, &v->node}) graph::delete_node(n);
}

}  // namespace

// libFuzzer calls this once before the first input, so a seed-writing run exits without fuzzing.
extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    if (const char *folder = std::getenv("FUMO_FUZZ_WRITE_SEEDS")) {
        write_seeds(state(), folder);
        std::exit(0);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Fuzz_State *s = state();
    std::deque<std::string> texts;
    const std::vector<graph::Metadata_Entry> entries = decode(data, size, &texts);
    // The handler wants a mutable list, but this one is only passed to read_metadata; writing
    // through it would modify an object declared const. round_trip uses a list of its own.
    graph::Metadata_Handler h{.entries = const_cast<std::vector<graph::Metadata_Entry> *>(&entries)};

    auto *render = graph::new_node<nodes::Node_Render>(&s->registry);
    render->node.vtable->read_metadata(&render->node, &h);
    check_render(render);
    // Runs after check_render, so the metadata written is that of the updated node.
    round_trip(s, render);

    auto *particles = graph::new_node<nodes::Node_Shape_Particles>(&s->registry);
    particles->node.vtable->read_metadata(&particles->node, &h);
    for (usize k = 0; k < 5; k++) {
        // Positions sit at even places with their values right after: k = 1 compares places 2 and
        // 3, the advection pair.
        const auto arrays = std::array{&particles->size_scale_life_key_positions, &particles->size_scale_life_key_values,
                                       &particles->advection_scale_life_key_positions,
                                       &particles->advection_scale_life_key_values,
                                       &particles->tightness_scale_life_key_positions,
                                       &particles->tightness_scale_life_key_values,
                                       &particles->drag_scale_life_key_positions, &particles->drag_scale_life_key_values,
                                       &particles->chaos_scale_life_key_positions,
                                       &particles->chaos_scale_life_key_values};
        CHECK(arrays[2 * k]->size() == arrays[2 * k + 1]->size());
    }
    round_trip(s, particles);

    for (graph::Type_Id type : {graph::type_id<nodes::Node_Volume>(), graph::type_id<nodes::Node_Shape_Burst>()}) {
        graph::Node *n = graph::new_node(&s->registry, type);
        (void)graph::read_curvedata_metadata(n, entries);
        // Runs whatever the read returned, so curves left by a refused or partial read are
        // refreshed too.
        for (graph::Curve_Data &c : n->curve_datas) (void)graph::refresh_curve_data(&c, 1);
        graph::delete_node(n);
    }
    graph::delete_node(&render->node);
    graph::delete_node(&particles->node);
    return 0;
}
