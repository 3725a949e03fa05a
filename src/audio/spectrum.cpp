#include "audio/spectrum.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace m640::audio {

namespace {

// 2 pi as the transform writes it; the twiddle factors of the reference are
// made from this value, not from a more precise one.
constexpr double kTwoPi = 6.2831852;

// The magnitude kept for a bin whose |X|^2 is `power`.
int32_t Magnitude(double power) {
    const double m = std::sqrt(power / static_cast<double>(kWindowValues));
    return m >= kMaxMagnitude ? kMaxMagnitude : static_cast<int32_t>(m);
}

// The real-input transform run time uses: the 1024 real values are packed as
// 512 complex ones (even values the real parts, odd ones the imaginary), put
// through a 512-point complex FFT, and the two interleaved halves separated
// again for bins 1 to 499. Real and imaginary parts live in separate arrays
// and every stage is a loop over consecutive butterflies, so the compiler
// turns the loops into vector code.
constexpr size_t kHalf = kWindowValues / 2;  // points of the complex FFT
constexpr size_t kHalfBits = 9;
static_assert(size_t{1} << kHalfBits == kHalf);

// Four floats that the compiler keeps in one vector register. Float holds
// the error far below the 1 the magnitudes may be off by: the largest
// transform value below the 8192 cap is 262144 (2^18), and float carries 24
// bits.
using Real = float;
typedef Real Lanes __attribute__((vector_size(16)));
constexpr size_t kLanes = sizeof(Lanes) / sizeof(Real);

Lanes Load(const Real* p) {
    Lanes v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

void Store(Real* p, Lanes v) {
    std::memcpy(p, &v, sizeof v);
}

size_t ReverseBits(size_t v, size_t bits) {
    size_t r = 0;
    for (size_t b = 0; b < bits; ++b) {
        r = (r << 1) | ((v >> b) & 1);
    }
    return r;
}

}  // namespace

SpectrumRecord ReferenceSpectrum(Window values) {
    constexpr size_t n = kWindowValues;
    // data[2i] and data[2i + 1]: the real and imaginary part of point i.
    std::array<double, 2 * n> data{};
    for (size_t i = 0; i < n; ++i) {
        data[2 * i] = values[i];
    }
    for (size_t i = 0, j = 0; i < n; ++i) {
        if (j > i) {
            std::swap(data[2 * i], data[2 * j]);
            std::swap(data[2 * i + 1], data[2 * j + 1]);
        }
        size_t m = n >> 1;
        while (m >= 1 && (j & m) != 0) {
            j ^= m;
            m >>= 1;
        }
        j |= m;
    }
    for (size_t length = 2; length <= n; length <<= 1) {
        const size_t half = length / 2;
        // The forward transform turns by -theta per step.
        const double theta = -kTwoPi / static_cast<double>(length);
        const double s = std::sin(theta / 2);
        const double alpha = 2 * s * s;
        const double beta = std::sin(theta);
        double wr = 1.0;
        double wi = 0.0;
        for (size_t j = 0; j < half; ++j) {
            for (size_t a = j; a < n; a += length) {
                const size_t b = a + half;
                const double tr = wr * data[2 * b] - wi * data[2 * b + 1];
                const double ti = wr * data[2 * b + 1] + wi * data[2 * b];
                data[2 * b] = data[2 * a] - tr;
                data[2 * b + 1] = data[2 * a + 1] - ti;
                data[2 * a] += tr;
                data[2 * a + 1] += ti;
            }
            const double nextWr = wr - (alpha * wr + beta * wi);
            wi = wi + (beta * wr - alpha * wi);
            wr = nextWr;
        }
    }
    SpectrumRecord record{};
    for (size_t k = 1; k < kSpectrumBins; ++k) {
        const double re = data[2 * k];
        const double im = data[2 * k + 1];
        record[k] = Magnitude(re * re + im * im);
    }
    return record;
}

struct SpectrumAnalyzer::Impl {
    // Twiddles of the complex FFT: the stage of half length h uses
    // e^(-i pi j / h) for j < h, kept at [h + j].
    alignas(64) std::array<Real, kHalf> stageCos{};
    alignas(64) std::array<Real, kHalf> stageSin{};
    // e^(-2 pi i k / 1024) for the separation of bin k.
    alignas(64) std::array<Real, kSpectrumBins> splitCos{};
    alignas(64) std::array<Real, kSpectrumBins> splitSin{};
    // Where input pair i lands in the bit-reversed order.
    std::array<uint16_t, kHalf> sourceOf{};
    alignas(64) std::array<Real, kHalf> re{};
    alignas(64) std::array<Real, kHalf> im{};
    alignas(64) std::array<Real, kSpectrumBins> power{};

    Impl() {
        const double pi = std::acos(-1.0);
        for (size_t h = 1; h < kHalf; h <<= 1) {
            for (size_t j = 0; j < h; ++j) {
                const double angle = -pi * static_cast<double>(j) / static_cast<double>(h);
                stageCos[h + j] = static_cast<Real>(std::cos(angle));
                stageSin[h + j] = static_cast<Real>(std::sin(angle));
            }
        }
        for (size_t k = 0; k < kSpectrumBins; ++k) {
            const double angle =
                -2 * pi * static_cast<double>(k) / static_cast<double>(kWindowValues);
            splitCos[k] = static_cast<Real>(std::cos(angle));
            splitSin[k] = static_cast<Real>(std::sin(angle));
        }
        for (size_t i = 0; i < kHalf; ++i) {
            sourceOf[i] = static_cast<uint16_t>(ReverseBits(i, kHalfBits));
        }
    }

    // Stages of half length 1 and 2 at once: a radix-4 butterfly with no
    // multiplications (the twiddles are 1 and -i).
    void FirstStages() {
        for (size_t s = 0; s < kHalf; s += 4) {
            const Real r0 = re[s] + re[s + 1], i0 = im[s] + im[s + 1];
            const Real r1 = re[s] - re[s + 1], i1 = im[s] - im[s + 1];
            const Real r2 = re[s + 2] + re[s + 3], i2 = im[s + 2] + im[s + 3];
            const Real r3 = re[s + 2] - re[s + 3], i3 = im[s + 2] - im[s + 3];
            re[s] = r0 + r2;
            im[s] = i0 + i2;
            re[s + 2] = r0 - r2;
            im[s + 2] = i0 - i2;
            // (r3 + i i3) * -i = i3 - i r3
            re[s + 1] = r1 + i3;
            im[s + 1] = i1 - r3;
            re[s + 3] = r1 - i3;
            im[s + 3] = i1 + r3;
        }
    }

    // One radix-2 stage of half length H, four butterflies at a time.
    template <size_t H>
    void Stage() {
        static_assert(H % kLanes == 0);
        for (size_t s = 0; s < kHalf; s += 2 * H) {
            for (size_t j = 0; j < H; j += kLanes) {
                const Lanes wr = Load(&stageCos[H + j]), wi = Load(&stageSin[H + j]);
                const Lanes ar = Load(&re[s + j]), ai = Load(&im[s + j]);
                const Lanes br = Load(&re[s + H + j]), bi = Load(&im[s + H + j]);
                const Lanes tr = wr * br - wi * bi;
                const Lanes ti = wr * bi + wi * br;
                Store(&re[s + H + j], ar - tr);
                Store(&im[s + H + j], ai - ti);
                Store(&re[s + j], ar + tr);
                Store(&im[s + j], ai + ti);
            }
        }
    }

    SpectrumRecord Compute(Window values) {
        for (size_t i = 0; i < kHalf; ++i) {
            const size_t from = 2 * size_t{sourceOf[i]};
            re[i] = values[from];
            im[i] = values[from + 1];
        }
        FirstStages();
        Stage<4>();
        Stage<8>();
        Stage<16>();
        Stage<32>();
        Stage<64>();
        Stage<128>();
        Stage<256>();
        // Z = FFT512(even + i odd). With A = Z[k] and B = conj(Z[512 - k]):
        // X[k] = (A + B) / 2 - i W^k (A - B) / 2, W = e^(-2 pi i / 1024).
        // The halves are left out here and folded into the power (/ 4).
        for (size_t k = 1; k < kSpectrumBins; ++k) {
            const Real ar = re[k], ai = im[k];
            const Real br = re[kHalf - k], bi = -im[kHalf - k];
            const Real er = ar + br, ei = ai + bi;
            const Real dr = ar - br, di = ai - bi;
            // -i (d) = (di, -dr), then times W^k.
            const Real ur = di, ui = -dr;
            const Real xr = er + splitCos[k] * ur - splitSin[k] * ui;
            const Real xi = ei + splitCos[k] * ui + splitSin[k] * ur;
            power[k] = (xr * xr + xi * xi) * Real{0.25};
        }
        SpectrumRecord record{};
        for (size_t k = 1; k < kSpectrumBins; ++k) {
            record[k] = Magnitude(power[k]);
        }
        return record;
    }
};

SpectrumAnalyzer::SpectrumAnalyzer() : impl_(std::make_unique<Impl>()) {}

SpectrumAnalyzer::~SpectrumAnalyzer() = default;

SpectrumRecord SpectrumAnalyzer::Compute(Window values) {
    return impl_->Compute(values);
}

void SpectrumFramer::Add(std::span<const uint8_t> bytes, const Sink& sink) {
    size_t at = 0;
    auto put = [&](uint8_t low, uint8_t high) {
        window_[filled_++] = static_cast<int16_t>(static_cast<uint16_t>(low | (high << 8)));
        if (filled_ == kWindowValues) {
            sink(analyzer_.Compute(window_));
            filled_ = 0;
        }
    };
    if (haveLowByte_ && !bytes.empty()) {
        put(lowByte_, bytes[0]);
        haveLowByte_ = false;
        at = 1;
    }
    for (; at + 1 < bytes.size(); at += 2) {
        put(bytes[at], bytes[at + 1]);
    }
    if (at < bytes.size()) {
        lowByte_ = bytes[at];
        haveLowByte_ = true;
    }
}

void SpectrumFramer::Flush(const Sink& sink) {
    if (filled_ > 0 && filled_ < kWindowValues) {
        std::fill(window_.begin() + static_cast<std::ptrdiff_t>(filled_), window_.end(), 0);
        filled_ = 0;
        sink(analyzer_.Compute(window_));
    }
    Reset();
}

void SpectrumFramer::Reset() {
    filled_ = 0;
    haveLowByte_ = false;
    lowByte_ = 0;
}

}  // namespace m640::audio
