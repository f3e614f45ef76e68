// A document read lazily from a file of the file system, through a stream.
#include "kio/kio.h"
#include "kse/kse.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace kse;

TEST(Kse_Stream, ReadsADocumentLazilyFromAFileStream) {
    fumo_test::Temp_Dir dir;
    kio::Context fs{};
    ASSERT_TRUE(kio::init(&fs, nullptr, "", kio::Init_Flag{}));

    // A document of an object with a long string repeated, so loading needs several steps.
    Writer w = make_writer();
    const core::u8 object_tag[] = {core::u8(Value_Tag::Object)}, end_tag[] = {core::u8(Value_Tag::End)};
    write_raw_bytes(&w, object_tag);
    std::string long_text(10000, 'x');
    for (int i = 0; i < 8; i++) {
        write_tag_and_string(&w, "name");
        // The first copy takes 1 + 4 + 10000 bytes and the other seven are 5-byte references to
        // it, so later rounds of the reading loop get the long text from bytes loaded earlier.
        write(&w, std::string_view(long_text));
    }
    write_raw_bytes(&w, end_tag);
    ASSERT_FALSE(w.failed);
    std::string path = dir.file("doc.kse");
    ASSERT_TRUE(kio::write_entire_file(&fs, path, std::span<const core::u8>(w.data)));
    // This empties w.data, so it has to come after the file is written.
    destroy_writer(&w);

    kio::Stream *stream = nullptr;
    ASSERT_TRUE(kio::stream_open_file(&fs, path, kio::Stream_Flag::READ, std::nullopt, &stream));
    // From here the reader has charge of the stream: destroying the reader closes it, so the test
    // does not close it itself.
    Reader r = make_lazy_stream_reader(stream);
    Value first = read(&r);
    ASSERT_TRUE(std::holds_alternative<Object>(first));
    int strings = 0;
    for (;;) {
        Value v = read(&r);
        if (std::holds_alternative<End>(v)) break;
        ASSERT_FALSE(std::holds_alternative<Error>(v));
        // The length tells the values from the 4-byte keys; a value of the wrong length is not
        // counted and shows up in the total below.
        if (auto *s = std::get_if<std::string_view>(&v); s && s->size() == long_text.size()) {
            EXPECT_EQ(*s, long_text);
            strings++;
        }
    }
    EXPECT_EQ(strings, 8);
    destroy_lazy_file_reader(&r);  // closes the stream
    kio::fini(&fs);
}

TEST(Kse_Stream, AMissingOrUnsizedStreamReadsAsAnError) {
    kio::Context fs{};
    ASSERT_TRUE(kio::init(&fs, nullptr, "", kio::Init_Flag::DEV));
    kio::Stream *stream = nullptr;
    ASSERT_TRUE(kio::stream_open_file(&fs, "dev://null", kio::Stream_Flag::READ, std::nullopt, &stream));
    Reader r = make_lazy_stream_reader(stream);
    // Opening the stream works and the fault appears at the first read. The reason is left open,
    // as just the kind of value is checked.
    EXPECT_TRUE(std::holds_alternative<Error>(read(&r)));
    destroy_lazy_file_reader(&r);
    kio::fini(&fs);
}

}  // namespace
