/*
 * Formats the application version as dotted text and as an underscore form: 1.2.3 also becomes
 * 1_2_3.
 */
#include "fumoraxy2/export_vdb/export_vdb.h"

#include "core/format.h"

namespace main {

std::string app_version_text() {
    return core::format("%v.%v.%v", APP_VERSION.major, APP_VERSION.minor, APP_VERSION.patch);
}

std::string app_version_variable() {
    std::string text = app_version_text();
    for (char &c : text)
        if (c == '.') c = '_';
    return text;
}

}  // namespace main
