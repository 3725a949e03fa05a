/*
 * Turns image strings into pixels on a painter. DrawImageString parses the string on each call,
 * fetches the picture from one of two static caches and hands both to DrawImage, which works out
 * the rectangles and paints. Loaded pictures stay in an unbounded cache until Clear; tinted
 * variants are built from them and live in a second cache limited by size. The caches have no
 * locks, so calls have to come from one thread at a time.
 */
#include "ui/toolkit/image.h"

#include <QCache>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>

#include <algorithm>

#include "ui/toolkit/control.h"
#include "ui/toolkit/resources.h"

namespace tk {
namespace {

// No picture of the skin is larger; held to it, the numbers of an image
// string cannot overflow in the arithmetic that follows.
constexpr int kMaxImageSide = 1 << 16;

// Negative numbers become 0, so an offset cannot point left of or above its origin.
int ImageNumber(int n) {
    return std::clamp(n, 0, kMaxImageSide);
}

// The string gives right and bottom as exclusive edges, while a QRect built from two points
// includes its last pixel, hence the minus 1. '10,0,30,20' becomes 20 wide and 20 high. '0,0,0,0'
// becomes an empty rectangle, which DrawImage reads as the whole image for source but as nothing
// to draw for dest.
std::optional<QRect> ParseLtrb(const QString& value) {
    const auto m = ParseMargins(value);  // four numbers in order
    if (!m) {
        return std::nullopt;
    }
    return QRect(QPoint(ImageNumber(m->left()), ImageNumber(m->top())),
                 QPoint(ImageNumber(m->right()) - 1, ImageNumber(m->bottom()) - 1));
}

// A value that does not parse gives zero margins, and with those DrawImage stretches or tiles the
// picture whole instead of cutting it in nine.
QMargins ParseCorner(const QString& value) {
    const QMargins m = ParseMargins(value).value_or(QMargins());
    return {ImageNumber(m.left()), ImageNumber(m.top()), ImageNumber(m.right()),
            ImageNumber(m.bottom())};
}

// The mask is part of the key because masked pixels are cleared in the cached copy: a.png with
// mask #FF00FF is kept as a.png|mffff00ff, apart from the unmasked a.png.
QString CacheKey(const QString& file, std::optional<QRgb> mask) {
    return mask ? file + QStringLiteral("|m") + QString::number(*mask, 16) : file;
}

QHash<QString, QImage>& Plain() {
    static QHash<QString, QImage> cache;
    return cache;
}

// Tinted images for pictures that repaint every 20-50 ms; bounded by bytes.
QCache<QString, QImage>& TintedCache() {
    // The limit counts cost units, and Tinted passes each image's byte size as its cost, so this
    // allows 64 MiB of pixels.
    static QCache<QString, QImage> cache(64 * 1024 * 1024);
    return cache;
}

}  // namespace

// Later pairs overwrite earlier ones, and file and res fill the same field, so the last of them
// wins. Text that does not match the pair pattern, such as a value without single quotes, is
// skipped silently.
ImageString ParseImageString(const QString& text) {
    ImageString parts;
    const QString trimmed = text.trimmed();
    // One equals sign is enough to switch to pairs, so a bare file name must not contain one.
    if (!trimmed.contains('=')) {
        parts.file = trimmed;
        return parts;
    }
    static const QRegularExpression kPair(QStringLiteral("(\\w+)\\s*=\\s*'([^']*)'"));
    for (auto it = kPair.globalMatch(trimmed); it.hasNext();) {
        const auto m = it.next();
        const QString key = m.captured(1).toLower();
        const QString value = m.captured(2);
        if (key == QLatin1String("file") || key == QLatin1String("res")) {
            parts.file = value;
        } else if (key == QLatin1String("source")) {
            parts.source = ParseLtrb(value);
        } else if (key == QLatin1String("dest")) {
            parts.dest = ParseLtrb(value);
        } else if (key == QLatin1String("corner")) {
            parts.corner = ParseCorner(value);
        } else if (key == QLatin1String("mask")) {
            QString hex = value;
            hex.remove('#');
            bool ok = false;
            const uint rgb = hex.toUInt(&ok, 16);
            if (ok) {
                // Alpha is forced to opaque because Get compares pixels with their alpha set the
                // same way; '#FF00FF' is stored as 0xFFFF00FF.
                parts.mask = QRgb(rgb | 0xFF000000u);
            }
        } else if (key == QLatin1String("fade")) {
            // toInt yields 0 for text that is not a number, which makes the picture fully
            // transparent.
            parts.fade = std::clamp(value.toInt(), 0, 255);
        } else if (key == QLatin1String("hole")) {
            parts.hole = ParseBool(value);
        } else if (key == QLatin1String("xtiled")) {
            parts.xtiled = ParseBool(value);
        } else if (key == QLatin1String("ytiled")) {
            parts.yTiled = ParseBool(value);
        } else if (key != QLatin1String("restype") && key != QLatin1String("hsl")) {
            qWarning("skin: unknown image key '%s' in \"%s\"", qPrintable(key), qPrintable(text));
        }
    }
    return parts;
}

// The second byte is blue and the third green: 0x332211 unpacks to red 0x11, green 0x33 and blue
// 0x22, the inverse of PackLightColour.
QRgb UnpackLightColour(quint32 colour) {
    return qRgb(colour & 0xFF, (colour >> 16) & 0xFF, (colour >> 8) & 0xFF);
}

QImage TintImage(const QImage& image, QRgb colour, int level) {
    // This format keeps colour and alpha independent, so each can be scaled alone. scanLine
    // detaches shared pixels before they are written, which leaves the caller's image, here often
    // the cached one, unchanged.
    QImage out = image.convertToFormat(QImage::Format_ARGB32);
    const int strength = std::clamp(level, 0, 255);
    for (int y = 0; y < out.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            const QRgb px = line[x];
            // The brightest channel counts as the grey level. With colour (255, 128, 0) and level
            // 128, an opaque pixel (200, 100, 50) has grey 200 and becomes (200, 100, 0) with
            // alpha 128.
            const int grey = std::max({qRed(px), qGreen(px), qBlue(px)});
            line[x] = qRgba(qRed(colour) * grey / 255, qGreen(colour) * grey / 255,
                            qBlue(colour) * grey / 255, qAlpha(px) * strength / 255);
        }
    }
    return out;
}

QImage ImageCache::Get(const QString& file, std::optional<QRgb> mask) {
    if (file.isEmpty()) {
        return {};
    }
    const QString key = CacheKey(file, mask);
    auto& cache = Plain();
    if (auto it = cache.constFind(key); it != cache.constEnd()) {
        return *it;
    }
    QImage image(ResourceManager::Instance().ResolvePath(file));
    if (image.isNull()) {
        qWarning("skin: image \"%s\" cannot be loaded", qPrintable(file));
    } else {
        image = image.convertToFormat(QImage::Format_ARGB32);
        if (mask) {
            for (int y = 0; y < image.height(); ++y) {
                auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
                for (int x = 0; x < image.width(); ++x) {
                    // Only exact colour matches are cleared, whatever their alpha; a pixel one
                    // shade off stays.
                    if ((line[x] | 0xFF000000u) == *mask) {
                        line[x] = 0;
                    }
                }
            }
        }
    }
    cache.insert(key, image);  // a failed load is remembered too: reported once
    return image;
}

QImage ImageCache::Tinted(const QString& file, std::optional<QRgb> mask, QRgb colour, int level) {
    // The colour's alpha is left out of the key because TintImage ignores it.
    const QString key = CacheKey(file, mask) + '|' + QString::number(colour & 0xFFFFFF, 16) + '|' +
                        QString::number(level);
    auto& cache = TintedCache();
    if (QImage* hit = cache.object(key)) {
        return *hit;
    }
    const QImage source = Get(file, mask);
    if (source.isNull()) {
        return {};
    }
    auto* tinted = new QImage(TintImage(source, colour, level));
    // insert takes ownership and may delete the object at once when its cost exceeds the cache
    // limit, so the result is copied first; the copy shares its pixels.
    const QImage result = *tinted;
    cache.insert(key, tinted, std::max<qsizetype>(1, tinted->sizeInBytes()));
    return result;
}

// Failed loads are forgotten as well, so the next Get of a missing file tries to load it and warns
// again.
void ImageCache::Clear() {
    Plain().clear();
    TintedCache().clear();
}

int ImageCache::TintedCount() {
    return int(TintedCache().count());
}

bool DrawImage(QPainter& painter, const QRect& control, const ImageString& parts,
               const QImage& image) {
    if (image.isNull()) {
        return false;
    }
    QRect dest = control;
    if (parts.dest) {
        // A dest that passes the control's right or bottom edge is shortened, and the picture is
        // scaled into what remains. In a control spanning x 10 to 109, dest '20,0,150,30' starts
        // at 30 and would end at 159; it is held to 109, which leaves 80 pixels.
        dest = QRect(control.topLeft() + parts.dest->topLeft(), parts.dest->size());
        dest.setRight(std::min(dest.right(), control.right()));
        dest.setBottom(std::min(dest.bottom(), control.bottom()));
    }
    QRect source = image.rect();
    if (parts.source && !parts.source->isEmpty()) {
        source = parts.source->intersected(image.rect());
    }
    if (dest.isEmpty() || source.isEmpty()) {
        return false;
    }
    painter.save();
    // Tiles are drawn at full size, so the last one can reach past the control; the clip cuts it
    // there and keeps within any clip the painter already has.
    painter.setClipRect(control, Qt::IntersectClip);
    // Fade multiplies the opacity already set on the painter, so it combines with a fade of the
    // caller.
    painter.setOpacity(painter.opacity() * parts.fade / 255.0);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Corners larger than the picture or the place take what there is.
    QMargins c = parts.corner;
    // Left and top are served first, right and bottom get the remainder: with 10 pixels available,
    // margins 8 and 8 become 8 and 2. This keeps the cut positions below in ascending order.
    c.setLeft(std::min(c.left(), std::min(source.width(), dest.width())));
    c.setRight(std::min(c.right(), std::min(source.width(), dest.width()) - c.left()));
    c.setTop(std::min(c.top(), std::min(source.height(), dest.height())));
    c.setBottom(std::min(c.bottom(), std::min(source.height(), dest.height()) - c.top()));
    if (c.isNull()) {
        if (parts.xtiled || parts.yTiled) {
            // A direction that is not tiled gets a step as long as dest, so its loop runs once and
            // the picture stretches that way. Both steps are at least 1 because empty rectangles
            // have returned earlier.
            const int stepX = parts.xtiled ? source.width() : dest.width();
            const int stepY = parts.yTiled ? source.height() : dest.height();
            for (int y = dest.top(); y <= dest.bottom(); y += stepY) {
                for (int x = dest.left(); x <= dest.right(); x += stepX) {
                    painter.drawImage(QRect(x, y, stepX, stepY), image, source);
                }
            }
        } else {
            painter.drawImage(dest, image, source);
        }
    } else {
        // Nine parts: corners keep their size, edges stretch along, the middle stretches both ways.
        const int xs[] = {source.left(), source.left() + c.left(), source.right() + 1 - c.right(),
                          source.right() + 1};
        // The last position is one past the far edge: a source starting at 0, 30 high, with top
        // and bottom corners of 5 is cut at 0, 5, 25 and 30, so its middle row covers 5 to 24.
        const int ys[] = {source.top(), source.top() + c.top(), source.bottom() + 1 - c.bottom(),
                          source.bottom() + 1};
        const int xd[] = {dest.left(), dest.left() + c.left(), dest.right() + 1 - c.right(),
                          dest.right() + 1};
        const int yd[] = {dest.top(), dest.top() + c.top(), dest.bottom() + 1 - c.bottom(),
                          dest.bottom() + 1};
        for (int row = 0; row < 3; ++row) {
            for (int col = 0; col < 3; ++col) {
                if (parts.hole && row == 1 && col == 1) {
                    continue;
                }
                const QRect s(QPoint(xs[col], ys[row]), QPoint(xs[col + 1] - 1, ys[row + 1] - 1));
                const QRect d(QPoint(xd[col], yd[row]), QPoint(xd[col + 1] - 1, yd[row + 1] - 1));
                // A zero margin makes its row or column empty, as do corners that leave nothing
                // between them.
                if (!s.isEmpty() && !d.isEmpty()) {
                    painter.drawImage(d, image, s);
                }
            }
        }
    }
    painter.restore();
    return true;
}

bool DrawImageString(QPainter& painter, const QRect& control, const QString& text, bool tint,
                     quint32 colour, int level) {
    if (text.isEmpty()) {
        return false;
    }
    const ImageString parts = ParseImageString(text);
    const QImage image =
        tint ? ImageCache::Tinted(parts.file, parts.mask, UnpackLightColour(colour), level)
             : ImageCache::Get(parts.file, parts.mask);
    return DrawImage(painter, control, parts, image);
}

}  // namespace tk
