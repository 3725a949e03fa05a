/*
 * Keeps the page's audio state in view_ and brings the headset and the profile into line with it.
 * Load builds the view from the profile, optionally with the headset's own state over it, and the
 * other methods change it step by step. Microphone, monitoring and voice settings go to the
 * headset first and change the view only if it accepts, while equaliser changes stand even when it
 * refuses. Store copies the stages into profile_; saving the profile is left to the caller, guided
 * by the returned result.
 */
#include "devices/headset/headset_settings.h"

#include <algorithm>
#include <cctype>

namespace m640::devices::headset {

namespace {

constexpr int kBandLimit = 20;  // what a band may be set to, either way

bool SameName(const std::string& a, const std::string& b) {
    // The four-iterator form makes names of different length unequal instead of reading past the
    // shorter one. tolower is undefined for negative values, hence the casts.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) ==
               std::tolower(static_cast<unsigned char>(y));
    });
}

std::array<int, profiles::kEqBandCount> AsSliders(const std::vector<int>& bands) {
    std::array<int, profiles::kEqBandCount> sliders{};
    // Missing bands stay 0 and surplus ones are ignored; a stored 25 becomes 20.
    for (size_t b = 0; b < sliders.size() && b < bands.size(); ++b) {
        sliders[b] = std::clamp(bands[b], -kBandLimit, kBandLimit);
    }
    return sliders;
}

}  // namespace

const std::array<std::array<int, profiles::kEqBandCount>, kPresetCount>& PresetBands() {
    // Values run from -13 to 18, inside kBandLimit, so AsSliders would pass a row unchanged.
    static const std::array<std::array<int, profiles::kEqBandCount>, kPresetCount> presets = {{
        {7, 11, 2, -3, -1, 4, 9, 12, 9, 5},
        {7, 11, 6, -3, -11, -1, 6, 13, 6, 13},
        {10, 4, 0, -3, -4, -3, -2, -1, 0, 0},
        {2, 1, -2, -3, -5, -7, 0, 4, 9, 8},
        {0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {7, 14, -13, -6, -1, 8, 13, 7, 2, 6},
        {14, 10, 4, 0, -4, -3, -1, 1, 2, 3},
        {2, 1, -2, -3, -5, -1, 7, 11, 15, 13},
        {8, 2, -4, -8, 1, 3, 8, 11, 14, 16},
        {-3, 4, 10, 0, -11, 3, 9, 13, 6, 0},
        {18, 14, 8, 2, -3, -6, -1, 2, 5, 6},
        {2, 1, -2, -4, -8, 4, 12, 16, 18, 15},
    }};
    return presets;
}

const HeadsetView& HeadsetSettings::Load(bool readDevice) {
    view_ = HeadsetView();
    view_.stages = profile_.GetSystemSetStages();
    SystemSetStages& s = view_.stages;
    if (readDevice && audio_.Ready()) {
        audio_.ReadState(s);
    }
    // Stored values out of their ranges read as the nearest sensible ones.
    if (s[kEqType] < 1 || s[kEqType] > kCustomEq) {
        // Both ends fall back to 1: 0 and kCustomEq + 1 alike become the first preset, not the
        // custom equaliser.
        s[kEqType] = 1;
    }
    s[kMagicType] = std::clamp(s[kMagicType], 1, 4);
    s[kMicInValue] = std::clamp(s[kMicInValue], 0, 100);
    s[kMicMonitorValue] = std::clamp(s[kMicMonitorValue], 0, 100);
    // Must come before the index check below, which measures against view_.curves.
    ShowCurves();
    if (s[kEqType] == kCustomEq) {
        view_.customLayout = true;
        const int index = s[kCustomEqSelectIndex];
        // An index without a curve leaves the view's initial curve and sliders, still in the
        // custom layout.
        if (index >= 0 && index < static_cast<int>(view_.curves.size())) {
            view_.curve = index;
            view_.sliders = AsSliders(profile_.GetCustomEqBands(index));
        }
    } else {
        view_.sliders = AsSliders(profile_.GetEqBands(s[kEqType]));
    }
    // Puts the corrected and freshly read stages into the profile object, so later reads of it
    // agree with the view.
    profile_.SetSystemSetStages(s);
    return view_;
}

void HeadsetSettings::ShowCurves() {
    view_.curves = profile_.GetCustomEqNames();
}

void HeadsetSettings::Store() {
    profile_.SetSystemSetStages(view_.stages);
}

bool HeadsetSettings::ApplyBands(const std::vector<int>& bands) {
    // Updated before the write, so the page shows the new bands even on a refusal, and the headset
    // gets the clamped values.
    view_.sliders = AsSliders(bands);
    return audio_.WriteBands(std::vector<int>(view_.sliders.begin(), view_.sliders.end()));
}

bool HeadsetSettings::SelectPreset(int preset) {
    if (preset < 1 || preset > kCustomEq) {
        return false;
    }
    view_.stages[kEqType] = preset;
    if (preset == kCustomEq) {
        view_.customLayout = true;
        // SelectCurve sends the curve's bands and stores the stages. With no curve selected
        // nothing is sent, and the headset keeps the bands it has.
        if (view_.curve >= 0) {
            return SelectCurve(view_.curve);
        }
        Store();
        return true;
    }
    // view_.curve is left alone, so choosing kCustomEq again returns to the same curve.
    view_.customLayout = false;
    const std::vector<int> bands = profile_.GetEqBands(preset);
    (void)ApplyBands(bands);  // the page shows the preset whatever the headset said
    profile_.SetEqBands(preset, bands);
    Store();
    return true;
}

bool HeadsetSettings::MoveBand(int band, int value) {
    if (band < 0 || band >= static_cast<int>(profiles::kEqBandCount)) {
        return false;
    }
    value = std::clamp(value, -kBandLimit, kBandLimit);
    // Moving a band leaves the preset for an unsaved custom curve.
    if (view_.stages[kEqType] != kCustomEq) {
        view_.stages[kEqType] = kCustomEq;
        // With no curve selected, SaveCurve refuses an empty name, so the moved bands cannot
        // overwrite an older curve. The other sliders keep the preset's values as a starting
        // point.
        view_.curve = -1;
        view_.customLayout = true;
    }
    view_.sliders[static_cast<size_t>(band)] = value;
    (void)audio_.WriteBand(band, value);
    // Stores the stages only; the band values reach the profile through SaveCurve.
    Store();
    return true;
}

bool HeadsetSettings::SelectCurve(int index) {
    if (index < 0 || index >= static_cast<int>(view_.curves.size())) {
        return false;
    }
    (void)ApplyBands(profile_.GetCustomEqBands(index));
    view_.curve = index;
    // Remembered in the stages so that Load can find the curve again.
    view_.stages[kCustomEqSelectIndex] = index;
    Store();
    return true;
}

HeadsetSettings::SaveResult HeadsetSettings::SaveCurve(const std::string& name) {
    const std::vector<int> bands(view_.sliders.begin(), view_.sliders.end());
    // An empty name means overwriting the selected curve, which needs one to be selected.
    if (name.empty()) {
        if (view_.curve < 0) {
            return SaveResult::kRefused;
        }
        profile_.SetCustomEqBands(view_.curve, bands);
        Store();
        return SaveResult::kSaved;
    }
    // Tested before the name, so a full list answers kRefused even for a duplicate.
    if (view_.curves.size() >= static_cast<size_t>(profiles::kMaxCustomEqCount)) {
        return SaveResult::kRefused;
    }
    if (NameTaken(name, -1)) {
        return SaveResult::kDuplicate;
    }
    view_.curves.push_back(name);
    profile_.SetCustomEqNames(view_.curves);
    // Names and bands are matched by position: with two curves stored, the new one gets index 2 in
    // both.
    const int index = static_cast<int>(view_.curves.size()) - 1;
    profile_.SetCustomEqBands(index, bands);
    view_.curve = index;
    view_.stages[kCustomEqSelectIndex] = index;
    Store();
    return SaveResult::kSaved;
}

bool HeadsetSettings::NameTaken(const std::string& name, int except) const {
    for (size_t i = 0; i < view_.curves.size(); ++i) {
        if (static_cast<int>(i) != except && SameName(view_.curves[i], name)) {
            return true;
        }
    }
    return false;
}

HeadsetSettings::SaveResult HeadsetSettings::RenameCurve(const std::string& name) {
    if (name.empty() || view_.curve < 0 || view_.curve >= static_cast<int>(view_.curves.size())) {
        return SaveResult::kRefused;
    }
    // The curve's own name is left out of the comparison, so "bass" can become "Bass".
    if (NameTaken(name, view_.curve)) {
        return SaveResult::kDuplicate;
    }
    view_.curves[static_cast<size_t>(view_.curve)] = name;
    profile_.SetCustomEqNames(view_.curves);
    return SaveResult::kSaved;
}

bool HeadsetSettings::DeleteCurve() {
    const int index = view_.curve;
    if (index < 0 || index >= static_cast<int>(view_.curves.size())) {
        return false;
    }
    // The curves after it move up one place, their bands with them.
    for (int i = index; i + 1 < static_cast<int>(view_.curves.size()); ++i) {
        profile_.SetCustomEqBands(i, profile_.GetCustomEqBands(i + 1));
    }
    view_.curves.erase(view_.curves.begin() + index);
    profile_.SetCustomEqNames(view_.curves);
    // Stays -1 when no curve is left, so a later switch to kCustomEq does not try to select one.
    view_.curve = -1;
    if (view_.curves.empty()) {
        // Back to the first preset, on the headset as on the page.
        view_.stages[kCustomEqSelectIndex] = 0;
        return SelectPreset(1);
    }
    return SelectCurve(0);
}

bool HeadsetSettings::SetMicLevel(int level) {
    level = std::clamp(level, 0, 100);
    // The view and profile change only after the headset accepts, so on false the caller can
    // repaint the old level.
    if (!audio_.WriteMicLevel(level)) {
        return false;
    }
    view_.stages[kMicInValue] = level;
    Store();
    return true;
}

bool HeadsetSettings::ToggleMicMute() {
    const bool mute = view_.stages[kMicInSelect] != 0;  // on now: mute it
    if (!audio_.WriteMicMuted(mute)) {
        return false;
    }
    // The stage holds on rather than muted: 1 gives mute true and is stored as 0, and the next
    // call reverses it.
    view_.stages[kMicInSelect] = mute ? 0 : 1;
    Store();
    return true;
}

bool HeadsetSettings::SetMonitorLevel(int level) {
    level = std::clamp(level, 0, 100);
    if (!audio_.WriteMonitorLevel(level)) {
        return false;
    }
    view_.stages[kMicMonitorValue] = level;
    Store();
    return true;
}

bool HeadsetSettings::ToggleMonitorMute() {
    // Decided from the view, not by asking the headset, so the view must be current.
    const bool mute = view_.stages[kMicMonitorSelect] != 0;
    if (!audio_.WriteMonitorMuted(mute)) {
        return false;
    }
    view_.stages[kMicMonitorSelect] = mute ? 0 : 1;
    Store();
    return true;
}

bool HeadsetSettings::SetVoiceChanger(bool on) {
    if (!audio_.WriteVoiceChanger(on)) {
        return false;
    }
    view_.stages[kMagicEnable] = on ? 1 : 0;
    Store();
    return true;
}

bool HeadsetSettings::SetVoice(int voice) {
    // Out-of-range voices are refused rather than clamped as levels are, and the test order keeps
    // them from reaching the library.
    if (voice < 1 || voice > 4 || !audio_.WriteVoice(voice)) {
        return false;
    }
    view_.stages[kMagicType] = voice;
    Store();
    return true;
}

}  // namespace m640::devices::headset
