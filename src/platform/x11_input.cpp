#include "platform/x11_input.h"

#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <X11/extensions/record.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <vector>

namespace m640::platform {

namespace {

// How long Start keeps asking for the keyboard while another program holds
// it (an open menu lets go when the click that opened the recorder ends).
constexpr auto kGrabRetryFor = std::chrono::milliseconds(200);
constexpr auto kGrabRetryEvery = std::chrono::milliseconds(20);
// How long Start waits for the server to begin streaming. A live server
// answers at once; this only bounds a server that has stopped answering.
constexpr auto kBeginTimeout = std::chrono::seconds(5);

// Xlib reports protocol errors to one handler for the whole process, and the
// default one ends the process. The calls here that the server may refuse
// (a grab window that is gone, a context the server will not make) run under
// a trap that keeps the error for the caller. Errors of other connections
// still reach the handler that was in place, so the trap can stay for the
// length of a call on another thread without hiding anyone else's errors.
class ErrorTrap;
std::mutex g_trapMutex;
std::vector<ErrorTrap*> g_traps;
XErrorHandler g_previousHandler = nullptr;

int OnXError(Display* display, XErrorEvent* event);

class ErrorTrap {
  public:
    explicit ErrorTrap(Display* display) : display_(display) {
        std::lock_guard lock(g_trapMutex);
        if (g_traps.empty()) {
            g_previousHandler = XSetErrorHandler(OnXError);
        }
        g_traps.push_back(this);
    }
    ~ErrorTrap() {
        std::lock_guard lock(g_trapMutex);
        std::erase(g_traps, this);
        if (g_traps.empty()) {
            // Someone who set a handler of their own meanwhile keeps it.
            if (XErrorHandler current = XSetErrorHandler(g_previousHandler); current != OnXError) {
                XSetErrorHandler(current);
            }
        }
    }
    ErrorTrap(const ErrorTrap&) = delete;
    ErrorTrap& operator=(const ErrorTrap&) = delete;

    // Whether the server refused one of the requests made so far; waits for
    // it to have answered them all.
    bool Failed() {
        XSync(display_, False);
        return error_ != 0;
    }
    // The same without waiting: for the recording connection, which answers
    // nothing else while it streams.
    bool FailedSoFar() const { return error_ != 0; }

  private:
    friend int OnXError(Display*, XErrorEvent*);
    Display* display_;
    std::atomic<int> error_{0};
};

int OnXError(Display* display, XErrorEvent* event) {
    XErrorHandler previous = nullptr;
    {
        std::lock_guard lock(g_trapMutex);
        for (ErrorTrap* trap : g_traps) {
            if (trap->display_ == display) {
                int none = 0;
                trap->error_.compare_exchange_strong(none, event->error_code);
                return 0;
            }
        }
        previous = g_previousHandler;
    }
    return previous != nullptr ? previous(display, event) : 0;
}

bool HasRecord(Display* display) {
    // Asked first so that a server without it does not print Xlib's
    // "extension missing" warning.
    int opcode = 0, firstEvent = 0, firstError = 0;
    if (!XQueryExtension(display, "RECORD", &opcode, &firstEvent, &firstError)) {
        return false;
    }
    int major = 0, minor = 0;
    return XRecordQueryVersion(display, &major, &minor) != 0;
}

// A recorded device event is the core protocol's 32-byte event as the
// server produced it.
std::optional<InputEvent> Decode(const unsigned char* bytes, size_t length) {
    if (bytes == nullptr || length < sizeof(xEvent)) {
        return std::nullopt;
    }
    xEvent event;
    std::memcpy(&event, bytes, sizeof event);
    // The top bit marks an event sent by a client; device events never
    // carry it, but it must not hide the type.
    InputEvent out;
    switch (event.u.u.type & 0x7F) {
        case KeyPress:
        case KeyRelease:
            out.kind = InputEvent::Kind::kKey;
            out.press = (event.u.u.type & 0x7F) == KeyPress;
            break;
        case ButtonPress:
        case ButtonRelease:
            out.kind = InputEvent::Kind::kButton;
            out.press = (event.u.u.type & 0x7F) == ButtonPress;
            break;
        default:
            return std::nullopt;
    }
    out.code = event.u.u.detail;
    out.timeMs = event.u.keyButtonPointer.time;
    return out;
}

bool Broken(const pollfd& p) {
    return (p.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0;
}

}  // namespace

// The RECORD callback, inside the class for its private members.
struct GlobalInput::Callbacks {
    static void OnRecord(XPointer closure, XRecordInterceptData* data) {
        auto* self = reinterpret_cast<GlobalInput*>(closure);
        if (data->category == XRecordStartOfData) {
            self->recordingBegan_ = true;
            self->SetBegin(Begin::kRecording);
        } else if (data->category == XRecordFromServer) {
            if (const auto event = Decode(data->data, size_t{data->data_len} * 4)) {
                self->Deliver(*event);
            }
        }
        XRecordFreeData(data);
    }
};

GlobalInput::GlobalInput() = default;

GlobalInput::~GlobalInput() {
    Stop();
}

InputAvailability GlobalInput::Check() {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        return InputAvailability::kNoDisplay;
    }
    const bool record = HasRecord(display);
    XCloseDisplay(display);
    return record ? InputAvailability::kAvailable : InputAvailability::kNoRecordExtension;
}

bool GlobalInput::Start(Handler handler, unsigned long grabWindow) {
    if (active_ || !handler || !stop_.Valid()) {
        return false;
    }
    // What a session stopped from its own handler left for this thread.
    Release();

    control_ = XOpenDisplay(nullptr);
    data_ = XOpenDisplay(nullptr);
    if (control_ == nullptr || data_ == nullptr || !HasRecord(control_) ||
        !GrabKeyboard(grabWindow)) {
        Release();
        return false;
    }

    {
        ErrorTrap trap(control_);
        XRecordClientSpec clients = XRecordAllClients;
        XRecordRange* range = XRecordAllocRange();
        if (range != nullptr) {
            range->device_events.first = KeyPress;
            range->device_events.last = ButtonRelease;
            context_ = XRecordCreateContext(control_, 0, &clients, 1, &range, 1);
            XFree(range);
        }
        // The sync also makes sure the server knows the context before the
        // other connection asks to enable it.
        if (trap.Failed() || context_ == 0) {
            context_ = 0;
            Release();
            return false;
        }
    }

    handler_ = std::move(handler);
    begin_ = Begin::kWaiting;
    recordingBegan_ = false;
    delivering_ = true;
    // Set before the thread runs, which clears it when it loses the server.
    active_ = true;
    thread_ = std::thread(&GlobalInput::Run, this);
    bool recording;
    {
        std::unique_lock lock(beginMutex_);
        beginChanged_.wait_for(lock, kBeginTimeout, [this] { return begin_ != Begin::kWaiting; });
        recording = begin_ == Begin::kRecording;
    }
    if (!recording) {
        Release();
        return false;
    }
    return true;
}

void GlobalInput::Stop() {
    delivering_ = false;
    active_ = false;
    if (thread_.joinable() && thread_.get_id() == std::this_thread::get_id()) {
        // Called from the handler: the thread cannot join itself. It ends its
        // loop and lets go of the keyboard; the rest is freed by the next
        // Start, Stop or the destructor.
        stop_.Signal();
        return;
    }
    Release();
}

bool GlobalInput::GrabKeyboard(unsigned long grabWindow) {
    const Window window = grabWindow != 0 ? grabWindow : DefaultRootWindow(control_);
    const auto giveUp = std::chrono::steady_clock::now() + kGrabRetryFor;
    for (;;) {
        ErrorTrap trap(control_);
        const int status =
            XGrabKeyboard(control_, window, False, GrabModeAsync, GrabModeAsync, CurrentTime);
        // A refused request (a window that is gone) reads as success, but
        // the server made no grab.
        if (trap.Failed()) {
            return false;
        }
        if (status == GrabSuccess) {
            grabbed_ = true;
            return true;
        }
        // Held by another program or frozen by its grab: worth waiting for.
        // A window that is not on screen will not become so by itself.
        if ((status != AlreadyGrabbed && status != GrabFrozen) ||
            std::chrono::steady_clock::now() >= giveUp) {
            return false;
        }
        std::this_thread::sleep_for(kGrabRetryEvery);
    }
}

void GlobalInput::SetBegin(Begin begin) {
    {
        std::lock_guard lock(beginMutex_);
        if (begin_ != Begin::kWaiting) {
            return;
        }
        begin_ = begin;
    }
    beginChanged_.notify_all();
}

void GlobalInput::Deliver(const InputEvent& event) {
    if (!delivering_) {
        return;
    }
    // The call comes from inside Xlib's reply processing: an exception must
    // not unwind through it. The event is dropped instead.
    try {
        handler_(event);
    } catch (...) {
    }
}

// The session's thread. It owns both connections while it runs: it reads
// the recorded events from the data connection and throws away the events
// the keyboard grab sends to the control connection (the swallowed keys),
// sleeping in poll() until either has something or Stop signals.
void GlobalInput::Run() {
    std::optional<ErrorTrap> enableTrap(std::in_place, data_);
    if (!XRecordEnableContextAsync(data_, context_, &Callbacks::OnRecord,
                                   reinterpret_cast<XPointer>(this))) {
        SetBegin(Begin::kFailed);
        return;
    }
    XFlush(data_);

    pollfd fds[3] = {{stop_.Fd(), POLLIN, 0},
                     {ConnectionNumber(data_), POLLIN, 0},
                     {ConnectionNumber(control_), POLLIN, 0}};
    for (;;) {
        // Handles every reply already complete, calling OnRecord; reads what
        // the socket has without waiting for more.
        XRecordProcessReplies(data_);
        if (enableTrap) {
            if (enableTrap->FailedSoFar()) {
                SetBegin(Begin::kFailed);
                break;
            }
            if (recordingBegan_) {
                enableTrap.reset();
            }
        }
        while (XPending(control_) > 0) {
            XEvent discarded;
            XNextEvent(control_, &discarded);
        }

        for (pollfd& p : fds) {
            p.revents = 0;
        }
        if (::poll(fds, 3, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        if (fds[0].revents != 0) {
            break;
        }
        // The server closed a connection (it went away, or something killed
        // the client): reading it now would take Xlib's fatal I/O error path.
        if (Broken(fds[1]) || Broken(fds[2])) {
            dataLost_ = Broken(fds[1]);
            controlLost_ = Broken(fds[2]);
            break;
        }
    }
    SetBegin(Begin::kFailed);
    delivering_ = false;
    active_ = false;
    // Let go of the keyboard at once, also when Stop came from the handler.
    if (!controlLost_) {
        XUngrabKeyboard(control_, CurrentTime);
        XFlush(control_);
    }
    grabbed_ = false;
}

void GlobalInput::Release() {
    delivering_ = false;
    if (thread_.joinable()) {
        stop_.Signal();
        thread_.join();
    }
    stop_.Clear();

    if (control_ != nullptr && !controlLost_) {
        ErrorTrap trap(control_);
        if (grabbed_) {
            XUngrabKeyboard(control_, CurrentTime);
        }
        if (context_ != 0) {
            XRecordDisableContext(control_, context_);
            XRecordFreeContext(control_, context_);
        }
        // Once this returns the data connection has been handed back and
        // closing it can sync.
        XSync(control_, False);
    }
    grabbed_ = false;
    context_ = 0;

    // A connection the server closed is left as it is: closing it would
    // write to it, which Xlib answers by ending the process.
    if (data_ != nullptr && !dataLost_) {
        ErrorTrap trap(data_);
        XCloseDisplay(data_);
    }
    if (control_ != nullptr && !controlLost_) {
        ErrorTrap trap(control_);
        XCloseDisplay(control_);
    }
    data_ = nullptr;
    control_ = nullptr;
    dataLost_ = false;
    controlLost_ = false;
    handler_ = nullptr;
    active_ = false;
}

}  // namespace m640::platform
