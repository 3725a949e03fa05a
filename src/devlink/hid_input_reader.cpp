/*
 * Drains one HID node on a background thread and hands its input reports to waiting channels
 * through one ring per collection. Run waits in poll and passes each report to Deliver, which
 * picks the ring by report id; Next, called from other threads, takes reports out again. The mutex
 * guards ring contents and the abort, gone and error state, while the routes, slot sizes and
 * number of queues stay fixed once the thread runs. Fail and Abort set their flags under that
 * mutex and then wake the waiters.
 */
#include "devlink/hid_input_reader.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "devlink/hid_channel.h"

namespace m640::devlink {
namespace {

// Largest report the kernel hands out (HID_MAX_BUFFER_SIZE) plus an id byte.
constexpr size_t kMaxReport = 16384 + 1;

// A read fails with EIO when the node has gone away (hidraw has no other
// cause for it), or ENODEV: both are told as ENODEV, the link's "gone".
int GoneOrError(int error) {
    // An error of 0 also becomes ENODEV, because Error() returning 0 means the node still works.
    return error == 0 || error == EIO || error == ENODEV ? ENODEV : error;
}

}  // namespace

HidInputReader::HidInputReader(std::shared_ptr<HidNodeHandle> handle, bool numbered,
                               std::vector<Route> routes)
    : handle_(std::move(handle)),
      numbered_(numbered),
      routes_(std::move(routes)),
      queues_(routes_.size()),
      arrived_(std::make_unique<std::condition_variable[]>(routes_.size())) {
    for (size_t c = 0; c < routes_.size(); ++c) {
        Queue& q = queues_[c];
        q.slotSize = std::min(routes_[c].reportLength, kMaxReport);
        // A collection without input reports has slot size 0 and gets no storage; Deliver returns
        // before touching its ring.
        q.storage.assign(q.slotSize * kQueueLimit, 0);
        q.lengths.assign(kQueueLimit, 0);
    }
    // Started last, so that Run finds every queue already sized.
    thread_ = std::thread([this] { Run(); });
}

HidInputReader::~HidInputReader() {
    Abort();
    // Run sleeps in poll without a timeout, so it needs this signal before the join can return.
    stop_.Signal();
    thread_.join();
}

void HidInputReader::Run() {
    std::vector<uint8_t> report(kMaxReport);
    for (;;) {
        pollfd fds[2] = {{stop_.Fd(), POLLIN, 0}, {handle_->PollFd(), POLLIN, 0}};
        const int r = ::poll(fds, 2, -1);
        if (r < 0) {
            if (errno == EINTR) {
                continue;
            }
            Fail(errno);
            return;
        }
        // Looked at before the node, so a stop wins over reports still waiting there.
        if ((fds[0].revents & POLLIN) != 0) {
            return;
        }
        if (fds[1].revents == 0) {
            continue;
        }
        // Everything that waits, then back to the wait.
        for (;;) {
            int error = 0;
            // Unnumbered reports come without an id byte: give them id 0.
            uint8_t* into = numbered_ ? report.data() : report.data() + 1;
            // One byte is held back for the shifted case: 16384 bytes read in at index 1 just fill
            // the 16385.
            const ssize_t n = handle_->ReadReport(into, report.size() - 1, error);
            if (n < 0) {
                Fail(GoneOrError(error));
                return;
            }
            if (n == 0) {
                break;
            }
            size_t size = static_cast<size_t>(n);
            if (!numbered_) {
                report[0] = 0;
                ++size;
            }
            Deliver(report.data(), size);
        }
        // Checked only after the inner loop, so the last readable reports are queued before the
        // node is declared gone.
        if ((fds[1].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
            Fail(ENODEV);
            return;
        }
    }
}

void HidInputReader::Deliver(const uint8_t* report, size_t length) {
    size_t collection = 0;
    if (numbered_) {
        const auto owns = [id = report[0]](const Route& r) {
            return std::find(r.inputIds.begin(), r.inputIds.end(), id) != r.inputIds.end();
        };
        const auto it = std::find_if(routes_.begin(), routes_.end(), owns);
        if (it == routes_.end()) {
            return;  // a report id the descriptor does not declare
        }
        collection = static_cast<size_t>(it - routes_.begin());
    }
    if (collection >= queues_.size() || queues_[collection].slotSize == 0) {
        return;  // a collection without input reports
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        Queue& q = queues_[collection];
        // With first 5 and count 32, first moves to 6 and count to 31, so the new report goes to
        // slot (6 + 31) % 32 = 5, the one just freed.
        if (q.count == kQueueLimit) {
            q.first = (q.first + 1) % kQueueLimit;
            --q.count;
            ++q.dropped;
        }
        const size_t slot = (q.first + q.count) % kQueueLimit;
        // A report longer than the descriptor declares is cut to its length.
        q.lengths[slot] = std::min(length, q.slotSize);
        std::memcpy(q.storage.data() + slot * q.slotSize, report, q.lengths[slot]);
        ++q.count;
    }
    arrived_[collection].notify_all();
}

void HidInputReader::WakeAll() {
    for (size_t c = 0; c < queues_.size(); ++c) {
        arrived_[c].notify_all();
    }
}

void HidInputReader::Fail(int error) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        gone_ = true;
        error_ = error;
    }
    WakeAll();
}

HidInputReader::Status HidInputReader::Next(size_t collection, uint8_t* buffer, size_t capacity,
                                            size_t& length, uint32_t timeoutMs) {
    length = 0;
    std::unique_lock<std::mutex> lock(mutex_);
    if (collection >= queues_.size()) {
        return Status::kGone;
    }
    Queue& q = queues_[collection];
    // Tested under the mutex before each sleep, so a report or flag set before the call is not
    // missed.
    const auto ready = [&] { return aborted_ || q.aborted || q.count > 0 || gone_; };
    std::condition_variable& arrived = arrived_[collection];
    if (timeoutMs == kInfinite) {
        arrived.wait(lock, ready);
    } else if (!arrived.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready)) {
        // Reached only if nothing was ready at the deadline; a timeout of 0 is thus a plain check.
        return Status::kTimeout;
    }
    // An abort comes before queued reports, which stay in the ring.
    if (aborted_ || q.aborted) {
        return Status::kAborted;
    }
    // Reports read before the node went away are still delivered.
    if (q.count == 0) {
        return Status::kGone;
    }
    // The slot is freed even when capacity is too small, so the cut-off rest of the report is
    // lost.
    length = std::min(capacity, q.lengths[q.first]);
    std::memcpy(buffer, q.storage.data() + q.first * q.slotSize, length);
    q.first = (q.first + 1) % kQueueLimit;
    --q.count;
    return Status::kReport;
}

// Leaves the dropped count alone, which tells of overflow only.
void HidInputReader::Discard(size_t collection) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (collection < queues_.size()) {
        queues_[collection].first = 0;
        queues_[collection].count = 0;
    }
}

void HidInputReader::Abort() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        aborted_ = true;
    }
    WakeAll();
}

void HidInputReader::Abort(size_t collection) {
    if (collection >= queues_.size()) {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        queues_[collection].aborted = true;
    }
    arrived_[collection].notify_all();
}

// Clears only this collection's abort; after Abort() for the whole reader, or once the node is
// gone, Next still ends at once.
void HidInputReader::Renew(size_t collection) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (collection < queues_.size()) {
        Queue& q = queues_[collection];
        q.first = 0;
        q.count = 0;
        q.dropped = 0;
        q.aborted = false;
    }
}

int HidInputReader::Error() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return error_;
}

uint64_t HidInputReader::Dropped(size_t collection) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return collection < queues_.size() ? queues_[collection].dropped : 0;
}

}  // namespace m640::devlink
