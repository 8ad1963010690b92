// A writer killed at any instant must leave the settings file whole: the old content or the new.
#include "app/Settings.h"
#include "platform/ProgramFolder.h"
#include "tests/support/TempFolder.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <random>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr int kTrials = 200;

// A program folder in memory when the system has one: a kill tests the atomic replacement, which does not
// depend on the disk, and without disk flushes each write is fast enough for hundreds of trials.
class FastProgramFolder {
public:
    FastProgramFolder() {
        char pattern[] = "/dev/shm/tessoral-crash-XXXXXX";
        if (mkdtemp(pattern))
            path_ = pattern;
        platform::SetProgramFolderForTesting(Path());
    }
    ~FastProgramFolder() {
        platform::SetProgramFolderForTesting("");
        if (!path_.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(path_, ignored);
        }
    }
    std::string Path() const { return path_.empty() ? disk_.Path() : path_; }

private:
    tessoral_test::TempFolder disk_;
    std::string path_;
};

void WriteLoop(const std::string& first, const std::string& second, int reportTo) {
    std::string message;
    auto write = [&](int i) {
        WriteSettingStrings("Files", {"LastOutputDirectory"}, {i % 2 ? second : first}, 1, message);
    };
    // A forked copy's first write is slow (copy-on-write faults); the kills should land in the steady
    // rhythm that follows, so the copy times its second write.
    write(0);
    const auto started = std::chrono::steady_clock::now();
    write(1);
    const long long writeUs =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started)
            .count();
    if (::write(reportTo, &writeUs, sizeof writeUs) != sizeof writeUs)
        _exit(1);
    for (int i = 2;; ++i)
        write(i);
}

// Forks a writer that loops until killed; returns its pid and the time of one of its writes.
pid_t StartWriter(const std::string& first, const std::string& second, long long& writeUs) {
    int report[2];
    if (pipe(report) != 0)
        return -1;
    const pid_t child = fork();
    if (child == 0) {
        close(report[0]);
        WriteLoop(first, second, report[1]);
    }
    close(report[1]);
    if (child < 0 || read(report[0], &writeUs, sizeof writeUs) != sizeof writeUs)
        writeUs = 0;
    close(report[0]);
    return child;
}

TEST(SettingsCrash, AWriterKilledAtRandomInstantsLeavesTheOldOrTheNewFile) {
    FastProgramFolder folder;
    std::string message;
    ASSERT_TRUE(WriteSettingStrings("Observatory", {"Name"}, {"Effelsberg"}, 1, message)) << message;
    const std::string first = "/data/first/", second = "/data/second/run/";
    ASSERT_TRUE(WriteSettingStrings("Files", {"LastOutputDirectory"}, {first}, 1, message)) << message;
    const std::string firstBytes = tessoral_test::ReadFileBytes(SettingsFilePath());
    ASSERT_TRUE(WriteSettingStrings("Files", {"LastOutputDirectory"}, {second}, 1, message)) << message;
    const std::string secondBytes = tessoral_test::ReadFileBytes(SettingsFilePath());

    std::mt19937 random(20261018);
    int sawFirst = 0, sawSecond = 0;
    long long writeUsSum = 0;
    for (int trial = 0; trial < kTrials; ++trial) {
        long long writeUs = 0;
        const pid_t child = StartWriter(first, second, writeUs);
        ASSERT_GT(child, 0);
        ASSERT_GT(writeUs, 0) << "the writer did not report";
        writeUsSum += writeUs;
        // Kill anywhere in its next two and a half writes.
        std::uniform_int_distribution<long long> delayUs(0, writeUs * 5 / 2);
        std::this_thread::sleep_for(std::chrono::microseconds(delayUs(random)));
        kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer ended by itself in trial " << trial;

        const std::string bytes = tessoral_test::ReadFileBytes(SettingsFilePath());
        ASSERT_TRUE(bytes == firstBytes || bytes == secondBytes) << "trial " << trial << ": " << bytes;
        (bytes == firstBytes ? sawFirst : sawSecond)++;
        EXPECT_EQ(ReadSettingString("Observatory", "Name", ""), "Effelsberg");
    }
    std::printf("%d kills: %d left the first content, %d the second; one write took %lld us on average\n",
                kTrials, sawFirst, sawSecond, writeUsSum / kTrials);
    // The kills landed on both sides of a replacement, so both contents were really at stake.
    EXPECT_GT(sawFirst, 0);
    EXPECT_GT(sawSecond, 0);
    // A lock file left by a killed writer does not block the next one.
    EXPECT_TRUE(WriteSettingStrings("Files", {"LastOutputDirectory"}, {"/data/after/"}, 1, message))
        << message;
}

} // namespace
