/*
 * Sends pictures and videos to the keyboard's display. UploadDisplayFiles reads the keyboard's
 * state and settings first, because the display size and the frame limit decide how ReadFrames
 * decodes the files and how many frames it accepts. The frames are then checked against the
 * keyboard's limits, joined into one image and sent along with the settings just read, while
 * ProgressBar shows how far the transfer is. Each failure before the transfer returns 1 with no
 * frame sent.
 */
#include "display_cmd.h"

#include <unistd.h>

#include <string>

#include "apply_cmd.h"
#include "devices/keyboard/keyboard_protocol.h"
#include "display/display_image.h"
#include "display/frame_edit.h"
#include "display/frame_media.h"

namespace kb = m640::devices::keyboard;
namespace display = m640::display;

namespace {

constexpr int kKeyboardDeviceNumber = 0;  // row of the effect list file

// The frames of the files in order: a picture is one frame, anything else
// is read as a video. False, with the reason on `err`, when a file gives
// nothing or the frames would not fit in `room`.
bool ReadFrames(const DisplayRequest& request, const kb::KeyboardState& state, size_t room,
                std::vector<display::ScreenFrame>* frames, std::FILE* err) {
    const int w = state.displayWidth;
    const int h = state.displayHeight;
    for (const std::string& file : request.files) {
        display::ScreenFrame picture;
        // A file's kind is found by trying, not by its extension: whatever fails as a picture is
        // tried as a video. A path that does not exist therefore fails both and ends in the last
        // message below.
        if (display::ReadPicture(file, w, h, state.displayTurned, &picture) ==
            display::MediaResult::kDone) {
            // Tested only once a picture has been decoded, so the file named is the first one that
            // does not fit.
            if (frames->size() >= room) {
                std::fprintf(err, "m640ctl: the keyboard stores %zu frames; %s is one too many\n",
                             room, file.c_str());
                return false;
            }
            frames->push_back(std::move(picture));
            continue;
        }
        std::vector<display::ScreenFrame> video;
        // A video gets only the room that earlier files left: with room for 10 and 4 frames taken,
        // it may bring 6. `frames` must not exceed `room` here, or the unsigned difference would
        // wrap around.
        switch (
            display::ReadVideo(file, w, h, state.displayTurned, room - frames->size(), &video)) {
            case display::MediaResult::kDone:
                frames->insert(frames->end(), video.begin(), video.end());
                break;
            case display::MediaResult::kTooMany:
                std::fprintf(err,
                             "m640ctl: %s has more frames than the keyboard has room for (%zu)\n",
                             file.c_str(), room - frames->size());
                return false;
            default:
                std::fprintf(err, "m640ctl: %s cannot be read as a picture or a video\n",
                             file.c_str());
                return false;
        }
    }
    return true;
}

// A progress bar that redraws itself on a terminal, or a line per ten per
// cent elsewhere.
class ProgressBar {
  public:
    // The choice is made once, from the stream itself, so progress sent to a log file has no
    // carriage returns in it.
    explicit ProgressBar(std::FILE* to) : to_(to), terminal_(::isatty(::fileno(to)) == 1) {}
    // `percent` has to be within 0 to 100, since the bar is built from two counts that add up to
    // kWidth: 50 gives 20 marks and 20 spaces. Off a terminal, a line appears when the tens digit
    // rises: after 10, a 15 prints nothing and a 20 prints. A jump from 9 to 35 prints one line.
    // `done` counts as 100 and is not printed again if 100 was already shown.
    void Show(int percent, bool done) {
        if (done) {
            percent = 100;
        }
        if (terminal_) {
            const int filled = percent * kWidth / 100;
            std::fprintf(to_, "\r[%s%s] %3d%%",
                         std::string(static_cast<size_t>(filled), '#').c_str(),
                         std::string(static_cast<size_t>(kWidth - filled), ' ').c_str(), percent);
            if (done) {
                std::fputc('\n', to_);
            }
        } else if (percent / 10 > shown_ / 10 || (done && shown_ != 100)) {
            std::fprintf(to_, "%d%%\n", percent);
        }
        shown_ = percent;
        // The redrawn bar has no newline until the end, so a buffered stream could hold it back
        // without this.
        std::fflush(to_);
    }

  private:
    static constexpr int kWidth = 40;
    std::FILE* to_;
    bool terminal_;
    int shown_ = -1;
};

}  // namespace

int UploadDisplayFiles(m640::devlink::CHidTransport& t, const DisplayRequest& request,
                       std::FILE* out, std::FILE* err, std::FILE* progress) {
    kb::KeyboardState state;
    if (const kb::KbResult info = kb::ReadDeviceInfo(t, state); !info.Ok()) {
        return StepFailed(err, "reading the keyboard", info);
    }
    // Only a carrier for the data folder, which is all EffectListOf uses of a request.
    ApplyRequest apply;
    apply.defaultDataFolder = request.defaultDataFolder;
    const std::vector<uint8_t> codes = EffectListOf(apply, kKeyboardDeviceNumber).Codes();
    // The upload writes settings too, so the current ones are needed to put back. Without a
    // decoded block there is nothing to keep, and the command stops here.
    const kb::SettingsRead read = kb::ReadSettingsBlock(t, state, {}, {}, codes);
    if (!read.decoded) {
        return StepFailed(err, "reading the settings", read.io);
    }
    if (t.OnReceiver()) {
        std::fprintf(err, "m640ctl: display frames go only over the keyboard's cable\n");
        return 1;
    }
    // Has to follow the reads above, which fill in `state`; a zero size would also be useless for
    // scaling the files.
    if (state.displayWidth == 0 || state.displayHeight == 0) {
        std::fprintf(err, "m640ctl: this keyboard has no display\n");
        return 1;
    }
    std::vector<display::ScreenFrame> frames;
    if (!ReadFrames(request, state, static_cast<size_t>(state.uploadLimit), &frames, err)) {
        return 1;
    }
    kb::DisplayUpload upload;
    upload.frames = static_cast<uint8_t>(frames.size());
    upload.longTransfer = request.agreedToWait;
    // Runs before anything is sent. A count that is allowed but slow comes back as kAskFirst and
    // passes only with the user's consent; the other refusals share the message about the range,
    // which also fits a request without files.
    switch (kb::CheckDisplayUpload(state, false, frames.size(), request.agreedToWait)) {
        case kb::DisplayUploadCheck::kOk:
            break;
        case kb::DisplayUploadCheck::kAskFirst:
            std::fprintf(err,
                         "m640ctl: %zu frames take a long time to send; add --yes to send them\n",
                         frames.size());
            return 1;
        default:
            std::fprintf(err, "m640ctl: the keyboard stores 1 to %d frames, not %zu\n",
                         state.uploadLimit, frames.size());
            return 1;
    }
    // Light, options and frame interval go back as the keyboard had them, so that sending pictures
    // does not change its lighting. Only the clock is new.
    kb::SettingsWrite values;
    values.light = read.decoded->light;
    values.options = read.decoded->options;
    values.frameInterval = read.decoded->frameInterval;
    values.clock = kb::LocalClockNow();
    // A single frame has no interval, so the field stays unset and no "interval" line is printed.
    // For more frames the user's value comes first, then the keyboard's own if it reaches the
    // minimum, then the default.
    if (frames.size() > 1) {
        upload.interval = static_cast<uint16_t>(
            request.interval ? display::FrameIntervalFromText(*request.interval)
                             : (read.decoded->frameInterval >= display::kMinFrameInterval
                                    ? read.decoded->frameInterval
                                    : display::kDefaultFrameInterval));
    }
    upload.image = display::BuildUploadImage(frames);
    ProgressBar bar(progress);
    // The callback holds `bar` by reference, so `bar` has to live until the upload returns.
    const kb::KbResult r =
        kb::UploadDisplayFrames(t, state, values, codes, upload,
                                [&bar](int percent, bool done) { bar.Show(percent, done); });
    if (!r.Ok()) {
        return StepFailed(err, "sending the frames", r);
    }
    std::fprintf(out, "frames %zu\n", frames.size());
    std::fprintf(out, "size %dx%d\n", state.displayWidth, state.displayHeight);
    if (upload.interval) {
        std::fprintf(out, "interval %u\n", static_cast<unsigned>(*upload.interval));
    }
    std::fprintf(out, "bytes %zu\n", upload.image.size());
    return 0;
}
