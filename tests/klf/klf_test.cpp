/*
 * Sets up the world a logger test runs in and reads back what the logger left on disk. SetUp
 * empties core's early buffer, points the per-user folders into a temporary one, then starts the
 * task pool and the file system on it; the logger itself waits for start. The logger asks
 * read_clock for the time, so a test changes the date by storing into clock_ns. The readers go to
 * the native files, not through the mount, so they can look while the logger runs.
 */
#include "klf_test.h"

#include "kts/kts.h"

#include <algorithm>
#include <chrono>
#include <sstream>
#include <thread>

namespace klf_test {

i64 utc(int year, unsigned month, unsigned day, int hour, int minute, int second) {
    using namespace std::chrono;
    auto t = sys_days(year_month_day{std::chrono::year(year), std::chrono::month(month), std::chrono::day(day)}) +
             hours(hour) + minutes(minute) + seconds(second);
    return duration_cast<nanoseconds>(t.time_since_epoch()).count();
}

i64 Logger_Test::read_clock(void *user) { return static_cast<Logger_Test *>(user)->clock_ns.load(); }

void Logger_Test::SetUp() {
    // Whatever earlier tests left in core's early buffer is not this test's.
    (void)core::set_log_sink(nullptr, nullptr);
    // Both variables are set before kio::init, so that the home mount lands in the temporary
    // folder.
    xdg_data_home.emplace("XDG_DATA_HOME", tmp.file("data").c_str());
    home.emplace("HOME", tmp.file("home").c_str());
    std::filesystem::path home_root = tmp.path / "data" / "Korvane" / "fumoraxy";
    std::filesystem::create_directories(home_root);
    std::filesystem::create_directories(tmp.path / "home");
    logs = home_root / "logs";
    clock_ns = utc(2024, 3, 5, 12);

    ASSERT_TRUE(kts::init(2));
    ASSERT_TRUE(kio::init(&fs, kts::context(), "fumoraxy", kio::INIT_ALL));
    ASSERT_NE(fs.home_mount, nullptr);
}

void Logger_Test::TearDown() {
    // Ends in the reverse order of the start, as the logger holds on to the file system and the
    // pool. Tests that called fini themselves pass here again.
    klf::fini();
    kio::fini(&fs);
    kts::fini();
    (void)core::set_log_sink(nullptr, nullptr);
}

bool Logger_Test::start(bool console) {
    klf::Init_Desc desc;
    desc.clock = read_clock;
    desc.clock_user = this;
    desc.console = console;
    return klf::init(&fs, kts::context(), desc);
}

std::vector<std::string> Logger_Test::lines(const std::string &name) const {
    std::string text = fumo_test::read_native_file(logs / name);
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

bool Logger_Test::wait_for(const std::string &name, const std::string &text) const {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        // Reads the file anew each round; one not created yet gives no lines and the wait goes on.
        for (const std::string &line : lines(name))
            if (line.ends_with(text)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

void Logger_Test::put(const std::string &name, const std::string &bytes) const {
    std::filesystem::create_directories(logs);
    ASSERT_TRUE(fumo_test::write_native_file(logs / name, bytes)) << name;
}

std::vector<std::string> Logger_Test::names() const {
    std::vector<std::string> out;
    std::error_code ec;
    // With the error code, a folder that does not exist gives an empty range, not an exception.
    for (const auto &entry : std::filesystem::directory_iterator(logs, ec)) out.push_back(entry.path().filename());
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace klf_test
