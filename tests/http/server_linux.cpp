/*
 * Runs the child processes behind the tests: the Python server, which stays up, and the openssl
 * commands, which run to their end. start_server learns the server's ports from the first line on
 * a pipe and leaves the process id in Server, where stop_server finds it. make_test_certificates
 * has to succeed before the server starts, because the server is given the files it makes.
 */
#include "http_test.h"

#include "support/test_support.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

extern char **environ;

namespace http_test {

namespace {

// The pointers lead into the strings of command, which must outlive the result and stay unchanged.
// The closing null marks the end of the list for the spawn call.
std::vector<char *> argv_of(const std::vector<std::string> &command) {
    std::vector<char *> argv;
    for (const std::string &s : command) argv.push_back(const_cast<char *>(s.c_str()));
    argv.push_back(nullptr);
    return argv;
}

}  // namespace

bool start_server(const std::string &script, const std::vector<std::string> &args, Server *out) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    std::vector<std::string> command = {"python3", "-u", script};
    command.insert(command.end(), args.begin(), args.end());
    std::vector<char *> argv = argv_of(command);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Both pipe ends are close-on-exec, but the copy made as descriptor 1 is not, so the child
    // keeps just its standard output.
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, "python3", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (rc != 0) {
        ::close(fds[0]);
        return false;
    }
    // Read the first line, waiting at most 10 s.
    std::string line;
    while (line.find('\n') == std::string::npos) {
        pollfd p{fds[0], POLLIN, 0};
        if (::poll(&p, 1, 10000) <= 0) break;
        char buffer[128];
        // Gives 0 if the child exits without printing a line, because the parent has already
        // closed its own write end.
        ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n <= 0) break;
        line.append(buffer, usize(n));
    }
    ::close(fds[0]);
    // Set before the line is checked, as stop_server needs it to end a child that reported no
    // usable ports.
    out->pid = pid;
    if (std::sscanf(line.c_str(), "PORT %d %d", &out->port, &out->tls_port) != 2 || out->port <= 0) {
        stop_server(out);
        return false;
    }
    return true;
}

void stop_server(Server *server) {
    // kill() with 0 would signal the test program's own process group, so a server that never
    // started has to return here.
    if (server->pid <= 0) return;
    ::kill(server->pid, SIGKILL);
    int status = 0;
    ::waitpid(server->pid, &status, 0);
    // Makes a second call do nothing.
    server->pid = 0;
}

bool run_quietly(const std::vector<std::string> &command) {
    std::vector<char *> argv = argv_of(command);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return false;
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return false;
    // The exit code means something only after a normal exit; a command ended by a signal counts
    // as failed.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool make_test_certificates(const std::string &folder) {
    const std::string ca_key = folder + "/ca.key", ca = folder + "/ca.pem", csr = folder + "/server.csr",
                      key = folder + "/key.pem", cert = folder + "/cert.pem", ext = folder + "/server.ext";
    // Without -nodes openssl would ask for a passphrase to encrypt the new key.
    const std::vector<std::string> ec = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
    std::vector<std::string> make_ca = {"openssl", "req", "-x509"};
    make_ca.insert(make_ca.end(), ec.begin(), ec.end());
    make_ca.insert(make_ca.end(), {"-keyout", ca_key, "-out", ca, "-subj", "/CN=Test Authority", "-days", "1"});
    std::vector<std::string> make_request = {"openssl", "req"};
    make_request.insert(make_request.end(), ec.begin(), ec.end());
    make_request.insert(make_request.end(), {"-keyout", key, "-out", csr, "-subj", "/CN=127.0.0.1"});
    // Signing reads what the three earlier steps wrote, so the order matters and the first failure
    // ends the chain. The subjectAltName ties the certificate to the address clients connect to.
    return fumo_test::write_native_file(ext, "subjectAltName=IP:127.0.0.1\n") && run_quietly(make_ca) &&
           run_quietly(make_request) &&
           run_quietly({"openssl", "x509", "-req", "-in", csr, "-CA", ca, "-CAkey", ca_key, "-CAcreateserial", "-out",
                        cert, "-days", "1", "-extfile", ext});
}

int refused_port() {
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    if (s < 0) return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free one, which getsockname then reports in network byte
    // order. The function returns 0 if any step fails.
    address.sin_port = 0;
    socklen_t size = sizeof address;
    int port = 0;
    if (::bind(s, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
        ::getsockname(s, reinterpret_cast<sockaddr *>(&address), &size) == 0)
        port = ntohs(address.sin_port);
    ::close(s);  // bound but never listening: connections to it are refused
    return port;
}

}  // namespace http_test
