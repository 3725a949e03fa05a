// The fire-key block built from the preset files, byte by byte.
#include "devices/mouse/mouse_blocks.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "profiles/json_file.h"

namespace m640::devices::mouse {
namespace {

// The store fills its own temporary folder with the presets, one shot is overwritten, and the
// block is read back as raw bytes: a 16-byte head, four 2-byte offsets, then four records of equal
// length.
TEST(MouseShootBlock, TheShootBlockHoldsTheFourPresetsAsTheirFilesSay) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("m640_shoot_block_" + std::to_string(::getpid()));
    // A failed ASSERT leaves the test before its last line, so a folder from an earlier run with
    // the same process number may still be here.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    shoot::PresetStore store(dir, M640_SOURCE_DIR "/data/DefaultData/");
    store.EnsurePresets();
    ASSERT_TRUE(store.SaveShot(2, 0, shoot::Shot{true, false, 7, 9, 120}));

    const std::vector<uint8_t> block = BuildShootBlock(store);
    const size_t record = 4 + 4 * 180;
    ASSERT_EQ(block.size(), 16 + 2 * 4 + 4 * record);
    EXPECT_EQ(block[4], 4);
    // Offsets are stored low byte first: preset 2 starts at 24 + 2 × 724 = 1472, which is 0xC0,
    // 0x05.
    const size_t preset2 = block[16 + 4] | block[16 + 5] << 8;
    EXPECT_EQ(preset2, 24 + 2 * record);
    EXPECT_EQ(block[preset2], 180);
    // Shot 0 of preset 2: press, release, left 7, down 9 after 120 ms, the stops.
    const std::vector<uint8_t> shot(block.begin() + static_cast<ptrdiff_t>(preset2 + 4),
                                    block.begin() + static_cast<ptrdiff_t>(preset2 + 4 + 24));
    EXPECT_EQ(shot, (std::vector<uint8_t>{10,  0, 0x81, 1, 0, 0, 0x01, 1, 5, 0, 0x84, 7,
                                          120, 0, 0x05, 9, 0, 0, 0x84, 0, 0, 0, 0x05, 0}));
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace m640::devices::mouse
