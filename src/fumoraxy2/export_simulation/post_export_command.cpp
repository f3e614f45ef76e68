/*
 * Decides what follows a finished export from one command string. A leading '$' hands the rest to
 * the performer callback; other text is split into arguments and spawned as a detached process
 * that is not waited for here. The returned action tells the caller which path was taken, and a
 * failed spawn only logs a warning.
 */
#include "fumoraxy2/export_simulation/export_simulation.h"

#include "core/log.h"
#include "kio/kio.h"

namespace main {

std::vector<std::string> split_command_line(std::string_view text) {
    std::vector<std::string> args;
    std::string current;
    bool in_arg = false, quoted = false;
    for (usize i = 0; i < text.size();) {
        char c = text[i];
        if (c == '\\') {
            usize n = 0;
            while (i < text.size() && text[i] == '\\') ++n, ++i;
            in_arg = true;
            if (i < text.size() && text[i] == '"') {
                // Before a quote, backslashes pair up: three give one backslash and a literal
                // quote. After an even count the quote stays unread, so the next pass toggles
                // quoting.
                current.append(n / 2, '\\');
                if (n % 2 == 1) {
                    current += '"';
                    ++i;
                }
            } else {
                current.append(n, '\\');
            }
            continue;
        }
        if (c == '"') {
            quoted = !quoted;
            // Makes "" yield an empty argument instead of vanishing.
            in_arg = true;
        } else if (!quoted && (c == ' ' || c == '\t' || c == '\v')) {
            if (in_arg) args.push_back(std::move(current));
            // A moved-from string has an unspecified value, so it is cleared before reuse.
            current.clear();
            in_arg = false;
        } else {
            current += c;
            in_arg = true;
        }
        ++i;
    }
    // An unclosed quote runs to the end of the text.
    if (in_arg) args.push_back(std::move(current));
    return args;
}

Post_Export_Action run_post_export_command(std::string_view command, bool thumbnail_only,
                                           const Command_Performer &performer, i64 *pid) {
    // A thumbnail refresh is no export the user asked to follow up.
    if (command.empty() || thumbnail_only) return Post_Export_Action::Nothing;
    if (command[0] == '$') {
        if (!performer.perform) {
            core::log_warning("The post-export command %v names a window command and was not run: a command-line "
                              "export performs no window commands",
                              command);
            return Post_Export_Action::Not_Run;
        }
        performer.perform(performer.user, command.substr(1));
        return Post_Export_Action::Ui_Command;
    }
    std::vector<std::string> argv = split_command_line(command);
    // Blanks alone give no arguments, and argv[0] is read below.
    if (argv.empty()) return Post_Export_Action::Nothing;
    core::log_info("Spawning: %v", kio::process_command_line(argv));
    i64 child = 0;
    if (!spawn_detached_quiet(argv, &child)) {
        // The export's own result stands: a warning, not a failure of the run.
        core::log_warning("The post-export command %v could not be started (the export itself finished)", argv[0]);
        return Post_Export_Action::Spawn_Failed;
    }
    // Written only on success; other outcomes leave the caller's value untouched.
    if (pid) *pid = child;
    return Post_Export_Action::Spawned;
}

}  // namespace main
