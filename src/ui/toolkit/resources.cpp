/*
 * Keeps the skin state that all windows read: the skin folder, a table of resource ids, a table of
 * texts and a table of fonts. Set the folder first, because the loaders turn file names into paths
 * through it. Lookups do not fail: an unknown id comes back as itself, and an unknown font id
 * gives the default font. Changing the font table tells no control by itself; that takes the
 * signal sent by ApplyFonts.
 */
#include "ui/toolkit/resources.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QXmlStreamReader>

namespace tk {

// Works by position rather than with QString::arg, so a "%1" in the text is left alone. Repeated
// calls fill one placeholder after another: "%d of %d" with 3 gives "3 of %d", and a second call
// with 10 gives "3 of 10". A text without "%d" is returned unchanged.
QString FormatNumber(const QString& text, long long number) {
    QString out = text;
    const qsizetype at = out.indexOf(QStringLiteral("%d"));
    if (at >= 0) {
        out.replace(at, 2, QString::number(number));
    }
    return out;
}

// Built on the first call, which must come after the application object exists: the initializer of
// defaultFont_ runs MakeFont, and that queries QFontDatabase.
ResourceManager& ResourceManager::Instance() {
    static ResourceManager instance;
    return instance;
}

// The closing slash lets ResolvePath simply join the strings. An empty path stays empty, since a
// lone "/" would turn relative names into paths from the file system root.
void ResourceManager::SetResourcePath(const QString& path) {
    resourcePath_ = QDir::fromNativeSeparators(path);
    if (!resourcePath_.isEmpty() && !resourcePath_.endsWith('/')) {
        resourcePath_ += '/';
    }
}

QString ResourceManager::ResolvePath(const QString& name) const {
    QString path = name;
    // Replaced by hand because Qt's separator conversion leaves backslashes alone outside Windows.
    // With the folder "skin/", "XML\a.xml" becomes "skin/XML/a.xml".
    path.replace('\\', '/');
    if (path.isEmpty() || QDir::isAbsolutePath(path) || path.startsWith(QStringLiteral(":/"))) {
        return path;
    }
    return resourcePath_ + path;
}

// Entries go straight into resources_, so several lists add up and a repeated id takes the later
// path. After an XML error the entries read before it remain, although the result is false.
bool ResourceManager::LoadResource(const QString& file) {
    QFile in(ResolvePath(file));
    if (!in.open(QIODevice::ReadOnly)) {
        qWarning("skin: cannot read resource list %s", qPrintable(in.fileName()));
        return false;
    }
    QXmlStreamReader xml(&in);
    while (!xml.atEnd()) {
        xml.readNext();
        const auto attrs = xml.attributes();
        // The element's name does not matter; having both attributes makes it an entry.
        if (xml.isStartElement() && attrs.hasAttribute(QStringLiteral("id")) &&
            attrs.hasAttribute(QStringLiteral("path"))) {
            resources_.insert(attrs.value(QStringLiteral("id")).toString(),
                              attrs.value(QStringLiteral("path")).toString());
        }
    }
    if (xml.hasError()) {
        qWarning("skin: %s line %lld: %s", qPrintable(in.fileName()), xml.lineNumber(),
                 qPrintable(xml.errorString()));
        return false;
    }
    return true;
}

bool ResourceManager::LoadStyleSheet(const QString& file) {
    QFile in(ResolvePath(file));
    if (!in.open(QIODevice::ReadOnly)) {
        qWarning("skin: cannot read style sheet %s", qPrintable(in.fileName()));
        return false;
    }
    // Replaces the whole application style sheet, so rules from an earlier skin do not linger.
    qApp->setStyleSheet(QString::fromUtf8(in.readAll()));
    return true;
}

// Gives a file name, not a path; callers still pass the result through ResolvePath.
QString ResourceManager::ResolveResource(const QString& idOrName) const {
    return resources_.value(idOrName, idOrName);
}

bool ResourceManager::LoadLanguage(const QString& file) {
    QFile in(ResolvePath(file));
    if (!in.open(QIODevice::ReadOnly)) {
        qWarning("skin: cannot read language file %s", qPrintable(in.fileName()));
        return false;
    }
    // Filled on the side and moved into texts_ only after the whole file has parsed, so an error
    // halfway cannot leave two languages mixed.
    QHash<QString, QString> texts;
    QXmlStreamReader xml(&in);
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == QLatin1String("Text")) {
            const QString id = xml.attributes().value(QStringLiteral("id")).toString();
            // Moves the reader on to the end tag, so the id has to be read first. A child element
            // inside the text is an XML error here and makes the load fail.
            const QString value = xml.readElementText();
            if (!id.isEmpty()) {
                texts.insert(id, value);
            }
        }
    }
    if (xml.hasError()) {
        qWarning("skin: %s line %lld: %s", qPrintable(in.fileName()), xml.lineNumber(),
                 qPrintable(xml.errorString()));
        return false;
    }
    texts_ = std::move(texts);
    return true;
}

QString ResourceManager::Text(const QString& id) const {
    return texts_.value(id, id);
}

// Tries the wanted face, then the fallbacks in table order, then the application's default family,
// so a font can be made even when none of them is installed.
QString ResourceManager::ResolveFamily(const QString& face) {
    if (!face.isEmpty() && QFontDatabase::hasFamily(face)) {
        return face;
    }
    static const char* const kFallbacks[] = {"Noto Sans", "Noto Sans CJK SC", "DejaVu Sans"};
    for (const char* fallback : kFallbacks) {
        if (QFontDatabase::hasFamily(QString::fromLatin1(fallback))) {
            return QString::fromLatin1(fallback);
        }
    }
    return QFont().family();
}

QFont ResourceManager::MakeFont(const QString& face, int size, bool bold, bool underline,
                                bool italic) {
    QFont font(ResolveFamily(face));
    // Qt rejects pixel sizes of zero or less, so 0 or -3 becomes 14.
    font.setPixelSize(size > 0 ? size : 14);
    font.setBold(bold);
    font.setUnderline(underline);
    font.setItalic(italic);
    return font;
}

void ResourceManager::AddFont(int id, const QString& face, int size, bool bold, bool underline,
                              bool italic) {
    fonts_.insert(id, MakeFont(face, size, bold, underline, italic));
}

void ResourceManager::SetDefaultFont(const QString& face, int size, bool bold, bool underline,
                                     bool italic) {
    defaultFont_ = MakeFont(face, size, bold, underline, italic);
}

// Leaves defaultFont_ alone, so GetFont still has an answer while the table is empty.
void ResourceManager::RemoveAllFonts() {
    fonts_.clear();
}

QFont ResourceManager::GetFont(int id) const {
    return fonts_.value(id, defaultFont_);
}

void ResourceManager::SetInterfaceFonts(const QString& face) {
    struct Entry {
        int id;
        int size;
        bool bold;
        bool underline;
    };
    // Columns are id, pixel size, bold and underline: id 1 is the underlined entry, id 50 the bold
    // one.
    static constexpr Entry kTable[] = {
        {0, 15, false, false}, {1, 14, false, true},   {2, 18, false, false},
        {3, 30, false, false}, {4, 16, false, false},  {5, 20, false, false},
        {6, 22, false, false}, {7, 14, false, false},  {8, 12, false, false},
        {9, 11, false, false}, {10, 10, false, false}, {11, 28, false, false},
        {50, 18, true, false}};
    // Also drops ids added separately through AddFont; they must be added again afterwards.
    RemoveAllFonts();
    SetDefaultFont(face, 14);
    for (const Entry& e : kTable) {
        AddFont(e.id, face, e.size, e.bold, e.underline);
    }
    // Sent once, after the last entry, so controls read a finished table.
    ApplyFonts();
}

int ResourceManager::AddPrivateFont(const QByteArray& data) {
    const int handle = QFontDatabase::addApplicationFontFromData(data);
    // Only valid handles are kept, so RemovePrivateFonts does not try to remove a failed
    // registration.
    if (handle >= 0) {
        privateFonts_.push_back(handle);
    }
    return handle;
}

int ResourceManager::AddPrivateFontFile(const QString& path) {
    // The path is used as given; the skin folder is not put in front.
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly)) {
        return -1;
    }
    return AddPrivateFont(in.readAll());
}

QStringList ResourceManager::PrivateFontFamilies(int handle) const {
    return QFontDatabase::applicationFontFamilies(handle);
}

void ResourceManager::RemovePrivateFonts() {
    while (!privateFonts_.isEmpty()) {
        QFontDatabase::removeApplicationFont(privateFonts_.takeLast());
    }
}

}  // namespace tk
