// The live input layer against a real X server (Xvfb): keys and buttons are
// injected with XTest from a connection of the test's own, as a person
// typing would, and what the layer hears, what another program still gets
// and who holds the keyboard are checked.
#include "platform/x11_input.h"
#include "macros/macro_recorder.h"
#include "scoped_env.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
// After gtest: Xlib's macros (None, Bool, Status) clash with its names.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace m640::platform {

void PrintTo(const InputEvent& e, std::ostream* os) {
    *os << (e.kind == InputEvent::Kind::kKey ? "key " : "button ") << e.code
        << (e.press ? " down" : " up");
}

namespace {

using Kind = InputEvent::Kind;
using namespace std::chrono_literals;

// Long enough for a loaded machine; an event that is not coming never does.
constexpr auto kPatience = 10s;
constexpr unsigned kKeyA = 38, kKeyS = 39, kKeyD = 40;

using m640::testing::ScopedEnv;

// What a handler heard, for the test thread to wait on.
class Heard {
  public:
    GlobalInput::Handler Handler() {
        return [this](const InputEvent& event) {
            {
                std::lock_guard lock(mutex_);
                events_.push_back(event);
            }
            changed_.notify_all();
        };
    }
    // The events so far once there are `count` of them (or the patience ran
    // out), without their times.
    std::vector<InputEvent> WaitFor(size_t count) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, kPatience, [&] { return events_.size() >= count; });
        std::vector<InputEvent> events = events_;
        for (InputEvent& e : events) {
            e.timeMs = 0;
        }
        return events;
    }
    std::vector<InputEvent> Events() { return WaitFor(0); }
    // The events so far with the server's times, once there are `count`.
    std::vector<InputEvent> TimedEvents(size_t count) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, kPatience, [&] { return events_.size() >= count; });
        return events_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<InputEvent> events_;
};

int OpenFileCount() {
    return static_cast<int>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                          std::filesystem::directory_iterator{}));
}

TEST(GlobalInput, WithoutAnXServerThereIsNothingToRecord) {
    const struct {
        const char* name;
        const char* display;
    } cases[] = {{"DISPLAY unset (Wayland without X)", nullptr},
                 {"an X server that is not there", ":971"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedEnv display("DISPLAY", c.display);
        EXPECT_EQ(GlobalInput::Check(), InputAvailability::kNoDisplay);
        Heard heard;
        GlobalInput input;
        EXPECT_FALSE(input.Start(heard.Handler()));
        EXPECT_FALSE(input.Active());
    }
}

// The rest grabs the keyboard and types: only on a display of the test's own.
class GlobalInputUnderXvfb : public ::testing::Test {
  protected:
    void SetUp() override {
        if (::getenv("M640_UNDER_XVFB") == nullptr) {
            GTEST_SKIP() << "grabs the keyboard of its display (ctest runs it with xvfb-run)";
        }
        // A loaded Xvfb may refuse a connection for a moment (EAGAIN).
        for (int attempt = 0; attempt < 5 && !other_; ++attempt) {
            other_.reset(XOpenDisplay(nullptr));
        }
        ASSERT_TRUE(other_) << "the display of xvfb-run cannot be opened";
        root_ = DefaultRootWindow(other_.get());
    }

    // Another program: types through XTest and asks for the keyboard.
    Display* Other() { return other_.get(); }
    void Key(unsigned code, bool press) {
        XTestFakeKeyEvent(Other(), code, press, CurrentTime);
        XSync(Other(), False);
    }
    void Tap(unsigned code) {
        Key(code, true);
        Key(code, false);
    }
    void Button(unsigned button, bool press) {
        XTestFakeButtonEvent(Other(), button, press, CurrentTime);
        XSync(Other(), False);
    }
    void MovePointer(int x, int y) {
        XTestFakeMotionEvent(Other(), -1, x, y, CurrentTime);
        XSync(Other(), False);
    }
    void Click(unsigned button) {
        XTestFakeButtonEvent(Other(), button, True, CurrentTime);
        XTestFakeButtonEvent(Other(), button, False, CurrentTime);
        XSync(Other(), False);
    }
    int GrabFromOther() {
        const int status =
            XGrabKeyboard(Other(), root_, False, GrabModeAsync, GrabModeAsync, CurrentTime);
        XSync(Other(), False);
        return status;
    }
    void UngrabFromOther() {
        XUngrabKeyboard(Other(), CurrentTime);
        XSync(Other(), False);
    }

    std::unique_ptr<Display, int (*)(Display*)> other_{nullptr, XCloseDisplay};
    Window root_ = 0;
};

TEST_F(GlobalInputUnderXvfb, RecordIsAvailable) {
    EXPECT_EQ(GlobalInput::Check(), InputAvailability::kAvailable);
}

// Typed before Start and after Stop is never heard: the first session's list
// is exactly what was typed while it ran, and it stays so while a later
// session hears the keys typed after it.
TEST_F(GlobalInputUnderXvfb, HearsKeysAndButtonsOnlyBetweenStartAndStop) {
    Tap(kKeyD);
    Click(1);

    Heard heard;  // outlives the layer that calls it
    GlobalInput input;
    ASSERT_TRUE(input.Start(heard.Handler()));
    EXPECT_TRUE(input.Active());
    Tap(kKeyA);
    Click(1);
    const std::vector<InputEvent> typed = {{Kind::kKey, kKeyA, true, 0},
                                           {Kind::kKey, kKeyA, false, 0},
                                           {Kind::kButton, 1, true, 0},
                                           {Kind::kButton, 1, false, 0}};
    EXPECT_EQ(heard.WaitFor(typed.size()), typed);
    input.Stop();
    EXPECT_FALSE(input.Active());
    input.Stop();  // a second Stop changes nothing

    Tap(kKeyD);
    Click(3);
    Heard heardLater;
    GlobalInput later;
    ASSERT_TRUE(later.Start(heardLater.Handler()));
    Tap(kKeyS);
    const std::vector<InputEvent> typedLater = {{Kind::kKey, kKeyS, true, 0},
                                                {Kind::kKey, kKeyS, false, 0}};
    EXPECT_EQ(heardLater.WaitFor(typedLater.size()), typedLater);
    EXPECT_EQ(heard.Events(), typed);
}

// The keys of a recording reach no other program: the window that has the
// focus gets nothing while the layer runs, and the next key after Stop.
TEST_F(GlobalInputUnderXvfb, SwallowsTheKeysWhileRunningAndLetsGoOnStop) {
    Window window = XCreateSimpleWindow(Other(), root_, 0, 0, 100, 100, 0, 0, 0);
    XSelectInput(Other(), window, KeyPressMask | StructureNotifyMask);
    XMapWindow(Other(), window);
    XEvent event;
    do {
        XWindowEvent(Other(), window, StructureNotifyMask, &event);
    } while (event.type != MapNotify);
    XSetInputFocus(Other(), window, RevertToPointerRoot, CurrentTime);
    XSync(Other(), False);

    Heard heard;
    GlobalInput input;
    ASSERT_TRUE(input.Start(heard.Handler()));
    EXPECT_EQ(GrabFromOther(), AlreadyGrabbed);
    Heard second;
    EXPECT_FALSE(input.Start(second.Handler())) << "already running";
    EXPECT_TRUE(input.Active());
    Tap(kKeyA);
    EXPECT_EQ(heard.WaitFor(2).size(), 2u);
    input.Stop();

    Tap(kKeyD);
    // The first key press the window gets.
    std::optional<unsigned> pressed;
    const auto giveUp = std::chrono::steady_clock::now() + kPatience;
    while (!pressed && std::chrono::steady_clock::now() < giveUp) {
        if (XCheckWindowEvent(Other(), window, KeyPressMask, &event)) {
            pressed = event.xkey.keycode;
        } else {
            pollfd p{ConnectionNumber(Other()), POLLIN, 0};
            ::poll(&p, 1, 100);
        }
    }
    EXPECT_EQ(pressed, kKeyD);
    EXPECT_EQ(GrabFromOther(), GrabSuccess);
    UngrabFromOther();
    XDestroyWindow(Other(), window);
    XSync(Other(), False);
}

// Without the keyboard nothing is recorded: Start gives up after its retries
// with no connection, descriptor or grab left, and works once the keyboard
// is free.
TEST_F(GlobalInputUnderXvfb, StartFailsCleanlyWhileAnotherProgramHoldsTheKeyboard) {
    Heard heard;
    GlobalInput input;
    EXPECT_EQ(GlobalInput::Check(), InputAvailability::kAvailable);  // Xlib's first-use files
    const int files = OpenFileCount();

    ASSERT_EQ(GrabFromOther(), GrabSuccess);
    EXPECT_FALSE(input.Start(heard.Handler()));
    EXPECT_FALSE(input.Active());
    EXPECT_EQ(OpenFileCount(), files);
    UngrabFromOther();

    ASSERT_TRUE(input.Start(heard.Handler()));
    Tap(kKeyA);
    EXPECT_EQ(heard.WaitFor(2).size(), 2u);
    input.Stop();
    EXPECT_EQ(OpenFileCount(), files);
    EXPECT_EQ(GrabFromOther(), GrabSuccess);
    UngrabFromOther();
}

// A grab window the server refuses fails Start; the error must not reach
// Xlib's default handler, which would end the program.
TEST_F(GlobalInputUnderXvfb, AGrabWindowTheServerRefusesFailsStart) {
    const Window gone = XCreateSimpleWindow(Other(), root_, 0, 0, 10, 10, 0, 0, 0);
    XDestroyWindow(Other(), gone);
    const Window unmapped = XCreateSimpleWindow(Other(), root_, 0, 0, 10, 10, 0, 0, 0);
    XSync(Other(), False);
    const struct {
        const char* name;
        Window window;
    } cases[] = {{"a window that is gone", gone}, {"a window not on screen", unmapped}};
    Heard heard;
    GlobalInput input;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(input.Start(heard.Handler(), c.window));
        EXPECT_FALSE(input.Active());
        EXPECT_EQ(GrabFromOther(), GrabSuccess) << "no grab left";
        UngrabFromOther();
    }
    EXPECT_TRUE(input.Start(heard.Handler()));
    input.Stop();
    XDestroyWindow(Other(), unmapped);
    XSync(Other(), False);
}

// A capture that ends itself on the first key: Stop from the handler's own
// thread must neither hang nor keep the keyboard.
TEST_F(GlobalInputUnderXvfb, StopFromTheHandlerEndsTheSession) {
    Heard heard;
    GlobalInput::Handler record = heard.Handler();
    GlobalInput input;
    ASSERT_TRUE(input.Start([&](const InputEvent& event) {
        input.Stop();
        record(event);
    }));
    Tap(kKeyA);
    EXPECT_EQ(heard.WaitFor(1).size(), 1u);
    EXPECT_FALSE(input.Active());
    // The thread lets go of the keyboard as it ends, just after the handler.
    int status = AlreadyGrabbed;
    for (const auto giveUp = std::chrono::steady_clock::now() + kPatience;
         status != GrabSuccess && std::chrono::steady_clock::now() < giveUp;) {
        status = GrabFromOther();
        if (status != GrabSuccess) {
            std::this_thread::sleep_for(10ms);
        }
    }
    EXPECT_EQ(status, GrabSuccess);
    UngrabFromOther();
    EXPECT_EQ(heard.Events().size(), 1u) << "nothing after Stop";

    ASSERT_TRUE(input.Start(heard.Handler()));
    Tap(kKeyS);
    EXPECT_EQ(heard.WaitFor(3).size(), 3u);
}

// A macro typed and clicked as a person would, recorded the way the window
// records it (each event heard is handed to the recorder with the server's
// time), in each of the three timings: Shift+A, the left, right and back
// buttons, with pointer moves and a wheel turn in between that are not
// macro events.
TEST_F(GlobalInputUnderXvfb, RecordsTypedKeysWithModifiersAndButtonsInEachTiming) {
    using macros::MacroEvent;
    using macros::RecordTiming;
    constexpr unsigned kLeftShift = 50;
    constexpr auto kPause = 80ms;
    // What is done, with a pause after each step.
    const std::vector<std::function<void()>> steps = {
        [&] { Key(kLeftShift, true); },
        [&] { Key(kKeyA, true); },
        [&] { Key(kKeyA, false); },
        [&] { Key(kLeftShift, false); },
        [&] { MovePointer(200, 150); },
        [&] { Button(1, true); },
        [&] { Button(1, false); },
        [&] { Button(3, true); },
        [&] { MovePointer(260, 190); },
        [&] { Button(3, false); },
        [&] { Click(4); },  // the wheel
        [&] { Button(8, true); },
        [&] { Button(8, false); },
    };
    constexpr size_t kHeard = 12;  // every key and button press and release, the wheel included
    const std::vector<MacroEvent> recorded = {
        {true, macros::kKindModifier, 0x02, 0},    {true, macros::kKindKey, 0x04, 0},
        {false, macros::kKindKey, 0x04, 0},        {false, macros::kKindModifier, 0x02, 0},
        {true, macros::kKindMouseButton, 0x01, 0}, {false, macros::kKindMouseButton, 0x01, 0},
        {true, macros::kKindMouseButton, 0x02, 0}, {false, macros::kKindMouseButton, 0x02, 0},
        {true, macros::kKindMouseButton, 0x08, 0}, {false, macros::kKindMouseButton, 0x08, 0}};
    // The pause the next recorded event came after, in pauses: one, or
    // two where a pointer move or the wheel came in between.
    const std::vector<int> pausesAfter = {1, 1, 1, 2, 1, 1, 2, 2, 1, 0};

    const RecordTiming timings[] = {RecordTiming::kRecorded, RecordTiming::kFixed,
                                    RecordTiming::kNone};
    for (const RecordTiming timing : timings) {
        SCOPED_TRACE(static_cast<int>(timing));
        Heard heard;
        GlobalInput input;
        ASSERT_TRUE(input.Start(heard.Handler()));
        for (const auto& step : steps) {
            step();
            std::this_thread::sleep_for(kPause);
        }
        const std::vector<InputEvent> events = heard.TimedEvents(kHeard);
        input.Stop();
        ASSERT_EQ(events.size(), kHeard) << ::testing::PrintToString(events);

        macros::CMacroRecorder recorder;
        recorder.Start({timing, macros::RecordPlace::kAppend, 70}, events.front().timeMs);
        macros::EventList list;
        for (const InputEvent& e : events) {
            if (e.kind == Kind::kKey) {
                recorder.Key(list, e.code, e.press, e.timeMs);
            } else {
                recorder.Button(list, e.code, e.press, e.timeMs);
            }
        }
        recorder.Stop(&list);
        ASSERT_EQ(list.events.size(), recorded.size());
        for (size_t i = 0; i < recorded.size(); ++i) {
            SCOPED_TRACE(i);
            const MacroEvent& got = list.events[i];
            EXPECT_EQ((MacroEvent{got.down, got.type, got.button, 0}), recorded[i]);
            switch (timing) {
                case RecordTiming::kRecorded: {
                    // At least the pauses between; a loaded machine may add
                    // to them, never take from them.
                    const int least = pausesAfter[i] * static_cast<int>(kPause.count()) - 2;
                    EXPECT_GE(got.delay, std::max(least, 0));
                    EXPECT_LE(got.delay, least + 5000);
                    if (pausesAfter[i] == 0) {
                        EXPECT_EQ(got.delay, 0) << "the last event waits for nothing";
                    }
                    break;
                }
                case RecordTiming::kFixed:
                    EXPECT_EQ(got.delay, 70);
                    break;
                case RecordTiming::kNone:
                    EXPECT_EQ(got.delay, 0);
                    break;
            }
        }
    }
}

}  // namespace
}  // namespace m640::platform
