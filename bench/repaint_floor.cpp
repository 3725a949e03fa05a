// The least a repaint costs: a window of the main window's size repaints one
// rectangle, filled with one colour, from a timer. No device, no thread, no
// picture: what Qt, the X server's round trips and the wake-ups cost alone,
// as the floor under the CPU benchmarks of the animated pictures.
//   m640_repaint_floor WIDTH HEIGHT FRAMES_PER_SECOND
#include <QApplication>
#include <QPainter>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstdlib>

namespace {

class FloorWindow : public QWidget {
  public:
    explicit FloorWindow(QRect area) : area_(area) {
        setAttribute(Qt::WA_OpaquePaintEvent);
        setWindowTitle("M640-ARC-ONE");
        resize(800, 572);
    }
    void NextFrame() { update(area_); }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // Another colour at every frame, as a colour cycle.
        painter.fillRect(area_, QColor::fromHsv(hue_, 255, 255));
        hue_ = (hue_ + 2) % 360;
    }

  private:
    QRect area_;
    int hue_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const int width = argc > 3 ? std::atoi(argv[1]) : 0;
    const int height = argc > 3 ? std::atoi(argv[2]) : 0;
    const double rate = argc > 3 ? std::atof(argv[3]) : 0;
    if (width <= 0 || width > 760 || height <= 0 || height > 530 || rate <= 0 || rate > 100) {
        std::fprintf(stderr,
                     "usage: m640_repaint_floor WIDTH HEIGHT FRAMES_PER_SECOND\n"
                     "  (at most 760 x 530, and 100 frames a second)\n");
        return 2;
    }
    FloorWindow window(QRect(20, 20, width, height));
    window.show();
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, &window, &FloorWindow::NextFrame);
    timer.start(static_cast<int>(1000 / rate));
    return QApplication::exec();
}
