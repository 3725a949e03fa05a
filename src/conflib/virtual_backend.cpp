// The virtual headset: a card with every feature, ten equaliser bands and a
// monitoring path, that keeps every value written, optionally across runs in
// a state file. It refuses what the card refuses: levels outside -96 to 0 dB
// (other ranges are checked before it is asked).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "conf_backend.h"
#include "value_text.h"

namespace conflib {
namespace {

constexpr uint16_t kTestVendorId = 0x1d57;
constexpr uint16_t kTestProductId = 0xfa66;
constexpr uint32_t kCardNumber = 0;
constexpr uint32_t kPlaybackFeatures = CONF_FEATURE_EQ | CONF_FEATURE_SURROUND | CONF_FEATURE_ROOM;
constexpr uint32_t kRecordingFeatures = CONF_FEATURE_VOLUME | CONF_FEATURE_MUTE |
                                        CONF_FEATURE_MONITOR | CONF_FEATURE_NOISE |
                                        CONF_FEATURE_MAGIC_VOICE;
constexpr double kMaxDb = 0.0;
constexpr double kInitialScalar = 0.5;
// A state file of ours is a few hundred bytes.
constexpr std::streamsize kMaxStateBytes = 64 * 1024;

std::string_view Trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// Writes the text beside `path` and renames it over it, so that the file is
// either the old one or the new one, whatever happens in between.
bool WriteAtomically(const std::string& path, const std::string& text) {
    std::string temp = path + ".XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    bool ok = true;
    for (size_t done = 0; ok && done < text.size();) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        ok = n > 0;
        done += ok ? static_cast<size_t>(n) : 0;
    }
    ok = ::fchmod(fd, 0644) == 0 && ok;
    ok = ::fsync(fd) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    if (!ok || std::rename(temp.c_str(), path.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

class VirtualBackend final : public Backend {
  public:
    explicit VirtualBackend(const Settings& settings)
        : identity_((settings.vendorId == 0 && settings.productId == 0)
                        ? (uint32_t{kTestVendorId} << 16 | kTestProductId)
                        : (uint32_t{settings.vendorId} << 16 | settings.productId)),
          stateFile_(settings.stateFile),
          values_(Properties().size(), 0.0) {
        Store(Index(Setting::kVolumeScalar), kInitialScalar);
        Store(Index(Setting::kMonitorScalar), kInitialScalar);
        if (!stateFile_.empty()) {
            Load();
        }
    }

    std::vector<ListedDevice> ListDevices() override {
        return {
            {Flow::kPlayback, {{identity_, CONF_KIND_HEADSET, kCardNumber, 1}}, kPlaybackFeatures},
            {Flow::kRecording,
             {{identity_, CONF_KIND_MICROPHONE, kCardNumber, 1}},
             kRecordingFeatures}};
    }

    int Read(const ListedDevice&, const Property& property, int, double& value) override {
        // One value for both channels.
        value = property.setting == Setting::kMonitorMaxDb ? kMaxDb : values_[Index(property)];
        return CONF_OK;
    }

    int Write(const ListedDevice&, const Property& property, int, double value) override {
        if (!Acceptable(property, value)) {
            return CONF_ERR_ARGUMENT;
        }
        const std::vector<double> before = values_;
        Store(Index(property), value);
        if (!stateFile_.empty() && !Save()) {
            values_ = before;  // a value that could not be kept is not taken either
            return CONF_ERR_IO;
        }
        return CONF_OK;
    }

    int PlayTestSound(const ListedDevice&) override {
        playing_ = true;
        return CONF_OK;
    }
    int StopTestSound(const ListedDevice&) override {
        playing_ = false;
        return CONF_OK;
    }
    int CloseTestSound(const ListedDevice&) override {
        playing_ = false;
        return CONF_OK;
    }

  private:
    static size_t Index(const Property& property) {
        return static_cast<size_t>(&property - Properties().data());
    }

    static size_t Index(Setting setting) {
        for (const Property& p : Properties()) {
            if (p.setting == setting) {
                return Index(p);
            }
        }
        return 0;  // every setting used here is in the table
    }

    static bool Acceptable(const Property& property, double value) {
        switch (property.kind) {
            case ValueKind::kInteger:
                return value >= property.min && value <= property.max;
            case ValueKind::kScalar:
                return value >= 0.0 && value <= 1.0;
            case ValueKind::kLevelDb:
                return value >= kFloorDb && value <= kMaxDb;
        }
        return false;
    }

    // Sets a value; a level and its scalar follow each other.
    void Store(size_t index, double value) {
        values_[index] = value;
        switch (Properties()[index].setting) {
            case Setting::kVolumeDb:
                values_[Index(Setting::kVolumeScalar)] = DbToScalar(value);
                break;
            case Setting::kVolumeScalar:
                values_[Index(Setting::kVolumeDb)] = ScalarToDb(value);
                break;
            case Setting::kMonitorDb:
                values_[Index(Setting::kMonitorScalar)] = DbToScalar(value);
                break;
            case Setting::kMonitorScalar:
                values_[Index(Setting::kMonitorDb)] = ScalarToDb(value);
                break;
            default:
                break;
        }
    }

    // "name=value" lines; anything else (a line of a foreign or broken file,
    // an unknown name, a value out of range) is passed over. A level and its
    // scalar are both kept as written (each read back as it was); when the
    // file has only one of them the other follows it.
    void Load() {
        // Read at once, at most kMaxStateBytes: a huge foreign file costs
        // no more than that.
        std::ifstream in(stateFile_, std::ios::binary);
        std::string content(static_cast<size_t>(kMaxStateBytes), '\0');
        in.read(content.data(), kMaxStateBytes);
        content.resize(static_cast<size_t>(std::max<std::streamsize>(in.gcount(), 0)));

        std::vector<bool> loaded(values_.size(), false);
        std::string_view rest = content;
        while (!rest.empty()) {
            const size_t end = std::min(rest.find('\n'), rest.size());
            const std::string_view line = rest.substr(0, end);
            rest.remove_prefix(std::min(end + 1, rest.size()));
            const auto equals = line.find('=');
            if (equals == std::string_view::npos) {
                continue;
            }
            const Property* property = FindProperty(Trimmed(line.substr(0, equals)));
            const std::string_view text = Trimmed(line.substr(equals + 1));
            if (property == nullptr || property->readOnly) {
                continue;
            }
            double value = 0.0;
            if (property->kind == ValueKind::kInteger) {
                const auto parsed = ParseInteger(text);
                if (!parsed) {
                    continue;
                }
                value = *parsed;
            } else {
                const auto parsed = ParseFloat(text);
                if (!parsed) {
                    continue;
                }
                value = *parsed;
            }
            if (Acceptable(*property, value)) {
                values_[Index(*property)] = value;
                loaded[Index(*property)] = true;
            }
        }
        for (const auto& [db, scalar] : {std::pair(Setting::kVolumeDb, Setting::kVolumeScalar),
                                         std::pair(Setting::kMonitorDb, Setting::kMonitorScalar)}) {
            if (loaded[Index(db)] != loaded[Index(scalar)]) {
                const size_t given = loaded[Index(db)] ? Index(db) : Index(scalar);
                Store(given, values_[given]);
            }
        }
    }

    bool Save() const {
        std::string text;
        for (const Property& p : Properties()) {
            if (p.readOnly) {
                continue;
            }
            const double value = values_[Index(p)];
            text += p.name;
            text += '=';
            text += p.kind == ValueKind::kInteger ? IntegerText(static_cast<int32_t>(value))
                                                  : FloatText(static_cast<float>(value));
            text += '\n';
        }
        return WriteAtomically(stateFile_, text);
    }

    const uint32_t identity_;
    const std::string stateFile_;
    std::vector<double> values_;  // by index of Properties()
    bool playing_ = false;        // the test tone
};

}  // namespace

std::unique_ptr<Backend> MakeVirtualBackend(const Settings& settings) {
    return std::make_unique<VirtualBackend>(settings);
}

}  // namespace conflib
