// The headset's audio settings through the audio library we ship, loaded as
// the program loads it, with the library's virtual headset behind it.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "devices/headset/conf_lib.h"
#include "devices/headset/headset_audio.h"
#include "devices/headset/headset_settings.h"
#include "devices/mouse/mouse_preview.h"
#include "platform/trusted_library.h"
#include "profiles/device_profile_data.h"

namespace m640::devices::headset {
namespace {

namespace fs = std::filesystem;

// A property the wrapped library refuses to write, and the calls it saw.
std::string gRefuse;
std::set<uint32_t> gAddressed;  // word 0 of every device a property went to
// The library's table holds plain function pointers, which cannot carry a captured object, so the
// wrappers find the real functions and their switches in these globals. SetUp fills them anew for
// each test.
int (*gRealControl)(ConfDevice, const char*, void*, size_t, const void*, size_t, int) = nullptr;
int (*gRealCount)(int, int*) = nullptr;
// Makes WrappedCount report no recording device; it has to be set before Start, which opens the
// devices.
bool gNoRecording = false;
bool gInitFails = false;
int gUninits = 0;

// Notes the device first, so a refused call counts as addressed too, then either refuses or passes
// the call on. Only writes are refused: reads of the same property keep working, so a test can
// still see the old value.
int WrappedControl(ConfDevice d, const char* p, void* v, size_t vs, const void* q, size_t qs,
                   int write) {
    gAddressed.insert(d.words[0]);
    if (write != 0 && gRefuse == p) {
        return CONF_ERR_IO;
    }
    return gRealControl(d, p, v, vs, q, qs, write);
}
int WrappedCount(int flow, int* count) {
    // Only the recording direction is emptied; the playback count still comes from the library.
    if (flow == CONF_FLOW_RECORDING && gNoRecording) {
        *count = 0;
        return CONF_OK;
    }
    return gRealCount(flow, count);
}
int FailingInit() {
    return CONF_ERR_IO;
}
// Counts the calls, so a test can see that a failed start was cleaned up exactly once.
int CountingUninit() {
    ++gUninits;
    return CONF_OK;
}

// Runs the settings on top of the real library with two of its functions wrapped. SetUp prepares
// the wrapped table and the profile but starts nothing, so a test can still set a switch or
// exchange the table before it calls Start.
class HeadsetAudioTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string why;
        ASSERT_TRUE(real_.Load(M640_CONFLIB_PATH, &why)) << why;
        gRefuse.clear();
        gAddressed.clear();
        gNoRecording = false;
        gInitFails = false;
        gRealControl = real_.Api().propertyControl;
        gRealCount = real_.Api().getDeviceCount;
        // A copy of the table: the wrappers go into lib_ only, and real_ keeps the unwrapped
        // functions they call.
        ConfLibApi api = real_.Api();
        api.propertyControl = WrappedControl;
        api.getDeviceCount = WrappedCount;
        lib_.UseApi(api);
        profile_.SetSystemSetStages({0, 1, 5, 0, 1, 80, 0, 50});
        // Presets count from 1 and PresetBands() from 0, so preset 12 takes the bands at index 11.
        // The profile needs them all, since selecting a preset later is expected to send these
        // values.
        for (int n = 1; n <= kPresetCount; ++n) {
            const auto& p = PresetBands()[static_cast<size_t>(n - 1)];
            profile_.SetEqBands(n, std::vector<int>(p.begin(), p.end()));
        }
    }
    // Starts the library on its virtual backend, opens the audio devices and loads the settings,
    // in that order, each step building on the one before. An ASSERT that fails in here leaves
    // only this helper, not the calling test.
    void Start() {
        ConfLibOptions options{};
        options.size = sizeof options;
        options.backend = "virtual";
        options.vendorId = 0x320F;
        options.productId = 0x6533;
        ASSERT_TRUE(lib_.Start(&options));
        ASSERT_EQ(audio_.Open(), HeadsetAudio::Opened::kReady);
        settings_.Load(true);
    }
    // Asks the library directly instead of HeadsetSettings, so a test compares what the headset
    // holds with what the page shows. A direction that was not opened gives no value; tests that
    // dereference the result rely on an opened one.
    std::optional<double> Read(bool playback, const char* property,
                               std::optional<int32_t> channel = std::nullopt) {
        const auto& e = playback ? audio_.Playback() : audio_.Recording();
        return e ? lib_.ReadNumber(e->device, property, channel) : std::nullopt;
    }
    // The properties are named EQ_Slider1 to EQ_Slider10 while the vector and MoveBand count from
    // 0, so band 3 is EQ_Slider4. A band that cannot be read becomes -99, a value no test expects,
    // and so shows up as a mismatch.
    std::vector<int> HeadsetBands() {
        std::vector<int> bands;
        for (int b = 1; b <= 10; ++b) {
            bands.push_back(static_cast<int>(
                Read(true, ("EQ_Slider" + std::to_string(b)).c_str()).value_or(-99)));
        }
        return bands;
    }

    ConfLib real_;  // keeps the library loaded
    // The order of these members matters: audio_ is built from lib_, and settings_ from profile_
    // and audio_, so each has to come after what it is given. Destruction runs the other way,
    // which lets real_ outlive lib_, whose table points into the library.
    ConfLib lib_;
    HeadsetAudio audio_{lib_};
    profiles::CHs6533Profiledata profile_;
    HeadsetSettings settings_{profile_, audio_};
};

TEST_F(HeadsetAudioTest, OpensTheVirtualHeadsetWithEveryFeature) {
    Start();
    ASSERT_TRUE(audio_.Playback() && audio_.Recording());
    // Word 1 of a descriptor holds the kind of device; word 0 is the one gAddressed collects.
    EXPECT_EQ(audio_.Playback()->device.words[1], static_cast<uint32_t>(CONF_KIND_HEADSET));
    EXPECT_EQ(audio_.Recording()->device.words[1], static_cast<uint32_t>(CONF_KIND_MICROPHONE));
    for (AudioFeature f :
         {AudioFeature::kMicLevel, AudioFeature::kMicMute, AudioFeature::kMonitor,
          AudioFeature::kEqualiser, AudioFeature::kVoiceChanger, AudioFeature::kSurround}) {
        EXPECT_TRUE(audio_.Has(f)) << static_cast<int>(f);
    }
}

TEST_F(HeadsetAudioTest, LevelsReadBackAsTheyWereSetNotOneLess) {
    Start();
    // 0 and 100 are the ends of the range. 29, 57 and 58 are levels that binary fractions miss
    // from below: 0.29 × 100 gives 28.999999999999996, which cut to a whole number would come back
    // as 28.
    for (int level : {0, 29, 57, 58, 99, 100}) {
        SCOPED_TRACE(level);
        ASSERT_TRUE(settings_.SetMicLevel(level));
        ASSERT_TRUE(settings_.SetMonitorLevel(level));
        // The library keeps the level as a fraction of 1, so 57 is expected as 0.57, with a little
        // room for rounding.
        EXPECT_NEAR(*Read(false, "VolumeScalarControl", -1), level / 100.0, 1e-6);
        EXPECT_EQ(settings_.Load(true).stages[kMicInValue], level);
        EXPECT_EQ(settings_.View().stages[kMicMonitorValue], level);
    }
    // Mutes are read back too, and opening the library again keeps them.
    ASSERT_TRUE(settings_.ToggleMicMute());
    ASSERT_TRUE(settings_.ToggleMonitorMute());
    EXPECT_EQ(*Read(false, "MuteControl"), 1);
    ASSERT_EQ(audio_.Open(), HeadsetAudio::Opened::kReady);
    // The two sides count the opposite way: a muted microphone is MuteControl 1 in the library and
    // stage 0 on the page.
    EXPECT_EQ(settings_.Load(true).stages[kMicInSelect], 0);
    EXPECT_EQ(settings_.View().stages[kMicMonitorSelect], 0);
    // An absurd level is held to the range.
    ASSERT_TRUE(settings_.SetMicLevel(1000));
    EXPECT_EQ(settings_.View().stages[kMicInValue], 100);
    // 0.57f lies just below 0.57, so the percentage must be rounded, not cut to 56.
    EXPECT_EQ(PercentOf(0.57f), 57);
    // Not a number has no whole-number value, and converting it to int is undefined in C++, so it
    // has to be caught before the conversion.
    EXPECT_EQ(PercentOf(std::nan("")), 0);
}

TEST_F(HeadsetAudioTest, PresetsWriteTheirBandsAndABandMoveLeavesThePresetUnsaved) {
    Start();
    for (int n : {1, 6, 12}) {
        SCOPED_TRACE(n);
        ASSERT_TRUE(settings_.SelectPreset(n));
        const auto& p = PresetBands()[static_cast<size_t>(n - 1)];
        EXPECT_EQ(HeadsetBands(), std::vector<int>(p.begin(), p.end()));
        EXPECT_EQ(profile_.GetSystemSetStages()[kEqType], n);
        EXPECT_FALSE(settings_.View().customLayout);
    }
    // Presets start at 1, so 0 is refused, and the preset selected before stays the base for the
    // band move below.
    EXPECT_FALSE(settings_.SelectPreset(0));
    ASSERT_TRUE(settings_.MoveBand(3, 9));
    // Moving one band means the headset no longer plays the preset, so the type becomes kCustomEq;
    // curve -1 says that no saved curve is selected either.
    EXPECT_EQ(settings_.View().stages[kEqType], kCustomEq);
    EXPECT_EQ(settings_.View().curve, -1);
    EXPECT_TRUE(settings_.View().customLayout);
    EXPECT_EQ(HeadsetBands()[3], 9);
    EXPECT_TRUE(profile_.GetCustomEqNames().empty());  // no curve was saved
}

TEST_F(HeadsetAudioTest, CustomCurvesAddRenameAndDeleteTheLastBackToPresetOne) {
    Start();
    ASSERT_TRUE(settings_.MoveBand(0, 5));
    EXPECT_EQ(settings_.SaveCurve(""), HeadsetSettings::SaveResult::kRefused);  // none selected
    EXPECT_EQ(settings_.SaveCurve("Mine"), HeadsetSettings::SaveResult::kSaved);
    // Names are compared without regard to case, so MINE collides with Mine and nothing is added.
    EXPECT_EQ(settings_.SaveCurve("MINE"), HeadsetSettings::SaveResult::kDuplicate);
    ASSERT_TRUE(settings_.MoveBand(1, -7));
    EXPECT_EQ(settings_.SaveCurve("Second"), HeadsetSettings::SaveResult::kSaved);
    // Curves count from 0, and the one just saved becomes the selected one; the renames below act
    // on it.
    EXPECT_EQ(settings_.View().curve, 1);
    EXPECT_EQ(profile_.GetCustomEqBands(1)[1], -7);

    // The selected curve is Second, so mine collides with the other curve. Two lines down, second
    // matches only the curve being renamed, which is allowed and changes just its spelling.
    EXPECT_EQ(settings_.RenameCurve("mine"), HeadsetSettings::SaveResult::kDuplicate);
    EXPECT_EQ(settings_.RenameCurve(""), HeadsetSettings::SaveResult::kRefused);
    EXPECT_EQ(settings_.RenameCurve("second"), HeadsetSettings::SaveResult::kSaved);  // its own
    EXPECT_EQ(profile_.GetCustomEqNames(), (std::vector<std::string>{"Mine", "second"}));

    // Selecting a curve sends its bands; deleting one moves the next up.
    ASSERT_TRUE(settings_.SelectCurve(0));
    EXPECT_EQ(HeadsetBands()[0], 5);
    // Removes curve 0, the selected one. What was curve 1 takes its index, becomes the selection
    // and is sent, which is why band 1 on the headset turns to -7.
    ASSERT_TRUE(settings_.DeleteCurve());
    EXPECT_EQ(profile_.GetCustomEqNames(), (std::vector<std::string>{"second"}));
    EXPECT_EQ(profile_.GetCustomEqBands(0)[1], -7);
    EXPECT_EQ(HeadsetBands()[1], -7);

    // The last one gone: preset 1, on the page and on the headset.
    ASSERT_TRUE(settings_.DeleteCurve());
    EXPECT_EQ(settings_.View().stages[kEqType], 1);
    EXPECT_FALSE(settings_.View().customLayout);
    const auto& p1 = PresetBands()[0];
    EXPECT_EQ(HeadsetBands(), std::vector<int>(p1.begin(), p1.end()));
    // With no curve left there is nothing to delete, and the call says so.
    EXPECT_FALSE(settings_.DeleteCurve());
}

TEST_F(HeadsetAudioTest, TwentyCurvesAtMost) {
    Start();
    for (int i = 0; i < profiles::kMaxCustomEqCount; ++i) {
        // The names c0 to c19 all differ, so none of these saves can fail as a duplicate.
        ASSERT_EQ(settings_.SaveCurve("c" + std::to_string(i)),
                  HeadsetSettings::SaveResult::kSaved);
    }
    // The name is new as well, so only the full list can be the reason for the refusal.
    EXPECT_EQ(settings_.SaveCurve("one more"), HeadsetSettings::SaveResult::kRefused);
    EXPECT_EQ(profile_.GetCustomEqNames().size(), 20u);
}

TEST_F(HeadsetAudioTest, AWriteTheHeadsetRefusesChangesNeitherTheProfileNorThePage) {
    Start();
    // Pairs a property whose write is refused with the change that writes it and the stage that
    // change would alter. The changes are lambdas without captures, so a plain function pointer
    // can hold them.
    struct Case {
        const char* refused;
        bool (*change)(HeadsetSettings&);
        Stage stage;
    };
    const Case cases[] = {
        {"MuteControl", [](HeadsetSettings& s) { return s.ToggleMicMute(); }, kMicInSelect},
        {"AAMuteControl", [](HeadsetSettings& s) { return s.ToggleMonitorMute(); },
         kMicMonitorSelect},
        {"MagicVoice_Selection", [](HeadsetSettings& s) { return s.SetVoice(3); }, kMagicType},
        {"Enable_MAGICVOICE", [](HeadsetSettings& s) { return s.SetVoiceChanger(true); },
         kMagicEnable},
        {"VolumeScalarControl", [](HeadsetSettings& s) { return s.SetMicLevel(12); }, kMicInValue},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.refused);
        gRefuse = c.refused;
        // Taken anew for each case, since the cases run on the same settings and each one ends
        // with its change made.
        const int before = settings_.View().stages[c.stage];
        // A failed write must reach neither copy: the change returns false, and the page and the
        // profile both keep the old value.
        EXPECT_FALSE(c.change(settings_));
        EXPECT_EQ(settings_.View().stages[c.stage], before);
        EXPECT_EQ(profile_.GetSystemSetStages()[c.stage], before);
        gRefuse.clear();
        // The same change with the refusal lifted. That it now alters the stage proves the value
        // was a new one, so the unchanged stage above really came from the refused write.
        EXPECT_TRUE(c.change(settings_));
        EXPECT_NE(settings_.View().stages[c.stage], before);
    }
    EXPECT_TRUE(settings_.SetVoice(1));
    EXPECT_EQ(*Read(false, "MagicVoice_Selection"), 0);  // voice 1 is selection 0
}

TEST_F(HeadsetAudioTest, ALibraryThatDoesNotStartGivesNoHeadsetAudioAtAll) {
    ConfLibApi api = real_.Api();
    api.init = FailingInit;
    api.uninit = CountingUninit;
    gUninits = 0;
    // Replaces the table from SetUp; this test does not call Start(), whose checks expect success.
    lib_.UseApi(api);
    EXPECT_FALSE(lib_.Start(nullptr));
    EXPECT_FALSE(lib_.Started());
    EXPECT_EQ(gUninits, 1);  // whatever it half set up is released
    // Everything built on the library has to stay shut too: opening reports the failed start, no
    // feature is offered, and a setting returns false.
    EXPECT_EQ(audio_.Open(), HeadsetAudio::Opened::kStartFailed);
    EXPECT_FALSE(audio_.Ready());
    EXPECT_FALSE(audio_.Has(AudioFeature::kMicLevel));
    EXPECT_FALSE(settings_.SetMicLevel(40));
    EXPECT_TRUE(gAddressed.empty());
}

TEST_F(HeadsetAudioTest, AMissingRecordingDeviceIsNeverAddressed) {
    // Set before Start, because the recording device is looked for when the audio is opened. Start
    // still expects kReady: the playback direction alone is enough.
    gNoRecording = true;
    Start();
    EXPECT_FALSE(audio_.Recording());
    EXPECT_FALSE(audio_.Has(AudioFeature::kMicLevel));
    // Without a recording device the microphone settings fail on their own, before a descriptor
    // could be handed on.
    EXPECT_FALSE(settings_.SetMicLevel(40));
    EXPECT_FALSE(settings_.ToggleMicMute());
    EXPECT_EQ(gAddressed.count(0u), 0u);     // no zeroed descriptor went to the library
    EXPECT_TRUE(settings_.SelectPreset(2));  // the playback side still works
}

TEST(ConfNumberTest, ParsesTheCLocaleWholeTextOnly) {
    // The number has to take up the whole text with a point as its decimal sign. A comma, trailing
    // letters or an empty text give no value, instead of the 0 or 12 that a parser stopping early
    // would return.
    EXPECT_EQ(ParseConfNumber("0.57"), 0.57);
    EXPECT_EQ(ParseConfNumber("-3"), -3.0);
    EXPECT_FALSE(ParseConfNumber("0,57"));
    EXPECT_FALSE(ParseConfNumber("12abc"));
    EXPECT_FALSE(ParseConfNumber(""));
}

// The library is loaded only from a file nobody else could have changed.
TEST(TrustedLibraryTest, RefusesFilesOthersCouldHaveWritten) {
    // The process id in the name keeps two runs on one machine from sharing the folder.
    const fs::path dir = fs::temp_directory_path() / ("m640-trust-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const fs::path good = dir / "good.so";
    fs::copy_file(M640_CONFLIB_PATH, good, fs::copy_options::overwrite_existing);
    // The mode is set explicitly, so the reference file is one that only its owner can write,
    // whatever mode the built library has. The refused files below start as copies of it and
    // differ in one respect each.
    chmod(good.c_str(), 0755);
    std::string why;
    EXPECT_NE(platform::TrustedLibrary::Open(good, &why), nullptr) << why;

    const fs::path writable = dir / "writable.so";
    fs::copy_file(good, writable);
    // 0775 differs from 0755 only in the group's write bit, so that bit alone causes the refusal.
    chmod(writable.c_str(), 0775);
    EXPECT_EQ(platform::TrustedLibrary::Open(writable, &why), nullptr);
    EXPECT_NE(why.find("written by others"), std::string::npos) << why;

    const fs::path link = dir / "link.so";
    // The link points to the file that was just accepted, so it is refused for being a link, not
    // for what it leads to.
    fs::create_symlink(good, link);
    EXPECT_EQ(platform::TrustedLibrary::Open(link, &why), nullptr);

    // Giving a file to another user takes root, so this case runs only then.
    if (geteuid() == 0) {
        const fs::path foreign = dir / "foreign.so";
        fs::copy_file(good, foreign);
        ASSERT_EQ(chown(foreign.c_str(), 65534, 65534), 0);
        EXPECT_EQ(platform::TrustedLibrary::Open(foreign, &why), nullptr);
        EXPECT_NE(why.find("another user"), std::string::npos) << why;
    }
    EXPECT_EQ(platform::TrustedLibrary::Open(dir / "missing.so", &why), nullptr);
    // The same file through ConfLib: the failure has to come out of Load and leave the object
    // unloaded.
    ConfLib lib;
    EXPECT_FALSE(lib.Load(dir / "missing.so", &why));
    EXPECT_FALSE(lib.Loaded());
    fs::remove_all(dir);
}

// The headset's own wave, and nothing beyond its 13 lights.
TEST(HeadsetPreviewTest, WaveRunsOverThirteenLightsInIndexOrder) {
    // The function passed in returns 0 each time, so nothing it supplies can differ from run to
    // run.
    mouse::LightingPreview preview(mouse::PreviewKind::kHeadset, [] { return uint64_t{0}; });
    EXPECT_EQ(preview.LedCount(), 13u);
    profiles::LightInfoRecord light{};
    light.selectItem = mouse::kPadWave;
    light.light = 4;
    light.speed = 4;
    light.multiColor = 1;
    light.fx = 1;
    preview.SetLight(light);
    // Two entries more than the headset has lights, all filled with a marker colour. Entries 13
    // and 14 must still hold it after the frames, or the preview wrote past its own lights.
    lighting::LedColours leds(15);
    leds.Fill(0xDEADBEEF);
    int frames = 0;
    // Ticks until three frames were drawn, but at most 100 times, so a preview that never draws
    // fails at the check below instead of looping for ever.
    for (int tick = 0; tick < 100 && frames < 3; ++tick) {
        frames += preview.Tick(leds) ? 1 : 0;
    }
    ASSERT_GT(frames, 0);
    EXPECT_EQ(leds.Get(13), 0xDEADBEEFu);
    EXPECT_EQ(leds.Get(14), 0xDEADBEEFu);
    // Neighbours are sixteen steps of the colour wheel apart.
    std::set<uint32_t> colours;
    for (size_t i = 0; i < 13; ++i) {
        colours.insert(leds.Get(i));
    }
    EXPECT_EQ(colours.size(), 12u);  // 16 × 12 = 192: LED 12 meets LED 0's colour
    EXPECT_EQ(leds.Get(12), leds.Get(0));
}

}  // namespace
}  // namespace m640::devices::headset
