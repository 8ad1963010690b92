// Controller operations whose full behaviour belongs to later units: each does here only what the
// constructor and the window rely on today. Whoever builds one in its own unit deletes it from here.
#include "minipresto/Miniprestocontroller.h"
#include "minipresto/NoiseCalibration.h"
#include "minipresto/PageProgress.h"

// The calibration as MULTI-BIN needs it, over the plain pass; the Calibrate Noise step replaces it.
bool TMiniPrestoController::CalibrateNoise(double candidateMs, std::int32_t bins, double spanMs,
                                           double exclusionMs, double stepMs,
                                           TMPNoiseCalibrationResult& result, std::string& error) {
    result = TMPNoiseCalibrationResult();
    error.clear();
    if (!SeriesBuilt || NormalizedSeries.empty()) {
        error = "Build the dedispersed/normalized time series first.";
        return false;
    }
    if (!Searched) {
        error = "Run Search Period before noise calibration.";
        return false;
    }
    PageProgress progress(*this);
    std::vector<double> null;
    const auto score = [this, bins](double periodSec) {
        return FoldScore(periodSec, bins, 1, nullptr, nullptr);
    };
    if (!RunNoiseCalibration(score, candidateMs, bins, spanMs, exclusionMs, stepMs, progress, result, null,
                             error))
        return false;
    ValidationPlotData = std::move(null);
    ValidationPlotCandidate = result.CandidateRawStatistic;
    ValidationPlotSelection = 1;
    if (pbMiniPrestoProgress)
        pbMiniPrestoProgress->SetPosition(1000);
    if (lblProgress)
        lblProgress->SetText("Noise calibration complete");
    return true;
}
