// fuzz-deps: kio
// Mounts arbitrary bytes as a zip archive held in memory and walks all of it: every folder is
// listed and every file entry opened and read. Checks that every name in the index stays inside
// the archive, every entry's data lies inside it, and every entry that opens gives exactly the
// size it claims. When the bytes mount, the same archive as a file is then edited (an entry
// appended, one removed, one renamed) and mounted again: the entries left alone must read as
// before, and the edits must show exactly as they were reported.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/log.h"
#include "kio/zip_internal.h"

namespace {

using core::u8;

#define CHECK(cond)                    \
    do {                               \
        if (!(cond)) __builtin_trap(); \
    } while (0)

struct Fuzz_State {
    kio::Context ctx;
    std::string folder;  // native, for the archive files
};

void drop_log(void *, const core::Log_Message &) {}

Fuzz_State *state() {
    static Fuzz_State *s = [] {
        auto *st = new Fuzz_State;
        core::set_log_sink(drop_log, nullptr);
        // Every opened entry is a temporary file: keep them in memory where the system allows.
        std::error_code ec;
        const std::filesystem::path base = std::filesystem::exists("/dev/shm")
                                               ? std::filesystem::path("/dev/shm")
                                               : std::filesystem::temp_directory_path(ec);
        const std::filesystem::path folder = base / ("zip_fuzz_" + std::to_string(core::random_u64() % 1000000));
        std::filesystem::create_directories(folder, ec);
        ::setenv("TMPDIR", folder.c_str(), 1);
        st->folder = folder.generic_string();
        CHECK(kio::init(&st->ctx, kts::context(), "", kio::Init_Flag::MEM));
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(state()->folder, ignored);
        });
        return st;
    }();
    return s;
}

std::optional<std::string> read_entry(kio::Context *ctx, const std::string &path) {
    std::vector<u8> bytes;
    if (!kio::read_entire_file(ctx, path, &bytes)) return std::nullopt;
    return std::string(bytes.begin(), bytes.end());
}

// Lists every folder below `folder` and reads every file: path -> content of those that open.
void walk(kio::Context *ctx, const std::string &mount, const std::string &folder,
          std::map<std::string, std::string> *contents, int depth = 0) {
    CHECK(depth < 5000);
    std::vector<kio::Ent> entries;
    CHECK(kio::list(ctx, mount + "://" + folder, &entries));
    for (const kio::Ent &e : entries) {
        CHECK(!e.name.empty() && e.name.find('/') == std::string::npos);
        const std::string path = folder.empty() ? e.name : folder + "/" + e.name;
        if (e.kind == kio::Ent_Kind::DIRECTORY) {
            walk(ctx, mount, path, contents, depth + 1);
        } else if (std::optional<std::string> bytes = read_entry(ctx, mount + "://" + path)) {
            contents->emplace(path, std::move(*bytes));
        }
    }
}

// The index's own invariants.
void check_index(kio::Mount *mount, const std::map<std::string, std::string> &contents) {
    auto *zip = static_cast<kio::Zip_Archive *>(kio::mount_instance(mount));
    kts::Scoped_Lock guard(&zip->lock);
    core::u64 size = 0;
    CHECK(zip->stream && kio::stream_size(zip->stream, &size));
    for (const auto &[name, entry] : zip->files) {
        CHECK(!name.empty() && name[0] != '/' && !kio::path_escapes(name) && name != ".");
        CHECK(kio::path_clean(name) == name);
        CHECK(entry.data_offset >= 0 && entry.compressed_size >= 0 &&
              core::u64(entry.data_offset) + core::u64(entry.compressed_size) <= size);
        CHECK(zip->names.at(size_t(entry.name_index)) == name);
        CHECK(kio::path_tree_find(&zip->tree, name) != nullptr);
        auto it = contents.find(name);
        if (it != contents.end()) CHECK(it->second.size() == core::u64(entry.uncompressed_size));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Fuzz_State *st = state();
    kio::Context *ctx = &st->ctx;

    // Read only, from memory.
    std::map<std::string, std::string> contents;
    kio::Mount *mount = nullptr;
    kio::Zip_Status status;
    const bool mounted = kio::mount_zip_memory(ctx, "z", {data, size}, &mount, &status);
    CHECK(mounted == status.ok());
    if (!mounted) return 0;
    walk(ctx, "z", "", &contents);
    check_index(mount, contents);
    kio::unmount(ctx, mount);

    // Edited as a file: the working copy, then the archive after the mount ends.
    const std::string zip = st->folder + "/fuzz.zip";
    std::remove((zip + ".pending").c_str());
    CHECK(kio::write_entire_file(ctx, zip, std::span<const u8>(data, size)));
    CHECK(kio::mount_zip_file(ctx, zip, "w", kio::File_Flag::READ | kio::File_Flag::WRITE, &mount, &status));
    std::map<std::string, std::string> expected = contents;
    kio::Ent_Kind kind;
    // Append a new top-level entry (when the name is free).
    const std::string added = "fuzz-added.txt";
    if (!kio::query(ctx, "w://" + added, &kind)) {
        CHECK(kio::write_entire_file(ctx, "w://" + added, std::string_view("appended")));
        if (kio::query(ctx, "w://" + added, &kind)) expected[added] = "appended";
    }
    // Remove the first readable entry, rename the last one.
    if (!contents.empty()) {
        const std::string removed = contents.begin()->first;
        if (kio::remove(ctx, "w://" + removed)) {
            expected.erase(removed);
            CHECK(!kio::query(ctx, "w://" + removed, &kind));
        }
    }
    if (contents.size() > 1) {
        const std::string from = contents.rbegin()->first;
        const std::string to = from + ".renamed";
        if (!kio::query(ctx, "w://" + to, &kind)) {
            const bool renamed = kio::rename(ctx, "w://" + from, "w://" + to);
            // A rename that did not finish may leave both names; the content is the same.
            if (kio::query(ctx, "w://" + to, &kind)) expected[to] = contents.at(from);
            if (renamed) expected.erase(from);
            CHECK(!renamed || !kio::query(ctx, "w://" + from, &kind));
        }
    }
    for (const auto &[name, bytes] : expected) CHECK(read_entry(ctx, "w://" + name) == bytes);
    kio::unmount(ctx, mount);

    // The archive the edits left mounts again and reads as expected.
    CHECK(kio::mount_zip_file(ctx, zip, "r", kio::File_Flag::READ, &mount, &status));
    std::map<std::string, std::string> after;
    walk(ctx, "r", "", &after);
    check_index(mount, after);
    for (const auto &[name, bytes] : expected) {
        auto it = after.find(name);
        CHECK(it != after.end() && it->second == bytes);
    }
    kio::unmount(ctx, mount);
    std::remove(zip.c_str());
    return 0;
}
