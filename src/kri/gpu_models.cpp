// The built-in GPU model lists, one JSON5 text per vendor, and the small JSON5 reader that
// reads them: line and block comments, unquoted keys, trailing commas, strings and numbers.
#include "kri/kri_internal.h"

#include <cctype>

namespace kri {

namespace {

// The raw string ends only at the closing parenthesis followed by json5 and a quote, so the quotes
// inside need no escapes. An entry is a flat object with the keys model and platform; the
// platforms here are desktop, mobile, workstation and mobile workstation. A model name alone does
// not identify an entry: "GeForce GTX 1050" stands under both desktop and mobile, and "GeForce GTX
// TITAN X" is listed twice for desktop. New entries must stay flat, since the reader below takes
// no nested values.
constexpr const char *NVIDIA_MODELS = R"json5(// NVIDIA models by platform, in the normalised form the model parser produces.
[
  { model: "GeForce GT 945A", platform: "desktop" },
  { model: "GeForce GTX 950", platform: "desktop" },
  { model: "GeForce GTX 960", platform: "desktop" },
  { model: "GeForce GTX 970", platform: "desktop" },
  { model: "GeForce GTX 980", platform: "desktop" },
  { model: "GeForce GTX 980 Ti", platform: "desktop" },
  { model: "GeForce GTX TITAN X", platform: "desktop" },
  { model: "GeForce GT 1010", platform: "desktop" },
  { model: "GeForce GT 1030", platform: "desktop" },
  { model: "GeForce GTX 1050", platform: "desktop" },
  { model: "GeForce GTX 1050 Ti", platform: "desktop" },
  { model: "GeForce GTX 1060", platform: "desktop" },
  { model: "GeForce GTX 1070", platform: "desktop" },
  { model: "GeForce GTX 1070 Ti", platform: "desktop" },
  { model: "GeForce GTX 1080", platform: "desktop" },
  { model: "GeForce GTX 1080 Ti", platform: "desktop" },
  { model: "GeForce GTX TITAN X", platform: "desktop" },
  { model: "GeForce GTX TITAN Xp", platform: "desktop" },
  { model: "TITAN V", platform: "desktop" },
  { model: "TITAN V CEO Edition", platform: "desktop" },
  { model: "GeForce GTX 1650", platform: "desktop" },
  { model: "GeForce GTX 1650 SUPER", platform: "desktop" },
  { model: "GeForce GTX 1660", platform: "desktop" },
  { model: "GeForce GTX 1660 SUPER", platform: "desktop" },
  { model: "GeForce GTX 1660 Ti", platform: "desktop" },
  { model: "GeForce RTX 2060", platform: "desktop" },
  { model: "GeForce RTX 2060 SUPER", platform: "desktop" },
  { model: "GeForce RTX 2070", platform: "desktop" },
  { model: "GeForce RTX 2070 SUPER", platform: "desktop" },
  { model: "GeForce RTX 2080", platform: "desktop" },
  { model: "GeForce RTX 2080 SUPER", platform: "desktop" },
  { model: "GeForce RTX 2080 Ti", platform: "desktop" },
  { model: "TITAN RTX", platform: "desktop" },
  { model: "GeForce RTX 3050", platform: "desktop" },
  { model: "GeForce RTX 3060", platform: "desktop" },
  { model: "GeForce RTX 3060 Ti", platform: "desktop" },
  { model: "GeForce RTX 3070", platform: "desktop" },
  { model: "GeForce RTX 3070 Ti", platform: "desktop" },
  { model: "GeForce RTX 3080", platform: "desktop" },
  { model: "GeForce RTX 3080 Ti", platform: "desktop" },
  { model: "GeForce RTX 3090", platform: "desktop" },
  { model: "GeForce RTX 3090 Ti", platform: "desktop" },
  { model: "GeForce RTX 4080", platform: "desktop" },
  { model: "GeForce RTX 4090", platform: "desktop" },
  { model: "GeForce MX110", platform: "mobile" },
  { model: "GeForce MX130", platform: "mobile" },
  { model: "GeForce MX150", platform: "mobile" },
  { model: "GeForce GTX 1050", platform: "mobile" },
  { model: "GeForce GTX 1050 Ti", platform: "mobile" },
  { model: "GeForce GTX 1060", platform: "mobile" },
  { model: "GeForce GTX 1060 Max-Q", platform: "mobile" },
  { model: "GeForce GTX 1070", platform: "mobile" },
  { model: "GeForce GTX 1070 Max-Q", platform: "mobile" },
  { model: "GeForce GTX 1080", platform: "mobile" },
  { model: "GeForce GTX 1080 Max-Q", platform: "mobile" },
  { model: "GeForce GTX 1650", platform: "mobile" },
  { model: "GeForce GTX 1650 Max-Q", platform: "mobile" },
  { model: "GeForce GTX 1650 Ti Max-Q", platform: "mobile" },
  { model: "GeForce GTX 1650 Ti", platform: "mobile" },
  { model: "GeForce GTX 1660", platform: "mobile" },
  { model: "GeForce GTX 1660 Ti Max-Q", platform: "mobile" },
  { model: "GeForce GTX 1660 Ti", platform: "mobile" },
  { model: "GeForce MX230", platform: "mobile" },
  { model: "GeForce MX250", platform: "mobile" },
  { model: "GeForce MX330", platform: "mobile" },
  { model: "GeForce MX350", platform: "mobile" },
  { model: "GeForce MX450", platform: "mobile" },
  { model: "GeForce MX550", platform: "mobile" },
  { model: "GeForce MX570", platform: "mobile" },
  { model: "GeForce RTX 2050", platform: "mobile" },
  { model: "GeForce RTX 2060", platform: "mobile" },
  { model: "GeForce RTX 2060 Max-Q", platform: "mobile" },
  { model: "GeForce RTX 2070", platform: "mobile" },
  { model: "GeForce RTX 2070 Max-Q", platform: "mobile" },
  { model: "GeForce RTX 2070 SUPER", platform: "mobile" },
  { model: "GeForce RTX 2070 SUPER Max-Q", platform: "mobile" },
  { model: "GeForce RTX 2080", platform: "mobile" },
  { model: "GeForce RTX 2080 Max-Q", platform: "mobile" },
  { model: "GeForce RTX 2080 SUPER", platform: "mobile" },
  { model: "GeForce RTX 2080 SUPER Max-Q", platform: "mobile" },
  { model: "GeForce RTX 3050", platform: "mobile" },
  { model: "GeForce RTX 3050 Ti", platform: "mobile" },
  { model: "GeForce RTX 3060", platform: "mobile" },
  { model: "GeForce RTX 3070", platform: "mobile" },
  { model: "GeForce RTX 3080", platform: "mobile" },
  { model: "Quadro 410", platform: "workstation" },
  { model: "Quadro K600", platform: "workstation" },
  { model: "Quadro K2000", platform: "workstation" },
  { model: "Quadro K2000D", platform: "workstation" },
  { model: "Quadro K4000", platform: "workstation" },
  { model: "Quadro K5000", platform: "workstation" },
  { model: "Quadro K6000", platform: "workstation" },
  { model: "Quadro K420", platform: "workstation" },
  { model: "Quadro K620", platform: "workstation" },
  { model: "Quadro K1200", platform: "workstation" },
  { model: "Quadro K2200", platform: "workstation" },
  { model: "Quadro K4200", platform: "workstation" },
  { model: "Quadro K5200", platform: "workstation" },
  { model: "Quadro M2000", platform: "workstation" },
  { model: "Quadro M4000", platform: "workstation" },
  { model: "Quadro M5000", platform: "workstation" },
  { model: "Quadro M6000", platform: "workstation" },
  { model: "Quadro P400", platform: "workstation" },
  { model: "Quadro P600", platform: "workstation" },
  { model: "Quadro P620", platform: "workstation" },
  { model: "Quadro P1000", platform: "workstation" },
  { model: "Quadro P2000", platform: "workstation" },
  { model: "Quadro P2200", platform: "workstation" },
  { model: "Quadro P4000", platform: "workstation" },
  { model: "Quadro P5000", platform: "workstation" },
  { model: "Quadro P6000", platform: "workstation" },
  { model: "Quadro GP100", platform: "workstation" },
  { model: "Quadro GV100", platform: "workstation" },
  { model: "Quadro T400", platform: "workstation" },
  { model: "Quadro T600", platform: "workstation" },
  { model: "Quadro T1000", platform: "workstation" },
  { model: "Quadro RTX 4000", platform: "workstation" },
  { model: "Quadro RTX 5000", platform: "workstation" },
  { model: "Quadro RTX 6000", platform: "workstation" },
  { model: "Quadro RTX 8000", platform: "workstation" },
  { model: "RTX A2000", platform: "workstation" },
  { model: "RTX A4000", platform: "workstation" },
  { model: "RTX A5000", platform: "workstation" },
  { model: "RTX A6000", platform: "workstation" },
  { model: "Quadro T1000", platform: "mobile workstation" },
  { model: "Quadro T2000", platform: "mobile workstation" },
  { model: "Quadro T2000 Max-Q", platform: "mobile workstation" },
  { model: "Quadro RTX 3000", platform: "mobile workstation" },
  { model: "Quadro RTX 3000 Max-Q", platform: "mobile workstation" },
  { model: "Quadro RTX 4000", platform: "mobile workstation" },
  { model: "Quadro RTX 4000 Max-Q", platform: "mobile workstation" },
  { model: "Quadro RTX 5000", platform: "mobile workstation" },
  { model: "Quadro RTX 5000 Max-Q", platform: "mobile workstation" },
]
)json5";

// Has the same shape as the NVIDIA list, with server as a further platform. Names recur here as
// well: "Radeon Pro WX 7100" is both a workstation and a mobile workstation model, and "Radeon RX
// 560" appears twice for desktop. The reader keeps repeats as separate objects in the order of the
// text, so code that searches the result has to expect more than one hit.
constexpr const char *AMD_MODELS = R"json5(// AMD models by platform, in the normalised form the model parser produces.
[
  { model: "Radeon R5 430", platform: "desktop" },
  { model: "Radeon R5 435", platform: "desktop" },
  { model: "Radeon R7 430", platform: "desktop" },
  { model: "Radeon R7 435", platform: "desktop" },
  { model: "Radeon R7 450", platform: "desktop" },
  { model: "Radeon RX 455", platform: "desktop" },
  { model: "Radeon RX 460", platform: "desktop" },
  { model: "Radeon RX 470D", platform: "desktop" },
  { model: "Radeon RX 470", platform: "desktop" },
  { model: "Radeon RX 480", platform: "desktop" },
  { model: "Radeon 520", platform: "desktop" },
  { model: "Radeon 530", platform: "desktop" },
  { model: "Radeon 540", platform: "desktop" },
  { model: "Radeon 550", platform: "desktop" },
  { model: "Radeon 550X", platform: "desktop" },
  { model: "Radeon RX 550", platform: "desktop" },
  { model: "Radeon RX 550X", platform: "desktop" },
  { model: "Radeon RX 560", platform: "desktop" },
  { model: "Radeon RX 560", platform: "desktop" },
  { model: "Radeon RX 570", platform: "desktop" },
  { model: "Radeon RX 580", platform: "desktop" },
  { model: "Radeon RX 590", platform: "desktop" },
  { model: "Radeon RX Vega 56", platform: "desktop" },
  { model: "Radeon RX Vega 64", platform: "desktop" },
  { model: "Radeon RX Vega 64 Liquid", platform: "desktop" },
  { model: "Radeon VII", platform: "desktop" },
  { model: "Radeon RX 5300", platform: "desktop" },
  { model: "Radeon RX 5300 XT", platform: "desktop" },
  { model: "Radeon RX 5500", platform: "desktop" },
  { model: "Radeon RX 5500 XT", platform: "desktop" },
  { model: "Radeon RX 5600", platform: "desktop" },
  { model: "Radeon RX 5600 XT", platform: "desktop" },
  { model: "Radeon RX 5700", platform: "desktop" },
  { model: "Radeon RX 5700 XT", platform: "desktop" },
  { model: "Radeon RX 6400", platform: "desktop" },
  { model: "Radeon RX 6500 XT", platform: "desktop" },
  { model: "Radeon RX 6600", platform: "desktop" },
  { model: "Radeon RX 6600 XT", platform: "desktop" },
  { model: "Radeon RX 6700 XT", platform: "desktop" },
  { model: "Radeon RX 6800", platform: "desktop" },
  { model: "Radeon RX 6800 XT", platform: "desktop" },
  { model: "Radeon RX 6900 XT", platform: "desktop" },
  { model: "Radeon 610", platform: "mobile" },
  { model: "Radeon 620", platform: "mobile" },
  { model: "Radeon 625", platform: "mobile" },
  { model: "Radeon 630", platform: "mobile" },
  { model: "Radeon RX 640", platform: "mobile" },
  { model: "Radeon RX 5300M", platform: "mobile" },
  { model: "Radeon RX 5500M", platform: "mobile" },
  { model: "Radeon RX 5600M", platform: "mobile" },
  { model: "Radeon RX 5700M", platform: "mobile" },
  { model: "Radeon RX 6600M", platform: "mobile" },
  { model: "Radeon RX 6700M", platform: "mobile" },
  { model: "Radeon RX 6800M", platform: "mobile" },
  { model: "Radeon Pro WX 2100", platform: "workstation" },
  { model: "Radeon Pro WX 3100", platform: "workstation" },
  { model: "Radeon Pro WX 4100", platform: "workstation" },
  { model: "Radeon Pro WX 5100", platform: "workstation" },
  { model: "Radeon Pro WX 7100", platform: "workstation" },
  { model: "Radeon Pro WX 9100", platform: "workstation" },
  { model: "Radeon Pro SSG", platform: "workstation" },
  { model: "Radeon Pro Duo", platform: "workstation" },
  { model: "Radeon Pro V340", platform: "workstation" },
  { model: "Radeon Pro V340 MxGPU", platform: "workstation" },
  { model: "Radeon Vega Frontier Edition", platform: "workstation" },
  { model: "Radeon Pro WX 3200", platform: "workstation" },
  { model: "Radeon Pro WX 8200", platform: "workstation" },
  { model: "Radeon Pro Vega II", platform: "workstation" },
  { model: "Radeon Pro Vega II Duo", platform: "workstation" },
  { model: "Radeon Pro WX 2100", platform: "mobile workstation" },
  { model: "Radeon Pro WX 3100", platform: "mobile workstation" },
  { model: "Radeon Pro WX 4130", platform: "mobile workstation" },
  { model: "Radeon Pro WX 4150", platform: "mobile workstation" },
  { model: "Radeon Pro WX 4170", platform: "mobile workstation" },
  { model: "Radeon Pro WX 7100", platform: "mobile workstation" },
  { model: "Radeon Pro 450", platform: "mobile workstation" },
  { model: "Radeon Pro 455", platform: "mobile workstation" },
  { model: "Radeon Pro 460", platform: "mobile workstation" },
  { model: "Radeon Pro 555", platform: "mobile workstation" },
  { model: "Radeon Pro 555X", platform: "mobile workstation" },
  { model: "Radeon Pro 560", platform: "mobile workstation" },
  { model: "Radeon Pro 560X", platform: "mobile workstation" },
  { model: "Radeon Pro 570", platform: "mobile workstation" },
  { model: "Radeon Pro 575", platform: "mobile workstation" },
  { model: "Radeon Pro 580", platform: "mobile workstation" },
  { model: "Radeon Vega Pro 16", platform: "mobile workstation" },
  { model: "Radeon Vega Pro 20", platform: "mobile workstation" },
  { model: "Radeon Pro 5300M", platform: "mobile workstation" },
  { model: "Radeon Pro 5500M", platform: "mobile workstation" },
  { model: "Radeon Pro 5600M", platform: "mobile workstation" },
  { model: "FirePro S4000x", platform: "server" },
  { model: "FirePro S7000", platform: "server" },
  { model: "FirePro S7100X", platform: "server" },
  { model: "FirePro S7150", platform: "server" },
  { model: "FirePro S7150 x2", platform: "server" },
  { model: "FirePro S9000", platform: "server" },
  { model: "FirePro S9050", platform: "server" },
  { model: "FirePro S9100", platform: "server" },
  { model: "FirePro S9150", platform: "server" },
  { model: "FirePro S9170", platform: "server" },
  { model: "FirePro S9300 x2", platform: "server" },
  { model: "FirePro S10000", platform: "server" },
  { model: "Radeon Sky 500", platform: "server" },
  { model: "Radeon Sky 700", platform: "server" },
  { model: "Radeon Sky 900", platform: "server" },
  { model: "Radeon Instinct MI6", platform: "server" },
  { model: "Radeon Instinct MI8", platform: "server" },
  { model: "Radeon Instinct MI25", platform: "server" },
  { model: "Radeon Instinct MI50", platform: "server" },
  { model: "Radeon Instinct MI60", platform: "server" },
  { model: "Radeon Instinct MI100", platform: "server" },
  { model: "Radeon Instinct MI210", platform: "server" },
  { model: "Radeon Instinct MI250", platform: "server" },
  { model: "Radeon Instinct MI250X", platform: "server" },
]
)json5";

// A cursor over text that it does not own, so the text must outlive the reader. The methods skip
// blanks and comments before they look at a character, which lets parse_json5_objects state the
// grammar without caring about layout. They report a mismatch by returning false and keep no error
// position; it is up to the caller to give up or to try something else.
struct Reader {
    std::string_view t;
    // Index of the next unread character. It only moves forward and never passes t.size(), which
    // is what makes the comparison at the end of parse_json5_objects meaningful.
    usize i = 0;

    // Loops until neither a blank nor a comment is next, because the two can alternate, as in a
    // comment followed by an indented line with another comment. A line comment stops before its
    // newline, which the next round takes as a blank. A single "/" starts no comment and is left
    // for the caller, where it matches nothing that is expected. At the last character substr
    // returns just one character, so looking two ahead stays within the text.
    void skip() {
        while (i < t.size()) {
            char c = t[i];
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
                ++i;
            } else if (t.substr(i, 2) == "//") {
                while (i < t.size() && t[i] != '\n') ++i;
            } else if (t.substr(i, 2) == "/*") {
                usize end = t.find("*/", i + 2);
                i = end == std::string_view::npos ? t.size() : end + 2;
            } else {
                return;
            }
        }
    }
    // Consumes c only if it is the next character that matters; otherwise nothing but blanks and
    // comments is passed over. A failed call can therefore be followed by a try for another
    // character, as the loops in parse_json5_objects do with a comma and then a closing bracket.
    bool eat(char c) {
        skip();
        if (i < t.size() && t[i] == c) {
            ++i;
            return true;
        }
        return false;
    }
    // Reads a string in single or double quotes and stores it without them. The string ends at the
    // same kind of quote that opened it, so "it's" needs no escape. If no quote is next, *out is
    // left alone and false is returned, whereas a string that breaks off leaves the part read so
    // far in *out.
    bool string(std::string *out) {
        skip();
        if (i >= t.size() || (t[i] != '"' && t[i] != '\'')) return false;
        char quote = t[i++];
        out->clear();
        // A backslash is dropped and the character after it is taken as it stands, even if it is
        // the closing quote: 'it\'s' gives it's. The loop would otherwise end at that quote. A
        // backslash as the very last character of the text has nothing to protect and is stored
        // itself.
        while (i < t.size() && t[i] != quote) {
            if (t[i] == '\\' && i + 1 < t.size()) ++i;
            *out += t[i++];
        }
        // The bounds test comes first, so a string whose closing quote is missing fails here
        // without a read past the end. Otherwise the loop stopped at the quote, and this step
        // consumes it.
        return i < t.size() && t[i++] == quote;
    }
    // A key: a string or an identifier. A value: a string, or a bare word such as a number.
    bool word(std::string *out) {
        // The skip must come before the look at the first character, which decides between a
        // quoted string and a bare word. An empty quoted string is a valid result, while an empty
        // bare word is not.
        skip();
        if (i < t.size() && (t[i] == '"' || t[i] == '\'')) return string(out);
        // Bare words are collected as text and never converted: -1.5e+3 is stored as those seven
        // characters, and 5 and "5" give the same result. The cast to u8 matters because
        // std::isalnum is undefined for negative values, which a plain char can hold for bytes
        // outside ASCII.
        usize start = i;
        while (i < t.size() && (std::isalnum(u8(t[i])) || t[i] == '_' || t[i] == '.' || t[i] == '-' || t[i] == '+')) ++i;
        *out = std::string(t.substr(start, i - start));
        // False when no character fitted. This is what rejects a missing value, as in "{a: }", and
        // also a nested object or array, since "{" and "[" cannot start a word.
        return i > start;
    }
};

}  // namespace

// The views point to string literals, so they stay valid for the whole run and may be kept.
std::string_view gpu_model_list(Device_Vendor vendor) {
    switch (vendor) {
        case Device_Vendor::NVIDIA: return NVIDIA_MODELS;
        case Device_Vendor::AMD: return AMD_MODELS;
        // A vendor without a list gets an empty array instead of an empty text.
        // parse_json5_objects accepts "[]" and returns no objects, whereas it would fail on a text
        // without brackets, so callers need no special case.
        default: return "[]";
    }
}

// Reads an array of flat objects whose values all end up as strings. For "[{model: 'A', platform:
// \"b\",},]" the result is one map with model = A and platform = b. Returns false at the first
// thing that does not fit; *out then holds the objects completed up to that point, so it should be
// used only after a true result.
bool parse_json5_objects(std::string_view text, std::vector<std::map<std::string, std::string>> *out) {
    Reader r{text};
    // Results of an earlier call are dropped before reading starts. For that reason text must not
    // point into the strings held by *out.
    out->clear();
    if (!r.eat('[')) return false;
    // The closing bracket is tried before each object, which covers both an empty array and a
    // trailing comma. A comma without an object before it, as in "[,]", is neither a bracket nor a
    // brace and fails on the next line.
    while (!r.eat(']')) {
        // Declared inside the loop so that each object starts without the keys of the one before.
        std::map<std::string, std::string> object;
        if (!r.eat('{')) return false;
        // Works like the outer loop: "{}" gives an empty map, and "{a: 1,}" ends here after its
        // comma.
        while (!r.eat('}')) {
            std::string key, value;
            // The order of the three calls is the grammar, and the short circuit stops at the
            // first part that is missing.
            if (!r.word(&key) || !r.eat(':') || !r.word(&value)) return false;
            // A key that occurs twice in an object keeps its last value. The map sorts its keys,
            // so their order in the text is lost.
            object[key] = value;
            // Without a comma the object has to end here. The brace is consumed by this test, so
            // the loop must be left with break; going back to the loop condition would ask for a
            // second brace.
            if (!r.eat(',')) {
                if (!r.eat('}')) return false;
                break;
            }
        }
        out->push_back(std::move(object));
        // The same rule for the array: a comma allows another object or the end, and anything else
        // but "]" is an error. Two objects with no comma between them are refused here.
        if (!r.eat(',')) {
            if (!r.eat(']')) return false;
            break;
        }
    }
    // The built-in lists end with a newline after the bracket. Blanks and comments at the end have
    // to be passed over before the comparison, or those lists would be rejected.
    r.skip();
    // Anything else after the array makes the text invalid: "[] x" stops at the x, short of the
    // end, and returns false.
    return r.i == text.size();
}

}  // namespace kri
