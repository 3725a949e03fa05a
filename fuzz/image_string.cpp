// Image strings of the layouts ("file.png" or file='' source='' dest=''
// corner='' mask='' fade='' hole='' xtiled='' ytiled=''), parsed and drawn
// with a picture into a control's rectangle, plain and tinted.
//
// Input: bytes 0-1 the control's width and height (1-256), then the string.
#include <QImage>
#include <QPainter>
#include <QRect>
#include <QString>

#include <cstddef>
#include <cstdint>

#include "qt_support.h"
#include "ui/toolkit/image.h"

namespace {

// A small picture with some colour and transparency to draw from.
const QImage& Picture() {
    static const QImage picture = [] {
        QImage image(24, 16, QImage::Format_ARGB32);
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                image.setPixel(x, y, qRgba(x * 10, y * 15, 200, (x + y) * 6));
            }
        }
        return image;
    }();
    return picture;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    m640::fuzz::SilenceLogs();
    m640::fuzz::EnsureApplication();
    if (size < 2) {
        return 0;
    }
    const int width = data[0] + 1;
    const int height = data[1] + 1;
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data + 2),
                                           static_cast<qsizetype>(size - 2));
    const tk::ImageString parts = tk::ParseImageString(text);

    QImage canvas(width, height, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    const QRect control(0, 0, width, height);
    (void)tk::DrawImage(painter, control, parts, Picture());
    const QImage tinted = tk::TintImage(Picture(), tk::UnpackLightColour(0x00FF8040u), parts.fade);
    (void)tk::DrawImage(painter, control.adjusted(1, 1, -1, -1), parts, tinted);
    painter.end();
    return 0;
}
