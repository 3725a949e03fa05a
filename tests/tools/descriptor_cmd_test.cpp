/*
 * Runs the `descriptor` command in this process and checks its exit status, its output and its
 * error text. A test writes descriptor bytes to a file in a temporary folder, or plugs a virtual
 * device, and passes the path or node name to Run, which builds an argument list like main's and
 * captures both streams in memory. The fixture's bus has the virtual backend, so no real device is
 * needed. Good input must give status 0, the exact listing and no error text; refused input must
 * give no listing and a message.
 */
#include "descriptor_cmd.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "../devlink/sample_descriptors.h"
#include "devices.h"
#include "virtual_bus.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The boot protocol keyboard: unnumbered reports of 8 input and 1 output byte.
using m640::testing::kBootKeyboard;

// A pen on input report 2 whose 64-bit serial number makes the report 16
// bytes long, and a vendor collection with feature reports 5 and 6 of 7 and
// 3 bytes and an input report 7 of 2 bytes.
// clang-format off
const Bytes kPenAndVendorFeatures = {
    0x05, 0x0D, 0x09, 0x02, 0xA1, 0x01, 0x85, 0x02,              // Pen
    0x09, 0x42, 0x15, 0x00, 0x25, 0x01, 0x75, 0x01, 0x95, 0x01,  // tip switch
    0x81, 0x02, 0x95, 0x07, 0x81, 0x03,                          //
    0x09, 0x5B, 0x75, 0x40, 0x95, 0x01, 0x81, 0x02,              // serial number
    0x09, 0x3B, 0x25, 0x64, 0x75, 0x08, 0x95, 0x07, 0x81, 0x02,  // 7 bytes more
    0xC0,                                                        //
    0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01,                    // vendor
    0x85, 0x06, 0x09, 0x02, 0x75, 0x08, 0x95, 0x02, 0xB1, 0x02,  //
    0x85, 0x05, 0x09, 0x03, 0x95, 0x06, 0xB1, 0x02,              //
    0x85, 0x07, 0x09, 0x04, 0x95, 0x01, 0x81, 0x02,              //
    0xC0,
};
// clang-format on

struct Result {
    // Starts at a value no test expects, so a status that was never set can't pass for success.
    int status = -1;
    std::string out;
    std::string err;
};

class DescriptorCommandTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = ::testing::TempDir() + "m640ctl-descriptor-XXXXXX";
        // mkdtemp replaces the X's in the string itself, so `dir_` can be taken from it only after
        // the call.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        virtual_->UnplugAll();
        std::filesystem::remove_all(dir_);
    }

    // The file is closed, and so flushed, when this returns; the caller can pass the path straight
    // to Run. Writing the same name again replaces the old content.
    std::string WriteFile(const std::string& name, const Bytes& bytes) {
        const std::string path = (dir_ / name).string();
        std::ofstream file(path, std::ios::binary);
        file.write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        return path;
    }

    // Runs `m640ctl descriptor ARGS...` on the test's own bus.
    Result Run(std::vector<std::string> args) {
        // The two leading words must go in before any pointer is taken, because inserting may move
        // the strings. `args` is a copy that lives until the command has returned, which keeps the
        // pointers valid.
        args.insert(args.begin(), {"m640ctl", "descriptor"});
        std::vector<char*> argv;
        for (std::string& a : args) {
            argv.push_back(a.data());
        }
        // Ends the list as main's argv ends. The null is not counted in the argument count passed
        // below.
        argv.push_back(nullptr);
        char* outText = nullptr;
        char* errText = nullptr;
        size_t outSize = 0;
        size_t errSize = 0;
        std::FILE* out = ::open_memstream(&outText, &outSize);
        std::FILE* err = ::open_memstream(&errText, &errSize);
        Result r;
        r.status = CmdDescriptor(static_cast<int>(args.size()), argv.data(), out, err, bus_);
        // A memory stream's text and size are certain only after a flush or close, so both streams
        // are closed before their text is copied. The buffers then belong to the caller and are
        // freed here.
        std::fclose(out);
        std::fclose(err);
        r.out.assign(outText, outSize);
        r.err.assign(errText, errSize);
        std::free(outText);
        std::free(errText);
        return r;
    }

    std::filesystem::path dir_;
    std::shared_ptr<m640::sim::VirtualHidBus> virtual_ = m640::sim::VirtualHidBus::Create();
    m640::devlink::HidBus bus_{m640::devlink::HidBus::Kernel::kWithoutHidraw};

  public:
    // The backend joins the bus before any device exists; tests plug their devices later and the
    // command must still find them.
    DescriptorCommandTest() { bus_.AddBackend(virtual_); }
};

// The command interface of the keyboard, mouse and mouse pad.
constexpr const char* kInterfaceOneCollections =
    "01 page=0x0001 usage=0x0006 input=9 output=0 feature=0\n"
    "   report ids: 1\n"
    "02 page=0x0001 usage=0x0080 input=2 output=0 feature=0\n"
    "   report ids: 2\n"
    "03 page=0x000C usage=0x0001 input=3 output=0 feature=0\n"
    "   report ids: 3\n"
    "04 page=0xFF1C usage=0x0092 input=64 output=64 feature=0\n"
    "   report ids: 4\n";

TEST_F(DescriptorCommandTest, VirtualDeviceShowsItsFourCollections) {
    const Result r = Run({WriteFile("virtual.bin", m640::sim::InterfaceOneDescriptor())});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, kInterfaceOneCollections);
}

// A node's descriptor is anyone's to read in its listing (sysfs for hidraw):
// a node this user may not open still shows its collections.
TEST_F(DescriptorCommandTest, ANodeIsReadFromItsListingWithOrWithoutAccess) {
    m640::sim::PlugVirtualDevices(*virtual_, "keyboard", nullptr);
    // The expected listing is the same in both passes, and the same as for the descriptor read
    // from a file. Access is set in each pass, so neither relies on a default.
    for (const bool denied : {false, true}) {
        SCOPED_TRACE(denied ? "without access" : "with access");
        virtual_->SetAccessDenied(m640::sim::kKeyboardNode, denied);
        const Result r = Run({"virtual/keyboard"});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out, kInterfaceOneCollections);
    }
}

TEST_F(DescriptorCommandTest, PrintsLengthsAndReportIds) {
    Bytes padded = kBootKeyboard;
    // 4096 bytes is the longest descriptor accepted; RefusesWhatItCannotUse tries one byte more.
    padded.resize(4096, 0x00);  // zero bytes are empty items
    struct Case {
        const char* name;
        Bytes bytes;
        const char* expected;
    };
    // Printed lengths count the report id byte, even where reports are unnumbered: the boot
    // keyboard's 8 and 1 bytes show as 9 and 2. The pen has 1 byte of switch and padding, 8 of
    // serial number and 7 more, 16 in all, shown as 17. For several reports of one kind the
    // longest counts: features of 3 and 7 bytes give 7. The vendor ids are declared as 6, 5, 7 and
    // listed in rising order.
    const Case cases[] = {
        {"unnumbered", kBootKeyboard,
         "01 page=0x0001 usage=0x0006 input=9 output=2 feature=0\n"
         "   report ids: none\n"},
        {"padded to the longest descriptor", padded,
         "01 page=0x0001 usage=0x0006 input=9 output=2 feature=0\n"
         "   report ids: none\n"},
        {"ids of every kind, in order", kPenAndVendorFeatures,
         "01 page=0x000D usage=0x0002 input=17 output=0 feature=0\n"
         "   report ids: 2\n"
         "02 page=0xFF00 usage=0x0001 input=2 output=0 feature=7\n"
         "   report ids: 5 6 7\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Result r = Run({WriteFile("descriptor.bin", c.bytes)});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out, c.expected);
    }
}

TEST_F(DescriptorCommandTest, RefusesWhatItCannotUse) {
    Bytes tooLong = kBootKeyboard;
    tooLong.resize(4097, 0x00);
    // Without its last byte, the one that closes the collection, the 63-byte keyboard descriptor
    // is 62 bytes long, the size its message must give.
    const Bytes unclosed(kBootKeyboard.begin(), kBootKeyboard.end() - 1);
    const std::string missing = (dir_ / "missing.bin").string();
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int status;
        const char* message;
    };
    // Status 2 means wrong usage and status 1 an argument that can't be used. The files are all
    // written while this table is built, before the first case runs. With two arguments the count
    // decides, though the second names a missing file.
    const Case cases[] = {
        {"no argument", {}, 2, "usage: m640ctl descriptor FILE|/dev/hidrawN"},
        {"two arguments", {WriteFile("a.bin", kBootKeyboard), missing}, 2, "usage:"},
        {"missing file", {missing}, 1, "cannot open"},
        {"longer than 4096 bytes", {WriteFile("long.bin", tooLong)}, 1, "larger than 4096 bytes"},
        {"empty file", {WriteFile("empty.bin", {})}, 1, "is empty"},
        {"collection left open",
         {WriteFile("unclosed.bin", unclosed)},
         1,
         "not a usable report descriptor (62 bytes)"},
        {"directory", {dir_.string()}, 1, "Is a directory"},
        {"device that is no hidraw node", {"/dev/null"}, 1, "not a hidraw node"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Result r = Run(c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // Usage errors name no file, and the case without arguments has no args[0] to look for.
        if (c.status == 1) {
            EXPECT_NE(r.err.find(c.args[0]), std::string::npos) << "names the file";
        }
    }
}

}  // namespace
