// Skin resources shared by all windows: the skin folder, the resource list, the language texts and
// the interface font table.
#pragma once

#include <QByteArray>
#include <QFont>
#include <QHash>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVector>

namespace tk {

// Replaces the first "%d" of a text by the decimal number, literally; every other character of
// the text (other "%" sequences included) stays as it is.
QString FormatNumber(const QString& text, long long number);

class ResourceManager : public QObject {
    Q_OBJECT

  public:
    static ResourceManager& Instance();

    // The skin folder; relative file names of layouts and images are taken from here.
    void SetResourcePath(const QString& path);
    QString GetResourcePath() const { return resourcePath_; }
    // Turns a skin-relative name ("XML\\DeviceXml\\a.xml") into a path; absolute names stay.
    QString ResolvePath(const QString& name) const;
    // Reads the resource list ("res.xml"): ids of layout files and images. False when unreadable.
    bool LoadResource(const QString& file);
    // Gives the application the skin's style sheet; false (keeping the old one) when unreadable.
    bool LoadStyleSheet(const QString& file);
    // A resource id's file name, or the name itself when it is no id.
    QString ResolveResource(const QString& idOrName) const;

    // Languages: the name given to the language selection and the text file loaded for it.
    void SetLanguage(const QString& name) { language_ = name; }
    QString GetLanguage() const { return language_; }
    // Loads a language file; a missing or bad file keeps the current texts and returns false.
    bool LoadLanguage(const QString& file);
    void ClearTexts() { texts_.clear(); }
    // The text of an identifier, or the argument itself when it is no identifier.
    QString Text(const QString& id) const;
    bool HasText(const QString& id) const { return texts_.contains(id); }
    // Tells every control to show its texts again.
    void ReloadText() { emit textsChanged(); }

    // Font table (all fonts shared by every window). Sizes are pixel heights.
    void AddFont(int id, const QString& face, int size, bool bold = false, bool underline = false,
                 bool italic = false);
    void SetDefaultFont(const QString& face, int size, bool bold = false, bool underline = false,
                        bool italic = false);
    void RemoveAllFonts();
    // The font of an id; the default font for an unknown id or -1.
    QFont GetFont(int id) const;
    // Fills the interface font table with one face: ids 0..11 and 50, default size 14.
    void SetInterfaceFonts(const QString& face);
    // Tells every control to take its font again (after the table changed).
    void ApplyFonts() { emit fontsChanged(); }

    // The face itself when installed (or loaded privately), else the first installed fallback.
    static QString ResolveFamily(const QString& face);

    // Private fonts: registered from memory for this process, removed in reverse order.
    int AddPrivateFont(const QByteArray& data);   // -1 when the data is no font
    int AddPrivateFontFile(const QString& path);  // -1 when missing or unreadable
    QStringList PrivateFontFamilies(int handle) const;
    void RemovePrivateFonts();

  signals:
    void textsChanged();
    void fontsChanged();

  private:
    ResourceManager() = default;
    static QFont MakeFont(const QString& face, int size, bool bold, bool underline, bool italic);

    QString resourcePath_;
    QHash<QString, QString> resources_;
    QString language_;
    QHash<QString, QString> texts_;
    QMap<int, QFont> fonts_;
    QFont defaultFont_ = MakeFont(QString(), 14, false, false, false);
    QVector<int> privateFonts_;
};

}  // namespace tk
