/*
 * Sends diagnostic text to an installed sink or to standard error. Write passes through the on/off
 * state, which is read from the environment at first use unless SetEnabled came earlier; Warn
 * skips that check.
 */
#include "platform/debug_log.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace m640::debuglog {
namespace {

std::atomic<int>& State() {
    // -1: not yet read from the environment.
    static std::atomic<int> state{-1};
    return state;
}

std::mutex& SinkMutex() {
    static std::mutex m;
    return m;
}

// Touched only with SinkMutex held.
Sink& CurrentSink() {
    static Sink sink;
    return sink;
}

}  // namespace

bool Enabled() {
    int s = State().load(std::memory_order_relaxed);
    if (s < 0) {
        const char* v = std::getenv("M640_DEBUG");
        // Unset, empty and "0" mean off; other values turn the output on.
        s = (v != nullptr && std::strcmp(v, "0") != 0 && v[0] != '\0') ? 1 : 0;
        State().store(s, std::memory_order_relaxed);
    }
    return s == 1;
}

void SetEnabled(bool enabled) {
    State().store(enabled ? 1 : 0);
}

void SetSink(Sink sink) {
    std::lock_guard<std::mutex> lock(SinkMutex());
    CurrentSink() = std::move(sink);
}

namespace {

void WriteAlways(std::string_view category, std::string_view text) {
    // The sink runs with this non-recursive mutex held, so it must not log or call SetSink itself.
    std::lock_guard<std::mutex> lock(SinkMutex());
    if (CurrentSink()) {
        CurrentSink()(category, text);
        return;
    }
    std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(category.size()), category.data(),
                 static_cast<int>(text.size()), text.data());
}

}  // namespace

void Write(std::string_view category, std::string_view text) {
    if (Enabled()) {
        WriteAlways(category, text);
    }
}

void Warn(std::string_view text) {
    WriteAlways(kWarning, text);
}

}  // namespace m640::debuglog
