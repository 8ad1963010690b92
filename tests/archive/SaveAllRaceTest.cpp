// Save all through the real window while a second thread swaps one folder of the archive with a link to
// an outside copy of it (renameat2 with RENAME_EXCHANGE, a random 0-200 us apart) again and again: the
// check of a folder and the use of its name are two moments, and a swap between them must not redirect
// a single write, rename, delete or folder creation. After every save, with the folder put back, the
// outside copy is exactly as it was, and the save is either whole (every listed result in place, no
// marker, the index calling it saved, the lock free, no staged file left) or refused with its reason.
// Full saves, quiet saves and the closing save take turns, so the observation summary, the index, the
// hash cache and the lock are all written under the swaps. Some folders are raced again below a program
// folder the saving thread may write but not read. Links and FIFOs planted at staged names during saves
// are never written through nor waited on.
#include "tests/archive/ArchivePlaces.h"
#include "tests/archive/NameSwapper.h"
#include "tests/archive/SaveAllWindowFixture.h"
#include "tests/support/FolderAccess.h"

#include <QRect>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <sys/stat.h>
#include <thread>

using namespace tessoral_test;
namespace fs = std::filesystem;

namespace {

struct TRaceCase {
    TPlace Place;
    // The program folder may be written but not read by the saving thread (mode 0333).
    bool UnreadableRoot;
    int Saves;
};

void PrintTo(const TRaceCase& race, std::ostream* out) {
    *out << PlaceName(race.Place) << (race.UnreadableRoot ? " below an unreadable root" : "") << ", "
         << race.Saves << " saves";
}

// The case's name as a test's name may hold it.
std::string TestNameOf(const TRaceCase& race) {
    std::string name;
    for (const char c : std::string(PlaceName(race.Place)))
        if (std::isalnum(static_cast<unsigned char>(c)))
            name += c;
    return name + (race.UnreadableRoot ? "BelowAnUnreadableRoot" : "");
}

// Swaps `place` with `link` until stopped, then leaves the place as it found it.
using TFolderSwapper = TNameSwapper;

// Every regular file below the folder whose name ends in ".pending": a staged file a save left behind.
int PendingFilesBelow(const std::string& folder) {
    int count = 0;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file() && entry.path().extension() == kPendingSuffix)
            ++count;
    return count;
}

// Saves through the real window under attack, and what a whole save leaves.
class SaveAllUnderAttack : public SaveAllWindow {
protected:
    void SetUp() override {
        SaveAllWindow::SetUp();
        // A corner of the window: the captures are not what these saves are about.
        SetSaveAllGrabForTesting([](QWidget& window) { return window.grab(QRect(0, 0, 64, 48)); });
    }

    // The Analysis as a successful save of `window` must leave it.
    void ExpectWhole(TForm1& window, const std::string& observation, const std::string& analysis) {
        EXPECT_FALSE(fs::exists(fs::symlink_status(JoinPath(analysis, "INCOMPLETE.txt"))));
        const std::string list = ReadFileBytes(JoinPath(analysis, "Saved_Files.txt"));
        EXPECT_NE(list.find("Data/Detection.csv\r\n"), std::string::npos);
        std::size_t start = 0;
        for (std::size_t end; (end = list.find("\r\n", start)) != std::string::npos; start = end + 2) {
            const std::string entry = list.substr(start, end - start);
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(JoinPath(analysis, entry)))) << entry;
        }
        const std::string index = ReadFileBytes(JoinPath(observation, "Analysis_Index.csv"));
        const std::string name = fs::path(analysis).filename().string();
        const std::size_t row = index.find(name);
        ASSERT_NE(row, std::string::npos);
        const std::string rowText = index.substr(row, index.find("\r\n", row) - row);
        EXPECT_NE(rowText.find(",Saved,"), std::string::npos) << rowText;
        EXPECT_EQ(PendingFilesBelow(observation), 0);
        ExpectFrameClosed(window);
    }
};

class SaveAllRaces : public SaveAllUnderAttack, public ::testing::WithParamInterface<TRaceCase> {
protected:
    // One save of the kind `turn` chooses; true when it reports success. A failure must be the save's
    // own box with its step and reason.
    bool SaveOnce(TForm1& form, int turn) {
        Dialogs().Reset();
        bool saved = false;
        switch (turn % 3) {
        case 0: // Save all clicked: a full save that rewrites and removes results
            form.MarkArchiveUnsaved(true);
            Dialogs().ExpectMessage(platform::DialogResult::Ok);
            QTest::mouseClick(form.btnExportAll, Qt::LeftButton);
            saved = !Dialogs().Shown().empty() &&
                    Dialogs().Shown().back().request.text.rfind("All available results saved:", 0) == 0;
            break;
        case 1: // the quiet save of a comment: the metadata only
            form.MarkArchiveUnsaved(false);
            Dialogs().ExpectMessage(platform::DialogResult::Ok);
            saved = form.SaveAllResults(true);
            break;
        default: { // the closing save, told not to close when it fails
            form.MarkArchiveUnsaved(turn % 2 == 0);
            Dialogs().ExpectMessage(platform::DialogResult::No);
            bool closeAnyway = true;
            saved = form.SaveAllResultsBeforeClose(closeAnyway);
            EXPECT_FALSE(closeAnyway);
            break;
        }
        }
        if (!saved) {
            EXPECT_EQ(Dialogs().Shown().size(), 1u);
            if (!Dialogs().Shown().empty()) {
                EXPECT_EQ(Dialogs().Shown().back().request.text.rfind(kSaveFailed, 0), 0u)
                    << Dialogs().Shown().back().request.text;
            }
            EXPECT_TRUE(ArchiveState.Unsaved);
        } else {
            EXPECT_FALSE(ArchiveState.Unsaved);
        }
        Dialogs().Reset();
        return saved;
    }
};

} // namespace

TEST_P(SaveAllRaces, AFolderSwappedForALinkDuringSavesChangesNothingOutsideAndEachSaveIsWholeOrRefused) {
    const TRaceCase& race = GetParam();
    TForm1& form = Analysed("J0332+5434", true, "", TBuildChoice{.Spectra = 4096});
    const std::string firstBox = ClickSaveAll(form);
    ASSERT_EQ(firstBox, "All available results saved:\n" + ArchiveState.AnalysisFolder);
    const std::string observation = ArchiveState.ObservationFolder;
    const std::string analysis = ArchiveState.AnalysisFolder;
    const std::string place = PlacePath(race.Place, observation, analysis);
    // Written but not read by this thread from here on: the save must hold it all the same.
    std::optional<TUnreadableFolder> unreadable;
    if (race.UnreadableRoot) {
        unreadable.emplace(program.Path(), fs::perms(0333));
        if (!unreadable->Unreadable())
            GTEST_SKIP() << "This thread reads the program folder whatever its mode.";
    }

    // The outside copy the link leads to, and the link itself in a folder of its own beside the archive
    // (one file system, as an exchange needs).
    TempFolder outside, swapArea;
    const std::string copy = JoinPath(outside.Path(), "copy");
    fs::copy(place, copy, fs::copy_options::recursive);
    const std::string link = JoinPath(swapArea.Path(), "link");
    fs::create_symlink(copy, link);
    const auto outsideBefore = TreeState(outside.Path(), true, true);
    if (::renameat2(AT_FDCWD, place.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE) != 0) {
        ASSERT_TRUE(errno == EINVAL || errno == ENOSYS) << errno;
        GTEST_SKIP() << "The temporary folder's file system cannot exchange two names.";
    }
    ASSERT_EQ(::renameat2(AT_FDCWD, place.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE), 0);

    int whole = 0, refused = 0, swaps = 0;
    for (int turn = 0; turn < race.Saves; ++turn) {
        SCOPED_TRACE("save " + std::to_string(turn));
        bool saved = false;
        {
            TFolderSwapper swapper(place, link, static_cast<unsigned>(turn));
            saved = SaveOnce(form, turn);
            swapper.Stop();
            ASSERT_FALSE(swapper.Failed());
            swaps += swapper.Swaps();
        }
        ASSERT_TRUE(fs::is_directory(fs::symlink_status(place)));
        ASSERT_EQ(TreeState(outside.Path(), true, true), outsideBefore);
        // The session keeps its folders, so every later save works where this one did.
        ASSERT_EQ(ArchiveState.ObservationFolder, observation);
        ASSERT_EQ(ArchiveState.AnalysisFolder, analysis);
        if (saved) {
            ++whole;
            ExpectWhole(form, observation, analysis);
        } else {
            ++refused;
        }
        if (HasFailure())
            break;
    }
    // A last save with nothing swapped finishes whatever a refused one left.
    form.MarkArchiveUnsaved(true);
    ASSERT_EQ(ClickSaveAll(form), "All available results saved:\n" + analysis);
    ExpectWhole(form, observation, analysis);
    std::printf("[ race ] %s%s: %d saves, %d whole, %d refused, %d swaps\n", PlaceName(race.Place),
                race.UnreadableRoot ? " below an unreadable root" : "", race.Saves, whole, refused, swaps);
    EXPECT_GT(swaps, race.Saves);
}

// A second thread keeps planting links to an outside file at the names the save's data files and
// reports are staged under: no save may write through one.
TEST_F(SaveAllWindow, LinksPlantedAtStagedFileNamesDuringSavesAreNeverWrittenThrough) {
    constexpr int kSaves = 100;
    // Now and then, so that some saves finish between two plants.
    constexpr int kLongestPlantPauseMicroseconds = 100000;
    SetSaveAllGrabForTesting([](QWidget& window) { return window.grab(QRect(0, 0, 64, 48)); });
    TForm1& form = Analysed("J0332+5434", true, "", TBuildChoice{.Spectra = 4096});
    const std::string firstBox = ClickSaveAll(form);
    ASSERT_EQ(firstBox, "All available results saved:\n" + ArchiveState.AnalysisFolder);
    const std::string staging = JoinPath(ArchiveState.AnalysisFolder, "_pending");
    TempFolder outside;
    const std::string target = outside.File("victim.csv");
    WriteFileBytes(target, "outside");
    const auto outsideBefore = TreeState(outside.Path(), true, true);
    int whole = 0, plants = 0;
    for (int turn = 0; turn < kSaves; ++turn) {
        SCOPED_TRACE("save " + std::to_string(turn));
        std::atomic<bool> stop{false};
        std::thread planter([&, turn] {
            std::mt19937 generator(static_cast<unsigned>(turn));
            std::uniform_int_distribution<int> pause(0, kLongestPlantPauseMicroseconds);
            while (!stop) {
                std::this_thread::sleep_for(std::chrono::microseconds(pause(generator)));
                for (const char* entry :
                     {"Data/Detection.csv", "Reports/Summary.txt", "Data/Observation.obs.csv"})
                    plants += ::symlink(target.c_str(), JoinPath(staging, entry).c_str()) == 0 ? 1 : 0;
            }
        });
        form.MarkArchiveUnsaved(true);
        const std::string box = ClickSaveAll(form);
        stop = true;
        planter.join();
        ASSERT_EQ(TreeState(outside.Path(), true, true), outsideBefore);
        if (box.rfind("All available results saved:", 0) == 0)
            ++whole;
        else
            ASSERT_EQ(box.rfind(kSaveFailed, 0), 0u) << box;
        // The next save's staging starts empty of links: nothing here is a result.
        if (fs::exists(staging))
            for (const auto& entry : fs::recursive_directory_iterator(staging))
                if (entry.is_symlink())
                    fs::remove(entry.path());
    }
    std::printf("[ race ] staged file names: %d saves, %d whole, %d links planted\n", kSaves, whole, plants);
    EXPECT_GT(plants, 0);
}

// A second thread now and then plants FIFOs at the names the save's data files and reports are staged
// under: the create of a staged file must never wait for a reader (a watchdog turns such a wait into a
// failure), and each save is whole or refused with its reason.
TEST_F(SaveAllUnderAttack, FifosPlantedAtStagedFileNamesDuringSavesBlockNoSave) {
    constexpr int kSaves = 60;
    // Plants again and again a few milliseconds apart on even saves, so that they land before the save
    // creates its files; one plant at a random instant of the save on odd saves, so that some saves
    // finish whole beside one.
    constexpr int kLongestPlantPauseMicroseconds[] = {3000, 150000};
    TForm1& form = Analysed("J0332+5434", true, "", TBuildChoice{.Spectra = 4096});
    const std::string firstBox = ClickSaveAll(form);
    ASSERT_EQ(firstBox, "All available results saved:\n" + ArchiveState.AnalysisFolder);
    const std::string observation = ArchiveState.ObservationFolder;
    const std::string analysis = ArchiveState.AnalysisFolder;
    const std::string staging = JoinPath(analysis, "_pending");
    int whole = 0, plants = 0;
    std::string refusal;
    for (int turn = 0; turn < kSaves; ++turn) {
        SCOPED_TRACE("save " + std::to_string(turn));
        std::atomic<bool> stop{false};
        std::atomic<int> planted{0};
        std::thread planter([&, turn] {
            std::mt19937 generator(static_cast<unsigned>(turn));
            std::uniform_int_distribution<int> pause(0, kLongestPlantPauseMicroseconds[turn % 2]);
            for (int round = 0; !stop && (turn % 2 == 0 || round < 1); ++round) {
                const auto plantAt =
                    std::chrono::steady_clock::now() + std::chrono::microseconds(pause(generator));
                while (!stop && std::chrono::steady_clock::now() < plantAt)
                    std::this_thread::sleep_for(std::chrono::microseconds(500));
                for (const char* entry :
                     {"Data/Detection.csv", "Data/Observation.obs.csv", "Reports/Summary.txt"})
                    planted += !stop && ::mkfifo(JoinPath(staging, entry).c_str(), 0600) == 0 ? 1 : 0;
            }
        });
        form.MarkArchiveUnsaved(true);
        TFifoWatchdog watchdog(staging);
        const std::string box = ClickSaveAll(form);
        watchdog.Stop();
        stop = true;
        planter.join();
        plants += planted;
        ASSERT_FALSE(watchdog.Hung()) << "The save waited on a FIFO at a staged name.";
        if (box.rfind("All available results saved:", 0) == 0) {
            ++whole;
            ExpectWhole(form, observation, analysis);
        } else {
            ASSERT_EQ(box.rfind(kSaveFailed, 0), 0u) << box;
            refusal = box;
        }
        // The next save empties its staging folder itself; these go so that the next plants can land.
        if (fs::exists(staging))
            for (const auto& entry : fs::recursive_directory_iterator(staging))
                if (entry.is_fifo())
                    fs::remove(entry.path());
        if (HasFailure())
            break;
    }
    std::printf("[ race ] FIFOs at staged file names: %d saves, %d whole, %d FIFOs planted\n", kSaves, whole,
                plants);
    if (!refusal.empty())
        std::printf("[ race ] a refused save said: %s\n", refusal.c_str());
    EXPECT_GT(plants, 0);
}

// Each folder under 300 saves; two of them again with a program folder the saving thread may write but
// not read, which the save must hold just the same.
INSTANTIATE_TEST_SUITE_P(EachFolder, SaveAllRaces,
                         ::testing::Values(TRaceCase{TPlace::ObservationFolder, false, 300},
                                           TRaceCase{TPlace::ObservationSummary, false, 300},
                                           TRaceCase{TPlace::AnalysisFolder, false, 300},
                                           TRaceCase{TPlace::AnalysisData, false, 300},
                                           TRaceCase{TPlace::AnalysisImages, false, 300},
                                           TRaceCase{TPlace::ObservationFolder, true, 80},
                                           TRaceCase{TPlace::AnalysisData, true, 80}),
                         [](const ::testing::TestParamInfo<TRaceCase>& info) {
                             return TestNameOf(info.param);
                         });
