/*
 * Asks for a file to open or save and remembers the folder of the choice for the next dialog. Both
 * paths build a request, hand it to a replaceable function object and pass the answer through
 * Remember; the string-based overloads convert to the list form and join the same path. The folder
 * and the two function objects are shared by the whole process without locking, so calls belong on
 * one thread.
 */
#include "ui/file_dialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

#include "ui/toolkit/resources.h"

namespace m640::ui {

namespace {

QString& LastFolder() {
    static QString folder;
    return folder;
}

FileDialogFn& OpenDialog() {
    static FileDialogFn dialog = [](QWidget* parent, const FileDialogRequest& r) {
        return QFileDialog::getOpenFileName(parent, QString(), r.StartPath(),
                                            r.filters.join(QStringLiteral(";;")));
    };
    return dialog;
}

FileDialogFn& SaveDialog() {
    static FileDialogFn dialog = [](QWidget* parent, const FileDialogRequest& r) {
        return QFileDialog::getSaveFileName(parent, QString(), r.StartPath(),
                                            r.filters.join(QStringLiteral(";;")));
    };
    return dialog;
}

FileDialogRequest Request(const QStringList& filters, const QString& fileName) {
    FileDialogRequest r;
    r.folder = LastDialogFolder();
    r.fileName = fileName;
    r.filters = filters;
    // The comparison is on the whole text, label included: a "*" filter under another label does
    // not count as present, and this one is still added.
    const QString all = FileFilter(QStringLiteral("file_filter_all"), QStringLiteral("*"));
    if (!r.filters.contains(all)) {
        r.filters << all;
    }
    return r;
}

QString Remember(const QString& chosen) {
    // A cancelled dialog gives an empty path and leaves the remembered folder as it was.
    if (!chosen.isEmpty()) {
        LastFolder() = QFileInfo(chosen).absolutePath();
    }
    return chosen;
}

// The wrapped function gets only the joined filters; the folder and the proposed file name are
// dropped.
FileDialogFn Adapt(FileDialog dialog) {
    return [dialog = std::move(dialog)](QWidget* parent, const FileDialogRequest& r) {
        return dialog(parent, r.filters.join(QStringLiteral(";;")));
    };
}

}  // namespace

QString FileDialogRequest::StartPath() const {
    return fileName.isEmpty() ? folder : QDir(folder).filePath(fileName);
}

void SetOpenFileDialog(FileDialogFn dialog) {
    OpenDialog() = std::move(dialog);
}
void SetSaveFileDialog(FileDialogFn dialog) {
    SaveDialog() = std::move(dialog);
}

QString FileFilter(const QString& labelId, const QString& patterns) {
    return tk::ResourceManager::Instance().Text(labelId) + QStringLiteral(" (") + patterns +
           QLatin1Char(')');
}

QString LastDialogFolder() {
    const QString& last = LastFolder();
    // A remembered folder that has since been deleted falls back to the home folder.
    return !last.isEmpty() && QFileInfo(last).isDir() ? last : QDir::homePath();
}

void ForgetLastDialogFolder() {
    LastFolder().clear();
}

QString AskOpenFile(QWidget* parent, const QStringList& filters) {
    return Remember(OpenDialog()(parent, Request(filters, QString())));
}

QString AskSaveFile(QWidget* parent, const QStringList& filters, const QString& suggestedName) {
    return Remember(SaveDialog()(parent, Request(filters, suggestedName)));
}

void SetOpenFileDialog(FileDialog dialog) {
    // Adapt returns a FileDialogFn, so this picks the other overload and does not call itself.
    SetOpenFileDialog(Adapt(std::move(dialog)));
}
void SetSaveFileDialog(FileDialog dialog) {
    SetSaveFileDialog(Adapt(std::move(dialog)));
}
QString AskOpenFile(QWidget* parent, const QString& filter) {
    // Empty parts are skipped, so an empty filter string leaves just the filter that Request adds.
    return AskOpenFile(parent, filter.split(QStringLiteral(";;"), Qt::SkipEmptyParts));
}
QString AskSaveFile(QWidget* parent, const QString& filter) {
    return AskSaveFile(parent, filter.split(QStringLiteral(";;"), Qt::SkipEmptyParts), QString());
}

}  // namespace m640::ui
