/*
 * Runs the updater as a child process, turns its exit code into update_available, and offers the
 * install through a dialog. check_for_update first stores the caller's pointers in update_state,
 * because the dialog's callback and run_updater take no such arguments and read them from there.
 */
#include "fumoraxy2/shell/shell_services.h"

#include "core/log.h"
#include "fumoraxy2/preferences/app_state.h"
#include "fumoraxy2/export_vdb/export_vdb.h"
#include "kio/kio.h"

#include <chrono>

#ifndef FUMO_UPDATER_NAME
// An empty name makes updater_path return an empty path, which in turn makes check_for_update skip
// the check.
#define FUMO_UPDATER_NAME ""
#endif

namespace main {

bool update_available = false;

namespace {

// What the dialog's answer and the menu's install need.
struct Update_State {
    kio::Context *kio = nullptr;
    std::string updater;
    std::string *last_update_available_version = nullptr;
    bool *quit = nullptr;
};

Update_State update_state;

// The button number is the index in the dialog's list: 0 is Update, 1 is Dismiss. run_updater only
// sets the quit flag, so the version is still recorded after it.
void on_update_dialog(void *, i64 button) {
    if (button == 0) {
        core::log_debug("Running updates");
        run_updater();
    }
    if (update_state.last_update_available_version) *update_state.last_update_available_version = app_version_text();
}

}  // namespace

std::string updater_path(const kio::Context *kio) {
    std::string_view name = FUMO_UPDATER_NAME;
    if (name.empty()) return {};
    return kio->platform_paths[usize(kio::Platform_Path::EXE)] + "/" + std::string(name);
}

bool check_for_update(kio::Context *kio, const Update_Check &check) {
    // Stored before the early returns, so run_updater has its updater and quit flag even when the
    // check is skipped.
    update_state = {kio, check.updater, check.last_update_available_version, check.quit};
    update_available = false;
    if (check.updater.empty() || check.batch_mode) return false;
    // 1 to 3. Ask the updater; exit code 2 means an update exists.
    const std::string command[] = {check.updater, "/quickcheck", "/justcheck"};
    kio::Process *process = nullptr;
    if (!kio::process_spawn(kio, command, {}, kio::Process_Flag::INHERIT_ENVIRONMENT, "", &process)) return false;
    const auto start = std::chrono::steady_clock::now();
    const i64 code = kio::process_join_bounded(process, check.timeout_ms);
    // A code of -1 is reported as a timeout only if the whole wait has passed: with 10000 ms, -1
    // after 300 ms logs nothing. Both cases leave update_available false, since only 2 sets it.
    if (code == -1 && std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(check.timeout_ms))
        core::log_warning("The updater gave no answer within %d ms; no update.", check.timeout_ms);
    update_available = code == 2;
    if (!update_available) return false;
    // 4. Offer it, unless the user already answered for this version.
    const std::string version = app_version_text();
    // The running version is what gets recorded, so an answer silences the dialog until the
    // program's version text changes. update_available stays true meanwhile.
    if (check.last_update_available_version && *check.last_update_available_version == version) return false;
    show_dialog({.title = "Update Available",
                 .heading = "A new version of Fumoraxy is available",
                 .message = "Would you like to update now?",
                 .icon = "popup_warning",
                 .buttons = {"Update", "Dismiss"},
                 .callback = on_update_dialog});
    return true;
}

// Does nothing before check_for_update has filled update_state, as its pointers are then null.
void run_updater() {
    if (!update_state.updater.empty() && update_state.kio) {
        const std::string command[] = {update_state.updater};
        kio::Process *none = nullptr;
        (void)kio::process_spawn(update_state.kio, command, {},
                                 kio::Process_Flag::INHERIT_ENVIRONMENT | kio::Process_Flag::DETACHED, "", &none);
    }
    if (update_state.quit) *update_state.quit = true;
}

}  // namespace main
