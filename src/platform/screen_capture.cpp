#include "platform/screen_capture.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

namespace m640::platform {

namespace {

// Xlib reports protocol errors through one process-wide handler whose
// default ends the process. A refused image (the region left the screen
// after a resolution change, a remote display refusing shared memory) must
// only fail the call, so such calls run with this handler in place. The
// handler is the process's, so captures on two threads take turns.
std::mutex g_trapMutex;
std::atomic<int> g_trappedError{0};

int TrapError(Display*, XErrorEvent* event) {
    g_trappedError = event->error_code;
    return 0;
}

class ErrorTrap {
  public:
    explicit ErrorTrap(Display* display) : lock_(g_trapMutex), display_(display) {
        g_trappedError = 0;
        previous_ = XSetErrorHandler(TrapError);
    }
    ~ErrorTrap() { XSetErrorHandler(previous_); }
    // Whether an error came back for the calls made since the trap was set.
    bool Failed() {
        XSync(display_, False);
        return g_trappedError != 0;
    }

  private:
    std::lock_guard<std::mutex> lock_;
    Display* display_;
    XErrorHandler previous_;
};

// Where a colour channel sits in a pixel and how many bits it has.
struct Channel {
    int shift = 0;
    int bits = 8;
    unsigned long mask = 0;

    static Channel Of(unsigned long mask) {
        Channel c;
        c.mask = mask;
        c.shift = mask == 0 ? 0 : std::countr_zero(mask);
        c.bits = std::popcount(mask);
        return c;
    }
    // The channel as 8 bits: most servers give 8 already.
    uint32_t Value(unsigned long pixel) const {
        const uint32_t v = static_cast<uint32_t>((pixel & mask) >> shift);
        if (bits == 8) {
            return v;
        }
        const uint32_t max = bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
        return max == 0 ? 0 : static_cast<uint32_t>(uint64_t{v} * 255 / max);
    }
};

}  // namespace

ScreenRect CentreSquare(int width, int height) {
    width = std::max(width, 0);
    height = std::max(height, 0);
    const int w = std::min(kScreenColourSquare, width);
    const int h = std::min(kScreenColourSquare, height);
    return {(width - w) / 2, (height - h) / 2, w, h};
}

const char* CaptureErrorTextKey(CaptureError error) {
    switch (error) {
        case CaptureError::kNone:
            return "";
        case CaptureError::kNoDisplay:
            return "screen_capture_no_display";
        case CaptureError::kWaylandOnly:
            return "screen_capture_wayland";
        case CaptureError::kReadFailed:
            return "screen_capture_read_failed";
    }
    return "";
}

struct ScreenCapture::X {
    Display* display = nullptr;
    Window root = 0;
    Visual* visual = nullptr;
    int depth = 0;
    int width = 0;
    int height = 0;
    Channel red, green, blue;
    // One image for the samples, made for the region's size and kept while
    // the size stays (the effect always asks for the same square).
    XImage* image = nullptr;
    bool shm = false;
    XShmSegmentInfo segment{};

    ~X() {
        FreeImage();
        if (display != nullptr) {
            XCloseDisplay(display);
        }
    }

    void FreeImage() {
        if (image == nullptr) {
            return;
        }
        if (shm) {
            XShmDetach(display, &segment);
            XSync(display, False);
            shmdt(segment.shmaddr);
            segment = {};
            image->data = nullptr;  // not XDestroyImage's to free
        }
        XDestroyImage(image);
        image = nullptr;
    }

    // An image of `width` x `height`, reused when the size is the same.
    // Shared memory is given up for good when the server refuses it (a
    // remote display).
    bool ImageOf(int w, int h) {
        if (image != nullptr && image->width == w && image->height == h) {
            return true;
        }
        FreeImage();
        if (shm && !MakeShmImage(w, h)) {
            shm = false;
        }
        if (!shm) {
            image = XCreateImage(display, visual, static_cast<unsigned>(depth), ZPixmap, 0, nullptr,
                                 static_cast<unsigned>(w), static_cast<unsigned>(h), 32, 0);
            if (image == nullptr) {
                return false;
            }
            image->data =
                static_cast<char*>(std::calloc(static_cast<size_t>(image->bytes_per_line) * h, 1));
            if (image->data == nullptr) {
                XDestroyImage(image);
                image = nullptr;
                return false;
            }
        }
        return true;
    }

    bool MakeShmImage(int w, int h) {
        image = XShmCreateImage(display, visual, static_cast<unsigned>(depth), ZPixmap, nullptr,
                                &segment, static_cast<unsigned>(w), static_cast<unsigned>(h));
        if (image == nullptr) {
            return false;
        }
        segment.shmid =
            shmget(IPC_PRIVATE, static_cast<size_t>(image->bytes_per_line) * h, IPC_CREAT | 0600);
        if (segment.shmid < 0) {
            XDestroyImage(image);
            image = nullptr;
            return false;
        }
        segment.shmaddr = image->data = static_cast<char*>(shmat(segment.shmid, nullptr, 0));
        segment.readOnly = False;
        bool attached = false;
        if (segment.shmaddr != reinterpret_cast<char*>(-1)) {
            ErrorTrap trap(display);
            attached = XShmAttach(display, &segment) && !trap.Failed();
        }
        // Marked for removal now: it goes when both sides have let go, even
        // if the program ends without closing.
        shmctl(segment.shmid, IPC_RMID, nullptr);
        if (!attached) {
            if (segment.shmaddr != reinterpret_cast<char*>(-1)) {
                shmdt(segment.shmaddr);
            }
            image->data = nullptr;
            XDestroyImage(image);
            image = nullptr;
            segment = {};
            return false;
        }
        return true;
    }

    bool Read(int x, int y) {
        ErrorTrap trap(display);
        const bool ok = shm ? XShmGetImage(display, root, image, x, y, AllPlanes) != 0
                            : XGetSubImage(display, root, x, y, static_cast<unsigned>(image->width),
                                           static_cast<unsigned>(image->height), AllPlanes, ZPixmap,
                                           image, 0, 0) != nullptr;
        return !trap.Failed() && ok;
    }

    Rgb Average() const {
        uint64_t r = 0, g = 0, b = 0;
        const int w = image->width;
        const int h = image->height;
        // 32-bit pixels in the machine's byte order are the usual case and
        // are read directly; anything else goes through XGetPixel.
        const bool direct =
            image->bits_per_pixel == 32 &&
            image->byte_order == (std::endian::native == std::endian::little ? LSBFirst : MSBFirst);
        for (int row = 0; row < h; ++row) {
            const char* line = image->data + static_cast<ptrdiff_t>(row) * image->bytes_per_line;
            for (int col = 0; col < w; ++col) {
                unsigned long pixel;
                if (direct) {
                    uint32_t p;
                    std::memcpy(&p, line + static_cast<ptrdiff_t>(col) * 4, 4);
                    pixel = p;
                } else {
                    pixel = XGetPixel(image, col, row);
                }
                r += red.Value(pixel);
                g += green.Value(pixel);
                b += blue.Value(pixel);
            }
        }
        const uint64_t n = static_cast<uint64_t>(w) * static_cast<uint64_t>(h);
        return {static_cast<uint8_t>(r / n), static_cast<uint8_t>(g / n),
                static_cast<uint8_t>(b / n)};
    }
};

ScreenCapture::ScreenCapture() = default;

ScreenCapture::~ScreenCapture() = default;

bool ScreenCapture::Open(const Options& options) {
    if (x_) {
        return true;
    }
    const char* name = options.display.empty() ? nullptr : options.display.c_str();
    // A busy server's queue of new connections can be full for a moment
    // (EAGAIN); that is worth a few tries, a missing server is not.
    Display* display = nullptr;
    for (int attempt = 0; attempt < 5 && display == nullptr; ++attempt) {
        if (attempt > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        errno = 0;
        display = XOpenDisplay(name);
        if (display == nullptr && errno != EAGAIN) {
            break;
        }
    }
    if (display == nullptr) {
        const char* env = std::getenv("DISPLAY");
        const char* wayland = std::getenv("WAYLAND_DISPLAY");
        const bool noX = name == nullptr && (env == nullptr || *env == '\0');
        error_ = noX && wayland != nullptr && *wayland != '\0' ? CaptureError::kWaylandOnly
                                                               : CaptureError::kNoDisplay;
        errorDetail_ = std::string("cannot open the X display \"") +
                       (name != nullptr ? name : (env != nullptr ? env : "")) + "\"";
        return false;
    }
    auto x = std::make_unique<X>();
    x->display = display;
    const int screen = DefaultScreen(display);
    x->root = RootWindow(display, screen);
    x->visual = DefaultVisual(display, screen);
    x->depth = DefaultDepth(display, screen);
    x->width = DisplayWidth(display, screen);
    x->height = DisplayHeight(display, screen);
    x->red = Channel::Of(x->visual->red_mask);
    x->green = Channel::Of(x->visual->green_mask);
    x->blue = Channel::Of(x->visual->blue_mask);
    if (x->red.mask == 0 || x->green.mask == 0 || x->blue.mask == 0) {
        // A palette screen has no colour in its pixel values; nobody runs one
        // any more, so it is treated as no usable display.
        error_ = CaptureError::kNoDisplay;
        errorDetail_ = "the default visual is not a true-colour one";
        return false;  // `x` closes the display
    }
    x->shm = options.useShm && XShmQueryExtension(display);
    x_ = std::move(x);
    error_ = CaptureError::kNone;
    errorDetail_.clear();
    return true;
}

void ScreenCapture::Close() {
    x_.reset();
}

bool ScreenCapture::IsOpen() const {
    return x_ != nullptr;
}

bool ScreenCapture::UsesShm() const {
    return x_ != nullptr && x_->shm;
}

int ScreenCapture::ScreenWidth() const {
    return x_ ? x_->width : 0;
}

int ScreenCapture::ScreenHeight() const {
    return x_ ? x_->height : 0;
}

std::optional<Rgb> ScreenCapture::AverageColour(const ScreenRect& region) {
    if (!x_) {
        return std::nullopt;
    }
    const int left = std::max(region.x, 0);
    const int top = std::max(region.y, 0);
    const int right = std::min(region.x + region.width, x_->width);
    const int bottom = std::min(region.y + region.height, x_->height);
    if (right <= left || bottom <= top) {
        return std::nullopt;
    }
    if (!x_->ImageOf(right - left, bottom - top)) {
        error_ = CaptureError::kReadFailed;
        errorDetail_ = "cannot make an image buffer";
        return std::nullopt;
    }
    if (!x_->Read(left, top)) {
        error_ = CaptureError::kReadFailed;
        errorDetail_ = x_->shm ? "XShmGetImage failed" : "XGetSubImage failed";
        return std::nullopt;
    }
    error_ = CaptureError::kNone;
    return x_->Average();
}

std::optional<Rgb> ScreenCapture::CentreColour() {
    if (!x_) {
        return std::nullopt;
    }
    return AverageColour(CentreSquare(x_->width, x_->height));
}

Rgb ScreenCapture::CentreColourOr(Rgb fallback) {
    return CentreColour().value_or(fallback);
}

}  // namespace m640::platform
