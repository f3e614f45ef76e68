#include "fumoraxy2/gl_debug/gl_debug.h"

#include "gl/gl.h"

#include <algorithm>
#include <array>

namespace gl_debug {

namespace {

// GL_MAX_LABEL_LENGTH is at least 256 on every driver, the terminating zero included.
constexpr core::usize max_label_bytes = 255;

}  // namespace

void set_object_label(core::u32 texture, std::string_view label) {
    std::array<char, max_label_bytes + 1> buffer{};
    const core::usize n = std::min(label.size(), max_label_bytes);
    std::copy_n(label.data(), n, buffer.data());
    gl::api.ObjectLabel(GL_TEXTURE, texture, GLsizei(n), buffer.data());
}

}  // namespace gl_debug
