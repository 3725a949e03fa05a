// The background chooser of the main window: a picture or a plain colour
// behind the window. The choice is kept in "main.ini" in the data folder and
// brought back at the next start.
#pragma once

#include <QColor>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/file_dialogs.h"
#include "ui/toolkit/window.h"

namespace m640::ui {

// The "[SKINIMAGE]" section of "main.ini" as the file spells it. FLAGS 0 is
// the standard background, 1 a picture (IMAGE), 2 a plain colour (COLOR,
// "#rrggbb"); IMAGE keeps the last picture in every case.
struct SkinChoice {
    static constexpr int kStandard = 0;
    static constexpr int kPicture = 1;
    static constexpr int kColour = 2;
    int flags = kStandard;
    std::string image;
    std::string colour;
};

// Reads the section from the file's text; nullopt when it holds no usable
// choice (no section, unknown FLAGS, a picture name that could be read as
// image options or a path out of the skin, a colour that is not "#rrggbb").
std::optional<SkinChoice> ParseSkinChoice(std::string_view text);
std::string FormatSkinChoice(const SkinChoice& choice);

// Writes "[SKINIMAGE] FLAGS=.. IMAGE=.. (COLOR=..)" to "main.ini" in `folder`.
bool WriteSkinChoice(const std::string& folder, const SkinChoice& choice);
bool WriteSkinChoice(const std::string& folder, int flags, const QString& image);

class CSkinFrame : public tk::WindowImplBase {
  public:
    // Told about every choice: an image path, or a colour.
    struct Change {
        QString image;
        QColor colour;
    };
    using Observer = std::function<void(const Change&)>;

    explicit CSkinFrame(std::string dataFolder);
    QString GetSkinFile() const override { return QStringLiteral("XML/skin.xml"); }
    QString GetWindowClassName() const override { return QStringLiteral("UISkinFrame"); }
    void Notify(tk::TNotifyUI& msg) override;
    void AddObserver(Observer observer) { observers_.push_back(std::move(observer)); }

    // The background kept in "main.ini" of `folder`, as a change to apply at
    // start; nullopt for the standard one, or when the kept picture is gone.
    static std::optional<Change> SavedChoice(const std::string& folder);

    // Keeps the chooser over `owner`: placed inside it below `anchor`, it
    // moves with it and hides with it.
    void FollowOwner(QWidget* owner, QPoint anchor);

  protected:
    // Marks the background in use, so the user sees where they are.
    void InitWindow() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void Tell(const Change& change);
    void KeepInside();
    std::string dataFolder_;
    std::vector<Observer> observers_;
    QPointer<QWidget> owner_;
    QPoint ownerPos_;
};

}  // namespace m640::ui
