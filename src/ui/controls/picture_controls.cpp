#include "ui/controls/picture_controls.h"

#include <QKeyEvent>
#include <QMouseEvent>

#include "ui/toolkit/builder.h"
#include "ui/toolkit/image.h"
#include "ui/toolkit/paint_manager.h"

namespace tk {

// ---- key button ----

CDeviceKeyButtonUI::CDeviceKeyButtonUI(QWidget* parent) : CButtonUI(parent) {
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

void CDeviceKeyButtonUI::SetLight(quint32 colour, int level, bool shown) {
    lightColour_ = colour;
    lightLevel_ = level;
    lightShown_ = shown;
}

void CDeviceKeyButtonUI::SetKeysetHidden(int hidden) {
    if (keysetHidden_ != hidden) {
        keysetHidden_ = hidden;
        update();
    }
}

void CDeviceKeyButtonUI::SetSelected(int selected) {
    if (selected_ != selected) {
        selected_ = selected;
        setProperty("tkselected", selected != 0);
        RefreshStyle();
    }
}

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
    }
}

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

CSelectPanelUI::CSelectPanelUI(QWidget* parent) : CContainerUI(Kind::kVertical, parent) {}

void CSelectPanelUI::mousePressEvent(QMouseEvent* event) {
    if (isEnabled() && event->button() == Qt::LeftButton) {
        pressed_ = true;
        press_ = current_ = event->position().toPoint();
    }
}

void CSelectPanelUI::mouseMoveEvent(QMouseEvent* event) {
    // Only a real move starts a drag; a press and release in place selects nothing.
    if (pressed_ && event->position().toPoint() != press_) {
        dragging_ = true;
    }
    if (dragging_) {
        current_ = event->position().toPoint();
        selection_ = SelectionRect(press_, current_);
        update();
    }
}

void CSelectPanelUI::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        return;
    }
    pressed_ = false;
    if (!dragging_) {
        return;
    }
    dragging_ = false;
    press_ = current_;
    for (int i = 0; i < GetCount(); ++i) {
        Control* child = GetItemAt(i);
        if (child->GetClass() == QLatin1String("DeviceKeyButton")) {
            auto* key = static_cast<CDeviceKeyButtonUI*>(child);
            key->SetSelected(SelectionCovers(selection_, key->geometry()) ? 1 : 0);
        }
    }
    update();
    SendNotify(QStringLiteral("click_select_end"));
}

// ---- circular progress ----

void CCircleProgressUI::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QRectF area = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (GetBkColor().isValid()) {
        painter.setBrush(GetBkColor());
        painter.drawEllipse(area);
    }
    const int sweep = ProgressSweepDegrees(value(), minimum(), maximum());
    if (sweep > 0) {
        painter.setBrush(GetForeColor().isValid() ? GetForeColor() : palette().highlight().color());
        // Qt counts angles counter-clockwise from three o'clock in sixteenths of a degree.
        painter.drawPie(area, -90 * 16, -sweep * 16);
    }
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
        return true;
    }
    return CButtonUI::SetAttribute(name, value);
}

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

void CHandImgSelectButtonUI::mouseDoubleClickEvent(QMouseEvent* event) {
    mousePressEvent(event);
}

void CHandImgSelectButtonUI::mouseMoveEvent(QMouseEvent* event) {
    if (!panning_) {
        return;
    }
    const QPoint point = event->position().toPoint();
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

void RegisterPictureControls() {
    for (const PictureClass& c : kPictureClasses) {
        ControlFactory::Instance().RegistControl(QString::fromLatin1(c.className), c.create);
    }
}

Control* CreatePictureControl(const QString& tag) {
    for (const PictureClass& c : kPictureClasses) {
        if (tag.compare(QLatin1String(c.element), Qt::CaseInsensitive) == 0) {
            return c.create();
        }
    }
    return nullptr;
}

}  // namespace tk
