/*
 * Brings shader packages from zip archives in memory into the context's tables of modules and
 * techniques. add_package_from_mount mounts an archive and registers it; load_packages has
 * package_load read and preprocess its files, on a task pool if there is one, waits, and then
 * merges the results into the context. The package's event mutex guards the handover between the
 * loading task and the waiter, and the context's symbol_lock guards the merged tables that
 * technique searches.
 */
#include "kri/kri_internal.h"

#include "core/log.h"
#include "kio/kio.h"
#include "kts/kts.h"

#include <xxhash.h>

namespace kri {

namespace {

// Both rejected and kept are file paths: the later file that was turned away and the earlier one
// whose record stays.
struct Duplicate {
    std::string name, rejected, kept;
};

// One bad file does not stop the run: it sets *failed and the rest are still tried, so a single
// load reports every broken file. For a repeated name the first record wins.
template <class Record, class Run>
void preprocess_all(Package *p, const std::vector<Package_File> &files, std::map<std::string, Record, std::less<>> *into,
                    std::vector<Duplicate> *duplicates, bool *failed, const char *what, Run run) {
    for (const Package_File &f : files) {
        Record r;
        Preprocess_Error e;
        if (!run(Shader_File{f.name, f.path, f.contents}, &r, &e)) {
            core::log_error("Error while reading %s: %q", what, f.path);
            core::log_error("  %v", e);
            *failed = true;
            continue;
        }
        auto it = into->find(r.name);
        if (it != into->end()) {
            duplicates->push_back({r.name, f.path, it->second.path});
            continue;
        }
        // The record keeps its name and is moved into the map, so the key needs a copy of its own.
        std::string name = r.name;
        into->emplace(std::move(name), std::move(r));
    }
    (void)p;
}

void log_duplicates(const Package *p, const std::vector<Duplicate> &list, const char *what) {
    for (const Duplicate &d : list) {
        core::log_error("Detected duplicate %s %q within package %q:", what, d.name, p->name);
        core::log_error("  Duplicate: %q", d.rejected);
        core::log_error("  Original:  %q", d.kept);
    }
}

// The status changes under the mutex that the waiting loops hold while they test it, so the change
// cannot slip in between a loop's test and its call to event_wait.
void finish_load(Package *p, Package_Status status) {
    kts::lock(&p->event->mutex);
    p->status.exchange(u64(status));
    kts::cond_wake_one(&p->event->cond);
    kts::unlock(&p->event->mutex);
}

}  // namespace

// Walks the folder depth first and appends to *out; paths are relative to the mount, so a
// directory "sky" in "modules" is read as "modules/sky". On false, *out may already hold the files
// read before the failure.
bool file_read(kio::Context *fs, std::string_view mount_name, std::string_view folder, std::vector<Package_File> *out) {
    std::vector<kio::Ent> entries;
    if (!kio::list(fs, core::format("%s://%s", mount_name, folder), &entries)) return true;  // no folder: no files
    for (const kio::Ent &e : entries) {
        std::string child = core::format("%s/%s", folder, e.name);
        if (e.kind == kio::Ent_Kind::DIRECTORY) {
            if (!file_read(fs, mount_name, child, out)) return false;
            continue;
        }
        if (e.kind != kio::Ent_Kind::FILE) continue;
        kio::Stream *stream = nullptr;
        if (!kio::stream_open_file(fs, core::format("%s://%s", mount_name, child), kio::Stream_Flag::READ,
                                   kio::Cache_Policy{}, &stream))
            return false;
        std::vector<u8> bytes;
        bool read = kio::stream_read_all(stream, &bytes);
        // Comes before the test of the result so that a failed read releases the stream too.
        kio::stream_cleanup(stream, false);
        if (!read) return false;
        XXH128_hash_t h = XXH3_128bits(bytes.data(), bytes.size());
        Package_File f;
        f.name = std::string(mount_name);
        f.path = child;
        f.hash[0] = h.low64;
        f.hash[1] = h.high64;
        f.contents.assign(bytes.begin(), bytes.end());
        out->push_back(std::move(f));
    }
    return true;
}

bool add_package_from_mount(Context *ctx, std::string_view name, std::span<const u8> archive) {
    if (archive.empty()) return true;
    kio::Mount *mount = nullptr;
    kio::Zip_Status status;
    if (!kio::mount_zip_memory(ctx->kio, name, archive, &mount, &status)) {
        core::log_error("Could not mount the shader package %q: %v", name, status);
        return false;
    }
    auto *p = new Package;
    p->context = ctx;
    p->mount = mount;
    p->name = std::string(name);
    p->event = new kts::Event{};
    p->event->ctx = ctx->kts;
    std::unique_lock guard(ctx->symbol_lock);
    ctx->packages.push_back(p);
    return true;
}

// A read failure leaves the package's tables untouched. Preprocessing errors and duplicates also
// end in ERRORED, but the records that did succeed are stored all the same.
void package_load(void *data) {
    auto *p = static_cast<Package *>(data);
    kio::Context *fs = p->context->kio;
    std::vector<Package_File> modules, techniques;
    if (!file_read(fs, p->name, "modules", &modules)) {
        core::log_error("Could not read modules in %q", p->name);
        finish_load(p, Package_Status::ERRORED);
        return;
    }
    if (!file_read(fs, p->name, "techniques", &techniques)) {
        core::log_error("Could not read techniques in %q", p->name);
        finish_load(p, Package_Status::ERRORED);
        return;
    }
    Module_Table new_modules;
    std::map<std::string, Technique, std::less<>> new_techniques;
    std::vector<Duplicate> module_duplicates, technique_duplicates;
    bool failed = false;
    preprocess_all(p, modules, &new_modules, &module_duplicates, &failed, "module", preprocess_module);
    preprocess_all(p, techniques, &new_techniques, &technique_duplicates, &failed, "technique", preprocess_technique);
    kts::lock(&p->event->mutex);
    // A later load replaces what an earlier one left.
    p->modules = std::move(new_modules);
    p->techniques = std::move(new_techniques);
    kts::unlock(&p->event->mutex);
    log_duplicates(p, module_duplicates, "module");
    log_duplicates(p, technique_duplicates, "technique");
    bool errored = failed || !module_duplicates.empty() || !technique_duplicates.empty();
    finish_load(p, errored ? Package_Status::ERRORED : Package_Status::COMPLETED);
}

// Each package is waited for before the next one is started. The merge does not look at the
// status, so the good records of an ERRORED package are merged as well.
void load_packages(Context *ctx) {
    for (Package *p : ctx->packages) {
        if (p->status.exchange(u64(Package_Status::PENDING)) == 1) {
            if (ctx->kts) kts::queue(ctx->kts, [](void *data, i64) { package_load(data); }, p);
            else package_load(p);  // without a task pool the package loads here
        }
        kts::lock(&p->event->mutex);
        while (p->status.load() == u64(Package_Status::PENDING)) kts::event_wait(p->event);
        kts::unlock(&p->event->mutex);
    }
    std::unique_lock guard(ctx->symbol_lock);
    for (Package *p : ctx->packages) {
        // A later package's symbol of the same name takes the place of an earlier one.
        for (auto &[name, m] : p->modules) ctx->modules.insert_or_assign(name, std::move(m));
        for (auto &[name, t] : p->techniques) ctx->techniques.insert_or_assign(name, std::move(t));
        // The loops above left moved-from values under the old names; a later merge would copy
        // those hollow entries over the real symbols.
        p->modules.clear();
        p->techniques.clear();
    }
}

// Waits out a running load first, because the task still uses the package and its mount.
void package_fini(Package *p) {
    kts::lock(&p->event->mutex);
    while (p->status.load() == u64(Package_Status::PENDING)) kts::event_wait(p->event);
    kts::unlock(&p->event->mutex);
    if (p->mount) kio::unmount(p->context->kio, p->mount);
    delete p->event;
    delete p;
}

// The result points into the context's table, and the lock covers only the lookup.
const Technique *technique(Context *ctx, std::string_view name) {
    std::shared_lock guard(ctx->symbol_lock);
    auto it = ctx->techniques.find(name);
    if (it == ctx->techniques.end()) {
        core::log_error("Could not find technique: '%s'\n", name);
        return nullptr;
    }
    return &it->second;
}

}  // namespace kri
