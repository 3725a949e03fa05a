/*
 * Checks how a device scan claims and frees slots as virtual devices come and go. A test plugs
 * devices into the virtual bus, then either calls RunPass in its own thread or starts the scan
 * thread. The scan fills a DeviceSlotList and reports to a RecordingListener, which turns notices
 * into signed numbers the test compares with the slots it expects. Slot numbers are row numbers of
 * the supported-device table, so the expected values depend on the order of that table. The
 * headset's identity is process-wide state, set by the tests that need it and cleared afterwards.
 */
#include "devlink/device_scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <functional>
#include <iterator>
#include <mutex>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "virtual_devices.h"

namespace m640::devlink {
namespace {

using m640::testing::VirtualDeviceTest;

// Records the notices in order; waits for a given number of them.
class RecordingListener : public IDeviceScanListener {
  public:
    // The offset of one keeps slot 0 usable: without it, its arrival and its removal would both be
    // recorded as 0.
    void OnDeviceArrival(size_t slot) override { Add(+static_cast<int>(slot) + 1); }
    void OnDeviceRemoval(size_t slot) override { Add(-static_cast<int>(slot) - 1); }
    void OnFirstPass() override {
        // Notifies as well as counts, because a pass over an empty bus gives no notice and a test
        // can wait for this counter alone.
        std::lock_guard<std::mutex> lock(mutex);
        ++firstPasses;
        cv.notify_all();
    }
    // Slot n arrived: n + 1; removed: -(n + 1).
    std::vector<int> Take() {
        std::lock_guard<std::mutex> lock(mutex);
        // Leaves the list empty, so the next Take or WaitFor sees only what was reported after
        // this call.
        return std::exchange(notices, {});
    }
    // Counts the notices since the last Take, not since the start, and returns true at once if
    // enough are already there. False means 20 s went by.
    bool WaitFor(size_t count) {
        std::unique_lock<std::mutex> lock(mutex);
        return cv.wait_for(lock, std::chrono::seconds(20), [&] { return notices.size() >= count; });
    }

    // Guards notices and firstPasses, which the scan thread writes while a test reads. Both are
    // public so that a test can wait on firstPasses with its own condition.
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<int> notices;
    int firstPasses = 0;

  private:
    void Add(int v) {
        std::lock_guard<std::mutex> lock(mutex);
        notices.push_back(v);
        cv.notify_all();
    }
};

class ScanTest : public VirtualDeviceTest {};

TEST_F(ScanTest, ClaimsTheCommandAndEventSlotsOfEachDevice) {
    Plug("keyboard,mouse,mousepad");
    DeviceSlotList slots;
    RecordingListener listener;
    DeviceScanThread scan(slots, listener, Bus());
    ASSERT_TRUE(scan.RunPass());
    auto notices = listener.Take();
    std::sort(notices.begin(), notices.end());
    // Sorted first, so the order of arrival does not matter here. Less one, the numbers are slots
    // 0 and 1 (keyboard), 4 and 5 (mouse), 8 and 9 (mousepad).
    EXPECT_EQ(notices, (std::vector<int>{1, 2, 5, 6, 9, 10}));
    // Read without the lock: RunPass ran in this thread and no scan thread was started.
    EXPECT_EQ(listener.firstPasses, 1);
    struct Expect {
        size_t slot;
        uint16_t type, role, pid;
        int collection;
    };
    // Each device has its command slot (role 0) on collection 4 and, right after it, its event
    // slot (role 255) on collection 3.
    for (const Expect& e :
         {Expect{0, 1, 0, 0x511B, 4}, Expect{1, 1, 255, 0x511B, 3}, Expect{4, 2, 0, 0x221C, 4},
          Expect{5, 2, 255, 0x221C, 3}, Expect{8, 3, 0, 0x1004, 4}, Expect{9, 3, 255, 0x1004, 3}}) {
        const DeviceIdentity s = slots.Get(e.slot);
        SCOPED_TRACE(e.slot);
        EXPECT_EQ(s.active, 1);
        EXPECT_EQ(s.deviceType, e.type);
        EXPECT_EQ(s.channelRole, e.role);
        EXPECT_EQ(ParseProductId(s.path), e.pid);
        EXPECT_EQ(ParseCollectionNumber(s.path), e.collection);
    }
    // Slots 2, 3, 6 and 7 belong to the receiver links, and 10 to the headset, which has no
    // identity in this test.
    for (size_t free : {2, 3, 6, 7, 10}) {
        EXPECT_TRUE(slots.Get(free).IsFree());
    }
    // Held interfaces are not probed again; nothing new arrives.
    const int opens = Virtual().OpenCount(sim::kKeyboardNode);
    ASSERT_TRUE(scan.RunPass());
    EXPECT_TRUE(listener.Take().empty());
    EXPECT_EQ(Virtual().OpenCount(sim::kKeyboardNode), opens);
    EXPECT_EQ(listener.firstPasses, 1);
    // Interface 0 of each link, the boot keyboard or mouse that the input
    // layer binds, is listed but never opened: no row of the table names it.
    std::vector<std::string> paths;
    ASSERT_TRUE(Bus().EnumeratePaths(paths));
    for (const char* link : {sim::kKeyboardNode, sim::kMouseNode, sim::kMousePadNode}) {
        const std::string boot = sim::InterfaceNodeName(link, 0);
        SCOPED_TRACE(boot);
        // Exactly one path must match both the node and interface 0, which shows the node is
        // listed. Otherwise an open count of 0 would prove nothing.
        EXPECT_EQ(std::count_if(paths.begin(), paths.end(),
                                [&](const std::string& p) {
                                    return PathNode(p) == boot && p.find("&mi_00") != p.npos;
                                }),
                  1);
        EXPECT_EQ(Virtual().OpenCount(boot), 0);
    }
}

// Two keyboards with the same product id compete for the same two rows. The first one listed takes
// both, and the second is left alone.
TEST_F(ScanTest, SecondInterfaceOfAHeldRowIsNotOpened) {
    auto first = std::make_shared<sim::KeyboardFirmware>();
    auto second = std::make_shared<sim::KeyboardFirmware>();
    auto& bus = Virtual();
    bus.Plug("kb-a", sim::kKeyboardCablePid, first, sim::Link::Cable);
    bus.Plug("kb-b", sim::kKeyboardCablePid, second, sim::Link::Cable);
    DeviceSlotList slots;
    RecordingListener listener;
    DeviceScanThread scan(slots, listener, Bus());
    ASSERT_TRUE(scan.RunPass());
    // Not sorted, unlike elsewhere: the order is part of the check. Slot 1 holds the event
    // collection and slot 0 the command collection.
    EXPECT_EQ(listener.Take(), (std::vector<int>{2, 1}));  // col03 comes before col04
    EXPECT_EQ(slots.Get(0).path.find("virtual/kb-a"), 0u);
    // One open for each of the two collections claimed.
    EXPECT_EQ(bus.OpenCount("kb-a"), 2);
    EXPECT_EQ(bus.OpenCount("kb-b"), 0);
}

TEST_F(ScanTest, UnplugFreesBothSlotsInOnePass) {
    Plug("keyboard,mouse");
    DeviceSlotList slots;
    RecordingListener listener;
    DeviceScanThread scan(slots, listener, Bus());
    ASSERT_TRUE(scan.RunPass());
    // Drops the four arrivals, so that the next Take holds removals only.
    listener.Take();
    Virtual().Unplug(sim::kKeyboardNode);
    ASSERT_TRUE(scan.RunPass());
    // Slot 0 gives -1 and slot 1 gives -2, in slot order.
    EXPECT_EQ(listener.Take(), (std::vector<int>{-1, -2}));
    EXPECT_TRUE(slots.Get(0).IsFree());
    EXPECT_TRUE(slots.Get(1).IsFree());
    EXPECT_EQ(slots.Get(4).active, 1);
}

TEST_F(ScanTest, ReceiverLinkClaimsItsOwnRows) {
    Plug("keyboard24g,mouse24g");
    DeviceSlotList slots;
    RecordingListener listener;
    DeviceScanThread scan(slots, listener, Bus());
    ASSERT_TRUE(scan.RunPass());
    auto notices = listener.Take();
    std::sort(notices.begin(), notices.end());
    // Slots 2 and 3 for the keyboard, 6 and 7 for the mouse: the rows a cable link leaves free.
    EXPECT_EQ(notices, (std::vector<int>{3, 4, 7, 8}));
    EXPECT_EQ(slots.Get(2).deviceType, DEVTYPE_KEYBOARD_24G);
    EXPECT_EQ(slots.Get(6).deviceType, DEVTYPE_MOUSE_24G);
}

TEST_F(ScanTest, ThreadFollowsPlugAndUnplug) {
    DeviceSlotList slots;
    RecordingListener listener;
    // Declared after slots and listener, so it is destroyed before them. The scan thread uses
    // both, and an ASSERT that fails can leave the test while it still runs.
    DeviceScanThread scan(slots, listener, Bus());
    scan.Start();
    {
        // Waits for the first pass over the empty bus, so the mousepad plugged next has to be
        // noticed as a change by the running thread.
        std::unique_lock<std::mutex> lock(listener.mutex);
        ASSERT_TRUE(listener.cv.wait_for(lock, std::chrono::seconds(20),
                                         [&] { return listener.firstPasses == 1; }));
    }
    Plug("mousepad");
    ASSERT_TRUE(listener.WaitFor(2));
    // Also needed for the next wait: with the two arrivals still in the list, WaitFor(2) would
    // return before any removal.
    auto notices = listener.Take();
    std::sort(notices.begin(), notices.end());
    EXPECT_EQ(notices, (std::vector<int>{9, 10}));
    Virtual().Unplug(sim::kMousePadNode);
    ASSERT_TRUE(listener.WaitFor(2));
    notices = listener.Take();
    std::sort(notices.begin(), notices.end());
    EXPECT_EQ(notices, (std::vector<int>{-10, -9}));
    scan.Stop();
    EXPECT_FALSE(scan.Running());
}

// Lists nothing of its own; fails its first `failures` listings, as udev does
// now and then while devices come and go.
class FlakyBackend : public HidBackend {
  public:
    explicit FlakyBackend(int failures) : failures_(failures) {}
    bool Owns(std::string_view) const override { return false; }
    // fetch_sub gives the value before the subtraction. With 3 failures the calls see 3, 2 and 1
    // and fail; the fourth sees 0 and succeeds, as do later ones with negative values.
    bool Enumerate(std::vector<HidNodeInfo>&) override { return failures_.fetch_sub(1) <= 0; }
    HidOpenResult Open(std::string_view, HidAccess, HidNodeInfo&) override {
        return {nullptr, ENOENT};
    }
    bool Exists(std::string_view, uint16_t, uint16_t) override { return false; }
    // No descriptor to watch, so this backend never announces a change.
    int ChangeFd() override { return -1; }
    void DrainChanges() override {}

  private:
    // Atomic because the scan thread counts it down, not the thread that built the object.
    std::atomic<int> failures_;
};

TEST_F(ScanTest, ThreadSurvivesFailedListings) {
    Plug("keyboard");
    // Nothing is plugged after Start, so the claims below depend on the thread listing again after
    // a failure, not on a new device.
    Bus().AddBackend(std::make_shared<FlakyBackend>(3));
    DeviceSlotList slots;
    RecordingListener listener;
    DeviceScanThread scan(slots, listener, Bus());
    scan.Start();
    // The keyboard's two slots are claimed once a listing works again.
    ASSERT_TRUE(listener.WaitFor(2));
    EXPECT_TRUE(scan.Running());
    auto notices = listener.Take();
    std::sort(notices.begin(), notices.end());
    EXPECT_EQ(notices, (std::vector<int>{1, 2}));
}

TEST_F(ScanTest, InterfacesWithoutAccessAreClaimedButTheirLinkSaysWhy) {
    Plug("keyboard,mouse");
    Virtual().SetAccessDenied(sim::kKeyboardNode, true);
    DeviceSlotList slots;
    RecordingListener listener;
    DeviceScanThread scan(slots, listener, Bus());
    ASSERT_TRUE(scan.RunPass());
    // The keyboard's slots are claimed from its descriptor alone.
    const DeviceIdentity keyboard = slots.Get(0);
    // A free slot would make the checks and the link attempts below meaningless, so the test stops
    // here.
    ASSERT_EQ(keyboard.active, 1);
    EXPECT_EQ(keyboard.deviceType, DEVTYPE_KEYBOARD);
    EXPECT_EQ(keyboard.usagePage, 0xFF1C);
    EXPECT_EQ(slots.Get(4).active, 1);  // the mouse, opened as usual

    CHidTransport t(Bus());
    // The scan hides the missing access by claiming the slot; opening the link is where the reason
    // shows, as EACCES.
    const LinkResult denied = t.OpenLink(LinkTargetFor(keyboard));
    EXPECT_EQ(denied.error, EACCES);
    EXPECT_TRUE(denied.NoAccess());
    EXPECT_FALSE(t.IsConnected());
    // Given access, the same slot links.
    Virtual().SetAccessDenied(sim::kKeyboardNode, false);
    // Uses the identity copied before access was given, with no new pass in between: the claim
    // itself did not have to change.
    EXPECT_TRUE(t.OpenLink(LinkTargetFor(keyboard)).Ok());
    EXPECT_TRUE(t.IsConnected());
}

// The headset has no built-in identity: each test sets the one it needs and
// the table goes back to none after it.
class HeadsetScanTest : public VirtualDeviceTest {
  protected:
    void TearDown() override {
        // The identity outlives the test. Left set, it would let later scans claim a headset and
        // break the check for no identity in SupportedDevices.
        SetHeadsetIdentity(0, 0);
        VirtualDeviceTest::TearDown();
    }
};

TEST_F(HeadsetScanTest, TheHeadsetNodeIsInterfaceThreeWithOneConsumerCollection) {
    // Plugged at start (M640_VIRTUAL_DEVICES) or while the program runs
    // (m640ctl virtual plug), the node is the same.
    const std::function<void()> plugs[] = {
        [this] { Plug("headset,keyboard"); },
        [this] {
            sim::VirtualDeviceSet devices;
            // A failed ASSERT returns from this lambda only. The test goes on and then fails at
            // the node checks.
            ASSERT_TRUE(
                sim::ChangeVirtualDevices(Virtual(), devices, sim::VirtualChange::kPlug, "all"));
        },
    };
    for (size_t way = 0; way < std::size(plugs); ++way) {
        SCOPED_TRACE(way == 0 ? "from the list" : "while running");
        // Starts each way from an empty bus, so the second cannot pass on the nodes of the first.
        Virtual().UnplugAll();
        plugs[way]();
        std::vector<std::string> paths;
        ASSERT_TRUE(Bus().EnumeratePaths(paths));
        // One collection: its path names the interface and no collection.
        const std::string headset = "virtual/headset#vid_320f&pid_6533&mi_03";
        // The prefix would also match a second node of the link, such as the boot node a keyboard
        // has, so this shows the headset has one only.
        EXPECT_EQ(
            std::count_if(paths.begin(), paths.end(),
                          [](const std::string& p) { return p.starts_with("virtual/headset"); }),
            1);
        EXPECT_EQ(std::count(paths.begin(), paths.end(), headset), 1);
        HidNodeInfo node;
        ASSERT_TRUE(Bus().DescribeNode(headset, node));
        EXPECT_EQ(node.interfaceNumber, 3);
        hid::HidDescriptor desc;
        ASSERT_TRUE(
            hid::ParseReportDescriptor(node.descriptor.data(), node.descriptor.size(), desc));
        // Must stop on any other count, since the checks below index the first collection.
        ASSERT_EQ(desc.collections.size(), 1u);
        EXPECT_EQ(desc.collections[0].usagePage, 0x000C);
        EXPECT_EQ(desc.collections[0].usage, 0x0001);
        // Report id and 63 bytes each way: the 64-byte command frames.
        EXPECT_EQ(desc.collections[0].inputReportByteLength, 64);
        EXPECT_EQ(desc.collections[0].outputReportByteLength, 64);
        // The other devices keep interface 1 and its four collections.
        ASSERT_TRUE(Bus().DescribeNode(
            m640::testing::VirtualPath(sim::kKeyboardNode, sim::kKeyboardCablePid, 4), node));
        EXPECT_EQ(node.interfaceNumber, 1);
        EXPECT_EQ(node.descriptor, sim::InterfaceOneDescriptor());
    }
}

TEST_F(HeadsetScanTest, TheHeadsetIsClaimedOnlyUnderItsIdentity) {
    struct Case {
        const char* name;
        uint16_t vendorId, productId;
        bool claimed;
    };
    // Both ids have to match: the second and third cases each get just one of them right.
    const Case cases[] = {
        {"no identity (the built-in table)", 0, 0, false},
        {"another headset's ids", sim::kHeadsetVid, 0x1234, false},
        {"another vendor", 0x1234, sim::kHeadsetPid, false},
        {"the virtual headset's ids", sim::kHeadsetVid, sim::kHeadsetPid, true},
    };
    // Plugged once for all cases, and the claimed case unplugs it. That case must stay last, or
    // one after it would find no headset.
    Plug("headset");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetHeadsetIdentity(c.vendorId, c.productId);
        EXPECT_EQ(HeadsetIdentity(), std::make_pair(c.vendorId, c.productId));
        // A new list for each case, so a claim cannot carry over to the next.
        DeviceSlotList slots;
        RecordingListener listener;
        DeviceScanThread scan(slots, listener, Bus());
        ASSERT_TRUE(scan.RunPass());
        // One notice rather than two: with a single collection the headset has a command slot and
        // no event slot.
        EXPECT_EQ(listener.Take(), c.claimed ? std::vector<int>{static_cast<int>(kHeadsetRow) + 1}
                                             : std::vector<int>{});
        if (!c.claimed) {
            continue;
        }
        const DeviceIdentity slot = slots.Get(kHeadsetRow);
        EXPECT_EQ(slot.deviceType, DEVTYPE_HEADSET);
        EXPECT_EQ(slot.channelRole, kRoleCommand);
        EXPECT_EQ(slot.usagePage, 0x000C);
        EXPECT_EQ(ParseInterfaceNumber(slot.path), 3);
        // A path without a collection part reads as 0.
        EXPECT_EQ(ParseCollectionNumber(slot.path), 0);

        // Its link carries commands: the status block of the virtual headset.
        CHidTransport t(Bus());
        ASSERT_TRUE(t.OpenLink(LinkTargetFor(slot)).Ok());
        uint8_t status[6] = {};
        ASSERT_TRUE(t.CmdReadShort(status, sizeof status, 0).Ok());
        EXPECT_EQ(status[0], sim::HeadsetFirmware::kFactoryLevel);
        EXPECT_EQ(status[1], sim::HeadsetFirmware::kFactoryCharge);
        t.CloseLink();

        // Unplugged, the slot is freed (the node is tested under its vendor).
        Virtual().Unplug(sim::kHeadsetNode);
        ASSERT_TRUE(scan.RunPass());
        EXPECT_EQ(listener.Take(), std::vector<int>{-static_cast<int>(kHeadsetRow) - 1});
    }
}

TEST(SupportedDevices, TableAndIdentityEquality) {
    const auto& table = SupportedDeviceTable();
    // The size is checked when compiling. The reference has to be stripped first, as tuple_size is
    // not defined for reference types.
    static_assert(std::tuple_size_v<std::remove_cvref_t<decltype(table)>> == 11);
    for (size_t i = 0; i < table.size(); ++i) {
        SCOPED_TRACE(i);
        // Partners must point at each other and share a role, so a change to one row's
        // partnerIndex needs the matching change in the other row.
        if (table[i].hasPartner == 1) {
            const DeviceIdentity& partner = table[table[i].partnerIndex];
            EXPECT_EQ(partner.partnerIndex, i);
            EXPECT_EQ(partner.channelRole, table[i].channelRole);
        }
        // Table rows are patterns to match against; active is set on claimed slots, not here.
        EXPECT_EQ(table[i].active, 0);
    }
    // Equality ignores active, path and hasPartner, so a claimed slot still equals its table row.
    // The usage does count, and one difference there is enough.
    DeviceIdentity a = table[0];
    a.active = 1;
    a.path = "x";
    a.hasPartner = 0;
    EXPECT_TRUE(a == table[0]);
    a.usage = 0x93;
    EXPECT_FALSE(a == table[0]);
    EXPECT_EQ(DeviceSlotList().size(), 11u);
    EXPECT_EQ(table[kHeadsetRow].deviceType, DEVTYPE_HEADSET);
    // Holds only while each test that sets an identity also clears it.
    EXPECT_EQ(HeadsetIdentity(), std::make_pair(uint16_t{0}, uint16_t{0}));
}

}  // namespace
}  // namespace m640::devlink
