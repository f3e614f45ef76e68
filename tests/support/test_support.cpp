/*
 * Gives tests temporary files, special files and altered process settings, mostly through objects
 * that act in their constructor and clean up in their destructor. The folder, pipe and socket
 * constructors throw on failure, while their destructors ignore removal errors, since an exception
 * there would end the process. Environment variables and the file size limit belong to the whole
 * process, so nested objects that change them must end in reverse order.
 */
#include "test_support.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace fumo_test {

Temp_Dir::Temp_Dir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "fumo_test_XXXXXX").string();
    // mkdtemp replaces the X characters in place, so afterwards `tmpl` holds the real folder name.
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path = tmpl;
}

Temp_Dir::~Temp_Dir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
}

std::string Temp_Dir::file(const std::string &name) const { return (path / name).generic_string(); }

Fifo::Fifo(const std::filesystem::path &at, bool held) : path(at) {
    if (::mkfifo(path.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed: " + path.string());
    // Read and write: the open neither waits for a reader nor is the pipe's only reader.
    if (held && (writer = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC)) < 0)
        throw std::runtime_error("cannot hold " + path.string() + " open");
}

Fifo::~Fifo() {
    if (writer >= 0) ::close(writer);
    std::error_code ec;
    std::filesystem::remove(path, ec);
}

Socket_File::Socket_File(const std::filesystem::path &at) : path(at) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string name = path.string();
    // `>=` keeps room for the terminating null: with the 108 bytes Linux gives sun_path, 107
    // characters fit and 108 throw.
    if (name.size() >= sizeof address.sun_path) throw std::runtime_error("socket path too long: " + name);
    std::memcpy(address.sun_path, name.c_str(), name.size() + 1);
    fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        // The destructor does not run when a constructor throws, so the descriptor is closed here.
        if (fd >= 0) ::close(fd);
        throw std::runtime_error("cannot bind a socket at " + name);
    }
}

Socket_File::~Socket_File() {
    ::close(fd);
    std::error_code ec;
    std::filesystem::remove(path, ec);
}

Scoped_Home::Scoped_Home(const std::filesystem::path &folder) {
    // The flags tell an unset variable from an empty one, so the destructor can remove it again.
    // The value is copied because setenv may invalidate getenv's pointer.
    if (const char *v = std::getenv("HOME")) had_home = true, saved_home = v;
    if (const char *v = std::getenv("XDG_DATA_HOME")) had_data = true, saved_data = v;
    setenv("HOME", (folder / "home").c_str(), 1);
    setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);
}

Scoped_Home::~Scoped_Home() {
    if (had_home) setenv("HOME", saved_home.c_str(), 1);
    else unsetenv("HOME");
    if (had_data) setenv("XDG_DATA_HOME", saved_data.c_str(), 1);
    else unsetenv("XDG_DATA_HOME");
}

std::string read_native_file(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

Scoped_File_Size_Limit::Scoped_File_Size_Limit(unsigned long long bytes) {
    rlimit saved{};
    if (::getrlimit(RLIMIT_FSIZE, &saved) != 0) return;
    saved_cur_ = saved.rlim_cur;
    saved_max_ = saved.rlim_max;
    // Set before the limit, because the signal's default action would end the process at the first
    // write past it.
    saved_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Only the soft limit is lowered; an unprivileged process could not raise the hard one again.
    // If setrlimit refuses, active() stays false.
    small.rlim_cur = bytes;
    active_ = ::setrlimit(RLIMIT_FSIZE, &small) == 0;
}

Scoped_File_Size_Limit::~Scoped_File_Size_Limit() {
    if (active_) {
        const rlimit saved{rlim_t(saved_cur_), rlim_t(saved_max_)};
        (void)::setrlimit(RLIMIT_FSIZE, &saved);
    }
    if (saved_handler_) std::signal(SIGXFSZ, saved_handler_);
}

std::vector<std::string> temp_files_beside(const std::filesystem::path &path) {
    std::vector<std::string> found;
    // The trailing dot keeps out other names: for "a.txt", "a.txt.7.tmp" and "a.txt.tmp" match but
    // "a.txt2.tmp" does not.
    const std::string prefix = path.filename().string() + ".";
    // With an error code, a folder that cannot be opened yields an empty list, not an exception.
    std::error_code ec;
    for (const auto &e : std::filesystem::directory_iterator(path.parent_path(), ec)) {
        const std::string name = e.path().filename().string();
        if (name.starts_with(prefix) && name.ends_with(".tmp")) found.push_back(e.path().string());
    }
    std::sort(found.begin(), found.end());
    return found;
}

bool write_native_file(const std::filesystem::path &path, const std::string &bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    out.close();  // what is still buffered is written here: its failure counts too
    // A failed open, write or close each leaves the stream in a failed state, so one test at the
    // end covers all three.
    return bool(out);
}

}  // namespace fumo_test
