// The dialog provider "null", which stands in where no dialogs can be shown: each dialog says
// in the log that it is missing and fails.
#include "core/log.h"
#include "kio/kio.h"

namespace kio {

namespace {

bool null_init(Context *, void **data) {
    *data = nullptr;
    return true;
}

void null_fini(void *) {}

bool null_open_file(void *, std::string_view, std::string_view, std::string_view, std::span<const File_Filter>,
                    std::string *path) {
    path->clear();
    core::log_warning("Missing open file dialog implementation");
    return false;
}

bool null_save_file(void *, std::string_view, std::string_view, std::string_view, std::span<const File_Filter>,
                    std::string *path) {
    path->clear();
    core::log_warning("Missing save file dialog implementation");
    return false;
}

bool null_open_folder(void *, std::string_view, std::string_view, std::string *path) {
    path->clear();
    core::log_warning("Missing open folder dialog implementation");
    return false;
}

}  // namespace

const Dialog_Provider dialog_provider_null = {
    .name = "null",
    .init = null_init,
    .fini = null_fini,
    .open_file = null_open_file,
    .save_file = null_save_file,
    .open_folder = null_open_folder,
};

}  // namespace kio
