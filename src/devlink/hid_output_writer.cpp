/*
 * Queues output reports from several threads and writes them one by one on a thread of its own.
 * Write puts a shared job in the queue and sleeps on done_ until Run marks it done, its collection
 * is aborted or the time is up. The queue, the job flags and aborted_ are shared under mutex_,
 * which Run gives up while it is in WriteReport.
 */
#include "devlink/hid_output_writer.h"

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "devlink/hid_channel.h"

namespace m640::devlink {
namespace {

// Set on a writer thread while it writes a report for another thread.
thread_local std::thread::id t_reportOwner;

}  // namespace

HidOutputWriter::HidOutputWriter(std::shared_ptr<HidNodeHandle> handle, size_t collections)
    : handle_(std::move(handle)), aborted_(collections, false) {
    thread_ = std::thread([this] { Run(); });
}

HidOutputWriter::~HidOutputWriter() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        // Write's wait condition looks at aborted_ and not at stopping_, so the stop has to set
        // both.
        std::fill(aborted_.begin(), aborted_.end(), true);
    }
    work_.notify_all();
    done_.notify_all();
    thread_.join();
}

std::thread::id HidOutputWriter::ReportOwner() {
    return t_reportOwner == std::thread::id{} ? std::this_thread::get_id() : t_reportOwner;
}

void HidOutputWriter::Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        work_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (stopping_) {
            return;  // nobody waits for what is left: every channel has gone
        }
        std::shared_ptr<Job> job = queue_.front();
        queue_.pop_front();
        job->taken = true;
        // Without the lock, other callers can queue, time out or abort while the kernel blocks in
        // this write.
        lock.unlock();
        t_reportOwner = job->owner;
        int error = 0;
        const bool ok = handle_->WriteReport(job->report.data(), job->report.size(), error);
        t_reportOwner = std::thread::id{};
        lock.lock();
        job->done = true;
        job->ok = ok;
        // A failed job always carries a nonzero errno: EIO stands in when the handle gave none.
        job->error = ok ? 0 : (error != 0 ? error : EIO);
        done_.notify_all();
    }
}

HidOutputWriter::Status HidOutputWriter::Write(size_t collection, const uint8_t* report,
                                               size_t length, uint32_t timeoutMs, int& error) {
    error = 0;
    // Shared with Run, so the job and its copy of the report outlive a Write that gave up waiting.
    auto job = std::make_shared<Job>();
    job->report.assign(report, report + length);
    job->owner = std::this_thread::get_id();
    std::unique_lock<std::mutex> lock(mutex_);
    if (collection >= aborted_.size() || aborted_[collection]) {
        return Status::kAborted;
    }
    queue_.push_back(job);
    work_.notify_one();
    const auto ended = [&] { return job->done || aborted_[collection]; };
    if (timeoutMs == kInfinite) {
        done_.wait(lock, ended);
    } else {
        done_.wait_for(lock, std::chrono::milliseconds(timeoutMs), ended);
    }
    // The outcome is checked before the abort flag: a report already written counts as kWritten
    // even when an abort came too.
    if (job->done) {
        error = job->error;
        return job->ok ? Status::kWritten : Status::kFailed;
    }
    if (!job->taken) {
        std::erase(queue_, job);  // withdrawn: it never goes out
    }
    return aborted_[collection] ? Status::kAborted : Status::kTimeout;
}

void HidOutputWriter::Abort(size_t collection) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (collection < aborted_.size()) {
            aborted_[collection] = true;
        }
    }
    done_.notify_all();
}

void HidOutputWriter::Renew(size_t collection) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (collection < aborted_.size()) {
        aborted_[collection] = false;
    }
}

}  // namespace m640::devlink
