// Helpers shared by the tests.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace fumo_test {

// A fresh folder under the system's temporary folder, removed with everything in it when the
// object goes away.
struct Temp_Dir {
    std::filesystem::path path;
    Temp_Dir();
    ~Temp_Dir();
    Temp_Dir(const Temp_Dir &) = delete;
    Temp_Dir &operator=(const Temp_Dir &) = delete;
    // The path of a file inside the folder, as a string with forward slashes.
    std::string file(const std::string &name) const;
};

// Points HOME and XDG_DATA_HOME into a folder (the file system makes its per-user folders
// there) and restores both when the object goes away.
struct Scoped_Home {
    explicit Scoped_Home(const std::filesystem::path &folder);
    ~Scoped_Home();
    Scoped_Home(const Scoped_Home &) = delete;
    Scoped_Home &operator=(const Scoped_Home &) = delete;

private:
    std::string saved_home, saved_data;
    bool had_home = false, had_data = false;
};

// Reads a whole native file; empty when it cannot be read.
std::string read_native_file(const std::filesystem::path &path);
// Writes a whole native file; false on failure.
bool write_native_file(const std::filesystem::path &path, const std::string &bytes);
// The temporary files of replacing writes of `path` left beside it ("<name>.<...>.tmp", and the
// "<name>.tmp" of earlier versions), sorted; empty when there are none.
std::vector<std::string> temp_files_beside(const std::filesystem::path &path);

}  // namespace fumo_test
