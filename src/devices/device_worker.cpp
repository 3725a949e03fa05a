/*
 * Runs jobs one at a time on a thread that starts with the first job. Both ways of posting meet in
 * Enqueue, which fills the queue and wakes Loop; Loop takes the front job, runs it with the mutex
 * released and signals WaitIdle when the queue is empty. Once Stop has set stop_, nothing more is
 * queued.
 */
#include "devices/device_worker.h"

#include <algorithm>

namespace m640::devices {

DeviceWorker::~DeviceWorker() {
    Stop();
}

void DeviceWorker::Post(Job job) {
    Enqueue(0, std::move(job));
}

void DeviceWorker::PostLatest(int kind, Job job) {
    Enqueue(kind, std::move(job));
}

void DeviceWorker::Enqueue(int kind, Job job) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stop_) {
            return;
        }
        // Kind 0 goes straight to the end iterator, so plain jobs never replace one another.
        auto same = kind == 0 ? queue_.end()
                              : std::find_if(queue_.begin(), queue_.end(),
                                             [kind](const Entry& e) { return e.kind == kind; });
        if (same != queue_.end()) {
            // The new job takes the old one's place in line: with kinds 1 and 2 queued, posting 1
            // again keeps that order.
            same->job = std::move(job);
        } else {
            queue_.push_back({kind, std::move(job)});
        }
        if (!thread_.joinable()) {
            thread_ = std::thread([this] { Loop(); });
        }
    }
    wake_.notify_one();
}

void DeviceWorker::Stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
        queue_.clear();
    }
    wake_.notify_all();
    // A job may call Stop itself, and a thread cannot join itself; Loop then ends after that job
    // returns.
    if (thread_.joinable() && !OnWorkerThread()) {
        thread_.join();
    }
    idle_.notify_all();
}

bool DeviceWorker::WaitIdle(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    return idle_.wait_for(lock, timeout, [this] { return queue_.empty() && !running_; });
}

uint64_t DeviceWorker::JobsRun() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return jobsRun_;
}

void DeviceWorker::Loop() {
    threadId_ = std::this_thread::get_id();
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stop_ || !queue_.empty(); });
        if (stop_) {
            break;
        }
        Job job = std::move(queue_.front().job);
        queue_.pop_front();
        running_ = true;
        lock.unlock();
        if (job) {
            job();
        }
        job = nullptr;  // what it captured goes before the next one runs
        lock.lock();
        running_ = false;
        ++jobsRun_;
        if (queue_.empty()) {
            idle_.notify_all();
        }
    }
    running_ = false;
    idle_.notify_all();
}

}  // namespace m640::devices
