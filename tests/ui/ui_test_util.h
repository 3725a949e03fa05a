// Helpers shared by the toolkit tests.
#pragma once

#include <QString>
#include <QVector>

#include "ui/toolkit/control.h"
#include "ui/toolkit/paint_manager.h"

namespace tk::test {

inline QString SkinDir() {
    return QStringLiteral(M640_SOURCE_DIR "/data/skin/");
}

// Records every notification of a paint manager.
class Recorder : public INotifyUI {
  public:
    explicit Recorder(PaintManager& pm) : pm_(pm) { pm_.AddNotifier(this); }
    ~Recorder() override { pm_.RemoveNotifier(this); }
    void Notify(TNotifyUI& msg) override { log.push_back(msg); }
    QStringList Types() const {
        QStringList out;
        for (const TNotifyUI& m : log) {
            out << m.type;
        }
        return out;
    }
    QVector<TNotifyUI> log;

  private:
    PaintManager& pm_;
};

}  // namespace tk::test
