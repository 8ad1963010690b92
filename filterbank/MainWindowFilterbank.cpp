// The main window's filterbank buttons: CHECK .FIL and WATERFALL. Each creates its tool window,
// shows it modally and frees it when it closes.
#include "app/MainWindow.h"
#include "filterbank/Filterbankreadertest.h"
#include "filterbank/Filterbanksession.h"
#include "filterbank/Waterfalltest.h"

#include <QLabel>
#include <QPushButton>
#include <memory>

void TForm1::btnReaderTestClick(QObject*) {
    auto checker = std::make_unique<TFormFilterbankReaderTest>(this);
    if (!checker->OpenAndCheck())
        return;
    if (HasCurrentFilterbank()) {
        btnWaterfallTest->setEnabled(true);
        lblCurrentFil->setText(QString::fromStdString(FilterbankFileNameOf(CurrentFilterbank())));
        lblCurrentFil->setToolTip(QString::fromStdString(CurrentFilterbank()));
    }
    checker->exec();
}

void TForm1::btnWaterfallTestClick(QObject*) {
    auto waterfall = std::make_unique<TFormWaterfallTest>(this);
    if (waterfall->OpenCurrentFilterbank())
        waterfall->exec();
}
