// gl: the OpenGL 4.5 core entry points, loaded at run time, and the check that the current
// context is good enough for the system.
//
// Calling form: every entry point is a function pointer in the table `gl::api`, named without
// the "gl" prefix; the enumerants and types are those of <GL/glcorearb.h>:
//     gl::api.DispatchCompute(groups_x, groups_y, 1);
//     gl::api.MemoryBarrier(GL_TEXTURE_FETCH_BARRIER_BIT);
// The list of entry points is gl_functions.def: the whole 4.5 core profile, plus optional
// extension entry points (null when the driver has none; check the extension first).
//
// Start-up: create a window and an OpenGL context (the platform layer does, through SDL), make
// it current, then call `gl::load(gl::sdl_get_proc_address, extensions, &report)`. It fills the
// table, then checks that the context is OpenGL 4.5 or later and has the named extensions. On
// GLX a driver returns an address for every name, even ones it does not implement, so the
// version and extension checks are what really refuse an old driver. `gl::unload` empties the
// table again (shutdown, or before loading for another context).
//
// Thread rules: load and unload on the thread that owns the context, before and after any other
// GL work. The table is then read-only; GL calls themselves belong to the thread on which the
// context is current. Do not include <GL/gl.h> or <SDL_opengl.h> next to this header.
#pragma once

#include "core/core.h"

#include <GL/glcorearb.h>

#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// GL_EXT_memory_object, which <GL/glcorearb.h> leaves out.
#ifndef GL_DEVICE_UUID_EXT
#define GL_DEVICE_UUID_EXT 0x9597
#define GL_UUID_SIZE_EXT 16
typedef void(APIENTRYP PFNGLGETUNSIGNEDBYTEI_VEXTPROC)(GLenum target, GLuint index, GLubyte *data);
#endif

namespace gl {

struct Api {
#define GL_FUNCTION(type, name) type name = nullptr;
#define GL_OPTIONAL_FUNCTION(type, name) type name = nullptr;
#include "gl/gl_functions.def"
};

// The entry points of the current context; all null until load succeeds.
extern Api api;

enum class Error : core::u8 {
    None,
    No_Context,           // glGetString(GL_VERSION) gave nothing: no context is current
    Missing_Entry_Point,  // a required entry point has no address
    Bad_Version_Text,     // the version text is not that of desktop OpenGL
    Version_Too_Old,      // below OpenGL 4.5
    Missing_Extension,    // a required extension is not offered
    Count
};

// The message of an error, without the name it concerns.
std::string_view error_message(Error error);

struct Version {
    core::i32 major = 0;
    core::i32 minor = 0;
};

constexpr Version required_version{4, 5};

constexpr bool version_at_least(Version v, Version min) {
    return v.major > min.major || (v.major == min.major && v.minor >= min.minor);
}

struct Load_Report {
    Error error = Error::None;
    std::string name;  // the missing entry point ("glDispatchCompute") or extension
    Version version;   // the context's version, once read
    std::string version_text;
    std::string renderer;
    std::string vendor;
};

// "%v" text of a report: "OpenGL 4.6 on llvmpipe (...)" or the error with its name.
void format_value(std::string &out, const Load_Report &report);

// The loader's lookup: the address of an entry point by its full name ("glDispatchCompute"),
// or null.
using Get_Proc_Address = void *(*)(const char *name);

// Fills `api` through get_proc, then checks the version and each required extension. The
// current context must be the one the table is for. On failure `api` is left as it was and
// report says what is missing; report may be null.
[[nodiscard]] bool load(Get_Proc_Address get_proc, std::span<const std::string_view> required_extensions,
                        Load_Report *report);
[[nodiscard]] bool load(Get_Proc_Address get_proc, Load_Report *report);
// The driver's own entry points that the loaded `api` calls: every entry point of `api` is a
// wrapper that makes its call a leave point (core/leave_point.h) and calls the one here.
const Api &driver_api();

// Empties the table and the extension list.
void unload();

// Reads "major.minor" from the start of a GL_VERSION text ("4.6 (Core Profile) Mesa 22.3.6").
// False for empty text, OpenGL ES texts and anything without the two numbers.
[[nodiscard]] bool parse_version(std::string_view text, Version *out);

// Whether the context that load checked offers the extension ("GL_ARB_shader_ballot").
bool has_extension(std::string_view name);

// Whether the driver failed to make a storage (a texture's, a buffer's) since its errors were last
// asked: asks every error it holds, which clears them, and says whether GL_OUT_OF_MEMORY was
// among them. A context made without error checks still reports that one. A driver may keep
// only the first error until it is asked: ask before the storage is made as well, so that an
// earlier error cannot hide its refusal.
[[nodiscard]] bool take_out_of_memory();

// The extensions of the loaded context, in the driver's order.
std::span<const std::string> extensions();

// The uniform names a GLSL text declares (give it preprocessed): plain uniforms, arrays and
// structs by their variable's name, and the members of uniform blocks. For the debug checks of
// the names a program sets, which a driver otherwise ignores without a word.
void collect_declared_uniforms(std::string_view text, std::set<std::string, std::less<>> *out);
// Whether a name as a program sets it ("k", "k[2]", "light[1].color") is among `declared`.
bool uniform_declared(const std::set<std::string, std::less<>> &declared, std::string_view name);

// --- per platform (gl_linux.cpp) ---

// SDL_GL_GetProcAddress, in the form load takes. SDL's video subsystem must be running.
void *sdl_get_proc_address(const char *name);

}  // namespace gl
