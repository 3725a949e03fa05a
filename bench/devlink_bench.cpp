// CPU cost of the device link over the virtual devices: one exchange, a
// 512-byte chunked transfer on each link, and the idle scan loop.
#include <benchmark/benchmark.h>
#include <pthread.h>
#include <time.h>

#include <thread>
#include <vector>

#include "devices.h"
#include "devlink/device_scan.h"
#include "devlink/hid_transport.h"
#include "virtual_bus.h"

using namespace m640;
using namespace m640::devlink;

namespace {

// The link benchmarks plug in virtual keyboards, open a transport on the command path built here
// and time only the call inside the state loop. The link must be open before CmdBegin, and a
// session begun before CmdWriteData. The benchmarks share one bus instance, so each unplugs
// everything after its loop. The idle scan opens no link and reads the scan thread's own CPU clock
// instead.
std::string CommandPath(const char* node, uint16_t pid) {
    HidNodeInfo info;
    info.node = std::string(sim::kVirtualPrefix) + node;
    info.vendorId = kVendorId;
    info.productId = pid;
    info.interfaceNumber = 1;
    return MakeInterfacePath(info, 4, 4);
}

// Both keyboards are plugged in whichever link is wanted; the slot's type and path pick one, and
// must name the same device.
bool Link(CHidTransport& t, bool receiver) {
    sim::PlugVirtualDevices("keyboard,keyboard24g", nullptr);
    DeviceIdentity slot;
    slot.deviceType = receiver ? DEVTYPE_KEYBOARD_24G : DEVTYPE_KEYBOARD;
    slot.path = receiver ? CommandPath(sim::kKeyboardReceiverNode, sim::kKeyboardReceiverPid)
                         : CommandPath(sim::kKeyboardNode, sim::kKeyboardCablePid);
    return t.OpenLink(LinkTargetFor(slot)).Ok();
}

// Counts only the given thread's CPU time, so its sleeps and other threads' work add nothing. 2 s
// and 500000000 ns give 2.5.
double ThreadCpuSeconds(pthread_t thread) {
    clockid_t clock;
    timespec ts{};
    if (pthread_getcpuclockid(thread, &clock) != 0 || clock_gettime(clock, &ts) != 0) {
        return 0;
    }
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

void BM_Exchange(benchmark::State& state) {
    CHidTransport t;
    if (!Link(t, false)) {
        state.SkipWithError("no virtual keyboard");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(t.CmdBegin());
    }
    sim::VirtualHidBus::Instance().UnplugAll();
}
BENCHMARK(BM_Exchange);

void BM_ChunkedWrite512(benchmark::State& state) {
    const bool receiver = state.range(0) != 0;
    CHidTransport t;
    if (!Link(t, receiver)) {
        state.SkipWithError("no virtual keyboard");
        return;
    }
    std::vector<uint8_t> data(512, 0x3C);
    if (t.CmdBegin() != kResultOk) {  // the device takes writes inside a session only
        state.SkipWithError("no session");
        return;
    }
    for (auto _ : state) {
        // 512 bytes take 10 packets of 56 (nine carry 504, the last 8) or 22 packets of 24.
        benchmark::DoNotOptimize(t.CmdWriteData(data.data(), data.size(), 0));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 512);
    state.SetLabel(receiver ? "receiver, 24-byte packets" : "cable, 56-byte packets");
    sim::VirtualHidBus::Instance().UnplugAll();
}
BENCHMARK(BM_ChunkedWrite512)->Arg(0)->Arg(1);

class NullListener : public IDeviceScanListener {
    void OnDeviceArrival(size_t) override {}
    void OnDeviceRemoval(size_t) override {}
    void OnFirstPass() override {}
};

// CPU time the scan thread spends per second while nothing is plugged in or
// out and slots are free (the usual state: not every device is present).
void BM_ScanIdle(benchmark::State& state) {
    sim::PlugVirtualDevices("keyboard", nullptr);
    DeviceSlotList slots;
    NullListener listener;
    DeviceScanThread scan(slots, listener);
    scan.Start();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // past the first pass
    const double window = 2.0;
    for (auto _ : state) {
        // Taking a difference leaves out what the thread used for its start and first pass.
        const double before = ThreadCpuSeconds(scan.NativeHandle());
        std::this_thread::sleep_for(std::chrono::duration<double>(window));
        const double used = ThreadCpuSeconds(scan.NativeHandle()) - before;
        // For example, 0.001 s of CPU over the 2 s window gives 500.
        state.counters["scan_cpu_us_per_s"] = used / window * 1e6;
    }
    scan.Stop();
    sim::VirtualHidBus::Instance().UnplugAll();
}
// One iteration already sleeps through the whole window, and a further one would overwrite the
// counter.
BENCHMARK(BM_ScanIdle)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
