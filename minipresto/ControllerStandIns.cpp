// Controller operations whose full behaviour belongs to later units: each does here only what the
// constructor and the window rely on today. Whoever builds one in its own unit deletes it from here.
#include "minipresto/Miniprestocontroller.h"

namespace {

const char kNoValue[] = "--";
const char kPredictionRequirements[] = "Requires ATNF timing, filterbank TSTART/duration, source coordinates "
                                       "from the header or ATNF fallback, and a "
                                       "saved observatory position.";

} // namespace

void TMiniPrestoController::UpdatePeriodComparison() {
    double latitude = 0.0;
    double longitude = 0.0;
    double altitude = 0.0;
    const bool observatory = Controls().ObservatoryCoordinates(latitude, longitude, altitude);
    // Until a file and the catalogue timing are loaded nothing can be predicted or compared.
    PredictionValid = false;
    PredictedTopoMs = 0.0;
    for (TMPControl* value : {lblAtnfP0Value, lblBaryAtStartValue, lblPredictedTopoValue,
                              lblMeasuredBestValue, lblDeltaPeriodValue}) {
        if (value)
            value->SetText(kNoValue);
    }
    if ((!TimingLoaded || !FileValid || !observatory) && lblPredictedTopoValue)
        lblPredictedTopoValue->SetHint(kPredictionRequirements);
}

void TMiniPrestoController::UpdateValidationLabels() {}

void TMiniPrestoController::ShowFoldStatistics(double, double, double, double, double) {}
