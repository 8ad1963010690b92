// Main window handlers of the MULTI-BIN page: the plot's paint handler and MultiBin.csv for Save all.
#include "app/MainWindow.h"
#include "archive/ArchiveText.h"
#include "minipresto/views/MultiBinPlot.h"
#include "minipresto/views/MultiBinTable.h"
#include "platform/RegionalSettings.h"

#include <QPainter>

namespace {

const char kNoRows[] = "Run MULTI-BIN analysis first.";

} // namespace

void TForm1::ConnectMultiBinHandlers() {
    PaintBoxMultiBin->OnPaint = [this](QPainter& canvas) { PaintBoxMultiBinPaint(canvas); };
}

void TForm1::PaintBoxMultiBinPaint(QPainter& canvas) {
    PaintMultiBinPlot(canvas, PaintBoxMultiBin->width(), PaintBoxMultiBin->height(), MultiBinResults);
}

bool TForm1::BuildMultiBinCsv(const std::string& path, std::string& error) {
    error.clear();
    if (MultiBinResults.empty()) {
        error = kNoRows;
        return false;
    }
    return WriteUtf8File(path, MultiBinCsvText(MultiBinResults, platform::DecimalSeparator()), error);
}
