// The live keyboard and pointer buttons of the X11 session, for recording a
// macro and for capturing the key to assign. It listens only between Start
// and Stop, and while it listens it holds the keyboard grab, so the keys
// typed for the recording reach no other program. Nothing is heard outside a
// session: a recorder that listened all the time would hear passwords.
//
// Keys and buttons are read through the RECORD extension (what the server
// receives from its devices, before any delivery), which needs two
// connections of its own: one that controls the recording and holds the
// grab, and one the server streams the recorded events into.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/event_fd.h"

// Xlib's types, kept out of this header: its macros (None, Bool, Status)
// clash with names elsewhere.
struct _XDisplay;

namespace m640::platform {

struct InputEvent {
    enum class Kind : uint8_t { kKey, kButton };
    Kind kind = Kind::kKey;
    // X11 keycode (evdev code + 8) for a key, X11 button number for a button
    // (4 to 7 are the wheel; the caller decides what to keep).
    unsigned code = 0;
    bool press = false;
    // The server's time of the event in milliseconds (X11 time, which wraps
    // after about 49 days).
    uint64_t timeMs = 0;
    friend bool operator==(const InputEvent&, const InputEvent&) = default;
};

enum class InputAvailability {
    kAvailable,
    kNoDisplay,          // no X server: DISPLAY unset or unreachable (Wayland without X)
    kNoRecordExtension,  // an X server without the RECORD extension
};

class GlobalInput {
  public:
    // Called on the layer's own thread; the caller passes the event on to
    // its UI thread. It may call Stop (a capture that ends on its first
    // key): no event follows, the keyboard is let go as soon as the handler
    // returns, and the thread is joined by the next Start, Stop or the
    // destructor. It must not call Start or destroy the object.
    using Handler = std::function<void(const InputEvent&)>;

    GlobalInput();
    // Stops a running session.
    ~GlobalInput();
    GlobalInput(const GlobalInput&) = delete;
    GlobalInput& operator=(const GlobalInput&) = delete;

    // Whether the display of $DISPLAY is there and offers RECORD. Opens a
    // connection for the question and closes it again.
    static InputAvailability Check();

    // Grabs the keyboard on `grabWindow` (the root window when 0) and starts
    // reporting every key and pointer button press and release of the
    // session to `handler`. Pointer buttons are heard, not grabbed. When
    // another program holds the keyboard (an open menu), the grab is tried
    // again for about 200 ms; without the grab nothing is recorded and Start
    // fails. False, with nothing left open, when there is no display, no
    // RECORD, no grab, or when a session is already running (that session
    // goes on untouched). Events can reach the handler as soon as the
    // server begins streaming, which is just before Start returns.
    [[nodiscard]] bool Start(Handler handler, unsigned long grabWindow = 0);
    // Releases the keyboard, ends the recording, joins the thread and closes
    // both connections. After it returns the handler is not called again.
    // Safe to call when not running and more than once.
    void Stop();
    bool Active() const { return active_; }

  private:
    struct Callbacks;
    enum class Begin { kWaiting, kRecording, kFailed };

    bool GrabKeyboard(unsigned long grabWindow);
    void Run();
    void SetBegin(Begin begin);
    void Deliver(const InputEvent& event);
    // Frees whatever a Start left: the thread, the grab, the context and the
    // connections.
    void Release();

    Handler handler_;
    _XDisplay* control_ = nullptr;
    _XDisplay* data_ = nullptr;
    unsigned long context_ = 0;
    bool grabbed_ = false;
    // The thread's own.
    bool recordingBegan_ = false;
    // Set by the thread as it ends; read by the others after joining it.
    bool dataLost_ = false, controlLost_ = false;
    std::thread thread_;
    EventFd stop_;
    std::atomic<bool> active_{false};
    // Handler calls are made only while this is set.
    std::atomic<bool> delivering_{false};

    // The thread's word back to Start: the server began streaming, or the
    // recording could not begin.
    std::mutex beginMutex_;
    std::condition_variable beginChanged_;
    Begin begin_ = Begin::kWaiting;
};

}  // namespace m640::platform
