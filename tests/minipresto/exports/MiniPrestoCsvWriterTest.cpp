/*
 * Checks TMiniPrestoCsvWriter, which ends each line with CRLF and gathers whole lines in a
 * 65536-byte buffer. The tests look at two things: the sizes of the file writes that WriteRecorder
 * records, and the bytes left on disk. The buffer cases trace when buffered lines go out and when
 * a line too long for the buffer is written straight to the file. The other tests cover creating
 * over an old file, a missing folder, open and write faults injected through the platform seam,
 * and a real short write under a file-size limit. In the failure tests the writer raises
 * platform::FileError naming the path and the system message, and the file keeps only whole lines.
 */
#include "minipresto/exports/MiniPrestoCsvWriter.h"
#include "platform/FileError.h"
#include "platform/FileFaults.h"
#include "platform/Files.h"
#include "tests/minipresto/exports/ExportTestSupport.h"
#include "tests/support/TempFolder.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using tessoral_test::ReadFileBytes;
using tessoral_test::TempFolder;
using tessoral_test::WriteFileBytes;
using tessoral_test::WriteRecorder;

namespace {

// Builds a line of `length` copies of `fill` without its line end, which the writer adds.
std::string Line(std::size_t length, char fill) {
    return std::string(length, fill);
}

// Lengths of the lines written in turn, with the file write sizes expected; each size covers whole
// lines and their 2-byte CRLF.
struct BufferCase {
    const char* name;
    std::vector<std::size_t> lineLengths;
    // Writes while the lines go in, then those of the final Flush.
    std::vector<std::size_t> writesWhileWriting;
    std::vector<std::size_t> writesOnFlush;
};

// Each line takes its length plus 2 bytes. In {100, 65433} the lines need 102 + 65435 = 65537
// bytes, one over the buffer, so the first line's 102 bytes go out before the second is buffered.
// In {100, 65432} the lines fill it to exactly 65536 and wait for Flush. A 65535-byte line
// overflows even an empty buffer once its end is added. It is written alone, after any buffered
// lines, followed by a separate 2-byte write of its line end.
const BufferCase kBufferCases[] = {
    {"LineOf65534GoesThroughTheBuffer", {65534}, {}, {65536}},
    {"LineOf65535GoesStraightToTheFileThenItsLineEnd", {65535}, {65535, 2}, {}},
    {"LongLineFollowsTheBufferedLines", {10, 65535, 3}, {12, 65535, 2}, {5}},
    {"ExactlyFullBufferIsNotWrittenEarly", {100, 65432}, {}, {65536}},
    {"OneByteOverIsWrittenFirst", {100, 65433}, {102}, {65435}},
    {"EmptyLineIsItsLineEndAlone", {0}, {}, {2}},
    {"NothingWrittenWritesNothing", {}, {}, {}},
};

// Lets gtest print a case by its name rather than its bytes.
void PrintTo(const BufferCase& test, std::ostream* out) {
    *out << test.name;
}

class CsvWriterBuffer : public ::testing::TestWithParam<BufferCase> {};

} // namespace

// Each line gets the next letter, so a line written twice or out of place changes the bytes.
TEST_P(CsvWriterBuffer, WritesWholeLinesInTheBufferOrder) {
    const BufferCase& test = GetParam();
    TempFolder folder;
    const std::string path = folder.File("lines.csv");
    std::string expected;
    WriteRecorder recorder;
    TMiniPrestoCsvWriter writer(path);
    char fill = 'a';
    for (std::size_t length : test.lineLengths) {
        writer.WriteLine(Line(length, fill));
        expected += Line(length, fill) + "\r\n";
        ++fill;
    }
    EXPECT_EQ(recorder.writes, test.writesWhileWriting);
    recorder.writes.clear();
    // Clearing the recorded writes first leaves only the writes Flush itself makes.
    writer.Flush();
    EXPECT_EQ(recorder.writes, test.writesOnFlush);
    // A second Flush must add no write, so the record must still equal writesOnFlush.
    writer.Flush();
    EXPECT_EQ(recorder.writes, test.writesOnFlush) << "a second flush has nothing to write";
    const std::string bytes = ReadFileBytes(path);
    EXPECT_EQ(bytes, expected);
    if (!bytes.empty()) {
        // The file must not start with a UTF-8 byte-order mark and must end with the last line's
        // line end.
        EXPECT_NE(bytes.substr(0, 3), "\xEF\xBB\xBF");
        EXPECT_EQ(bytes.back(), '\n');
    }
}

INSTANTIATE_TEST_SUITE_P(Lines, CsvWriterBuffer, ::testing::ValuesIn(kBufferCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CsvWriter, CreatingEmptiesAnExistingFileAndDroppingTheWriterWritesNothingMore) {
    TempFolder folder;
    const std::string path = folder.File("old.csv");
    WriteFileBytes(path, "old content\r\n");
    {
        TMiniPrestoCsvWriter writer(path);
        // The constructor truncates the old content at once.
        EXPECT_EQ(ReadFileBytes(path), "");
        writer.WriteLine("kept in the buffer;1,5");
    }
    // The line was only buffered, and destroying the writer without Flush leaves the file empty.
    EXPECT_EQ(ReadFileBytes(path), "") << "the destructor drops buffered lines";
}

TEST(CsvWriter, APathInAMissingFolderRaisesWithThePathAndCreatesNothing) {
    TempFolder folder;
    // The folder "missing" does not exist. The constructor must throw with the path and the ENOENT
    // message in its text, and must not create the folder.
    const std::string path = folder.File("missing/Detection.csv");
    try {
        TMiniPrestoCsvWriter writer(path);
        FAIL() << "no exception";
    } catch (const platform::FileError& error) {
        EXPECT_NE(std::string(error.what()).find(path), std::string::npos) << error.what();
        EXPECT_NE(std::string(error.what()).find("No such file or directory"), std::string::npos);
    }
    EXPECT_FALSE(platform::FolderExists(folder.File("missing")));
}

TEST(CsvWriter, AFailedCreateThroughTheSeamRaises) {
    TempFolder folder;
    WriteRecorder recorder;
    // The next open through the seam fails with EACCES; the writer must raise and leave no file
    // behind.
    platform::InjectFileFault(platform::FileStep::Open, EACCES);
    EXPECT_THROW(TMiniPrestoCsvWriter writer(folder.File("a.csv")), platform::FileError);
    EXPECT_FALSE(platform::FileExists(folder.File("a.csv")));
}

struct WriteFaultCase {
    const char* name;
    std::vector<std::size_t> lineLengths;
    int failingWrite; // 0 = the first write
    // How many leading lines the file must still hold after the failure.
    std::size_t linesKept;
};

const WriteFaultCase kWriteFaultCases[] = {
    {"SecondFlushFails", {40000, 40000, 40000}, 1, 1},
    {"FirstFlushFails", {40000, 40000}, 0, 0},
    {"LineEndOfALongLineFails", {100, 70000}, 2, 1},
    {"LongLineItselfFails", {100, 70000}, 1, 1},
};

void PrintTo(const WriteFaultCase& test, std::ostream* out) {
    *out << test.name;
}

class CsvWriterWriteFault : public ::testing::TestWithParam<WriteFaultCase> {};

TEST_P(CsvWriterWriteFault, RaisesAndLeavesOnlyWholeLines) {
    const WriteFaultCase& test = GetParam();
    TempFolder folder;
    const std::string path = folder.File("fault.csv");
    WriteRecorder recorder;
    // The injected fault makes the write with index failingWrite fail with ENOSPC.
    platform::InjectFileFault(platform::FileStep::Write, ENOSPC, test.failingWrite);
    std::string expected;
    bool raised = false;
    try {
        TMiniPrestoCsvWriter writer(path);
        for (std::size_t i = 0; i < test.lineLengths.size(); ++i) {
            writer.WriteLine(Line(test.lineLengths[i], 'x'));
            // Only the first linesKept lines are expected; a throw from WriteLine leaves the loop
            // before later lines count.
            if (i < test.linesKept)
                expected += Line(test.lineLengths[i], 'x') + "\r\n";
        }
        // When the failing write is the final buffered block, Flush is what raises.
        writer.Flush();
    } catch (const platform::FileError& error) {
        raised = true;
        EXPECT_NE(std::string(error.what()).find(path), std::string::npos) << error.what();
        EXPECT_NE(std::string(error.what()).find("No space left on device"), std::string::npos)
            << error.what();
    }
    // Every case must raise; a run that completes without a FileError fails here.
    EXPECT_TRUE(raised);
    EXPECT_EQ(ReadFileBytes(path), expected);
}

INSTANTIATE_TEST_SUITE_P(Faults, CsvWriterWriteFault, ::testing::ValuesIn(kWriteFaultCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A real short write: the file-size limit stops the kernel's write part way through a flush.
TEST(CsvWriter, AFileSizeLimitRaisesAndTheFileEndsWithAWholeLine) {
    TempFolder folder;
    const std::string path = folder.File("limited.csv");
    constexpr rlim_t kLimit = 100000;
    const std::string line(48, 'z'); // 50 bytes with its line end: the limit falls inside a line
    // Setting the limit in a forked child leaves the test process itself without a file-size
    // limit.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // With SIGXFSZ ignored, a write past the limit fails with EFBIG ("File too large") instead
        // of killing the child.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{kLimit, kLimit};
        setrlimit(RLIMIT_FSIZE, &limit);
        try {
            TMiniPrestoCsvWriter writer(path);
            // 4000 lines of 50 bytes make 200000 bytes, twice the limit.
            for (int i = 0; i < 4000; ++i)
                writer.WriteLine(line);
            writer.Flush();
        } catch (const platform::FileError& error) {
            // std::_Exit ends the child without running atexit handlers or the forked framework's
            // destructors. Exit code 0 means the expected message, 2 another message, 1 no
            // exception.
            std::_Exit(std::string(error.what()).find("File too large") != std::string::npos ? 0 : 2);
        }
        std::_Exit(1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: no exception, 2: another message";
    const std::string bytes = ReadFileBytes(path);
    ASSERT_FALSE(bytes.empty());
    EXPECT_LE(bytes.size(), kLimit);
    // The file must hold a whole number of 50-byte lines, no more than the limit allows, ending in
    // CRLF.
    EXPECT_EQ(bytes.size() % (line.size() + 2), 0u);
    EXPECT_EQ(bytes.substr(bytes.size() - 2), "\r\n");
}
