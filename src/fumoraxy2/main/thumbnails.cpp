// The program's thumbnail cache: its set-up, and the preview reader of project files.
#include "fumoraxy2/main/main_internal.h"
#include "fumoraxy2/main/shell_windows.h"

#include "fumoraxy2/project/project.h"
#include "fumoraxy2/serialize/serialize.h"
#include "kui/sdl/kui_sdl.h"

namespace main {

namespace {

// Fills `out` only after the file, the reader and the thumbnail record have all succeeded, so on
// false it is exactly as the caller passed it. The three failures look alike to the caller: the
// error codes and `why` go no further.
bool read_project_preview(kio::Context *fs, std::string_view path, kui_thumbnail::Project_Preview *out) {
    std::vector<u8> bytes;
    if (serialize::read_image_file(fs, path, &bytes, nullptr) != serialize::Reader_Error::None) return false;
    // Declared after `bytes`, so destroyed before it: the buffer outlives the reader made from it.
    serialize::Reader reader;
    if (serialize::reader_init_from_bytes(&reader, bytes) != serialize::Reader_Error::None) return false;
    std::string why;
    std::optional<Project_Thumbnail> t = read_thumbnail_record(&reader, &why);
    if (!t) return false;
    out->frame_count = i32(t->frame_count);
    out->frames_per_second = t->frames_per_second;
    out->columns = i32(t->columns);
    out->rows = i32(t->rows);
    out->animated = t->flipbook;
    // `t` is local to this call, so its image can be moved out.
    out->image = std::move(t->jpeg);
    return true;
}

}  // namespace

void init_thumbnails() {
    kui_thumbnail::Context &c = kui_thumbnail::context;
    c.kio = &services.kio;
    // Null when `app.ui` is not set at the time of this call; a later change of `app.ui` does not
    // reach the cache by itself.
    c.ui = app.ui ? app.ui->ui : nullptr;
    c.read_project_preview = read_project_preview;
}

void fini_thumbnails() {
    kui_thumbnail::clear(&kui_thumbnail::context);
    kui_thumbnail::fini(&kui_thumbnail::context);
}

}  // namespace main
