#include "control_socket.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/local_socket.h"

namespace m640::sim::gadget {
namespace {

constexpr size_t kLineLimit = 256;
constexpr int kLineWaitMs = 2000;

// Reads up to a line end (not kept) or `limit` bytes, waiting at most
// kLineWaitMs for each part.
bool ReadLine(int fd, std::string& line) {
    line.clear();
    while (line.size() < kLineLimit) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, kLineWaitMs) <= 0) {
            return false;
        }
        char c = 0;
        const ssize_t n = ::read(fd, &c, 1);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return !line.empty();
        }
        if (c == '\n') {
            return true;
        }
        line += c;
    }
    return false;
}

}  // namespace

ControlSocket::~ControlSocket() {
    if (client_ >= 0) {
        ::close(client_);
    }
    if (fd_ >= 0) {
        ::close(fd_);
        ::unlink(path_.c_str());
    }
}

bool ControlSocket::Listen(const std::string& path, std::string& error) {
    sockaddr_un address{};
    if (!platform::FillLocalAddress(path, address)) {
        error = "control socket path too long: " + path;
        return false;
    }
    if (SendControlLine(path, "ping").rfind("ok", 0) == 0) {
        error = "another gadget listens on " + path + " (stop it first)";
        return false;
    }
    ::unlink(path.c_str());  // left by one that was killed
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd_ < 0) {
        error = std::string("socket: ") + std::strerror(errno);
        return false;
    }
    // Made with no access for others, then listening: no moment in which
    // another user could connect.
    const mode_t old = ::umask(0177);
    const int bound = ::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    ::umask(old);
    if (bound != 0 || ::listen(fd_, 8) != 0) {
        error = path + ": " + std::strerror(errno);
        ::close(fd_);
        fd_ = -1;
        return false;
    }
    path_ = path;
    return true;
}

bool ControlSocket::Take(std::string& line) {
    client_ = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client_ < 0) {
        return false;
    }
    ucred peer{};
    socklen_t size = sizeof peer;
    const bool trusted = ::getsockopt(client_, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 &&
                         (peer.uid == 0 || peer.uid == ::geteuid());
    if (!trusted || !ReadLine(client_, line)) {
        if (!trusted) {
            platform::SendAll(client_, "error: only the gadget's own user may control it\n");
        }
        ::close(client_);
        client_ = -1;
        return false;
    }
    return true;
}

void ControlSocket::Answer(const std::string& reply) {
    if (client_ < 0) {
        return;
    }
    platform::SendAll(client_, reply + "\n");
    ::close(client_);
    client_ = -1;
}

std::string SendControlLine(const std::string& path, const std::string& line) {
    sockaddr_un address{};
    if (!platform::FillLocalAddress(path, address)) {
        return "error: control socket path too long";
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return std::string("error: socket: ") + std::strerror(errno);
    }
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        const std::string why = std::strerror(errno);
        ::close(fd);
        return "error: no gadget listens on " + path + " (" + why + ")";
    }
    platform::SendAll(fd, line + "\n");
    std::string reply;
    char buf[512];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        // A plug waits for the host to see the device: allow it time.
        if (::poll(&p, 1, 30000) <= 0) {
            break;
        }
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        reply.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    while (!reply.empty() && reply.back() == '\n') {
        reply.pop_back();
    }
    return reply.empty() ? "error: the gadget gave no answer" : reply;
}

}  // namespace m640::sim::gadget
