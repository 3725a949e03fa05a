// Reading colours off the screen for the screen-colour lighting effect,
// through X11 (XShm where the server offers it). The effect runs at the
// lighting timer's rate (every 20 or 50 ms), so the display is opened once,
// only the pixels the effect needs are fetched, and the image buffers are
// reused from one sample to the next.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace m640::platform {

struct Rgb {
    uint8_t r = 0, g = 0, b = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

struct ScreenRect {
    int x = 0, y = 0, width = 0, height = 0;
    friend bool operator==(const ScreenRect&, const ScreenRect&) = default;
};

// Side of the square the screen-colour effect averages.
inline constexpr int kScreenColourSquare = 100;

// The square of kScreenColourSquare pixels at the centre of a screen of
// `width` x `height`, cut to the screen when it is smaller.
ScreenRect CentreSquare(int width, int height);

// Why the screen cannot be read. Each has a text in the language files.
enum class CaptureError {
    kNone,
    kNoDisplay,    // no X server at all (DISPLAY unset or unreachable)
    kWaylandOnly,  // a Wayland session without Xwayland
    kReadFailed,   // the server refused the image (the display went away)
};

// The language-file key of the text the window shows for `error` ("" for
// kNone).
const char* CaptureErrorTextKey(CaptureError error);

class ScreenCapture {
  public:
    struct Options {
        // Empty: the DISPLAY of the environment.
        std::string display;
        // Off: always XGetImage, as on a server without the extension.
        bool useShm = true;
    };

    ScreenCapture();
    ~ScreenCapture();
    ScreenCapture(const ScreenCapture&) = delete;
    ScreenCapture& operator=(const ScreenCapture&) = delete;

    // Connects to the X server. False when there is none; Error() then says
    // why. Opening an open capture keeps it as it is.
    [[nodiscard]] bool Open(const Options& options);
    [[nodiscard]] bool Open() { return Open(Options{}); }
    // Frees the buffers and closes the connection (also done by the
    // destructor). Open may be called again afterwards.
    void Close();
    bool IsOpen() const;
    // Whether samples go through shared memory.
    bool UsesShm() const;

    CaptureError Error() const { return error_; }
    // Technical detail for the debug output (the display's name, the call
    // that failed); the user sees CaptureErrorTextKey(Error()).
    const std::string& ErrorDetail() const { return errorDetail_; }

    // Size of the default screen, 0 x 0 when closed.
    int ScreenWidth() const;
    int ScreenHeight() const;

    // Average colour of `region` cut to the screen; nullopt when closed,
    // when nothing of the region is on the screen or when the read fails
    // (Error() is then kReadFailed).
    std::optional<Rgb> AverageColour(const ScreenRect& region);
    // What the screen-colour effect shows: the average of the centre square.
    std::optional<Rgb> CentreColour();
    // The same, or `fallback` when the screen cannot be read, so the effect
    // always has a colour.
    Rgb CentreColourOr(Rgb fallback);

  private:
    struct X;
    std::unique_ptr<X> x_;
    CaptureError error_ = CaptureError::kNone;
    std::string errorDetail_;
};

}  // namespace m640::platform
