#include "configfs_gadget.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

namespace m640::sim::gadget {
namespace {

std::string Hex4(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%04x", value & 0xFFFFu);
    return text;
}

// One write, as configfs takes an attribute: a value split over two writes
// is two values.
bool WriteAttribute(const std::string& file, const void* bytes, size_t length, std::string& error) {
    // O_CREAT only matters in a test's stand-in folder: configfs made the
    // attribute with its folder.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = file + ": " + std::strerror(errno);
        return false;
    }
    ssize_t n = -1;
    do {
        n = ::write(fd, bytes, length);
    } while (n < 0 && errno == EINTR);
    const int saved = errno;
    ::close(fd);
    if (n != static_cast<ssize_t>(length)) {
        error = file + ": " + (n < 0 ? std::strerror(saved) : "short write");
        return false;
    }
    return true;
}

bool WriteText(const std::string& file, const std::string& text, std::string& error) {
    return WriteAttribute(file, text.data(), text.size(), error);
}

std::string ReadText(const std::string& file) {
    std::string text;
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return text;
    }
    char buf[256];
    ssize_t n = 0;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) {
        text.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
        text.pop_back();
    }
    return text;
}

bool MakeFolder(const std::string& folder, std::string& error) {
    if (::mkdir(folder.c_str(), 0755) == 0 || errno == EEXIST) {
        return true;
    }
    error = folder + ": " + std::strerror(errno);
    return false;
}

std::vector<std::string> Entries(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) {
        return names;
    }
    while (const dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name != "." && name != "..") {
            names.push_back(name);
        }
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

bool IsFolder(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsLink(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// Takes a gadget folder apart in the only order configfs allows: unbound
// first, then the functions' links out of the configurations, then the
// configurations, the functions and the strings, then the folder itself.
// The attribute files inside go with their folders.
void RemoveGadgetFolder(const std::string& folder) {
    std::string ignored;
    if (!ReadText(folder + "/UDC").empty()) {
        WriteText(folder + "/UDC", "\n", ignored);
    }
    for (const std::string& config : Entries(folder + "/configs")) {
        const std::string c = folder + "/configs/" + config;
        for (const std::string& entry : Entries(c)) {
            if (IsLink(c + "/" + entry)) {
                ::unlink((c + "/" + entry).c_str());
            }
        }
        for (const std::string& lang : Entries(c + "/strings")) {
            ::rmdir((c + "/strings/" + lang).c_str());
        }
        ::rmdir(c.c_str());
    }
    for (const std::string& function : Entries(folder + "/functions")) {
        ::rmdir((folder + "/functions/" + function).c_str());
    }
    for (const std::string& lang : Entries(folder + "/strings")) {
        ::rmdir((folder + "/strings/" + lang).c_str());
    }
    ::rmdir(folder.c_str());
}

// The /dev node of a hid function: its `dev` attribute gives the device
// number, the character device's uevent its name.
std::string DeviceNodeOf(const std::string& function) {
    const std::string number = ReadText(function + "/dev");
    if (number.empty()) {
        return {};
    }
    const std::string uevent = ReadText("/sys/dev/char/" + number + "/uevent");
    const size_t at = uevent.find("DEVNAME=");
    if (at == std::string::npos) {
        return {};
    }
    const size_t end = uevent.find('\n', at);
    return "/dev/" + uevent.substr(at + 8, end == std::string::npos ? end : end - at - 8);
}

}  // namespace

bool ConfigfsGadget::Create(const std::string& root, const LinkDescription& link, uint16_t version,
                            std::string& error) {
    if (error = ConfigfsProblem(root); !error.empty()) {
        return false;
    }
    const std::string folder = root + "/" + kGadgetPrefix + link.node;
    RemoveGadgetFolder(folder);  // one left by a killed run
    if (!MakeFolder(folder, error)) {
        return false;
    }
    folder_ = folder;
    functions_.clear();
    const std::string product = std::string("M640 virtual ") + link.node;
    const std::string config = folder + "/configs/c.1";
    bool ok = WriteText(folder + "/idVendor", Hex4(link.vendorId), error) &&
              WriteText(folder + "/idProduct", Hex4(link.productId), error) &&
              WriteText(folder + "/bcdDevice", Hex4(version), error) &&
              WriteText(folder + "/bcdUSB", Hex4(0x0200), error) &&
              // configfs made these three with the gadget's folder; a
              // test's stand-in folder needs them made.
              MakeFolder(folder + "/strings", error) && MakeFolder(folder + "/configs", error) &&
              MakeFolder(folder + "/functions", error) &&
              MakeFolder(folder + "/strings/0x409", error) &&
              WriteText(folder + "/strings/0x409/manufacturer", "M640", error) &&
              WriteText(folder + "/strings/0x409/product", product, error) &&
              WriteText(folder + "/strings/0x409/serialnumber", link.node, error) &&
              MakeFolder(config, error) && MakeFolder(config + "/strings", error) &&
              MakeFolder(config + "/strings/0x409", error) &&
              WriteText(config + "/strings/0x409/configuration", "HID", error) &&
              WriteText(config + "/MaxPower", "100", error);
    // Interfaces are numbered in the order their functions join the
    // configuration.
    for (size_t i = 0; ok && i < link.interfaces.size(); ++i) {
        const LinkInterface& intf = link.interfaces[i];
        const std::string name = "hid.if" + std::to_string(intf.number);
        const std::string function = folder + "/functions/" + name;
        if (::mkdir(function.c_str(), 0755) != 0) {
            // The kernel's hid function has few minors (4 in all).
            error = function + ": " + std::strerror(errno) +
                    (errno == ENODEV || errno == ENOSPC
                         ? " (every /dev/hidgN is taken: unplug another link first)"
                         : "");
            ok = false;
            break;
        }
        functions_.push_back(name);
        ok = WriteText(function + "/protocol", std::to_string(intf.protocol), error) &&
             WriteText(function + "/subclass", std::to_string(intf.subclass), error) &&
             WriteText(function + "/report_length", std::to_string(intf.reportLength), error) &&
             WriteAttribute(function + "/report_desc", intf.descriptor.data(),
                            intf.descriptor.size(), error);
        if (ok && ::symlink(function.c_str(), (config + "/" + name).c_str()) != 0) {
            error = config + "/" + name + ": " + std::strerror(errno);
            ok = false;
        }
    }
    if (!ok) {
        Remove();
    }
    return ok;
}

bool ConfigfsGadget::Bind(const std::string& udc, std::string& error) {
    if (!WriteText(folder_ + "/UDC", udc, error)) {
        return false;
    }
    udc_ = udc;
    nodes_.clear();
    for (const std::string& name : functions_) {
        // The node is made as the function binds; give the device manager
        // a moment where one runs.
        std::string node;
        for (int tries = 0; tries < 100; ++tries) {
            node = DeviceNodeOf(folder_ + "/functions/" + name);
            if (!node.empty() && ::access(node.c_str(), F_OK) == 0) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (node.empty() || ::access(node.c_str(), F_OK) != 0) {
            error = folder_ + "/functions/" + name + ": no /dev/hidgN appeared";
            Unbind();
            return false;
        }
        nodes_.push_back(node);
    }
    return true;
}

void ConfigfsGadget::Unbind() {
    if (!udc_.empty()) {
        std::string ignored;
        WriteText(folder_ + "/UDC", "\n", ignored);
    }
    udc_.clear();
    nodes_.clear();
}

void ConfigfsGadget::Remove() {
    if (folder_.empty()) {
        return;
    }
    Unbind();
    RemoveGadgetFolder(folder_);
    folder_.clear();
    functions_.clear();
}

std::string ConfigfsProblem(const std::string& root) {
    if (IsFolder(root)) {
        return {};
    }
    return root + " is missing (as root: modprobe libcomposite; mount -t configfs none " +
           "/sys/kernel/config)";
}

std::vector<std::string> FreeControllers(const std::string& root, const std::string& folder) {
    // A controller is taken when a gadget of configfs names it in its UDC
    // file, or when its `function` says another gadget driver holds it.
    std::vector<std::string> taken;
    for (const std::string& g : Entries(root)) {
        const std::string udc = ReadText(root + "/" + g + "/UDC");
        if (!udc.empty()) {
            taken.push_back(udc);
        }
    }
    std::vector<std::string> free;
    for (const std::string& udc : Entries(folder)) {
        if (std::find(taken.begin(), taken.end(), udc) == taken.end() &&
            ReadText(folder + "/" + udc + "/function").empty()) {
            free.push_back(udc);
        }
    }
    return free;
}

void RemoveStaleGadgets(const std::string& root) {
    for (const std::string& g : Entries(root)) {
        if (g.starts_with(kGadgetPrefix)) {
            RemoveGadgetFolder(root + "/" + g);
        }
    }
}

}  // namespace m640::sim::gadget
