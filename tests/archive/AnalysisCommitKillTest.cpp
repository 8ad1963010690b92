// Savers killed with SIGKILL: at every file operation of a save, and at random instants while a process
// loops full and metadata-only saves. Whatever instant the kill hits, every file under its name is one
// of the versions the saves write, the index is whole and never calls an unsaved Analysis "Saved", the
// interrupted save can be finished, and the next process saves the next Analysis beside it. Also a
// save that meets a full disk (a file-size limit, and a real full tmpfs when the tests run as root).
#include "archive/AnalysisCommit.h"
#include "archive/ArchiveFiles.h"
#include "platform/FileFaults.h"
#include "tests/archive/AnalysisSaveDriver.h"
#include "tests/support/TempFolder.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <random>
#include <set>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace tessoral_test;
namespace fs = std::filesystem;

// Forked children of a sanitized process copy every page the allocator touches. Without allocation
// stacks and without the quarantine of freed blocks (use-after-free is looked for by the other archive
// tests, which run the same code with both), a child killed at every file operation stays affordable.
extern "C" __attribute__((used)) const char* __asan_default_options() {
    return "malloc_context_size=0:quarantine_size_mb=0:thread_local_quarantine_size_kb=0";
}

namespace {

// Every entry below the folder with its kind, size, inode and modification time: a write, create,
// rename or delete changes it, a read or sync does not. Cheap enough to take before every operation.
std::string TreeStamp(const std::string& folder) {
    std::string stamp;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(folder, error); it != fs::recursive_directory_iterator();
         it.increment(error)) {
        struct stat info {};
        if (::lstat(it->path().c_str(), &info) != 0)
            continue;
        stamp += it->path().string() + ' ' + std::to_string(info.st_mode) + ' ' +
                 std::to_string(info.st_size) + ' ' + std::to_string(info.st_ino) + ' ' +
                 std::to_string(info.st_mtim.tv_sec) + '.' + std::to_string(info.st_mtim.tv_nsec) + '\n';
    }
    return stamp;
}

constexpr int kRandomKills = 200;
constexpr int kNewProcessEvery = 20;
const char kSavingMarker[] = "Save in progress or interrupted. Retry Save all. ";

// Runs `work` in a forked child that ends with _exit(work()); the parent gets its pid.
template <typename Work> pid_t Fork(Work work) {
    const pid_t child = fork();
    if (child == 0)
        _exit(work());
    return child;
}

// Waits for the child; its exit code, or 128 + the signal that ended it.
int Wait(pid_t child) {
    int status = 0;
    if (waitpid(child, &status, 0) != child)
        return -1;
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

// The bytes with the Analysis folder's own name, which the records carry, replaced by a placeholder,
// so that the versions written into one Analysis folder stand for every folder.
std::string WithoutFolderName(std::string bytes, const std::string& folderName) {
    for (std::size_t at = bytes.find(folderName); at != std::string::npos; at = bytes.find(folderName, at))
        bytes.replace(at, folderName.size(), "<analysis>");
    return bytes;
}

class AnalysisCommitKills : public ::testing::TestWithParam<int> {
protected:
    void TearDown() override { platform::SetFileStepObserver(nullptr); }
    FixedSaveClock clock;
};

std::string ScenarioName(const ::testing::TestParamInfo<int>& info) {
    return SaveScenarios()[info.param].testName;
}

// The loop of a saving process: a full save, a metadata save (comment, Preferred), the other full
// save, another metadata save, and again; `phase` picks where it starts.
TSaveContent CycleContent(int step) {
    switch (step % 4) {
    case 0:
        return {ResultsA(), "", false};
    case 1:
        return {{}, "note after A", true};
    case 2:
        return {ResultsB(), "", false};
    default:
        return {{}, "note after B", false};
    }
}

} // namespace

TEST_P(AnalysisCommitKills, AKillAtEveryOperationLeavesOldOrNewAndTheSaveIsFinished) {
    const TSaveScenario& scenario = SaveScenarios()[GetParam()];
    SCOPED_TRACE(scenario.name);
    const TScenarioArchive archive(scenario);
    const std::string &work = archive.Work, &pristine = archive.Pristine, &observation = archive.Observation;
    const std::string& preAnalysis = archive.PreAnalysis;
    const auto& before = archive.Before;

    // A SIGKILL undoes nothing and flushes nothing: the archive it leaves is the archive as it stands
    // just before the operation the process would have run next. One save captures all of them; the
    // real kills below prove that a killed process leaves exactly that.
    // Operations that change nothing (reads, inspections, syncs) leave the archive of the one before:
    // each distinct archive is kept once, with the first operation that meets it.
    std::vector<bool> markerBefore;
    std::vector<std::size_t> stateOf; // operation - 1 -> the operation whose capture stands for it
    std::string lastTree;
    std::string analysis = preAnalysis, label, lastSaved;
    const std::string states = archive.Memory.Path() + "/states";
    fs::create_directories(states);
    platform::SetFileStepObserver([&](platform::FileStep, std::size_t) {
        const std::size_t n = markerBefore.size() + 1;
        markerBefore.push_back(!analysis.empty() && fs::exists(analysis + "/INCOMPLETE.txt"));
        std::string tree = TreeStamp(work);
        if (n > 1 && tree == lastTree) {
            stateOf.push_back(stateOf.back());
            return;
        }
        stateOf.push_back(n);
        lastTree = std::move(tree);
        CopyTree(work, states + "/" + std::to_string(n));
    });
    RunSave(observation, analysis, scenario.content, label, lastSaved);
    platform::SetFileStepObserver(nullptr);
    const std::string reference = analysis;
    const std::string marker = fs::relative(reference + "/INCOMPLETE.txt", work).generic_string();
    const auto after = SnapshotTree(work);
    const std::size_t count = markerBefore.size();

    // A real kill at every operation, each leaving what was captured for it.
    int realKills = 0;
    for (std::size_t n = 1; n <= count; ++n) {
        SCOPED_TRACE("killed at operation " + std::to_string(n) + " of " + std::to_string(count));
        CopyTree(pristine, work);
        const pid_t child = Fork([&] {
            std::size_t seen = 0;
            platform::SetFileStepObserver([&](platform::FileStep, std::size_t) {
                if (++seen == n)
                    raise(SIGKILL);
            });
            std::string childAnalysis = preAnalysis;
            RunSaveReport(observation, childAnalysis, scenario.content);
            return 0;
        });
        ASSERT_GT(child, 0);
        ASSERT_EQ(Wait(child), 128 + SIGKILL);
        ++realKills;
        EXPECT_EQ(TreeDifference(SnapshotTree(states + "/" + std::to_string(stateOf[n - 1]), true),
                                 SnapshotTree(work, true)),
                  "");
        if (HasFailure())
            return;
    }

    std::size_t distinct = 0;
    for (std::size_t n = 1; n <= count; ++n) {
        if (stateOf[n - 1] != n)
            continue;
        ++distinct;
        SCOPED_TRACE("killed at operation " + std::to_string(n) + " of " + std::to_string(count));
        const std::string state = states + "/" + std::to_string(n);
        CopyTree(state, work);
        fs::remove_all(state);
        const auto now = SnapshotTree(work);
        EXPECT_EQ(OldOrNewProblems(before, after, now), "");
        EXPECT_EQ(IndexProblems(observation, reference), "");
        for (std::size_t same = n; same <= count && stateOf[same - 1] == n; ++same)
            EXPECT_EQ(now.count(marker) == 1, markerBefore[same - 1]);
        if (now.count(marker)) {
            EXPECT_EQ(now.at(marker).rfind(kSavingMarker, 0), 0u);
        }

        // The same save run again over what the killed one left finishes it.
        analysis = preAnalysis.empty() && fs::exists(reference) ? reference : preAnalysis;
        EXPECT_EQ(RunSaveReport(observation, analysis, scenario.content), "");
        EXPECT_EQ(TreeDifference(after, SnapshotTree(work)), "");
        if (HasFailure())
            break;
    }
    std::printf("%s: the archive at each of %zu file operations (%zu distinct) checked and finished; %d real "
                "kills\n",
                scenario.name, count, distinct, realKills);
}

INSTANTIATE_TEST_SUITE_P(Scenarios, AnalysisCommitKills, ::testing::Values(0, 1, 2), ScenarioName);

TEST(AnalysisCommitRandomKills, SaversKilledAtRandomInstantsLeaveEveryFileWholeAndTheIndexTruthful) {
    FixedSaveClock clock;
    MemoryFolder memory;

    // Every version a save of the loop writes into an Analysis folder, from a run without kills.
    std::map<std::string, std::set<std::string>> versions;
    {
        const std::string scratch = memory.Path() + "/versions";
        fs::create_directories(scratch);
        std::string analysis;
        for (int step = 0; step < 8; ++step) {
            ASSERT_EQ(RunSaveReport(scratch, analysis, CycleContent(step)), "");
            const std::string name = fs::path(analysis).filename().string();
            for (const auto& [path, bytes] : SnapshotTree(analysis))
                versions[path].insert(WithoutFolderName(bytes, name));
        }
    }

    const std::string observation = memory.Path() + "/Vela_2026-09-17_213015UTC_dur3600s_tessoral";
    fs::create_directories(observation);
    std::string analysis = CreateAnalysisFolder(observation, "_mitigation_off");

    // One loop of four saves in a fresh child, to spread the kills over about that much time.
    const auto started = std::chrono::steady_clock::now();
    const pid_t timing = Fork([&] {
        std::string childAnalysis = analysis;
        for (int step = 0; step < 4; ++step)
            if (RunSaveReport(observation, childAnalysis, CycleContent(step)) != "")
                return 2;
        return 0;
    });
    ASSERT_EQ(Wait(timing), 0);
    const long long cycleUs =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started)
            .count();

    std::mt19937 random(20260917);
    std::uniform_int_distribution<long long> delayUs(0, cycleUs);
    int killedIncomplete = 0, killedSaved = 0;
    for (int trial = 0; trial < kRandomKills; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        const pid_t child = Fork([&] {
            std::string childAnalysis = analysis;
            // A new process starts with a full save: an Analysis left incomplete is saved whole again.
            for (int step = 2 * (trial % 2);; ++step)
                if (RunSaveReport(observation, childAnalysis, CycleContent(step)) != "")
                    return 2;
        });
        ASSERT_GT(child, 0);
        std::this_thread::sleep_for(std::chrono::microseconds(delayUs(random)));
        kill(child, SIGKILL);
        ASSERT_EQ(Wait(child), 128 + SIGKILL) << "the saver ended by itself";

        // Only the current Analysis folder changes; the others were checked when they were current.
        std::map<std::string, std::string> files;
        for (const auto& [path, bytes] : SnapshotTree(analysis))
            files[fs::path(analysis).filename().string() + "/" + path] = bytes;
        for (const char* top : {"Analysis_Index.csv", "Preferred.txt"})
            if (fs::exists(observation + "/" + top))
                files[top] = ReadFileBytes(observation + "/" + top);
        for (const auto& [path, bytes] : files) {
            const fs::path relative(path);
            const std::string top = relative.begin()->string();
            if (path == "Analysis_Index.csv")
                continue;
            if (path == "Preferred.txt") {
                const std::string name =
                    bytes.substr(0, bytes.size() - std::min<std::size_t>(2, bytes.size()));
                EXPECT_TRUE(bytes.size() >= 2 && bytes.compare(bytes.size() - 2, 2, "\r\n") == 0 &&
                            (name.empty() || fs::is_directory(observation + "/" + name)))
                    << "Preferred.txt: " << bytes;
                continue;
            }
            const std::string entry = relative.lexically_relative(top).generic_string();
            if (relative.filename() == "INCOMPLETE.txt") {
                EXPECT_EQ(bytes.rfind(kSavingMarker, 0), 0u) << path;
                continue;
            }
            if (IsAllowedLeftover(path))
                continue;
            EXPECT_TRUE(versions.count(entry) && versions.at(entry).count(WithoutFolderName(bytes, top)))
                << path << " is no version a save writes";
        }
        EXPECT_EQ(IndexProblems(observation, analysis), "");

        if (trial % kNewProcessEvery == kNewProcessEvery - 1) {
            // A new process saves a new Analysis into the same observation folder.
            const int number = LargestAnalysisNumber(observation) + 1;
            const pid_t next = Fork([&] {
                std::string fresh;
                return RunSaveReport(observation, fresh, CycleContent(0)) == "" ? 0 : 2;
            });
            ASSERT_EQ(Wait(next), 0);
            const std::string killed = fs::path(analysis).filename().string();
            const bool incomplete = fs::exists(analysis + "/INCOMPLETE.txt");
            (incomplete ? killedIncomplete : killedSaved)++;
            const std::string index = ReadFileBytes(observation + "/Analysis_Index.csv");
            const std::size_t row = index.find("\"" + killed + "\"");
            ASSERT_NE(row, std::string::npos);
            EXPECT_NE(index.find(incomplete ? ",Incomplete," : ",Saved,", row), std::string::npos);
            analysis = observation + "/" + AnalysisFolderName(number, "_mitigation_off");
            ASSERT_TRUE(fs::exists(analysis + "/Saved_Files.txt")) << analysis;
            EXPECT_FALSE(fs::exists(analysis + "/INCOMPLETE.txt"));
            EXPECT_EQ(IndexProblems(observation, ""), "");
        }
        if (HasFailure())
            break;
    }
    std::printf(
        "%d kills spread over %lld us; the new process found %d killed Analyses incomplete, %d saved\n",
        kRandomKills, cycleUs, killedIncomplete, killedSaved);
    EXPECT_GT(killedIncomplete, 0);
}

namespace {

// A save of the first-save scenario that meets a full disk at Data/RFI.csv: old-or-new files, the
// marker, a truthful index, and a retry without the limit that converges to the fault-free archive.
class DiskFull : public ::testing::Test {
protected:
    void Prepare(const std::string& work) {
        analysis = PrepareScenario(SaveScenarios()[0], work, observation);
        before = SnapshotTree(work);
    }
    // The fault-free archive after the save, in a folder of its own.
    std::map<std::string, std::string> Reference() {
        MemoryFolder reference;
        std::string referenceObservation;
        std::string referenceAnalysis =
            PrepareScenario(SaveScenarios()[0], reference.Path(), referenceObservation);
        EXPECT_EQ(RunSaveReport(referenceObservation, referenceAnalysis, SaveScenarios()[0].content), "");
        return SnapshotTree(reference.Path());
    }
    void ExpectFailedAtRfiAndRetryConverges(const std::string& work, const std::string& report,
                                            const std::string& systemText) {
        const std::string staged = observation + "/Analysis_002_mitigation_off/_pending/Data/RFI.csv";
        EXPECT_EQ(report, "Step: Data/RFI.csv\n\nCannot write file \"" + staged + "\". " + systemText);
        const auto after = Reference();
        EXPECT_EQ(OldOrNewProblems(before, after, SnapshotTree(work)), "");
        EXPECT_EQ(IndexProblems(observation, observation + "/Analysis_002_mitigation_off"), "");
        EXPECT_TRUE(fs::exists(observation + "/Analysis_002_mitigation_off/INCOMPLETE.txt"));
        std::string retry = observation + "/Analysis_002_mitigation_off";
        EXPECT_EQ(RunSaveReport(observation, retry, SaveScenarios()[0].content), "");
        EXPECT_EQ(TreeDifference(after, SnapshotTree(work)), "");
    }

    FixedSaveClock clock;
    std::string observation;
    std::string analysis;
    std::map<std::string, std::string> before;
};

} // namespace

TEST_F(DiskFull, AFileSizeLimitBelowTheRfiFileFailsThereAndTheRetryConverges) {
    MemoryFolder memory;
    Prepare(memory.Path());
    std::size_t rfiSize = 0, largestOther = 0;
    for (const TStagedResult& result : SaveScenarios()[0].content.Results)
        (result.Entry == "Data/RFI.csv" ? rfiSize : largestOther) =
            std::max(result.Entry == "Data/RFI.csv" ? rfiSize : largestOther, result.Bytes.size());
    const rlim_t limit = rfiSize / 2;
    ASSERT_GT(limit, largestOther + 4096) << "every other file must fit below the limit";

    int reportPipe[2];
    ASSERT_EQ(pipe(reportPipe), 0);
    const pid_t child = Fork([&] {
        close(reportPipe[0]);
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit fileSize{limit, limit};
        if (setrlimit(RLIMIT_FSIZE, &fileSize) != 0)
            return 3;
        std::string childAnalysis;
        const std::string report = RunSaveReport(observation, childAnalysis, SaveScenarios()[0].content);
        return ::write(reportPipe[1], report.data(), report.size()) == static_cast<ssize_t>(report.size())
                   ? 0
                   : 4;
    });
    close(reportPipe[1]);
    std::string report;
    char buffer[512];
    for (ssize_t got; (got = read(reportPipe[0], buffer, sizeof buffer)) > 0;)
        report.append(buffer, static_cast<std::size_t>(got));
    close(reportPipe[0]);
    ASSERT_EQ(Wait(child), 0);
    ExpectFailedAtRfiAndRetryConverges(memory.Path(), report, "File too large");
}

TEST_F(DiskFull, AFullTmpfsFailsAtTheRfiFileAndTheRetryConverges) {
    const SmallTmpfs mountPoint("4m");
    if (!mountPoint.Problem().empty())
        GTEST_SKIP() << mountPoint.Problem();
    Prepare(mountPoint.Path());

    // Fill the disk so that what comes before Data/RFI.csv fits and Data/RFI.csv does not.
    struct statvfs space {};
    ASSERT_EQ(statvfs(mountPoint.Path().c_str(), &space), 0);
    const std::uint64_t available = static_cast<std::uint64_t>(space.f_bavail) * space.f_frsize;
    constexpr std::uint64_t kLeftFree = 64 * 1024;
    ASSERT_GT(available, kLeftFree);
    const std::string filler = mountPoint.Path() + "/filler";
    WriteFileBytes(filler, std::string(available - kLeftFree, 'x'));
    ASSERT_EQ(fs::file_size(filler), available - kLeftFree);
    std::string saving;
    const std::string report = RunSaveReport(observation, saving, SaveScenarios()[0].content);
    fs::remove(filler);
    ExpectFailedAtRfiAndRetryConverges(mountPoint.Path(), report, "No space left on device");
}
