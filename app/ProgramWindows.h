// The six windows of the program, created by the entry in their fixed order: the main window
// (which runs its start-up as it is created), the unused second main layout, the three filterbank
// tool windows and the release notes. Only the main window is shown at start.
#pragma once

#include <memory>

class TForm1;
class TForm2;
class TFormFilterbankReaderTest;
class TFormMainV2;
class TFormSpectrumInspector;
class TFormWaterfallTest;

struct ProgramWindows {
    ProgramWindows();
    // Destroys the windows in reverse order of creation, the main window last.
    ~ProgramWindows();
    ProgramWindows(const ProgramWindows&) = delete;
    ProgramWindows& operator=(const ProgramWindows&) = delete;

    // Creates the windows in order and hands the release notes window to the main window.
    void Create();

    std::unique_ptr<TForm1> form1;
    std::unique_ptr<TFormMainV2> formMainV2;
    std::unique_ptr<TFormFilterbankReaderTest> filterbankReaderTest;
    std::unique_ptr<TFormWaterfallTest> waterfallTest;
    std::unique_ptr<TFormSpectrumInspector> spectrumInspector;
    std::unique_ptr<TForm2> form2;
};
