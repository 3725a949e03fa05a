/*
 * Turns a path into descriptor bytes, parses them and prints two lines for each collection. The
 * bytes come from the bus listing when it has them, otherwise from opening the path: a character
 * device is asked through hidraw ioctls, anything else is read as a file. Each reader reports its
 * own failure on `err` and returns false, which the command turns into exit code 1. Printing to
 * `out` starts only once the whole descriptor has parsed.
 */
#include "descriptor_cmd.h"

#include <fcntl.h>
#include <linux/hidraw.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "devlink/hid_bus.h"
#include "devlink/hid_descriptor.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// The longest report descriptor the kernel accepts from a device.
constexpr size_t kMaxDescriptorSize = HID_MAX_DESCRIPTOR_SIZE;

void Usage(std::FILE* err) {
    std::fputs(
        "usage: m640ctl descriptor FILE|/dev/hidrawN\n"
        "\n"
        "Prints the top-level collections of a report descriptor, read from a file\n"
        "(at most 4096 bytes) or from a hidraw node, numbered as the device paths\n"
        "number them (&colNN), each as two lines:\n"
        "  NN page=0xPPPP usage=0xUUUU input=I output=O feature=F\n"
        "     report ids: 1 2 3\n"
        "I, O and F are the longest report of each kind in bytes, the report id byte\n"
        "included (0 when the collection has none of that kind). The report ids of all\n"
        "kinds follow in ascending decimal order, or \"report ids: none\" when the\n"
        "collection's reports carry no id.\n",
        err);
}

class FileDescriptor {
  public:
    // Takes ownership of `fd`. A negative value from a failed open is kept, so get() shows the
    // failure, and the destructor leaves it alone.
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    // A copy would close the same number twice, by then perhaps another open file's.
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

// The node's own descriptor, as the device handed it to the kernel.
bool ReadNodeDescriptor(int fd, const char* path, std::vector<uint8_t>& out, std::FILE* err) {
    int size = 0;
    if (::ioctl(fd, HIDIOCGRDESCSIZE, &size) < 0) {
        // This is how a character device of another driver, such as /dev/null, answers a request
        // it does not know.
        if (errno == ENOTTY || errno == EINVAL) {
            std::fprintf(err, "m640ctl: %s is a device, but not a hidraw node\n", path);
        } else {
            std::fprintf(err, "m640ctl: cannot read the descriptor size of %s: %s\n", path,
                         std::strerror(errno));
        }
        return false;
    }
    // Zero and below are ruled out before the cast, which would turn -1 into a huge size. The
    // upper limit keeps `size` within the fixed array `desc.value`, which is copied from below.
    if (size <= 0 || static_cast<size_t>(size) > kMaxDescriptorSize) {
        std::fprintf(err, "m640ctl: %s states a descriptor of %d bytes (1 to %zu expected)\n", path,
                     size, kMaxDescriptorSize);
        return false;
    }
    hidraw_report_descriptor desc{};
    // HIDIOCGRDESC takes from this field how many bytes to copy, so it must be set before the
    // call.
    desc.size = static_cast<uint32_t>(size);
    if (::ioctl(fd, HIDIOCGRDESC, &desc) < 0) {
        std::fprintf(err, "m640ctl: cannot read the descriptor of %s: %s\n", path,
                     std::strerror(errno));
        return false;
    }
    out.assign(desc.value, desc.value + desc.size);
    return true;
}

// A saved descriptor: the file's bytes, refused beyond the longest a device
// can have (one byte more is read to tell).
bool ReadFileDescriptor(int fd, const char* path, std::vector<uint8_t>& out, std::FILE* err) {
    // With a limit of 4096 the buffer holds 4097 bytes. A file of 4096 leaves `got` at 4096 and
    // passes; one of 5000 stops the loop at 4097 and is refused without reading the rest.
    out.assign(kMaxDescriptorSize + 1, 0);
    size_t got = 0;
    // A read may return fewer bytes than asked, so the loop goes on until end of file or a full
    // buffer.
    while (got < out.size()) {
        const ssize_t n = ::read(fd, out.data() + got, out.size() - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            std::fprintf(err, "m640ctl: cannot read %s: %s\n", path, std::strerror(errno));
            return false;
        }
        if (n == 0) {
            break;
        }
        got += static_cast<size_t>(n);
    }
    if (got > kMaxDescriptorSize) {
        std::fprintf(err,
                     "m640ctl: %s is larger than %zu bytes, the longest report descriptor a "
                     "device can have\n",
                     path, kMaxDescriptorSize);
        return false;
    }
    if (got == 0) {
        std::fprintf(err, "m640ctl: %s is empty\n", path);
        return false;
    }
    // Cuts off the zeros the buffer was filled with, which would otherwise be parsed as part of
    // the descriptor.
    out.resize(got);
    return true;
}

bool ReadDescriptor(m640::devlink::HidBus& bus, const char* path, std::vector<uint8_t>& out,
                    std::FILE* err) {
    // A node's descriptor as the listing has it (sysfs for a hidraw node),
    // readable by anyone: without access to the node is when it helps most.
    // A node the listing does not have is opened as before.
    m640::devlink::HidNodeInfo node;
    // An empty descriptor in the listing counts as none, and the path is then opened below.
    if (bus.BackendFor(path) != nullptr && bus.DescribeNode(path, node) &&
        !node.descriptor.empty()) {
        out = std::move(node.descriptor);
        return true;
    }
    const FileDescriptor fd(::open(path, O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        std::fprintf(err, "m640ctl: cannot open %s: %s\n", path, std::strerror(errno));
        return false;
    }
    // Asks about the file already open, not the path again, so the reader chosen fits what `fd`
    // really refers to.
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        std::fprintf(err, "m640ctl: cannot read %s: %s\n", path, std::strerror(errno));
        return false;
    }
    return S_ISCHR(st.st_mode) ? ReadNodeDescriptor(fd.get(), path, out, err)
                               : ReadFileDescriptor(fd.get(), path, out, err);
}

// Merges the ids of the three kinds: input {1, 3}, output {2, 1} and feature {3} sort to 1 1 2 3 3
// and give "1 2 3". The sort has to come first, because std::unique drops only equal neighbours.
std::string ReportIds(const m640::hid::HidCollection& c) {
    if (!c.usesReportIds) {
        return "none";
    }
    std::vector<uint8_t> ids = c.inputReportIds;
    ids.insert(ids.end(), c.outputReportIds.begin(), c.outputReportIds.end());
    ids.insert(ids.end(), c.featureReportIds.begin(), c.featureReportIds.end());
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    std::string text;
    for (uint8_t id : ids) {
        if (!text.empty()) {
            text.push_back(' ');
        }
        text += std::to_string(id);
    }
    return text;
}

}  // namespace

int CmdDescriptor(int argc, char** argv) {
    return CmdDescriptor(argc, argv, stdout, stderr, m640::devlink::HidBus::Instance());
}

int CmdDescriptor(int argc, char** argv, std::FILE* out, std::FILE* err,
                  m640::devlink::HidBus& bus) {
    // The program name, "descriptor" and one path make three.
    if (argc != 3) {
        Usage(err);
        return kExitUsage;
    }
    const char* path = argv[2];
    std::vector<uint8_t> bytes;
    if (!ReadDescriptor(bus, path, bytes, err)) {
        return kExitFailed;
    }
    m640::hid::HidDescriptor descriptor;
    if (!m640::hid::ParseReportDescriptor(bytes.data(), bytes.size(), descriptor)) {
        std::fprintf(err, "m640ctl: %s is not a usable report descriptor (%zu bytes)\n", path,
                     bytes.size());
        return kExitFailed;
    }
    for (const m640::hid::HidCollection& c : descriptor.collections) {
        // A keyboard collection could print "01 page=0x0001 usage=0x0006 input=9 output=2
        // feature=0". The braces widen each value to the unsigned int that %X and %u expect.
        std::fprintf(out, "%02d page=0x%04X usage=0x%04X input=%u output=%u feature=%u\n", c.number,
                     unsigned{c.usagePage}, unsigned{c.usage}, unsigned{c.inputReportByteLength},
                     unsigned{c.outputReportByteLength}, unsigned{c.featureReportByteLength});
        std::fprintf(out, "   report ids: %s\n", ReportIds(c).c_str());
    }
    return kExitOk;
}
