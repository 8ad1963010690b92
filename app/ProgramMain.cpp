#include "app/ProgramMain.h"

#include "app/MainWindow.h"
#include "app/ProgramWindows.h"
#include "app/TessoralApplication.h"
#include "filterbank/Filterbanksession.h"
#include "platform/Dialogs.h"

#include <QRect>
#include <QScreen>

namespace {

void CentreOnScreen(QWidget& window) {
    QScreen* screen = window.screen();
    if (!screen)
        return;
    QRect frame = window.frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    window.move(frame.topLeft());
}

int RunWindows(TessoralApplication& application) {
    // The loop's end destroys the windows in reverse order, the main window last.
    ProgramWindows windows;
    windows.Create();

    // The main window alone ends the program, whatever other window is still open.
    application.setQuitOnLastWindowClosed(false);
    QObject::connect(windows.form1.get(), &TForm1::Closed, &application, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    CentreOnScreen(*windows.form1);
    windows.form1->show();
    application.exec();
    return 0;
}

} // namespace

int ProgramMain(int& argc, char** argv) {
    TessoralApplication application(argc, argv);
    platform::InstallDialogs(&platform::QtDialogsInstance());
    int result = 1;
    // The current analysis file lives from before the main window until after it.
    InitFilterbankSession();
    DeliverGuarded([&] {
        result = RunWindows(application);
        return true;
    });
    DoneFilterbankSession();
    platform::InstallDialogs(nullptr);
    return result;
}
