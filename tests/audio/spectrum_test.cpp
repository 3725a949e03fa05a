// The spectrum of captured audio: the reference transform against values
// worked out by hand, the run-time transform against the reference, and the
// cutting of a byte stream into windows.
#include "audio/spectrum.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <random>
#include <utility>
#include <vector>

using namespace m640::audio;

namespace {

using Values = std::array<int16_t, kWindowValues>;

// round(amplitude * sin(2 pi bin n / 1024 + phase)) for each value n.
Values Sine(double bin, double amplitude, double phase = 0) {
    Values v{};
    for (size_t n = 0; n < v.size(); ++n) {
        const double angle = 2 * std::numbers::pi * bin * static_cast<double>(n) /
                                 static_cast<double>(kWindowValues) +
                             phase;
        v[n] = static_cast<int16_t>(std::lround(amplitude * std::sin(angle)));
    }
    return v;
}

// +amplitude for the first half of each period, -amplitude for the second.
Values Square(size_t period, int16_t amplitude) {
    Values v{};
    for (size_t n = 0; n < v.size(); ++n) {
        v[n] = n % period < period / 2 ? amplitude : static_cast<int16_t>(-amplitude);
    }
    return v;
}

Values Constant(int16_t value) {
    Values v{};
    v.fill(value);
    return v;
}

// Every bin of `fast` within 1 of `reference`.
void ExpectWithinOne(const SpectrumRecord& reference, const SpectrumRecord& fast) {
    for (size_t k = 0; k < kSpectrumBins; ++k) {
        if (std::abs(reference[k] - fast[k]) > 1) {
            ADD_FAILURE() << "bin " << k << ": reference " << reference[k] << ", fast " << fast[k];
            return;
        }
    }
}

// A sine of amplitude A at whole bin k has |X[k]| = 512 A, so its magnitude
// is trunc(sqrt((512 A)^2 / 1024)) = trunc(16 A). A square wave of period P
// (bin k = 1024 / P) has only odd harmonics m, |X[mk]| = 2 k A / sin(pi m / P),
// magnitude k A / (16 sin(pi m / P)).
struct ExactCase {
    const char* name;
    Values values;
    std::vector<std::pair<size_t, int32_t>> bins;  // bin, magnitude
    int32_t othersAtMost;                          // every bin not listed
};

std::vector<ExactCase> ExactCases() {
    return {
        {"silence", Constant(0), {{0, 0}}, 0},
        // The sum of the window lands in bin 0, which is never kept.
        {"constant", Constant(5000), {{0, 0}}, 0},
        // 100, 0, -100, 0, ...: samples without rounding, nothing anywhere else.
        {"cosine at bin 256", Sine(256, 100, std::numbers::pi / 2), {{256, 1600}}, 0},
        // Rounding the samples leaves a little everywhere.
        {"sine at bin 10", Sine(10, 100), {{10, 1600}}, 2},
        {"sine at the last bin kept", Sine(499, 100), {{499, 1600}}, 2},
        {"sine held to the cap", Sine(10, 1000), {{10, kMaxMagnitude}}, 2},
        {"full-scale sine", Sine(10, 32767), {{10, kMaxMagnitude}}, 2},
        // 100 / sin(pi / 64) = 2038.03, 100 / sin(3 pi / 64) = 681.5, ... ; no
        // even harmonics and nothing between the harmonics.
        {"square at bin 16",
         Square(64, 100),
         {{16, 2038}, {48, 681}, {80, 411}, {32, 0}, {64, 0}, {17, 0}, {47, 0}},
         kMaxMagnitude},
        // Full scale: the first harmonics are all over the cap.
        {"full-scale square at bin 8",
         Square(128, 32767),
         {{8, kMaxMagnitude},
          {24, kMaxMagnitude},
          {40, kMaxMagnitude},
          {56, kMaxMagnitude},
          {16, 0}},
         kMaxMagnitude},
    };
}

TEST(ReferenceSpectrum, GivesTheMagnitudesWorkedOutByHand) {
    for (const ExactCase& c : ExactCases()) {
        SCOPED_TRACE(c.name);
        const SpectrumRecord record = ReferenceSpectrum(c.values);
        std::vector<bool> listed(kSpectrumBins, false);
        for (const auto& [bin, magnitude] : c.bins) {
            EXPECT_EQ(record[bin], magnitude) << "bin " << bin;
            listed[bin] = true;
        }
        for (size_t k = 0; k < kSpectrumBins; ++k) {
            if (!listed[k]) {
                EXPECT_LE(record[k], c.othersAtMost) << "bin " << k;
            }
        }
    }
}

TEST(ReferenceSpectrum, PeaksAtTheNearestBinBetweenBins) {
    const struct {
        double bin;
        size_t peak;
    } cases[] = {{37.3, 37}, {37.7, 38}, {200.2, 200}, {451.8, 452}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bin);
        const SpectrumRecord record = ReferenceSpectrum(Sine(c.bin, 200));
        const auto peak = std::max_element(record.begin(), record.end()) - record.begin();
        EXPECT_EQ(static_cast<size_t>(peak), c.peak);
    }
}

TEST(SpectrumAnalyzer, StaysWithinOneOfTheReference) {
    SpectrumAnalyzer analyzer;
    for (const ExactCase& c : ExactCases()) {
        SCOPED_TRACE(c.name);
        ExpectWithinOne(ReferenceSpectrum(c.values), analyzer.Compute(c.values));
    }
    for (double bin : {0.5, 37.3, 255.5, 498.7, 511.9}) {
        SCOPED_TRACE(bin);
        const Values v = Sine(bin, 3000);
        ExpectWithinOne(ReferenceSpectrum(v), analyzer.Compute(v));
    }
    // Noise at every loudness, from full scale down to a few steps.
    std::mt19937 random(20240611);
    std::uniform_int_distribution<int> value(-32768, 32767);
    for (int w = 0; w < 300; ++w) {
        SCOPED_TRACE(w);
        const int shift = w % 14;
        Values v{};
        for (auto& x : v) {
            x = static_cast<int16_t>(value(random) >> shift);
        }
        ExpectWithinOne(ReferenceSpectrum(v), analyzer.Compute(v));
    }
}

// A stream of values with both bytes of each value different and negative
// values among them, so a byte order or sign mistake changes the spectrum.
class SpectrumFramerTest : public ::testing::Test {
  protected:
    static std::vector<int16_t> Stream(size_t count) {
        std::mt19937 random(99);
        std::uniform_int_distribution<int> value(-32768, 32767);
        std::vector<int16_t> values(count);
        for (auto& v : values) {
            v = static_cast<int16_t>(value(random));
        }
        return values;
    }

    static std::vector<uint8_t> Bytes(const std::vector<int16_t>& values) {
        std::vector<uint8_t> bytes;
        for (int16_t v : values) {
            const auto u = static_cast<uint16_t>(v);
            bytes.push_back(static_cast<uint8_t>(u & 0xFF));
            bytes.push_back(static_cast<uint8_t>(u >> 8));
        }
        return bytes;
    }

    // The window of `values` that starts at `first`, zero-filled past the end.
    static Values WindowAt(const std::vector<int16_t>& values, size_t first) {
        Values w{};
        for (size_t i = 0; i < w.size() && first + i < values.size(); ++i) {
            w[i] = values[first + i];
        }
        return w;
    }

    // Hands `bytes` to the framer in packets of the sizes given, cycling.
    void Feed(const std::vector<uint8_t>& bytes, const std::vector<size_t>& sizes) {
        for (size_t at = 0, i = 0; at < bytes.size(); ++i) {
            const size_t n = std::min(sizes[i % sizes.size()], bytes.size() - at);
            // Its own copy: a read past the packet's end shows under a sanitizer.
            const std::vector<uint8_t> packet(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                                              bytes.begin() + static_cast<std::ptrdiff_t>(at + n));
            framer.Add(packet, sink);
            at += n;
        }
    }

    SpectrumFramer framer;
    SpectrumAnalyzer analyzer;
    std::vector<SpectrumRecord> records;
    SpectrumFramer::Sink sink = [this](const SpectrumRecord& r) { records.push_back(r); };
};

TEST_F(SpectrumFramerTest, EveryCuttingGivesOneSpectrumPerWindow) {
    const std::vector<int16_t> values = Stream(3 * kWindowValues + 100);
    const std::vector<uint8_t> bytes = Bytes(values);
    const struct {
        const char* name;
        std::vector<size_t> sizes;
    } cuttings[] = {
        {"one packet", {bytes.size()}},
        {"a byte at a time", {1}},
        {"odd sizes", {1, 3, 7, 2, 1023, 5, 2049, 11}},
        {"a window and a byte", {2 * kWindowValues + 1}},
    };
    for (const auto& c : cuttings) {
        SCOPED_TRACE(c.name);
        records.clear();
        Feed(bytes, c.sizes);
        ASSERT_EQ(records.size(), 3u);
        for (size_t w = 0; w < 3; ++w) {
            EXPECT_EQ(records[w], analyzer.Compute(WindowAt(values, w * kWindowValues)))
                << "window " << w;
        }
        // The 100 values left over, zero-filled.
        framer.Flush(sink);
        ASSERT_EQ(records.size(), 4u);
        const Values tail = WindowAt(values, 3 * kWindowValues);
        EXPECT_EQ(records[3], analyzer.Compute(tail));
        ExpectWithinOne(ReferenceSpectrum(tail), records[3]);
    }
}

TEST_F(SpectrumFramerTest, FlushWithoutAPartialWindowGivesNothing) {
    framer.Flush(sink);
    framer.Add(std::vector<uint8_t>{0x34}, sink);  // half a value is no value
    framer.Flush(sink);
    Feed(Bytes(Stream(kWindowValues)), {100});
    ASSERT_EQ(records.size(), 1u);
    framer.Flush(sink);
    EXPECT_EQ(records.size(), 1u);
}

TEST_F(SpectrumFramerTest, ResetAndFlushForgetThePartialWindowAndByte) {
    const std::vector<int16_t> values = Stream(kWindowValues);
    for (bool flush : {false, true}) {
        SCOPED_TRACE(flush ? "flush" : "reset");
        records.clear();
        Feed(Bytes(Stream(500)), {1001});  // 500 values and a dangling byte
        if (flush) {
            framer.Flush(sink);
            records.clear();
        } else {
            framer.Reset();
        }
        Feed(Bytes(values), {2 * kWindowValues});
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0], analyzer.Compute(WindowAt(values, 0)));
    }
}

}  // namespace
