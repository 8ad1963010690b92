/*
 * Asks the user for a .fil file through the platform dialog, runs the filterbank checker on it and
 * shows the report. Only a report with zero errors makes the file the session's current analysis
 * file and puts its name in the window title.
 */
#include "filterbank/Filterbankreadertest.h"

#include "filterbank/Filterbankchecker.h"
#include "filterbank/Filterbanksession.h"
#include "filterbank/InspectionCanvas.h"

#include <QPlainTextEdit>

TFormFilterbankReaderTest::TFormFilterbankReaderTest(QWidget* owner) : QDialog(owner) {
    CreateFormFilterbankReaderTestLayout(*this, *this);
}

bool TFormFilterbankReaderTest::OpenAndCheck() {
    OpenDialog1.title = "Open and check SIGPROC filterbank";
    OpenDialog1.filter = "SIGPROC filterbank (*.fil)";
    OpenDialog1.defaultSuffix = "fil";
    // With no remembered folder the dialog keeps its own starting folder.
    if (!LastFilterbankDir().empty())
        OpenDialog1.initialFolder = LastFilterbankDir();
    const std::optional<std::string> path = platform::CurrentDialogs().OpenFile(OpenDialog1);
    if (!path)
        return false;
    // The folder is remembered as soon as a file is chosen, whatever the check finds.
    SetLastFilterbankDir(FilterbankFolderOf(*path));

    MemoReport->clear();
    const TFilterbankCheckerResult result = TFilterbankChecker().Check(*path);
    // The report's CRLF line ends become LF for the text widget.
    MemoReport->setPlainText(QString::fromStdString(result.Report).replace("\r\n", "\n"));
    if (result.Errors > 0) {
        ShowInspectionMessage("The selected filterbank contains one or more errors.\n"
                              "It has NOT been selected as the current analysis file.");
    } else {
        SetCurrentFilterbank(*path);
        setWindowTitle(
            QString::fromStdString("Tessoral - Filterbank Check - " + FilterbankFileNameOf(*path)));
    }
    return true;
}
