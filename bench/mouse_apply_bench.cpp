// Applying a whole mouse profile over the virtual receiver with 1 ms per
// report: the wall time, the report packets sent, and the fewest packets the
// block sizes allow. Every button of the default profile plays a macro of its
// own, and the macros fill most of the mouse's 2048-byte macro memory.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "devices.h"
#include "devices/keyboard/keyboard_effect_list.h"
#include "devices/mouse/mouse_keys.h"
#include "devices/mouse/mouse_protocol.h"
#include "devlink/frame.h"
#include "devlink/hid_bus.h"
#include "devlink/hid_descriptor.h"
#include "devlink/hid_transport.h"
#include "devlink/info_block.h"
#include "macros/macro_model.h"
#include "profiles/device_profile_data.h"
#include "profiles/json_file.h"
#include "virtual_bus.h"

using namespace m640;
using namespace m640::devlink;
namespace ms = m640::devices::mouse;

namespace {

constexpr int kLatencyMs = 1;
// Events of each button's macro: 8 buttons on the virtual mouse make a block
// of 16 + 8 × (2 + 4 + 4 × 54) = 1792 bytes, 7/8 of the macro memory.
constexpr int kEventsPerMacro = 54;
constexpr uint16_t kScreenWidth = 1920, kScreenHeight = 1080;
constexpr int kMouseEffectRow = 1;  // the mouse's row of default_light.json

size_t Packets(size_t bytes, size_t packetSize) {
    return (bytes + packetSize - 1) / packetSize;
}

// A profile folder with the default mouse profile, every button on a macro,
// and the macros.
class MacroProfileFolder {
  public:
    MacroProfileFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "m640benchXXXXXX").string();
        folder_ = ::mkdtemp(pattern.data()) != nullptr ? pattern + "/" : std::string("/tmp/");
        const std::string defaults = std::string(M640_DEFAULT_DATA_DIR) + "mouse.Json";
        Json::Value document = profiles::CJsonFile().Load(defaults);
        Json::Value& keys = document["Device"][0]["KeyList"];
        macros::CMacroStore store(folder_);
        for (Json::ArrayIndex b = 0; b < keys.size(); ++b) {
            const macros::MacroAdded added = store.NewMacro();
            std::vector<macros::MacroEvent> events;
            for (int e = 0; e < kEventsPerMacro; ++e) {
                events.push_back({e % 2 == 0, macros::kKindKey, uint8_t(4 + b), 20});
            }
            (void)store.SaveEvents(added.index, events);  // under the warning count
            // Type 0x70, code 1 the macro, code 2 played once.
            keys[b]["Assignment"] = Json::UInt(ms::kMacroType << 16 | added.index << 8 | 1);
        }
        path_ = folder_ + "2024_01_01_00_00_00_000.Json";
        ok_ = keys.size() >= ms::kButtonCount && profiles::CJsonFile().Save(path_, document);
    }
    ~MacroProfileFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    bool Ok() const { return ok_; }
    const std::string& Folder() const { return folder_; }
    const std::string& Path() const { return path_; }

  private:
    std::string folder_;
    std::string path_;
    bool ok_ = false;
};

// The virtual mouse on a bus of the benchmark's own, with `latencyMs` before
// each reply, and its command link through the receiver or the cable.
class VirtualMouse {
  public:
    VirtualMouse(LinkKind link, int latencyMs) {
        bus_.AddBackend(virtual_);
        virtual_->SetLatency(latencyMs);
        const bool receiver = link == LinkKind::kReceiver;
        firmware_ =
            sim::PlugVirtualDevices(*virtual_, receiver ? "mouse24g" : "mouse", nullptr).mouse;
        HidNodeInfo node;
        node.node = std::string(sim::kVirtualPrefix) +
                    (receiver ? sim::kMouseReceiverNode : sim::kMouseNode);
        node.vendorId = kVendorId;
        node.productId = receiver ? sim::kMouseReceiverPid : sim::kMouseCablePid;
        node.interfaceNumber = 1;
        DeviceIdentity slot;
        slot.deviceType = receiver ? DEVTYPE_MOUSE_24G : DEVTYPE_MOUSE;
        slot.path = MakeInterfacePath(node, 4, 4);
        opened_ = firmware_ != nullptr && transport_.OpenLink(LinkTargetFor(slot)).Ok();
    }
    ~VirtualMouse() { virtual_->UnplugAll(); }
    bool Ok() const { return opened_; }
    CHidTransport& Transport() { return transport_; }
    sim::MouseFirmware& Firmware() { return *firmware_; }
    uint64_t ReportsWritten() const { return virtual_->ReportsWritten(); }

  private:
    std::shared_ptr<sim::VirtualHidBus> virtual_ = sim::VirtualHidBus::Create();
    HidBus bus_{HidBus::Kernel::kWithoutHidraw};
    std::shared_ptr<sim::MouseFirmware> firmware_;
    CHidTransport transport_{bus_};
    bool opened_ = false;
};

// What one apply sent, by command byte, and what it took.
struct ApplyRun {
    LinkKind link = LinkKind::kReceiver;
    size_t packetSize = 0;
    size_t keyTableBytes = 0;
    size_t macroBlockBytes = 0;
    size_t macros = 0;
    uint64_t reports = 0;  // counted by the bus
    std::map<uint8_t, size_t> byCommand;
    double wallMs = 0;
};
std::vector<ApplyRun> g_runs;  // the last run of each benchmark, for the table

void BM_ApplyMouseProfile(benchmark::State& state) {
    const LinkKind link = state.range(0) != 0 ? LinkKind::kReceiver : LinkKind::kCable;
    MacroProfileFolder folder;
    VirtualMouse mouse(link, kLatencyMs);
    if (!folder.Ok() || !mouse.Ok()) {
        state.SkipWithError("no profile folder or no virtual mouse");
        return;
    }
    profiles::CMouseProfiledata profile;
    profile.SetDefaultDataPath(std::string(M640_DEFAULT_DATA_DIR) + "mouse.Json");
    profile.SetProfilePath(folder.Path());
    (void)profile.LoadProfile(folder.Path());
    const auto effects = devices::keyboard::EffectList::Load(
        std::string(M640_DEFAULT_DATA_DIR) + "default_light.json", kMouseEffectRow);
    CHidTransport& t = mouse.Transport();
    ApplyRun run;
    for (auto _ : state) {
        mouse.Firmware().ClearRequests();
        const uint64_t before = mouse.ReportsWritten();
        const auto start = std::chrono::steady_clock::now();
        ms::MouseState mouseState;
        const ms::MouseApplied done = ms::ApplyMouseProfile(t, mouseState, profile, folder.Folder(),
                                                            effects, kScreenWidth, kScreenHeight);
        run.wallMs =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
        if (!done.Ok()) {
            state.SkipWithError(done.what);
            return;
        }
        run.reports = mouse.ReportsWritten() - before;
        run.macros = done.macros;
        run.keyTableBytes = KeyTableBytes(mouseState.info);
    }
    run.link = link;
    run.packetSize = t.PacketSize();
    run.byCommand.clear();
    for (const Frame& f : mouse.Firmware().Requests()) {
        ++run.byCommand[f[kFrameCommand]];
    }
    {
        std::lock_guard<std::mutex> lock(mouse.Firmware().Mutex());
        const auto& block = mouse.Firmware().macros;
        run.macroBlockBytes = size_t{block[2]} | size_t{block[3]} << 8;  // total length, LE
    }
    state.counters["packets"] = static_cast<double>(run.reports);
    state.counters["macro_bytes"] = static_cast<double>(run.macroBlockBytes);
    state.SetLabel(link == LinkKind::kReceiver ? "receiver" : "cable");
    g_runs.push_back(run);
}
BENCHMARK(BM_ApplyMouseProfile)
    ->Arg(1)
    ->Arg(0)
    ->Iterations(5)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// The table: per command, the packets the blocks need at the link's packet
// size and the packets sent; then where the difference goes.
void PrintTable(const ApplyRun& r) {
    auto sent = [&r](uint8_t command) {
        const auto it = r.byCommand.find(command);
        return it == r.byCommand.end() ? size_t{0} : it->second;
    };
    const size_t p = r.packetSize;
    // The sequence as it runs: connection (info + key table), macros, key
    // table, mode record, each in a session of its own.
    constexpr size_t kSessions = 4;
    const size_t infoMin = Packets(InfoBlock::kSize, p);
    const size_t tableMin = Packets(r.keyTableBytes, p);
    const size_t macroMin = Packets(r.macroBlockBytes, p);
    const size_t modeMin = Packets(ms::kModeRecordWritten, p);
    struct Row {
        const char* what;
        size_t bytes;
        size_t minimum;
        size_t measured;
    };
    const Row rows[] = {
        {"begin", 0, kSessions, sent(kCmdBegin)},
        {"end", 0, kSessions, sent(kCmdEnd)},
        {"read info", InfoBlock::kSize, infoMin, sent(kCmdReadInfo)},
        {"read key table", r.keyTableBytes, tableMin, sent(kCmdReadKeyTable)},
        {"write macros", r.macroBlockBytes, macroMin, sent(kCmdWriteMacros)},
        {"write key table", r.keyTableBytes, tableMin, sent(kCmdWriteKeyTable)},
        {"write mode record", ms::kModeRecordWritten, modeMin, sent(kCmdWriteData)},
        {"link check", 0, 0, sent(kCmdCheckWireless)},
    };
    size_t minimum = 0, measured = 0;
    std::printf("\n%s link, %zu data bytes a packet, %d ms a report; %zu macros in %zu bytes\n",
                r.link == LinkKind::kReceiver ? "receiver" : "cable", p, kLatencyMs, r.macros,
                r.macroBlockBytes);
    std::printf("  %-18s %6s %8s %9s\n", "command", "bytes", "minimum", "measured");
    for (const Row& row : rows) {
        minimum += row.minimum;
        measured += row.measured;
        std::printf("  %-18s %6s %8zu %9zu\n", row.what,
                    row.bytes != 0 ? std::to_string(row.bytes).c_str() : "-", row.minimum,
                    row.measured);
    }
    std::printf("  %-18s %6s %8zu %9zu  (bus count %llu)\n", "total", "", minimum, measured,
                static_cast<unsigned long long>(r.reports));
    const size_t checks = sent(kCmdCheckWireless);
    const size_t infoAgain = sent(kCmdReadInfo) - std::min(sent(kCmdReadInfo), infoMin);
    // CHidTransport::CmdEnd waits 10 ms before each end, for the device to
    // finish the session's writes: time no packet is on the way.
    const double endPauses = 10.0 * static_cast<double>(sent(kCmdEnd));
    const double onTheLink = std::max(r.wallMs - endPauses, 0.0);
    const double perPacket = measured != 0 ? onTheLink / static_cast<double>(measured) : 0;
    std::printf(
        "  (minimum: each block at %zu bytes a packet, key table read and written, a\n"
        "  begin and an end for each of the %zu sessions; one session would save %zu)\n",
        p, kSessions, 2 * (kSessions - 1));
    std::printf("  overhead %zu packets (%.0f %%): %zu link checks, %zu of a second info read\n",
                measured - std::min(measured, minimum),
                minimum != 0 ? 100.0 * static_cast<double>(measured - minimum) / minimum : 0.0,
                checks, infoAgain);
    std::printf(
        "  wall %.1f ms for the last apply: %.0f ms of pauses before the ends, %.2f ms a\n"
        "  packet for the rest; the link checks take about %.1f ms (%.0f %% of the wall)\n",
        r.wallMs, endPauses, perPacket, perPacket * static_cast<double>(checks),
        r.wallMs != 0 ? 100.0 * perPacket * static_cast<double>(checks) / r.wallMs : 0.0);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (const ApplyRun& r : g_runs) {
        PrintTable(r);
    }
    return 0;
}
