// Native message boxes and the system clipboard through SDL.
#include "kui/sdl/kui_sdl.h"

#include "core/log.h"
#include "kts/kts.h"

#include <SDL.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

namespace kui_sdl {

namespace {

std::atomic<bool> message_box_batch{false};

// SDL shows an X11 box in a process of its own, forked from the thread that asks and waited for
// there. While a box is being shown, the write end of a pipe on which that child says its id.
std::atomic<int> box_pid_pipe{-1};
pid_t box_parent = 0;

// In the child of a fork made while a box is shown: the box goes with this process (at its exit,
// a stop's included, the kernel ends it), and the id goes to the box's watcher.
void on_fork_child() {
    const int fd = box_pid_pipe.load();
    if (fd < 0) return;
    (void)prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != box_parent) _exit(1);
    const pid_t self = getpid();
    if (write(fd, &self, sizeof self) != sizeof self) return;
}

// Shows the box; a stop asked meanwhile (termination_requested) ends the box's process, and
// SDL's wait with it. Whether the stop ended it.
bool show_box_until_stop(const SDL_MessageBoxData &data, int *hit, int *result) {
    static std::once_flag registered;
    std::call_once(registered, [] { (void)pthread_atfork(nullptr, nullptr, on_fork_child); });
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        *result = SDL_ShowMessageBox(&data, hit);
        return false;
    }
    box_parent = getpid();
    box_pid_pipe.store(fds[1]);
    std::atomic<bool> shown{true};
    std::atomic<bool> stopped{false};
    std::atomic<bool> ready{false};
    // SDL may start more than one process for a box (zenity's check, zenity, its own X11 box when
    // those fail): each says its id, and once a stop is asked each is ended. A process forked
    // while another thread holds a lock of the allocator never gets it, so the watcher has
    // started and made its first calls before SDL forks, and allocates nothing afterwards.
    std::vector<pid_t> boxes;
    boxes.reserve(64);
    // No watcher (the system gives no thread): the box stays until it is answered, and goes with
    // the process.
    kts::Thread *watcher = kts::thread_create([&] {
        (void)termination_requested();
        ready.store(true);
        ready.notify_one();
        while (shown.load()) {
            pollfd wait{fds[0], POLLIN, 0};
            (void)poll(&wait, 1, 20);
            for (pid_t said = 0; read(fds[0], &said, sizeof said) == sizeof said;)
                if (boxes.size() < boxes.capacity()) boxes.push_back(said);
            if (boxes.empty() || !termination_requested()) continue;
            stopped.store(true);
            for (const pid_t box : boxes) (void)kill(box, SIGKILL);
            boxes.clear();
        }
    });
    if (watcher) ready.wait(false);
    *result = SDL_ShowMessageBox(&data, hit);
    box_pid_pipe.store(-1);
    shown.store(false);
    kts::thread_destroy(watcher);
    close(fds[0]);
    close(fds[1]);
    return stopped.load();
}

}  // namespace

bool display_available() {
    const char *x11 = std::getenv("DISPLAY");
    const char *wayland = std::getenv("WAYLAND_DISPLAY");
    return (x11 && *x11) || (wayland && *wayland);
}

std::string wrap_message_box_text(std::string_view text, usize columns) {
    columns = std::max<usize>(columns, 1);
    std::string out;
    for (bool more = true; more;) {
        const usize end = text.find('\n');
        more = end != std::string_view::npos;
        std::string_view line = text.substr(0, end);
        text = more ? text.substr(end + 1) : std::string_view{};
        while (line.size() > columns) {
            // The last blank within the line ends it; a word longer than the line breaks after
            // its last '/' there, else at the width (never inside a UTF-8 sequence).
            usize cut = line.substr(0, columns + 1).find_last_of(' ');
            usize skip = 1;
            if (cut == std::string_view::npos || cut == 0) {
                const usize slash = line.substr(0, columns).find_last_of('/');
                cut = slash != std::string_view::npos ? slash + 1 : columns;
                while (cut > 1 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
                skip = 0;
            }
            out.append(line.substr(0, cut)).push_back('\n');
            line.remove_prefix(cut + skip);
        }
        out.append(line);
        if (more) out.push_back('\n');
    }
    return out;
}

void set_message_box_batch(bool batch) { message_box_batch = batch; }

Message_Box_Button message_box(std::string_view title, std::string_view message, bool ok_only, bool error) {
    Message_Box_Button fallback = ok_only ? Message_Box_Button::Ok : Message_Box_Button::Yes;
    std::string t(title), m(message);
    if (message_box_batch || !display_available()) {
        std::fprintf(stderr, "%s\n%s\n", t.c_str(), m.c_str());
        std::fflush(stderr);
        core::log_info("Message box \"%v\" answered %v without asking: %v", t,
                       ok_only ? "Ok" : "Yes", m);
        return fallback;
    }
    SDL_MessageBoxButtonData buttons[2] = {};
    int count = 0;
    if (ok_only) {
        buttons[count++] = {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, int(Message_Box_Button::Ok), "Ok"};
    } else {
        buttons[count++] = {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, int(Message_Box_Button::Yes), "Yes"};
        buttons[count++] = {0, int(Message_Box_Button::No), "No"};
    }
    SDL_MessageBoxData data{};
    data.flags = error ? SDL_MESSAGEBOX_ERROR : SDL_MESSAGEBOX_INFORMATION;
    data.window = nullptr;
    data.title = t.c_str();
    const std::string wrapped = wrap_message_box_text(m, MESSAGE_BOX_COLUMNS);
    data.message = wrapped.c_str();
    data.numbuttons = count;
    data.buttons = buttons;
    int hit = 0;
    int result = 0;
    if (show_box_until_stop(data, &hit, &result)) {
        core::log_info("Message box \"%v\" was closed by a termination signal", t);
        return Message_Box_Button::Unknown;
    }
    if (result != 0) {
        core::log_warning("Message box \"%v\" could not be shown: %v", t, SDL_GetError());
        return Message_Box_Button::Unknown;
    }
    if (hit < 0) return Message_Box_Button::Unknown;
    return Message_Box_Button(hit);
}

void set_clipboard_text(void *, std::string_view text) {
    std::string copy(text);  // SDL wants a NUL-terminated text and keeps its own copy
    if (SDL_SetClipboardText(copy.c_str()) != 0)
        core::log_warning("The clipboard could not be set: %v", SDL_GetError());
}

std::string get_clipboard_text(void *) {
    char *text = SDL_GetClipboardText();
    if (!text) return {};
    std::string out(text);
    SDL_free(text);
    return out;
}

}  // namespace kui_sdl
