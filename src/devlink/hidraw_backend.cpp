// The kernel's hidraw nodes, found with libudev.
#include <fcntl.h>
#include <libudev.h>
#include <linux/hidraw.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "devlink/hid_bus.h"

namespace m640::devlink {
namespace {

constexpr std::string_view kDevPrefix = "/dev/hidraw";

// Owns the descriptor and closes it when destroyed. The descriptor comes from Open with O_NONBLOCK
// set, which is why a read with nothing waiting ends in EAGAIN instead of blocking.
class HidrawHandle final : public HidNodeHandle {
  public:
    explicit HidrawHandle(int fd) : fd_(fd) {}
    ~HidrawHandle() override { ::close(fd_); }

    int PollFd() const override { return fd_; }

    // Gives the byte count of one report, 0 when none is waiting, or -1 with the errno in `error`.
    // `error` is written only in the last case, and a read interrupted by a signal is repeated.
    ssize_t ReadReport(uint8_t* buffer, size_t capacity, int& error) override {
        for (;;) {
            const ssize_t n = ::read(fd_, buffer, capacity);
            if (n >= 0) {
                return n;
            }
            if (errno == EINTR) {
                continue;
            }
            if (errno == EAGAIN) {
                return 0;
            }
            error = errno;
            return -1;
        }
    }

    bool WriteReport(const uint8_t* report, size_t length, int& error) override {
        for (;;) {
            const ssize_t n = ::write(fd_, report, length);
            if (n >= 0) {
                if (static_cast<size_t>(n) == length) {
                    return true;
                }
                error = EIO;  // a report goes whole or not at all
                return false;
            }
            if (errno != EINTR) {
                error = errno;
                return false;
            }
        }
    }

  private:
    int fd_;
};

// One overload per udev type, so that each UdevPtr drops its reference with the matching unref
// call.
struct UdevDeleter {
    void operator()(udev* u) const { udev_unref(u); }
    void operator()(udev_enumerate* e) const { udev_enumerate_unref(e); }
    void operator()(udev_monitor* m) const { udev_monitor_unref(m); }
    void operator()(udev_device* d) const { udev_device_unref(d); }
};
template <typename T>
using UdevPtr = std::unique_ptr<T, UdevDeleter>;

// HID_ID=0003:0000320F:0000511B of the parent HID device.
bool ParseHidId(const char* hidId, uint16_t& vid, uint16_t& pid) {
    // udev gives null for a property the device does not have. On either failure vid and pid keep
    // their old values.
    if (hidId == nullptr) {
        return false;
    }
    unsigned bus = 0;
    unsigned v = 0;
    unsigned p = 0;
    // The example above gives bus 3, v 0x320F and p 0x511B; the IDs are padded to eight digits but
    // fit in 16 bits. The bus is parsed only to get past it.
    if (std::sscanf(hidId, "%x:%x:%x", &bus, &v, &p) != 3) {
        return false;
    }
    vid = static_cast<uint16_t>(v);
    pid = static_cast<uint16_t>(p);
    return true;
}

// Reads until end of file, in as many pieces as it takes. On a read error or an oversized file it
// returns false, and `out` may then hold the part read so far.
bool ReadSmallFile(const std::string& file, std::vector<uint8_t>& out, size_t limit) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    out.clear();
    uint8_t buf[4096];
    bool ok = true;
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            ok = false;
            break;
        }
        if (n == 0) {
            break;
        }
        // Checked before the bytes are added, so `out` never grows past the limit. With a limit of
        // 4096, a file of exactly 4096 bytes passes and one of 4097 fails.
        if (out.size() + static_cast<size_t>(n) > limit) {
            ok = false;
            break;
        }
        out.insert(out.end(), buf, buf + n);
    }
    ::close(fd);
    return ok;
}

// Finds nodes through udev and sysfs, and opens them through the hidraw device itself. mutex_
// guards the udev context and the monitor; the private helpers that use them expect the caller to
// hold it.
class HidrawBackend final : public HidBackend {
  public:
    HidrawBackend() : udev_(udev_new()) {}

    bool Owns(std::string_view node) const override { return node.starts_with(kDevPrefix); }

    // Appends to `out` without clearing it. A node that cannot be described is skipped and does
    // not fail the whole scan; false means that udev itself could not enumerate.
    bool Enumerate(std::vector<HidNodeInfo>& out) override {
        std::lock_guard<std::mutex> lock(mutex_);  // a udev context is not thread-safe
        if (!udev_) {
            return true;  // no udev: no hidraw nodes to offer
        }
        UdevPtr<udev_enumerate> en(udev_enumerate_new(udev_.get()));
        if (!en) {
            return false;
        }
        udev_enumerate_add_match_subsystem(en.get(), "hidraw");
        if (udev_enumerate_scan_devices(en.get()) < 0) {
            return false;
        }
        udev_list_entry* entry = nullptr;
        udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(en.get())) {
            UdevPtr<udev_device> dev(
                udev_device_new_from_syspath(udev_.get(), udev_list_entry_get_name(entry)));
            HidNodeInfo info;
            // `dev` is null when the device went away between the scan and this lookup.
            if (dev && Describe(dev.get(), info)) {
                out.push_back(std::move(info));
            }
        }
        return true;
    }

    // `info` is filled only after every ioctl has succeeded, so a failed open leaves it as it was.
    HidOpenResult Open(std::string_view node, HidAccess access, HidNodeInfo& info) override {
        const std::string name(node);
        const int flags =
            O_CLOEXEC | O_NONBLOCK | (access == HidAccess::kReadWrite ? O_RDWR : O_RDONLY);
        const int fd = ::open(name.c_str(), flags);
        if (fd < 0) {
            return {nullptr, errno};
        }
        // The handle takes the descriptor before the ioctls, so each early return below closes it.
        // The returned errno is read before that close can change it.
        auto handle = std::make_unique<HidrawHandle>(fd);
        hidraw_devinfo devinfo{};
        int descSize = 0;
        if (::ioctl(fd, HIDIOCGRAWINFO, &devinfo) < 0 ||
            ::ioctl(fd, HIDIOCGRDESCSIZE, &descSize) < 0) {
            return {nullptr, errno};
        }
        // The size bounds the copy out of desc.value further down, which is a fixed array of
        // HID_MAX_DESCRIPTOR_SIZE bytes.
        if (descSize <= 0 || descSize > HID_MAX_DESCRIPTOR_SIZE) {
            return {nullptr, EPROTO};
        }
        hidraw_report_descriptor desc{};
        // HIDIOCGRDESC takes the size as input: the kernel copies no more than this many bytes.
        desc.size = static_cast<uint32_t>(descSize);
        if (::ioctl(fd, HIDIOCGRDESC, &desc) < 0) {
            return {nullptr, errno};
        }
        info.node = name;
        // The kernel declares both IDs as signed 16-bit fields. The cast restores the upper half
        // of the range: 0xC000 arrives as -16384 and becomes 0xC000 again.
        info.vendorId = static_cast<uint16_t>(devinfo.vendor);
        info.productId = static_cast<uint16_t>(devinfo.product);
        info.descriptor.assign(desc.value, desc.value + desc.size);
        // Taken only now, because the open and the ioctls do not touch the udev context and need
        // not hold up other calls.
        std::lock_guard<std::mutex> lock(mutex_);
        UsbIdentityOf(name, info);
        return {std::move(handle), 0};
    }

    bool Exists(std::string_view node, uint16_t vendorId, uint16_t productId) override {
        std::lock_guard<std::mutex> lock(mutex_);  // a udev context is not thread-safe
        const std::string name(node);
        struct stat st {};
        if (::stat(name.c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) {
            return false;
        }
        // Without udev the IDs cannot be compared, so a character device at that path is enough.
        if (!udev_) {
            return true;
        }
        // The node number may have been given to another device since.
        UdevPtr<udev_device> dev(udev_device_new_from_devnum(udev_.get(), 'c', st.st_rdev));
        if (!dev) {
            return false;
        }
        // The parent belongs to `dev` and holds no reference of its own: it must not be
        // unreferenced, nor used once `dev` is gone.
        udev_device* hid = udev_device_get_parent_with_subsystem_devtype(dev.get(), "hid", nullptr);
        uint16_t vid = 0;
        uint16_t pid = 0;
        if (hid == nullptr ||
            !ParseHidId(udev_device_get_property_value(hid, "HID_ID"), vid, pid)) {
            return false;
        }
        return vid == vendorId && pid == productId;
    }

    int ChangeFd() override {
        std::lock_guard<std::mutex> lock(mutex_);  // a udev context is not thread-safe
        // The monitor is started on the first call and tried only once. If that fails, this and
        // every later call return -1.
        if (!monitorTried_) {
            monitorTried_ = true;
            StartMonitor();
        }
        return monitor_ ? udev_monitor_get_fd(monitor_.get()) : -1;
    }

    void DrainChanges() override {
        std::lock_guard<std::mutex> lock(mutex_);  // a udev context is not thread-safe
        if (!monitor_) {
            return;
        }
        // Each pass takes one event and frees it at once; a null device ends the loop when the
        // socket is empty. The events' contents are not used.
        while (UdevPtr<udev_device> dev{udev_monitor_receive_device(monitor_.get())}) {
        }
    }

  private:
    void StartMonitor() {
        if (!udev_) {
            return;
        }
        // Events from the udev daemon come after its rules have set the node's
        // access rights; without the daemon the kernel's own events are used.
        const bool daemon = ::access("/run/udev/control", F_OK) == 0;
        monitor_.reset(udev_monitor_new_from_netlink(udev_.get(), daemon ? "udev" : "kernel"));
        if (!monitor_) {
            return;
        }
        // The filter is set before receiving is enabled, so that events of other subsystems are
        // kept out from the start. If either call fails the monitor is dropped, and ChangeFd then
        // reports -1.
        if (udev_monitor_filter_add_match_subsystem_devtype(monitor_.get(), "hidraw", nullptr) <
                0 ||
            udev_monitor_enable_receiving(monitor_.get()) < 0) {
            monitor_.reset();
            return;
        }
        // DrainChanges receives until nothing is left while holding mutex_, so a receive on an
        // empty socket must return instead of waiting.
        const int fd = udev_monitor_get_fd(monitor_.get());
        const int fl = ::fcntl(fd, F_GETFL);
        ::fcntl(fd, F_SETFL, fl | O_NONBLOCK);
    }

    // May leave `info` partly filled when it returns false; Enumerate then discards it.
    bool Describe(udev_device* dev, HidNodeInfo& info) {
        const char* devnode = udev_device_get_devnode(dev);
        if (devnode == nullptr) {
            return false;
        }
        udev_device* hid = udev_device_get_parent_with_subsystem_devtype(dev, "hid", nullptr);
        if (hid == nullptr || !ParseHidId(udev_device_get_property_value(hid, "HID_ID"),
                                          info.vendorId, info.productId)) {
            return false;
        }
        info.node = devnode;
        // The descriptor comes from sysfs, so listing a node does not need it to be opened.
        const char* hidSys = udev_device_get_syspath(hid);
        if (hidSys == nullptr ||
            !ReadSmallFile(std::string(hidSys) + "/report_descriptor", info.descriptor, 4096)) {
            return false;
        }
        UsbIdentityOfDevice(dev, info);
        return true;
    }

    // The USB interface number and the device's release number, from the
    // sysfs attributes of the node's USB parents (hex text both): the hidraw
    // ioctls tell neither, and the release number is the firmware version.
    // A node that is no USB interface keeps -1 and version 0.
    static void UsbIdentityOfDevice(udev_device* dev, HidNodeInfo& info) {
        info.interfaceNumber = -1;
        info.version = 0;
        udev_device* intf =
            udev_device_get_parent_with_subsystem_devtype(dev, "usb", "usb_interface");
        if (intf == nullptr) {
            return;
        }
        if (const char* num = udev_device_get_sysattr_value(intf, "bInterfaceNumber")) {
            // Base 16 is given because the text has no 0x prefix: "0a" is interface 10.
            info.interfaceNumber = static_cast<int>(std::strtol(num, nullptr, 16));
        }
        udev_device* usb = udev_device_get_parent_with_subsystem_devtype(dev, "usb", "usb_device");
        if (usb == nullptr) {
            return;
        }
        if (const char* bcd = udev_device_get_sysattr_value(usb, "bcdDevice")) {
            // The BCD digits stay as they are: "0110" becomes 0x0110, not decimal 110.
            info.version = static_cast<uint16_t>(std::strtoul(bcd, nullptr, 16));
        }
    }

    // Finds the udev device by the node's device number, for Open, which has only a path. The
    // defaults are set first, so a failed lookup leaves -1 and 0 and does not fail the open.
    void UsbIdentityOf(const std::string& node, HidNodeInfo& info) {
        info.interfaceNumber = -1;
        info.version = 0;
        struct stat st {};
        if (!udev_ || ::stat(node.c_str(), &st) != 0) {
            return;
        }
        UdevPtr<udev_device> dev(udev_device_new_from_devnum(udev_.get(), 'c', st.st_rdev));
        if (dev) {
            UsbIdentityOfDevice(dev.get(), info);
        }
    }

    std::mutex mutex_;
    // Null when udev_new failed; the methods that need the context check for this. Declared before
    // monitor_, so the monitor is released first.
    UdevPtr<udev> udev_;
    UdevPtr<udev_monitor> monitor_;
    bool monitorTried_ = false;
};

}  // namespace

// Each call builds a separate backend with its own udev context, lock and monitor.
std::shared_ptr<HidBackend> MakeHidrawBackend() {
    return std::make_shared<HidrawBackend>();
}

}  // namespace m640::devlink
