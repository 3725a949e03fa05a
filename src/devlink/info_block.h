// The information block every device answers CmdReadInfo with.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace m640::devlink {

struct InfoBlock {
    static constexpr size_t kSize = 37;
};
using InfoBytes = std::array<uint8_t, InfoBlock::kSize>;

}  // namespace m640::devlink
