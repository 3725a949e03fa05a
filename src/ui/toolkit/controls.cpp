/*
 * Implements skin controls on top of Qt widgets: containers, tab pages, labels, buttons, options,
 * progress bars, sliders, edits, combos and lists. Named string attributes go through
 * SetAttribute, where each class handles its own names and hands the rest to its base. User input
 * comes in as Qt signals or events and goes out through SendNotify as named notifications, often
 * with a new index or value and the old one. Controls find each other at run time, by name through
 * the PaintManager or by asking GetInterface for a role, as option groups and bound tabs do. Lists
 * and combos keep a record of the last selection beside Qt's own state, so code that changes a
 * selection must keep both in step.
 */
#include "ui/toolkit/controls.h"

#include <QStyle>
#include <QStyleOptionSlider>

#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QRegularExpressionValidator>
#include <QStyleOptionButton>

#include <type_traits>

#include "ui/toolkit/image.h"
#include "ui/toolkit/paint_manager.h"
#include "ui/toolkit/resources.h"

namespace tk {
namespace {

// Matches words anywhere in the value, so order and separators do not matter. The defaults are
// left and vertically centred: "right,top" gives AlignRight with AlignTop, and an empty string
// gives AlignLeft with AlignVCenter. When both words are present, "center" wins over "right" and
// "top" over "bottom".
Qt::Alignment ParseAlign(const QString& value) {
    Qt::Alignment align = Qt::AlignVCenter;
    if (value.contains(QLatin1String("center"))) {
        align |= Qt::AlignHCenter;
    } else if (value.contains(QLatin1String("right"))) {
        align |= Qt::AlignRight;
    } else {
        align |= Qt::AlignLeft;
    }
    if (value.contains(QLatin1String("top"))) {
        // The vertical centre flag set at the start has to be cleared first, or two vertical flags
        // would be combined.
        align = (align & ~Qt::AlignVCenter) | Qt::AlignTop;
    } else if (value.contains(QLatin1String("bottom"))) {
        align = (align & ~Qt::AlignVCenter) | Qt::AlignBottom;
    }
    return align;
}

// Children with a fixed position are not part of the row; they sit above it.
void PlaceChild(QWidget* parent, QBoxLayout* layout, Control* child) {
    QWidget* w = child->GetWidget();
    if (layout == nullptr || child->GetFloatPos()) {
        // Read before setParent, because changing the parent hides the widget and afterwards a
        // child hidden on purpose could not be told from one hidden by the move.
        const bool hidden = w->testAttribute(Qt::WA_WState_ExplicitShowHide) &&
                            w->testAttribute(Qt::WA_WState_Hidden);
        w->setParent(parent);
        if (const auto pos = child->GetFloatPos()) {
            w->setGeometry(*pos);
        }
        w->raise();
        // A reparented widget stays invisible until it is shown again, so this both shows normal
        // children and keeps explicitly hidden ones hidden.
        w->setVisible(!hidden);
    } else {
        layout->addWidget(w);
    }
}

}  // namespace

// ---- containers ----

CContainerUI::CContainerUI(Kind kind, QWidget* parent) : ControlWidget(parent), kind_(kind) {
    // Without this attribute a subclass of a plain QWidget does not paint the background given by
    // a style sheet.
    setAttribute(Qt::WA_StyledBackground);
    // A canvas has no layout, so layout_ stays null and code that uses it must check. Its children
    // are then placed by their own geometry.
    if (kind != Kind::kCanvas) {
        layout_ = new QBoxLayout(
            kind == Kind::kVertical ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight, this);
        layout_->setContentsMargins(0, 0, 0, 0);
        layout_->setSpacing(0);
    }
}

QString CContainerUI::GetClass() const {
    switch (kind_) {
        case Kind::kVertical:
            return QStringLiteral("VBox");
        case Kind::kHorizontal:
            return QStringLiteral("HBox");
        case Kind::kCanvas:
            break;
    }
    return QStringLiteral("Canvas");
}

void* CContainerUI::GetInterface(const QString& name) {
    return name == QLatin1String("Container") ? this : Control::GetInterface(name);
}

// Layout attributes on a canvas are accepted without effect: they return true and are not passed
// on to Control. A padding or spacing that does not parse resets to zero instead of keeping the
// former value.
bool CContainerUI::SetAttribute(const QString& name, const QString& value) {
    if (name == QLatin1String("padding")) {
        if (layout_ != nullptr) {
            const QMargins m = ParseMargins(value).value_or(QMargins());
            layout_->setContentsMargins(m);
        }
        return true;
    }
    if (name == QLatin1String("spacing")) {
        if (layout_ != nullptr) {
            layout_->setSpacing(ParseInt(value).value_or(0));
        }
        return true;
    }
    if (name == QLatin1String("childalign")) {
        if (layout_ != nullptr) {
            layout_->setAlignment(ParseAlign(value));
        }
        return true;
    }
    return Control::SetAttribute(name, value);
}

bool CContainerUI::Add(Control* child) {
    if (child == nullptr) {
        return false;
    }
    // Floating children are listed here too, so an index into items_ can differ from the child's
    // position in layout_.
    items_.push_back(child);
    PlaceChild(this, layout_, child);
    return true;
}

Control* CContainerUI::GetItemAt(int index) const {
    return index >= 0 && index < items_.size() ? items_[index] : nullptr;
}

CTabLayoutUI::CTabLayoutUI(QWidget* parent) : ControlWidget(parent) {
    setAttribute(Qt::WA_StyledBackground);
}

void* CTabLayoutUI::GetInterface(const QString& name) {
    return name == QLatin1String("TabLayout") ? this : Control::GetInterface(name);
}

bool CTabLayoutUI::SetAttribute(const QString& name, const QString& value) {
    if (name == QLatin1String("selectedid")) {
        // The result is dropped, so an index with no page behind it yet leaves the current page
        // alone. The pages have to be added before this attribute can select one of them.
        SelectItem(ParseInt(value).value_or(0));
        return true;
    }
    return Control::SetAttribute(name, value);
}

bool CTabLayoutUI::Add(Control* child) {
    if (child == nullptr) {
        return false;
    }
    addWidget(child->GetWidget());
    return true;
}

// Out-of-range indexes are refused here, which lets bound buttons pass -1 to mean no page.
bool CTabLayoutUI::SelectItem(int index) {
    if (index < 0 || index >= count()) {
        return false;
    }
    setCurrentIndex(index);
    return true;
}

CLabelUI::CLabelUI(QWidget* parent) : ControlWidget(parent) {
    setAttribute(Qt::WA_StyledBackground);
}

bool CLabelUI::SetAttribute(const QString& name, const QString& value) {
    if (name == QLatin1String("align")) {
        setAlignment(ParseAlign(value));
    } else if (name == QLatin1String("wordwrap")) {
        setWordWrap(ParseBool(value));
    } else {
        return Control::SetAttribute(name, value);
    }
    return true;
}

// ---- buttons and options ----

template <class W>
ButtonBase<W>::ButtonBase(QWidget* parent) : ControlWidget<W>(parent) {
    this->setCursor(Qt::PointingHandCursor);
    // The button can be reached with the Tab key, but a mouse click does not take the focus from
    // the control that has it, such as an edit.
    this->setFocusPolicy(Qt::TabFocus);
    QObject::connect(this, &QAbstractButton::clicked, this, [this] { OnClicked(); });
}

template <class W>
bool ButtonBase<W>::SetAttribute(const QString& name, const QString& value) {
    static const QStringList kStates = {"normal",  "hot",      "pushed",     "disabled",
                                        "focused", "selected", "selectedhot"};
    // The state name is what remains after cutting the five letters of "image": "hotimage" is
    // stored under "hot". A name such as "bkimage" leaves "bk", which is not a state, and goes on
    // to Control.
    if (name.endsWith(QLatin1String("image")) && kStates.contains(name.chopped(5))) {
        images_.insert(name.chopped(5), value);
        this->setProperty("tkimages", true);
        // Qt does not re-evaluate style sheet rules by itself when a dynamic property changes, so
        // the refresh has to follow setProperty.
        this->RefreshStyle();
    } else if (name == QLatin1String("bindtab")) {
        bindTab_ = value;
    } else if (name == QLatin1String("bindindex")) {
        // An index that does not parse becomes -1, which SelectItem refuses, so the button then
        // switches no page.
        bindIndex_ = ParseInt(value).value_or(-1);
    } else if (name == QLatin1String("align")) {
        // The value goes unchanged into a style sheet rule and is not read by ParseAlign. It
        // replaces any style sheet set earlier on this button itself.
        this->setStyleSheet(QStringLiteral("text-align: %1;").arg(value));
    } else {
        return Control::SetAttribute(name, value);
    }
    return true;
}

template <class W>
void ButtonBase<W>::OnClicked() {
    // The notification goes out before the page switch, so a handler for "click" still sees the
    // old page.
    this->SendNotify(QStringLiteral("click"));
    SelectBoundTab();
}

// The tab is looked up by name at each call instead of being cached, so it may be created after
// the button. With no manager, or no tab of that name, nothing happens.
template <class W>
void ButtonBase<W>::SelectBoundTab() {
    if (bindTab_.isEmpty()) {
        return;
    }
    if (PaintManager* pm = this->GetManager()) {
        if (auto* tab = pm->template Find<CTabLayoutUI>(bindTab_)) {
            tab->SelectItem(bindIndex_);
        }
    }
}

// The order of the tests is the priority. A button held down under the mouse is "pushed" and not
// "hot", and one that has both mouse and focus is "hot".
template <class W>
QString ButtonBase<W>::CurrentState() const {
    if (!this->isEnabled()) {
        return QStringLiteral("disabled");
    }
    if (this->isDown()) {
        return QStringLiteral("pushed");
    }
    if (this->underMouse()) {
        return QStringLiteral("hot");
    }
    if (this->hasFocus()) {
        return QStringLiteral("focused");
    }
    return QStringLiteral("normal");
}

template <class W>
void ButtonBase<W>::paintEvent(QPaintEvent* event) {
    // A push button with state images draws only its label through the style. The full Qt painting
    // would put the button frame over the background just painted.
    if constexpr (std::is_base_of_v<QPushButton, W>) {
        if (!images_.isEmpty()) {
            QPainter painter(this);
            this->PaintBackground(painter);
            PaintStatusImage(painter);
            QStyleOptionButton option;
            this->initStyleOption(&option);
            this->style()->drawControl(QStyle::CE_PushButtonLabel, &option, &painter, this);
            this->PaintForeground(painter);
            return;
        }
    }
    {
        // The inner scope ends this painter before the base class paints, because a widget can
        // have only one active painter at a time.
        QPainter painter(this);
        this->PaintBackground(painter);
    }
    W::paintEvent(event);
    QPainter painter(this);
    PaintStatusImage(painter);
    this->PaintForeground(painter);
}

// Falls back step by step when a state has no image. With only "normal" and "selected" set, a
// checked option under the mouse goes from "selectedhot" to "selected", while a pressed one goes
// from "pushed" straight to "normal".
template <class W>
void ButtonBase<W>::PaintStatusImage(QPainter& painter) {
    const QString state = CurrentState();
    QString image = images_.value(state);
    if (image.isEmpty() && state == QLatin1String("selectedhot")) {
        image = images_.value(QStringLiteral("selected"));
    }
    if (image.isEmpty()) {
        image = images_.value(QStringLiteral("normal"));
    }
    DrawImageString(painter, this->rect(), image);
}

template <class W>
OptionBase<W>::OptionBase(QWidget* parent) : ButtonBase<W>(parent) {
    this->setCheckable(true);
}

template <class W>
void* OptionBase<W>::GetInterface(const QString& name) {
    if (name == QLatin1String("Option")) {
        // The pointer travels as void*, so it must be cast to IOption* here, the same type the
        // receiver casts back to. With several base classes the address of that part can differ
        // from this.
        return static_cast<IOption*>(this);
    }
    return Control::GetInterface(name);
}

template <class W>
bool OptionBase<W>::SetAttribute(const QString& name, const QString& value) {
    if (name == QLatin1String("group")) {
        group_ = value;
    } else if (name == QLatin1String("selected")) {
        // Takes effect at once with the group and bound tab known so far. A group set later does
        // not unselect the others for this call.
        Selected(ParseBool(value));
    } else {
        return ButtonBase<W>::SetAttribute(name, value);
    }
    return true;
}

// Changes the state from code. setChecked does not emit clicked, so OnClicked does not run and the
// group and tab work is repeated here. The early return means that selecting an already selected
// option neither switches the tab nor notifies.
template <class W>
void OptionBase<W>::Selected(bool selected, bool notify) {
    if (this->isChecked() == selected) {
        return;
    }
    this->setChecked(selected);
    if (selected) {
        UnselectGroup();
        this->SelectBoundTab();
    }
    if (notify) {
        this->SendNotify(QStringLiteral("selectchanged"));
    }
    this->update();
}

// An option selected before it had a manager or a bound tab could not switch the page at that
// time, so the switch is made up for here.
template <class W>
void OptionBase<W>::OnAttach() {
    if (this->isChecked()) {
        this->SelectBoundTab();
    }
}

// Qt calls this during a click, before it emits clicked. The old state is saved so that OnClicked
// can tell whether the click changed anything.
template <class W>
void OptionBase<W>::nextCheckState() {
    wasChecked_ = this->isChecked();
    // A selected member of a group stays selected when clicked again.
    if (group_.isEmpty() || !wasChecked_) {
        this->setChecked(!wasChecked_);
    }
}

template <class W>
void OptionBase<W>::OnClicked() {
    // The check state has already moved: tell "click" first, then the change.
    this->SendNotify(QStringLiteral("click"));
    // Clicking the selected member of a group leaves both values true, so only "click" is sent.
    // The same holds if the "click" handler puts the old state back through Selected.
    if (this->isChecked() == wasChecked_) {
        return;
    }
    wasChecked_ = this->isChecked();
    if (wasChecked_) {
        UnselectGroup();
        this->SelectBoundTab();
    }
    this->SendNotify(QStringLiteral("selectchanged"));
}

template <class W>
QString OptionBase<W>::CurrentState() const {
    const QString base = ButtonBase<W>::CurrentState();
    if (this->isChecked() && (base == QLatin1String("normal") || base == QLatin1String("hot") ||
                              base == QLatin1String("focused"))) {
        return base == QLatin1String("hot") ? QStringLiteral("selectedhot")
                                            : QStringLiteral("selected");
    }
    return base;
}

// A group spans the whole host window and not just one parent, and may mix push buttons and check
// boxes, since both are reached through IOption. The loop cannot recurse, because Selected(false)
// does not call this method.
template <class W>
void OptionBase<W>::UnselectGroup() {
    PaintManager* pm = this->GetManager();
    if (group_.isEmpty() || pm == nullptr) {
        return;
    }
    for (QAbstractButton* b : pm->GetHost()->template findChildren<QAbstractButton*>()) {
        // The search also finds buttons that are not skin controls, for which FromWidget may give
        // null.
        Control* c = Control::FromWidget(b);
        auto* option = c != nullptr ? static_cast<IOption*>(c->GetInterface("Option")) : nullptr;
        if (option != nullptr && option != this && option->GetGroup() == group_) {
            option->Selected(false);
        }
    }
}

// The template bodies exist only in this source file, so the widget types used elsewhere must be
// instantiated here. Another base type needs its own line or it will not link.
template class ButtonBase<QPushButton>;
template class ButtonBase<QCheckBox>;
template class OptionBase<QPushButton>;
template class OptionBase<QCheckBox>;

// ---- progress and slider ----

CProgressUI::CProgressUI(QWidget* parent) : ControlWidget(parent) {
    setTextVisible(false);
    setRange(0, 100);
    // A new QProgressBar starts in a reset state below its minimum. Setting 0 gives it a real
    // value from the start.
    setValue(0);
}

void* CProgressUI::GetInterface(const QString& name) {
    return name == QLatin1String("Progress") ? this : Control::GetInterface(name);
}

// Numbers that do not parse fall back to the defaults 0 and 100. Order matters: QProgressBar
// ignores a value outside its current range, so with the default range a value of 150 has no
// effect unless a larger "max" was set first.
bool CProgressUI::SetAttribute(const QString& name, const QString& value) {
    const std::optional<int> n = ParseInt(value);
    if (name == QLatin1String("min")) {
        setMinimum(n.value_or(0));
    } else if (name == QLatin1String("max")) {
        setMaximum(n.value_or(100));
    } else if (name == QLatin1String("value")) {
        setValue(n.value_or(0));
    } else if (name == QLatin1String("vertical")) {
        setOrientation(ParseBool(value) ? Qt::Vertical : Qt::Horizontal);
    } else if (name == QLatin1String("showtext")) {
        setTextVisible(ParseBool(value));
    } else {
        return Control::SetAttribute(name, value);
    }
    return true;
}

CSliderUI::CSliderUI(QWidget* parent) : ControlWidget(parent) {
    setOrientation(Qt::Horizontal);
    setFocusPolicy(Qt::StrongFocus);
    // While the thumb is dragged, each move sends "movevaluechanged", and the release sends one
    // "valuechanged" with the final value.
    connect(this, &QSlider::sliderMoved, this,
            [this](int v) { SendNotify(QStringLiteral("movevaluechanged"), quintptr(v)); });
    connect(this, &QSlider::sliderReleased, this,
            [this] { SendNotify(QStringLiteral("valuechanged"), quintptr(value())); });
    // Keys and clicks on the groove step the value; the new value arrives after the action.
    connect(this, &QSlider::actionTriggered, this, [this](int action) {
        // Qt emits actionTriggered before it applies the new value, so the flag is already set
        // when valueChanged arrives. Drags are left out because the release reports them.
        stepping_ =
            action != QAbstractSlider::SliderMove && action != QAbstractSlider::SliderNoAction;
    });
    connect(this, &QSlider::valueChanged, this, [this](int v) {
        if (stepping_ && !isSliderDown()) {
            stepping_ = false;
            SendNotify(QStringLiteral("valuechanged"), quintptr(v));
        }
    });
}

bool CSliderUI::SetAttribute(const QString& name, const QString& value) {
    const std::optional<int> n = ParseInt(value);
    if (name == QLatin1String("min")) {
        setMinimum(n.value_or(0));
    } else if (name == QLatin1String("max")) {
        setMaximum(n.value_or(100));
    } else if (name == QLatin1String("value")) {
        SetValue(n.value_or(0));
    } else if (name == QLatin1String("step")) {
        // Both steps get the same number, so an arrow key and a click on the groove move the
        // slider equally far.
        setSingleStep(n.value_or(1));
        setPageStep(n.value_or(1));
    } else if (name == QLatin1String("vertical")) {
        setOrientation(ParseBool(value) ? Qt::Vertical : Qt::Horizontal);
    } else if (name == QLatin1String("thumbimage")) {
        thumbImage_ = value;
    } else if (name == QLatin1String("thumbhotimage")) {
        thumbHotImage_ = value;
    } else if (name == QLatin1String("thumbpushedimage")) {
        thumbPushedImage_ = value;
    } else if (name == QLatin1String("thumbsize")) {
        const QStringList parts = value.split(QLatin1Char(','));
        const std::optional<int> w = parts.size() == 2 ? ParseInt(parts[0]) : std::nullopt;
        const std::optional<int> h = parts.size() == 2 ? ParseInt(parts[1]) : std::nullopt;
        // Needs exactly two positive numbers: "16,24" gives 16 by 24, while "16" or "0,24" returns
        // false and keeps the former size.
        if (!w || !h || *w <= 0 || *h <= 0) {
            return false;
        }
        thumbSize_ = QSize(*w, *h);
    } else {
        return Control::SetAttribute(name, value);
    }
    update();
    return true;
}

void CSliderUI::SetThumbImage(const QString& normal, const QString& hot, const QString& pushed) {
    thumbImage_ = normal;
    thumbHotImage_ = hot;
    thumbPushedImage_ = pushed;
    update();
}

// With no normal thumb image the style paints the whole slider, even if hot or pushed images are
// set. Otherwise the style draws the groove only and the image stands in for the handle.
void CSliderUI::paintEvent(QPaintEvent* event) {
    if (thumbImage_.isEmpty()) {
        ControlWidget::paintEvent(event);
        return;
    }
    QPainter painter(this);
    PaintBackground(painter);
    QStyleOptionSlider opt;
    initStyleOption(&opt);
    opt.subControls = QStyle::SC_SliderGroove;
    style()->drawComplexControl(QStyle::CC_Slider, &opt, &painter, this);
    // The style still decides where the handle is, so the image follows the value. An own thumb
    // size is centred on that spot and changes only the drawing, not the area Qt treats as the
    // handle.
    QRect thumb = style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, this);
    if (thumbSize_.isValid()) {
        const QPoint centre = thumb.center();
        thumb.setSize(thumbSize_);
        thumb.moveCenter(centre);
    }
    // A missing pushed image falls back to the hot one while the mouse is over the slider, and
    // otherwise to the normal one.
    const QString& image = isSliderDown() && !thumbPushedImage_.isEmpty() ? thumbPushedImage_
                           : underMouse() && !thumbHotImage_.isEmpty()    ? thumbHotImage_
                                                                          : thumbImage_;
    DrawImageString(painter, thumb, image);
    PaintForeground(painter);
}

void CSliderUI::SetValue(int v, bool notify) {
    // A step at the end of the range changes no value and leaves the flag set. Clearing it keeps
    // the valueChanged handler from reporting this call as a user step, or reporting it twice when
    // notify is set.
    stepping_ = false;
    const int before = value();
    setValue(v);
    // Compares the value after setValue, which clamps to the range. With a maximum of 100 and the
    // slider already there, asking for 150 sends nothing.
    if (notify && value() != before) {
        SendNotify(QStringLiteral("valuechanged"), quintptr(value()));
    }
}

// ---- edit ----

CEditUI::CEditUI(QWidget* parent) : ControlWidget(parent) {
    // textEdited fires for the user's typing but not for setText, so text set from code sends no
    // notification.
    connect(this, &QLineEdit::textEdited, this,
            [this] { SendNotify(QStringLiteral("textchanged")); });
    connect(this, &QLineEdit::returnPressed, this,
            [this] { SendNotify(QStringLiteral("return")); });
}

bool CEditUI::SetAttribute(const QString& name, const QString& value) {
    const std::optional<int> n = ParseInt(value);
    if (name == QLatin1String("numberonly")) {
        SetNumberOnly(ParseBool(value));
    } else if (name == QLatin1String("minvalue")) {
        SetRange(n.value_or(INT_MIN), max_);
    } else if (name == QLatin1String("maxvalue")) {
        SetRange(min_, n.value_or(INT_MAX));
    } else if (name == QLatin1String("maxchar")) {
        setMaxLength(n.value_or(32767));
    } else if (name == QLatin1String("password")) {
        setEchoMode(ParseBool(value) ? QLineEdit::Password : QLineEdit::Normal);
    } else if (name == QLatin1String("readonly")) {
        setReadOnly(ParseBool(value));
    } else if (name == QLatin1String("prompt")) {
        // The unresolved text is kept beside the shown one so that ReloadText can look it up
        // again.
        prompt_ = value;
        setPlaceholderText(ResourceManager::Instance().Text(value));
    } else if (name == QLatin1String("align")) {
        setAlignment(ParseAlign(value));
    } else {
        return Control::SetAttribute(name, value);
    }
    return true;
}

// With no selection both results are the cursor position, so equal values mean that nothing is
// selected.
void CEditUI::GetSel(int& start, int& end) const {
    if (hasSelectedText()) {
        start = selectionStart();
        end = selectionEnd();
    } else {
        start = end = cursorPosition();
    }
}

void CEditUI::SetNumberOnly(bool on) {
    numberOnly_ = on;
    static const QRegularExpression kDigits(QStringLiteral("[0-9]*"));
    // QLineEdit does not take ownership of a validator, so the edit is made its parent. The
    // pattern admits digits only, hence no minus sign, and also allows an empty field.
    setValidator(on ? new QRegularExpressionValidator(kDigits, this) : nullptr);
}

// Reversed bounds are swapped, so 100 and 20 are stored as 20 to 100. GetNumber relies on this,
// because std::clamp requires min_ not to exceed max_.
void CEditUI::SetRange(int min, int max) {
    min_ = std::min(min, max);
    max_ = std::max(min, max);
}

// The range is applied on reading, not while typing, so the visible text may lie outside it. With
// a range of 10 to 50, "75" reads as 50 and an empty field counts as 0 and reads as 10.
int CEditUI::GetNumber() const {
    bool ok = false;
    // Parsed as a 64-bit number so that a value too large for int is still clamped to max_ instead
    // of failing.
    const long long n = text().trimmed().toLongLong(&ok, 10);
    if (!ok) {
        return std::clamp(0, min_, max_);
    }
    return int(std::clamp<long long>(n, min_, max_));
}

void CEditUI::ReloadText() {
    setPlaceholderText(ResourceManager::Instance().Text(prompt_));
    Control::ReloadText();
}

void CEditUI::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    SendNotify(QStringLiteral("killfocus"));
}

// ---- combo ----

namespace {
// Each item stores its unresolved text, its user data and a mark for literal text under separate
// roles above Qt::UserRole, clear of the roles Qt uses itself.
constexpr int kRawTextRole = Qt::UserRole + 1;
constexpr int kUserDataRole = Qt::UserRole + 2;
constexpr int kPlainTextRole = Qt::UserRole + 3;
}  // namespace

CComboUI::CComboUI(QWidget* parent) : ControlWidget(parent) {
    // Qt emits activated only for choices by the user, and by then currentIndex has already moved.
    // The old index therefore has to come from last_, which also filters out picking the same item
    // again.
    connect(this, &QComboBox::activated, this, [this](int index) {
        const int old = last_;
        last_ = index;
        if (index != old) {
            SendNotify(QStringLiteral("itemselect"), quintptr(index), old);
        }
    });
}

// Takes only the data out of the element: text, user data and the initial selection, which must be
// set before this call. On success the element is deleted, so the caller must not keep it. On
// failure it is left untouched.
bool CComboUI::Add(Control* child) {
    if (child == nullptr) {
        return false;
    }
    auto* item = static_cast<CListElementUI*>(child->GetInterface("ListElement"));
    if (item == nullptr) {
        qWarning("skin: a Combo holds only Item elements, not %s", qPrintable(child->GetClass()));
        return false;
    }
    const int index = AddItem(child->GetText(), child->GetUserData());
    if (item->property("tkinitselected").toBool()) {
        SelectItem(index);
    }
    // Deletion waits for the event loop, so the caller can still finish its work with the element.
    child->GetWidget()->deleteLater();
    return true;
}

int CComboUI::AddItem(const QString& text, const QString& userData) {
    addItem(ResourceManager::Instance().Text(text));
    const int index = count() - 1;
    setItemData(index, text, kRawTextRole);
    setItemData(index, userData, kUserDataRole);
    // Qt makes the first item current when it is added to an empty combo. Copying that index lets
    // the first choice by the user report the right old item: after three additions, picking index
    // 2 sends 2 with old 0.
    if (last_ < 0) {
        last_ = currentIndex();
    }
    return index;
}

// The text is shown as it stands, without a resource lookup, and the extra mark makes ReloadText
// skip it.
int CComboUI::AddPlainItem(const QString& text, const QString& userData) {
    addItem(text);
    const int index = count() - 1;
    setItemData(index, text, kRawTextRole);
    setItemData(index, userData, kUserDataRole);
    setItemData(index, true, kPlainTextRole);
    if (last_ < 0) {
        last_ = currentIndex();
    }
    return index;
}

void CComboUI::RemoveAll() {
    clear();
    last_ = -1;
}

// An index of -1 is valid and clears the selection. When notified it is sent as quintptr(-1), so
// the receiver must convert it back to int before comparing.
bool CComboUI::SelectItem(int index, bool notify) {
    if (index < -1 || index >= count()) {
        return false;
    }
    const int old = currentIndex();
    setCurrentIndex(index);
    last_ = index;
    if (notify && index != old) {
        SendNotify(QStringLiteral("itemselect"), quintptr(index), old);
    }
    return true;
}

QString CComboUI::GetItemText(int index) const {
    return itemData(index, kRawTextRole).toString();
}

QString CComboUI::GetItemUserData(int index) const {
    return itemData(index, kUserDataRole).toString();
}

void CComboUI::ReloadText() {
    for (int i = 0; i < count(); ++i) {
        if (!itemData(i, kPlainTextRole).toBool()) {
            setItemText(i, ResourceManager::Instance().Text(GetItemText(i)));
        }
    }
    Control::ReloadText();
}

// ---- list ----

CListElementUI::CListElementUI(bool label, QWidget* parent)
    : ControlWidget(parent), layout_(new QHBoxLayout(this)), isLabel_(label) {
    setAttribute(Qt::WA_StyledBackground);
    setAttribute(Qt::WA_Hover);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    if (label) {
        label_ = new QLabel(this);
        // Presses pass through the label to the element, which handles selection and clicks
        // itself.
        label_->setAttribute(Qt::WA_TransparentForMouseEvents);
        layout_->addWidget(label_);
    }
}

QString CListElementUI::GetClass() const {
    return isLabel_ ? QStringLiteral("Item") : QStringLiteral("ListContainerElement");
}

void* CListElementUI::GetInterface(const QString& name) {
    return name == QLatin1String("ListElement") ? this : Control::GetInterface(name);
}

bool CListElementUI::SetAttribute(const QString& name, const QString& value) {
    if (name == QLatin1String("selected")) {
        // Only remembered here, since the element may not belong to a list yet. CListUI::Add and
        // CComboUI::Add read the property and make the selection.
        setProperty("tkinitselected", ParseBool(value));
    } else if (name == QLatin1String("menu")) {
        menu_ = ParseBool(value);
    } else if (name == QLatin1String("padding")) {
        layout_->setContentsMargins(ParseMargins(value).value_or(QMargins()));
    } else if (name == QLatin1String("align") && label_ != nullptr) {
        label_->setAlignment(ParseAlign(value));
    } else {
        return Control::SetAttribute(name, value);
    }
    return true;
}

bool CListElementUI::Add(Control* child) {
    if (child == nullptr) {
        return false;
    }
    PlaceChild(this, child->GetFloatPos() ? nullptr : layout_, child);
    return true;
}

// Searched for at each call and not stored, so it stays right after other items are removed. It is
// -1 without an owner.
int CListElementUI::GetIndex() const {
    return owner_ != nullptr ? owner_->GetItemIndex(this) : -1;
}

// Changes only this element's look and flag. The owner's current index and the notification are
// left to SelectItem and ToggleItem, which are the way to change a selection. The guard spares
// unchanged rows a restyle, as SelectItem calls this on every row.
void CListElementUI::SetSelectedState(bool selected) {
    if (selected_ != selected) {
        selected_ = selected;
        setProperty("tkselected", selected);
        RefreshStyle();
    }
}

bool CListElementUI::Activate() {
    if (!isEnabled()) {
        return false;
    }
    SendNotify(QStringLiteral("itemactivate"));
    return true;
}

void CListElementUI::ShowText(const QString& shown) {
    if (label_ != nullptr) {
        label_->setText(shown);
    }
}

// Selection happens on the press and "itemclick" follows on the release, so a click handler finds
// the selection already updated. Holding Ctrl toggles single rows only in a multi-select list.
void CListElementUI::mousePressEvent(QMouseEvent* event) {
    if (!isEnabled() || event->button() != Qt::LeftButton) {
        return;
    }
    if (owner_ != nullptr) {
        const int index = GetIndex();
        if (owner_->IsMultiSelect() && (event->modifiers() & Qt::ControlModifier)) {
            owner_->ToggleItem(index, true);
        } else {
            owner_->SelectItem(index, true);
        }
    }
}

void CListElementUI::mouseReleaseEvent(QMouseEvent* event) {
    if (isEnabled() && event->button() == Qt::LeftButton) {
        SendNotify(QStringLiteral("itemclick"));
    }
}

// Qt sends this in place of the second press, so a double click gives "itemclick", "itemactivate"
// and then "itemclick" again.
void CListElementUI::mouseDoubleClickEvent(QMouseEvent* /*event*/) {
    Activate();
}

void CListElementUI::contextMenuEvent(QContextMenuEvent* event) {
    if (menu_) {
        // The first argument carries the global x and the second the global y, ready for placing a
        // popup menu.
        SendNotify(QStringLiteral("menu"), quintptr(event->globalPos().x()),
                   event->globalPos().y());
    }
}

CListUI::CListUI(QWidget* parent)
    : ControlWidget(parent), body_(new QWidget), column_(new QVBoxLayout(body_)) {
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);
    // The stretch stays the last entry of the column and takes up spare height, which keeps the
    // rows at the top.
    column_->addStretch(1);
    body_->setObjectName(QStringLiteral("tk_list_body"));
    // The scroll area takes ownership of the body. The body already has its layout here, as Qt
    // requires for the content to be sized properly.
    setWidget(body_);
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

bool CListUI::SetAttribute(const QString& name, const QString& value) {
    if (name == QLatin1String("multiselect")) {
        multi_ = ParseBool(value);
        return true;
    }
    if (name == QLatin1String("spacing")) {
        column_->setSpacing(ParseInt(value).value_or(0));
        return true;
    }
    return Control::SetAttribute(name, value);
}

bool CListUI::Add(Control* child) {
    auto* item = child != nullptr ? static_cast<CListElementUI*>(child->GetInterface("ListElement"))
                                  : nullptr;
    if (item == nullptr) {
        qWarning("skin: a List holds only list elements");
        return false;
    }
    item->SetOwner(this);
    // Inserted just before the trailing stretch, so a row's place in the column equals its index
    // in items_.
    column_->insertWidget(column_->count() - 1, item);
    items_.push_back(item);
    if (item->property("tkinitselected").toBool()) {
        // Runs after the row is in items_, because SelectItem checks the index against it. If
        // several rows are marked as selected, the last one added wins.
        SelectItem(int(items_.size()) - 1);
    }
    return true;
}

bool CListUI::Remove(Control* child) {
    const int index = GetItemIndex(child);
    if (index < 0) {
        return false;
    }
    CListElementUI* item = items_.takeAt(index);
    if (current_ == index) {
        // The removed row was the current one, so no row is current any more, and no notification
        // is sent.
        current_ = -1;
    } else if (current_ > index) {
        // Rows after the removed one move up by one: with current_ at 3, removing row 1 makes it
        // 2, which is still the same row.
        --current_;
    }
    delete item;
    return true;
}

void CListUI::RemoveAll() {
    qDeleteAll(items_);
    items_.clear();
    current_ = -1;
}

CListElementUI* CListUI::GetItemAt(int index) const {
    return index >= 0 && index < items_.size() ? items_[index] : nullptr;
}

// Compares addresses only and does not read the item, so null or a foreign control simply gives
// -1.
int CListUI::GetItemIndex(const Control* item) const {
    for (int i = 0; i < items_.size(); ++i) {
        if (items_[i] == item) {
            return i;
        }
    }
    return -1;
}

QVector<int> CListUI::GetSelectedItems() const {
    QVector<int> out;
    for (int i = 0; i < items_.size(); ++i) {
        if (items_[i]->IsSelected()) {
            out.push_back(i);
        }
    }
    return out;
}

// Makes this the only selected row, even in a multi-select list, and scrolls it into view. An
// index of -1 clears the selection. The notification is sent only if the current index changed.
bool CListUI::SelectItem(int index, bool notify) {
    if (index < -1 || index >= items_.size()) {
        return false;
    }
    const int old = current_;
    for (int i = 0; i < items_.size(); ++i) {
        items_[i]->SetSelectedState(i == index);
    }
    current_ = index;
    if (index >= 0) {
        ensureWidgetVisible(items_[index], 0, 0);
    }
    if (notify && index != old) {
        SendNotify(QStringLiteral("itemselect"), quintptr(index), old);
    }
    return true;
}

void CListUI::ToggleItem(int index, bool notify) {
    CListElementUI* item = GetItemAt(index);
    if (item == nullptr) {
        return;
    }
    const int old = current_;
    item->SetSelectedState(!item->IsSelected());
    // When a row is switched off, the lowest row still selected becomes current, or -1 if none is
    // left. With rows 1 and 4 selected, toggling 4 off makes 1 current and reports 1 with old 4.
    current_ = item->IsSelected() ? index : (GetSelectedItems().value(0, -1));
    // Unlike SelectItem, this notifies even if current_ stayed the same, because the set of
    // selected rows has changed. Handlers can read that set with GetSelectedItems.
    if (notify) {
        SendNotify(QStringLiteral("itemselect"), quintptr(current_), old);
    }
}

}  // namespace tk
