// A HID node of the fuzzer's making on a HID bus of its own: its report
// descriptor, and the replies it gives to the reports written to it, come
// from the input. Everything runs through the program's own bus, channel,
// input reader and transport; only the device is made up.
#pragma once

#include <cerrno>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "devlink/hid_bus.h"
#include "platform/event_fd.h"

namespace m640::fuzz {

inline constexpr std::string_view kFakeNode = "fuzz/node";

// Answers a written report: appends the reports the device sends back.
// Setting `gone` makes the node vanish once its waiting reports are read.
using ReplyFn = std::function<void(const uint8_t* report, size_t length,
                                   std::deque<std::vector<uint8_t>>& replies, bool& gone)>;

class FakeHandle final : public devlink::HidNodeHandle {
  public:
    explicit FakeHandle(ReplyFn reply) : reply_(std::move(reply)) {}

    int PollFd() const override { return ready_.Fd(); }

    ssize_t ReadReport(uint8_t* buffer, size_t capacity, int& error) override {
        std::lock_guard<std::mutex> lock(mutex_);
        if (replies_.empty()) {
            if (gone_) {
                error = ENODEV;
                return -1;
            }
            ready_.Clear();
            return 0;
        }
        const std::vector<uint8_t> report = std::move(replies_.front());
        replies_.pop_front();
        const size_t n = std::min(capacity, report.size());
        std::memcpy(buffer, report.data(), n);
        return static_cast<ssize_t>(n);
    }

    bool WriteReport(const uint8_t* report, size_t length, int& error) override {
        std::lock_guard<std::mutex> lock(mutex_);
        if (gone_) {
            error = ENODEV;
            return false;
        }
        if (reply_) {
            reply_(report, length, replies_, gone_);
        }
        if (!replies_.empty() || gone_) {
            ready_.Signal();
        }
        return true;
    }

  private:
    ReplyFn reply_;
    std::mutex mutex_;
    std::deque<std::vector<uint8_t>> replies_;
    bool gone_ = false;
    platform::EventFd ready_;
};

// One node, "fuzz/node", with the given descriptor.
class FakeBackend final : public devlink::HidBackend {
  public:
    FakeBackend(std::vector<uint8_t> descriptor, ReplyFn reply)
        : descriptor_(std::move(descriptor)), reply_(std::move(reply)) {}

    devlink::HidNodeInfo Info() const {
        devlink::HidNodeInfo info;
        info.node = std::string(kFakeNode);
        info.vendorId = 0x320F;
        info.productId = 0x511B;
        info.version = 0x0300;
        info.interfaceNumber = 1;
        info.descriptor = descriptor_;
        return info;
    }

    bool Owns(std::string_view node) const override { return node == kFakeNode; }
    bool Enumerate(std::vector<devlink::HidNodeInfo>& out) override {
        out.push_back(Info());
        return true;
    }
    devlink::HidOpenResult Open(std::string_view node, devlink::HidAccess,
                                devlink::HidNodeInfo& info) override {
        if (node != kFakeNode) {
            return {nullptr, ENOENT};
        }
        info = Info();
        return {std::make_unique<FakeHandle>(reply_), 0};
    }
    bool Exists(std::string_view node, uint16_t, uint16_t) override { return node == kFakeNode; }
    int ChangeFd() override { return -1; }
    void DrainChanges() override {}

  private:
    std::vector<uint8_t> descriptor_;
    ReplyFn reply_;
};

}  // namespace m640::fuzz
