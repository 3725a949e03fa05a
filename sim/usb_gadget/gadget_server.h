// The gadget's side of the virtual devices on a real USB stack: each plugged
// link is a configfs gadget whose /dev/hidgN files it serves. Every output
// report read from the command interface goes to the same firmware model the
// virtual HID bus uses, its reply is written back on the same interface, and
// between requests a keyboard or mouse link sends key and media-key reports
// as the real ones do. One thread polls every file; no write ever blocks it.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "configfs_gadget.h"
#include "devices.h"
#include "virtual_bus.h"

namespace m640::sim::gadget {

struct ServerOptions {
    std::string configfsRoot = kConfigfsRoot;
    std::string controllerFolder = kControllerFolder;
    // Background reports per second on keyboard and mouse links (0: none).
    int trafficPerSecond = 0;
    // The firmware version the links report (bcdDevice).
    uint16_t version = kVirtualVersion;
};

class GadgetServer {
  public:
    explicit GadgetServer(ServerOptions options);
    ~GadgetServer();
    GadgetServer(const GadgetServer&) = delete;
    GadgetServer& operator=(const GadgetServer&) = delete;

    // Plugs a link in: makes its gadget, binds it to a free controller and
    // opens its report files. Empty when done, else why not.
    std::string Plug(const std::string& name);
    // Pulls a link out (unbinds and removes its gadget). Empty when done.
    std::string Unplug(const std::string& name);
    // Serves a link through report files of the caller's, one per interface
    // in interface order (a test's socket pairs), without configfs. The
    // server owns the descriptors from then on.
    std::string Attach(const std::string& name, std::vector<int> files);
    // Queues `count` background reports on the link's command interface.
    std::string Burst(const std::string& name, int count);
    // While stalled, the link reads no request: the host's writes pile up
    // and then block, as on a device that stopped answering.
    std::string Stall(const std::string& name, bool stalled);
    // One line per plugged link: "NAME UDC /dev/hidgN...".
    std::string List() const;
    std::vector<std::string> Plugged() const;

    // The firmware of the device a link belongs to (made when missing).
    std::shared_ptr<Firmware> FirmwareOf(const std::string& name);

    // Polls once for at most `timeout`: answers requests, writes what waits,
    // sends background reports that are due. `extra` descriptors are polled
    // too; their readiness comes back in `extraReady`.
    void Step(std::chrono::milliseconds timeout, const std::vector<int>& extra,
              std::vector<bool>& extraReady);

    // Pulls every link out.
    void UnplugAll();

  private:
    struct Port {
        int fd = -1;
        size_t reportLength = 0;
        std::deque<std::vector<uint8_t>> out;  // waiting for the host to take them
    };
    struct LinkState {
        const LinkDescription* link = nullptr;
        std::shared_ptr<Firmware> firmware;
        ConfigfsGadget gadget;
        std::vector<Port> ports;  // one per interface, in interface order
        size_t command = 0;       // the port of the command interface
        bool stalled = false;
        int trafficPerSecond = 0;
        unsigned trafficStep = 0;
        std::chrono::steady_clock::time_point nextTraffic;
    };

    std::string Open(const std::string& name, std::unique_ptr<LinkState> link);
    void Close(LinkState& link);
    void ServeRequest(LinkState& link);
    void Flush(Port& port);
    void SendBackground(LinkState& link);

    ServerOptions options_;
    VirtualDeviceSet devices_;
    std::map<std::string, std::unique_ptr<LinkState>> links_;
};

}  // namespace m640::sim::gadget
