/*
 * Turns a stretch of a WAV file's samples into one line of spectrum magnitudes. The command parses
 * its arguments, loads the whole file into memory and has the chunk walker find the sample data,
 * which comes back as an offset and size into that same buffer. A window that starts out zeroed is
 * filled from there and handed to the reference transform, and the resulting record is printed.
 * Argument errors end with the usage exit code and file errors with the failure code, both before
 * anything is written to the output stream.
 */
#include "spectrum_cmd.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "audio/spectrum.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// The RIFF/WAVE layout: a 12-byte file header, then chunks of an 8-byte
// header (id, little-endian size) and data padded to an even length.
struct RiffHeader {
    static constexpr size_t kSize = 12;
    static constexpr size_t kId = 0, kForm = 8;
};
struct ChunkHeader {
    static constexpr size_t kSize = 8;
    static constexpr size_t kId = 0, kDataSize = 4;
};
// The "fmt " chunk; the extensible form adds the sub-format GUID, whose
// first two bytes are the format code.
struct FormatChunk {
    static constexpr size_t kSize = 16, kExtensibleSize = 40;
    static constexpr size_t kFormat = 0, kChannels = 2, kBitsPerSample = 14, kSubFormat = 24;
};
constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kFormatExtensible = 0xFFFE;
constexpr uint16_t kBitsWanted = 16;

void Usage(std::FILE* err) {
    std::fputs(
        "usage: m640ctl spectrum FILE.wav [--offset N]\n"
        "\n"
        "Prints the 500 magnitudes of the spectrum record (bin 0 first, always 0) of\n"
        "the 1024 values that start at value N (default 0) of a 16-bit PCM WAV file,\n"
        "the channels interleaved as stored. Values past the end of the data count as 0.\n",
        err);
}

// Neither reader checks bounds, so callers must know that the bytes at `at` exist.
uint16_t Le16(const std::vector<uint8_t>& b, size_t at) {
    return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}

uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
    // Each byte is widened before its shift, so a high top byte can't land in the sign bit of an
    // int.
    return static_cast<uint32_t>(b[at]) | static_cast<uint32_t>(b[at + 1]) << 8 |
           static_cast<uint32_t>(b[at + 2]) << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

bool IdAt(const std::vector<uint8_t>& b, size_t at, std::string_view id) {
    return std::memcmp(b.data() + at, id.data(), id.size()) == 0;
}

struct Chunk {
    // Counts from the start of the file buffer, so it only has meaning together with that buffer.
    size_t at = 0;    // first data byte
    size_t size = 0;  // data bytes present in the file
};

// The 16-bit PCM data of a WAV file, or a message saying why there is none.
struct PcmData {
    Chunk data;
    // Empty means success. Otherwise it is a phrase that reads on from the file's path in the
    // error message.
    std::string problem;
};

PcmData FindPcmData(const std::vector<uint8_t>& file) {
    if (file.size() < RiffHeader::kSize || !IdAt(file, RiffHeader::kId, "RIFF") ||
        !IdAt(file, RiffHeader::kForm, "WAVE")) {
        return {{}, "is no WAV file (no RIFF/WAVE header)"};
    }
    std::optional<Chunk> format;
    std::optional<Chunk> data;
    // `at` never passes the end of the file, because the loop breaks before such a step; the
    // unsigned subtraction would wrap otherwise.
    for (size_t at = RiffHeader::kSize; file.size() - at >= ChunkHeader::kSize;) {
        const size_t size = Le32(file, at + ChunkHeader::kDataSize);
        const size_t start = at + ChunkHeader::kSize;
        const size_t present = std::min(size, file.size() - start);
        // The first chunk of each kind wins; later duplicates are skipped.
        if (IdAt(file, at + ChunkHeader::kId, "fmt ") && !format) {
            format = Chunk{start, present};
        } else if (IdAt(file, at + ChunkHeader::kId, "data") && !data) {
            // A cut-off file keeps the data it has.
            data = Chunk{start, present};
        }
        // Stops at a cut-off chunk or when nothing follows the padding. Otherwise a "fmt " chunk
        // at 12 with size 16 has its data at 20 and the next header at 36; with size 17 the pad
        // byte moves that to 38.
        if (present < size || present + (size & 1) >= file.size() - start) {
            break;
        }
        at = start + present + (size & 1);
    }
    // The size counts bytes really present, so this check covers the fixed field reads below.
    if (!format || format->size < FormatChunk::kSize) {
        return {{}, "has no format chunk"};
    }
    const size_t f = format->at;
    uint16_t code = Le16(file, f + FormatChunk::kFormat);
    // An extensible chunk too short for the GUID keeps code 65534 and is rejected below.
    if (code == kFormatExtensible && format->size >= FormatChunk::kExtensibleSize) {
        code = Le16(file, f + FormatChunk::kSubFormat);
    }
    const uint16_t bits = Le16(file, f + FormatChunk::kBitsPerSample);
    if (code != kFormatPcm || bits != kBitsWanted) {
        return {{},
                "is not 16-bit PCM (format " + std::to_string(code) + ", " + std::to_string(bits) +
                    " bits)"};
    }
    if (Le16(file, f + FormatChunk::kChannels) == 0) {
        return {{}, "has no channels"};
    }
    if (!data) {
        return {{}, "has no data chunk"};
    }
    return {*data, {}};
}

// A whole number of at most 10 decimal digits.
std::optional<uint64_t> ParseOffset(const char* text) {
    const size_t n = std::strlen(text);
    // The digit check comes first because strtoull would accept leading blanks and a sign. Ten
    // digits always fit in 64 bits, which also keeps the later offset arithmetic from overflowing.
    if (n == 0 || n > 10 || std::strspn(text, "0123456789") != n) {
        return std::nullopt;
    }
    return std::strtoull(text, nullptr, 10);
}

}  // namespace

int CmdSpectrum(int argc, char** argv) {
    return CmdSpectrum(argc, argv, stdout, stderr);
}

int CmdSpectrum(int argc, char** argv, std::FILE* out, std::FILE* err) {
    const char* path = nullptr;
    uint64_t offset = 0;
    bool offsetGiven = false;
    for (int i = 2; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // A repeated `--offset`, or one with no value after it, falls through to the usage
        // message.
        if (arg == "--offset" && i + 1 < argc && !offsetGiven) {
            const auto n = ParseOffset(argv[++i]);
            if (!n) {
                std::fprintf(err, "m640ctl: --offset takes a count of values, not \"%s\"\n",
                             argv[i]);
                return kExitUsage;
            }
            offset = *n;
            offsetGiven = true;
        } else if (!arg.starts_with("--") && path == nullptr) {
            path = argv[i];
        } else {
            Usage(err);
            return kExitUsage;
        }
    }
    if (path == nullptr) {
        Usage(err);
        return kExitUsage;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(err, "m640ctl: cannot open %s: %s\n", path, std::strerror(errno));
        return kExitFailed;
    }
    const std::vector<uint8_t> file{std::istreambuf_iterator<char>(in),
                                    std::istreambuf_iterator<char>()};
    const PcmData pcm = FindPcmData(file);
    if (!pcm.problem.empty()) {
        std::fprintf(err, "m640ctl: %s %s\n", path, pcm.problem.c_str());
        return kExitFailed;
    }
    // An odd last byte is dropped: 7 bytes give 3 values.
    const uint64_t valueCount = pcm.data.size / 2;
    std::array<int16_t, m640::audio::kWindowValues> window{};
    // With 1000 values and offset 900, 100 entries are filled and the rest stay 0. An offset past
    // the end leaves the whole window 0 and is no error.
    for (size_t i = 0; i < window.size() && offset + i < valueCount; ++i) {
        window[i] = static_cast<int16_t>(Le16(file, pcm.data.at + 2 * (offset + i)));
    }
    const m640::audio::SpectrumRecord record = m640::audio::ReferenceSpectrum(window);
    for (size_t k = 0; k < record.size(); ++k) {
        std::fprintf(out, k == 0 ? "%d" : " %d", record[k]);
    }
    std::fputc('\n', out);
    return kExitOk;
}
