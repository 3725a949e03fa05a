// The headset's USB audio card through ALSA. The card is found by its USB
// identity in the card list (<procRoot>/cardN/usbid); its recording level and
// mute and its monitoring path (the "sidetone") are simple mixer elements of
// the card's mixer (or of the mixer named in the options); the test tone
// plays on the card's first playback PCM. A USB audio card shows no
// equaliser, surround, room, noise or voice controls through ALSA: those
// features stay absent from its lists.
#include <alsa/asoundlib.h>
#include <poll.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "conf_backend.h"

namespace conflib {
namespace {

namespace fs = std::filesystem;

// Simple elements tried in this order: the first with a capture volume is
// the recording level, the first with a playback volume the monitoring level
// (USB headsets name their sidetone "Mic" playback volume).
constexpr std::array kRecordingElements = {"Mic", "Headset", "Capture"};
// "Mic" may fill both roles at once: the recording list looks at its capture side, this one at its
// playback side, so both gains can share one element.
constexpr std::array kMonitorElements = {"Mic", "Sidetone", "Headset Sidetone"};

// ALSA's results: a card that went away, or any other refusal.
int Failure(int alsaResult) {
    // ALSA returns negative errno values; the unplugged card is told apart so that a caller can
    // look for the device again instead of reporting a failed operation.
    return alsaResult == -ENODEV ? CONF_ERR_NO_DEVICE : CONF_ERR_IO;
}

// "vvvv:pppp" (hex) as vendor << 16 | product.
std::optional<uint32_t> ReadUsbId(const fs::path& file) {
    // A missing or unreadable file leaves the line empty, the first parse then fails, and a card
    // without a usbid is passed over as not being USB.
    std::ifstream in(file);
    std::array<char, 32> line{};
    in.getline(line.data(), line.size());
    const char* end = line.data() + std::char_traits<char>::length(line.data());
    uint16_t vendor = 0;
    uint16_t product = 0;
    const auto v = std::from_chars(line.data(), end, vendor, 16);
    // A vendor above ffff does not fit 16 bits and is refused here, as is text that ends before
    // the colon.
    if (v.ec != std::errc{} || v.ptr == end || *v.ptr != ':') {
        return std::nullopt;
    }
    const auto p = std::from_chars(v.ptr + 1, end, product, 16);
    // The product must reach the end of the line, so trailing characters make the whole identity
    // invalid.
    if (p.ec != std::errc{} || p.ptr != end) {
        return std::nullopt;
    }
    // "1234:abcd" becomes 0x1234abcd, the same packing FindCard uses for the identity it wants.
    return uint32_t{vendor} << 16 | product;
}

struct Card {
    int number = 0;
    uint32_t identity = 0;   // vendor << 16 | product
    bool playback = false;   // pcm0p
    bool recording = false;  // pcm0c

    // All four fields count: a headset that comes back under another number, or whose PCMs
    // changed, differs from the card listed before, and ListDevices then reopens everything.
    bool operator==(const Card&) const = default;
};

// The USB audio card with that identity (0, 0: the first USB audio card).
std::optional<Card> FindCard(const fs::path& root, uint16_t vendorId, uint16_t productId) {
    // Directory order is unspecified, so the numbers are gathered and sorted first; "first card"
    // thereby means the lowest number, also when two identical headsets are plugged in.
    std::vector<int> numbers;
    std::error_code error;
    // The error_code forms keep a missing root from throwing; the list then stays empty and no
    // card is found.
    for (fs::directory_iterator entry(root, error), end; !error && entry != end;
         entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        int number = 0;
        const char* last = name.data() + name.size();
        // "card0" passes; "card" has no number, and "cards" stops the parse before its end.
        if (name.starts_with("card") && name.size() > 4 &&
            std::from_chars(name.data() + 4, last, number).ptr == last) {
            numbers.push_back(number);
        }
    }
    std::sort(numbers.begin(), numbers.end());
    const uint32_t wanted = uint32_t{vendorId} << 16 | productId;
    for (int number : numbers) {
        const fs::path card = root / ("card" + std::to_string(number));
        const std::optional<uint32_t> identity = ReadUsbId(card / "usbid");
        if (!identity || (wanted != 0 && *identity != wanted)) {
            continue;
        }
        // With the error_code form, a PCM entry that cannot be examined counts as absent.
        return Card{number, *identity, fs::exists(card / "pcm0p", error),
                    fs::exists(card / "pcm0c", error)};
    }
    return std::nullopt;
}

// One side of a simple mixer element: its capture side (the recording level
// and mute) or its playback side (the monitoring level and mute). Levels in
// dB come from the element when it has them, else from its scalar.
class Gain {
  public:
    // Stands for a control the card lacks: it converts to false, and its level and mute reads
    // answer CONF_ERR_UNSUPPORTED.
    Gain() = default;
    // The element belongs to the open mixer and is merely borrowed, so a Gain must be dropped
    // before that mixer is closed, as CloseMixer does.
    Gain(snd_mixer_elem_t* element, bool capture) : element_(element), capture_(capture) {}

    explicit operator bool() const { return element_ != nullptr; }

    bool HasSwitch() const {
        return element_ != nullptr && (capture_ ? snd_mixer_selem_has_capture_switch(element_)
                                                : snd_mixer_selem_has_playback_switch(element_));
    }

    int Scalar(int channel, double& value) const {
        snd_mixer_selem_channel_id_t id{};
        long min = 0, max = 0, raw = 0;
        // Channel goes first because it also rejects a null element, which the ALSA calls below
        // must not be given.
        if (const int result = Channel(channel, id); result != CONF_OK) {
            return result;
        }
        const int got = capture_ ? snd_mixer_selem_get_capture_volume(element_, id, &raw)
                                 : snd_mixer_selem_get_playback_volume(element_, id, &raw);
        if (got < 0 || Range(min, max) < 0) {
            return Failure(got);
        }
        // The position within the raw range: raw 10 in 0 to 40 gives 0.25. A range with a single
        // level would divide by zero and reads as 0.
        value = max > min ? static_cast<double>(raw - min) / static_cast<double>(max - min) : 0.0;
        return CONF_OK;
    }

    int SetScalar(int channel, double value) {
        long min = 0, max = 0;
        // Tested here because Range touches the element before Channel gets to check it.
        if (element_ == nullptr) {
            return CONF_ERR_UNSUPPORTED;
        }
        if (const int result = Range(min, max); result < 0) {
            return Failure(result);
        }
        // Rounds to the nearest raw step, so a read may differ slightly from what was written:
        // 0.33 in a range of 0 to 40 becomes 13 and reads back as 0.325. The value is expected to
        // lie in 0 to 1.
        const long raw = min + std::lround(value * static_cast<double>(max - min));
        // For writes a negative channel means all channels, whereas a read with -1 takes channel
        // 0.
        if (channel < 0) {
            return Done(capture_ ? snd_mixer_selem_set_capture_volume_all(element_, raw)
                                 : snd_mixer_selem_set_playback_volume_all(element_, raw));
        }
        snd_mixer_selem_channel_id_t id{};
        if (const int result = Channel(channel, id); result != CONF_OK) {
            return result;
        }
        return Done(capture_ ? snd_mixer_selem_set_capture_volume(element_, id, raw)
                             : snd_mixer_selem_set_playback_volume(element_, id, raw));
    }

    int Db(int channel, double& value) const {
        long min = 0, max = 0;
        if (!DbRange(min, max)) {
            double scalar = 0.0;
            const int result = Scalar(channel, scalar);
            // If Scalar failed, this converts the initial 0, so the value has meaning only when
            // the result is CONF_OK.
            value = ScalarToDb(scalar);
            return result;
        }
        snd_mixer_selem_channel_id_t id{};
        long centibels = 0;
        if (const int result = Channel(channel, id); result != CONF_OK) {
            return result;
        }
        const int got = capture_ ? snd_mixer_selem_get_capture_dB(element_, id, &centibels)
                                 : snd_mixer_selem_get_playback_dB(element_, id, &centibels);
        if (got < 0) {
            return Failure(got);
        }
        // ALSA counts in hundredths of a dB: -1250 is -12.5 dB. The floor replaces the huge
        // negative number ALSA can report for a muted lowest step.
        value = std::max(static_cast<double>(centibels) / 100.0, kFloorDb);
        return CONF_OK;
    }

    // A level the element cannot take is refused, as the card would.
    int SetDb(int channel, double db) {
        long min = 0, max = 0;
        if (!DbRange(min, max)) {
            // Without a dB scale the top of the range counts as 0 dB, in agreement with MaxDb, so
            // positive levels are refused.
            if (db < kFloorDb || db > 0.0) {
                return CONF_ERR_ARGUMENT;
            }
            return SetScalar(channel, DbToScalar(db));
        }
        // An element spanning -2000 to 600 takes up to 6 dB and refuses 6.5; at the lower end the
        // higher of its own minimum and kFloorDb applies.
        if (db < std::max(static_cast<double>(min) / 100.0, kFloorDb) ||
            db > static_cast<double>(max) / 100.0) {
            return CONF_ERR_ARGUMENT;
        }
        const long centibels = std::lround(db * 100.0);
        // On an element with steps of 1 dB, -12.5 lands on -13, so rounding cannot make the result
        // louder than requested.
        constexpr int kStepBelow = -1;  // the level asked for, or the step under it
        if (channel < 0) {
            return Done(capture_
                            ? snd_mixer_selem_set_capture_dB_all(element_, centibels, kStepBelow)
                            : snd_mixer_selem_set_playback_dB_all(element_, centibels, kStepBelow));
        }
        snd_mixer_selem_channel_id_t id{};
        if (const int result = Channel(channel, id); result != CONF_OK) {
            return result;
        }
        return Done(capture_
                        ? snd_mixer_selem_set_capture_dB(element_, id, centibels, kStepBelow)
                        : snd_mixer_selem_set_playback_dB(element_, id, centibels, kStepBelow));
    }

    // The loudest level in dB, 0 without dB.
    double MaxDb() const {
        long min = 0, max = 0;
        return DbRange(min, max) ? static_cast<double>(max) / 100.0 : 0.0;
    }

    // 1 when the switch is off.
    int Muted(int channel, double& value) const {
        // Also covers the null element, since HasSwitch is false for it.
        if (!HasSwitch()) {
            return CONF_ERR_UNSUPPORTED;
        }
        snd_mixer_selem_channel_id_t id{};
        int on = 0;
        if (const int result = Channel(channel, id); result != CONF_OK) {
            return result;
        }
        const int got = capture_ ? snd_mixer_selem_get_capture_switch(element_, id, &on)
                                 : snd_mixer_selem_get_playback_switch(element_, id, &on);
        if (got < 0) {
            return Failure(got);
        }
        // ALSA's switch is on when sound passes, the opposite of muted; SetMuted inverts in the
        // same way.
        value = on != 0 ? 0 : 1;
        return CONF_OK;
    }

    int SetMuted(int channel, bool muted) {
        if (!HasSwitch()) {
            return CONF_ERR_UNSUPPORTED;
        }
        const int on = muted ? 0 : 1;
        if (channel < 0) {
            return Done(capture_ ? snd_mixer_selem_set_capture_switch_all(element_, on)
                                 : snd_mixer_selem_set_playback_switch_all(element_, on));
        }
        snd_mixer_selem_channel_id_t id{};
        if (const int result = Channel(channel, id); result != CONF_OK) {
            return result;
        }
        return Done(capture_ ? snd_mixer_selem_set_capture_switch(element_, id, on)
                             : snd_mixer_selem_set_playback_switch(element_, id, on));
    }

  private:
    // ALSA setters report errors as negative numbers; anything else counts as success.
    static int Done(int alsaResult) { return alsaResult < 0 ? Failure(alsaResult) : CONF_OK; }

    // Channel 0 or 1 (-1 reads channel 0); a mono element has one for all.
    int Channel(int channel, snd_mixer_selem_channel_id_t& id) const {
        if (element_ == nullptr) {
            return CONF_ERR_UNSUPPORTED;
        }
        // Checked before the channel number is used, so a mono element accepts whatever channel
        // the caller names.
        if (capture_ ? snd_mixer_selem_is_capture_mono(element_)
                     : snd_mixer_selem_is_playback_mono(element_)) {
            id = SND_MIXER_SCHN_MONO;
            return CONF_OK;
        }
        // ALSA numbers front left 0 and front right 1, so the channel number serves directly as
        // its id.
        id = static_cast<snd_mixer_selem_channel_id_t>(std::max(channel, 0));
        const bool present = capture_ ? snd_mixer_selem_has_capture_channel(element_, id)
                                      : snd_mixer_selem_has_playback_channel(element_, id);
        return present ? CONF_OK : CONF_ERR_ARGUMENT;
    }

    // Needs a non-null element; callers check that first.
    int Range(long& min, long& max) const {
        return capture_ ? snd_mixer_selem_get_capture_volume_range(element_, &min, &max)
                        : snd_mixer_selem_get_playback_volume_range(element_, &min, &max);
    }

    // The element's levels in centibels, when it knows them.
    bool DbRange(long& min, long& max) const {
        if (element_ == nullptr) {
            return false;
        }
        const int got = capture_ ? snd_mixer_selem_get_capture_dB_range(element_, &min, &max)
                                 : snd_mixer_selem_get_playback_dB_range(element_, &min, &max);
        // A range with no width, such as 0 to 0, carries no usable scale; it counts as having no
        // dB, and Db and SetDb fall back to the scalar.
        return got == 0 && min < max;
    }

    snd_mixer_elem_t* element_ = nullptr;
    bool capture_ = false;
};

// A second of 1 kHz on a PCM, played on a thread of its own so the caller
// does not wait. The PCM stays open from the first Play to Close.
class TestTone {
  public:
    // Destroying a std::thread that is still joinable ends the program, so the tone is joined even
    // if nobody stopped it.
    ~TestTone() { Close(); }

    int Play(const std::string& pcmName) {
        // Joins the previous tone even if it has finished: assigning to a joinable std::thread
        // would end the program, and the PCM must have no other user below.
        Stop();
        if (pcm_ != nullptr && pcmName != pcmName_) {
            Close();
        }
        if (pcm_ == nullptr) {
            snd_pcm_t* pcm = nullptr;
            // Opened into a local and stored after configuration succeeds, so a failure leaves
            // pcm_ null and the next Play starts afresh.
            if (snd_pcm_open(&pcm, pcmName.c_str(), SND_PCM_STREAM_PLAYBACK, 0) < 0) {
                return CONF_ERR_IO;
            }
            // The 1 lets ALSA resample if the card does not run at 48 kHz. A newly configured PCM
            // is ready to play; one that is reused must be prepared again, as below.
            if (snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16, SND_PCM_ACCESS_RW_INTERLEAVED,
                                   kChannels, kRate, 1, kLatencyMicroseconds) < 0) {
                snd_pcm_close(pcm);
                return CONF_ERR_IO;
            }
            pcm_ = pcm;
            pcmName_ = pcmName;
        } else if (snd_pcm_prepare(pcm_) < 0) {
            return CONF_ERR_IO;
        }
        // Stop left this true. It must be cleared before the thread starts, or Run could see the
        // old value and end without playing.
        stop_ = false;
        thread_ = std::thread([this] { Run(); });
        return CONF_OK;
    }

    void Stop() {
        // The flag goes first so that Run can leave its loop early; joining first would wait for
        // the whole tone. The PCM remains open for another Play.
        stop_ = true;
        if (thread_.joinable()) {
            thread_.join();
        }
    }

    void Close() {
        // Joined first, so no write is in progress when the PCM is closed.
        Stop();
        if (pcm_ != nullptr) {
            snd_pcm_close(pcm_);
            pcm_ = nullptr;
        }
    }

  private:
    static constexpr unsigned kRate = 48000;
    static constexpr unsigned kChannels = 2;
    static constexpr unsigned kLatencyMicroseconds = 100000;
    // A whole multiple of kChunkFrames (100 chunks), which keeps the frame numbers passed to
    // Sample below kToneFrames.
    static constexpr int kToneFrames = 48000;  // a second
    static constexpr int kChunkFrames = 480;   // Stop is seen within a chunk
    static constexpr int kFadeFrames = 480;    // no click at either end
    static constexpr double kFrequency = 1000.0;
    static constexpr double kAmplitude = 0.25 * 32767.0;

    static int16_t Sample(int frame) {
        // Distance to the nearer end: frames 0 and 47999 give 0 and are silent, frame 240 has half
        // the amplitude, and from frame 480 on the fade is 1. Frame 492, a quarter into a 48-frame
        // period, reaches the peak of 8192.
        const int edge = std::min(frame, kToneFrames - 1 - frame);
        const double fade = std::min(1.0, static_cast<double>(edge) / kFadeFrames);
        return static_cast<int16_t>(std::lround(
            kAmplitude * fade * std::sin(2.0 * std::numbers::pi * kFrequency * frame / kRate)));
    }

    // On the tone's thread; the other calls touch the PCM only after joining.
    void Run() {
        std::vector<int16_t> chunk(static_cast<size_t>(kChunkFrames) * kChannels);
        for (int start = 0; start < kToneFrames && !stop_; start += kChunkFrames) {
            for (int f = 0; f < kChunkFrames; ++f) {
                // The same sample goes to both channels of the frame.
                std::fill_n(chunk.begin() + static_cast<ptrdiff_t>(f) * kChannels, kChannels,
                            Sample(start + f));
            }
            // Counts frames, not values: after a short write of 200 frames the next one starts at
            // value 400 with 280 frames left.
            snd_pcm_uframes_t done = 0;
            while (done < kChunkFrames && !stop_) {
                // A negative result, such as an underrun, goes to snd_pcm_recover; if that
                // succeeds, the loop writes the remaining frames again.
                const snd_pcm_sframes_t written =
                    snd_pcm_writei(pcm_, chunk.data() + done * kChannels, kChunkFrames - done);
                if (written >= 0) {
                    done += static_cast<snd_pcm_uframes_t>(written);
                } else if (snd_pcm_recover(pcm_, static_cast<int>(written), 1) < 0) {
                    stop_ = true;  // the PCM is lost; Close releases it
                }
            }
        }
        // A stopped tone discards what is still buffered; a completed one waits until the buffer,
        // about 100 ms, has played. Either way Play must prepare the PCM before using it again.
        if (stop_) {
            snd_pcm_drop(pcm_);
        } else {
            snd_pcm_drain(pcm_);
        }
    }

    snd_pcm_t* pcm_ = nullptr;
    std::string pcmName_;
    std::thread thread_;
    // Shared by both threads: the caller sets it to end the tone, Run sets it when the PCM is
    // lost.
    std::atomic<bool> stop_{false};
};

// Drives one card at a time. ListDevices chooses the card and opens its mixer, so it must run
// before the other calls can reach anything; Read and Write first go through Reach, then act on
// the recording or monitoring gain. The test tone has its own PCM and does not depend on the
// mixer.
class AlsaBackend final : public Backend {
  public:
    explicit AlsaBackend(const Settings& settings) : settings_(settings) {}
    ~AlsaBackend() override {
        tone_.Close();
        CloseMixer();
    }

    std::vector<ListedDevice> ListDevices() override {
        const std::optional<Card> card =
            FindCard(settings_.procRoot, settings_.vendorId, settings_.productId);
        // The comparison catches a card that changed or vanished; Refresh catches a mixer that
        // died although the card looks the same, for instance after a quick replug. Closing the
        // mixer again after a failed Refresh does nothing.
        if (card != card_ || (mixer_ != nullptr && Refresh() != CONF_OK)) {
            tone_.Close();
            CloseMixer();
        }
        card_ = card;
        if (!card_) {
            return {};
        }
        // Also retries when an earlier attempt failed, so controls can appear in a later list.
        if (mixer_ == nullptr) {
            OpenMixer();
        }
        uint32_t recordingFeatures = 0;
        if (recording_) {
            recordingFeatures |= CONF_FEATURE_VOLUME;
            recordingFeatures |= recording_.HasSwitch() ? CONF_FEATURE_MUTE : 0;
        }
        // Monitoring is offered on the recording device, although its level is the playback side
        // of an element; the playback entry has no features.
        recordingFeatures |= monitor_ ? CONF_FEATURE_MONITOR : 0;

        const auto number = static_cast<uint32_t>(card_->number);
        std::vector<ListedDevice> devices;
        if (card_->playback) {
            devices.push_back(
                {Flow::kPlayback, {{card_->identity, CONF_KIND_HEADSET, number, 1}}, 0});
        }
        if (card_->recording) {
            devices.push_back({Flow::kRecording,
                               {{card_->identity, CONF_KIND_MICROPHONE, number, 1}},
                               recordingFeatures});
        }
        return devices;
    }

    // The device argument is ignored: both listed entries belong to the one card, and the property
    // alone selects the gain.
    int Read(const ListedDevice&, const Property& property, int channel, double& value) override {
        if (const int result = Reach(); result != CONF_OK) {
            return result;
        }
        switch (property.setting) {
            case Setting::kVolumeScalar:
                return recording_.Scalar(channel, value);
            case Setting::kVolumeDb:
                return recording_.Db(channel, value);
            case Setting::kMute:
                return recording_.Muted(channel, value);
            case Setting::kMonitorScalar:
                return monitor_.Scalar(channel, value);
            case Setting::kMonitorDb:
                return monitor_.Db(channel, value);
            case Setting::kMonitorMute:
                return monitor_.Muted(channel, value);
            case Setting::kMonitorMaxDb:
                value = monitor_.MaxDb();
                // MaxDb returns 0 both for a missing element and for one without dB, so the gain
                // itself decides whether the control exists.
                return monitor_ ? CONF_OK : CONF_ERR_UNSUPPORTED;
            default:
                return CONF_ERR_UNSUPPORTED;
        }
    }

    int Write(const ListedDevice&, const Property& property, int channel, double value) override {
        if (const int result = Reach(); result != CONF_OK) {
            return result;
        }
        switch (property.setting) {
            case Setting::kVolumeScalar:
                return recording_.SetScalar(channel, value);
            case Setting::kVolumeDb:
                return recording_.SetDb(channel, value);
            case Setting::kMute:
                return recording_.SetMuted(channel, value != 0.0);
            case Setting::kMonitorScalar:
                return monitor_.SetScalar(channel, value);
            case Setting::kMonitorDb:
                return monitor_.SetDb(channel, value);
            case Setting::kMonitorMute:
                return monitor_.SetMuted(channel, value != 0.0);
            // kMonitorMaxDb ends here too: it can be read but not written.
            default:
                return CONF_ERR_UNSUPPORTED;
        }
    }

    int PlayTestSound(const ListedDevice&) override {
        // Reach would also demand a mixer, which the tone does not need.
        if (!CardStillThere()) {
            return CONF_ERR_NO_DEVICE;
        }
        // The plug layer converts rate, format and channels where the card needs it. Card 2 gives
        // "plughw:2,0".
        return tone_.Play("plughw:" + std::to_string(card_->number) + ",0");
    }

    int StopTestSound(const ListedDevice&) override {
        tone_.Stop();
        return CONF_OK;
    }

    int CloseTestSound(const ListedDevice&) override {
        tone_.Close();
        return CONF_OK;
    }

  private:
    // The card listed last is still in the card list with its identity.
    bool CardStillThere() const {
        if (!card_) {
            return false;
        }
        const fs::path card =
            fs::path(settings_.procRoot) / ("card" + std::to_string(card_->number));
        // An unplugged card yields no identity, and another device that took over the number
        // yields a different one; both compare unequal.
        return ReadUsbId(card / "usbid") == card_->identity;
    }

    // Before every read and write: the card is there and the elements hold
    // what the card holds now (another mixer may have changed it).
    int Reach() {
        if (!CardStillThere() || mixer_ == nullptr) {
            return CONF_ERR_NO_DEVICE;
        }
        return Refresh();
    }

    int Refresh() {
        std::array<pollfd, 8> fds{};
        const int count = snd_mixer_poll_descriptors(mixer_, fds.data(), fds.size());
        unsigned short events = 0;
        // A timeout of 0 looks without waiting. ALSA then translates the raw poll results into
        // events, and a failed translation is treated as a dead card.
        if (count > 0 && ::poll(fds.data(), static_cast<nfds_t>(count), 0) > 0 &&
            snd_mixer_poll_descriptors_revents(mixer_, fds.data(), count, &events) < 0) {
            events = POLLERR;
        }
        // Only with news waiting: reading the card's events blocks otherwise.
        if (count < 0 || (events & (POLLERR | POLLHUP | POLLNVAL)) != 0 ||
            ((events & POLLIN) != 0 && snd_mixer_handle_events(mixer_) < 0)) {
            // This also clears both gains, whose elements are freed along with the mixer.
            CloseMixer();  // the card went away; the next list opens it again
            return CONF_ERR_NO_DEVICE;
        }
        return CONF_OK;
    }

    void OpenMixer() {
        const std::string name = settings_.mixerName.empty() ? "hw:" + std::to_string(card_->number)
                                                             : settings_.mixerName;
        snd_mixer_t* mixer = nullptr;
        if (snd_mixer_open(&mixer, 0) < 0) {
            return;
        }
        // The order matters: the simple-element class must be registered on the attached card
        // before loading creates the elements that FindElement searches.
        if (snd_mixer_attach(mixer, name.c_str()) < 0 ||
            snd_mixer_selem_register(mixer, nullptr, nullptr) < 0 || snd_mixer_load(mixer) < 0) {
            snd_mixer_close(mixer);
            return;  // listed without its controls; the next list tries again
        }
        // Set before the searches below, because FindElement looks in mixer_.
        mixer_ = mixer;
        recording_ = Gain(FindElement(kRecordingElements, true), true);
        monitor_ = Gain(FindElement(kMonitorElements, false), false);
    }

    void CloseMixer() {
        // Cleared before the close, so that no gain is left pointing at a freed element.
        recording_ = {};
        monitor_ = {};
        if (mixer_ != nullptr) {
            snd_mixer_close(mixer_);
            mixer_ = nullptr;
        }
    }

    template <size_t N>
    snd_mixer_elem_t* FindElement(const std::array<const char*, N>& names, bool capture) const {
        snd_mixer_selem_id_t* id = nullptr;
        // Allocated on the stack and released on return; one id is reused for all names.
        snd_mixer_selem_id_alloca(&id);
        for (const char* name : names) {
            snd_mixer_selem_id_set_name(id, name);
            snd_mixer_selem_id_set_index(id, 0);
            snd_mixer_elem_t* element = snd_mixer_find_selem(mixer_, id);
            // A matching name is not enough: a "Mic" with playback volume alone is skipped for
            // recording, and the search goes on to "Headset".
            if (element != nullptr && (capture ? snd_mixer_selem_has_capture_volume(element)
                                               : snd_mixer_selem_has_playback_volume(element))) {
                return element;
            }
        }
        return nullptr;
    }

    const Settings settings_;
    std::optional<Card> card_;
    snd_mixer_t* mixer_ = nullptr;
    Gain recording_;
    Gain monitor_;
    TestTone tone_;
};

}  // namespace

// Construction just copies the settings; no card is touched until the first ListDevices or a later
// call that needs one.
std::unique_ptr<Backend> MakeAlsaBackend(const Settings& settings) {
    return std::make_unique<AlsaBackend>(settings);
}

}  // namespace conflib
