// The variation exporter's configuration and its stored document.
#include "core/log.h"
#include "fumoraxy2/project/project.h"
#include "kse/kse.h"

#include <algorithm>
#include <array>

namespace variation_exporter {

// Holds the one shared state of the variation exporter and turns its configuration into a tagged
// kse document and back. The writer emits a single object of key and value pairs, and the loader
// walks such an object, storing the values whose kind fits and passing over the rest. Both the
// loader and direct callers add excluded nodes through the same function, which keeps the list
// free of duplicates.
State state{};

void reset_config(Config *config) {
    config->project_copy_directory.clear();
    config->project_copy_filename.clear();
    config->excluded_nodes.clear();
    config->total_variations = 8;
    config->randomize_first = true;
}

void exclude_node(Config *config, core::u64 node_id) {
    if (std::find(config->excluded_nodes.begin(), config->excluded_nodes.end(), node_id) == config->excluded_nodes.end())
        config->excluded_nodes.push_back(node_id);
}

// The keys written here must match the ones load_config compares against, since a key it doesn't
// know is dropped without a message.
std::vector<core::u8> dump_config_to_bytes(const Config &config) {
    static constexpr std::array<core::u8, 1> OBJECT{core::u8(kse::Value_Tag::Object)};
    static constexpr std::array<core::u8, 1> ARRAY{core::u8(kse::Value_Tag::Array)};
    static constexpr std::array<core::u8, 1> END{core::u8(kse::Value_Tag::End)};
    kse::Writer w = kse::make_writer();
    kse::write_raw_bytes(&w, OBJECT);
    kse::write_tag_and_string(&w, "total_variations");
    kse::write(&w, config.total_variations);
    kse::write_tag_and_string(&w, "save_project_copies");
    kse::write(&w, config.save_project_copies);
    kse::write_tag_and_string(&w, "randomize_first");
    kse::write(&w, config.randomize_first);
    kse::write_tag_and_string(&w, "project_copy_directory");
    kse::write_tag_and_string(&w, config.project_copy_directory);
    kse::write_tag_and_string(&w, "project_copy_filename");
    kse::write_tag_and_string(&w, config.project_copy_filename);
    kse::write_tag_and_string(&w, "excluded_nodes");
    kse::write_raw_bytes(&w, ARRAY);
    // The id goes through a signed integer and load_config casts it back, so the top bit survives:
    // 2^64 - 1 is stored as -1 and read as 2^64 - 1 again.
    for (core::u64 id : config.excluded_nodes) kse::write(&w, core::i64(id));
    // The first End closes the array, the second the object.
    kse::write_raw_bytes(&w, END);
    kse::write_raw_bytes(&w, END);
    std::vector<core::u8> out = std::move(w.data);
    kse::destroy_writer(&w);
    return out;
}

// Fields whose key is absent, or whose value is of another kind, keep what they held. False means
// the top value was no object and nothing was changed; true doesn't promise that each entry was
// accepted.
bool load_config(Config *config, std::span<const core::u8> document) {
    kse::Reader r = kse::make_memory_reader(document);
    const kse::Value top = kse::read(&r);
    const auto *object = std::get_if<kse::Object>(&top);
    if (!object) {
        core::log_error("variation export config: the document is not an object");
        return false;
    }
    const core::i64 level = object->level;
    auto wrong_kind = [](std::string_view key) {
        core::log_error("variation export config: %s has a value of another kind; kept", key);
    };
    // Returning to the object's level before each key steps over whatever the last value left
    // unread, such as the contents of an array under an unknown key.
    while (kse::skip_to_level(&r, level)) {
        const kse::Value key_value = kse::read(&r);
        if (std::holds_alternative<kse::End>(key_value)) break;
        const auto *key = std::get_if<std::string_view>(&key_value);
        if (!key) {
            core::log_error("variation export config: a key that is not a string; the rest is skipped");
            break;
        }
        const kse::Value v = kse::read(&r);
        if (*key == "total_variations") {
            if (const auto *n = std::get_if<core::i64>(&v)) config->total_variations = *n;
            else wrong_kind(*key);
        } else if (*key == "save_project_copies" || *key == "randomize_first") {
            bool *field = *key == "randomize_first" ? &config->randomize_first : &config->save_project_copies;
            if (const auto *b = std::get_if<bool>(&v)) *field = *b;
            else wrong_kind(*key);
        } else if (*key == "project_copy_directory" || *key == "project_copy_filename") {
            std::string *field =
                *key == "project_copy_directory" ? &config->project_copy_directory : &config->project_copy_filename;
            if (const auto *s = std::get_if<std::string_view>(&v)) *field = std::string(*s);
            else wrong_kind(*key);
        } else if (*key == "excluded_nodes") {
            const auto *array = std::get_if<kse::Array>(&v);
            if (!array) {
                wrong_kind(*key);
                continue;
            }
            // Cleared only once the value has proved to be an array, so a value of another kind
            // leaves the old list whole.
            config->excluded_nodes.clear();
            for (;;) {
                const kse::Value e = kse::read(&r);
                // Stopping at Error as well as End keeps a truncated document from looping here
                // forever.
                if (std::holds_alternative<kse::End>(e) || std::holds_alternative<kse::Error>(e)) break;
                // Repeated ids collapse: 5, 5, 7 gives the list 5, 7.
                if (const auto *id = std::get_if<core::i64>(&e)) exclude_node(config, core::u64(*id));
                // Nested values of other kinds are dropped by the next skip.
                if (r.level < array->level) break;
                if (r.level > array->level && !kse::skip_to_level(&r, array->level)) break;
            }
        }
    }
    return true;
}

}  // namespace variation_exporter
