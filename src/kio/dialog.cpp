// File dialogs: the registered providers of each context, the choice of the current one, and
// the three dialog procedures.
#include "kio/dialog.h"
#include "kio/kio_internal.h"

#include <algorithm>
#include <vector>

namespace kio {

namespace {

struct Registered_Dialog {
    Dialog_Provider provider;
    void *data = nullptr;  // what its init returned
};

// The dialog providers of one context. The context record has no fields for them yet, so they
// are kept here, one entry per started context.
struct Dialog_Registry {
    Context *ctx = nullptr;
    std::vector<Registered_Dialog> providers;  // in registration order
    i64 current = 0;                           // index into providers
    Missing_Dialog_Notice missing_notice;
};

kts::Mutex g_registries_lock{};
std::vector<Dialog_Registry> g_registries;

// The registry of ctx; null when it has none. The caller holds g_registries_lock.
Dialog_Registry *find_registry_unlocked(Context *ctx) {
    for (Dialog_Registry &r : g_registries)
        if (r.ctx == ctx) return &r;
    return nullptr;
}

bool is_registered(Context *ctx, std::string_view name) {
    kts::Scoped_Lock guard(&g_registries_lock);
    const Dialog_Registry *r = find_registry_unlocked(ctx);
    if (!r) return false;
    return std::any_of(r->providers.begin(), r->providers.end(),
                       [&](const Registered_Dialog &d) { return d.provider.name == name; });
}

// The registry of ctx, made when it has none. The caller holds g_registries_lock.
Dialog_Registry *get_registry_unlocked(Context *ctx) {
    if (Dialog_Registry *r = find_registry_unlocked(ctx)) return r;
    g_registries.push_back({});
    g_registries.back().ctx = ctx;
    return &g_registries.back();
}

// A copy of the current provider with its data, and the notice to give when no dialog program
// was found (empty unless "null" is the only provider); false when there is no provider.
bool current_dialog(Context *ctx, Registered_Dialog *out, Missing_Dialog_Notice *missing) {
    kts::Scoped_Lock guard(&g_registries_lock);
    const Dialog_Registry *r = find_registry_unlocked(ctx);
    if (!r || r->current < 0 || r->current >= i64(r->providers.size())) return false;
    *out = r->providers[usize(r->current)];
    const bool only_null = r->providers.size() == 1 && out->provider.name == dialog_provider_null.name;
    *missing = only_null ? r->missing_notice : Missing_Dialog_Notice{};
    return true;
}

enum class Dialog_Kind : u8 { Open_File, Save_File, Open_Folder };

// Steps of every dialog: the start folder made native and the current provider copied under the
// context lock, then the provider called with no lock of the file system held, since it waits for
// the user (other threads resolve paths, mount and read meanwhile, and the end of a run takes
// every lock it needs), and the chosen path with forward slashes.
bool run_dialog(Context *ctx, Dialog_Kind kind, std::string_view title, std::string_view folder,
                std::string_view file_name, std::span<const File_Filter> filters, std::string *path) {
    path->clear();
    std::string start;
    Registered_Dialog dialog;
    Missing_Dialog_Notice missing;
    {
        kts::Scoped_Lock context_guard(&ctx->mount_mutex);
        if (!dialog_dir_unlocked(ctx, folder, &start)) return false;
        if (!current_dialog(ctx, &dialog, &missing)) return false;
        if (!ctx->sys_mount) return false;
    }

    std::string chosen;
    bool ok = false;
    switch (kind) {
    case Dialog_Kind::Open_File:
        ok = dialog.provider.open_file(dialog.data, title, start, file_name, filters, &chosen);
        break;
    case Dialog_Kind::Save_File:
        ok = dialog.provider.save_file(dialog.data, title, start, file_name, filters, &chosen);
        break;
    case Dialog_Kind::Open_Folder:
        ok = dialog.provider.open_folder(dialog.data, title, start, &chosen);
        break;
    }
    if (!ok) {
        if (missing.show) missing.show(missing.user);
        return false;
    }
    *path = path_to_forward_slashes(chosen);
    return true;
}

}  // namespace

void dialog_init(Context *ctx, Init_Flag options) {
    kts::Scoped_Lock context_guard(&ctx->mount_mutex);
    if (has_flag(options, Init_Flag::WIN32_DIALOG)) {
        for (const Dialog_Provider *provider : native_dialog_providers()) {
            if (is_registered(ctx, provider->name)) continue;
            void *data = nullptr;
            if (provider->init && !provider->init(ctx, &data)) continue;
            if (!register_dialog_unlocked(ctx, *provider, data) && provider->fini) provider->fini(data);
        }
    }
    // "null" comes last, without its init.
    if (!is_registered(ctx, dialog_provider_null.name))
        (void)register_dialog_unlocked(ctx, dialog_provider_null, nullptr);
}

void dialog_fini(Context *ctx) {
    std::vector<Registered_Dialog> providers;
    {
        kts::Scoped_Lock guard(&g_registries_lock);
        auto it = std::find_if(g_registries.begin(), g_registries.end(),
                               [&](const Dialog_Registry &r) { return r.ctx == ctx; });
        if (it == g_registries.end()) return;
        providers = std::move(it->providers);
        g_registries.erase(it);
    }
    for (const Registered_Dialog &d : providers)
        if (d.provider.fini) d.provider.fini(d.data);
}

bool register_dialog_unlocked(Context *ctx, const Dialog_Provider &provider, void *data) {
    kts::Scoped_Lock guard(&g_registries_lock);
    get_registry_unlocked(ctx)->providers.push_back({provider, data});
    return true;
}

void set_missing_dialog_notice(Context *ctx, const Missing_Dialog_Notice &notice) {
    kts::Scoped_Lock guard(&g_registries_lock);
    get_registry_unlocked(ctx)->missing_notice = notice;
}

std::vector<std::string> dialog_providers(Context *ctx, i64 *current) {
    kts::Scoped_Lock context_guard(&ctx->mount_mutex);
    kts::Scoped_Lock guard(&g_registries_lock);
    std::vector<std::string> names;
    *current = 0;
    const Dialog_Registry *r = find_registry_unlocked(ctx);
    if (!r) return names;
    for (const Registered_Dialog &d : r->providers)
        if (d.provider.name != dialog_provider_null.name) names.emplace_back(d.provider.name);
    *current = r->current;
    return names;
}

std::string current_dialog_provider(Context *ctx) {
    kts::Scoped_Lock context_guard(&ctx->mount_mutex);
    kts::Scoped_Lock guard(&g_registries_lock);
    const Dialog_Registry *r = find_registry_unlocked(ctx);
    if (!r || r->current < 0 || usize(r->current) >= r->providers.size()) return {};
    return std::string(r->providers[usize(r->current)].provider.name);
}

bool select_dialog_provider(Context *ctx, std::string_view name) {
    kts::Scoped_Lock context_guard(&ctx->mount_mutex);
    kts::Scoped_Lock guard(&g_registries_lock);
    Dialog_Registry *r = find_registry_unlocked(ctx);
    if (!r) return false;
    for (usize i = 0; i < r->providers.size(); ++i) {
        if (r->providers[i].provider.name == name) {
            r->current = i64(i);
            return true;
        }
    }
    return false;
}

bool dialog_dir_unlocked(Context *ctx, std::string_view folder, std::string *start) {
    start->clear();
    Mount *mount = nullptr;
    std::string inner;
    if (!find_mount_for_path_unlocked(ctx, folder, &mount, &inner)) return false;
    if (mount == ctx->sys_mount) {
        *start = path_to_forward_slashes(inner);
    } else {
        // Memory, archives and the network have no native folder to start in.
        *start = ".";
    }
    return true;
}

bool open_file_dialog(Context *ctx, std::string_view title, std::string_view folder, std::string_view file_name,
                      std::span<const File_Filter> filters, std::string *path) {
    return run_dialog(ctx, Dialog_Kind::Open_File, title, folder, file_name, filters, path);
}

bool save_file_dialog(Context *ctx, std::string_view title, std::string_view folder, std::string_view file_name,
                      std::span<const File_Filter> filters, std::string *path) {
    return run_dialog(ctx, Dialog_Kind::Save_File, title, folder, file_name, filters, path);
}

bool open_folder_dialog(Context *ctx, std::string_view title, std::string_view folder, std::string *path) {
    return run_dialog(ctx, Dialog_Kind::Open_Folder, title, folder, {}, {}, path);
}

}  // namespace kio
