/*
 * Keeps a mutex-guarded list of backends, turns the collections of their nodes into interface
 * paths, and reads the identity back out of such a path. Enumeration works on a copy of the list,
 * so the lock is not held while a backend gathers its nodes. A change to the list is stored first
 * and then announced through an event. The text built by MakeInterfacePath and the keys searched
 * by the parse helpers must stay in step.
 */
#include "devlink/hid_bus.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "devlink/hid_descriptor.h"

namespace m640::devlink {

HidBus& HidBus::Instance() {
    static HidBus bus;
    return bus;
}

HidBus::HidBus(Kernel kernel) {
    if (kernel == Kernel::kWithHidraw) {
        backends_.push_back(MakeHidrawBackend());
    }
}

void HidBus::DrainBackendChanges() {
    changed_.Clear();
}

void HidBus::AddBackend(std::shared_ptr<HidBackend> backend) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        backends_.push_back(std::move(backend));
    }
    // Signalled after the lock is released, so a thread woken by it finds the new list and need
    // not wait for this one.
    changed_.Signal();
}

void HidBus::RemoveBackend(const HidBackend* backend) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Dropping the entry does not end the backend at once: a caller that still holds a copy
        // from Backends() or BackendFor() keeps it alive.
        std::erase_if(backends_, [backend](const auto& b) { return b.get() == backend; });
    }
    changed_.Signal();
}

std::vector<std::shared_ptr<HidBackend>> HidBus::Backends() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return backends_;
}

std::shared_ptr<HidBackend> HidBus::BackendFor(std::string_view node) const {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& b : backends_) {
        // Owns runs with mutex_ held, so a backend must not call back into the locking methods of
        // this bus from it. The first backend in list order that claims the node wins.
        if (b->Owns(node)) {
            return b;
        }
    }
    return nullptr;
}

bool HidBus::EnumeratePaths(std::vector<std::string>& out) {
    out.clear();
    bool ok = true;
    for (const auto& backend : Backends()) {
        std::vector<HidNodeInfo> nodes;
        if (!backend->Enumerate(nodes)) {
            // The other backends are still listed, so `out` may hold a partial list when the
            // result is false.
            ok = false;
            continue;
        }
        for (const auto& node : nodes) {
            hid::HidDescriptor desc;
            if (!hid::ParseReportDescriptor(node.descriptor.data(), node.descriptor.size(), desc) ||
                desc.collections.empty()) {
                continue;  // a node we cannot understand offers nothing to open
            }
            for (size_t i = 0; i < desc.collections.size(); ++i) {
                // Numbers start at 1 because ParseCollectionNumber returns 0 for a path without
                // "&col".
                out.push_back(
                    MakeInterfacePath(node, static_cast<int>(i + 1), desc.collections.size()));
            }
        }
    }
    return ok;
}

bool HidBus::DescribeNode(std::string_view path, HidNodeInfo& out) {
    const std::string_view node = PathNode(path);
    auto backend = BackendFor(node);
    std::vector<HidNodeInfo> nodes;
    if (!backend || !backend->Enumerate(nodes)) {
        return false;
    }
    // `out` is written only on a match; on failure the caller's structure stays as it was.
    for (auto& n : nodes) {
        if (n.node == node) {
            out = std::move(n);
            return true;
        }
    }
    return false;
}

std::string MakeInterfacePath(const HidNodeInfo& node, int collection, size_t collectionCount) {
    char ident[64];
    int n = std::snprintf(ident, sizeof ident, "#vid_%04x&pid_%04x", node.vendorId, node.productId);
    std::string path = node.node;
    path.append(ident, static_cast<size_t>(n));
    if (node.interfaceNumber >= 0) {
        n = std::snprintf(ident, sizeof ident, "&mi_%02x", node.interfaceNumber & 0xFF);
        path.append(ident, static_cast<size_t>(n));
    }
    if (collectionCount > 1) {
        n = std::snprintf(ident, sizeof ident, "&col%02x", collection & 0xFF);
        path.append(ident, static_cast<size_t>(n));
    }
    return path;
}

// The result points into `path`, so the text behind it must outlive the view. A bare node name
// without '#' comes back whole.
std::string_view PathNode(std::string_view path) {
    const size_t hash = path.find('#');
    return hash == std::string_view::npos ? path : path.substr(0, hash);
}

namespace {

// Case-insensitive search for `key`, then the hexadecimal number that follows
// (as a "%x" scan reads it), 0 when the key is absent or no digit follows.
uint16_t ParseHexAfter(std::string_view path, std::string_view key) {
    auto it = std::search(path.begin(), path.end(), key.begin(), key.end(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) ==
               std::tolower(static_cast<unsigned char>(b));
    });
    if (it == path.end()) {
        return 0;
    }
    size_t pos = static_cast<size_t>(it - path.begin()) + key.size();
    // "%x" skips white space and takes an optional 0x prefix.
    while (pos < path.size() && std::isspace(static_cast<unsigned char>(path[pos]))) {
        ++pos;
    }
    // The prefix is skipped only when a digit follows it; for "0xg" the loop below reads the 0 and
    // stops at the x.
    if (pos + 1 < path.size() && path[pos] == '0' &&
        (path[pos + 1] == 'x' || path[pos + 1] == 'X') && pos + 2 < path.size() &&
        std::isxdigit(static_cast<unsigned char>(path[pos + 2]))) {
        pos += 2;
    }
    uint32_t value = 0;
    // For "&mi_1a&col04" the value goes from 0 to 1, then to (1 << 4) | 10 = 26, and the scan ends
    // at '&'.
    for (; pos < path.size() && std::isxdigit(static_cast<unsigned char>(path[pos])); ++pos) {
        const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(path[pos])));
        value = (value << 4) | static_cast<uint32_t>(c <= '9' ? c - '0' : c - 'a' + 10);
    }
    return static_cast<uint16_t>(value);
}

}  // namespace

uint16_t ParseVendorId(std::string_view path) {
    return ParseHexAfter(path, "vid_");
}
uint16_t ParseProductId(std::string_view path) {
    return ParseHexAfter(path, "pid_");
}
// 0 stands both for interface 0 and for a path without "&mi_".
uint16_t ParseInterfaceNumber(std::string_view path) {
    return ParseHexAfter(path, "&mi_");
}
uint16_t ParseCollectionNumber(std::string_view path) {
    return ParseHexAfter(path, "&col");
}

}  // namespace m640::devlink
