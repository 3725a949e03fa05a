// The configuration library's ALSA backend against a PulseAudio server of the
// test's own, reached through ALSA's "pulse" mixer plugin (libasound2-plugins)
// as the mixer named in the options. A null source stands for the headset's
// microphone and a card folder made up by the test for the card list. The
// pulse mixer has a "Master" playback element and a stereo "Capture" element
// with a capture volume (0 to 65536) and switch, and no dB: the library takes
// the latter as the card's recording level and mute.
//
// What only a real USB headset can show: the card's own "Mic" capture
// element and its sidetone ("Mic" playback) element, the dB mapping of its
// hardware (levels in dB come from the scalar here), the test tone on the
// card's PCM (plughw:N,0), and a card unplugged under an open hw mixer.
// Skipped when PulseAudio or the plugin is not installed (scripts/install-deps
// installs both).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../common/child_process.h"
#include "conflib_loader.h"

namespace conflib_test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr int R = CONF_FLOW_PLAYBACK;
constexpr int C = CONF_FLOW_RECORDING;
// Generous: the server starts and tells its clients of a change well within it.
constexpr auto kPatience = 10s;

// ALSA's plugin folder is /usr/lib/<multiarch>/alsa-lib on Debian.
bool HasPulseMixerPlugin() {
    std::vector<fs::path> folders = {"/usr/lib/alsa-lib", "/usr/lib64/alsa-lib"};
    std::error_code error;
    for (fs::directory_iterator entry("/usr/lib", error), end; !error && entry != end;
         entry.increment(error)) {
        folders.push_back(entry->path() / "alsa-lib");
    }
    return std::any_of(folders.begin(), folders.end(), [](const fs::path& folder) {
        std::error_code ignored;
        return fs::exists(folder / "libasound_module_ctl_pulse.so", ignored);
    });
}

// Every "NN%" of pactl's volume text, one per channel.
std::vector<int> Percentages(const std::string& text) {
    static const std::regex percent(R"((\d+)%)");
    std::vector<int> values;
    for (std::sregex_iterator m(text.begin(), text.end(), percent), end; m != end; ++m) {
        values.push_back(std::stoi((*m)[1]));
    }
    return values;
}

// A scalar's text in hundredths.
int Hundredths(const std::string& text) {
    return static_cast<int>(std::lround(std::stod(text) * 100.0));
}

class PulseMixerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string error;
        api_ = LoadConfLib(error);
        ASSERT_NE(api_, nullptr) << error;
        for (const char* program : {"pulseaudio", "pactl"}) {
            if (m640::testing::FindProgram(program).empty()) {
                GTEST_SKIP() << program << " is not installed (scripts/install-deps)";
            }
        }
        if (!HasPulseMixerPlugin()) {
            GTEST_SKIP() << "ALSA's pulse plugin is not installed (libasound2-plugins)";
        }
        std::string pattern = (fs::temp_directory_path() / "m640-conflib-pulse-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        fs::create_directories(dir_ / "home");
        fs::create_directories(dir_ / "runtime");
        server_ = "unix:" + (dir_ / "native").string();
        std::ofstream(dir_ / "server.pa")
            << "load-module module-null-sink sink_name=out rate=48000 channels=2\n"
            << "load-module module-null-source source_name=mic rate=48000 channels=2\n"
            << "load-module module-native-protocol-unix socket=" << (dir_ / "native").string()
            << " auth-anonymous=1\n"
            << "set-default-sink out\n"
            << "set-default-source mic\n";

        // An onboard card (no USB identity), another USB card without a
        // recording device, and the headset's card.
        proc_ = dir_ / "asound";
        fs::create_directories(proc_ / "card0" / "pcm0p");
        fs::create_directories(proc_ / "card2" / "pcm0p");
        std::ofstream(proc_ / "card2" / "usbid") << "1d57:0002\n";
        fs::create_directories(proc_ / "card3" / "pcm0p");
        fs::create_directories(proc_ / "card3" / "pcm0c");
        std::ofstream(proc_ / "card3" / "usbid") << "1d57:fa66\n";

        // The server, pactl and the plugin in this process see only the
        // temporary folder: neither the user's server nor their settings.
        const std::map<std::string, std::string> env = {
            {"HOME", (dir_ / "home").string()},
            {"XDG_CONFIG_HOME", (dir_ / "home").string()},
            {"XDG_RUNTIME_DIR", (dir_ / "runtime").string()},
            {"PULSE_RUNTIME_PATH", (dir_ / "runtime").string()},
            {"PULSE_STATE_PATH", (dir_ / "runtime").string()},
            {"PULSE_SERVER", server_}};
        for (const auto& [name, value] : env) {
            const char* old = std::getenv(name.c_str());
            savedEnv_.emplace(name,
                              old != nullptr ? std::optional<std::string>(old) : std::nullopt);
            ::setenv(name.c_str(), value.c_str(), 1);
        }
        ASSERT_TRUE(StartServer()) << FileText(dir_ / "server.log");
    }

    void TearDown() override {
        if (api_ != nullptr) {
            api_->UnInit();  // before the server goes: the plugin is its client
        }
        if (serverPid_ > 0) {
            ::kill(serverPid_, SIGKILL);
            ::waitpid(serverPid_, nullptr, 0);
        }
        for (const auto& [name, value] : savedEnv_) {
            if (value) {
                ::setenv(name.c_str(), value->c_str(), 1);
            } else {
                ::unsetenv(name.c_str());
            }
        }
        if (!dir_.empty()) {
            std::error_code ignored;  // a leftover temp dir is no reason to fail
            fs::remove_all(dir_, ignored);
        }
    }

    static std::string FileText(const fs::path& file) {
        std::ifstream in(file);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    // pactl's output, or nothing when it fails.
    std::optional<std::string> Pactl(std::vector<std::string> args) const {
        args.insert(args.begin(), {"pactl", "-s", server_});
        const fs::path output = dir_ / "pactl.out";
        const pid_t pid = m640::testing::SpawnChild(args, "/dev/null", output);
        int status = 0;
        if (pid <= 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
            WEXITSTATUS(status) != 0) {
            return std::nullopt;
        }
        return FileText(output);
    }

    bool StartServer() {
        serverPid_ = m640::testing::SpawnChild(
            {"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--disallow-exit",
             "--use-pid-file=false", "--realtime=false", "--high-priority=false",
             "--log-target=stderr", "-F", (dir_ / "server.pa").string()},
            "/dev/null", dir_ / "server.log");
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        while (serverPid_ > 0 && std::chrono::steady_clock::now() < deadline) {
            if (::waitpid(serverPid_, nullptr, WNOHANG) == serverPid_) {
                serverPid_ = -1;  // it gave up: the log says why
                return false;
            }
            if (Pactl({"info"})) {
                return true;
            }
            std::this_thread::sleep_for(100ms);
        }
        return false;
    }

    // The headset's card through the pulse mixer, listed.
    void Start(uint16_t vendorId = 0x1d57, uint16_t productId = 0xfa66) {
        ConfLibOptions options{};
        options.size = sizeof(options);
        options.backend = "alsa";
        options.vendorId = vendorId;
        options.productId = productId;
        const std::string proc = proc_.string();
        options.procRoot = proc.c_str();
        options.mixerName = "pulse";
        ASSERT_EQ(api_->Configure(&options), CONF_OK);
        ASSERT_EQ(api_->Init(), CONF_OK);
        ASSERT_EQ(api_->CreateDeviceList(), CONF_OK);
        headset_ = OnlyDevice(*api_, R);
        mic_ = OnlyDevice(*api_, C);
    }

    int Count(int flow) const {
        int count = -1;
        EXPECT_EQ(api_->GetDeviceCount(flow, &count), CONF_OK);
        return count;
    }

    std::vector<int> SourcePercentages() const {
        return Percentages(Pactl({"get-source-volume", "@DEFAULT_SOURCE@"}).value_or(""));
    }
    std::string SourceMute() const {
        return Pactl({"get-source-mute", "@DEFAULT_SOURCE@"}).value_or("");
    }

    const ConfLibApi* api_ = nullptr;
    fs::path dir_;
    fs::path proc_;
    std::string server_;
    pid_t serverPid_ = -1;
    std::map<std::string, std::optional<std::string>> savedEnv_;
    ConfDevice headset_{};
    ConfDevice mic_{};
};

TEST_F(PulseMixerTest, ListsTheCardAndSetsTheSourceThroughItsMixer) {
    Start();
    ASSERT_EQ(Count(R), 1);
    ASSERT_EQ(Count(C), 1);
    EXPECT_EQ(headset_.words[0], 0x1d57fa66u);
    EXPECT_EQ(headset_.words[1], static_cast<uint32_t>(CONF_KIND_HEADSET));
    EXPECT_EQ(headset_.words[2], 3u);
    EXPECT_EQ(mic_.words[1], static_cast<uint32_t>(CONF_KIND_MICROPHONE));
    EXPECT_EQ(mic_.words[2], 3u);
    // Recording: volume 1 + mute 2; no monitoring path, equaliser or voice.
    EXPECT_EQ(Read(*api_, headset_, "GetSupportFeature").text, "0,0,0,0,0,0,1");
    EXPECT_EQ(Read(*api_, mic_, "GetSupportFeature").text, "3,0,0,0,0,0,1");

    ASSERT_EQ(WriteFloat(*api_, mic_, "VolumeScalarControl", 0.57f), CONF_OK);
    const Reading scalar = Read(*api_, mic_, "VolumeScalarControl");
    ASSERT_EQ(scalar.result, CONF_OK);
    EXPECT_EQ(Hundredths(scalar.text), 57) << scalar.text;
    EXPECT_EQ(SourcePercentages(), (std::vector<int>{57, 57}));
    // No dB in the pulse mixer: the level follows the scalar.
    const Reading level = Read(*api_, mic_, "VolumeControl");
    ASSERT_EQ(level.result, CONF_OK);
    EXPECT_NEAR(std::stod(level.text), 20.0 * std::log10(std::stod(scalar.text)), 0.001);
    ASSERT_EQ(WriteFloat(*api_, mic_, "VolumeControl", -6.0206f), CONF_OK);
    EXPECT_EQ(SourcePercentages(), (std::vector<int>{50, 50}));
    EXPECT_EQ(WriteFloat(*api_, mic_, "VolumeControl", 1.0f), CONF_ERR_ARGUMENT);

    // One channel, then both.
    ASSERT_EQ(WriteFloat(*api_, mic_, "VolumeScalarControl", 0.25f, 1), CONF_OK);
    EXPECT_EQ(SourcePercentages(), (std::vector<int>{50, 25}));
    EXPECT_EQ(Hundredths(Read(*api_, mic_, "VolumeScalarControl", 1).text), 25);
    EXPECT_EQ(Hundredths(Read(*api_, mic_, "VolumeScalarControl", -1).text), 50) << "channel 0";

    ASSERT_EQ(WriteInt(*api_, mic_, "MuteControl", 1), CONF_OK);
    EXPECT_EQ(SourceMute(), "Mute: yes\n");
    EXPECT_EQ(Read(*api_, mic_, "MuteControl").text, "1");
    ASSERT_EQ(WriteInt(*api_, mic_, "MuteControl", 0), CONF_OK);
    EXPECT_EQ(SourceMute(), "Mute: no\n");

    for (const char* absent :
         {"AAVolumeControl", "AAVolumeScalarControl", "AAMuteControl", "GetAAMaxVol",
          "Enable_ENC_LFX", "Enable_MICECHO", "Enable_MAGICVOICE", "MagicVoice_Selection"}) {
        EXPECT_EQ(Read(*api_, mic_, absent).result, CONF_ERR_UNSUPPORTED) << absent;
    }
    for (const char* absent : {"VirtualSurroundEffectControl", "Enable_EQ_GFX", "EQ_Slider1",
                               "Enable_RFX_GFX", "RFX_ROOMSIZE", "VolumeScalarControl"}) {
        EXPECT_EQ(Read(*api_, headset_, absent).result, CONF_ERR_UNSUPPORTED) << absent;
    }
}

TEST_F(PulseMixerTest, ReadsFollowAnotherMixer) {
    Start();
    ASSERT_TRUE(Pactl({"set-source-volume", "@DEFAULT_SOURCE@", "30%"}));
    ASSERT_TRUE(Pactl({"set-source-mute", "@DEFAULT_SOURCE@", "1"}));
    // The server tells the plugin on its own time: read until it has.
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    Reading scalar;
    Reading mute;
    do {
        scalar = Read(*api_, mic_, "VolumeScalarControl");
        mute = Read(*api_, mic_, "MuteControl");
        if (scalar.result == CONF_OK && Hundredths(scalar.text) == 30 && mute.text == "1") {
            break;
        }
        std::this_thread::sleep_for(50ms);
    } while (std::chrono::steady_clock::now() < deadline);
    EXPECT_EQ(Hundredths(scalar.text), 30) << scalar.text;
    EXPECT_EQ(mute.text, "1");
}

struct ListCalls {
    int calls = 0;
};

void OnListChange(void* context, int) {
    ++static_cast<ListCalls*>(context)->calls;
}

TEST_F(PulseMixerTest, ACardThatGoesAwayIsNoDeviceUntilItComesBack) {
    Start();
    ListCalls calls;
    ASSERT_EQ(api_->RegisterCallbackFunction(OnListChange, &calls), CONF_OK);
    const fs::path usbid = proc_ / "card3" / "usbid";
    fs::rename(usbid, proc_ / "card3" / "gone");
    EXPECT_EQ(Read(*api_, mic_, "VolumeScalarControl").result, CONF_ERR_NO_DEVICE);
    EXPECT_EQ(WriteInt(*api_, mic_, "MuteControl", 1), CONF_ERR_NO_DEVICE);
    EXPECT_EQ(api_->PlayTestSound(headset_), CONF_ERR_NO_DEVICE);
    ASSERT_EQ(api_->CreateDeviceList(), CONF_OK);
    EXPECT_EQ(calls.calls, 1);
    EXPECT_EQ(Count(R), 0);
    EXPECT_EQ(Count(C), 0);
    EXPECT_EQ(Read(*api_, mic_, "GetSupportFeature").result, CONF_ERR_NO_DEVICE);

    fs::rename(proc_ / "card3" / "gone", usbid);
    ASSERT_EQ(api_->CreateDeviceList(), CONF_OK);
    EXPECT_EQ(calls.calls, 2);
    EXPECT_EQ(Count(C), 1);
    EXPECT_EQ(WriteFloat(*api_, mic_, "VolumeScalarControl", 0.75f), CONF_OK);
    EXPECT_EQ(SourcePercentages(), (std::vector<int>{75, 75}));
}

TEST_F(PulseMixerTest, OnlyTheHeadsetsCardIsListed) {
    Start(0x1d57, 0xffff);
    EXPECT_EQ(Count(R), 0);
    EXPECT_EQ(Count(C), 0);
    ASSERT_EQ(api_->UnInit(), CONF_OK);

    // Without an identity: the first card that has one (card 2), whose only
    // device plays.
    Start(0, 0);
    ASSERT_EQ(Count(R), 1);
    EXPECT_EQ(Count(C), 0);
    EXPECT_EQ(headset_.words[0], 0x1d570002u);
    EXPECT_EQ(headset_.words[2], 2u);
    ASSERT_EQ(api_->UnInit(), CONF_OK);

    std::ofstream(proc_ / "card3" / "usbid") << "not an id\n";
    Start();
    EXPECT_EQ(Count(R), 0) << "a card with a foreign identity text";
}

TEST_F(PulseMixerTest, UnInitReleasesTheMixer) {
    // The pulse mixer is a client of the server while the library holds it.
    const auto clients = [&] {
        const std::string list = Pactl({"list", "clients", "short"}).value_or("");
        std::istringstream lines(list);
        int count = 0;
        for (std::string line; std::getline(lines, line);) {
            count += line.ends_with("pactl") ? 0 : 1;
        }
        return count;
    };
    Start();
    EXPECT_EQ(clients(), 1);
    ASSERT_EQ(api_->UnInit(), CONF_OK);
    EXPECT_EQ(clients(), 0);
}

TEST_F(PulseMixerTest, TheTestToneNeedsTheCardsOwnPcm) {
    if (fs::exists("/proc/asound/card3")) {
        GTEST_SKIP() << "this machine has a card 3 of its own";
    }
    Start();
    EXPECT_EQ(api_->PlayTestSound(headset_), CONF_ERR_IO) << "plughw:3,0 is not there";
    EXPECT_EQ(api_->StopTestSound(headset_), CONF_OK);
    EXPECT_EQ(api_->CloseTestSound(headset_), CONF_OK);
    EXPECT_EQ(api_->PlayTestSound(mic_), CONF_ERR_UNSUPPORTED);
}

}  // namespace
}  // namespace conflib_test
