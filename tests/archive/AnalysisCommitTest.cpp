// The Analysis commit on plain folders: numbering, marking, staged commit, stale results, metadata
// saves, Preferred, the index and hostile entry lists.
#include "archive/AnalysisCommit.h"
#include "archive/AnalysisRecords.h"
#include "archive/ArchiveFiles.h"
#include "platform/Clock.h"
#include "platform/FileFaults.h"
#include "tests/archive/AnalysisSaveDriver.h"
#include "tests/archive/ExpectArchiveError.h"
#include "tests/support/FixedClock.h"
#include "tests/support/TempFolder.h"

#include <cerrno>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tessoral_test;
namespace fs = std::filesystem;

namespace {

// The save time every save in these tests is expected to report: the INCOMPLETE.txt marker,
// Last_Saved.txt and the lastSaved out-parameter are all compared against this exact text, so the
// clock a save reads must yield it unchanged.
const char kStamp[] = "2026-09-17 21:30:15 UTC";

// Each test gets a fresh temporary root holding one observation folder. The analysis member starts
// empty; Save passes it to RunSaveReport, which fills in the Analysis path it created, so later
// saves in the same test go into that Analysis until a test clears the member again.
class AnalysisCommitTest : public ::testing::Test {
protected:
    void SetUp() override {
        obs = root.Path() + "/Vela_2026-09-17_213015UTC_dur3600s_tessoral";
        fs::create_directory(obs);
    }
    // Resets the file-step observer and any injected faults, so one left behind by an assertion
    // that ended a test early does not reach the next test.
    void TearDown() override {
        platform::SetFileStepObserver(nullptr);
        platform::ClearFileFaults();
    }
    // Returns the error text of the whole save, or "" on success. With analysis empty it makes a
    // new Analysis folder, as PreferredRules relies on.
    std::string Save(const TSaveContent& content) { return RunSaveReport(obs, analysis, content); }
    // Entries are paths relative to the current Analysis folder, with '/' separators, as
    // Saved_Files.txt lists them.
    std::string File(const std::string& entry) const { return ReadFileBytes(analysis + "/" + entry); }
    std::string Index() const { return ReadFileBytes(obs + "/Analysis_Index.csv"); }

    FixedSaveClock clock;
    TempFolder root;
    std::string obs;
    std::string analysis;
};

// lstat describes a symbolic link itself rather than its target. If the call fails, the
// zero-filled struct comes back as is.
struct stat StatOf(const std::string& path) {
    struct stat info {};
    ::lstat(path.c_str(), &info);
    return info;
}

// An equal inode shows the file was not replaced by a new one, and an equal nanosecond mtime shows
// it was not rewritten in place. Both must match for "untouched".
bool SameInodeAndTime(const struct stat& a, const struct stat& b) {
    return a.st_ino == b.st_ino && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
           a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// Builds the Saved_Files.txt layout: every entry, the last included, ends in CRLF, and an empty
// vector gives "".
std::string EntryLines(const std::vector<std::string>& entries) {
    std::string text;
    for (const std::string& entry : entries)
        text += entry + "\r\n";
    return text;
}

} // namespace

// The number is padded to three digits and grows wider past 999 (1234 stays four digits, 42
// becomes 042). block_seconds and strength join the suffix only when mitigation is on. In the
// first case block_seconds=2 is set, yet the name ends in _mitigation_off. A '/' in strength turns
// into '_'.
TEST(AnalysisFolderNames, SuffixAndDigits) {
    NameValueList applied;
    applied.Set("mitigation", "off");
    applied.Set("block_seconds", "2");
    EXPECT_EQ(AnalysisFolderName(1, AnalysisFolderSuffix(applied)), "Analysis_001_mitigation_off");
    applied.Set("mitigation", "on");
    applied.Set("strength", "Standard");
    EXPECT_EQ(AnalysisFolderName(2, AnalysisFolderSuffix(applied)),
              "Analysis_002_mitigation_on_block2s_Standard");
    applied.Set("block_seconds", "0.5");
    applied.Set("strength", "Very/strong");
    EXPECT_EQ(AnalysisFolderName(42, AnalysisFolderSuffix(applied)),
              "Analysis_042_mitigation_on_block0.5s_Very_strong");
    EXPECT_EQ(AnalysisFolderName(1234, "_mitigation_off"), "Analysis_1234_mitigation_off");
}

// The next number is one above the highest number among matching entries. For example, 007 and 012
// give 013, and 999 gives 1000. The fourth case shows what matches: Analysis_020_notes.txt counts
// and gives 021, while Analysis_090.txt, the lowercase analysis_050_x and Analysis_060x do not.
// 2000000000 is the last number that can be issued.
TEST_F(AnalysisCommitTest, NumberingTakesTheNextNumberAfterEveryAnalysisEntry) {
    struct Case {
        std::vector<std::string> folders;
        std::vector<std::string> files;
        std::string expected; // folder name or the failure
    };
    const Case cases[] = {
        {{}, {}, "Analysis_001_mitigation_off"},
        {{"Analysis_007_mitigation_off", "Analysis_012_mitigation_on_block2s_Standard"},
         {},
         "Analysis_013_mitigation_off"},
        {{"Analysis_999_mitigation_off"}, {}, "Analysis_1000_mitigation_off"},
        // Files count as well; names that are no Analysis names do not.
        {{"Analysis_003", "analysis_050_x", "Analysis_060x"},
         {"Analysis_020_notes.txt", "Analysis_090.txt"},
         "Analysis_021_mitigation_off"},
        {{"Analysis_2000000000"}, {}, "Analysis numbering exhausted."},
        {{"Analysis_1999999999_mitigation_off"}, {}, "Analysis_2000000000_mitigation_off"},
    };
    // A fresh folder per case, so entries from one case cannot raise the numbers of the next.
    for (const Case& c : cases) {
        TempFolder folder;
        for (const std::string& name : c.folders)
            fs::create_directory(folder.File(name));
        for (const std::string& name : c.files)
            WriteFileBytes(folder.File(name), "x");
        std::string created;
        const std::string error =
            ExpectError([&] { created = CreateAnalysisFolder(folder.Path(), "_mitigation_off"); });
        // ExpectError yields "(no error)" when the call returned normally. Any other text is a
        // failure, and it must equal the expected message.
        if (error != "(no error)") {
            EXPECT_EQ(error, c.expected);
            continue;
        }
        EXPECT_EQ(created, folder.File(c.expected));
        EXPECT_TRUE(fs::is_directory(created));
    }
}

// The observation folder has no Analysis yet. The injected EEXIST makes 001 look taken, so
// creation moves on and returns 002. EACCES on the following attempt at 003 is a real failure
// instead.
TEST_F(AnalysisCommitTest, ANameTakenMeanwhileMovesOnAndOtherFailuresStop) {
    platform::InjectFileFault(platform::FileStep::MakeFolder, EEXIST);
    EXPECT_EQ(CreateAnalysisFolder(obs, "_mitigation_off"), obs + "/Analysis_002_mitigation_off");
    platform::InjectFileFault(platform::FileStep::MakeFolder, EACCES);
    EXPECT_EQ(ExpectError([&] { CreateAnalysisFolder(obs, "_mitigation_off"); }),
              "Cannot create Analysis directory.");
    // A folder whose entry cannot be made durable is taken back, so the retry gets the same number.
    platform::InjectFileFault(platform::FileStep::Sync, EIO);
    EXPECT_EQ(ExpectError([&] { CreateAnalysisFolder(obs, "_mitigation_off"); }),
              "Cannot create Analysis directory.");
    EXPECT_FALSE(fs::exists(obs + "/Analysis_003_mitigation_off"));
    // 002 exists from the first call, so 003 is still the next free number after the
    // synced-but-failed folder was taken back.
    EXPECT_EQ(CreateAnalysisFolder(obs, "_mitigation_off"), obs + "/Analysis_003_mitigation_off");
    // An observation folder that cannot be listed never restarts the numbers.
    platform::InjectFileFault(platform::FileStep::List, EIO);
    EXPECT_NE(ExpectError([&] { CreateAnalysisFolder(obs, "_mitigation_off"); }).find("Cannot read folder"),
              std::string::npos);
}

// Runs the commit by hand in the order a save uses. Begin writes the marker, the Incomplete index
// row and _pending. Results are then staged at StagedFile paths and the metadata files in
// StagingFolder. Commit comes last.
TEST_F(AnalysisCommitTest, FirstSaveMarksCommitsAndFinishes) {
    analysis = CreateAnalysisFolder(obs, AnalysisFolderSuffix(AppliedSettingsOff()));
    EXPECT_EQ(analysis, obs + "/Analysis_001_mitigation_off");
    TAnalysisCommit commit(obs, analysis);
    commit.Begin();
    // Mid-save: the marker with the save time, the index calling the Analysis incomplete.
    EXPECT_EQ(File("INCOMPLETE.txt"),
              std::string("Save in progress or interrupted. Retry Save all. ") + kStamp + "\r\n");
    // Text columns are quoted, and preferred and status are not. Begin leaves every result column
    // empty and marks the row Incomplete.
    EXPECT_EQ(Index(),
              "analysis,mitigation,block_seconds,strength,masked_percent,best_period_ms,SNR,preferred,"
              "status,comment\r\n\"Analysis_001_mitigation_off\",\"\",\"\",\"\",\"\",\"\",\"\",no,"
              "Incomplete,\"\"\r\n");
    EXPECT_TRUE(fs::is_directory(analysis + "/_pending"));
    commit.CreateResultFolders();
    for (const TStagedResult& result : ResultsA())
        WriteUtf8FileWithFolder(commit.StagedFile(result.Entry), result.Bytes);
    TAnalysisMetadata metadata;
    metadata.Record = AppliedSettingsOff();
    metadata.Comment = "first";
    StageAnalysisMetadata(commit.StagingFolder(), metadata);
    std::string label = "reports and observation summary", lastSaved;
    // label is in/out. Commit overwrites it with its own step name, so an error raised inside it
    // is reported under "archive commit and index". lastSaved receives the save time.
    commit.Commit(true, false, label, lastSaved);

    EXPECT_EQ(label, "archive commit and index");
    EXPECT_EQ(lastSaved, kStamp);
    for (const TStagedResult& result : ResultsA())
        EXPECT_EQ(File(result.Entry), result.Bytes) << result.Entry;
    // The saved list holds the staged results and the six metadata files in plain byte order; for
    // example, Index_Record.txt falls between Images/ and Reports/. The bookkeeping files
    // Saved_Files.txt and Last_Saved.txt are not listed.
    EXPECT_EQ(
        File("Saved_Files.txt"),
        EntryLines({"Analysis_Settings.json", "Analysis_Settings.txt", "Comment.txt", "Data/Detection.csv",
                    "Data/Observation.obs.csv", "Data/RFI.csv", "Data/Validation.csv", "Images/Detection.png",
                    "Images/PhaseScramble.png", "Images/RFI.png", "Index_Record.txt", "Reports/Analysis.txt",
                    "Reports/Quality.txt", "Reports/RFI.txt", "Reports/Summary.txt", "Run_Settings.json",
                    "Run_Settings.txt"}));
    EXPECT_EQ(File("Last_Saved.txt"), std::string(kStamp) + "\r\n");
    // Preferred.txt is written even when no Analysis is preferred, as a lone CRLF.
    EXPECT_EQ(ReadFileBytes(obs + "/Preferred.txt"), "\r\n");
    EXPECT_EQ(File("Comment.txt"), "first");
    EXPECT_FALSE(fs::exists(analysis + "/INCOMPLETE.txt"));
    EXPECT_FALSE(fs::exists(analysis + "/Pending_Files.txt"));
    EXPECT_FALSE(fs::exists(analysis + "/_pending"));
    EXPECT_NE(Index().find(",no,Saved,\"first\"\r\n"), std::string::npos);
    // A finished save must leave no path in the observation folder that IsAllowedLeftover accepts.
    for (const auto& [path, bytes] : SnapshotTree(obs))
        EXPECT_FALSE(IsAllowedLeftover(path)) << path;
}

TEST(AnalysisMetadata, SixFilesInTheirFormats) {
    TempFolder staging;
    TAnalysisMetadata metadata;
    metadata.Record.Set("mitigation", "off");
    metadata.Record.Set("pulsar", "J0835\"4510");
    // Keys are taken whole from the key=value lines, so "Fold.bins" stays one key and is not
    // nested.
    metadata.RunSettings = "Fold.bins=128\r\nbins=128\r\n";
    metadata.Comment = "two\r\nlines";
    StageAnalysisMetadata(staging.Path(), metadata);
    EXPECT_EQ(ReadFileBytes(staging.File("Analysis_Settings.json")),
              "{\r\n  \"mitigation\": \"off\",\r\n  \"pulsar\": \"J0835\\\"4510\",\r\n"
              "  \"comment\": \"two\\u000D\\u000Alines\"\r\n}\r\n");
    EXPECT_EQ(ReadFileBytes(staging.File("Run_Settings.json")),
              "{\r\n  \"Fold.bins\": \"128\",\r\n  \"bins\": \"128\"\r\n}\r\n");
    EXPECT_EQ(ReadFileBytes(staging.File("Analysis_Settings.txt")),
              "mitigation=off\r\npulsar=J0835\"4510\r\n");
    EXPECT_EQ(ReadFileBytes(staging.File("Index_Record.txt")), "mitigation=off\r\npulsar=J0835\"4510\r\n");
    EXPECT_EQ(ReadFileBytes(staging.File("Run_Settings.txt")), metadata.RunSettings);
    EXPECT_EQ(ReadFileBytes(staging.File("Comment.txt")), "two\r\nlines");

    TempFolder empty;
    // Even empty metadata gives all six files: Run_Settings.json gets a blank line between its
    // braces, and Analysis_Settings.json still carries an empty comment.
    StageAnalysisMetadata(empty.Path(), TAnalysisMetadata{});
    EXPECT_EQ(ReadFileBytes(empty.File("Run_Settings.json")), "{\r\n\r\n}\r\n");
    EXPECT_EQ(ReadFileBytes(empty.File("Analysis_Settings.json")), "{\r\n  \"comment\": \"\"\r\n}\r\n");
}

// Results in set A but not in set B (the three RFI files) are deleted and dropped from the list.
// Quality.txt and PhaseScramble.png keep their inode and time, while Detection.csv does not, so it
// was written anew.
TEST_F(AnalysisCommitTest, AFullSaveRemovesStaleResultsAndKeepsUnchangedFilesUntouched) {
    ASSERT_EQ(Save({ResultsA(), "", false}), "");
    const struct stat quality = StatOf(analysis + "/Reports/Quality.txt");
    const struct stat scramble = StatOf(analysis + "/Images/PhaseScramble.png");
    const struct stat detection = StatOf(analysis + "/Data/Detection.csv");
    ASSERT_EQ(Save({ResultsB(), "", false}), "");
    for (const char* stale : {"Data/RFI.csv", "Images/RFI.png", "Reports/RFI.txt"}) {
        EXPECT_FALSE(fs::exists(analysis + "/" + stale)) << stale;
        EXPECT_EQ(File("Saved_Files.txt").find(stale), std::string::npos) << stale;
    }
    for (const TStagedResult& result : ResultsB())
        EXPECT_EQ(File(result.Entry), result.Bytes) << result.Entry;
    EXPECT_TRUE(SameInodeAndTime(quality, StatOf(analysis + "/Reports/Quality.txt")));
    EXPECT_TRUE(SameInodeAndTime(scramble, StatOf(analysis + "/Images/PhaseScramble.png")));
    EXPECT_FALSE(SameInodeAndTime(detection, StatOf(analysis + "/Data/Detection.csv")));
    // A save into an existing Analysis keeps its folder and number.
    EXPECT_EQ(obs + "/Analysis_001_mitigation_off", analysis);
}

// The first run measures where the relevant syncs fall; the loop below then fails each one in
// turn.
TEST_F(AnalysisCommitTest, StaleRemovalsAreDurableBeforeTheSavedListForgetsThem) {
    const char* const stale[] = {"Data/RFI.csv", "Images/RFI.png", "Reports/RFI.txt"};
    const auto savedListNamesRfi = [&] { return File("Saved_Files.txt").find("RFI") != std::string::npos; };
    // A fault-free re-save without the RFI results: the folder syncs it makes after the last stale
    // result went and before the saved list is rewritten, by their place among all syncs.
    ASSERT_EQ(Save({ResultsA(), "", false}), "");
    std::vector<int> syncsBetween;
    int syncs = 0;
    // The observer sees every file step; only syncs matter here. The second argument is unused.
    platform::SetFileStepObserver([&](platform::FileStep step, std::size_t) {
        if (step != platform::FileStep::Sync)
            return;
        bool allGone = true;
        for (const char* entry : stale)
            allGone = allGone && !fs::exists(analysis + "/" + entry);
        // A sync counts when all three stale files are already gone, the saved list still names
        // RFI, and no Saved_Files.txt.pending exists yet. The three removals therefore come before
        // their three folder syncs.
        if (allGone && savedListNamesRfi() && !fs::exists(analysis + "/Saved_Files.txt.pending"))
            syncsBetween.push_back(syncs);
        // Counting every sync makes the recorded numbers positions among all syncs of the save,
        // which is the form used below to pick the sync to fail.
        ++syncs;
    });
    ASSERT_EQ(Save({ResultsB(), "", false}), "");
    platform::SetFileStepObserver(nullptr);
    ASSERT_EQ(syncsBetween.size(), 3u) << "one sync for each folder that lost a stale result";

    // Each of those syncs failing stops the save before the saved list forgets the removed result.
    for (std::size_t failing = 0; failing < 3; ++failing) {
        SCOPED_TRACE(stale[failing]);
        // A fresh observation folder and an empty analysis rebuild the same starting state as the
        // measured run, so the same sync position reaches the same folder.
        obs = root.Path() + "/Case" + std::to_string(failing);
        fs::create_directory(obs);
        analysis.clear();
        ASSERT_EQ(Save({ResultsA(), "", false}), "");
        platform::InjectFileFault(platform::FileStep::Sync, EIO, syncsBetween[failing]);
        // The syncs run in Data, Images, Reports order, so failing position n names stale[n] in
        // the error.
        EXPECT_EQ(Save({ResultsB(), "", false}),
                  "Step: archive commit and index\n\nCannot remove stale result: " + analysis + "/" +
                      stale[failing]);
        platform::ClearFileFaults();
        // The failed save keeps the old list and the marker. The retry below then completes the
        // removal and forgets the entries.
        EXPECT_TRUE(savedListNamesRfi());
        EXPECT_TRUE(fs::exists(analysis + "/INCOMPLETE.txt"));
        ASSERT_EQ(Save({ResultsB(), "", false}), "");
        EXPECT_FALSE(savedListNamesRfi());
        for (const char* entry : stale)
            EXPECT_FALSE(fs::exists(analysis + "/" + entry)) << entry;
        EXPECT_FALSE(fs::exists(analysis + "/INCOMPLETE.txt"));
    }
}

// With no results staged, only the six metadata files are replaced. Every committed result must
// keep its inode and time, yet each one listed must still exist.
TEST_F(AnalysisCommitTest, AMetadataSaveKeepsEveryResultAndNeedsThemAll) {
    ASSERT_EQ(Save({ResultsA(), "", false}), "");
    std::map<std::string, struct stat> before;
    for (const TStagedResult& result : ResultsA())
        before[result.Entry] = StatOf(analysis + "/" + result.Entry);
    const std::string savedBefore = File("Saved_Files.txt");
    ASSERT_EQ(Save({{}, "a comment", false}), "");
    for (const TStagedResult& result : ResultsA())
        EXPECT_TRUE(SameInodeAndTime(before[result.Entry], StatOf(analysis + "/" + result.Entry)))
            << result.Entry;
    EXPECT_EQ(File("Comment.txt"), "a comment");
    EXPECT_NE(File("Analysis_Settings.json").find("\"comment\": \"a comment\""), std::string::npos);
    // The six metadata files first (they are what was staged), then the results carried over.
    const std::string saved = File("Saved_Files.txt");
    // Everything before the first "Data/" line is the metadata block.
    EXPECT_EQ(saved.substr(0, saved.find("Data/")),
              EntryLines({"Analysis_Settings.json", "Analysis_Settings.txt", "Comment.txt",
                          "Index_Record.txt", "Run_Settings.json", "Run_Settings.txt"}));
    // The same length as the first save's list fits the same entries in a new order.
    EXPECT_EQ(saved.size(), savedBefore.size());

    // A result deleted by hand, and a saved list written with '\': the save stops and marks the folder.
    WriteFileBytes(analysis + "/Saved_Files.txt", "Data\\Detection.csv\r\nImages\\Detection.png\r\n" + saved);
    fs::remove(analysis + "/Images/Detection.png");
    // The check runs in the initialization step, before anything is committed, yet it still leaves
    // the marker, the journal and an Incomplete row.
    EXPECT_EQ(Save({{}, "again", false}),
              "Step: initialization\n\nSaved file is missing: Images/Detection.png");
    EXPECT_TRUE(fs::exists(analysis + "/INCOMPLETE.txt"));
    EXPECT_TRUE(fs::exists(analysis + "/Pending_Files.txt"));
    EXPECT_NE(Index().find(",no,Incomplete,"), std::string::npos);
    // A full save puts it back.
    ASSERT_EQ(Save({ResultsA(), "again", false}), "");
    // Index 1 of ResultsA is Images/Detection.png.
    EXPECT_EQ(File("Images/Detection.png"), ResultsA()[1].Bytes);
    EXPECT_NE(Index().find(",no,Saved,\"again\""), std::string::npos);
}

// Pending_Files.txt left behind by a save that completed must not send the next metadata save
// after files that save already removed.
TEST_F(AnalysisCommitTest, AJournalLeftByACompletedSaveDoesNotBlockTheNextMetadataSave) {
    ASSERT_EQ(Save({ResultsA(), "", false}), "");
    const std::string savedA = File("Saved_Files.txt");
    ASSERT_EQ(Save({ResultsB(), "", false}), "");
    // The journal of the B save, as a failed delete at its very end leaves it: A's entries and B's.
    WriteFileBytes(analysis + "/Pending_Files.txt", savedA + File("Saved_Files.txt"));
    ASSERT_EQ(Save({{}, "kept", false}), "");
    // The metadata save neither brings back nor lists set A's RFI result, yet it keeps set B's own
    // results such as NoiseCalibration.png.
    EXPECT_FALSE(fs::exists(analysis + "/Data/RFI.csv"));
    EXPECT_EQ(File("Saved_Files.txt").find("RFI"), std::string::npos);
    EXPECT_NE(File("Saved_Files.txt").find("Images/NoiseCalibration.png"), std::string::npos);
}

TEST_F(AnalysisCommitTest, PreferredRules) {
    // A separate variable receives the first Analysis, so the fixture's analysis stays empty and
    // the next Save makes Analysis_002.
    std::string other = "";
    ASSERT_EQ(RunSaveReport(obs, other, {ResultsA(), "", true}), "");
    EXPECT_EQ(ReadFileBytes(obs + "/Preferred.txt"), "Analysis_001_mitigation_off\r\n");
    // Unticked in another Analysis: the mark stays.
    ASSERT_EQ(Save({ResultsA(), "", false}), "");
    EXPECT_EQ(ReadFileBytes(obs + "/Preferred.txt"), "Analysis_001_mitigation_off\r\n");
    // The first Analysis's row still reads yes after the second Analysis saved unticked.
    EXPECT_NE(Index().find("\"Analysis_001_mitigation_off\",\"off\",\"\",\"\",\"\",\"\",\"12.5\",yes,Saved"),
              std::string::npos);
    // Ticked in the second: it takes the mark.
    ASSERT_EQ(Save({{}, "", true}), "");
    EXPECT_EQ(ReadFileBytes(obs + "/Preferred.txt"), "Analysis_002_mitigation_off\r\n");
    // Unticked in the Analysis named there: no Analysis is preferred.
    ASSERT_EQ(Save({{}, "", false}), "");
    EXPECT_EQ(ReadFileBytes(obs + "/Preferred.txt"), "\r\n");
    EXPECT_EQ(Index().find(",yes,"), std::string::npos);
}

TEST_F(AnalysisCommitTest, AFailedIndexLeavesTheCommitCompleteAndTheRetryFinishes) {
    analysis = CreateAnalysisFolder(obs, "_mitigation_off");
    TAnalysisCommit commit(obs, analysis);
    commit.Begin();
    commit.CreateResultFolders();
    for (const TStagedResult& result : ResultsA())
        WriteUtf8FileWithFolder(commit.StagedFile(result.Entry), result.Bytes);
    StageAnalysisMetadata(commit.StagingFolder(), TAnalysisMetadata{AppliedSettingsOff(), "", "c"});
    // A record that cannot be read, appearing after the marking: the last index rewrite fails.
    fs::create_directory(obs + "/Analysis_000_broken");
    // A named pipe in place of Comment.txt makes the index rewrite refuse that file as not
    // regular.
    ASSERT_EQ(::mkfifo((obs + "/Analysis_000_broken/Comment.txt").c_str(), 0600), 0);
    std::string label = "reports and observation summary", lastSaved;
    EXPECT_EQ(ExpectError([&] { commit.Commit(true, false, label, lastSaved); }),
              "Archive metadata is not a regular file: " + obs + "/Analysis_000_broken/Comment.txt");
    EXPECT_EQ(label, "archive commit and index");
    EXPECT_EQ(lastSaved, kStamp);
    // The marker's text is replaced by the index failure message, without the save time or a line
    // end.
    EXPECT_EQ(File("INCOMPLETE.txt"), "Index update failed; retry Save all.");
    for (const TStagedResult& result : ResultsA())
        EXPECT_EQ(File(result.Entry), result.Bytes) << result.Entry;
    // The row keeps the Incomplete status Begin gave it, because the rewrite that would mark it
    // Saved failed.
    EXPECT_NE(Index().find("\"Analysis_001_mitigation_off\",\"\",\"\",\"\",\"\",\"\",\"\",no,Incomplete"),
              std::string::npos);

    fs::remove_all(obs + "/Analysis_000_broken");
    // The retry reuses the same Analysis and stages set A again. The marker is gone and the row
    // reads Saved once it finishes.
    ASSERT_EQ(Save({ResultsA(), "c", false}), "");
    EXPECT_FALSE(fs::exists(analysis + "/INCOMPLETE.txt"));
    EXPECT_NE(Index().find(",no,Saved,\"c\""), std::string::npos);
}

TEST_F(AnalysisCommitTest, HostileSavedListsTouchNothingOutsideTheAnalysisFolder) {
    TempFolder outside;
    WriteFileBytes(outside.File("x"), "outside");
    fs::create_directory(outside.File("Data"));
    WriteFileBytes(outside.File("Data/Detection.csv"), "outside detection");
    ASSERT_EQ(Save({ResultsA(), "", false}), "");
    WriteFileBytes(obs + "/x", "observation folder");
    ASSERT_EQ(::symlink(outside.Path().c_str(), (analysis + "/Linked").c_str()), 0);
    const auto outsideBefore = SnapshotTree(outside.Path());
    // The hostile entries cover parent steps with both separators, absolute paths inside and
    // outside the tree, the commit's own bookkeeping names, the staging folder, a drive letter and
    // paths through the Linked symbolic link.
    const std::string hostile = "../x\r\n/etc/x\r\n" + outside.File("x") +
                                "\r\nData\\..\\..\\x\r\nData/../../x\r\n"
                                "Pending_Files.txt\r\nINCOMPLETE.txt\r\n_pending/x\r\nC:\\x\r\nLinked/x\r\n"
                                "Linked/Data/Detection.csv\r\n";
    for (bool full : {true, false}) {
        SCOPED_TRACE(full ? "full save" : "metadata save");
        // Prepending keeps the genuine entries, so the metadata save still finds every real result
        // it must carry over.
        WriteFileBytes(analysis + "/Saved_Files.txt", hostile + ReadFileBytes(analysis + "/Saved_Files.txt"));
        // The journal gets the same entries, so both lists a save reads are hostile.
        WriteFileBytes(analysis + "/Pending_Files.txt", hostile);
        // Hostile entries are passed over and the save succeeds, unlike the genuine missing entry,
        // which stopped the save in the metadata test.
        ASSERT_EQ(Save({full ? ResultsA() : std::vector<TStagedResult>{}, "", false}), "");
        EXPECT_EQ(TreeDifference(outsideBefore, SnapshotTree(outside.Path())), "");
        EXPECT_EQ(ReadFileBytes(obs + "/x"), "observation folder");
        EXPECT_TRUE(fs::is_symlink(analysis + "/Linked"));
        const std::string saved = File("Saved_Files.txt");
        // ":" stands for the C:\x entry.
        for (const char* entry : {"../x", "/etc/x", "Linked", "Pending_Files", "INCOMPLETE", "_pending", ":"})
            EXPECT_EQ(saved.find(entry), std::string::npos) << entry;
        EXPECT_NE(Index().find(",no,Saved,"), std::string::npos);
    }
}

TEST_F(AnalysisCommitTest, LinkedAndUnsafeStagingRefusedBeforeAnythingMoves) {
    TempFolder outside;
    WriteFileBytes(outside.File("keep.csv"), "outside");
    ASSERT_EQ(Save({ResultsA(), "", false}), "");
    // A snapshot of the committed tree. The final set-A save must reproduce it exactly, even
    // Last_Saved.txt, because each save records kStamp.
    const auto committed = SnapshotTree(analysis);

    // A result folder of the Analysis replaced by a link to elsewhere: nothing is written through it.
    fs::rename(analysis + "/Data", analysis + "/Data.real");
    ASSERT_EQ(::symlink(outside.Path().c_str(), (analysis + "/Data").c_str()), 0);
    // The linked Data folder is refused in the staging step, before the commit, so committed
    // results stay as set A left them while the marker is set.
    EXPECT_EQ(Save({ResultsB(), "", false}),
              "Step: reports and observation summary\n\nInvalid archive path: " + analysis +
                  "/Data (a link stands in its place).");
    EXPECT_EQ(TreeDifference({{"keep.csv", "outside"}}, SnapshotTree(outside.Path())), "");
    EXPECT_EQ(File("Images/Detection.png"), ResultsA()[1].Bytes);
    EXPECT_TRUE(fs::exists(analysis + "/INCOMPLETE.txt"));
    // Restores the real Data folder before the next case.
    fs::remove(analysis + "/Data");
    fs::rename(analysis + "/Data.real", analysis + "/Data");

    // The staging folder as a link: its clean-up would delete files elsewhere.
    fs::remove_all(analysis + "/_pending");
    ASSERT_EQ(::symlink(outside.Path().c_str(), (analysis + "/_pending").c_str()), 0);
    // A linked _pending is refused in the initialization step, before the clean-up that would
    // delete through it.
    EXPECT_EQ(Save({ResultsB(), "", false}), "Step: initialization\n\nInvalid archive path: " + analysis +
                                                 "/_pending (a link stands in its place).");
    EXPECT_EQ(TreeDifference({{"keep.csv", "outside"}}, SnapshotTree(outside.Path())), "");
    fs::remove(analysis + "/_pending");

    // A link inside the staging folder is removed before anything is staged through it.
    fs::create_directories(analysis + "/_pending");
    ASSERT_EQ(::symlink(outside.Path().c_str(), (analysis + "/_pending/Data").c_str()), 0);
    ASSERT_EQ(::symlink(outside.File("keep.csv").c_str(), (analysis + "/_pending/keep.csv").c_str()), 0);
    ASSERT_EQ(Save({ResultsA(), "", false}), "");
    EXPECT_EQ(TreeDifference({{"keep.csv", "outside"}}, SnapshotTree(outside.Path())), "");
    // The equal tree shows that the links inside _pending are gone, that the staging folder is
    // removed and that the earlier failures left no marker.
    EXPECT_EQ(TreeDifference(committed, SnapshotTree(analysis)), "");

    // Staged names that are no result entries.
    for (const char* unsafe : {"a..b.csv", "Saved_Files.txt", "Data/x:y.csv"}) {
        SCOPED_TRACE(unsafe);
        std::vector<TStagedResult> results = ResultsB();
        // The first field is the step under which an error about this result is reported.
        results.push_back({"reports and observation summary", unsafe, "x"});
        EXPECT_EQ(Save({results, "", false}),
                  "Step: reports and observation summary\n\nInvalid archive path: " + analysis +
                      "/_pending/" + unsafe + " (a name no archive entry may have).");
        EXPECT_EQ(File("Images/Detection.png"), ResultsA()[1].Bytes);
        // An unchanged saved list shows nothing was committed.
        EXPECT_EQ(File("Saved_Files.txt"), committed.at("Saved_Files.txt"));
    }
    // After the refusals, a set-B save goes through.
    ASSERT_EQ(Save({ResultsB(), "", false}), "");
    EXPECT_EQ(File("Images/Detection.png"), ResultsB()[1].Bytes);
}

// The index checker of the crash tests compares the rows with the Analysis folders: a dropped row, a
// row for no folder, a row twice and a whole Analysis called incomplete are each found, the last one
// only outside the Analysis a cut save was working on.
TEST_F(AnalysisCommitTest, TheIndexCheckerFindsRowsThatDoNotMatchTheFolders) {
    ASSERT_EQ(Save({ResultsA(), "", false}), "");
    const std::string first = analysis;
    analysis.clear();
    ASSERT_EQ(Save({ResultsB(), "", false}), "");
    const std::string second = analysis;
    // Two Analyses, both saved, make an index the checker accepts. Each case below alters only the
    // first Analysis's row.
    const std::string index = Index();
    ASSERT_EQ(IndexProblems(obs, ""), "");
    const std::string firstName = fs::path(first).filename().string();
    const std::size_t firstRow = index.find("\"" + firstName + "\"");
    // +2 takes in the row's CRLF.
    const std::size_t firstEnd = index.find("\r\n", firstRow) + 2;
    ASSERT_NE(firstRow, std::string::npos);
    const std::string row = index.substr(firstRow, firstEnd - firstRow);
    std::string incompleteRow = row;
    // 7 is the length of ",Saved,".
    incompleteRow.replace(incompleteRow.find(",Saved,"), 7, ",Incomplete,");
    std::string strayRow = row;
    // The stray row copies a real row under a name that has no folder.
    strayRow.replace(strayRow.find(firstName), firstName.size(), "Analysis_777_mitigation_off");
    struct Case {
        const char* name;
        std::string index;
        std::string saving;
        std::string problem;
    };
    // With first passed as the Analysis being saved, its Incomplete row is allowed.
    const Case cases[] = {
        {"a dropped row", index.substr(0, firstRow) + index.substr(firstEnd), "", firstName + " has no row"},
        {"a whole Analysis called incomplete",
         index.substr(0, firstRow) + incompleteRow + index.substr(firstEnd), "",
         firstName + " listed Incomplete, yet whole and unmarked"},
        {"the same while a save worked on it",
         index.substr(0, firstRow) + incompleteRow + index.substr(firstEnd), first, ""},
        {"a row for no folder", index + strayRow, "",
         "Analysis_777_mitigation_off listed without its folder"},
        {"a row twice", index + row, "", firstName + " listed twice"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFileBytes(obs + "/Analysis_Index.csv", c.index);
        EXPECT_EQ(IndexProblems(obs, c.saving), c.problem);
    }
    // A new Analysis folder, still empty, may lack its row only while its save was cut before the index.
    WriteFileBytes(obs + "/Analysis_Index.csv", index);
    const std::string made = obs + "/Analysis_003_mitigation_off";
    fs::create_directory(made);
    // A still empty folder may lack its row while it is the Analysis being saved.
    EXPECT_EQ(IndexProblems(obs, made), "");
    EXPECT_EQ(IndexProblems(obs, ""), "Analysis_003_mitigation_off has no row");
    // Two saves cut one after the other, before either wrote the index again: both may stand so.
    WriteFileBytes(obs + "/Analysis_Index.csv",
                   index.substr(0, firstRow) + incompleteRow + index.substr(firstEnd));
    // The set overload allows two cut saves together.
    EXPECT_EQ(IndexProblems(obs, std::set<std::string>{first, made}), "");
    // Passing only made no longer excuses first's Incomplete row.
    EXPECT_EQ(IndexProblems(obs, made), firstName + " listed Incomplete, yet whole and unmarked");
    WriteFileBytes(obs + "/Analysis_Index.csv", index);
    // A marker inside made means its save got further than an empty folder, so a missing row is a
    // problem again even while made is the Analysis being saved.
    WriteFileBytes(made + "/INCOMPLETE.txt", "x");
    EXPECT_EQ(IndexProblems(obs, made), "Analysis_003_mitigation_off has no row");
    // Naming a different Analysis as the one being saved does not excuse the missing row either.
    EXPECT_EQ(IndexProblems(obs, second), "Analysis_003_mitigation_off has no row");
}
