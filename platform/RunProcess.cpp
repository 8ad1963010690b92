#include "platform/RunProcess.h"

#include "platform/FileDescriptor.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace platform {
namespace {

using SteadyClock = std::chrono::steady_clock;

// How often the child is looked at inside one slice: short, so a quick tar run costs no 100 ms.
constexpr std::chrono::milliseconds kPollInterval{5};

class SpawnActions {
public:
    SpawnActions() { ::posix_spawn_file_actions_init(&actions_); }
    ~SpawnActions() { ::posix_spawn_file_actions_destroy(&actions_); }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
    posix_spawn_file_actions_t* get() { return &actions_; }

private:
    posix_spawn_file_actions_t actions_;
};

// True once the child has ended, with its exit code; never blocks.
bool Reaped(pid_t pid, int& exitCode) {
    int status = 0;
    pid_t got = ::waitpid(pid, &status, WNOHANG);
    if (got == 0)
        return false;
    if (got == pid && WIFEXITED(status))
        exitCode = WEXITSTATUS(status);
    else
        exitCode = 1; // killed by a signal, or the child is gone for another reason
    return true;
}

// Waits up to `limit` for the child to end.
bool WaitUpTo(pid_t pid, std::chrono::milliseconds limit, int& exitCode) {
    SteadyClock::time_point end = SteadyClock::now() + limit;
    for (;;) {
        if (Reaped(pid, exitCode))
            return true;
        if (SteadyClock::now() >= end)
            return false;
        std::this_thread::sleep_for(kPollInterval);
    }
}

} // namespace

ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& arguments,
                         const std::string& outputPath, const ProcessOptions& options) {
    ProcessResult result;
    FileDescriptor output(::open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (output.get() < 0) {
        result.outcome = ProcessOutcome::OutputUnavailable;
        result.errorNumber = errno;
        return result;
    }
    FileDescriptor null(::open("/dev/null", O_RDWR | O_CLOEXEC));
    if (null.get() < 0) {
        result.outcome = ProcessOutcome::OutputUnavailable;
        result.errorNumber = errno;
        return result;
    }

    // dup2 in the child clears close-on-exec on the three standard handles only.
    SpawnActions actions;
    ::posix_spawn_file_actions_adddup2(actions.get(), null.get(), STDIN_FILENO);
    ::posix_spawn_file_actions_adddup2(actions.get(), output.get(), STDOUT_FILENO);
    ::posix_spawn_file_actions_adddup2(actions.get(), null.get(), STDERR_FILENO);

    std::vector<std::string> argumentCopies;
    argumentCopies.reserve(arguments.size() + 1);
    argumentCopies.push_back(program);
    argumentCopies.insert(argumentCopies.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& argument : argumentCopies)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    pid_t pid = 0;
    int spawnError = ::posix_spawn(&pid, program.c_str(), actions.get(), nullptr, argv.data(), environ);
    if (spawnError != 0) {
        result.outcome = ProcessOutcome::StartFailed;
        result.errorNumber = spawnError;
        return result;
    }
    result.outcome = ProcessOutcome::Exited;

    SteadyClock::time_point start = SteadyClock::now();
    const std::chrono::milliseconds slice(options.sliceMs);
    const std::chrono::milliseconds timeLimit(options.timeLimitMs);
    int exitCode = 1;
    while (!WaitUpTo(pid, slice, exitCode)) {
        bool stop = options.stopRequested && options.stopRequested();
        bool late = options.timeLimitMs != 0 && SteadyClock::now() - start > timeLimit;
        if (stop || late) {
            ::kill(pid, SIGKILL);
            result.killed = true;
            // A child that outlives even SIGKILL's wait stays a zombie; the exit code stays 1.
            WaitUpTo(pid, std::chrono::milliseconds(options.killWaitMs), exitCode);
            exitCode = 1;
            break;
        }
    }
    result.exitCode = exitCode;
    return result;
}

} // namespace platform
