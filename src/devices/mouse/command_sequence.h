// A sequence of commands as the mouse and the pad run them: through the
// receiver each command goes after the link check, the first failure ends
// the sequence and is kept, and a session that was begun is always ended.
#pragma once

#include "devices/keyboard/keyboard_protocol.h"
#include "devlink/hid_transport.h"

namespace m640::devices::mouse {

class CommandSequence {
  public:
    explicit CommandSequence(devlink::CHidTransport& transport) : transport_(transport) {}
    CommandSequence(const CommandSequence&) = delete;
    CommandSequence& operator=(const CommandSequence&) = delete;

    // Runs `command` (returning a CmdResult) unless the sequence has failed;
    // false when it did not run or failed, `step` naming the failure.
    template <class Command>
    bool Step(keyboard::KbStep step, Command&& command) {
        if (!result_.Ok()) {
            return false;
        }
        if (!transport_.IsConnected()) {
            result_ = {keyboard::KbStep::kNotConnected, devlink::kResultNoReply};
            return false;
        }
        if (transport_.OnReceiver() && !transport_.CmdCheckWireless()) {
            result_ = {keyboard::KbStep::kUnreachable, devlink::kResultUnreachable};
            return false;
        }
        if (const devlink::CmdResult r = command(); !r.Ok()) {
            result_ = {step, r};
            return false;
        }
        return true;
    }
    bool Begin() {
        begun_ = Step(keyboard::KbStep::kBegin, [this] { return transport_.CmdBegin(); });
        return begun_;
    }
    // A failure found without I/O (a size the mouse cannot take).
    void Fail(keyboard::KbStep step) {
        if (result_.Ok()) {
            result_ = {step, devlink::kResultOk};
        }
    }
    // Ends a begun session whatever happened inside it, without the link
    // check (when the device is gone the end simply goes nowhere).
    keyboard::KbResult End() {
        if (begun_) {
            begun_ = false;
            const devlink::CmdResult end = transport_.CmdEnd();
            if (result_.Ok() && !end.Ok()) {
                result_ = {keyboard::KbStep::kEnd, end};
            }
        }
        return result_;
    }
    bool Ok() const { return result_.Ok(); }
    const keyboard::KbResult& Result() const { return result_; }

  private:
    devlink::CHidTransport& transport_;
    keyboard::KbResult result_;
    bool begun_ = false;
};

}  // namespace m640::devices::mouse
