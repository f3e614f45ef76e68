// What the system sees of a replacing write's temporary file.
#include "kio_test.h"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>

namespace kio_test {

namespace {

class Replace_Linux_Test : public Kio_Test {};

// The stream writes through the very open file that holds the temporary file's lock, never
// through the name opened again: a name opened again could by then be another file (a clean-up
// that found it unheld, a writer that replaced it), which the write would fill while the held one
// stayed empty. Descriptors of one open file share its offset.
TEST_F(Replace_Linux_Test, TheStreamWritesThroughTheOwnersOpenFile) {
    const std::string target = path("out.bin");
    kio::Replacement r;
    ASSERT_TRUE(kio::begin_replacement(&ctx, target, kio::Cache_Policy{}, &r));
    ASSERT_GE(r.owner, 0);
    std::vector<int> descriptors;
    for (const auto &entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        const std::filesystem::path named = std::filesystem::read_symlink(entry.path(), error);
        if (!error && named == std::filesystem::path(r.temp)) descriptors.push_back(std::stoi(entry.path().filename()));
    }
    ASSERT_EQ(descriptors.size(), 2u) << "the owner's and the stream's";
    ASSERT_EQ(::lseek(r.owner, 4321, SEEK_SET), 4321);
    for (const int fd : descriptors) EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 4321) << fd << " is another open file";
    ASSERT_TRUE(kio::stream_write_all(r.stream, std::span<const core::u8>(reinterpret_cast<const core::u8 *>("new"), 3)));
    ASSERT_TRUE(kio::commit_replacement(&r));
    EXPECT_EQ(fumo_test::read_native_file(target), "new");
}

}  // namespace

}  // namespace kio_test
