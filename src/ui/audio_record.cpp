#include "ui/audio_record.h"

#include <QEvent>
#include <QPainter>

#include <algorithm>

namespace m640::ui {

namespace {

std::vector<CAudioRecordUI*>& Registry() {
    static std::vector<CAudioRecordUI*> all;
    return all;
}

}  // namespace

CAudioRecordUI::CAudioRecordUI(QWidget* parent) : ControlWidget(parent) {
    for (int i = 0; i < kValues; ++i) {
        values_[static_cast<size_t>(i)] = i;
    }
    Registry().push_back(this);
    // It fills all of itself: nothing under it is painted with it, many
    // times a second.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

bool CAudioRecordUI::event(QEvent* event) {
    const bool handled = ControlWidget::event(event);
    // A style sheet's polish may clear it.
    if (event->type() == QEvent::Polish || event->type() == QEvent::StyleChange) {
        setAttribute(Qt::WA_OpaquePaintEvent);
    }
    return handled;
}

CAudioRecordUI::~CAudioRecordUI() {
    std::erase(Registry(), this);
}

const std::vector<CAudioRecordUI*>& CAudioRecordUI::All() {
    return Registry();
}

void CAudioRecordUI::SetValues(std::span<const int32_t> values) {
    std::copy_n(values.begin(), std::min<size_t>(values.size(), kValues), values_.begin());
    update();
}

void CAudioRecordUI::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect r = rect();
    painter.fillRect(r, QColor(0x17, 0x19, 0x1d));
    painter.setPen(QColor(0x2c, 0x30, 0x38));
    painter.drawRect(r.adjusted(0, 0, -1, -1));
    // One bar every two pixels, as many as the width holds.
    const QColor bar(0xe8, 0x44, 0x3a);
    const int h = r.height() - 2;
    for (int i = 0; i < kValues && 2 * i + 1 < r.width() - 1; ++i) {
        const int v = std::clamp(values_[static_cast<size_t>(i)], 0, kFullScale);
        const int top = h - v * h / kFullScale;
        if (top < h) {
            painter.fillRect(1 + 2 * i, 1 + top, 1, h - top, bar);
        }
    }
}

}  // namespace m640::ui
