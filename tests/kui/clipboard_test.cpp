#include "kui/kui.h"

#include <gtest/gtest.h>

namespace {

using namespace std::string_literals;

constexpr std::string_view marker = "NVK681I9ZQZRTZQX";

TEST(ClipboardPayload, RoundTrips) {
    const struct {
        kui::u64 type;
        std::string bytes;
    } cases[] = {
        {kui::clipboard_type::copied_nodes_and_groups, "node records"},
        {kui::clipboard_type::copied_parameter, "\0\x01\xff\0"s},
        {kui::clipboard_type::copied_keys, ""},
        {0, "x"},
        {~kui::u64(0), std::string(1000, '\x80')},
    };
    for (const auto &c : cases) {
        std::string text = kui::encode_clipboard_payload(c.type, c.bytes);
        ASSERT_TRUE(text.starts_with(marker));
        kui::Clipboard_Data back = kui::decode_clipboard_payload(text);
        EXPECT_EQ(back.type, c.type);
        EXPECT_EQ(back.bytes, c.bytes);
    }
}

TEST(ClipboardPayload, Layout) {
    // The type id alone is 8 bytes, 12 Base64 characters; little-endian, standard alphabet.
    EXPECT_EQ(kui::encode_clipboard_payload(0x0706050403020100, ""), std::string(marker) + "AAECAwQFBgc=");
    EXPECT_EQ(kui::encode_clipboard_payload(0xffffffffffffffff, "\xfb\x01"), std::string(marker) + "///////////7AQ==");
}

// Everything that is not a whole payload is text, returned unchanged with the text id.
TEST(ClipboardPayload, TextCases) {
    const std::string cases[] = {
        "",
        "hello",
        std::string(marker.substr(0, 15)),           // 15 marker characters
        std::string(marker),                         // marker, nothing decoded
        std::string(marker) + "AAECAw==",            // 4 bytes: shorter than a type id
        std::string(marker) + "AAECAwQFBg==",        // 7 bytes
        std::string(marker) + "AAECAwQFBgc",         // padding missing
        std::string(marker) + "AAECAwQFBgc=\n",      // a trailing line break
        std::string(marker) + "AAEC AwQFBgc=",       // a space inside
        std::string(marker) + "AAECAwQFBgc-",        // URL-safe alphabet
        std::string(marker) + "AAECAwQFBgc=AAAA",    // data after the padding
        std::string(marker) + "AAECAwQFBgd=",        // bits set past the last byte
        std::string(marker) + "AAECAwQFB\xb7" "c=",  // a byte above 0x7F
        "nvk681i9zqzrtzqxAAECAwQFBgc=",              // the marker is case-sensitive
    };
    for (const std::string &text : cases) {
        kui::Clipboard_Data data = kui::decode_clipboard_payload(text);
        EXPECT_EQ(data.type, kui::clipboard_type::text) << text;
        EXPECT_EQ(data.bytes, text);
    }
}

struct Fake_Clipboard {
    std::string text;
    int sets = 0;
};

kui::Io fake_io(Fake_Clipboard &clip) {
    kui::Io io;
    io.udata = &clip;
    io.set_clipboard = [](void *u, std::string_view t) {
        static_cast<Fake_Clipboard *>(u)->text = std::string(t);
        static_cast<Fake_Clipboard *>(u)->sets++;
    };
    io.get_clipboard = [](void *u) { return static_cast<Fake_Clipboard *>(u)->text; };
    return io;
}

TEST(Clipboard, ThroughTheIo) {
    Fake_Clipboard clip;
    kui::Io io = fake_io(clip);
    // Text goes on unchanged, even text that looks like a marker.
    kui::set_clipboard(io, kui::clipboard_type::text, "NVK681I9ZQZRTZQ");
    EXPECT_EQ(clip.text, "NVK681I9ZQZRTZQ");
    EXPECT_EQ(kui::get_clipboard_type(io), kui::clipboard_type::text);
    EXPECT_EQ(kui::get_clipboard(io).bytes, "NVK681I9ZQZRTZQ");

    kui::set_clipboard(io, kui::clipboard_type::copied_parameter, "\x01\x02"s);
    EXPECT_TRUE(clip.text.starts_with(marker));
    EXPECT_EQ(kui::get_clipboard_type(io), kui::clipboard_type::copied_parameter);
    kui::Clipboard_Data data = kui::get_clipboard(io);
    EXPECT_EQ(data.type, kui::clipboard_type::copied_parameter);
    EXPECT_EQ(data.bytes, "\x01\x02"s);

    // A payload whose tail was cut off is text for both the type query and the read, so a
    // paste the type allowed never meets text.
    clip.text.resize(clip.text.size() - 2);
    EXPECT_EQ(kui::get_clipboard_type(io), kui::clipboard_type::text);
    EXPECT_EQ(kui::get_clipboard(io).type, kui::clipboard_type::text);
    EXPECT_EQ(clip.sets, 2);
}

TEST(Clipboard, NoPlatform) {
    kui::Io io;
    kui::set_clipboard(io, kui::clipboard_type::text, "x");
    EXPECT_EQ(kui::get_clipboard(io).bytes, "");
    EXPECT_EQ(kui::get_clipboard_type(io), kui::clipboard_type::text);
}

}  // namespace
