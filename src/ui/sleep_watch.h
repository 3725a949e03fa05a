// Suspend and resume, where logind tells about them on the system bus.
#pragma once

#include <QObject>

#include <functional>

namespace m640::ui {

class CSleepWatch : public QObject {
    Q_OBJECT

  public:
    // `onChange` gets false before the system sleeps and true after it wakes.
    explicit CSleepWatch(std::function<void(bool awake)> onChange);
    // Listens from now on; false where there is no system bus to listen to.
    bool Start();

  private slots:
    void OnPrepareForSleep(bool sleeping);

  private:
    std::function<void(bool awake)> onChange_;
};

}  // namespace m640::ui
