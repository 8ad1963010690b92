/*
 * Creates the program's six windows in a fixed order and destroys them in the reverse one, the
 * main window first created and last destroyed.
 */
#include "app/ProgramWindows.h"

#include "app/MainWindow.h"
#include "filterbank/Filterbankreadertest.h"
#include "filterbank/Spectruminspector.h"
#include "filterbank/Waterfalltest.h"
#include "forms/Form2.h"
#include "forms/FormMainV2.h"

ProgramWindows::ProgramWindows() = default;

ProgramWindows::~ProgramWindows() {
    // Clears the main window's pointer to the release notes window before form2 goes, so that
    // pointer never refers to a destroyed window.
    if (form1)
        form1->ReleaseNotesWindow = nullptr;
    form2.reset();
    spectrumInspector.reset();
    waterfallTest.reset();
    filterbankReaderTest.reset();
    formMainV2.reset();
    form1.reset();
}

void ProgramWindows::Create() {
    form1 = std::make_unique<TForm1>();
    form1->FormCreate(form1.get());
    formMainV2 = std::make_unique<TFormMainV2>();
    filterbankReaderTest = std::make_unique<TFormFilterbankReaderTest>();
    waterfallTest = std::make_unique<TFormWaterfallTest>();
    spectrumInspector = std::make_unique<TFormSpectrumInspector>();
    form2 = std::make_unique<TForm2>();
    form1->ReleaseNotesWindow = form2.get();
}
