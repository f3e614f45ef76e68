// Typed payloads on the text-only system clipboard.
#include "kui/kui.h"

#include <sodium.h>

namespace kui {

namespace {

constexpr std::string_view payload_marker = "NVK681I9ZQZRTZQX";
constexpr int base64_variant = sodium_base64_VARIANT_ORIGINAL;

// libsodium's decoder takes some bytes above 0x7F for alphabet characters, so the alphabet is
// checked here first.
bool only_base64_characters(std::string_view text) {
    for (char c : text) {
        bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
                  c == '/' || c == '=';
        if (!ok) return false;
    }
    return true;
}

}  // namespace

std::string encode_clipboard_payload(u64 type, std::string_view bytes) {
    std::string raw(8 + bytes.size(), '\0');
    for (int i = 0; i < 8; ++i) raw[i] = char((type >> (8 * i)) & 0xFF);
    bytes.copy(raw.data() + 8, bytes.size());
    // The encoded length counts the terminating NUL that libsodium writes.
    std::string encoded(sodium_base64_ENCODED_LEN(raw.size(), base64_variant), '\0');
    sodium_bin2base64(encoded.data(), encoded.size(), reinterpret_cast<const unsigned char *>(raw.data()),
                      raw.size(), base64_variant);
    encoded.pop_back();
    return std::string(payload_marker) + encoded;
}

Clipboard_Data decode_clipboard_payload(std::string_view text) {
    Clipboard_Data plain{clipboard_type::text, std::string(text)};
    if (!text.starts_with(payload_marker)) return plain;
    std::string_view encoded = text.substr(payload_marker.size());
    if (!only_base64_characters(encoded)) return plain;
    std::string raw(encoded.size() / 4 * 3 + 3, '\0');
    size_t size = 0;
    // No ignored characters and no end pointer: the whole rest must be padded Base64.
    if (sodium_base642bin(reinterpret_cast<unsigned char *>(raw.data()), raw.size(), encoded.data(),
                          encoded.size(), nullptr, &size, nullptr, base64_variant) != 0)
        return plain;
    if (size < 8) return plain;
    Clipboard_Data data;
    data.type = 0;
    for (int i = 0; i < 8; ++i) data.type |= u64(static_cast<unsigned char>(raw[i])) << (8 * i);
    data.bytes.assign(raw.data() + 8, size - 8);
    return data;
}

void set_clipboard(Io &io, u64 type, std::string_view bytes) {
    if (!io.set_clipboard) return;
    if (type == clipboard_type::text)
        io.set_clipboard(io.udata, bytes);
    else
        io.set_clipboard(io.udata, encode_clipboard_payload(type, bytes));
}

Clipboard_Data get_clipboard(Io &io) {
    if (!io.get_clipboard) return {};
    return decode_clipboard_payload(io.get_clipboard(io.udata));
}

u64 get_clipboard_type(Io &io) {
    // Decodes all of it: an id read from the first characters alone would promise a payload
    // that get_clipboard then refuses as text.
    return get_clipboard(io).type;
}

}  // namespace kui
