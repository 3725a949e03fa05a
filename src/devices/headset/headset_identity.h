// The headset's USB identity. The program has no built-in vendor and product
// id for the headset, so it links one only when the user names its ids in
// "headset.conf" in the program's config folder, or when the virtual headset
// is plugged in (it enumerates with the ids below).
//
// The file holds two lines, hexadecimal as lsusb prints them ("ID 1234:5678"),
// with or without "0x":
//     # the headset's ids
//     vendor=0x1234
//     product=5678
// Blank lines and lines starting with '#' are skipped.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "devlink/device_identity.h"

namespace m640::devices::headset {

// The ids the virtual headset enumerates with (sim/devices.h plugs it so).
inline constexpr uint16_t kVirtualHeadsetVendorId = devlink::kVendorId;
inline constexpr uint16_t kVirtualHeadsetProductId = 0x6533;

inline constexpr const char* kHeadsetIdentityFile = "headset.conf";
// A larger file is no file of ours and is not read.
inline constexpr size_t kHeadsetIdentityFileLimit = 4096;

// Vendor and product id from the file at `path`. Nothing when the file is
// missing, unreadable or larger than kHeadsetIdentityFileLimit, when a line
// is neither blank, a comment nor "vendor=" or "product=" with a hexadecimal
// number, when a key is missing or given twice, or when an id is 0 or above
// 0xFFFF; `reason` (when given) then says which, for the log.
std::optional<std::pair<uint16_t, uint16_t>> ReadHeadsetIdentity(const std::string& path,
                                                                 std::string* reason = nullptr);

// Sets the headset's identity (devlink::SetHeadsetIdentity) for this run:
// the virtual headset's when it is plugged in (`virtualHeadset`), else the
// one of ConfigFolder()/headset.conf when that file is valid, else none (no
// headset is linked). A file that is there but not valid is reported as a
// warning. Call it once at start-up, before any scan or page: right after
// the virtual devices are plugged in.
void ApplyHeadsetIdentity(bool virtualHeadset);

}  // namespace m640::devices::headset
