/*
 * Wraps a non-blocking eventfd counter as a flag: signals add to it, one read takes them all, and
 * a zero-timeout poll looks without taking.
 */
#include "platform/event_fd.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace m640::platform {

EventFd::EventFd() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

EventFd::~EventFd() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

void EventFd::Signal() {
    const uint64_t one = 1;
    // A full counter (2^64 - 2 signals) is still readable, so a failed write
    // loses nothing.
    while (::write(fd_, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

bool EventFd::Clear() {
    uint64_t value = 0;
    ssize_t n;
    // The read returns the whole count and resets it, so three signals need one Clear; with none
    // pending it fails at once.
    while ((n = ::read(fd_, &value, sizeof value)) < 0 && errno == EINTR) {
    }
    return n == static_cast<ssize_t>(sizeof value);
}

bool EventFd::IsSignalled() const {
    pollfd p{fd_, POLLIN, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & POLLIN) != 0;
}

}  // namespace m640::platform
