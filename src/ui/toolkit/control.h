// Base of every control of the window toolkit: name, texts resolved through the language table,
// user data, images, notifications. A control is a Qt widget that also derives from Control.
#pragma once

#include <QAbstractScrollArea>
#include <QColor>
#include <QEvent>
#include <QMargins>
#include <QPainter>
#include <QPixmap>
#include <QRect>
#include <QString>
#include <QWidget>

#include <optional>
#include <type_traits>

namespace tk {

class Control;
class PaintManager;

// One notification of the bus: {type text, sender, wParam, lParam}.
struct TNotifyUI {
    QString type;
    Control* sender = nullptr;
    quintptr wParam = 0;
    qintptr lParam = 0;
};

class INotifyUI {
  public:
    virtual ~INotifyUI() = default;
    virtual void Notify(TNotifyUI& msg) = 0;
};

// Attribute value helpers shared by controls and the builder.
std::optional<QColor> ParseColor(const QString& value);  // "#RRGGBB", "#AARRGGBB", "0xAARRGGBB"
std::optional<QRect> ParseRect(const QString& value);    // "a,b,c,d" kept as given (x, y, w, h)
std::optional<QMargins> ParseMargins(const QString& value);
std::optional<int> ParseInt(const QString& value);
bool ParseBool(const QString& value);

class Control {
  public:
    explicit Control(QWidget* self);
    virtual ~Control();
    Control(const Control&) = delete;
    Control& operator=(const Control&) = delete;

    QWidget* GetWidget() const { return self_; }
    // Element name of the layout files ("Button", "DeviceKeyButton", ...).
    virtual QString GetClass() const = 0;
    // Returns this when the control is of the named kind, else nullptr.
    virtual void* GetInterface(const QString& name);
    // Called once by the builder after attributes and children are set.
    virtual void DoInit() {}
    // Called for every control once its whole tree is attached to a window's paint manager.
    virtual void OnAttach() {}

    QString GetName() const;
    void SetName(const QString& name);

    // The text as given (a language identifier or a plain text) and the text shown.
    virtual QString GetText() const { return text_; }
    void SetText(const QString& text);
    QString GetShownText() const;
    QString GetToolTip() const { return toolTip_; }
    void SetToolTip(const QString& text);
    // A tool tip shown as it is, never looked up as a text identifier (user
    // texts such as profile names).
    void SetPlainToolTip(const QString& text);
    // The extra tool title and tool text of the user tip (identifiers, resolved like texts).
    QString GetUserToolTitle() const { return toolTitle_; }
    QString GetUserToolText() const { return toolText_; }
    void SetUserToolTip(const QString& title, const QString& text);
    virtual void ReloadText();

    QString GetUserData() const { return userData_; }
    void SetUserData(const QString& data) { userData_ = data; }
    quintptr GetTag() const { return tag_; }
    void SetTag(quintptr tag) { tag_ = tag; }

    bool IsVisible() const;
    void SetVisible(bool visible);
    bool IsEnabled() const;
    virtual void SetEnabled(bool enabled);

    QColor GetBkColor() const { return bkColor_; }
    void SetBkColor(const QColor& colour);
    QString GetBkImage() const { return bkImage_; }
    void SetBkImage(const QString& image);
    QString GetForeImage() const { return foreImage_; }
    void SetForeImage(const QString& image);
    QColor GetForeColor() const { return foreColor_; }
    void SetForeColor(const QColor& colour);
    QColor GetTextColor() const { return textColor_; }
    void SetTextColor(const QColor& colour);
    int GetFont() const { return fontId_; }
    void SetFont(int id);
    void ApplyFont();

    // Absolute position inside the parent container (x, y, width, height); a control without one
    // flows in its parent's layout.
    std::optional<QRect> GetFloatPos() const { return floatPos_; }
    void SetFloatPos(const QRect& rect);
    QRect GetPos() const { return self_->geometry(); }
    void SetFixedWidth(int w);
    void SetFixedHeight(int h);

    // Applies one layout attribute. Returns false for a name this control does not know.
    virtual bool SetAttribute(const QString& name, const QString& value);
    // Takes a child control (containers, lists, combos). False: this control holds no children.
    virtual bool Add(Control* /*child*/) { return false; }
    // Names the element class on the widget ("tkclass") for the style sheet.
    void TagClass();

    PaintManager* GetManager() const;
    void SendNotify(const QString& type, quintptr wParam = 0, qintptr lParam = 0);
    // Delivered by the paint manager's timers; the default raises "timer" with the id.
    virtual void OnTimer(int id);

    // The control owning a widget, or nullptr.
    static Control* FromWidget(QWidget* widget);

  protected:
    // Shows the resolved text; controls that show text replace it.
    virtual void ShowText(const QString& /*shown*/) {}
    // Whether the text is resolved through the language table (edits keep what the user typed).
    virtual bool ResolvesText() const { return true; }
    // Painting phases around the widget's own painting.
    virtual void PaintBackground(QPainter& painter);
    virtual void PaintStatusImage(QPainter& /*painter*/) {}
    virtual void PaintForeground(QPainter& painter);
    void RefreshStyle();

    template <class W>
    friend class ControlWidget;

  private:
    void UpdateToolTip();

    QWidget* self_;
    QString text_;
    QString toolTip_;
    bool plainToolTip_ = false;
    QString toolTitle_;
    QString toolText_;
    QString userData_;
    quintptr tag_ = 0;
    QColor bkColor_;
    QColor foreColor_;
    QColor textColor_;
    QString bkImage_;
    QString foreImage_;
    // The background picture as last drawn at the control's size: the
    // picture under animated keys is drawn again wherever a key repaints.
    QPixmap bkDrawn_;
    QString bkDrawnFor_;
    int fontId_ = -1;
    std::optional<QRect> floatPos_;
};

// Joins a Qt widget class with Control: painting phases, language and font updates.
template <class W>
class ControlWidget : public W, public Control {
  public:
    explicit ControlWidget(QWidget* parent = nullptr) : W(parent), Control(this) { Connect(); }

  protected:
    void paintEvent(QPaintEvent* event) override {
        QWidget* target = this;
        if constexpr (std::is_base_of_v<QAbstractScrollArea, W>) {
            target = this->viewport();  // a scroll area paints on its viewport
        }
        {
            QPainter painter(target);
            PaintBackground(painter);
            PaintStatusImage(painter);
        }
        W::paintEvent(event);
        QPainter painter(target);
        PaintForeground(painter);
    }
    bool event(QEvent* event) override {
        if (event->type() == QEvent::Polish) {
            TagClass();  // the class is known only once construction has finished
        }
        return W::event(event);
    }

  private:
    void Connect();
};

void ConnectControlSignals(QWidget* widget, Control* control);

template <class W>
void ControlWidget<W>::Connect() {
    ConnectControlSignals(this, this);
}

}  // namespace tk
