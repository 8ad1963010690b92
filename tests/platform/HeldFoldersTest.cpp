// Folders held open for a save: once held, a folder is the one every operation works in, whatever is
// done to its name; a link met on the way refuses every change and leaves the place it leads to alone.
#include "platform/HeldFolders.h"
#include "platform/FileError.h"
#include "platform/Files.h"
#include "platform/LockFile.h"
#include "platform/OutputFile.h"
#include "tests/support/FolderAccess.h"
#include "tests/support/TempFolder.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

using tessoral_test::ReadFileBytes;
using tessoral_test::TempFolder;
using tessoral_test::TFifoWatchdog;
using tessoral_test::TUnreadableFolder;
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

struct TWrite {
    const char* What;
    std::function<bool()> Write;
};

// The ways a save writes "new" over the file at `path` (a copy takes it from `source`); each true when
// it wrote, else false with the errno in `error` (but for the data file, which raises).
std::vector<TWrite> WritesOf(const std::string& path, const std::string& source, int& error) {
    return {
        {"write whole", [&error, path] { return platform::WriteWholeFile(path, "new", error); }},
        {"copy", [&error, path, source] { return platform::CopyFileOverwrite(source, path, error); }},
        {"data file",
         [path] {
             try {
                 platform::OutputFile file(path);
                 file.Write("new", 3);
                 return true;
             } catch (const platform::FileError&) {
                 return false;
             }
         }},
    };
}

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
    std::vector<TWrite> writes = WritesOf(staged, scene.root.File("obs/source"), error);
    writes.push_back({"write new", [&] { return platform::WriteNewFile(staged, "new", error); }});
    writes.push_back({"permissions", [&] { return platform::SetFilePermissions(staged, 0666, error); }});
    fs::permissions(scene.outside.File("Data/old.csv"), fs::perms::owner_read | fs::perms::owner_write);
    for (const auto& write : writes) {
        SCOPED_TRACE(write.What);
        EXPECT_FALSE(write.Write());
    }
    EXPECT_EQ(ReadFileBytes(scene.outside.File("Data/old.csv")), "outside");
    EXPECT_EQ(fs::status(scene.outside.File("Data/old.csv")).permissions(),
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_TRUE(fs::is_symlink(staged));
}

// Held or not, a FIFO found at the name of a file being written is refused at once (EEXIST, as a fresh
// create finds a name taken): its open would otherwise wait for a reader for ever.
TEST(HeldFolders, AFifoAtTheNameOfAFileASaveWritesBlocksNothingAndIsRefused) {
    TSwapScene scene;
    const std::string staged = scene.data + "/Detection.csv";
    WriteFileBytes(scene.root.File("obs/source"), "new");
    int error = 0;
    const std::vector<TWrite> writes = WritesOf(staged, scene.root.File("obs/source"), error);
    for (const bool held : {true, false}) {
        std::optional<platform::HeldFolderTree> hold;
        if (held)
            hold.emplace(scene.root.Path());
        for (const auto& write : writes) {
            SCOPED_TRACE(std::string(write.What) + (held ? ", held" : ", not held"));
            ASSERT_EQ(::mkfifo(staged.c_str(), 0600), 0);
            error = 0;
            TFifoWatchdog watchdog(scene.data);
            const bool written = write.Write();
            watchdog.Stop();
            EXPECT_FALSE(watchdog.Hung()) << "the write waited on the FIFO";
            EXPECT_FALSE(written);
            if (std::string(write.What) != "data file") {
                EXPECT_EQ(error, EEXIST);
            }
            EXPECT_TRUE(fs::is_fifo(fs::symlink_status(staged)));
            fs::remove(staged);
        }
    }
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

// A program folder the user may write but not read is held all the same (as a place): a swap of a folder
// below it for a link, before or while the save holds it, redirects nothing, and what cannot be done in
// a folder that cannot be read (listing it, making its entries durable) fails with the kernel's reason.
TEST(HeldFolders, ARootThatMayBeWrittenButNotReadIsHeldAndASwapBelowItRedirectsNothing) {
    constexpr int kRacingWrites = 100;
    for (const fs::perms mode : {fs::perms(0333), fs::perms(0311)}) {
        SCOPED_TRACE("root mode " + std::to_string(static_cast<unsigned>(mode)));
        TSwapScene scene;
        const auto outsideBefore = scene.OutsideNames();
        int error = 0;
        int written = 0, refused = 0;
        {
            TUnreadableFolder unreadable(scene.root.Path(), mode);
            if (!unreadable.Unreadable())
                GTEST_SKIP() << "This thread reads the folder whatever its mode.";
            {
                // Swapped after the hold: the held folder keeps taking the writes.
                platform::HeldFolderTree held(scene.root.Path());
                ASSERT_TRUE(platform::WriteNewFile(scene.data + "/a.csv.pending", "first", error)) << error;
                scene.Swap();
                EXPECT_TRUE(platform::WriteNewFile(scene.data + "/b.csv", "second", error)) << error;
                EXPECT_TRUE(
                    platform::ReplaceFileDurably(scene.data + "/a.csv.pending", scene.data + "/a.csv", error))
                    << error;
                EXPECT_TRUE(platform::DeleteFile(scene.data + "/old.csv", error)) << error;
                EXPECT_TRUE(platform::SyncFolder(scene.data, error)) << error;
                EXPECT_EQ(platform::HeldFolderPlace(scene.data, error), platform::HeldPlace::Present);
                // The root itself takes a new entry, but cannot be listed or synced by this thread.
                EXPECT_TRUE(platform::WriteNewFile(scene.root.File("note.txt"), "x", error)) << error;
                std::vector<platform::FolderEntry> entries;
                error = 0;
                EXPECT_FALSE(platform::ListFolder(scene.root.Path(), entries, error));
                EXPECT_EQ(error, EACCES);
                error = 0;
                EXPECT_FALSE(platform::SyncFolder(scene.root.Path(), error));
                EXPECT_EQ(error, EACCES);
                scene.Swap();
            }
            // Swapped again and again while each write holds the tree afresh: every write lands in the
            // real folder or is refused as going through a link.
            std::atomic<bool> stop{false};
            std::thread swapper([&] {
                while (!stop) {
                    ::renameat2(AT_FDCWD, scene.data.c_str(), AT_FDCWD, scene.link.c_str(), RENAME_EXCHANGE);
                    std::this_thread::sleep_for(std::chrono::microseconds(20));
                }
            });
            for (int i = 0; i < kRacingWrites; ++i) {
                platform::HeldFolderTree held(scene.root.Path());
                error = 0;
                if (platform::WriteNewFile(scene.data + "/race" + std::to_string(i) + ".csv", "r", error))
                    ++written;
                else if (error == ELOOP || error == ENOTDIR)
                    ++refused;
                else
                    ADD_FAILURE() << "write " << i << ": " << error;
            }
            stop = true;
            swapper.join();
        }
        if (fs::is_symlink(scene.data))
            scene.Swap();
        EXPECT_EQ(scene.OutsideNames(), outsideBefore);
        EXPECT_EQ(ReadFileBytes(scene.outside.File("Data/old.csv")), "outside");
        EXPECT_EQ(ReadFileBytes(scene.data + "/a.csv"), "first");
        EXPECT_EQ(ReadFileBytes(scene.data + "/b.csv"), "second");
        EXPECT_EQ(ReadFileBytes(scene.root.File("note.txt")), "x");
        int racedIn = 0;
        for (const auto& entry : fs::directory_iterator(scene.data))
            racedIn += entry.path().filename().string().rfind("race", 0) == 0 ? 1 : 0;
        EXPECT_EQ(racedIn, written);
        EXPECT_EQ(written + refused, kRacingWrites);
        std::printf("[ race ] unreadable root %o: %d writes, %d written, %d refused\n",
                    static_cast<unsigned>(mode), kRacingWrites, written, refused);
    }
}

// A folder the save itself removes is forgotten: what stands at its name later is told as what it is,
// and a folder made there again is the one the save then works in.
TEST(HeldFolders, AFolderTheSaveRemovesIsForgottenAndOneMadeAgainAtItsNameTakesTheWrites) {
    TSwapScene scene;
    platform::HeldFolderTree held(scene.root.Path());
    const std::string sub = scene.data + "/Sub";
    int error = 0;
    ASSERT_TRUE(platform::MakeFolder(sub, error));
    ASSERT_TRUE(platform::WriteNewFile(sub + "/a.csv", "a", error));
    ASSERT_TRUE(platform::DeleteFile(sub + "/a.csv", error));
    ASSERT_TRUE(platform::RemoveFolder(sub, error));
    EXPECT_FALSE(platform::IsHeldFolder(sub));
    WriteFileBytes(sub, "a file now");
    platform::EntryKind kind;
    ASSERT_TRUE(platform::PathKind(sub, kind, error));
    EXPECT_EQ(kind, platform::EntryKind::File);
    fs::remove(sub);
    ASSERT_TRUE(platform::MakeFolder(sub, error)) << error;
    EXPECT_TRUE(platform::WriteNewFile(sub + "/b.csv", "b", error)) << error;
    EXPECT_EQ(ReadFileBytes(sub + "/b.csv"), "b");
}

// A held folder deleted under the save and made again is walked to afresh, once, as it was first: the
// new real folder at its place takes the writes; a link put there instead is refused.
TEST(HeldFolders, AHeldFolderDeletedAndMadeAgainUnderASaveIsWalkedToAfresh) {
    TSwapScene scene;
    platform::HeldFolderTree held(scene.root.Path());
    int error = 0;
    ASSERT_TRUE(platform::WriteNewFile(scene.data + "/a.csv", "a", error));
    fs::remove_all(scene.root.File("obs"));
    fs::create_directories(scene.data);
    EXPECT_EQ(platform::HeldFolderPlace(scene.data, error), platform::HeldPlace::Present);
    EXPECT_TRUE(platform::WriteNewFile(scene.data + "/b.csv", "b", error)) << error;
    EXPECT_EQ(ReadFileBytes(scene.data + "/b.csv"), "b");
    EXPECT_TRUE(platform::SyncFolder(scene.data, error)) << error;

    fs::remove_all(scene.data);
    fs::create_symlink(scene.outside.File("Data"), scene.data);
    error = 0;
    EXPECT_FALSE(platform::WriteNewFile(scene.data + "/c.csv", "c", error));
    EXPECT_EQ(error, ELOOP);
    std::string stoppedAt;
    EXPECT_EQ(platform::HeldFolderPlace(scene.data, error, &stoppedAt), platform::HeldPlace::OutOfPlace);
    EXPECT_EQ(stoppedAt, scene.data);
    EXPECT_EQ(scene.OutsideNames(), std::vector<std::string>{"old.csv"});
}
