// Messages between programs of one desktop user, and the one-instance rule.
//
// The first instance of the program takes an advisory lock and listens on a
// local stream socket in the user's runtime folder; a second instance finds
// the lock taken, sends its instance message over the socket and ends. Other
// programs of the same user send their messages the same way. Peers of
// another user are refused. The wire format is described in docs/messages.md.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/event_fd.h"

namespace m640::platform {

// Registered message names.
inline constexpr std::string_view kInstanceMessage = "M640-ARC-ONE";
inline constexpr std::string_view kForwardMessage = "{4695579F-999A-41d4-9FAF-EFFCE93EBF15}";
inline constexpr std::string_view kAnnounceMessage = "{4695579F-999A-41d4-9FAF-EFFCE93EBF16}";
inline constexpr std::string_view kLightingControlMessage =
    "{4695579F-999A-41d4-9FAF-EFFCE93EBF17}";
inline constexpr std::string_view kDeviceListRequestMessage =
    "{4695579F-999A-41d4-9FAF-EFFCE93EBF18}";
// Plugs or unplugs one of the running program's virtual devices (m640ctl
// virtual): wParam 1 plug, 0 unplug, the data the device's name.
inline constexpr std::string_view kVirtualDeviceMessage = "M640-ARC-ONE.VirtualDevice";
inline constexpr std::string_view kGameStart = "Game_Start";
inline constexpr std::string_view kGameEnd = "Game_End";
inline constexpr std::string_view kGameKill = "Game_Kill";
inline constexpr std::string_view kGameDeath = "Game_Death";

// The registered name of a message given by its registered name or by its
// alias ("InstanceMessage", "ForwardMessage", "AnnounceMessage",
// "LightingControlMessage", "DeviceListRequestMessage"); nothing for a name
// the program does not take.
std::optional<std::string> RegisteredMessageName(std::string_view nameOrAlias);

struct Message {
    std::string name;
    int64_t wParam = 0;
    int64_t lParam = 0;
    std::vector<uint8_t> data;  // copy-data payload, usually empty
};

// A reply sent back on the same connection (the copy-data record of a
// request).
struct Reply {
    uint32_t identifier = 0;
    std::vector<uint8_t> data;
};

// Wire format, shared by the server, the client and the tests.
inline constexpr size_t kMaxHeaderLine = 512;
inline constexpr size_t kMaxData = 65536;
std::string EncodeMessage(const Message& m);
std::string EncodeReply(const Reply& r);

// Incremental parser of the byte stream of one connection.
class MessageParser {
  public:
    enum class State { NeedMore, Complete, Invalid };
    // Appends bytes; call Next() until it stops returning Complete.
    void Feed(const char* bytes, size_t n);
    State Next(Message& out);

  private:
    std::string buffer_;
};

// Folder of the socket and the lock: $XDG_RUNTIME_DIR/M640-ARC-ONE, or
// /tmp/M640-ARC-ONE-<uid> when the runtime folder is not set. Created with
// mode 0700; an existing folder must belong to the user and be closed to
// others, else the result is empty.
std::string MessageFolder();

class MessageServer {
  public:
    using Handler = std::function<std::optional<Reply>(const Message&)>;

    // `folder` defaults to MessageFolder().
    explicit MessageServer(std::string folder = {});
    ~MessageServer();
    MessageServer(const MessageServer&) = delete;
    MessageServer& operator=(const MessageServer&) = delete;

    enum class Claim { Primary, AlreadyRunning, Failed };
    // Takes the instance lock and listens. AlreadyRunning when another
    // process holds the lock (a lock left by a process that died is free
    // again, and its socket file is replaced).
    Claim ClaimInstance();

    // Serves connections on a thread of its own; the handler runs there.
    void Start(Handler handler);
    void Stop();

    const std::string& SocketPath() const { return socketPath_; }
    // The user whose programs may send messages: our own. Tests name another
    // one to see our own connections refused as a stranger's would be;
    // call before Start().
    void AcceptPeersOf(uid_t user) { peerUser_ = user; }

    // Messages refused because the peer belonged to another user, or could
    // not be parsed.
    int RefusedPeers() const { return refusedPeers_.load(); }
    int InvalidMessages() const { return invalidMessages_.load(); }
    // Clients dropped for being silent, or to make room for a new one.
    int IdleDropped() const { return idleDropped_.load(); }

  private:
    void Serve();

    std::string folder_;
    std::string socketPath_;
    int lockFd_ = -1;
    int listenFd_ = -1;
    EventFd stop_;
    Handler handler_;
    std::thread thread_;
    uid_t peerUser_;
    std::atomic<int> refusedPeers_{0};
    std::atomic<int> invalidMessages_{0};
    std::atomic<int> idleDropped_{0};
};

// Sends one message to the running instance. With `reply`, waits up to
// `timeoutMs` for the reply record. False when no instance listens.
bool SendMessageToInstance(const Message& message, std::string folder = {}, Reply* reply = nullptr,
                           int timeoutMs = 2000);

// Sends one message to every program of this user that listens the way this
// one does: each folder beside MessageFolder() (in $XDG_RUNTIME_DIR, or the
// "/tmp/*-<uid>" folders without it) that is the user's own, closed to
// others, and holds a socket named like ours. `except` (our own folder) is
// left out. One try each and no reply awaited, so a peer that is gone costs
// nothing. `root` replaces the folder searched (tests). Returns how many took
// the message.
int BroadcastMessage(const Message& message, const std::string& except = {}, std::string root = {});

}  // namespace m640::platform
