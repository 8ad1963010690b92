#include "platform/RunProcess.h"

#include "tests/support/TempFolder.h"

#include <cerrno>
#include <chrono>
#include <gtest/gtest.h>

using namespace tessoral_test;
using platform::ProcessOptions;
using platform::ProcessOutcome;
using platform::ProcessResult;
using platform::RunProcess;

namespace {

using SteadyClock = std::chrono::steady_clock;

TEST(RunProcess, OutputGoesToTheFileAndTheExitCodeComesBack) {
    TempFolder folder;
    std::string output = folder.File("out.txt");
    WriteFileBytes(output, "old contents that must go");
    ProcessResult run =
        RunProcess("/bin/sh", {"-c", "printf 'to file'; echo 'to errors' >&2; exit 3"}, output, {});
    EXPECT_EQ(run.outcome, ProcessOutcome::Exited);
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_FALSE(run.killed);
    EXPECT_EQ(ReadFileBytes(output), "to file");
}

TEST(RunProcess, InputIsTheNullDevice) {
    TempFolder folder;
    // cat would wait forever on a terminal or a pipe; on /dev/null it ends at once.
    ProcessOptions options;
    options.timeLimitMs = 5000;
    ProcessResult run = RunProcess("/bin/cat", {}, folder.File("out.txt"), options);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_FALSE(run.killed);
    EXPECT_EQ(ReadFileBytes(folder.File("out.txt")), "");
}

TEST(RunProcess, StopRequestAndTimeLimitKillTheChild) {
    struct Case {
        const char* name;
        bool stop;
        std::uint32_t timeLimitMs;
    };
    const Case cases[] = {{"stop requested", true, 0}, {"time limit", false, 250}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        SteadyClock::time_point start = SteadyClock::now();
        ProcessOptions options;
        options.timeLimitMs = c.timeLimitMs;
        options.stopRequested = [&] {
            return c.stop && SteadyClock::now() - start > std::chrono::milliseconds(200);
        };
        ProcessResult run = RunProcess("/bin/sleep", {"30"}, folder.File("out.txt"), options);
        EXPECT_EQ(run.outcome, ProcessOutcome::Exited);
        EXPECT_TRUE(run.killed);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_LT(SteadyClock::now() - start, std::chrono::milliseconds(1500));
    }
}

TEST(RunProcess, UnopenableOutputAndMissingProgramAreTold) {
    TempFolder folder;
    ProcessResult noOutput = RunProcess("/bin/true", {}, folder.File("missing/out.txt"), {});
    EXPECT_EQ(noOutput.outcome, ProcessOutcome::OutputUnavailable);
    EXPECT_EQ(noOutput.errorNumber, ENOENT);

    ProcessResult noProgram = RunProcess(folder.File("no-such-program"), {}, folder.File("out.txt"), {});
    EXPECT_EQ(noProgram.outcome, ProcessOutcome::StartFailed);
    EXPECT_EQ(noProgram.errorNumber, ENOENT);
}

} // namespace
