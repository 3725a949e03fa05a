/*
 * Walks the paths of one enumeration, tries a read-write open on the first path of each node of
 * our vendor, and counts the nodes refused with EACCES or EPERM.
 */
#include "access_check.h"

#include <cerrno>
#include <set>
#include <string>

#include "devlink/device_identity.h"
#include "devlink/hid_channel.h"

using namespace m640::devlink;

int CountNodesWithoutAccess(HidBus& bus) {
    CHidChannel probe(bus);
    if (!probe.Enumerate()) {
        return 0;
    }
    // Every collection of a node has a path of its own; access is the node's.
    std::set<std::string, std::less<>> tried;
    int denied = 0;
    while (const char* p = probe.NextPath()) {
        const std::string path(p);
        if (ParseVendorId(path) != kVendorId || !tried.emplace(PathNode(path)).second) {
            continue;
        }
        // Failures with another errno are no matter of access and stay uncounted.
        if (!probe.Open(path, HidAccess::kReadWrite) &&
            (probe.LastError() == EACCES || probe.LastError() == EPERM)) {
            ++denied;
        }
        probe.Close();
    }
    return denied;
}
