// The file-system context: start-up and shutdown, mounting, aliases and path resolution.
#include "core/format.h"
#include "core/log.h"
#include "kio/kio_internal.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

namespace kio {

namespace {

Context *g_context = nullptr;

// A RECURSIVE mount whose abspath leads back onto a RECURSIVE mount is resolved again; this
// bounds a chain of them (and a mount whose abspath names itself).
constexpr int MAX_RESOLVE_DEPTH = 16;

const std::string_view PLATFORM_PATH_NAMES[] = {"EXE", "CWD", "HOME"};
static_assert(std::size(PLATFORM_PATH_NAMES) == PLATFORM_PATH_COUNT);

Mount *find_mount_by_label_unlocked(Context *ctx, std::string_view label) {
    for (Mount *m : ctx->mounts)
        if (m->label == label) return m;
    return nullptr;
}

bool resolve_unlocked(Context *ctx, std::string_view path, int depth, Mount **mount_out, std::string *inner_out) {
    if (depth > MAX_RESOLVE_DEPTH) return false;
    // 1. Forward slashes only from here on.
    std::string p = path_to_forward_slashes(path);

    // 2. A path without "://" is a native path of "sys", passed whole.
    usize sep = p.find("://");
    if (sep == std::string::npos) {
        if (!ctx->sys_mount) return false;
        *mount_out = ctx->sys_mount;
        *inner_out = std::move(p);
        return true;
    }

    // 3. The name, through one step of the aliases.
    std::string_view name = std::string_view(p).substr(0, sep);
    std::string_view rest = std::string_view(p).substr(sep + 3);
    const std::string_view named = name;
    if (auto alias = ctx->mount_aliases.find(name); alias != ctx->mount_aliases.end()) name = alias->second;

    // 4. The first mount of that name.
    Mount *mount = find_mount_by_label_unlocked(ctx, name);
    if (!mount) return false;

    // The network mount's aliases are schemes, which it keeps: "http://host/x" is fetched in the
    // clear, "https://host/x" over TLS.
    if (mount == ctx->net_mount && named != name) rest = std::string_view(p);

    // A rest that climbs above the mount's root with ".." would reach files outside it (on a
    // folder mount, anywhere on the disk). Native paths of "sys" have no such root.
    if (mount->operations != &mount_sys_operations && path_escapes(rest)) return false;

    // 5. A RECURSIVE mount hands the path on to the mount its abspath names.
    if (has_flag(mount->flags, Mount_Flag::RECURSIVE)) {
        std::string absolute;
        if (abspath_on(mount, rest, &absolute)) return resolve_unlocked(ctx, absolute, depth + 1, mount_out, inner_out);
        if (!abspath_on(mount, ".", &absolute)) return false;
        absolute += '/';
        absolute += rest;
        return resolve_unlocked(ctx, absolute, depth + 1, mount_out, inner_out);
    }

    // 6. One trailing "/" of a longer rest goes.
    if (rest.size() >= 2 && rest.back() == '/') rest.remove_suffix(1);
    *mount_out = mount;
    *inner_out = std::string(rest);
    return true;
}

// Forgets the start-up field that names a mount about to be freed.
void forget_mount_field(Context *ctx, Mount *mount) {
    Mount **fields[] = {&ctx->mem_mount, &ctx->dev_mount, &ctx->net_mount, &ctx->sys_mount,
                        &ctx->exe_mount, &ctx->cwd_mount, &ctx->home_mount};
    for (Mount **field : fields)
        if (*field == mount) *field = nullptr;
}

}  // namespace

std::string_view platform_path_name(Platform_Path path) {
    usize i = usize(path);
    return i < PLATFORM_PATH_COUNT ? PLATFORM_PATH_NAMES[i] : std::string_view("?");
}

Context *global_context() { return g_context; }

bool find_mount_for_path_unlocked(Context *ctx, std::string_view path, Mount **mount, std::string *inner) {
    Mount *found = nullptr;
    std::string found_inner;
    bool ok = resolve_unlocked(ctx, path, 0, &found, &found_inner);
    if (!ok) {
        found = nullptr;
        found_inner.clear();
    }
    if (mount) *mount = found;
    if (inner) *inner = std::move(found_inner);
    return ok;
}

bool find_mount_for_path(Context *ctx, std::string_view path, Mount **mount, std::string *inner) {
    kts::Scoped_Lock guard(&ctx->mount_mutex);
    return find_mount_for_path_unlocked(ctx, path, mount, inner);
}

bool mount_name_taken_unlocked(Context *ctx, std::string_view name) {
    return ctx->mount_aliases.contains(name) || find_mount_by_label_unlocked(ctx, name);
}

bool mount_name_taken(Context *ctx, std::string_view name) {
    kts::Scoped_Lock guard(&ctx->mount_mutex);
    return mount_name_taken_unlocked(ctx, name);
}

namespace {

// Adds the mount of an instance its type has made. The caller holds the context lock.
void add_mount_unlocked(Context *ctx, std::string_view name, Mount_Flag flags, const Mount_Operations *type,
                        void *instance, Mount **mount) {
    auto *record = new Mount_Private{};
    record->ctx = ctx;
    record->operations = type;
    record->flags = flags;
    record->instance = instance;
    record->label.assign(name);
    ctx->mounts.push_back(record);
    core::log_info("Mounted '%s'", record->label);
    if (mount) *mount = record;
}

}  // namespace

bool mount_unlocked(Context *ctx, std::string_view name, Mount_Flag flags, const Mount_Operations *type,
                    const Mount_Request &request, Mount **mount) {
    if (mount) *mount = nullptr;
    CORE_ASSERT(type, "kio::mount_unlocked needs a mount type");
    if (mount_name_taken_unlocked(ctx, name)) return false;
    void *instance = nullptr;
    if (type->init && !type->init(ctx, request, &instance)) return false;
    add_mount_unlocked(ctx, name, flags, type, instance, mount);
    return true;
}

bool mount(Context *ctx, std::string_view name, Mount_Flag flags, const Mount_Operations *type,
           const Mount_Request &request, Mount **mount) {
    if (mount) *mount = nullptr;
    CORE_ASSERT(type, "kio::mount needs a mount type");
    {
        kts::Scoped_Lock guard(&ctx->mount_mutex);
        if (mount_name_taken_unlocked(ctx, name)) return false;
    }
    // The type's init may read its source (an archive on a share slow to answer, a folder made)
    // for as long as the drive takes: the context lock is free meanwhile, so that no other
    // thread, nor the file system's end, waits for that drive.
    void *instance = nullptr;
    if (type->init && !type->init(ctx, request, &instance)) return false;
    kts::Scoped_Lock guard(&ctx->mount_mutex);
    // Taken meanwhile by another thread's mount.
    if (mount_name_taken_unlocked(ctx, name)) {
        if (type->fini) type->fini(ctx, instance);
        return false;
    }
    add_mount_unlocked(ctx, name, flags, type, instance, mount);
    return true;
}

namespace {

// Logged (the day's log and the standard error, where a run's end says what it left), once per
// mount. The caller holds the mount's lock.
void say_mount_left_open(Mount *mount, u64 open_files) {
    if (!mount->open_files_reported)
        core::log_warning("Could not unmount '%v' as %v files are still opened on it", mount->label, open_files);
    mount->open_files_reported = true;
}

// The end of the file system takes each mount's lock within this long: a thread held inside a
// call of the mount's type under its lock (of a type that takes it) keeps the mount, which the
// end then leaves as it stands.
constexpr int END_LOCK_TRIES = 100;
constexpr auto END_LOCK_STEP = std::chrono::milliseconds(1);

bool lock_mount_at_end(Mount *mount) {
    for (int i = 0; i < END_LOCK_TRIES; ++i) {
        if (kts::try_lock(&mount->lock)) return true;
        std::this_thread::sleep_for(END_LOCK_STEP);
    }
    return false;
}

void say_mount_held(Mount *mount) {
    if (!mount->open_files_reported)
        core::log_warning("Could not unmount '%v' as a call on it has not returned", mount->label);
    mount->open_files_reported = true;
}

}  // namespace

void say_mounts_left_open(Context *ctx, std::string_view kept_path, u64 kept) {
    Mount *kept_on = nullptr;
    std::string inner;
    kts::Scoped_Lock guard(&ctx->mount_mutex);
    if (!find_mount_for_path_unlocked(ctx, kept_path, &kept_on, &inner)) kept_on = nullptr;
    for (Mount *mount : ctx->mounts) {
        if (!lock_mount_at_end(mount)) {
            say_mount_held(mount);
            continue;
        }
        const u64 open_files = kts::atomic_load(&mount->statistics.opened_files);
        if (open_files > (mount == kept_on ? kept : 0)) say_mount_left_open(mount, open_files);
        kts::unlock(&mount->lock);
    }
}

namespace {

// Takes the mount out of the context (the caller holds the context lock) when nothing is open on
// it; its fini is left to finish_unmount, which the caller runs once it has let go of the context
// lock: a type's end may write (a writable archive's commit), and a drive slow to answer then
// holds that thread alone.
bool detach_mount_unlocked(Context *ctx, Mount *mount, bool at_end) {
    // A handle that is not in the list (already unmounted) is refused before it is touched.
    auto it = std::find(ctx->mounts.begin(), ctx->mounts.end(), mount);
    if (it == ctx->mounts.end()) return false;

    if (!at_end) {
        kts::lock(&mount->lock);
    } else if (!lock_mount_at_end(mount)) {
        say_mount_held(mount);
        return false;
    }
    u64 open_files = kts::atomic_load(&mount->statistics.opened_files);
    if (open_files != 0) {
        say_mount_left_open(mount, open_files);
        kts::unlock(&mount->lock);
        return false;
    }

    // The aliases that name the mount go with it.
    std::erase_if(ctx->mount_aliases, [&](const auto &alias) { return alias.second == mount->label; });

    ctx->mounts.erase(it);
    forget_mount_field(ctx, mount);
    kts::unlock(&mount->lock);
    return true;
}

// The end of a mount that left the context: no thread finds it any more, and nothing is open on
// it, so no lock is needed.
void finish_unmount(Context *ctx, Mount *mount) {
    if (mount->operations->fini) mount->operations->fini(ctx, mount->instance);
    delete mount;
}

}  // namespace

bool unmount_unlocked(Context *ctx, Mount *mount) {
    if (!detach_mount_unlocked(ctx, mount, false)) return false;
    finish_unmount(ctx, mount);
    return true;
}

void unmount(Context *ctx, Mount *mount) {
    if (!mount) return;
    {
        kts::Scoped_Lock guard(&ctx->mount_mutex);
        if (!detach_mount_unlocked(ctx, mount, false)) return;
    }
    finish_unmount(ctx, mount);
}

void register_mount_alias_unlocked(Context *ctx, std::string_view alias, std::string_view name) {
    if (ctx->mount_aliases.contains(alias) || ctx->mount_aliases.contains(name)) return;
    if (!find_mount_by_label_unlocked(ctx, name)) return;
    ctx->mount_aliases.emplace(std::string(alias), std::string(name));
}

void register_mount_alias(std::string_view alias, std::string_view name) {
    Context *ctx = g_context;
    if (!ctx) return;
    kts::Scoped_Lock guard(&ctx->mount_mutex);
    register_mount_alias_unlocked(ctx, alias, name);
}

std::vector<Mount_Summary> mounts(Context *ctx) {
    kts::Scoped_Lock guard(&ctx->mount_mutex);
    std::vector<Mount_Summary> out;
    out.reserve(ctx->mounts.size());
    for (Mount *m : ctx->mounts) {
        out.push_back({m->label, kts::atomic_load(&m->statistics.wr_bytes), kts::atomic_load(&m->statistics.rd_bytes),
                       kts::atomic_load(&m->statistics.total_files), kts::atomic_load(&m->statistics.opened_files)});
    }
    return out;
}

void *mount_instance(const Mount *mount) { return mount->instance; }
Context *mount_context(const Mount *mount) { return mount->ctx; }
std::string_view mount_label(const Mount *mount) { return mount->label; }
Mount_Flag mount_flags(const Mount *mount) { return mount->flags; }
const Mount_Operations *mount_operations(const Mount *mount) { return mount->operations; }
Mount_Statistics *mount_statistics(Mount *mount) { return &mount->statistics; }
kts::Recursive_Mutex *mount_lock(Mount *mount) { return &mount->lock; }

void set_stop_check(Context *ctx, bool (*stop_requested)()) { ctx->stop_check.store(stop_requested); }

bool stop_requested(Context *ctx) {
    bool (*check)() = ctx->stop_check.load();
    return check && check();
}

bool init(Context *ctx, kts::Context *kts_ctx, std::string_view app_name, Init_Flag options) {
    i64 start = core::now_ns();
    CORE_ASSERT(ctx->mounts.empty(), "kio::init on a context that is already started");
    g_context = ctx;

    // 1. The task pool, kept but not owned.
    ctx->kts_ctx = kts_ctx;

    {
        kts::Scoped_Lock guard(&ctx->mount_mutex);
        // 2. The native file system, which every path without "://" reaches.
        if (!mount_unlocked(ctx, "sys", Mount_Flag::READ | Mount_Flag::WRITE, &mount_sys_operations, {},
                            &ctx->sys_mount)) {
            fini(ctx);
            return false;
        }
        // 3. The devices and the memory mount.
        if (has_flag(options, Init_Flag::DEV) &&
            !mount_unlocked(ctx, "dev", Mount_Flag::READ | Mount_Flag::WRITE, &mount_dev_operations, {},
                            &ctx->dev_mount)) {
            fini(ctx);
            return false;
        }
        if (has_flag(options, Init_Flag::MEM) &&
            !mount_unlocked(ctx, "mem", Mount_Flag::READ | Mount_Flag::WRITE, &mount_mem_operations, {},
                            &ctx->mem_mount)) {
            fini(ctx);
            return false;
        }
    }

    // 4. The environment, before the platform paths that read it.
    read_environment(ctx);

    // 5. The program's folder, the current directory and the per-user data folder.
    detect_platform_paths(ctx);
    for (usize i = 0; i < PLATFORM_PATH_COUNT; ++i)
        core::log_info("Detected path %v = %v", platform_path_name(Platform_Path(i)), ctx->platform_paths[i]);

    // 6. The folder mounts. A platform path that could not be detected gets no mount (it would
    // otherwise name the file system's root).
    {
        // Each folder is made by its mount's init, outside the context lock (mount).
        auto mount_folder = [&](std::string_view name, const std::string &folder, Mount **field) {
            if (folder.empty()) return true;
            Mount_Request request;
            request.flags = File_Flag::READ | File_Flag::WRITE;
            request.source = Mount_Source::PATH;
            request.path = folder;
            return mount(ctx, name, Mount_Flag::READ | Mount_Flag::WRITE | Mount_Flag::RECURSIVE,
                         &mount_path_operations, request, field);
        };
        const std::string &home = ctx->platform_paths[usize(Platform_Path::HOME)];
        bool ok = true;
        if (has_flag(options, Init_Flag::EXE))
            ok = mount_folder("exe", ctx->platform_paths[usize(Platform_Path::EXE)], &ctx->exe_mount);
        if (ok && has_flag(options, Init_Flag::CWD))
            ok = mount_folder("cwd", ctx->platform_paths[usize(Platform_Path::CWD)], &ctx->cwd_mount);
        if (ok && !app_name.empty() && !home.empty())
            ok = mount_folder("home", core::format("%s/Korvane/%s", home, app_name), &ctx->home_mount);
        if (!ok) {
            fini(ctx);
            return false;
        }
    }
    // 7. The network mount, which both web schemes reach.
    if (has_flag(options, Init_Flag::NET)) {
        if (!mount(ctx, "net", Mount_Flag::READ, &mount_net_operations, {}, &ctx->net_mount)) {
            fini(ctx);
            return false;
        }
        kts::Scoped_Lock guard(&ctx->mount_mutex);
        register_mount_alias_unlocked(ctx, "http", "net");
        register_mount_alias_unlocked(ctx, "https", "net");
    }
    // 8. The process provider, 9. the dialog providers.
    process_init(ctx, options);
    dialog_init(ctx, options);

    // 10. Done.
    core::log_debug("Initialized KIO in %v", core::Duration{core::now_ns() - start});
    return true;
}

void fini(Context *ctx) {
    dialog_fini(ctx);
    for (;;) {
        Mount *detached = nullptr;
        {
            kts::Scoped_Lock guard(&ctx->mount_mutex);
            if (ctx->mounts.empty()) break;
            Mount *last = ctx->mounts.back();
            if (detach_mount_unlocked(ctx, last, true)) {
                detached = last;
            } else {
                // Files are still open on it, or a call on it has not returned: its record stays
                // allocated for the streams and the call that hold it, but it leaves the context.
                ctx->mounts.pop_back();
                forget_mount_field(ctx, last);
            }
        }
        // Its end (a writable archive's commit) runs with no lock of the context held.
        if (detached) finish_unmount(ctx, detached);
    }
    {
        kts::Scoped_Lock guard(&ctx->mount_mutex);
        ctx->mounts.clear();
        ctx->mounts.shrink_to_fit();
        ctx->mount_aliases.clear();
    }
    ctx->environment.clear();
    for (std::string &path : ctx->platform_paths) {
        path.clear();
        path.shrink_to_fit();
    }
    if (g_context == ctx) g_context = nullptr;
}

}  // namespace kio
