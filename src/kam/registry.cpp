// The reader and writer registries and the built-in format tables.
#include "kam/kam.h"

namespace kam {

namespace {

// Registration order is the order of the content tests.
const Reader BUILTIN_READERS[] = {
    {"PNG", image_test_png, image_read_stb, image_destroy},
    {"JPG", image_test_jpg, image_read_stb, image_destroy},
    {"HDR", image_test_hdr, image_read_stb, image_destroy},
    {"BMP", image_test_bmp, image_read_stb, image_destroy},
    // TODO: EXR, KIM, FGA and RAW rows arrive with their formats.
    {"TGA", image_test_tga, image_read_stb, image_destroy},
    {"VDB", volume_test, volume_read, volume_free_untyped},
    // TODO: the ABC row arrives with its format.
    {"FBX", fbx_test, fbx_read, fbx_free},
    // TODO: the OBJ row arrives with its format.
};

const Writer BUILTIN_WRITERS[] = {
    {"PNG", image_write_png, image_clone, image_destroy},
    {"JPG", image_write_jpg, image_clone, image_destroy},
    {"HDR", image_write_hdr, image_clone, image_destroy},
    {"BMP", image_write_bmp, image_clone, image_destroy},
    // TODO: EXR, KIM and RAW rows arrive with their formats.
    {"TGA", image_write_tga, image_clone, image_destroy},
    {"VDB", volume_write, volume_clone, volume_free_untyped},
    {"FBX", fbx_write, fbx_clone, fbx_writer_free},
    // TODO: the OBJ row arrives with its format.
};

}  // namespace

std::span<const Reader> builtin_readers() { return BUILTIN_READERS; }
std::span<const Writer> builtin_writers() { return BUILTIN_WRITERS; }

void register_reader_unlocked(Context *ctx, const Reader &reader) { ctx->readers.push_back(reader); }
void register_writer_unlocked(Context *ctx, const Writer &writer) { ctx->writers.push_back(writer); }

const Reader *find_reader_unlocked(const Context *ctx, std::string_view name) {
    for (const Reader &r : ctx->readers) {
        if (r.name == name) return &r;
    }
    return nullptr;
}

const Writer *find_writer_unlocked(const Context *ctx, std::string_view name) {
    for (const Writer &w : ctx->writers) {
        if (w.name == name) return &w;
    }
    return nullptr;
}

}  // namespace kam
