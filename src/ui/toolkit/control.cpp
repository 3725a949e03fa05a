/*
 * Holds what all controls share: it parses attribute values, keeps texts, tips, colours and
 * images, and passes the rest on to the Qt widget the control is part of. Texts are stored as
 * given and resolved when shown, so the signals wired in ConnectControlSignals can show them anew
 * after a language change. Setters for background and foreground store a value and ask for a
 * repaint; the paint phases read it later. A dynamic property on the widget leads from a QWidget
 * back to its Control.
 */
#include "ui/toolkit/control.h"

#include <QStyle>
#include <QVariant>

#include "ui/toolkit/image.h"
#include "ui/toolkit/paint_manager.h"
#include "ui/toolkit/resources.h"

namespace tk {
namespace {

const char kControlProperty[] = "tk_control";

// All or nothing: a wrong number of parts or one bad number gives an empty vector, which callers
// take as failure. Empty parts are dropped before counting, so "1,,2,3,4" passes as four numbers.
QVector<int> ParseNumbers(const QString& value, int count) {
    const QStringList parts = value.split(',', Qt::SkipEmptyParts);
    QVector<int> out;
    if (parts.size() != count) {
        return out;
    }
    for (const QString& p : parts) {
        bool ok = false;
        const int n = p.trimmed().toInt(&ok);
        if (!ok) {
            return {};
        }
        out.push_back(n);
    }
    return out;
}

}  // namespace

std::optional<QColor> ParseColor(const QString& value) {
    QString hex = value.trimmed();
    if (hex.startsWith('#')) {
        hex.remove(0, 1);
    } else if (hex.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        hex.remove(0, 2);
    } else {
        return std::nullopt;
    }
    bool ok = false;
    const uint argb = hex.toUInt(&ok, 16);
    if (!ok || (hex.size() != 6 && hex.size() != 8)) {
        return std::nullopt;
    }
    // Six digits carry no alpha and are made opaque: "#102030" becomes 0xFF102030. With eight
    // digits the first two are the alpha.
    return QColor::fromRgba(hex.size() == 6 ? (argb | 0xFF000000u) : argb);
}

std::optional<QRect> ParseRect(const QString& value) {
    const QVector<int> n = ParseNumbers(value, 4);
    if (n.isEmpty()) {
        return std::nullopt;
    }
    return QRect(n[0], n[1], n[2], n[3]);
}

std::optional<QMargins> ParseMargins(const QString& value) {
    const QVector<int> n = ParseNumbers(value, 4);
    if (n.isEmpty()) {
        return std::nullopt;
    }
    return QMargins(n[0], n[1], n[2], n[3]);
}

std::optional<int> ParseInt(const QString& value) {
    bool ok = false;
    // Base 0 follows the C prefixes: "0x10" is 16 and "010" is 8. An empty string fails and gives
    // nullopt.
    const int n = value.trimmed().toInt(&ok, 0);
    return ok ? std::optional<int>(n) : std::nullopt;
}

bool ParseBool(const QString& value) {
    return value.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 || value == "1";
}

Control::Control(QWidget* self) : self_(self) {
    // The pointer is stored as a Control*, whose address can differ from the widget's under
    // multiple inheritance. FromWidget must therefore cast back to Control* and to nothing else.
    self_->setProperty(kControlProperty, QVariant::fromValue<void*>(this));
}

Control::~Control() {
    // In ControlWidget the Control part is destroyed before the widget part, so self_ is still
    // alive here. Clearing the property keeps FromWidget from returning a dead control.
    self_->setProperty(kControlProperty, QVariant());
}

Control* Control::FromWidget(QWidget* widget) {
    if (widget == nullptr) {
        return nullptr;
    }
    // A widget that is no control lacks the property, and the empty variant yields nullptr.
    return static_cast<Control*>(widget->property(kControlProperty).value<void*>());
}

void* Control::GetInterface(const QString& name) {
    return name == GetClass() ? this : nullptr;
}

QString Control::GetName() const {
    return self_->objectName();
}

void Control::SetName(const QString& name) {
    self_->setObjectName(name);
}

void Control::SetText(const QString& text) {
    text_ = text;
    ShowText(GetShownText());
}

QString Control::GetShownText() const {
    // An unresolved text, such as one typed by the user, bypasses the language table.
    return ResolvesText() ? ResourceManager::Instance().Text(text_) : text_;
}

void Control::SetToolTip(const QString& text) {
    toolTip_ = text;
    plainToolTip_ = false;
    UpdateToolTip();
}

void Control::SetPlainToolTip(const QString& text) {
    toolTip_ = text;
    plainToolTip_ = true;
    UpdateToolTip();
}

void Control::SetUserToolTip(const QString& title, const QString& text) {
    toolTitle_ = title;
    toolText_ = text;
    UpdateToolTip();
}

void Control::UpdateToolTip() {
    const ResourceManager& res = ResourceManager::Instance();
    QStringList parts;
    for (const QString* part : {&toolTitle_, &toolTip_, &toolText_}) {
        if (!part->isEmpty()) {
            // The address tells which part this is: only the tip itself can be plain, while title
            // and extra text are always looked up.
            const bool plain = part == &toolTip_ && plainToolTip_;
            // Escaped before the bold and line-break tags are added, so a profile name containing
            // "&" or an angle bracket is shown literally.
            parts << (plain ? *part : res.Text(*part)).toHtmlEscaped();
        }
    }
    // A title that is set comes first in the list, so parts[0] is the title here. With no parts at
    // all the join gives an empty string, which removes the tip.
    if (!toolTitle_.isEmpty() && !parts.isEmpty()) {
        parts[0] = QStringLiteral("<b>%1</b>").arg(parts[0]);
    }
    self_->setToolTip(parts.join(QStringLiteral("<br>")));
}

void Control::ReloadText() {
    if (!text_.isEmpty()) {
        ShowText(GetShownText());
    }
    UpdateToolTip();
}

bool Control::IsVisible() const {
    // Asks for the widget's own state; QWidget::isVisible would also be false while a parent is
    // hidden.
    return !self_->isHidden();
}

void Control::SetVisible(bool visible) {
    self_->setVisible(visible);
}

bool Control::IsEnabled() const {
    return self_->isEnabled();
}

void Control::SetEnabled(bool enabled) {
    self_->setEnabled(enabled);
}

void Control::SetBkColor(const QColor& colour) {
    bkColor_ = colour;
    self_->update();
}

void Control::SetBkImage(const QString& image) {
    bkImage_ = image;
    self_->update();
}

void Control::SetForeImage(const QString& image) {
    foreImage_ = image;
    self_->update();
}

void Control::SetForeColor(const QColor& colour) {
    foreColor_ = colour;
    self_->update();
}

void Control::SetTextColor(const QColor& colour) {
    textColor_ = colour;
    QPalette palette = self_->palette();
    // Qt widgets take their text colour from different palette roles: labels, buttons and edits
    // each read another of these three.
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::ButtonText, colour);
    palette.setColor(QPalette::Text, colour);
    self_->setPalette(palette);
}

void Control::SetFont(int id) {
    fontId_ = id;
    ApplyFont();
}

void Control::ApplyFont() {
    // -1 means no font was chosen, and the widget keeps the one it has.
    if (fontId_ >= 0) {
        self_->setFont(ResourceManager::Instance().GetFont(fontId_));
    }
}

void Control::SetFloatPos(const QRect& rect) {
    floatPos_ = rect;
    self_->setGeometry(rect);
}

void Control::SetFixedWidth(int w) {
    self_->setFixedWidth(w);
}

void Control::SetFixedHeight(int h) {
    self_->setFixedHeight(h);
}

void Control::RefreshStyle() {
    // Qt does not evaluate style sheet rules again when a property they select on changes; taking
    // the style off and putting it back forces that.
    self_->style()->unpolish(self_);
    self_->style()->polish(self_);
    self_->update();
}

bool Control::SetAttribute(const QString& name, const QString& value) {
    auto colour = [&](void (Control::*set)(const QColor&)) {
        if (auto c = ParseColor(value)) {
            (this->*set)(*c);
        } else {
            qWarning("skin: %s: bad colour \"%s\" for %s", qPrintable(GetClass()),
                     qPrintable(value), qPrintable(name));
        }
        // A bad value still counts as handled, since false means an unknown name and the builder
        // would report it as such.
        return true;
    };
    if (name == QLatin1String("name")) {
        SetName(value);
    } else if (name == QLatin1String("text")) {
        SetText(value);
    } else if (name == QLatin1String("tooltip")) {
        SetToolTip(value);
    } else if (name == QLatin1String("usertooltitle")) {
        // Each half passes the other one on unchanged, so the two attributes may come in either
        // order.
        SetUserToolTip(value, toolText_);
    } else if (name == QLatin1String("usertooltext")) {
        SetUserToolTip(toolTitle_, value);
    } else if (name == QLatin1String("userdata")) {
        SetUserData(value);
    } else if (name == QLatin1String("visible")) {
        SetVisible(ParseBool(value));
    } else if (name == QLatin1String("enabled")) {
        SetEnabled(ParseBool(value));
    } else if (name == QLatin1String("bkcolor")) {
        return colour(&Control::SetBkColor);
    } else if (name == QLatin1String("forecolor")) {
        return colour(&Control::SetForeColor);
    } else if (name == QLatin1String("textcolor")) {
        return colour(&Control::SetTextColor);
    } else if (name == QLatin1String("bkimage")) {
        SetBkImage(value);
    } else if (name == QLatin1String("foreimage")) {
        SetForeImage(value);
    } else if (name == QLatin1String("font")) {
        SetFont(ParseInt(value).value_or(-1));
    } else if (name == QLatin1String("pos")) {
        if (auto r = ParseRect(value)) {
            SetFloatPos(*r);
        } else {
            qWarning("skin: %s: bad pos \"%s\" (x,y,width,height)", qPrintable(GetClass()),
                     qPrintable(value));
        }
    } else if (name == QLatin1String("width")) {
        SetFixedWidth(ParseInt(value).value_or(0));
    } else if (name == QLatin1String("height")) {
        SetFixedHeight(ParseInt(value).value_or(0));
    } else if (name == QLatin1String("minwidth")) {
        self_->setMinimumWidth(ParseInt(value).value_or(0));
    } else if (name == QLatin1String("minheight")) {
        self_->setMinimumHeight(ParseInt(value).value_or(0));
    } else if (name == QLatin1String("style")) {
        self_->setProperty("tkstyle", value);
        RefreshStyle();
    } else if (name == QLatin1String("cursor")) {
        self_->setCursor(value == QLatin1String("hand") ? Qt::PointingHandCursor : Qt::ArrowCursor);
    } else {
        // Lets an overriding class or the builder see that the name was not handled here.
        return false;
    }
    return true;
}

PaintManager* Control::GetManager() const {
    return PaintManager::Of(self_);
}

void Control::SendNotify(const QString& type, quintptr wParam, qintptr lParam) {
    // Before the control belongs to a managed window there is nobody to tell, and the notification
    // is dropped.
    if (PaintManager* pm = GetManager()) {
        pm->SendNotify(this, type, wParam, lParam);
    }
}

void Control::OnTimer(int id) {
    SendNotify(QStringLiteral("timer"), quintptr(id));
}

void Control::PaintBackground(QPainter& painter) {
    if (bkColor_.isValid() && bkColor_.alpha() > 0) {
        painter.fillRect(self_->rect(), bkColor_);
    }
    if (bkImage_.isEmpty()) {
        return;
    }
    const qreal dpr = self_->devicePixelRatioF();
    const QString drawnFor = bkImage_ + '|' + QString::number(self_->width()) + 'x' +
                             QString::number(self_->height()) + '@' + QString::number(dpr);
    if (drawnFor != bkDrawnFor_) {
        bkDrawnFor_ = drawnFor;
        bkDrawn_ = QPixmap(self_->size() * dpr);
        bkDrawn_.setDevicePixelRatio(dpr);
        // A new pixmap has undefined content; a transparent start lets the background colour show
        // through.
        bkDrawn_.fill(Qt::transparent);
        QPainter p(&bkDrawn_);
        DrawImageString(p, self_->rect(), bkImage_);
    }
    painter.drawPixmap(0, 0, bkDrawn_);
}

void Control::PaintForeground(QPainter& painter) {
    DrawImageString(painter, self_->rect(), foreImage_);
}

void Control::TagClass() {
    const QString name = GetClass();
    // The builder and the polish event both call this; the comparison spares the second call a
    // costly restyle.
    if (self_->property("tkclass").toString() != name) {
        self_->setProperty("tkclass", name);
        RefreshStyle();
    }
}

void ConnectControlSignals(QWidget* widget, Control* control) {
    ResourceManager& res = ResourceManager::Instance();
    // With the widget as context the connection ends when the widget is destroyed, so the captured
    // raw pointer does not outlive it.
    QObject::connect(&res, &ResourceManager::textsChanged, widget,
                     [control] { control->ReloadText(); });
    QObject::connect(&res, &ResourceManager::fontsChanged, widget,
                     [control] { control->ApplyFont(); });
}

}  // namespace tk
