#include "test_support.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace fumo_test {

Temp_Dir::Temp_Dir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "fumo_test_XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path = tmpl;
}

Temp_Dir::~Temp_Dir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
}

std::string Temp_Dir::file(const std::string &name) const { return (path / name).generic_string(); }

Scoped_Home::Scoped_Home(const std::filesystem::path &folder) {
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

std::vector<std::string> temp_files_beside(const std::filesystem::path &path) {
    std::vector<std::string> found;
    const std::string prefix = path.filename().string() + ".";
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
    return bool(out);
}

}  // namespace fumo_test
