/*
 * Tests the archive's file layer: name sanitizing and parsing, entry checks, JSON escaping, path
 * joining, UTC stamps, streaming SHA-256 and identity stamps, metadata reads, staged commits,
 * staging cleanup and durable folder creation. The platform file seam is used two ways: an
 * observer records each FileStep so tests can count opens, reads, syncs and deletes, and injected
 * faults make a chosen step fail with a chosen errno, optionally after a given number of such
 * steps have passed. The fixture's TearDown removes both after every test, so a fault or observer
 * left behind by a failed assertion cannot reach the next test. Expected failures are compared by
 * their message text through ExpectError.
 */
#include "archive/ArchiveFiles.h"
#include "platform/FileFaults.h"
#include "platform/Files.h"
#include "tests/archive/ExpectArchiveError.h"
#include "tests/support/FixedClock.h"
#include "tests/support/TempFolder.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

using tessoral_test::ExpectError;
using tessoral_test::ReadFileBytes;
using tessoral_test::TempFolder;
using tessoral_test::WriteFileBytes;

namespace {

// OpenSSL's one-shot digest, computed apart from the streaming code under test.
std::string OneShotSha256(const std::string& bytes) {
    // EVP_MAX_MD_SIZE bounds any digest; EVP_Digest sets length to the real size, 32 bytes for
    // SHA-256, so 64 hex digits come out.
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        char pair[3];
        // Uppercase pairs, the same form FileSha256 returns, so the two strings compare directly.
        std::snprintf(pair, sizeof pair, "%02X", digest[i]);
        text += pair;
    }
    return text;
}

struct stat StatOf(const std::string& path) {
    // Zero-initialized and the stat result ignored: a missing path yields zero fields instead of
    // stopping the test.
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info;
}

class ArchiveFiles : public ::testing::Test {
protected:
    void TearDown() override {
        platform::SetFileStepObserver(nullptr);
        platform::ClearFileFaults();
    }
    TempFolder folder;
};

} // namespace

TEST(ArchiveNames, SanitizeFileNameTable) {
    // Both inputs are 75 characters; the expected results show that the cut at 70 characters keeps
    // a space or dot that lands at the end, while the same characters at the ends of a shorter
    // name are trimmed, as in the first and ninth cases.
    const std::string seventyFive = std::string(69, 'a') + " bcdef";
    const std::string seventyDot = std::string(69, 'a') + ".bcdef";
    // 69 ASCII letters, then two-byte letters: the cut falls after the first of them, never inside one.
    const std::string nearMultiByte = std::string(69, 'a') + "\xC3\xA9\xC3\xA9\xC3\xA9";
    const std::pair<std::string, std::string> cases[] = {
        {"  a<b>.  ", "a_b_"},
        {"...", "UNKNOWN"},
        {"", "UNKNOWN"},
        {"a\tb", "a_b"},
        {"x:y\"z/w\\v|u?t*s", "x_y_z_w_v_u_t_s"},
        {seventyFive, std::string(69, 'a') + " "},
        {seventyDot, std::string(69, 'a') + "."},
        {nearMultiByte, std::string(69, 'a') + "\xC3\xA9"},
        {"J0332+5434 . .", "J0332+5434"},
        {"\xE6\x98\x9F" + std::string(80, 'b'), "\xE6\x98\x9F" + std::string(69, 'b')},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(SanitizeFileName(text), expected) << text;
}

TEST(ArchiveNames, ParseAnalysisNumberTable) {
    // Only the exact prefix "Analysis_", case included, followed directly by digits that end the
    // name or meet another underscore, yields a number. Leading zeros are read, zero itself gives
    // 0 like a refusal, and 2000000000 is the largest accepted, so 2000000001 and a twenty-digit
    // run both give 0.
    const std::pair<const char*, int> cases[] = {
        {"Analysis_12_mitigation_on", 12},
        {"Analysis_12", 12},
        {"Analysis_12x", 0},
        {"analysis_12", 0},
        {"Analysis_", 0},
        {"Analysis_007", 7},
        {"Analysis_000", 0},
        {"Analysis_2000000000", 2000000000},
        {"Analysis_2000000001", 0},
        {"Analysis_99999999999999999999", 0},
        {"Analysis__1", 0},
        {"Analysis_Index.csv", 0},
    };
    for (const auto& [name, number] : cases)
        EXPECT_EQ(ParseAnalysisNumber(name), number) << name;
}

TEST(ArchiveNames, IsSafeArchiveEntryTable) {
    // Both separators are accepted. Refused are empty, absolute and drive-prefixed entries, any
    // "..", even inside a name as in a..b, doubled separators, "." segments, a trailing separator
    // and control characters. The bookkeeping names and the _pending folder are refused only at
    // the top level and regardless of case, so Data\INCOMPLETE.txt and Data\_pending pass.
    const std::pair<std::string, bool> cases[] = {
        {"Data\\Detection.csv", true},
        {"Data/Detection.csv", true},
        {"Analysis_Settings.json", true},
        {"Reports/Quality.txt", true},
        {"", false},
        {"\\Data\\x.csv", false},
        {"/etc/passwd", false},
        {"C:\\x.csv", false},
        {"..\\x.csv", false},
        {"a..b", false},
        {"Data\\..\\..\\x", false},
        {"Data\\\\x.csv", false},
        {"Data/./x.csv", false},
        {"Data/", false},
        {"Data\\x\x01.csv", false},
        {"Data\\x\n.csv", false},
        {"INCOMPLETE.txt", false},
        {"pending_files.TXT", false},
        {"Saved_Files.txt", false},
        {"Last_Saved.txt", false},
        {"Data\\INCOMPLETE.txt", true},
        {"_pending/x", false},
        {"_PENDING\\Data\\x.csv", false},
        {"Data\\_pending", true},
    };
    for (const auto& [entry, safe] : cases)
        EXPECT_EQ(IsSafeArchiveEntry(entry), safe) << entry;
    EXPECT_TRUE(IsSafeRelativePath("Data\\x.csv"));
    // A colon is refused even where it is not a drive prefix.
    EXPECT_FALSE(IsSafeRelativePath("a:b"));
    EXPECT_EQ(NormalizeArchiveEntry("Data\\Sub\\x.csv"), "Data/Sub/x.csv");
}

TEST(ArchiveNames, JsonEscapeTable) {
    const std::pair<std::string, std::string> cases[] = {
        {"plain", "\"plain\""},
        {"a\rb\"c", "\"a\\u000Db\\\"c\""},
        {"line\nnext\\", "\"line\\u000Anext\\\\\""},
        {std::string("\x01\x1F", 2), "\"\\u0001\\u001F\""},
        {"\xC3\xA9/", "\"\xC3\xA9/\""},
        {"", "\"\""},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(JsonEscape(text), expected) << text;
}

TEST(ArchiveNames, JoinPathAddsOneSlash) {
    // The slash is added only when the folder lacks one; an empty name still gets it, giving a
    // path that ends in a slash.
    EXPECT_EQ(JoinPath("/a/b", "c"), "/a/b/c");
    EXPECT_EQ(JoinPath("/a/b/", "c"), "/a/b/c");
    EXPECT_EQ(JoinPath("/a", ""), "/a/");
}

TEST(ArchiveNames, UtcStampTextAlwaysUsesColons) {
    tessoral_test::FixedClock clock;
    // With the fixed clock installed, the stamp is built from its fields with two-digit padding.
    // The last field, 999 here, does not carry into the seconds, which stay 09. The clock is
    // uninstalled at the end so later tests see the real time.
    clock.utc = {2026, 3, 0, 7, 4, 5, 9, 999};
    platform::InstallClockForTesting(&clock);
    EXPECT_EQ(UtcStampText(), "2026-03-07 04:05:09 UTC");
    platform::InstallClockForTesting(nullptr);
}

TEST_F(ArchiveFiles, Sha256MatchesOpenSslAcrossTheBufferAndTheStampTracksTheFile) {
    const std::string empty = folder.File("empty");
    // An empty file checks the digest of input that never fills the buffer.
    WriteFileBytes(empty, "");
    EXPECT_EQ(FileSha256(empty), "E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855");

    // 3 MiB plus 17 bytes spans several full reads and a short tail, and the varying bytes make a
    // skipped or repeated block change the digest.
    std::string bytes(3 * 1024 * 1024 + 17, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>((i * 2654435761u) >> 13);
    const std::string big = folder.File("big.fil");
    WriteFileBytes(big, bytes);
    std::string stamp;
    EXPECT_EQ(FileSha256(big, &stamp), OneShotSha256(bytes));
    // The hash call's stamp equals FileIdentityStamp's, so one pass gives both. By the offsets
    // this test checks, the stamp is 56 hex digits: 8 to 24 change with the inode, 24 to 40 hold
    // the size, and the rest follows the modification time.
    EXPECT_EQ(stamp.size(), 56u);
    EXPECT_EQ(stamp, FileIdentityStamp(big));
    EXPECT_EQ(stamp.find_first_not_of("0123456789ABCDEF"), std::string::npos);

    // Size and time in the stamp: the low half of the size group is the file's size.
    char sizeLow[9];
    // 3 MiB + 17 is 3145745, hex 00300011, which is what the eight digits at offset 32 must read.
    std::snprintf(sizeLow, sizeof sizeLow, "%08X", static_cast<unsigned>(bytes.size()));
    EXPECT_EQ(stamp.substr(32, 8), sizeLow);

    // A rewrite of equal size changes the time; a copy changes the inode.
    struct timespec later[2] = {{0, UTIME_OMIT}, {StatOf(big).st_mtim.tv_sec + 1, 0}};
    WriteFileBytes(big, std::string(bytes.size(), 'x'));
    ASSERT_EQ(::utimensat(AT_FDCWD, big.c_str(), later, 0), 0);
    const std::string rewritten = FileIdentityStamp(big);
    EXPECT_NE(rewritten, stamp);
    EXPECT_EQ(rewritten.substr(0, 40), stamp.substr(0, 40)); // same device, inode and size
    std::filesystem::copy_file(big, folder.File("copy.fil"));
    // The copy has the same size and bytes as the rewrite, yet it is a new file, so its inode
    // digits differ.
    EXPECT_NE(FileIdentityStamp(folder.File("copy.fil")).substr(8, 16), rewritten.substr(8, 16));
}

TEST_F(ArchiveFiles, Sha256AndStampFailuresCarryTheirSentences) {
    const std::string missing = folder.File("missing.fil");
    EXPECT_EQ(ExpectError([&] { FileSha256(missing); }), "Cannot open input for SHA-256: " + missing);
    EXPECT_EQ(ExpectError([&] { FileIdentityStamp(missing); }), "Cannot inspect input file: " + missing);
    WriteFileBytes(folder.File("a.fil"), std::string(3 << 20, 'a'));
    // The count 1 lets the first read pass and fails the second, which falls inside the 3 MiB
    // file, so the failure comes mid-stream.
    platform::InjectFileFault(platform::FileStep::Read, EIO, 1);
    EXPECT_EQ(ExpectError([&] { FileSha256(folder.File("a.fil")); }), "Read error during SHA-256.");
    platform::InjectFileFault(platform::FileStep::Inspect, EIO);
    // Even with no stamp requested, the hash inspects the file's identity, so an inspect fault
    // still fails it.
    EXPECT_EQ(ExpectError([&] { FileSha256(folder.File("a.fil"), nullptr); }), "Cannot read file identity.");
    platform::InjectFileFault(platform::FileStep::Inspect, EIO);
    EXPECT_EQ(ExpectError([&] { FileIdentityStamp(folder.File("a.fil")); }),
              "Cannot inspect input identity.");
    // A FIFO gets the open refusal, so this passes only if FileSha256 refuses it without waiting
    // for a writer.
    ASSERT_EQ(::mkfifo(folder.File("fifo.fil").c_str(), 0600), 0);
    EXPECT_EQ(ExpectError([&] { FileSha256(folder.File("fifo.fil")); }),
              "Cannot open input for SHA-256: " + folder.File("fifo.fil"));
}

TEST_F(ArchiveFiles, ReadArchiveMetadataBoundsAndRefusals) {
    // A missing metadata file reads as empty, not as an error.
    EXPECT_EQ(ReadArchiveMetadata(folder.File("missing.txt")), "");
    WriteFileBytes(folder.File("c.txt"), "caf\xC3\xA9\r\n");
    EXPECT_EQ(ReadArchiveMetadata(folder.File("c.txt")), "caf\xC3\xA9\r\n");
    std::string exact(kArchiveMetadataLimitBytes, 'x');
    WriteFileBytes(folder.File("exact.txt"), exact);
    // The limit is inclusive: exactly kArchiveMetadataLimitBytes passes, one byte more is refused.
    EXPECT_EQ(ReadArchiveMetadata(folder.File("exact.txt")).size(), kArchiveMetadataLimitBytes);
    WriteFileBytes(folder.File("over.txt"), exact + "y");
    EXPECT_EQ(ExpectError([&] { ReadArchiveMetadata(folder.File("over.txt")); }),
              "Archive metadata too large: " + folder.File("over.txt"));
    ASSERT_EQ(::mkfifo(folder.File("fifo.txt").c_str(), 0600), 0);
    EXPECT_EQ(ExpectError([&] { ReadArchiveMetadata(folder.File("fifo.txt")); }),
              "Archive metadata is not a regular file: " + folder.File("fifo.txt"));
}

TEST_F(ArchiveFiles, CommitKeepsAnUnchangedTargetAndReplacesAChangedOne) {
    const std::string target = folder.File("Data/Detection.csv");
    // The missing Data folder is made on the way, and the staged file at target + ".pending" is
    // gone afterwards.
    WritePendingAndCommit(target, "a;b\r\n");
    EXPECT_EQ(ReadFileBytes(target), "a;b\r\n");
    EXPECT_FALSE(platform::FileExists(target + ".pending"));

    // An old time makes an untouched target visible: a replacement would bring a new inode and a
    // current time.
    struct timespec old[2] = {{1000000, 0}, {1000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, target.c_str(), old, 0), 0);
    const struct stat before = StatOf(target);
    WritePendingAndCommit(target, "a;b\r\n");
    const struct stat after = StatOf(target);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_FALSE(platform::FileExists(target + ".pending"));

    // Changed bytes make the target a new file, hence the different inode.
    WritePendingAndCommit(target, "c;d\r\n");
    EXPECT_EQ(ReadFileBytes(target), "c;d\r\n");
    EXPECT_NE(StatOf(target).st_ino, before.st_ino);
    EXPECT_FALSE(platform::FileExists(target + ".pending"));

    // Another size is another content: committed without reading either file back.
    int reads = 0;
    platform::SetFileStepObserver(
        [&](platform::FileStep step, std::size_t) { reads += step == platform::FileStep::Read; });
    WritePendingAndCommit(target, "c;d;e\r\n");
    platform::SetFileStepObserver({});
    EXPECT_EQ(reads, 0);
    EXPECT_EQ(ReadFileBytes(target), "c;d;e\r\n");
    EXPECT_FALSE(platform::FileExists(target + ".pending"));
}

TEST_F(ArchiveFiles, AFailedCommitLeavesTheTargetAndThePendingFile) {
    const std::string target = folder.File("Summary.txt");
    WriteFileBytes(target, "old\r\n");
    // With Replace failing, the target keeps its old bytes and the staged file keeps the new ones;
    // the message ends with the errno text in parentheses.
    platform::InjectFileFault(platform::FileStep::Replace, EIO);
    EXPECT_EQ(ExpectError([&] { WritePendingAndCommit(target, "new\r\n"); }),
              "Cannot commit file: " + target + " (Input/output error).");
    EXPECT_EQ(ReadFileBytes(target), "old\r\n");
    EXPECT_EQ(ReadFileBytes(target + ".pending"), "new\r\n");

    // The next try starts the pending file afresh and succeeds.
    WritePendingAndCommit(target, "newer\r\n");
    EXPECT_EQ(ReadFileBytes(target), "newer\r\n");

    // Equal bytes leave the commit only a delete of the staged file; when that delete fails, the
    // error is raised and the staged file stays.
    WriteFileBytes(folder.File("same.pending"), "x");
    WriteFileBytes(folder.File("same"), "x");
    platform::InjectFileFault(platform::FileStep::Delete, EIO);
    EXPECT_EQ(ExpectError([&] { CommitStagedFile(folder.File("same.pending"), folder.File("same")); }),
              "Cannot remove temporary file.");
    EXPECT_TRUE(platform::FileExists(folder.File("same.pending")));

    // Count 1: x is made and x/y fails; the error names x/y, and x is left standing.
    platform::InjectFileFault(platform::FileStep::MakeFolder, ENOSPC, 1);
    const std::string deep = folder.File("x/y/z.txt");
    EXPECT_EQ(ExpectError([&] { WritePendingAndCommit(deep, "z"); }),
              "Cannot create directory: " + folder.File("x/y"));
    EXPECT_TRUE(platform::FolderExists(folder.File("x")));

    // WriteUtf8FileWithFolder reports a write fault in its own form: quoted path, then the errno
    // text.
    platform::InjectFileFault(platform::FileStep::Write, ENOSPC);
    EXPECT_EQ(ExpectError([&] { WriteUtf8FileWithFolder(folder.File("w.txt"), "w"); }),
              "Cannot write file \"" + folder.File("w.txt") + "\". No space left on device");
}

TEST_F(ArchiveFiles, APlantedLinkAtThePendingNameIsNeverWrittenThrough) {
    TempFolder outside;
    const std::string victim = outside.File("victim.txt");
    WriteFileBytes(victim, "precious");
    const std::string target = folder.File("x");
    // A link at the pending name points outside the folder; the commit must replace it rather than
    // write through it, so the victim keeps its bytes.
    ASSERT_EQ(::symlink(victim.c_str(), (target + ".pending").c_str()), 0);
    WritePendingAndCommit(target, "archive text");
    EXPECT_EQ(ReadFileBytes(victim), "precious");
    EXPECT_EQ(ReadFileBytes(target), "archive text");

    // A link in the target's place is replaced, not written through or hashed.
    const std::string linked = folder.File("linked");
    ASSERT_EQ(::symlink(victim.c_str(), linked.c_str()), 0);
    WritePendingAndCommit(linked, "precious");
    EXPECT_EQ(ReadFileBytes(victim), "precious");
    platform::EntryKind kind;
    int error = 0;
    ASSERT_TRUE(platform::PathKind(linked, kind, error));
    EXPECT_EQ(kind, platform::EntryKind::File);
}

TEST_F(ArchiveFiles, ListFilesSkipsLinksAndCleanStagingStopsAtTheFirstFailure) {
    TempFolder outside;
    WriteFileBytes(outside.File("o.txt"), "o");
    const std::string staging = folder.File("_pending");
    ForceDirectory(staging + "/Data/Deep");
    WriteFileBytes(staging + "/a.txt", "a");
    WriteFileBytes(staging + "/Data/b.csv", "b");
    WriteFileBytes(staging + "/Data/Deep/c.png", "c");
    // Links to a folder and to a file, and a FIFO: none may be listed, only the three regular
    // files.
    ASSERT_EQ(::symlink(outside.Path().c_str(), (staging + "/Linked").c_str()), 0);
    ASSERT_EQ(::symlink(outside.File("o.txt").c_str(), (staging + "/o-link.txt").c_str()), 0);
    ASSERT_EQ(::mkfifo((staging + "/fifo").c_str(), 0600), 0);

    // ListFiles appends relative, slash-separated paths and keeps what the list held before; its
    // order is not fixed, hence the sort.
    std::vector<std::string> list = {"kept"};
    ListFiles(staging, "", list);
    std::vector<std::string> sorted(list.begin() + 1, list.end());
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(list.front(), "kept");
    EXPECT_EQ(sorted, (std::vector<std::string>{"Data/Deep/c.png", "Data/b.csv", "a.txt"}));

    std::vector<std::string> nothing;
    // A missing folder adds nothing and raises nothing.
    ListFiles(folder.File("missing"), "", nothing);
    EXPECT_TRUE(nothing.empty());

    // Count 1: cleaning deletes the first listed file, fails on the second and stops, so the
    // survivors are list[2] and list[3], since list[0] is "kept".
    platform::InjectFileFault(platform::FileStep::Delete, EIO, 1);
    EXPECT_EQ(ExpectError([&] { CleanArchiveStaging(staging); }), "Cannot clean archive staging file.");
    std::vector<std::string> left;
    ListFiles(staging, "", left);
    EXPECT_EQ(left.size(), 2u); // the first file went, the failing one and the one after it stay
    EXPECT_TRUE(std::find(left.begin(), left.end(), list[2]) != left.end());
    EXPECT_TRUE(std::find(left.begin(), left.end(), list[3]) != left.end());

    // A second clean finishes the files; folders stay, and the file behind the link is untouched.
    CleanArchiveStaging(staging);
    left.clear();
    ListFiles(staging, "", left);
    EXPECT_TRUE(left.empty());
    EXPECT_TRUE(platform::FolderExists(staging + "/Data/Deep"));
    EXPECT_TRUE(platform::FileExists(outside.File("o.txt")));
}

TEST_F(ArchiveFiles, ArchiveEntryPathStaysInsideTheFolder) {
    TempFolder outside;
    const std::string analysis = folder.File("Analysis_001");
    ForceDirectory(analysis + "/Data");
    ASSERT_EQ(::symlink(outside.Path().c_str(), (analysis + "/Images").c_str()), 0);
    // Backslashes become slashes, and folders on the path need not exist yet, as Reports/New
    // shows.
    EXPECT_EQ(ArchiveEntryPath(analysis, "Data\\Detection.csv"), analysis + "/Data/Detection.csv");
    EXPECT_EQ(ArchiveEntryPath(analysis, "Reports/New/Summary.txt"), analysis + "/Reports/New/Summary.txt");
    // Refused with the place and the reason: where a link stands, or the entry's own name.
    const std::string link = "Invalid archive path: " + analysis + "/Images (a link stands in its place).";
    const auto badName = [&](const std::string& path) {
        return "Invalid archive path: " + analysis + "/" + path + " (a name no archive entry may have).";
    };
    // An entry through Images is refused at the link's place, not at the full entry; bad names are
    // reported in slash form, so "..\x" appears as ../x.
    const struct {
        const char* Entry;
        std::string Refusal;
    } refused[] = {{"Images\\Detection.png", link},
                   {"Images/Sub/x.png", link},
                   {"..\\x", badName("../x")},
                   {"INCOMPLETE.txt", badName("INCOMPLETE.txt")},
                   {"", badName("")}};
    for (const auto& c : refused)
        EXPECT_EQ(ExpectError([&] { ArchiveEntryPath(analysis, c.Entry); }), c.Refusal) << c.Entry;
    // IsRealFolder is false for a link to a folder.
    EXPECT_TRUE(IsRealFolder(analysis + "/Data"));
    EXPECT_FALSE(IsRealFolder(analysis + "/Images"));
}

TEST_F(ArchiveFiles, TheSeamCountsEveryOperationAndFailsTheNthOne) {
    platform::ResetFileOperationCount();
    WritePendingAndCommit(folder.File("a/b.txt"), "text");
    const std::uint64_t operations = platform::FileOperationCount();
    // One commit into a new folder takes at least five counted operations.
    EXPECT_GE(operations, 5u);
    // Failing each operation in turn: the target is then either missing or whole, never partial.
    for (std::uint64_t n = 1; n <= operations; ++n) {
        std::filesystem::remove_all(folder.File("a"));
        platform::InjectNthFileOperationFault(n, EIO);
        try {
            WritePendingAndCommit(folder.File("a/b.txt"), "text");
        } catch (const ArchiveError&) {
        }
        platform::ClearFileFaults();
        const std::string target = folder.File("a/b.txt");
        if (platform::FileExists(target)) {
            EXPECT_EQ(ReadFileBytes(target), "text") << "operation " << n;
        }
    }
}

TEST_F(ArchiveFiles, AnUnchangedCommitReadsBothFilesAndWritesNothing) {
    const std::string target = folder.File("Detection.csv");
    // Equal sizes force the byte comparison, so all 3 MiB of both files must be read.
    const std::string content(3 * 1024 * 1024, ';');
    WriteFileBytes(target, content);
    WriteFileBytes(target + ".pending", content);
    std::vector<platform::FileStep> steps;
    platform::SetFileStepObserver([&steps](platform::FileStep step, std::size_t) { steps.push_back(step); });
    CommitStagedFile(target + ".pending", target);
    platform::SetFileStepObserver(nullptr);
    const auto count = [&steps](platform::FileStep step) {
        return std::count(steps.begin(), steps.end(), step);
    };
    EXPECT_EQ(count(platform::FileStep::Open), 2); // the target, then the staged file
    EXPECT_EQ(count(platform::FileStep::Read), 8); // 3 MiB each in 1 MiB reads, and the empty read at the end
    EXPECT_EQ(count(platform::FileStep::Delete), 1); // the staged file
    // No write, replace, sync, move or folder step: an unchanged target is left exactly as it was.
    for (platform::FileStep step :
         {platform::FileStep::Write, platform::FileStep::Replace, platform::FileStep::Sync,
          platform::FileStep::Move, platform::FileStep::MakeFolder})
        EXPECT_EQ(count(step), 0);
    EXPECT_FALSE(platform::FileExists(target + ".pending"));
}

TEST_F(ArchiveFiles, ADurablyForcedFolderSyncsEveryParentThatGainedOneAndUndoesItselfWhenASyncFails) {
    const std::string deepest = folder.File("Observation/Analysis/Data");
    std::vector<platform::FileStep> steps;
    platform::SetFileStepObserver([&steps](platform::FileStep step, std::size_t) { steps.push_back(step); });
    const auto count = [&steps](platform::FileStep step) {
        return std::count(steps.begin(), steps.end(), step);
    };
    // The temporary folder exists, while Observation, Analysis and Data are new. Each sync goes to
    // the parent that gained an entry, which gives three.
    ForceDirectoryDurably(deepest);
    // Three new folders: the temporary folder, Observation and Analysis each gained an entry.
    EXPECT_TRUE(std::filesystem::is_directory(deepest));
    EXPECT_EQ(count(platform::FileStep::MakeFolder), 3);
    EXPECT_EQ(count(platform::FileStep::Sync), 3);
    // A folder that stands already costs no operation.
    steps.clear();
    // With a trailing slash the same folder is found standing.
    ForceDirectoryDurably(deepest + "/");
    EXPECT_TRUE(steps.empty());
    platform::SetFileStepObserver(nullptr);

    // failing takes 0, 1 and 2, letting that many syncs pass, so each of the three syncs fails
    // once. The error always names the deepest folder requested, and the whole new chain is
    // removed.
    for (int failing = 0; failing < 3; ++failing) {
        SCOPED_TRACE("sync " + std::to_string(failing + 1));
        std::filesystem::remove_all(folder.File("Observation"));
        platform::InjectFileFault(platform::FileStep::Sync, EIO, failing);
        EXPECT_EQ(ExpectError([&] { ForceDirectoryDurably(deepest); }),
                  "Cannot create directory: " + deepest);
        platform::ClearFileFaults();
        // Nothing of it is left, so the retry makes and syncs every folder again.
        EXPECT_FALSE(std::filesystem::exists(folder.File("Observation")));
        steps.clear();
        platform::SetFileStepObserver(
            [&steps](platform::FileStep step, std::size_t) { steps.push_back(step); });
        ForceDirectoryDurably(deepest);
        platform::SetFileStepObserver(nullptr);
        EXPECT_EQ(count(platform::FileStep::Sync), 3);
        EXPECT_TRUE(std::filesystem::is_directory(deepest));
    }
}
