// ini internals: UTF-8 stepping, lower-casing and trimming shared by the reader and the writers.
#pragma once

#include "ini/ini.h"

namespace ini {

// One step through UTF-8 text. `valid` false: the bytes [0, length) are not a well-formed
// character (length is then at least 1) and stand for themselves.
struct Utf8_Char {
    char32_t code = 0;
    core::usize length = 0;
    bool valid = false;
};

// The character at the start of a non-empty text.
Utf8_Char decode_first(std::string_view text);
// The character at the end of a non-empty text.
Utf8_Char decode_last(std::string_view text);

// Unicode white space (the White_Space property).
bool is_white_space(char32_t c);
// Removes Unicode white space from both ends.
std::string_view trim(std::string_view text);
// Appends the text with every character mapped to its simple lower case; malformed bytes are
// copied unchanged.
void append_lower(std::string &out, std::string_view text);

// Decodes a value that begins with a double quote. False when the value is not a well-formed
// quoted value (the caller then drops the line).
bool unquote(std::string_view value, std::string *out);

}  // namespace ini
