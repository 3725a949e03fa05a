// From spectra of what the PC plays to the band levels the devices light
// to: the change of each bin since the last spectrum, grouped into bands
// (25 for the keyboard, 10 for the mouse), with a running mean and
// deviation per band. The devices get the means on every third spectrum.
// Plain C++; the main window feeds it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace m640::lighting {

inline constexpr size_t kSpectrumValues = 500;
inline constexpr size_t kKeyboardBands = 25;
inline constexpr size_t kMouseBands = 10;
// A device is updated on every this many spectra.
inline constexpr int kSpectraPerUpdate = 3;

template <size_t N>
struct BandState {
    std::array<int32_t, N> means{};
    std::array<int32_t, N> deviations{};
};

struct BandUpdate {
    // Set on the spectra that update devices: the band means.
    std::optional<std::array<int32_t, kKeyboardBands>> keyboard;
    std::optional<std::array<int32_t, kMouseBands>> mouse;
};

class MusicBands {
  public:
    // One spectrum (500 values; a shorter one leaves the later values as the
    // last spectrum had them, a longer one is cut at 500).
    BandUpdate Take(std::span<const int32_t> spectrum);

    const BandState<kKeyboardBands>& Keyboard() const { return keyboard_; }
    const BandState<kMouseBands>& Mouse() const { return mouse_; }

  private:
    std::array<int32_t, kSpectrumValues> latest_{};
    std::array<int32_t, kSpectrumValues> previous_{};
    BandState<kKeyboardBands> keyboard_;
    BandState<kMouseBands> mouse_;
    int counter_ = 0;
};

// The means as the keyboard takes them: little-endian 32-bit values.
std::vector<uint8_t> LevelBytes(std::span<const int32_t> means);

}  // namespace m640::lighting
