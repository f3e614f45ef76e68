// Path strings: slash conversion, lexical cleaning, joining and splitting, and the directory
// and absolute-name helpers on full paths.
#include "kio/kio_internal.h"

#include <algorithm>

namespace kio {

// Rewrites and inspects path text lexically, then ties it to mounts. path_dirname and path_absname
// ask find_mount_for_path for the mount and the path inside it, and put the label and "://" back
// in front unless it is the context's system mount. The other functions read no mount and, apart
// from the two slash converters, treat only '/' as a separator, so backslashes must be converted
// before calling them.
std::string path_to_forward_slashes(std::string_view path) {
    std::string out(path);
    std::replace(out.begin(), out.end(), '\\', '/');
    return out;
}

std::string path_to_backward_slashes(std::string_view path) {
    std::string out(path);
    std::replace(out.begin(), out.end(), '/', '\\');
    return out;
}

// Builds the result element by element: "a/./b//../c" grows to "a", then "a/b", is cut back to "a"
// and ends as "a/c". The result is never empty and has no trailing slash except for the root
// itself.
std::string path_clean(std::string_view path) {
    const bool rooted = !path.empty() && path[0] == '/';
    std::string out;
    out.reserve(path.size());
    if (rooted) out.push_back('/');
    // Bytes of `out` that ".." may not remove: the root, or the run of leading ".." elements.
    usize floor = out.size();

    usize i = 0;
    while (i < path.size()) {
        if (path[i] == '/') {
            ++i;
            continue;
        }
        usize end = path.find('/', i);
        if (end == std::string_view::npos) end = path.size();
        std::string_view element = path.substr(i, end - i);
        i = end;

        if (element == ".") continue;
        if (element == "..") {
            if (out.size() > floor) {
                // Drop the last element and the separator before it.
                usize cut = out.rfind('/');
                // In "/a/.." the last slash is the root at 0, below the floor of 1, so the cut
                // stops at 1 and leaves "/".
                if (cut == std::string::npos || cut < floor) cut = floor;
                out.resize(cut);
            } else if (!rooted) {
                if (!out.empty()) out.push_back('/');
                out += "..";
                // Raising the floor keeps this ".." from being removed by a later one: "../.."
                // stays whole. A rooted path has nothing above it, so "/../a" becomes "/a".
                floor = out.size();
            }
            continue;
        }
        if (!out.empty() && out.back() != '/') out.push_back('/');
        out += element;
    }
    if (out.empty()) out = ".";
    return out;
}

// Exactly one slash ends up at the seam: "a/" and "/b" give "a/b", and "/" with "b" gives "/b". An
// empty side returns the other unchanged, and "." or ".." elements are kept.
std::string path_join(std::string_view base, std::string_view rest) {
    if (rest.empty()) return std::string(base);
    if (base.empty()) return std::string(rest);
    while (!base.empty() && base.back() == '/') base.remove_suffix(1);
    while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
    std::string out;
    out.reserve(base.size() + 1 + rest.size());
    out += base;
    out += '/';
    out += rest;
    return out;
}

// The slash stays with the directory, so the two parts concatenate to the input. Both are views
// into the caller's text and must not outlive it.
Path_Split path_split(std::string_view path) {
    usize slash = path.rfind('/');
    usize k = slash == std::string_view::npos ? 0 : slash + 1;
    return {path.substr(0, k), path.substr(k)};
}

bool path_escapes(std::string_view path) {
    i64 depth = 0;
    usize i = 0;
    while (i < path.size()) {
        usize end = path.find('/', i);
        if (end == std::string_view::npos) end = path.size();
        std::string_view element = path.substr(i, end - i);
        i = end + 1;
        if (element.empty() || element == ".") continue;
        if (element == "..") {
            // Testing at each step matters: "../a" ends at depth 0 but has already been above the
            // start.
            if (--depth < 0) return true;
        } else {
            ++depth;
        }
    }
    return false;
}

std::string path_dirname(Context *ctx, std::string_view path) {
    Mount *mount = nullptr;
    std::string inner;
    if (!find_mount_for_path(ctx, path, &mount, &inner)) return {};
    // This view points into `inner`, which must live until the result is copied out.
    std::string_view dir = path_split(inner).dir;
    if (mount == ctx->sys_mount) return std::string(dir);
    std::string out = mount->label;
    out += "://";
    out += dir;
    return out;
}

bool path_absname(std::string_view path, std::string *out) {
    out->clear();
    Context *ctx = global_context();
    if (!ctx) return false;
    Mount *mount = nullptr;
    std::string inner;
    if (!find_mount_for_path(ctx, path, &mount, &inner)) return false;
    // The answer is built in a local, so a false return leaves `*out` empty.
    std::string absolute;
    if (!abspath_on(mount, inner, &absolute)) return false;
    if (mount == ctx->sys_mount) {
        *out = std::move(absolute);
    } else {
        *out = mount->label;
        *out += "://";
        *out += absolute;
    }
    return true;
}

}  // namespace kio
