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
    // cat would wait forever on a terminal or a pipe; on /dev/null it ends at once. The limit only
    // turns such a wait into a failure (killed), however slow the machine.
    ProcessOptions options;
    options.timeLimitMs = 60000;
    ProcessResult run = RunProcess("/bin/cat", {}, folder.File("out.txt"), options);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_FALSE(run.killed);
    EXPECT_EQ(ReadFileBytes(folder.File("out.txt")), "");
}

// The child would sleep for a minute and a half, far past the stop and the limit however loaded the
// machine: `killed` says they ended it, and a child left running fails the test within ctest's time-out.
// A time limit kills no earlier than its time; no upper bound, which a loaded machine could break.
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
        int stopChecks = 0;
        ProcessOptions options;
        options.timeLimitMs = c.timeLimitMs;
        options.stopRequested = [&] { return c.stop && ++stopChecks == 3; };
        SteadyClock::time_point start = SteadyClock::now();
        ProcessResult run = RunProcess("/bin/sleep", {"90"}, folder.File("out.txt"), options);
        EXPECT_EQ(run.outcome, ProcessOutcome::Exited);
        EXPECT_TRUE(run.killed);
        EXPECT_EQ(run.exitCode, 1);
        if (c.stop)
            EXPECT_EQ(stopChecks, 3);
        else
            EXPECT_GE(SteadyClock::now() - start, std::chrono::milliseconds(c.timeLimitMs));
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
