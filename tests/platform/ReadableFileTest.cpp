// A file read as the archive's own, and a file opened once to be judged and then read or copied: a link
// where an archive file should be, at its name or on its way from a held root, is not that file, and a
// name swapped after the open changes nothing that is read or copied.
#include "platform/Files.h"
#include "platform/HeldFolders.h"
#include "tests/support/TempFolder.h"

#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <string>

using tessoral_test::ReadFileBytes;
using tessoral_test::TempFolder;
using tessoral_test::WriteFileBytes;
namespace fs = std::filesystem;

TEST(ReadableFile, AnArchiveFileBehindALinkReadsAsMissingAndAGivenPathFollowsIt) {
    enum class TLinkAt { Name, Folder };
    const struct {
        const char* Name;
        TLinkAt At;
        bool Held;
        platform::ReadFrom From;
        platform::BoundedRead Expected;
    } cases[] = {
        {"link at the name, held, archive", TLinkAt::Name, true, platform::ReadFrom::Archive,
         platform::BoundedRead::Missing},
        {"link at the name, unheld, archive", TLinkAt::Name, false, platform::ReadFrom::Archive,
         platform::BoundedRead::Missing},
        {"link on the way, held, archive", TLinkAt::Folder, true, platform::ReadFrom::Archive,
         platform::BoundedRead::Missing},
        {"link at the name, held, as given", TLinkAt::Name, true, platform::ReadFrom::AsGiven,
         platform::BoundedRead::Done},
        {"link on the way, held, as given", TLinkAt::Folder, true, platform::ReadFrom::AsGiven,
         platform::BoundedRead::Done},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TempFolder root, outside;
        fs::create_directories(outside.File("folder"));
        WriteFileBytes(outside.File("folder/Comment.txt"), "outside");
        fs::create_directories(root.File("obs"));
        WriteFileBytes(root.File("obs/Own.txt"), "own");
        std::string path;
        if (c.At == TLinkAt::Name) {
            fs::create_symlink(outside.File("folder/Comment.txt"), root.File("obs/Comment.txt"));
            path = root.File("obs/Comment.txt");
        } else {
            fs::create_symlink(outside.File("folder"), root.File("obs/Analysis"));
            path = root.File("obs/Analysis/Comment.txt");
        }
        std::unique_ptr<platform::HeldFolderTree> held;
        if (c.Held)
            held = std::make_unique<platform::HeldFolderTree>(root.Path());
        std::string bytes;
        int errorNumber = 0;
        EXPECT_EQ(platform::ReadFileBounded(path, 1024, bytes, errorNumber, c.From), c.Expected);
        EXPECT_EQ(bytes, c.Expected == platform::BoundedRead::Done ? "outside" : "");
        // The archive's own regular file beside it reads as ever.
        EXPECT_EQ(platform::ReadFileBounded(root.File("obs/Own.txt"), 1024, bytes, errorNumber, c.From),
                  platform::BoundedRead::Done);
        EXPECT_EQ(bytes, "own");
    }
}

TEST(ReadableFile, ANameSwappedAfterTheOpenChangesNothingReadCopiedOrWhereTheFileLies) {
    TempFolder recording, outside, archive;
    const std::string record = recording.File("b0329.json");
    WriteFileBytes(record, "genuine");
    WriteFileBytes(outside.File("outside.json"), "outside");
    platform::ReadableFile file;
    int errorNumber = 0;
    ASSERT_EQ(file.Open(record, platform::ReadFrom::AsGiven, errorNumber), platform::BoundedRead::Done);
    // The record moved away and a link to the outside file put at its name.
    fs::rename(record, recording.File("moved.json"));
    fs::create_symlink(outside.File("outside.json"), record);

    std::string real;
    ASSERT_TRUE(file.RealPath(real, errorNumber));
    EXPECT_EQ(real, fs::canonical(recording.File("moved.json")).string());
    ASSERT_TRUE(file.CopyTo(archive.File("Acquisition.json"), errorNumber));
    EXPECT_EQ(ReadFileBytes(archive.File("Acquisition.json")), "genuine");
    EXPECT_EQ(ReadFileBytes(outside.File("outside.json")), "outside");

    ASSERT_EQ(file.Open(record, platform::ReadFrom::AsGiven, errorNumber), platform::BoundedRead::Done);
    fs::remove(record);
    WriteFileBytes(record, "rewritten under the name");
    std::string bytes;
    EXPECT_EQ(file.ReadBounded(1024, bytes, errorNumber), platform::BoundedRead::Done);
    EXPECT_EQ(bytes, "outside");
}
