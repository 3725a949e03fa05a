// The layer that draws a device picture's keys and their lights in one paint.
//
// A keyboard's picture changes the lights of a hundred keys many times a
// second. Painted key by key, every frame costs a hundred widget paints and
// the backgrounds of every ancestor under them. The layer lies over the
// selection panel, opaque and deaf to the mouse (the keys under it still take
// clicks and hover), and keeps the whole picture in one image: what lies under
// the keys is rendered once, each key's own layers are composed in when its
// look changes, and a light change rewrites only the pixels that its light
// touches. Qt then paints the layer alone, and only where a light changed.
#pragma once

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <vector>

namespace tk {

class CDeviceKeyButtonUI;
class CSelectPanelUI;

class CKeyLightLayer : public QWidget {
  public:
    explicit CKeyLightLayer(CSelectPanelUI* panel);

    // The key's light changed (look false) or its look may have (look true).
    // False when the layer is not showing: the key must repaint itself.
    bool KeyChanged(CDeviceKeyButtonUI* key, bool look);
    // Everything is drawn again (the panel or what lies under it changed):
    // the layer hides, so the keys paint themselves, and shows again once
    // it has drawn the picture anew, soon after, outside any paint.
    void Invalidate();

    // True while the layer renders what lies under the keys: the keys, the
    // rubber band and the layer itself paint nothing then.
    static bool RenderingBase();

    // For tests: keys whose look was composed, and light pixels written, so far.
    int LooksComposed() const { return looksComposed_; }
    qint64 LightPixelsWritten() const { return lightPixelsWritten_; }

  protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // A key's rectangle in the frame, as what a light change needs, one
    // value per device pixel: the key without light (unlit) and what lies
    // under its light (background and under layer), red, green and blue each;
    // how strongly the light shows there (its alpha and what the over layer
    // lets through) and its brightness. Kept in blocks of eight pixels with
    // their eight fields one after another (64 bytes, a cache line), so a
    // light change reads one stream of memory. Each row starts a block, so
    // that whole blocks are lit straight into the frame.
    static constexpr int kLanes = 8;
    enum Field {
        kUnlitRed,
        kUnlitGreen,
        kUnlitBlue,
        kUnderRed,
        kUnderGreen,
        kUnderBlue,
        kWeight,
        kGrey,
        kFields
    };
    struct Planes {
        int width = 0, height = 0;
        size_t blocksPerRow = 0;
        std::vector<uint8_t> blocks;  // kFields × kLanes values per block
    };
    // Writes kLanes pixels per block: the key with a light of `level` in the
    // colour (red, green, blue).
    static void LightBlocks(const uint8_t* blocks, size_t count, uint16_t level,
                            const uint16_t colour[3], QRgb* out);
    struct Entry {
        QPointer<CDeviceKeyButtonUI> key;
        QRect area;              // logical pixels, in the layer
        QRect pixels;            // device pixels, in the frame
        quint64 generation = 0;  // of the key's layers composed
        bool lookDirty = true;
        bool lightDirty = true;
        Planes planes;  // empty for a hidden key
    };

    void ScheduleRebuild();
    void Rebuild();
    void RenderBase();
    void ComposeLook(Entry& e);
    void ComposeLight(Entry& e);
    Entry* Find(const CDeviceKeyButtonUI* key);

    CSelectPanelUI* panel_;
    QImage base_;   // what lies under the keys
    QImage frame_;  // the whole picture as shown
    qreal dpr_ = 1;
    bool valid_ = false;
    bool rebuildPending_ = false;
    std::vector<Entry> entries_;
    QRect pending_;         // keys changed since the last update
    size_t nextCheck_ = 0;  // round of look checks, a few keys per paint
    int looksComposed_ = 0;
    qint64 lightPixelsWritten_ = 0;
};

}  // namespace tk
