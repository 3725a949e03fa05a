// A wake-up flag that poll() can wait on: the Linux eventfd behind every stop
// event, abort and change notice of the program's threads.
#pragma once

namespace m640::platform {

class EventFd {
  public:
    EventFd();
    ~EventFd();
    EventFd(const EventFd&) = delete;
    EventFd& operator=(const EventFd&) = delete;

    // The descriptor to poll for POLLIN; -1 when the kernel refused one.
    int Fd() const { return fd_; }
    bool Valid() const { return fd_ >= 0; }
    // Makes the descriptor readable until Clear. Safe from any thread.
    void Signal();
    // Consumes every pending signal. True when there was one.
    bool Clear();
    // Whether a signal is pending, without consuming it.
    bool IsSignalled() const;

  private:
    int fd_ = -1;
};

}  // namespace m640::platform
