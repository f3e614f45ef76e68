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

// A named pipe made at `path` (throws when it cannot be), and with `held` a writer end kept
// open while the object lives: a reader that got past its open would then wait in its first
// read for ever, one without a writer in the open itself. Removed when the object goes away.
struct Fifo {
    Fifo(const std::filesystem::path &path, bool held);
    ~Fifo();
    Fifo(const Fifo &) = delete;
    Fifo &operator=(const Fifo &) = delete;
    std::filesystem::path path;
    int writer = -1;
};

// A Unix-domain socket bound at `path` (throws when it cannot be): a file no open can read.
// Closed and removed when the object goes away.
struct Socket_File {
    explicit Socket_File(const std::filesystem::path &path);
    ~Socket_File();
    Socket_File(const Socket_File &) = delete;
    Socket_File &operator=(const Socket_File &) = delete;
    std::filesystem::path path;
    int fd = -1;
};

// Reads a whole native file; empty when it cannot be read.
std::string read_native_file(const std::filesystem::path &path);
// Writes a whole native file; false on failure.
bool write_native_file(const std::filesystem::path &path, const std::string &bytes);
// Limits the size of the files this process writes (a full disk stands in) while it lives: a
// write past the limit fails with EFBIG (the signal the system would raise is ignored meanwhile).
class Scoped_File_Size_Limit {
public:
    explicit Scoped_File_Size_Limit(unsigned long long bytes);
    ~Scoped_File_Size_Limit();
    Scoped_File_Size_Limit(const Scoped_File_Size_Limit &) = delete;
    Scoped_File_Size_Limit &operator=(const Scoped_File_Size_Limit &) = delete;
    bool active() const { return active_; }

private:
    unsigned long long saved_cur_ = 0, saved_max_ = 0;
    void (*saved_handler_)(int) = nullptr;
    bool active_ = false;
};

// The temporary files of replacing writes of `path` left beside it ("<name>.<...>.tmp", and the
// "<name>.tmp" of earlier versions), sorted; empty when there are none.
std::vector<std::string> temp_files_beside(const std::filesystem::path &path);

}  // namespace fumo_test
