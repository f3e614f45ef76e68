// KIM: round trips of every pixel format, the document's first bytes, the content test, and
// the reader's checks on documents built by hand.
#include "kam_test.h"

#include <cstring>
#include <functional>

namespace {

using kam::Image_Format;
using kam_test::u32;
using kam_test::u8;
using core::i64;
using core::usize;

// A kse document built value by value.
struct Doc {
    // Owned by the Doc and destroyed with it, so w.data has to be used or copied out while the Doc
    // lives.
    kse::Writer w = kse::make_writer();
    ~Doc() { kse::destroy_writer(&w); }
    Doc &obj() { return raw(17); }
    Doc &arr() { return raw(16); }
    Doc &end() { return raw(18); }
    // Writes the byte as it is, with no check here that objects and arrays are closed. That lets a
    // case leave out an End on purpose, as "no root End" does. Returning *this is what lets the
    // calls chain.
    Doc &raw(u8 b) {
        kse::write_raw_bytes(&w, {&b, 1});
        return *this;
    }
    // Serves for keys and for string values alike: a tag byte, a four-byte length, then the
    // characters, so "magic" takes 1 + 4 + 5 = 10 bytes.
    Doc &str(std::string_view s) {
        kse::write_tag_and_string(&w, s);
        return *this;
    }
    // The i64 parameter fixes the kind of the value as Int whatever literal the caller passes. It
    // takes nine bytes: the tag and eight bytes of value.
    Doc &num(i64 v) {
        kse::write(&w, v);
        return *this;
    }
    Doc &int2(i64 a, i64 b) {
        kse::write(&w, kse::Int2{a, b});
        return *this;
    }
    Doc &bytes(std::vector<u8> b) {
        kse::write(&w, kse::Bytes{b});
        return *this;
    }
};

// The length is given because the text begins with a zero byte. Built from the bare literal, the
// view would stop there and be empty.
const std::string_view MAGIC{"\0KIM", 4};

class Kim : public kam_test::Kam_Test {};

TEST_F(Kim, EveryFormatRoundTripsWithMetadataInLayerOrder) {
    kam::Image *image = kam::image_new("not stored");
    // f is unsigned, so the test compares before it decrements: the body sees IMAGE_FORMAT_COUNT -
    // 1 down to 0 and the loop ends without using the wrapped value. A plain f >= 0 would never be
    // false.
    for (usize f = kam::IMAGE_FORMAT_COUNT; f-- > 0;) {  // reverse order: layers keep theirs, not sorted
        Image_Format format = Image_Format(f);
        std::vector<u8> pixels = kam_test::pattern(format, 3, 2, u32(f));
        // The pixel vector dies at the end of this pass while the image is written and compared
        // after the loop, so the layer needs its own copy.
        kam::Image_Layer *layer = kam::image_add_layer(image, std::string(kam::image_format_info(format).name), format,
                                                       3, 2, pixels, kam::Pixel_Mode::COPY);
        ASSERT_NE(layer, nullptr);
        // One format in three gets metadata, so layers with and without it alternate in one
        // document. The second entry has an empty value, which has to come back as an entry and
        // not be dropped.
        if (f % 3 == 0) {
            ASSERT_TRUE(kam::image_layer_add_metadata(layer, "k", "v" + std::to_string(f)));
            ASSERT_TRUE(kam::image_layer_add_metadata(layer, "second", ""));
        }
    }
    // Written with flags 0, the image stays with the test, which compares against it below and
    // frees it at the end.
    ASSERT_EQ(write_model(file("a.kim"), "KIM", image), kam::Status::COMPLETED);

    // The document's first bytes: Object, "magic", the magic, "version" and Int 1280.
    std::vector<u8> bytes = read_file("a.kim");
    // Strings are tag 14, a little-endian 32-bit length and the bytes. Int is tag 5 and eight
    // little-endian bytes: 1280 is 0x500, hence 0, 5 and six zeros. That makes 41 bytes in total.
    const u8 head[] = {17, 14, 5, 0, 0, 0, 'm', 'a', 'g', 'i', 'c', 14, 4, 0, 0, 0, 0, 'K', 'I', 'M',
                       14, 7, 0, 0, 0, 'v', 'e', 'r', 's', 'i', 'o', 'n', 5, 0, 5, 0, 0, 0, 0, 0, 0};
    ASSERT_GE(bytes.size(), sizeof head);
    EXPECT_EQ(std::vector<u8>(bytes.begin(), bytes.begin() + sizeof head), std::vector<u8>(head, std::end(head)));
    // From the second layer on, the keys are back-references.
    std::string text(bytes.begin(), bytes.end());
    EXPECT_EQ(text.find("dimensions"), text.rfind("dimensions"));

    void *model = nullptr;
    ASSERT_EQ(read_model(file("a.kim"), kam::Model_Kind::IMAGE, "", 0, &model), kam::Status::COMPLETED);
    const kam::Image *back = static_cast<const kam::Image *>(model);
    EXPECT_EQ(back->name, "");
    // An ASSERT, because the loop indexes both layer lists with the same i.
    ASSERT_EQ(back->layers.size(), image->layers.size());
    for (usize i = 0; i < back->layers.size(); i++) {
        const kam::Image_Layer *a = image->layers[i], *b = back->layers[i];
        SCOPED_TRACE(a->name);
        EXPECT_EQ(b->name, a->name);
        EXPECT_EQ(b->format, a->format);
        EXPECT_EQ(b->width, 3u);
        EXPECT_EQ(b->height, 2u);
        // The form with both end iterators also fails when the lengths differ, so missing or extra
        // pixel bytes are caught.
        EXPECT_TRUE(std::equal(a->pixels.begin(), a->pixels.end(), b->pixels.begin(), b->pixels.end()));
        EXPECT_EQ(b->metadata, a->metadata);
    }
    kam::image_free(image);
}

TEST_F(Kim, DocumentsByHand) {
    // A layer "a" of 2 x 1 RGBA_UNORM8 with 8 bytes of pixels.
    auto layer_a = [](Doc &d) {
        // Two pixels of four bytes need the 8 bytes given. The last two Ends close the metadata
        // and then the layer, leaving "layers" open for another layer or its own End.
        d.str("a").obj().str("dimensions").int2(2, 1).str("format").str("RGBA_UNORM8").str("image_data")
            .bytes({1, 2, 3, 4, 5, 6, 7, 8}).str("metadata").obj().str("k").str("v").end().end();
    };
    auto with_layer = [](std::function<void(Doc &)> layer) {
        // Captures the layer builder by value, since the returned function runs in the case loop,
        // long after the parameter is gone.
        return [layer](Doc &d) {
            d.obj().str("magic").str(MAGIC).str("version").num(1280).str("layers").obj();
            layer(d);
            d.end().end();
        };
    };
    // The two verdicts are kept apart because they differ: a document whose magic is not the first
    // entry fails the content test, yet reads when the handler is named.
    struct Case {
        const char *what;
        std::function<void(Doc &)> build;
        bool test;   // the content test accepts it
        bool reads;  // the reader (by name) accepts it
    };
    const Case cases[] = {
        {"the plain document", with_layer(layer_a), true, true},
        {"entries in another order, unknown entries of every kind",
         [&](Doc &d) {
             // The unknown "extra" entry nests an array in an object, so skipping it means
             // following its Ends down to the matching one. Stopping at the first End would take
             // the rest of the document for something else.
             d.obj().str("magic").str(MAGIC).str("extra").obj().str("x").arr().num(1).end().end().str("layers").obj();
             // The pixels come before the format and the dimensions, so their byte count can be
             // checked only once the whole layer has been read.
             d.str("a").obj().str("unknown").arr().obj().end().end().str("image_data").bytes({1, 2, 3, 4, 5, 6, 7, 8})
                 .str("format").str("RGBA_UNORM8").str("dimensions").int2(2, 1).str("metadata").obj().str("k")
                 .str("v").end().end();
             // The version follows the layers here, so a reader cannot insist on having seen it
             // before it meets them.
             d.end().str("version").num(1280).str("more").str("text").end();
         },
         true, true},
        {"no version", [&](Doc &d) { d.obj().str("magic").str(MAGIC).str("layers").obj(); layer_a(d); d.end().end(); },
         true, true},
        {"magic not first",
         [&](Doc &d) { d.obj().str("version").num(1280).str("magic").str(MAGIC).str("layers").obj(); layer_a(d);
                       d.end().end(); },
         false, true},
        {"version 1281", [&](Doc &d) { d.obj().str("magic").str(MAGIC).str("version").num(1281).end(); }, true, false},
        {"format in lower case",
         with_layer([](Doc &d) { d.str("a").obj().str("format").str("rgba_unorm8").end(); }), true, false},
        {"16385 wide", with_layer([](Doc &d) { d.str("a").obj().str("dimensions").int2(16385, 1).end(); }), true,
         false},
        {"0 wide", with_layer([](Doc &d) { d.str("a").obj().str("dimensions").int2(0, 4).end(); }), true, false},
        {"16384 wide, no pixels: zero-filled",
         with_layer([](Doc &d) { d.str("a").obj().str("dimensions").int2(16384, 1).end(); }), true, true},
        {"pixels one byte short",
         with_layer([](Doc &d) { d.str("a").obj().str("dimensions").int2(2, 1).str("format").str("RGBA_UNORM8")
                                     .str("image_data").bytes({1, 2, 3, 4, 5, 6, 7}).end(); }),
         true, false},
        {"a metadata value that is not a string",
         with_layer([](Doc &d) { d.str("a").obj().str("metadata").obj().str("k").num(3).end().end(); }), true, false},
        {"layers that is not an object", [&](Doc &d) { d.obj().str("magic").str(MAGIC).str("layers").num(1).end(); },
         true, false},
        {"the same layer name twice", with_layer([&](Doc &d) { layer_a(d); layer_a(d); }), true, false},
        {"no root End", [&](Doc &d) { d.obj().str("magic").str(MAGIC).str("version").num(1280).str("layers").obj(); },
         true, false},
        // 4 GiB of zeros declared by a document of a hundred bytes.
        {"a huge layer without pixels",
         with_layer([](Doc &d) { d.str("a").obj().str("dimensions").int2(16384, 16384).str("format").str("RGBA_F32")
                                     .end(); }),
         true, false},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Doc d;
        c.build(d);
        // A copy, so that the padding does not touch the writer's own buffer.
        std::vector<u8> doc = d.w.data;
        doc.resize(std::max<usize>(doc.size(), 32));  // long enough for the test to look
        std::string name = "d" + std::to_string(n++) + ".kim";
        ASSERT_TRUE(write_file(name, doc));
        kio::Stream *stream = nullptr;
        ASSERT_TRUE(kio::stream_open_file(&kio_ctx, file(name), kio::Stream_Flag::READ, std::nullopt, &stream));
        // Called directly on a fresh stream, apart from the read below, so a wrong verdict shows
        // which of the two checks failed. The stream is closed before the file is opened again for
        // the read.
        EXPECT_EQ(kam::kim_test(&ctx, stream), c.test);
        kio::stream_close(stream);
        void *model = nullptr;
        // Naming the handler is what gets documents that fail the content test to the reader. A
        // refusal has to be MALFORMED, not just some failure.
        EXPECT_EQ(read_model(file(name), kam::Model_Kind::IMAGE, "KIM", 0, &model), c.reads ? kam::Status::COMPLETED : kam::Status::MALFORMED);
        if (c.reads) {
            const kam::Image *image = static_cast<const kam::Image *>(model);
            ASSERT_EQ(image->layers.size(), 1u);
            EXPECT_EQ(image->layers[0]->name, "a");
        }
    }
}

TEST_F(Kim, AShortFileEndsTheSearch) {
    Doc d;
    d.obj().str("magic").str(MAGIC).end();  // 21 bytes
    // Object 1, the key "magic" 10, the magic 9 and End 1 make the 21 bytes. Unlike the cases
    // above, this document is not padded to 32.
    ASSERT_LT(d.w.data.size(), 32u);
    ASSERT_TRUE(write_file("short.kim", d.w.data));
    kio::Stream *stream = nullptr;
    ASSERT_TRUE(kio::stream_open_file(&kio_ctx, file("short.kim"), kio::Stream_Flag::READ, std::nullopt, &stream));
    EXPECT_FALSE(kam::kim_test(&ctx, stream));
    // The test does more than say no: reading past the end leaves the stream in a failed state.
    // The read below then ends as UNSUPPORTED, where a damaged document read by name gives
    // MALFORMED.
    EXPECT_FALSE(kio::stream_ok(stream));
    kio::stream_close(stream);
    EXPECT_EQ(read_model(file("short.kim"), kam::Model_Kind::IMAGE, "", 0), kam::Status::UNSUPPORTED);
}

}  // namespace
