// Address waits on Linux: the futex system call on a private 32-bit word.
#include "kts/kts_internal.h"

#include <cerrno>
#include <climits>
#include <ctime>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace kts {

bool address_wait(u32 *address, u32 expected, u32 timeout_ms) {
    timespec ts{};
    timespec *timeout = nullptr;
    if (timeout_ms != wait_forever) {
        // Splits the milliseconds so that tv_nsec stays below one second, as the kernel demands:
        // 1500 ms becomes 1 s and 500000000 ns.
        ts.tv_sec = time_t(timeout_ms / 1000);
        ts.tv_nsec = long(timeout_ms % 1000) * 1000000L;
        timeout = &ts;
    }
    long r = syscall(SYS_futex, address, FUTEX_WAIT_PRIVATE, expected, timeout, nullptr, 0);
    // Only a timeout gives false. A word that already differed or a signal also ends the call with
    // true, so callers must recheck their state.
    return !(r == -1 && errno == ETIMEDOUT);
}

void address_wake(u32 *address, u32 count) {
    int n = count > u32(INT_MAX) ? INT_MAX : int(count);
    syscall(SYS_futex, address, FUTEX_WAKE_PRIVATE, n, nullptr, nullptr, 0);
}

}  // namespace kts
