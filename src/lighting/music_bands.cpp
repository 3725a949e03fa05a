/*
 * Turns each spectrum into absolute changes against the one before and folds them into both sets
 * of bands. The means and deviations carry over from call to call, so Take must see the spectra in
 * order, and they move even on calls that return an empty update. With five values to a band, the
 * keyboard draws on the first 125 changes and the mouse on the first 50.
 */
#include "lighting/music_bands.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace m640::lighting {

namespace {

// Each band takes four of its five values; the fifth is left out.
template <size_t N>
void Feed(BandState<N>& state, const std::array<int64_t, kSpectrumValues>& d) {
    for (size_t g = 0; g < N; ++g) {
        const int64_t* v = &d[5 * g];
        const int64_t sum = v[0] + v[1] + v[2] + v[3];
        // The old mean counts as a fifth addend but the divisor is 4, so a steady change settles
        // about a third higher: a change of 30 from zero gives 30, 37, 39 and then stays at 39.
        const int64_t mean = (state.means[g] + sum) / 4;
        int64_t squares = 0;
        for (int i = 0; i < 4; ++i) {
            squares += (v[i] - mean) * (v[i] - mean);
        }
        const int64_t deviation = static_cast<int64_t>(std::sqrt(
            static_cast<double>(std::max<int64_t>(state.deviations[g] + squares, 0)) / 3));
        state.means[g] = static_cast<int32_t>(std::clamp<int64_t>(mean, INT32_MIN, INT32_MAX));
        state.deviations[g] =
            static_cast<int32_t>(std::clamp<int64_t>(deviation, INT32_MIN, INT32_MAX));
    }
}

}  // namespace

BandUpdate MusicBands::Take(std::span<const int32_t> spectrum) {
    std::copy_n(spectrum.begin(), std::min(spectrum.size(), kSpectrumValues), latest_.begin());
    std::array<int64_t, kSpectrumValues> d{};
    for (size_t i = 0; i < kSpectrumValues; ++i) {
        // Widened before subtracting, as the difference of two 32-bit values can overflow 32 bits.
        d[i] = std::llabs(static_cast<int64_t>(latest_[i]) - previous_[i]);
    }
    previous_ = latest_;
    Feed(keyboard_, d);
    Feed(mouse_, d);
    // Every third spectrum reaches the devices; the count wraps instead of
    // growing.
    counter_ = (counter_ + 1) % kSpectraPerUpdate;
    BandUpdate update;
    if (counter_ == 0) {
        update.keyboard = keyboard_.means;
        update.mouse = mouse_.means;
    }
    return update;
}

std::vector<uint8_t> LevelBytes(std::span<const int32_t> means) {
    std::vector<uint8_t> bytes;
    bytes.reserve(means.size() * 4);
    for (const int32_t m : means) {
        const auto u = static_cast<uint32_t>(m);
        for (int i = 0; i < 4; ++i) {
            bytes.push_back(static_cast<uint8_t>(u >> (8 * i)));
        }
    }
    return bytes;
}

}  // namespace m640::lighting
