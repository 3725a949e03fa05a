#include "ui/file_dialogs.h"

#include <QFileDialog>

namespace m640::ui {

namespace {

FileDialog& OpenDialog() {
    static FileDialog dialog = [](QWidget* parent, const QString& filter) {
        return QFileDialog::getOpenFileName(parent, QString(), QString(), filter);
    };
    return dialog;
}

FileDialog& SaveDialog() {
    static FileDialog dialog = [](QWidget* parent, const QString& filter) {
        return QFileDialog::getSaveFileName(parent, QString(), QString(), filter);
    };
    return dialog;
}

}  // namespace

void SetOpenFileDialog(FileDialog dialog) {
    OpenDialog() = std::move(dialog);
}
void SetSaveFileDialog(FileDialog dialog) {
    SaveDialog() = std::move(dialog);
}
QString AskOpenFile(QWidget* parent, const QString& filter) {
    return OpenDialog()(parent, filter);
}
QString AskSaveFile(QWidget* parent, const QString& filter) {
    return SaveDialog()(parent, filter);
}

}  // namespace m640::ui
