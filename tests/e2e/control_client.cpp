/*
 * Sends one newline-ended command over a Unix stream socket to a station's control channel and
 * reads back one reply line, byte by byte.
 */
#include "tests/e2e/control_client.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

control_client::control_client(const std::string& socket_path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // A path that leaves no room for its terminating NUL leaves fd at -1, so connected() is false.
    if (socket_path.size() >= sizeof addr.sun_path) return;
    std::memcpy(addr.sun_path, socket_path.c_str(), socket_path.size() + 1);
    fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // A failed connect closes the socket and resets fd, so the destructor does not close it again.
    if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        fd = -1;
    }
}

control_client::~control_client() {
    if (fd >= 0) ::close(fd);
}

std::string control_client::send(const std::string& command) {
    const std::string line = command + "\n";
    // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE; a partial send counts as a lost
    // connection.
    if (fd < 0 || ::send(fd, line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size()))
        return "error: connection lost";
    std::string reply;
    char c = 0;
    while (true) {
        pollfd p{fd, POLLIN, 0};
        // Reading single bytes never consumes past the newline; the 30 s limit applies to each
        // byte, not the whole reply.
        if (::poll(&p, 1, 30000) <= 0 || ::recv(fd, &c, 1, 0) != 1) return "error: connection lost";
        if (c == '\n') return reply;
        reply.push_back(c);
    }
}
