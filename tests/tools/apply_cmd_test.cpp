/*
 * Applies a small profile to a simulated keyboard and compares the bytes that its firmware model
 * ends up holding. The fixture writes a profile, a macro index and one macro file into a scratch
 * folder, and Apply turns them into a request sent through a transport that must already have a
 * keyboard linked. The fw object from LinkKeyboard exposes the resulting tables. The success test
 * runs over both link kinds; the failure test expects no request at all.
 */
#include "apply_cmd.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "test_folder.h"
#include "virtual_devices.h"

namespace {

using m640::devlink::CHidTransport;
using m640::devlink::LinkKind;
using m640::profiles::testing::TestFolder;
using m640::profiles::testing::WriteText;

std::vector<uint8_t> Hex(const std::string& text) {
    std::vector<uint8_t> out;
    unsigned v = 0;
    int n = 0;
    // %n gives the characters consumed, leading blanks included, so i lands right after the pair:
    // in "70 00" the first step is 2 and the next 3. Text without hex digits, such as trailing
    // blanks, ends the loop.
    for (size_t i = 0; i < text.size(); i += static_cast<size_t>(n)) {
        if (std::sscanf(text.c_str() + i, " %2x%n", &v, &n) != 1) {
            break;
        }
        out.push_back(static_cast<uint8_t>(v));
    }
    return out;
}

// Key 0 (escape, position 0 on the virtual keyboard) plays the only macro;
// custom group 2 colours key 119 (position 103, LED 0) and key 0 (LED 103).
constexpr const char* kProfile = R"({"Device": [{
  "LightInfo": {"SelectItem": 19, "Light": 3, "Speed": 0, "Fx": 1, "MultiColor": 0,
                "Red": 1, "Green": 2, "Blue": 3, "ZZCCLedMode": 0, "CustomGroup": 2},
  "SystemStages": {"Repeat": 20, "RepeatDelay": 1, "Key6Flag": 0, "PollingRate": 1,
                   "WFlag": 0, "WinFlag": 1, "KeyShake": 2},
  "FrameIntervalTime": 100,
  "KeyList": [{"Assignment": 7340034, "DefaultAssignment": 2097193}],
  "CustomLightMode": {"CustomLightModeGroupIndex": 2, "LightColorInfo": [[], [], [
     {"Red": 16, "Green": 32, "Blue": 48, "Alpha": 255}]]}}]})";

class ApplyTest : public m640::testing::VirtualDeviceTest {
  protected:
    void SetUp() override {
        WriteText(folder_ / "p.Json", kProfile);
        WriteText(folder_ / "macro.config",
                  R"({"MacroInfo": [{"MacroName": "a", "Guid": "2024_03_05_14_07_09_000"}]})");
        WriteText(folder_ / "2024_03_05_14_07_09_000.mac",
                  R"({"Events": [{"Action": "up", "Type": 10, "Button": 41, "Delay": "300"}]})");
    }
    int Apply(CHidTransport& t, const std::string& file) {
        ApplyRequest request;
        request.profilePath = folder_ / file;
        request.defaultDataFolder = folder_.Path();  // no effect list: index = code
        // A fixed clock keeps the configuration bytes predictable: hour 14, minute 7 and second 9
        // show up there as 09 07 14, with each decimal digit in its own half byte.
        request.clock = {2024, 3, 5, 2, 14, 7, 9};
        std::FILE* sink = std::tmpfile();
        const int rc = ApplyKeyboardProfile(t, request, sink, sink);
        std::fclose(sink);
        return rc;
    }
    TestFolder folder_;
};

TEST_F(ApplyTest, WritesKeyMapMacrosSettingsAndColoursOnBothLinks) {
    for (LinkKind link : {LinkKind::kCable, LinkKind::kReceiver}) {
        SCOPED_TRACE(static_cast<int>(link));
        CHidTransport t(Bus());
        auto fw = LinkKeyboard(t, link);
        ASSERT_EQ(Apply(t, "p.Json"), 0);
        // 7340034 is 0x700002, which gives the first three bytes. The profile lists one key only,
        // so 20 00 3A for the next position does not come from KeyList.
        EXPECT_EQ(std::vector<uint8_t>(fw->keyTable.begin(), fw->keyTable.begin() + 6),
                  Hex("70 00 02  20 00 3A"));
        // 1A is 26, the length compared here, and 12 is 18, the offset where the macro's own bytes
        // begin. The delay of 300 is 0x012C, stored low byte first, then type 10 and button 41
        // follow as 0A 29.
        EXPECT_EQ(std::vector<uint8_t>(fw->macros.begin(), fw->macros.begin() + 26),
                  Hex("AA 55 1A 00 01 00 00 00 00 00 00 00 00 00 00 00"
                      "12 00  01 00 00 00  2C 01 0A 29"));
        EXPECT_EQ(std::vector<uint8_t>(fw->config.begin(), fw->config.begin() + 49),
                  Hex("00 13 03 05 01 00 01 02 03 00 00 00 00 00 00 00"
                      "00 00 00 00 00 01 01 00 00 02 00 00 00 00 00 00"
                      "00 00 00 09 07 14 02 05 03 24 00 64 00 02 00 00 00"));
        EXPECT_EQ(std::vector<uint8_t>(fw->blocks.begin() + 3 * 103, fw->blocks.begin() + 3 * 104),
                  Hex("10 20 30"));
        Virtual().UnplugAll();
    }
}

TEST_F(ApplyTest, AFileThatDoesNotLoadSendsNothingAndStaysAsItWas) {
    const struct {
        const char* file;
        const char* text;
    } cases[] = {
        {"broken.Json", R"({"Device": [)"},
        {"shape.Json", R"({"Device": 3})"},
        {"empty.Json", R"({"Device": []})"},
        {"missing.Json", nullptr},
    };
    CHidTransport t(Bus());
    auto fw = LinkKeyboard(t, LinkKind::kCable);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        if (c.text != nullptr) {
            WriteText(folder_ / c.file, c.text);
        }
        // Clears what linking or the previous case may have sent, so that the empty list below
        // speaks for this file alone.
        fw->ClearRequests();
        EXPECT_EQ(Apply(t, c.file), 1);
        EXPECT_TRUE(fw->Requests().empty());
        if (c.text != nullptr) {
            EXPECT_EQ(m640::profiles::testing::ReadBytes(folder_ / c.file), c.text);
        }
    }
}

}  // namespace
