#pragma once
#include <string>

// One connection to a station's control channel: a command line out, its reply line back.
class control_client {
public:
    // Not connected when the socket is not there (yet).
    explicit control_client(const std::string& socket_path);
    ~control_client();
    control_client(const control_client&) = delete;
    control_client& operator=(const control_client&) = delete;

    bool connected() const { return fd >= 0; }
    // The reply, or "error: connection lost" when none came within 30 s.
    std::string send(const std::string& command);

private:
    int fd = -1;
};
