/*
 * Drives the local message channel between running programs over Unix sockets: how messages are
 * cut out of a byte stream, how names are looked up, who owns a folder, and which clients a server
 * keeps or turns away. Most tests claim a folder with a MessageServer, start it with a handler
 * that files messages in an Inbox, then reach it through SendMessageToInstance or a raw socket.
 * ClaimInstance comes before Start throughout. Handlers run outside the test's own thread, so
 * tests wait for a message or a counter before they judge the result.
 */
#include "platform/message_socket.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <thread>

#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>

namespace m640::platform {
namespace {

namespace fs = std::filesystem;

// Gives each test its own new directory, so that claims, sockets and lock files of one test cannot
// meet those of another.
class MessageSocketTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/m640-msg-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        root = tmpl;
        // Only the name is set here. The folder itself is left for ClaimInstance to create, and
        // tests that need it in another state make it first.
        folder = root + "/M640-ARC-ONE";
    }
    void TearDown() override { fs::remove_all(root); }

    // Collects the messages a server receives.
    struct Inbox {
        std::mutex mutex;
        std::condition_variable cv;
        std::vector<Message> messages;
        // Waits until at least n messages are in, or gives up after ten seconds and returns false.
        // The condition is checked before sleeping, so a message that came before the call is not
        // missed.
        bool WaitFor(size_t n) {
            std::unique_lock<std::mutex> lock(mutex);
            return cv.wait_for(lock, std::chrono::seconds(10),
                               [&] { return messages.size() >= n; });
        }
    };
    // Makes a handler that holds the inbox by reference and stores a copy of each message. Only
    // the device list request is answered, with identifier 5 and 1024 bytes, which the sender can
    // check; other messages get no reply.
    MessageServer::Handler Collect(Inbox& inbox) {
        return [&inbox](const Message& m) -> std::optional<Reply> {
            {
                std::lock_guard<std::mutex> lock(inbox.mutex);
                inbox.messages.push_back(m);
            }
            // The inner block has released the mutex by now, so a woken waiter can take it
            // straight away.
            inbox.cv.notify_all();
            if (m.name == kDeviceListRequestMessage) {
                return Reply{5, std::vector<uint8_t>(1024, 7)};
            }
            return std::nullopt;
        };
    }

    std::string root;
    std::string folder;
};

TEST(MessageParser, ReadsMessagesAcrossPiecesAndRefusesBadHeaders) {
    MessageParser p;
    const std::string first = EncodeMessage({"Game_Start", 0, -1, {}});
    const std::string two = first + EncodeMessage({"M640-ARC-ONE", 0, 1, {1, 2, 3}});
    Message m;
    // Feeds one byte at a time, the worst way a stream can be split. Next is asked only while the
    // first message lacks a byte; after that both messages pile up in the parser, so the calls
    // below must find the border between them and lose nothing of the second.
    for (size_t i = 0; i < two.size(); ++i) {
        p.Feed(&two[i], 1);
        if (i + 1 < first.size()) {
            ASSERT_EQ(p.Next(m), MessageParser::State::NeedMore);
        }
    }
    ASSERT_EQ(p.Next(m), MessageParser::State::Complete);
    EXPECT_EQ(m.name, "Game_Start");
    EXPECT_EQ(m.lParam, -1);
    ASSERT_EQ(p.Next(m), MessageParser::State::Complete);
    EXPECT_EQ(m.name, "M640-ARC-ONE");
    EXPECT_EQ(m.data, (std::vector<uint8_t>{1, 2, 3}));
    // With both messages taken out, an empty parser waits for more and does not report an error.
    EXPECT_EQ(p.Next(m), MessageParser::State::NeedMore);

    // Each header breaks one rule: wrong first word, a field too few, a word for a number, a
    // negative or too large last field, an empty name, a tab in the name, a number that overflows,
    // a field too many. The 600 letters have no line end at all: they must be refused, not
    // gathered for ever as NeedMore.
    for (const std::string& bad : std::initializer_list<std::string>{
             "HELLO Game_Start 0 0 0\n", "MSG Game_Start 0 0\n", "MSG Game_Start x 0 0\n",
             "MSG Game_Start 0 0 -1\n", "MSG Game_Start 0 0 65537\n", "MSG  0 0 0\n",
             "MSG Game\tStart 0 0 0\n", "MSG Game_Start 0 99999999999999999999 0\n",
             "MSG Game_Start 0 0 0 0\n", std::string(600, 'M')}) {
        SCOPED_TRACE(bad.substr(0, 40));
        // A new parser for each case, so that one refusal cannot cause the next.
        MessageParser q;
        q.Feed(bad.data(), bad.size());
        EXPECT_EQ(q.Next(m), MessageParser::State::Invalid);
    }
}

// Aliases turn into the registered name, a name that is already registered comes back unchanged,
// and an unknown one gives no value instead of passing through.
TEST(MessageNames, AliasesAndRegisteredNames) {
    EXPECT_EQ(RegisteredMessageName("InstanceMessage"), "M640-ARC-ONE");
    EXPECT_EQ(RegisteredMessageName("DeviceListRequestMessage"),
              std::string(kDeviceListRequestMessage));
    EXPECT_EQ(RegisteredMessageName("{4695579F-999A-41d4-9FAF-EFFCE93EBF17}"),
              std::string(kLightingControlMessage));
    EXPECT_EQ(RegisteredMessageName("Game_Death"), "Game_Death");
    EXPECT_FALSE(RegisteredMessageName("Game_Over").has_value());
}

TEST_F(MessageSocketTest, SecondInstanceFindsTheFirstAndReachesIt) {
    MessageServer first(folder);
    ASSERT_EQ(first.ClaimInstance(), MessageServer::Claim::Primary);
    Inbox inbox;
    first.Start(Collect(inbox));
    struct stat st {};
    // Nobody but the claim made this folder, so its mode shows that it is created for the user
    // alone.
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // The second server is never started. Losing the claim must leave the first one's socket
    // working, which the messages that follow prove.
    MessageServer second(folder);
    EXPECT_EQ(second.ClaimInstance(), MessageServer::Claim::AlreadyRunning);
    ASSERT_TRUE(SendMessageToInstance({std::string(kInstanceMessage), 0, 1, {}}, folder));
    ASSERT_TRUE(inbox.WaitFor(1));
    EXPECT_EQ(inbox.messages[0].name, kInstanceMessage);
    EXPECT_EQ(inbox.messages[0].lParam, 1);

    // Passing a Reply makes this a round trip: the values the handler returned must be in it when
    // the call comes back.
    Reply reply;
    ASSERT_TRUE(
        SendMessageToInstance({std::string(kDeviceListRequestMessage), 0, 0, {}}, folder, &reply));
    EXPECT_EQ(reply.identifier, 5u);
    EXPECT_EQ(reply.data.size(), 1024u);
    first.Stop();
}

TEST_F(MessageSocketTest, GarbageClosesOnlyThatConnection) {
    MessageServer server(folder);
    ASSERT_EQ(server.ClaimInstance(), MessageServer::Claim::Primary);
    Inbox inbox;
    server.Start(Collect(inbox));
    // A raw socket, because SendMessageToInstance writes only well-formed messages.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, server.SocketPath().c_str());
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    const std::string garbage = "GET / HTTP/1.0\r\n\r\n";
    // If the server has already hung up, MSG_NOSIGNAL turns the SIGPIPE that would end the test
    // program into an error.
    ASSERT_EQ(::send(fd, garbage.data(), garbage.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(garbage.size()));
    char c;
    // Blocks until the server closes its end; 0 is end of stream. The counter below is read only
    // after that.
    EXPECT_EQ(::recv(fd, &c, 1, 0), 0);  // closed by the server
    ::close(fd);
    EXPECT_EQ(server.InvalidMessages(), 1);
    // A proper message on a new connection shows that the server outlived the bad one.
    ASSERT_TRUE(SendMessageToInstance({"Game_End", 3, 4, {}}, folder));
    ASSERT_TRUE(inbox.WaitFor(1));
    EXPECT_EQ(inbox.messages[0].wParam, 3);
}

// Sixteen connections that never send a word neither lock out a second
// start's message nor stay for ever.
TEST_F(MessageSocketTest, SilentClientsNeitherLockOthersOutNorStay) {
    MessageServer server(folder);
    ASSERT_EQ(server.ClaimInstance(), MessageServer::Claim::Primary);
    Inbox inbox;
    server.Start(Collect(inbox));
    std::vector<int> silent;
    // Sixteen is as many clients as the server holds, so the message sent afterwards comes from a
    // seventeenth.
    for (int i = 0; i < 16; ++i) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strcpy(addr.sun_path, server.SocketPath().c_str());
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        silent.push_back(fd);
    }
    ASSERT_TRUE(SendMessageToInstance({std::string(kInstanceMessage), 0, 1, {}}, folder));
    ASSERT_TRUE(inbox.WaitFor(1));
    EXPECT_EQ(inbox.messages[0].name, kInstanceMessage);
    // After a while the silent ones are closed by the server.
    char c;
    for (int fd : silent) {
        // Should the server never close the connection, recv fails after ten seconds and the test
        // reports it instead of hanging.
        timeval tv{10, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        EXPECT_EQ(::recv(fd, &c, 1, 0), 0);
        ::close(fd);
    }
    EXPECT_GE(server.IdleDropped(), 16);
    server.Stop();
}

// The server holds sixteen clients at most: each one past them takes the
// place of the one silent longest, at once.
TEST_F(MessageSocketTest, NoMoreThanSixteenClientsAreHeld) {
    MessageServer server(folder);
    ASSERT_EQ(server.ClaimInstance(), MessageServer::Claim::Primary);
    Inbox inbox;
    server.Start(Collect(inbox));
    std::vector<int> fds;
    for (int i = 0; i < 20; ++i) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strcpy(addr.sun_path, server.SocketPath().c_str());
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        fds.push_back(fd);
        // The pause gives the connections clearly different ages, so which ones have been silent
        // longest is certain.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Well before any is idle long enough: the first four made room.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // Polling with a zero timeout takes a snapshot of all the sockets; a plain recv would block on
    // those still open. Of 20 connections 16 stay, so numbers 0 to 3 must be closed and 4 to 19
    // open and quiet.
    std::vector<pollfd> polled;
    for (int fd : fds) {
        polled.push_back({fd, POLLIN, 0});
    }
    ASSERT_GE(::poll(polled.data(), polled.size(), 0), 0);
    for (size_t i = 0; i < polled.size(); ++i) {
        // Closed by the server: readable (end of stream); else nothing yet.
        EXPECT_EQ((polled[i].revents & (POLLIN | POLLHUP)) != 0, i < 4) << i;
    }
    for (int fd : fds) {
        ::close(fd);
    }
    server.Stop();
}

TEST_F(MessageSocketTest, InstanceThatWasKilledDoesNotBlockTheNextStart) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child leaves by _exit or by the signal, so it never runs the rest of the test or the
    // fixture's clean-up. Code 3 means it could not claim the folder.
    if (child == 0) {
        MessageServer crashed(folder);
        if (crashed.ClaimInstance() != MessageServer::Claim::Primary) {
            ::_exit(3);
        }
        ::raise(SIGKILL);  // no clean-up: lock file and socket file stay behind
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Death by signal proves that the child got past its claim; a failed claim would have been an
    // ordinary exit.
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_TRUE(fs::exists(folder + "/instance.sock"));
    // The socket file still exists but nobody listens behind it, so the send must fail.
    EXPECT_FALSE(SendMessageToInstance({"Game_End", 0, 0, {}}, folder, nullptr, 100));

    MessageServer next(folder);
    // A lock file that merely exists must not count as held, or one crash would bar all later
    // starts.
    ASSERT_EQ(next.ClaimInstance(), MessageServer::Claim::Primary);
    Inbox inbox;
    next.Start(Collect(inbox));
    EXPECT_TRUE(SendMessageToInstance({"Game_Kill", 0, 0, {}}, folder));
    EXPECT_TRUE(inbox.WaitFor(1));
}

TEST_F(MessageSocketTest, InstanceThatEndsLeavesNeitherSocketNorLock) {
    {
        // Stop is not called: leaving the block must be enough to remove both files.
        MessageServer server(folder);
        ASSERT_EQ(server.ClaimInstance(), MessageServer::Claim::Primary);
        server.Start([](const Message&) { return std::optional<Reply>(); });
        ASSERT_TRUE(fs::exists(folder + "/instance.sock"));
        ASSERT_TRUE(fs::exists(folder + "/instance.lock"));
    }
    EXPECT_FALSE(fs::exists(folder + "/instance.sock"));
    EXPECT_FALSE(fs::exists(folder + "/instance.lock"));
    MessageServer next(folder);
    EXPECT_EQ(next.ClaimInstance(), MessageServer::Claim::Primary);
}

TEST_F(MessageSocketTest, LockOpenedBeforeTheFirstEndedIsTakenAfresh) {
    // A start that opened the lock file just before the first instance
    // removed it must not hold a lock on a file nobody else can see.
    auto first = std::make_unique<MessageServer>(folder);
    ASSERT_EQ(first->ClaimInstance(), MessageServer::Claim::Primary);
    MessageServer late(folder);
    EXPECT_EQ(late.ClaimInstance(), MessageServer::Claim::AlreadyRunning);  // file now open
    // Ends the first instance in the middle of the test, which is why it lives in a unique_ptr.
    // Its lock file goes with it, while late has already tried that same file once.
    first.reset();
    ASSERT_EQ(late.ClaimInstance(), MessageServer::Claim::Primary);
    EXPECT_TRUE(fs::exists(folder + "/instance.lock"));
    // The real proof: had late locked the removed file, third would find no lock in the folder and
    // become Primary too.
    MessageServer third(folder);
    EXPECT_EQ(third.ClaimInstance(), MessageServer::Claim::AlreadyRunning);
}

TEST_F(MessageSocketTest, BroadcastReachesTheUsersOtherListenersOnly) {
    // Ours, two other listeners, one open to others and one folder without a socket.
    Inbox ownInbox;
    MessageServer own(folder);
    ASSERT_EQ(own.ClaimInstance(), MessageServer::Claim::Primary);
    own.Start(Collect(ownInbox));
    const std::string others[] = {root + "/OtherTool", root + "/ThirdTool"};
    std::vector<std::unique_ptr<MessageServer>> servers;
    // Handlers keep references to the inboxes, so each is allocated on its own and stays put when
    // the vector grows.
    std::vector<std::unique_ptr<Inbox>> inboxes;
    for (const std::string& f : others) {
        servers.push_back(std::make_unique<MessageServer>(f));
        ASSERT_EQ(servers.back()->ClaimInstance(), MessageServer::Claim::Primary);
        inboxes.push_back(std::make_unique<Inbox>());
        servers.back()->Start(Collect(*inboxes.back()));
    }
    MessageServer open(root + "/OpenToAll");
    ASSERT_EQ(open.ClaimInstance(), MessageServer::Claim::Primary);
    Inbox openInbox;
    open.Start(Collect(openInbox));
    // Opened only after the claim, since claiming sets the folder back to 0700.
    ASSERT_EQ(::chmod((root + "/OpenToAll").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((root + "/Empty").c_str(), 0700), 0);

    const Message announce{std::string(kAnnounceMessage), 1, 1, {}};
    // The second argument is the folder to pass over, the third the directory to search. Of the
    // five folders there, our own, the open one and the empty one drop out, which leaves 2.
    EXPECT_EQ(BroadcastMessage(announce, folder, root), 2);
    for (size_t i = 0; i < inboxes.size(); ++i) {
        SCOPED_TRACE(others[i]);
        ASSERT_TRUE(inboxes[i]->WaitFor(1));
        EXPECT_EQ(inboxes[i]->messages[0].name, kAnnounceMessage);
        EXPECT_EQ(inboxes[i]->messages[0].wParam, 1);
        EXPECT_EQ(inboxes[i]->messages[0].lParam, 1);
    }
    // Nothing reached our own instance or the folder open to others: the
    // first thing they hear is a message sent to them afterwards.
    const std::pair<std::string, Inbox*> skipped[] = {{folder, &ownInbox},
                                                      {root + "/OpenToAll", &openInbox}};
    // Checking the first message avoids waiting for something that should not come: an
    // announcement delivered earlier would stand before Game_End. A direct send does reach the
    // open folder, so only the broadcast passed it over.
    for (const auto& [f, inbox] : skipped) {
        SCOPED_TRACE(f);
        ASSERT_TRUE(SendMessageToInstance({"Game_End", 0, 0, {}}, f));
        ASSERT_TRUE(inbox->WaitFor(1));
        EXPECT_EQ(inbox->messages[0].name, "Game_End");
    }
    // Some inboxes are destroyed before their servers, being declared later, so the servers are
    // stopped while all inboxes still exist.
    for (auto& s : servers) {
        s->Stop();
    }
    own.Stop();
    open.Stop();
}

TEST_F(MessageSocketTest, UnsafeFolderIsRefused) {
    ASSERT_EQ(::mkdir(folder.c_str(), 0777), 0);
    // mkdir's mode is cut by the umask, for example 0777 to 0755 with 022; chmod sets it exactly.
    ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
    // A folder that is ours but open to others is closed again.
    MessageServer server(folder);
    ASSERT_EQ(server.ClaimInstance(), MessageServer::Claim::Primary);
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // A link in its place is not followed.
    const std::string link = root + "/elsewhere";
    // The link leads to a folder that is in order and already claimed. Failed, not AlreadyRunning,
    // shows that the link itself was refused.
    ASSERT_EQ(::symlink(folder.c_str(), link.c_str()), 0);
    MessageServer viaLink(link);
    EXPECT_EQ(viaLink.ClaimInstance(), MessageServer::Claim::Failed);
}

TEST_F(MessageSocketTest, OnlyPeersOfTheAcceptedUserGetThrough) {
    // Runs as any user: the server is told to accept another user's
    // programs, which makes this test's own connection a stranger's.
    {
        Inbox inbox;
        MessageServer server(folder);
        ASSERT_EQ(server.ClaimInstance(), MessageServer::Claim::Primary);
        server.AcceptPeersOf(::getuid() + 1);
        server.Start(Collect(inbox));
        // The result is ignored on purpose; the server's count and the empty inbox decide the
        // test.
        SendMessageToInstance({"Game_Start", 0, 0, {}}, folder, nullptr, 500);
        // The server counts on its own time, so this looks up to 100 times, 10 ms apart, about a
        // second in all.
        for (int i = 0; i < 100 && server.RefusedPeers() == 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_EQ(server.RefusedPeers(), 1);
        {
            std::lock_guard<std::mutex> lock(inbox.mutex);
            EXPECT_TRUE(inbox.messages.empty());
        }
    }

    // Our own user again: the same message gets through.
    Inbox ownInbox;
    // The first server ended with its block, so the same folder can be claimed again.
    MessageServer own(folder);
    ASSERT_EQ(own.ClaimInstance(), MessageServer::Claim::Primary);
    own.Start(Collect(ownInbox));
    EXPECT_TRUE(SendMessageToInstance({"Game_Start", 0, 0, {}}, folder, nullptr, 500));
    EXPECT_TRUE(ownInbox.WaitFor(1));
    EXPECT_EQ(own.RefusedPeers(), 0);
}

TEST_F(MessageSocketTest, PeersOfAnotherUserAreRefused) {
    if (::getuid() != 0) {
        GTEST_SKIP() << "needs root to connect as another user (the test above covers the check "
                        "as any user)";
    }
    MessageServer server(folder);
    ASSERT_EQ(server.ClaimInstance(), MessageServer::Claim::Primary);
    Inbox inbox;
    server.Start(Collect(inbox));
    // Open the way on purpose, as a careless file system might: only the
    // peer check is left to keep the stranger out.
    ASSERT_EQ(::chmod(root.c_str(), 0755), 0);
    // Has to follow the claim, which would close the folder again.
    ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
    ASSERT_EQ(::chmod(server.SocketPath().c_str(), 0777), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The group goes first: once the user id is no longer root, the process may not change its
        // group.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) {
            ::_exit(4);
        }
        const bool sent = SendMessageToInstance({"Game_Start", 0, 0, {}}, folder, nullptr, 500);
        ::_exit(sent ? 0 : 5);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    // Only 4 is a failure here, as the child never became a stranger. Both 0 and 5 are accepted,
    // since the refusal is judged by the server's count.
    ASSERT_NE(WEXITSTATUS(status), 4);
    for (int i = 0; i < 100 && server.RefusedPeers() == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(server.RefusedPeers(), 1);
    // The server is still running, so the inbox is read under its lock.
    std::lock_guard<std::mutex> lock(inbox.mutex);
    EXPECT_TRUE(inbox.messages.empty());
}

}  // namespace
}  // namespace m640::platform
