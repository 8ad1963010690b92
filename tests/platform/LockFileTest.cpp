/*
 * Checks that platform::LockFile refuses a second Acquire on a held path at once, with EBUSY,
 * until the first holder releases. It checks that a default lock deletes its file when released or
 * destroyed, and that a KeepFile lock leaves an empty file that a later holder can lock again.
 */
#include "platform/LockFile.h"
#include "tests/support/TempFolder.h"

#include <cerrno>
#include <filesystem>
#include <gtest/gtest.h>

TEST(LockFile, ASecondHolderIsRefusedAtOnceUntilTheFirstReleases) {
    tessoral_test::TempFolder folder;
    std::string path = folder.File("Tessoral.ini.lock");
    platform::LockFile first, second;
    int error = 0;
    ASSERT_TRUE(first.Acquire(path, error));
    // Both holders live in the same process, so the refusal holds between objects in one process
    // too.
    EXPECT_FALSE(second.Acquire(path, error));
    EXPECT_EQ(error, EBUSY);
    first.Release();
    EXPECT_TRUE(second.Acquire(path, error));
    EXPECT_TRUE(second.Held());
}

TEST(LockFile, ReleaseRemovesTheLockFile) {
    tessoral_test::TempFolder folder;
    std::string path = folder.File("Archive.lock");
    {
        platform::LockFile lock;
        int error = 0;
        ASSERT_TRUE(lock.Acquire(path, error));
        EXPECT_TRUE(std::filesystem::exists(path));
    }
    // Leaving the scope without calling Release still releases the lock and removes the file.
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(LockFile, AKeptLockFileStaysAfterReleaseAndCanBeLockedAgain) {
    tessoral_test::TempFolder folder;
    std::string path = folder.File("Archive.lock");
    int error = 0;
    {
        platform::LockFile lock(platform::LockFile::OnRelease::KeepFile);
        ASSERT_TRUE(lock.Acquire(path, error));
        platform::LockFile other(platform::LockFile::OnRelease::KeepFile);
        EXPECT_FALSE(other.Acquire(path, error));
        EXPECT_EQ(error, EBUSY);
    }
    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_EQ(std::filesystem::file_size(path), 0u);
    platform::LockFile again(platform::LockFile::OnRelease::KeepFile);
    EXPECT_TRUE(again.Acquire(path, error));
}
