/*
 * Tests the platform file operations: durable replace, move without replace, delete, temporary
 * files, whole-file read and copy. It also tests the fault-injection and path-observer hooks those
 * operations report their steps to. Each test works in its own TempFolder, and a failed operation
 * returns false with the errno in its error argument. InjectFileFault makes a chosen step fail
 * with a given errno, and SetFilePathObserver sees every step with the path it acts on.
 */
#include "platform/Files.h"
#include "platform/FileFaults.h"
#include "tests/support/HangWatchdog.h"
#include "tests/support/TempFolder.h"

#include <cerrno>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utility>
#include <vector>

using tessoral_test::HangWatchdog;
using tessoral_test::ReadFileBytes;
using tessoral_test::TempFolder;
using tessoral_test::WriteFileBytes;

TEST(Files, ReplaceFileDurablyPutsTheNewContentOverTheTarget) {
    TempFolder folder;
    WriteFileBytes(folder.File("target"), "old");
    WriteFileBytes(folder.File("source"), "new");
    int error = 0;
    ASSERT_TRUE(platform::ReplaceFileDurably(folder.File("source"), folder.File("target"), error));
    EXPECT_EQ(ReadFileBytes(folder.File("target")), "new");
    EXPECT_FALSE(platform::FileExists(folder.File("source")));
}

TEST(Files, AFailedReplaceLeavesTheTargetAlone) {
    TempFolder folder;
    WriteFileBytes(folder.File("target"), "old");
    WriteFileBytes(folder.File("source"), "new");
    // Makes the Replace step fail with ENOSPC, so the errno reaches the caller and the target
    // keeps its old content.
    platform::InjectFileFault(platform::FileStep::Replace, ENOSPC);
    int error = 0;
    EXPECT_FALSE(platform::ReplaceFileDurably(folder.File("source"), folder.File("target"), error));
    EXPECT_EQ(error, ENOSPC);
    EXPECT_EQ(ReadFileBytes(folder.File("target")), "old");
    // Cleared before the test ends so the fault is not left set for later tests.
    platform::ClearFileFaults();
}

TEST(Files, MoveFileNoReplaceRefusesAnExistingTarget) {
    TempFolder folder;
    WriteFileBytes(folder.File("target"), "old");
    WriteFileBytes(folder.File("source"), "new");
    int error = 0;
    // The move fails with EEXIST and leaves the target untouched; the source is still there, as
    // the move to fresh that follows shows.
    EXPECT_FALSE(platform::MoveFileNoReplace(folder.File("source"), folder.File("target"), error));
    EXPECT_EQ(error, EEXIST);
    EXPECT_EQ(ReadFileBytes(folder.File("target")), "old");
    ASSERT_TRUE(platform::MoveFileNoReplace(folder.File("source"), folder.File("fresh"), error));
    EXPECT_EQ(ReadFileBytes(folder.File("fresh")), "new");
}

TEST(Files, FaultsFireOnTheChosenCallOnly) {
    // The third argument picks which Delete call fails: counting from 0, call 1 is the delete of
    // b, so a and c are still removed.
    platform::InjectFileFault(platform::FileStep::Delete, EACCES, 1);
    TempFolder folder;
    WriteFileBytes(folder.File("a"), "1");
    WriteFileBytes(folder.File("b"), "2");
    WriteFileBytes(folder.File("c"), "3");
    int error = 0;
    EXPECT_TRUE(platform::DeleteFile(folder.File("a"), error));
    EXPECT_FALSE(platform::DeleteFile(folder.File("b"), error));
    EXPECT_EQ(error, EACCES);
    EXPECT_TRUE(platform::DeleteFile(folder.File("c"), error));
    EXPECT_TRUE(platform::FileExists(folder.File("b")));
}

TEST(Files, CreateTempFileMakesDistinctFilesInTheFolder) {
    TempFolder folder;
    std::string first, second;
    int error = 0;
    // The same prefix used twice still gives two different names, both inside the given folder.
    ASSERT_TRUE(platform::CreateTempFile(folder.Path(), "x", first, error));
    ASSERT_TRUE(platform::CreateTempFile(folder.Path(), "x", second, error));
    EXPECT_NE(first, second);
    EXPECT_EQ(platform::FolderOf(first), folder.Path());
    EXPECT_TRUE(platform::FileExists(second));
}

TEST(Files, TemporaryFileMovedOverATargetKeepsTheModeOfANewFile) {
    TempFolder folder;
    // Umask 027 turns a new file's 0666 into 0640, while mkstemp would give 0600, so 0640 on the
    // target shows the temporary was made with open's default mode.
    const mode_t previousMask = ::umask(027);
    std::string temporary;
    int error = 0;
    bool created = platform::CreateTempFile(folder.Path(), "x", temporary, error);
    ::umask(previousMask);
    ASSERT_TRUE(created) << error;
    WriteFileBytes(folder.File("target"), "old");
    ASSERT_TRUE(platform::ReplaceFileDurably(temporary, folder.File("target"), error)) << error;
    struct stat info {};
    ASSERT_EQ(::stat(folder.File("target").c_str(), &info), 0);
    // 0666 less the mask, as open() gives a new file; not mkstemp's private 0600.
    EXPECT_EQ(info.st_mode & 0777, 0640u);
}

TEST(Files, ThePathObserverNamesTheFileOfEveryStep) {
    TempFolder folder;
    const std::string staged = folder.File("a.txt.pending");
    const std::string target = folder.File("a.txt");
    std::vector<std::pair<platform::FileStep, std::string>> seen;
    // The observer records each step with its path; the size_t argument is ignored here.
    platform::SetFilePathObserver([&seen](platform::FileStep step, std::size_t, const std::string& path) {
        seen.emplace_back(step, path);
    });
    int error = 0;
    std::string bytes;
    EXPECT_TRUE(platform::WriteNewFile(staged, "text", error));
    EXPECT_TRUE(platform::ReplaceFileDurably(staged, target, error));
    EXPECT_TRUE(platform::ReadWholeFile(target, bytes, error));
    EXPECT_TRUE(platform::DeleteFile(target, error));
    // An empty function removes the observer before the comparison, so later file calls are not
    // recorded.
    platform::SetFilePathObserver({});

    using platform::FileStep;
    // WriteNewFile reports Open, Write and two Syncs on the staged file, and ReplaceFileDurably
    // reports Replace on the target followed by a Sync of the folder. ReadWholeFile reports Open
    // and two Reads, and DeleteFile a single Delete.
    const std::vector<std::pair<FileStep, std::string>> expected = {
        {FileStep::Open, staged},  {FileStep::Write, staged},   {FileStep::Sync, staged},
        {FileStep::Sync, staged},  {FileStep::Replace, target}, {FileStep::Sync, folder.Path()},
        {FileStep::Open, target},  {FileStep::Read, target},    {FileStep::Read, target},
        {FileStep::Delete, target}};
    EXPECT_EQ(seen, expected);
}

// A FIFO where a whole file is read or a copy's source should be: the call ends with EINVAL instead of
// waiting for a writer that never comes, and the copy's target is not made.
TEST(Files, AFifoToReadOrCopyFromIsRefusedAndNeverWaitedOn) {
    enum class TCall { ReadWhole, CopyFrom };
    const struct {
        const char* Name;
        TCall Call;
    } cases[] = {{"ReadWholeFile", TCall::ReadWhole}, {"CopyFileOverwrite", TCall::CopyFrom}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TempFolder folder;
        const std::string fifo = folder.File("settings.ini");
        const std::string target = folder.File("copy.ini");
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        int errorNumber = 0;
        // Starts as true so that a false result can only come from the call.
        bool done = true;
        {
            // The watchdog covers only this block, and its text names the call being watched in
            // case the call waits on the FIFO.
            const HangWatchdog watchdog(std::string("a read of a FIFO by ") + c.Name);
            std::string bytes;
            done = c.Call == TCall::ReadWhole ? platform::ReadWholeFile(fifo, bytes, errorNumber)
                                              : platform::CopyFileOverwrite(fifo, target, errorNumber);
        }
        EXPECT_FALSE(done);
        EXPECT_EQ(errorNumber, EINVAL);
        // The copy must fail before it creates its target.
        EXPECT_FALSE(std::filesystem::exists(target));
    }
}
