/*
 * Runs the control socket on a thread of its own. start checks the folder, replaces a stale socket
 * file, binds under a private umask and listens. serve then polls a wake-up pipe, the listener and
 * every client. Each client's bytes are cut into lines, and execute answers each line from the
 * command table. Frame commands are posted to main_queue, and the channel thread waits until the
 * main thread's frame loop has run them. stop writes to the pipe to end the poll, joins the
 * thread, then closes everything and removes the socket file.
 */
#include "sim/control/control_channel.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "app/logging/module_log.h"
#include "sim/control/command_line.h"

namespace {
constexpr module_log control_channel_log{"control_channel.cpp"};
}  // namespace

namespace {

// How long a command may wait for the main thread before the client hears it
// is busy: longer than `text` waits for the screen to settle, and well inside
// what a client waits for an answer.
constexpr auto main_thread_wait = std::chrono::seconds(20);
// The slice bounds how long a wait takes to notice stop() or the deadline.
constexpr auto main_thread_wait_slice = std::chrono::milliseconds(50);

bool fill_address(const std::string& path, sockaddr_un& addr) {
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    // sun_path must also hold the terminating NUL, so the path has to be strictly shorter than it.
    if (path.empty() || path.size() >= sizeof addr.sun_path) return false;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// Whoever may write to the socket's folder could put their own socket in its
// place, so the folder must be the station user's and closed to everybody else.
bool is_private_folder(const std::string& socket_path) {
    const auto slash = socket_path.rfind('/');
    // "sock" gives ".", "/sock" gives "/", and "a/b/sock" gives "a/b".
    const std::string folder = slash == std::string::npos ? std::string(".")
                               : slash == 0               ? std::string("/")
                                                          : socket_path.substr(0, slash);
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) {
        control_channel_log.error("Cannot use the control socket's folder {0}: {1}; no control channel.", folder,
                                  std::strerror(errno));
        return false;
    }
    // Refused when the folder has another owner, or when its group or other write bit is set.
    if (st.st_uid != ::geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        control_channel_log.error(
            "The control socket's folder {0} (owner uid {1}, mode {2:o}) must belong to the station's user (uid {3}) "
            "and be writable by nobody else; no control channel.",
            folder, st.st_uid, st.st_mode & 07777, ::geteuid());
        return false;
    }
    return true;
}

// The socket is the station's user's alone: bound under a umask that leaves
// nobody else any permission. Other threads see the narrower umask for the
// length of the bind only, which can only make what they create more private.
int bind_private(int fd, const sockaddr_un& addr) {
    // The mask clears every group and other bit and the owner's execute bit, so the socket is
    // created as 0600.
    const mode_t previous = ::umask(S_IRWXG | S_IRWXO | S_IXUSR);
    const int rv = ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    const int bind_errno = errno;
    ::umask(previous);
    // The bind's errno is put back after the umask is restored, for the caller's log message.
    errno = bind_errno;
    return rv;
}

// A socket file nobody answers on is left over from an earlier run.
void remove_stale_socket(const sockaddr_un& addr) {
    unique_fd probe(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!probe) return;
    // Only a refused connection removes the file. A socket someone answers on, or any other error,
    // leaves it, and the bind below then fails.
    if (::connect(probe.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 && errno == ECONNREFUSED)
        ::unlink(addr.sun_path);
}

}  // namespace

control_channel::control_channel() = default;

control_channel::~control_channel() { stop(); }

// Adding a name again replaces the earlier command. A plain command leaves start_frames empty,
// which is how execute tells the two kinds apart.
void control_channel::add_command(const std::string& name, handler h) { commands[name] = {std::move(h), {}}; }

void control_channel::add_main_thread_command(const std::string& name, handler h) {
    // The handler becomes a try that always yields a reply, so it runs in a single frame. The
    // words are copied in because the try runs later, on the main thread.
    add_frame_command(name, [h = std::move(h)](const std::vector<std::string>& args) -> main_thread_queue::attempt {
        return [h, args]() -> std::optional<std::string> { return h(args); };
    });
}

void control_channel::add_frame_command(const std::string& name, frame_handler start) {
    commands[name] = {{}, std::move(start)};
}

int control_channel::start(const std::string& socket_path) {
    // A channel that is already running returns 0 and does not reopen.
    if (is_running()) return 0;
    sockaddr_un addr;
    if (!fill_address(socket_path, addr)) {
        control_channel_log.error("Control socket path is empty or too long: {0}", socket_path);
        return 1;
    }
    if (!is_private_folder(socket_path)) return 1;
    remove_stale_socket(addr);
    unique_fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd || bind_private(fd.get(), addr) != 0 || ::listen(fd.get(), 8) != 0) {
        control_channel_log.error("Cannot listen on control socket {0}: {1}", socket_path, std::strerror(errno));
        return 1;
    }
    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        control_channel_log.error("Cannot create the control channel's wake-up pipe: {0}", std::strerror(errno));
        ::unlink(socket_path.c_str());
        return 1;
    }
    wake_read.reset(pipe_fds[0]);
    wake_write.reset(pipe_fds[1]);
    listener = std::move(fd);
    path = socket_path;
    running = true;
    // running is set before the thread starts, so serve's loop is entered.
    worker = std::thread([this] { serve(); });
    control_channel_log.info("Listening for control commands on {0}", path);
    return 0;
}

void control_channel::stop() {
    if (!worker.joinable()) return;
    // running is cleared before the byte is written, so the poll it wakes returns to a serve that
    // sees the stop. The write's result is ignored because a full non-blocking pipe already holds
    // a byte.
    running = false;
    const char byte = 1;
    (void)!::write(wake_write.get(), &byte, 1);
    worker.join();
    // These are torn down only after the join, because serve uses them without locks.
    clients.clear();
    listener.reset();
    wake_read.reset();
    wake_write.reset();
    main_queue.clear();
    ::unlink(path.c_str());
    control_channel_log.info("Control channel closed");
}

std::string control_channel::run_on_main_thread(const frame_handler& start, const std::vector<std::string>& args) {
    auto reply = main_queue.post_until_done(start(args));
    const auto deadline = std::chrono::steady_clock::now() + main_thread_wait;
    // Waits in slices. At stop, or after 20 s without a reply, the client hears "error: station
    // busy".
    while (reply.wait_for(main_thread_wait_slice) != std::future_status::ready) {
        if (!running || std::chrono::steady_clock::now() >= deadline) return "error: station busy";
    }
    try {
        return reply.get();
    } catch (const std::exception& e) {
        // An exception the try threw on the main thread comes back through get() and becomes an
        // error reply.
        return std::string("error: ") + e.what();
    }
}

std::string control_channel::execute(const std::string& line) {
    auto words = split_command_words(line);
    // A line of white space only, such as "\r" or "  ", has no words.
    if (words.empty()) return "error: empty command";
    const auto it = commands.find(words.front());
    if (it == commands.end()) return "error: unknown command " + words.front();
    words.erase(words.begin());
    try {
        // An exception from a handler, or from turning the words into a try, becomes an error
        // reply, so a bad command never ends the thread.
        return it->second.start_frames ? run_on_main_thread(it->second.start_frames, words) : it->second.run(words);
    } catch (const std::exception& e) {
        return std::string("error: ") + e.what();
    }
}

void control_channel::serve() {
    while (running) {
        // Rebuilt each pass because clients come and go. Index 0 is the pipe, 1 the listener, and
        // client i sits at i + 2.
        std::vector<pollfd> fds;
        fds.push_back({wake_read.get(), POLLIN, 0});
        fds.push_back({listener.get(), POLLIN, 0});
        for (const auto& c : clients) fds.push_back({c.fd.get(), POLLIN, 0});
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) continue;
            control_channel_log.error("poll failed: {0}", std::strerror(errno));
            return;
        }
        // Woken by stop's pipe byte, so the loop ends without reading it.
        if (!running) return;
        if (fds[1].revents & POLLIN) accept_client();
        // Clients accepted just now were not polled; the fds vector is shorter than clients.
        std::vector<client> kept;
        for (size_t i = 0; i < clients.size(); ++i) {
            const bool polled = i + 2 < fds.size();
            const short ev = polled ? fds[i + 2].revents : 0;
            // A client with no events is kept. One with any event, hang-up and error included, is
            // kept only if read_from says so; after a hang-up recv returns 0 and the client is
            // dropped.
            if (ev == 0 || read_from(clients[i])) kept.push_back(std::move(clients[i]));
        }
        clients = std::move(kept);
    }
}

void control_channel::accept_client() {
    unique_fd fd(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
    // A failed accept, including nothing left to accept on the non-blocking listener, is ignored.
    if (!fd) return;
    // The channel acts as the person at the desk: only the station's own user may use it.
    ucred peer{};
    socklen_t length = sizeof peer;
    if (::getsockopt(fd.get(), SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != ::geteuid()) {
        control_channel_log.warn("Refused a control connection from uid {0}, pid {1}: not the station's user.",
                                 peer.uid, peer.pid);
        // The refused descriptor closes as it goes out of scope, without a reply.
        return;
    }
    if (clients.size() >= max_clients) {
        // The refused client is sent one error line and is then closed as `refused` goes out of
        // scope.
        client refused{std::move(fd), {}};
        reply(refused, "error: too many clients");
        return;
    }
    clients.push_back({std::move(fd), {}});
}

bool control_channel::reply(client& c, const std::string& text) {
    const std::string line = text + "\n";
    // MSG_NOSIGNAL: a client that went away must not raise SIGPIPE in the station.
    const ssize_t sent = ::send(c.fd.get(), line.data(), line.size(), MSG_NOSIGNAL);
    // A partial send counts as a failure, and read_from then drops the client.
    return sent == static_cast<ssize_t>(line.size());
}

bool control_channel::read_from(client& c) {
    char buffer[512];
    const ssize_t n = ::recv(c.fd.get(), buffer, sizeof buffer, 0);
    // 0 is an orderly close by the client.
    if (n == 0) return false;
    // Only interrupted or would-block reads keep the client; any other error drops it.
    if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    c.pending.append(buffer, static_cast<size_t>(n));
    std::string line;
    // Answers every whole line received so far before returning to poll.
    for (;;) {
        switch (next_command_line(c.pending, line, max_line_length)) {
            case command_line_status::none:
                return true;
            case command_line_status::too_long:
                reply(c, "error: line too long");
                return false;
            case command_line_status::line:
                // execute runs on this thread, so a main-thread command holds up all other clients
                // for up to 20 s.
                if (!reply(c, execute(line))) return false;
                break;
        }
    }
}
