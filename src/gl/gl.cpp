#include "gl/gl.h"

#include "core/format.h"
#include "core/leave_point.h"

#include <array>
#include <string_view>
#include <charconv>

namespace gl {

Api api;

namespace {

// Extensions of the context that the last successful load checked.
std::vector<std::string> loaded_extensions;

constexpr std::array<std::string_view, core::usize(Error::Count)> error_messages = {
    "no error",
    "no OpenGL context is current",
    "the OpenGL driver lacks an entry point",
    "the OpenGL version text is not that of desktop OpenGL",
    "OpenGL 4.5 or later is needed",
    "the OpenGL driver lacks a required extension",
};

std::string text_of(const GLubyte *s) {
    return s ? std::string(reinterpret_cast<const char *>(s)) : std::string();
}

// The driver's own addresses of the entry points that `api` reaches through a leave point.
Api driver;

// What a thread held in the call waits for: a program's build (the compile, the link, a binary
// loaded, or the status query that waits for a build the driver runs on its own threads), else
// GPU work.
constexpr core::Leave_Kind call_kind(std::string_view name) {
    constexpr std::string_view builds[] = {"CompileShader", "LinkProgram",   "ProgramBinary", "GetProgramBinary",
                                           "GetShaderiv",   "GetProgramiv",  "ShaderBinary",  "SpecializeShader",
                                           "CreateShaderProgramv"};
    for (std::string_view build : builds)
        if (name == build) return core::Leave_Kind::Program_Build;
    return core::Leave_Kind::Gpu_Work;
}

// Every driver call is a leave point (core/leave_point.h): on a software renderer any of them may
// hold the calling thread for seconds (a program's variant compiled at its first dispatch or
// draw, a link, a clear or copy of a large texture, a wait for the GPU, a read-back), and the
// driver holds nothing of the program's services meanwhile. One wrapper per entry point of the
// table, so a call the program starts to make is covered without anyone listing it.
template <auto Member, core::Leave_Kind Kind, class F> struct Leaving;
template <auto Member, core::Leave_Kind Kind, class R, class... A> struct Leaving<Member, Kind, R(APIENTRY *)(A...)> {
    static R APIENTRY call(A... args) {
        const core::Leave_Point point(Kind);
        return (driver.*Member)(args...);
    }
};

// Puts every entry point of `next` behind its leave point.
void route_every_call(Api *next) {
#define GL_ROUTE(N)                                                                                      \
    if (next->N) {                                                                                       \
        driver.N = next->N;                                                                              \
        next->N = &Leaving<&Api::N, call_kind(#N), decltype(Api::N)>::call;                             \
    }
#define GL_FUNCTION(T, N) GL_ROUTE(N)
#define GL_OPTIONAL_FUNCTION(T, N) GL_ROUTE(N)
#include "gl/gl_functions.def"
#undef GL_ROUTE
}

// Reads an unsigned decimal number at the front of s and drops it from s.
bool take_number(std::string_view *s, core::i32 *out) {
    const char *end = s->data() + s->size();
    auto [next, ec] = std::from_chars(s->data(), end, *out);
    if (ec != std::errc{} || *out < 0) return false;
    s->remove_prefix(core::usize(next - s->data()));
    return true;
}

}  // namespace

std::string_view error_message(Error error) {
    const core::usize i = core::usize(error);
    return i < error_messages.size() ? error_messages[i] : std::string_view("unknown OpenGL error");
}

bool parse_version(std::string_view text, Version *out) {
    Version v;
    if (text.empty() || text.front() < '0' || text.front() > '9') return false;  // also "OpenGL ES ..."
    if (!take_number(&text, &v.major)) return false;
    if (text.empty() || text.front() != '.') return false;
    text.remove_prefix(1);
    if (text.empty() || text.front() < '0' || text.front() > '9') return false;
    if (!take_number(&text, &v.minor)) return false;
    *out = v;
    return true;
}

bool load(Get_Proc_Address get_proc, Load_Report *report) { return load(get_proc, {}, report); }

bool load(Get_Proc_Address get_proc, std::span<const std::string_view> required_extensions,
          Load_Report *report) {
    Load_Report local;
    Load_Report &r = report ? *report : local;
    r = Load_Report{};
    CORE_ASSERT(get_proc != nullptr, "gl::load needs a lookup procedure");

    // Entry points into a table of our own, so a failure leaves `api` as it was.
    Api next;
#define GL_FUNCTION(T, N)                                  \
    next.N = reinterpret_cast<T>(get_proc("gl" #N));       \
    if (!next.N) {                                         \
        r.error = Error::Missing_Entry_Point;              \
        r.name = "gl" #N;                                  \
        return false;                                      \
    }
#define GL_OPTIONAL_FUNCTION(T, N) next.N = reinterpret_cast<T>(get_proc("gl" #N));
#include "gl/gl_functions.def"

    // The version: an address for every name proves nothing on GLX, the version does.
    r.version_text = text_of(next.GetString(GL_VERSION));
    if (r.version_text.empty()) {
        r.error = Error::No_Context;
        return false;
    }
    r.renderer = text_of(next.GetString(GL_RENDERER));
    r.vendor = text_of(next.GetString(GL_VENDOR));
    if (!parse_version(r.version_text, &r.version)) {
        r.error = Error::Bad_Version_Text;
        r.name = r.version_text;
        return false;
    }
    if (!version_at_least(r.version, required_version)) {
        r.error = Error::Version_Too_Old;
        r.name = core::format("%d.%d", r.version.major, r.version.minor);
        return false;
    }

    GLint count = 0;
    next.GetIntegerv(GL_NUM_EXTENSIONS, &count);
    std::vector<std::string> exts;
    exts.reserve(core::usize(count > 0 ? count : 0));
    for (GLint i = 0; i < count; i++) {
        std::string e = text_of(next.GetStringi(GL_EXTENSIONS, GLuint(i)));
        if (!e.empty()) exts.push_back(std::move(e));
    }
    for (std::string_view want : required_extensions) {
        bool found = false;
        for (const std::string &e : exts) found = found || e == want;
        if (!found) {
            r.error = Error::Missing_Extension;
            r.name = std::string(want);
            return false;
        }
    }

    route_every_call(&next);
    api = next;
    loaded_extensions = std::move(exts);
    return true;
}

const Api &driver_api() { return driver; }

void unload() {
    api = Api{};
    driver = Api{};
    loaded_extensions.clear();
    loaded_extensions.shrink_to_fit();
}

bool has_extension(std::string_view name) {
    for (const std::string &e : loaded_extensions)
        if (e == name) return true;
    return false;
}

std::span<const std::string> extensions() { return loaded_extensions; }

bool take_out_of_memory() {
    if (!api.GetError) return false;
    // A driver holds one flag per kind of error at most; the bound keeps a broken one from
    // answering for ever.
    bool out_of_memory = false;
    for (int i = 0; i < 16; ++i) {
        const GLenum error = api.GetError();
        if (error == GL_NO_ERROR) break;
        if (error == GL_OUT_OF_MEMORY) out_of_memory = true;
    }
    return out_of_memory;
}

void format_value(std::string &out, const Load_Report &report) {
    switch (report.error) {
    case Error::None:
        core::format_to(out, "OpenGL %d.%d on %v (%v)", report.version.major, report.version.minor,
                        report.renderer, report.version_text);
        break;
    case Error::No_Context:
        out += error_message(report.error);
        break;
    case Error::Version_Too_Old:
        core::format_to(out, "%v; the context has %v (%v)", error_message(report.error), report.name,
                        report.version_text);
        break;
    default:
        core::format_to(out, "%v: %v", error_message(report.error), report.name);
        break;
    }
}

}  // namespace gl
