// With a state folder, a virtual device keeps its memory areas in files: what
// one run writes, the next run (a new bus, a new process) finds, and a file
// that does not fit the model gives the factory contents, never a crash.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <numeric>
#include <string>
#include <vector>

#include "devices.h"
#include "devlink/frame.h"
#include "firmware.h"
#include "virtual_bus.h"

namespace m640::sim {
namespace {

using namespace m640::devlink;
namespace fs = std::filesystem;

// The status byte of a reply that took its request. The tests below expect no other, so a refused
// request stops the test at its ASSERT.
constexpr uint8_t kAccepted = 0x00;

// A fresh folder, named in M640_VIRTUAL_STATE while the test runs.
class StateFolder {
  public:
    // The variable is set for the whole process, so only one of these may be alive at a time.
    // Create it before plugging devices, which look for their files when they are plugged in.
    StateFolder() {
        // This has to be a writable array: mkdtemp replaces the six X characters in place to give
        // a name no other folder has.
        char pattern[] = "/tmp/m640_state_XXXXXX";
        path_ = ::mkdtemp(pattern);
        ::setenv("M640_VIRTUAL_STATE", path_.c_str(), 1);
    }
    // Each test declares the folder ahead of its bus and device set. Locals are destroyed in
    // reverse order, so the devices are gone before their folder is. Clearing the variable keeps
    // later tests in the same process from using state files.
    ~StateFolder() {
        ::unsetenv("M640_VIRTUAL_STATE");
        std::error_code ignored;  // a leftover temporary folder harms nothing
        // The overload taking an error code does not throw on a file system error. An exception
        // leaving a destructor would end the whole test program.
        fs::remove_all(path_, ignored);
    }
    // Only builds the path, for example the folder followed by "/keyboard/settings.bin"; neither
    // the file nor its parent folder has to exist.
    std::string File(const std::string& device, const std::string& area) const {
        return path_ + "/" + device + "/" + area;
    }

  private:
    std::string path_;
};

// A file that cannot be opened reads as an empty vector, the same as a file of no bytes. Where
// that difference matters, the tests ask the file system instead.
std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Replaces the old contents whole. The parent folder must already exist, since a stream does not
// create it. The stream closes on return, so a device plugged in next reads the full bytes.
void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// Counts up from `first`, one per byte and wrapping after 0xFF: Pattern(0x31, 20) runs from 0x31
// to 0x44.
std::vector<uint8_t> Pattern(uint8_t first, size_t n) {
    std::vector<uint8_t> bytes(n);
    std::iota(bytes.begin(), bytes.end(), first);
    return bytes;
}

// The length byte is taken from the data, so begin and end go out with length 0. The last argument
// of BuildRequest selects the wide offset of the display command; without it the offset 0x10000
// used below would not fit into 16 bits.
uint8_t Send(Firmware& fw, Link link, uint8_t command, uint32_t offset = 0,
             const std::vector<uint8_t>& data = {}) {
    const Frame request = BuildRequest(command, static_cast<uint8_t>(data.size()), offset,
                                       data.data(), data.size(), command == kCmdWriteFrames);
    Frame reply{};
    bool unplug = false;
    EXPECT_TRUE(fw.Handle(link, request.data(), request.size(), reply, unplug));
    return reply[kFrameStatus];
}

// The pointer is borrowed from the set and is good only while the set keeps that device. A name
// that is none of the first three gives the mouse pad.
Firmware* FirmwareOf(const VirtualDeviceSet& set, const std::string& device) {
    if (device == "keyboard") {
        return set.keyboard.get();
    }
    if (device == "headset") {
        return set.headset.get();
    }
    // The cast gives both branches one type; pointers to two different firmware classes have no
    // common type of their own in a conditional expression.
    return device == "mouse" ? static_cast<Firmware*>(set.mouse.get()) : set.mousePad.get();
}

// Maps a write command to the memory it changes, so that a test can compare the area with its
// file. Every command not listed, kCmdWriteData among them, means the settings. The reference
// points into `fw` and must not outlive it.
std::vector<uint8_t>& AreaOf(Firmware& fw, uint8_t command) {
    switch (command) {
        case kCmdWriteKeyTable:
            return fw.keyTable;
        case kCmdWriteBlock:
            return fw.blocks;
        case kCmdWriteMacros:
            return fw.macros;
        case kCmdWriteMacros56:
            return fw.shoot;
        case kCmdWriteFrames:
            return fw.display;
        default:
            return fw.config;
    }
}

TEST(VirtualState, AreasSurviveAnUnplugAndAReplugInANewBus) {
    struct Case {
        // The list name and the folder name differ for the wireless entries: "keyboard24g" is
        // reached through the receiver but keeps its files under "keyboard", as the cabled one
        // does.
        const char* list;    // what is plugged
        const char* device;  // its state folder
        Link link;
        uint8_t command;
        uint32_t offset;
        const char* file;
    };
    const Case cases[] = {
        {"keyboard", "keyboard", Link::Cable, kCmdWriteData, 0x41, "settings.bin"},
        {"keyboard24g", "keyboard", Link::Receiver, kCmdWriteData, 0x80, "settings.bin"},
        {"keyboard", "keyboard", Link::Cable, kCmdWriteKeyTable, 3, "keytable.bin"},
        {"keyboard", "keyboard", Link::Cable, kCmdWriteBlock, 512 * 3, "colours.bin"},
        {"keyboard", "keyboard", Link::Cable, kCmdWriteMacros, 100, "macros.bin"},
        {"keyboard", "keyboard", Link::Cable, kCmdWriteFrames, 0x10000, "display.bin"},
        {"mouse", "mouse", Link::Cable, kCmdWriteData, 0x100, "settings.bin"},
        {"mouse24g", "mouse", Link::Receiver, kCmdWriteKeyTable, 0, "keytable.bin"},
        {"mouse", "mouse", Link::Cable, kCmdWriteMacros, 7, "macros.bin"},
        {"mouse", "mouse", Link::Cable, kCmdWriteMacros56, 16, "shoot.bin"},
        {"mousepad", "mousepad", Link::Cable, kCmdWriteData, 64 * 2, "settings.bin"},
        {"headset", "headset", Link::Cable, kCmdWriteData, 64 * 3, "settings.bin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.list) + " " + c.file + " @" + std::to_string(c.offset));
        StateFolder folder;
        // Twenty bytes stay below the 24 that a receiver packet carries, and fit the mouse's key
        // table of 3 x 8 = 24 bytes, so one pattern serves every case.
        const std::vector<uint8_t> data = Pattern(0x31, 20);
        {
            // The first run. The inner scope destroys its bus and device set, so the second run
            // below can know the written bytes only from the files.
            auto bus = VirtualHidBus::Create();
            VirtualDeviceSet set = PlugVirtualDevices(*bus, c.list, nullptr);
            Firmware& fw = *FirmwareOf(set, c.device);
            ASSERT_EQ(Send(fw, c.link, kCmdBegin), kAccepted);
            ASSERT_EQ(Send(fw, c.link, c.command, c.offset, data), kAccepted);
            ASSERT_EQ(Send(fw, c.link, kCmdEnd), kAccepted);
            bus->UnplugAll();
        }
        const std::vector<uint8_t> file = ReadFile(folder.File(c.device, c.file));
        // Guards the iterators of the next check against running past the end. The settings write
        // at 0x41, for instance, needs at least 65 + 20 = 85 bytes.
        ASSERT_GE(file.size(), c.offset + data.size());
        EXPECT_EQ(std::vector<uint8_t>(file.begin() + c.offset, file.begin() + c.offset + 20),
                  data);

        auto bus = VirtualHidBus::Create();
        VirtualDeviceSet set = PlugVirtualDevices(*bus, c.list, nullptr);
        std::vector<uint8_t>& area = AreaOf(*FirmwareOf(set, c.device), c.command);
        // Compares the whole area, length included, so bytes around the written ones must have
        // survived too.
        EXPECT_EQ(area, file);
    }
}

TEST(VirtualState, EveryAreaOfTheDeviceHasItsFileFromThePlugOn) {
    struct Case {
        const char* device;
        // In the order StateFiles() returns them, because comparing vectors is sensitive to order.
        std::vector<std::string> files;
    };
    const Case cases[] = {
        {"keyboard",
         {"info.bin", "settings.bin", "keytable.bin", "ledtable.bin", "colours.bin", "macros.bin",
          "display.bin", "status.bin"}},
        {"mouse",
         {"info.bin", "settings.bin", "keytable.bin", "macros.bin", "shoot.bin", "status.bin"}},
        {"mousepad", {"info.bin", "settings.bin", "status.bin"}},
        {"headset", {"info.bin", "settings.bin", "status.bin"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device);
        StateFolder folder;
        auto bus = VirtualHidBus::Create();
        VirtualDeviceSet set = PlugVirtualDevices(*bus, c.device, nullptr);
        Firmware& fw = *FirmwareOf(set, c.device);
        EXPECT_EQ(fw.StateFiles(), c.files);
        for (const std::string& file : c.files) {
            SCOPED_TRACE(file);
            // No request has been sent yet, so plugging in alone must have created the file.
            EXPECT_TRUE(fs::is_regular_file(folder.File(c.device, file)));
        }
        EXPECT_EQ(ReadFile(folder.File(c.device, "info.bin")),
                  std::vector<uint8_t>(fw.info.begin(), fw.info.end()));
    }
}

TEST(VirtualState, AFileThatDoesNotFitGivesTheFactoryContentsAndIsKeptAside) {
    // Never plugged in, and built before any state folder is set, so it holds the factory contents
    // to compare with. The file lengths below also derive from it.
    const KeyboardFirmware factory;
    struct Case {
        const char* name;
        const char* file;
        std::vector<uint8_t> bytes;
        bool keptAside;
    };
    // Lengths miss by a single byte where possible: the settings are 16 x 64 = 1024 bytes, so the
    // short file has 1023; the key table is 3 x 104 = 312, so the long one has 313.
    const Case cases[] = {
        {"missing", "settings.bin", {}, false},
        {"empty", "settings.bin", std::vector<uint8_t>{}, true},
        {"one byte short", "settings.bin", std::vector<uint8_t>(factory.config.size() - 1, 7),
         true},
        {"one byte long", "keytable.bin", std::vector<uint8_t>(factory.keyTable.size() + 1, 7),
         true},
        {"another model's info", "info.bin", std::vector<uint8_t>(64, 9), true},
        {"display past its memory", "display.bin",
         std::vector<uint8_t>(factory.Sizes().display + 1, 5), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StateFolder folder;
        const std::string path = folder.File("keyboard", c.file);
        // The missing case leaves out even the device's folder, so plugging in has to create it.
        // The empty case does write a file, of no bytes, and that one counts as not fitting.
        if (std::string(c.name) != "missing") {
            fs::create_directories(fs::path(path).parent_path());
            WriteFile(path, c.bytes);
        }
        auto bus = VirtualHidBus::Create();
        VirtualDeviceSet set = PlugVirtualDevices(*bus, "keyboard", nullptr);
        const KeyboardFirmware& fw = *set.keyboard;
        EXPECT_EQ(fw.info, factory.info);
        EXPECT_EQ(fw.config, factory.config);
        EXPECT_EQ(fw.keyTable, factory.keyTable);
        EXPECT_EQ(fw.display, factory.display);
        // Only a file that was there can be set aside; a missing one leaves no ".bad" behind.
        EXPECT_EQ(fs::exists(path + ".bad"), c.keptAside);
        if (c.keptAside) {
            EXPECT_EQ(ReadFile(path + ".bad"), c.bytes);
        }
        // The file now holds the factory contents, to be found by the next run.
        const std::string name = c.file;
        const std::vector<uint8_t> expected =
            name == "info.bin" ? std::vector<uint8_t>(factory.info.begin(), factory.info.end())
            : name == "keytable.bin" ? factory.keyTable
            : name == "display.bin"  ? factory.display
                                     : factory.config;
        EXPECT_EQ(ReadFile(path), expected);
    }
}

TEST(VirtualState, ASessionCutShortLeavesTheFilesAsTheyWere) {
    StateFolder folder;
    auto bus = VirtualHidBus::Create();
    VirtualDeviceSet set = PlugVirtualDevices(*bus, "keyboard", nullptr);
    const std::string path = folder.File("keyboard", "settings.bin");
    const std::vector<uint8_t> before = ReadFile(path);
    ASSERT_EQ(Send(*set.keyboard, Link::Cable, kCmdBegin), kAccepted);
    ASSERT_EQ(Send(*set.keyboard, Link::Cable, kCmdWriteData, 2, {1, 2, 3}), kAccepted);
    // The write was accepted and is in the device's memory, but the session is still open, so the
    // file must not show it.
    EXPECT_EQ(ReadFile(path), before);
    ASSERT_EQ(Send(*set.keyboard, Link::Cable, kCmdEnd), kAccepted);
    std::vector<uint8_t> after = before;
    // The write began at offset 2, so its three bytes land at 2, 3 and 4 and the rest stays as
    // before.
    after[2] = 1, after[3] = 2, after[4] = 3;
    EXPECT_EQ(ReadFile(path), after);
}

// Pulled out in the middle of a session, a device comes back out of it: the
// next session's writes reach its files at that session's end.
TEST(VirtualState, AnUnplugEndsTheSessionItCutShort) {
    StateFolder folder;
    auto bus = VirtualHidBus::Create();
    // Starts empty; ChangeVirtualDevices fills it in, and the same set has to be passed to each
    // later change.
    VirtualDeviceSet devices;
    ASSERT_TRUE(ChangeVirtualDevices(*bus, devices, VirtualChange::kPlug, kKeyboardNode));
    const std::string path = folder.File("keyboard", "settings.bin");
    const std::vector<uint8_t> before = ReadFile(path);
    ASSERT_EQ(Send(*devices.keyboard, Link::Cable, kCmdBegin), kAccepted);
    ASSERT_EQ(Send(*devices.keyboard, Link::Cable, kCmdWriteData, 2, {9, 9, 9}), kAccepted);
    ASSERT_TRUE(ChangeVirtualDevices(*bus, devices, VirtualChange::kUnplug, kKeyboardNode));
    ASSERT_TRUE(ChangeVirtualDevices(*bus, devices, VirtualChange::kPlug, kKeyboardNode));
    EXPECT_FALSE(devices.keyboard->sessionOpen);
    // The files never received the unfinished write, so reading them again on the plug brings back
    // the old byte.
    EXPECT_EQ(devices.keyboard->config[2], before[2]);  // the cut session's write is gone

    ASSERT_EQ(Send(*devices.keyboard, Link::Cable, kCmdBegin), kAccepted);
    ASSERT_EQ(Send(*devices.keyboard, Link::Cable, kCmdWriteData, 2, {1, 2, 3}), kAccepted);
    ASSERT_EQ(Send(*devices.keyboard, Link::Cable, kCmdEnd), kAccepted);
    std::vector<uint8_t> after = before;
    after[2] = 1, after[3] = 2, after[4] = 3;
    EXPECT_EQ(ReadFile(path), after);
}

// A device plugged back in while the program runs finds what another program
// wrote meanwhile; one still plugged in on its other link keeps its memory.
TEST(VirtualState, PluggingBackInReadsTheFilesAgain) {
    struct Case {
        const char* name;
        // Whether a second link holds the device in use while the cable is out, which decides if
        // its memory or the file wins.
        bool receiverStaysPlugged;
        uint8_t expected;
    };
    // Byte 1 is the effect; the factory's is the colour cycle (3).
    const Case cases[] = {{"all links out", false, 0x5A}, {"receiver still in", true, 0x03}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StateFolder folder;
        auto bus = VirtualHidBus::Create();
        VirtualDeviceSet devices;
        ASSERT_TRUE(ChangeVirtualDevices(*bus, devices, VirtualChange::kPlug, kKeyboardNode));
        if (c.receiverStaysPlugged) {
            ASSERT_TRUE(
                ChangeVirtualDevices(*bus, devices, VirtualChange::kPlug, kKeyboardReceiverNode));
        }
        ASSERT_TRUE(ChangeVirtualDevices(*bus, devices, VirtualChange::kUnplug, kKeyboardNode));
        const std::string path = folder.File("keyboard", "settings.bin");
        std::vector<uint8_t> changed = ReadFile(path);
        // Changes one byte and keeps the length, so the file still fits the model and is not set
        // aside on the next plug.
        changed[1] = 0x5A;
        WriteFile(path, changed);
        ASSERT_TRUE(ChangeVirtualDevices(*bus, devices, VirtualChange::kPlug, kKeyboardNode));
        // With all links out the plug reads 0x5A from the file; with the receiver still in, memory
        // keeps the 0x03 it had.
        EXPECT_EQ(devices.keyboard->config[1], c.expected);
    }
}

}  // namespace
}  // namespace m640::sim
