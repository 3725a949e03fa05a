// Saves survive SIGKILL: the save loop (save_loop.cpp) saves profiles, the
// profile list, the macro list and macro files through the program's code and
// is killed at random moments, then started again on what survived. After
// every kill, with the start-up clean-up of temporary files done as the
// program does it, every file must be whole and one of the versions the loop
// could have written (the one before the operation that was running, or the
// one after), the lists must agree with the files, and the program's own load
// must find every profile that had been completely saved.
//
// The kill moments come from a seeded generator; the seed is printed and
// M640_KILL_SEED=<seed> runs the same sequence of delays again.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "macros/macro_model.h"
#include "platform/atomic_file.h"
#include "profiles/json_file.h"
#include "profiles/profile_data.h"
#include "profiles/profile_list.h"
#include "save_loop.h"
#include "test_folder.h"

namespace m640::profiles {
namespace {

using testing::ReadBytes;
using testing::TestFolder;
namespace loop = m640::testing;

constexpr int kKills = 320;
constexpr int kMaxKillDelayMicroseconds = 5000;
// Only a loop that cannot start at all takes this long to say it runs.
constexpr int kStartTimeoutMilliseconds = 60000;
constexpr const char* kUnknownId = "?";

// A profile or macro file as the loop writes it: its name and the round of
// its last save (-1: never saved since it was made from the template).
struct Stamp {
    std::string name;
    int64_t round = -1;
    bool operator==(const Stamp&) const = default;
};

// An entry of the profile list or of the macro list.
struct Item {
    std::string id;
    std::string name;
    bool operator==(const Item&) const = default;
};

// What the folder holds, as far as the loop's operations decide it.
struct FolderState {
    std::vector<Item> profileList;
    std::map<std::string, Stamp> profiles;
    std::vector<Item> macroList;
    std::map<std::string, Stamp> macroFiles;
};

struct Operation {
    std::string kind;
    std::vector<std::string> args;
};

std::vector<std::string> FilesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
        names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> NamesOf(const std::vector<Item>& items) {
    std::vector<std::string> names;
    for (const Item& i : items) {
        names.push_back(i.name);
    }
    return names;
}

void EraseItem(std::vector<Item>& items, const std::string& id) {
    std::erase_if(items, [&](const Item& i) { return i.id == id; });
}

void RenameItem(std::vector<Item>& items, const std::string& id, const std::string& name) {
    for (Item& i : items) {
        if (i.id == id) {
            i.name = name;
        }
    }
}

// The state after `op` has completely run.
void Apply(FolderState& s, const Operation& op) {
    const auto arg = [&](size_t i) { return i < op.args.size() ? op.args[i] : std::string(); };
    if (op.kind == "new") {
        s.profileList.push_back({arg(0), arg(1)});
        s.profiles[arg(0)] = {arg(1), -1};
    } else if (op.kind == "del") {
        EraseItem(s.profileList, arg(0));
        s.profiles.erase(arg(0));
    } else if (op.kind == "ren") {
        RenameItem(s.profileList, arg(0), arg(1));
        s.profiles[arg(0)].name = arg(1);
    } else if (op.kind == "save") {
        s.profiles[arg(0)].round = std::stoll(arg(1));
    } else if (op.kind == "mnew") {
        s.macroList.push_back({arg(0), arg(1)});
    } else if (op.kind == "mdel") {
        EraseItem(s.macroList, arg(0));
        s.macroFiles.erase(arg(0));
    } else if (op.kind == "mren") {
        RenameItem(s.macroList, arg(0), arg(1));
    } else if (op.kind == "mev") {
        s.macroFiles[arg(0)] = {arg(2), std::stoll(arg(1))};
    }
    // "sel" moves the selection only, which is not followed here.
}

// What the journal of one run of the loop tells.
struct JournalRead {
    FolderState done;                  // every finished operation applied
    std::optional<Operation> running;  // begun and not finished when killed
    int64_t lastRound = -1;
    int rounds = 0;
};

JournalRead ReadJournal(const std::string& path, const FolderState& before) {
    JournalRead read{before, std::nullopt};
    std::istringstream lines(ReadBytes(path));
    std::string line;
    while (std::getline(lines, line)) {
        if (lines.eof()) {
            break;  // no line end: not a whole line
        }
        std::istringstream words(line);
        std::string mark;
        Operation op;
        words >> mark >> op.kind;
        for (std::string w; words >> w;) {
            op.args.push_back(w);
        }
        if (mark == "R") {
            read.lastRound = std::stoll(op.kind);
            ++read.rounds;
        } else if (mark == "B") {
            read.running = op;
        } else if (mark == "E") {
            Apply(read.done, op);
            read.running.reset();
        }
    }
    return read;
}

// The state after the running operation, a new profile or macro standing as
// kUnknownId until its file or entry is found.
FolderState AfterRunning(const JournalRead& read) {
    FolderState after = read.done;
    if (!read.running) {
        return after;
    }
    Operation op = *read.running;
    if (op.kind == "new") {
        op.args = {kUnknownId, NextProfileName(NamesOf(after.profileList))};
    } else if (op.kind == "mnew") {
        op.args = {kUnknownId, macros::NextMacroName(NamesOf(after.macroList))};
    }
    Apply(after, op);
    return after;
}

// Puts `id` in the place of kUnknownId.
void Resolve(FolderState& s, const std::string& id) {
    for (auto* list : {&s.profileList, &s.macroList}) {
        for (Item& i : *list) {
            if (i.id == kUnknownId) {
                i.id = id;
            }
        }
    }
    if (auto node = s.profiles.extract(kUnknownId)) {
        node.key() = id;
        s.profiles.insert(std::move(node));
    }
}

struct Figures {
    int kills = 0;
    int filesChecked = 0;
    int damaged = 0;
    int lost = 0;
    int loopFailures = 0;
    int temporaryFilesRemoved = 0;
    int rounds = 0;
    // Kills by the operation they cut ("none": between two).
    std::map<std::string, int> cut;
};

class KillTest : public ::testing::Test {
  protected:
    KillTest()
        : folder_(root_ / "device/"),
          journal_(root_ / "journal"),
          log_(root_ / "loop.log"),
          template_(std::string(M640_DEFAULT_DATA_DIR) + "mouse.Json") {
        std::filesystem::create_directory(folder_);
        templateDoc_ = CJsonFile().Load(template_);
    }

    void Damaged(const std::string& what) {
        ++figures_.damaged;
        problems_.push_back("damaged: " + what);
    }
    void Lost(const std::string& what) {
        ++figures_.lost;
        problems_.push_back("lost: " + what);
    }

    // The text of a file as the program writes it (CJsonFile::Save), or
    // nullopt (and the file counted as damaged) when it is not whole.
    std::optional<Json::Value> ReadWhole(const std::string& name) {
        const std::string text = ReadBytes(folder_ + name);
        Json::Value document;
        if (!CJsonFile::Parse(text, &document) || !document.isObject() ||
            CJsonFile::StyledText(document) != text) {
            Damaged(name + " is not a whole document: \"" + text.substr(0, 200) + "\"");
            return std::nullopt;
        }
        return document;
    }

    static bool HasExactly(const Json::Value& object, std::set<std::string> members) {
        const std::vector<std::string> names = object.getMemberNames();
        return object.isObject() && std::set<std::string>(names.begin(), names.end()) == members;
    }

    void ReadProfileList(FolderState& s, bool& present) {
        present = platform::PathExists(folder_ + kProfileListName);
        if (!present) {
            return;
        }
        ++figures_.filesChecked;
        const std::optional<Json::Value> doc = ReadWhole(kProfileListName);
        if (!doc) {
            return;
        }
        const Json::Value& items = (*doc)["profilelist"];
        const Json::Value& select = (*doc)["profileselect"];
        bool ok = HasExactly(*doc, {"profilelist", "profileselect"}) && items.isArray() &&
                  select.isInt() && select.asInt() >= 0 &&
                  select.asInt() < static_cast<int>(items.size());
        for (Json::ArrayIndex i = 0; ok && i < items.size(); ++i) {
            const Json::Value& item = items[i];
            ok = HasExactly(item,
                            {"profileUUID", "profilename", "profileislink", "profilelinkmame"}) &&
                 item["profileUUID"].isString() && item["profilename"].isString() &&
                 item["profileislink"] == 0 && item["profilelinkmame"] == "";
            if (ok) {
                s.profileList.push_back(
                    {item["profileUUID"].asString(), item["profilename"].asString()});
            }
        }
        if (!ok) {
            Damaged(std::string(kProfileListName) + " has another shape");
        }
    }

    // A profile file is the template with its name, its identifier and, once
    // saved by the loop, the round stamp in its device entry.
    void ReadProfile(FolderState& s, const std::string& uuid) {
        const std::string name = uuid + kProfileExtension;
        const std::optional<Json::Value> doc = ReadWhole(name);
        if (!doc) {
            return;
        }
        Json::Value expected = templateDoc_;
        expected["profilename"] = (*doc)["profilename"];
        expected["profileUUID"] = uuid;
        const Json::Value& round = (*doc)["Device"][0][loop::kSaveRoundMember];
        if (!round.isNull()) {
            expected["Device"][0][loop::kSaveRoundMember] = round;
        }
        if (!(*doc)["profilename"].isString() || (!round.isNull() && !round.isInt64()) ||
            CJsonFile::StyledText(expected) != CJsonFile::StyledText(*doc)) {
            Damaged(name + " is not a version the loop writes");
            return;
        }
        s.profiles[uuid] = {(*doc)["profilename"].asString(),
                            round.isNull() ? -1 : round.asInt64()};
    }

    void ReadMacroList(FolderState& s) {
        if (!platform::PathExists(folder_ + macros::kMacroListFile)) {
            return;
        }
        ++figures_.filesChecked;
        const std::optional<Json::Value> doc = ReadWhole(macros::kMacroListFile);
        if (!doc) {
            return;
        }
        const Json::Value& items = (*doc)["MacroInfo"];
        bool ok = HasExactly(*doc, {"MacroInfo"}) && items.isArray();
        for (Json::ArrayIndex i = 0; ok && i < items.size(); ++i) {
            ok = HasExactly(items[i], {"Guid", "MacroName"}) && items[i]["Guid"].isString() &&
                 items[i]["MacroName"].isString();
            if (ok) {
                s.macroList.push_back(
                    {items[i]["Guid"].asString(), items[i]["MacroName"].asString()});
            }
        }
        if (!ok) {
            Damaged(std::string(macros::kMacroListFile) + " has another shape");
        }
    }

    // A macro file holds the events of one round, under the macro's name.
    void ReadMacroFile(FolderState& s, const std::string& guid) {
        const std::string name = guid + macros::kMacroExtension;
        const std::optional<Json::Value> doc = ReadWhole(name);
        if (!doc) {
            return;
        }
        std::vector<macros::MacroEvent> events;
        const macros::MacroResult read = macros::ReadMacroFile(folder_ + name, &events);
        const int64_t round = loop::RoundOfEvents(events);
        Json::Value expected(Json::objectValue);
        expected["MacroName"] = (*doc)["MacroName"];
        expected["Guid"] = guid;
        expected["Version"] = macros::kMacroFileVersion;
        Json::Value& list = expected["Events"] = Json::Value(Json::arrayValue);
        for (const macros::MacroEvent& e : loop::EventsOfRound(round)) {
            list.append(e.ToJson());
        }
        if (read != macros::MacroResult::kDone || round < 0 || !(*doc)["MacroName"].isString() ||
            CJsonFile::StyledText(expected) != CJsonFile::StyledText(*doc)) {
            Damaged(name + " is not a version the loop writes");
            return;
        }
        s.macroFiles[guid] = {(*doc)["MacroName"].asString(), round};
    }

    // Everything in the folder, each file checked for being whole and of the
    // form the loop writes. Any other file is damage: a file kept aside as
    // unusable, or a temporary file the clean-up left.
    FolderState ReadFolder(bool& profileListPresent) {
        FolderState s;
        ReadProfileList(s, profileListPresent);
        ReadMacroList(s);
        for (const std::string& file : FilesIn(folder_)) {
            const std::string stem = CJsonFile::FileTitle(file);
            if (file == kProfileListName || file == macros::kMacroListFile) {
                continue;
            }
            ++figures_.filesChecked;
            if (IsTimeName(stem) && file == stem + kProfileExtension) {
                ReadProfile(s, stem);
            } else if (IsTimeName(stem) && file == stem + macros::kMacroExtension) {
                ReadMacroFile(s, stem);
            } else {
                Damaged("unexpected file " + file);
            }
        }
        return s;
    }

    // One list as found against the two it may be.
    template <typename T>
    void CompareList(const char* what, const T& found, const T& before, const T& after) {
        if (found != before && found != after) {
            Damaged(std::string(what) + " is neither the version before nor after");
        }
    }

    // Files as found against the versions before and after the running
    // operation; a file that is in both and not found is lost.
    void CompareFiles(const char* what, const std::map<std::string, Stamp>& found,
                      const std::map<std::string, Stamp>& before,
                      const std::map<std::string, Stamp>& after) {
        std::set<std::string> ids;
        for (const auto* files : {&found, &before, &after}) {
            for (const auto& [id, stamp] : *files) {
                ids.insert(id);
            }
        }
        for (const std::string& id : ids) {
            const auto f = found.find(id);
            const auto b = before.find(id);
            const auto a = after.find(id);
            if (f == found.end()) {
                if (b != before.end() && a != after.end()) {
                    Lost(std::string(what) + " " + id);
                }
                continue;
            }
            const bool asBefore = b != before.end() && b->second == f->second;
            const bool asAfter = a != after.end() && a->second == f->second;
            if (!asBefore && !asAfter) {
                Damaged(std::string(what) + " " + id + " holds \"" + f->second.name +
                        "\" of round " + std::to_string(f->second.round) +
                        ", neither the version before nor after");
            }
        }
    }

    // The files as found after a kill, against what the journal says the loop
    // had done and was doing.
    void CheckAfterKill(const JournalRead& journal) {
        figures_.temporaryFilesRemoved += platform::RemoveStaleTemporaryFiles(root_.Path());
        bool listPresent = false;
        const FolderState found = ReadFolder(listPresent);
        const FolderState& before = journal.done;
        FolderState after = AfterRunning(journal);
        const std::string running = journal.running ? journal.running->kind : std::string();
        const std::string runningId =
            journal.running && !journal.running->args.empty() ? journal.running->args[0] : "";

        // A profile or macro the running operation was making.
        std::set<std::string> newProfiles, newMacros;
        for (const auto& [uuid, stamp] : found.profiles) {
            if (!before.profiles.contains(uuid)) {
                newProfiles.insert(uuid);
            }
        }
        for (const Item& i : found.profileList) {
            if (!before.profiles.contains(i.id)) {
                newProfiles.insert(i.id);
            }
        }
        for (const Item& i : found.macroList) {
            if (std::none_of(before.macroList.begin(), before.macroList.end(),
                             [&](const Item& b) { return b.id == i.id; })) {
                newMacros.insert(i.id);
            }
        }
        if (newProfiles.size() + newMacros.size() > 1) {
            Damaged("more than one new profile or macro");
        } else if (!newProfiles.empty()) {
            Resolve(after, *newProfiles.begin());
        } else if (!newMacros.empty()) {
            Resolve(after, *newMacros.begin());
        }

        if (!listPresent) {
            Lost(kProfileListName);
        }
        CompareList(kProfileListName, found.profileList, before.profileList, after.profileList);
        CompareFiles("profile", found.profiles, before.profiles, after.profiles);
        CompareList(macros::kMacroListFile, found.macroList, before.macroList, after.macroList);
        CompareFiles("macro file", found.macroFiles, before.macroFiles, after.macroFiles);

        // The lists and the files agree: every listed profile has its file;
        // every profile file is listed but while it is made or deleted (the
        // program's load lists it then); every macro file is listed (a macro
        // never saved has no file).
        for (const Item& i : found.profileList) {
            if (!platform::PathExists(folder_ + i.id + kProfileExtension)) {
                Lost("the file of listed profile " + i.name);
            }
        }
        for (const auto& profile : found.profiles) {
            const std::string& uuid = profile.first;
            const bool listed = std::any_of(found.profileList.begin(), found.profileList.end(),
                                            [&](const Item& i) { return i.id == uuid; });
            const bool changing = (running == "new" && newProfiles.contains(uuid)) ||
                                  (running == "del" && runningId == uuid);
            if (!listed && !changing) {
                Damaged("profile file " + uuid + " is not listed");
            }
        }
        for (const auto& macro : found.macroFiles) {
            const std::string& guid = macro.first;
            const bool listed = std::any_of(found.macroList.begin(), found.macroList.end(),
                                            [&](const Item& i) { return i.id == guid; });
            if (!listed) {
                Damaged("macro file " + guid + " is not listed");
            }
        }
    }

    // The program's start on the folder: the profile list loaded (and
    // repaired), every listed profile and macro read. Returns the state it
    // leaves, the next run's starting point. Every profile of `kept` must be
    // found.
    FolderState LoadAsTheProgram(const std::map<std::string, Stamp>& kept) {
        CProfileList list;
        list.SetPaths(folder_, template_);
        if (list.Init() != ProfileResult::kDone) {
            Damaged("the profile list does not load");
        }
        bool listPresent = false;
        const int before = figures_.filesChecked;
        FolderState s = ReadFolder(listPresent);
        figures_.filesChecked = before;
        if (s.profileList.size() != s.profiles.size() ||
            static_cast<int>(s.profiles.size()) != list.CountProfiles()) {
            Damaged("the loaded list does not name every profile file");
        }
        std::set<std::string> loaded;
        for (int i = 0; i < list.CountProfiles(); ++i) {
            const std::string path = list.GetProfilePathAt(i);
            const std::string uuid = CJsonFile::FileTitle(path);
            loaded.insert(uuid);
            CBasicProfiledata data;
            data.SetDefaultDataPath(template_);
            const Json::Value entry = data.LoadProfile(path);
            const Json::Value& round = entry[loop::kSaveRoundMember];
            const auto file = s.profiles.find(uuid);
            if (file == s.profiles.end() ||
                (round.isNull() ? -1 : round.asInt64()) != file->second.round) {
                Damaged("listed profile " + uuid + " does not load as saved");
            }
        }
        for (const auto& [uuid, stamp] : kept) {
            if (!loaded.contains(uuid)) {
                Lost("saved profile " + uuid + " (" + stamp.name + ") is not loaded");
            }
        }
        const macros::CMacroStore store(folder_);
        const std::vector<macros::MacroEntry> entries = store.List();
        for (size_t i = 0; i < entries.size(); ++i) {
            const auto file = s.macroFiles.find(entries[i].guid);
            const int64_t round = loop::RoundOfEvents(store.LoadEvents(static_cast<int>(i)));
            if (file == s.macroFiles.end() ? round != -1 : round != file->second.round) {
                Damaged("macro " + entries[i].name + " does not load as saved");
            }
        }
        return s;
    }

    // Starts the loop on the folder and returns once it runs; -1 when it
    // could not start.
    pid_t StartLoop(int64_t firstRound) {
        std::filesystem::remove(journal_);
        const std::string round = std::to_string(firstRound);
        std::vector<std::string> args = {M640_SAVE_LOOP, folder_, template_, journal_, round};
        std::vector<char*> argv;
        for (std::string& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        int ready[2];
        if (::pipe2(ready, O_CLOEXEC) != 0) {
            return -1;
        }
        const int log = ::open(log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        const pid_t parent = ::getpid();
        const pid_t pid = ::fork();
        if (pid == 0) {
            // Only async-signal-safe calls between fork and exec.
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != parent || ::dup2(ready[1], STDOUT_FILENO) < 0 ||
                ::dup2(log, STDERR_FILENO) < 0) {
                ::_exit(127);
            }
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(ready[1]);
        ::close(log);
        pollfd p{ready[0], POLLIN, 0};
        char byte = 0;
        const bool runs = pid > 0 && ::poll(&p, 1, kStartTimeoutMilliseconds) == 1 &&
                          ::read(ready[0], &byte, 1) == 1;
        ::close(ready[0]);
        if (pid > 0 && !runs) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        return runs ? pid : -1;
    }

    TestFolder root_;
    const std::string folder_;
    const std::string journal_;
    const std::string log_;
    const std::string template_;
    Json::Value templateDoc_;
    Figures figures_;
    std::vector<std::string> problems_;
};

TEST_F(KillTest, ProfilesAndMacrosSurviveSigkill) {
    ASSERT_TRUE(templateDoc_.isObject());
    uint64_t seed = std::random_device{}();
    if (const char* fixed = std::getenv("M640_KILL_SEED")) {
        seed = std::strtoull(fixed, nullptr, 10);
    }
    std::cout << "kill test seed " << seed << " (M640_KILL_SEED=" << seed << " replays it)\n";
    std::mt19937_64 random(seed);
    std::uniform_int_distribution<int> delay(0, kMaxKillDelayMicroseconds);

    FolderState state = LoadAsTheProgram({});
    int64_t round = 1;
    for (int k = 0; k < kKills && problems_.empty(); ++k) {
        const pid_t pid = StartLoop(round);
        if (pid < 0) {
            ++figures_.loopFailures;
            problems_.push_back("the save loop did not start: " + ReadBytes(log_));
            break;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        ++figures_.kills;
        if (!WIFSIGNALED(status) || WTERMSIG(status) != SIGKILL) {
            ++figures_.loopFailures;
            problems_.push_back("the save loop stopped before the kill: " + ReadBytes(log_));
        }

        const JournalRead journal = ReadJournal(journal_, state);
        figures_.rounds += journal.rounds;
        ++figures_.cut[journal.running ? journal.running->kind : "none"];
        round = std::max(round, journal.lastRound + 1);
        CheckAfterKill(journal);
        // Profiles saved completely before the kill: not being deleted.
        std::map<std::string, Stamp> kept = journal.done.profiles;
        if (journal.running && journal.running->kind == "del") {
            kept.erase(journal.running->args.at(0));
        }
        state = LoadAsTheProgram(kept);
        if (!problems_.empty()) {
            std::cout << "after kill " << figures_.kills << " (round " << journal.lastRound
                      << ", running: "
                      << (journal.running ? journal.running->kind : std::string("nothing"))
                      << "), the folder holds:\n";
            for (const std::string& file : FilesIn(folder_)) {
                std::cout << "  " << file << "\n";
            }
        }
    }
    for (const std::string& p : problems_) {
        ADD_FAILURE() << p;
    }

    RecordProperty("seed", std::to_string(seed));
    RecordProperty("kills", figures_.kills);
    RecordProperty("rounds", figures_.rounds);
    RecordProperty("files_checked", figures_.filesChecked);
    RecordProperty("temporary_files_removed", figures_.temporaryFilesRemoved);
    RecordProperty("damaged", figures_.damaged);
    RecordProperty("lost", figures_.lost);
    std::cout << "kill test: seed " << seed << ", kills " << figures_.kills << ", rounds "
              << figures_.rounds << ", files checked " << figures_.filesChecked
              << ", temporary files removed " << figures_.temporaryFilesRemoved << ", damaged "
              << figures_.damaged << ", lost " << figures_.lost << ", loop failures "
              << figures_.loopFailures << "; kills by operation cut:";
    for (const auto& [op, n] : figures_.cut) {
        std::cout << " " << op << " " << n;
    }
    std::cout << std::endl;
    EXPECT_EQ(figures_.kills, kKills);
    EXPECT_EQ(figures_.damaged, 0);
    EXPECT_EQ(figures_.lost, 0);
    EXPECT_EQ(figures_.loopFailures, 0);
}

}  // namespace
}  // namespace m640::profiles
