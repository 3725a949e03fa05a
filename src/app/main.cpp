// Process entry of the configuration centre. For now the window lists the
// devices that the scan finds; the device pages build on it.
#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QLoggingCategory>
#include <QMetaObject>
#include <QVBoxLayout>
#include <QWidget>

#include "devices.h"
#include "devlink/device_identity.h"
#include "devlink/device_scan.h"
#include "platform/debug_log.h"

Q_LOGGING_CATEGORY(lcDevLink, "m640.devlink")

namespace {

using namespace m640::devlink;

class DeviceListWindow : public QWidget, public IDeviceScanListener {
public:
    explicit DeviceListWindow(DeviceSlotList& slotList) : slotList_(slotList) {
        setWindowTitle(QStringLiteral("M640-ARC-ONE"));
        resize(800, 572);
        setStyleSheet(QStringLiteral(
            "QWidget { background: #15171c; color: #e6e8ee; font-size: 14px; }"
            "QListWidget { background: #1d2027; border: 1px solid #2c313b; border-radius: 6px;"
            " padding: 6px; }"
            "QLabel#title { font-size: 22px; font-weight: 600; color: #ffffff; }"));
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(24, 24, 24, 24);
        auto* title = new QLabel(QStringLiteral("M640-ARC-ONE"), this);
        title->setObjectName(QStringLiteral("title"));
        status_ = new QLabel(tr("Looking for devices…"), this);
        list_ = new QListWidget(this);
        layout->addWidget(title);
        layout->addWidget(status_);
        layout->addWidget(list_, 1);
    }

    // Scan thread side: the scan waits until the window has taken the notice.
    void OnDeviceArrival(size_t) override { Refresh(); }
    void OnDeviceRemoval(size_t) override { Refresh(); }
    void OnFirstPass() override {
        QMetaObject::invokeMethod(this, [this] { firstPassDone_ = true; Rebuild(); },
                                  Qt::QueuedConnection);
    }

private:
    void Refresh() {
        QMetaObject::invokeMethod(this, [this] { Rebuild(); }, Qt::BlockingQueuedConnection);
    }

    void Rebuild() {
        list_->clear();
        const auto all = slotList_.Snapshot();
        int count = 0;
        for (size_t i = 0; i < all.size(); ++i) {
            const DeviceIdentity& s = all[i];
            if (s.active == 0) {
                continue;
            }
            ++count;
            list_->addItem(QStringLiteral("%1  —  %2  (%3)")
                               .arg(QString::fromUtf8(DeviceTypeName(s.deviceType)))
                               .arg(s.channelRole == kRoleCommand ? tr("commands") : tr("events"))
                               .arg(QString::fromStdString(s.path)));
        }
        if (firstPassDone_) {
            status_->setText(count == 0 ? tr("No device found. Plug a device in, or start with "
                                             "--virtual to try the virtual devices.")
                                        : tr("%n interface(s) linked", nullptr, count));
        }
    }

    DeviceSlotList& slotList_;
    QLabel* status_ = nullptr;
    QListWidget* list_ = nullptr;
    bool firstPassDone_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("M640-ARC-ONE"));
    m640::debuglog::SetSink([](std::string_view, std::string_view text) {
        qCDebug(lcDevLink).noquote() << QString::fromUtf8(text.data(), static_cast<int>(text.size()));
    });
    if (m640::debuglog::Enabled()) {
        QLoggingCategory::setFilterRules(QStringLiteral("m640.devlink.debug=true"));
    }
    const auto virtualDevices = m640::sim::PlugVirtualDevicesFromEnvironment();

    DeviceSlotList slotList;
    DeviceListWindow window(slotList);
    DeviceScanThread scan(slotList, window);
    window.show();
    scan.Start();
    const int rc = QApplication::exec();
    // The scan may be waiting in a blocking notice to the window: let the
    // event loop finish it while the thread stops.
    std::atomic<bool> stopped{false};
    std::thread stopper([&] { scan.Stop(); stopped = true; });
    while (!stopped) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    stopper.join();
    return rc;
}
