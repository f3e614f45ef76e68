// fuzz-deps: kui
// Applies random edit commands, typed texts, number steps, clicks and pauses to the editing
// record: the selection stays inside the text on code-point boundaries, the text stays valid
// UTF-8, each undo history stays within its bounds, and undoing every step gives back the text
// the edit began with (when no step had to go for the bounds).
#include "kui/kui.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Valid UTF-8 only (what the text box inserts: typed text is encoded, pastes are the
// clipboard's text); anything else is replaced.
std::string valid_utf8(std::string_view bytes) {
    std::string out;
    std::size_t i = 0;
    while (i < bytes.size()) {
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        bool ok = n > 0 && i + n <= bytes.size();
        for (std::size_t k = 1; ok && k < n; ++k) ok = (static_cast<unsigned char>(bytes[i + k]) & 0xC0) == 0x80;
        if (ok && n == 2) ok = c >= 0xC2;
        if (ok && n == 3) {
            unsigned char d = static_cast<unsigned char>(bytes[i + 1]);
            ok = !(c == 0xE0 && d < 0xA0) && !(c == 0xED && d >= 0xA0);
        }
        if (ok && n == 4) {
            unsigned char d = static_cast<unsigned char>(bytes[i + 1]);
            ok = c <= 0xF4 && !(c == 0xF0 && d < 0x90) && !(c == 0xF4 && d >= 0x90);
        }
        if (ok) {
            out.append(bytes.substr(i, n));
            i += n;
        } else {
            out += "\xEF\xBF\xBD";
            i += 1;
        }
    }
    return out;
}

bool on_boundary(const std::string &t, kui::i64 p) {
    return p >= 0 && p <= kui::i64(t.size()) && (p == kui::i64(t.size()) || (static_cast<unsigned char>(t[std::size_t(p)]) & 0xC0) != 0x80);
}

void check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    static kui::Context *ctx = [] {
        kui::Context *c = kui::create_context();
        static std::string clipboard;
        c->io.udata = &clipboard;
        c->io.set_clipboard = [](void *u, std::string_view t) { *static_cast<std::string *>(u) = t; };
        c->io.get_clipboard = [](void *u) { return *static_cast<std::string *>(u); };
        return c;
    }();
    std::string_view in(reinterpret_cast<const char *>(data), size);
    *static_cast<std::string *>(ctx->io.udata) = "";  // each run starts with an empty clipboard
    std::size_t cut = in.find('\0');
    std::string original = valid_utf8(in.substr(0, cut == std::string_view::npos ? std::min<std::size_t>(in.size(), 16) : cut));
    in.remove_prefix(std::min(in.size(), (cut == std::string_view::npos ? std::min<std::size_t>(in.size(), 16) : cut + 1)));

    kui::Text_Edit_State &s = kui::get_text_edit_state(ctx);
    std::string bound = original;
    ctx->current_time = 100.0;
    kui::text_edit_begin(s, 1, &bound);
    auto bytes_of = [](const std::vector<kui::Text_Edit_Undo_State> &h) {
        std::size_t n = 0;
        for (const kui::Text_Edit_Undo_State &step : h) n += step.text.size();
        return n;
    };
    auto within_bounds = [&](const std::vector<kui::Text_Edit_Undo_State> &h) {
        return h.size() <= kui::text_edit_history_steps && (h.size() <= 1 || bytes_of(h) <= kui::text_edit_history_bytes);
    };
    bool trimmed = false;  // whether a step may have gone for the bounds
    while (!in.empty()) {
        unsigned op = static_cast<unsigned char>(in[0]);
        in.remove_prefix(1);
        ctx->current_time += 0.1 * (op >> 6);  // pauses of 0 to 0.3 s
        switch (op & 0x3F) {
        case 31: {  // typed text
            std::size_t n = in.empty() ? 0 : static_cast<unsigned char>(in[0]) % 8;
            if (!in.empty()) in.remove_prefix(1);
            n = std::min(n, in.size());
            kui::text_edit_replace_selection(s, valid_utf8(in.substr(0, n)));
            in.remove_prefix(n);
            break;
        }
        case 32: kui::text_edit_step_number(s, +1); break;
        case 33: kui::text_edit_step_number(s, -1); break;
        case 34: {  // a click: the box snaps every hit to a character boundary
            kui::i64 p = in.empty() ? 0 : static_cast<unsigned char>(in[0]) % (s.text.size() + 1);
            if (!in.empty()) in.remove_prefix(1);
            while (p > 0 && !on_boundary(s.text, p)) --p;
            s.selection[0] = s.selection[1] = p;
            break;
        }
        case 35: {  // the line data of a one-line box
            s.line_start = 0, s.line_end = kui::i64(s.text.size());
            s.up_index = s.down_index = s.selection[0];
            break;
        }
        default: {
            // Select all, copy, paste doubles the text: past 1 MiB pastes are left out, so a run
            // tests the record rather than the size of what is typed into it.
            const auto command = kui::Text_Edit_Command(op & 0x3F);
            if (command == kui::Text_Edit_Command::Paste && s.text.size() > (std::size_t(1) << 20)) break;
            if ((op & 0x3F) < 31) kui::text_edit_run_command(s, command);
            break;
        }
        }
        check(within_bounds(s.undo) && within_bounds(s.redo));
        // The next step pushed onto either history may let its oldest go.
        for (const auto *h : {&s.undo, &s.redo}) {
            if (h->size() >= kui::text_edit_history_steps || bytes_of(*h) + s.text.size() > kui::text_edit_history_bytes) {
                trimmed = true;
            }
        }
        check(on_boundary(s.text, s.selection[0]) && on_boundary(s.text, s.selection[1]));
        check(valid_utf8(s.text) == s.text);
    }
    while (!s.undo.empty()) kui::text_edit_undo(s, s.undo, s.redo);
    check(trimmed || s.text == original);
    s.id = 0;
    return 0;
}
