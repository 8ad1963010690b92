// The per-page SAVE IMAGE buttons: the MiniPRESTO tab as the window draws it, with a caption band
// under it, saved as a PNG into the observation workspace's Images folder.
#include "app/MainWindow.h"
#include "app/MainWindowGlobals.h"
#include "archive/CaptionBand.h"
#include "archive/MainWindowWorkspace.h"
#include "archive/SaveButtons.h"
#include "archive/Workspace.h"
#include "filterbank/InspectionCanvas.h"
#include "minipresto/Miniprestocontroller.h"
#include "platform/FileError.h"

#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QPixmap>
#include <QTabWidget>
#include <exception>
#include <stdexcept>

namespace {

// Bar positions shown with the "70%" and "100%" captions, while the PNG is written and once it is
// saved.
constexpr int kImageSavingPosition = 700;
constexpr int kImageSavedPosition = 1000;

// The control's pixels with the caption band below them, as a 24-bit image.
QImage PageImage(QWidget& control, const std::string& caption) {
    const int width = control.width();
    const int height = control.height();
    const QPixmap screen = control.grab(QRect(0, 0, width, height));
    // The throw reaches RunWorkspaceSave, which catches std::exception and shows its message after
    // the "Unable to save" text.
    if (screen.isNull())
        throw std::runtime_error("Unable to capture the MiniPRESTO screen area.");
    // The image is kCaptionBandRows taller than the control, and the band is drawn from row
    // `height`, so it starts right under the captured pixels. For a 800x600 control the image is
    // 800 x (600 + kCaptionBandRows) and the band begins at row 600. The white fill covers
    // whatever the band does not paint.
    QImage bitmap(width, height + kCaptionBandRows, QImage::Format_RGB888);
    bitmap.fill(Qt::white);
    {
        QPainter canvas(&bitmap);
        canvas.drawPixmap(QRect(0, 0, width, height), screen);
    }
    DrawCaptionBand(&bitmap, height, caption);
    return bitmap;
}

// Writes the PNG beside the target and moves it over the target only once it is complete.
void SavePng(const QImage& bitmap, const std::string& path) {
    TWorkspaceTempFile file(path);
    QImageWriter writer(QString::fromStdString(file.Path()), "png");
    // When the write fails, the throw skips Commit, and the message joins the target path with
    // QImageWriter's own error text.
    if (!writer.write(bitmap))
        throw platform::FileError("Cannot write file \"" + path + "\". " +
                                  writer.errorString().toStdString());
    file.Commit();
}

} // namespace

bool TForm1::CaptureMiniPrestoPage(QWidget* control, const std::string& pageSuffix) {
    // A hidden or unlaid-out control has no pixels to grab, so it is refused before any path is
    // prepared or any prompt is shown.
    if (!control || control->width() <= 0 || control->height() <= 0) {
        ShowWorkspaceMessage("The selected MiniPRESTO page cannot be captured.");
        return false;
    }
    std::string path;
    std::string error;
    if (!WorkspaceFilePath(this, kWorkspaceImages, WorkspaceImageName(pageSuffix), path, error)) {
        ShowWorkspaceMessage("Unable to prepare the observation workspace:\n" + error);
        return false;
    }
    // A refusal here ends the capture quietly, with no message and nothing drawn.
    if (!ConfirmWorkspaceOverwrite(path))
        return false;

    // This page only names the caption's tab; the grab itself is of `control`. Without the tab
    // widget, the caption reads "MiniPRESTO".
    QWidget* page = pcMiniPrestoAnalysis ? pcMiniPrestoAnalysis->currentWidget() : nullptr;
    // The result is RunWorkspaceSave's: true only when the lambda returned without throwing.
    return RunWorkspaceSave(
        *this, path,
        [&](TSaveProgressDisplay& progress, TSaveButtonsDisabled& buttons) {
            // Taken before the buttons are disabled, so the image shows them as the user saw them.
            const QImage bitmap = PageImage(*control, ExportCaptionText(this, page));
            buttons.Disable();
            TWaitCursor hourglass;
            progress.Show(kImageSavingPosition, "Saving image to observation workspace... 70%");
            SavePng(bitmap, path);
            progress.Show(kImageSavedPosition, "Image saved - 100%");
        },
        "MiniPRESTO image saved in the observation workspace:\n", "Unable to save the MiniPRESTO image:\n");
}

// Each SAVE IMAGE handler does nothing while a save is running. Every one of them grabs the whole
// tsMiniPresto tab and differs only in the file suffix and in what must exist first.
void TForm1::btnSaveReadfileImageClick(QObject*) {
    if (ArchiveState.Saving)
        return;
    CaptureMiniPrestoPage(tsMiniPresto, "_readfile");
}

void TForm1::btnSaveDetectionImageClick(QObject*) {
    if (ArchiveState.Saving)
        return;
    if (!Controller || !Controller->HasAnalysisResults()) {
        ShowWorkspaceMessage("There is no DETECTION graph to save yet.");
        return;
    }
    CaptureMiniPrestoPage(tsMiniPresto, "_detection");
}

void TForm1::btnSaveValidationImageClick(QObject*) {
    // Without a Controller, this handler returns with no message.
    if (ArchiveState.Saving || !Controller)
        return;
    // The suffix follows the plot kind the controller shows now. The plot kind counts only when
    // that kind's null distribution exists, so a selected but unrun kind ends in the message.
    const std::int32_t kind = Controller->ValidationPlotKind();
    if (kind == kValidationPlotCalibration && Controller->HasNullDistribution(kValidationPlotCalibration))
        CaptureMiniPrestoPage(tsMiniPresto, "_validation_calibrate");
    else if (kind == kValidationPlotScramble && Controller->HasNullDistribution(kValidationPlotScramble))
        CaptureMiniPrestoPage(tsMiniPresto, "_validation_scramble");
    else
        ShowWorkspaceMessage("Run Calibrate Noise or Phase Scramble before saving a VALIDATION image.");
}

void TForm1::btnSaveRfiImageClick(QObject*) {
    if (ArchiveState.Saving)
        return;
    if (!Controller || !Controller->HasRfiDisplayArrays()) {
        ShowWorkspaceMessage("There is no RFI MITIGATION graph to save yet.");
        return;
    }
    CaptureMiniPrestoPage(tsMiniPresto, "_rfi");
}

void TForm1::btnSaveJsonImageClick(QObject*) {
    if (ArchiveState.Saving)
        return;
    CaptureMiniPrestoPage(tsMiniPresto, "_json_summary");
}

void TForm1::btnSaveQualityImageClick(QObject*) {
    if (ArchiveState.Saving)
        return;
    // The memo is rebuilt first, so the image shows current QUALITY text rather than whatever the
    // memo last held.
    BuildQualitySummary();
    CaptureMiniPrestoPage(tsMiniPresto, "_quality");
}
