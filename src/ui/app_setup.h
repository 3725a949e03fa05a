// Start-up pieces of the program that need the toolkit: private fonts, the
// skin, the custom control classes and the interface language.
#pragma once

#include <QString>
#include <QStringList>

namespace m640::ui {

// Loads the private fonts from "<program>/Font/" in their fixed order; a
// missing file is skipped, and so is a face the system already has.
// Returns the files loaded.
QStringList LoadPrivateFonts(const QString& programFolder);

// Points the toolkit at "<program>/skin/", reads "res.xml" and the style
// sheet, and registers the custom control classes. False when the skin
// cannot be read.
bool LoadSkin(const QString& programFolder);
void RegisterCustomControls();

// Switches the interface language to entry `index` of "Language.config":
// fonts (when the script changes), texts, the stored choice, and tells the
// open windows. Nothing happens when `index` is the current language.
void ApplyLanguage(int index);
int CurrentLanguage();
// The index to start with: the stored choice, else one that suits the locale.
int StartLanguageIndex();
// Test seam: where "DefaultData" and the settings file are.
void SetLanguagePaths(const QString& languageConfig, const QString& settingsFile);

}  // namespace m640::ui
