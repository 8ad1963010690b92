// Save all through the real window when the disk fails it: every file operation of a save failed in turn
// (a first save, a full re-save with changed results, a metadata-only save), and a full disk, as a
// file-size limit in a child process and, as root, a small tmpfs. Whatever fails, every file under its
// name is the old or the new version, the box names the step that failed, the window, edits, pages and
// plot come back as they were, the lock is free, and a retry in the same process converges to the
// fault-free archive byte for byte. A hash cache that cannot be stored fails no save: the log says why.
#include "archive/AnalysisCommit.h"
#include "archive/ArchiveStatus.h"
#include "archive/InputIdentity.h"
#include "archive/SaveAllStep.h"
#include "platform/FileFaults.h"
#include "platform/Files.h"
#include "platform/ProgramFolder.h"
#include "tests/archive/AnalysisSaveDriver.h"
#include "tests/archive/SaveAllWindowFixture.h"

#include <QDir>
#include <QPlainTextEdit>
#include <QStringList>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <spawn.h>
#include <stdexcept>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace tessoral_test;
namespace fs = std::filesystem;
using platform::FileStep;

namespace {

const char kSaved[] = "All available results saved:\n";
const char kSavingMarker[] = "Save in progress or interrupted. Retry Save all. ";
const char kIndexFailedMarker[] = "Index update failed; retry Save all.";
// Set in the environment of the child that saves under a file-size limit.
const char kDiskFullChild[] = "TESSORAL_SAVEALL_DISK_FULL_CHILD";

// What a save leaves in memory for the next one; put back before each run so every run starts equal.
struct TArchiveMemory {
    std::string ObservationFolder, AnalysisFolder, InputSha256, LastSaved;
    bool Unsaved = false, SettingsChanged = false;
};

TArchiveMemory RememberArchive() {
    return {ArchiveState.ObservationFolder, ArchiveState.AnalysisFolder, ArchiveState.InputSha256,
            ArchiveState.LastSaved,         ArchiveState.Unsaved,        ArchiveState.SettingsChanged};
}

void RestoreArchive(const TArchiveMemory& memory) {
    ArchiveState.ObservationFolder = memory.ObservationFolder;
    ArchiveState.AnalysisFolder = memory.AnalysisFolder;
    ArchiveState.InputSha256 = memory.InputSha256;
    ArchiveState.LastSaved = memory.LastSaved;
    ArchiveState.Unsaved = memory.Unsaved;
    ArchiveState.SettingsChanged = memory.SettingsChanged;
}

// One file operation of a fault-free save: its kind, the step label Save all showed, whether the
// Analysis folder held INCOMPLETE.txt just before it, and whether the save frame was still open.
struct TOperation {
    FileStep Step;
    std::string Label;
    std::string Path;
    bool MarkerBefore;
    bool Saving;
};

// The save under test, prepared through the window's buttons. The first save runs on a fresh
// archive; the full re-save follows a saved Analysis after a fold, a search, a phase scramble and a
// MULTI-BIN run; the metadata-only save follows that save after a comment and the Preferred box.
enum TScenario { kFirstSave, kFullResave, kMetadataOnly };

const char* const kScenarioNames[] = {"FirstSave", "FullResave", "MetadataOnly"};

// The window's archive in memory (/dev/shm): the program folder is pointed there, so the save's
// thousands of syncs cost nothing and a whole archive is copied back in an instant.
class SaveAllArchiveWindow : public SaveAllWindow {
protected:
    void SetUp() override {
        SaveAllWindow::SetUp();
        work = memory.Path() + "/program";
        pristine = memory.Path() + "/pristine";
        fs::create_directories(work);
        platform::SetProgramFolderForTesting(work);
    }
    void TearDown() override {
        platform::SetFileStepObserver(nullptr);
        platform::SetFilePathObserver(nullptr);
        platform::ClearFileFaults();
        SetHashCacheLockWaitForTesting(kHashCacheLockWaitMs);
        clock.reset();
        SaveAllWindow::TearDown();
        platform::SetProgramFolderForTesting(program.Path());
    }

    // The archive and the memory as they stand before the save under test, kept to start each run from;
    // from here on the clock stands still, so every save writes the same bytes.
    void KeepPreSaveState(TForm1& form) {
        screen = ScreenOf(form);
        preSave = RememberArchive();
        CopyTree(work, pristine);
        before = SnapshotTree(work);
        clock.emplace();
    }
    void BackToPreSaveState() {
        CopyTree(pristine, work);
        RestoreArchive(preSave);
    }

    static void ExpectSaved(const std::string& box) { EXPECT_EQ(box, kSaved + ArchiveState.AnalysisFolder); }

    // A fault-free Save all watched operation by operation; asserts its success and keeps the archive
    // it leaves as the reference.
    std::vector<TOperation> ReferenceSave(TForm1& form) {
        std::vector<TOperation> operations;
        platform::SetFilePathObserver([&](FileStep step, std::size_t, const std::string& path) {
            const std::string& analysis = ArchiveState.AnalysisFolder;
            operations.push_back({step, RunningSaveAllStep(), path,
                                  !analysis.empty() && fs::exists(JoinPath(analysis, kIncompleteMarkerFile)),
                                  ArchiveState.Saving});
        });
        const std::string box = ClickSaveAll(form);
        platform::SetFilePathObserver(nullptr);
        ExpectSaved(box);
        observation = ArchiveState.ObservationFolder;
        analysis = ArchiveState.AnalysisFolder;
        after = SnapshotTree(work);
        EXPECT_EQ(TreeDifference(after, WithoutLeftovers(after)), "")
            << "the fault-free save left work behind";
        EXPECT_EQ(IndexProblems(observation, ""), "");
        // The index lists the saved Analysis "Saved" (IndexProblems above proves that this is true).
        const std::string index = ReadFileBytes(JoinPath(observation, "Analysis_Index.csv"));
        const std::size_t row = index.find("\"" + fs::path(analysis).filename().string() + "\"");
        EXPECT_NE(row, std::string::npos);
        EXPECT_NE(index.find(",Saved,", row), std::string::npos) << index;
        EXPECT_EQ(ScreenOf(form), screen);
        ExpectFrameClosed(form);
        return operations;
    }

    // After a failed save: the archive holds old or new files, the marker tells what happened, the
    // box names the step, the screen and memory are as before.
    void ExpectFailedSave(TForm1& form, const std::string& box, const std::string& label, bool markerBefore) {
        const std::string heading = kSaveFailed + label + "\n\n";
        EXPECT_EQ(box.rfind(heading, 0), 0u) << box;
        EXPECT_GT(box.size(), heading.size()) << "a failure without its message";
        const auto now = SnapshotTree(work);
        EXPECT_EQ(OldOrNewProblems(before, after, now), "");
        // The index may be missing only where no save had written one yet.
        const std::string index = JoinPath(observation, "Analysis_Index.csv");
        if (fs::exists(index) || before.count(fs::relative(index, work).generic_string())) {
            EXPECT_EQ(IndexProblems(observation, analysis), "");
        }
        const std::string marker =
            fs::relative(JoinPath(analysis, kIncompleteMarkerFile), work).generic_string();
        if (markerBefore) {
            ASSERT_TRUE(now.count(marker)) << "INCOMPLETE.txt gone after a failure";
            EXPECT_EQ(now.at(marker).rfind(kSavingMarker, 0), 0u);
        } else if (now.count(marker)) {
            // Once the marker went, only a failed index brings it back.
            EXPECT_EQ(now.at(marker), kIndexFailedMarker);
            EXPECT_EQ(label, kCommitStepLabel);
        }
        EXPECT_TRUE(ArchiveState.Unsaved);
        EXPECT_EQ(ScreenOf(form), screen);
        ExpectFrameClosed(form);
    }

    // A fault-free retry in the same process, with what the failed save left in memory.
    void ExpectRetryConverges(TForm1& form) {
        EXPECT_EQ(ClickSaveAll(form), kSaved + analysis);
        EXPECT_EQ(TreeDifference(after, SnapshotTree(work)), "");
        EXPECT_FALSE(ArchiveState.Unsaved);
        EXPECT_EQ(ScreenOf(form), screen);
        ExpectFrameClosed(form);
    }

    MemoryFolder memory;
    std::string work, pristine;
    std::optional<FixedSaveClock> clock;
    Screen screen{};
    TArchiveMemory preSave;
    std::map<std::string, std::string> before, after;
    std::string observation, analysis;
};

// The operations a scenario fails, 1-based. Every operation of the window's own work: the input's
// identity, the hash cache, the observation folder, its lock and summary and the Analysis folder (all
// that comes before the index is first written, which reads Preferred.txt first), then the producers,
// captures and reports (from the first producer's step label to the first metadata file). Of the rest,
// the marking and the commit protocol that the plain fault matrix fails at every operation: one in
// kStride, under every step label the first operation of each kind, and the clean-up at the end. So
// every label and every kind of operation fails at least once.
constexpr std::size_t kStride = 16;

std::vector<std::size_t> ChosenOperations(const std::vector<TOperation>& operations,
                                          const std::string& observation) {
    const std::string preferred = JoinPath(observation, "Preferred.txt");
    const std::string metadata = "/_pending/Analysis_Settings.json";
    std::set<std::pair<std::string, FileStep>> met;
    std::vector<std::size_t> chosen;
    std::size_t lastOfFrame = operations.size();
    while (lastOfFrame > 0 && !operations[lastOfFrame - 1].Saving)
        --lastOfFrame;
    bool beforeIndex = true, producing = false;
    for (std::size_t n = 1; n <= operations.size(); ++n) {
        const TOperation& operation = operations[n - 1];
        beforeIndex = beforeIndex && operation.Path != preferred;
        if (operation.Path.size() >= metadata.size() &&
            operation.Path.compare(operation.Path.size() - metadata.size(), metadata.size(), metadata) == 0)
            producing = false;
        else if (operation.Label != "initialization" && operation.Label != kCommitStepLabel &&
                 operation.Label != "reports and observation summary")
            producing = true;
        const bool firstOfKind = met.insert({operation.Label, operation.Step}).second;
        if (beforeIndex || producing || firstOfKind || n % kStride == 0 || n + 5 > lastOfFrame)
            chosen.push_back(n);
    }
    return chosen;
}

// The operations of the hash cache's store, 1-based and inclusive, from the lock on the archive root to
// the sync of the root after the cache is replaced; {0, 0} when the save stored nothing (the cache held
// the input already).
std::pair<std::size_t, std::size_t> HashCacheStore(const std::vector<TOperation>& operations,
                                                   const std::string& root) {
    const auto isRoot = [&](const std::string& path) { return JoinPath(path, "") == JoinPath(root, ""); };
    const std::string cache = JoinPath(root, kHashCacheFile);
    std::size_t first = 0;
    for (std::size_t n = 1; n <= operations.size(); ++n) {
        const TOperation& operation = operations[n - 1];
        if (!first && operation.Step == FileStep::Lock && isRoot(operation.Path))
            first = n;
        if (first && operation.Step == FileStep::Replace && operation.Path == cache) {
            std::size_t last = n;
            while (last < operations.size() && operations[last].Step == FileStep::Sync &&
                   isRoot(operations[last].Path))
                ++last;
            return {first, last};
        }
    }
    return {0, 0};
}

class SaveAllFaults : public SaveAllArchiveWindow, public ::testing::WithParamInterface<int> {
protected:
    TForm1& Prepare(TScenario scenario) {
        TForm1& form = Analysed("J0332+5434", false, "", {.Mitigation = true});
        form.pcMiniPrestoAnalysis->setCurrentWidget(form.tsMiniReadfile);
        if (scenario == kFirstSave)
            return form;
        TMiniPrestoController& c = *form.Controller;
        ExpectSaved(ClickSaveAll(form));
        QTest::mouseClick(form.btnFold, Qt::LeftButton);
        EXPECT_TRUE(c.Folded);
        QTest::mouseClick(form.btnSearchPeriod, Qt::LeftButton);
        EXPECT_TRUE(c.Searched);
        // Four sub-integrations of the 10 s recording, and few trials to keep the step short.
        form.edScrambleSubintSec->setText("2");
        form.edScrambleTrials->setText("200");
        QTest::mouseClick(form.btnPhaseScramble, Qt::LeftButton);
        EXPECT_TRUE(c.ScrambleResultValid) << form.memoHeader->toPlainText().right(200).toStdString();
        QTest::mouseClick(form.btnRunMultiBin, Qt::LeftButton);
        EXPECT_FALSE(form.MultiBinResults.empty());
        EXPECT_EQ(Dialogs().Shown().size(), 1u) << "only the first save's box";
        EXPECT_TRUE(ArchiveState.SettingsChanged);
        form.pcMiniPrestoAnalysis->setCurrentWidget(form.tsMiniReadfile);
        if (scenario == kFullResave)
            return form;
        ExpectSaved(ClickSaveAll(form));
        QTest::keyClicks(ArchiveState.CommentMemo, "clear pulses");
        ArchiveState.PreferredCheck->click();
        EXPECT_FALSE(ArchiveState.SettingsChanged);
        EXPECT_TRUE(ArchiveState.Unsaved);
        return form;
    }
};

} // namespace

TEST_P(SaveAllFaults, EveryFailingOperationLeavesOldOrNewTheWindowAsItWasAndARetryConverges) {
    const auto started = std::chrono::steady_clock::now();
    TForm1& form = Prepare(static_cast<TScenario>(GetParam()));
    ASSERT_FALSE(HasFailure());
    // Rendering the whole window with its plots is half the time of a save under the sanitizers; the
    // captures here take a corner of it, through the same capture, encoding and file layer. The
    // window tests and the disk-full tests below save whole-window images.
    SetSaveAllGrabForTesting([](QWidget& window) { return window.grab(QRect(0, 0, 64, 48)); });
    KeepPreSaveState(form);
    const std::vector<TOperation> operations = ReferenceSave(form);
    ASSERT_FALSE(HasFailure());
    const std::size_t count = operations.size();

    std::map<std::string, int> failuresByLabel;
    std::vector<std::size_t> ignored;
    const std::vector<std::size_t> chosen = ChosenOperations(operations, observation);
    const std::string hashCache = JoinPath(work, kHashCacheFile);
    const auto isCacheRead = [&](const TOperation& operation) {
        return operation.Path == hashCache &&
               (operation.Step == FileStep::Open || operation.Step == FileStep::Read ||
                operation.Step == FileStep::Inspect);
    };
    // A first save stores the input's digest in the hash cache; the later scenarios find it there.
    const auto [storeFirst, storeLast] = HashCacheStore(operations, work);
    EXPECT_EQ(storeFirst > 0, GetParam() == kFirstSave);
    const auto inCacheStore = [&](std::size_t n) {
        return storeFirst > 0 && n >= storeFirst && n <= storeLast;
    };
    for (std::size_t n : chosen) {
        const TOperation& operation = operations[n - 1];
        SCOPED_TRACE("operation " + std::to_string(n) + " of " + std::to_string(count) + " at " +
                     operation.Label);
        BackToPreSaveState();
        std::vector<FileStep> seen;
        platform::SetFileStepObserver([&](FileStep step, std::size_t) { seen.push_back(step); });
        platform::InjectNthFileOperationFault(
            n, FaultErrorFor(operation.Step, n < count ? operations[n].Step : FileStep::Write));
        const qsizetype linesBefore = LogLines().size();
        const std::string box = ClickSaveAll(form);
        platform::ClearFileFaults();
        platform::SetFileStepObserver(nullptr);
        ASSERT_GE(seen.size(), n);
        ASSERT_EQ(seen[n - 1], operation.Step) << "the save took another way than the fault-free one";

        const QStringList logged = LogLines().mid(linesBefore);
        if (box == kSaved + analysis) {
            // A fault the save may pass over must change nothing of the outcome, but for a hash cache
            // that could not be stored: it stays as it was (or new, when only the sync after its
            // replacement failed), and the log says why.
            ignored.push_back(n);
            std::map<std::string, std::string> expected = after, now = WithoutLeftovers(SnapshotTree(work));
            const bool cacheSkipped = inCacheStore(n) && !isCacheRead(operation);
            if (cacheSkipped) {
                EXPECT_TRUE(now.count(kHashCacheFile) ? now.at(kHashCacheFile) == after.at(kHashCacheFile)
                                                      : !before.count(kHashCacheFile));
                expected.erase(kHashCacheFile);
                now.erase(kHashCacheFile);
            }
            EXPECT_EQ(TreeDifference(expected, now), "");
            const QString why = "Archive hash cache not updated: Cannot write file \"" +
                                QString::fromStdString(hashCache) + "\". ";
            EXPECT_EQ(logged.size(), cacheSkipped ? 1 : 0) << logged.join('\n').toStdString();
            EXPECT_EQ(logged.size() == 1 && logged[0].contains(why), cacheSkipped);
            EXPECT_FALSE(ArchiveState.Unsaved);
            EXPECT_EQ(ScreenOf(form), screen);
            ExpectFrameClosed(form);
        } else {
            EXPECT_FALSE(inCacheStore(n)) << "a hash cache that could not be stored failed the save";
            ++failuresByLabel[operation.Label];
            ExpectFailedSave(form, box, operation.Label, operation.MarkerBefore);
            ExpectRetryConverges(form);
        }
        if (HasFailure())
            break;
    }

    // Only the clean-up after the commit, the status shown once the frame closed, the checks for an old
    // ".pending" or an existing target, whose answer the next step settles anyway, the reads of the
    // hash cache, which is hashed past and rewritten when it cannot be read, and its store, which only
    // spares the next save its hashing, may fail without failing the save.
    std::size_t cleanUp = 0;
    while (cleanUp < count && operations[count - 1 - cleanUp].Saving == false)
        ++cleanUp;
    const std::size_t lastOfFrame = count - cleanUp;
    for (std::size_t n : ignored) {
        const TOperation& operation = operations[n - 1];
        EXPECT_TRUE(n + 5 > lastOfFrame || !operation.Saving || operation.Step == FileStep::Inspect ||
                    operation.Step == FileStep::Delete || isCacheRead(operation) || inCacheStore(n))
            << "operation " << n << " failed unnoticed at " << operation.Label;
    }
    for (std::size_t n = lastOfFrame - 4; n <= lastOfFrame; ++n)
        EXPECT_NE(std::find(ignored.begin(), ignored.end(), n), ignored.end()) << "clean-up operation " << n;
    std::printf("%s: %zu file operations, %zu failed in turn;", kScenarioNames[GetParam()], count,
                chosen.size());
    for (const auto& [name, failures] : failuresByLabel)
        std::printf(" %d failed at \"%s\";", failures, name.c_str());
    std::printf(" %zu ignored, %zu of them in the hash cache's store; %.1f s\n", ignored.size(),
                static_cast<std::size_t>(std::count_if(ignored.begin(), ignored.end(), inCacheStore)),
                std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
}

INSTANTIATE_TEST_SUITE_P(Scenarios, SaveAllFaults, ::testing::Values(kFirstSave, kFullResave, kMetadataOnly),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return kScenarioNames[info.param];
                         });

// A hash cache that cannot be stored is only a cache: the input's digest is computed and checked, so the
// save goes on to a whole Analysis, the log names the reason, and the cache, or what stands at its name,
// is left as it was. The lock is held past a wait shortened for the test, as a hung instance would.
TEST_F(SaveAllArchiveWindow, ACacheThatCannotBeStoredIsSkippedWithItsReasonLoggedAndTheSaveCompletes) {
    TForm1& form = Analysed();
    form.pcMiniPrestoAnalysis->setCurrentWidget(form.tsMiniReadfile);
    SetSaveAllGrabForTesting([](QWidget& window) { return window.grab(QRect(0, 0, 64, 48)); });
    KeepPreSaveState(form);
    ReferenceSave(form);
    ASSERT_FALSE(HasFailure());
    const std::string cachePath = JoinPath(work, kHashCacheFile);
    ASSERT_TRUE(after.count(kHashCacheFile)) << "the reference save stored no hash cache";
    const std::string oldCache = "[SHA256]\r\nOTHER=" + std::string(64, 'C') + "\r\n";
    const std::string inFolder = std::string(kHashCacheFile) + "/keep.txt";
    int heldRoot = -1;
    std::string faultedWrite;
    struct Case {
        const char* name;
        std::function<void()> prepare;
        const char* reason;                            // the system's text for the store's errno
        std::map<std::string, std::string> cacheFiles; // what stands at the cache's name, before and after
    };
    const Case cases[] = {
        {"locked past the wait",
         [&] {
             WriteFileBytes(cachePath, oldCache);
             // Another open of the folder, so its lock conflicts with the store's in this process.
             heldRoot = ::open(work.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
             ASSERT_GE(heldRoot, 0);
             ASSERT_EQ(::flock(heldRoot, LOCK_EX | LOCK_NB), 0);
             SetHashCacheLockWaitForTesting(20);
         },
         "Device or resource busy",
         {{kHashCacheFile, oldCache}}},
        {"not writable",
         [&] {
             WriteFileBytes(cachePath, oldCache);
             platform::SetFilePathObserver([&](FileStep step, std::size_t, const std::string& path) {
                 if (step == FileStep::Write && faultedWrite.empty())
                     faultedWrite = path;
             });
             platform::InjectFileFault(FileStep::Write, EIO);
         },
         "Input/output error",
         {{kHashCacheFile, oldCache}}},
        {"a folder",
         [&] {
             ASSERT_TRUE(fs::create_directory(cachePath));
             WriteFileBytes(JoinPath(cachePath, "keep.txt"), "not the cache");
         },
         "Is a directory",
         {{inFolder, "not the cache"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BackToPreSaveState();
        ASSERT_NO_FATAL_FAILURE(c.prepare());
        struct stat atName {};
        ASSERT_EQ(::lstat(cachePath.c_str(), &atName), 0);
        const qsizetype linesBefore = LogLines().size();

        const std::string box = ClickSaveAll(form);
        platform::SetFilePathObserver(nullptr);
        platform::ClearFileFaults();
        if (heldRoot >= 0)
            ::close(heldRoot);
        heldRoot = -1;

        EXPECT_EQ(box, kSaved + analysis);
        std::map<std::string, std::string> expected = after;
        expected.erase(kHashCacheFile);
        expected.insert(c.cacheFiles.begin(), c.cacheFiles.end());
        EXPECT_EQ(TreeDifference(expected, SnapshotTree(work)), "");
        EXPECT_EQ(IndexProblems(observation, ""), "");
        EXPECT_FALSE(ArchiveState.Unsaved);
        EXPECT_EQ(ScreenOf(form), screen);
        ExpectFrameClosed(form);
        // The same file or folder at the name, not one replaced by an equal copy.
        struct stat nowAtName {};
        ASSERT_EQ(::lstat(cachePath.c_str(), &nowAtName), 0);
        EXPECT_EQ(nowAtName.st_ino, atName.st_ino);
        EXPECT_EQ(nowAtName.st_mtim.tv_sec, atName.st_mtim.tv_sec);
        EXPECT_EQ(nowAtName.st_mtim.tv_nsec, atName.st_mtim.tv_nsec);

        // One line, after its time stamp.
        const QStringList logged = LogLines().mid(linesBefore);
        EXPECT_EQ(logged.size(), 1) << logged.join('\n').toStdString();
        const QString line = QString::fromStdString("Archive hash cache not updated: Cannot write file \"" +
                                                    cachePath + "\". " + c.reason);
        EXPECT_TRUE(!logged.isEmpty() && logged.last().endsWith("  " + line))
            << logged.join('\n').toStdString();
    }
    const fs::path written = fs::path(faultedWrite).lexically_normal();
    EXPECT_TRUE(written.parent_path() == fs::path(work) &&
                platform::IsTempFileName(written.filename().string(), kHashCacheTempPrefix))
        << "the write fault missed the cache: " << faultedWrite;
}

extern char** environ;

namespace {

// Starts the current test again in a child process of this binary with `settings` ("NAME=value") added
// to its environment, which tell the child its role (a forked copy of a Qt process with threads would
// not be safe); the child's output goes where this process's goes. Its pid, or -1.
pid_t StartCurrentTestAsChild(const std::vector<std::string>& settings) {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string self = fs::read_symlink("/proc/self/exe").string();
    std::string filter = std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
    // The test main sets LOCPATH when it is absent, as it did for this process; found set at start,
    // glibc keeps a copy of it that the leak checker reports at exit.
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry)
        if (std::strncmp(*entry, "LOCPATH=", 8) != 0)
            environment.emplace_back(*entry);
    environment.insert(environment.end(), settings.begin(), settings.end());
    std::vector<char*> envp;
    for (std::string& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    char* argv[] = {self.data(), filter.data(), nullptr};
    std::fflush(nullptr);
    pid_t child = 0;
    return posix_spawn(&child, self.c_str(), nullptr, nullptr, argv, envp.data()) == 0 ? child : -1;
}

// Waits for a child of StartCurrentTestAsChild and removes the temporary folders it made, which a
// child killed on purpose never removed itself. Its exit code, or 128 + the signal that ended it.
int WaitForChild(pid_t child) {
    int status = 0;
    const bool ended = waitpid(child, &status, 0) == child;
    RemoveTemporaryFoldersOf(child);
    if (!ended)
        return -1;
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

int RunCurrentTestAsChild(const std::vector<std::string>& settings) {
    const pid_t child = StartCurrentTestAsChild(settings);
    return child > 0 ? WaitForChild(child) : -1;
}

// A first save with RFI mitigation on, meeting a full disk at Data/RFI.csv. The recording (256 channels
// x 1024 spectra of 10 ms, 0.5 s RFI blocks) makes RFI.csv the largest file a save writes up to there,
// so a file-size limit can pass everything before it and stop it.
class SaveAllDiskFull : public SaveAllArchiveWindow {
protected:
    TForm1& Prepare() {
        TForm1& form = Analysed(
            "J0332+5434", false, "",
            {.Mitigation = true, .RfiBlockIndex = 0, .Channels = 256, .Spectra = 1024, .TsampSeconds = 0.01});
        form.pcMiniPrestoAnalysis->setCurrentWidget(form.tsMiniReadfile);
        KeepPreSaveState(form);
        ReferenceSave(form);
        BackToPreSaveState();
        return form;
    }
    std::string AnalysisEntry(const std::string& entry) const {
        return fs::relative(JoinPath(analysis, entry), work).generic_string();
    }
    std::size_t RfiSize() const { return after.at(AnalysisEntry("Data/RFI.csv")).size(); }
    // The files a first save writes before Data/RFI.csv: the hash cache, the observation's summary and
    // index, the marker, the detection data and its image.
    std::vector<std::size_t> SizesBeforeRfi() const {
        std::vector<std::size_t> sizes;
        for (const auto& [path, bytes] : after) {
            const std::string name = fs::path(path).filename().string();
            if (path.find("Observation_Summary/") != std::string::npos || name == "Archive_HashCache.ini" ||
                name == "Analysis_Index.csv" || path == AnalysisEntry("Data/Detection.csv") ||
                path == AnalysisEntry("Images/Detection.png"))
                sizes.push_back(bytes.size());
        }
        sizes.push_back(std::strlen(kSavingMarker) + 32);
        return sizes;
    }
    void ExpectFailedAtRfi(TForm1& form, const std::string& box, int errorNumber) {
        ExpectFailedSave(form, box, "Data/RFI.csv", true);
        const std::string staged = JoinPath(analysis, "_pending/Data/RFI.csv");
        EXPECT_EQ(box, kSaveFailed + std::string("Data/RFI.csv\n\nCannot write ") + staged + ": " +
                           std::strerror(errorNumber) + ".");
        EXPECT_FALSE(fs::exists(JoinPath(analysis, "Data/RFI.csv")));
    }
    // The limit and the ignored signal must not reach the test process: the test runs again in a child.
    // True in the child, which goes on with the test.
    static bool InDiskFullChild() {
        if (std::getenv(kDiskFullChild))
            return true;
        EXPECT_EQ(RunCurrentTestAsChild({std::string(kDiskFullChild) + "=1"}), 0)
            << "the child's failures are above";
        return false;
    }
    // A file-size limit that every file before Data/RFI.csv fits below and Data/RFI.csv does not, with
    // SIGXFSZ ignored so that the write fails instead of ending the process; `unlimited` takes it back.
    void LimitFileSizeBelowTheRfiFile(rlimit& limited, rlimit& unlimited) const {
        const std::vector<std::size_t> earlier = SizesBeforeRfi();
        const std::size_t largest = *std::max_element(earlier.begin(), earlier.end());
        ASSERT_GT(RfiSize(), largest + 8192) << "every file before Data/RFI.csv must fit below the limit";
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &unlimited), 0);
        std::signal(SIGXFSZ, SIG_IGN);
        limited = {(largest + RfiSize()) / 2, unlimited.rlim_max};
    }
};

} // namespace

TEST_F(SaveAllDiskFull, AFileSizeLimitBelowTheRfiFileFailsThereAndARetryConverges) {
    if (!InDiskFullChild())
        return;
    TForm1& form = Prepare();
    ASSERT_FALSE(HasFailure());
    rlimit limited{}, unlimited{};
    ASSERT_NO_FATAL_FAILURE(LimitFileSizeBelowTheRfiFile(limited, unlimited));
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    const std::string box = ClickSaveAll(form);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &unlimited), 0);
    ExpectFailedAtRfi(form, box, EFBIG);
    ExpectRetryConverges(form);
}

// Closing the window with an unsaved Analysis on a full disk: the closing save fails, the box tells why
// and asks whether to close without saving; No keeps the window, Yes closes it, and the archive stays
// as the failed save left it.
TEST_F(SaveAllDiskFull, ClosingOnAFullDiskTellsWhyAndAsksNoKeepsTheWindowYesClosesIt) {
    if (!InDiskFullChild())
        return;
    TForm1& form = Prepare();
    ASSERT_FALSE(HasFailure());
    int closed = 0;
    QObject::connect(&form, &TForm1::Closed, [&closed] { ++closed; });
    rlimit limited{}, unlimited{};
    ASSERT_NO_FATAL_FAILURE(LimitFileSizeBelowTheRfiFile(limited, unlimited));
    const std::string question = "\n\nClose without saving? The unsaved results will be lost.";

    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    Dialogs().Reset();
    Dialogs().ExpectMessage(platform::DialogResult::No);
    const bool closedOnNo = form.close();
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &unlimited), 0);
    EXPECT_FALSE(closedOnNo);
    EXPECT_EQ(closed, 0);
    EXPECT_TRUE(form.isVisible());
    ASSERT_EQ(Dialogs().Shown().size(), 1u);
    const platform::MessageRequest asked = Dialogs().Shown()[0].request;
    EXPECT_EQ(asked.buttons, platform::DialogButtons::YesNo);
    EXPECT_EQ(asked.defaultButton, platform::DialogResult::No);
    ASSERT_GE(asked.text.size(), question.size());
    EXPECT_EQ(asked.text.substr(asked.text.size() - question.size()), question);
    ExpectFailedAtRfi(form, asked.text.substr(0, asked.text.size() - question.size()), EFBIG);

    BackToPreSaveState();
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    Dialogs().Reset();
    Dialogs().ExpectMessage(platform::DialogResult::Yes);
    const bool closedOnYes = form.close();
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &unlimited), 0);
    EXPECT_TRUE(closedOnYes);
    EXPECT_EQ(closed, 1);
    ASSERT_EQ(Dialogs().Shown().size(), 1u);
    EXPECT_EQ(Dialogs().Shown()[0].request.text, asked.text);
    ExpectFailedAtRfi(form, asked.text.substr(0, asked.text.size() - question.size()), EFBIG);
}

TEST_F(SaveAllDiskFull, AFullTmpfsFailsAtTheRfiFileAndARetryConverges) {
    const SmallTmpfs mountPoint("8m");
    if (!mountPoint.Problem().empty())
        GTEST_SKIP() << mountPoint.Problem();
    work = mountPoint.Path() + "/program";
    fs::create_directories(work);
    platform::SetProgramFolderForTesting(work);
    TForm1& form = Prepare();
    ASSERT_FALSE(HasFailure());

    // Fill the disk so that what comes before Data/RFI.csv fits and Data/RFI.csv does not.
    constexpr std::size_t kPage = 4096;
    std::size_t needed = 0;
    for (std::size_t size : SizesBeforeRfi())
        needed += (size + kPage - 1) / kPage * kPage;
    const std::size_t leftFree = needed + RfiSize() / 2 / kPage * kPage;
    ASSERT_GT(RfiSize(), leftFree - needed + 2 * kPage);
    struct statvfs space {};
    ASSERT_EQ(statvfs(work.c_str(), &space), 0);
    const std::size_t available = static_cast<std::size_t>(space.f_bavail) * space.f_frsize;
    ASSERT_GT(available, leftFree);
    const std::string filler = mountPoint.Path() + "/filler";
    WriteFileBytes(filler, std::string((available - leftFree) / kPage * kPage, 'x'));
    ASSERT_EQ(fs::file_size(filler), (available - leftFree) / kPage * kPage);
    const std::string box = ClickSaveAll(form);
    fs::remove(filler);
    ExpectFailedAtRfi(form, box, ENOSPC);
    ExpectRetryConverges(form);
}

namespace {

// Set in the environment of a child saver: the operation at which it kills itself, the program folder
// it saves into and the recording it opens (its parent's, so that it writes the parent's bytes).
const char kKillAt[] = "TESSORAL_SAVEALL_KILL_AT";
const char kKillProgram[] = "TESSORAL_SAVEALL_KILL_PROGRAM";
const char kKillRecording[] = "TESSORAL_SAVEALL_KILL_RECORDING";

// The operations a child is killed at: the first of each kind under each step label, the last of each
// label, and one in kKillStride besides, so that every step of the save and every kind of operation is
// cut once without a process per operation (the plain commit is killed at every one of them).
constexpr std::size_t kKillStride = 40;

std::vector<std::size_t> KillPoints(const std::vector<TOperation>& operations) {
    std::set<std::pair<std::string, FileStep>> met;
    std::vector<std::size_t> points;
    for (std::size_t n = 1; n <= operations.size(); ++n) {
        const TOperation& operation = operations[n - 1];
        const bool lastOfLabel = n == operations.size() || operations[n].Label != operation.Label;
        if (met.insert({operation.Label, operation.Step}).second || lastOfLabel || n % kKillStride == 0)
            points.push_back(n);
    }
    return points;
}

// The hash cache's temporary files in the program folder.
std::vector<std::string> HashCacheTemporaries(const std::string& programFolder) {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(programFolder)) {
        const std::string name = entry.path().filename().string();
        if (IsAllowedLeftover(name) && name.rfind(kHashCacheTempPrefix, 0) == 0)
            found.push_back(name);
    }
    return found;
}

// The index row of an Analysis folder, or "" when the index has none.
std::string IndexRowOf(const std::string& observationFolder, const std::string& analysisFolder) {
    const std::string index = ReadFileBytes(JoinPath(observationFolder, "Analysis_Index.csv"));
    const std::string name = "\"" + fs::path(analysisFolder).filename().string() + "\"";
    const std::size_t at = index.find(name);
    if (at == std::string::npos)
        return std::string();
    const std::size_t begin = index.rfind('\n', at) == std::string::npos ? 0 : index.rfind('\n', at) + 1;
    return index.substr(begin, index.find('\n', at) - begin);
}

// The id of a process that ran and has ended, none of `ours`: what another test program of a run of many
// at once leaves in the names of folders it did not remove.
pid_t EndedProcessOutside(const std::set<pid_t>& ours) {
    for (;;) {
        char program[] = "/bin/true";
        char* argv[] = {program, nullptr};
        pid_t pid = 0;
        if (posix_spawn(&pid, program, nullptr, nullptr, argv, environ) != 0)
            throw std::runtime_error("cannot start /bin/true");
        waitpid(pid, nullptr, 0);
        if (!ours.count(pid))
            return pid;
    }
}

// A test folder that another test program left behind when it ended, beside this test's for as long as
// the object lives.
class ForeignLeftover {
public:
    explicit ForeignLeftover(const std::set<pid_t>& ours)
        : path_(MakeTemporaryFolder(QDir::tempPath().toStdString(), "test", EndedProcessOutside(ours))) {}
    ~ForeignLeftover() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    ForeignLeftover(const ForeignLeftover&) = delete;
    ForeignLeftover& operator=(const ForeignLeftover&) = delete;
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

class SaveAllKills : public SaveAllArchiveWindow {
protected:
    // A saver: this test run again in a child process, counted among the test's children.
    pid_t StartSaver(const std::vector<std::string>& settings) {
        const pid_t child = StartCurrentTestAsChild(settings);
        if (child > 0)
            savers.insert(child);
        return child;
    }
    int RunSaver(const std::vector<std::string>& settings) {
        const pid_t child = StartSaver(settings);
        return child > 0 ? WaitForChild(child) : -1;
    }
    // The temporary folders of the savers that still stand once each has been waited for: none. A
    // folder that another test program left as it ended, in a run of many at once, stands beside them
    // and is not theirs.
    void ExpectNoSaverFolderLeft() {
        const ForeignLeftover foreign(savers);
        ASSERT_TRUE(fs::is_directory(foreign.Path()));
        EXPECT_EQ(TemporaryFoldersOf(savers), std::vector<std::string>{});
    }

    // `light`: a shorter recording without RFI mitigation, for the many processes of the random kills.
    TForm1& Prepare(bool light = false) {
        TForm1& form =
            Analysed("J0332+5434", false, "",
                     light ? TBuildChoice{.Spectra = kLightSpectra} : TBuildChoice{.Mitigation = true});
        form.pcMiniPrestoAnalysis->setCurrentWidget(form.tsMiniReadfile);
        return form;
    }
    // The child's side: the parent's recording prepared as the parent does and saved into the program
    // folder the parent names, the clock standing still from here on.
    TForm1& PrepareInChild(bool light = false) {
        work = std::getenv(kKillProgram);
        platform::SetProgramFolderForTesting(work);
        givenRecording = std::getenv(kKillRecording);
        TForm1& form = Prepare(light);
        clock.emplace();
        return form;
    }
    static constexpr int kLightSpectra = 2048;
    std::set<pid_t> savers;
};

} // namespace

// A saver killed with SIGKILL anywhere in a first save through the window: every file is old or new, the
// index never calls the cut Analysis saved, the lock is free at once, and the next process saves a whole
// Analysis beside it (the next number when the killed one had made its folder).
TEST_F(SaveAllKills, ASaverKilledAnywhereLeavesOldOrNewAFreeLockAndTheNextSaveCompletes) {
    SetSaveAllGrabForTesting([](QWidget& window) { return window.grab(QRect(0, 0, 64, 48)); });
    if (const char* killAt = std::getenv(kKillAt)) {
        // The child: the same analysis from the parent's recording, saved into the parent's archive.
        TForm1& form = PrepareInChild();
        ASSERT_FALSE(HasFailure());
        const std::size_t n = std::strtoull(killAt, nullptr, 10);
        std::size_t seen = 0;
        platform::SetFileStepObserver([&](FileStep, std::size_t) {
            if (++seen == n)
                std::raise(SIGKILL);
        });
        ClickSaveAll(form);
        ADD_FAILURE() << "the save ended before its operation " << n;
        return;
    }

    TForm1& form = Prepare();
    ASSERT_FALSE(HasFailure());
    KeepPreSaveState(form);
    const std::vector<TOperation> operations = ReferenceSave(form);
    ASSERT_FALSE(HasFailure());
    const std::string lock = JoinPath(observation, kArchiveLockFile);
    const std::vector<std::size_t> points = KillPoints(operations);
    for (std::size_t n : points) {
        const TOperation& operation = operations[n - 1];
        SCOPED_TRACE("killed at operation " + std::to_string(n) + " of " + std::to_string(operations.size()) +
                     " at " + operation.Label);
        BackToPreSaveState();
        ASSERT_EQ(
            RunSaver({std::string(kKillAt) + "=" + std::to_string(n), std::string(kKillProgram) + "=" + work,
                      std::string(kKillRecording) + "=" + input}),
            128 + SIGKILL);
        const auto now = SnapshotTree(work);
        EXPECT_EQ(OldOrNewProblems(before, after, now), "");
        const bool indexed = fs::exists(JoinPath(observation, "Analysis_Index.csv"));
        if (indexed) {
            EXPECT_EQ(IndexProblems(observation, analysis), "");
        }
        EXPECT_EQ(fs::exists(JoinPath(analysis, kIncompleteMarkerFile)), operation.MarkerBefore);
        if (fs::exists(lock)) {
            EXPECT_TRUE(LockIsFree(lock));
        }

        // The next process: this window, as it stood before the save. An observation folder the cut save
        // made before its Input.sha256 counts as another input's, so the next save takes the second name.
        const bool cutAnalysisMade = fs::exists(analysis);
        const std::string box = ClickSaveAll(form);
        const std::string nextObservation = ArchiveState.ObservationFolder;
        const std::string next = ArchiveState.AnalysisFolder;
        EXPECT_EQ(box, kSaved + next);
        if (nextObservation != observation) {
            EXPECT_EQ(nextObservation, observation + "_" + ArchiveState.InputSha256.substr(0, 12));
            EXPECT_FALSE(fs::exists(JoinPath(observation, "Observation_Summary/Input.sha256")));
        }
        EXPECT_EQ(fs::path(next).filename().string().substr(0, 12),
                  nextObservation == observation && cutAnalysisMade ? "Analysis_002" : "Analysis_001");
        EXPECT_FALSE(fs::exists(JoinPath(next, kIncompleteMarkerFile)));
        EXPECT_NE(IndexRowOf(nextObservation, next).find(",Saved,"), std::string::npos);
        EXPECT_EQ(IndexProblems(nextObservation, ""), "");
        if (cutAnalysisMade && operation.MarkerBefore) {
            EXPECT_NE(IndexRowOf(observation, analysis).find(",Incomplete,"), std::string::npos);
        }
        EXPECT_TRUE(HashCacheTemporaries(work).empty()) << "the next save left a killed one's cache file";
        EXPECT_EQ(ScreenOf(form), screen);
        ExpectFrameClosed(form);
        if (HasFailure())
            break;
    }
    ExpectNoSaverFolderLeft();
    std::printf("first save through the window: killed at %zu of its %zu file operations\n", points.size(),
                operations.size());
}

namespace {

// Set in the environment of a child that saves in a loop: the file it makes when its window is ready to
// save, and for the run without a kill, the number of saves and the folder that keeps the program
// folder after each of them.
const char kLoopReady[] = "TESSORAL_SAVEALL_LOOP_READY";
const char kLoopSaves[] = "TESSORAL_SAVEALL_LOOP_SAVES";
const char kLoopStates[] = "TESSORAL_SAVEALL_LOOP_STATES";

constexpr int kWindowRandomKills = 100;
constexpr int kNextProcessEvery = 20;
// The loop repeats after four saves; two rounds give every version a save writes.
constexpr int kLoopSavesOfTheReference = 8;

// The bytes with an Analysis folder's own name replaced, so that versions of one folder stand for all.
std::string WithoutAnalysisName(std::string bytes, const std::string& name) {
    for (std::size_t at = bytes.find(name); at != std::string::npos; at = bytes.find(name, at))
        bytes.replace(at, name.size(), "<analysis>");
    return bytes;
}

// Where a file of the program folder stands for the version check: inside an Analysis folder its entry
// under "<analysis>/", else its own path; the folder name to take out of its bytes, if any.
std::string VersionKey(const std::string& path, std::string& analysisName) {
    analysisName.clear();
    std::vector<std::string> parts;
    for (const fs::path& part : fs::path(path))
        parts.push_back(part.string());
    std::string key;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const bool analysisFolder =
            analysisName.empty() && i + 1 < parts.size() && ParseAnalysisNumber(parts[i]) > 0;
        if (analysisFolder)
            analysisName = parts[i];
        key += (analysisFolder ? std::string("<analysis>") : parts[i]) + (i + 1 < parts.size() ? "/" : "");
    }
    return key;
}

// The largest Analysis folder of the observation folder ("" when there is none): the one the last
// process worked on, since every process starts a new Analysis.
std::string NewestAnalysis(const std::string& observationFolder) {
    std::string newest;
    int largest = 0;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(observationFolder, error)) {
        const std::string name = entry.path().filename().string();
        const int number = ParseAnalysisNumber(name);
        if (number > largest && entry.is_directory(error)) {
            largest = number;
            newest = entry.path().string();
        }
    }
    return newest;
}

} // namespace

// Savers killed at random instants through the window, as the plain commit is: each child opens and
// builds the recording, then saves in a loop (a full save, a comment, a fold, another comment, ...)
// until it is killed. Whatever instant the kill hits, every archive file under its name is a version
// that some save of the loop writes, the index has one truthful row per Analysis folder, the lock is
// free, and every so often the next process saves a whole Analysis beside the cut ones.
TEST_F(SaveAllKills, SaversKilledAtRandomInstantsLeaveWholeFilesAndATruthfulIndex) {
    SetSaveAllGrabForTesting([](QWidget& window) { return window.grab(QRect(0, 0, 64, 48)); });
    if (const char* ready = std::getenv(kLoopReady)) {
        TForm1& form = PrepareInChild(true);
        ASSERT_FALSE(HasFailure());
        const char* saves = std::getenv(kLoopSaves);
        const char* states = std::getenv(kLoopStates);
        const int count = saves ? std::atoi(saves) : kLoopSavesOfTheReference;
        WriteFileBytes(ready, "");
        std::chrono::steady_clock::duration saving{};
        for (int step = 0; step < count; ++step) {
            const auto started = std::chrono::steady_clock::now();
            if (step % 2 == 1) {
                // A comment alone: a metadata save.
                ArchiveState.CommentMemo->selectAll();
                QTest::keyClicks(ArchiveState.CommentMemo, step % 4 == 1 ? "note one" : "note two");
            } else if (step > 0) {
                // A fold: a full save of the same results again.
                QTest::mouseClick(form.btnFold, Qt::LeftButton);
            }
            const std::string box = ClickSaveAll(form);
            EXPECT_EQ(box, kSaved + ArchiveState.AnalysisFolder) << "save " << step;
            saving += std::chrono::steady_clock::now() - started;
            if (states)
                CopyTree(work, std::string(states) + "/" + std::to_string(step));
        }
        if (states) {
            WriteFileBytes(
                std::string(states) + "/saving_us",
                std::to_string(std::chrono::duration_cast<std::chrono::microseconds>(saving).count()));
            return;
        }
        // A child the kill has not reached yet waits for it, so every kill meets a running saver.
        for (;;)
            ::pause();
    }

    TForm1& form = Prepare(true);
    ASSERT_FALSE(HasFailure());
    KeepPreSaveState(form);
    const std::string readyFile = memory.Path() + "/ready";
    const auto childSettings = [&](const std::string& program) {
        return std::vector<std::string>{std::string(kKillProgram) + "=" + program,
                                        std::string(kKillRecording) + "=" + input,
                                        std::string(kLoopReady) + "=" + readyFile};
    };

    // Every version a save of the loop writes, from a child that runs it without a kill.
    const std::string reference = memory.Path() + "/reference", states = memory.Path() + "/states";
    fs::create_directories(reference);
    fs::create_directories(states);
    std::vector<std::string> settings = childSettings(reference);
    settings.push_back(std::string(kLoopSaves) + "=" + std::to_string(kLoopSavesOfTheReference));
    settings.push_back(std::string(kLoopStates) + "=" + states);
    ASSERT_EQ(RunSaver(settings), 0) << "the child's failures are above";
    std::map<std::string, std::set<std::string>> versions;
    for (int step = 0; step < kLoopSavesOfTheReference; ++step)
        for (const auto& [path, bytes] : SnapshotTree(states + "/" + std::to_string(step))) {
            std::string analysisName;
            const std::string key = VersionKey(path, analysisName);
            versions[key].insert(analysisName.empty() ? bytes : WithoutAnalysisName(bytes, analysisName));
        }
    const long long savingUs = std::stoll(ReadFileBytes(states + "/saving_us"));
    fs::remove_all(states);
    ASSERT_GT(savingUs, 0);
    // The observation folder the reference made, named as every child's will be.
    for (const auto& entry : fs::directory_iterator(reference))
        if (fs::is_directory(entry.path() / "Observation_Summary"))
            observation = JoinPath(work, entry.path().filename().string());
    fs::remove_all(reference);
    ASSERT_FALSE(observation.empty());

    std::mt19937 random(20261213);
    std::uniform_int_distribution<long long> delayUs(0, savingUs);
    int cutIncomplete = 0, cutSaved = 0, cutBeforeAnalysis = 0;
    // The Analysis folders of cut saves since the index was last written: a save rewrites every row from
    // the folders, so until one does, each may still stand whole under its "Incomplete" row, or empty
    // without a row.
    const std::string indexFile = JoinPath(observation, "Analysis_Index.csv");
    std::set<std::string> cutSinceIndexWritten;
    std::string indexBefore;
    for (int trial = 0; trial < kWindowRandomKills; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        fs::remove(readyFile);
        const pid_t child = StartSaver(childSettings(work));
        ASSERT_GT(child, 0);
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (!fs::exists(readyFile) && std::chrono::steady_clock::now() < giveUp &&
               waitpid(child, nullptr, WNOHANG) == 0)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        ASSERT_TRUE(fs::exists(readyFile)) << "the child never came to its first save";
        std::this_thread::sleep_for(std::chrono::microseconds(delayUs(random)));
        ::kill(child, SIGKILL);
        ASSERT_EQ(WaitForChild(child), 128 + SIGKILL) << "the saver ended by itself";

        const std::string cut = NewestAnalysis(observation);
        const std::string indexNow = fs::exists(indexFile) ? ReadFileBytes(indexFile) : std::string();
        if (indexNow != indexBefore)
            cutSinceIndexWritten.clear();
        indexBefore = indexNow;
        if (!cut.empty())
            cutSinceIndexWritten.insert(cut);
        for (const auto& [path, bytes] : SnapshotTree(work)) {
            const std::string name = fs::path(path).filename().string();
            if (path.rfind(fs::path(observation).filename().string() + "/", 0) != 0 && name != kHashCacheFile)
                continue; // the settings and catalogue of the program folder
            if (name == "Analysis_Index.csv")
                continue;
            if (name == kIncompleteMarkerFile) {
                EXPECT_TRUE(bytes.rfind(kSavingMarker, 0) == 0 || bytes == kIndexFailedMarker) << path;
                continue;
            }
            if (IsAllowedLeftover(path))
                continue;
            std::string analysisName;
            const std::string key = VersionKey(path, analysisName);
            EXPECT_TRUE(versions.count(key) &&
                        versions.at(key).count(
                            analysisName.empty() ? bytes : WithoutAnalysisName(bytes, analysisName)))
                << path << " is no version a save writes";
        }
        if (fs::exists(indexFile)) {
            EXPECT_EQ(IndexProblems(observation, cutSinceIndexWritten), "");
        }
        const std::string lock = JoinPath(observation, kArchiveLockFile);
        if (fs::exists(lock)) {
            EXPECT_TRUE(LockIsFree(lock));
        }
        if (cut.empty())
            ++cutBeforeAnalysis;
        else
            (fs::exists(JoinPath(cut, kIncompleteMarkerFile)) ? cutIncomplete : cutSaved)++;

        if (trial % kNextProcessEvery == kNextProcessEvery - 1) {
            // The next process: this window, as it stood before its first save, saves a new Analysis.
            RestoreArchive(preSave);
            const std::string box = ClickSaveAll(form);
            EXPECT_EQ(box, kSaved + ArchiveState.AnalysisFolder);
            EXPECT_EQ(ArchiveState.ObservationFolder, observation);
            EXPECT_NE(IndexRowOf(observation, ArchiveState.AnalysisFolder).find(",Saved,"),
                      std::string::npos);
            EXPECT_EQ(IndexProblems(observation, ""), "");
            cutSinceIndexWritten.clear();
            indexBefore = ReadFileBytes(indexFile);
            EXPECT_TRUE(HashCacheTemporaries(work).empty());
            EXPECT_EQ(ScreenOf(form), screen);
            ExpectFrameClosed(form);
        }
        if (HasFailure())
            break;
    }
    ExpectNoSaverFolderLeft();
    std::printf("%d savers killed through the window over %lld us of saving: %d cut inside an incomplete "
                "Analysis, %d after a whole save, %d before their Analysis folder\n",
                kWindowRandomKills, savingUs, cutIncomplete, cutSaved, cutBeforeAnalysis);
    EXPECT_GT(cutIncomplete, 0);
}
