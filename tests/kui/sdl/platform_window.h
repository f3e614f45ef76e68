// A real platform window for tests of the main loop: the task pool, the in-memory file system,
// the asset context and kui_sdl::init with the test's procedures; torn down in reverse order.
#pragma once

#include "kui/sdl/kui_sdl.h"

#include "kam/kam.h"
#include "kio/kio.h"
#include "kts/kts.h"

#include <string_view>

namespace kui_sdl_test {

struct Platform_Window {
    kio::Context files;
    kam::Context assets;
    kui_sdl::Context *platform = nullptr;  // null when any start-up step failed

    Platform_Window(std::string_view title, kui_sdl::Frame_Proc frame_update, kui_sdl::Frame_Proc step,
                    void *user_data, std::string_view frame_report_path = {}) {
        if (!kts::init(1)) return;
        started_tasks = true;
        if (!kio::init(&files, kts::context(), "fumoraxy", kio::Init_Flag::MEM)) return;
        started_files = true;
        if (!kam::init(&assets, kts::context(), &files)) return;
        started_assets = true;
        kui_sdl::Init_Options options;
        options.task_pool = kts::context();
        options.file_system = &files;
        options.assets = &assets;
        options.ui = kui::create_context();
        options.title = title;
        options.frame_update = frame_update;
        options.step = step;
        options.user_data = user_data;
        options.frame_report_path = frame_report_path;
        platform = kui_sdl::init(options);
    }
    // Ends the window before the test's checks, so a failing check does not leave it open.
    void close() {
        if (platform) kui_sdl::fini(platform);
        platform = nullptr;
        if (started_assets) kam::fini(&assets);
        if (started_files) kio::fini(&files);
        if (started_tasks) kts::fini();
        started_assets = started_files = started_tasks = false;
    }
    ~Platform_Window() { close(); }
    Platform_Window(const Platform_Window &) = delete;
    Platform_Window &operator=(const Platform_Window &) = delete;

  private:
    bool started_tasks = false, started_files = false, started_assets = false;
};

}  // namespace kui_sdl_test
