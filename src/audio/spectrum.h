// The spectrum of what the PC plays: 1024 16-bit values as they were
// captured (channels interleaved as delivered), transformed, and the
// magnitudes of bins 1 to 499 kept, truncated and held to 8192. Bin 0 is
// always 0. Plain C++; it runs on the capture thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

namespace m640::audio {

inline constexpr size_t kWindowValues = 1024;
inline constexpr size_t kSpectrumBins = 500;
inline constexpr int32_t kMaxMagnitude = 8192;

using SpectrumRecord = std::array<int32_t, kSpectrumBins>;
using Window = std::span<const int16_t, kWindowValues>;

// The transform as defined: an in-place radix-2 FFT with its twiddle
// factors from the recurrence alpha = 2 sin^2(theta / 2), beta = sin theta,
// theta = 6.2831852 / stage length; magnitude = truncate(sqrt((re^2 + im^2)
// / 1024)). Slow; the reference the fast one is held to.
SpectrumRecord ReferenceSpectrum(Window values);

// The transform used at run time: every bin within 1 of ReferenceSpectrum.
class SpectrumAnalyzer {
  public:
    SpectrumAnalyzer();
    ~SpectrumAnalyzer();
    SpectrumAnalyzer(const SpectrumAnalyzer&) = delete;
    SpectrumAnalyzer& operator=(const SpectrumAnalyzer&) = delete;
    SpectrumRecord Compute(Window values);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Cuts a stream of captured bytes (16-bit little-endian values) into
// windows of 1024 values and hands the spectrum of each full window on. A
// value split between two packets is joined; nothing is read past a
// packet's end.
class SpectrumFramer {
  public:
    using Sink = std::function<void(const SpectrumRecord&)>;
    void Add(std::span<const uint8_t> bytes, const Sink& sink);
    // The stream ended early: the part of a window there is, zero-filled,
    // gives one more spectrum (none when the window is empty).
    void Flush(const Sink& sink);
    void Reset();

  private:
    SpectrumAnalyzer analyzer_;
    std::array<int16_t, kWindowValues> window_{};
    size_t filled_ = 0;
    bool haveLowByte_ = false;
    uint8_t lowByte_ = 0;
};

}  // namespace m640::audio
