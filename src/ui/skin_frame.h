// The background chooser of the main window: a picture or a plain colour
// behind the window. The choice is written to "main.ini" in the data
// folder (the program does not read it back).
#pragma once

#include <QColor>
#include <QString>

#include <functional>
#include <vector>

#include "ui/file_dialogs.h"
#include "ui/toolkit/window.h"

namespace m640::ui {

// Writes "[SKINIMAGE] FLAGS=.. IMAGE=.." to "main.ini" in `folder`.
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

  private:
    void Tell(const Change& change);
    std::string dataFolder_;
    std::vector<Observer> observers_;
};

}  // namespace m640::ui
