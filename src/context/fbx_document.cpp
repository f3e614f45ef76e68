/*
 * Reads binary and text FBX into one tree of elements, and writes binary FBX. read_document picks
 * the reader by the leading magic bytes. The binary reader runs the same walk twice: first to
 * check the structure and add up the memory, then, once that memory is granted, to build elements
 * from a copy the document owns. The text reader works in one pass, a lexer with one token of
 * lookahead feeding a recursive block parser that charges memory as it goes. Elements name their
 * children by index, while names, strings and arrays are views into the document's buffers.
 * Binary_Writer appends nested records to a byte list and patches their lengths in as they close.
 */
#include "context/fbx_document.h"

#include "context/context.h"

#include "core/format.h"

#include <zlib.h>

#include <algorithm>
#include <charconv>
#include <cstring>

namespace context {

namespace {

// Charges the document's memory through the caller's reserve; false with the refusal's words.
bool reserve_document(Document *doc, const Read_Limits &limits, u64 bytes, std::string_view what,
                      std::string *reason) {
    // Without a reserve callback, or for zero bytes, there is nothing to ask and the charge
    // passes. A refusal sets both flags, which lets the caller tell a budget limit from a damaged
    // file.
    if (!limits.reserve || bytes == 0 || limits.reserve(limits.reserve_user, bytes)) return true;
    doc->passed_limit = true;
    doc->over_budget = true;
    *reason = core::format("%s need %s (%d bytes), %s", what, core::byte_size_text(bytes), bytes, FBX_OVER_BUDGET);
    return false;
}

// Copies the bytes because fields in the file are not aligned for their type. The value is taken
// in the machine's own byte order, so the little-endian file needs a little-endian host. Nothing
// is checked here: callers must know that sizeof(T) bytes remain.
template <typename T>
T load(const u8 *p) {
    T v;
    std::memcpy(&v, p, sizeof(T));
    return v;
}

// What the document holds for one element of `properties` properties: its record, its
// properties, its index in its parent's list of children (which grows by doubling, the old list
// and the new one held at once as it does) and the allocations' own headers.
u64 element_record_bytes(u64 properties) {
    // Beyond the element and its properties this adds 44 bytes: 12 for the child index, counted
    // three times for an old list beside one twice its size, and 32 for two allocation headers.
    return sizeof(Element) + properties * sizeof(Property) + 3 * sizeof(u32) + 2 * 16;
}

// The words of a file whose elements nest past the reader's bound.
std::string nesting_refusal(u32 max_depth) {
    return core::format("elements nested too deeply (more than %d levels)", max_depth);
}

// The output of an inflated array made between two stop checks.
constexpr u64 inflate_piece_bytes = u64{256} << 10;

// Returns 0 for a type that is not an array. take_array divides by the result, so it may only be
// reached with one of the five types listed here.
u64 array_element_size(char type) {
    switch (type) {
    case 'b': return 1;
    case 'i':
    case 'f': return 4;
    case 'l':
    case 'd': return 8;
    default: return 0;
    }
}

// --- binary ---

struct Binary_Reader {
    // Points at the caller's bytes during the outline and at the document's own copy in the second
    // pass, so that the views kept in elements do not depend on the caller's buffer.
    const u8 *data = nullptr;
    u64 size = 0;
    bool wide = false;  // 64-bit record fields (version 7500 and later)
    // Three fields and one byte for the name's length: 3 * 4 + 1 = 13, or 3 * 8 + 1 = 25 for wide
    // records.
    u64 header_size = 13;
    Document *doc = nullptr;
    std::string *reason = nullptr;
    const Read_Limits *limits = nullptr;
    // Bytes of array data met so far in this pass, held against array_budget. It has to start from
    // 0 in both passes.
    u64 decoded = 0;
    u64 inflated = 0;  // bytes of the arrays the second pass inflates (the outline counts them)
    u64 values = 0;    // elements of every array
    u64 build = 0;     // what the caller's build takes for the records (the outline counts it)
    u64 records = 0;   // what the document's element records take (the outline counts it)
    // The first pass walks the records by their headers and property lists alone: it builds no
    // element and inflates no array, so a file is refused for its structure before any array's
    // memory is taken.
    bool outline = false;
    u64 outline_elements = 0;
    std::vector<Property> outline_properties;  // the record's being told, reused record by record

    bool fail(u64 offset, std::string_view what) {
        *reason = core::format("%s at byte %d", what, offset);
        return false;
    }
    // A limit of the read, not damage.
    bool fail_limit(u64 offset, std::string_view what) {
        doc->passed_limit = true;
        return fail(offset, what);
    }
    // The caller asked the read to end.
    bool stop_due(u64 items) {
        if (!limits->stop(items)) return false;
        *reason = std::string(read_stopped_reason);
        return true;
    }

    std::vector<std::string_view> top_level;  // names of the top-level records, from the outline

    // A run of header_size zero bytes closes a list of children. The subtraction needs `at` to be
    // no greater than `size`, and a remainder too short for a header is not a null record.
    bool is_null_record(u64 at) const {
        if (size - at < header_size) return false;
        for (u64 i = 0; i < header_size; ++i)
            if (data[at + i] != 0) return false;
        return true;
    }

    // Reads the 12-byte array header (element count, encoding, stored length) and then the data.
    // In the outline it only checks the sizes and adds them up; in the second pass it also sets
    // the property's bytes. `at` must not be past `limit`, or the unsigned subtraction would wrap.
    bool take_array(u64 at, u64 limit, Property *p, u64 *next) {
        if (limit - at < 12) return fail(at, "truncated array header");
        const u32 count = load<u32>(data + at);
        const u32 encoding = load<u32>(data + at + 4);
        const u32 stored = load<u32>(data + at + 8);
        at += 12;
        if (limit - at < stored) return fail(at, "array data past its element");
        const u64 bytes = u64(count) * array_element_size(p->type);
        // Compared with what is left of the budget instead of adding first, so the sum cannot
        // overflow; `decoded` never passes the budget, which keeps the subtraction from wrapping.
        // The product above fits as well, being a 32-bit count times at most 8.
        if (bytes > limits->array_budget - decoded) return fail_limit(at, "arrays larger than the file's budget");
        decoded += bytes;
        p->count = count;
        values += count;
        if (encoding == 1) inflated += bytes;
        if (outline) {
            // Deflate stands for at most 1032 bytes per stored byte.
            if (encoding == 0 && stored != bytes) return fail(at, "raw array length differs from its element count");
            // A declared million doubles is 8000000 bytes, and 8000000 / 1032 is 7751, so fewer
            // than 7751 stored bytes cannot be honest and are refused before any memory is taken.
            if (encoding == 1 && bytes / 1032 > stored) return fail(at, "deflated array too short for its element count");
            if (encoding > 1) return fail(at - 8, "unknown array encoding");
        } else if (encoding == 0) {
            if (stored != bytes) return fail(at, "raw array length differs from its element count");
            // A raw array is not copied: its view points straight into the document's copy of the
            // file.
            p->bytes = {reinterpret_cast<const char *>(data + at), usize(bytes)};
        } else if (encoding == 1) {
            // The extra byte is the spare room used below, and it also keeps the allocation from
            // being empty when the array has no elements. A failed allocation becomes an ordinary
            // refusal instead of an exception.
            std::unique_ptr<u8[]> out(new (std::nothrow) u8[usize(bytes) + 1]);
            if (!out) return fail(at, "no memory for an array");
            z_stream z{};
            if (inflateInit(&z) != Z_OK) return fail(at, "zlib failed to start");
            z.next_in = const_cast<u8 *>(data + at);
            z.avail_in = stored;
            // Inflated a piece at a time, the stop asked before each: a large array is many
            // pieces. One spare byte of room shows a stream that is too long.
            const u64 room = bytes + 1;
            int rc = Z_OK;
            // The loop ends when zlib reports the end or an error, or when the room is full. For
            // 16 declared bytes the room is 17: a stream of 20 fills it with rc still Z_OK and is
            // refused below. Input that ends too early makes inflate return an error, which also
            // leaves the loop.
            while (rc == Z_OK && z.total_out < room) {
                const u64 piece = std::min<u64>(room - z.total_out, inflate_piece_bytes);
                if (stop_due(1 + piece / array_element_size(p->type))) {
                    // The zlib state must be released on this path too, since the normal call to
                    // inflateEnd is skipped.
                    inflateEnd(&z);
                    return false;
                }
                z.next_out = out.get() + z.total_out;
                z.avail_out = uInt(piece);
                rc = inflate(&z, Z_NO_FLUSH);
            }
            const u64 produced = z.total_out;
            inflateEnd(&z);
            if (rc != Z_STREAM_END) return fail(at, "deflated array is corrupt or longer than declared");
            if (produced != bytes) return fail(at, "deflated array size differs from its element count");
            // Moving the owner into doc->buffers moves only the pointer, so this view stays valid
            // for as long as the document keeps its buffers.
            p->bytes = {reinterpret_cast<const char *>(out.get()), usize(bytes)};
            doc->buffers.push_back(std::move(out));
        } else {
            // `at` is already past the 12-byte header, so 8 back is the encoding field, the byte
            // the message should name.
            return fail(at - 8, "unknown array encoding");
        }
        *next = at + stored;
        return true;
    }

    // Reads the one-byte type code and then its value, checking the remaining length before each
    // load. Numeric types fill both `integer` and `number`, so a caller can ask for either without
    // looking at the type. `next` receives the position after the property.
    bool take_property(u64 at, u64 limit, Property *p, u64 *next) {
        if (at >= limit) return fail(at, "property list past its element");
        p->type = char(data[at++]);
        const u64 left = limit - at;
        switch (p->type) {
        case 'Y':
            if (left < 2) return fail(at, "truncated property");
            p->integer = load<std::int16_t>(data + at);
            p->number = f64(p->integer);
            *next = at + 2;
            return true;
        case 'C':
            if (left < 1) return fail(at, "truncated property");
            p->integer = data[at] != 0;
            p->number = f64(p->integer);
            *next = at + 1;
            return true;
        case 'I':
            if (left < 4) return fail(at, "truncated property");
            p->integer = load<i32>(data + at);
            p->number = f64(p->integer);
            *next = at + 4;
            return true;
        case 'F':
            if (left < 4) return fail(at, "truncated property");
            p->number = load<f32>(data + at);
            // Converting NaN or a value outside the i64 range is undefined, so such values give 0.
            // The bound sits just inside 2^63, about 9.22e18: 3.7 becomes 3 and 1e19 becomes 0,
            // while `number` keeps the value itself.
            p->integer = p->number == p->number && p->number > -9.2e18 && p->number < 9.2e18 ? i64(p->number) : 0;
            *next = at + 4;
            return true;
        case 'D':
            if (left < 8) return fail(at, "truncated property");
            p->number = load<f64>(data + at);
            p->integer = p->number == p->number && p->number > -9.2e18 && p->number < 9.2e18 ? i64(p->number) : 0;
            *next = at + 8;
            return true;
        case 'L':
            if (left < 8) return fail(at, "truncated property");
            p->integer = load<i64>(data + at);
            p->number = f64(p->integer);
            *next = at + 8;
            return true;
        case 'S':
        case 'R': {
            if (left < 4) return fail(at, "truncated property");
            const u32 n = load<u32>(data + at);
            // Subtracting 4 from `left` cannot wrap after the check above, whereas adding 4 to a
            // length near the 32-bit maximum could overflow in u32.
            if (left - 4 < n) return fail(at, "string past its element");
            p->bytes = {reinterpret_cast<const char *>(data + at + 4), n};
            *next = at + 4 + n;
            return true;
        }
        case 'b':
        case 'i':
        case 'l':
        case 'f':
        case 'd': return take_array(at, limit, p, next);
        default: return fail(at - 1, "unknown property type");
        }
    }

    // Reads the element record at `at` (which must end by `limit`) as a child of `parent`.
    bool take_element(u64 at, u64 limit, u32 parent, std::string_view parent_name, u32 depth, u64 *next) {
        if (stop_due(1)) return false;
        // Top-level records have depth 1. The function calls itself for children, so this bound
        // also limits how much stack a file can use.
        if (depth > limits->max_depth) return fail_limit(at, nesting_refusal(limits->max_depth));
        if ((outline ? outline_elements++ : doc->elements.size()) >= limits->max_elements) {
            return fail_limit(at, core::format("too many elements (more than %d)", limits->max_elements));
        }
        if (limit - at < header_size) return fail(at, "truncated element header");
        u64 end, count, list;
        if (wide) {
            end = load<u64>(data + at);
            count = load<u64>(data + at + 8);
            list = load<u64>(data + at + 16);
        } else {
            end = load<u32>(data + at);
            count = load<u32>(data + at + 4);
            list = load<u32>(data + at + 8);
        }
        const u8 name_length = data[at + header_size - 1];
        // `end` is an offset from the start of the file, not a length. Requiring it to lie past
        // the header and within the parent keeps the walk moving forward and keeps children inside
        // their parent.
        if (end < at + header_size || end > limit) return fail(at, "element end outside its parent");
        u64 p = at + header_size;
        if (end - p < name_length) return fail(at, "element name past its end");
        const std::string_view name{reinterpret_cast<const char *>(data + p), name_length};
        p += name_length;
        if (end - p < list) return fail(p, "property list past its element");
        // A property takes at least its type byte, so a count above the list's length is
        // impossible. This also bounds the reserve made from `count` further down.
        if (count > list) return fail(p, "more properties than property bytes");
        const u64 props_end = p + list;
        const u32 index = outline ? 0 : u32(doc->elements.size());
        if (!outline) {
            // The element is reached by index from here on, not by a reference, because reading
            // its children adds to the same list.
            doc->elements.emplace_back();
            doc->elements[index].name = name;
        }
        std::vector<Property> props;
        if (!outline) props.reserve(usize(count));
        // This scratch list is shared by the whole recursion. It must be told to build_bytes
        // before the children are read, since the first child clears it.
        outline_properties.clear();
        u64 record_values = 0;
        for (u64 i = 0; i < count; ++i) {
            Property prop;
            if (!take_property(p, props_end, &prop, &p)) return false;
            if (prop.is_array()) record_values += prop.count;
            if (!outline)
                props.push_back(prop);
            else if (limits->outline.build_bytes)
                outline_properties.push_back(prop);
        }
        // The properties must fill the list exactly. A shorter or longer run means the count and
        // the length disagree, and the children would then start at the wrong byte.
        if (p != props_end) return fail(p, "property list length differs from its properties");
        if (outline) {
            records += element_record_bytes(count);
            if (limits->outline.build_bytes)
                build += limits->outline.build_bytes(limits->outline.user,
                                                     {name, parent_name, depth, outline_properties, record_values});
            if (depth == 1) top_level.push_back(name);
        } else {
            doc->elements[index].properties = std::move(props);
            // Done before the children are read, so the parent's list follows the order of the
            // file.
            doc->elements[parent].children.push_back(index);
        }
        // A record without children has p equal to end here and skips the loop. A null record
        // closes the list early, and the walk then resumes at `end` whatever lies between.
        while (p < end) {
            if (end - p >= header_size && is_null_record(p)) {
                p += header_size;
                break;
            }
            if (!take_element(p, end, index, name, depth + 1, &p)) return false;
        }
        *next = end;
        return true;
    }
};

// --- ASCII ---

struct Token {
    // Newline is a token of its own because it ends a property list. Name is a word with a colon
    // directly after it, and the colon is not part of the text.
    enum Kind { End, Name, String, Number, Word, Comma, Open, Close, Star, Newline } kind = End;
    std::string_view text;
    u32 line = 1;
};

// Parses text with one token of lookahead: peek() lexes into `look`, and next() hands that token
// out and marks it used. While a token is held, `at` is already past it, which is why fail() takes
// the line from the token.
struct Ascii_Reader {
    std::string_view s;
    usize at = 0;
    u32 line = 1;
    Token look{};
    bool have = false;
    Document *doc = nullptr;
    std::string *reason = nullptr;
    const Read_Limits *limits = nullptr;
    u64 decoded = 0;
    u64 records_ahead = 0;  // charged for element records not made yet

    bool fail(std::string_view what) {
        *reason = core::format("%s on line %d", what, have ? look.line : line);
        return false;
    }
    // A limit of the read, not damage.
    bool fail_limit(std::string_view what) {
        doc->passed_limit = true;
        return fail(what);
    }
    // The caller asked the read to end.
    bool stop_due(u64 items) {
        if (!limits->stop(items)) return false;
        *reason = std::string(read_stopped_reason);
        return true;
    }

    Token lex() {
        for (;;) {
            while (at < s.size() && (s[at] == ' ' || s[at] == '\t' || s[at] == '\r')) ++at;
            if (at >= s.size()) return {Token::End, {}, line};
            // A comment runs up to the end of its line but leaves the newline unread, so a
            // property list still ends there.
            if (s[at] == ';') {
                while (at < s.size() && s[at] != '\n') ++at;
                continue;
            }
            break;
        }
        const usize start = at;
        const char c = s[at];
        Token t{Token::End, {}, line};
        if (c == '\n') {
            ++at;
            ++line;
            t.kind = Token::Newline;
        } else if (c == ',') {
            ++at;
            t.kind = Token::Comma;
        } else if (c == '{') {
            ++at;
            t.kind = Token::Open;
        } else if (c == '}') {
            ++at;
            t.kind = Token::Close;
        } else if (c == '"') {
            // There are no escapes: the string runs to the next quote and may cross lines, which
            // are counted so that later messages name the right line. The text leaves out both
            // quotes.
            ++at;
            while (at < s.size() && s[at] != '"') {
                if (s[at] == '\n') ++line;
                ++at;
            }
            if (at >= s.size()) return {Token::End, {}, line};
            t.kind = Token::String;
            t.text = s.substr(start + 1, at - start - 1);
            ++at;
        } else if (c == '*') {
            ++at;
            while (at < s.size() && s[at] >= '0' && s[at] <= '9') ++at;
            t.kind = Token::Star;
            t.text = s.substr(start + 1, at - start - 1);
        } else {
            while (at < s.size() && !std::strchr(" \t\r\n,{}\";:", s[at])) ++at;
            // Taking one character here guarantees progress; otherwise the lexer would return the
            // same empty word forever. It also means the text is not empty when its first
            // character is examined below.
            if (at == start) {
                ++at;  // a stray ':' or '*' is a word of its own and fails later
                t.kind = Token::Word;
                t.text = s.substr(start, 1);
                return t;
            }
            t.text = s.substr(start, at - start);
            // "Vertices:" becomes the name "Vertices". A word without the colon is a number if it
            // starts with a digit, a sign or a dot, as -1.5 does, and a plain word such as T
            // otherwise.
            if (at < s.size() && s[at] == ':') {
                ++at;
                t.kind = Token::Name;
            } else {
                const char f = t.text[0];
                t.kind = (f == '-' || f == '+' || f == '.' || (f >= '0' && f <= '9')) ? Token::Number : Token::Word;
            }
        }
        return t;
    }
    // The reference is to the single lookahead slot, so its contents change as soon as another
    // token is lexed.
    Token &peek() {
        if (!have) {
            look = lex();
            have = true;
        }
        return look;
    }
    Token next() {
        Token t = peek();
        have = false;
        return t;
    }
    void skip_newlines() {
        while (peek().kind == Token::Newline) next();
    }

    // A dot or an exponent makes the value real: "42" gives type 'L' and "1e5" gives 'D'. The text
    // must not be empty, as its first character is read at once. A leading '+' is skipped because
    // from_chars does not accept one, and leftover characters make the number malformed.
    bool number(std::string_view text, Property *p) {
        const bool real = text.find_first_of(".eE") != std::string_view::npos || text == "nan" || text == "inf";
        const char *b = text.data() + (text[0] == '+' ? 1 : 0), *e = text.data() + text.size();
        if (real) {
            f64 v = 0;
            if (std::from_chars(b, e, v).ptr != e) return fail("malformed number");
            p->type = 'D';
            p->number = v;
            p->integer = v == v && v > -9.2e18 && v < 9.2e18 ? i64(v) : 0;
        } else {
            i64 v = 0;
            if (std::from_chars(b, e, v).ptr != e) return fail("malformed number");
            p->type = 'L';
            p->integer = v;
            p->number = f64(v);
        }
        return true;
    }

    // `*N { a: v, v, ... }`: the values become an 'l' array when all are whole, else 'd'.
    bool array(const Token &star, Property *p) {
        u64 declared = 0;
        if (std::from_chars(star.text.data(), star.text.data() + star.text.size(), declared).ptr !=
            star.text.data() + star.text.size())
            return fail("malformed array length");
        // The declared count has to be parsed before this. `star` may refer to the lookahead slot,
        // which skip_newlines overwrites.
        skip_newlines();
        if (next().kind != Token::Open) return fail("array without '{'");
        skip_newlines();
        // Its values as read (as reals and as whole numbers) and as kept: no more than the rest
        // of the text can hold (two characters a value). The lists are made that long at once,
        // so that their growth takes no more than that.
        const u64 values = std::min<u64>(declared, (s.size() - at) / 2 + 1);
        // The 24 bytes are 8 for the real, 8 for the whole number and 8 for the kept copy. If a
        // million values are declared but only 200 characters remain, room is made for 200 / 2 + 1
        // = 101 values and 2424 bytes are charged.
        if (!reserve_document(doc, *limits, values * 24, "its arrays", reason)) return false;
        std::vector<f64> reals;
        std::vector<i64> whole;
        reals.reserve(usize(values));
        whole.reserve(usize(values));
        bool all_whole = true;
        // Values are read only after a name. Without one the closing brace must follow at once,
        // which suits just an array declared with 0 elements.
        if (peek().kind == Token::Name) {
            next();
            for (;;) {
                skip_newlines();
                if (peek().kind == Token::Close) break;
                if (stop_due(1)) return false;
                const Token t = next();
                if (t.kind != Token::Number) return fail("array value is not a number");
                Property v;
                if (!number(t.text, &v)) return false;
                // Checked before the value is stored, so the lists do not outgrow the declared
                // count; a list that is too short is caught after the closing brace.
                if (reals.size() >= declared) return fail("array longer than declared");
                if ((reals.size() + 1) * 8 > limits->array_budget - decoded) return fail_limit("arrays larger than the file's budget");
                // Both forms are kept because a later value can still decide the type: "1, 2"
                // stays an 'l' array, while "1, 2.5" turns the whole array into 'd'.
                all_whole = all_whole && v.type == 'L';
                reals.push_back(v.number);
                whole.push_back(v.integer);
                skip_newlines();
                if (peek().kind == Token::Comma) next();
            }
        }
        if (next().kind != Token::Close) return fail("array without '}'");
        if (reals.size() != declared) return fail("array length differs from its declared count");
        decoded += reals.size() * 8;
        std::unique_ptr<u8[]> buffer(new (std::nothrow) u8[reals.size() * 8 + 1]);
        if (!buffer) return fail("no memory for an array");
        // Either list has 8-byte elements, so the same size serves both. An empty array skips the
        // copy and ends up as type 'l' with a count of 0.
        if (!reals.empty()) std::memcpy(buffer.get(), all_whole ? static_cast<const void *>(whole.data()) : reals.data(), reals.size() * 8);
        p->type = all_whole ? 'l' : 'd';
        p->count = reals.size();
        p->bytes = {reinterpret_cast<const char *>(buffer.get()), reals.size() * 8};
        doc->buffers.push_back(std::move(buffer));
        return true;
    }

    // The element records are charged as they are made, a piece ahead at a time.
    bool charge_records(u64 bytes) {
        // Charges at least 1 MiB at a time to keep calls to the reserve few. A first request of
        // 500 bytes charges 1048576 and leaves 1048076 ahead. If 3 MiB are needed with 1 MiB
        // ahead, 2 MiB are charged; `piece - bytes` then wraps, and the unsigned addition still
        // brings records_ahead to 0.
        if (bytes <= records_ahead) {
            records_ahead -= bytes;
            return true;
        }
        const u64 piece = std::max<u64>(bytes - records_ahead, u64{1} << 20);
        if (!reserve_document(doc, *limits, piece, "its elements", reason)) return false;
        records_ahead += piece - bytes;
        return true;
    }
    // Room for one more element in the list, whose growth is charged before it is made.
    bool make_room_for_element() {
        // Grows to 64 elements first and doubles after that, charging the full new list, as the
        // old one is held beside it during the move. Growing here keeps emplace_back from
        // reallocating uncharged.
        std::vector<Element> &list = doc->elements;
        if (list.size() < list.capacity()) return true;
        const usize grown = std::max<usize>(64, 2 * list.capacity());
        if (!charge_records(grown * sizeof(Element))) return false;
        list.reserve(grown);
        return true;
    }

    // Reads the records of one parent until its list ends. `braced` tells which ending is right: a
    // nested block must end in '}', while the top level must end with the text and treats '}' as
    // an error.
    bool block(u32 parent, u32 depth, bool braced) {
        if (depth > limits->max_depth) return fail_limit(nesting_refusal(limits->max_depth));
        for (;;) {
            skip_newlines();
            const Token t = next();
            if (t.kind == Token::End) return braced ? fail("missing '}'") : true;
            if (t.kind == Token::Close) return braced ? true : fail("unexpected '}'");
            if (t.kind != Token::Name) return fail("expected an element name");
            if (stop_due(1)) return false;
            if (doc->elements.size() >= limits->max_elements)
                return fail_limit(core::format("too many elements (more than %d)", limits->max_elements));
            if (!make_room_for_element()) return false;
            // Kept as an index because a nested block may grow the element list, which would leave
            // a reference or pointer dangling.
            const u32 index = u32(doc->elements.size());
            doc->elements.emplace_back();
            doc->elements[index].name = t.text;
            doc->elements[parent].children.push_back(index);
            std::vector<Property> props;
            for (;;) {
                Token &v = peek();
                if (v.kind == Token::Newline || v.kind == Token::Open || v.kind == Token::Close || v.kind == Token::End)
                    break;
                // `v` still refers to the lookahead slot. next() only marks the token as used, so
                // `v` stays readable until the next peek; the branches below use it before that
                // happens.
                next();
                Property p;
                if (v.kind == Token::String || v.kind == Token::Word) {
                    // Quoted strings and bare words both become 'S', so later code cannot tell
                    // them apart.
                    p.type = 'S';
                    p.bytes = v.text;
                } else if (v.kind == Token::Number) {
                    if (!number(v.text, &p)) return false;
                } else if (v.kind == Token::Star) {
                    if (!array(v, &p)) return false;
                } else if (v.kind == Token::Comma) {
                    continue;  // an empty value between commas
                } else {
                    return fail("unexpected token in a property list");
                }
                // The room is charged before it is taken: 4 properties first, then 8, 16 and so
                // on.
                if (props.size() == props.capacity()) {
                    const usize grown = std::max<usize>(4, 2 * props.capacity());
                    if (!charge_records(grown * sizeof(Property))) return false;
                    props.reserve(grown);
                }
                props.push_back(p);
                if (peek().kind == Token::Comma) {
                    next();
                    skip_newlines();  // a list continues on the next line after a comma
                }
            }
            // Only the child index and the allocation headers are left to charge. The Element was
            // paid for when the list grew, and the properties as theirs did.
            if (!charge_records(element_record_bytes(0) - sizeof(Element))) return false;
            doc->elements[index].properties = std::move(props);
            // The opening brace has to follow on the line where the property list ends. After a
            // newline the element counts as having no children, and a '{' found then fails as a
            // missing element name.
            if (peek().kind == Token::Open) {
                next();
                if (!block(index, depth + 1, true)) return false;
            }
        }
    }
};

}  // namespace

f64 Property::as_number() const { return number; }
i64 Property::as_integer() const { return integer; }

// Searches the direct children in file order and returns the first match, or null if there is
// none. The pointer leads into the element list and is lost if that list grows.
const Element *Document::child(const Element &parent, std::string_view name) const {
    for (u32 c : parent.children)
        if (elements[c].name == name) return &elements[c];
    return nullptr;
}

// Checks the header, walks the file in outline, asks the caller's limits, reserves the memory,
// copies the file and walks it again to build. This order matters: a malformed or oversized file
// is turned away before its arrays are allocated.
bool read_binary_document(std::span<const u8> file, Document *out, std::string *reason, const Read_Limits &limits) {
    *out = Document{};
    // The fixed header is 27 bytes, with the 4-byte version at offset 23, so a shorter file has no
    // version to read.
    if (file.size() < 27 || std::memcmp(file.data(), binary_magic.data(), binary_magic.size()) != 0) {
        *reason = "not a binary FBX file";
        return false;
    }
    Binary_Reader r;
    // The outline reads the caller's bytes: the document's copy is made once its memory is known.
    r.data = file.data();
    r.size = file.size();
    out->version = load<u32>(r.data + 23);
    out->binary = true;
    if (out->version < 7100 || out->version > 7700) {
        *reason = core::format("unsupported FBX version %d", out->version);
        return false;
    }
    // Version 7500 brought 64-bit record fields. A 7400 file has 13-byte record headers, a 7500
    // file 25-byte ones, and the wrong choice would misread the first record.
    r.wide = out->version >= 7500;
    r.header_size = r.wide ? 25 : 13;
    r.doc = out;
    r.reason = reason;
    r.limits = &limits;
    // Element 0 is the unnamed root. Top-level records are added as its children, so it must exist
    // before the second walk.
    out->elements.emplace_back();
    // Both passes run this same walk from the first record after the header. It ends at the null
    // record that closes the top level, and the footer behind it is not parsed.
    auto walk = [&r] {
        u64 at = 27;
        while (at < r.size) {
            if (r.size - at < r.header_size || r.is_null_record(at)) break;  // the footer follows
            if (!r.take_element(at, r.size, 0, {}, 1, &at)) return false;
        }
        return true;
    };
    r.outline = true;
    if (!walk()) return false;
    // Asked as soon as the outline is done, so a file without the section is refused before it
    // costs any memory.
    if (!limits.required_section.empty() &&
        std::find(r.top_level.begin(), r.top_level.end(), limits.required_section) == r.top_level.end()) {
        *reason = core::format("the file has no %s section", limits.required_section);
        return false;
    }
    if (limits.outline.check) {
        bool over_budget = false;
        if (!limits.outline.check(limits.outline.user, limits.stop, reason, &over_budget)) {
            out->passed_limit = true;
            out->over_budget = over_budget;
            return false;
        }
        out->outline_checked = true;
    }
    // Its copy of the file, the inflated arrays, the element records with their properties and
    // what the caller's build of them takes.
    const u64 needed = file.size() + r.inflated + sizeof(Element) + r.records + r.build;
    // The total is charged in one request. The inflated bytes and record sizes come from the
    // outline, so they must be added up before the second walk, which goes on adding to
    // `inflated`.
    if (!reserve_document(out, limits, needed, "its arrays and records", reason)) return false;
    out->build_reserved = r.build;
    // One more than the records counted, for the root. The second walk can then add its elements
    // without the list being reallocated.
    out->elements.reserve(usize(r.outline_elements + 1));
    std::unique_ptr<u8[]> copy(new (std::nothrow) u8[file.size()]);
    if (!copy) {
        *reason = "no memory for the file";
        return false;
    }
    std::memcpy(copy.get(), file.data(), file.size());
    // From here the reader takes its bytes from the document's copy. Without this switch the names
    // and raw arrays would point into the caller's buffer.
    r.data = copy.get();
    out->buffers.push_back(std::move(copy));
    r.top_level.clear();
    r.outline = false;
    // Otherwise the second walk would count the same arrays again, and a file using more than half
    // of the budget would be refused.
    r.decoded = 0;
    if (!walk()) return false;
    if (out->root().children.empty()) {
        *reason = "the file holds no elements";
        return false;
    }
    return true;
}

// There is no outline for text: the copy of the text is charged first and the parser charges the
// rest as it goes. The required section is therefore looked for only once the document is built.
bool read_ascii_document(std::string_view text, Document *out, std::string *reason, const Read_Limits &limits) {
    *out = Document{};
    // The added byte keeps the allocation from being empty when the text is.
    if (!reserve_document(out, limits, text.size() + 1, "its text", reason)) return false;
    std::unique_ptr<u8[]> copy(new (std::nothrow) u8[text.size() + 1]);
    if (!copy) {
        *reason = "no memory for the file";
        return false;
    }
    if (!text.empty()) std::memcpy(copy.get(), text.data(), text.size());
    Ascii_Reader r;
    r.s = {reinterpret_cast<const char *>(copy.get()), text.size()};
    out->buffers.push_back(std::move(copy));
    out->binary = false;
    r.doc = out;
    r.reason = reason;
    r.limits = &limits;
    out->elements.emplace_back();
    // The top level belongs to element 0, has depth 1 like in the binary reader, and is not
    // enclosed in braces.
    if (!r.block(0, 1, false)) return false;
    if (out->root().children.empty()) {
        *reason = "the file holds no elements";
        return false;
    }
    if (!limits.required_section.empty() && !out->child(limits.required_section)) {
        *reason = core::format("the file has no %s section", limits.required_section);
        return false;
    }
    // The version comes from the header's FBXVersion record. If the section, the record or its
    // value is absent, the document's version is left as it was.
    if (const Element *header = out->child("FBXHeaderExtension"))
        if (const Element *v = out->child(*header, "FBXVersion"); v && !v->properties.empty())
            out->version = u32(v->properties[0].integer);
    return true;
}

namespace {
// The records below `parent`, as the outline tells them (nesting is bounded by the reader).
u64 outline_below(const Document &doc, const Element &parent, u32 depth, const Record_Outline &outline) {
    // Adds up what build_bytes tells for each record with the same facts the binary outline
    // passes: names, depth, properties and the number of array values. A parent is told before its
    // children, as in that walk.
    u64 bytes = 0;
    for (u32 c : parent.children) {
        const Element &e = doc.elements[c];
        u64 values = 0;
        for (const Property &p : e.properties)
            if (p.is_array()) values += p.count;
        bytes += outline.build_bytes(outline.user, {e.name, parent.name, depth, e.properties, values});
        bytes += outline_below(doc, e, depth + 1, outline);
    }
    return bytes;
}
}  // namespace

// Gives a finished document the same accounting that the binary reader does before building.
// `build` is set even when the check then refuses; without a build_bytes callback it is 0, and
// without a check the result is true.
bool outline_document(const Document &doc, const Record_Outline &outline, const Stop_Check &stop, u64 *build,
                      std::string *reason, bool *over_budget) {
    *build = outline.build_bytes ? outline_below(doc, doc.root(), 1, outline) : 0;
    return !outline.check || outline.check(outline.user, stop, reason, over_budget);
}

bool read_document(std::span<const u8> file, Document *out, std::string *reason, const Read_Limits &limits) {
    // The size is compared first so that memcmp does not read past a short file. Whatever lacks
    // the magic goes to the text reader, whose parser then accepts or refuses it.
    if (file.size() >= binary_magic.size() && std::memcmp(file.data(), binary_magic.data(), binary_magic.size()) == 0)
        return read_binary_document(file, out, reason, limits);
    return read_ascii_document({reinterpret_cast<const char *>(file.data()), file.size()}, out, reason, limits);
}

// Converts an array property of any stored type to the wanted one. False means either that the
// property is not an array or that the caller stopped the read; after a stop the output already
// has its full size but is only partly filled.
template <typename Out>
static bool convert_array(const Property &p, std::vector<Out> *out, const Stop_Check &stop) {
    if (!p.is_array()) return false;
    out->resize(usize(p.count));
    const u8 *b = reinterpret_cast<const u8 *>(p.bytes.data());
    // A run of elements at a time, the stop asked before each.
    constexpr u64 run = 4096;
    for (u64 from = 0; from < p.count; from += run) {
        if (stop(std::min(run, p.count - from))) return false;
        const u64 to = std::min(p.count, from + run);
        switch (p.type) {
        case 'b':
            for (u64 i = from; i < to; ++i) (*out)[i] = Out(b[i] != 0);
            break;
        case 'i':
            for (u64 i = from; i < to; ++i) (*out)[i] = Out(load<i32>(b + 4 * i));
            break;
        case 'f':
            for (u64 i = from; i < to; ++i) (*out)[i] = Out(load<f32>(b + 4 * i));
            break;
        case 'l':
            for (u64 i = from; i < to; ++i) (*out)[i] = Out(load<i64>(b + 8 * i));
            break;
        case 'd':
            for (u64 i = from; i < to; ++i) {
                const f64 v = load<f64>(b + 8 * i);
                if constexpr (std::is_integral_v<Out>)
                    (*out)[i] = v == v && v > -9.2e18 && v < 9.2e18 ? Out(v) : Out(0);
                else
                    (*out)[i] = Out(v);
            }
            break;
        }
    }
    return true;
}
bool array_values(const Property &p, std::vector<f64> *out, const Stop_Check &stop) { return convert_array(p, out, stop); }
bool array_values(const Property &p, std::vector<i32> *out, const Stop_Check &stop) { return convert_array(p, out, stop); }
bool array_values(const Property &p, std::vector<i64> *out, const Stop_Check &stop) { return convert_array(p, out, stop); }

// --- writer ---

namespace {
template <typename T>
void put(std::vector<u8> *out, T v) {
    const usize at = out->size();
    out->resize(at + sizeof(T));
    std::memcpy(out->data() + at, &v, sizeof(T));
}
// Overwrites bytes that already exist, so `at` must leave room for the whole value. Positions are
// kept as offsets because the list may move as it grows.
template <typename T>
void patch(std::vector<u8> *out, usize at, T v) {
    std::memcpy(out->data() + at, &v, sizeof(T));
}
// Below 7500, hence the 13-byte headers with 32-bit fields that begin() and end() write. A later
// version would need both changed.
constexpr u32 written_version = 7400;
}  // namespace

// Writes the magic, two fixed bytes and the version, the 27-byte header after which
// read_binary_document starts its walk.
Binary_Writer::Binary_Writer() {
    out_.insert(out_.end(), binary_magic.begin(), binary_magic.end());
    out_.push_back(0x1a);
    out_.push_back(0x00);
    put(&out_, written_version);
}

// The first child ends its parent's property list, so the list's length is patched in at that
// moment; later children find has_children set and change nothing. Properties must therefore be
// added before the first child, or they would land among the children uncounted in that length.
void Binary_Writer::close_properties() {
    Open &o = open_.back();
    if (o.has_children) return;
    o.has_children = true;
    patch(&out_, o.header + 8, u32(out_.size() - o.props_begin));
}

// Reserves a zeroed header whose fields end() fills in: end offset at 0, property count at 4, list
// length at 8. The name's length at 12 is known now and has a single byte, so longer names are cut
// to 255.
void Binary_Writer::begin(std::string_view name) {
    if (!open_.empty()) close_properties();
    const usize header = out_.size();
    out_.resize(header + 13, 0);
    out_[header + 12] = u8(std::min<usize>(name.size(), 255));
    out_.insert(out_.end(), name.begin(), name.begin() + std::min<usize>(name.size(), 255));
    open_.push_back({header, out_.size(), 0, false});
}

// Closes the innermost open record, so one must be open. A record "C" begun at offset 27 with one
// bool takes 13 + 1 + 2 bytes: its end becomes 43, its property count 1 and its list length 2.
void Binary_Writer::end() {
    Open o = open_.back();
    if (out_.size() > 0xffffffffu) {
        ok_ = false;
        error_ = "the file would outgrow the 4 GiB that its version can address";
    }
    if (!o.has_children) patch(&out_, o.header + 8, u32(out_.size() - o.props_begin));
    // A record with children, or with no properties at all, is closed by a null record. This has
    // to be appended before the end offset is patched, because the offset includes it.
    if (o.has_children || o.property_count == 0) out_.resize(out_.size() + 13, 0);
    patch(&out_, o.header, u32(out_.size()));
    patch(&out_, o.header + 4, o.property_count);
    open_.pop_back();
}

// Like the adders below, writes a type letter and the value and raises the count of the innermost
// open record, so a record must be open. Only the low 16 bits of the value are stored.
void Binary_Writer::add_i16(i32 v) {
    out_.push_back('Y');
    put(&out_, std::int16_t(v));
    ++open_.back().property_count;
}
void Binary_Writer::add_bool(bool v) {
    out_.push_back('C');
    out_.push_back(v ? 1 : 0);
    ++open_.back().property_count;
}
void Binary_Writer::add_i32(i32 v) {
    out_.push_back('I');
    put(&out_, v);
    ++open_.back().property_count;
}
void Binary_Writer::add_i64(i64 v) {
    out_.push_back('L');
    put(&out_, v);
    ++open_.back().property_count;
}
void Binary_Writer::add_f32(f32 v) {
    out_.push_back('F');
    put(&out_, v);
    ++open_.back().property_count;
}
void Binary_Writer::add_f64(f64 v) {
    out_.push_back('D');
    put(&out_, v);
    ++open_.back().property_count;
}
// The length comes first, so the text may hold zero bytes, as the object names of the export do.
void Binary_Writer::add_string(std::string_view s) {
    out_.push_back('S');
    put(&out_, u32(s.size()));
    out_.insert(out_.end(), s.begin(), s.end());
    ++open_.back().property_count;
}
void Binary_Writer::add_raw(std::span<const u8> bytes) {
    out_.push_back('R');
    put(&out_, u32(bytes.size()));
    out_.insert(out_.end(), bytes.begin(), bytes.end());
    ++open_.back().property_count;
}

// Writes the layout take_array reads: type, element count, encoding, stored length, data. At most
// 128 bytes stay raw, so 16 doubles are stored as they are and 17, at 136 bytes, are deflated.
void Binary_Writer::add_array_bytes(char type, const void *data, u64 count, u64 element_size) {
    out_.push_back(u8(type));
    put(&out_, u32(count));
    const u64 bytes = count * element_size;
    ++open_.back().property_count;
    // Small arrays stay raw; larger ones are deflated at the fastest level.
    if (bytes <= 128) {
        put(&out_, u32(0));
        put(&out_, u32(bytes));
        const u8 *b = static_cast<const u8 *>(data);
        out_.insert(out_.end(), b, b + bytes);
        return;
    }
    put(&out_, u32(1));
    // The compressed length is not known yet, so its place is remembered and filled in after
    // compression.
    const usize length_at = out_.size();
    put(&out_, u32(0));
    uLongf bound = compressBound(uLong(bytes));
    const usize at = out_.size();
    // Makes room for the worst case that compressBound gives, compresses in place, and then cuts
    // the list back to the length really used.
    out_.resize(at + bound);
    if (compress2(out_.data() + at, &bound, static_cast<const Bytef *>(data), uLong(bytes), 1) != Z_OK) {
        // The failure is only recorded and the record goes on with no data, so the nesting stays
        // intact. Callers must ask ok() before using the bytes.
        ok_ = false;
        error_ = "an array could not be deflated";
        bound = 0;
    }
    out_.resize(at + bound);
    patch(&out_, length_at, u32(bound));
}

void Binary_Writer::add_array(std::span<const f64> v) { add_array_bytes('d', v.data(), v.size(), 8); }
void Binary_Writer::add_array(std::span<const f32> v) { add_array_bytes('f', v.data(), v.size(), 4); }
void Binary_Writer::add_array(std::span<const i32> v) { add_array_bytes('i', v.data(), v.size(), 4); }
void Binary_Writer::add_array(std::span<const i64> v) { add_array_bytes('l', v.data(), v.size(), 8); }

// Closes records still open, ends the top level and adds the footer. The buffer is moved out to
// the caller, so this is the last call on a writer apart from ok() and error().
std::vector<u8> Binary_Writer::finish() {
    while (!open_.empty()) end();
    out_.resize(out_.size() + 13, 0);  // the top level's end
    // Footer: an identifying block, padding to 16 bytes, the version, reserved zeros and the
    // closing magic.
    static const u8 footer_id[16] = {0xfa, 0xbc, 0xab, 0x09, 0xd0, 0xc8, 0xd4, 0x66,
                                     0xb1, 0x76, 0xfb, 0x83, 0x1c, 0xf7, 0x26, 0x7e};
    static const u8 closing[16] = {0xf8, 0x5a, 0x8c, 0x6a, 0xde, 0xf5, 0xd9, 0x7e,
                                   0xec, 0xe9, 0x0c, 0xe3, 0x75, 0x8f, 0x29, 0x0b};
    out_.insert(out_.end(), footer_id, footer_id + 16);
    // Rounds up to the next multiple of 16: 1000 bytes become 1008, while 1008 stay as they are.
    out_.resize((out_.size() + 15) / 16 * 16, 0);
    put(&out_, u32(0));
    put(&out_, written_version);
    out_.resize(out_.size() + 120, 0);
    out_.insert(out_.end(), closing, closing + 16);
    return std::move(out_);
}

}  // namespace context
