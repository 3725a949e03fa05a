// The running gadget's control socket: a local stream socket that takes one
// line ("unplug keyboard") and answers one line ("ok", or "error: why").
// Only the gadget's own user (root, as it must be) may talk to it.
#pragma once

#include <string>

namespace m640::sim::gadget {

inline constexpr const char* kDefaultControlPath = "/run/m640-usb-gadget.sock";

class ControlSocket {
  public:
    ControlSocket() = default;
    ~ControlSocket();
    ControlSocket(const ControlSocket&) = delete;
    ControlSocket& operator=(const ControlSocket&) = delete;

    // Listens on `path` (mode 0600). Fails when another gadget listens there;
    // a socket file nobody listens on is replaced.
    bool Listen(const std::string& path, std::string& error);
    int Fd() const { return fd_; }
    // Takes one connection: reads its line into `line`. False when there
    // was none, it came from another user, or it sent no line in time.
    // A true return must be followed by Answer.
    bool Take(std::string& line);
    void Answer(const std::string& reply);

  private:
    int fd_ = -1;
    int client_ = -1;
    std::string path_;
};

// Sends `line` to the gadget listening on `path` and returns its answer, or
// "error: ..." when none listens.
std::string SendControlLine(const std::string& path, const std::string& line);

}  // namespace m640::sim::gadget
