// The capture against a PulseAudio server of the test's own: two null sinks
// (a, the default, and b), each fed a tone of its own through pacat, so the
// captured bytes tell which monitor is recorded. Skipped when PulseAudio is
// not installed (scripts/install-deps installs it).
#include "audio/loopback_capture.h"
#include "../common/child_process.h"
#include "audio/spectrum.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace m640::audio {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr int kRate = 48000;
constexpr int kChannels = 2;
// Values analysed at once, channels interleaved as captured: 512 stereo
// frames, so a tone with k whole periods in 512 frames peaks at bin k.
constexpr size_t kWindowValues = 1024;
constexpr int kToneBinA = 32;  // 3000 Hz
constexpr int kToneBinB = 64;  // 6000 Hz
// Long enough to outlast the test; pacat plays it in real time.
constexpr int kToneSeconds = 20;
// Generous: the server starts, reconnects and switches well within it.
constexpr auto kPatience = 10s;

// The bin where the program's spectrum of the values peaks, or nothing when
// the window is quiet.
std::optional<int> PeakBin(const std::vector<int16_t>& values) {
    static m640::audio::SpectrumAnalyzer analyzer;
    const m640::audio::SpectrumRecord record = analyzer.Compute(
        std::span<const int16_t, m640::audio::kWindowValues>(values.data(), values.size()));
    const auto peak = std::max_element(record.begin() + 1, record.end());
    if (*peak < 64) {
        return std::nullopt;
    }
    return static_cast<int>(peak - record.begin());
}

// What the capture called back, for the test thread to wait on.
class Recorder {
  public:
    LoopbackCapture::PacketFn Packets() {
        return [this](std::span<const uint8_t> bytes) {
            std::lock_guard lock(mutex_);
            CountLateCall();
            for (uint8_t byte : bytes) {
                if (!lowByte_) {
                    lowByte_ = byte;
                    continue;
                }
                recent_.push_back(static_cast<int16_t>(*lowByte_ | (byte << 8)));
                lowByte_.reset();
            }
            if (recent_.size() > kWindowValues) {
                recent_.erase(recent_.begin(), recent_.end() - kWindowValues);
            }
            changed_.notify_all();
        };
    }

    LoopbackCapture::StateFn States() {
        return [this](CaptureState state, const std::string& source) {
            std::lock_guard lock(mutex_);
            CountLateCall();
            states_.emplace_back(state, source);
            // From here on the values come from the new source only.
            recent_.clear();
            lowByte_.reset();
            changed_.notify_all();
        };
    }

    // Waits for a report of the state (and source) since the last Mark.
    bool WaitForState(CaptureState state, const std::string& source) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kPatience, [&] {
            for (size_t i = mark_; i < states_.size(); ++i) {
                if (states_[i] == std::pair(state, source)) {
                    return true;
                }
            }
            return false;
        });
    }

    // Waits until the last 1024 captured values carry the tone of that bin.
    bool WaitForTone(int bin) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kPatience, [&] {
            return recent_.size() == kWindowValues && PeakBin(recent_) == bin;
        });
    }

    void Mark() {
        std::lock_guard lock(mutex_);
        mark_ = states_.size();
    }

    // From now on every call is one too many.
    void Stopped() { stopped_ = true; }
    int LateCalls() const { return lateCalls_; }

    std::vector<std::pair<CaptureState, std::string>> StatesSoFar() const {
        std::lock_guard lock(mutex_);
        return states_;
    }

  private:
    void CountLateCall() {
        if (stopped_) {
            ++lateCalls_;
        }
    }

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::pair<CaptureState, std::string>> states_;
    size_t mark_ = 0;
    std::vector<int16_t> recent_;
    std::optional<uint8_t> lowByte_;
    std::atomic<bool> stopped_{false};
    std::atomic<int> lateCalls_{0};
};

class LoopbackCaptureTest : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* program : {"pulseaudio", "pactl", "pacat"}) {
            if (m640::testing::FindProgram(program).empty()) {
                GTEST_SKIP() << program << " is not installed (scripts/install-deps)";
            }
        }
        std::string pattern = (fs::temp_directory_path() / "m640-pulse-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        fs::create_directories(dir_ / "home");
        fs::create_directories(dir_ / "runtime");
        server_ = "unix:" + (dir_ / "native").string();

        std::ofstream script(dir_ / "server.pa");
        script << "load-module module-null-sink sink_name=a format=s16le rate=48000 channels=2\n"
               << "load-module module-null-sink sink_name=b format=s16le rate=48000 channels=2\n"
               << "load-module module-native-protocol-unix socket=" << (dir_ / "native").string()
               << " auth-anonymous=1\n"
               << "set-default-sink a\n";
        script.close();
        WriteTone(dir_ / "tone-a.raw", kToneBinA);
        WriteTone(dir_ / "tone-b.raw", kToneBinB);

        // The server, pactl and pacat see only the temporary directory, so
        // neither the user's server nor their settings are touched.
        env_ = {{"HOME", (dir_ / "home").string()},
                {"XDG_CONFIG_HOME", (dir_ / "home").string()},
                {"XDG_RUNTIME_DIR", (dir_ / "runtime").string()},
                {"PULSE_RUNTIME_PATH", (dir_ / "runtime").string()},
                {"PULSE_STATE_PATH", (dir_ / "runtime").string()},
                {"PULSE_SERVER", server_}};
        // The capture in this process finds the server through this.
        for (const auto& [name, value] : env_) {
            if (const char* old = std::getenv(name.c_str())) {
                savedEnv_[name] = old;
            }
            ::setenv(name.c_str(), value.c_str(), 1);
        }
    }

    void TearDown() override {
        StopPlayers();
        KillServer();
        for (const auto& [name, value] : env_) {
            const auto saved = savedEnv_.find(name);
            if (saved != savedEnv_.end()) {
                ::setenv(name.c_str(), saved->second.c_str(), 1);
            } else {
                ::unsetenv(name.c_str());
            }
        }
        if (!dir_.empty()) {
            std::error_code ignored;  // a leftover temp dir is no reason to fail
            fs::remove_all(dir_, ignored);
        }
    }

    // Half-scale sine with `bin` whole periods in every 512 frames, the same
    // on both channels.
    static void WriteTone(const fs::path& file, int bin) {
        const size_t frames = static_cast<size_t>(kRate) * kToneSeconds;
        std::vector<int16_t> values(frames * kChannels);
        for (size_t f = 0; f < frames; ++f) {
            const double phase = 2.0 * M_PI * bin * static_cast<double>(f % 512) / 512.0;
            const auto value = static_cast<int16_t>(std::lround(16384.0 * std::sin(phase)));
            for (int c = 0; c < kChannels; ++c) {
                values[f * kChannels + c] = value;
            }
        }
        // Little-endian host: the buffer already is s16le.
        std::ofstream out(file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(values.data()),
                  static_cast<std::streamsize>(values.size() * sizeof(int16_t)));
    }

    // Runs pactl against the test's server; true when it succeeds.
    bool Pactl(std::vector<std::string> args) {
        args.insert(args.begin(), {"pactl", "-s", server_});
        const pid_t pid = m640::testing::SpawnChild(args, "/dev/null", dir_ / "pactl.log",
                                                    m640::testing::OutputFile::kAppend);
        int status = 0;
        return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
               WEXITSTATUS(status) == 0;
    }

    // Starts the server and waits until it answers.
    bool StartServer() {
        server_pid_ = m640::testing::SpawnChild(
            {"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--disallow-exit",
             "--use-pid-file=false", "--realtime=false", "--high-priority=false",
             "--log-target=stderr", "-F", (dir_ / "server.pa").string()},
            "/dev/null", dir_ / "server.log", m640::testing::OutputFile::kAppend);
        if (server_pid_ <= 0) {
            return false;
        }
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (::waitpid(server_pid_, &status, WNOHANG) == server_pid_) {
                server_pid_ = -1;  // it gave up: the log says why
                return false;
            }
            if (Pactl({"info"})) {
                return true;
            }
            std::this_thread::sleep_for(100ms);
        }
        return false;
    }

    void KillServer() {
        if (server_pid_ > 0) {
            ::kill(server_pid_, SIGKILL);
            ::waitpid(server_pid_, nullptr, 0);
            server_pid_ = -1;
        }
    }

    std::string ServerLog() const {
        std::ifstream in(dir_ / "server.log");
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    void Play(const std::string& sink, const fs::path& tone) {
        const pid_t pid = m640::testing::SpawnChild(
            {"pacat", "-s", server_, "--device=" + sink, "--format=s16le", "--rate=48000",
             "--channels=2", "--raw"},
            tone, dir_ / ("pacat-" + sink + ".log"), m640::testing::OutputFile::kAppend);
        ASSERT_GT(pid, 0) << "pacat did not start";
        players_.push_back(pid);
    }

    void StopPlayers() {
        for (pid_t pid : players_) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        players_.clear();
    }

    fs::path dir_;
    std::string server_;
    pid_t server_pid_ = -1;
    std::vector<pid_t> players_;
    std::map<std::string, std::string> env_;
    std::map<std::string, std::string> savedEnv_;
};

TEST_F(LoopbackCaptureTest, FollowsTheDefaultSinkAndComesBackWithTheServer) {
    ASSERT_TRUE(StartServer()) << ServerLog();
    Play("a", dir_ / "tone-a.raw");
    Recorder recorder;
    LoopbackCapture capture;  // after the recorder: stopped before it goes
    ASSERT_TRUE(capture.Start(recorder.Packets(), recorder.States()));
    EXPECT_FALSE(capture.Start({}, {})) << "a second start while running";
    EXPECT_TRUE(capture.Running());

    ASSERT_TRUE(recorder.WaitForState(CaptureState::kCapturing, "a.monitor"));
    EXPECT_EQ(capture.Source(), "a.monitor");
    EXPECT_TRUE(recorder.WaitForTone(kToneBinA)) << "a's tone in the captured bytes";

    // a falls silent (the server would move its stream to the new default
    // anyway): only b's tone shows that the capture followed.
    recorder.Mark();
    StopPlayers();
    Play("b", dir_ / "tone-b.raw");
    ASSERT_TRUE(Pactl({"set-default-sink", "b"}));
    ASSERT_TRUE(recorder.WaitForState(CaptureState::kCapturing, "b.monitor"));
    EXPECT_TRUE(recorder.WaitForTone(kToneBinB)) << "b's tone after the switch";

    recorder.Mark();
    KillServer();
    StopPlayers();
    ASSERT_TRUE(recorder.WaitForState(CaptureState::kConnecting, ""));
    EXPECT_EQ(capture.Source(), "");
    ASSERT_TRUE(StartServer()) << ServerLog();
    Play("a", dir_ / "tone-a.raw");
    ASSERT_TRUE(recorder.WaitForState(CaptureState::kCapturing, "a.monitor"))
        << "back with the new server";
    EXPECT_TRUE(recorder.WaitForTone(kToneBinA));

    capture.Stop();
    recorder.Stopped();
    EXPECT_FALSE(capture.Running());
    EXPECT_EQ(capture.Source(), "");
    const auto states = recorder.StatesSoFar();
    ASSERT_FALSE(states.empty());
    EXPECT_EQ(states.back().first, CaptureState::kStopped);
    EXPECT_EQ(std::count_if(states.begin(), states.end(),
                            [](const auto& s) { return s.first == CaptureState::kStopped; }),
              1);
    capture.Stop();  // again: nothing more to do, nothing reported
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(recorder.LateCalls(), 0);
}

TEST_F(LoopbackCaptureTest, StopEndsTheWaitForAServerAndStartWorksAgain) {
    // No server yet: the capture keeps trying, pausing between attempts.
    Recorder waiting, again;
    LoopbackCapture capture;  // after the recorders: stopped before they go
    ASSERT_TRUE(capture.Start(waiting.Packets(), waiting.States()));
    ASSERT_TRUE(waiting.WaitForState(CaptureState::kConnecting, ""));
    std::this_thread::sleep_for(400ms);  // into the pause after the second attempt
    capture.Stop();
    waiting.Stopped();
    EXPECT_FALSE(capture.Running());
    const std::vector<std::pair<CaptureState, std::string>> expected = {
        {CaptureState::kConnecting, ""}, {CaptureState::kStopped, ""}};
    EXPECT_EQ(waiting.StatesSoFar(), expected);

    ASSERT_TRUE(StartServer()) << ServerLog();
    ASSERT_TRUE(capture.Start(again.Packets(), again.States()));
    EXPECT_TRUE(again.WaitForState(CaptureState::kCapturing, "a.monitor"));
    EXPECT_EQ(waiting.LateCalls(), 0);
}

}  // namespace
}  // namespace m640::audio
