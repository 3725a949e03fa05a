// The configuration library with its virtual headset, through every entry
// point as the program calls them: the flow of calls, the device list, every
// property read and written, refusals, the text written into the caller's
// buffer, the state file and the list callback.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "conflib_loader.h"

namespace conflib_test {
namespace {

namespace fs = std::filesystem;

// Device() compares a flow with R alone, so every other value selects the microphone. Tests that
// need a bad flow pass a literal straight to the API.
constexpr int R = CONF_FLOW_PLAYBACK;
constexpr int C = CONF_FLOW_RECORDING;

// A file that cannot be opened reads as an empty string, because the stream iterators meet at
// once. A check that something is absent passes on such a text, so pair it with one that something
// is present.
std::string FileText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Each test gets a fresh folder, while the loaded module stays in the process for all of them.
// SetUp starts nothing: a test picks its options and calls Start(), or makes the calls itself when
// their order is what it checks. The two handles are copies taken by the last Start() and later
// calls to CreateDeviceList do not refresh them.
class VirtualHeadsetTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string error;
        api_ = LoadConfLib(error);
        ASSERT_NE(api_, nullptr) << error;
        // mkdtemp replaces the X characters in place, so the pattern has to be a writable string,
        // and dir_ takes it only once the folder exists.
        std::string pattern = (fs::temp_directory_path() / "m640-conflib-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }

    void TearDown() override {
        // TearDown runs even when an assertion in SetUp failed, and api_ is null if the module did
        // not load.
        if (api_ != nullptr) {
            api_->UnInit();  // not initialised after some tests: nothing to check
        }
        std::error_code ignored;  // a leftover temp dir is no reason to fail
        fs::remove_all(dir_, ignored);
    }

    // The value-initialised struct leaves both ids at 0, which stands for the default identity,
    // and a null stateFile keeps nothing on disk. The path is passed as a bare pointer, so the
    // caller's string has to live until Start() has returned; a temporary inside the same full
    // expression does.
    static ConfLibOptions Options(const char* stateFile = nullptr) {
        ConfLibOptions options{};
        options.size = sizeof(options);
        options.backend = "virtual";
        options.stateFile = stateFile;
        return options;
    }

    // Starts the virtual headset and lists its two devices.
    void Start(const ConfLibOptions& options = Options()) {
        // The order is fixed: Init works from the configured options, and the list is empty until
        // CreateDeviceList, so the handles can only be fetched last.
        ASSERT_EQ(api_->Configure(&options), CONF_OK);
        ASSERT_EQ(api_->Init(), CONF_OK);
        ASSERT_EQ(api_->CreateDeviceList(), CONF_OK);
        headset_ = OnlyDevice(*api_, R);
        mic_ = OnlyDevice(*api_, C);
    }

    ConfDevice Device(int flow) const { return flow == R ? headset_ : mic_; }
    // The buffer behind Read() is filled with 'x' first, so when the library writes nothing the
    // text is 64 of them and cannot pass for a value.
    Reading Get(int flow, const char* property, int32_t channel = -1) const {
        return Read(*api_, Device(flow), property, channel);
    }

    const ConfLibApi* api_ = nullptr;
    fs::path dir_;
    ConfDevice headset_{};
    ConfDevice mic_{};
};

TEST_F(VirtualHeadsetTest, EveryCallBeforeInitIsRefusedAndAnUnknownBackendStartsNothing) {
    ConfLibOptions options = Options();
    options.backend = "no-such-backend";
    // Configure accepts a backend name it does not know, and Init is the call that refuses it. The
    // checks below therefore also show that a failed Init leaves the library uninitialised.
    ASSERT_EQ(api_->Configure(&options), CONF_OK);
    EXPECT_EQ(api_->Init(), CONF_ERR_ARGUMENT);

    int count = 0;
    ConfDevice device{};
    char text[16] = "";
    // The zeroed device is in no list, and a null callback is accepted once the library runs.
    // Getting this code for them shows that the state is checked before the arguments.
    EXPECT_EQ(api_->UnInit(), CONF_ERR_NOT_INITIALISED);
    EXPECT_EQ(api_->CreateDeviceList(), CONF_ERR_NOT_INITIALISED);
    EXPECT_EQ(api_->GetDeviceCount(R, &count), CONF_ERR_NOT_INITIALISED);
    EXPECT_EQ(api_->GetDeviceById(R, 0, &device), CONF_ERR_NOT_INITIALISED);
    EXPECT_EQ(api_->PropertyControl(device, "GetSupportFeature", text, sizeof(text), nullptr, 0, 0),
              CONF_ERR_NOT_INITIALISED);
    EXPECT_EQ(api_->RegisterCallbackFunction(nullptr, nullptr), CONF_ERR_NOT_INITIALISED);
    EXPECT_EQ(api_->ShowAsioPanel(), CONF_ERR_NOT_INITIALISED);
    EXPECT_EQ(api_->PlayTestSound(device), CONF_ERR_NOT_INITIALISED);
    EXPECT_EQ(api_->StopTestSound(device), CONF_ERR_NOT_INITIALISED);
    EXPECT_EQ(api_->CloseTestSound(device), CONF_ERR_NOT_INITIALISED);

    // Configure needs no Init, so a null pointer is judged as an argument. The options are then
    // rebuilt with a valid backend, leaving the size as the only reason for the second refusal.
    EXPECT_EQ(api_->Configure(nullptr), CONF_ERR_ARGUMENT);
    options = Options();
    options.size = sizeof(options) - 1;  // a caller built against a shorter struct
    EXPECT_EQ(api_->Configure(&options), CONF_ERR_ARGUMENT);
}

TEST_F(VirtualHeadsetTest, InitWorksAgainAfterUnInitAndTheListStartsEmpty) {
    Start();
    // Init calls are not counted: after two of them a single UnInit ends the library, and the next
    // UnInit is refused.
    EXPECT_EQ(api_->Init(), CONF_OK) << "a second Init keeps what runs";
    ASSERT_EQ(api_->UnInit(), CONF_OK);
    EXPECT_EQ(api_->UnInit(), CONF_ERR_NOT_INITIALISED);
    int count = -1;
    EXPECT_EQ(api_->GetDeviceCount(R, &count), CONF_ERR_NOT_INITIALISED);

    // There is no new Configure here, so the options given earlier have to outlast UnInit.
    ASSERT_EQ(api_->Init(), CONF_OK);
    ASSERT_EQ(api_->GetDeviceCount(R, &count), CONF_OK);
    EXPECT_EQ(count, 0) << "no list before CreateDeviceList";
    // headset_ still holds the words from before UnInit. A handle is looked up by value in the
    // current list, so the old copy fails while the list is empty and works again once it is
    // rebuilt.
    EXPECT_EQ(Read(*api_, headset_, "GetSupportFeature").result, CONF_ERR_NO_DEVICE);
    ASSERT_EQ(api_->CreateDeviceList(), CONF_OK);
    EXPECT_EQ(Read(*api_, headset_, "GetSupportFeature").result, CONF_OK);
}

TEST_F(VirtualHeadsetTest, ListsAHeadsetAndAMicrophoneWithTheirFeatures) {
    Start();
    int count = 0;
    ASSERT_EQ(api_->GetDeviceCount(R, &count), CONF_OK);
    EXPECT_EQ(count, 1);
    ASSERT_EQ(api_->GetDeviceCount(C, &count), CONF_OK);
    EXPECT_EQ(count, 1);
    // The test identity 1d57:fa66 when none is configured.
    EXPECT_EQ(headset_.words[0], 0x1d57fa66u);
    // The first word packs the vendor id into the high 16 bits and the product id into the low
    // ones. The kind in the second word is what tells the two devices of one card apart.
    EXPECT_EQ(headset_.words[1], static_cast<uint32_t>(CONF_KIND_HEADSET));
    EXPECT_EQ(headset_.words[3], 1u);
    EXPECT_EQ(mic_.words[0], 0x1d57fa66u);
    EXPECT_EQ(mic_.words[1], static_cast<uint32_t>(CONF_KIND_MICROPHONE));
    EXPECT_EQ(mic_.words[2], headset_.words[2]) << "one card";
    EXPECT_EQ(mic_.words[3], 1u);

    // Written out from the bits: EQ 8 + surround 16 + room 32 = 56 with ten
    // bands; volume 1 + mute 2 + monitor 4 + noise 64 + voice 131072.
    EXPECT_EQ(Get(R, "GetSupportFeature").text, "56,0,0,0,10,0,1");
    EXPECT_EQ(Get(C, "GetSupportFeature").text, "131143,0,0,0,0,0,1");

    // A second Init keeps what runs, so the library has to be stopped before the new identity can
    // take effect. With 0x1234 and 0x0042 the word becomes 0x12340042, the product keeping its
    // leading zeros.
    ASSERT_EQ(api_->UnInit(), CONF_OK);
    ConfLibOptions options = Options();
    options.vendorId = 0x1234;
    options.productId = 0x0042;
    Start(options);
    EXPECT_EQ(headset_.words[0], 0x12340042u);
}

// No state file is named, so these are the built-in start values. Other tests rely on them when
// they check that a refused or skipped value left 0, 0.5 or -6.0206 in place.
TEST_F(VirtualHeadsetTest, StartsAtHalfLevelWithEverythingElseOff) {
    Start();
    EXPECT_EQ(Get(C, "VolumeScalarControl").text, "0.5");
    EXPECT_EQ(Get(C, "VolumeControl").text, "-6.0206");  // 20 log10(0.5)
    EXPECT_EQ(Get(C, "AAVolumeScalarControl").text, "0.5");
    EXPECT_EQ(Get(C, "AAVolumeControl").text, "-6.0206");
    EXPECT_EQ(Get(C, "GetAAMaxVol").text, "0");
    for (const char* off : {"MuteControl", "AAMuteControl", "Enable_MAGICVOICE", "Enable_MICECHO",
                            "Enable_ENC_LFX", "MagicVoice_Selection"}) {
        EXPECT_EQ(Get(C, off).text, "0") << off;
    }
    for (const char* off : {"Enable_EQ_GFX", "EQ_Slider1", "EQ_Slider10", "Enable_RFX_GFX",
                            "RFX_ENVIRONMENT", "RFX_ROOMSIZE", "VirtualSurroundEffectControl"}) {
        EXPECT_EQ(Get(R, off).text, "0") << off;
    }
}

// One write, with isFloat choosing whether real or integer is sent. The expected text is compared
// only where writes succeed; the refusal cases leave it empty and compare with an earlier reading.
struct WriteCase {
    const char* property;
    int flow;
    bool isFloat;
    int32_t integer;
    float real;
    const char* expected;
};

// Both kinds of value are 4 bytes, so the size passed to the library would not reveal a mix-up.
// Int() and Float() fix the type where the case is written.
constexpr WriteCase Int(const char* property, int flow, int32_t value, const char* expected) {
    return {property, flow, false, value, 0.0f, expected};
}
constexpr WriteCase Float(const char* property, int flow, float value, const char* expected) {
    return {property, flow, true, 0, value, expected};
}

// Several cases sit on the end of a range, such as -96 dB, scalars 0 and 1, sliders -20 and 20,
// and room size 100. ValuesOutOfRangeAreRefusedAndChangeNothing steps just past ends like these,
// so a changed range concerns both tables.
TEST_F(VirtualHeadsetTest, EveryPropertyReadsBackWhatWasWritten) {
    const WriteCase cases[] = {
        Int("VirtualSurroundEffectControl", R, 1, "1"),
        Int("Enable_ENC_LFX", C, 1, "1"),
        Float("VolumeControl", C, -12.5f, "-12.5"),
        Float("VolumeControl", C, -96.0f, "-96"),
        // Floats as the shortest text that reads back as the same float: 0.29f
        // and 0.58f print as ...99 and ...01 with too many digits.
        Float("VolumeScalarControl", C, 0.57f, "0.57"),
        Float("VolumeScalarControl", C, 0.29f, "0.29"),
        Float("VolumeScalarControl", C, 0.58f, "0.58"),
        Float("VolumeScalarControl", C, 1.0f, "1"),
        Int("MuteControl", C, 1, "1"),
        Float("AAVolumeControl", C, -30.25f, "-30.25"),
        Float("AAVolumeScalarControl", C, 0.57f, "0.57"),
        Float("AAVolumeScalarControl", C, 0.0f, "0"),
        Int("AAMuteControl", C, 1, "1"),
        Int("Enable_EQ_GFX", R, 1, "1"),
        Int("EQ_Slider1", R, -20, "-20"),
        Int("EQ_Slider10", R, 20, "20"),
        Int("Enable_RFX_GFX", R, 1, "1"),
        Int("RFX_ENVIRONMENT", R, 25, "25"),
        Int("RFX_ROOMSIZE", R, 100, "100"),
        Int("Enable_MAGICVOICE", C, 1, "1"),
        Int("Enable_MICECHO", C, 1, "1"),
        Int("MagicVoice_Selection", C, 3, "3"),
    };
    Start();
    // Each case is read back before the next write, because a level and its scalar move together:
    // once the scalar is 1, the level no longer reads -96.
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(std::string(c.property) + " = " + c.expected);
        const ConfDevice device = Device(c.flow);
        ASSERT_EQ(c.isFloat ? WriteFloat(*api_, device, c.property, c.real)
                            : WriteInt(*api_, device, c.property, c.integer),
                  CONF_OK);
        EXPECT_EQ(Get(c.flow, c.property).text, c.expected);
    }
}

TEST_F(VirtualHeadsetTest, EachEqualiserBandKeepsItsOwnValue) {
    Start();
    // The formula runs from -18 for band 1 to 18 for band 10 in steps of 4. Every value is inside
    // the slider range, different from the others and never the starting 0.
    for (int band = 1; band <= 10; ++band) {
        const std::string name = "EQ_Slider" + std::to_string(band);
        ASSERT_EQ(WriteInt(*api_, headset_, name.c_str(), band * 4 - 22), CONF_OK) << name;
    }
    // Reading starts only after all ten writes, so a band that shared its storage with another
    // would show the later value.
    for (int band = 1; band <= 10; ++band) {
        const std::string name = "EQ_Slider" + std::to_string(band);
        EXPECT_EQ(Get(R, name.c_str()).text, std::to_string(band * 4 - 22)) << name;
    }
}

TEST_F(VirtualHeadsetTest, ALevelAndItsScalarFollowEachOther) {
    Start();
    // A level is 20 log10 of its scalar, so -20 dB gives 10 to the power of -1, which is 0.1.
    ASSERT_EQ(WriteFloat(*api_, mic_, "VolumeControl", -20.0f), CONF_OK);
    EXPECT_EQ(Get(C, "VolumeScalarControl").text, "0.1");
    // The logarithm of 0 has no finite value, so a silent scalar maps to the lowest level instead.
    ASSERT_EQ(WriteFloat(*api_, mic_, "VolumeScalarControl", 0.0f), CONF_OK);
    EXPECT_EQ(Get(C, "VolumeControl").text, "-96") << "silence is the floor";
    ASSERT_EQ(WriteFloat(*api_, mic_, "AAVolumeScalarControl", 1.0f), CONF_OK);
    EXPECT_EQ(Get(C, "AAVolumeControl").text, "0");
    // The floor also maps back to exact silence: by the formula alone -96 dB would give about
    // 0.000016, not 0.
    ASSERT_EQ(WriteFloat(*api_, mic_, "AAVolumeControl", -96.0f), CONF_OK);
    EXPECT_EQ(Get(C, "AAVolumeScalarControl").text, "0");
    EXPECT_EQ(Get(C, "VolumeControl").text, "-96") << "the monitor level is its own";
}

TEST_F(VirtualHeadsetTest, ValuesOutOfRangeAreRefusedAndChangeNothing) {
    // Every ordered comparison with NaN is false, so a check written as "below the minimum or
    // above the maximum" would let it through. The infinities have to be refused as well, not
    // clamped to the nearest end.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    const WriteCase cases[] = {
        Int("VirtualSurroundEffectControl", R, 2, ""),
        Int("Enable_ENC_LFX", C, -1, ""),
        Float("VolumeControl", C, 0.5f, ""),
        Float("VolumeControl", C, -96.5f, ""),
        Float("VolumeControl", C, nan, ""),
        Float("VolumeScalarControl", C, 1.01f, ""),
        Float("VolumeScalarControl", C, -0.01f, ""),
        Float("VolumeScalarControl", C, nan, ""),
        Int("MuteControl", C, 2, ""),
        Float("AAVolumeControl", C, -infinity, ""),
        Float("AAVolumeScalarControl", C, infinity, ""),
        Int("AAMuteControl", C, -1, ""),
        Int("Enable_EQ_GFX", R, 2, ""),
        Int("EQ_Slider3", R, 21, ""),
        Int("EQ_Slider3", R, -21, ""),
        Int("Enable_RFX_GFX", R, 7, ""),
        Int("RFX_ENVIRONMENT", R, 26, ""),
        Int("RFX_ROOMSIZE", R, 101, ""),
        Int("RFX_ROOMSIZE", R, -1, ""),
        Int("Enable_MAGICVOICE", C, 2, ""),
        Int("Enable_MICECHO", C, 2, ""),
        Int("MagicVoice_Selection", C, 4, ""),
        Int("MagicVoice_Selection", C, -1, ""),
    };
    Start();
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(c.property);
        const ConfDevice device = Device(c.flow);
        // The comparison is with the text read just before the write, so a case does not depend on
        // the property's start value.
        const Reading before = Get(c.flow, c.property);
        EXPECT_EQ(c.isFloat ? WriteFloat(*api_, device, c.property, c.real)
                            : WriteInt(*api_, device, c.property, c.integer),
                  CONF_ERR_ARGUMENT);
        EXPECT_EQ(Get(c.flow, c.property).text, before.text);
    }
    // The loop reads back only the property it wrote. This catches a refused scalar that still
    // moved the level tied to it.
    EXPECT_EQ(Get(C, "VolumeControl").text, "-6.0206") << "its scalar did not move either";
}

TEST_F(VirtualHeadsetTest, PropertiesADeviceLacksAreUnsupported) {
    Start();
    struct Case {
        const char* property;
        int flow;
        bool write;
    };
    const Case cases[] = {
        {"NoSuchProperty", R, false},
        {"volumecontrol", C, false},  // names are exact
        {"", C, false},
        {"MuteControl", R, false},  // the other device's
        {"VolumeScalarControl", R, true},
        {"EQ_Slider1", C, false},
        {"EQ_Slider11", R, false},
        {"VirtualSurroundEffectControl", C, true},
        {"Enable_MAGICVOICE", R, false},
        {"GetSupportFeature", R, true},  // read only
        {"GetAAMaxVol", C, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.property) + (c.write ? " written" : " read"));
        // The integer 0 has the same bits as 0.0f and is in range for the writable properties,
        // float ones included, so only the property and the device can be the reason for the
        // refusal.
        EXPECT_EQ(c.write ? WriteInt(*api_, Device(c.flow), c.property, 0)
                          : Get(c.flow, c.property).result,
                  CONF_ERR_UNSUPPORTED);
    }
    // This call takes no device, so the refusal holds for the virtual backend as a whole.
    EXPECT_EQ(api_->ShowAsioPanel(), CONF_ERR_UNSUPPORTED);
}

TEST_F(VirtualHeadsetTest, ADeviceNotListedIsNoDevice) {
    Start();
    for (int word : {0, 1, 2}) {
        // A new copy each round means exactly one word differs from a listed device, which shows
        // that each of the first three takes part in the lookup.
        ConfDevice other = mic_;
        other.words[word] += 1;
        SCOPED_TRACE("word " + std::to_string(word));
        EXPECT_EQ(Read(*api_, other, "GetSupportFeature").result, CONF_ERR_NO_DEVICE);
        // The microphone has this property, so the unknown handle is the only thing wrong. The
        // tone call below would be unsupported on the listed microphone, so the lookup comes
        // before the check of the device's kind.
        EXPECT_EQ(WriteInt(*api_, other, "MuteControl", 1), CONF_ERR_NO_DEVICE);
        EXPECT_EQ(api_->PlayTestSound(other), CONF_ERR_NO_DEVICE);
    }
    ConfDevice absent = headset_;
    absent.words[3] = 0;  // says nothing: the listed device answers
    EXPECT_EQ(Read(*api_, absent, "GetSupportFeature").result, CONF_OK);
}

TEST_F(VirtualHeadsetTest, NullPointersAndBadFlowsIndicesAndChannelsAreRefused) {
    Start();
    int count = 0;
    ConfDevice device{};
    char text[32];
    int32_t value = 1;
    EXPECT_EQ(api_->GetDeviceCount(R, nullptr), CONF_ERR_ARGUMENT);
    EXPECT_EQ(api_->GetDeviceCount(2, &count), CONF_ERR_ARGUMENT);
    EXPECT_EQ(api_->GetDeviceCount(-1, &count), CONF_ERR_ARGUMENT);
    EXPECT_EQ(api_->GetDeviceById(R, 0, nullptr), CONF_ERR_ARGUMENT);
    // Index 1 is one past the only playback device.
    EXPECT_EQ(api_->GetDeviceById(R, 1, &device), CONF_ERR_ARGUMENT);
    EXPECT_EQ(api_->GetDeviceById(R, -1, &device), CONF_ERR_ARGUMENT);
    EXPECT_EQ(api_->GetDeviceById(5, 0, &device), CONF_ERR_ARGUMENT);

    EXPECT_EQ(api_->PropertyControl(mic_, nullptr, text, sizeof(text), nullptr, 0, 0),
              CONF_ERR_ARGUMENT);
    EXPECT_EQ(api_->PropertyControl(mic_, "MuteControl", nullptr, 4, nullptr, 0, 0),
              CONF_ERR_ARGUMENT);
    EXPECT_EQ(api_->PropertyControl(mic_, "MuteControl", nullptr, 4, nullptr, 0, 1),
              CONF_ERR_ARGUMENT);
    EXPECT_EQ(api_->PropertyControl(mic_, "MuteControl", &value, 3, nullptr, 0, 1),
              CONF_ERR_ARGUMENT)
        << "a value shorter than 32 bits";
    // The accepted channels are -1 for all, 0 and 1, so 2 and -2 are the nearest values outside.
    for (const int32_t channel : {2, -2, 1000}) {
        EXPECT_EQ(WriteInt(*api_, mic_, "MuteControl", 1, channel), CONF_ERR_ARGUMENT) << channel;
        EXPECT_EQ(Read(*api_, mic_, "MuteControl", channel).result, CONF_ERR_ARGUMENT) << channel;
    }
    // A parameter that is present but shorter than a 32-bit channel is refused rather than treated
    // as if none had been given.
    const int16_t shortWord = 0;
    EXPECT_EQ(api_->PropertyControl(mic_, "MuteControl", &value, sizeof(value), &shortWord,
                                    sizeof(shortWord), 1),
              CONF_ERR_ARGUMENT);
    // The valid-looking writes above carried 1 while the switch started at 0, so any of them taken
    // by mistake would show here.
    EXPECT_EQ(Get(C, "MuteControl").text, "0") << "nothing refused was taken";

    // Channels 0 and 1, and no parameter at all (every channel), are fine;
    // the surround switch comes with its three words.
    EXPECT_EQ(WriteInt(*api_, mic_, "MuteControl", 1, 0), CONF_OK);
    EXPECT_EQ(WriteInt(*api_, mic_, "MuteControl", 1, 1), CONF_OK);
    EXPECT_EQ(api_->PropertyControl(mic_, "MuteControl", &value, sizeof(value), nullptr, 0, 1),
              CONF_OK);
    // The first word is 4, which is no channel of this device, so the library cannot be reading
    // this property's parameter as a channel number.
    const int32_t surround[] = {4, -1, 0};
    EXPECT_EQ(api_->PropertyControl(headset_, "VirtualSurroundEffectControl", &value, sizeof(value),
                                    surround, sizeof(surround), 1),
              CONF_OK);
    EXPECT_EQ(Get(R, "VirtualSurroundEffectControl").text, "1");
}

TEST_F(VirtualHeadsetTest, ATextTooLongForTheBufferIsRefusedWithAnEmptyText) {
    Start();
    const std::string features = "131143,0,0,0,0,0,1";
    // The text has 18 characters and needs 19 bytes with its NUL. The largest size here is
    // therefore one byte short, and the exact buffer further down is the smallest that works.
    for (const size_t size : {size_t{1}, size_t{5}, features.size()}) {
        // Four spare bytes behind the size passed in let the test see a write beyond it without
        // leaving its own memory.
        std::vector<char> buffer(size + 4, 'x');
        EXPECT_EQ(
            api_->PropertyControl(mic_, "GetSupportFeature", buffer.data(), size, nullptr, 0, 0),
            CONF_ERR_BUFFER)
            << size;
        // A text that does not fit is dropped whole, never cut short, so a caller cannot mistake
        // part of a number for the value.
        EXPECT_EQ(buffer[0], '\0') << size;
        EXPECT_EQ(buffer[size], 'x') << "nothing written past the size given";
    }
    std::vector<char> exact(features.size() + 1, 'x');
    ASSERT_EQ(
        api_->PropertyControl(mic_, "GetSupportFeature", exact.data(), exact.size(), nullptr, 0, 0),
        CONF_OK);
    EXPECT_EQ(std::string(exact.data()), features);

    char untouched = 'x';
    EXPECT_EQ(api_->PropertyControl(mic_, "VolumeScalarControl", &untouched, 0, nullptr, 0, 0),
              CONF_ERR_BUFFER);
    EXPECT_EQ(untouched, 'x') << "no room even for the NUL";
    char small[3] = {'x', 'x', 'x'};  // "0.5" needs 4
    EXPECT_EQ(
        api_->PropertyControl(mic_, "VolumeScalarControl", small, sizeof(small), nullptr, 0, 0),
        CONF_ERR_BUFFER);
    EXPECT_EQ(small[0], '\0');
}

TEST_F(VirtualHeadsetTest, ValuesSurviveUnInitAndInitThroughTheStateFile) {
    const fs::path file = dir_ / "headset.state";
    std::string path = file.string();
    Start(Options(path.c_str()));
    // The new text has the same length, so the characters are overwritten in place. A library that
    // had kept the pointer would now use a file named with '#' characters.
    path.assign(path.size(), '#');  // the library keeps its own copy

    ASSERT_EQ(WriteInt(*api_, headset_, "EQ_Slider4", -7), CONF_OK);
    ASSERT_EQ(WriteInt(*api_, headset_, "RFX_ENVIRONMENT", 12), CONF_OK);
    ASSERT_EQ(WriteFloat(*api_, mic_, "VolumeScalarControl", 0.57f), CONF_OK);
    // -3 dB is a scalar of 0.70794576, whose level is -3.0000002: each is
    // kept as written.
    ASSERT_EQ(WriteFloat(*api_, mic_, "AAVolumeControl", -3.0f), CONF_OK);
    ASSERT_EQ(WriteInt(*api_, mic_, "MagicVoice_Selection", 2), CONF_OK);
    // These two were derived, not written, so their texts are noted now and compared after the
    // restart.
    const std::string volumeDb = Get(C, "VolumeControl").text;
    const std::string monitorScalar = Get(C, "AAVolumeScalarControl").text;
    // The file is checked while the library still runs, which shows that a write reaches the disk
    // at once and does not wait for UnInit.
    EXPECT_NE(FileText(file).find("VolumeScalarControl=0.57\n"), std::string::npos);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1)
        << "no temporary file left beside it";

    ASSERT_EQ(api_->UnInit(), CONF_OK);
    // Init rereads the file using the options it already has. The list has to be made again before
    // any property can be read.
    ASSERT_EQ(api_->Init(), CONF_OK);
    ASSERT_EQ(api_->CreateDeviceList(), CONF_OK);
    EXPECT_EQ(Get(R, "EQ_Slider4").text, "-7");
    EXPECT_EQ(Get(R, "RFX_ENVIRONMENT").text, "12");
    EXPECT_EQ(Get(C, "VolumeScalarControl").text, "0.57");
    EXPECT_EQ(Get(C, "VolumeControl").text, volumeDb);
    EXPECT_EQ(Get(C, "AAVolumeControl").text, "-3");
    EXPECT_EQ(Get(C, "AAVolumeScalarControl").text, monitorScalar);
    EXPECT_EQ(Get(C, "MagicVoice_Selection").text, "2");
    EXPECT_EQ(Get(C, "MuteControl").text, "0");
}

TEST_F(VirtualHeadsetTest, ABrokenOrForeignStateFileIsTakenLineByLine) {
    const fs::path file = dir_ / "headset.state";
    {
        // The stream closes at the end of this block, so the whole text is on disk before Init
        // reads it.
        std::ofstream out(file, std::ios::binary);
        // The length is given because the first byte is NUL: built from the pointer alone, the
        // string would be empty.
        out << std::string("\x00\xff\xfe\x01 binary", 11) << "\n"
            << "[a foreign file]\n"
            << "EQ_Slider2=5\n"
            << "EQ_Slider3=99\n"                    // out of range
            << "NoSuchThing=1\n"                    // not ours
            << "VolumeScalarControl=0,57\n"         // not a number here
            << "AAVolumeScalarControl=0.25\r\n"     // its level follows it
            << "GetAAMaxVol=-3\n"                   // read only
            << " RFX_ROOMSIZE = 40 \n"              // spaces around are fine
            << "MagicVoice_Selection=2 and more\n"  // not a number
            << "EQ_Slider5=1e3\n"                   // not an integer
            << "=\n\nEQ_Slider6=\n"
            << "Enable_EQ_GFX=1";  // no newline at the end
    }
    Start(Options(file.string().c_str()));
    // A bad line is skipped by itself and the lines after it still count, this one coming after
    // the binary line. The properties below that read 0 or 0.5 kept their start values.
    EXPECT_EQ(Get(R, "EQ_Slider2").text, "5");
    EXPECT_EQ(Get(R, "EQ_Slider3").text, "0");
    EXPECT_EQ(Get(C, "VolumeScalarControl").text, "0.5");
    EXPECT_EQ(Get(C, "AAVolumeScalarControl").text, "0.25");
    EXPECT_EQ(Get(C, "AAVolumeControl").text, "-12.0412");  // 20 log10(0.25)
    EXPECT_EQ(Get(C, "GetAAMaxVol").text, "0");
    EXPECT_EQ(Get(R, "RFX_ROOMSIZE").text, "40");
    // The whole value has to parse: taking the leading number would have given 2 here, and 1 for
    // the slider below.
    EXPECT_EQ(Get(C, "MagicVoice_Selection").text, "0");
    EXPECT_EQ(Get(R, "EQ_Slider5").text, "0");
    EXPECT_EQ(Get(R, "Enable_EQ_GFX").text, "1");

    // The next write replaces the file with one of the library's own.
    ASSERT_EQ(WriteInt(*api_, headset_, "EQ_Slider6", 3), CONF_OK);
    // EQ_Slider2 was only loaded, never written by the test, so finding it shows that a write
    // saves the full state and not just the changed property.
    const std::string text = FileText(file);
    EXPECT_EQ(text.find("NoSuchThing"), std::string::npos);
    EXPECT_NE(text.find("EQ_Slider2=5\n"), std::string::npos);
    EXPECT_NE(text.find("EQ_Slider6=3\n"), std::string::npos);
}

TEST_F(VirtualHeadsetTest, AWriteThatCannotBeKeptIsNotTaken) {
    const fs::path file = dir_ / "no-such-folder" / "headset.state";
    // A state file that does not exist is no error at startup. The missing folder matters only at
    // the first write, which has nowhere to go.
    Start(Options(file.string().c_str()));
    EXPECT_EQ(WriteInt(*api_, headset_, "EQ_Slider1", 9), CONF_ERR_IO);
    EXPECT_EQ(Get(R, "EQ_Slider1").text, "0");
    EXPECT_EQ(WriteFloat(*api_, mic_, "VolumeControl", -3.0f), CONF_ERR_IO);
    EXPECT_EQ(Get(C, "VolumeScalarControl").text, "0.5") << "its scalar is back too";
}

// The callback is a plain function, so what it needs travels through the context pointer. The
// object has to outlive its registration, which the test ends with a null callback before it
// returns.
struct ListCalls {
    const ConfLibApi* api = nullptr;
    int calls = 0;
    int event = 0;
    int playbackDevices = -1;  // as the callback saw the list
};

void OnListChange(void* context, int event) {
    auto* calls = static_cast<ListCalls*>(context);
    ++calls->calls;
    calls->event = event;
    // Asking for the count from inside the callback also shows that the library can be called
    // again while CreateDeviceList is still running.
    calls->api->GetDeviceCount(CONF_FLOW_PLAYBACK, &calls->playbackDevices);
}

TEST_F(VirtualHeadsetTest, TheCallbackHearsOfAListThatChanged) {
    // Start() is not used because it builds the list, and the callback has to be registered before
    // that first change.
    const ConfLibOptions options = Options();
    ASSERT_EQ(api_->Configure(&options), CONF_OK);
    ASSERT_EQ(api_->Init(), CONF_OK);
    ListCalls calls{api_};
    ASSERT_EQ(api_->RegisterCallbackFunction(OnListChange, &calls), CONF_OK);

    ASSERT_EQ(api_->CreateDeviceList(), CONF_OK);
    EXPECT_EQ(calls.calls, 1) << "from nothing to the headset";
    EXPECT_EQ(calls.event, 1);
    EXPECT_EQ(calls.playbackDevices, 1) << "the new list is in place when it is called";
    ASSERT_EQ(api_->CreateDeviceList(), CONF_OK);
    EXPECT_EQ(calls.calls, 1) << "the same list again";

    ASSERT_EQ(api_->UnInit(), CONF_OK);
    ASSERT_EQ(api_->Init(), CONF_OK);
    // The list goes from empty to the headset again, a change that would be reported if the
    // registration had lasted.
    ASSERT_EQ(api_->CreateDeviceList(), CONF_OK);
    EXPECT_EQ(calls.calls, 1) << "UnInit forgets the callback";
    ASSERT_EQ(api_->UnInit(), CONF_OK);
    ASSERT_EQ(api_->Init(), CONF_OK);
    // Registering once more first gives the null call something to remove; otherwise the silence
    // below would prove nothing.
    ASSERT_EQ(api_->RegisterCallbackFunction(OnListChange, &calls), CONF_OK);
    ASSERT_EQ(api_->RegisterCallbackFunction(nullptr, nullptr), CONF_OK);
    ASSERT_EQ(api_->CreateDeviceList(), CONF_OK);
    EXPECT_EQ(calls.calls, 1) << "a null callback stops the calls";
}

// LC_NUMERIC with a decimal comma while it lives: an installed locale, else
// one compiled with localedef from the system's locale sources into a folder
// of the test's; C.UTF-8 when neither is possible (then the test only shows
// that the texts do not change with it).
class CommaLocale {
  public:
    // The current name is copied into a string because later setlocale calls may overwrite the
    // text it returns. A setlocale call that fails returns null and changes nothing, so the names
    // can be tried one after another.
    explicit CommaLocale(const fs::path& scratch) : saved_(std::setlocale(LC_NUMERIC, nullptr)) {
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"}) {
            if (std::setlocale(LC_NUMERIC, name) != nullptr) {
                return;
            }
        }
        if (fs::exists("/usr/share/i18n/locales/de_DE")) {
            // The folder carries the locale's name because the C library looks for a folder of
            // that name under LOCPATH.
            const fs::path compiled = scratch / "de_DE.UTF-8";
            const std::string command =
                "localedef -c -i de_DE -f UTF-8 '" + compiled.string() + "' >/dev/null 2>&1";
            [[maybe_unused]] const int status = std::system(command.c_str());  // warns, yet works
            if (fs::exists(compiled / "LC_NUMERIC")) {
                ::setenv("LOCPATH", scratch.c_str(), 1);
                // This is set before the locale is tried, so the destructor clears the variable
                // even when setlocale then fails.
                setLocPath_ = true;
                if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr) {
                    return;
                }
            }
        }
        std::setlocale(LC_NUMERIC, "C.UTF-8");
    }

    ~CommaLocale() {
        std::setlocale(LC_NUMERIC, saved_.c_str());
        if (setLocPath_) {
            ::unsetenv("LOCPATH");
        }
    }

    // The number formatting itself is asked, not the locale's name, so the answer holds for
    // whichever of the constructor's choices took effect.
    static bool HasComma() {
        char text[16];
        std::snprintf(text, sizeof(text), "%.2f", 0.57);
        return std::string(text) == "0,57";
    }

  private:
    std::string saved_;
    bool setLocPath_ = false;
};

TEST_F(VirtualHeadsetTest, NumbersKeepTheirDotWhateverTheLocale) {
    const fs::path file = dir_ / "headset.state";
    { std::ofstream(file) << "AAVolumeScalarControl=0.25\n"; }
    // The object needs a name: a temporary would restore the old locale at the end of this line.
    // It is destroyed when the test body ends, before TearDown.
    const CommaLocale locale(dir_);
    if (!CommaLocale::HasComma()) {
        std::printf("no locale with a decimal comma could be made: checked under C.UTF-8\n");
    }
    Start(Options(file.string().c_str()));
    // A parser that follows the locale would stop at the dot and read 0.
    EXPECT_EQ(Get(C, "AAVolumeScalarControl").text, "0.25") << "the state file read";
    ASSERT_EQ(WriteFloat(*api_, mic_, "VolumeScalarControl", 0.57f), CONF_OK);
    EXPECT_EQ(Get(C, "VolumeScalarControl").text, "0.57");
    EXPECT_EQ(Get(C, "VolumeControl").text.find(','), std::string::npos);
    EXPECT_NE(FileText(file).find("VolumeScalarControl=0.57\n"), std::string::npos);
}

TEST_F(VirtualHeadsetTest, TheTestToneIsForTheHeadsetOnly) {
    Start();
    EXPECT_EQ(api_->PlayTestSound(headset_), CONF_OK);
    EXPECT_EQ(api_->StopTestSound(headset_), CONF_OK);
    // A stopped tone can be played again, and CloseTestSound is accepted while it has not been
    // stopped first.
    EXPECT_EQ(api_->PlayTestSound(headset_), CONF_OK);
    EXPECT_EQ(api_->CloseTestSound(headset_), CONF_OK);
    EXPECT_EQ(api_->PlayTestSound(mic_), CONF_ERR_UNSUPPORTED);
    EXPECT_EQ(api_->CloseTestSound(mic_), CONF_ERR_UNSUPPORTED);
}

}  // namespace
}  // namespace conflib_test
