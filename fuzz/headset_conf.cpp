// "headset.conf", the headset's vendor and product id named by the user.
//
// Input: the file.
#include <cstddef>
#include <cstdint>
#include <string>

#include "devices/headset/headset_identity.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace m640;
    fuzz::SilenceLogs();
    const std::string path = fuzz::PrivateFolder::Path() + devices::headset::kHeadsetIdentityFile;
    fuzz::WriteFile(path, data, size);
    std::string reason;
    (void)devices::headset::ReadHeadsetIdentity(path, &reason);
    return 0;
}
