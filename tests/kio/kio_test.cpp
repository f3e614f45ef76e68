#include "kio_test.h"

#include <filesystem>

namespace kio_test {

void Kio_Test::collect(void *user, const core::Log_Message &message) {
    auto *t = static_cast<Kio_Test *>(user);
    std::lock_guard guard(t->log_lock);
    t->logs.push_back(message);
}

void Kio_Test::isolate_environment() {
    std::filesystem::create_directories(tmp.path / "home");
    std::filesystem::create_directories(tmp.path / "tmp");
    xdg_data_home.emplace("XDG_DATA_HOME", path("data").c_str());
    home.emplace("HOME", path("home").c_str());
    tmpdir.emplace("TMPDIR", path("tmp").c_str());
}

void Kio_Test::start() {
    core::set_log_sink(collect, this);
    ASSERT_TRUE(kio::init(&ctx, kts::context(), "fumoraxy", kio::INIT_ALL));
    started = true;
}

void Kio_Test::SetUp() {
    isolate_environment();
    start();
}

void Kio_Test::TearDown() {
    if (started) kio::fini(&ctx);
    core::set_log_sink(nullptr, nullptr);
}

kio::File *Kio_Test::open_file(const std::string &native, kio::File_Flag flags) {
    kio::File *file = nullptr;
    if (!sys_ops().open(sys(), native, flags, &file)) return nullptr;
    return file;
}

void Kio_Test::close_file(kio::File *file) { EXPECT_TRUE(sys_ops().close(sys(), file)); }

std::vector<std::string> Kio_Test::log_texts() {
    std::lock_guard guard(log_lock);
    std::vector<std::string> out;
    for (const core::Log_Message &m : logs) out.push_back(m.text);
    return out;
}

}  // namespace kio_test
