/*
 * Supplies node types and two ways to get project images for the serializer tests. Registration
 * fills a registry from static tables of parameters, pins and hooks. The fixture builds a graph on
 * such a registry, writes it to bytes and reads bytes back to a graph. Document makes images
 * without a graph: its adders grow one shared byte pool and lists of records, and finish lays them
 * out behind a header. The u32 helpers then edit a finished image in place, with rehash called
 * after edits that change the hashed bytes.
 */
#include "test_types.h"

#include "core/format.h"

#include <algorithm>

namespace serialize_test {

namespace {

// The init hook of Node_Everything. The two curves are added to the node here and have no entry in
// the parameter table, so E_Param_Count does not include them.
void everything_init(Node *node) {
    (void)add_curve(node, "falloff", "Falloff", curve::Curve_Preset::Ramp_down);
    (void)add_curve(node, "shape", "Shape", curve::Curve_Preset::All_on);
}

// Saves the two private fields that no parameter covers. The keys "own.keys" and "own.count" must
// match the ones the read hook looks up. "own.outputs" is read but not written here, so a document
// that wants extra outputs has to carry that entry itself.
void everything_write_metadata(Node *node, Metadata_Handler *handler) {
    auto *n = node_cast<Node_Everything>(node);
    // A key array does not go into an entry directly: the handler's write_keys turns it into a
    // value first, and read_keys does the reverse on reading. The count is a plain i64 and needs
    // no such step.
    add_metadata_entry(handler, "own.keys", handler->vtable->write_keys(handler, n->own_keys));
    add_metadata_entry(handler, "own.count", n->own_count);
}

// Each entry is optional: without it the field keeps the value it had. A count stored under
// another type than i64 is ignored in the same way. An "own.outputs" of 2 adds "Out 0" and "Out 1"
// beside the fixed "Out", while zero or a negative number adds nothing.
void everything_read_metadata(Node *node, Metadata_Handler *handler) {
    auto *n = node_cast<Node_Everything>(node);
    if (const Metadata_Entry *e = find_metadata_entry(handler, "own.keys"))
        n->own_keys = handler->vtable->read_keys(handler, e->value);
    if (const Metadata_Entry *e = find_metadata_entry(handler, "own.count"))
        if (const i64 *v = std::get_if<i64>(&e->value)) n->own_count = *v;
    // "own.outputs": that many more outputs, "Out 0", "Out 1" and so on, as a node whose file
    // says how many pins it has makes them.
    if (const Metadata_Entry *e = find_metadata_entry(handler, "own.outputs"))
        if (const i64 *v = std::get_if<i64>(&e->value))
            for (i64 k = 0; k < *v; k++)
                add_output_pin(node, new_pin_info(node->info->registry, core::format("Out %d", k), "", {}, false));
}

// The tables are function statics, built on the first call, so the pointer handed to a registry
// stays valid after the call and each registry is given the same object.
Node_Info &everything_info() {
    // Keep the entries in the order of Everything_Param, whose values serve as positions in this
    // table: E_Amount is 0, E_Gain is 14. The defaults differ from plain zeros so that a lost
    // value shows; layers, for example, starts as 0b101, bits 0 and 2, which is the integer 5.
    static Parameter_Info params[] = {
        {.field = GRAPH_FIELD(Node_Everything, amount), .bounds = {0, 100}, .exponent = 2, .default_value = 25.0},
        {.field = GRAPH_FIELD(Node_Everything, count), .bounds = {0, 10}, .default_value = Integer{3}},
        {.field = GRAPH_FIELD(Node_Everything, range), .bounds = {0, 10}, .default_value = Min_Max_Float{2, 8}},
        {.field = GRAPH_FIELD(Node_Everything, position), .bounds = {-5, 5}, .default_value = std::array{1.0, 2.0, 3.0}},
        {.field = GRAPH_FIELD(Node_Everything, color), .default_value = Color_Rgba{1, 0.5, 0.25, 1}},
        {.field = GRAPH_FIELD(Node_Everything, enabled), .default_value = true},
        {.field = GRAPH_FIELD(Node_Everything, pair), .default_value = std::array{true, false}},
        {.field = GRAPH_FIELD(Node_Everything, axes), .default_value = std::array{true, false, true}},
        {.field = GRAPH_FIELD(Node_Everything, mask4), .default_value = std::array{false, false, true, true}},
        {.field = GRAPH_FIELD(Node_Everything, mode), .default_value = Mode::Second_Choice},
        {.field = GRAPH_FIELD(Node_Everything, spaced), .default_value = Spaced::Mid},
        {.field = GRAPH_FIELD(Node_Everything, title), .default_value = "untitled"},
        {.field = GRAPH_FIELD(Node_Everything, quad), .bounds = {0, 100},
         .default_value = std::array{Integer{1}, Integer{2}, Integer{3}, Integer{4}}},
        {.field = GRAPH_FIELD(Node_Everything, layers), .default_value = Layer_Mask{0b101}},
        {.field = GRAPH_FIELD(Node_Everything, settings.gain), .bounds = {0, 1}, .default_value = 0.5},
    };
    // Catches an entry added to the table or the enum alone. It compares counts only, so two
    // swapped entries still compile.
    static_assert(std::size(params) == E_Param_Count);
    static Pin_Info_Base inputs[] = {{.label = "In"}};
    static Pin_Info_Base outputs[] = {{.label = "Out"}};
    static Node_Info info = {
        .base = {.label = "Everything",
                 .vtable = {.init = everything_init,
                            .read_metadata = everything_read_metadata,
                            .write_metadata = everything_write_metadata},
                 .toggleable = true},
        .parameters = params,
        .input_pins = inputs,
        .output_pins = outputs,
    };
    return info;
}

Node_Info &source_info() {
    static Parameter_Info params[] = {{.field = GRAPH_FIELD(Node_Source, level), .bounds = {0, 1}, .default_value = 1.0}};
    // One ordinary and one singleton output here, matched by the same pair of inputs on Node_Sink,
    // give four pairings of pins to link.
    static Pin_Info_Base outputs[] = {{.label = "Out"}, {.label = "Single out", .singleton = true}};
    // A modulator: the user switches it on and off.
    static Node_Info info = {.base = {.label = "Source", .toggleable = true}, .parameters = params, .output_pins = outputs};
    return info;
}

// Unlike the source, the sink has no outputs and is not toggleable. Its level defaults to 0 where
// the source has 1.
Node_Info &sink_info() {
    static Parameter_Info params[] = {{.field = GRAPH_FIELD(Node_Sink, level), .bounds = {0, 1}, .default_value = 0.0}};
    static Pin_Info_Base inputs[] = {{.label = "Any"}, {.label = "Single", .singleton = true}};
    static Node_Info info = {.base = {.label = "Sink"}, .parameters = params, .input_pins = inputs};
    return info;
}

// This type is registered only on request, so an image that holds a Node_Foo can be read on a
// registry that does not know the type.
Node_Info &foo_info() {
    static Parameter_Info params[] = {{.field = GRAPH_FIELD(Node_Foo, level), .default_value = 1.0}};
    static Node_Info info = {.base = {.label = "Foo"}, .parameters = params};
    return info;
}

// ASSERT_EQ needs a function returning void and leaves only this one on failure. The calling
// register function therefore goes on with its next type, and the test is marked failed with the
// registry's message.
template <class T>
void add(Registry *registry, Node_Info *info) {
    std::string message;
    ASSERT_EQ(registry_add_node<T>(registry, info, &message), Error::None) << message;
}

}  // namespace

void register_types(Registry *registry, bool with_foo) {
    registry_init(registry);
    // The modulator list names the type by its id, so it can be set before Node_Source itself is
    // added.
    registry->compatible_types_modulator = {type_id<Node_Source>()};
    add<Node_Everything>(registry, &everything_info());
    add<Node_Source>(registry, &source_info());
    add<Node_Sink>(registry, &sink_info());
    if (with_foo) add<Node_Foo>(registry, &foo_info());

    // From here on come the current forms. Oscillator, Camera and Volume share their struct names
    // and labels with the legacy types but reach their data through arrays and nested structs, so
    // the field paths differ.
    static Parameter_Info combine[] = {{.field = GRAPH_FIELD(current::Node_Combine, mix), .default_value = 0.5}};
    static Node_Info combine_info = {.base = {.label = "Combine"}, .parameters = combine};
    add<current::Node_Combine>(registry, &combine_info);
    static Parameter_Info oscillator[] = {
        {.field = GRAPH_FIELD(current::Node_Oscillator, waveforms[0]), .default_value = Waveform::Sine},
        {.field = GRAPH_FIELD(current::Node_Oscillator, waveforms[1]), .default_value = Waveform::Sine},
        {.field = GRAPH_FIELD(current::Node_Oscillator, waveforms[2]), .default_value = Waveform::Sine},
    };
    static Node_Info oscillator_info = {.base = {.label = "Oscillator"}, .parameters = oscillator};
    add<current::Node_Oscillator>(registry, &oscillator_info);
    static Parameter_Info camera[] = {
        {.field = GRAPH_FIELD(current::Node_Camera, exposed.yaw), .bounds = {-180, 180}, .default_value = 0.0},
        {.field = GRAPH_FIELD(current::Node_Camera, exposed.position), .bounds = {-100, 100},
         .default_value = std::array{0.0, 0.0, 0.0}},
    };
    static Node_Info camera_info = {.base = {.label = "Camera"}, .parameters = camera};
    add<current::Node_Camera>(registry, &camera_info);
    static Parameter_Info volume[] = {
        {.field = GRAPH_FIELD(current::Node_Volume, modulations[0].noise_seed), .bounds = {0, 100}, .default_value = 0.0},
        {.field = GRAPH_FIELD(current::Node_Volume, modulations[1].noise_seed), .bounds = {0, 100}, .default_value = 0.0},
        {.field = GRAPH_FIELD(current::Node_Volume, modulations[2].noise_seed), .bounds = {0, 100}, .default_value = 0.0},
    };
    static Node_Info volume_info = {.base = {.label = "Volume"}, .parameters = volume};
    add<current::Node_Volume>(registry, &volume_info);
}

// Takes a registry of its own, since it starts with registry_init. The legacy oscillator has three
// separate waveform fields where the current one has an array of three.
void register_legacy_types(Registry *registry) {
    registry_init(registry);
    static Parameter_Info combinator[] = {{.field = GRAPH_FIELD(legacy::Node_Combinator, mix), .default_value = 0.5}};
    static Node_Info combinator_info = {.base = {.label = "Combinator"}, .parameters = combinator};
    add<legacy::Node_Combinator>(registry, &combinator_info);
    static Parameter_Info oscillator[] = {
        {.field = GRAPH_FIELD(legacy::Node_Oscillator, waveform1), .default_value = Waveform::Sine},
        {.field = GRAPH_FIELD(legacy::Node_Oscillator, waveform2), .default_value = Waveform::Sine},
        {.field = GRAPH_FIELD(legacy::Node_Oscillator, waveform3), .default_value = Waveform::Sine},
    };
    static Node_Info oscillator_info = {.base = {.label = "Oscillator"}, .parameters = oscillator};
    add<legacy::Node_Oscillator>(registry, &oscillator_info);
    static Parameter_Info camera[] = {
        {.field = GRAPH_FIELD(legacy::Node_Camera, yaw), .bounds = {-180, 180}, .default_value = 0.0},
        {.field = GRAPH_FIELD(legacy::Node_Camera, position), .bounds = {-100, 100}, .default_value = std::array{0.0, 0.0, 0.0}},
    };
    static Node_Info camera_info = {.base = {.label = "Camera"}, .parameters = camera};
    add<legacy::Node_Camera>(registry, &camera_info);
    // modulation_x has no counterpart in current::Node_Volume, whose modulations hold a noise_seed
    // alone.
    static Parameter_Info volume[] = {
        {.field = GRAPH_FIELD(legacy::Node_Volume, modulation_noise_seed_2), .bounds = {0, 100}, .default_value = 0.0},
        {.field = GRAPH_FIELD(legacy::Node_Volume, modulation_x), .default_value = 0.0},
    };
    static Node_Info volume_info = {.base = {.label = "Volume"}, .parameters = volume};
    add<legacy::Node_Volume>(registry, &volume_info);
}

// --- logs ---

namespace {
void capture_sink(void *user, const core::Log_Message &m) { static_cast<Log_Capture *>(user)->lines.push_back(m); }
}  // namespace

// The sink keeps a pointer to this object, so the capture must stay at one address while it lives.
Log_Capture::Log_Capture() { (void)core::set_log_sink(capture_sink, this); }
// Clears the sink instead of putting back an earlier one. Captures therefore do not nest: after an
// inner one ends, the outer one gets no more lines.
Log_Capture::~Log_Capture() { (void)core::set_log_sink(nullptr, nullptr); }

// The level must be equal, not merely at least as severe, and the search is case-sensitive. An
// empty part counts all lines of that level.
usize Log_Capture::count(core::Log_Level level, std::string_view part) const {
    return static_cast<usize>(std::count_if(lines.begin(), lines.end(), [&](const core::Log_Message &m) {
        return m.level == level && m.text.find(part) != std::string::npos;
    }));
}

std::string Log_Capture::text() const {
    std::string out;
    for (const auto &m : lines) out += std::string(core::level_header(m.level)) + m.text + "\n";
    return out;
}

// --- fixture ---

void Serialize_Fixture::SetUp() {
    register_types(&registry);
    ctx = new_context(&registry);
}

// Graphs go before the registry they were made on. Graphs returned by read are deleted here, so a
// test must not delete them itself.
void Serialize_Fixture::TearDown() {
    for (Context *g : read_graphs) delete_context(g, true);
    delete_context(ctx, true);
    registry_fini(&registry);
}

// A null graph stands for ctx. A failed write marks the test as failed but still returns, so the
// caller gets whatever bytes are there.
std::vector<u8> Serialize_Fixture::write(Context *graph, bool skip_string_cache) {
    std::vector<u8> image;
    EXPECT_TRUE(serialize::graph_context_to_bytes(graph ? graph : ctx, skip_string_cache, &image));
    return image;
}

// Reading has two stages: the reader first checks the image, then builds the graph. A failure in
// the first returns null. The expectations do not end the test, so callers should check the
// pointer before using it.
Context *Serialize_Fixture::read(std::span<const u8> image, Registry *with, std::array<f64, 2> offset,
                                 std::string *message) {
    serialize::Reader reader;
    serialize::Reader_Error e = serialize::reader_init_from_bytes(&reader, image);
    EXPECT_EQ(e, serialize::Reader_Error::None) << serialize::reader_error_message(e);
    if (e != serialize::Reader_Error::None) return nullptr;
    Context *g = nullptr;
    e = serialize::reader_to_graph_context(&reader, with ? with : &registry, offset, message, &g);
    EXPECT_EQ(e, serialize::Reader_Error::None);
    // Recorded even if the second stage reported an error, so that a graph it did hand back is
    // still freed in TearDown.
    if (g) read_graphs.push_back(g);
    return g;
}

// --- documents ---

Parameter_Value stored_f64(f64 v) { return stored_raw(Value_Tag::F64, v); }
Parameter_Value stored_i64(i64 v) { return stored_raw(Value_Tag::I64, v); }
// A bool takes one byte of the payload; stored_raw copies just sizeof(T) bytes and leaves the rest
// as Parameter_Value initialises it.
Parameter_Value stored_bool(bool v) { return stored_raw(Value_Tag::Bool, u8(v)); }

// The offset is taken before the text is appended and counts from the start of the image, not of
// the pool. With an empty pool, "In" gets offset 128 and length 2, and the pool grows by 3 because
// the closing zero byte is not part of the length.
String Document::str(std::string_view text) {
    String s{u32(serialize::HEADER_SIZE + pool.size()), u32(text.size())};
    pool.insert(pool.end(), text.begin(), text.end());
    pool.push_back(0);
    return s;
}

// Empty data gives the default Array and leaves the pool alone. Nothing is aligned here, so
// callers that store records pad the pool first.
Array<u8> Document::bytes(std::span<const u8> data) {
    if (data.empty()) return {};
    Array<u8> a{u32(serialize::HEADER_SIZE + pool.size()), u32(data.size())};
    pool.insert(pool.end(), data.begin(), data.end());
    return a;
}

// The value holds only an offset and a length into this document's pool, so it must not be used in
// another Document.
Parameter_Value Document::stored_string(std::string_view text) { return stored_raw(Value_Tag::String, str(text)); }
Parameter_Value Document::stored_bytes(std::span<const u8> data) { return stored_raw(Value_Tag::Bytes, bytes(data)); }

Array<serialize::Metadata_Entry> Document::metadata(const std::vector<Entry> &entries) {
    if (entries.empty()) return {};
    std::vector<serialize::Metadata_Entry> records;
    // The keys go into the pool before the padding below. Adding them afterwards would move the
    // end of the pool and undo the 8-byte alignment of the records.
    for (const Entry &e : entries) records.push_back({str(e.key), e.value});
    while (pool.size() % 8) pool.push_back(0);
    Array<u8> a = bytes({reinterpret_cast<const u8 *>(records.data()), records.size() * sizeof(serialize::Metadata_Entry)});
    // The Array from bytes counts bytes; the result must count records, so only its offset is
    // kept.
    return {a.offset, u32(records.size())};
}

Array<serialize::Parameter_Index> Document::index_list(const std::vector<u32> &indices) {
    if (indices.empty()) return {};
    while (pool.size() % 4) pool.push_back(0);
    Array<u8> a = bytes({reinterpret_cast<const u8 *>(indices.data()), indices.size() * sizeof(u32)});
    return {a.offset, u32(indices.size())};
}

// The first node added gets index 1, as record 0 is reserved. Ids are stored as given, without a
// check for duplicates.
u32 Document::add_node(std::string_view type, u64 id, const std::vector<Entry> &entries) {
    serialize::Node n;
    n.id = id;
    n.type = str(type);
    n.metadata = metadata(entries);
    nodes.push_back(n);
    return u32(nodes.size() - 1);
}

// The node must have been added already, and node is its record index, not its id.
u32 Document::add_parameter(u32 node, std::string_view name, Parameter_Value value, serialize::Parameter_Override o) {
    serialize::Parameter p;
    p.node = node;
    p.name = str(name);
    p.value = value;
    p.override_ = u32(o);
    parameters.push_back(p);
    const u32 r = u32(parameters.size() - 1);
    // The node's list is rebuilt with the new index at its end.
    std::vector<u32> list;
    const serialize::Node &n = nodes[node];
    for (u32 i = 0; i < n.parameters.length; i++) {
        u32 v;
        // The stored offset is absolute, so the header size is taken off to get a position in the
        // pool.
        std::memcpy(&v, pool.data() + (n.parameters.offset - serialize::HEADER_SIZE) + 4 * i, 4);
        list.push_back(v);
    }
    list.push_back(r);
    // The new list goes to the end of the pool and the old one stays there unreferenced. After
    // three parameters a node points to a list of 12 bytes, with the earlier ones of 4 and 8 bytes
    // left behind.
    nodes[node].parameters = index_list(list);
    return r;
}

u32 Document::add_automation(u32 parameter, const std::vector<std::array<f64, 2>> &lane0, const std::vector<Entry> &entries) {
    serialize::Automation a;
    a.parameter = parameter;
    a.metadata = metadata(entries);
    // The lane's keys lie side by side in the shared key list. The first automation starts at 1,
    // after the reserved key; if it has two keys, the next one starts at 3.
    const u32 first = u32(keys.size());
    for (const auto &tv : lane0) {
        serialize::Key k;
        k.time = tv[0];
        k.value = tv[1];
        k.tangents[0].mode = k.tangents[1].mode = u32(curve::Tangent_Mode::Linear);
        keys.push_back(k);
    }
    a.lanes[0].keys.length = u32(lane0.size());
    automations.push_back(a);
    const u32 index = u32(automations.size() - 1);
    // The byte offset of the keys depends on how many automations there will be, so the key index
    // is noted here and finish turns it into an offset.
    lane_fixups.push_back({index, 0, first});
    return index;
}

// Nodes are given by record index and pins by name. Neither is checked, so a link to a pin that
// does not exist can be written too.
u32 Document::add_link(u32 from, std::string_view from_name, u32 to, std::string_view to_name) {
    serialize::Link l;
    l.from_node = from;
    l.from_name = str(from_name);
    l.to_node = to;
    l.to_name = str(to_name);
    links.push_back(l);
    return u32(links.size() - 1);
}

u32 Document::add_group(std::string_view comment, std::array<f64, 2> pos, std::array<f64, 2> size, i32 color) {
    serialize::Group g;
    g.comment = str(comment);
    g.pos[0] = pos[0];
    g.pos[1] = pos[1];
    g.size[0] = size[0];
    g.size[1] = size[1];
    g.color_idx = color;
    groups.push_back(g);
    return u32(groups.size() - 1);
}

namespace {
// Adds no padding and takes the offset before copying. The count includes the reserved record, so
// a document without groups still has a section of one.
template <class T>
serialize::Section append_section(std::vector<u8> *image, const std::vector<T> &records) {
    serialize::Section s{u32(image->size()), u32(records.size())};
    const u8 *p = reinterpret_cast<const u8 *>(records.data());
    image->insert(image->end(), p, p + records.size() * sizeof(T));
    return s;
}
}  // namespace

std::vector<u8> Document::finish(u32 version, bool hash) const {
    // Sized whole, the pool copied in: an insert into a vector of constant size makes GCC 12's
    // optimiser warn inside its own header about a copy it cannot tell from an empty one.
    std::vector<u8> image(serialize::HEADER_SIZE + pool.size(), 0);
    std::copy(pool.begin(), pool.end(), image.begin() + std::ptrdiff_t(serialize::HEADER_SIZE));
    serialize::File_Header h;
    std::memcpy(h.magic, serialize::MAGIC, 8);
    h.version = version;
    h.header_size = serialize::HEADER_SIZE;
    // The record sections after the pool, one after another in the order the writer lays
    // them out (the reader refuses any other).
    while (image.size() % 8) image.push_back(0);
    h.nodes = append_section(&image, nodes);
    // Key offsets are known now: the keys follow the automations.
    const u32 keys_offset = u32(image.size() + automations.size() * sizeof(serialize::Automation));
    // The offsets are filled into a copy, so the document stays unchanged and finish can be called
    // again after more records are added.
    std::vector<serialize::Automation> fixed = automations;
    // A first key of 1 lands one key record past the start of the section, just after the reserved
    // one.
    for (const auto &f : lane_fixups) fixed[f[0]].lanes[f[1]].keys.offset = keys_offset + f[2] * sizeof(serialize::Key);
    h.automations = append_section(&image, fixed);
    h.keys = append_section(&image, keys);
    h.parameters = append_section(&image, parameters);
    h.links = append_section(&image, links);
    h.groups = append_section(&image, groups);
    // The parameter lists of the nodes lie in the pool, so this section holds only its reserved
    // record, as does the one for assets.
    h.parameter_indices = append_section(&image, std::vector<serialize::Parameter_Index>(1));
    h.assets = append_section(&image, std::vector<serialize::Asset>(1));
    h.notes = notes;
    h.total_size = u32(image.size());
    // The header goes in last, over the zero bytes kept for it at the front, because the section
    // offsets and total size are known only now. It must precede rehash, which reads both sizes
    // from the image.
    std::memcpy(image.data(), &h, sizeof h);
    if (hash) rehash(&image);
    return image;
}

// Copied with memcpy because the offset need not be aligned. The four bytes from offset must lie
// inside the image.
u32 get_u32(std::span<const u8> image, usize offset) {
    u32 v;
    std::memcpy(&v, image.data() + offset, 4);
    return v;
}

// Overwrites in place and leaves the stored hash as it was; call rehash after changing bytes
// behind the header.
void set_u32(std::vector<u8> *image, usize offset, u32 value) { std::memcpy(image->data() + offset, &value, 4); }

void rehash(std::vector<u8> *image) {
    const u32 header_size = get_u32(*image, offsetof(serialize::File_Header, header_size));
    // Limits the range to the bytes present, so a shortened image can be rehashed. With a header
    // of 128 and a total size of 200, 72 bytes are hashed; if the image is cut to 160, only 32.
    const u32 total = std::min<u32>(get_u32(*image, offsetof(serialize::File_Header, total_size)), u32(image->size()));
    // When nothing follows the header, the result is the FNV-1a starting value, which is the hash
    // of no bytes.
    const u32 h = header_size < total ? serialize::fnv1a_32(std::span<const u8>(*image).subspan(header_size, total - header_size))
                                      : 0x811C9DC5u;
    set_u32(image, offsetof(serialize::File_Header, hash), h);
}

void drop_header_check(std::vector<u8> *image) { set_u32(image, offsetof(serialize::File_Header, check), 0); }

// Returns a copy, so changing it does not change the image. The image must hold at least a whole
// header.
serialize::File_Header header_of(std::span<const u8> image) {
    serialize::File_Header h;
    std::memcpy(&h, image.data(), sizeof h);
    return h;
}

}  // namespace serialize_test
