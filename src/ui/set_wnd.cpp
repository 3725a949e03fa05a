/*
 * Runs the settings window: the language choice, the list of updates, and the chosen updaters one
 * at a time. OpenSettings creates the window, fills it and stays in ShowModal until it closes.
 * Rows and entries are paired by index, and ShowEntry copies an entry to its row after a change.
 * Once the user confirms, RunNext starts the first ticked entry as a child process; Finished
 * unticks it and calls RunNext again until none is left. current_ is the index of the running
 * entry, or -1 between runs.
 */
#include "ui/set_wnd.h"

#include <QCloseEvent>
#include <QFileInfo>

#include <algorithm>

#include "app/language.h"
#include "platform/app_paths.h"
#include "ui/main_wnd.h"
#include "ui/message_windows.h"
#include "ui/toolkit/builder.h"
#include "ui/toolkit/controls.h"
#include "ui/toolkit/paint_manager.h"
#include "ui/toolkit/resources.h"

namespace m640::ui {

namespace {

using app::UpdateState;
using app::UpdateStatus;

// Points at the window on OpenSettings' stack while that call lasts and is null otherwise, so it
// must not be kept. It also stops a second window from opening.
CSetWnd* g_open = nullptr;
// The wParam that marks a kMsgForward message as progress; its lParam is then the percentage.
constexpr quintptr kForwardProgress = 4;

// An updater's progress line: "progress N", N from 0 to 100.
std::optional<int> ProgressOf(const QByteArray& line) {
    // "progress 42" with its line end gives 42, "progress 140" gives 100 and "progress abc" gives
    // nothing. The 9 below is the length of "progress " with its space.
    const QByteArray text = line.trimmed();
    if (!text.startsWith("progress ")) {
        return std::nullopt;
    }
    bool ok = false;
    const int n = text.mid(9).trimmed().toInt(&ok);
    return ok ? std::optional<int>(std::clamp(n, 0, 100)) : std::nullopt;
}

}  // namespace

CSetWnd::CSetWnd() = default;

CSetWnd::~CSetWnd() {
    if (process_ && process_->state() != QProcess::NotRunning) {
        // The window goes only when nothing runs; this is the program ending.
        process_->disconnect();
        // The signals are cut off first: the end of the process would otherwise reach Finished,
        // which starts the next update from a window that is being destroyed.
        process_->kill();
        process_->waitForFinished(500);
    }
}

void CSetWnd::InitWindow() {
    auto* combo = Find<tk::CComboUI>(QStringLiteral("Language_combox_info"));
    if (combo != nullptr) {
        combo->RemoveAll();
        // SetLanguage selects by position, so the order of this list has to match the indexes its
        // caller uses.
        for (const app::LanguageEntry& e :
             app::ReadLanguageList(platform::ProgramFolder() + "DefaultData/Language.config")) {
            combo->AddItem(QString::fromStdString(e.textKey));
        }
    }
    ShowStatus(UpdateStatus::kChecking);
}

void CSetWnd::SetLanguage(int index) {
    if (auto* combo = Find<tk::CComboUI>(QStringLiteral("Language_combox_info"))) {
        combo->SelectItem(index, false);
    }
}

void CSetWnd::SetEntries(std::vector<app::UpdateEntry> entries, const std::string& updateTimePath,
                         const std::tm& today) {
    entries_ = std::move(entries);
    updateTimePath_ = updateTimePath;
    today_ = today;
    // Read before FillList stores today's date in the same place. If that storing fails, the date
    // read here remains the one shown.
    lastCheck_ = app::LoadUpdateTime(updateTimePath_, today_);
    FillList();
}

void CSetWnd::FillList() {
    ShowStatus(UpdateStatus::kChecking);
    auto* list = Find<tk::CContainerUI>(QStringLiteral("device_update_list_info"));
    if (list == nullptr) {
        return;
    }
    if (!items_.empty()) {
        return;  // filled once, when the window opens
    }
    for (size_t i = 0; i < entries_.size(); ++i) {
        tk::CDialogBuilder builder;
        tk::Control* item =
            builder.Create(QStringLiteral("XML\\CustomControlXML\\device_Update_list_item.xml"));
        if (item == nullptr) {
            continue;
        }
        item->SetFixedHeight(50);
        list->Add(item);
        // ShowEntry and Notify look up a row by the index of its entry, so rows are appended in
        // the order of entries_.
        items_.push_back(item);
        ShowEntry(i);
    }
    // The rows keep their height; the room left stays below them.
    list->Add(new tk::CContainerUI(tk::CContainerUI::Kind::kCanvas));
    const UpdateStatus status = app::CheckUpdatable(entries_);
    // Drawn a second time, so that states and ticks set by the check appear in the rows.
    for (size_t i = 0; i < entries_.size(); ++i) {
        ShowEntry(i);
    }
    // A check was made today.
    if (app::StoreUpdateTime(updateTimePath_, today_)) {
        lastCheck_ = app::UpdateDateText(today_);
    }
    // Comes after lastCheck_ is settled, because the up-to-date text ends with that date.
    ShowStatus(status);
    UpdateStartButton();
}

void CSetWnd::ShowEntry(size_t index) {
    if (index >= items_.size() || index >= entries_.size()) {
        return;
    }
    const app::UpdateEntry& e = entries_[index];
    tk::Control* item = items_[index];
    // The rows are built from the same XML and repeat the same control names, so the search stays
    // inside this one row.
    auto find = [item](const char* name) {
        return tk::PaintManager::FindSubControlByName(item, QLatin1String(name));
    };
    if (tk::Control* name = find("update_name")) {
        name->SetText(QString::fromStdString(app::UpdateItemName(e.row)));
    }
    if (tk::Control* old = find("OldRev")) {
        old->SetText(QString::fromStdString(app::UpdateVersionText(e.row)));
    }
    if (tk::Control* text = find("update_status_text")) {
        text->SetText(QString::fromLatin1(app::UpdateStateText(e.state)));
        text->SetEnabled(e.state != UpdateState::kCurrent && e.state != UpdateState::kUpdated &&
                         e.state != UpdateState::kNoUpdater);
    }
    if (auto* check = dynamic_cast<tk::IOption*>(find("check_name_select"))) {
        check->Selected(e.checked, false);
        find("check_name_select")->SetVisible(app::UpdateCheckable(e.state));
    }
    const bool running = e.state == UpdateState::kUpdating;
    if (auto* progress = dynamic_cast<tk::CProgressUI*>(find("update_status_ing"))) {
        progress->SetValue(e.progress);
        progress->SetVisible(running);
    }
    if (tk::Control* value = find("update_progress_value")) {
        value->SetText(QStringLiteral("%1%").arg(e.progress));
        value->SetVisible(running);
    }
    if (tk::Control* ok = find("update_status_ok")) {
        ok->SetVisible(e.state == UpdateState::kUpdated);
    }
}

void CSetWnd::ShowStatus(UpdateStatus status) {
    status_ = status;
    if (tk::Control* ring = FindControl(QStringLiteral("update_status_ring"))) {
        ring->SetVisible(status == UpdateStatus::kChecking);
    }
    if (tk::Control* image = FindControl(QStringLiteral("update_status_image"))) {
        image->SetVisible(status != UpdateStatus::kChecking);
    }
    if (tk::Control* text = FindControl(QStringLiteral("Update_Status_text"))) {
        const tk::ResourceManager& res = tk::ResourceManager::Instance();
        QString shown = res.Text(QString::fromLatin1(app::UpdateStatusText(status)));
        if (status == UpdateStatus::kUpToDate) {
            shown += QString::fromStdString(lastCheck_);
        }
        text->SetText(shown);
    }
    if (status == UpdateStatus::kUpToDate) {
        if (auto* owner = dynamic_cast<tk::WindowImplBase*>(parentWidget())) {
            owner->PostMessage(kMsgClearSetImage, 0, 0);
        }
    }
}

void CSetWnd::UpdateStartButton() {
    const bool any = std::any_of(entries_.begin(), entries_.end(),
                                 [](const app::UpdateEntry& e) { return e.checked; });
    if (tk::Control* start = FindControl(QStringLiteral("update_fw_and_ap"))) {
        start->SetVisible(any);
        // Ticking another row during a run shows the button but leaves it disabled; RunNext calls
        // this again with current_ at -1 when the run is over.
        start->SetEnabled(any && current_ < 0);
    }
}

void CSetWnd::Notify(tk::TNotifyUI& msg) {
    const QString name = msg.sender != nullptr ? msg.sender->GetName() : QString();
    if (msg.type == QLatin1String("itemselect") && name == QLatin1String("Language_combox_info")) {
        if (auto* owner = dynamic_cast<tk::WindowImplBase*>(parentWidget())) {
            owner->PostMessage(kMsgLanguage, static_cast<quintptr>(msg.wParam), 0);
        }
        return;
    }
    if (msg.type == QLatin1String("selectchanged") && name == QLatin1String("check_name_select")) {
        for (size_t i = 0; i < items_.size(); ++i) {
            // The boxes of all rows share one name, so the row is found by comparing the control
            // itself with the sender. A tick then counts only if the entry's state allows an
            // update.
            if (tk::PaintManager::FindSubControlByName(items_[i], name) == msg.sender) {
                auto* option = dynamic_cast<tk::IOption*>(msg.sender);
                entries_[i].checked = option != nullptr && option->IsSelected() &&
                                      app::UpdateCheckable(entries_[i].state);
            }
        }
        UpdateStartButton();
        return;
    }
    if (msg.type == QLatin1String("click")) {
        auto* tabs = Find<tk::CTabLayoutUI>(QStringLiteral("get_update_tab_layout"));
        // Only turns to the second page. The updaters start with update_OK_btn, which goes back to
        // the first page, where the rows show their progress.
        if (name == QLatin1String("update_fw_and_ap")) {
            if (tabs != nullptr) {
                tabs->SelectItem(1);
            }
            return;
        }
        if (name == QLatin1String("update_back_btn")) {
            if (tabs != nullptr) {
                tabs->SelectItem(0);
            }
            return;
        }
        if (name == QLatin1String("update_OK_btn")) {
            if (tabs != nullptr) {
                tabs->SelectItem(0);
            }
            StartUpdates();
            return;
        }
        if (name == QLatin1String("homepage_btn")) {
            return;
        }
        if (name == QLatin1String("closebtn") || name == QLatin1String("laterbtn")) {
            TryClose();
            return;
        }
    }
    WindowImplBase::Notify(msg);
}

qintptr CSetWnd::HandleMessage(unsigned msg, quintptr wParam, qintptr lParam) {
    if (msg == kMsgForward) {
        // Progress can come as this message or, through ReadProgress, as a line of the updater's
        // output; both set the same field. With no entry running the value is dropped, but the
        // message still counts as handled.
        if (wParam == kForwardProgress && current_ >= 0) {
            entries_[static_cast<size_t>(current_)].progress =
                static_cast<int>(std::clamp<qintptr>(lParam, 0, 100));
            ShowEntry(static_cast<size_t>(current_));
        }
        return 0;
    }
    return WindowImplBase::HandleMessage(msg, wParam, lParam);
}

bool CSetWnd::MayClose() const {
    return std::none_of(entries_.begin(), entries_.end(),
                        [](const app::UpdateEntry& e) { return app::UpdateRunning(e.state); });
}

void CSetWnd::TryClose() {
    if (MayClose()) {
        Close(tk::kIdCancel);
    }
}

void CSetWnd::closeEvent(QCloseEvent* event) {
    // The close request itself is refused each time; TryClose then closes the window if no update
    // is running, so an updater is not cut off halfway.
    event->ignore();
    TryClose();
}

void CSetWnd::StartUpdates() {
    // A second start during a run would replace process_, and destroying a QProcess that still
    // runs kills its program.
    if (current_ >= 0) {
        return;
    }
    ShowStatus(UpdateStatus::kUpdating);
    if (tk::Control* start = FindControl(QStringLiteral("update_fw_and_ap"))) {
        start->SetEnabled(false);
    }
    RunNext();
}

void CSetWnd::RunNext() {
    current_ = -1;
    // With entries 0 and 2 ticked, this call picks 0, Finished unticks it, the next call picks 2,
    // and the one after that finds none and ends the run.
    for (size_t i = 0; i < entries_.size(); ++i) {
        if (entries_[i].checked && app::UpdateCheckable(entries_[i].state)) {
            current_ = static_cast<int>(i);
            break;
        }
    }
    if (current_ < 0) {
        // Done: what still needs work is offered again, and said so.
        ShowStatus(app::CheckUpdatable(entries_));
        for (size_t i = 0; i < entries_.size(); ++i) {
            ShowEntry(i);
        }
        UpdateStartButton();
        // Returns without starting anything that the check has just offered again, so a failing
        // updater is not repeated until the user confirms once more.
        return;
    }
    app::UpdateEntry& e = entries_[static_cast<size_t>(current_)];
    e.state = UpdateState::kUpdating;
    e.progress = 0;
    ShowEntry(static_cast<size_t>(current_));
    process_ = std::make_unique<QProcess>();
    // The updater itself, with its fixed arguments: no shell reads them.
    process_->setProgram(QString::fromStdString(e.updaterPath));
    QStringList arguments;
    for (const std::string& a : app::UpdaterArguments(e.row.updater, e.row.version)) {
        arguments << QString::fromStdString(a);
    }
    process_->setArguments(arguments);
    process_->setWorkingDirectory(QFileInfo(QString::fromStdString(e.updaterPath)).absolutePath());
    // Standard output stays readable for ReadProgress, while the updater's error output goes
    // straight to this program's own.
    process_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The signals are connected before start(), which may already report that the program could
    // not be started.
    QObject::connect(process_.get(), &QProcess::readyReadStandardOutput, this,
                     [this] { ReadProgress(); });
    QObject::connect(process_.get(), &QProcess::finished, this,
                     [this](int code, QProcess::ExitStatus status) {
                         Finished(status == QProcess::NormalExit && code == 0);
                     });
    QObject::connect(process_.get(), &QProcess::errorOccurred, this,
                     [this](QProcess::ProcessError error) {
                         // QProcess sends no finished signal for a program that never started, so
                         // the run is moved on from here. A crash does send finished as well, and
                         // handling it here too would end the entry twice.
                         if (error == QProcess::FailedToStart) {
                             ShowMessage(this, QString(), QStringLiteral("updater_start_failed"));
                             Finished(false);
                         }
                     });
    process_->start();
}

void CSetWnd::ReadProgress() {
    if (!process_ || current_ < 0) {
        return;
    }
    // Output arrives in pieces: only whole lines are taken, and a half line waits in the buffer
    // for the next signal. Lines that are not progress are read and dropped.
    while (process_->canReadLine()) {
        if (const auto p = ProgressOf(process_->readLine())) {
            entries_[static_cast<size_t>(current_)].progress = *p;
            ShowEntry(static_cast<size_t>(current_));
        }
    }
}

void CSetWnd::Finished(bool ok) {
    if (current_ < 0) {
        return;
    }
    app::UpdateEntry& e = entries_[static_cast<size_t>(current_)];
    // Done with in this run either way; a failed one is offered again at its end.
    e.state = ok ? UpdateState::kUpdated : UpdateState::kFailed;
    e.checked = false;
    if (ok) {
        e.progress = 100;
    }
    ShowEntry(static_cast<size_t>(current_));
    if (auto* owner = dynamic_cast<tk::WindowImplBase*>(parentWidget())) {
        owner->PostMessage(kMsgUpdateDone, 0, 0);
    }
    // The process object goes once its signals are done.
    process_.release()->deleteLater();
    // Finished runs inside a signal of the old process, which is why that object outlives this
    // call. process_ is empty by now and free for the next updater.
    RunNext();
}

CSetWnd* OpenSettingsWindowNow() {
    return g_open;
}

void OpenSettings(tk::WindowImplBase* parent, int languageIndex,
                  std::vector<app::UpdateEntry> entries, const std::string& updateTimePath) {
    if (g_open != nullptr) {
        return;
    }
    CSetWnd wnd;
    g_open = &wnd;
    if (wnd.Create(parent, QStringLiteral("SetWnd"), 0, 0, 630, 500)) {
        // Has to follow Create: the combo has no languages to select until InitWindow has filled
        // it.
        wnd.SetLanguage(languageIndex);
        const std::time_t now = std::time(nullptr);
        std::tm today{};
        localtime_r(&now, &today);
        wnd.SetEntries(std::move(entries), updateTimePath, today);
        if (parent != nullptr) {
            // Its right edge 30 pixels inside the main window's, its top 60 below.
            const QRect r = parent->frameGeometry();
            // With the main window at x = 100 and 1000 wide, right() is 1099, so a window 630 wide
            // is placed at 1099 - 30 - 630 = 439.
            wnd.move(r.right() - 30 - wnd.width(), r.top() + 60);
        } else {
            wnd.CenterWindow();
        }
        wnd.ShowModal();
    }
    // Reached after the window has closed and also when Create failed, so a later call can open
    // the settings again.
    g_open = nullptr;
}

}  // namespace m640::ui
