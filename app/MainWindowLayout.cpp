// Resize handlers of the main window's pages. The ACQUISITION page is laid out only once start-up
// has finished; the computed placement of each page joins these handlers with the layout work.
#include "app/MainWindow.h"
#include "app/MainWindowGlobals.h"

void TForm1::AcquisitionResize(QObject*) {
    if (!StartupComplete)
        return;
}

void TForm1::DiagnosticsResize(QObject*) {}

void TForm1::MiniPrestoAnalysisResize(QObject*) {}
