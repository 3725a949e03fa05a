/*
 * Draws the keys of a device picture with their lights, lets the user choose keys by click or
 * drag, and adds the smaller picture controls and the table that creates them by name. A key keeps
 * its look in two cached layers, one under the light and one over it, so a new light needs only a
 * new tint between them. Either the key paints these itself or the panel's CKeyLightLayer shows
 * them. Mouse events that land on a key go to the parent panel in the panel's coordinates; the
 * panel tracks the drag and writes the result back through SetSelected.
 */
#include "ui/controls/picture_controls.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionButton>

#include <algorithm>

#include "ui/controls/key_light_layer.h"
#include "ui/toolkit/builder.h"
#include "ui/toolkit/image.h"
#include "ui/toolkit/paint_manager.h"

namespace tk {

// ---- key button ----

CDeviceKeyButtonUI::CDeviceKeyButtonUI(QWidget* parent) : CButtonUI(parent) {
    // A click on a key leaves the keyboard focus where it was.
    setFocusPolicy(Qt::NoFocus);
}

bool CDeviceKeyButtonUI::SetAttribute(const QString& name, const QString& value) {
    if (name == QLatin1String("lightimage")) {
        lightImage_ = value;
    } else if (name == QLatin1String("keysetimage")) {
        keysetImage_ = value;
    } else if (name == QLatin1String("selectimage")) {
        selectImage_ = value;
    } else {
        return CButtonUI::SetAttribute(name, value);
    }
    return true;
}

// An unchanged light returns at once, because lights may be set many times a second. For a real
// change the panel is asked for its layer first, so that NotifyLayer finds one from the first
// light on. The key schedules its own paint only when the layer did not take the change; otherwise
// each light would cost a widget paint again.
void CDeviceKeyButtonUI::SetLight(quint32 colour, int level, bool shown) {
    if (lightColour_ == colour && lightLevel_ == level && lightShown_ == shown) {
        return;
    }
    lightColour_ = colour;
    lightLevel_ = level;
    lightShown_ = shown;
    if (CSelectPanelUI* panel = Panel(); panel != nullptr) {
        panel->LightLayer();  // made at the first light
    }
    if (!NotifyLayer(false)) {
        update();
    }
}

void CDeviceKeyButtonUI::SetKeysetHidden(int hidden) {
    if (keysetHidden_ != hidden) {
        keysetHidden_ = hidden;
        NotifyLayer(true);
        update();
    }
}

// SetSelected ignores a value the key already has, so the panel can call it for all its keys and
// only those that change are drawn again.
void CDeviceKeyButtonUI::SetSelected(int selected) {
    if (selected_ != selected) {
        selected_ = selected;
        // The property has to be set before RefreshStyle: Qt does not apply style sheet rules that
        // select on a dynamic property again by itself when the property changes.
        setProperty("tkselected", selected != 0);
        RefreshStyle();
        NotifyLayer(true);
        update();
    }
}

// Tells the panel's layer that the light (look false) or possibly the whole look (look true)
// changed. False means that no layer shows this key, either because it has no panel, the panel has
// no layer, or the layer is hidden; the caller must then repaint the key.
bool CDeviceKeyButtonUI::NotifyLayer(bool look) {
    CSelectPanelUI* panel = Panel();
    CKeyLightLayer* layer = panel != nullptr ? panel->ExistingLightLayer() : nullptr;
    if (layer == nullptr) {
        return false;
    }
    return layer->KeyChanged(this, look);
}

bool CDeviceKeyButtonUI::event(QEvent* event) {
    // The base class handles the event first, so that the hover, pressed or enabled state is
    // already the new one when the layer hears of the change.
    const bool handled = CButtonUI::event(event);
    switch (event->type()) {
        // Everything that may change how the key looks: the layer above the
        // keys draws them, so it must hear of it.
        case QEvent::Enter:
        case QEvent::Leave:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::EnabledChange:
        case QEvent::FontChange:
        case QEvent::StyleChange:
        case QEvent::PaletteChange:
        case QEvent::LanguageChange:
        case QEvent::DynamicPropertyChange:
        case QEvent::Resize:
        case QEvent::Move:
        case QEvent::Show:
        case QEvent::Hide:
            NotifyLayer(true);
            break;
        default:
            break;
    }
    return handled;
}

namespace {

// Room kept free on each side of a caption, and the smallest size it may
// shrink to before it is shortened instead.
constexpr int kCaptionMargin = 2;
constexpr int kCaptionMinPixels = 6;
const QColor kSelectedFrame(0xe8, 0x44, 0x3a);

}  // namespace

namespace {

// The room a caption of one or more lines takes in a font.
QSize CaptionSize(const QFontMetrics& m, const QStringList& lines) {
    // The widest line sets the width, while the height counts each line at full line spacing.
    int wide = 0;
    for (const QString& line : lines) {
        wide = std::max(wide, m.horizontalAdvance(line));
    }
    return {wide, m.lineSpacing() * static_cast<int>(lines.size())};
}

}  // namespace

// Finds the largest font, from the key's own size downwards, in which the whole caption fits. The
// margins count only for the width: a key 40 pixels wide leaves 36 for the text, but its full
// height. If the text does not fit even at kCaptionMinPixels, that size is returned anyway.
QFont CDeviceKeyButtonUI::CaptionFont() const {
    QFont f = font();
    const QStringList lines = text().split(QLatin1Char('\n'));
    if (text().isEmpty()) {
        return f;
    }
    // At least one pixel of room is assumed, so a key that has not been laid out yet still gives a
    // valid size.
    const QSize room(std::max(1, width() - 2 * kCaptionMargin), std::max(1, height()));
    // A font set in points reports a pixel size of -1; QFontInfo then gives the size really used.
    // The font itself stays as it was if the caption fits at the first try.
    int pixels = f.pixelSize() > 0 ? f.pixelSize() : QFontInfo(f).pixelSize();
    while (pixels > kCaptionMinPixels) {
        const QSize need = CaptionSize(QFontMetrics(f), lines);
        if (need.width() <= room.width() && need.height() <= room.height()) {
            break;
        }
        f.setPixelSize(--pixels);
    }
    return f;
}

// Puts the three parts together from bottom to top: under layer, light, over layer. RefreshLayers
// must come first, since it renders the two pixmaps anew when the look they were made for is out
// of date.
void CDeviceKeyButtonUI::paintEvent(QPaintEvent* /*event*/) {
    if (CKeyLightLayer::RenderingBase()) {
        return;  // the layer takes what lies under the keys
    }
    QPainter painter(this);
    const qreal dpr = devicePixelRatioF();
    RefreshLayers(dpr);
    painter.drawPixmap(0, 0, under_);
    if (lightShown_) {
        PaintLight(painter, dpr);
    }
    painter.drawPixmap(0, 0, over_);
}

// Renders both layers again if anything in CurrentLook differs from the look they were made with,
// and returns whether it did. The generation counts these renderings, so that a holder of composed
// pixels can tell that its copy is old. The light is not part of the look: a light change alone
// leaves the layers as they are.
bool CDeviceKeyButtonUI::RefreshLayers(qreal dpr) {
    if (Look look = CurrentLook(dpr); look != layersLook_) {
        layersLook_ = std::move(look);
        ++layersGeneration_;
        under_ = RenderLayer(dpr, [this](QPainter& p) {
            PaintBackground(p);
            if (GetStatusImage(QStringLiteral("normal")).isEmpty()) {
                // Without pictures of its own the key looks as its style says.
                QStyleOptionButton option;
                initStyleOption(&option);
                style()->drawControl(QStyle::CE_PushButtonBevel, &option, &p, this);
            }
            // The qualified call skips this class's own PaintStatusImage, which would bake the
            // light and the marks above it into the under layer.
            CButtonUI::PaintStatusImage(p);
        });
        over_ = RenderLayer(dpr, [this](QPainter& p) {
            if (keysetHidden_ == 0) {
                DrawImageString(p, rect(), keysetImage_);
            }
            if (selected_ != 0) {
                DrawImageString(p, rect(), selectImage_);
                // The picture alone is easy to miss on a lit key: a frame in
                // the accent colour says "chosen" on any background.
                p.setRenderHint(QPainter::Antialiasing);
                p.setPen(QPen(kSelectedFrame, 2));
                p.setBrush(Qt::NoBrush);
                p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 4, 4);
                p.setRenderHint(QPainter::Antialiasing, false);
            }
            if (!text().isEmpty()) {
                // Centred on the whole key: the margins CaptionFont keeps free
                // take the rounding of the glyphs, so nothing is cut or shortened.
                p.setFont(CaptionFont());
                p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled,
                                         QPalette::ButtonText));
                p.drawText(rect(), Qt::AlignCenter, text());
            }
            PaintForeground(p);
        });
        return true;
    }
    return false;
}

// Collects the values that the two layers are drawn from, for comparison as a whole. Whatever new
// thing the layers come to depend on must be added here too, or a change of it leaves the old
// pixmaps in use.
CDeviceKeyButtonUI::Look CDeviceKeyButtonUI::CurrentLook(qreal dpr) const {
    Look look;
    look.state = CurrentState();
    look.stateImage = GetStatusImage(look.state);
    look.normalImage = GetStatusImage(QStringLiteral("normal"));
    look.keysetImage = keysetImage_;
    look.selectImage = selectImage_;
    look.bkImage = GetBkImage();
    look.foreImage = GetForeImage();
    look.text = text();
    look.size = size();
    look.dpr = dpr;
    look.enabled = isEnabled();
    look.keysetHidden = keysetHidden_;
    // isHidden is the key's own flag; it does not turn true because a parent is not on screen.
    look.hidden = isHidden();
    look.selected = selected_;
    look.font = font();
    look.active = palette().color(QPalette::Active, QPalette::ButtonText).rgba();
    look.disabled = palette().color(QPalette::Disabled, QPalette::ButtonText).rgba();
    return look;
}

// Gives the painter a transparent pixmap in device pixels. With the ratio set on it, the callback
// can draw in logical pixels: a key of 40 × 40 at a ratio of 1.5 gets 60 × 60 pixels, yet rect()
// still covers it exactly.
QPixmap CDeviceKeyButtonUI::RenderLayer(qreal dpr, const std::function<void(QPainter&)>& paint) {
    QPixmap layer(size() * dpr);
    layer.setDevicePixelRatio(dpr);
    // A new pixmap holds undefined pixels, so it must be cleared before anything is drawn with
    // alpha.
    layer.fill(Qt::transparent);
    QPainter p(&layer);
    paint(p);
    return layer;
}

// Renders the light picture once for each combination of picture, size and ratio, and keeps only
// what tinting needs: brightness in the high byte and alpha in the low byte. A pixel of red 10,
// green 200, blue 30 and alpha 128 becomes 200 × 256 + 128 = 51328. The returned reference is to
// the member, so its contents change when a later call has to render again.
const std::vector<uint16_t>& CDeviceKeyButtonUI::LightMask(qreal dpr) {
    const QSize pixels = size() * dpr;
    const QString signature = lightImage_ + '|' + QString::number(dpr);
    if (signature != maskSignature_ || pixels != maskSize_) {
        maskSignature_ = signature;
        maskSize_ = pixels;
        // This format is not premultiplied, so the channels read below are the picture's full
        // colours, not already darkened by their alpha.
        QImage drawn(pixels, QImage::Format_ARGB32);
        drawn.setDevicePixelRatio(dpr);
        drawn.fill(Qt::transparent);
        {
            QPainter p(&drawn);
            DrawImageString(p, rect(), lightImage_);
        }
        // Brightness (the strongest channel) and alpha of each pixel, as the
        // tint takes them.
        lightMask_.assign(static_cast<size_t>(pixels.width()) * pixels.height(), 0);
        size_t i = 0;
        for (int y = 0; y < drawn.height(); ++y) {
            const auto* line = reinterpret_cast<const QRgb*>(drawn.constScanLine(y));
            for (int x = 0; x < drawn.width(); ++x, ++i) {
                const QRgb px = line[x];
                const int grey = std::max({qRed(px), qGreen(px), qBlue(px)});
                lightMask_[i] = static_cast<uint16_t>(grey << 8 | qAlpha(px));
            }
        }
        // The tint image is made together with the mask and in the same size, because PaintLight
        // walks both with one running index.
        lightTinted_ = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        lightTinted_.setDevicePixelRatio(dpr);
    }
    return lightMask_;
}

// Tints the mask with the key's colour and level into lightTinted_ and draws that. The mask holds
// neither colour nor level, so a light change costs this loop but no picture rendering.
void CDeviceKeyButtonUI::PaintLight(QPainter& painter, qreal dpr) {
    // The call also brings lightMask_ and lightTinted_ up to date for the loop below; the mask is
    // empty only for a key without area.
    if (LightMask(dpr).empty()) {
        return;
    }
    const QRgb colour = UnpackLightColour(lightColour_);
    const uint32_t level = static_cast<uint32_t>(std::clamp(lightLevel_, 0, 255));
    const uint32_t red = qRed(colour), green = qGreen(colour), blue = qBlue(colour);
    // channel × grey × alpha ÷ 255², with ÷ 255² as × 258 ÷ 2^24 (off by less
    // than one step).
    size_t i = 0;
    for (int y = 0; y < lightTinted_.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(lightTinted_.scanLine(y));
        for (int x = 0; x < lightTinted_.width(); ++x, ++i) {
            const uint32_t grey = lightMask_[i] >> 8;
            // The level scales the alpha, with ÷ 255 as × 258 ÷ 2^16: alpha 255 at level 128 gives
            // 128, and 255 at level 255 stays 255.
            const uint32_t alpha = ((lightMask_[i] & 0xFFu) * level * 258u) >> 16;
            // Premultiplied: each channel already carries the alpha.
            const uint32_t scale = grey * alpha * 258u;
            // With grey 200, alpha 128 and red 255, scale is 6604800 and the red channel becomes
            // 100, as 255 × 200 × 128 ÷ 255² does. The largest product, 255 × 255 × 255 × 258, is
            // about 4.278 billion and just fits in 32 bits; a larger factor would overflow.
            line[x] = (alpha << 24) | (((red * scale) >> 24) << 16) |
                      (((green * scale) >> 24) << 8) | ((blue * scale) >> 24);
        }
    }
    painter.drawImage(0, 0, lightTinted_);
}

// Draws status picture, light, keyset picture and selection mark in one pass, in the order that
// paintEvent gets from its layers. RefreshLayers draws the same marks into the over layer, so a
// change to them belongs in both places.
void CDeviceKeyButtonUI::PaintStatusImage(QPainter& painter) {
    CButtonUI::PaintStatusImage(painter);
    if (lightShown_) {
        DrawImageString(painter, rect(), lightImage_, true, lightColour_, lightLevel_);
    }
    if (keysetHidden_ == 0) {
        DrawImageString(painter, rect(), keysetImage_);
    }
    if (selected_ != 0) {
        DrawImageString(painter, rect(), selectImage_);
        // The picture alone is easy to miss on a lit key: a frame in the
        // accent colour says "chosen" on any background.
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(kSelectedFrame, 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 4, 4);
        painter.restore();
    }
}

// Only the direct parent counts. A key placed anywhere else gets null, and its mouse handlers then
// behave like those of a plain button.
CSelectPanelUI* CDeviceKeyButtonUI::Panel() const {
    return dynamic_cast<CSelectPanelUI*>(parentWidget());
}

// Qt sends the moves and the release to the widget that took the press, even when the pointer has
// left it. A drag that starts on a key therefore reaches the panel only because the key passes
// these events on.
void CDeviceKeyButtonUI::mousePressEvent(QMouseEvent* event) {
    if (CSelectPanelUI* panel = Panel(); panel != nullptr && event->button() == Qt::LeftButton) {
        panel->PressAt(mapToParent(event->position().toPoint()));
    }
    CButtonUI::mousePressEvent(event);
}

void CDeviceKeyButtonUI::mouseMoveEvent(QMouseEvent* event) {
    CSelectPanelUI* panel = Panel();
    if (panel != nullptr && (event->buttons() & Qt::LeftButton)) {
        // A hand that shakes a little still clicks; a real move draws the
        // rectangle, and the key gives up its press.
        panel->MoveTo(mapToParent(event->position().toPoint()), QApplication::startDragDistance());
        // During a drag the base class must not see the move: it would press the key again while
        // the pointer is still over it.
        if (panel->IsDragging()) {
            setDown(false);
            return;
        }
    }
    CButtonUI::mouseMoveEvent(event);
}

void CDeviceKeyButtonUI::mouseReleaseEvent(QMouseEvent* event) {
    CSelectPanelUI* panel = Panel();
    if (panel != nullptr && event->button() == Qt::LeftButton) {
        // ReleaseAt returns true when the release ended a drag. The keys are then already chosen
        // by the rectangle, and the release must not count as a click on this one.
        if (panel->ReleaseAt()) {
            setDown(false);
            return;
        }
        // A button released outside its key chooses nothing. The selection is set before the base
        // class handles the release, so code that reacts to the click finds it in place.
        if (isEnabled() && rect().contains(event->position().toPoint())) {
            panel->SelectOnly(this);
        }
    }
    CButtonUI::mouseReleaseEvent(event);
}

// Qt sends this event in place of the second press. A double click inside an enabled key does not
// reach the base class or PressAt, so no drag can start from it; the release that follows goes the
// usual way.
void CDeviceKeyButtonUI::mouseDoubleClickEvent(QMouseEvent* event) {
    if (isEnabled() && rect().contains(event->position().toPoint())) {
        setDown(true);
        SendNotify(QStringLiteral("dbclick"));
        update();
        return;
    }
    CButtonUI::mouseDoubleClickEvent(event);
}

// ---- selection panel ----

namespace {

// The rectangle of a drag, drawn above the keys it passes over.
class SelectionBand : public QWidget {
  public:
    explicit SelectionBand(QWidget* parent) : QWidget(parent) {
        // The band lies under the pointer during a drag, so it must let the mouse through to the
        // keys and the panel.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        hide();
    }

  protected:
    void paintEvent(QPaintEvent* /*event*/) override {
        if (CKeyLightLayer::RenderingBase()) {
            return;
        }
        QPainter painter(this);
        painter.fillRect(rect(), QColor(0xe8, 0x44, 0x3a, 48));
        painter.setPen(QPen(QColor(0xe8, 0x44, 0x3a), 1, Qt::DashLine));
        // A pen one pixel wide draws the right and bottom edges one pixel beyond the rectangle,
        // hence the smaller size.
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
};

}  // namespace

CSelectPanelUI::CSelectPanelUI(QWidget* parent)
    : CContainerUI(Kind::kVertical, parent), band_(new SelectionBand(this)) {}

// Creates the layer on first use, as a child of the panel. After DropLightLayer it returns null
// for good, so callers must check the result.
CKeyLightLayer* CSelectPanelUI::LightLayer() {
    if (layer_ == nullptr && !layerRefused_) {
        layer_ = new CKeyLightLayer(this);
    }
    return layer_;
}

// Gives up the layer for the rest of the panel's life. It is hidden at once but deleted later from
// the event loop, so that this may run while the layer's own code is still on the stack. The
// children are then updated, as they have to paint themselves again.
void CSelectPanelUI::DropLightLayer() {
    layerRefused_ = true;
    if (layer_ != nullptr) {
        layer_->hide();
        layer_->deleteLater();
        layer_ = nullptr;
    }
    for (QObject* child : children()) {
        if (auto* widget = qobject_cast<QWidget*>(child)) {
            widget->update();
        }
    }
}

// Remembers where a possible drag begins, in panel coordinates. It chooses nothing yet, and a
// disabled panel never starts a drag.
void CSelectPanelUI::PressAt(QPoint at) {
    if (isEnabled()) {
        pressed_ = true;
        press_ = current_ = at;
    }
}

// The distance counts both directions together: with a threshold of 10, a move by 5 and 5 is still
// a click, one by 6 and 5 starts the drag. Once it has started, the threshold no longer matters
// and each move updates the rectangle, even back at the starting point.
void CSelectPanelUI::MoveTo(QPoint at, int threshold) {
    // Only a real move starts a drag; a press and release in place selects nothing.
    if (pressed_ && !dragging_ && (at - press_).manhattanLength() > threshold) {
        dragging_ = true;
    }
    if (dragging_) {
        current_ = at;
        selection_ = SelectionRect(press_, current_);
        // A drag up or to the left gives a rectangle of negative size, which normalized turns
        // round. The band is raised each time so that it stays above the keys and the light layer.
        band_->setGeometry(QRect(press_, current_).normalized());
        band_->raise();
        band_->show();
        update();
    }
}

// Ends the press and returns true only if it had become a drag. Each key is then set to chosen or
// not by the rectangle, so an earlier selection does not add up with the new one. The notification
// goes out once, after all keys have their new state.
bool CSelectPanelUI::ReleaseAt() {
    pressed_ = false;
    if (!dragging_) {
        return false;
    }
    dragging_ = false;
    band_->hide();
    press_ = current_;
    for (int i = 0; i < GetCount(); ++i) {
        Control* child = GetItemAt(i);
        // The class name guards the static_cast below; the panel may hold other controls as well.
        if (child->GetClass() == QLatin1String("DeviceKeyButton")) {
            auto* key = static_cast<CDeviceKeyButtonUI*>(child);
            key->SetSelected(SelectionCovers(selection_, key->geometry()) ? 1 : 0);
        }
    }
    update();
    SendNotify(QStringLiteral("click_select_end"));
    return true;
}

void CSelectPanelUI::SelectOnly(CDeviceKeyButtonUI* chosen) {
    for (int i = 0; i < GetCount(); ++i) {
        Control* child = GetItemAt(i);
        if (child->GetClass() == QLatin1String("DeviceKeyButton")) {
            auto* key = static_cast<CDeviceKeyButtonUI*>(child);
            key->SetSelected(key == chosen ? 1 : 0);
        }
    }
    SendNotify(QStringLiteral("click_select_end"));
}

// The panel's own handlers serve presses on the space between the keys. A click there without a
// drag leaves the selection as it is and sends nothing.
void CSelectPanelUI::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        PressAt(event->position().toPoint());
    }
}

void CSelectPanelUI::mouseMoveEvent(QMouseEvent* event) {
    MoveTo(event->position().toPoint());
}

void CSelectPanelUI::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        ReleaseAt();
    }
}

// ---- circular progress ----

void CCircleProgressUI::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // Half a pixel of inset keeps the smoothed edge of the circle inside the widget.
    const QRectF area = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (GetBkColor().isValid()) {
        painter.setBrush(GetBkColor());
        painter.drawEllipse(area);
    }
    const int sweep = ProgressSweepDegrees(value(), minimum(), maximum());
    if (sweep > 0) {
        // The start of -90 degrees is six o'clock and the negative span runs clockwise, so a sweep
        // of 90 fills the quarter from six to nine o'clock.
        painter.setBrush(GetForeColor().isValid() ? GetForeColor() : palette().highlight().color());
        // Qt counts angles counter-clockwise from three o'clock in sixteenths of a degree.
        painter.drawPie(area, -90 * 16, -sweep * 16);
    }
    // The white disc, ten pixels in from the edge, covers the middle of the pie and leaves a ring.
    painter.setBrush(Qt::white);
    painter.drawEllipse(area.adjusted(10, 10, -10, -10));
}

// ---- picture buttons ----

bool CHandImgButtonUI::SetAttribute(const QString& name, const QString& value) {
    if (name == QLatin1String("handimage")) {
        handImage_ = value;
        update();
        return true;
    }
    return CButtonUI::SetAttribute(name, value);
}

// The hand picture lies over the status picture and stays the same in every button state.
void CHandImgButtonUI::PaintStatusImage(QPainter& painter) {
    CButtonUI::PaintStatusImage(painter);
    DrawImageString(painter, rect(), handImage_);
}

void CHandImgButtonUI::enterEvent(QEnterEvent* event) {
    if (isEnabled()) {
        SendNotify(QStringLiteral("msenter"));
    }
    CButtonUI::enterEvent(event);
}

void CHandImgButtonUI::leaveEvent(QEvent* event) {
    if (isEnabled()) {
        SendNotify(QStringLiteral("msleave"));
    }
    CButtonUI::leaveEvent(event);
}

namespace {

// Translates a cursor name from the markup. The result for an unknown name is an arrow, so the
// caller has to look at known to tell it from a real "arrow".
Qt::CursorShape CursorOf(const QString& name, bool* known) {
    static const QHash<QString, Qt::CursorShape> kCursors = {
        {"arrow", Qt::ArrowCursor},        {"ibeam", Qt::IBeamCursor},
        {"wait", Qt::WaitCursor},          {"cross", Qt::CrossCursor},
        {"uparrow", Qt::UpArrowCursor},    {"size", Qt::SizeAllCursor},
        {"icon", Qt::ArrowCursor},         {"sizenwse", Qt::SizeFDiagCursor},
        {"sizenesw", Qt::SizeBDiagCursor}, {"sizewe", Qt::SizeHorCursor},
        {"sizens", Qt::SizeVerCursor},     {"sizeall", Qt::SizeAllCursor},
        {"no", Qt::ForbiddenCursor},       {"hand", Qt::PointingHandCursor}};
    const auto it = kCursors.constFind(name);
    *known = it != kCursors.constEnd();
    return *known ? *it : Qt::ArrowCursor;
}

}  // namespace

bool CHandImgSelectButtonUI::SetAttribute(const QString& name, const QString& value) {
    if (name == QLatin1String("handimage")) {
        SetHandImage(value);
        return true;
    }
    if (name == QLatin1String("cursor")) {
        bool known = false;
        const Qt::CursorShape shape = CursorOf(value, &known);
        if (known) {
            setCursor(shape);
        }
        // An unknown cursor name is still taken as handled: the cursor stays as it was and the
        // base class does not get the attribute.
        return true;
    }
    return CButtonUI::SetAttribute(name, value);
}

// Loads the picture and starts with a fresh crop for the present button size. If it cannot be
// loaded, the size becomes invalid, which isEmpty reports as true, so resizing and panning do
// nothing until a picture is set.
bool CHandImgSelectButtonUI::SetHandImage(const QString& path) {
    imagePath_ = path;
    const QImage image = ImageCache::Get(path);
    if (image.isNull()) {
        imageString_.clear();
        imageSize_ = QSize();
        update();
        return false;
    }
    imageSize_ = image.size();
    crop_ = InitialCrop(size(), imageSize_);
    UpdateImageString();
    return true;
}

// A picture larger than the button in either direction is drawn through its crop, one that fits is
// named by its path alone. For a 300 × 200 picture a.png in a 100 × 100 button, a crop of 20, 0,
// 120, 100 gives file='a.png' source='20,0,120,100'. This must run after each change of the crop,
// since painting uses only the string.
void CHandImgSelectButtonUI::UpdateImageString() {
    const bool larger = imageSize_.width() > width() || imageSize_.height() > height();
    imageString_ = larger ? QStringLiteral("file='%1' source='%2,%3,%4,%5'")
                                .arg(imagePath_)
                                .arg(crop_.left)
                                .arg(crop_.top)
                                .arg(crop_.right)
                                .arg(crop_.bottom)
                          : imagePath_;
    update();
}

void CHandImgSelectButtonUI::resizeEvent(QResizeEvent* event) {
    CButtonUI::resizeEvent(event);
    if (!imageSize_.isEmpty()) {
        // Keep the crop's corner, take the new size, stay inside the picture.
        const CropRect size = InitialCrop(this->size(), imageSize_);
        // Right and bottom of the initial crop serve as the new width and height here. PanCrop is
        // called with no movement, just to bring the result back within the picture.
        crop_ = PanCrop({crop_.left, crop_.top, crop_.left + size.right, crop_.top + size.bottom},
                        0, 0, imageSize_);
        UpdateImageString();
    }
}

void CHandImgSelectButtonUI::PaintStatusImage(QPainter& painter) {
    CButtonUI::PaintStatusImage(painter);
    DrawImageString(painter, rect(), imageString_);
}

void CHandImgSelectButtonUI::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !isEnabled() ||
        !rect().contains(event->position().toPoint())) {
        return;
    }
    setDown(true);
    last_ = event->position().toPoint();
    panning_ = !imageSize_.isEmpty();
    update();
}

// A second quick press arrives as a double click; treating it as a press lets it start a pan too.
void CHandImgSelectButtonUI::mouseDoubleClickEvent(QMouseEvent* event) {
    mousePressEvent(event);
}

void CHandImgSelectButtonUI::mouseMoveEvent(QMouseEvent* event) {
    if (!panning_) {
        return;
    }
    const QPoint point = event->position().toPoint();
    // The movement is counted from the last event, not from the press, because crop_ already
    // contains the earlier steps.
    const QPoint delta = point - last_;
    last_ = point;
    crop_ = PanCrop(crop_, delta.x(), delta.y(), imageSize_);
    setDown(rect().contains(point));
    UpdateImageString();
}

void CHandImgSelectButtonUI::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        setDown(false);
        panning_ = false;
        update();
    }
}

void CHandImgSelectButtonUI::enterEvent(QEnterEvent* event) {
    if (isEnabled()) {
        SendNotify(QStringLiteral("msenter"));
    }
    CButtonUI::enterEvent(event);
}

void CHandImgSelectButtonUI::leaveEvent(QEvent* event) {
    if (isEnabled()) {
        SendNotify(QStringLiteral("msleave"));
    }
    CButtonUI::leaveEvent(event);
}

// ---- list items ----

bool CComboEditContainerElementUI::SetAttribute(const QString& name, const QString& value) {
    if (name == QLatin1String("normalimage") || name == QLatin1String("hotimage") ||
        name == QLatin1String("selectedimage")) {
        return true;
    }
    return CListElementUI::SetAttribute(name, value);
}

// Builds the element's children from its XML description with this element as the parent, then
// looks them up by name. If the description cannot be built, the pointers are not set; delayEdit_
// is also null when the control of that name is not a CEditUI.
void CComboEditContainerElementUI::DoInit() {
    CDialogBuilder builder;
    if (builder.Create(QStringLiteral("XML\\CustomControlXML\\ComboEditElementItem.xml"), {},
                       this) == nullptr) {
        return;
    }
    text1_ = PaintManager::FindSubControlByName(this, QStringLiteral("text1"));
    text2_ = PaintManager::FindSubControlByName(this, QStringLiteral("text2"));
    delayEdit_ = dynamic_cast<CEditUI*>(
        PaintManager::FindSubControlByName(this, QStringLiteral("delay_edit")));
}

void CComboEditContainerElementUI::keyPressEvent(QKeyEvent* event) {
    if (isEnabled() && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        Activate();
        update();
        SendNotify(QStringLiteral("return"));
        return;
    }
    CListElementUI::keyPressEvent(event);
}

bool CRedioMacroButtonUI::SetAttribute(const QString& name, const QString& value) {
    if (name == QLatin1String("redioimage")) {
        redioImage_ = value;
        return true;
    }
    return CButtonUI::SetAttribute(name, value);
}

void CCloudShareListItemUI::PaintForeground(QPainter& painter) {
    CListElementUI::PaintForeground(painter);
    // The outline marks only an enabled item under the mouse that is not selected. It depends on
    // the pointer alone, so the enter and leave handlers below ask for a repaint.
    if (isEnabled() && underMouse() && !IsSelected()) {
        painter.setPen(GetForeColor().isValid() ? GetForeColor() : palette().highlight().color());
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
}

void CCloudShareListItemUI::enterEvent(QEnterEvent* event) {
    CListElementUI::enterEvent(event);
    update();
}

void CCloudShareListItemUI::leaveEvent(QEvent* event) {
    CListElementUI::leaveEvent(event);
    update();
}

// ---- native window holder ----

void CWndUI::Attach(QWidget* window) {
    attached_ = window;
    Sync();
}

// Puts the attached window exactly over this control and shows or hides it along with it. The
// position has to be in the coordinates the window uses: global for a top-level window, otherwise
// those of its parent. A parent other than this control's window must be an ancestor of this
// control, as mapTo requires.
void CWndUI::Sync() {
    if (!attached_) {
        return;
    }
    QRect target(mapTo(this->window(), QPoint(0, 0)), size());
    if (attached_->parentWidget() == nullptr || attached_->isWindow()) {
        target.moveTopLeft(mapToGlobal(QPoint(0, 0)));
    } else if (attached_->parentWidget() != this->window()) {
        target.moveTopLeft(mapTo(attached_->parentWidget(), QPoint(0, 0)));
    }
    attached_->setGeometry(target);
    attached_->setVisible(isVisible());
}

void CWndUI::moveEvent(QMoveEvent* event) {
    ControlWidget::moveEvent(event);
    Sync();
}

void CWndUI::resizeEvent(QResizeEvent* event) {
    ControlWidget::resizeEvent(event);
    Sync();
}

// Qt has already changed the visible state when it sends show and hide events, so Sync can read it
// from isVisible.
void CWndUI::showEvent(QShowEvent* event) {
    ControlWidget::showEvent(event);
    Sync();
}

void CWndUI::hideEvent(QHideEvent* event) {
    ControlWidget::hideEvent(event);
    Sync();
}

// ---- registration ----

namespace {

// One row serves both ways of creating a control: element is the tag in the markup, className the
// name in the control factory, and create makes a new one without a parent.
struct PictureClass {
    const char* element;
    const char* className;
    Control* (*create)();
};

template <class T>
Control* Make() {
    return new T;
}

constexpr PictureClass kPictureClasses[] = {
    {"CircleProgress", "CCircleProgressUI", &Make<CCircleProgressUI>},
    {"SelectPanel", "CSelectPanelUI", &Make<CSelectPanelUI>},
    {"DeviceKeyButton", "CDeviceKeyButtonUI", &Make<CDeviceKeyButtonUI>},
    {"HandImgButton", "CHandImgButtonUI", &Make<CHandImgButtonUI>},
    {"HandImgSelectButton", "CHandImgSelectButtonUI", &Make<CHandImgSelectButtonUI>},
    {"RedioMacroButton", "CRedioMacroButtonUI", &Make<CRedioMacroButtonUI>},
    {"ComboEditContainerElement", "CComboEditContainerElementUI",
     &Make<CComboEditContainerElementUI>},
    {"CloudShareListItemUI", "CCloudShareListItemUI", &Make<CCloudShareListItemUI>},
    {"Wnd", "CWndUI", &Make<CWndUI>},
};

}  // namespace

// Hands the constructors to the factory under their class names, matched with the rows of the
// table above; a new control needs just a row there.
void RegisterPictureControls() {
    for (const PictureClass& c : kPictureClasses) {
        ControlFactory::Instance().RegistControl(QString::fromLatin1(c.className), c.create);
    }
}

// Compares tags without regard to case, so "wnd" and "Wnd" both give a CWndUI. An unknown tag
// gives null, and the caller receives a new control that has no parent yet.
Control* CreatePictureControl(const QString& tag) {
    for (const PictureClass& c : kPictureClasses) {
        if (tag.compare(QLatin1String(c.element), Qt::CaseInsensitive) == 0) {
            return c.create();
        }
    }
    return nullptr;
}

}  // namespace tk
