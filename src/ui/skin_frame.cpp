/*
 * Lets the user choose the background, a picture or a plain colour, and keeps the choice in
 * "main.ini" in the data folder. A click is handled in Notify, which tells the observers and then
 * writes the file; InitWindow reads that file back and marks the matching option. FormatSkinChoice
 * and ParseSkinChoice share the section and key names, so they have to change together. Through an
 * event filter the window also moves along with its owner, stays within it on a resize and closes
 * when it hides.
 */
#include "ui/skin_frame.h"

#include <QEvent>
#include <QFileInfo>
#include <QScreen>

#include <fstream>
#include <sstream>

#include "platform/app_paths.h"
#include "platform/atomic_file.h"
#include "ui/toolkit/controls.h"
#include "ui/toolkit/resources.h"

namespace m640::ui {

namespace {

const QString kDefaultBackground = QStringLiteral("common/background.png");
constexpr std::string_view kSection = "[SKINIMAGE]";

// The result is a view into the caller's text and must not outlive it. Dropping '\r' at the end
// lets files with CRLF line ends parse: "FLAGS=1\r" becomes "FLAGS=1".
std::string_view Trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) {
        s.remove_prefix(1);
    }
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) {
        s.remove_suffix(1);
    }
    return s;
}

// A picture name is drawn through the image strings of the skin, where quotes
// and '=' start options; a relative name stays inside the skin folder.
bool PlainPictureName(std::string_view image) {
    if (image.empty()) {
        return false;
    }
    for (char c : image) {
        // The cast matters where char is signed: the bytes of a non-ASCII UTF-8 name would be
        // negative there and count as control characters.
        if (static_cast<unsigned char>(c) < 0x20 || c == '\'' || c == '"' || c == '=') {
            return false;
        }
    }
    // A name starting with '/' is absolute and skips this check. Others are split at both kinds of
    // slash and fail on a part that is exactly "..": "common/../x.png" is refused, "a..b.png" is
    // accepted.
    if (image.front() != '/') {
        std::string_view rest = image;
        while (!rest.empty()) {
            const size_t end = rest.find_first_of("/\\");
            if (rest.substr(0, end) == "..") {
                return false;
            }
            rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        }
    }
    return true;
}

// Takes only the long form: "#1e90ff" passes, while "#fff" fails on its length.
bool ColourCode(std::string_view s) {
    if (s.size() != 7 || s[0] != '#') {
        return false;
    }
    for (char c : s.substr(1)) {
        const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!hex) {
            return false;
        }
    }
    return true;
}

bool Is(const QString& name, const char* n) {
    return name.compare(QLatin1String(n), Qt::CaseInsensitive) == 0;
}

}  // namespace

// Unknown keys, lines without '=' and lines outside the section are skipped, and a repeated key
// takes its last value. A bad FLAGS value, or a missing section or FLAGS, rejects the whole text.
std::optional<SkinChoice> ParseSkinChoice(std::string_view text) {
    SkinChoice choice;
    bool inSection = false;
    bool sawSection = false;
    bool sawFlags = false;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        const std::string_view line = Trimmed(text.substr(0, end));
        // A last line without a newline leaves nothing behind, which ends the loop.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (!line.empty() && line.front() == '[') {
            // The header of another section switches reading off again, so its keys cannot
            // overwrite ours; sawSection stays true once set.
            inSection = line == kSection;
            sawSection = sawSection || inSection;
            continue;
        }
        // Splits at the first '=', so the value may contain more of them: "IMAGE=a=b" gives "a=b",
        // which the picture check below then refuses.
        const size_t eq = line.find('=');
        if (!inSection || eq == std::string_view::npos) {
            continue;
        }
        const std::string_view key = Trimmed(line.substr(0, eq));
        const std::string_view value = Trimmed(line.substr(eq + 1));
        if (key == "FLAGS") {
            // Exactly one digit from 0 to 2; "10" fails on its length and "3" on its range.
            if (value.size() != 1 || value[0] < '0' || value[0] > '2') {
                return std::nullopt;
            }
            choice.flags = value[0] - '0';
            sawFlags = true;
        } else if (key == "IMAGE") {
            choice.image = std::string(value);
        } else if (key == "COLOR") {
            choice.colour = std::string(value);
        }
    }
    if (!sawSection || !sawFlags) {
        return std::nullopt;
    }
    // Checked after the loop because FLAGS may come after IMAGE or COLOR. Only the value the
    // chosen kind uses is checked.
    if (choice.flags == SkinChoice::kPicture && !PlainPictureName(choice.image)) {
        return std::nullopt;
    }
    if (choice.flags == SkinChoice::kColour && !ColourCode(choice.colour)) {
        return std::nullopt;
    }
    return choice;
}

// IMAGE is written for every kind, COLOR only for a colour.
std::string FormatSkinChoice(const SkinChoice& choice) {
    std::string text = std::string(kSection) + "\nFLAGS=" + std::to_string(choice.flags) +
                       "\nIMAGE=" + choice.image + "\n";
    if (choice.flags == SkinChoice::kColour) {
        text += "COLOR=" + choice.colour + "\n";
    }
    return text;
}

bool WriteSkinChoice(const std::string& folder, const SkinChoice& choice) {
    // The folder has to exist before the file can be written into it; false means that either step
    // failed.
    if (!platform::EnsureFolder(folder)) {
        return false;
    }
    return platform::WriteFileAtomic(platform::WithTrailingSlash(folder) + "main.ini",
                                     FormatSkinChoice(choice));
}

bool WriteSkinChoice(const std::string& folder, int flags, const QString& image) {
    // The colour stays empty, so this overload suits the picture and standard kinds.
    return WriteSkinChoice(folder, SkinChoice{flags, image.toStdString(), {}});
}

// No value means the standard background, whether the file is missing, malformed or says so
// itself. In a Change a valid colour marks the colour kind; a picture has its name and an invalid
// colour.
std::optional<CSkinFrame::Change> CSkinFrame::SavedChoice(const std::string& folder) {
    std::ifstream in(platform::WithTrailingSlash(folder) + "main.ini", std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::ostringstream text;
    text << in.rdbuf();
    const std::optional<SkinChoice> choice = ParseSkinChoice(text.str());
    if (!choice || choice->flags == SkinChoice::kStandard) {
        return std::nullopt;
    }
    if (choice->flags == SkinChoice::kColour) {
        return Change{QString(), QColor(QString::fromStdString(choice->colour))};
    }
    const QString image = QString::fromStdString(choice->image);
    // A picture of the user's that was moved or deleted since: the standard
    // background is better than an empty window.
    if (!QFileInfo::exists(tk::ResourceManager::Instance().ResolvePath(image))) {
        return std::nullopt;
    }
    return Change{image, {}};
}

CSkinFrame::CSkinFrame(std::string dataFolder) : dataFolder_(std::move(dataFolder)) {}

void CSkinFrame::Tell(const Change& change) {
    for (const auto& o : observers_) {
        o(change);
    }
}

// Handles clicks on the named controls and passes everything else to the base class. The observers
// hear of a choice before it is written, so the new background does not wait for the file.
void CSkinFrame::Notify(tk::TNotifyUI& msg) {
    if (msg.type != QLatin1String("click") || msg.sender == nullptr) {
        WindowImplBase::Notify(msg);
        return;
    }
    const QString name = msg.sender->GetName();
    if (Is(name, "skin_image") || Is(name, "skin_color")) {
        if (auto* tab = Find<tk::CTabLayoutUI>(QStringLiteral("skin_tab"))) {
            tab->SelectItem(Is(name, "skin_image") ? 0 : 1);
        }
    } else if (Is(name, "skin_image_btn")) {
        // The option's user data holds the picture name; InitWindow compares the same text to find
        // the option in use.
        const QString image = msg.sender->GetUserData();
        Tell({image, {}});
        WriteSkinChoice(dataFolder_, SkinChoice::kPicture, image);
    } else if (Is(name, "skin_color_btn")) {
        const QColor colour = msg.sender->GetBkColor();
        Tell({QString(), colour});
        // HexRgb gives "#rrggbb", the seven characters ColourCode accepts. The default picture's
        // name goes along as IMAGE.
        WriteSkinChoice(dataFolder_,
                        SkinChoice{SkinChoice::kColour, kDefaultBackground.toStdString(),
                                   colour.name(QColor::HexRgb).toStdString()});
    } else if (Is(name, "skin_reset")) {
        Tell({kDefaultBackground, {}});
        WriteSkinChoice(dataFolder_, SkinChoice::kStandard, kDefaultBackground);
    } else if (Is(name, "skin_Custom")) {
        const QString file = AskOpenFile(
            this, {FileFilter(QStringLiteral("file_filter_pictures"), QStringLiteral("*.png"))});
        // An empty name means no file was picked, and the current background stays.
        if (!file.isEmpty()) {
            Tell({file, {}});
            WriteSkinChoice(dataFolder_, SkinChoice::kPicture, file);
        }
    } else {
        WindowImplBase::Notify(msg);
    }
}

// Without a saved choice the default picture counts as current, so its option gets marked. A
// picture of the user's own that equals no option's user data leaves them all as they were.
void CSkinFrame::InitWindow() {
    const std::optional<Change> saved = SavedChoice(dataFolder_);
    const Change current = saved.value_or(Change{kDefaultBackground, {}});
    for (auto* option : findChildren<tk::COptionUI*>()) {
        const QString name = option->GetName();
        // Pictures match by exact name. Colours match through rgb(), which leaves out
        // transparency, as the saved "#rrggbb" does.
        const bool inUse = (Is(name, "skin_image_btn") && !current.colour.isValid() &&
                            option->GetUserData() == current.image) ||
                           (Is(name, "skin_color_btn") && current.colour.isValid() &&
                            option->GetBkColor().rgb() == current.colour.rgb());
        if (inUse) {
            option->Selected(true);
            if (auto* tab = Find<tk::CTabLayoutUI>(QStringLiteral("skin_tab"))) {
                tab->SelectItem(Is(name, "skin_image_btn") ? 0 : 1);
            }
            if (auto* page = dynamic_cast<tk::COptionUI*>(
                    FindControl(Is(name, "skin_image_btn") ? QStringLiteral("skin_image")
                                                           : QStringLiteral("skin_color")))) {
                page->Selected(true);
            }
        }
    }
}

// The anchor is the middle of the window's top edge: at a width of 300, an anchor x of 500 puts
// the left edge at 350. The filter comes off the previous owner first, so only one is followed; a
// null owner just ends the following.
void CSkinFrame::FollowOwner(QWidget* owner, QPoint anchor) {
    if (owner_ != nullptr) {
        owner_->removeEventFilter(this);
    }
    owner_ = owner;
    if (owner == nullptr) {
        return;
    }
    ownerPos_ = owner->pos();
    move(anchor.x() - width() / 2, anchor.y());
    KeepInside();
    owner->installEventFilter(this);
}

void CSkinFrame::KeepInside() {
    if (owner_ == nullptr) {
        return;
    }
    const QRect area = owner_->geometry();
    QRect r = geometry();
    // The inner max keeps the upper bound from falling below the lower one, which std::clamp
    // requires. With an owner from 100 to 899, a window 300 wide may start between 100 and 599;
    // one 1000 wide would get -101 as its upper bound and is held at 100 instead.
    r.moveLeft(std::clamp(r.left(), area.left(), std::max(area.left(), area.right() - r.width())));
    r.moveTop(std::clamp(r.top(), area.top(), std::max(area.top(), area.bottom() - r.height())));
    move(r.topLeft());
}

bool CSkinFrame::eventFilter(QObject* watched, QEvent* event) {
    if (watched == owner_) {
        switch (event->type()) {
            case QEvent::Move: {
                const QPoint now = owner_->pos();
                // Shifts by the owner's own step, which keeps the offset between them: an owner
                // going from (100, 100) to (130, 90) moves this window by (30, -10). The position
                // is stored afterwards, or the next move would count this step again.
                move(pos() + (now - ownerPos_));
                ownerPos_ = now;
                break;
            }
            case QEvent::Resize:
                KeepInside();
                break;
            case QEvent::Hide:
                Close(tk::kIdCancel);
                break;
            default:
                break;
        }
    }
    // The owner's events still go on to the base filter after being handled here.
    return WindowImplBase::eventFilter(watched, event);
}

}  // namespace m640::ui
