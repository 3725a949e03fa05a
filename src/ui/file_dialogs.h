// Open and save dialogs behind a seam that tests replace.
#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

namespace m640::ui {

// What a dialog is asked for. AskOpenFile and AskSaveFile fill in the folder
// (the last one used, else the home folder) and add "All files" to the filters.
struct FileDialogRequest {
    QString folder;
    // Proposed in a save dialog; empty for none.
    QString fileName;
    // Qt filters, each labelled once: "Profile files (*.json)".
    QStringList filters;
    // The folder joined with the file name: the dialog's starting path.
    QString StartPath() const;
};

// Returns the chosen path, empty when cancelled.
using FileDialogFn = std::function<QString(QWidget* parent, const FileDialogRequest& request)>;
void SetOpenFileDialog(FileDialogFn dialog);
void SetSaveFileDialog(FileDialogFn dialog);

// One filter of a dialog: the label's text identifier, shown in the current
// language, with its patterns ("*.json", "*.png *.jpg").
QString FileFilter(const QString& labelId, const QString& patterns);
// Where the next dialog opens: the folder of the last chosen file, else the
// home folder.
QString LastDialogFolder();
void ForgetLastDialogFolder();

QString AskOpenFile(QWidget* parent, const QStringList& filters);
QString AskSaveFile(QWidget* parent, const QStringList& filters, const QString& suggestedName);

// The earlier form: a ready Qt filter string (";;" between filters), tests'
// dialogs that look only at it. Kept for the callers that still use it.
using FileDialog = std::function<QString(QWidget* parent, const QString& filter)>;
void SetOpenFileDialog(FileDialog dialog);
void SetSaveFileDialog(FileDialog dialog);
QString AskOpenFile(QWidget* parent, const QString& filter);
QString AskSaveFile(QWidget* parent, const QString& filter);

}  // namespace m640::ui
