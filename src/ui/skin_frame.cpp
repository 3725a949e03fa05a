#include "ui/skin_frame.h"

#include "platform/app_paths.h"
#include "platform/atomic_file.h"
#include "ui/toolkit/controls.h"

namespace m640::ui {

namespace {

const QString kDefaultBackground = QStringLiteral("common/background.png");

}  // namespace

bool WriteSkinChoice(const std::string& folder, int flags, const QString& image) {
    if (!platform::EnsureFolder(folder)) {
        return false;
    }
    const std::string text =
        "[SKINIMAGE]\nFLAGS=" + std::to_string(flags) + "\nIMAGE=" + image.toStdString() + "\n";
    return platform::WriteFileAtomic(platform::WithTrailingSlash(folder) + "main.ini", text);
}

CSkinFrame::CSkinFrame(std::string dataFolder) : dataFolder_(std::move(dataFolder)) {}

void CSkinFrame::Tell(const Change& change) {
    for (const auto& o : observers_) {
        o(change);
    }
}

void CSkinFrame::Notify(tk::TNotifyUI& msg) {
    if (msg.type != QLatin1String("click") || msg.sender == nullptr) {
        WindowImplBase::Notify(msg);
        return;
    }
    const QString name = msg.sender->GetName();
    auto is = [&name](const char* n) {
        return name.compare(QLatin1String(n), Qt::CaseInsensitive) == 0;
    };
    if (is("skin_image") || is("skin_color")) {
        if (auto* tab = Find<tk::CTabLayoutUI>(QStringLiteral("skin_tab"))) {
            tab->SelectItem(is("skin_image") ? 0 : 1);
        }
    } else if (is("skin_image_btn")) {
        const QString image = msg.sender->GetUserData();
        Tell({image, {}});
        WriteSkinChoice(dataFolder_, 1, image);
    } else if (is("skin_color_btn")) {
        Tell({QString(), msg.sender->GetBkColor()});
    } else if (is("skin_reset")) {
        Tell({kDefaultBackground, {}});
        WriteSkinChoice(dataFolder_, 0, kDefaultBackground);
    } else if (is("skin_Custom")) {
        const QString file = AskOpenFile(
            this, {FileFilter(QStringLiteral("file_filter_pictures"), QStringLiteral("*.png"))});
        if (!file.isEmpty()) {
            Tell({file, {}});
        }
    } else {
        WindowImplBase::Notify(msg);
    }
}

}  // namespace m640::ui
