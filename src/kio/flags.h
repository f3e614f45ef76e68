// kio's one-byte flag sets: how a file is opened, what a mount allows and what start-up
// mounts, with the operators every set shares. Part of kio.h (include that); a header of its
// own so that the headers kio.h includes (process.h, dialog.h) can use the sets too.
#pragma once

#include "core/core.h"

namespace kio {

using core::u8;

// File_Flag, Mount_Flag and Init_Flag are one-byte sets: combine bits with |, test with
// has_flag, and `File_Flag{}` is the empty set.
template <class E>
inline constexpr bool is_flag_set = false;

template <class E>
    requires is_flag_set<E>
constexpr E operator|(E a, E b) {
    return E(u8(a) | u8(b));
}
template <class E>
    requires is_flag_set<E>
constexpr E operator&(E a, E b) {
    return E(u8(a) & u8(b));
}
template <class E>
    requires is_flag_set<E>
constexpr E operator~(E a) {
    return E(u8(~u8(a)));
}
template <class E>
    requires is_flag_set<E>
constexpr E &operator|=(E &a, E b) {
    return a = a | b;
}
template <class E>
    requires is_flag_set<E>
constexpr bool has_flag(E set, E bit) {
    return (u8(set) & u8(bit)) == u8(bit) && u8(bit) != 0;
}

// How a file is opened. CREATE creates the file or empties an existing one. APPEND on the
// native mount: every transfer goes to the end of the file as the system appends (the offset
// asked for is not used), so several processes appending to one file each keep their bytes,
// and CREATE with it creates a missing file but keeps an existing one's bytes. Other mount types
// ignore APPEND (the stream layer starts the position at the end). SHARE_REPLACE: a read that
// lets the file be renamed over or removed while it is open, as other processes always may (the
// reader keeps the bytes it opened); the native mount otherwise refuses both for a file this
// process has open. Other mount types ignore it.
enum class File_Flag : u8 { READ = 1 << 0, WRITE = 1 << 1, CREATE = 1 << 2, APPEND = 1 << 3, SHARE_REPLACE = 1 << 4 };
template <>
inline constexpr bool is_flag_set<File_Flag> = true;

// READ and WRITE are recorded and reported, not enforced. AUTO_UNMOUNT: unmount when the last
// open file closes. RECURSIVE: paths on the mount are rewritten through its `abspath` and
// resolved again.
enum class Mount_Flag : u8 { READ = 1 << 0, WRITE = 1 << 1, AUTO_UNMOUNT = 1 << 2, RECURSIVE = 1 << 3 };
template <>
inline constexpr bool is_flag_set<Mount_Flag> = true;

// Start-up options of `kio::init`; the application passes all seven (0x7F).
enum class Init_Flag : u8 {
    DEV = 1 << 0,
    MEM = 1 << 1,
    EXE = 1 << 2,
    CWD = 1 << 3,
    NET = 1 << 4,
    WIN32_PROCESS = 1 << 5,
    WIN32_DIALOG = 1 << 6,
};
template <>
inline constexpr bool is_flag_set<Init_Flag> = true;
inline constexpr Init_Flag INIT_ALL = Init_Flag(0x7F);

}  // namespace kio
