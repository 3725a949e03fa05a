// m640-usb-gadget: the virtual devices as USB devices the kernel sees as real.
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "control_socket.h"
#include "gadget_server.h"

namespace {

using namespace m640::sim::gadget;

// Goes to stdout with exit status 0 when help is asked for, and to stderr with status 2 when an
// option cannot be used.
constexpr const char* kUsage =
    "usage: m640-usb-gadget [--state DIR] [--traffic N] [--control PATH] [LINK...]\n"
    "         makes each LINK (default: keyboard mouse) a USB gadget on a free device\n"
    "         controller and answers its reports until SIGTERM or SIGINT; SIGUSR1 unplugs\n"
    "         every link, SIGUSR2 plugs the links given here back in\n"
    "       m640-usb-gadget plug|unplug LINK|all      as pulling or putting the cable in\n"
    "       m640-usb-gadget burst LINK COUNT          COUNT key and media-key reports now\n"
    "       m640-usb-gadget stall LINK on|off         stop or resume reading requests\n"
    "       m640-usb-gadget list                      the plugged links\n"
    "       m640-usb-gadget sessions LINK             completed sessions of its device\n"
    "LINK: keyboard, keyboard24g, mouse, mouse24g, mousepad. Needs root, configfs\n"
    "(modprobe libcomposite) and a device controller (modprobe dummy_hcd num=3).\n"
    "--state DIR keeps the devices' memory in DIR/<device>/<area>.bin, as\n"
    "M640_VIRTUAL_STATE does; --traffic N sends N background reports a second on\n"
    "keyboard and mouse links (default M640_VIRTUAL_TRAFFIC, else none). They are\n"
    "real key presses for this machine's desktop: the key A and volume up.\n";

// The words that, as the first argument that is not an option, make this process a client of a
// running gadget; another word there is taken as a link to serve. Execute also answers "ping",
// which is not listed here.
bool IsControlVerb(const std::string& word) {
    return word == "plug" || word == "unplug" || word == "burst" || word == "stall" ||
           word == "list" || word == "sessions";
}

// One control line of the running gadget: its answer.
std::string Execute(GadgetServer& server, const std::string& line,
                    const std::vector<std::string>& startLinks) {
    // Missing words stay empty and words after the third are ignored: "burst mouse 20" gives the
    // verb burst, the name mouse and the argument 20.
    std::istringstream words(line);
    std::string verb, name, arg;
    words >> verb >> name >> arg;
    std::string error;
    if (verb == "ping") {
        return "ok";
    } else if (verb == "list") {
        const std::string list = server.List();
        // The list ends in a newline, which is cut so that the answer does not; with no link
        // plugged the answer is a bare "ok".
        return "ok" + (list.empty() ? std::string() : "\n" + list.substr(0, list.size() - 1));
    } else if (verb == "plug" && name == "all") {
        // Here "all" means the links given at start. One that fails does not stop the rest; the
        // reasons are joined with "; ".
        for (const std::string& link : startLinks) {
            const std::string why = server.Plug(link);
            error += why.empty() ? "" : (error.empty() ? "" : "; ") + why;
        }
    } else if (verb == "plug") {
        error = server.Plug(name);
    } else if (verb == "unplug") {
        error = server.Unplug(name);
    } else if (verb == "burst") {
        // A count that is missing or not a number becomes 0.
        error = server.Burst(name, std::atoi(arg.c_str()));
    } else if (verb == "sessions") {
        // Completed begin/end pairs of the link's device since it was made:
        // how a test sees that the program wrote to it.
        const auto firmware =
            m640::sim::DescribeLink(name) != nullptr ? server.FirmwareOf(name) : nullptr;
        // Null means the name is no known link. The name is checked first because FirmwareOf makes
        // a device that is missing.
        if (firmware == nullptr) {
            return "error: unknown link \"" + name + "\"";
        }
        std::lock_guard<std::mutex> lock(firmware->Mutex());
        return "ok " + std::to_string(firmware->sessions);
    } else if (verb == "stall" && (arg == "on" || arg == "off")) {
        error = server.Stall(name, arg == "on");
    } else {
        // A stall whose third word is neither "on" nor "off" ends here too.
        error = "unknown request (plug, unplug, burst, stall, list, sessions)";
    }
    // The client's exit status depends on this prefix: main returns 0 only for a reply that begins
    // with "ok".
    return error.empty() ? "ok" : "error: " + error;
}

// Returns 1 when the control socket or a first link fails, and 0 after SIGTERM, SIGINT or SIGHUP.
// One loop serves signals, control requests and report files, so none of them needs a lock against
// the others here.
int Serve(const std::vector<std::string>& links, const std::string& control, int traffic) {
    sigset_t signals;
    sigemptyset(&signals);
    for (int s : {SIGTERM, SIGINT, SIGHUP, SIGUSR1, SIGUSR2}) {
        sigaddset(&signals, s);
    }
    // Blocked signals wait to be read from the signalfd. Unblocked, SIGTERM would end the process
    // before the server's destructor could remove the gadgets.
    sigprocmask(SIG_BLOCK, &signals, nullptr);
    const int signalFd = ::signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK);

    ControlSocket socket;
    std::string error;
    // Listening comes before the stale gadgets are removed, so a start that fails here leaves
    // existing gadgets alone.
    if (!socket.Listen(control, error)) {
        std::fprintf(
            stderr, "m640-usb-gadget: %s%s\n", error.c_str(),
            ::geteuid() != 0 ? " (configfs and /dev/hidgN are root's: run it as root)" : "");
        return 1;
    }
    RemoveStaleGadgets();
    ServerOptions options;
    options.trafficPerSecond = traffic;
    // Declared after the socket and so destroyed before it: the gadgets go while the control
    // socket still exists.
    GadgetServer server(options);
    for (const std::string& link : links) {
        const std::string why = server.Plug(link);
        if (!why.empty()) {
            std::fprintf(stderr, "m640-usb-gadget: %s: %s\n", link.c_str(), why.c_str());
            return 1;  // the server takes down what it made
        }
    }
    std::printf("%sready\n", server.List().c_str());
    // Into a pipe stdout is fully buffered, so without the flush a parent waiting for "ready"
    // would not see it.
    std::fflush(stdout);

    for (;;) {
        std::vector<bool> ready;
        // The order of the descriptors fixes the indexes below: ready[0] is the signals, ready[1]
        // the control socket.
        server.Step(std::chrono::milliseconds(1000), {signalFd, socket.Fd()}, ready);
        if (ready[0]) {
            signalfd_siginfo info{};
            // Several signals can be pending at once. The descriptor does not block, so the read
            // after the last one fails and ends the loop.
            while (::read(signalFd, &info, sizeof info) == sizeof info) {
                if (info.ssi_signo == SIGUSR1) {
                    server.UnplugAll();
                } else if (info.ssi_signo == SIGUSR2) {
                    // The same path as the control request "plug all", but the answer is dropped,
                    // so a failure is not reported.
                    Execute(server, "plug all", links);
                } else {
                    return 0;  // the server unplugs and removes every gadget
                }
            }
        }
        std::string line;
        if (ready[1] && socket.Take(line)) {
            socket.Answer(Execute(server, line, links));
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> words;
    std::string control = kDefaultControlPath;
    std::string state;
    // None unless asked for: this machine's own desktop takes the gadget's
    // key reports as the user's (the key A, volume up).
    int traffic = 0;
    // Read before the arguments, so --traffic overrides it.
    if (const char* t = std::getenv("M640_VIRTUAL_TRAFFIC"); t != nullptr) {
        traffic = std::atoi(t);
    }
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // An option that stands last without its value fails this test and falls to the "-"
        // branch, which prints the usage.
        if ((a == "--control" || a == "--state" || a == "--traffic") && i + 1 < argc) {
            const std::string value = argv[++i];
            if (a == "--control") {
                control = value;
            } else if (a == "--state") {
                state = value;
            } else {
                traffic = std::atoi(value.c_str());
            }
        } else if (a == "-h" || a == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (a.starts_with("-")) {
            std::fputs(kUsage, stderr);
            return 2;
        } else {
            words.push_back(a);
        }
    }
    // The words are joined again with single spaces, as Execute splits them: "stall", "mouse",
    // "on" become "stall mouse on".
    if (!words.empty() && IsControlVerb(words[0])) {
        std::string line;
        for (const std::string& w : words) {
            line += (line.empty() ? "" : " ") + w;
        }
        const std::string reply = SendControlLine(control, line);
        std::puts(reply.c_str());
        return reply.rfind("ok", 0) == 0 ? 0 : 1;
    }
    // Done before Serve, which makes the firmware models. Without --state, a value already in the
    // environment stays in force.
    if (!state.empty()) {
        // The firmware models keep their memory where this says.
        ::setenv("M640_VIRTUAL_STATE", state.c_str(), 1);
    }
    // The defaults also become the start links, so SIGUSR2 and "plug all" bring back these two.
    if (words.empty()) {
        words = {"keyboard", "mouse"};
    }
    return Serve(words, control, std::max(traffic, 0));
}
