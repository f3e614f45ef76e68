// What only the file-system package itself needs: the mount record and the platform layer.
#pragma once

#include "kio/kio.h"

#include <string>
#include <string_view>

namespace kio {

// The record behind a Mount handle.
struct Mount_Private {
    Context *ctx = nullptr;
    const Mount_Operations *operations = nullptr;  // static, not owned
    Mount_Flag flags{};
    void *instance = nullptr;  // owned by the type
    std::string label;         // the mount name
    kts::Recursive_Mutex lock{};
    Mount_Statistics statistics{};
};

// Adds alias -> name unless the alias exists, name is an alias or no mount is called name.
// The caller holds the context lock.
void register_mount_alias_unlocked(Context *ctx, std::string_view alias, std::string_view name);

// Copies the content of a file of one mount to a file of another and removes the source; the
// cross-mount half of `kio::rename`. Both paths are full paths ("label://inner").
// TODO: goes through streams with a block cache; until the stream layer exists it fails.
[[nodiscard]] bool rename_across_mounts(Context *ctx, const std::string &old_full, const std::string &new_full);

// --- per platform (platform_linux.cpp, mount_sys_linux.cpp) ---

// The native form of a "sys" path, ready for a system call: false for an empty path and for
// one with a NUL byte inside (which the system would cut short).
[[nodiscard]] bool sys_native_path(std::string_view path, std::string *native);
// The current directory, whatever its length (empty when it cannot be read).
std::string current_directory();

// Fills ctx->environment from the process environment; a later equal name replaces an earlier.
void read_environment(Context *ctx);
// Detects the three platform paths (forward slashes). HOME is created when it is missing.
void detect_platform_paths(Context *ctx);

}  // namespace kio
