// The toolkit's own controls. Notifications come only from user actions; every setter that could
// notify takes a flag that is false by default.
#pragma once

#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QStackedWidget>
#include <QVector>

#include "ui/toolkit/control.h"

namespace tk {

// VBox and HBox lay their children out in a row; Canvas (and any child with a "pos") places
// children at fixed positions.
class CContainerUI : public ControlWidget<QWidget> {
  public:
    enum class Kind { kVertical, kHorizontal, kCanvas };
    explicit CContainerUI(Kind kind = Kind::kVertical, QWidget* parent = nullptr);
    QString GetClass() const override;
    void* GetInterface(const QString& name) override;
    bool SetAttribute(const QString& name, const QString& value) override;
    bool Add(Control* child) override;
    int GetCount() const { return int(items_.size()); }
    Control* GetItemAt(int index) const;

  private:
    Kind kind_;
    QBoxLayout* layout_ = nullptr;
    QVector<Control*> items_;
};

class CTabLayoutUI : public ControlWidget<QStackedWidget> {
  public:
    explicit CTabLayoutUI(QWidget* parent = nullptr);
    QString GetClass() const override { return QStringLiteral("Tabs"); }
    void* GetInterface(const QString& name) override;
    bool SetAttribute(const QString& name, const QString& value) override;
    bool Add(Control* child) override;
    bool SelectItem(int index);
    int GetCurSel() const { return currentIndex(); }
};

class CLabelUI : public ControlWidget<QLabel> {
  public:
    explicit CLabelUI(QWidget* parent = nullptr);
    QString GetClass() const override { return QStringLiteral("Label"); }
    bool SetAttribute(const QString& name, const QString& value) override;

  protected:
    void ShowText(const QString& shown) override { setText(shown); }
};

// Buttons with status images ("normalimage", "hotimage", "pushedimage", "disabledimage",
// "focusedimage") and a bound tab layout ("bindtab" name, "bindindex" page).
template <class W>
class ButtonBase : public ControlWidget<W> {
  public:
    explicit ButtonBase(QWidget* parent = nullptr);
    bool SetAttribute(const QString& name, const QString& value) override;
    QString GetBindTabLayoutName() const { return bindTab_; }
    int GetBindTabIndex() const { return bindIndex_; }
    void SetBindTab(const QString& name, int index) {
        bindTab_ = name;
        bindIndex_ = index;
    }
    QString GetStatusImage(const QString& state) const { return images_.value(state); }

  protected:
    // A user click; the default raises "click" and shows the bound tab page.
    virtual void OnClicked();
    void SelectBoundTab();
    void ShowText(const QString& shown) override { this->setText(shown); }
    // With status images: background, status image, then only the label. Without: the widget's
    // own look, with the status phase drawn over it (lights and marks of subclasses).
    void paintEvent(QPaintEvent* event) override;
    void PaintStatusImage(QPainter& painter) override;
    // The state whose image is drawn ("normal", "hot", "pushed", "disabled", "selected", ...).
    virtual QString CurrentState() const;

    QHash<QString, QString> images_;
    QString bindTab_;
    int bindIndex_ = -1;
};

extern template class ButtonBase<QPushButton>;
extern template class ButtonBase<QCheckBox>;

class CButtonUI : public ButtonBase<QPushButton> {
  public:
    explicit CButtonUI(QWidget* parent = nullptr) : ButtonBase(parent) {}
    QString GetClass() const override { return QStringLiteral("Button"); }
};

// What an option or check box offers to its group and to the program.
class IOption {
  public:
    virtual ~IOption() = default;
    virtual QString GetGroup() const = 0;
    virtual bool IsSelected() const = 0;
    // Changes the selection; raises "selectchanged" only when notify is set.
    virtual void Selected(bool selected, bool notify = false) = 0;
};

// A check or radio button: "selected", "group" (one selected per group of a window),
// "selectedimage", "selectedhotimage". A user click raises "click" then "selectchanged".
template <class W>
class OptionBase : public ButtonBase<W>, public IOption {
  public:
    explicit OptionBase(QWidget* parent = nullptr);
    void* GetInterface(const QString& name) override;
    bool SetAttribute(const QString& name, const QString& value) override;
    QString GetGroup() const override { return group_; }
    void SetGroup(const QString& group) { group_ = group; }
    bool IsSelected() const override { return this->isChecked(); }
    void Selected(bool selected, bool notify = false) override;
    // A selected option shows its bound tab page once the window is complete.
    void OnAttach() override;

  protected:
    void nextCheckState() override;
    void OnClicked() override;
    QString CurrentState() const override;

  private:
    void UnselectGroup();
    QString group_;
    bool wasChecked_ = false;
};

extern template class OptionBase<QPushButton>;
extern template class OptionBase<QCheckBox>;

class COptionUI : public OptionBase<QPushButton> {
  public:
    explicit COptionUI(QWidget* parent = nullptr) : OptionBase(parent) {}
    QString GetClass() const override { return QStringLiteral("Option"); }
};

class CCheckBoxUI : public OptionBase<QCheckBox> {
  public:
    explicit CCheckBoxUI(QWidget* parent = nullptr) : OptionBase(parent) {}
    QString GetClass() const override { return QStringLiteral("CheckBox"); }
};

class CProgressUI : public ControlWidget<QProgressBar> {
  public:
    explicit CProgressUI(QWidget* parent = nullptr);
    QString GetClass() const override { return QStringLiteral("Progress"); }
    void* GetInterface(const QString& name) override;
    bool SetAttribute(const QString& name, const QString& value) override;
    int GetMinValue() const { return minimum(); }
    int GetMaxValue() const { return maximum(); }
    int GetValue() const { return value(); }
    void SetMinValue(int v) { setMinimum(v); }
    void SetMaxValue(int v) { setMaximum(v); }
    void SetValue(int v) { setValue(v); }
};

// "movevaluechanged" while the user drags the thumb, "valuechanged" when it is let go or the
// value is stepped by key or click.
class CSliderUI : public ControlWidget<QSlider> {
  public:
    explicit CSliderUI(QWidget* parent = nullptr);
    QString GetClass() const override { return QStringLiteral("Slider"); }
    bool SetAttribute(const QString& name, const QString& value) override;
    int GetMinValue() const { return minimum(); }
    int GetMaxValue() const { return maximum(); }
    int GetValue() const { return value(); }
    void SetRange(int min, int max) { setRange(min, max); }
    void SetValue(int v, bool notify = false);
    // Image strings of the thumb ("thumbimage", "thumbhotimage", "thumbpushedimage") and its
    // size ("thumbsize" w,h); without an image the style sheet draws the thumb.
    void SetThumbImage(const QString& normal, const QString& hot = {}, const QString& pushed = {});
    QString GetThumbImage() const { return thumbImage_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    bool stepping_ = false;
    QString thumbImage_;
    QString thumbHotImage_;
    QString thumbPushedImage_;
    QSize thumbSize_;
};

// "textchanged" on typing, "return" on Return, "killfocus" when focus leaves. "numberonly",
// "minvalue"/"maxvalue" (the range numbers are limited to), "maxchar", "password", "readonly",
// "prompt".
class CEditUI : public ControlWidget<QLineEdit> {
  public:
    explicit CEditUI(QWidget* parent = nullptr);
    QString GetClass() const override { return QStringLiteral("Edit"); }
    bool SetAttribute(const QString& name, const QString& value) override;
    QString GetText() const override { return text(); }
    void SetNumberOnly(bool on);
    bool IsNumberOnly() const { return numberOnly_; }
    void SetRange(int min, int max);
    // The typed text read as a decimal number and limited to the range.
    int GetNumber() const;
    void SetMaxChar(int n) { setMaxLength(n); }
    void SetSel(int start, int end) { setSelection(start, end - start); }
    // The selected range as character positions; both equal the cursor when nothing is selected.
    void GetSel(int& start, int& end) const;
    void ReloadText() override;

  protected:
    void ShowText(const QString& shown) override { setText(shown); }
    bool ResolvesText() const override { return false; }
    void focusOutEvent(QFocusEvent* event) override;

  private:
    bool numberOnly_ = false;
    int min_ = INT_MIN;
    int max_ = INT_MAX;
    QString prompt_;
};

// Combo entries come from <Item text="" userdata=""/> children or AddItem. "itemselect"
// (wParam new index, lParam old index) when the user picks another entry.
class CComboUI : public ControlWidget<QComboBox> {
  public:
    explicit CComboUI(QWidget* parent = nullptr);
    QString GetClass() const override { return QStringLiteral("Combo"); }
    bool Add(Control* child) override;
    int AddItem(const QString& text, const QString& userData = QString());
    // An entry shown as it is, never looked up as a text identifier (user
    // texts such as profile names).
    int AddPlainItem(const QString& text, const QString& userData = QString());
    void RemoveAll();
    int GetCount() const { return count(); }
    int GetCurSel() const { return currentIndex(); }
    bool SelectItem(int index, bool notify = false);
    QString GetItemText(int index) const;  // as given (identifier)
    QString GetItemUserData(int index) const;
    void ReloadText() override;

  private:
    int last_ = -1;
};

class CListUI;

// A list entry that holds child controls ("ListContainerElement") or shows a text ("Item",
// "ListLabelElement"). Press selects it (Ctrl toggles in a multiple-selection list), release
// raises "itemclick", double click "itemactivate", a context menu request "menu" when
// "menu" is on.
class CListElementUI : public ControlWidget<QFrame> {
  public:
    explicit CListElementUI(bool label = false, QWidget* parent = nullptr);
    QString GetClass() const override;
    void* GetInterface(const QString& name) override;
    bool SetAttribute(const QString& name, const QString& value) override;
    bool Add(Control* child) override;
    CListUI* GetOwner() const { return owner_; }
    void SetOwner(CListUI* owner) { owner_ = owner; }
    int GetIndex() const;
    bool IsSelected() const { return selected_; }
    void SetSelectedState(bool selected);  // the mark only; selection goes through the list
    bool IsContextMenuUsed() const { return menu_; }
    bool Activate();

  protected:
    void ShowText(const QString& shown) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

    QHBoxLayout* layout_;
    CListUI* owner_ = nullptr;
    QLabel* label_ = nullptr;
    bool isLabel_;
    bool selected_ = false;
    bool menu_ = false;
};

// A scrolling column of list elements. "itemselect" (wParam new index, lParam old index) when the
// user changes the selection; "multiselect" allows several.
class CListUI : public ControlWidget<QScrollArea> {
  public:
    explicit CListUI(QWidget* parent = nullptr);
    QString GetClass() const override { return QStringLiteral("List"); }
    bool SetAttribute(const QString& name, const QString& value) override;
    bool Add(Control* child) override;
    bool Remove(Control* child);
    void RemoveAll();
    int GetCount() const { return int(items_.size()); }
    CListElementUI* GetItemAt(int index) const;
    int GetItemIndex(const Control* item) const;
    int GetCurSel() const { return current_; }
    QVector<int> GetSelectedItems() const;
    bool SelectItem(int index, bool notify = false);
    // Ctrl-click in a multiple-selection list.
    void ToggleItem(int index, bool notify = false);
    bool IsMultiSelect() const { return multi_; }

  private:
    QWidget* body_;
    QVBoxLayout* column_;
    QVector<CListElementUI*> items_;
    int current_ = -1;
    bool multi_ = false;
};

}  // namespace tk
