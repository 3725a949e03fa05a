// The save loop of the kill test: saves profiles, the profile list, the macro
// list and macro files through the program's own code, as fast as it can,
// until it is killed. Every round writes the round number into what it saves,
// so the test can tell each version from the one before.
//
//   m640_save_loop FOLDER TEMPLATE JOURNAL FIRST_ROUND
//
// FOLDER is the device's profile folder (profiles and macros), TEMPLATE the
// default-data file new profiles are made from, JOURNAL the file the
// operations are noted in (see save_loop.h). One byte on standard output says
// the profile list has been loaded and the loop starts. Exits with 3 when an
// operation fails: nothing in the loop may fail on a sound folder.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "macros/macro_model.h"
#include "profiles/profile_data.h"
#include "profiles/profile_list.h"
#include "save_loop.h"

namespace {

using m640::macros::CMacroStore;
using m640::macros::MacroEntry;
using m640::macros::MacroResult;
using m640::profiles::CJsonFile;
using m640::profiles::ProfileResult;

// A profile's data as the device page holds it, with the round stamped in.
class StampedProfile : public m640::profiles::CBasicProfiledata {
  public:
    void Stamp(int64_t round) { profile_[m640::testing::kSaveRoundMember] = Json::Int64(round); }
};

class Journal {
  public:
    explicit Journal(const char* path)
        : fd_(::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644)) {}
    bool IsOpen() const { return fd_ >= 0; }
    void Note(const std::string& line) const {
        const std::string text = line + "\n";
        // One write per line: a line in the file is whole.
        if (::write(fd_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
            std::perror("journal");
            ::_exit(4);
        }
    }

  private:
    int fd_;
};

[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "save loop: %s failed\n", what.c_str());
    std::fflush(stderr);
    ::_exit(3);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s FOLDER TEMPLATE JOURNAL FIRST_ROUND\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    const std::string templatePath = argv[2];
    const Journal journal(argv[3]);
    int64_t round = std::stoll(argv[4]);
    if (!journal.IsOpen()) {
        Fail("opening the journal");
    }

    m640::profiles::CProfileList profiles;
    profiles.SetPaths(folder, templatePath);
    if (profiles.Init() != ProfileResult::kDone) {
        Fail("loading the profile list");
    }
    CMacroStore macros(folder);
    StampedProfile data;
    data.SetDefaultDataPath(templatePath);
    if (::write(STDOUT_FILENO, "r", 1) != 1) {
        Fail("telling the test");
    }

    // The steps of a round, each on the state the others left. A run starts
    // at another step each round, so that the kills, which mostly come early
    // in a run, cut every one of them.
    const std::vector<std::function<void(int64_t)>> steps = {
        // A profile made or deleted now and then, or the selection moved.
        [&](int64_t round) {
            const int count = profiles.CountProfiles();
            if (count < 3 || (round % 3 == 0 && count < 6)) {
                journal.Note("B new");
                if (profiles.NewProfile() != ProfileResult::kDone) {
                    Fail("NewProfile");
                }
                const size_t index = static_cast<size_t>(profiles.GetSelectedIndex());
                journal.Note("E new " + profiles.GetCurrentUuid() + " " +
                             profiles.Names().at(index));
            } else if (round % 3 == 1 && count > 3) {
                const std::string uuid = profiles.GetCurrentUuid();
                journal.Note("B del " + uuid);
                if (profiles.DeleteProfile() != ProfileResult::kDone) {
                    Fail("DeleteProfile");
                }
                journal.Note("E del " + uuid);
            } else if (round % 3 == 2) {
                const int index = (profiles.GetSelectedIndex() + 1) % count;
                const std::string uuid = CJsonFile::FileTitle(profiles.GetProfilePathAt(index));
                journal.Note("B sel " + uuid);
                if (profiles.SelectProfile(index, true) != ProfileResult::kDone) {
                    Fail("SelectProfile");
                }
                journal.Note("E sel " + uuid);
            }
        },
        // The selected profile renamed.
        [&](int64_t round) {
            const std::string what =
                "ren " + profiles.GetCurrentUuid() + " p" + std::to_string(round);
            journal.Note("B " + what);
            if (profiles.RenameProfile("p" + std::to_string(round)) != ProfileResult::kDone) {
                Fail("RenameProfile");
            }
            journal.Note("E " + what);
        },
        // The selected profile's data saved with the round in it.
        [&](int64_t round) {
            const std::string path = profiles.CurrentProfilePath();
            data.SetProfilePath(path);
            data.LoadProfile(path);
            data.Stamp(round);
            const std::string what =
                "save " + profiles.GetCurrentUuid() + " " + std::to_string(round);
            journal.Note("B " + what);
            if (!data.SaveProfile()) {
                Fail("SaveProfile");
            }
            journal.Note("E " + what);
        },
        // A macro added or deleted now and then.
        [&](int64_t round) {
            const std::vector<MacroEntry> list = macros.List();
            if (list.size() < 2 || (round % 2 == 1 && list.size() < 5)) {
                journal.Note("B mnew");
                const m640::macros::MacroAdded added = macros.NewMacro();
                if (added.result != MacroResult::kDone) {
                    Fail("NewMacro");
                }
                journal.Note("E mnew " + macros.List().at(static_cast<size_t>(added.index)).guid +
                             " " + added.name);
            } else if (round % 2 == 0 && list.size() > 2) {
                const size_t index = static_cast<size_t>(round) % list.size();
                std::vector<m640::profiles::KeyAssignItem> keys = data.GetKeyList();
                journal.Note("B mdel " + list[index].guid);
                if (macros.DeleteMacro(static_cast<int>(index), &profiles, data, keys) !=
                    MacroResult::kDone) {
                    Fail("DeleteMacro");
                }
                journal.Note("E mdel " + list[index].guid);
            }
        },
        // A macro renamed.
        [&](int64_t round) {
            const std::vector<MacroEntry> list = macros.List();
            if (list.empty()) {
                return;
            }
            const size_t index = static_cast<size_t>(round) % list.size();
            const std::string name = "m" + std::to_string(round);
            journal.Note("B mren " + list[index].guid + " " + name);
            if (macros.RenameMacro(static_cast<int>(index), name) != MacroResult::kDone) {
                Fail("RenameMacro");
            }
            journal.Note("E mren " + list[index].guid + " " + name);
        },
        // A macro's events saved with the round in them.
        [&](int64_t round) {
            const std::vector<MacroEntry> list = macros.List();
            if (list.empty()) {
                return;
            }
            const size_t index = static_cast<size_t>(round + 1) % list.size();
            const std::string what =
                "mev " + list[index].guid + " " + std::to_string(round) + " " + list[index].name;
            journal.Note("B " + what);
            if (macros.SaveEvents(static_cast<int>(index), m640::testing::EventsOfRound(round)) !=
                MacroResult::kDone) {
                Fail("SaveEvents");
            }
            journal.Note("E " + what);
        },
    };

    for (;; ++round) {
        journal.Note("R " + std::to_string(round));
        // Five starting points for six steps: over 30 rounds every step kind
        // meets every starting point.
        const size_t first = static_cast<size_t>(round % 5);
        for (size_t i = 0; i < steps.size(); ++i) {
            steps[(first + i) % steps.size()](round);
        }
    }
}
