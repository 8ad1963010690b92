// The one-hour observation of the Save all benchmark: a 1 GiB 2-bit filterbank file of 1024 channels x
// 2^22 spectra, and the main window that analyses it (RFI mitigation, fold, search, validation,
// MULTI-BIN), with a dialog service that answers every box. Used by bench/SaveAllBench.cpp.
#pragma once

#include "platform/Dialogs.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class TForm1;

namespace tessoral_bench {

inline constexpr int kObservationChannels = 1024;

// Answers every box with OK (Yes) and the open dialog with `input`; remembers each box, so that a box
// shown where none belongs (a quiet save shows only its failure) can be reported.
class TBenchDialogs final : public platform::Dialogs {
public:
    platform::DialogResult ShowMessage(const platform::MessageRequest& request) override {
        shown.push_back(request.title + ": " + request.text);
        return request.buttons == platform::DialogButtons::YesNo ||
                       request.buttons == platform::DialogButtons::YesNoCancel
                   ? platform::DialogResult::Yes
                   : platform::DialogResult::Ok;
    }
    std::optional<std::string> OpenFile(const platform::FileDialogRequest&) override { return input; }
    std::optional<std::string> SaveFile(const platform::FileDialogRequest&) override { return std::nullopt; }

    std::string input;
    std::vector<std::string> shown;
};

// Writes the observation's file (source J0332+5434, pseudo-random samples); its size in bytes, 0 when it
// could not be written.
std::uint64_t WriteObservationInput(const std::string& path);

// The main window (the program folder and the dialog service already set up) with the observation
// opened, timed, built with RFI mitigation in 1 s blocks and folded through its own buttons; the search
// and MULTI-BIN set where their real runs would take minutes; calibrated and scrambled (100,000 trials)
// through the buttons again. Each step's time goes to stderr. nullptr with the reason when a step fails.
std::unique_ptr<TForm1> AnalyseObservation(TBenchDialogs& dialogs, std::string& error);

} // namespace tessoral_bench
