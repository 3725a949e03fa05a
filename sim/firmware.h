// Firmware model shared by the virtual devices: the memory areas behind every
// command report, begin/end sessions, the receiver's wireless link, and fault
// injection for tests. Each device kind derives its own model from it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "devlink/frame.h"

namespace m640::sim {

enum class Link { Cable, Receiver };

// Faults armed by tests; each counts down as packets go by.
struct FaultPlan {
    int dropReplies = 0;          // the next n requests get no reply
    int wrongCommandReplies = 0;  // the next n replies carry another command byte
    int statusOnPacket = 0;       // the n-th packet from now (1 = next) gets `status`
    uint8_t status = 0xFF;
    int failWrites = 0;           // the next n report writes fail
    int unplugAfterPackets = -1;  // unplug once n more packets have been answered
};

struct AreaSizes {
    size_t config = 0x10000;  // settings / configuration memory, 16-bit offsets
    size_t keyTable = 512;
    size_t keyTable2 = 512;
    size_t blocks = 0x10000;  // per-key colour slots, 16-bit offsets
    size_t macros = 4096;
    size_t display = 1 << 24;  // upper bound of the display memory, 24-bit offsets
    size_t stream = 1024;
    size_t shortStatus = 56;
};

class Firmware {
  public:
    Firmware(std::string name, const AreaSizes& sizes);
    virtual ~Firmware() = default;

    const std::string& Name() const { return name_; }

    // Answers one request written on `link`. Returns false when no reply is
    // sent. Unplug requests are reported through `unplug`.
    bool Handle(Link link, const uint8_t* request, size_t length, devlink::Frame& reply,
                bool& unplug);

    // Whether a report write on `link` fails (consumes an armed fault).
    bool TakeWriteFailure();

    // Test and model access. All of it is guarded by Mutex().
    std::mutex& Mutex() const { return mutex_; }
    FaultPlan faults;
    bool wirelessReachable = true;
    std::vector<uint8_t> info;  // 37 bytes
    std::vector<uint8_t> config;
    std::vector<uint8_t> keyTable;
    std::vector<uint8_t> keyTable2;
    std::vector<uint8_t> blocks;
    std::vector<uint8_t> macros;
    std::vector<uint8_t> display;  // grows with the writes, up to the size limit
    std::vector<uint8_t> stream;
    std::vector<uint8_t> shortStatus;
    bool sessionOpen = false;
    bool lightingControl = false;
    bool screenPrepared = false;
    int sessions = 0;  // completed begin/end pairs
    int writesOutsideSession = 0;
    int streamPackets = 0;
    // The request frames received, oldest first (the last kLogLimit).
    std::deque<devlink::Frame> requests;
    static constexpr size_t kLogLimit = 4096;

    // Snapshot helpers for tests.
    std::vector<devlink::Frame> Requests() const;
    void ClearRequests();

  protected:
    // Device-specific commands: return true when handled (set reply status).
    virtual bool HandleCommand(Link link, const devlink::Frame& request, devlink::Frame& reply);
    // Called after an accepted write into one of the areas.
    virtual void OnAreaWritten(uint8_t command, uint32_t offset, size_t length);

    size_t displayLimit_;

  private:
    bool HandleLocked(Link link, const devlink::Frame& request, devlink::Frame& reply);

    std::string name_;
    mutable std::mutex mutex_;
};

}  // namespace m640::sim
