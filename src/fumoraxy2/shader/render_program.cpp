// Render programs: build, hot reload from the shader files, the uniform-location cache.
#include "fumoraxy2/shader/shader.h"

#include "core/format.h"
#include "core/hash.h"
#include "core/log.h"
#include "gl/gl.h"
#include "kio/kio.h"

#include <cstdio>
#include <set>

namespace shader {

namespace {

thread_local std::string compile_log;
thread_local std::string link_log;

// Where the files are looked for; "" is the current folder.
std::vector<std::string> file_folders = {""};
// Whether a program without its files has been reported since the folders were set.
bool built_in_texts_reported = false;

std::string folder_file(const std::string &folder, const std::string &path) {
    if (folder.empty() || path.starts_with('/')) return path;
    return folder.back() == '/' ? folder + path : folder + "/" + path;
}

// The files in the first folder that holds both, with their times; false when none does. One
// notice for the whole run (not one per program): without the files every program has its
// built-in texts, which is how a program without its shader folder works.
bool find_program_files(const std::string &vs_path, const std::string &fs_path, std::string *vs_found,
                        std::string *fs_found, i64 *vs_time, i64 *fs_time) {
    for (const std::string &folder : file_folders) {
        std::string vs = folder_file(folder, vs_path), fs = folder_file(folder, fs_path);
        if (!file_write_time(vs, vs_time) || !file_write_time(fs, fs_time)) continue;
        *vs_found = std::move(vs);
        *fs_found = std::move(fs);
        return true;
    }
    if (!built_in_texts_reported) {
        built_in_texts_reported = true;
        std::string where;
        for (const std::string &folder : file_folders)
            where += core::format("%s%s", where.empty() ? "" : " or ", folder.empty() ? "the current folder" : folder);
        core::log_info("No shader files in %v (looked for %v): the render programs are built from their built-in texts",
                       where, vs_path);
    }
    return false;
}

u64 hash_text(std::string_view text) {
    return core::fnv1_64(std::span<const core::u8>((const core::u8 *)text.data(), text.size()));
}

// A file that cannot be read counts as empty text; the build of it then fails and is logged.
std::string read_whole(const std::string &path) {
    std::string text;
    (void)kio::read_native_file(path, &text);
    return text;
}

// Compiles one stage; on failure keeps its log (with the terminating zero GL counts) and
// reports it on stderr under the stage's name.
u32 compile_stage(GLenum type, const char *stage, const std::string &source) {
    const u32 s = gl::api.CreateShader(type);
    const GLchar *text = source.data();
    const GLint length = (GLint)source.size();
    gl::api.ShaderSource(s, 1, &text, &length);
    gl::api.CompileShader(s);
    GLint ok = 0, log_length = 0;
    gl::api.GetShaderiv(s, GL_COMPILE_STATUS, &ok);
    gl::api.GetShaderiv(s, GL_INFO_LOG_LENGTH, &log_length);
    if (ok) return s;
    compile_log.assign((size_t)std::max(log_length, 0), '\0');
    if (log_length > 0) gl::api.GetShaderInfoLog(s, log_length, nullptr, compile_log.data());
    std::fprintf(stderr, "Error in %s:\n%s\n", stage, compile_log.c_str());
    gl::api.DeleteShader(s);
    return 0;
}

bool build(const std::string &vs_source, const std::string &fs_source, u32 *program) {
    const u32 vs = compile_stage(GL_VERTEX_SHADER, "VERTEX_SHADER", vs_source);
    if (!vs) return false;
    const u32 fs = compile_stage(GL_FRAGMENT_SHADER, "FRAGMENT_SHADER", fs_source);
    if (!fs) {
        gl::api.DeleteShader(vs);
        return false;
    }
    const u32 p = gl::api.CreateProgram();
    gl::api.AttachShader(p, vs);
    gl::api.AttachShader(p, fs);
    gl::api.LinkProgram(p);
    GLint ok = 0, log_length = 0;
    gl::api.GetProgramiv(p, GL_LINK_STATUS, &ok);
    gl::api.GetProgramiv(p, GL_INFO_LOG_LENGTH, &log_length);
    gl::api.DeleteShader(vs);
    gl::api.DeleteShader(fs);
    if (!ok) {
        link_log.assign((size_t)std::max(log_length, 0), '\0');
        if (log_length > 0) gl::api.GetProgramInfoLog(p, log_length, nullptr, link_log.data());
        std::fprintf(stderr, "Error in %s:\n%s\n", "SHADER_LINK", link_log.c_str());
        gl::api.DeleteProgram(p);
        return false;
    }
    *program = p;
    return true;
}

// Without the terminating zero that GL counts in a log's length.
std::string_view log_text(const std::string &log) {
    std::string_view v = log;
    while (!v.empty() && v.back() == '\0') v.remove_suffix(1);
    return v;
}

void log_build_failure(const Render_Program *rp) {
    core::log_error("Failed to compile program %v %v", rp->vs_path, rp->fs_path);
    core::log_error("%v", log_text(compile_log));
    core::log_error("%v", log_text(link_log));
}

// Reads both files and compares them with the texts in use. Same text: logged, nothing else.
// Changed: logged, the file texts become the sources. Returns whether they changed.
bool take_changed_files(Render_Program *rp) {
    std::string vs_file = read_whole(rp->vs_path), fs_file = read_whole(rp->fs_path);
    const u64 vh = hash_text(vs_file), fh = hash_text(fs_file);
    // Both messages read as for a change, also at creation.
    if (vh == rp->vs_hash && fh == rp->fs_hash) {
        core::log_info("Timestamp [%v, %v] changed, but content the same.", rp->vs_path, rp->fs_path);
        return false;
    }
    core::log_info("Timestamp [%v, %v] changed, and content changed.", rp->vs_path, rp->fs_path);
    rp->vs_source = std::move(vs_file);
    rp->fs_source = std::move(fs_file);
    rp->vs_hash = vh;
    rp->fs_hash = fh;
    return true;
}

// A name that neither stage declares is a mistake of the caller or of the shader, which GL
// would ignore without a word.
void check_undeclared(const Render_Program *rp, std::string_view name) {
    if (!uniform_name_check) return;
    std::set<std::string, std::less<>> declared;
    gl::collect_declared_uniforms(rp->vs_source, &declared);
    gl::collect_declared_uniforms(rp->fs_source, &declared);
    if (gl::uniform_declared(declared, name)) return;
    core::log_error("Uniform %q is declared by neither stage of %v %v", std::string(name), rp->vs_path, rp->fs_path);
    if (undeclared_uniform_hook) undeclared_uniform_hook(rp, name);
}

}  // namespace

#ifdef NDEBUG
bool uniform_name_check = false;
#else
bool uniform_name_check = true;
#endif
void (*undeclared_uniform_hook)(const Render_Program *rp, std::string_view name) = nullptr;

void set_shader_file_folders(std::vector<std::string> folders) {
    file_folders = std::move(folders);
    built_in_texts_reported = false;
}

const std::string &last_compile_log() { return compile_log; }
const std::string &last_link_log() { return link_log; }

Render_Program *render_program_create(std::string_view vs_source, std::string_view fs_source, std::string_view vs_path,
                                      std::string_view fs_path) {
    auto *rp = new Render_Program;
    rp->vs_source = vs_source;
    rp->fs_source = fs_source;
    rp->vs_path = vs_path;
    rp->fs_path = fs_path;
    rp->vs_hash = hash_text(vs_source);
    rp->fs_hash = hash_text(fs_source);
    if (!rp->vs_path.empty() && !rp->fs_path.empty()) {
        i64 vt = 0, ft = 0;
        if (find_program_files(std::string(vs_path), std::string(fs_path), &rp->vs_path, &rp->fs_path, &vt, &ft)) {
            rp->hot_reload = true;
            rp->vs_time = vt;
            rp->fs_time = ft;
            (void)take_changed_files(rp);
        }
    }
    if (!build(rp->vs_source, rp->fs_source, &rp->program)) log_build_failure(rp);
    return rp;
}

void render_program_update(Render_Program *rp) {
    if (!rp->hot_reload) return;
    i64 vt = 0, ft = 0;
    // A file that vanished switches watching off for good, silently.
    if (!file_write_time(rp->vs_path, &vt) || !file_write_time(rp->fs_path, &ft)) {
        rp->hot_reload = false;
        return;
    }
    if (vt == rp->vs_time && ft == rp->fs_time) return;
    rp->vs_time = vt;
    rp->fs_time = ft;
    if (!take_changed_files(rp)) return;
    u32 program = 0;
    if (!build(rp->vs_source, rp->fs_source, &program)) {
        // The program in use and its locations stay; the failed texts are not tried again
        // until a file changes again.
        log_build_failure(rp);
        return;
    }
    // The new program may place its uniforms elsewhere: the old locations go with the old
    // program.
    if (rp->program) gl::api.DeleteProgram(rp->program);
    rp->program = program;
    rp->uniform_locations.clear();
}

i32 get_loc(Render_Program *rp, const char *name) {
    auto it = rp->uniform_locations.find(std::string_view(name));
    if (it != rp->uniform_locations.end()) return it->second;
    const i32 loc = gl::api.GetUniformLocation(rp->program, name);
    if (loc < 0) check_undeclared(rp, name);
    rp->uniform_locations.emplace(name, loc);
    return loc;
}

void render_program_destroy(Render_Program *rp) {
    if (!rp) return;
    if (rp->program) gl::api.DeleteProgram(rp->program);
    delete rp;
}

}  // namespace shader
