// The screen-colour effect reads the average colour of the centre square of
// the screen. Under Xvfb the test paints known colours with plain Xlib and
// checks what the capture reads, through shared memory and without it.
#include "platform/screen_capture.h"
#include "scoped_env.h"

#include <gtest/gtest.h>
#include <stdlib.h>
// After gtest: Xlib's macros (None, Bool, Status) clash with its names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <bit>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace m640::platform {
namespace {

using m640::testing::ScopedEnv;

TEST(ScreenCapture, CentreSquareIsTheHundredPixelsAtTheMiddleCutToTheScreen) {
    struct Case {
        int width, height;
        ScreenRect square;
    };
    const Case cases[] = {
        {1920, 1080, {910, 490, 100, 100}},
        {1280, 800, {590, 350, 100, 100}},
        {101, 101, {0, 0, 100, 100}},
        {80, 60, {0, 0, 80, 60}},
        {0, 0, {0, 0, 0, 0}},
        {-5, 10, {0, 0, 0, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        EXPECT_EQ(CentreSquare(c.width, c.height), c.square);
    }
}

TEST(ScreenCapture, WithoutAnXServerOpenSaysWhyAndTheEffectGetsItsFallback) {
    struct Case {
        const char* name;
        const char* display;  // DISPLAY
        const char* wayland;  // WAYLAND_DISPLAY
        std::string asked;    // Options::display
        CaptureError error;
        const char* textKey;
    };
    const Case cases[] = {
        {"no display at all", nullptr, nullptr, "", CaptureError::kNoDisplay,
         "screen_capture_no_display"},
        {"Wayland without X", nullptr, "wayland-0", "", CaptureError::kWaylandOnly,
         "screen_capture_wayland"},
        {"Wayland, DISPLAY empty", "", "wayland-0", "", CaptureError::kWaylandOnly,
         "screen_capture_wayland"},
        {"an X server that is not there", nullptr, nullptr, ":971", CaptureError::kNoDisplay,
         "screen_capture_no_display"},
    };
    const Rgb fallback{1, 2, 3};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedEnv display("DISPLAY", c.display);
        ScopedEnv wayland("WAYLAND_DISPLAY", c.wayland);
        ScreenCapture capture;
        EXPECT_FALSE(capture.Open({c.asked, true}));
        EXPECT_FALSE(capture.IsOpen());
        EXPECT_EQ(capture.Error(), c.error);
        EXPECT_STREQ(CaptureErrorTextKey(capture.Error()), c.textKey);
        EXPECT_FALSE(capture.ErrorDetail().empty());
        EXPECT_EQ(capture.CentreColour(), std::nullopt);
        EXPECT_EQ(capture.CentreColourOr(fallback), fallback);
        EXPECT_EQ(capture.ScreenWidth(), 0);
    }
}

// The window shows the reason in the user's language: every reason has its
// text in both language files.
TEST(ScreenCapture, EveryReasonHasATextInBothLanguages) {
    for (const char* language : {"en.xml", "zh_CN.xml"}) {
        SCOPED_TRACE(language);
        std::ifstream in(std::string(M640_SOURCE_DIR) + "/data/skin/lang/" + language);
        const std::string texts{std::istreambuf_iterator<char>(in),
                                std::istreambuf_iterator<char>()};
        ASSERT_FALSE(texts.empty());
        for (const CaptureError error :
             {CaptureError::kNoDisplay, CaptureError::kWaylandOnly, CaptureError::kReadFailed}) {
            const std::string key = CaptureErrorTextKey(error);
            SCOPED_TRACE(key);
            ASSERT_FALSE(key.empty());
            const size_t at = texts.find("<Text id=\"" + key + "\">");
            ASSERT_NE(at, std::string::npos);
            EXPECT_NE(texts.compare(at + key.size() + 12, 7, "</Text>"), 0) << "empty text";
        }
    }
    EXPECT_STREQ(CaptureErrorTextKey(CaptureError::kNone), "");
}

// Paints the screen of the display the test runs on: a root colour and
// windows of their own colours on top, as a window manager-less Xvfb shows
// them at once.
class Painter {
  public:
    explicit Painter(Display* display) : display_(display) {
        const int screen = DefaultScreen(display_);
        root_ = RootWindow(display_, screen);
        visual_ = DefaultVisual(display_, screen);
    }
    ~Painter() { Clear(); }

    unsigned long Pixel(Rgb c) const {
        const auto place = [](unsigned long mask, uint8_t v) {
            return (static_cast<unsigned long>(v) << std::countr_zero(mask)) & mask;
        };
        return place(visual_->red_mask, c.r) | place(visual_->green_mask, c.g) |
               place(visual_->blue_mask, c.b);
    }

    void Paint(Rgb background, const std::vector<std::pair<ScreenRect, Rgb>>& windows) {
        Clear();
        XSetWindowBackground(display_, root_, Pixel(background));
        XClearWindow(display_, root_);
        for (const auto& [rect, colour] : windows) {
            XSetWindowAttributes attributes{};
            attributes.override_redirect = True;
            attributes.background_pixel = Pixel(colour);
            const Window w =
                XCreateWindow(display_, root_, rect.x, rect.y, static_cast<unsigned>(rect.width),
                              static_cast<unsigned>(rect.height), 0, CopyFromParent, InputOutput,
                              CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
            XMapRaised(display_, w);
            windows_.push_back(w);
        }
        XSync(display_, False);
    }

  private:
    void Clear() {
        for (Window w : windows_) {
            XDestroyWindow(display_, w);
        }
        windows_.clear();
        XSync(display_, False);
    }

    Display* display_;
    Window root_;
    Visual* visual_;
    std::vector<Window> windows_;
};

TEST(ScreenCapture, ReadsTheAverageColourOfTheCentreSquareUnderXvfb) {
    // Painting the root window of the user's own desktop would be rude; the
    // test paints only on a display of its own.
    if (::getenv("M640_UNDER_XVFB") == nullptr) {
        GTEST_SKIP() << "needs a display of its own (ctest runs it with xvfb-run)";
    }
    // Closed after the painter is done with it.
    // A loaded Xvfb may refuse a connection for a moment (EAGAIN).
    std::unique_ptr<Display, int (*)(Display*)> display(nullptr, XCloseDisplay);
    for (int attempt = 0; attempt < 5 && !display; ++attempt) {
        display.reset(XOpenDisplay(nullptr));
    }
    if (!display) {
        GTEST_FAIL() << "the display of xvfb-run cannot be opened";
    }
    Painter painter(display.get());
    // On a 1920 x 1080 screen the square is x 910-1009, y 490-589.
    struct Case {
        const char* name;
        Rgb background;
        std::vector<std::pair<ScreenRect, Rgb>> windows;
        ScreenRect region;  // width 0: the centre square
        std::optional<Rgb> expected;
    };
    const Rgb red{255, 0, 0}, green{0, 255, 0}, blue{0, 0, 255}, black{}, white{255, 255, 255};
    const Case cases[] = {
        {"one colour", {12, 34, 56}, {}, {}, Rgb{12, 34, 56}},
        {"black", black, {}, {}, black},
        {"white", white, {}, {}, white},
        {"left half red, right half blue",
         black,
         {{{910, 490, 50, 100}, red}, {{960, 490, 50, 100}, blue}},
         {},
         Rgb{127, 0, 127}},
        {"a green quarter", black, {{{910, 490, 50, 50}, green}}, {}, Rgb{0, 63, 0}},
        {"colour outside the square is not read",
         {100, 100, 100},
         {{{0, 0, 910, 1080}, red}, {{1010, 0, 910, 1080}, blue}, {{910, 0, 100, 490}, green}},
         {},
         Rgb{100, 100, 100}},
        {"a region cut to the screen",
         {7, 8, 9},
         {{{0, 0, 1900, 1080}, red}},
         {1900, 1070, 100, 100},
         Rgb{7, 8, 9}},
        {"a region off the screen", {7, 8, 9}, {}, {1920, 0, 10, 10}, std::nullopt},
    };
    for (const bool shm : {true, false}) {
        SCOPED_TRACE(shm ? "shared memory" : "XGetImage");
        // One capture for all cases: its buffers are reused between samples.
        ScreenCapture capture;
        ASSERT_TRUE(capture.Open({"", shm})) << capture.ErrorDetail();
        ASSERT_EQ(capture.ScreenWidth(), 1920);
        ASSERT_EQ(capture.ScreenHeight(), 1080);
        EXPECT_EQ(capture.UsesShm(), shm);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            painter.Paint(c.background, c.windows);
            const auto colour =
                c.region.width == 0 ? capture.CentreColour() : capture.AverageColour(c.region);
            EXPECT_EQ(colour, c.expected);
        }
        EXPECT_EQ(capture.UsesShm(), shm);  // Xvfb takes the shared segment
        capture.Close();
        EXPECT_FALSE(capture.IsOpen());
        EXPECT_EQ(capture.CentreColourOr(red), red);
    }
}

}  // namespace
}  // namespace m640::platform
