// Save all through the real window against links where the files it reads should be: what it reads to
// decide where to write, or copies into the archive, is its own file or none. A link at an older
// Analysis's comment or index record, at Preferred.txt, at the hash cache, at another observation's
// Input.sha256 or Observation_Summary, planted with no race, is not that file: nothing from where it
// leads reaches the archive and the Analysis lands in its own observation. Then the recording's sidecar
// and log swapped for a link to an outside file after the save has judged them, at the moment of the
// copy and by a racing thread: the copy is the record the save judged, or the save is refused, and the
// summary's fields never come from outside.
#include "archive/InputIdentity.h"
#include "platform/FileFaults.h"
#include "tests/archive/ArchivePlaces.h"
#include "tests/archive/NameSwapper.h"
#include "tests/archive/SaveAllWindowFixture.h"
#include "tests/support/HangWatchdog.h"

#include <QRect>
#include <cstdio>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace tessoral_test;
namespace fs = std::filesystem;

namespace {

const char kSaved[] = "All available results saved:\n";
const char kOutsideText[] = "OUTSIDE-TEXT-5c1e9a";
// An outside file put in a record's place: a sidecar of its own, so whatever reads it as the recording's
// (the copy, the summary's fields) would take its text into the archive.
const std::string kOutsideSidecar =
    std::string("{\n  \"integrity\": {\n    \"report\": \"") + kOutsideText + "\"\n  }\n}\n";
// A name that ends with this recording's origin tag and is listed before its own observation folder.
const char kOtherObservation[] = "B0329+54_2026-01-01_000000UTC_dur1s_external";

// Every regular file below the archive holding `text`; links are not followed.
std::vector<std::string> FilesHolding(const std::string& root, const std::string& text) {
    std::vector<std::string> holding;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (!entry.is_symlink() && entry.is_regular_file() &&
            ReadFileBytes(entry.path().string()).find(text) != std::string::npos)
            holding.push_back(entry.path().string());
    return holding;
}

// Replaces whatever stands at `place` with a link to `target`.
void LinkAt(const std::string& place, const std::string& target) {
    fs::remove(place);
    fs::create_symlink(target, place);
}

class SaveAllReadLinks : public SaveAllWindow {
protected:
    void SetUp() override {
        SaveAllWindow::SetUp();
        // A corner of the window: the captures are not what these saves are about.
        SetSaveAllGrabForTesting([](QWidget& window) { return window.grab(QRect(0, 0, 64, 48)); });
    }
    void TearDown() override {
        platform::SetFilePathObserver({});
        SaveAllWindow::TearDown();
    }

    // The archive as a fresh program folder has it: nothing but the window's own files.
    void ClearArchive() {
        for (const auto& entry : fs::directory_iterator(program.Path())) {
            const std::string name = entry.path().filename().string();
            if (name.find("_dur") != std::string::npos || name == kHashCacheFile)
                fs::remove_all(entry.path());
        }
    }

    // A small recording: 64 channels x 4096 spectra of 1 ms.
    const TBuildChoice small{.Spectra = 4096};

    // A case's window: the archive cleared, and the recording analysed afresh in the one window of the
    // test (opened at the first case).
    TForm1& FreshAnalysis(TForm1*& window, bool withSidecar) {
        ClearArchive();
        if (!window)
            window = &Analysed("J0332+5434", withSidecar, "", small);
        else
            OpenAndBuild(*window, "", small);
        return *window;
    }
};

} // namespace

TEST_F(SaveAllReadLinks, ALinkWhereAFileTheSaveReadsShouldBeIsNotThatFile) {
    enum class TRead { OlderComment, OlderIndexRecord, Preferred, HashCache, OtherInputSha, OtherSummary };
    const struct {
        const char* Name;
        TRead Read;
    } cases[] = {
        {"an older Analysis's Comment.txt", TRead::OlderComment},
        {"an older Analysis's Index_Record.txt", TRead::OlderIndexRecord},
        {"Preferred.txt", TRead::Preferred},
        {"the hash cache", TRead::HashCache},
        {"another observation's Input.sha256", TRead::OtherInputSha},
        {"another observation's Observation_Summary", TRead::OtherSummary},
    };
    TForm1* window = nullptr;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TForm1& form = FreshAnalysis(window, false);
        const std::string first = ClickSaveAll(form);
        ASSERT_EQ(first, kSaved + ArchiveState.AnalysisFolder);
        const std::string own = ArchiveState.ObservationFolder;
        const std::string older = ArchiveState.AnalysisFolder;
        const std::string ownSha =
            ReadFileBytes(JoinPath(JoinPath(own, kObservationSummaryFolder), kInputShaFile));
        ASSERT_EQ(ownSha.size(), 66u);
        // A new Analysis of the same recording: its first save searches the archive for its observation.
        OpenAndBuild(form, "", small);

        TempFolder outside;
        const std::string outsideFile = outside.File("outside.txt");
        std::string outsideText = std::string(kOutsideText) + "\r\n";
        const std::string other = program.File(kOtherObservation);
        switch (c.Read) {
        case TRead::OlderComment:
            LinkAt(JoinPath(older, "Comment.txt"), outsideFile);
            break;
        case TRead::OlderIndexRecord:
            outsideText = std::string("mitigation=") + kOutsideText + "\r\nSNR=" + kOutsideText + "\r\n";
            LinkAt(JoinPath(older, "Index_Record.txt"), outsideFile);
            break;
        case TRead::Preferred:
            LinkAt(JoinPath(own, "Preferred.txt"), outsideFile);
            break;
        case TRead::HashCache: {
            // An entry for this very recording, with a digest that is not its content's.
            outsideText = std::string("[SHA256]\r\n") + FileIdentityStamp(input) + "=" +
                          std::string(64, 'E') + "\r\n; " + kOutsideText + "\r\n";
            LinkAt(program.File(kHashCacheFile), outsideFile);
            break;
        }
        case TRead::OtherInputSha:
            // Another recording's observation whose Input.sha256 leads to this recording's digest.
            outsideText = ownSha;
            fs::create_directories(JoinPath(other, kObservationSummaryFolder));
            fs::create_symlink(outsideFile,
                               JoinPath(JoinPath(other, kObservationSummaryFolder), kInputShaFile));
            break;
        case TRead::OtherSummary:
            // Another observation whose summary folder leads to this recording's own.
            fs::create_directories(other);
            fs::create_symlink(JoinPath(own, kObservationSummaryFolder),
                               JoinPath(other, kObservationSummaryFolder));
            break;
        }
        WriteFileBytes(outsideFile, outsideText);
        const auto outsideBefore = TreeState(outside.Path(), true, true);
        const bool otherMade = fs::exists(other);
        const auto otherBefore = otherMade ? TreeState(other, true, true) : decltype(outsideBefore){};

        const std::string box = ClickSaveAll(form);

        EXPECT_EQ(box, kSaved + ArchiveState.AnalysisFolder);
        EXPECT_EQ(ArchiveState.ObservationFolder, own);
        EXPECT_NE(ArchiveState.AnalysisFolder, older);
        EXPECT_EQ(ReadFileBytes(JoinPath(JoinPath(own, kObservationSummaryFolder), kInputShaFile)), ownSha);
        EXPECT_EQ(TreeState(outside.Path(), true, true), outsideBefore);
        if (otherMade) {
            EXPECT_EQ(TreeState(other, true, true), otherBefore);
        }
        EXPECT_EQ(FilesHolding(program.Path(), kOutsideText), std::vector<std::string>());
        EXPECT_EQ(FilesHolding(program.Path(), std::string(64, 'E')), std::vector<std::string>());
        ExpectFrameClosed(form);
        if (otherMade)
            fs::remove_all(other);
        if (HasFailure())
            break;
    }
}

// The recording's sidecar and log beside it, each swapped for a link to an outside sidecar at the very
// moment the save copies it: the copy is the record the save judged, never the outside file, and the
// summary written later takes no field from where the link leads.
TEST_F(SaveAllReadLinks, ARecordSwappedForALinkWhenItIsCopiedIsNotCopiedFromOutside) {
    const struct {
        const char* Extension;
        const char* Copy;
    } cases[] = {{".json", "Acquisition.json"}, {".log", "Acquisition.log"}};
    TForm1* window = nullptr;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Extension);
        TForm1& form = FreshAnalysis(window, true);
        WriteFileBytes(files.File("b0329.log"),
                       "12:00:00 Recording started\r\n12:00:10 Recording stopped\r\n");
        const std::string record = files.File(std::string("b0329") + c.Extension);
        const std::string genuine = ReadFileBytes(record);

        TempFolder outside;
        const std::string outsideFile = outside.File("outside.txt");
        WriteFileBytes(outsideFile, kOutsideSidecar);
        const auto outsideBefore = TreeState(outside.Path(), true, true);
        const std::string prepared = files.File("prepared-link");
        fs::create_symlink(outsideFile, prepared);
        const std::string stagedTail = std::string(c.Copy) + kPendingSuffix;
        int swaps = 0;
        platform::SetFilePathObserver([&](platform::FileStep step, std::size_t, const std::string& path) {
            if (step == platform::FileStep::Copy && path.size() >= stagedTail.size() &&
                path.compare(path.size() - stagedTail.size(), stagedTail.size(), stagedTail) == 0 &&
                ::rename(prepared.c_str(), record.c_str()) == 0)
                ++swaps;
        });

        const std::string box = ClickSaveAll(form);
        platform::SetFilePathObserver({});

        EXPECT_EQ(swaps, 1);
        EXPECT_EQ(box, kSaved + ArchiveState.AnalysisFolder);
        const std::string copy =
            JoinPath(JoinPath(ArchiveState.ObservationFolder, kObservationSummaryFolder), c.Copy);
        EXPECT_EQ(ReadFileBytes(copy), genuine);
        EXPECT_EQ(TreeState(outside.Path(), true, true), outsideBefore);
        EXPECT_EQ(FilesHolding(program.Path(), kOutsideText), std::vector<std::string>());
        ExpectFrameClosed(form);
        // The genuine record back under its name for the next case.
        fs::remove(record);
        fs::remove(prepared);
        WriteFileBytes(record, genuine);
        if (HasFailure())
            break;
    }
}

// A second thread exchanges the recording's sidecar and log with links to an outside file while saves
// run: each save copies the genuine record or is refused with its reason, and nothing from outside
// reaches the archive.
TEST_F(SaveAllReadLinks, RecordsExchangedWithLinksDuringSavesAreCopiedWholeOrTheSaveIsRefused) {
    constexpr int kSaves = 60;
    TForm1& form = Analysed("J0332+5434", true, "", small);
    WriteFileBytes(files.File("b0329.log"), "12:00:00 Recording started\r\n12:00:10 Recording stopped\r\n");
    const std::string first = ClickSaveAll(form);
    ASSERT_EQ(first, kSaved + ArchiveState.AnalysisFolder);
    const std::string summary = JoinPath(ArchiveState.ObservationFolder, kObservationSummaryFolder);

    TempFolder outside;
    const std::string outsideFile = outside.File("outside.txt");
    WriteFileBytes(outsideFile, kOutsideSidecar);
    const auto outsideBefore = TreeState(outside.Path(), true, true);
    const struct {
        const char* Extension;
        const char* Copy;
    } records[] = {{".json", "Acquisition.json"}, {".log", "Acquisition.log"}};
    int whole = 0, refused = 0, exchanges = 0;
    for (int turn = 0; turn < kSaves; ++turn) {
        SCOPED_TRACE("save " + std::to_string(turn));
        const auto& r = records[turn % 2];
        const std::string record = files.File(std::string("b0329") + r.Extension);
        const std::string genuine = ReadFileBytes(record);
        const std::string link = files.File(std::string("swap") + r.Extension);
        fs::create_symlink(outsideFile, link);
        form.MarkArchiveUnsaved(true);
        std::string box;
        {
            TNameSwapper swapper(record, link, static_cast<unsigned>(turn));
            box = ClickSaveAll(form);
            swapper.Stop();
            ASSERT_FALSE(swapper.Failed());
            exchanges += swapper.Swaps();
        }
        fs::remove(link);
        ASSERT_EQ(ReadFileBytes(record), genuine);
        if (box == kSaved + ArchiveState.AnalysisFolder) {
            ++whole;
            EXPECT_EQ(ReadFileBytes(JoinPath(summary, r.Copy)), genuine);
        } else {
            ++refused;
            EXPECT_EQ(
                box.rfind(kSaveFailed + std::string("initialization\n\nCannot copy acquisition metadata."),
                          0),
                0u)
                << box;
        }
        ASSERT_EQ(TreeState(outside.Path(), true, true), outsideBefore);
        ASSERT_EQ(FilesHolding(program.Path(), kOutsideText), std::vector<std::string>());
        ExpectFrameClosed(form);
        if (HasFailure())
            break;
    }
    std::printf("[ race ] sidecar and log: %d saves, %d whole, %d refused, %d exchanges\n", kSaves, whole,
                refused, exchanges);
    EXPECT_GT(exchanges, kSaves);
}

// A file the save commits, met at the one moment between its check and its use: the summary's
// Observation.txt swapped for a link to an equal outside file when it is hashed against its staged copy
// (equal, the staged copy would be dropped and the link kept), or made before the save a hard link of
// one (a file shared with one outside is no file of the archive either); its staged copy swapped for a link
// or a hard link to an outside file just before the rename that commits it, or for a hard link as its
// commit begins; and the staged copy of the
// recording's sidecar made a hard link to an outside file just before it is created and written. Each
// save is saved or refused, nothing outside changes, the archive holds no link and no file shared with
// one outside, and the next save is whole.
TEST_F(SaveAllReadLinks, AFileSwappedWhileItIsCommittedLeavesNoLinkAndChangesNothingOutside) {
    enum class TSwap {
        TargetAtHash,
        TargetHardLinked,
        StagedLinkAtRename,
        StagedHardLinkBeforeCommit,
        StagedHardLinkAtRename,
        StagedHardLinkAtCreate
    };
    const struct {
        const char* Name;
        TSwap Swap;
    } cases[] = {
        {"Observation.txt for a link to an equal outside file when it is hashed", TSwap::TargetAtHash},
        {"Observation.txt for a hard link to an equal outside file before the save", TSwap::TargetHardLinked},
        {"the staged Observation.txt for a link at its rename", TSwap::StagedLinkAtRename},
        {"the staged Observation.txt for a hard link before its commit", TSwap::StagedHardLinkBeforeCommit},
        {"the staged Observation.txt for a hard link at its rename", TSwap::StagedHardLinkAtRename},
        {"the staged Acquisition.json for a hard link when it is created", TSwap::StagedHardLinkAtCreate},
    };
    // Every link below the archive, every file of it that has another name, and every file holding the
    // outside text, but for what the attack itself left at a staged name that the save refused.
    auto sharedOrLinked = [&](const std::string& staged) {
        std::vector<std::string> found;
        for (const auto& entry : fs::recursive_directory_iterator(program.Path()))
            if (entry.path() != staged &&
                (entry.is_symlink() ||
                 (entry.is_regular_file() &&
                  (fs::hard_link_count(entry.path()) > 1 ||
                   ReadFileBytes(entry.path().string()).find(kOutsideText) != std::string::npos))))
                found.push_back(entry.path().string());
        return found;
    };
    TForm1* window = nullptr;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TForm1& form = FreshAnalysis(window, true);
        const std::string first = ClickSaveAll(form);
        ASSERT_EQ(first, kSaved + ArchiveState.AnalysisFolder);
        const std::string summary = JoinPath(ArchiveState.ObservationFolder, kObservationSummaryFolder);
        const bool atCreate = c.Swap == TSwap::StagedHardLinkAtCreate;
        const std::string target = JoinPath(summary, atCreate ? "Acquisition.json" : "Observation.txt");
        const std::string staged = target + kPendingSuffix;
        const std::string genuine = ReadFileBytes(target);
        // The target rows meet an equal target; the others a stale one, which the save commits over.
        const bool atTarget = c.Swap == TSwap::TargetAtHash || c.Swap == TSwap::TargetHardLinked;
        if (!atTarget)
            WriteFileBytes(target, "stale\r\n");

        TempFolder outside;
        const std::string outsideFile = outside.File("outside.txt");
        WriteFileBytes(outsideFile, atTarget ? genuine : std::string(kOutsideText));
        int swaps = 0;
        if (c.Swap == TSwap::TargetHardLinked) {
            fs::remove(target);
            fs::create_hard_link(outsideFile, target);
            swaps = 1;
        }
        const auto outsideBefore = TreeState(outside.Path(), true, true);
        const platform::FileStep when = c.Swap == TSwap::TargetAtHash ? platform::FileStep::Open
                                        : c.Swap == TSwap::StagedHardLinkBeforeCommit
                                            ? platform::FileStep::Inspect
                                        : atCreate ? platform::FileStep::Copy
                                                   : platform::FileStep::Replace;
        const std::string& at = atCreate ? staged : target;
        platform::SetFilePathObserver([&](platform::FileStep step, std::size_t, const std::string& path) {
            if (swaps != 0 || step != when || path != at)
                return;
            ++swaps;
            std::error_code ignored;
            const std::string& place = c.Swap == TSwap::TargetAtHash ? target : staged;
            fs::remove(place, ignored);
            if (c.Swap == TSwap::TargetAtHash || c.Swap == TSwap::StagedLinkAtRename)
                fs::create_symlink(outsideFile, place, ignored);
            else
                fs::create_hard_link(outsideFile, place, ignored);
            if (ignored)
                swaps = -1000;
        });

        form.MarkArchiveUnsaved(true);
        const std::string box = ClickSaveAll(form);
        platform::SetFilePathObserver({});

        EXPECT_EQ(swaps, 1);
        EXPECT_TRUE(box == kSaved + ArchiveState.AnalysisFolder || box.rfind(kSaveFailed, 0) == 0) << box;
        EXPECT_EQ(TreeState(outside.Path(), true, true), outsideBefore);
        EXPECT_EQ(sharedOrLinked(staged), std::vector<std::string>()) << box;
        ExpectFrameClosed(form);

        std::error_code ignored;
        fs::remove(staged, ignored);
        form.MarkArchiveUnsaved(true);
        EXPECT_EQ(ClickSaveAll(form), kSaved + ArchiveState.AnalysisFolder);
        EXPECT_EQ(ReadFileBytes(target), genuine);
        EXPECT_EQ(sharedOrLinked(""), std::vector<std::string>());
        if (HasFailure())
            break;
    }
}

// The recording's sidecar swapped for a link to an outside sidecar of this program while the save reads
// it for what it writes besides the copy: at the read that tags the observation folder with its origin
// (and back at once), and from the first image on, when the quality report reads it. The folder is
// tagged by the genuine record, and nothing from outside reaches the archive.
TEST_F(SaveAllReadLinks, ASidecarSwappedForALinkWhileItIsReadGivesTheArchiveNothingFromOutside) {
    enum class TRead { Origin, QualityReport };
    const struct {
        const char* Name;
        TRead Read;
    } cases[] = {{"the origin tag", TRead::Origin}, {"the quality report", TRead::QualityReport}};
    const std::string outsideSidecar =
        std::string("{\n  \"application\": {\n    \"name\": \"Tessoral\"\n  },\n  \"observation\": {\n") +
        "    \"recording_completed\": \"" + kOutsideText + "\",\n    \"calculated_duration_s\": \"" +
        kOutsideText + "\"\n  },\n  \"integrity\": {\n    \"passed\": \"" + kOutsideText +
        "\",\n    \"report\": \"" + kOutsideText + "\"\n  },\n  \"acquisition\": {\n" +
        "    \"dropped_blocks\": \"" + kOutsideText + "\"\n  }\n}\n";
    // Another program's sidecar: the recording is external.
    const std::string otherProgram =
        "{\n  \"application\": {\n    \"name\": \"Other recorder\"\n  },\n  \"integrity\": {\n"
        "    \"passed\": \"true\"\n  }\n}\n";
    TForm1* window = nullptr;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TForm1& form = FreshAnalysis(window, true);
        const std::string record = files.File("b0329.json");
        if (c.Read == TRead::Origin)
            WriteFileBytes(record, otherProgram);
        const std::string genuine = ReadFileBytes(record);

        TempFolder outside;
        const std::string outsideFile = outside.File("outside.json");
        WriteFileBytes(outsideFile, outsideSidecar);
        const auto outsideBefore = TreeState(outside.Path(), true, true);
        const std::string prepared = files.File("prepared-link");
        const std::string restore = files.File("restore");
        fs::create_symlink(outsideFile, prepared);
        WriteFileBytes(restore, genuine);
        enum { Waiting, Swapped, Restored } state = Waiting;
        platform::SetFilePathObserver([&](platform::FileStep step, std::size_t, const std::string& path) {
            if (state == Waiting) {
                const bool now = c.Read == TRead::Origin ? step == platform::FileStep::Open && path == record
                                                         : path.find("/Images/") != std::string::npos;
                if (now && ::rename(prepared.c_str(), record.c_str()) == 0)
                    state = Swapped;
            } else if (state == Swapped && c.Read == TRead::Origin && path != record &&
                       ::rename(restore.c_str(), record.c_str()) == 0) {
                state = Restored;
            }
        });

        const std::string box = ClickSaveAll(form);
        platform::SetFilePathObserver({});

        EXPECT_EQ(state, c.Read == TRead::Origin ? Restored : Swapped);
        EXPECT_EQ(box, kSaved + ArchiveState.AnalysisFolder);
        if (c.Read == TRead::Origin) {
            const std::string tail = "_external";
            EXPECT_EQ(ArchiveState.ObservationFolder.compare(
                          ArchiveState.ObservationFolder.size() - tail.size(), tail.size(), tail),
                      0)
                << ArchiveState.ObservationFolder;
        }
        EXPECT_EQ(TreeState(outside.Path(), true, true), outsideBefore);
        EXPECT_EQ(FilesHolding(program.Path(), kOutsideText), std::vector<std::string>());
        ExpectFrameClosed(form);
        // The genuine record of this program back under its name for the next case.
        std::error_code ignored;
        fs::remove(record, ignored);
        fs::remove(prepared, ignored);
        fs::remove(restore, ignored);
        WriteFileBytes(record,
                       "{\n  \"schema_version\": 1,\n  \"application\": {\n    \"name\": \"Tessoral\",\n"
                       "    \"version\": \"1.0.0\"\n  }\n}\n");
        if (HasFailure())
            break;
    }
}

// A FIFO where a file the save reads should be, planted before the save: at an older Analysis's comment,
// index record or list of saved files, at this Analysis's list and journal, at Input.sha256, the hash
// cache, Preferred.txt, and at the recording's sidecar and log. No read waits for a writer: each save ends,
// saved or refused with its reason, and once the FIFO is gone the next save is whole.
TEST_F(SaveAllReadLinks, AFifoWhereAFileTheSaveReadsShouldBeNeverHangsTheSave) {
    enum class TPlace { OlderAnalysis, ThisAnalysis, Observation, Summary, Root, Recording };
    const struct {
        const char* Name;
        TPlace Place;
    } cases[] = {
        {"Comment.txt", TPlace::OlderAnalysis},
        {"Index_Record.txt", TPlace::OlderAnalysis},
        {"Saved_Files.txt", TPlace::OlderAnalysis},
        {"Saved_Files.txt", TPlace::ThisAnalysis},
        {"Pending_Files.txt", TPlace::ThisAnalysis},
        {kInputShaFile, TPlace::Summary},
        {kHashCacheFile, TPlace::Root},
        {"Preferred.txt", TPlace::Observation},
        {"b0329.json", TPlace::Recording},
        {"b0329.log", TPlace::Recording},
    };
    TForm1* window = nullptr;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name + std::string(c.Place == TPlace::OlderAnalysis ? " of an older Analysis" : ""));
        TForm1& form = FreshAnalysis(window, true);
        WriteFileBytes(files.File("b0329.log"), "12:00:00 Recording started\r\n");
        const std::string first = ClickSaveAll(form);
        ASSERT_EQ(first, kSaved + ArchiveState.AnalysisFolder);
        const std::string older = ArchiveState.AnalysisFolder;
        if (c.Place == TPlace::OlderAnalysis)
            OpenAndBuild(form, "", small);
        else
            form.MarkArchiveUnsaved(true);
        const std::string folder = c.Place == TPlace::OlderAnalysis  ? older
                                   : c.Place == TPlace::ThisAnalysis ? ArchiveState.AnalysisFolder
                                   : c.Place == TPlace::Observation  ? ArchiveState.ObservationFolder
                                   : c.Place == TPlace::Summary
                                       ? JoinPath(ArchiveState.ObservationFolder, kObservationSummaryFolder)
                                   : c.Place == TPlace::Root ? program.Path()
                                                             : files.Path();
        const std::string fifo = JoinPath(folder, c.Name);
        std::error_code ignored;
        fs::remove(fifo, ignored);
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

        std::string box;
        {
            const HangWatchdog watchdog(std::string("a save with a FIFO at ") + fifo);
            box = ClickSaveAll(form);
        }
        EXPECT_TRUE(box == kSaved + ArchiveState.AnalysisFolder || box.rfind(kSaveFailed, 0) == 0) << box;
        ExpectFrameClosed(form);

        fs::remove(fifo, ignored);
        form.MarkArchiveUnsaved(true);
        EXPECT_EQ(ClickSaveAll(form), kSaved + ArchiveState.AnalysisFolder);
        if (HasFailure())
            break;
    }
}

// A second thread exchanges the recording's sidecar with a FIFO while saves run: no save waits on it.
TEST_F(SaveAllReadLinks, ASidecarExchangedWithAFifoDuringSavesNeverHangsASave) {
    constexpr int kSaves = 40;
    TForm1& form = Analysed("J0332+5434", true, "", small);
    const std::string record = files.File("b0329.json");
    const std::string fifo = files.File("swap.json");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    int saved = 0, refused = 0, exchanges = 0;
    for (int turn = 0; turn < kSaves; ++turn) {
        SCOPED_TRACE("save " + std::to_string(turn));
        form.MarkArchiveUnsaved(true);
        std::string box;
        {
            const HangWatchdog watchdog("a save while the sidecar is exchanged with a FIFO");
            TNameSwapper swapper(record, fifo, static_cast<unsigned>(turn));
            box = ClickSaveAll(form);
            swapper.Stop();
            ASSERT_FALSE(swapper.Failed());
            exchanges += swapper.Swaps();
        }
        struct stat info {};
        ASSERT_EQ(::lstat(record.c_str(), &info), 0);
        ASSERT_TRUE(S_ISREG(info.st_mode));
        if (box == kSaved + ArchiveState.AnalysisFolder)
            ++saved;
        else if (box.rfind(kSaveFailed, 0) == 0)
            ++refused;
        else
            ADD_FAILURE() << box;
        ExpectFrameClosed(form);
        if (HasFailure())
            break;
    }
    std::printf("[ race ] sidecar and FIFO: %d saves, %d saved, %d refused, %d exchanges\n", kSaves, saved,
                refused, exchanges);
    EXPECT_GT(exchanges, kSaves);
}
