// File dialogs of the file system: choose a file to open, a file name to save to, or a folder.
//
// A dialog is shown by the current dialog provider, a named table of procedures. The context
// keeps the providers in registration order with the data each one's `init` returned, and the
// index of the current one (0 at start). Start-up registers the platform's providers first
// ("zenity", then "kdialog": each only when its program is installed and a display is there)
// and "null" last, which shows nothing and fails. The configuration stores the chosen provider's
// name under the key "dialog_provider"; `select_dialog_provider` makes it current.
//
// Thread rules: dialogs are modal and run on the calling thread (the main thread), which waits
// until the user closes them or the context's stop check asks them to end. No lock of the file
// system is held meanwhile: other threads resolve paths, mount, read and write while a dialog is
// shown, and the end of a run takes every lock it needs.
#pragma once

#include "core/core.h"
#include "kio/flags.h"

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kio {

// Declared in kio.h, which includes this header.
struct Context;

using core::i64;

// One entry of a dialog's list of file types.
struct File_Filter {
    std::string name;               // shown in the list, such as "Project Files"
    std::vector<std::string> spec;  // extensions without the dot ("png"); "*" stands for any file
};

// The procedure table of a dialog provider. Titles, folders, file names and paths are UTF-8; an
// empty one leaves its item unset. The start folder is a native path with "/" separators, or
// "."; the path returned is a native path. Every failure, the user's cancelling included, gives
// false and no path.
struct Dialog_Provider {
    std::string_view name;
    // Runs once, when the provider is registered; false keeps it from being registered.
    bool (*init)(Context *ctx, void **data) = nullptr;
    // Runs when the file system shuts down.
    void (*fini)(void *data) = nullptr;
    bool (*open_file)(void *data, std::string_view title, std::string_view folder, std::string_view file_name,
                      std::span<const File_Filter> filters, std::string *path) = nullptr;
    bool (*save_file)(void *data, std::string_view title, std::string_view folder, std::string_view file_name,
                      std::span<const File_Filter> filters, std::string *path) = nullptr;
    bool (*open_folder)(void *data, std::string_view title, std::string_view folder, std::string *path) = nullptr;
};

// "null": each dialog logs one warning naming itself and fails.
extern const Dialog_Provider dialog_provider_null;

// Told whenever a dialog is asked for while "null" is the only provider registered, that is
// when none of the platform's dialog programs was found: the application tells the user which
// program to install (the native providers are named after the programs they run). Called on
// the dialog's thread with no lock of the file system held.
struct Missing_Dialog_Notice {
    void *user = nullptr;
    void (*show)(void *user) = nullptr;
};
// Installs the notice of the context (an empty one: none, the default).
void set_missing_dialog_notice(Context *ctx, const Missing_Dialog_Notice &notice);
// Per platform: the providers that show real dialogs, in registration order. Here "zenity" and
// "kdialog", which run those programs (found on the context's PATH; a display must be named by
// DISPLAY or WAYLAND_DISPLAY).
std::span<const Dialog_Provider *const> native_dialog_providers();

// The configuration key that names the current provider.
inline constexpr std::string_view DIALOG_PROVIDER_KEY = "dialog_provider";

// Registers the providers of start-up: with Init_Flag::WIN32_DIALOG (the start-up option that
// asks for the platform's dialogs) each native provider whose init succeeds, then "null"; a
// provider already registered under its name is skipped. A step of `kio::init`.
void dialog_init(Context *ctx, Init_Flag options);
// Runs every registered provider's fini and forgets them. A step of `kio::fini`.
void dialog_fini(Context *ctx);

// Appends the provider with its data; false when the list cannot grow. The caller holds the
// context lock and has checked that no provider of that name is registered.
[[nodiscard]] bool register_dialog_unlocked(Context *ctx, const Dialog_Provider &provider, void *data);
// The names of the registered providers except "null", in registration order, and in *current
// the index of the current provider in the whole registration order. "null" is registered last,
// so *current also indexes the list, except while "null" itself is current: it then lies one
// past the end of the list.
std::vector<std::string> dialog_providers(Context *ctx, i64 *current);
// The name of the current provider ("null" included); empty when none is registered.
std::string current_dialog_provider(Context *ctx);
// Makes the provider of that name current (the "dialog_provider" setting); false, and nothing
// changed, for a name that is not registered.
bool select_dialog_provider(Context *ctx, std::string_view name);

// The start folder handed to a provider for a folder of the virtual file system: on the native
// mount its native path, on any other mount "."; false when the folder does not resolve. The
// caller holds the context lock.
[[nodiscard]] bool dialog_dir_unlocked(Context *ctx, std::string_view folder, std::string *start);

// The dialogs. `folder` is a path of the virtual file system. On success *path is the chosen
// native path with forward slashes.
[[nodiscard]] bool open_file_dialog(Context *ctx, std::string_view title, std::string_view folder,
                                    std::string_view file_name, std::span<const File_Filter> filters,
                                    std::string *path);
[[nodiscard]] bool save_file_dialog(Context *ctx, std::string_view title, std::string_view folder,
                                    std::string_view file_name, std::span<const File_Filter> filters,
                                    std::string *path);
// The title is not applied: folder dialogs show their own.
[[nodiscard]] bool open_folder_dialog(Context *ctx, std::string_view title, std::string_view folder,
                                      std::string *path);

}  // namespace kio
