// stationctl [--socket PATH] COMMAND...
// Sends one command to a simulated station's control channel and prints the
// reply. Exit status: 0 "ok", 1 error reply (or no command given), 2 cannot connect.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "sim/control/unique_fd.h"

namespace {

// Used when STATION_CONTROL_SOCKET is unset or empty and no --socket is given.
constexpr const char* default_socket = "/tmp/station-control.sock";
constexpr int reply_timeout_ms = 10000;

// Loops because send may write only part of the text; MSG_NOSIGNAL makes a closed peer return an
// error instead of raising SIGPIPE and ending the process.
bool send_all(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Reads one byte at a time so nothing past the newline is consumed. Each byte waits up to
// reply_timeout_ms, so the limit applies to silence between bytes, not to the whole reply. A
// connection closed after some text still yields that text as the line.
bool read_line(int fd, std::string& line) {
    char c;
    while (true) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, reply_timeout_ms) <= 0) return false;
        const ssize_t n = ::recv(fd, &c, 1, 0);
        if (n <= 0) return !line.empty();
        if (c == '\n') return true;
        line.push_back(c);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const char* env = std::getenv("STATION_CONTROL_SOCKET");
    std::string path = env && *env ? env : default_socket;
    std::string command;
    for (int i = 1; i < argc; ++i) {
        // --socket is honoured only before the first command word, so a later one becomes part of
        // the command; words are joined with single spaces, e.g. stationctl key 5 sends "key 5".
        if (std::strcmp(argv[i], "--socket") == 0 && i + 1 < argc && command.empty()) {
            path = argv[++i];
            continue;
        }
        if (!command.empty()) command += ' ';
        command += argv[i];
    }
    if (command.empty()) {
        std::fprintf(stderr, "usage: stationctl [--socket PATH] COMMAND...\n");
        return 1;
    }

    sockaddr_un addr;
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    // sun_path needs room for the terminating null byte, so a path exactly as long as sun_path is
    // refused too.
    if (path.size() >= sizeof addr.sun_path) {
        std::fprintf(stderr, "stationctl: socket path too long: %s\n", path.c_str());
        return 2;
    }
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    unique_fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    // A failed socket() leaves fd at -1, which the bool test catches before connect is tried.
    if (!fd || ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        std::fprintf(stderr, "stationctl: cannot connect to %s: %s\n", path.c_str(), std::strerror(errno));
        return 2;
    }
    std::string reply;
    if (!send_all(fd.get(), command + "\n") || !read_line(fd.get(), reply)) {
        std::fprintf(stderr, "stationctl: no reply from %s\n", path.c_str());
        return 1;
    }
    std::printf("%s\n", reply.c_str());
    // Any reply that begins with "ok" counts as success; every other reply exits with 1.
    return reply.rfind("ok", 0) == 0 ? 0 : 1;
}
