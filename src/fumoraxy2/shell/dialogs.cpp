// The shell's dialogs: where they go (the toolkit's modal dialogs, a recorder in tests, standard
// error in a command-line run) and whether a command-line run was refused something.
#include "fumoraxy2/preferences/app_state.h"

#include "core/format.h"
#include "core/log.h"

#include <cstdio>

namespace main {

namespace {

bool batch_failed = false;

void show_on_stderr(void *, const Dialog &dialog) {
    // Through the logger once it runs: its console is standard error, and the day's log keeps
    // what the run was told (an error's reason is then said once, not by the caller again).
    const std::string &message = dialog.console_message.empty() ? dialog.message : dialog.console_message;
    if (core::log_sink_installed()) {
        if (dialog.icon == "popup_error") core::log_error("%v: %v: %v", dialog.title, dialog.heading, message);
        else core::log_warning("%v: %v: %v", dialog.title, dialog.heading, message);
    } else {
        std::string line = core::format("%v: %v: %v\n", dialog.title, dialog.heading, message);
        std::fwrite(line.data(), 1, line.size(), stderr);
    }
    // No one answers in a batch run: an error or a question refuses what it was about.
    if (dialog.icon == "popup_error" || dialog.buttons.size() > 1) batch_failed = true;
}

Dialog_Provider current_provider = {nullptr, show_on_stderr};

}  // namespace

const Dialog_Provider dialog_provider_stderr = {nullptr, show_on_stderr};

void set_dialog_provider(const Dialog_Provider &provider) { current_provider = provider; }
const Dialog_Provider &dialog_provider() { return current_provider; }
void show_dialog(const Dialog &dialog) {
    if (current_provider.show) current_provider.show(current_provider.user, dialog);
}
bool batch_run_failed() { return batch_failed; }
void batch_run_reset() { batch_failed = false; }

}  // namespace main
