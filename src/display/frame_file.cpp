#include "display/frame_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string_view>

#include "platform/atomic_file.h"

namespace m640::display {
namespace {

// The file's keys as it spells them ("SaveFameDir", "ScreenFamres" are its
// own spellings: other copies of the program look for exactly these).
constexpr std::string_view kFrameKey = "Frame";
constexpr std::string_view kPenKey = "PenColor";
constexpr std::string_view kBackgroundKey = "BkGroundColor";
constexpr std::string_view kBitmapKey = "SaveFameDir";
constexpr std::string_view kPixelKey = "Pixel";
constexpr std::string_view kRedKey = "Red";
constexpr std::string_view kGreenKey = "Green";
constexpr std::string_view kBlueKey = "Blue";
constexpr std::string_view kFlagKey = "Flag";

// ---------------------------------------------------------------- writing

// JSON text gathered in a large buffer and handed to the file a megabyte at
// a time: a frame is some 4.5 MB of text, sixty of them never sit in memory.
class JsonOut {
  public:
    static constexpr size_t kBufferBytes = size_t{1} << 20;

    explicit JsonOut(std::FILE* file) : file_(file), buffer_(kBufferBytes) {}

    // Room for `bytes` more (at most kBufferBytes); write up to the returned
    // end with Commit().
    char* Reserve(size_t bytes) {
        if (used_ + bytes > buffer_.size()) {
            Flush();
        }
        return buffer_.data() + used_;
    }
    void Commit(const char* end) { used_ = static_cast<size_t>(end - buffer_.data()); }

    void Text(std::string_view text) {
        char* p = Reserve(text.size());
        std::memcpy(p, text.data(), text.size());
        Commit(p + text.size());
    }

    // True when every byte reached the file.
    bool Finish() {
        Flush();
        return ok_;
    }

  private:
    void Flush() {
        if (ok_ && used_ > 0) {
            ok_ = std::fwrite(buffer_.data(), 1, used_, file_) == used_;
        }
        used_ = 0;
    }

    std::FILE* file_;
    std::vector<char> buffer_;
    size_t used_ = 0;
    bool ok_ = true;
};

template <size_t N>
char* Put(char* p, const char (&text)[N]) {
    std::memcpy(p, text, N - 1);
    return p + N - 1;
}

char* PutByte(char* p, uint8_t value) {
    return std::to_chars(p, p + 3, value).ptr;
}

// `{"Red":255,"Green":255,"Blue":255,"Flag":1}` and a separator at most.
constexpr size_t kMaxCellText = 48;

char* PutColour(char* p, uint8_t red, uint8_t green, uint8_t blue) {
    p = Put(p, "{\"Red\":");
    p = PutByte(p, red);
    p = Put(p, ",\"Green\":");
    p = PutByte(p, green);
    p = Put(p, ",\"Blue\":");
    return PutByte(p, blue);
}

void WriteColour(JsonOut& out, Rgb colour) {
    char* p = PutColour(out.Reserve(kMaxCellText), colour.red, colour.green, colour.blue);
    *p++ = '}';
    out.Commit(p);
}

// A JSON string of plain text (only quotes and backslashes need escaping).
std::string JsonString(std::string_view text) {
    std::string json = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            json += '\\';
        }
        json += c;
    }
    return json + "\"";
}

// The whole file: one line for each frame's colours, one for each row of
// its cells.
bool WriteFrameFile(std::FILE* file, const std::vector<ScreenFrame>& frames) {
    JsonOut out(file);
    out.Text("{\"Frame\":[");
    for (size_t k = 0; k < frames.size(); ++k) {
        const ScreenFrame& frame = frames[k];
        out.Text(k == 0 ? "\n{\"PenColor\":" : ",\n{\"PenColor\":");
        WriteColour(out, frame.pen);
        out.Text(",\"BkGroundColor\":");
        WriteColour(out, frame.background);
        out.Text(",\"SaveFameDir\":");
        out.Text(JsonString(FrameBitmapEntry(k)));
        out.Text(",\"Pixel\":[");
        const std::vector<uint8_t>& cells = frame.Bytes();
        const size_t width = static_cast<size_t>(frame.Width());
        for (size_t i = 0; i < cells.size(); i += 4) {
            char* p = out.Reserve(kMaxCellText);
            if (i > 0) {
                *p++ = ',';
            }
            if (i / 4 % width == 0) {
                *p++ = '\n';
            }
            p = PutColour(p, cells[i], cells[i + 1], cells[i + 2]);
            p = Put(p, ",\"Flag\":");
            *p++ = cells[i + 3] != 0 ? '1' : '0';
            *p++ = '}';
            out.Commit(p);
        }
        out.Text("\n]}");
    }
    out.Text("\n]}\n");
    return out.Finish();
}

// The file header (14 bytes) and information header (40 bytes) of a 24-bit
// bitmap, little-endian.
struct BitmapHeader {
    static constexpr size_t kSignature = 0;  // "BM"
    static constexpr size_t kFileSize = 2;
    static constexpr size_t kDataOffset = 10;
    static constexpr size_t kInfoSize = 14;
    static constexpr size_t kWidth = 18;
    static constexpr size_t kHeight = 22;  // negative: rows top-down
    static constexpr size_t kPlanes = 26;
    static constexpr size_t kBitsPerPixel = 28;
    static constexpr size_t kImageSize = 34;
    static constexpr size_t kFileHeaderSize = 14;
    static constexpr size_t kSize = 54;
    static_assert(kSize == kInfoSize + 40);
};

void PutLe(std::string& bytes, size_t offset, uint32_t value, size_t width) {
    for (size_t i = 0; i < width; ++i) {
        bytes[offset + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    }
}

// Names "N.bmp" as the frames are numbered: decimal, no leading zero.
bool IsBitmapNumber(std::string_view name, size_t* number) {
    constexpr std::string_view kExtension = ".bmp";
    if (name.size() <= kExtension.size() || !name.ends_with(kExtension)) {
        return false;
    }
    const std::string_view digits = name.substr(0, name.size() - kExtension.size());
    if (digits.size() > 1 && digits.front() == '0') {
        return false;
    }
    const auto [end, error] =
        std::from_chars(digits.data(), digits.data() + digits.size(), *number);
    return error == std::errc() && end == digits.data() + digits.size();
}

// Removes the bitmaps of frames that no longer exist (after a frame was
// deleted, the last number is left over).
void RemoveStaleBitmaps(const std::string& folder, size_t frameCount) {
    std::error_code error;
    std::vector<std::string> stale;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        size_t number = 0;
        if (IsBitmapNumber(name, &number) && number >= frameCount) {
            stale.push_back(folder + "/" + name);
        }
    }
    for (const std::string& path : stale) {
        if (!platform::RemoveFile(path)) {
            std::cerr << "Could not remove file: " << path << '\n';
        }
    }
}

// ---------------------------------------------------------------- reading

// The file a megabyte at a time, a character at a time.
class ChunkReader {
  public:
    static constexpr size_t kChunkBytes = size_t{1} << 20;
    static constexpr int kEnd = -1;

    explicit ChunkReader(std::FILE* file) : file_(file), chunk_(kChunkBytes) {}

    // The next character, or kEnd at the end of the file (or a read error).
    int Peek() {
        if (pos_ >= end_ && !Refill()) {
            return kEnd;
        }
        return static_cast<unsigned char>(chunk_[pos_]);
    }
    // Past the character Peek() gave (nothing at the end).
    void Skip() {
        if (pos_ < end_) {
            ++pos_;
        }
    }
    int Next() {
        const int c = Peek();
        if (c != kEnd) {
            ++pos_;
        }
        return c;
    }
    bool ReadFailed() const { return failed_; }

  private:
    bool Refill() {
        if (done_) {
            return false;
        }
        end_ = std::fread(chunk_.data(), 1, chunk_.size(), file_);
        pos_ = 0;
        if (end_ == 0) {
            done_ = true;
            failed_ = std::ferror(file_) != 0;
            return false;
        }
        return true;
    }

    std::FILE* file_;
    std::vector<char> chunk_;
    size_t pos_ = 0;
    size_t end_ = 0;
    bool done_ = false;
    bool failed_ = false;
};

// Reads the frames out of the JSON text as it streams past. Every rule of
// JSON is checked (text that is not JSON is not our file); what the frames
// do not need is skipped, however deep, without recursion.
class FrameParser {
  public:
    FrameParser(ChunkReader& in, int width, int height) : in_(in), width_(width), height_(height) {}

    // The whole text: one object and nothing after it.
    bool Document() {
        if (SkipSpace() == ChunkReader::kEnd) {
            empty_ = true;
            return false;
        }
        const bool ok = Members(
            [this](std::string_view key) { return key == kFrameKey ? FrameList() : SkipValue(); });
        return ok && SkipSpace() == ChunkReader::kEnd;
    }

    // The file held nothing but white space.
    bool Empty() const { return empty_; }
    std::vector<ScreenFrame> TakeFrames() { return std::move(frames_); }

  private:
    // Nesting of values skipped: far more than any writer produces, far
    // less than would cost memory.
    static constexpr size_t kMaxSkipDepth = 1000;
    // Keys longer than this are none of ours: kept short, never matching.
    static constexpr size_t kMaxKeyLength = 32;

    int SkipSpace() {
        for (;;) {
            const int c = in_.Peek();
            if (c != ' ' && c != '\n' && c != '\r' && c != '\t') {
                return c;
            }
            in_.Skip();
        }
    }

    bool Expect(char c) {
        if (SkipSpace() != c) {
            return false;
        }
        in_.Skip();
        return true;
    }

    // An object, calling member(key) with the reader on each member's value.
    template <class OnMember>
    bool Members(OnMember&& member) {
        if (!Expect('{')) {
            return false;
        }
        if (SkipSpace() == '}') {
            in_.Skip();
            return true;
        }
        std::string key;
        for (;;) {
            if (!String(&key) || !Expect(':') || !member(std::string_view(key))) {
                return false;
            }
            const int c = SkipSpace();
            in_.Skip();
            if (c == '}') {
                return true;
            }
            if (c != ',') {
                return false;
            }
        }
    }

    // An array, calling element() with the reader on each element.
    template <class OnElement>
    bool Elements(OnElement&& element) {
        if (!Expect('[')) {
            return false;
        }
        if (SkipSpace() == ']') {
            in_.Skip();
            return true;
        }
        for (;;) {
            if (!element()) {
                return false;
            }
            const int c = SkipSpace();
            in_.Skip();
            if (c == ']') {
                return true;
            }
            if (c != ',') {
                return false;
            }
        }
    }

    // A string; its text (escapes undone, at most kMaxKeyLength characters)
    // goes to `text` when given.
    bool String(std::string* text) {
        if (!Expect('"')) {
            return false;
        }
        if (text != nullptr) {
            text->clear();
        }
        for (;;) {
            int c = in_.Next();
            if (c == '"') {
                return true;
            }
            if (c == ChunkReader::kEnd || c < 0x20) {
                return false;
            }
            if (c == '\\') {
                c = Escape();
                if (c == ChunkReader::kEnd) {
                    return false;
                }
            }
            if (text != nullptr && text->size() <= kMaxKeyLength) {
                text->push_back(static_cast<char>(c));
            }
        }
    }

    // The character after a backslash; a \u escape beyond ASCII reads as
    // '?', which no key of the file contains.
    int Escape() {
        const int c = in_.Next();
        switch (c) {
            case '"':
            case '\\':
            case '/':
                return c;
            case 'b':
                return '\b';
            case 'f':
                return '\f';
            case 'n':
                return '\n';
            case 'r':
                return '\r';
            case 't':
                return '\t';
            case 'u': {
                int code = 0;
                for (int i = 0; i < 4; ++i) {
                    const int h = in_.Next();
                    const int digit = h >= '0' && h <= '9'   ? h - '0'
                                      : h >= 'a' && h <= 'f' ? h - 'a' + 10
                                      : h >= 'A' && h <= 'F' ? h - 'A' + 10
                                                             : -1;
                    if (digit < 0) {
                        return ChunkReader::kEnd;
                    }
                    code = code * 16 + digit;
                }
                return code < 0x80 ? code : '?';
            }
            default:
                return ChunkReader::kEnd;
        }
    }

    // A number, held to 0..255 with any fraction dropped ("12.0" is 12,
    // "-3" is 0, "1e9" is 255), worked out as it streams past: up to 18
    // significant digits and a power of ten.
    bool Number(int* value) {
        int c = SkipSpace();
        const bool negative = c == '-';
        if (negative) {
            in_.Skip();
            c = in_.Peek();
        }
        uint64_t digits = 0;
        long long power = 0;
        const auto addDigit = [&](int d, bool fraction) {
            if (digits < 100'000'000'000'000'000ULL) {
                digits = digits * 10 + static_cast<uint64_t>(d);
                power -= fraction ? 1 : 0;
            } else if (!fraction) {
                ++power;
            }
        };
        const auto readDigits = [&](bool fraction) {
            if (c < '0' || c > '9') {
                return false;
            }
            while (c >= '0' && c <= '9') {
                addDigit(c - '0', fraction);
                in_.Skip();
                c = in_.Peek();
            }
            return true;
        };
        if (!readDigits(false)) {
            return false;
        }
        if (c == '.') {
            in_.Skip();
            c = in_.Peek();
            if (!readDigits(true)) {
                return false;
            }
        }
        if (c == 'e' || c == 'E') {
            in_.Skip();
            c = in_.Peek();
            bool negativeExponent = false;
            if (c == '+' || c == '-') {
                negativeExponent = c == '-';
                in_.Skip();
                c = in_.Peek();
            }
            if (c < '0' || c > '9') {
                return false;
            }
            long long exponent = 0;
            while (c >= '0' && c <= '9') {
                exponent = std::min(exponent * 10 + (c - '0'), 1'000'000LL);
                in_.Skip();
                c = in_.Peek();
            }
            power += negativeExponent ? -exponent : exponent;
        }
        if (value != nullptr) {
            *value = HeldToByte(negative, digits, power);
        }
        return true;
    }

    static int HeldToByte(bool negative, uint64_t digits, long long power) {
        if (negative || digits == 0 || power < -40) {
            return 0;
        }
        if (power > 3) {
            return 255;
        }
        long double scale = 1;
        for (long long p = power < 0 ? -power : power; p > 0; --p) {
            scale *= 10;
        }
        const long double number = power < 0 ? static_cast<long double>(digits) / scale
                                             : static_cast<long double>(digits) * scale;
        return number >= 255 ? 255 : static_cast<int>(number);
    }

    bool Literal(std::string_view word) {
        for (const char c : word) {
            if (in_.Next() != c) {
                return false;
            }
        }
        return true;
    }

    // A flag: a number (nonzero is set) or true / false.
    bool Flag(int* value) {
        const int c = SkipSpace();
        if (c == 't' || c == 'f') {
            *value = c == 't' ? 1 : 0;
            return Literal(c == 't' ? "true" : "false");
        }
        return Number(value);
    }

    // Any value, passed over. The open objects and arrays are counted in a
    // list of their own rather than on the call stack.
    bool SkipValue() {
        std::vector<char> open;
        for (;;) {
            // A value starts here.
            const int c = SkipSpace();
            bool complete = true;
            if (c == '{' || c == '[') {
                in_.Skip();
                const char close = c == '{' ? '}' : ']';
                if (SkipSpace() == close) {
                    in_.Skip();
                } else if (open.size() >= kMaxSkipDepth) {
                    return false;
                } else {
                    open.push_back(close);
                    if (close == '}' && !(String(nullptr) && Expect(':'))) {
                        return false;
                    }
                    complete = false;
                }
            } else if (c == '"') {
                if (!String(nullptr)) {
                    return false;
                }
            } else if (c == 't' || c == 'f' || c == 'n') {
                if (!Literal(c == 't' ? "true" : c == 'f' ? "false" : "null")) {
                    return false;
                }
            } else if (!Number(nullptr)) {
                return false;
            }
            // After a value: close what ends here, then go on to the next.
            while (complete) {
                if (open.empty()) {
                    return true;
                }
                const int next = SkipSpace();
                in_.Skip();
                if (next == ',') {
                    if (open.back() == '}' && !(String(nullptr) && Expect(':'))) {
                        return false;
                    }
                    complete = false;
                } else if (next == open.back()) {
                    open.pop_back();
                } else {
                    return false;
                }
            }
        }
    }

    bool Colour(Rgb* colour) {
        return Members([&](std::string_view key) {
            int value = 0;
            uint8_t* part = key == kRedKey     ? &colour->red
                            : key == kGreenKey ? &colour->green
                            : key == kBlueKey  ? &colour->blue
                                               : nullptr;
            if (part == nullptr) {
                return SkipValue();
            }
            if (!Number(&value)) {
                return false;
            }
            *part = static_cast<uint8_t>(value);
            return true;
        });
    }

    // "Frame": the frames past kMaxFramesInFile are checked, not kept. A
    // second "Frame" replaces the first.
    bool FrameList() {
        frames_.clear();
        return Elements([this] {
            if (SkipSpace() != '{') {
                return false;
            }
            return frames_.size() < kMaxFramesInFile ? FrameEntry() : SkipValue();
        });
    }

    bool FrameEntry() {
        ScreenFrame frame(width_, height_);
        Rgb pen = kBlack;
        Rgb background = kWhite;
        const size_t cells =
            static_cast<size_t>(frame.Width()) * static_cast<size_t>(frame.Height());
        size_t read = 0;
        const bool ok = Members([&](std::string_view key) {
            if (key == kPenKey) {
                return Colour(&pen);
            }
            if (key == kBackgroundKey) {
                return Colour(&background);
            }
            if (key == kPixelKey) {
                return Pixels(frame.MutableBytes().data(), cells, &read);
            }
            // kBitmapKey among others: the bitmap's path follows from the
            // frame's place, never from the file.
            return SkipValue();
        });
        if (!ok) {
            return false;
        }
        frame.pen = pen;
        frame.background = background;
        // The cells a short "Pixel" left out are empty.
        uint8_t* bytes = frame.MutableBytes().data();
        for (size_t i = read; i < cells; ++i) {
            bytes[i * 4] = background.red;
            bytes[i * 4 + 1] = background.green;
            bytes[i * 4 + 2] = background.blue;
            bytes[i * 4 + 3] = 0;
        }
        frames_.push_back(std::move(frame));
        return true;
    }

    // "Pixel": the first `cells` entries go to the frame's cells in order.
    bool Pixels(uint8_t* bytes, size_t cells, size_t* read) {
        *read = 0;
        return Elements([&] {
            int red = 0, green = 0, blue = 0, flag = 0;
            const bool ok = Members([&](std::string_view key) {
                if (key == kRedKey) {
                    return Number(&red);
                }
                if (key == kGreenKey) {
                    return Number(&green);
                }
                if (key == kBlueKey) {
                    return Number(&blue);
                }
                if (key == kFlagKey) {
                    return Flag(&flag);
                }
                return SkipValue();
            });
            if (ok && *read < cells) {
                uint8_t* cell = bytes + *read * 4;
                cell[0] = static_cast<uint8_t>(red);
                cell[1] = static_cast<uint8_t>(green);
                cell[2] = static_cast<uint8_t>(blue);
                cell[3] = flag != 0 ? 1 : 0;
                ++*read;
            }
            return ok;
        });
    }

    ChunkReader& in_;
    int width_;
    int height_;
    bool empty_ = false;
    std::vector<ScreenFrame> frames_;
};

LoadedFrames OneEmptyFrame(FrameLoad status, int width, int height) {
    LoadedFrames result;
    result.status = status;
    result.frames.emplace_back(width, height);
    return result;
}

}  // namespace

std::string FrameBitmapEntry(size_t k) {
    return std::string(kBitmapFolder) + "\\" + std::to_string(k) + ".bmp";
}

std::string FrameBitmapPath(const std::string& folder, size_t k) {
    return folder + kBitmapFolder + "/" + std::to_string(k) + ".bmp";
}

LoadedFrames LoadScreenFrames(const std::string& folder, int width, int height) {
    const std::string path = folder + kFrameFileName;
    if (!platform::PathExists(path)) {
        return OneEmptyFrame(FrameLoad::kMissing, width, height);
    }
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rbe"),
                                                         &std::fclose);
    if (file == nullptr) {
        std::cerr << "Could not open file: " << path << '\n';
        return OneEmptyFrame(FrameLoad::kUnreadable, width, height);
    }
    ChunkReader in(file.get());
    FrameParser parser(in, width, height);
    const bool parsed = parser.Document();
    file.reset();
    if (in.ReadFailed()) {
        std::cerr << "Could not read file: " << path << '\n';
        return OneEmptyFrame(FrameLoad::kUnreadable, width, height);
    }
    if (!parsed && parser.Empty()) {
        // Nothing in it to keep: the next save writes it whole.
        return OneEmptyFrame(FrameLoad::kMissing, width, height);
    }
    if (!parsed) {
        LoadedFrames result = OneEmptyFrame(FrameLoad::kKeptAside, width, height);
        result.keptAside = platform::KeepAside(path);
        if (result.keptAside.empty()) {
            std::cerr << "Could not move aside the unusable file: " << path << '\n';
            result.status = FrameLoad::kUnreadable;
        } else {
            std::cerr << "Kept the unusable file " << path << " as " << result.keptAside << '\n';
        }
        return result;
    }
    LoadedFrames result;
    result.frames = parser.TakeFrames();
    if (result.frames.empty()) {
        return OneEmptyFrame(FrameLoad::kMissing, width, height);
    }
    result.status = FrameLoad::kLoaded;
    return result;
}

bool SaveScreenFrames(const std::string& folder, const std::vector<ScreenFrame>& frames) {
    const std::string path = folder + kFrameFileName;
    const bool written = platform::WriteFileAtomicStreamed(
        path, [&frames](std::FILE* file) { return WriteFrameFile(file, frames); });
    if (!written) {
        std::cerr << "Could not write file: " << path << '\n';
        return false;
    }
    const std::string bitmaps = folder + kBitmapFolder;
    if (::mkdir(bitmaps.c_str(), 0755) != 0 && errno != EEXIST) {
        std::cerr << "Could not create folder: " << bitmaps << '\n';
        return true;
    }
    for (size_t k = 0; k < frames.size(); ++k) {
        const std::string bitmap = FrameBitmapPath(folder, k);
        if (!WriteFrameBitmap(bitmap, frames[k])) {
            std::cerr << "Could not create file: " << bitmap << '\n';
        }
    }
    RemoveStaleBitmaps(bitmaps, frames.size());
    return true;
}

bool WriteFrameBitmap(const std::string& path, const ScreenFrame& frame) {
    const size_t width = static_cast<size_t>(frame.Width());
    const size_t height = static_cast<size_t>(frame.Height());
    const size_t rowBytes = (width * 3 + 3) / 4 * 4;
    const size_t imageBytes = rowBytes * height;
    std::string bitmap(BitmapHeader::kSize + imageBytes, '\0');
    bitmap[BitmapHeader::kSignature] = 'B';
    bitmap[BitmapHeader::kSignature + 1] = 'M';
    PutLe(bitmap, BitmapHeader::kFileSize, static_cast<uint32_t>(bitmap.size()), 4);
    PutLe(bitmap, BitmapHeader::kDataOffset, BitmapHeader::kSize, 4);
    PutLe(bitmap, BitmapHeader::kInfoSize, BitmapHeader::kSize - BitmapHeader::kFileHeaderSize, 4);
    PutLe(bitmap, BitmapHeader::kWidth, static_cast<uint32_t>(width), 4);
    PutLe(bitmap, BitmapHeader::kHeight, static_cast<uint32_t>(-static_cast<int32_t>(height)), 4);
    PutLe(bitmap, BitmapHeader::kPlanes, 1, 2);
    PutLe(bitmap, BitmapHeader::kBitsPerPixel, 24, 2);
    PutLe(bitmap, BitmapHeader::kImageSize, static_cast<uint32_t>(imageBytes), 4);
    const uint8_t* cell = frame.Bytes().data();
    for (size_t y = 0; y < height; ++y) {
        char* row = bitmap.data() + BitmapHeader::kSize + y * rowBytes;
        for (size_t x = 0; x < width; ++x, cell += 4) {
            row[x * 3] = static_cast<char>(cell[2]);
            row[x * 3 + 1] = static_cast<char>(cell[1]);
            row[x * 3 + 2] = static_cast<char>(cell[0]);
        }
    }
    return platform::WriteFileAtomic(path, bitmap);
}

}  // namespace m640::display
