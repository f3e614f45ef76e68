/*
 * Gives render objects readable names and optional metadata. create_label takes a label from the
 * context's pool and enters it in the group of objects that share its name and type; destroy_label
 * takes it out and closes the gap. A lone label bears the plain name and two or more bear their
 * index, so adding or removing one can rename others, and a rename sets the label's changed flag.
 * Metadata sits on the object behind its own lock, which the first metadata_set creates and
 * destroy_label deletes.
 */
#include "kri/kri_internal.h"

#include "core/log.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace kri {

namespace {

// Indexed by the value of Type_Id, so the order must follow the enumeration.
constexpr std::string_view TYPE_NAMES[] = {"",       "Texture1D", "Texture2D", "Texture3D", "TextureCM", "Timer",
                                           "Target", "Heap",      "Program",   "Recorder",  "Replayer",  "Buffer"};
static_assert(std::size(TYPE_NAMES) == usize(Type_Id::Buffer) + 1);

// Frees the old text at once, which ends the life of any view label_name gave out for it.
void rename_label(Label *label, std::string name) {
    std::free(label->name);
    label->name = copy_name(name);
    label->changed.store(1);
}

std::string numbered(std::string_view name, u64 index) { return core::format("%s (%d)", name, index); }

}  // namespace

char *copy_name(std::string_view text) {
    auto *out = static_cast<char *>(std::malloc(text.size() + 1));
    if (!out) core::panic("Out of memory", "copying a label");
    std::memcpy(out, text.data(), text.size());
    out[text.size()] = 0;
    return out;
}

void format_value(std::string &out, Type_Id id) {
    usize i = usize(id);
    out += i < std::size(TYPE_NAMES) ? TYPE_NAMES[i] : "object";
}

void format_value(std::string &out, const Location &loc) {
    out += core::file_name_of(loc.file.view());
    out += ':';
    out += std::to_string(loc.line);
}

// False means the pool gave no label; the object then has its context set and nothing else. An
// empty name only warns, and such objects of one type share a group.
bool create_label(Resource_Header *object, Context *ctx, Type_Id type, std::string_view name, Location loc) {
    if (name.empty()) {
        core::log_warning("Created %v is missing a label. Please label your resources.", type);
        core::log_warning("  Here: %v", loc);
    }
    object->context = ctx;
    Label *label = pool_new<Label>(pool_of(ctx, Pool_Kind::Label));
    if (!label) return false;

    Label_Group *&group = ctx->label_groups[{std::string(name), type}];
    if (!group) {
        group = new Label_Group;
        group->name = std::string(name);
        group->type = type;
    }
    // The index is the position in the group's list, so it is read before the push. Three objects
    // named "sky" end as "sky (0)", "sky (1)" and "sky (2)".
    label->index = group->labels.size();
    group->labels.push_back(label);
    label->group = group;
    label->context = ctx;
    label->name = copy_name(label->index == 0 ? std::string(name) : numbered(name, label->index));
    label->changed.store(1);
    if (label->index == 1) {
        // The first label's old name may still be referred to by a recorded command.
        Label *first = group->labels[0];
        ctx->retired_names.push_back(first->name);
        first->name = copy_name(numbered(name, 0));
        first->changed.store(1);
    }
    object->label = label;
    object->created = loc;
    object->destroyed = 0;
    return true;
}

void destroy_label(Resource_Header *object) {
    Label *label = object->label;
    if (label) {
        Context *ctx = label->context;
        Label_Group *group = label->group;
        auto &list = group->labels;
        auto it = std::find(list.begin(), list.end(), label);
        if (it != list.end()) {
            it = list.erase(it);
            // Labels behind the removed one move down: without "sky (1)", "sky (2)" becomes "sky
            // (1)".
            for (; it != list.end(); ++it) {
                (*it)->index -= 1;
                rename_label(*it, numbered(group->name, (*it)->index));
            }
        }
        if (list.empty()) {
            // The key is built from the group's own fields, so the erase must come before the
            // delete.
            ctx->label_groups.erase({group->name, group->type});
            delete group;
        } else if (list.size() == 1) {
            // The survivor drops its number; the next label of the group gets index 1 and brings
            // it back.
            rename_label(list[0], group->name);
        }
        std::free(label->name);
        // pool_free only clears the occupancy bit, so the destructor has to be run by hand.
        label->~Label();
        pool_free(pool_of(ctx, Pool_Kind::Label), label);
        object->label = nullptr;
    }
    delete object->metadata;
    delete object->metadata_lock;
    object->metadata = nullptr;
    object->metadata_lock = nullptr;
}

std::string_view label_name(const Resource_Header *object) {
    return object->label && object->label->name ? std::string_view(object->label->name) : std::string_view();
}

void metadata_set(Resource_Header *object, std::string_view key, Metadata_Datum datum) {
    if (!object->metadata_lock) object->metadata_lock = new std::shared_mutex;
    std::unique_lock guard(*object->metadata_lock);
    if (!object->metadata) object->metadata = new std::map<std::string, Metadata_Datum>;
    (*object->metadata)[std::string(key)] = std::move(datum);
    object->metadata_changed.store(1);
}

void metadata_dump(std::string &out, Resource_Header *object) {
    if (!object->metadata_lock) return;
    std::shared_lock guard(*object->metadata_lock);
    if (!object->metadata || object->metadata->empty()) return;
    out += '{';
    bool first = true;
    for (const auto &entry : *object->metadata) {
        const std::string &key = entry.first;
        const Metadata_Datum &d = entry.second;
        if (!first) out += ',';
        first = false;
        out += '"';
        out += key;
        out += "\":";
        // One body for the four number arrays: a single component is written bare, as 4, and
        // several in brackets, as [4,8].
        auto list = [&](auto *values) {
            if (d.components > 1) out += '[';
            for (u8 i = 0; i < d.components; ++i) {
                if (i) out += ',';
                out += core::format("%v", values[i]);
            }
            if (d.components > 1) out += ']';
        };
        switch (d.kind) {
            case Metadata_Datum::Kind::I32: list(d.i32s); break;
            case Metadata_Datum::Kind::U32: list(d.u32s); break;
            case Metadata_Datum::Kind::I64: list(d.i64s); break;
            case Metadata_Datum::Kind::U64: list(d.u64s); break;
            case Metadata_Datum::Kind::String: out += d.text; break;
            case Metadata_Datum::Kind::Bool: out += d.boolean ? "true" : "false"; break;
        }
    }
    out += '}';
}

}  // namespace kri
