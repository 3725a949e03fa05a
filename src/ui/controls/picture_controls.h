// Controls of the device pictures: key and light buttons, the rubber-band selection panel, picture
// buttons, the circular progress, and a few list items.
#pragma once

#include <QFont>
#include <QPixmap>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "ui/controls/picture_geometry.h"
#include "ui/toolkit/controls.h"

namespace tk {

// A key or LED of a device picture. "lightimage" is drawn tinted in the light colour while the
// light is shown; "keysetimage" marks a key that carries another function; "selectimage" and an
// accent frame mark a selected key. Double click raises "dbclick". On a selection panel a click
// selects the key alone, and a drag that starts on the key draws the panel's rectangle. The
// caption shrinks to fit the key rather than being cut.
class CDeviceKeyButtonUI : public CButtonUI {
  public:
    explicit CDeviceKeyButtonUI(QWidget* parent = nullptr);
    QString GetClass() const override { return QStringLiteral("DeviceKeyButton"); }
    bool SetAttribute(const QString& name, const QString& value) override;

    // colour packed as PackLightColour; level 0..255. Repaints the key (or,
    // on a panel that draws its keys in one layer, only its light).
    void SetLight(quint32 colour, int level, bool shown);
    quint32 GetLightColour() const { return lightColour_; }
    int GetLightLevel() const { return lightLevel_; }
    bool IsLightShown() const { return lightShown_; }
    void SetKeysetHidden(int hidden);
    int GetKeysetHidden() const { return keysetHidden_; }
    void SetSelected(int selected);
    int IsSelected() const { return selected_; }
    QString GetLightImage() const { return lightImage_; }
    QString GetKeysetImage() const { return keysetImage_; }
    // The font the caption is drawn in: the style's, made smaller until the
    // caption fits the key.
    QFont CaptionFont() const;

    // What the key draws under and over its light, at the key's size in
    // device pixels, drawn again when the key's look changed (then true).
    bool RefreshLayers(qreal dpr);
    const QPixmap& UnderLayer() const { return under_; }
    const QPixmap& OverLayer() const { return over_; }
    // Counts the times the layers were drawn again.
    quint64 LayersGeneration() const { return layersGeneration_; }
    // The light picture at the key's size: per device pixel, brightness
    // (the strongest channel) in the high byte and alpha in the low byte.
    const std::vector<uint16_t>& LightMask(qreal dpr);

  protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void PaintStatusImage(QPainter& painter) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    class CSelectPanelUI* Panel() const;
    // Tells the panel's light layer, when there is one, that the light or
    // (look) the look changed; false when the key paints itself.
    bool NotifyLayer(bool look);
    // The key repaints as often as its light changes (up to 50 times a
    // second on every key of a keyboard), so what does not change with the
    // light is drawn once into two layers, under and over the light, and
    // drawn again only when the key's look changes.
    struct Look {
        QString state, stateImage, normalImage, keysetImage, selectImage, bkImage, foreImage;
        QString text;
        QSize size;
        qreal dpr = 1;
        bool enabled = true;
        int keysetHidden = 1, selected = 0;
        bool hidden = false;
        QFont font;
        QRgb active = 0, disabled = 0;
        bool operator==(const Look&) const = default;
    };
    Look CurrentLook(qreal dpr) const;
    QPixmap RenderLayer(qreal dpr, const std::function<void(QPainter&)>& paint);
    void PaintLight(QPainter& painter, qreal dpr);

    std::optional<Look> layersLook_;
    quint64 layersGeneration_ = 0;
    // The key's place in its panel's light layer (which looks it up there).
    friend class CKeyLightLayer;
    size_t layerSlot_ = SIZE_MAX;
    QPixmap under_;
    QPixmap over_;
    // The light picture drawn at the key's size, as brightness and alpha per
    // pixel, and the tinted copy reused from paint to paint.
    QString maskSignature_;
    QSize maskSize_;
    std::vector<uint16_t> lightMask_;
    QImage lightTinted_;
    QString lightImage_;
    QString keysetImage_;
    QString selectImage_;
    int keysetHidden_ = 1;
    bool lightShown_ = false;
    quint32 lightColour_ = 255;
    int lightLevel_ = 200;
    int selected_ = 0;
};

// Holds key buttons at fixed positions; dragging a rectangle over it (from its free area or from
// a key) shows the rectangle and, on release, selects the key buttons it covers and raises
// "click_select_end". A click on the free area changes nothing; a click on a key selects that
// key alone.
class CSelectPanelUI : public CContainerUI {
  public:
    explicit CSelectPanelUI(QWidget* parent = nullptr);
    QString GetClass() const override { return QStringLiteral("SelectPanel"); }
    QRect GetSelectionRect() const { return selection_; }
    bool IsDragging() const { return dragging_; }
    // The rectangle as drawn while dragging (hidden otherwise).
    QWidget* Band() const { return band_; }

    // The pointer, in the panel's coordinates; `threshold` is how far it
    // must move before a press becomes a drag.
    void PressAt(QPoint at);
    void MoveTo(QPoint at, int threshold = 0);
    // Ends a press; true when it was a drag (the selection then changed).
    bool ReleaseAt();
    // Marks `key` as the only selected key and raises "click_select_end".
    void SelectOnly(CDeviceKeyButtonUI* key);

    // The layer that draws the keys and their lights in one paint, made at
    // the first light; null when the panel holds more than keys.
    class CKeyLightLayer* LightLayer();
    class CKeyLightLayer* ExistingLightLayer() const {
        return layer_;
    }
    // Gives up the layer for good: the keys paint themselves.
    void DropLightLayer();

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    QPoint press_;
    QPoint current_;
    bool dragging_ = false;
    bool pressed_ = false;
    QRect selection_;
    QWidget* band_ = nullptr;
    class CKeyLightLayer* layer_ = nullptr;
    bool layerRefused_ = false;
};

// A ring: full ellipse in the background colour, the value sector in the fore colour from the
// bottom clockwise, a white inner disc 10 pixels in.
class CCircleProgressUI : public CProgressUI {
  public:
    explicit CCircleProgressUI(QWidget* parent = nullptr) : CProgressUI(parent) {}
    QString GetClass() const override { return QStringLiteral("CircleProgress"); }

  protected:
    void paintEvent(QPaintEvent* event) override;
};

// A button that draws "handimage" (an image string; absolute paths allowed) over itself and
// raises "msenter"/"msleave".
class CHandImgButtonUI : public CButtonUI {
  public:
    explicit CHandImgButtonUI(QWidget* parent = nullptr) : CButtonUI(parent) {}
    QString GetClass() const override { return QStringLiteral("HandImgButton"); }
    bool SetAttribute(const QString& name, const QString& value) override;
    QString GetHandImage() const { return handImage_; }

  protected:
    void PaintStatusImage(QPainter& painter) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

  private:
    QString handImage_;
};

// Shows the part of a picture that fits the control and lets the user pan it by dragging.
// Sends no "click".
class CHandImgSelectButtonUI : public CButtonUI {
  public:
    explicit CHandImgSelectButtonUI(QWidget* parent = nullptr) : CButtonUI(parent) {}
    QString GetClass() const override { return QStringLiteral("HandImgSelectButton"); }
    bool SetAttribute(const QString& name, const QString& value) override;
    // Loads the picture (skin-relative or absolute); false when it cannot be loaded.
    bool SetHandImage(const QString& path);
    CropRect GetCropRect() const { return crop_; }
    QString GetImageString() const { return imageString_; }
    QSize GetImageSize() const { return imageSize_; }

  protected:
    void PaintStatusImage(QPainter& painter) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void UpdateImageString();
    QString imagePath_;
    QString imageString_;
    CropRect crop_;
    QSize imageSize_;
    bool panning_ = false;
    QPoint last_;
};

// A list entry whose content comes from "XML\CustomControlXML\ComboEditElementItem.xml";
// Return raises "return".
class CComboEditContainerElementUI : public CListElementUI {
  public:
    explicit CComboEditContainerElementUI(QWidget* parent = nullptr)
        : CListElementUI(false, parent) {}
    QString GetClass() const override { return QStringLiteral("ComboEditContainerElement"); }
    bool SetAttribute(const QString& name, const QString& value) override;
    void DoInit() override;
    Control* GetText1() const { return text1_; }
    Control* GetText2() const { return text2_; }
    CEditUI* GetDelayEdit() const { return delayEdit_; }

  protected:
    void keyPressEvent(QKeyEvent* event) override;

  private:
    Control* text1_ = nullptr;
    Control* text2_ = nullptr;
    CEditUI* delayEdit_ = nullptr;
};

class CRedioMacroButtonUI : public CButtonUI {
  public:
    explicit CRedioMacroButtonUI(QWidget* parent = nullptr) : CButtonUI(parent) {}
    QString GetClass() const override { return QStringLiteral("RedioMacroButton"); }
    bool SetAttribute(const QString& name, const QString& value) override;
    QString GetRedioImage() const { return redioImage_; }

  private:
    QString redioImage_;
};

// A list entry framed by a one-pixel line (its fore colour) while the pointer is over it and it
// is not selected.
class CCloudShareListItemUI : public CListElementUI {
  public:
    explicit CCloudShareListItemUI(QWidget* parent = nullptr) : CListElementUI(false, parent) {}
    QString GetClass() const override { return QStringLiteral("CloudShareListItemUI"); }

  protected:
    void PaintForeground(QPainter& painter) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
};

// Keeps an attached widget on the control's rectangle and visibility.
class CWndUI : public ControlWidget<QWidget> {
  public:
    explicit CWndUI(QWidget* parent = nullptr) : ControlWidget(parent) {}
    QString GetClass() const override { return QStringLiteral("Wnd"); }
    void Attach(QWidget* window);
    QWidget* GetAttached() const { return attached_; }

  protected:
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    void Sync();
    QPointer<QWidget> attached_;
};

// Registers the picture controls with the control factory under their class names.
void RegisterPictureControls();
// The builder callback's part for picture controls: element names compared case-insensitively.
Control* CreatePictureControl(const QString& tag);

}  // namespace tk
