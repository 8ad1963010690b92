// Every file operation of a save, failed in turn: a fault-free run counts the operations and the step
// label at each; then, from a copy of the archive before the save, the N-th operation fails with the
// error a full disk or a failing device gives. Whatever fails, every file under its name is the old or
// the new version, the index tells the truth, the marker says what happened, and a retry converges
// to the fault-free archive byte for byte.
#include "archive/AnalysisCommit.h"
#include "archive/ArchiveFiles.h"
#include "platform/FileFaults.h"
#include "tests/archive/AnalysisSaveDriver.h"

#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>

using namespace tessoral_test;
namespace fs = std::filesystem;
using platform::FileStep;

namespace {

class AnalysisCommitFaults : public ::testing::TestWithParam<int> {
protected:
    void TearDown() override {
        platform::SetFileStepObserver(nullptr);
        platform::ClearFileFaults();
    }
    FixedSaveClock clock;
};

} // namespace

TEST_P(AnalysisCommitFaults, EveryFailingOperationLeavesOldOrNewAndARetryConverges) {
    const TSaveScenario& scenario = SaveScenarios()[GetParam()];
    SCOPED_TRACE(scenario.name);
    const TScenarioArchive archive(scenario);
    const std::string &work = archive.Work, &pristine = archive.Pristine, &observation = archive.Observation;
    const std::string& preAnalysis = archive.PreAnalysis;
    const auto& before = archive.Before;

    // The fault-free run: its operations, the label at each, and whether the marker stood before it.
    std::vector<FileStep> steps;
    std::vector<std::string> labels;
    std::vector<bool> markerBefore;
    std::string analysis = preAnalysis, label, lastSaved;
    platform::SetFileStepObserver([&](FileStep step, std::size_t) {
        steps.push_back(step);
        labels.push_back(label);
        markerBefore.push_back(!analysis.empty() && fs::exists(analysis + "/INCOMPLETE.txt"));
    });
    RunSave(observation, analysis, scenario.content, label, lastSaved);
    platform::SetFileStepObserver(nullptr);
    const std::size_t count = steps.size();
    const auto after = SnapshotTree(work);
    ASSERT_EQ(TreeDifference(after, WithoutLeftovers(after)), "") << "the fault-free save left work behind";
    ASSERT_EQ(IndexProblems(observation, ""), "");
    const std::string marker = fs::relative(analysis + "/INCOMPLETE.txt", work).generic_string();
    // The clean-up at the end: the journal, then the staging folders, whose failures are ignored.
    ASSERT_GE(count, 5u);
    EXPECT_EQ(steps[count - 5], FileStep::Delete);
    for (std::size_t i = count - 4; i < count; ++i)
        EXPECT_EQ(steps[i], FileStep::RemoveFolder);

    std::map<std::string, int> failuresByLabel;
    std::vector<std::size_t> ignored;
    for (std::size_t n = 1; n <= count; ++n) {
        SCOPED_TRACE("operation " + std::to_string(n) + " of " + std::to_string(count) + " at " +
                     labels[n - 1]);
        CopyTree(pristine, work);
        analysis = preAnalysis;
        label.clear();
        const int errorNumber = FaultErrorFor(steps[n - 1], n < count ? steps[n] : FileStep::Write);
        platform::InjectNthFileOperationFault(n, errorNumber);
        std::string failure;
        try {
            RunSave(observation, analysis, scenario.content, label, lastSaved);
        } catch (const ArchiveError& error) {
            failure = error.what();
            EXPECT_FALSE(failure.empty());
        }
        platform::ClearFileFaults();
        const auto now = SnapshotTree(work);

        if (failure.empty()) {
            // A fault that the save may pass over: it must have changed nothing of the outcome.
            ignored.push_back(n);
            EXPECT_EQ(TreeDifference(after, WithoutLeftovers(now)), "")
                << "operation kind " << static_cast<int>(steps[n - 1]);
        } else {
            ++failuresByLabel[labels[n - 1]];
            EXPECT_EQ(label, labels[n - 1]);
            EXPECT_EQ(OldOrNewProblems(before, after, now), "");
            EXPECT_EQ(IndexProblems(observation, analysis), "");
            if (markerBefore[n - 1]) {
                ASSERT_TRUE(now.count(marker)) << "INCOMPLETE.txt gone after a failure";
                EXPECT_EQ(now.at(marker).rfind("Save in progress or interrupted. Retry Save all. ", 0), 0u);
            } else if (now.count(marker)) {
                // After the marker went, only the failed index brings it back.
                EXPECT_EQ(now.at(marker), "Index update failed; retry Save all.");
                EXPECT_EQ(label, kCommitStepLabel);
            }
        }

        // The retry, in the same process with what the failed save left in memory.
        EXPECT_EQ(RunSaveReport(observation, analysis, scenario.content), "");
        EXPECT_EQ(TreeDifference(after, SnapshotTree(work)), "");
        EXPECT_FALSE(fs::exists(analysis + "/_pending"));
        if (HasFailure())
            break;
    }

    // Only the clean-up and the checks for an old ".pending" or an existing target, whose answer the
    // next step settles anyway, may fail unnoticed.
    for (std::size_t n : ignored) {
        const FileStep step = steps[n - 1];
        EXPECT_TRUE(n > count - 5 || step == FileStep::Inspect || step == FileStep::Delete)
            << "operation " << n << " failed unnoticed at " << labels[n - 1];
    }
    for (std::size_t n = count - 4; n <= count; ++n)
        EXPECT_NE(std::find(ignored.begin(), ignored.end(), n), ignored.end()) << "clean-up operation " << n;
    std::printf("%s: %zu file operations;", scenario.name, count);
    for (const auto& [name, failures] : failuresByLabel)
        std::printf(" %d failed at \"%s\";", failures, name.c_str());
    std::printf(" %zu ignored\n", ignored.size());
}

namespace {
std::string ScenarioName(const ::testing::TestParamInfo<int>& info) {
    return SaveScenarios()[info.param].testName;
}
} // namespace

INSTANTIATE_TEST_SUITE_P(Scenarios, AnalysisCommitFaults, ::testing::Values(0, 1, 2), ScenarioName);
