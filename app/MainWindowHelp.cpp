// The help bar of the main window: release notes, the manual and the update check.
#include "app/DateValue.h"
#include "app/MainWindow.h"
#include "app/UpdateCheck.h"
#include "app/Version.h"
#include "forms/Form2.h"
#include "platform/Dialogs.h"
#include "platform/ProgramFolder.h"
#include "platform/Shell.h"

#include <QCoreApplication>

namespace {
const char kManualFileName[] = "TessoralManual.pdf";
const char kPlainBoxTitle[] = "Tessoral";
} // namespace

void TForm1::BtnRevHistoryClick(QObject*) {
    if (!ReleaseNotesWindow)
        ReleaseNotesWindow = new TForm2(this);
    if (ReleaseNotesWindow->isVisible())
        return;
    QRect notes = ReleaseNotesWindow->frameGeometry();
    notes.moveCenter(frameGeometry().center());
    ReleaseNotesWindow->move(notes.topLeft());
    ReleaseNotesWindow->show();
}

void TForm1::BtnHelpClick(QObject*) {
    // The manual is installed beside the program, wherever the program was started from. A desktop
    // without a PDF viewer (or a missing manual) would otherwise leave the button doing nothing; the
    // path lets the user open the file by other means.
    const std::string manual = platform::JoinPath(platform::ProgramFolder(), kManualFileName);
    if (platform::OpenWithDefaultViewer(manual))
        return;
    const std::string message = "Cannot open the manual: " + manual;
    LogLine(message);
    platform::ShowMessage(kPlainBoxTitle, message + "\nOpen it with a PDF viewer.",
                          platform::DialogIcon::Warning);
}

void TForm1::BtnCheckUpdatesClick(QObject*) {
    QCoreApplication::processEvents();
    double localNow = 0.0;
    double utcNow = 0.0;
    NowUtcAndLocal(localNow, utcNow);
    platform::BrokenDownTime local;
    DateValueToSystemTime(localNow, local);
    std::string message = CheckForUpdates(UpdateServerAddress, platform::ProgramFolder(),
                                          UpdateCheckStamp(local), kTessoralVersion);
    platform::ShowMessage(kPlainBoxTitle, message);
}
