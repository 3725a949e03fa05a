// The headset's identity file: a valid one names two ids; anything else gives
// no identity and a reason, never a half-read one.
#include "devices/headset/headset_identity.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "../platform/scoped_env.h"
#include "../profiles/test_folder.h"
#include "platform/debug_log.h"

namespace m640::devices::headset {
namespace {

using profiles::testing::TestFolder;
using profiles::testing::WriteText;
using Ids = std::pair<uint16_t, uint16_t>;

// Each case writes one text as the identity file and reads it back. A case with ids must give
// exactly these and no reason; one without must give no ids and a reason that names the problem.
TEST(HeadsetIdentity, TheFileNamesVendorAndProductInHexadecimal) {
    struct Case {
        const char* name;
        std::string text;
        std::optional<Ids> ids;
        const char* reason;  // a word the reason must hold
    };
    // The range is judged by the value, not the number of digits: 00000002 is fine, 0x10000 is
    // not, and twenty f digits, too many for 64 bits, must be reported as too large and not wrap
    // round to a valid id. The NUL case is put together from pieces because a C string literal
    // would end at the NUL.
    const Case cases[] = {
        {"as lsusb prints them", "vendor=0x1234\nproduct=0x5678\n", Ids{0x1234, 0x5678}, ""},
        {"without 0x, product first", "product=5678\nvendor=1234", Ids{0x1234, 0x5678}, ""},
        {"comments, blanks, spaces, CR LF",
         "# my headset\r\n\r\n  vendor = 0x320f \r\n\t# ids from lsusb\r\nproduct=0X6533\r\n",
         Ids{0x320F, 0x6533}, ""},
        {"upper-case hexadecimal", "vendor=0xABCD\nproduct=FFFF\n", Ids{0xABCD, 0xFFFF}, ""},
        {"leading zeros", "vendor=0x0001\nproduct=00000002\n", Ids{1, 2}, ""},
        {"missing product", "vendor=0x1234\n", std::nullopt, "product"},
        {"missing vendor", "# vendor=0x1234\nproduct=0x5678\n", std::nullopt, "vendor"},
        {"empty file", "", std::nullopt, "vendor"},
        {"zero", "vendor=0x0000\nproduct=0x5678\n", std::nullopt, "0 is no id"},
        {"above 0xFFFF", "vendor=0x10000\nproduct=0x5678\n", std::nullopt, "0xFFFF"},
        {"far above", "vendor=0x1234\nproduct=ffffffffffffffffffff\n", std::nullopt, "0xFFFF"},
        {"no number", "vendor=0x\nproduct=0x5678\n", std::nullopt, "number"},
        {"decimal sign", "vendor=-1\nproduct=0x5678\n", std::nullopt, "hexadecimal"},
        {"garbage", "\177ELF\2\1\1\n", std::nullopt, "line 1"},
        {"trailing words", "vendor=0x1234 my headset\nproduct=0x5678\n", std::nullopt,
         "hexadecimal"},
        {"unknown key", "vendor=0x1234\nproduct=0x5678\nmodel=7\n", std::nullopt, "model"},
        {"key given twice", "vendor=0x1234\nproduct=0x5678\nvendor=0x1234\n", std::nullopt,
         "twice"},
        {"no equals sign", "vendor 0x1234\nproduct=0x5678\n", std::nullopt, "line 1"},
        {"NUL bytes", std::string("vendor=0x12") + '\0' + "34\nproduct=0x5678\n", std::nullopt,
         "hexadecimal"},
        {"valid lines in a huge file",
         "vendor=0x1234\nproduct=0x5678\n" + std::string(kHeadsetIdentityFileLimit, '#'),
         std::nullopt, "larger"},
    };
    TestFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder / "headset.conf";
        WriteText(path, c.text);
        std::string reason;
        EXPECT_EQ(ReadHeadsetIdentity(path, &reason), c.ids);
        // Reason and ids exclude each other: exactly one of the two is there.
        EXPECT_EQ(reason.empty(), c.ids.has_value()) << reason;
        // Searching for an empty text finds it at position 0, so the valid cases pass here without
        // naming a word.
        EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
    }
    // A file just at the limit is still read.
    const std::string text = "vendor=0x1234\nproduct=0x5678\n";
    // Line breaks fill the file up to exactly the limit, as blank lines are allowed. The huge file
    // above holds the same 29 bytes plus a full limit of '#', so it is 29 bytes over.
    WriteText(folder / "full.conf",
              text + std::string(kHeadsetIdentityFileLimit - text.size(), '\n'));
    EXPECT_EQ(ReadHeadsetIdentity(folder / "full.conf"), (Ids{0x1234, 0x5678}));
    // No file, or a folder in its place.
    std::string reason;
    EXPECT_EQ(ReadHeadsetIdentity(folder / "missing.conf", &reason), std::nullopt);
    EXPECT_FALSE(reason.empty());
    // Also without a place for the reason, which is optional.
    EXPECT_EQ(ReadHeadsetIdentity(folder.Path()), std::nullopt);
}

// Which identity the start-up takes: the virtual headset's over the file's,
// the file's over none; a file that is there but wrong is warned about.
TEST(HeadsetIdentity, StartUpTakesTheVirtualHeadsetThenTheFile) {
    // A case without a file leaves the configuration folder empty, which differs from a file with
    // bad contents: only the latter may warn.
    struct Case {
        const char* name;
        bool virtualHeadset;
        std::optional<std::string> file;
        Ids ids;
        bool warned;
    };
    const Case cases[] = {
        {"virtual headset over a file", true, "vendor=1\nproduct=2\n",
         Ids{kVirtualHeadsetVendorId, kVirtualHeadsetProductId}, false},
        {"virtual headset over a bad file", true, "vendor=1\n",
         Ids{kVirtualHeadsetVendorId, kVirtualHeadsetProductId}, false},
        {"the file", false, "vendor=0x1234\nproduct=0x5678\n", Ids{0x1234, 0x5678}, false},
        {"a bad file", false, "vendor=0x1234\nproduct=0\n", Ids{0, 0}, true},
        {"no file", false, std::nullopt, Ids{0, 0}, false},
    };
    std::vector<std::string> warnings;
    // The sink keeps a reference to the local vector, so it has to be removed before this test
    // returns.
    debuglog::SetSink([&warnings](std::string_view category, std::string_view text) {
        if (category == debuglog::kWarning) {
            warnings.emplace_back(text);
        }
    });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case, so the file of an earlier one cannot be found. The variable
        // is set after the folder is made and is therefore undone before the folder goes.
        TestFolder config;
        const m640::testing::ScopedEnv xdg("XDG_CONFIG_HOME", config.Path().c_str());
        if (c.file) {
            std::filesystem::create_directories(config / "M640-ARC-ONE");
            WriteText(config / "M640-ARC-ONE/headset.conf", *c.file);
        }
        // Ids that no case expects: where {0, 0} is wanted, it must have been written by the call
        // and not merely been there already.
        devlink::SetHeadsetIdentity(0xAAAA, 0xBBBB);  // what an earlier call left
        warnings.clear();
        ApplyHeadsetIdentity(c.virtualHeadset);
        EXPECT_EQ(devlink::HeadsetIdentity(), c.ids);
        // A bad file gives exactly one warning. Under the virtual headset it gives none, as the
        // file does not decide anything there.
        EXPECT_EQ(warnings.size(), c.warned ? 1u : 0u);
    }
    // Both are state of the whole process: the sink would otherwise point at a vector that is
    // gone, and later tests would find the ids of the last case.
    debuglog::SetSink(nullptr);
    devlink::SetHeadsetIdentity(0, 0);
}

}  // namespace
}  // namespace m640::devices::headset
