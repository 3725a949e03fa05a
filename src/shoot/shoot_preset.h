// The mouse's four fire-key presets: "ShootData_<n>.Shoot" (n = 0..3) in the
// device's folder, with a shipped default of the same name in "DefaultData".
//
// A preset file is an object whose "Events" array holds 30 shots of six events
// each; shot s occupies Events[6s] .. Events[6s+5]:
//
//   6s    "down" type 1 button 1 delay 10    left button pressed
//   6s+1  "up"   type 1 button 1 delay 0     and released
//   6s+2  dir    type 4 horizontal distance, delay 5
//   6s+3  dir    type 5 vertical distance, delay = the shot's delay
//   6s+4  dir    type 4 distance 0, delay 0
//   6s+5  dir    type 5 distance 0, delay 0
//
// As in macros, "down" on a horizontal move goes left ("up" right) and "down"
// on a vertical move goes up ("up" down). Unlike macro files, "Delay" is
// written as a number; text is read too. Members other than "Events", and
// events past the 30th shot, are kept as they are.
#pragma once

#include <json/json.h>

#include <array>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "macros/macro_event.h"

namespace m640::shoot {

inline constexpr int kPresetCount = 4, kShotCount = 30, kEventsPerShot = 6;
// The device keeps the low byte of a distance and 16 bits of a delay: values
// beyond are clamped, never wrapped into another pattern.
inline constexpr int kMaxDistance = 255, kMaxShotDelay = 65535;
static_assert(kMaxDistance == static_cast<int>(macros::kMaxButton));
static_assert(kMaxShotDelay == static_cast<int>(macros::kMaxDelay));

// Positions of a shot's events and their fixed values.
struct ShotLayout {
    static constexpr int kPress = 0, kRelease = 1, kMoveX = 2, kMoveY = 3, kEndX = 4, kEndY = 5;
    static constexpr int kLeftButton = 1;
    static constexpr int kPressDelay = 10;  // ms the button is held
    static constexpr int kMoveXDelay = 5;   // ms between the two moves
};

struct Shot {
    bool left = false;  // horizontal move to the left (else right)
    bool up = false;    // vertical move up (else down, which is what compensates recoil)
    int x = 0;          // pixels, 0..kMaxDistance
    int y = 0;
    int delay = 0;  // ms after the shot's moves, 0..kMaxShotDelay
    bool operator==(const Shot&) const = default;
};
using Preset = std::array<Shot, kShotCount>;

// "ShootData_<n>.Shoot"
std::string PresetFileName(int n);

Shot ClampShot(Shot shot);

// Shot s of a document (s out of 0..29 gives an empty shot). An event that is
// missing, null or not an object, and members of the wrong type, read as zero
// distance and delay, right and down. An action is "down" in any letter case;
// anything else is "up". The shot is read by position; "Type" is not looked at.
Shot ReadShot(const Json::Value& doc, int s);

// The six events of the shot (clamped) in place of shot s; the document
// becomes an object and "Events" an array when they are not, and grows with
// nulls up to the shot. Other shots and members are untouched.
void WriteShot(Json::Value& doc, int s, const Shot& shot);

// Makes "Events" hold 30 complete shots: every shot with a missing, null or
// non-object event among its six is rewritten from what ReadShot finds (a
// zero-distance shot where nothing is readable). A non-object document or a
// non-array "Events" becomes a fresh one. Events past the 180th are kept.
// Returns whether anything changed.
bool PadPreset(Json::Value& doc);

Preset ReadPreset(const Json::Value& doc);

// Whether a document is a fire-key preset one may import: an object whose
// "Events" is a non-empty array of at most 180 entries, each null or an object
// whose "Type" (an integer) matches its position in the layout above. A macro
// file of key events, a profile, an array root and the like are foreign.
bool IsPresetDocument(const Json::Value& doc);

// The pointer path the shots make, for drawing: (0, 0), then one point after
// each shot, cumulative, in screen directions (x grows right, y grows down).
// kShotCount + 1 points.
std::vector<std::pair<int, int>> RecoilPath(const Preset& preset);

// The six events of a shot as the layout above defines them (clamped).
std::array<macros::MacroEvent, kEventsPerShot> ShotEvents(const Shot& shot);

// The 180 events the device is given for a document: each shot as ReadShot
// finds it in the padded document, laid out by ShotEvents. A hand-edited event
// of another type or button therefore never reaches the device as a key press.
std::vector<macros::MacroEvent> PresetEvents(const Json::Value& doc);

// The preset files of one mouse.
class PresetStore {
  public:
    PresetStore(std::filesystem::path folder, std::filesystem::path defaultFolder);

    // n clamped to 0..kPresetCount-1.
    std::filesystem::path PresetPath(int n) const;
    std::filesystem::path DefaultPath(int n) const;

    // Resets every preset whose file is missing, empty, not valid JSON or not
    // a JSON object; a broken file is kept aside as "NAME.bad" first.
    void EnsurePresets();

    // The file's document, padded (a missing or broken file gives 30 zero shots).
    Json::Value Load(int n) const;
    Preset LoadPreset(int n) const;

    // Writes shot s into the file, padding it; an unusable file (not JSON, not
    // an object, "Events" not an array) is kept aside as "NAME.bad" and
    // replaced. False when nothing could be written (s out of range included).
    bool SaveShot(int n, int s, const Shot& shot);

    // Puts the default file's document (padded) in place of the preset; a
    // missing or broken default gives 30 zero shots. False when not written.
    bool Reset(int n);

    enum class ImportResult { kOk, kUnreadable, kForeign, kWriteFailed };
    // Copies the source's document (padded, its other members kept) over
    // preset n. A source that cannot be read or parsed, or that
    // IsPresetDocument refuses, leaves the preset file exactly as it was.
    ImportResult Import(int n, const std::filesystem::path& source);

    // Writes the preset's padded document to `dest`. False on failure.
    bool Export(int n, const std::filesystem::path& dest) const;

  private:
    // `doc` in place of preset n, an unusable file there kept aside first.
    bool Replace(int n, const Json::Value& doc) const;

    std::filesystem::path folder_;
    std::filesystem::path defaultFolder_;
};

}  // namespace m640::shoot
