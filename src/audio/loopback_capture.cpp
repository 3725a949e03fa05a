#include "audio/loopback_capture.h"

#include <pulse/context.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>
#include <pulse/stream.h>
#include <pulse/subscribe.h>
#include <pulse/timeval.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/event_fd.h"

namespace m640::audio {
namespace {

// What the stream asks for when the sink does not say (or says nonsense).
constexpr uint8_t kDefaultChannels = 2;
constexpr uint8_t kMaxChannels = 8;
constexpr uint32_t kDefaultRate = 48000;
// Fragments of about 30 ms: the lighting follows the beat (rather than a
// 2-second server default) and the thread wakes some thirty times a second,
// each packet holding a few windows of values.
constexpr pa_usec_t kFragmentUsec = 30 * PA_USEC_PER_MSEC;
// Pause before looking for the server (or the sink) again: doubled after every
// failure up to the cap, back to the first after a connection.
constexpr pa_usec_t kFirstRetryUsec = 250 * PA_USEC_PER_MSEC;
constexpr pa_usec_t kMaxRetryUsec = 5 * PA_USEC_PER_SEC;

constexpr char kClientName[] = "m640 lighting";
constexpr char kStreamName[] = "Music lighting";
constexpr char kMonitorSuffix[] = ".monitor";

// Everything the capture thread owns lives in a CaptureSession on that
// thread's stack: created when the thread starts, freed before it ends, so
// Stop only has to signal and join.
class CaptureSession {
  public:
    CaptureSession(LoopbackCapture::PacketFn& packets, LoopbackCapture::StateFn& state,
                   platform::EventFd& stop, std::mutex& sourceMutex, std::string& source)
        : packets_(packets),
          state_(state),
          stop_(stop),
          sourceMutex_(sourceMutex),
          source_(source) {}
    CaptureSession(const CaptureSession&) = delete;
    CaptureSession& operator=(const CaptureSession&) = delete;

    void Run();

  private:
    // Events of the main loop.
    static void OnStopSignal(pa_mainloop_api*, pa_io_event*, int, pa_io_event_flags_t, void* self);
    static void OnRetryTime(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self);
    static void OnRepair(pa_mainloop_api*, pa_defer_event*, void* self);
    // Server replies and notices.
    static void OnContextState(pa_context* c, void* self);
    static void OnServerEvent(pa_context* c, pa_subscription_event_type_t type, uint32_t index,
                              void* self);
    static void OnServerInfo(pa_context* c, const pa_server_info* info, void* self);
    static void OnSinkInfo(pa_context* c, const pa_sink_info* info, int eol, void* self);
    static void OnStreamState(pa_stream* s, void* self);
    static void OnStreamRead(pa_stream* s, size_t nbytes, void* self);

    void Connect();
    void QueryServer();
    void LookUpSink(const std::string& sink);
    void Record(const std::string& sink, const pa_sink_info* info);
    // Checks the context and the stream after a callback said one of them
    // broke, outside that callback (libpulse is still inside its own code
    // there), and drops what broke.
    void RequestRepair();
    void Repair();
    void ArmRetry();
    void DropStream();
    void DropContext();
    void SetSource(const std::string& source);
    void Report(CaptureState state, const std::string& source);

    LoopbackCapture::PacketFn& packets_;
    LoopbackCapture::StateFn& state_;
    platform::EventFd& stop_;
    std::mutex& sourceMutex_;
    std::string& source_;

    pa_mainloop* mainloop_ = nullptr;
    pa_mainloop_api* api_ = nullptr;
    pa_io_event* stopWatch_ = nullptr;
    pa_time_event* retryTimer_ = nullptr;
    pa_defer_event* repair_ = nullptr;
    pa_context* context_ = nullptr;
    pa_stream* stream_ = nullptr;
    pa_operation* sinkLookup_ = nullptr;
    pa_usec_t retryDelay_ = kFirstRetryUsec;
    // The sink whose monitor is recorded, or is about to be (its lookup is
    // on the way).
    std::string sink_;
    std::string streamSource_;
    bool reported_ = false;
    CaptureState lastState_ = CaptureState::kStopped;
    std::string lastSource_;
};

void CaptureSession::Run() {
    mainloop_ = pa_mainloop_new();
    if (mainloop_ == nullptr) {
        Report(CaptureState::kStopped, {});
        return;
    }
    api_ = pa_mainloop_get_api(mainloop_);
    stopWatch_ = api_->io_new(api_, stop_.Fd(), PA_IO_EVENT_INPUT, &OnStopSignal, this);
    // Created disabled (no time): armed by ArmRetry.
    retryTimer_ = api_->time_new(api_, nullptr, &OnRetryTime, this);
    repair_ = api_->defer_new(api_, &OnRepair, this);
    api_->defer_enable(repair_, 0);

    Report(CaptureState::kConnecting, {});
    Connect();
    // Ends when OnStopSignal quits the loop (or the poll itself fails).
    int result = 0;
    while (pa_mainloop_iterate(mainloop_, 1, &result) >= 0) {
    }

    DropStream();
    DropContext();
    api_->defer_free(repair_);
    api_->time_free(retryTimer_);
    api_->io_free(stopWatch_);
    pa_mainloop_free(mainloop_);
    mainloop_ = nullptr;
    api_ = nullptr;
    Report(CaptureState::kStopped, {});
}

void CaptureSession::OnStopSignal(pa_mainloop_api*, pa_io_event*, int, pa_io_event_flags_t,
                                  void* self) {
    auto* session = static_cast<CaptureSession*>(self);
    // Left signalled on purpose: Start clears it for the next run.
    pa_mainloop_quit(session->mainloop_, 0);
}

void CaptureSession::OnRetryTime(pa_mainloop_api* api, pa_time_event* e, const struct timeval*,
                                 void* self) {
    auto* session = static_cast<CaptureSession*>(self);
    api->time_restart(e, nullptr);
    if (session->context_ == nullptr) {
        session->Connect();
    } else {
        session->QueryServer();
    }
}

void CaptureSession::OnRepair(pa_mainloop_api* api, pa_defer_event* e, void* self) {
    api->defer_enable(e, 0);
    static_cast<CaptureSession*>(self)->Repair();
}

void CaptureSession::Connect() {
    context_ = pa_context_new(api_, kClientName);
    if (context_ == nullptr) {
        ArmRetry();
        return;
    }
    pa_context_set_state_callback(context_, &OnContextState, this);
    // No server name: libpulse takes $PULSE_SERVER, then the user's server.
    // No autospawn: a server the desktop did not start is not ours to start.
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        RequestRepair();
    }
}

void CaptureSession::OnContextState(pa_context* c, void* self) {
    auto* session = static_cast<CaptureSession*>(self);
    if (c != session->context_) {
        return;
    }
    switch (pa_context_get_state(c)) {
        case PA_CONTEXT_READY: {
            session->retryDelay_ = kFirstRetryUsec;
            pa_context_set_subscribe_callback(c, &OnServerEvent, session);
            const auto mask = static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SERVER |
                                                                  PA_SUBSCRIPTION_MASK_SINK);
            if (pa_operation* op = pa_context_subscribe(c, mask, nullptr, nullptr)) {
                pa_operation_unref(op);
            }
            session->QueryServer();
            break;
        }
        case PA_CONTEXT_FAILED:
        case PA_CONTEXT_TERMINATED:
            session->RequestRepair();
            break;
        default:
            break;
    }
}

void CaptureSession::OnServerEvent(pa_context* c, pa_subscription_event_type_t type, uint32_t,
                                   void* self) {
    auto* session = static_cast<CaptureSession*>(self);
    if (c != session->context_) {
        return;
    }
    const auto facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
    const auto kind = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
    // A new default sink comes as a server change; sinks that come and go
    // may take the default with them. Sink changes (volume, idle, running)
    // are many and say nothing about the default.
    if (facility == PA_SUBSCRIPTION_EVENT_SERVER ||
        (facility == PA_SUBSCRIPTION_EVENT_SINK && kind != PA_SUBSCRIPTION_EVENT_CHANGE)) {
        session->QueryServer();
    }
}

void CaptureSession::QueryServer() {
    if (context_ == nullptr || pa_context_get_state(context_) != PA_CONTEXT_READY) {
        return;
    }
    if (pa_operation* op = pa_context_get_server_info(context_, &OnServerInfo, this)) {
        pa_operation_unref(op);
    } else {
        RequestRepair();
    }
}

void CaptureSession::OnServerInfo(pa_context* c, const pa_server_info* info, void* self) {
    auto* session = static_cast<CaptureSession*>(self);
    if (c != session->context_ || info == nullptr) {
        return;
    }
    const std::string sink = info->default_sink_name != nullptr ? info->default_sink_name : "";
    if (sink == session->sink_) {
        return;
    }
    // The user picked another output (or the last one went): the old
    // monitor is dropped whatever it still carries.
    session->DropStream();
    session->sink_ = sink;
    if (sink.empty()) {
        session->Report(CaptureState::kConnecting, {});
        return;
    }
    session->LookUpSink(sink);
}

void CaptureSession::LookUpSink(const std::string& sink) {
    if (sinkLookup_ != nullptr) {
        // Only the newest lookup counts; a cancelled one calls nothing.
        pa_operation_cancel(sinkLookup_);
        pa_operation_unref(sinkLookup_);
    }
    sinkLookup_ = pa_context_get_sink_info_by_name(context_, sink.c_str(), &OnSinkInfo, this);
    if (sinkLookup_ == nullptr) {
        RequestRepair();
    }
}

void CaptureSession::OnSinkInfo(pa_context* c, const pa_sink_info* info, int eol, void* self) {
    auto* session = static_cast<CaptureSession*>(self);
    if (c != session->context_) {
        return;
    }
    if (eol == 0) {
        if (info != nullptr && info->name != nullptr && session->sink_ == info->name &&
            session->stream_ == nullptr) {
            session->Record(session->sink_, info);
        }
        return;
    }
    if (session->sinkLookup_ != nullptr) {
        pa_operation_unref(session->sinkLookup_);
        session->sinkLookup_ = nullptr;
    }
    // No sink of that name (it went between the two replies, or the server
    // does not list it): its monitor by the usual name, in the usual format.
    if (eol < 0 && session->stream_ == nullptr && !session->sink_.empty()) {
        session->Record(session->sink_, nullptr);
    }
}

void CaptureSession::Record(const std::string& sink, const pa_sink_info* info) {
    pa_sample_spec format{PA_SAMPLE_S16LE, kDefaultRate, kDefaultChannels};
    std::string source = sink + kMonitorSuffix;
    const pa_channel_map* sinkMap = nullptr;
    if (info != nullptr) {
        if (info->monitor_source_name != nullptr && info->monitor_source_name[0] != '\0') {
            source = info->monitor_source_name;
        }
        const uint8_t channels = info->sample_spec.channels;
        if (channels >= 1 && channels <= kMaxChannels) {
            format.channels = channels;
            if (pa_channel_map_valid(&info->channel_map) != 0 &&
                info->channel_map.channels == channels) {
                sinkMap = &info->channel_map;
            }
        }
        if (info->sample_spec.rate > 0 && info->sample_spec.rate <= PA_RATE_MAX) {
            format.rate = info->sample_spec.rate;
        }
    }
    pa_channel_map map;
    if (sinkMap != nullptr) {
        map = *sinkMap;
    } else {
        pa_channel_map_init_extend(&map, format.channels, PA_CHANNEL_MAP_DEFAULT);
    }

    stream_ = pa_stream_new(context_, kStreamName, &format, &map);
    if (stream_ == nullptr) {
        sink_.clear();
        ArmRetry();
        return;
    }
    streamSource_ = source;
    pa_stream_set_state_callback(stream_, &OnStreamState, this);
    pa_stream_set_read_callback(stream_, &OnStreamRead, this);
    pa_buffer_attr attr;
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.tlength = static_cast<uint32_t>(-1);
    attr.prebuf = static_cast<uint32_t>(-1);
    attr.minreq = static_cast<uint32_t>(-1);
    attr.fragsize = static_cast<uint32_t>(pa_usec_to_bytes(kFragmentUsec, &format));
    // Not moved by the server to another source: the default sink is
    // followed here, through the server events.
    const auto flags =
        static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
    if (pa_stream_connect_record(stream_, source.c_str(), &attr, flags) < 0) {
        RequestRepair();
    }
}

void CaptureSession::OnStreamState(pa_stream* s, void* self) {
    auto* session = static_cast<CaptureSession*>(self);
    if (s != session->stream_) {
        return;
    }
    switch (pa_stream_get_state(s)) {
        case PA_STREAM_READY:
            session->retryDelay_ = kFirstRetryUsec;
            session->SetSource(session->streamSource_);
            session->Report(CaptureState::kCapturing, session->streamSource_);
            break;
        case PA_STREAM_FAILED:
        case PA_STREAM_TERMINATED:
            session->RequestRepair();
            break;
        default:
            break;
    }
}

void CaptureSession::OnStreamRead(pa_stream* s, size_t, void* self) {
    auto* session = static_cast<CaptureSession*>(self);
    while (pa_stream_readable_size(s) > 0) {
        const void* data = nullptr;
        size_t size = 0;
        if (pa_stream_peek(s, &data, &size) < 0 || size == 0) {
            // An error, or nothing buffered after all: nothing to drop.
            break;
        }
        // No data with a size is a hole (lost fragments): dropped unseen.
        if (data != nullptr && session->packets_) {
            session->packets_(std::span(static_cast<const uint8_t*>(data), size));
        }
        pa_stream_drop(s);
    }
}

void CaptureSession::RequestRepair() {
    api_->defer_enable(repair_, 1);
}

void CaptureSession::Repair() {
    if (context_ == nullptr || !PA_CONTEXT_IS_GOOD(pa_context_get_state(context_))) {
        // The server went (or never answered): start over after a pause.
        DropStream();
        DropContext();
        sink_.clear();
        Report(CaptureState::kConnecting, {});
        ArmRetry();
        return;
    }
    if (stream_ != nullptr && !PA_STREAM_IS_GOOD(pa_stream_get_state(stream_))) {
        // The monitor went while the server stayed (its sink was removed,
        // or it refused us): ask again for the default after a pause.
        DropStream();
        sink_.clear();
        Report(CaptureState::kConnecting, {});
        ArmRetry();
    }
}

void CaptureSession::ArmRetry() {
    struct timeval when;
    pa_gettimeofday(&when);
    pa_timeval_add(&when, retryDelay_);
    api_->time_restart(retryTimer_, &when);
    retryDelay_ = std::min(retryDelay_ * 2, kMaxRetryUsec);
}

void CaptureSession::DropStream() {
    if (stream_ == nullptr) {
        return;
    }
    pa_stream_set_state_callback(stream_, nullptr, nullptr);
    pa_stream_set_read_callback(stream_, nullptr, nullptr);
    if (PA_STREAM_IS_GOOD(pa_stream_get_state(stream_))) {
        pa_stream_disconnect(stream_);
    }
    pa_stream_unref(stream_);
    stream_ = nullptr;
    streamSource_.clear();
    SetSource({});
}

void CaptureSession::DropContext() {
    if (sinkLookup_ != nullptr) {
        pa_operation_cancel(sinkLookup_);
        pa_operation_unref(sinkLookup_);
        sinkLookup_ = nullptr;
    }
    if (context_ == nullptr) {
        return;
    }
    pa_context_set_state_callback(context_, nullptr, nullptr);
    pa_context_set_subscribe_callback(context_, nullptr, nullptr);
    pa_context_disconnect(context_);
    pa_context_unref(context_);
    context_ = nullptr;
}

void CaptureSession::SetSource(const std::string& source) {
    std::lock_guard lock(sourceMutex_);
    source_ = source;
}

void CaptureSession::Report(CaptureState state, const std::string& source) {
    if (reported_ && state == lastState_ && source == lastSource_) {
        return;
    }
    reported_ = true;
    lastState_ = state;
    lastSource_ = source;
    if (state_) {
        state_(state, source);
    }
}

}  // namespace

struct LoopbackCapture::Impl {
    // Serialises Start and Stop; never taken by the capture thread.
    std::mutex control;
    std::thread thread;
    std::atomic<bool> running{false};
    platform::EventFd stop;
    PacketFn packets;
    StateFn state;
    mutable std::mutex sourceMutex;
    std::string source;
};

LoopbackCapture::LoopbackCapture() : impl_(std::make_unique<Impl>()) {}

LoopbackCapture::~LoopbackCapture() {
    Stop();
}

bool LoopbackCapture::Start(PacketFn packets, StateFn state) {
    std::lock_guard lock(impl_->control);
    if (impl_->thread.joinable() || !impl_->stop.Valid()) {
        return false;
    }
    // A signal left from the last Stop would end the new run at once.
    impl_->stop.Clear();
    impl_->packets = std::move(packets);
    impl_->state = std::move(state);
    impl_->running = true;
    Impl* impl = impl_.get();
    impl_->thread = std::thread([impl] {
        CaptureSession session(impl->packets, impl->state, impl->stop, impl->sourceMutex,
                               impl->source);
        session.Run();
    });
    return true;
}

void LoopbackCapture::Stop() {
    std::lock_guard lock(impl_->control);
    if (!impl_->thread.joinable()) {
        return;
    }
    if (impl_->thread.get_id() == std::this_thread::get_id()) {
        // From a callback: the thread cannot join itself. It ends after the
        // callback returns; the next Stop (or the destructor) joins it.
        impl_->stop.Signal();
        return;
    }
    impl_->stop.Signal();
    impl_->thread.join();
    // The thread is gone: what it called back is no longer in use.
    impl_->packets = nullptr;
    impl_->state = nullptr;
    {
        std::lock_guard sourceLock(impl_->sourceMutex);
        impl_->source.clear();
    }
    impl_->running = false;
}

bool LoopbackCapture::Running() const {
    return impl_->running;
}

std::string LoopbackCapture::Source() const {
    std::lock_guard lock(impl_->sourceMutex);
    return impl_->source;
}

}  // namespace m640::audio
