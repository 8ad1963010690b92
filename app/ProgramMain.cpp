#include "app/ProgramMain.h"

#include "app/MainWindow.h"
#include "app/TessoralApplication.h"
#include "filterbank/Filterbankreadertest.h"
#include "filterbank/Filterbanksession.h"
#include "filterbank/Spectruminspector.h"
#include "filterbank/Waterfalltest.h"
#include "forms/Form2.h"
#include "forms/FormMainV2.h"
#include "platform/Dialogs.h"

#include <QRect>
#include <QScreen>
#include <memory>

namespace {

void CentreOnScreen(QWidget& window) {
    QScreen* screen = window.screen();
    if (!screen)
        return;
    QRect frame = window.frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    window.move(frame.topLeft());
}

// The windows in creation order; the loop's end destroys them in reverse, the main window last.
struct ProgramWindows {
    std::unique_ptr<TForm1> form1;
    std::unique_ptr<TFormMainV2> formMainV2;
    std::unique_ptr<TFormFilterbankReaderTest> filterbankReaderTest;
    std::unique_ptr<TFormWaterfallTest> waterfallTest;
    std::unique_ptr<TFormSpectrumInspector> spectrumInspector;
    std::unique_ptr<TForm2> form2;

    ~ProgramWindows() {
        if (form1)
            form1->ReleaseNotesWindow = nullptr;
        form2.reset();
        spectrumInspector.reset();
        waterfallTest.reset();
        filterbankReaderTest.reset();
        formMainV2.reset();
        form1.reset();
    }
};

int RunWindows(TessoralApplication& application) {
    ProgramWindows windows;
    windows.form1 = std::make_unique<TForm1>();
    windows.form1->FormCreate(windows.form1.get());
    windows.formMainV2 = std::make_unique<TFormMainV2>();
    windows.filterbankReaderTest = std::make_unique<TFormFilterbankReaderTest>();
    windows.waterfallTest = std::make_unique<TFormWaterfallTest>();
    windows.spectrumInspector = std::make_unique<TFormSpectrumInspector>();
    windows.form2 = std::make_unique<TForm2>();
    windows.form1->ReleaseNotesWindow = windows.form2.get();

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
