// The live spectrum of what the PC plays ("AudioRecord"): 500 values drawn
// as thin bars, a value of 8192 the full height.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "ui/toolkit/control.h"

namespace m640::ui {

class CAudioRecordUI : public tk::ControlWidget<QWidget> {
  public:
    static constexpr int kValues = 500;
    static constexpr int kFullScale = 8192;

    explicit CAudioRecordUI(QWidget* parent = nullptr);
    ~CAudioRecordUI() override;
    // Every display that exists now (window thread): found without walking
    // the windows' widgets, many times a second.
    static const std::vector<CAudioRecordUI*>& All();
    QString GetClass() const override { return QStringLiteral("AudioRecord"); }
    // The values shown (as many as there are, up to 500); redrawn.
    void SetValues(std::span<const int32_t> values);
    const std::array<int32_t, kValues>& Values() const { return values_; }

  protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    std::array<int32_t, kValues> values_{};
};

}  // namespace m640::ui
