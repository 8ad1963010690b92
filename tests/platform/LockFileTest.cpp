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
    EXPECT_FALSE(std::filesystem::exists(path));
}
