/*
 * Checks what the open and save helpers ask of a file dialog, without showing one. The fixture
 * replaces both dialogs with a recorder that stores each request and returns a prepared answer, so
 * a test sets the answer, calls AskOpenFile or AskSaveFile and inspects the last request. The
 * folder last used is remembered between calls and outlives a test, so it is forgotten before and
 * after each one.
 */
#include "ui/file_dialogs.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include "ui/toolkit/resources.h"

namespace m640::ui {
namespace {

class FileDialogsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        auto& res = tk::ResourceManager::Instance();
        res.SetResourcePath(QStringLiteral(M640_SOURCE_DIR "/data/skin/"));
        ASSERT_TRUE(res.LoadLanguage(QStringLiteral("lang/en.xml")));
        ForgetLastDialogFolder();
        // Captures the fixture, so TearDown has to take it out of both dialogs before the fixture
        // is destroyed.
        const auto record = [this](QWidget*, const FileDialogRequest& r) {
            asked.push_back(r);
            return answer;
        };
        SetOpenFileDialog(FileDialogFn(record));
        SetSaveFileDialog(FileDialogFn(record));
    }
    void TearDown() override {
        SetOpenFileDialog(FileDialogFn());
        SetSaveFileDialog(FileDialogFn());
        ForgetLastDialogFolder();
    }

    // Empty stands for a dialog the user cancelled, which is also the state a test starts in.
    QString answer;
    std::vector<FileDialogRequest> asked;
};

TEST_F(FileDialogsTest, FiltersAreLabelledOnceWithAllFilesBeside) {
    const QStringList all{QStringLiteral("All files (*)")};
    const struct {
        const char* what;
        // Kept as a function so that the request is made inside the loop, after the earlier ones
        // have been cleared.
        std::function<void()> ask;
        QStringList filters;
    } cases[] = {
        {"profiles",
         [] {
             AskOpenFile(nullptr, {FileFilter(QStringLiteral("file_filter_profiles"), "*.json")});
         },
         QStringList{QStringLiteral("Profile files (*.json)")} + all},
        {"pictures",
         [] {
             AskOpenFile(nullptr, {FileFilter(QStringLiteral("file_filter_pictures"), "*.png")});
         },
         QStringList{QStringLiteral("Pictures (*.png)")} + all},
        {"all files already offered", [&all] { AskOpenFile(nullptr, all); }, all},
        {"a ready filter string",
         [] { AskSaveFile(nullptr, QStringLiteral("Pictures (*.png);;All files (*)")); },
         QStringList{QStringLiteral("Pictures (*.png)")} + all},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        asked.clear();
        c.ask();
        // Fatal, because the next line reads the first request.
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].filters, c.filters);
    }
}

TEST_F(FileDialogsTest, DialogsStartAtHomeThenWhereTheLastFileWas) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QStringList filters{FileFilter(QStringLiteral("file_filter_profiles"), "*.json")};

    // The file is never created; its path alone decides the folder remembered for the next dialog.
    answer = dir.path() + QStringLiteral("/chosen.json");
    EXPECT_EQ(AskOpenFile(nullptr, filters), answer);
    EXPECT_EQ(asked.back().folder, QDir::homePath());
    EXPECT_TRUE(asked.back().fileName.isEmpty());
    EXPECT_EQ(asked.back().StartPath(), QDir::homePath());

    // The save dialog opens there, with the proposed name.
    answer.clear();  // cancelled: the folder stays
    EXPECT_TRUE(AskSaveFile(nullptr, filters, QStringLiteral("Arena.json")).isEmpty());
    EXPECT_EQ(asked.back().folder, dir.path());
    EXPECT_EQ(asked.back().fileName, "Arena.json");
    EXPECT_EQ(asked.back().StartPath(), dir.path() + QStringLiteral("/Arena.json"));
    // The open dialog starts in the same folder as the save dialog did, so the two share one
    // memory and the cancel has not cleared it.
    AskOpenFile(nullptr, filters);
    EXPECT_EQ(asked.back().folder, dir.path());

    // A folder that is gone sends the next dialog home again.
    const QString gone = dir.path();
    dir.remove();
    AskOpenFile(nullptr, filters);
    EXPECT_EQ(asked.back().folder, QDir::homePath());
    // Confirms the premise: the folder really was gone when the last dialog was asked for.
    EXPECT_FALSE(QDir(gone).exists());
}

}  // namespace
}  // namespace m640::ui
