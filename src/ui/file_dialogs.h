// Open and save dialogs behind a seam that tests replace.
#pragma once

#include <QString>
#include <QWidget>

#include <functional>

namespace m640::ui {

// Returns the chosen path, empty when cancelled.
using FileDialog = std::function<QString(QWidget* parent, const QString& filter)>;
void SetOpenFileDialog(FileDialog dialog);
void SetSaveFileDialog(FileDialog dialog);
QString AskOpenFile(QWidget* parent, const QString& filter);
QString AskSaveFile(QWidget* parent, const QString& filter);

}  // namespace m640::ui
