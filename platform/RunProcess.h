// Runs a helper program (the catalogue updater's tar) with its standard output going to a file,
// its input and errors to /dev/null, and waits for it in short slices so that the caller's stop
// request or a time limit ends it promptly.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace platform {

struct ProcessOptions {
    // The child is killed when it runs longer than this; 0 waits as long as it takes.
    std::uint32_t timeLimitMs = 0;
    // After a kill, how long to wait for the child to go.
    std::uint32_t killWaitMs = 5000;
    std::uint32_t sliceMs = 100;
    // Asked once per slice; true kills the child.
    std::function<bool()> stopRequested;
};

enum class ProcessOutcome {
    Exited,            // the child ran; exitCode says how it ended
    OutputUnavailable, // the output file or /dev/null could not be opened
    StartFailed,       // the program could not be started
};

struct ProcessResult {
    ProcessOutcome outcome = ProcessOutcome::StartFailed;
    // The child's exit status; 1 when it was killed, died of a signal or could not be waited for.
    int exitCode = 1;
    bool killed = false;
    int errorNumber = 0; // errno of the failed open or start
};

// Runs `program` (an absolute path) with `arguments` after argv[0]; standard output truncates and
// fills `outputPath`.
ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& arguments,
                         const std::string& outputPath, const ProcessOptions& options);

} // namespace platform
