#include "devlink/info_block.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace m640::devlink {
namespace {

using Fields = std::vector<std::pair<std::string, unsigned>>;

// 74 hexadecimal digits as the 37 bytes of a block.
InfoBytes FromHex(const std::string& hex) {
    InfoBytes out{};
    EXPECT_EQ(hex.size(), 2 * InfoBlock::kSize);
    for (size_t i = 0; i < out.size() && 2 * i + 1 < hex.size(); ++i) {
        out[i] = static_cast<uint8_t>(std::stoul(hex.substr(2 * i, 2), nullptr, 16));
    }
    return out;
}

// The blocks below are written out by hand from the layout. Bytes no kind
// interprets hold a0..c4, so a field read from the wrong place shows.
TEST(InfoBlock, KeyboardFieldsFromHandWrittenBytes) {
    const InfoBytes info = FromHex(
        "a0a1a2a3a4"                                        // 0-4
        "68"                                                // 5: 104 keys
        "20"                                                // 6: 32 units of macro memory
        "a7a8a9aaabacadaeafb0b1b2b3b4b5b6b7b8b9babbbcbdbe"  // 7-30
        "f0"                                                // 31: 240 pixels wide
        "87"                                                // 32: 135 high
        "c1"                                                // 33
        "02"                                                // 34: upload count
        "3c"                                                // 35: 60 frames
        "01");                                              // 36: turned
    EXPECT_EQ(NamedInfoFields(info, InfoKind::Keyboard), (Fields{{"key_count", 104},
                                                                 {"macro_units", 32},
                                                                 {"display_width", 240},
                                                                 {"display_height", 135},
                                                                 {"upload_count", 2},
                                                                 {"max_frames", 60},
                                                                 {"turned", 1}}));
}

TEST(InfoBlock, MouseFieldsFromHandWrittenBytesWithLittleEndianWords) {
    const InfoBytes info = FromHex(
        "a0a1a2a3a4"                                    // 0-4
        "08"                                            // 5: 8 key slots
        "10"                                            // 6: 16 units of macro memory
        "a7a8"                                          // 7-8
        "2533"                                          // 9-10: model 0x3325
        "64"                                            // 11: 100 DPI per step
        "2c01"                                          // 12-13: highest step 300
        "9001"                                          // 14-15: 400 DPI at step 0
        "b0b1b2b3b4b5b6b7b8b9babbbcbdbebfc0c1c2c3c4");  // 16-36
    EXPECT_EQ(NamedInfoFields(info, InfoKind::Mouse), (Fields{{"key_count", 8},
                                                              {"macro_units", 16},
                                                              {"model_code", 0x3325},
                                                              {"dpi_step", 100},
                                                              {"dpi_max_step", 300},
                                                              {"dpi_base", 400}}));
}

TEST(InfoBlock, ThePadInterpretsNoField) {
    InfoBytes info{};
    info.fill(0x5A);
    EXPECT_TRUE(NamedInfoFields(info, InfoKind::MousePad).empty());
}

TEST(InfoBlock, SizesTheBlockAnnounces) {
    InfoBytes info{};
    info[5] = 104;
    info[6] = 32;
    EXPECT_EQ(KeyTableBytes(info), 312u);
    EXPECT_EQ(MacroMemoryBytes(info), 4096u);
    struct Case {
        uint8_t width, height;
        size_t frameBytes;
    };
    // W x H x 2 rounded up to whole 32 KiB pages; whole pages stay as they are.
    for (const Case c : {Case{240, 135, 65536}, Case{128, 128, 32768}, Case{128, 129, 65536},
                         Case{1, 1, 32768}, Case{0, 200, 0}, Case{255, 255, 131072}}) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        info[31] = c.width;
        info[32] = c.height;
        EXPECT_EQ(DisplayFrameBytes(info), c.frameBytes);
    }
}

TEST(InfoBlock, LittleEndianWordsRoundTrip) {
    InfoBytes info{};
    SetInfoLe16(info, 12, 0xBEEF);
    EXPECT_EQ(info[12], 0xEF);
    EXPECT_EQ(info[13], 0xBE);
    EXPECT_EQ(InfoLe16(info, 12), 0xBEEF);
}

}  // namespace
}  // namespace m640::devlink
