// Folders held open for a save: once held, a folder is the one every operation works in, whatever is
// done to its name; a link met on the way refuses every change and leaves the place it leads to alone.
#include "platform/HeldFolders.h"
#include "platform/FileError.h"
#include "platform/Files.h"
#include "platform/LockFile.h"
#include "platform/OutputFile.h"
#include "tests/support/TempFolder.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <thread>

using tessoral_test::ReadFileBytes;
using tessoral_test::TempFolder;
using tessoral_test::WriteFileBytes;
namespace fs = std::filesystem;

namespace {

// The archive's shape in small: root/obs/Data, and a copy of Data outside with a link to it.
struct TSwapScene {
    TempFolder root, outside, swapArea;
    std::string data = root.File("obs/Data");
    std::string link = swapArea.File("link");
    TSwapScene() {
        fs::create_directories(data);
        WriteFileBytes(data + "/old.csv", "archive");
        fs::create_directories(outside.File("Data"));
        WriteFileBytes(outside.File("Data/old.csv"), "outside");
        fs::create_symlink(outside.File("Data"), link);
    }
    void Swap() const {
        ASSERT_EQ(::renameat2(AT_FDCWD, data.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE), 0);
    }
    std::vector<std::string> OutsideNames() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(outside.File("Data")))
            names.push_back(entry.path().filename().string());
        return names;
    }
};

} // namespace

TEST(HeldFolders, AHeldFolderKeepsTakingTheSavesOperationsAfterItsNameIsSwappedForALink) {
    TSwapScene scene;
    platform::HeldFolderTree held(scene.root.Path());
    int error = 0;
    ASSERT_TRUE(platform::WriteNewFile(scene.data + "/a.csv.pending", "first", error));
    scene.Swap(); // the archive's name now leads outside; the real folder sits in the swap area
    ASSERT_TRUE(fs::is_symlink(scene.data));

    EXPECT_TRUE(platform::WriteNewFile(scene.data + "/b.csv", "second", error)) << error;
    EXPECT_TRUE(platform::ReplaceFileDurably(scene.data + "/a.csv.pending", scene.data + "/a.csv", error))
        << error;
    EXPECT_TRUE(platform::DeleteFile(scene.data + "/old.csv", error)) << error;
    EXPECT_TRUE(platform::MakeFolder(scene.data + "/Sub", error)) << error;
    EXPECT_TRUE(platform::SyncFolder(scene.data, error)) << error;
    platform::EntryKind kind;
    ASSERT_TRUE(platform::PathKind(scene.data, kind, error));
    EXPECT_EQ(kind, platform::EntryKind::Folder);
    std::vector<platform::FolderEntry> entries;
    ASSERT_TRUE(platform::ListFolder(scene.data, entries, error));
    EXPECT_EQ(entries.size(), 3u); // a.csv, b.csv and Sub: the held folder's, not the outside one's

    // Outside: untouched. The real folder, wherever its name went: every change.
    EXPECT_EQ(scene.OutsideNames(), std::vector<std::string>{"old.csv"});
    EXPECT_EQ(ReadFileBytes(scene.outside.File("Data/old.csv")), "outside");
    EXPECT_EQ(ReadFileBytes(scene.link + "/a.csv"), "first");
    EXPECT_EQ(ReadFileBytes(scene.link + "/b.csv"), "second");
    EXPECT_FALSE(fs::exists(scene.link + "/old.csv"));
    EXPECT_TRUE(fs::is_directory(scene.link + "/Sub"));
}

TEST(HeldFolders, ALinkOnTheWayRefusesEveryChangeAndLeavesWhereItLeadsAlone) {
    TSwapScene scene;
    scene.Swap(); // before the save holds anything
    platform::HeldFolderTree held(scene.root.Path());
    const std::string target = scene.data + "/old.csv";
    std::string temp;
    platform::LockFile lock(platform::LockFile::OnRelease::KeepFile);
    platform::FolderLock folderLock;
    int error = 0;
    const struct {
        const char* What;
        std::function<bool()> Change;
    } changes[] = {
        {"write new", [&] { return platform::WriteNewFile(scene.data + "/n.csv", "x", error); }},
        {"write whole", [&] { return platform::WriteWholeFile(target, "x", error); }},
        {"replace", [&] { return platform::ReplaceFileDurably(scene.root.File("obs/x"), target, error); }},
        {"move",
         [&] { return platform::MoveFileNoReplace(scene.root.File("obs/x"), scene.data + "/m", error); }},
        {"copy", [&] { return platform::CopyFileOverwrite(scene.root.File("obs/x"), target, error); }},
        {"delete", [&] { return platform::DeleteFile(target, error); }},
        {"make folder", [&] { return platform::MakeFolder(scene.data + "/Sub", error); }},
        {"sync folder", [&] { return platform::SyncFolder(scene.data, error); }},
        {"temporary file", [&] { return platform::CreateTempFile(scene.data, "t-", temp, error); }},
        {"lock file", [&] { return lock.Acquire(scene.data + "/Archive.lock", error); }},
        {"folder lock", [&] { return folderLock.Acquire(scene.data, 0, error); }},
    };
    WriteFileBytes(scene.root.File("obs/x"), "staged");
    for (const auto& change : changes) {
        SCOPED_TRACE(change.What);
        error = 0;
        EXPECT_FALSE(change.Change());
        EXPECT_EQ(error, ELOOP);
    }
    EXPECT_EQ(scene.OutsideNames(), std::vector<std::string>{"old.csv"});
    EXPECT_EQ(ReadFileBytes(scene.outside.File("Data/old.csv")), "outside");
    // Reading changes nothing: a read still finds what the name shows.
    std::string bytes;
    EXPECT_TRUE(platform::ReadWholeFile(target, bytes, error));
    EXPECT_EQ(bytes, "outside");
    EXPECT_EQ(platform::HeldFolderPlace(scene.data, error), platform::HeldPlace::OutOfPlace);
    EXPECT_EQ(platform::HeldFolderPlace(scene.root.File("obs/Missing/Deeper"), error),
              platform::HeldPlace::Missing);
}

TEST(HeldFolders, ALinkAtTheNameOfAFileASaveWritesIsNeverWrittenThrough) {
    TSwapScene scene;
    platform::HeldFolderTree held(scene.root.Path());
    const std::string staged = scene.data + "/Detection.csv";
    fs::create_symlink(scene.outside.File("Data/old.csv"), staged);
    WriteFileBytes(scene.root.File("obs/source"), "new");
    int error = 0;
    const struct {
        const char* What;
        std::function<bool()> Write;
    } writes[] = {
        {"write whole", [&] { return platform::WriteWholeFile(staged, "new", error); }},
        {"write new", [&] { return platform::WriteNewFile(staged, "new", error); }},
        {"copy", [&] { return platform::CopyFileOverwrite(scene.root.File("obs/source"), staged, error); }},
        {"data file",
         [&] {
             try {
                 platform::OutputFile file(staged);
                 file.Write("new", 3);
                 return true;
             } catch (const platform::FileError&) {
                 return false;
             }
         }},
    };
    for (const auto& write : writes) {
        SCOPED_TRACE(write.What);
        EXPECT_FALSE(write.Write());
    }
    EXPECT_EQ(ReadFileBytes(scene.outside.File("Data/old.csv")), "outside");
    EXPECT_TRUE(fs::is_symlink(staged));
}

TEST(HeldFolders, AHoldIsItsThreadsAndEndsWithItsScope) {
    TSwapScene scene;
    int error = 0;
    {
        platform::HeldFolderTree held(scene.root.Path());
        ASSERT_TRUE(platform::SyncFolder(scene.data, error));
        scene.Swap();
        // Another thread's operations are not the save's: they take the path as it stands.
        std::thread other([&] {
            int otherError = 0;
            EXPECT_EQ(platform::HeldFolderPlace(scene.data, otherError), platform::HeldPlace::NotHeld);
        });
        other.join();
        EXPECT_EQ(platform::HeldFolderPlace(scene.data, error), platform::HeldPlace::Present);
        {
            // What runs while the save lets window messages run is not the save.
            const platform::HeldFoldersPaused paused;
            EXPECT_EQ(platform::HeldFolderPlace(scene.data, error), platform::HeldPlace::NotHeld);
        }
        EXPECT_EQ(platform::HeldFolderPlace(scene.data, error), platform::HeldPlace::Present);
    }
    EXPECT_EQ(platform::HeldFolderPlace(scene.data, error), platform::HeldPlace::NotHeld);
    scene.Swap();
}
