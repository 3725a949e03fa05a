// The USB gadget serves the firmware models through report files as
// /dev/hidgN gives them (here socket pairs that keep report boundaries), and
// writes its configfs tree as the kernel's hid function wants it.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "configfs_gadget.h"
#include "control_socket.h"
#include "devlink/frame.h"
#include "gadget_server.h"
#include "virtual_bus.h"

namespace m640::sim::gadget {
namespace {

using namespace m640::devlink;
namespace fs = std::filesystem;

// The host's ends of a link's interfaces, served by `server`.
class HostSide {
  public:
    // Opens one socket pair for each interface and hands the far ends to the server in one Attach
    // call. Both lists follow the order of DescribeLink, so the `interface` argument of Write and
    // Read is a position in that list, not a USB interface number.
    HostSide(GadgetServer& server, const std::string& link) : server_(server) {
        std::vector<int> gadgetEnds;
        for (size_t i = 0; i < DescribeLink(link)->interfaces.size(); ++i) {
            int pair[2];
            EXPECT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair), 0);
            ::fcntl(pair[0], F_SETFL, O_NONBLOCK);
            host_.push_back(pair[0]);
            gadgetEnds.push_back(pair[1]);
        }
        EXPECT_EQ(server.Attach(link, gadgetEnds), "");
    }
    ~HostSide() {
        for (int fd : host_) {
            ::close(fd);
        }
    }

    // A packet socket takes a report whole or not at all. The assertion leaves this helper alone
    // when it fails; the calling test goes on.
    void Write(size_t interface, const Frame& report) {
        ASSERT_EQ(::write(host_[interface], report.data(), report.size()),
                  static_cast<ssize_t>(report.size()));
    }
    // The reports that came on `interface` while the server ran `steps` times.
    std::vector<std::vector<uint8_t>> Read(size_t interface, int steps = 5) {
        std::vector<std::vector<uint8_t>> reports;
        std::vector<bool> ignored;
        for (int i = 0; i < steps; ++i) {
            // The server is stepped on the test's own thread, so reports written earlier wait in
            // their sockets until a Read. A step runs the whole server, while the loop below
            // drains one interface; what other interfaces receive stays queued for their own Read.
            server_.Step(std::chrono::milliseconds(5), {}, ignored);
            // The buffer has to be larger than any report, because a packet socket drops the part
            // of a packet that doesn't fit.
            uint8_t buf[128];
            ssize_t n = 0;
            // The host's end does not block: once it is empty, read gives -1 and the loop ends
            // instead of hanging the test.
            while ((n = ::read(host_[interface], buf, sizeof buf)) > 0) {
                reports.emplace_back(buf, buf + n);
            }
        }
        return reports;
    }

  private:
    GadgetServer& server_;
    std::vector<int> host_;
};

// Without background traffic, the reports a test reads are those it caused, so exact counts such
// as 3 or 6 hold.
ServerOptions Quiet() {
    ServerOptions options;
    options.trafficPerSecond = 0;
    return options;
}

// Vectors let a received report be compared with a built one by length and content at once.
std::vector<uint8_t> Bytes(std::span<const uint8_t> s) {
    return {s.begin(), s.end()};
}

std::vector<uint8_t> Bytes(const Frame& f) {
    return {f.begin(), f.end()};
}

TEST(UsbGadget, RequestsOnTheCommandInterfaceGetTheFirmwaresRepliesInOrder) {
    GadgetServer server(Quiet());
    HostSide host(server, kKeyboardNode);
    const size_t command = 1;
    // Ties the position used with HostSide to the interface's number; the two need not agree.
    ASSERT_EQ(DescribeLink(kKeyboardNode)->interfaces[command].number, 1);

    // A session that writes settings memory: each request gets its reply,
    // and the firmware's memory holds what was written.
    const uint8_t data[] = {0x11, 0x22, 0x33};
    // The write carries 3 bytes to address 0x40, so they land at 0x40 to 0x42; the checks at the
    // end look at the first and the last of them.
    const Frame requests[] = {BuildRequest(kCmdBegin, 0, 0, nullptr, 0),
                              BuildRequest(kCmdWriteData, 3, 0x40, data, 3),
                              BuildRequest(kCmdEnd, 0, 0, nullptr, 0)};
    // All three requests are queued before the server runs, so the replies also show that it keeps
    // their order.
    for (const Frame& r : requests) {
        host.Write(command, r);
    }
    const auto replies = host.Read(command);
    // Must stop the test on a wrong count, since the loop below indexes three replies.
    ASSERT_EQ(replies.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(replies[i].size(), kFrameSize);
        EXPECT_EQ(replies[i][0], kCommandReportId);
        EXPECT_EQ(replies[i][kFrameCommand], requests[i][kFrameCommand]);
        EXPECT_EQ(replies[i][kFrameStatus], 0x00);
    }
    const auto firmware = server.FirmwareOf(kKeyboardNode);
    // The firmware's state is shared with the server, so it is read under the firmware's own
    // mutex.
    std::lock_guard<std::mutex> lock(firmware->Mutex());
    EXPECT_EQ(firmware->config[0x40], 0x11);
    EXPECT_EQ(firmware->config[0x42], 0x33);
    EXPECT_EQ(firmware->sessions, 1);
}

TEST(UsbGadget, BackgroundReportsComeBeforeALaterReplyAndNothingAnswersTheBootInterface) {
    GadgetServer server(Quiet());
    HostSide host(server, kMouseNode);
    // The burst is asked for before the request is written: its five reports, numbered from 0,
    // must come first and the reply sixth.
    ASSERT_EQ(server.Burst(kMouseNode, 5), "");
    host.Write(1, BuildRequest(kCmdReadInfo, 0x20, 0, nullptr, 0));
    host.Write(0, BuildRequest(kCmdReadInfo, 0x20, 0, nullptr, 0));
    const auto reports = host.Read(1);
    ASSERT_EQ(reports.size(), 6u);
    for (unsigned i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(reports[i], Bytes(BackgroundReport(i)));
    }
    EXPECT_EQ(reports[5][kFrameCommand], kCmdReadInfo);
    // The steps made for interface 1 have already given the server time to see the request on
    // interface 0, and this Read adds five more.
    EXPECT_TRUE(host.Read(0).empty());
}

TEST(UsbGadget, AStalledLinkAnswersOnlyOnceItResumes) {
    GadgetServer server(Quiet());
    HostSide host(server, kMousePadNode);
    ASSERT_EQ(server.Stall(kMousePadNode, true), "");
    host.Write(1, BuildRequest(kCmdReadInfo, 0x20, 0, nullptr, 0));
    // The request stays queued through these steps. It is not written again, so the single reply
    // after the resume belongs to it.
    EXPECT_TRUE(host.Read(1).empty());
    ASSERT_EQ(server.Stall(kMousePadNode, false), "");
    EXPECT_EQ(host.Read(1).size(), 1u);
}

TEST(UsbGadget, BothLinksOfADeviceShareItsFirmwareAndKeepTrafficPerLink) {
    ServerOptions options;
    // At 200 reports a second one is due every 5 ms, the time passed to each step, so 20 steps
    // leave ample room for the one report the checks need.
    options.trafficPerSecond = 200;
    GadgetServer server(options);
    HostSide cable(server, kKeyboardNode);
    HostSide receiver(server, kKeyboardReceiverNode);
    HostSide pad(server, kMousePadNode);
    // Both links must lead to the same firmware object, so that a write over the cable is seen
    // through the receiver.
    EXPECT_EQ(server.FirmwareOf(kKeyboardNode), server.FirmwareOf(kKeyboardReceiverNode));
    EXPECT_NE(server.FirmwareOf(kKeyboardNode), server.FirmwareOf(kMousePadNode));
    EXPECT_FALSE(cable.Read(1, 20).empty());
    EXPECT_FALSE(receiver.Read(1, 20).empty());
    EXPECT_TRUE(pad.Read(1, 20).empty());  // a pad has no keys to report
}

TEST(UsbGadget, UnknownLinksAndUnpluggedOnesAreRefusedWithTheReason) {
    GadgetServer server(Quiet());
    // These calls return an empty string on success and the reason otherwise. An unknown name is
    // an error even for Unplug, whereas a known link that isn't plugged is not.
    EXPECT_NE(server.Plug("printer").find("known: keyboard"), std::string::npos);
    EXPECT_NE(server.Burst(kMouseNode, 1).find("not plugged"), std::string::npos);
    EXPECT_NE(server.Unplug("printer"), "");
    EXPECT_EQ(server.Unplug(kMouseNode), "");  // unplugged already: nothing to do
}

// A control line goes to the running gadget and its answer comes back; a
// second gadget on the same socket is refused, one left by a killed gadget
// is replaced.
TEST(UsbGadget, ControlLinesReachTheRunningGadgetAlone) {
    const std::string path =
        fs::temp_directory_path() / ("m640-gadget-control-" + std::to_string(::getpid()));
    {
        std::ofstream stale(path);  // a file nobody listens on
    }
    ControlSocket socket;
    std::string error;
    // A plain bind fails when the path exists, so success here means that Listen cleared the stale
    // file away.
    ASSERT_TRUE(socket.Listen(path, error)) << error;
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    std::string reply;
    // SendControlLine returns the answer, so it needs its own thread while this one takes the line
    // and answers it. `reply` may be read only after the join.
    std::thread client([&] { reply = SendControlLine(path, "unplug keyboard"); });
    pollfd p{socket.Fd(), POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 5000), 1);
    std::string line;
    ASSERT_TRUE(socket.Take(line));
    EXPECT_EQ(line, "unplug keyboard");
    socket.Answer("ok");
    client.join();
    EXPECT_EQ(reply, "ok");

    ControlSocket second;
    // The first gadget has to answer while the second one's Listen is running, since that answer
    // shows the socket is in use. The poll's limit of 5 seconds lets the thread end even if no
    // ping comes.
    std::thread answerPing([&] {
        std::string ping;
        pollfd q{socket.Fd(), POLLIN, 0};
        if (::poll(&q, 1, 5000) == 1 && socket.Take(ping)) {
            socket.Answer("ok");
        }
    });
    EXPECT_FALSE(second.Listen(path, error));
    EXPECT_NE(error.find("another gadget"), std::string::npos) << error;
    answerPing.join();
}

// Ordinary folders take the place of configfs and the kernel's controller list, so the tests need
// neither root nor a USB controller, and what was written can be read back.
class ConfigfsTree : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id and the test's name keep parallel runs out of each other's folders.
        root_ = fs::temp_directory_path() /
                ("m640-gadget-test-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        fs::create_directories(root_ / "gadgets");
        fs::create_directories(root_ / "udc");
    }
    void TearDown() override { fs::remove_all(root_); }

    // Reads in binary because a report descriptor is not text. A file that can't be opened reads
    // as an empty string, which fails the comparisons made here.
    static std::string Read(const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    fs::path root_;
};

TEST_F(ConfigfsTree, AGadgetCarriesTheIdentityAndOneHidFunctionPerInterface) {
    ConfigfsGadget gadget;
    std::string error;
    ASSERT_TRUE(gadget.Create((root_ / "gadgets").string(), *DescribeLink(kMouseReceiverNode),
                              0x0104, error))
        << error;
    const fs::path g = root_ / "gadgets" / "m640-mouse24g";
    EXPECT_EQ(gadget.Folder(), g.string());
    EXPECT_EQ(Read(g / "idVendor"), "0x320f");
    EXPECT_EQ(Read(g / "idProduct"), "0x221d");
    EXPECT_EQ(Read(g / "bcdDevice"), "0x0104");
    // Lengths and protocols are compared as the text written to the files. Protocol 2 is the HID
    // code for a boot mouse and 0 means none.
    const struct {
        const char* function;
        const std::vector<uint8_t>& descriptor;
        const char* length;
        const char* protocol;
    } cases[] = {{"hid.if0", BootMouseDescriptor(), "4", "2"},
                 {"hid.if1", InterfaceOneDescriptor(), "64", "0"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.function);
        const fs::path f = g / "functions" / c.function;
        const std::string desc = Read(f / "report_desc");
        EXPECT_EQ(std::vector<uint8_t>(desc.begin(), desc.end()), c.descriptor);
        EXPECT_EQ(Read(f / "report_length"), c.length);
        EXPECT_EQ(Read(f / "protocol"), c.protocol);
        // A function belongs to a configuration through a link in its folder; the link's stored
        // target must be the function's full path.
        EXPECT_EQ(fs::read_symlink(g / "configs" / "c.1" / c.function), f);
    }
}

TEST_F(ConfigfsTree, OnlyControllersNoGadgetHoldsAreFree) {
    // Controller 0 is held by a gadget whose UDC file names it, and controller 2 has a driver in
    // its `function` file. That leaves controller 1, which has neither.
    for (const char* udc : {"dummy_udc.0", "dummy_udc.1", "dummy_udc.2"}) {
        fs::create_directories(root_ / "udc" / udc);
    }
    std::ofstream(root_ / "udc" / "dummy_udc.2" / "function") << "g_other\n";
    fs::create_directories(root_ / "gadgets" / "m640-keyboard");
    // The name ends in a newline, as kernel attribute files do, so it matches the folder's name
    // only once that is stripped.
    std::ofstream(root_ / "gadgets" / "m640-keyboard" / "UDC") << "dummy_udc.0\n";
    EXPECT_EQ(FreeControllers((root_ / "gadgets").string(), (root_ / "udc").string()),
              std::vector<std::string>{"dummy_udc.1"});
}

}  // namespace
}  // namespace m640::sim::gadget
