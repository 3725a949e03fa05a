/*
 * Translates fire-key presets between JSON documents, Shot values and the event list for the
 * device, and keeps the preset files. ReadShot and WriteShot exchange single shots with a
 * document, PadPreset completes a document to 30 shots, and ShotEvents is where a shot becomes its
 * six events. PresetStore holds nothing but two folders and reads the file anew on each call. Its
 * changes to a preset file run through LoadForUpdate before Save, so that an unusable file is
 * dealt with before it is replaced.
 */
#include "shoot/shoot_preset.h"

#include <algorithm>

#include "profiles/json_file.h"
#include "profiles/json_value.h"
#include "profiles/string_util.h"

namespace m640::shoot {
namespace {

using macros::MacroEvent;
using profiles::CJsonFile;
namespace json = profiles::json;

constexpr const char* kEvents = "Events";
constexpr int kEventCount = kShotCount * kEventsPerShot;

// The event kind each position of a shot must have.
constexpr std::array<uint8_t, kEventsPerShot> kShotTypes = {
    macros::kKindMouseButton,  macros::kKindMouseButton,    macros::kKindMoveHorizontal,
    macros::kKindMoveVertical, macros::kKindMoveHorizontal, macros::kKindMoveVertical,
};

// Shot 2, position 3 is entry 15. The shot must be checked beforehand, because a negative index
// would become a huge unsigned one.
Json::ArrayIndex EventIndex(int s, int position) {
    return static_cast<Json::ArrayIndex>(s * kEventsPerShot + position);
}

bool IsDown(const Json::Value& event) {
    const Json::Value& action = json::Member(event, macros::kEventAction);
    // The type test comes first because asString throws on arrays and objects.
    return action.isString() && profiles::EqualsIgnoreCase(action.asString(), macros::kActionDown);
}

// A distance as the delay reader takes numbers and numeric text, clamped to
// the byte the device keeps.
int DistanceOf(const Json::Value& event) {
    // A move event carries its distance in the member that holds the button number in a click
    // event.
    const uint16_t value = macros::DelayFromJson(json::Member(event, macros::kEventButton));
    // A distance of 300 becomes 255; cutting it to its low byte would give 44.
    return std::min<int>(value, kMaxDistance);
}

int DelayOf(const Json::Value& event) {
    return macros::DelayFromJson(json::Member(event, macros::kEventDelay));
}

// The event object as a preset file writes it: the delay as a number.
Json::Value EventJson(const MacroEvent& e) {
    Json::Value object(Json::objectValue);
    object[macros::kEventAction] = e.down ? macros::kActionDown : macros::kActionUp;
    object[macros::kEventType] = static_cast<int>(e.type);
    object[macros::kEventButton] = static_cast<int>(e.button);
    object[macros::kEventDelay] = static_cast<int>(e.delay);
    return object;
}

// Even a default shot has its button press and release, so the result holds 180 complete event
// objects rather than an empty array.
Json::Value FreshPreset() {
    Json::Value doc(Json::objectValue);
    doc[kEvents] = Json::Value(Json::arrayValue);
    for (int s = 0; s < kShotCount; ++s) {
        WriteShot(doc, s, Shot{});
    }
    return doc;
}

// A preset file worth keeping as it is: an "Events" member, when there is
// one, is the array the shots live in. Anything else is kept aside before a
// write rather than overwritten.
bool HasUsableEvents(const Json::Value& doc) {
    const Json::Value& events = json::Member(doc, kEvents);
    // A missing member reads as null and passes, since PadPreset can add the array without losing
    // other members.
    return events.isNull() || events.isArray();
}

// Numbers outside the range go to the nearest preset: -1 gives 0 and 9 gives 3.
int ClampIndex(int n) {
    return std::clamp(n, 0, kPresetCount - 1);
}

}  // namespace

std::string PresetFileName(int n) {
    return "ShootData_" + std::to_string(n) + ".Shoot";
}

// Works on a copy and leaves the direction flags alone. The narrowing casts in ShotEvents depend
// on these ranges.
Shot ClampShot(Shot shot) {
    shot.x = std::clamp(shot.x, 0, kMaxDistance);
    shot.y = std::clamp(shot.y, 0, kMaxDistance);
    shot.delay = std::clamp(shot.delay, 0, kMaxShotDelay);
    return shot;
}

Shot ReadShot(const Json::Value& doc, int s) {
    Shot shot;
    if (s < 0 || s >= kShotCount) {
        return shot;
    }
    const Json::Value& events = json::Member(doc, kEvents);
    // Only the two move events carry data of the shot. The other four have fixed values or repeat
    // the directions, and ShotEvents makes them anew.
    const Json::Value& moveX = json::Element(events, EventIndex(s, ShotLayout::kMoveX));
    const Json::Value& moveY = json::Element(events, EventIndex(s, ShotLayout::kMoveY));
    shot.left = IsDown(moveX);
    shot.up = IsDown(moveY);
    shot.x = DistanceOf(moveX);
    shot.y = DistanceOf(moveY);
    // The shot's delay sits on the vertical move; the horizontal one has the fixed delay
    // kMoveXDelay, which is not read.
    shot.delay = DelayOf(moveY);
    return shot;
}

std::array<MacroEvent, kEventsPerShot> ShotEvents(const Shot& shot) {
    // Clamped before the casts below, which would otherwise wrap large values.
    const Shot c = ClampShot(shot);
    const auto button = static_cast<uint8_t>(ShotLayout::kLeftButton);
    const auto x = static_cast<uint8_t>(c.x);
    const auto y = static_cast<uint8_t>(c.y);
    const auto delay = static_cast<uint16_t>(c.delay);
    // A shot with left set, x 3, y 7 and delay 90 gives press, release, "down" 3 with delay 5,
    // "up" 7 with delay 90, then "down" 0 and "up" 0. The closing events repeat the directions of
    // the moves.
    return {{
        {true, kShotTypes[0], button, ShotLayout::kPressDelay},
        {false, kShotTypes[1], button, 0},
        {c.left, kShotTypes[2], x, ShotLayout::kMoveXDelay},
        {c.up, kShotTypes[3], y, delay},
        {c.left, kShotTypes[4], 0, 0},
        {c.up, kShotTypes[5], 0, 0},
    }};
}

void WriteShot(Json::Value& doc, int s, const Shot& shot) {
    if (s < 0 || s >= kShotCount) {
        return;
    }
    Json::Value& events = json::ArrayMember(doc, kEvents);
    const auto written = ShotEvents(shot);
    for (int k = 0; k < kEventsPerShot; ++k) {
        // The entry is replaced as a whole, so extra members inside an old event object are lost.
        json::ElementSlot(events, EventIndex(s, k)) = EventJson(written[static_cast<size_t>(k)]);
    }
}

bool PadPreset(Json::Value& doc) {
    if (!doc.isObject() || !json::Member(doc, kEvents).isArray()) {
        Json::Value fresh = FreshPreset();
        // An object keeps its other members and gets just a new "Events"; any other root is
        // replaced completely.
        if (doc.isObject()) {
            doc[kEvents] = std::move(fresh[kEvents]);
        } else {
            doc = std::move(fresh);
        }
        return true;
    }
    bool changed = false;
    // Refers to the array inside the document. WriteShot changes that array in place, so the
    // checks of later shots see the grown array.
    const Json::Value& events = doc[kEvents];
    for (int s = 0; s < kShotCount; ++s) {
        bool complete = true;
        for (int k = 0; k < kEventsPerShot; ++k) {
            complete = complete && json::Element(events, EventIndex(s, k)).isObject();
        }
        if (!complete) {
            // The shot is read completely before its events are overwritten. If only the vertical
            // move is missing, the horizontal distance survives and the vertical one becomes zero.
            WriteShot(doc, s, ReadShot(doc, s));
            changed = true;
        }
    }
    return changed;
}

Preset ReadPreset(const Json::Value& doc) {
    Preset preset;
    for (int s = 0; s < kShotCount; ++s) {
        preset[static_cast<size_t>(s)] = ReadShot(doc, s);
    }
    return preset;
}

bool IsPresetDocument(const Json::Value& doc) {
    const Json::Value& events = json::Member(doc, kEvents);
    // Fewer than 180 entries are accepted, because Import pads the document afterwards.
    if (!doc.isObject() || !events.isArray() || events.empty() || events.size() > kEventCount) {
        return false;
    }
    for (Json::ArrayIndex i = 0; i < events.size(); ++i) {
        const Json::Value& event = events[i];
        // WriteShot can leave nulls in front of a shot when the array grows, so null entries do
        // not make a document foreign.
        if (event.isNull()) {
            continue;
        }
        // Entry 9 is position 3 of its shot (9 % 6), so it must be a vertical move.
        const Json::Value& type = json::Member(event, macros::kEventType);
        // 4.0 counts as 4; text, booleans and fractions are refused.
        if (!event.isObject() || !type.isIntegral() ||
            json::AsInt(type) != kShotTypes[i % kEventsPerShot]) {
            return false;
        }
    }
    return true;
}

std::vector<std::pair<int, int>> RecoilPath(const Preset& preset) {
    std::vector<std::pair<int, int>> path;
    path.reserve(preset.size() + 1);
    int x = 0;
    int y = 0;
    path.emplace_back(x, y);
    for (const Shot& raw : preset) {
        // Clamped as in ShotEvents, so the drawing shows the distances the device is given.
        const Shot shot = ClampShot(raw);
        // Left and up are subtracted. Right 3, down 5 and then left 1, down 4 gives (0, 0), (3,
        // 5), (2, 9).
        x += shot.left ? -shot.x : shot.x;
        y += shot.up ? -shot.y : shot.y;
        path.emplace_back(x, y);
    }
    return path;
}

std::vector<MacroEvent> PresetEvents(const Json::Value& doc) {
    // Padding rewrites a shot from what ReadShot finds, so reading the shots
    // of the document as it is gives the shots of the padded one.
    std::vector<MacroEvent> events;
    events.reserve(kEventCount);
    for (int s = 0; s < kShotCount; ++s) {
        const auto shot = ShotEvents(ReadShot(doc, s));
        events.insert(events.end(), shot.begin(), shot.end());
    }
    return events;
}

PresetStore::PresetStore(std::filesystem::path folder, std::filesystem::path defaultFolder)
    : folder_(std::move(folder)), defaultFolder_(std::move(defaultFolder)) {}

std::filesystem::path PresetStore::PresetPath(int n) const {
    return folder_ / PresetFileName(ClampIndex(n));
}

std::filesystem::path PresetStore::DefaultPath(int n) const {
    return defaultFolder_ / PresetFileName(ClampIndex(n));
}

void PresetStore::EnsurePresets() {
    // A usable file with too few shots is not rewritten here; Load completes it in memory.
    for (int n = 0; n < kPresetCount; ++n) {
        profiles::JsonFileStatus status = profiles::JsonFileStatus::kOk;
        const Json::Value doc = CJsonFile().Load(PresetPath(n).string(), &status);
        // An unreadable file (no access, a folder in its place) is left
        // alone: nothing says its content is broken.
        if (status == profiles::JsonFileStatus::kUnreadable ||
            (status == profiles::JsonFileStatus::kOk && doc.isObject() && HasUsableEvents(doc))) {
            continue;
        }
        // Whatever the outcome, the next start tries again.
        [[maybe_unused]] const bool written = Reset(n);
    }
}

Json::Value PresetStore::Load(int n) const {
    Json::Value doc = CJsonFile().Load(PresetPath(n).string());
    // Pads the copy in memory only; the file stays as it is.
    PadPreset(doc);
    return doc;
}

Preset PresetStore::LoadPreset(int n) const {
    return ReadPreset(Load(n));
}

bool PresetStore::Replace(int n, const Json::Value& doc) const {
    const CJsonFile file;
    const std::string path = PresetPath(n).string();
    Json::Value current;
    // The loaded content is not used. The call is made for its handling of an unusable file, which
    // must come before Save overwrites it.
    if (!file.LoadForUpdate(path, &current, HasUsableEvents)) {
        return false;
    }
    return file.Save(path, doc);
}

bool PresetStore::SaveShot(int n, int s, const Shot& shot) {
    // WriteShot ignores a bad index silently, so without this test the call would save an
    // unchanged preset and report success.
    if (s < 0 || s >= kShotCount) {
        return false;
    }
    const CJsonFile file;
    const std::string path = PresetPath(n).string();
    Json::Value doc;
    if (!file.LoadForUpdate(path, &doc, HasUsableEvents)) {
        return false;
    }
    // The document comes from the current file, so the other shots and members survive; padding
    // makes the saved file complete.
    PadPreset(doc);
    WriteShot(doc, s, shot);
    return file.Save(path, doc);
}

bool PresetStore::Reset(int n) {
    // A missing or broken default pads to 30 zero shots.
    Json::Value doc = CJsonFile().Load(DefaultPath(n).string());
    PadPreset(doc);
    return Replace(n, doc);
}

PresetStore::ImportResult PresetStore::Import(int n, const std::filesystem::path& source) {
    profiles::JsonFileStatus status = profiles::JsonFileStatus::kOk;
    Json::Value doc = CJsonFile().Load(source.string(), &status);
    if (status != profiles::JsonFileStatus::kOk) {
        return ImportResult::kUnreadable;
    }
    // Must come before padding, which would turn a foreign document into a valid-looking preset.
    // Until Replace runs, preset n has not been touched.
    if (!IsPresetDocument(doc)) {
        return ImportResult::kForeign;
    }
    PadPreset(doc);
    return Replace(n, doc) ? ImportResult::kOk : ImportResult::kWriteFailed;
}

bool PresetStore::Export(int n, const std::filesystem::path& dest) const {
    // A missing preset is exported as 30 zero shots, since Load pads whatever it gets.
    return CJsonFile().Save(dest.string(), Load(n));
}

}  // namespace m640::shoot
