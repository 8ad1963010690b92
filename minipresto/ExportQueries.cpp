// What the data files, Save all and the page saves ask of the controller before they write or
// capture: whether there are results, which null distributions exist, and the VALIDATION plot's
// selection, which Save all switches before each capture.
#include "minipresto/Miniprestocontroller.h"
#include "platform/Memory.h"

#include <new>
#include <utility>
#include <vector>

namespace {

const char kPlotNotGenerated[] = "The requested VALIDATION plot has not been generated.";

} // namespace

bool TMiniPrestoController::HasAnalysisResults() const {
    return SeriesBuilt || Folded || Searched;
}

std::int32_t TMiniPrestoController::ValidationPlotKind() const {
    return ValidationPlotSelection;
}

bool TMiniPrestoController::HasRfiDisplayArrays() const {
    return RfiAvailable && BuildInfo.rfi_enabled && BuildInfo.Channels > 0 && BuildInfo.Time_blocks > 0 &&
           !RfiMask.empty();
}

bool TMiniPrestoController::HasNullDistribution(std::int32_t kind) const {
    if (kind == kValidationPlotCalibration)
        return !CalibrationNull.empty();
    if (kind == kValidationPlotScramble)
        return !ScrambleNull.empty();
    return false;
}

bool TMiniPrestoController::SelectValidationPlot(std::int32_t kind, std::string& message) {
    message.clear();
    if (kind == kValidationPlotNone) {
        ValidationPlotSelection = kValidationPlotNone;
        ValidationPlotData.clear();
        ValidationPlotCandidate = 0.0;
    } else if (HasNullDistribution(kind)) {
        // Copied before anything changes: out of memory leaves the plot as it was.
        const bool calibration = kind == kValidationPlotCalibration;
        if (platform::TakeAllocationFault())
            throw std::bad_alloc();
        std::vector<double> data = calibration ? CalibrationNull : ScrambleNull;
        ValidationPlotSelection = kind;
        ValidationPlotData = std::move(data);
        ValidationPlotCandidate = calibration ? CalibrationCandidate : ScrambleCandidate;
    } else {
        message = kPlotNotGenerated;
        return false;
    }
    // Save all captures the page right after this: the plot must show the new distribution by then.
    if (PaintBoxCalibration)
        PaintBoxCalibration->Repaint();
    ProcessMessages();
    return true;
}
