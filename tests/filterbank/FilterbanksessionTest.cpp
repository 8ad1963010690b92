/*
 * Checks the session helpers that keep the current filterbank path and the last folder, and that
 * split a path into its folder and file name.
 */
#include "filterbank/Filterbanksession.h"

#include <gtest/gtest.h>

TEST(FilterbankSession, CurrentFileSetsTheLastFolder) {
    InitFilterbankSession();
    EXPECT_FALSE(HasCurrentFilterbank());
    EXPECT_EQ(LastFilterbankDir(), "");
    // Setting a file also sets the last folder to the path up to and including its final slash,
    // while setting the folder directly leaves the file alone.
    SetCurrentFilterbank("/data/obs/obs_2026.fil");
    EXPECT_TRUE(HasCurrentFilterbank());
    EXPECT_EQ(CurrentFilterbank(), "/data/obs/obs_2026.fil");
    EXPECT_EQ(LastFilterbankDir(), "/data/obs/");
    SetLastFilterbankDir("/elsewhere/");
    EXPECT_EQ(CurrentFilterbank(), "/data/obs/obs_2026.fil");
    EXPECT_EQ(LastFilterbankDir(), "/elsewhere/");
    // An empty path clears the current file but leaves the folder.
    SetCurrentFilterbank("");
    EXPECT_FALSE(HasCurrentFilterbank());
    EXPECT_EQ(LastFilterbankDir(), "/elsewhere/");
    // Done clears the remembered folder as well.
    DoneFilterbankSession();
    EXPECT_EQ(LastFilterbankDir(), "");
}

TEST(FilterbankSession, FolderAndNameParts) {
    EXPECT_EQ(FilterbankFolderOf("/a/b.fil"), "/a/");
    EXPECT_EQ(FilterbankFolderOf("/b.fil"), "/");
    // A path without a slash has an empty folder, and its name part is the whole string.
    EXPECT_EQ(FilterbankFolderOf("b.fil"), "");
    EXPECT_EQ(FilterbankFileNameOf("/a/b.fil"), "b.fil");
    EXPECT_EQ(FilterbankFileNameOf("b.fil"), "b.fil");
}
