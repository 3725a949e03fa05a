#include "platform/message_socket.h"

#include "platform/local_socket.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

namespace m640::platform {

namespace {

constexpr const char* kFolderName = "M640-ARC-ONE";
constexpr const char* kSocketName = "instance.sock";
constexpr const char* kLockName = "instance.lock";
constexpr size_t kMaxName = 128;
constexpr size_t kMaxClients = 16;
// A client that sends nothing for this long is dropped: senders write their
// message at once, so only a stuck or hostile peer waits.
constexpr auto kIdleClient = std::chrono::seconds(2);

// Pairs a short name with the registered constant; RegisteredMessageName accepts either and
// answers with the constant.
struct Alias {
    std::string_view alias;
    std::string_view name;
};
constexpr Alias kAliases[] = {
    {"InstanceMessage", kInstanceMessage},
    {"ForwardMessage", kForwardMessage},
    {"AnnounceMessage", kAnnounceMessage},
    {"LightingControlMessage", kLightingControlMessage},
    {"DeviceListRequestMessage", kDeviceListRequestMessage},
};
// Names without an alias, accepted only as they stand.
constexpr std::string_view kOtherNames[] = {kGameStart, kGameEnd, kGameKill, kGameDeath};

bool ValidName(std::string_view name) {
    if (name.empty() || name.size() > kMaxName) {
        return false;
    }
    for (char c : name) {
        // A blank or newline in a name would shift the header's fields or end its line early. The
        // cast keeps bytes above 0x7F from looking negative and being refused.
        if (static_cast<unsigned char>(c) <= ' ' || c == 0x7F) {
            return false;
        }
    }
    return true;
}

template <typename T>
bool ParseWhole(std::string_view text, T& out) {
    // from_chars alone would take "12x" as 12; comparing the end refuses it. Empty text and values
    // that do not fit the type fail through ec.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size();
}

// Splits a header line into the fields between single blanks.
std::vector<std::string_view> Fields(std::string_view line) {
    std::vector<std::string_view> out;
    size_t start = 0;
    // Two blanks in a row give an empty field, and "<=" lets a trailing blank give one too: "MSG a
    // 1" splits into "MSG", "a", "" and "1". The callers' exact field counts and number checks
    // then refuse such lines.
    while (start <= line.size()) {
        const size_t blank = line.find(' ', start);
        out.push_back(line.substr(
            start, blank == std::string_view::npos ? std::string_view::npos : blank - start));
        if (blank == std::string_view::npos) {
            break;
        }
        start = blank + 1;
    }
    return out;
}

// Makes one level only, so the parent must exist. An existing entry is accepted when it is a real
// directory of this user, not a link to one, and access for group and others is taken away.
bool MakePrivateFolder(const std::string& path) {
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        return false;
    }
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) {
        return false;
    }
    if ((st.st_mode & 0077) != 0 && ::chmod(path.c_str(), 0700) != 0) {
        return false;
    }
    return true;
}

}  // namespace

std::optional<std::string> RegisteredMessageName(std::string_view nameOrAlias) {
    for (const Alias& a : kAliases) {
        if (nameOrAlias == a.alias || nameOrAlias == a.name) {
            return std::string(a.name);
        }
    }
    for (std::string_view n : kOtherNames) {
        if (nameOrAlias == n) {
            return std::string(n);
        }
    }
    return std::nullopt;
}

// The data follows the header raw and is delimited by its length, so it may hold newlines and
// zeros: name "A", parameters 1 and 2 and the data "xyz" give "MSG A 1 2 3\nxyz". The name is not
// checked here, but the parser refuses one that ValidName does not accept.
std::string EncodeMessage(const Message& m) {
    std::string out = "MSG " + m.name + " " + std::to_string(m.wParam) + " " +
                      std::to_string(m.lParam) + " " + std::to_string(m.data.size()) + "\n";
    out.append(m.data.begin(), m.data.end());
    return out;
}

std::string EncodeReply(const Reply& r) {
    std::string out =
        "REPLY " + std::to_string(r.identifier) + " " + std::to_string(r.data.size()) + "\n";
    out.append(r.data.begin(), r.data.end());
    return out;
}

void MessageParser::Feed(const char* bytes, size_t n) {
    buffer_.append(bytes, n);
}

// Takes at most one message from the front of the buffer and sets `out` only on Complete. NeedMore
// leaves the buffer as it is, and the header is parsed again next time. Invalid leaves it too, so
// the same bytes would fail again and the caller has to give up the connection.
MessageParser::State MessageParser::Next(Message& out) {
    const size_t newline = buffer_.find('\n');
    if (newline == std::string::npos) {
        // Without a newline, more bytes than a header may have can no longer become valid;
        // stopping here also bounds the buffer.
        return buffer_.size() > kMaxHeaderLine ? State::Invalid : State::NeedMore;
    }
    if (newline > kMaxHeaderLine) {
        return State::Invalid;
    }
    const std::string_view line(buffer_.data(), newline);
    const auto f = Fields(line);
    Message m;
    size_t dataLength = 0;
    if (f.size() != 5 || f[0] != "MSG" || !ValidName(f[1]) || !ParseWhole(f[2], m.wParam) ||
        !ParseWhole(f[3], m.lParam) || !ParseWhole(f[4], dataLength) || dataLength > kMaxData) {
        return State::Invalid;
    }
    // The length has already passed the kMaxData limit, so this sum stays small and the wait for
    // data has an end.
    if (buffer_.size() < newline + 1 + dataLength) {
        return State::NeedMore;
    }
    // The fields are views into buffer_, so name and data are copied out before the erase. Bytes
    // after this message stay for the next call.
    m.name.assign(f[1]);
    m.data.assign(buffer_.begin() + static_cast<ptrdiff_t>(newline + 1),
                  buffer_.begin() + static_cast<ptrdiff_t>(newline + 1 + dataLength));
    buffer_.erase(0, newline + 1 + dataLength);
    out = std::move(m);
    return State::Complete;
}

// Returns an empty string when no private folder could be had. The user id keeps users apart in
// the shared /tmp, and BroadcastMessage searches for the same ending.
std::string MessageFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::string folder;
    if (runtime != nullptr && runtime[0] == '/') {
        folder = std::string(runtime) + "/" + kFolderName;
    } else {
        folder = "/tmp/" + std::string(kFolderName) + "-" + std::to_string(::getuid());
    }
    return MakePrivateFolder(folder) ? folder : std::string();
}

MessageServer::MessageServer(std::string folder)
    : folder_(std::move(folder)), peerUser_(::getuid()) {
    // An emptied folder_ is how a failure here is remembered; ClaimInstance then answers Failed.
    if (folder_.empty()) {
        folder_ = MessageFolder();
    } else if (!MakePrivateFolder(folder_)) {
        folder_.clear();
    }
    if (!folder_.empty()) {
        socketPath_ = folder_ + "/" + kSocketName;
    }
}

// The thread is joined first because it still polls listenFd_. That descriptor is open only after
// a successful claim, so a second start that found the lock taken removes neither the socket nor
// the lock file of the running instance.
MessageServer::~MessageServer() {
    Stop();
    if (listenFd_ >= 0) {
        ::close(listenFd_);
        ::unlink(socketPath_.c_str());
    }
    if (lockFd_ >= 0) {
        if (listenFd_ >= 0) {
            // Removed while still held: a start that opened the old file
            // meanwhile sees it is no longer the lock (ClaimInstance).
            ::unlink((folder_ + "/" + kLockName).c_str());
        }
        ::close(lockFd_);  // releases the lock
    }
}

MessageServer::Claim MessageServer::ClaimInstance() {
    if (folder_.empty()) {
        return Claim::Failed;
    }
    const std::string lockPath = folder_ + "/" + kLockName;
    // The instance that ends removes the lock file; a lock taken on a file
    // that was removed (or replaced) meanwhile guards nothing, so take it again.
    bool locked = false;
    for (int attempt = 0; attempt < 8 && !locked; ++attempt) {
        if (lockFd_ < 0) {
            lockFd_ = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
            if (lockFd_ < 0) {
                return Claim::Failed;
            }
        }
        if (::flock(lockFd_, LOCK_EX | LOCK_NB) != 0) {
            return errno == EWOULDBLOCK ? Claim::AlreadyRunning : Claim::Failed;
        }
        struct stat held {};
        struct stat named {};
        if (::fstat(lockFd_, &held) == 0 && ::lstat(lockPath.c_str(), &named) == 0 &&
            held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
            locked = true;
        } else {
            ::close(lockFd_);
            lockFd_ = -1;
        }
    }
    if (!locked) {
        return Claim::Failed;
    }
    // The lock is ours: a socket file still there was left by a process
    // that ended without removing it.
    sockaddr_un addr{};
    if (!FillLocalAddress(socketPath_, addr)) {
        return Claim::Failed;
    }
    ::unlink(socketPath_.c_str());
    listenFd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listenFd_ < 0 || ::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::chmod(socketPath_.c_str(), 0600) != 0 || ::listen(listenFd_, 8) != 0) {
        if (listenFd_ >= 0) {
            ::close(listenFd_);
            listenFd_ = -1;
        }
        return Claim::Failed;
    }
    return Claim::Primary;
}

void MessageServer::Start(Handler handler) {
    // Without a claimed socket there is nothing to serve, and handler_ must not be replaced while
    // the thread uses it. The handler runs on that thread.
    if (listenFd_ < 0 || thread_.joinable()) {
        return;
    }
    handler_ = std::move(handler);
    thread_ = std::thread([this] { Serve(); });
}

// Returns once the thread has ended, which can take as long as a running handler call. The handler
// must not call it, since a thread cannot join itself.
void MessageServer::Stop() {
    if (!thread_.joinable()) {
        return;
    }
    stop_.Signal();
    thread_.join();
    // Left signalled, the event would end the thread of a later Start at once.
    stop_.Clear();
}

void MessageServer::Serve() {
    using Clock = std::chrono::steady_clock;
    struct Client {
        int fd;
        MessageParser parser;
        Clock::time_point lastHeard;
    };
    std::vector<std::unique_ptr<Client>> clients;
    auto drop = [&clients](size_t i) {
        ::close(clients[i]->fd);
        clients.erase(clients.begin() + static_cast<ptrdiff_t>(i));
    };
    for (;;) {
        std::vector<pollfd> fds = {{stop_.Fd(), POLLIN, 0}, {listenFd_, POLLIN, 0}};
        for (const auto& c : clients) {
            fds.push_back({c->fd, POLLIN, 0});
        }
        // Wake in time to drop the client that has been silent longest.
        int timeoutMs = -1;
        for (const auto& c : clients) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                c->lastHeard + kIdleClient - Clock::now());
            const int ms = static_cast<int>(std::max<int64_t>(left.count(), 0) + 1);
            timeoutMs = timeoutMs < 0 ? ms : std::min(timeoutMs, ms);
        }
        if (::poll(fds.data(), fds.size(), timeoutMs) < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        if ((fds[0].revents & POLLIN) != 0) {
            break;
        }
        // Clients first, by index from the end, so removals keep indices valid.
        for (size_t i = clients.size(); i-- > 0;) {
            const short ev = fds[2 + i].revents;
            if (ev == 0) {
                continue;
            }
            char buf[4096];
            const ssize_t n = ::recv(clients[i]->fd, buf, sizeof buf, 0);
            if (n <= 0) {
                if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
                    continue;
                }
                drop(i);
                continue;
            }
            clients[i]->lastHeard = Clock::now();
            clients[i]->parser.Feed(buf, static_cast<size_t>(n));
            Message m;
            MessageParser::State state;
            bool keep = true;
            while ((state = clients[i]->parser.Next(m)) == MessageParser::State::Complete) {
                std::optional<Reply> reply = handler_ ? handler_(m) : std::nullopt;
                if (reply && !SendAll(clients[i]->fd, EncodeReply(*reply))) {
                    keep = false;
                    break;
                }
            }
            if (state == MessageParser::State::Invalid) {
                ++invalidMessages_;
                keep = false;
            }
            if (!keep) {
                drop(i);
            }
        }
        // Silent clients go; their slots are for those that talk.
        const auto now = Clock::now();
        for (size_t i = clients.size(); i-- > 0;) {
            if (now - clients[i]->lastHeard >= kIdleClient) {
                ++idleDropped_;
                drop(i);
            }
        }
        if ((fds[1].revents & POLLIN) != 0) {
            const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) {
                continue;
            }
            ucred cred{};
            socklen_t len = sizeof cred;
            if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 ||
                cred.uid != peerUser_) {
                ++refusedPeers_;
                ::close(fd);
                continue;
            }
            if (clients.size() >= kMaxClients) {
                // Full: the client silent longest makes room, so a new one
                // (a second start's instance message) always gets in.
                size_t oldest = 0;
                for (size_t i = 1; i < clients.size(); ++i) {
                    if (clients[i]->lastHeard < clients[oldest]->lastHeard) {
                        oldest = i;
                    }
                }
                ++idleDropped_;
                drop(oldest);
            }
            // A peer that stops reading cannot hold the server up for long.
            timeval tv{1, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
            clients.push_back(std::make_unique<Client>(Client{fd, {}, Clock::now()}));
        }
    }
    for (auto& c : clients) {
        ::close(c->fd);
    }
}

bool SendMessageToInstance(const Message& message, std::string folder, Reply* reply,
                           int timeoutMs) {
    if (folder.empty()) {
        folder = MessageFolder();
    }
    sockaddr_un addr{};
    if (folder.empty() || !FillLocalAddress(folder + "/" + kSocketName, addr)) {
        return false;
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    // The first instance may hold the lock a moment before it listens.
    bool connected = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!(connected = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0)) {
        if ((errno != ENOENT && errno != ECONNREFUSED) ||
            std::chrono::steady_clock::now() >= deadline) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    bool ok = connected && SendAll(fd, EncodeMessage(message));
    if (ok && reply != nullptr) {
        // "REPLY <identifier> <length>\n" and the data.
        std::string in;
        ok = false;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  deadline - std::chrono::steady_clock::now())
                                  .count();
            pollfd p{fd, POLLIN, 0};
            if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) {
                break;
            }
            char buf[4096];
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) {
                break;
            }
            in.append(buf, static_cast<size_t>(n));
            const size_t nl = in.find('\n');
            if (nl == std::string::npos) {
                if (in.size() > kMaxHeaderLine) {
                    break;
                }
                continue;
            }
            const auto f = Fields(std::string_view(in.data(), nl));
            size_t length = 0;
            if (f.size() != 3 || f[0] != "REPLY" || !ParseWhole(f[1], reply->identifier) ||
                !ParseWhole(f[2], length) || length > kMaxData) {
                break;
            }
            if (in.size() >= nl + 1 + length) {
                reply->data.assign(in.begin() + static_cast<ptrdiff_t>(nl + 1),
                                   in.begin() + static_cast<ptrdiff_t>(nl + 1 + length));
                ok = true;
                break;
            }
        }
    }
    ::close(fd);
    return ok;
}

namespace {

// A folder and socket another user could have planted are not ours to talk to.
bool IsOwnPrivateSocket(const std::string& folder) {
    struct stat dir {};
    struct stat sock {};
    const std::string socketPath = folder + "/" + kSocketName;
    // lstat does not follow links, so a link in place of the folder or the socket is refused.
    return ::lstat(folder.c_str(), &dir) == 0 && S_ISDIR(dir.st_mode) && dir.st_uid == ::getuid() &&
           (dir.st_mode & 077) == 0 && ::lstat(socketPath.c_str(), &sock) == 0 &&
           S_ISSOCK(sock.st_mode) && sock.st_uid == ::getuid();
}

// One message to one peer without ever waiting: a peer whose queue is full
// or that does not take the bytes at once simply misses it.
bool SendWithoutWaiting(const std::string& folder, const std::string& bytes) {
    sockaddr_un addr{};
    if (!FillLocalAddress(folder + "/" + kSocketName, addr)) {
        return false;
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        return false;
    }
    const bool sent = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
                      ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT) ==
                          static_cast<ssize_t>(bytes.size());
    ::close(fd);
    return sent;
}

}  // namespace

// Offers the message to the socket in each candidate folder and returns how many took it whole.
// `except` names a folder to leave out, such as the caller's own. An unreadable root gives no
// candidates and the result 0.
int BroadcastMessage(const Message& message, const std::string& except, std::string root) {
    std::string suffix;
    if (root.empty()) {
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        if (runtime != nullptr && runtime[0] == '/') {
            root = runtime;
        } else {
            root = "/tmp";
            suffix = "-" + std::to_string(::getuid());
        }
    }
    std::error_code ec;
    std::vector<std::string> folders;
    for (const auto& item : std::filesystem::directory_iterator(root, ec)) {
        const std::string name = item.path().filename().string();
        // In the runtime folder, or a root given by the caller, each entry is a candidate. In /tmp
        // only names with something before the user's ending pass: for user 1000, "X-1000" does
        // and "-1000" alone does not.
        if (suffix.empty() ||
            (name.size() > suffix.size() &&
             name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)) {
            folders.push_back(item.path().string());
        }
    }
    std::error_code ignored;
    // Both sides are resolved to canonical paths, so the folder is recognised when it is written
    // differently or reached through a link.
    const auto ownFolder = except.empty() ? std::filesystem::path()
                                          : std::filesystem::weakly_canonical(except, ignored);
    const std::string bytes = EncodeMessage(message);
    int delivered = 0;
    for (const std::string& folder : folders) {
        if (!ownFolder.empty() && std::filesystem::weakly_canonical(folder, ignored) == ownFolder) {
            continue;
        }
        if (IsOwnPrivateSocket(folder) && SendWithoutWaiting(folder, bytes)) {
            ++delivered;
        }
    }
    return delivered;
}

}  // namespace m640::platform
