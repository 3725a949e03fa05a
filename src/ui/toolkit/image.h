// Image strings and their drawing: "file.png" or key='value' pairs
//   file|res  source='l,t,r,b'  dest='l,t,r,b'  corner='l,t,r,b'  mask='#RRGGBB'  fade='0..255'
//   hole='true'  xtiled='true'  ytiled='true'  (restype and hsl are accepted and ignored)
// dest is an offset rectangle within the control; an empty source means the whole image.
#pragma once

#include <QImage>
#include <QMargins>
#include <QPainter>
#include <QRect>
#include <QString>

#include <optional>

namespace tk {

struct ImageString {
    QString file;
    std::optional<QRect> source;  // image pixels (left, top, right, bottom made a QRect)
    std::optional<QRect> dest;    // offsets within the control
    QMargins corner;
    std::optional<QRgb> mask;
    int fade = 255;
    bool hole = false;
    bool xtiled = false;
    bool yTiled = false;
};

// Parses an image string. Unknown keys are reported and skipped; an empty file means nothing to
// draw.
ImageString ParseImageString(const QString& text);

// Packs a light colour the way the device pictures hand it over: red in the low byte, blue in
// the next, green in the third.
constexpr quint32 PackLightColour(int red, int green, int blue) {
    return quint32(red & 0xFF) | quint32(blue & 0xFF) << 8 | quint32(green & 0xFF) << 16;
}
QRgb UnpackLightColour(quint32 colour);

// Tinting: the image's shape (alpha) and brightness (grey level) painted in a colour, with the
// alpha scaled by level / 255.
QImage TintImage(const QImage& image, QRgb colour, int level);

class ImageCache {
  public:
    // The image of a file name (skin-relative or absolute), null when it cannot be loaded; a
    // missing file is reported once.
    static QImage Get(const QString& file, std::optional<QRgb> mask = std::nullopt);
    // The tinted image, cached by file, mask, colour and level.
    static QImage Tinted(const QString& file, std::optional<QRgb> mask, QRgb colour, int level);
    static void Clear();
    static int TintedCount();  // for tests: how many tinted images are cached
};

// Draws an image string into the control rectangle. With tint set, the image is drawn in the
// colour (packed as PackLightColour) at the level. Returns false when nothing could be drawn.
bool DrawImageString(QPainter& painter, const QRect& control, const QString& text,
                     bool tint = false, quint32 colour = 0, int level = 255);
bool DrawImage(QPainter& painter, const QRect& control, const ImageString& parts,
               const QImage& image);

}  // namespace tk
