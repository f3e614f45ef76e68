// The reader and writer registries and the built-in format tables.
#include "kam/kam.h"

namespace kam {

namespace {

// Registration order is the order of the content tests.
const Reader BUILTIN_READERS[] = {
    {"PNG", Model_Kind::IMAGE, image_test_png, image_read_png, image_destroy},
    {"JPG", Model_Kind::IMAGE, image_test_jpg, image_read_jpg, image_destroy},
    {"HDR", Model_Kind::IMAGE, image_test_hdr, image_read_hdr, image_destroy},
    {"BMP", Model_Kind::IMAGE, image_test_bmp, image_read_bmp, image_destroy},
    {"EXR", Model_Kind::IMAGE, image_test_exr, image_read_exr, image_destroy},
    {"KIM", Model_Kind::IMAGE, kim_test, image_read_kim_kio, image_destroy},
    // FGA and RAW files say nothing about themselves: read only by name.
    {"FGA", Model_Kind::VECTOR_FIELD, nullptr, fga_read, fga_free},
    {"RAW", Model_Kind::IMAGE, nullptr, image_read_raw, image_destroy},
    {"TGA", Model_Kind::IMAGE, image_test_tga, image_read_tga, image_destroy},
    {"VDB", Model_Kind::VOLUME, volume_test, volume_read, volume_free_untyped},
    {"ABC", Model_Kind::SCENE, abc_test, abc_read, abc_free},
    {"FBX", Model_Kind::SCENE, fbx_test, fbx_read, fbx_free},
    {"OBJ", Model_Kind::SCENE, nullptr, obj_read, obj_free},
};

// FGA and ABC have readers above but no writer here. The FBX and OBJ entries free with
// fbx_writer_free and obj_writer_free, not with the fbx_free and obj_free of the reader table, so
// the two tables' functions must not be mixed for one model.
const Writer BUILTIN_WRITERS[] = {
    {"PNG", image_write_png, image_clone, image_destroy},
    {"JPG", image_write_jpg, image_clone, image_destroy},
    {"HDR", image_write_hdr, image_clone, image_destroy},
    {"BMP", image_write_bmp, image_clone, image_destroy},
    {"EXR", image_write_exr, image_clone, image_destroy},
    {"KIM", image_write_kim, image_clone, image_destroy},
    {"RAW", image_write_raw, image_clone, image_destroy},
    {"TGA", image_write_tga, image_clone, image_destroy},
    {"VDB", volume_write, volume_clone, volume_free_untyped},
    {"FBX", fbx_write, fbx_clone, fbx_writer_free},
    {"OBJ", obj_write, obj_clone, obj_writer_free},
};

}  // namespace

// The texts carry their article so that they can stand inside a sentence. A value past the table
// gets the fallback text instead of an out-of-bounds read.
std::string_view model_kind_name(Model_Kind kind) {
    static constexpr std::string_view NAMES[] = {"no model", "an image", "a volume", "a scene", "a vector field"};
    // This catches a missing name, not a wrong order: the enum value is the index, so value 1
    // yields "an image" whatever the enumerator is called.
    static_assert(std::size(NAMES) == MODEL_KIND_COUNT, "one name per kind");
    const usize i = usize(kind);
    return i < MODEL_KIND_COUNT ? NAMES[i] : "an unknown kind of model";
}

// The span views the static table without copying it, so it stays valid, and it keeps the table's
// order.
std::span<const Reader> builtin_readers() { return BUILTIN_READERS; }
std::span<const Writer> builtin_writers() { return BUILTIN_WRITERS; }

// Takes no lock itself. Appending puts the reader behind those already there, and may invalidate
// pointers that find_reader_unlocked returned earlier.
void register_reader_unlocked(Context *ctx, const Reader &reader) {
    CORE_ASSERT(reader.kind != Model_Kind::NONE, "a reader registered without the kind of model it makes");
    ctx->readers.push_back(reader);
}
void register_writer_unlocked(Context *ctx, const Writer &writer) { ctx->writers.push_back(writer); }

// The match is exact, so "png" does not find "PNG". Of two readers with the same name the one
// registered first wins; null means there is none. The result points into the context's list and
// is not the caller's to free.
const Reader *find_reader_unlocked(const Context *ctx, std::string_view name) {
    for (const Reader &r : ctx->readers) {
        if (r.name == name) return &r;
    }
    return nullptr;
}

// Same rules as for readers: first exact match, or null, as for "ABC" when just the built-in
// writers are registered.
const Writer *find_writer_unlocked(const Context *ctx, std::string_view name) {
    for (const Writer &w : ctx->writers) {
        if (w.name == name) return &w;
    }
    return nullptr;
}

}  // namespace kam
