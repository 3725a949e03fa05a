// The keyboard's display page through the main window, against the virtual
// keyboard: painting in the editor and undoing it, pictures and videos in
// through the file dialogs, frames that are always on disk, and uploads
// that arrive whole, stop when cancelled, or are refused before anything is
// sent.
#include "ui/screen_panel.h"

#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include "devices.h"
#include "devices/keyboard/keyboard_device.h"
#include "display/display_image.h"
#include "display/frame_file.h"
#include "ui/file_dialogs.h"
#include "ui/screen_view.h"
#include "ui/screen_wnd.h"
#include "ui/toolkit/paint_manager.h"
#include "virtual_bus.h"
#include "window_test_util.h"

namespace m640::ui {
namespace {

using display::CellPos;
using display::ScreenFrame;

// Tests call LinkKeyboard first; it fills in the firmware, the device page and the display panel
// that the other helpers use. Input goes in through the panel, the editor or window messages, and
// results are read back from three places: the panel's frames, the file in its folder, and the
// virtual keyboard's memory.
class DisplayPanelTest : public MainWindowTest {
  protected:
    void BeforeWindow() override {
        ASSERT_TRUE(tk::ResourceManager::Instance().LoadLanguage(QStringLiteral("lang/en.xml")));
    }
    // The replacement dialogs capture local variables of a test by reference, so the open dialog
    // is put back before a later test could call into one that has ended.
    void TearDown() override {
        SetOpenFileDialog(FileDialogFn());
        MainWindowTest::TearDown();
    }
    // The keyboard linked and activated, its display page started.
    void LinkKeyboard(const char* devices = "keyboard") {
        firmware_ = sim::PlugVirtualDevices(devices, nullptr).keyboard;
        keyboard_ = dynamic_cast<devices::CVarkonKeyboardDevice*>(
            window->DeviceOfKind(devices::kKindKeyboard));
        ASSERT_NE(keyboard_, nullptr);
        // The panel's frames take the size of the display, so the page must know it before the
        // panel starts. WaitForDevice is tried only once the width is known, and qWaitFor keeps
        // the event loop running meanwhile.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return keyboard_->Known().displayWidth > 0 && keyboard_->WaitForDevice(10); },
            10000));
        panel_ = window->StartDisplayPanel(keyboard_);
        ASSERT_NE(panel_, nullptr);
        ASSERT_TRUE(panel_->IsStarted());
    }
    // Searches below the keyboard's page. Controls of the editor are looked up through the editor
    // window itself.
    tk::Control* Find(const char* name) {
        return tk::PaintManager::FindSubControlByName(keyboard_, QString::fromLatin1(name));
    }
    // Sends the click as a message to the main window, not as a mouse event, so the button's
    // position and the layout play no part.
    void Click(const char* name) {
        tk::Control* c = Find(name);
        ASSERT_NE(c, nullptr) << name;
        tk::TNotifyUI msg{QStringLiteral("click"), c, 0, 0};
        window->Notify(msg);
    }
    display::FrameSet& Frames() { return panel_->Frames(); }
    // Copies the display memory under the firmware's lock, so the caller can compare it without
    // holding the lock while a transfer may be writing.
    std::vector<uint8_t> Display() {
        std::lock_guard<std::mutex> lock(firmware_->Mutex());
        return firmware_->display;
    }
    uint8_t Setting(size_t at) {
        std::lock_guard<std::mutex> lock(firmware_->Mutex());
        return firmware_->config[at];
    }
    // The frames as the folder holds them.
    std::vector<ScreenFrame> OnDisk() {
        return display::LoadScreenFrames(panel_->Folder(), Frames().Width(), Frames().Height())
            .frames;
    }
    // The middle of a cell of the editor's canvas.
    static QPoint CellPoint(const CScreenCanvasUI& canvas, CellPos cell) {
        // With cells of 4 pixels and the origin at (10, 20), cell {5, 7} gives (10 + 20 + 2, 20 +
        // 28 + 2) = (32, 50). Aiming at the middle keeps the point inside the cell whatever the
        // cell size.
        const int s = canvas.CellSize();
        return canvas.Origin() + QPoint(cell.x * s + s / 2, cell.y * s + s / 2);
    }

    std::shared_ptr<sim::KeyboardFirmware> firmware_;
    devices::CVarkonKeyboardDevice* keyboard_ = nullptr;
    CScreenControlUI* panel_ = nullptr;
};

TEST_F(DisplayPanelTest, AStrokeInTheEditorPaintsItsCellsUndoesAndIsSaved) {
    LinkKeyboard();
    EXPECT_EQ(Frames().Width(), 240);
    EXPECT_EQ(Frames().Height(), 135);
    ScreenWnd* editor = panel_->OpenEditor();
    ASSERT_NE(editor, nullptr);
    // The canvas derives its cell size from the room it has, and 240 cells of 2 pixels need at
    // least 480 across. The events are processed so that the new layout is in place before any
    // position is read from it.
    editor->resize(1020, 640);
    QApplication::processEvents();
    CScreenCanvasUI* canvas = editor->Canvas();
    ASSERT_NE(canvas, nullptr);
    ASSERT_GE(canvas->CellSize(), 2);

    // Outside the grid nothing begins.
    QTest::mousePress(canvas, Qt::LeftButton, {}, canvas->Origin() - QPoint(1, 1));
    QTest::mouseRelease(canvas, Qt::LeftButton, {}, canvas->Origin() - QPoint(1, 1));
    EXPECT_FALSE(Frames().CanUndo());

    // The second move jumps from {6, 7} to {239, 134} in one event, as a fast hand would. The
    // cells between have to be filled in; {122, 70} checked below lies about halfway along that
    // line.
    QTest::mousePress(canvas, Qt::LeftButton, {}, CellPoint(*canvas, {5, 7}));
    QTest::mouseMove(canvas, CellPoint(*canvas, {6, 7}));
    QTest::mouseMove(canvas, CellPoint(*canvas, {239, 134}));
    QTest::mouseRelease(canvas, Qt::LeftButton, {}, CellPoint(*canvas, {239, 134}));
    // The cells under the pointer and those on the way between them.
    for (const CellPos c : {CellPos{5, 7}, CellPos{6, 7}, CellPos{122, 70}, CellPos{239, 134}}) {
        EXPECT_EQ(Frames().Editing().At(c.x, c.y), (display::Cell{display::kBlack, true}));
    }
    // The neighbour left of the starting cell stays blank, so the stroke is one cell wide here and
    // does not begin early.
    EXPECT_FALSE(Frames().Editing().At(4, 7).painted);
    EXPECT_TRUE(editor->FindControl(QStringLiteral("screen_undo_btn"))->IsEnabled());
    auto* strip = dynamic_cast<CFrameStripUI*>(Find("screen_view_tab"));
    ASSERT_NE(strip, nullptr);
    EXPECT_EQ(strip->GetItemAt(0)->Thumbnail().pixelColor(5, 7), QColor(Qt::black));

    // Saved in the background once the edits settle.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Frames().Unsaved() && !panel_->Saving(); }, 10000));
    EXPECT_EQ(OnDisk(), Frames().Frames());

    tk::TNotifyUI undo{QStringLiteral("click"),
                       editor->FindControl(QStringLiteral("screen_undo_btn")), 0, 0};
    editor->Notify(undo);
    // A single undo takes back the whole stroke although it came as several mouse events, and the
    // button goes grey because no earlier step is left.
    EXPECT_FALSE(Frames().Editing().At(5, 7).painted);
    EXPECT_FALSE(editor->FindControl(QStringLiteral("screen_undo_btn"))->IsEnabled());
    // An undo is a change like any other and must be written too, or the painted cell would come
    // back from disk.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Frames().Unsaved() && !panel_->Saving(); }, 10000));
    EXPECT_FALSE(OnDisk()[0].At(5, 7).painted);
}

TEST_F(DisplayPanelTest, PicturesAndVideosComeInThroughTheDialogs) {
    LinkKeyboard();
    QTemporaryDir files;
    const QString picture = files.path() + "/two.png";
    {
        // Two pixels stretched over the display: the left one must reach cell {0, 0} and the right
        // one cell {239, 134}, so the corners show both scaling and the order of the colour
        // channels.
        QImage image(2, 1, QImage::Format_RGB32);
        image.setPixel(0, 0, qRgb(255, 0, 0));
        image.setPixel(1, 0, qRgb(0, 0, 255));
        ASSERT_TRUE(image.save(picture));
    }
    const QString notes = files.path() + "/notes.png";
    {
        // The name ends like a picture's but the content is plain text, so the import can fail
        // only when the file is decoded.
        QFile f(notes);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a picture");
    }
    QString offered = picture;
    // The variable is captured by reference, so assigning to it later changes what the next dialog
    // returns.
    SetOpenFileDialog([&offered](QWidget*, const FileDialogRequest&) { return offered; });

    Click("import_pictrue_btn");
    EXPECT_EQ(Frames().Editing().At(0, 0), (display::Cell{{255, 0, 0}, true}));
    EXPECT_EQ(Frames().Editing().At(239, 134), (display::Cell{{0, 0, 255}, true}));
    EXPECT_TRUE(Frames().CanUndo()) << "an import can be undone";

    const QString gif = QStringLiteral(M640_SOURCE_DIR "/tests/display/data/red_green_blue.gif");
    offered = gif;
    Click("import_gif_btn");
    // The keyboard's one starting frame plus the three of the video. The new frames go in after
    // it, which puts the video's blue last frame at index 3.
    ASSERT_EQ(Frames().Count(), 4u);
    EXPECT_EQ(Frames().Selected(), 1u) << "the first new frame";
    EXPECT_EQ(Frames().Frame(3).At(10, 10).colour, (display::Rgb{0, 0, 255}));

    {
        // Watching starts before the first click so that neither message is missed. The texts are
        // compared in order: the unreadable picture, then the video that does not fit.
        MessageWatch watch("confirm_btn");
        offered = notes;
        Click("import_pictrue_btn");
        // Fifty-nine frames: the three of the video do not fit.
        Frames().Reset(std::vector<ScreenFrame>(59, ScreenFrame(240, 135)));
        offered = gif;
        Click("import_gif_btn");
        ASSERT_TRUE(QTest::qWaitFor([&] { return watch.texts.size() == 2; }, 5000));
        EXPECT_EQ(watch.texts, (QStringList{QStringLiteral("import_erro_text"),
                                            QStringLiteral("message_erro_over_text")}));
    }
    // The video is refused as a whole; none of its three frames is added to the 59.
    EXPECT_EQ(Frames().Count(), 59u);
}

TEST_F(DisplayPanelTest, UploadsArriveWholeOrStopWhenCancelled) {
    LinkKeyboard();
    // Plain blue, then plain red, so the first bytes of each frame are known. In 16-bit colour
    // with 5, 6 and 5 bits, full blue is 001f.
    Frames().Reset({ScreenFrame(240, 135, {0, 0, 255}), ScreenFrame(240, 135, {255, 0, 0})});
    // The frames were replaced behind the panel's back, so it has to be told.
    panel_->FramesChanged();
    Find("frame_interval_time_edit")->SetText(QStringLiteral("250"));

    // The bytes an upload sends, as text where the user chose to keep them.
    QTemporaryDir files;
    const QString dump = files.path() + "/frames.txt";
    SetSaveFileDialog([&dump](QWidget*, const FileDialogRequest&) { return dump; });
    Click("save_to_bin");
    SetSaveFileDialog(FileDialogFn());
    {
        QFile f(dump);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray text = f.readAll();
        // A frame of 240 x 135 cells at 2 bytes is 64800 bytes, padded to 65536. As hexadecimal
        // text a byte takes two characters, so two frames give 2 * 2 * 65536, and the padding of
        // the first begins at character 2 * 64800.
        EXPECT_EQ(text.size(), 2 * 2 * 65536);
        EXPECT_TRUE(text.startsWith("001f001f"));
        EXPECT_EQ(text.mid(2 * 64800, 4), "ffff") << "padding";
    }

    Click("uploading_all_frame_btn");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !keyboard_->DisplayUploading(); }, 30000));
    EXPECT_EQ(Display(), display::BuildUploadImage(Frames().Frames()));
    EXPECT_EQ(Setting(34), 2);
    // The interval is stored low byte first: 250 is 0xFA in byte 43 and 0 in byte 44. The shift
    // binds tighter than the bitwise or, so no parentheses are needed.
    EXPECT_EQ(Setting(43) | Setting(44) << 8, 250);
    EXPECT_EQ(keyboard_->FrameInterval(), 250);

    // One frame: the selected one, and the count says one.
    ASSERT_TRUE(panel_->SelectFrame(1));
    Click("uploading_frame_btn");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !keyboard_->DisplayUploading(); }, 30000));
    const std::vector<uint8_t> second = display::BuildUploadImage({Frames().Frame(1)});
    // Compared only over the length of one frame, because the memory behind it still holds the
    // second frame of the earlier upload.
    EXPECT_TRUE(std::equal(second.begin(), second.end(), Display().begin()));
    EXPECT_EQ(Setting(34), 1);

    // Cancelled as soon as the box shows: the transfer stops between packets.
    {
        // Emptied so that the size checked below counts the cancelled upload's bytes alone. The
        // lock ends with this block; the firmware needs it to take in the transfer.
        std::lock_guard<std::mutex> lock(firmware_->Mutex());
        firmware_->display.clear();
    }
    WhenOpen<CMsgProgressWnd>([](CMsgProgressWnd& box) {
        QTest::mouseClick(box.FindControl(QStringLiteral("cancel_btn"))->GetWidget(),
                          Qt::LeftButton);
    });
    MessageWatch none("confirm_btn");
    Click("uploading_all_frame_btn");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !keyboard_->DisplayUploading(); }, 30000));
    // Less than the two full frames of 131072 bytes arrived.
    EXPECT_LT(Display().size(), 2u * 65536);
    EXPECT_TRUE(none.texts.isEmpty()) << "a cancel is no failure";
    // The flag is global, so a cancelled transfer that left it set would go on affecting whatever
    // else consults it.
    EXPECT_FALSE(devlink::g_longTransfer.load());
}

TEST_F(DisplayPanelTest, UploadsThroughTheReceiverAreRefused) {
    LinkKeyboard("keyboard24g");
    MessageWatch watch("confirm_btn");
    Click("uploading_frame_btn");
    ASSERT_TRUE(QTest::qWaitFor([&] { return watch.texts.size() == 1; }, 5000));
    EXPECT_EQ(watch.texts[0], QStringLiteral("screen_upload_receiver"));
    EXPECT_FALSE(keyboard_->DisplayUploading());
    EXPECT_TRUE(Display().empty());
}

TEST_F(DisplayPanelTest, MoreThanFiftyFramesAreSentOnlyWhenTheUserAgrees) {
    LinkKeyboard();
    // One more than fifty, the smallest count that brings up the question.
    Frames().Reset(std::vector<ScreenFrame>(51, ScreenFrame(240, 135)));
    // The watch is given the cancel button, so the question is answered with no and nothing may
    // reach the display.
    MessageWatch watch("cancel_btn");
    Click("uploading_all_frame_btn");
    ASSERT_TRUE(QTest::qWaitFor([&] { return watch.texts.size() == 1; }, 5000));
    EXPECT_EQ(watch.texts[0], QStringLiteral("message_wait_text"));
    EXPECT_FALSE(keyboard_->DisplayUploading());
    EXPECT_TRUE(Display().empty());
}

// A stroke reaches the disk while the keyboard is away, and when the
// program ends before its save was due.
TEST_F(DisplayPanelTest, NoPaintedFrameIsLost) {
    LinkKeyboard();
    // Kept as a copy, since the file is read again after the window has been shut down.
    const std::string folder = panel_->Folder();
    Frames().BeginStroke();
    Frames().Paint({1, 1}, 1, display::Tool::kPen);
    panel_->FramesChanged();
    sim::VirtualHidBus::Instance().UnplugAll();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Frames().Unsaved() && !panel_->Saving(); }, 10000));
    EXPECT_TRUE(display::LoadScreenFrames(folder, 240, 135).frames[0].At(1, 1).painted);

    Frames().BeginStroke();
    Frames().Paint({2, 2}, 1, display::Tool::kPen);
    panel_->FramesChanged();
    // There is no wait between the stroke and the shutdown, and the file is read straight
    // afterwards, so Shutdown has to finish the save before it returns.
    window->Shutdown();
    EXPECT_TRUE(display::LoadScreenFrames(folder, 240, 135).frames[0].At(2, 2).painted);
}

TEST_F(DisplayPanelTest, AFileThatDoesNotParseIsKeptAsideAndSaid) {
    // LinkKeyboard is not used here because it also starts the panel, which reads the frame file.
    // The damaged file has to be in place before that.
    sim::PlugVirtualDevices("keyboard", nullptr);
    keyboard_ =
        dynamic_cast<devices::CVarkonKeyboardDevice*>(window->DeviceOfKind(devices::kKindKeyboard));
    ASSERT_NE(keyboard_, nullptr);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return keyboard_->Known().displayWidth > 0 && keyboard_->WaitForDevice(10); },
        10000));
    const std::string file = keyboard_->DeviceDataFolder() + display::kFrameFileName;
    {
        QFile f(QString::fromStdString(file));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << file;
        // Cut off in the middle of an array, as after an interrupted write.
        f.write("{\"Frame\": [ {\"Pixel\": [1, 2");
    }
    MessageWatch watch("confirm_btn");
    panel_ = window->StartDisplayPanel(keyboard_);
    ASSERT_TRUE(QTest::qWaitFor([&] { return watch.texts.size() == 1; }, 5000));
    EXPECT_EQ(watch.texts[0], QStringLiteral("screen_file_kept_aside"));
    EXPECT_TRUE(QFile::exists(QString::fromStdString(file + ".bad")));
    // The panel goes on with a single frame, so the page stays usable without the damaged file.
    EXPECT_EQ(panel_->Frames().Count(), 1u);
}

}  // namespace
}  // namespace m640::ui
