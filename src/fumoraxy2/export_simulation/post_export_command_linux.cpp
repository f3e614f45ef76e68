#include "fumoraxy2/export_simulation/export_simulation.h"

#include "core/log.h"
#include "kts/kts.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>

extern char **environ;

namespace main {

bool spawn_detached_quiet(std::span<const std::string> argv, i64 *pid) {
    if (argv.empty()) return false;
    std::vector<char *> args;
    for (const std::string &a : argv) {
        if (a.find('\0') != std::string::npos) return false;
        args.push_back(const_cast<char *>(a.c_str()));
    }
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    if (posix_spawn_file_actions_init(&actions) != 0) return false;
    if (posix_spawnattr_init(&attr) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return false;
    }
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // Its own session, default signal dispositions and an empty signal mask: the child neither
    // shares the terminal's signals nor inherits what the application blocked.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t child = 0;
    int rc = posix_spawnp(&child, args[0], &actions, &attr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) return false;
    if (pid) *pid = child;
    // Not waited for by the export; a reaper collects its status once it ends. Without a
    // thread for it the command still runs, and its end is collected with the program's.
    kts::Thread *reaper = kts::thread_create([child] {
        int status = 0;
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    });
    if (!reaper)
        core::log_warning("Post-export command: no thread could be started to wait for its end (the system gives no "
                          "more threads); it runs on, and is collected when the program ends");
    kts::thread_detach(reaper);
    return true;
}

}  // namespace main
