// The gradient as a tagged serialised object (the gradient node's data).
#include "color_gradient/color_gradient.h"

#include <variant>

namespace color_gradient {

namespace {

void write_tag(kse::Writer *w, kse::Value_Tag tag) {
    const u8 byte = static_cast<u8>(tag);
    kse::write_raw_bytes(w, std::span<const u8>(&byte, 1));
}

// Reads one key Object (just opened, its level `level`) to its End.
bool read_key(kse::Reader *r, core::i64 level, Key *key) {
    for (;;) {
        if (!kse::skip_to_level(r, level)) return false;
        const kse::Value name = kse::read(r);
        if (std::holds_alternative<kse::End>(name)) return true;
        const auto *text = std::get_if<std::string_view>(&name);
        if (!text) return false;
        const kse::Value value = kse::read(r);
        if (*text == "color" || *text == "value") {
            const auto *c = std::get_if<kse::Float4>(&value);
            if (!c) return false;
            key->color = *c;
        } else if (*text == "position") {
            const auto *p = std::get_if<f64>(&value);
            if (!p) return false;
            key->position = *p;
        } else if (std::holds_alternative<kse::Error>(value)) {
            return false;
        }
        // Other names are skipped; a nested value is dropped by the next skip_to_level.
    }
}

bool read_keys(kse::Reader *r, const kse::Array &array, Color_Gradient *gradient) {
    for (;;) {
        if (!kse::skip_to_level(r, array.level)) return false;
        const kse::Value element = kse::read(r);
        if (std::holds_alternative<kse::End>(element)) return true;
        const auto *object = std::get_if<kse::Object>(&element);
        if (!object) return false;
        Key key;
        if (!read_key(r, object->level, &key)) return false;
        gradient->keys.push_back(key);
    }
}

}  // namespace

void write_color_gradient(kse::Writer *w, const Color_Gradient &gradient) {
    write_tag(w, kse::Value_Tag::Object);
    kse::write(w, std::string_view("color_space"));
    const auto space = static_cast<usize>(gradient.color_space);
    // A colour space outside the enumeration has no name; it is stored as the default.
    kse::write(w, space < COLOR_SPACE_COUNT ? color_space_names[space] : color_space_names[0]);
    kse::write(w, std::string_view("keys"));
    write_tag(w, kse::Value_Tag::Array);
    for (const Key &k : gradient.keys) {
        write_tag(w, kse::Value_Tag::Object);
        kse::write(w, std::string_view("position"));
        kse::write(w, k.position);
        kse::write(w, std::string_view("color"));
        kse::write(w, kse::Float4(k.color));
        write_tag(w, kse::Value_Tag::End);
    }
    write_tag(w, kse::Value_Tag::End);
    write_tag(w, kse::Value_Tag::End);
}

bool load_color_gradient(kse::Reader *r, const kse::Object &object, Color_Gradient *gradient) {
    const kse::Enum_Type space_type{color_space_names, {}};
    gradient->keys.clear();
    for (;;) {
        if (!kse::skip_to_level(r, object.level)) return false;
        const kse::Value name = kse::read(r);
        if (std::holds_alternative<kse::End>(name)) return true;
        const auto *text = std::get_if<std::string_view>(&name);
        if (!text) return false;
        const kse::Value value = kse::read(r);
        if (*text == "color_space") {
            Color_Space space;
            if (!kse::enum_from_name_any(space_type, value, &space)) return false;
            gradient->color_space = space;
        } else if (*text == "keys") {
            const auto *array = std::get_if<kse::Array>(&value);
            if (!array || !read_keys(r, *array, gradient)) return false;
        } else if (std::holds_alternative<kse::Error>(value)) {
            return false;
        }
    }
}

}  // namespace color_gradient
