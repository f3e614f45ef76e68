// The process environment, the platform paths and the signals of failed writes on POSIX systems.
//
// EXE is the folder of the program's file (/proc/self/exe), CWD the current directory, HOME the
// per-user data folder of the XDG base directories: $XDG_DATA_HOME when it is set to an
// absolute path, else $HOME/.local/share.
#include "kio/kio_internal.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

extern char **environ;

namespace kio {

namespace {

std::string program_file() {
    std::string buffer(256, '\0');
    for (;;) {
        ssize_t n = sys_read_link("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0) return {};
        if (usize(n) < buffer.size()) {
            buffer.resize(usize(n));
            return buffer;
        }
        buffer.resize(buffer.size() * 2);
    }
}

void strip_trailing_slashes(std::string *path) {
    while (path->size() > 1 && path->back() == '/') path->pop_back();
}

// Creates the folder and its missing parents, private to the user as the XDG rules ask.
void make_folders(const std::string &path) {
    for (usize slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
        (void)sys_blocking(core::Leave_Kind::File_Call, [&] { return ::mkdir(path.substr(0, slash).c_str(), 0700); });
    (void)sys_blocking(core::Leave_Kind::File_Call, [&] { return ::mkdir(path.c_str(), 0700); });
}

std::string_view environment_value(const Context *ctx, std::string_view name) {
    auto it = ctx->environment.find(name);
    return it == ctx->environment.end() ? std::string_view() : std::string_view(it->second);
}

}  // namespace

std::string current_directory() {
    std::string buffer(256, '\0');
    for (;;) {
        bool read = false;
        int error = 0;
        {
            // The path of a folder on a share is asked of the share.
            const core::Leave_Point point(core::Leave_Kind::File_Call);
            read = ::getcwd(buffer.data(), buffer.size()) != nullptr;
            error = errno;
        }
        if (read) {
            buffer.resize(std::string_view(buffer.c_str()).size());
            return buffer;
        }
        if (error != ERANGE) return {};
        buffer.resize(buffer.size() * 2);
    }
}

void ignore_write_signals() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    for (int signal : {SIGPIPE, SIGXFSZ}) (void)::sigaction(signal, &ignore, nullptr);
}

void read_environment(Context *ctx) {
    for (char **entry = environ; entry && *entry; ++entry) {
        std::string_view text = *entry;
        usize eq = text.find('=');
        std::string_view name = eq == std::string_view::npos ? text : text.substr(0, eq);
        std::string_view value = eq == std::string_view::npos ? std::string_view() : text.substr(eq + 1);
        ctx->environment.insert_or_assign(std::string(name), std::string(value));
    }
}

void detect_platform_paths(Context *ctx) {
    // The program's folder: its file's path cut before the last "/".
    std::string exe = program_file();
    usize slash = exe.rfind('/');
    exe.resize(slash == std::string::npos ? 0 : slash);
    ctx->platform_paths[usize(Platform_Path::EXE)] = std::move(exe);

    ctx->platform_paths[usize(Platform_Path::CWD)] = current_directory();

    // A relative $XDG_DATA_HOME is invalid by the XDG rules and ignored.
    std::string home;
    std::string_view xdg = environment_value(ctx, "XDG_DATA_HOME");
    if (!xdg.empty() && xdg[0] == '/') {
        home.assign(xdg);
    } else if (std::string_view user_home = environment_value(ctx, "HOME"); !user_home.empty()) {
        home = path_join(user_home, ".local/share");
    }
    strip_trailing_slashes(&home);
    if (!home.empty()) make_folders(home);
    ctx->platform_paths[usize(Platform_Path::HOME)] = std::move(home);
}

}  // namespace kio
