#include "gadget_server.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "virtual_bus.h"

namespace m640::sim::gadget {
namespace {

// Reports waiting for the host on one interface before background reports
// pause: a host that does not poll the device gets no growing backlog.
constexpr size_t kBackgroundBacklog = 4;

std::string KnownLinks() {
    std::string names;
    for (const LinkDescription& l : DescribedLinks()) {
        names += names.empty() ? "" : ", ";
        names += l.node;
    }
    return names;
}

bool IsKeyboardOrMouse(const LinkDescription& link) {
    return std::string_view(link.node) != kMousePadNode;
}

}  // namespace

GadgetServer::GadgetServer(ServerOptions options) : options_(std::move(options)) {}

GadgetServer::~GadgetServer() {
    UnplugAll();
}

std::shared_ptr<Firmware> GadgetServer::FirmwareOf(const std::string& name) {
    return FirmwareOfLink(name, devices_);
}

std::vector<std::string> GadgetServer::Plugged() const {
    std::vector<std::string> names;
    for (const auto& [name, link] : links_) {
        names.push_back(name);
    }
    return names;
}

std::string GadgetServer::List() const {
    std::string text;
    for (const auto& [name, link] : links_) {
        text += name + " " + (link->gadget.Controller().empty() ? "-" : link->gadget.Controller());
        for (const std::string& node : link->gadget.DeviceNodes()) {
            text += " " + node;
        }
        text += "\n";
    }
    return text;
}

std::string GadgetServer::Open(const std::string& name, std::unique_ptr<LinkState> link) {
    // Plugged back in with no other link of the device up: the device was
    // off (out of any session), and another program may have changed its
    // state files meanwhile.
    const bool otherLinkUp = std::any_of(links_.begin(), links_.end(), [&](const auto& entry) {
        return entry.second->firmware == link->firmware;
    });
    if (!otherLinkUp) {
        link->firmware->PowerOn();
    }
    for (size_t i = 0; i < link->link->interfaces.size(); ++i) {
        if (link->link->interfaces[i].number == link->link->commandInterface) {
            link->command = i;
        }
    }
    link->trafficPerSecond = IsKeyboardOrMouse(*link->link) ? options_.trafficPerSecond : 0;
    link->nextTraffic = std::chrono::steady_clock::now();
    links_[name] = std::move(link);
    return {};
}

std::string GadgetServer::Plug(const std::string& name) {
    const LinkDescription* desc = DescribeLink(name);
    if (desc == nullptr) {
        return "unknown link \"" + name + "\" (known: " + KnownLinks() + ")";
    }
    if (links_.count(name) != 0) {
        return {};  // plugged in already
    }
    if (std::string problem = ConfigfsProblem(options_.configfsRoot); !problem.empty()) {
        return problem;
    }
    const std::vector<std::string> free =
        FreeControllers(options_.configfsRoot, options_.controllerFolder);
    if (free.empty()) {
        return "no free USB device controller in " + options_.controllerFolder +
               " (as root: modprobe dummy_hcd num=3, or unplug another link)";
    }
    auto link = std::make_unique<LinkState>();
    link->link = desc;
    link->firmware = FirmwareOf(name);
    std::string error;
    if (!link->gadget.Create(options_.configfsRoot, *desc, options_.version, error) ||
        !link->gadget.Bind(free.front(), error)) {
        link->gadget.Remove();
        return error;
    }
    for (size_t i = 0; i < desc->interfaces.size(); ++i) {
        const std::string& node = link->gadget.DeviceNodes()[i];
        const int fd = ::open(node.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            error = node + ": " + std::strerror(errno);
            Close(*link);
            return error;
        }
        link->ports.push_back({fd, desc->interfaces[i].reportLength, {}});
    }
    return Open(name, std::move(link));
}

std::string GadgetServer::Attach(const std::string& name, std::vector<int> files) {
    const LinkDescription* desc = DescribeLink(name);
    if (desc == nullptr || files.size() != desc->interfaces.size()) {
        for (int fd : files) {
            ::close(fd);
        }
        return desc == nullptr ? "unknown link \"" + name + "\"" : "one file per interface";
    }
    Unplug(name);
    auto link = std::make_unique<LinkState>();
    link->link = desc;
    link->firmware = FirmwareOf(name);
    for (size_t i = 0; i < files.size(); ++i) {
        ::fcntl(files[i], F_SETFL, ::fcntl(files[i], F_GETFL) | O_NONBLOCK);
        link->ports.push_back({files[i], desc->interfaces[i].reportLength, {}});
    }
    return Open(name, std::move(link));
}

void GadgetServer::Close(LinkState& link) {
    for (Port& port : link.ports) {
        if (port.fd >= 0) {
            ::close(port.fd);
        }
        port.fd = -1;
    }
    link.gadget.Remove();
}

std::string GadgetServer::Unplug(const std::string& name) {
    if (name == "all") {
        UnplugAll();
        return {};
    }
    if (DescribeLink(name) == nullptr) {
        return "unknown link \"" + name + "\" (known: " + KnownLinks() + ")";
    }
    auto it = links_.find(name);
    if (it != links_.end()) {
        Close(*it->second);
        links_.erase(it);
    }
    return {};
}

void GadgetServer::UnplugAll() {
    for (auto& [name, link] : links_) {
        Close(*link);
    }
    links_.clear();
}

std::string GadgetServer::Burst(const std::string& name, int count) {
    auto it = links_.find(name);
    if (it == links_.end()) {
        return "\"" + name + "\" is not plugged in";
    }
    for (int i = 0; i < std::clamp(count, 0, 100000); ++i) {
        SendBackground(*it->second);
    }
    Flush(it->second->ports[it->second->command]);
    return {};
}

std::string GadgetServer::Stall(const std::string& name, bool stalled) {
    auto it = links_.find(name);
    if (it == links_.end()) {
        return "\"" + name + "\" is not plugged in";
    }
    it->second->stalled = stalled;
    return {};
}

void GadgetServer::SendBackground(LinkState& link) {
    const std::span<const uint8_t> report = BackgroundReport(link.trafficStep++);
    link.ports[link.command].out.emplace_back(report.begin(), report.end());
}

void GadgetServer::Flush(Port& port) {
    while (!port.out.empty() && port.fd >= 0) {
        const std::vector<uint8_t>& report = port.out.front();
        const ssize_t n = ::write(port.fd, report.data(), report.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && errno == EAGAIN) {
            return;  // the host has not taken the last one yet
        }
        if (n < 0) {
            port.out.clear();  // no host to take them (unbound, reset): lost, as on a device
            return;
        }
        port.out.pop_front();
    }
}

void GadgetServer::ServeRequest(LinkState& link) {
    Port& port = link.ports[link.command];
    uint8_t request[512];
    for (;;) {
        const ssize_t n = ::read(port.fd, request, sizeof request);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return;
        }
        devlink::Frame reply{};
        bool unplug = false;
        const bool answered =
            link.firmware->Handle(link.link->link, request, static_cast<size_t>(n), reply, unplug);
        if (answered) {
            port.out.emplace_back(reply.begin(), reply.end());
        }
        Flush(port);
        if (unplug) {
            // The device asked to be let go (a restart): every link of it
            // leaves the bus. The caller's loop looks for links again.
            const std::shared_ptr<Firmware> firmware = link.firmware;
            std::vector<std::string> names;
            for (const auto& [name, l] : links_) {
                if (l->firmware == firmware) {
                    names.push_back(name);
                }
            }
            for (const std::string& name : names) {
                Unplug(name);
            }
            return;
        }
    }
}

void GadgetServer::Step(std::chrono::milliseconds timeout, const std::vector<int>& extra,
                        std::vector<bool>& extraReady) {
    using Clock = std::chrono::steady_clock;
    const auto now = Clock::now();
    auto wakeAt = now + timeout;
    for (auto& [name, link] : links_) {
        if (link->trafficPerSecond <= 0) {
            continue;
        }
        if (link->nextTraffic <= now) {
            if (link->ports[link->command].out.size() < kBackgroundBacklog) {
                SendBackground(*link);
                Flush(link->ports[link->command]);
            }
            const auto period = std::chrono::microseconds(1000000 / link->trafficPerSecond);
            link->nextTraffic = std::max(link->nextTraffic + period, now);
        }
        wakeAt = std::min(wakeAt, link->nextTraffic);
    }

    struct Polled {
        LinkState* link;
        size_t port;
    };
    std::vector<pollfd> fds;
    std::vector<Polled> owners;
    for (int fd : extra) {
        fds.push_back({fd, POLLIN, 0});
    }
    for (auto& [name, link] : links_) {
        for (size_t i = 0; i < link->ports.size(); ++i) {
            const Port& port = link->ports[i];
            if (port.fd < 0) {
                continue;
            }
            short events = port.out.empty() ? 0 : POLLOUT;
            if (i != link->command || !link->stalled) {
                events |= POLLIN;
            }
            fds.push_back({port.fd, events, 0});
            owners.push_back({link.get(), i});
        }
    }
    const auto wait =
        std::chrono::duration_cast<std::chrono::milliseconds>(wakeAt - Clock::now()).count();
    const int ready = ::poll(fds.data(), fds.size(), static_cast<int>(std::max<long>(wait, 0)));
    extraReady.assign(extra.size(), false);
    if (ready <= 0) {
        return;
    }
    for (size_t i = 0; i < extra.size(); ++i) {
        extraReady[i] = (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
    }
    // Requests may unplug links (a device that restarts): act on the links
    // still there, by name.
    std::vector<std::pair<std::string, size_t>> work;
    for (size_t i = 0; i < owners.size(); ++i) {
        const short revents = fds[extra.size() + i].revents;
        if (revents == 0) {
            continue;
        }
        LinkState& link = *owners[i].link;
        Port& port = link.ports[owners[i].port];
        if ((revents & (POLLIN | POLLOUT)) == 0) {
            // Hung up or broken: nothing more comes from it.
            ::close(port.fd);
            port.fd = -1;
            continue;
        }
        if ((revents & POLLOUT) != 0) {
            Flush(port);
        }
        if ((revents & POLLIN) != 0) {
            work.emplace_back(link.link->node, owners[i].port);
        }
    }
    for (const auto& [name, index] : work) {
        auto it = links_.find(name);
        if (it == links_.end()) {
            continue;
        }
        LinkState& link = *it->second;
        if (index == link.command) {
            ServeRequest(link);
            continue;
        }
        // Another interface (the boot keyboard's LED reports): read and let go.
        uint8_t report[64];
        while (link.ports[index].fd >= 0 &&
               ::read(link.ports[index].fd, report, sizeof report) > 0) {
        }
    }
}

}  // namespace m640::sim::gadget
