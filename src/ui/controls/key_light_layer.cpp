#include "ui/controls/key_light_layer.h"

#include <QEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QTimer>

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "ui/controls/picture_controls.h"
#include "ui/toolkit/image.h"

namespace tk {

namespace {

int renderingBase = 0;

// Keys whose look is checked at every paint, whatever changed: catches a
// change no event told of (a caption set by a language switch) within a few
// frames.
constexpr size_t kLookChecksPerPaint = 4;

QRect DevicePixels(const QRect& logical, qreal dpr) {
    return {QPoint(qRound(logical.x() * dpr), qRound(logical.y() * dpr)), logical.size() * dpr};
}

// Copies `from` (same format as `to`) into `to` at `at`, clipped to `to`.
void CopyPixels(QImage& to, const QImage& from, QPoint at) {
    const QRect target = QRect(at, from.size()) & to.rect();
    for (int y = target.top(); y <= target.bottom(); ++y) {
        const auto* src = reinterpret_cast<const QRgb*>(from.constScanLine(y - at.y())) +
                          (target.left() - at.x());
        auto* dst = reinterpret_cast<QRgb*>(to.scanLine(y)) + target.left();
        std::copy(src, src + target.width(), dst);
    }
}

}  // namespace

CKeyLightLayer::CKeyLightLayer(CSelectPanelUI* panel) : QWidget(panel), panel_(panel) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    setGeometry(panel->rect());
    panel->installEventFilter(this);
    if (QWidget* top = panel->window(); top != panel) {
        top->installEventFilter(this);
    }
    // Shows once it has drawn the picture, outside any paint.
    hide();
    ScheduleRebuild();
}

bool CKeyLightLayer::RenderingBase() {
    return renderingBase > 0;
}

void CKeyLightLayer::Invalidate() {
    // Until it is drawn again the keys paint themselves.
    valid_ = false;
    if (!isHidden()) {
        hide();
    }
    ScheduleRebuild();
}

void CKeyLightLayer::ScheduleRebuild() {
    if (rebuildPending_) {
        return;
    }
    rebuildPending_ = true;
    QTimer::singleShot(0, this, [this] {
        rebuildPending_ = false;
        if (!valid_) {
            Rebuild();
        }
    });
}

CKeyLightLayer::Entry* CKeyLightLayer::Find(const CDeviceKeyButtonUI* key) {
    // The key keeps its place in entries_ (a hundred keys ask many times a
    // second); a place from an earlier build, or another panel's, is not it.
    const size_t slot = key->layerSlot_;
    return slot < entries_.size() && entries_[slot].key.data() == key ? &entries_[slot] : nullptr;
}

bool CKeyLightLayer::KeyChanged(CDeviceKeyButtonUI* key, bool look) {
    if (!valid_) {
        return false;  // the key paints itself; all is drawn again at the rebuild
    }
    Entry* e = Find(key);
    if (e == nullptr) {
        Invalidate();
        return false;
    }
    (look ? e->lookDirty : e->lightDirty) = true;
    // One rectangle around all the keys that changed in this turn of the
    // event loop: one paint and one copy to the screen, not one per key.
    if (pending_.isNull()) {
        QMetaObject::invokeMethod(
            this,
            [this] {
                update(pending_);
                pending_ = QRect();
            },
            Qt::QueuedConnection);
    }
    pending_ |= e->area;
    return true;
}

bool CKeyLightLayer::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::Resize:
            if (watched == panel_) {
                setGeometry(panel_->rect());
            }
            Invalidate();
            break;
        case QEvent::ChildAdded:
        case QEvent::ChildRemoved:
        case QEvent::StyleChange:
        case QEvent::PaletteChange:
            Invalidate();
            break;
        case QEvent::Move:
            if (watched == panel_) {
                Invalidate();  // what lies under it may differ
            }
            break;
        case QEvent::Show:
            if (!valid_) {
                ScheduleRebuild();
            }
            break;
        default:
            break;
    }
    return QWidget::eventFilter(watched, event);
}

void CKeyLightLayer::RenderBase() {
    dpr_ = devicePixelRatioF();
    QImage image(size() * dpr_, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr_);
    image.fill(Qt::black);
    QWidget* top = window();
    const QRect source(mapTo(top, QPoint(0, 0)), size());
    // Everything in the window under the layer (hidden meanwhile), without
    // the keys.
    ++renderingBase;
    top->render(&image, QPoint(0, 0), QRegion(source),
                QWidget::DrawWindowBackground | QWidget::DrawChildren);
    --renderingBase;
    base_ = image.convertToFormat(QImage::Format_RGB32);
}

void CKeyLightLayer::Rebuild() {
    if (!panel_->isVisible()) {
        return;  // again when it shows
    }
    valid_ = false;
    entries_.clear();
    for (QObject* child : panel_->children()) {
        auto* widget = qobject_cast<QWidget*>(child);
        if (widget == nullptr || widget == this || widget == panel_->Band()) {
            continue;
        }
        auto* key = dynamic_cast<CDeviceKeyButtonUI*>(widget);
        if (key == nullptr) {
            // Something else lives on the panel, which this layer would hide
            // and never draw again: the keys paint themselves instead.
            panel_->DropLightLayer();
            return;
        }
        Entry e;
        e.key = key;
        key->layerSlot_ = entries_.size();
        entries_.push_back(std::move(e));
    }
    RenderBase();
    frame_ = base_.copy();
    for (Entry& e : entries_) {
        ComposeLook(e);
        ComposeLight(e);
    }
    nextCheck_ = 0;
    valid_ = true;
    // Opaque, so that Qt paints nothing under it (a style sheet's polish
    // may have cleared it).
    setAttribute(Qt::WA_OpaquePaintEvent);
    show();
    raise();
    update();
}

void CKeyLightLayer::ComposeLook(Entry& e) {
    e.lookDirty = false;
    e.planes = Planes();
    CDeviceKeyButtonUI* key = e.key;
    e.area = key->geometry();
    e.pixels = DevicePixels(e.area, dpr_) & frame_.rect();
    const QRect& pixels = e.pixels;
    if (pixels.isEmpty()) {
        return;
    }
    ++looksComposed_;
    key->RefreshLayers(dpr_);
    e.generation = key->LayersGeneration();
    if (key->isHidden()) {
        CopyPixels(frame_, base_.copy(pixels), pixels.topLeft());
        return;
    }
    // What lies under the light: the background and the key's under layer.
    QImage under = base_.copy(pixels).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    under.setDevicePixelRatio(dpr_);
    {
        QPainter p(&under);
        p.drawPixmap(0, 0, key->UnderLayer());
    }
    QImage unlit = under.copy();
    {
        QPainter p(&unlit);
        p.drawPixmap(0, 0, key->OverLayer());
    }
    const QImage over =
        key->OverLayer().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const std::vector<uint16_t>& mask = key->LightMask(dpr_);
    const QSize keyPixels = key->size() * dpr_;
    const bool lightable =
        mask.size() == static_cast<size_t>(keyPixels.width()) * keyPixels.height() &&
        over.size() == keyPixels;

    Planes& planes = e.planes;
    planes.width = pixels.width();
    planes.height = pixels.height();
    planes.blocksPerRow = (static_cast<size_t>(planes.width) + kLanes - 1) / kLanes;
    planes.blocks.assign(planes.blocksPerRow * planes.height * kFields * kLanes, 0);
    for (int y = 0; y < planes.height; ++y) {
        size_t i = static_cast<size_t>(y) * planes.blocksPerRow * kLanes;
        const auto* underLine = reinterpret_cast<const QRgb*>(under.constScanLine(y));
        const auto* unlitLine = reinterpret_cast<const QRgb*>(unlit.constScanLine(y));
        const auto* overLine = lightable && y < over.height()
                                   ? reinterpret_cast<const QRgb*>(over.constScanLine(y))
                                   : nullptr;
        for (int x = 0; x < planes.width; ++x, ++i) {
            uint8_t* block = &planes.blocks[i / kLanes * kFields * kLanes];
            const auto put = [&](Field field, int value) {
                block[field * kLanes + i % kLanes] = static_cast<uint8_t>(value);
            };
            put(kUnlitRed, qRed(unlitLine[x]));
            put(kUnlitGreen, qGreen(unlitLine[x]));
            put(kUnlitBlue, qBlue(unlitLine[x]));
            put(kUnderRed, qRed(underLine[x]));
            put(kUnderGreen, qGreen(underLine[x]));
            put(kUnderBlue, qBlue(underLine[x]));
            if (overLine != nullptr && x < over.width()) {
                const uint16_t m = mask[static_cast<size_t>(y) * keyPixels.width() + x];
                // The over layer covers the light where it is opaque.
                put(kWeight, (255 - qAlpha(overLine[x])) * (m & 0xFF) / 255);
                put(kGrey, m >> 8);
            }
        }
    }
}

// unlit + weight × level × (light − under), where the light is the colour
// at the light picture's brightness. All in 16-bit steps, a block of eight
// pixels at a time with SSE2 (every x86-64): weight × level (at most 65025)
// is taken ÷ 2 as a 15-bit fraction; the light is (brightness × 257) ×
// channel ÷ 65536, which is brightness × channel ÷ 255 to within a rounding.
// The plain loop computes the same.
void CKeyLightLayer::LightBlocks(const uint8_t* blocks, size_t count, uint16_t level,
                                 const uint16_t colour[3], QRgb* out) {
    for (size_t b = 0; b < count; ++b, blocks += kFields * kLanes, out += kLanes) {
        const uint8_t* unlit = blocks + kUnlitRed * kLanes;  // red, green, blue
        const uint8_t* under = blocks + kUnderRed * kLanes;  // red, green, blue
        const uint8_t* weight = blocks + kWeight * kLanes;
        const uint8_t* grey = blocks + kGrey * kLanes;
#if defined(__SSE2__)
        const __m128i zero = _mm_setzero_si128();
        const auto load = [&zero](const uint8_t* p) {  // eight bytes as eight 16-bit lanes
            return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), zero);
        };
        const __m128i fraction = _mm_srli_epi16(
            _mm_mullo_epi16(load(weight), _mm_set1_epi16(static_cast<short>(level))), 1);
        const __m128i greyBytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(grey));
        const __m128i grey257 = _mm_unpacklo_epi8(greyBytes, greyBytes);
        __m128i channel[3];
        for (int c = 0; c < 3; ++c) {
            const __m128i light =
                _mm_mulhi_epu16(grey257, _mm_set1_epi16(static_cast<short>(colour[c])));
            const __m128i twice = _mm_slli_epi16(_mm_sub_epi16(light, load(under + c * kLanes)), 1);
            const __m128i v =
                _mm_add_epi16(load(unlit + c * kLanes), _mm_mulhi_epi16(fraction, twice));
            channel[c] = _mm_min_epi16(_mm_max_epi16(v, zero), _mm_set1_epi16(255));
        }
        // Bytes blue, green, red, alpha in memory: 0xAARRGGBB.
        const __m128i blueGreen = _mm_or_si128(channel[2], _mm_slli_epi16(channel[1], 8));
        const __m128i redAlpha =
            _mm_or_si128(channel[0], _mm_set1_epi16(static_cast<short>(0xFF00)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi16(blueGreen, redAlpha));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4),
                         _mm_unpackhi_epi16(blueGreen, redAlpha));
#else
        for (int x = 0; x < kLanes; ++x) {
            const auto fraction =
                static_cast<int32_t>(static_cast<uint16_t>(weight[x] * level) >> 1);
            uint32_t channel[3];
            for (int c = 0; c < 3; ++c) {
                const auto light =
                    static_cast<int32_t>((uint32_t{grey[x]} * 257u * colour[c]) >> 16);
                const auto twice = static_cast<int16_t>((light - under[c * kLanes + x]) * 2);
                const int32_t v = unlit[c * kLanes + x] + ((fraction * twice) >> 16);
                channel[c] = static_cast<uint32_t>(std::clamp(v, 0, 255));
            }
            out[x] = 0xFF000000u | channel[0] << 16 | channel[1] << 8 | channel[2];
        }
#endif
    }
}

void CKeyLightLayer::ComposeLight(Entry& e) {
    e.lightDirty = false;
    const Planes& planes = e.planes;
    if (planes.width == 0 || e.key == nullptr) {
        return;
    }
    const CDeviceKeyButtonUI* key = e.key;
    const int level = key->IsLightShown() ? std::clamp(key->GetLightLevel(), 0, 255) : 0;
    const QRgb colour = UnpackLightColour(key->GetLightColour());
    const uint16_t channels[3] = {static_cast<uint16_t>(qRed(colour)),
                                  static_cast<uint16_t>(qGreen(colour)),
                                  static_cast<uint16_t>(qBlue(colour))};
    // Row by row straight into the frame; a row's last pixels, short of a
    // block, through a block of its own.
    constexpr auto kLaneCount = static_cast<size_t>(kLanes);
    constexpr size_t kBlockBytes = kFields * kLaneCount;
    const size_t full = static_cast<size_t>(planes.width) / kLaneCount;
    const size_t rest = static_cast<size_t>(planes.width) % kLaneCount;
    uchar* bits = frame_.bits();
    const qsizetype stride = frame_.bytesPerLine();
    for (int y = 0; y < planes.height; ++y) {
        const uint8_t* row =
            planes.blocks.data() + static_cast<size_t>(y) * planes.blocksPerRow * kBlockBytes;
        auto* to = reinterpret_cast<QRgb*>(bits + (e.pixels.y() + y) * stride) + e.pixels.x();
        LightBlocks(row, full, static_cast<uint16_t>(level), channels, to);
        if (rest != 0) {
            QRgb last[kLanes];
            LightBlocks(row + full * kBlockBytes, 1, static_cast<uint16_t>(level), channels, last);
            std::copy(last, last + rest, to + full * kLaneCount);
        }
    }
    lightPixelsWritten_ += static_cast<qint64>(planes.width) * planes.height;
}

bool CKeyLightLayer::event(QEvent* event) {
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::Polish || event->type() == QEvent::StyleChange) {
        setAttribute(Qt::WA_OpaquePaintEvent);
    }
    return handled;
}

void CKeyLightLayer::paintEvent(QPaintEvent* event) {
    if (RenderingBase()) {
        return;
    }
    const QRegion region = event->region();
    if (!valid_ || devicePixelRatioF() != dpr_ || base_.size() != size() * dpr_) {
        Invalidate();
        return;
    }
    // A few keys are looked at whatever happened to them.
    std::vector<bool> check(entries_.size(), false);
    for (size_t n = 0; n < kLookChecksPerPaint && !entries_.empty(); ++n) {
        check[nextCheck_++ % entries_.size()] = true;
    }
    bool moved = false;
    for (size_t i = 0; i < entries_.size(); ++i) {
        Entry& e = entries_[i];
        if (e.key == nullptr) {
            moved = true;
            continue;
        }
        const bool inRegion = region.intersects(e.area);
        // A key repainted for no light of its own may look different.
        if (e.lookDirty || check[i] || (inRegion && !e.lightDirty)) {
            if (e.key->geometry() != e.area) {
                moved = true;
                continue;
            }
            e.key->RefreshLayers(dpr_);
            if (e.key->LayersGeneration() != e.generation) {
                ComposeLook(e);
                e.lightDirty = true;
                if (!inRegion) {
                    update(e.area);
                }
            }
            e.lookDirty = false;
        }
        if (e.lightDirty) {
            ComposeLight(e);
        }
    }
    if (moved) {
        Invalidate();  // a key moved or went: everything again at the next paint
    }
    QPainter painter(this);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    for (const QRect& r : region) {
        painter.drawImage(r, frame_, DevicePixels(r, dpr_));
    }
}

}  // namespace tk
