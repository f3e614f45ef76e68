// Node metadata entries and their round trip through the tagged serialisation.
#include "test_types.h"

#include <gmock/gmock.h>

namespace graph_test {

// A node type whose state is not parameters: a list of points and a tag.
struct Node_Points {
    // The vtable slots are handed the address of this member, and node_cast gets the Node_Points
    // back from it.
    Node node;
    // The one field registered as a parameter; points and tag reach a document only through the
    // metadata slots.
    f64 size;
    std::vector<std::array<f64, 3>> points;
    std::string tag;
};

}  // namespace graph_test

GRAPH_TYPE_NAME(graph_test::Node_Points)

namespace graph_test {
namespace {

// Equal means the same alternative and the same contents, so an i64 of 1 does not match an f64 of
// 1.0.
bool same_value(const Metadata_Entry_Value &a, const Metadata_Entry_Value &b) {
    // Must come first: std::get below throws when b holds another alternative than a.
    if (a.index() != b.index()) return false;
    return std::visit(
        [&](const auto &x) {
            using T = std::decay_t<decltype(x)>;
            const T &y = std::get<T>(b);
            // std::span has no operator==, so bytes are compared one by one; the four-iterator
            // form also rejects differing lengths.
            if constexpr (std::is_same_v<T, std::span<const u8>>)
                return std::equal(x.begin(), x.end(), y.begin(), y.end());
            else
                return x == y;
        },
        a);
}

std::vector<u8> write_entries(std::span<const Metadata_Entry> entries) {
    kse::Writer w = kse::make_writer();
    write_metadata_entries(&w, entries);
    // Copied out before the writer is destroyed, so the result does not rest on the writer's
    // memory.
    std::vector<u8> out = w.data;
    kse::destroy_writer(&w);
    return out;
}

TEST(Metadata_Test, EveryValueKindRoundTripsThroughTheTaggedForm) {
    const u8 raw[] = {0, 1, 2, 250, 255};
    const std::vector<Metadata_Entry> entries = {
        {"none", std::monostate{}},
        {"flag", true},
        {"flags2", std::array{true, false}},
        {"flags3", std::array{false, true, false}},
        {"flags4", std::array{true, true, false, true}},
        {"count", i64{-42}},
        {"ints2", std::array<i64, 2>{1, -2}},
        {"ints3", std::array<i64, 3>{1, 2, 3}},
        {"ints4", std::array<i64, 4>{INT64_MIN, 0, 1, INT64_MAX}},
        {"value", 0.1},
        {"pos2", std::array{1.5, -2.5}},
        {"pos3", std::array{1.0, 2.0, 3.0}},
        {"color", std::array{0.1, 0.2, 0.3, 1.0}},
        {"name", std::string_view("Render 1")},
        {"bytes", std::span<const u8>(raw)},
        {"name", std::string_view("Render 1")},  // repeated text: a back reference in the document
        {"empty", std::span<const u8>()},
    };
    // Tags are the variant's position plus one; 0 is no value.
    EXPECT_EQ(metadata_tag(entries[0].value), 0u);
    EXPECT_EQ(metadata_tag(entries[1].value), 1u);
    // Indices 13 and 14 are "name" and "bytes" in the list above. An entry inserted before them
    // shifts these checks and the one on back[13] below.
    EXPECT_EQ(metadata_tag(entries[13].value), METADATA_TAG_STRING);
    EXPECT_EQ(metadata_tag(entries[14].value), METADATA_TAG_BYTES);

    std::vector<u8> doc = write_entries(entries);
    // The entries read into back point into doc, so doc must stay alive and unchanged until the
    // last check.
    kse::Reader r = kse::make_memory_reader(doc);
    std::vector<Metadata_Entry> back;
    ASSERT_EQ(read_metadata_entries(&r, &back), Error::None);
    ASSERT_EQ(back.size(), entries.size());
    for (usize i = 0; i < entries.size(); i++) {
        SCOPED_TRACE(entries[i].key);
        // Compared by position, not by lookup, since "name" occurs twice and both entries must
        // survive in order.
        EXPECT_EQ(back[i].key, entries[i].key);
        EXPECT_TRUE(same_value(back[i].value, entries[i].value));
    }
    // Read values are views of the document, as the reader's memory is in read_metadata.
    auto text = std::get<std::string_view>(back[13].value);
    EXPECT_GE(reinterpret_cast<const u8 *>(text.data()), doc.data());
    EXPECT_LT(reinterpret_cast<const u8 *>(text.data()), doc.data() + doc.size());
}

TEST(Metadata_Test, SliceEntriesAreTheSlicesOwnBytes) {
    std::vector<Metadata_Entry> list;
    Metadata_Handler handler{nullptr, &list, nullptr};
    std::vector<std::array<f64, 3>> vectors(10, std::array{1.0, 2.0, 3.0});
    add_metadata_entry_for_slice(&handler, "vectors", std::span<const std::array<f64, 3>>(vectors));
    add_metadata_entry_for_slice(&handler, "nothing", std::span<const f64>());
    ASSERT_EQ(list.size(), 2u);
    auto bytes = std::get<std::span<const u8>>(list[0].value);
    EXPECT_EQ(metadata_tag(list[0].value), METADATA_TAG_BYTES);
    // 10 vectors of 3 f64 at 8 bytes each: 10 * 3 * 8 = 240.
    EXPECT_EQ(bytes.size(), 240u);
    // The same address shows that the entry is a view, not a copy, so the vector must not be
    // resized while the entry is in use.
    EXPECT_EQ(static_cast<const void *>(bytes.data()), static_cast<const void *>(vectors.data()));
    EXPECT_EQ(metadata_tag(list[1].value), METADATA_TAG_BYTES);
    EXPECT_TRUE(std::get<std::span<const u8>>(list[1].value).empty());
    // The result is the address of an element in the list, so adding entries afterwards may leave
    // it dangling. Keys match by exact case.
    EXPECT_EQ(find_metadata_entry(&handler, "nothing"), &list[1]);
    EXPECT_EQ(find_metadata_entry(&handler, "Nothing"), nullptr);
}

// The entries for points and tag are views of the node's members, so the node must stay unchanged
// until they have been written out. The count is stored as well, but points_read takes the number
// of points from the byte length.
void points_write(Node *node, Metadata_Handler *handler) {
    auto *p = node_cast<Node_Points>(node);
    add_metadata_entry_for_slice(handler, "points", std::span<const std::array<f64, 3>>(p->points));
    add_metadata_entry(handler, "tag", std::string_view(p->tag));
    add_metadata_entry(handler, "count", static_cast<i64>(p->points.size()));
}

// An entry that is missing or holds another kind of value leaves its field as it was, so a node
// can be read from a document that lacks some entries.
void points_read(Node *node, Metadata_Handler *handler) {
    auto *p = node_cast<Node_Points>(node);
    // The entries are the reader's memory: copy what is kept.
    if (const Metadata_Entry *e = find_metadata_entry(handler, "points")) {
        if (const auto *b = std::get_if<std::span<const u8>>(&e->value)) {
            // Whole points only: 48 bytes / 24 gives 2 points, and 50 bytes would also give 2,
            // with the last 2 bytes ignored. The copy uses the resized length, so it never reads
            // past the entry. Copying bytes also avoids any need for the document's data to be
            // aligned for f64.
            p->points.resize(b->size() / sizeof(std::array<f64, 3>));
            std::memcpy(p->points.data(), b->data(), p->points.size() * sizeof(std::array<f64, 3>));
        }
    }
    if (const Metadata_Entry *e = find_metadata_entry(handler, "tag"))
        if (const auto *s = std::get_if<std::string_view>(&e->value)) p->tag = *s;
}

TEST(Metadata_Test, ANodesStateRoundTripsThroughItsMetadataSlots) {
    Registry registry;
    registry_init(&registry);
    // Static storage keeps the parameter list and the node info alive for as long as the registry
    // and the nodes can refer to them.
    static Parameter_Info params[] = {{.field = GRAPH_FIELD(Node_Points, size), .default_value = 1.0}};
    static Node_Info info = {
        .base = {.label = "Points", .vtable = {.read_metadata = points_read, .write_metadata = points_write}},
        .parameters = params,
    };
    ASSERT_EQ(registry_add_node<Node_Points>(&registry, &info), Error::None);
    auto *a = new_node<Node_Points>(&registry);
    a->points = {{1, 2, 3}, {4, 5, 6}};
    a->tag = "burst";

    // Writing: an empty list, the node's entries, then the writer's own.
    std::vector<Metadata_Entry> out;
    Metadata_Handler writer_handler{nullptr, &out, nullptr};
    ASSERT_NE(a->node.vtable->write_metadata, nullptr);
    a->node.vtable->write_metadata(&a->node, &writer_handler);
    // points_read never asks for this key, so reading must cope with entries the node does not
    // know.
    add_metadata_entry(&writer_handler, "curvedata_keys_version", i64{1});
    std::vector<u8> doc = write_entries(out);

    // Reading into a fresh node.
    auto *b = new_node<Node_Points>(&registry);
    std::vector<Metadata_Entry> in;
    {
        // The reader ends with this block while its entries are used after it. That works because
        // they point into doc, not into the reader.
        kse::Reader r = kse::make_memory_reader(doc);
        ASSERT_EQ(read_metadata_entries(&r, &in), Error::None);
    }
    Metadata_Handler reader_handler{nullptr, &in, nullptr};
    b->node.vtable->read_metadata(&b->node, &reader_handler);
    // Same size, so the bytes are zeroed in place without a new allocation; a view kept by the
    // node would now show zeros instead of the points and "burst".
    doc.assign(doc.size(), 0);  // the document goes away; the node kept copies
    EXPECT_EQ(b->points, a->points);
    EXPECT_EQ(b->tag, "burst");

    // Both nodes were made from the registry, so they go before it does.
    delete_node(&a->node);
    delete_node(&b->node);
    registry_fini(&registry);
}

// Joins the parts into one byte list, so that a document can be laid out with one entry per row.
std::vector<u8> doc_of(std::initializer_list<std::initializer_list<u8>> parts) {
    std::vector<u8> out;
    for (auto p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Kind bytes that open each item. In the documents below, STR is followed by a four-byte length,
// lowest byte first, and then the characters; FLOAT is followed by eight bytes; OBJ and ARR run
// until END.
constexpr u8 OBJ = 17, ARR = 16, END = 18, STR = 14, FLOAT = 9, LONGINT = 19;

TEST(Metadata_Test, BadDocumentsAreRefusedAndAddNothing) {
    struct Case {
        const char *name;
        std::vector<u8> doc;
        const char *message_part;
    };
    // Each document breaks one rule. In the last, the length claims 200 characters but only one
    // follows.
    const Case cases[] = {
        {"empty", {}, "metadata:"},
        {"not an object", doc_of({{FLOAT, 0, 0, 0, 0, 0, 0, 0, 0}}), "expected an object"},
        {"key that is no string", doc_of({{OBJ, FLOAT, 0, 0, 0, 0, 0, 0, 0, 0, FLOAT, 0, 0, 0, 0, 0, 0, 0, 0, END}}),
         "a key of kind Float"},
        {"key without a value", doc_of({{OBJ, STR, 1, 0, 0, 0, 'k', END}}), "has no value"},
        {"no end", doc_of({{OBJ, STR, 1, 0, 0, 0, 'k', FLOAT, 0, 0, 0, 0, 0, 0, 0, 0}}), "metadata:"},
        {"string running past the end", doc_of({{OBJ, STR, 200, 0, 0, 0, 'k'}}), "metadata:"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        kse::Reader r = kse::make_memory_reader(c.doc);
        // Starts with one entry, so the size check shows that a refused document neither adds
        // entries nor clears those already there.
        std::vector<Metadata_Entry> out = {{"kept", true}};
        std::string message;
        EXPECT_EQ(read_metadata_entries(&r, &out, &message), Error::Bad_Metadata);
        EXPECT_THAT(message, testing::HasSubstr(c.message_part));
        ASSERT_EQ(out.size(), 1u);
    }
}

TEST(Metadata_Test, EveryCutOfAGoodDocumentIsRefused) {
    const u8 raw[] = {9, 8, 7};
    const std::vector<Metadata_Entry> entries = {
        {"a", std::array{1.0, 2.0, 3.0}}, {"b", std::string_view("text")}, {"c", std::span<const u8>(raw)}, {"a", true}};
    std::vector<u8> doc = write_entries(entries);
    // Stops one short of the full size, because the whole document is valid. Longer cuts hold
    // complete entries before the break, and these must not reach the list either.
    for (usize len = 0; len < doc.size(); len++) {
        std::vector<u8> cut(doc.begin(), doc.begin() + static_cast<std::ptrdiff_t>(len));
        kse::Reader r = kse::make_memory_reader(cut);
        std::vector<Metadata_Entry> out;
        EXPECT_EQ(read_metadata_entries(&r, &out), Error::Bad_Metadata) << len;
        EXPECT_TRUE(out.empty());
    }
}

// Objects, arrays and the wide integer have no matching entry kind, so they are passed over
// without an error. The reader must still step over exactly their bytes, nested contents included:
// "kept" comes last and is found only if each skip ends where the next key begins.
TEST(Metadata_Test, ValuesNoEntryCanHoldAreSkipped) {
    std::vector<u8> doc = doc_of({
        {OBJ},
        {STR, 6, 0, 0, 0, 'n', 'e', 's', 't', 'e', 'd', OBJ, STR, 1, 0, 0, 0, 'x', FLOAT, 0, 0, 0, 0, 0, 0, 0xf0, 0x3f, END},
        {STR, 4, 0, 0, 0, 'l', 'i', 's', 't', ARR, FLOAT, 0, 0, 0, 0, 0, 0, 0, 0, END},
        {STR, 4, 0, 0, 0, 'w', 'i', 'd', 'e', LONGINT, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {STR, 4, 0, 0, 0, 'k', 'e', 'p', 't', FLOAT, 0, 0, 0, 0, 0, 0, 0, 0x40},
        {END},
    });
    kse::Reader r = kse::make_memory_reader(doc);
    std::vector<Metadata_Entry> out;
    ASSERT_EQ(read_metadata_entries(&r, &out), Error::None);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].key, "kept");
    // The eight bytes after FLOAT are stored lowest first; with only the last one set, to 0x40,
    // they make 2.0.
    EXPECT_EQ(std::get<f64>(out[0].value), 2.0);
}

}  // namespace
}  // namespace graph_test
