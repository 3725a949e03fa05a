// Helpers of the pinning tests: what a virtual device got, and files in
// golden/ recorded from the program as it is, which M640_UPDATE_GOLDEN=1
// writes anew (for a change that is meant to alter them).
#pragma once

#include <QTest>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "devlink/frame.h"
#include "firmware.h"

namespace m640::ui {

// Waits until no request reached the device for `quietMs`.
inline void WaitUntilQuiet(const sim::Firmware& fw, int quietMs) {
    size_t seen = fw.Requests().size();
    for (int i = 0; i < 100; ++i) {
        QTest::qWait(quietMs);
        const size_t now = fw.Requests().size();
        if (now == seen) {
            return;
        }
        seen = now;
    }
}

// The command bytes a device got from request `first` on. The status polls
// and the receiver's checks of its wireless device are left out: the
// window's timers send them when they come round.
inline std::string Commands(const sim::Firmware& fw, size_t first) {
    std::string text;
    const std::vector<devlink::Frame> requests = fw.Requests();
    for (size_t i = first; i < requests.size(); ++i) {
        const uint8_t command = requests[i][devlink::kFrameCommand];
        if (command != devlink::kCmdReadShort && command != devlink::kCmdCheckWireless) {
            char cell[4];
            std::snprintf(cell, sizeof cell, " %02x", command);
            text += cell;
        }
    }
    return text;
}

// Expects `got` to be what golden/`name` holds (or writes it there).
inline void ExpectGolden(const std::string& got, const std::string& name) {
    const std::string file = std::string(M640_SOURCE_DIR "/tests/windows/golden/") + name;
    if (std::getenv("M640_UPDATE_GOLDEN") != nullptr) {
        std::ofstream(file, std::ios::binary) << got;
        std::printf("wrote %s\n", file.c_str());
        return;
    }
    std::ifstream in(file, std::ios::binary);
    ASSERT_TRUE(in.good()) << file << " is missing (M640_UPDATE_GOLDEN=1 records it)";
    const std::string want{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_EQ(got, want) << "the program now does otherwise than " << file << " says";
}

}  // namespace m640::ui
