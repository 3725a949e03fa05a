// Firmware model shared by the virtual devices: the memory areas behind every
// command report, begin/end sessions, the receiver's wireless link, and fault
// injection for tests. Each device kind derives its own model from it, with
// the commands it takes and the sizes of its memory areas.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <mutex>
#include <string>
#include <vector>

#include "devlink/frame.h"
#include "devlink/info_block.h"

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

// The command bytes a device kind answers; it refuses every other one.
class CommandSet {
  public:
    CommandSet(std::initializer_list<uint8_t> commands) {
        for (uint8_t c : commands) {
            taken_[c] = true;
        }
    }
    bool Has(uint8_t command) const { return taken_[command]; }

  private:
    std::array<bool, 256> taken_{};
};

// Bytes of each memory area; an offset at or past the end is refused. A kind
// without an area has size 0 there (and does not take its commands anyway).
struct AreaSizes {
    size_t config = 0;       // settings / parameter memory, 16-bit offsets
    size_t keyTable = 0;     // 0x07 / 0x09
    size_t keyTable2 = 0;    // 0x1B: the LED index of each key position
    size_t blocks = 0;       // per-key colour slots, 16-bit offsets
    size_t macros = 0;       // 0x15
    size_t shoot = 0;        // 0x17, the mouse's fire-key block
    size_t display = 0;      // display memory, 24-bit offsets
    size_t stream = 0;       // the live colour frame of 0x12
    size_t shortStatus = 0;  // 0x1A
};

class Firmware {
  public:
    Firmware(std::string name, const devlink::InfoBytes& info, CommandSet commands,
             const AreaSizes& sizes);
    virtual ~Firmware() = default;

    const std::string& Name() const { return name_; }
    const AreaSizes& Sizes() const { return sizes_; }

    // Answers one request written on `link`. Returns false when no reply is
    // sent. Unplug requests are reported through `unplug`. A refused request
    // is answered with status 0xFF.
    bool Handle(Link link, const uint8_t* request, size_t length, devlink::Frame& reply,
                bool& unplug);

    // Whether a report write on `link` fails (consumes an armed fault).
    bool TakeWriteFailure();

    // Test and model access. All of it is guarded by Mutex().
    std::mutex& Mutex() const { return mutex_; }
    FaultPlan faults;
    bool wirelessReachable = true;
    devlink::InfoBytes info{};
    std::vector<uint8_t> config;
    std::vector<uint8_t> keyTable;
    // What 0x07 reads when set: the factory codes of the key positions,
    // which a key map written with 0x09 (into keyTable) does not change.
    std::vector<uint8_t> factoryKeyTable;
    std::vector<uint8_t> keyTable2;
    std::vector<uint8_t> blocks;
    std::vector<uint8_t> macros;
    std::vector<uint8_t> shoot;
    std::vector<uint8_t> display;  // grows with the writes, up to Sizes().display
    std::vector<uint8_t> stream;
    std::vector<uint8_t> shortStatus;
    bool sessionOpen = false;
    // Sessions nest: the settings block of a display upload is written in
    // a begin/end pair of its own inside the upload's.
    int sessionDepth = 0;
    bool lightingControl = false;
    bool screenPrepared = false;
    int sessions = 0;              // completed begin/end pairs
    int writesOutsideSession = 0;  // refused area writes without an open session
    int streamPackets = 0;
    // The request frames received, oldest first (the last kLogLimit).
    std::deque<devlink::Frame> requests;
    static constexpr size_t kLogLimit = 4096;

    // Snapshot helpers for tests.
    std::vector<devlink::Frame> Requests() const;
    void ClearRequests();

    // Keeps the memory areas as raw files "<folder>/<Name()>/<area>.bin", so
    // that another run (the program, m640ctl) finds the device as this one
    // left it. Loads the files now: a missing or wrongly sized file leaves the
    // factory contents (a wrongly sized one is kept aside as "<area>.bin.bad")
    // and is written anew. From then on every area that changed is written
    // when the session that changed it ends, or at once for a change outside
    // a session; the device itself applies a session's writes at its end, so
    // a session cut short leaves the files as they were. Returns false when
    // the folder cannot be made (the device then works from memory only).
    bool KeepStateIn(const std::string& folder);
    // Loads the files again, for a device plugged back in after another
    // program may have changed them. Nothing without a state folder.
    void ReloadState();
    // The device comes back after it lost its power (plugged back in with no
    // other link up): it is out of every session, lighting control and
    // screen preparation, and its memory is what its files hold (what a
    // session cut short by the unplug wrote is gone, as it never reached the
    // device's own storage).
    void PowerOn();
    // "<folder>/<Name()>", empty when no state is kept.
    std::string StateFolder() const;
    // The file names of the areas this kind keeps, in a fixed order.
    std::vector<std::string> StateFiles();

  protected:
    // Commands of the kind's set that the common model does not know: return
    // true when handled (set reply data).
    virtual bool HandleCommand(Link link, const devlink::Frame& request, devlink::Frame& reply);
    // Called after an accepted write into one of the areas.
    virtual void OnAreaWritten(uint8_t command, uint32_t offset, size_t length);

  private:
    bool HandleLocked(Link link, const devlink::Frame& request, devlink::Frame& reply);

    // One memory area as a state file. `limit` is its largest size; an area
    // that grows with its writes (the display) may be shorter.
    struct StateArea {
        const char* file;
        std::vector<uint8_t>* bytes;
        size_t limit;
        bool grows;
    };
    std::vector<StateArea> StateAreasLocked();
    void LoadStateLocked();
    void SaveChangedAreasLocked();

    std::string name_;
    CommandSet commands_;
    AreaSizes sizes_;
    mutable std::mutex mutex_;
    // The state files: the folder, the info block as a vector (so every area
    // is saved alike), and the bytes last written of each area, to write
    // only what changed. `mayHaveChanged_` marks requests that could have
    // touched an area since the last save.
    std::string stateFolder_;
    std::vector<uint8_t> infoArea_;
    std::vector<std::vector<uint8_t>> saved_;
    bool mayHaveChanged_ = false;
};

}  // namespace m640::sim
