// Main window handlers of the catalogue update: the Update ATNF button starts the worker, and the
// UI timer takes up its end (reload, caption, log line and box). GUI thread only.
#include "app/MainWindow.h"
#include "app/MainWindowGlobals.h"
#include "catalogue/LocalAtnfCatalog.h"
#include "platform/Dialogs.h"

#include <QString>
#include <exception>

namespace {

constexpr char kMissingCaption[] = "   ATNF Catalogue: missing";
constexpr char kVersionCaption[] = "   ATNF Catalogue Ver. ";

// Everything from `marker` on is cut off the caption, when the marker is there.
QString CutFrom(const QString& caption, const char* marker) {
    qsizetype at = caption.indexOf(QString::fromUtf8(marker));
    return at < 0 ? caption : caption.left(at);
}

} // namespace

void TForm1::btnUpdateAtnfCatalogClick(QObject*) {
    if (CatalogueUpdateThread || AutoGain.Active || ScheduleArmed || RunMode.load() != 0) {
        LogLine("ATNF: stop the current operation before starting a manual update.");
        return;
    }
    try {
        CatalogueUpdateThread =
            std::make_unique<TTessoralAtnfBuildThread>(LocalAtnfCatalogPath(), CatalogueUpdateOptions);
        CatalogueUpdateThread->Start();
        LogLine("ATNF: checking Internet access to the ATNF server before download...");
        UpdateRunControls();
    } catch (const std::exception& error) {
        if (CatalogueUpdateThread) {
            // A worker that did start must not keep running for nobody.
            CatalogueUpdateThread->Cancel.store(1);
            CatalogueUpdateThread->WaitFor();
            CatalogueUpdateThread.reset();
        }
        UpdateRunControls();
        platform::ShowMessage("ATNF update", error.what(), platform::DialogIcon::Error,
                              platform::DialogButtons::Ok);
    }
}

bool TForm1::TakeCatalogueUpdateResult() {
    if (!CatalogueUpdateThread || CatalogueUpdateThread->Done.load() == 0)
        return false;
    // The pointer is cleared before any box, so a tick during the box cannot report it again.
    CatalogueUpdateThread->WaitFor();
    bool success = CatalogueUpdateThread->Success;
    std::string message = CatalogueUpdateThread->ResultMessage;
    CatalogueUpdateThread.reset();

    if (success) {
        try {
            TessoralAtnf::Catalog catalog;
            std::string parseError;
            if (ParseLocalAtnfCatalog(LoadLocalAtnfText(LocalAtnfCatalogPath()), catalog, parseError)) {
                LocalCatalogueVersion = catalog.version;
                QString caption = CutFrom(CutFrom(windowTitle(), kMissingCaption), kVersionCaption);
                setWindowTitle(caption + QString::fromStdString(kVersionCaption + catalog.version));
            }
        } catch (const std::exception& error) {
            LogLine(std::string("ATNF version display: ") + error.what());
        }
    }

    UpdateRunControls();
    LogLine("ATNF catalogue: " + message);
    platform::ShowMessage("Local ATNF catalogue", message,
                          success ? platform::DialogIcon::Information : platform::DialogIcon::Error,
                          platform::DialogButtons::Ok);
    return true;
}
