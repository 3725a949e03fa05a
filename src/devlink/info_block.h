// The information block that every keyboard, mouse and mouse pad answers to
// CmdReadInfo: where each field lives, the sizes derived from it, and the
// block described as named fields for diagnostics.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace m640::devlink {

// 37 bytes read from offset 0. One layout for the whole family: the keyboard
// interprets the display bytes, the mouse the DPI bytes, the pad none of them.
// Bytes not named here have no meaning the program relies on.
struct InfoBlock {
    static constexpr size_t kSize = 37;

    // Keyboard and mouse.
    static constexpr size_t kKeyCount = 5;    // key positions; 3 key-table bytes each
    static constexpr size_t kMacroUnits = 6;  // macro memory in units of kMacroUnit bytes

    // Mouse. The 16-bit fields are little-endian.
    static constexpr size_t kModelCode = 9;    // 16 bits; 0x3325 bends the DPI scale
    static constexpr size_t kDpiStep = 11;     // DPI per slider step
    static constexpr size_t kDpiMaxStep = 12;  // 16 bits: the highest slider step
    static constexpr size_t kDpiBase = 14;     // 16 bits: DPI at slider step 0

    // Keyboard.
    static constexpr size_t kDisplayWidth = 31;   // pixels
    static constexpr size_t kDisplayHeight = 32;  // pixels
    static constexpr size_t kUploadCount = 34;    // added to the upload-limit counter
    static constexpr size_t kMaxFrames = 35;      // display frames the keyboard stores
    static constexpr size_t kTurned = 36;         // nonzero: the display is mounted turned

    static constexpr size_t kMacroUnit = 128;
    // A display frame takes whole pages of this size in display memory.
    static constexpr size_t kDisplayPage = 32768;
};

using InfoBytes = std::array<uint8_t, InfoBlock::kSize>;

enum class InfoKind { Keyboard, Mouse, MousePad };

// One field of the block as a device kind reads it.
struct InfoField {
    const char* name;
    size_t offset;
    size_t width;  // 1, or 2 for a little-endian 16-bit value
};

// The fields each kind interprets, in byte order. The pad reads the block as
// the mouse does but interprets none of it, so its list is empty.
inline constexpr std::array kKeyboardInfoFields{
    InfoField{"key_count", InfoBlock::kKeyCount, 1},
    InfoField{"macro_units", InfoBlock::kMacroUnits, 1},
    InfoField{"display_width", InfoBlock::kDisplayWidth, 1},
    InfoField{"display_height", InfoBlock::kDisplayHeight, 1},
    InfoField{"upload_count", InfoBlock::kUploadCount, 1},
    InfoField{"max_frames", InfoBlock::kMaxFrames, 1},
    InfoField{"turned", InfoBlock::kTurned, 1},
};
inline constexpr std::array kMouseInfoFields{
    InfoField{"key_count", InfoBlock::kKeyCount, 1},
    InfoField{"macro_units", InfoBlock::kMacroUnits, 1},
    InfoField{"model_code", InfoBlock::kModelCode, 2},
    InfoField{"dpi_step", InfoBlock::kDpiStep, 1},
    InfoField{"dpi_max_step", InfoBlock::kDpiMaxStep, 2},
    InfoField{"dpi_base", InfoBlock::kDpiBase, 2},
};

// True when the fields lie inside the block, in byte order, without overlap.
template <size_t N>
constexpr bool FieldsFitTheBlock(const std::array<InfoField, N>& fields) {
    size_t next = 0;
    for (const InfoField& f : fields) {
        if (f.width < 1 || f.width > 2 || f.offset < next ||
            f.offset + f.width > InfoBlock::kSize) {
            return false;
        }
        next = f.offset + f.width;
    }
    return true;
}
static_assert(FieldsFitTheBlock(kKeyboardInfoFields));
static_assert(FieldsFitTheBlock(kMouseInfoFields));
static_assert(sizeof(InfoBytes) == InfoBlock::kSize);

// A 16-bit little-endian value at `offset` of the block.
constexpr uint16_t InfoLe16(const InfoBytes& info, size_t offset) {
    return static_cast<uint16_t>(info[offset] | (info[offset + 1] << 8));
}

// Stores a 16-bit value little-endian at `offset` of the block.
constexpr void SetInfoLe16(InfoBytes& info, size_t offset, uint16_t value) {
    info[offset] = static_cast<uint8_t>(value & 0xFF);
    info[offset + 1] = static_cast<uint8_t>(value >> 8);
}

// Bytes of the key table the block announces (3 per key position).
constexpr size_t KeyTableBytes(const InfoBytes& info) {
    return 3u * info[InfoBlock::kKeyCount];
}

// Bytes of macro memory the block announces.
constexpr size_t MacroMemoryBytes(const InfoBytes& info) {
    return InfoBlock::kMacroUnit * info[InfoBlock::kMacroUnits];
}

// Bytes one display frame of width × height occupies in display memory:
// RGB565 pixels, rounded up to whole pages (a frame of whole pages is not
// enlarged).
constexpr size_t DisplayFrameBytes(size_t width, size_t height) {
    const size_t bytes = width * height * 2;
    return (bytes + InfoBlock::kDisplayPage - 1) / InfoBlock::kDisplayPage *
           InfoBlock::kDisplayPage;
}

// The same for the display size the block announces.
constexpr size_t DisplayFrameBytes(const InfoBytes& info) {
    return DisplayFrameBytes(info[InfoBlock::kDisplayWidth], info[InfoBlock::kDisplayHeight]);
}

// The fields `kind` interprets, as name and value, in byte order.
std::vector<std::pair<std::string, unsigned>> NamedInfoFields(const InfoBytes& info, InfoKind kind);

}  // namespace m640::devlink
