/*
 * Prepares the interface at start-up and switches its language while it runs. Fonts, skin and
 * texts all go through the toolkit's single ResourceManager, and control classes through its
 * ControlFactory. StartLanguageIndex only picks an index; ApplyLanguage carries out the change and
 * remembers it in g_currentLanguage. The language list and settings paths are looked up at each
 * use, so SetLanguagePaths has to be called before the functions it should affect.
 */
#include "ui/app_setup.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QLocale>
#include <QWidget>

#include "app/language.h"
#include "devices/device_classes.h"
#include "platform/app_paths.h"
#include "platform/debug_log.h"
#include "ui/controls/picture_controls.h"
#include "ui/device_option.h"
#include "ui/device_profile.h"
#include "ui/key_set_panel.h"
#include "ui/light_panel.h"
#include "ui/power_panel.h"
#include "ui/toolkit/builder.h"
#include "ui/toolkit/resources.h"
#include "ui/toolkit/window.h"

namespace m640::ui {

namespace {

// -1 means that no language has been applied yet, so a first call with index 0 is not taken for a
// repeat.
int g_currentLanguage = -1;
QString g_languageConfig;
QString g_settingsFile;

QString LanguageConfigPath() {
    // The parts are joined without a separator, so the program folder must end with a slash. The
    // same holds for the folder given to LoadPrivateFonts and LoadSkin.
    return g_languageConfig.isEmpty() ? QString::fromStdString(platform::ProgramFolder()) +
                                            QStringLiteral("DefaultData/Language.config")
                                      : g_languageConfig;
}

std::string SettingsPath() {
    return g_settingsFile.isEmpty() ? app::SettingsFilePath() : g_settingsFile.toStdString();
}

// Window message that tells secondary windows to reload their texts.
constexpr unsigned kMsgLanguage = 0x0C11;

}  // namespace

QStringList LoadPrivateFonts(const QString& programFolder) {
    // File and the face it brings; the free faces shipped stand in for the
    // display faces the interface was designed with.
    static const struct {
        const char* file;
        const char* face;
    } kFonts[] = {
        {"Font/NotoSansCJK-Regular.ttc", app::kSimplifiedChineseFace},
        {"Font/NotoSans-Regular.ttf", app::kLatinFace},
        {"Font/NotoSansThai-Regular.ttf", app::kThaiFace},
    };
    QStringList loaded;
    const QStringList installed = QFontDatabase::families();
    for (const auto& f : kFonts) {
        // The face name must match an installed family exactly, including letter case.
        if (installed.contains(QString::fromLatin1(f.face))) {
            continue;  // the system has it already: no need to hold a copy
        }
        const QString path = programFolder + QString::fromLatin1(f.file);
        // A negative result means the font was not added, so the path is left out of the returned
        // list.
        if (tk::ResourceManager::Instance().AddPrivateFontFile(path) >= 0) {
            loaded << path;
        }
    }
    return loaded;
}

void RegisterCustomControls() {
    tk::RegisterPictureControls();
    devices::RegisterDeviceClasses();
    // Each class name is paired with a function that builds a new control on each call. The name
    // is the link to the class, so the two must be changed together.
    tk::ControlFactory::Instance().RegistControl(QStringLiteral("CDeviceOptionUI"),
                                                 [] { return new CDeviceOptionUI(); });
    tk::ControlFactory::Instance().RegistControl(QStringLiteral("CMpDevicePowerUI"),
                                                 [] { return new CMpDevicePowerUI(); });
    tk::ControlFactory::Instance().RegistControl(QStringLiteral("CDeviceProfileUI"),
                                                 [] { return new CDeviceProfileUI(); });
    tk::ControlFactory::Instance().RegistControl(QStringLiteral("CKeySetControlUI"),
                                                 [] { return new CKeySetControlUI(); });
    tk::ControlFactory::Instance().RegistControl(QStringLiteral("CLightControlUI"),
                                                 [] { return new CLightControlUI(); });
}

bool LoadSkin(const QString& programFolder) {
    auto& res = tk::ResourceManager::Instance();
    // Set first, because the two files below are given by bare names.
    res.SetResourcePath(programFolder + QStringLiteral("skin/"));
    // The style sheet names its pictures "skin:...", wherever the program lives.
    QDir::setSearchPaths(QStringLiteral("skin"), {programFolder + QStringLiteral("skin/")});
    // Only this result decides the return value. The style sheet and the control classes are still
    // processed when it fails.
    const bool ok = res.LoadResource(QStringLiteral("res.xml"));
    res.LoadStyleSheet(QStringLiteral("style.qss"));
    RegisterCustomControls();
    return ok;
}

int CurrentLanguage() {
    return g_currentLanguage;
}

void SetLanguagePaths(const QString& languageConfig, const QString& settingsFile) {
    // An empty path brings back the default location for that file.
    g_languageConfig = languageConfig;
    g_settingsFile = settingsFile;
}

int StartLanguageIndex() {
    // Nothing is switched or stored here. The system locale is passed as language and territory,
    // such as "zh_CN".
    const auto list = app::ReadLanguageList(LanguageConfigPath().toStdString());
    return app::GetLanguageIndex(list, app::ReadStoredLanguage(SettingsPath()),
                                 QLocale::system().name().toStdString());
}

void ApplyLanguage(int index) {
    if (index == g_currentLanguage) {
        return;
    }
    auto& res = tk::ResourceManager::Instance();
    // Needs both the new and the previous index, so it must run before g_currentLanguage is
    // updated. Without a returned face the present fonts stay.
    if (const auto face = app::ChooseInterfaceFace(index, g_currentLanguage)) {
        res.RemoveAllFonts();
        res.SetInterfaceFonts(QString::fromStdString(*face));
        res.ApplyFonts();
    }
    // Set before the list is read, so a second call with the same index returns at once even if no
    // entry was found.
    g_currentLanguage = index;
    std::string error;
    const auto list = app::ReadLanguageList(LanguageConfigPath().toStdString(), &error);
    // Stays 0 when the index has no entry, and that value is then stored as the choice.
    int id = 0;
    if (index >= 0 && static_cast<size_t>(index) < list.size()) {
        const auto& entry = list[static_cast<size_t>(index)];
        res.SetLanguage(QString::fromStdString(entry.name));
        res.LoadLanguage(QString::fromStdString(entry.file));
        // The settings keep the entry's id, not its position in the list.
        id = entry.id;
    } else {
        // No list or no such entry: the texts stay as they are.
        if (!error.empty()) {
            debuglog::Write(debuglog::kDevLink, error);
        }
        res.SetLanguage(QString());
    }
    // Runs after both branches, once the language has been set, so that the texts are taken from
    // the new state.
    res.ReloadText();
    if (app::StoreLanguage(SettingsPath(), id)) {
        debuglog::Write(debuglog::kDevLink, "写成功！");
    }
    for (QWidget* w : QApplication::topLevelWidgets()) {
        // Top-level widgets that are not toolkit windows are skipped.
        auto* window = dynamic_cast<tk::WindowImplBase*>(w);
        if (window == nullptr) {
            continue;
        }
        window->update();
        // The main window only gets the repaint request above; other windows also receive the
        // message, with the new index as its first parameter.
        if (window->GetWindowClassName() != QLatin1String("MainWnd")) {
            window->PostMessage(kMsgLanguage, static_cast<quintptr>(index), 0);
        }
    }
}

}  // namespace m640::ui
