// "ScreenFrame.json" and the frame bitmaps: what is saved loads back, the
// bitmaps follow the frames' numbers, and a file that is not ours is kept
// aside rather than lost.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "../profiles/test_folder.h"
#include "display/frame_file.h"
#include "platform/atomic_file.h"

namespace m640::display {
namespace {

using profiles::testing::Exists;
using profiles::testing::ReadBytes;
using profiles::testing::TestFolder;
using profiles::testing::WriteText;

// Two 3 × 2 frames with every cell telling its place apart.
std::vector<ScreenFrame> TwoFrames() {
    // Frame k paints the cells where x + y + k is even, so frame 0 has (0,0), (2,0) and (1,1)
    // painted and frame 1 the other three. Each frame thus holds painted and empty cells, and no
    // cell has the same state in both. The background and pen differ by k too, so frames loaded in
    // the wrong order would not compare equal.
    std::vector<ScreenFrame> frames;
    for (int k = 0; k < 2; ++k) {
        ScreenFrame frame(3, 2, Rgb{static_cast<uint8_t>(200 + k), 201, 202});
        frame.pen = {static_cast<uint8_t>(10 + k), 11, 12};
        for (int y = 0; y < 2; ++y) {
            for (int x = 0; x < 3; ++x) {
                if ((x + y + k) % 2 == 0) {
                    frame.Set(x, y,
                              {{static_cast<uint8_t>(x * 100), static_cast<uint8_t>(y * 255),
                                static_cast<uint8_t>(k)},
                               true});
                }
            }
        }
        frames.push_back(frame);
    }
    return frames;
}

// gtest builds a new fixture for each test, so every test works in its own folder_ and none sees
// the files of another.
class FrameFileTest : public ::testing::Test {
  protected:
    std::string FilePath() const { return folder_ / kFrameFileName; }
    // Lists whatever the bitmap folder holds, not only .bmp files, so strangers and leftovers show
    // up as well. The folder has to exist, because directory_iterator throws otherwise; call this
    // only after a successful save.
    std::vector<std::string> Bitmaps() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(folder_ / kBitmapFolder)) {
            names.push_back(e.path().filename().string());
        }
        // directory_iterator gives the entries in no particular order, and the tests compare whole
        // lists.
        std::sort(names.begin(), names.end());
        return names;
    }

    TestFolder folder_;
};

TEST_F(FrameFileTest, SavedFramesLoadBack) {
    const std::vector<ScreenFrame> frames = TwoFrames();
    ASSERT_TRUE(SaveScreenFrames(folder_.Path(), frames));

    // The size comes from the caller: pixels are stored as one flat list, and 3 and 2 decide where
    // each row starts.
    const LoadedFrames loaded = LoadScreenFrames(folder_.Path(), 3, 2);
    EXPECT_EQ(loaded.status, FrameLoad::kLoaded);
    EXPECT_EQ(loaded.frames, frames);
}

TEST_F(FrameFileTest, EntriesAndBitmapsFollowTheFramesNumbers) {
    // The entry is the text stored in the JSON and uses a backslash; the path is the one opened on
    // disk and uses a slash. The folder is expected to end in a slash already.
    EXPECT_EQ(FrameBitmapEntry(7), "ScreenFamres\\7.bmp");
    EXPECT_EQ(FrameBitmapPath("/f/", 7), "/f/ScreenFamres/7.bmp");

    std::vector<ScreenFrame> frames = TwoFrames();
    // A third frame makes the later save the smaller one, which leaves a 2.bmp on disk that no
    // longer belongs to any frame.
    frames.push_back(frames[0]);
    ASSERT_TRUE(SaveScreenFrames(folder_.Path(), frames));
    // A file without a frame's number has to survive the clean-up, so removing leftovers cannot
    // simply empty the folder.
    WriteText(folder_ / "ScreenFamres/notes.txt", "not a frame");
    EXPECT_EQ(Bitmaps(), (std::vector<std::string>{"0.bmp", "1.bmp", "2.bmp", "notes.txt"}));

    // A frame deleted: the last bitmap goes, the rest are renumbered.
    frames.erase(frames.begin());
    ASSERT_TRUE(SaveScreenFrames(folder_.Path(), frames));
    EXPECT_EQ(Bitmaps(), (std::vector<std::string>{"0.bmp", "1.bmp", "notes.txt"}));
    const std::string text = ReadBytes(FilePath());
    // The raw string holds two backslashes because JSON escapes the single one in the entry.
    EXPECT_NE(text.find(R"("SaveFameDir":"ScreenFamres\\0.bmp")"), std::string::npos);
    EXPECT_NE(text.find(R"("SaveFameDir":"ScreenFamres\\1.bmp")"), std::string::npos);
    EXPECT_EQ(text.find("2.bmp"), std::string::npos);
}

TEST_F(FrameFileTest, BitmapIsTopDown24BitsWithPaddedRows) {
    // Cell (0,1) is never set below, so it keeps the default background; that is the FF FF FF
    // which starts the second row of the expected bytes.
    ScreenFrame frame(2, 2);
    frame.Set(0, 0, {{255, 0, 0}, true});
    frame.Set(1, 0, {{1, 2, 3}, true});
    frame.Set(1, 1, {{0x10, 0x20, 0x30}, false});  // its own colour, painted or not
    const std::string path = folder_ / "frame.bmp";
    ASSERT_TRUE(WriteFrameBitmap(path, frame));

    // Rows of 6 bytes padded to 8; 54 + 16 = 70 bytes.
    const unsigned char expected[] = {
        'B',  'M',  0x46, 0x00, 0x00, 0x00,  // file size
        0x00, 0x00, 0x00, 0x00,              // reserved
        0x36, 0x00, 0x00, 0x00,              // pixels at 54
        0x28, 0x00, 0x00, 0x00,              // information header size
        0x02, 0x00, 0x00, 0x00,              // width 2
        0xFE, 0xFF, 0xFF, 0xFF,              // height -2: top row first
        0x01, 0x00, 0x18, 0x00,              // 1 plane, 24 bits
        0x00, 0x00, 0x00, 0x00,              // no compression
        0x10, 0x00, 0x00, 0x00,              // 16 bytes of pixels
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0x03, 0x02, 0x01, 0x00, 0x00,  // blue, green, red
        0xFF, 0xFF, 0xFF, 0x30, 0x20, 0x10, 0x00, 0x00,
    };
    // Both sides are compared as byte ranges with a length. Built from a plain C string, the
    // expected text would end at the first zero byte of the header.
    EXPECT_EQ(ReadBytes(path), std::string(std::begin(expected), std::end(expected)));
}

TEST_F(FrameFileTest, MissingOrEmptyFileGivesOneEmptyFrame) {
    struct Case {
        const char* name;
        const char* text;  // nullptr: no file
    };
    const Case cases[] = {
        {"no file", nullptr},
        {"empty file", ""},
        {"no Frame", R"({"Other":[1,2]})"},
        {"no frames", R"({"Frame":[]})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A load that reports kMissing leaves the file where it is, so the text of the previous
        // case has to be removed by hand.
        platform::RemoveFile(FilePath());
        if (c.text != nullptr) {
            WriteText(FilePath(), c.text);
        }
        const LoadedFrames loaded = LoadScreenFrames(folder_.Path(), 4, 3);
        // kMissing covers a file that is there but offers no frames, not only an absent one. The
        // caller still gets one frame of the requested size, never an empty list.
        EXPECT_EQ(loaded.status, FrameLoad::kMissing);
        EXPECT_EQ(loaded.frames, std::vector<ScreenFrame>{ScreenFrame(4, 3)});
        // Loading neither creates the file nor moves it away: it exists afterwards exactly when
        // the case wrote it.
        EXPECT_EQ(Exists(FilePath()), c.text != nullptr);
    }
}

TEST_F(FrameFileTest, FileThatCannotBeReadIsLeftAlone) {
    // A directory in the file's place cannot be read as a file by any user. Taking away read
    // permission would not stop the superuser.
    ASSERT_EQ(::mkdir(FilePath().c_str(), 0755), 0);
    const LoadedFrames loaded = LoadScreenFrames(folder_.Path(), 4, 3);
    EXPECT_EQ(loaded.status, FrameLoad::kUnreadable);
    EXPECT_EQ(loaded.frames, std::vector<ScreenFrame>{ScreenFrame(4, 3)});
    EXPECT_TRUE(std::filesystem::is_directory(FilePath()));
    // Only content that was read and rejected is moved to ".bad"; a failed read says nothing about
    // the content.
    EXPECT_FALSE(Exists(FilePath() + ".bad"));
}

TEST_F(FrameFileTest, FileThatDoesNotParseIsKeptAside) {
    ASSERT_TRUE(SaveScreenFrames(folder_.Path(), TwoFrames()));
    // Cutting up a real saved file gives texts that are valid up to the cut, so the parser has to
    // notice the missing end itself.
    const std::string saved = ReadBytes(FilePath());
    // A parser that recursed once per bracket without a limit could run out of stack on 100000 of
    // them. The cases put this text at the top level and under unknown keys, so skipping a value
    // needs the limit as well.
    const std::string deep(100000, '[');
    struct Case {
        const char* name;
        std::string text;
    };
    // The shape decides the outcome: an empty Frame array counts as no frames in the test above,
    // while Frame as an object or a number is rejected here. One wrong value deep inside, such as
    // a colour given as a string, rejects the whole file rather than one pixel.
    const Case cases[] = {
        {"garbage", "not a frame file"},
        {"truncated", saved.substr(0, saved.size() / 2)},
        {"cut after the last bracket", saved.substr(0, saved.rfind(']'))},
        {"text after the object", R"({"Frame":[]} x)"},
        {"not an object", "[1,2]"},
        {"Frame an object", R"({"Frame":{}})"},
        {"Frame a number", R"({"Frame":5})"},
        {"frame a number", R"({"Frame":[1]})"},
        {"nested deep", deep},
        {"nested deep in an unknown key", R"({"Frame":[{"Junk":)" + deep},
        {"nested deep and closed", R"({"Junk":)" + deep + std::string(100000, ']') + "}"},
        {"pixels not objects", R"({"Frame":[{"Pixel":[1,2]}]})"},
        {"pixel colour a string", R"({"Frame":[{"Pixel":[{"Red":"12"}]}]})"},
        {"Pixel an object", R"({"Frame":[{"Pixel":{}}]})"},
        {"pen colour a number", R"({"Frame":[{"PenColor":3}]})"},
        {"missing comma", R"({"Frame":[{"Pixel":[{"Red":1 "Green":2}]}]})"},
        {"number without digits", R"({"Frame":[{"Pixel":[{"Red":-}]}]})"},
        {"unterminated string", R"({"Frame":[{"Pix)"},
        {"bad escape", R"({"Fr\ame":[]})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteText(FilePath(), c.text);
        const LoadedFrames loaded = LoadScreenFrames(folder_.Path(), 3, 2);
        EXPECT_EQ(loaded.status, FrameLoad::kKeptAside);
        EXPECT_EQ(loaded.frames, std::vector<ScreenFrame>{ScreenFrame(3, 2)});
        // The rejected file is renamed, not copied: its bytes are found unchanged under the new
        // name and the old name is gone. A later save therefore cannot overwrite it.
        EXPECT_EQ(loaded.keptAside, FilePath() + ".bad");
        EXPECT_EQ(ReadBytes(FilePath() + ".bad"), c.text);
        EXPECT_FALSE(Exists(FilePath()));
        // Without this, the next case could find a ".bad" file that its own load did not make.
        platform::RemoveFile(FilePath() + ".bad");
    }
}

TEST_F(FrameFileTest, ReadsAnyLayoutOfTheSameJson) {
    // White space anywhere, keys in any order, unknown keys of any shape,
    // numbers written as fractions, exponents or out of range, escaped keys.
    WriteText(FilePath(), R"( {
        "Version" : {"a":[1,{"b":null}],"c":"x\"]}"},
        "Frame" : [ {
          "Pixel" : [
            {"Flag":1, "Blue":3, "Green":2, "Red":1, "Note":[true,false]},
            {"Red":12.0, "Green":-5, "Blue":300, "Flag":2},
            {"Red":1e2, "Green":2.55e2, "Blue":25.9, "Flag":0.0},
            {"R\u0065d":7, "Flag":true},
            {"Red":256e-1, "Green":0.5e1, "Blue":1E+1, "Flag":false},
            {"Red":99999999999999999999999, "Green":1e-999, "Blue":0, "Flag":0}
          ],
          "BkGroundColor" : {"Red":9, "Green":8, "Blue":7},
          "PenColor" : {"Red":4, "Blue":6}
        } ]
    } )");
    const LoadedFrames loaded = LoadScreenFrames(folder_.Path(), 3, 2);
    ASSERT_EQ(loaded.status, FrameLoad::kLoaded);
    ASSERT_EQ(loaded.frames.size(), 1u);
    const ScreenFrame& frame = loaded.frames[0];
    // PenColor has no Green in the text, and a missing channel reads as 0.
    EXPECT_EQ(frame.pen, (Rgb{4, 0, 6}));
    EXPECT_EQ(frame.background, (Rgb{9, 8, 7}));
    // Fractions are cut, not rounded: 25.9 and 256e-1 both give 25. Values out of range are held
    // to 0..255, so -5 becomes 0 and 300 becomes 255. Any Flag other than zero or false means
    // painted, as the 2 in the second entry shows.
    const Cell cells[] = {
        {{1, 2, 3}, true}, {{12, 0, 255}, true}, {{100, 255, 25}, false},
        {{7, 0, 0}, true}, {{25, 5, 10}, false}, {{255, 0, 0}, false},
    };
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        // Entries run row by row: with three columns, entry 4 is column 1 of row 1.
        EXPECT_EQ(frame.At(i % 3, i / 3), cells[i]);
    }
}

TEST_F(FrameFileTest, PixelArrayOfAnotherLengthFillsTheFrameInOrder) {
    // Two entries for six cells: the rest are empty in the background colour.
    WriteText(FilePath(),
              R"({"Frame":[{"BkGroundColor":{"Red":9,"Green":9,"Blue":9},"Pixel":[)"
              R"({"Red":1,"Green":1,"Blue":1,"Flag":1},{"Red":2,"Green":2,"Blue":2,"Flag":0}]},)"
              // Eight entries for six: the last two are not the frame's.
              R"({"Pixel":[{"Red":1},{"Red":2},{"Red":3},{"Red":4},{"Red":5},{"Red":6},)"
              R"({"Red":7},{"Red":8}]}]})");
    const LoadedFrames loaded = LoadScreenFrames(folder_.Path(), 3, 2);
    ASSERT_EQ(loaded.status, FrameLoad::kLoaded);
    ASSERT_EQ(loaded.frames.size(), 2u);
    EXPECT_EQ(loaded.frames[0].At(0, 0), (Cell{{1, 1, 1}, true}));
    EXPECT_EQ(loaded.frames[0].At(1, 0), (Cell{{2, 2, 2}, false}));
    for (int i = 2; i < 6; ++i) {
        EXPECT_EQ(loaded.frames[0].At(i % 3, i / 3), (Cell{{9, 9, 9}, false})) << i;
    }
    // Cell (2,1) is the sixth and last, index 1 * 3 + 2 = 5, so it takes Red 6; entries 7 and 8
    // are dropped. Without a Flag the cell is not painted, yet it keeps its own colour.
    EXPECT_EQ(loaded.frames[1].At(2, 1), (Cell{{6, 0, 0}, false}));
}

TEST_F(FrameFileTest, AtMostSixtyFramesAreRead) {
    std::string text = R"({"Frame":[)";
    // The pen's red carries the frame's number, 0 to 60, which makes 61 frames, one more than the
    // limit.
    for (int k = 0; k < 61; ++k) {
        text += (k == 0 ? "" : ",") + std::string(R"({"PenColor":{"Red":)") + std::to_string(k) +
                R"(},"Pixel":[]})";
    }
    WriteText(FilePath(), text + "]}");
    const LoadedFrames loaded = LoadScreenFrames(folder_.Path(), 2, 2);
    ASSERT_EQ(loaded.status, FrameLoad::kLoaded);
    ASSERT_EQ(loaded.frames.size(), kMaxFramesInFile);
    // The last frame kept is number 59, so the surplus is cut from the end and the file still
    // counts as loaded.
    EXPECT_EQ(loaded.frames.back().pen.red, 59);
}

TEST_F(FrameFileTest, BitmapPathInTheFileIsIgnored) {
    WriteText(FilePath(), R"({"Frame":[{"SaveFameDir":"..\\..\\etc\\x.bmp","Pixel":[]},)"
                          R"({"SaveFameDir":"../x.bmp","Pixel":[]}]})");
    const LoadedFrames loaded = LoadScreenFrames(folder_.Path(), 2, 2);
    ASSERT_EQ(loaded.status, FrameLoad::kLoaded);
    // Saving again shows where the names come from: the frame's position in the list, not the
    // SaveFameDir text that was loaded.
    ASSERT_TRUE(SaveScreenFrames(folder_.Path(), loaded.frames));

    EXPECT_EQ(folder_.Files(), (std::vector<std::string>{kBitmapFolder, kFrameFileName}));
    EXPECT_EQ(Bitmaps(), (std::vector<std::string>{"0.bmp", "1.bmp"}));
    EXPECT_FALSE(Exists(folder_.Path() + "../x.bmp"));
    EXPECT_EQ(ReadBytes(FilePath()).find("x.bmp"), std::string::npos);
}

// Fails the way rename does, with errno set and -1 returned, and moves nothing.
int FailingRename(const char*, const char*) {
    errno = EIO;
    return -1;
}

TEST_F(FrameFileTest, FailedSaveKeepsTheOldFilesAsTheyWere) {
    std::vector<ScreenFrame> frames = TwoFrames();
    frames.push_back(frames[0]);
    ASSERT_TRUE(SaveScreenFrames(folder_.Path(), frames));
    const std::string before = ReadBytes(FilePath());
    // The save to come has one frame fewer, so if it succeeded it would rewrite the JSON and
    // delete 2.bmp. Either change would show in the checks below.
    frames.pop_back();

    enum class Failure { kRename, kReadOnlyFolder };
    for (const Failure failure : {Failure::kRename, Failure::kReadOnlyFolder}) {
        SCOPED_TRACE(static_cast<int>(failure));
        if (failure == Failure::kReadOnlyFolder && ::geteuid() == 0) {
            continue;  // the superuser writes into any folder
        }
        platform::RenameFunction previous = nullptr;
        if (failure == Failure::kRename) {
            previous = platform::SetRenameFunctionForTesting(&FailingRename);
        } else {
            ::chmod(folder_.Path().c_str(), 0555);
        }
        // The result is only stored here, and the rename function and folder mode are put back
        // before anything is checked. The override outlives this call, so leaving it set would
        // make later saves fail too.
        const bool saved = SaveScreenFrames(folder_.Path(), frames);
        if (failure == Failure::kRename) {
            platform::SetRenameFunctionForTesting(previous);
        } else {
            ::chmod(folder_.Path().c_str(), 0755);
        }
        EXPECT_FALSE(saved);
        EXPECT_EQ(ReadBytes(FilePath()), before);
        // The list is exact, so a temporary file left behind by the failed save would show as
        // well.
        EXPECT_EQ(folder_.Files(), (std::vector<std::string>{kBitmapFolder, kFrameFileName}));
        // 2.bmp is still there although the new list has no third frame: surplus bitmaps may go
        // only once the save has succeeded.
        EXPECT_EQ(Bitmaps(), (std::vector<std::string>{"0.bmp", "1.bmp", "2.bmp"}));
    }
    // A folder that does not exist makes the save return false.
    EXPECT_FALSE(SaveScreenFrames(folder_ / "no such folder/", frames));
}

}  // namespace
}  // namespace m640::display
