// The result panels of the MiniPRESTO page: the timing comparison with the topocentric prediction,
// the detection statistics and the validation summary.
#include "app/NumberText.h"
#include "minipresto/ControlWrites.h"
#include "minipresto/Miniprestocontroller.h"
#include "minipresto/MjdDateText.h"
#include "minipresto/SourceName.h"
#include "minipresto/TopocentricPrediction.h"

#include <cmath>

namespace {

// Shown in place of any value that cannot be computed, so a cleared label never keeps an earlier
// file's figure.
const char kNoValue[] = "--";
const char kNoCoordinatesHint[] = "Prediction unavailable: no usable source coordinates were found in the "
                                  "filterbank header or the current ATNF Timing lookup.";
const char kNoMidpointHint[] =
    "Prediction unavailable: the observation midpoint cannot be derived from file size and tsamp.";
const char kPredictionRequirements[] = "Requires ATNF timing, filterbank TSTART/duration, source coordinates "
                                       "from the header or ATNF fallback, and a saved observatory position.";
const char kMicroSign[] = "\u00b5";
constexpr double kSecondsPerDay = 86400.0;
constexpr double kSecondsPerTwoDays = 172800.0; // half the duration, in days
// Header RA and Dec below this in magnitude count as zero, and a zero header position makes the
// ATNF position take over.
constexpr double kZeroPosition = 1e-12;

// Callers pass milliseconds, usually seconds × 1000, and the result carries the unit.
std::string Milliseconds(double value) {
    return FormatFixed(value, 8, 18) + " ms";
}

// Stays unavailable unless the header or the ATNF lookup supplies a position. origin is copied
// into the prediction hint.
struct SourceCoordinates {
    bool available = false;
    double raPacked = 0.0;
    double decPacked = 0.0;
    const char* origin = "";
};

} // namespace

void TMiniPrestoController::UpdatePeriodComparison() {
    // These are cleared first, so only a successful midpoint prediction further down sets them
    // again.
    PredictionValid = false;
    PredictedTopoMs = 0.0;

    SetText(lblAtnfP0Value, TimingLoaded && P0Sec > 0.0 ? Milliseconds(P0Sec * 1000.0) : kNoValue);

    if (TimingLoaded && HasPEpoch) {
        const std::string epoch = FormatFixed(PEpochMjd, 6, 16);
        const std::string date = FormatMjdAsUtc(PEpochMjd, false);
        SetText(edPEpoch, epoch + "  =  " + date);
        SetText(lblTimingPEpochValue, epoch + "  (" + date + ")");
        SetHint(lblTimingPEpochValue, FormatMjdAsUtc(PEpochMjd, true));
    } else {
        SetText(edPEpoch, kNoValue);
        SetText(lblTimingPEpochValue, kNoValue);
        SetHint(lblTimingPEpochValue, "");
    }

    const double tstart = Header.tstart;
    if (FileValid && tstart > 0.0) {
        const std::string start = FormatFixed(tstart, 6, 16);
        const std::string date = FormatMjdAsUtc(tstart, false);
        const std::string dateAndTime = FormatMjdAsUtc(tstart, true);
        SetText(edTStart, start + " = " + date);
        SetHint(edTStart, dateAndTime);
        SetText(lblTimingTStartValue, start + "  (" + date + ")");
        SetHint(lblTimingTStartValue, dateAndTime);
    } else {
        for (TMPControl* control : {edTStart, lblTimingTStartValue}) {
            SetText(control, kNoValue);
            SetHint(control, "");
        }
    }

    std::string baryAtStart = kNoValue;
    if (TimingLoaded && P0Sec > 0.0 && HasPEpoch && PEpochMjd > 0.0 && FileValid && tstart > 0.0) {
        // The spin-down is applied over the days since PEPOCH converted to seconds. For example,
        // P0 = 0.5 s, P1 = 1e-15 and 1000 days give 0.5 + 1e-15 × 8.64e7 = 0.5000000864 s, shown
        // as 500.0000864 ms. Without P1 the period is P0, and a non-positive result leaves "--".
        const double period = P0Sec + (HasP1 ? P1 : 0.0) * (tstart - PEpochMjd) * kSecondsPerDay;
        if (period > 0.0)
            baryAtStart = Milliseconds(period * 1000.0);
    }
    SetText(lblBaryAtStartValue, baryAtStart);

    SourceCoordinates source;
    // Both coordinates must be near zero for the header position to be rejected. A non-zero RA or
    // Dec alone is enough to keep it.
    const bool headerPositionZero =
        std::fabs(Header.src_raj) < kZeroPosition && std::fabs(Header.src_dej) < kZeroPosition;
    if (IsUsableSourceName(Header.source_name) && !headerPositionZero)
        source = {true, Header.src_raj, Header.src_dej, "filterbank header"};
    else if (HasPosition)
        source = {true, RaPacked, DecPacked, "ATNF fallback (legacy filterbank)"};

    // The duration below is built from this count and tsamp. A count of zero or less leaves the
    // midpoint unusable.
    const std::int64_t spectra = CompleteSpectrumCount(Header, HeaderSize, FileSize);
    double duration = 0.0;
    double midpoint = 0.0;
    bool midpointUsable = false;
    if (FileValid && tstart > 0.0 && Header.tsamp > 0.0 && spectra > 0) {
        duration = static_cast<double>(spectra) * Header.tsamp;
        // For example, 1,000,000 spectra × 64e-6 s give a duration of 64 s. 64 / 172800 =
        // 0.00037037 days is added to TSTART.
        midpoint = tstart + duration / kSecondsPerTwoDays;
        midpointUsable = midpoint > 0.0;
    }

    double latitude = 0.0;
    double longitude = 0.0;
    double altitude = 0.0;
    // Without saved observatory coordinates both predictions are skipped, and the hint falls back
    // to the requirements text.
    const bool observatory = Controls().ObservatoryCoordinates(latitude, longitude, altitude);

    bool startPredicted = false;
    bool midpointPredicted = false;
    double topoAtStart = 0.0;
    double topoAtMid = 0.0;
    double baryAtMid = 0.0;
    double velocity = 0.0;
    // Two predictions are made. The TSTART one discards its barycentric period and velocity and
    // only adds to the hint. The midpoint one supplies the value shown, the stored prediction and
    // the figures in the hint.
    if (TimingLoaded && FileValid && observatory && source.available) {
        double bary = 0.0;
        double v = 0.0;
        if (tstart > 0.0)
            startPredicted = PredictTopocentricPeriod(P0Sec, HasP1, P1, HasPEpoch, PEpochMjd, tstart,
                                                      source.raPacked, source.decPacked, latitude, longitude,
                                                      altitude, topoAtStart, bary, v);
        if (midpointUsable)
            midpointPredicted = PredictTopocentricPeriod(P0Sec, HasP1, P1, HasPEpoch, PEpochMjd, midpoint,
                                                         source.raPacked, source.decPacked, latitude,
                                                         longitude, altitude, topoAtMid, baryAtMid, velocity);
    }

    // Only the midpoint prediction decides validity. A failed TSTART prediction just drops its
    // part of the hint.
    if (midpointPredicted) {
        PredictionValid = true;
        PredictedTopoMs = topoAtMid;
        SetText(lblPredictedTopoValue, Milliseconds(topoAtMid));
        const std::string atStart = startPredicted ? "; topo P(TSTART) = " + Milliseconds(topoAtStart) : "";
        SetHint(
            lblPredictedTopoValue,
            "Prediction epoch: observation midpoint MJD " + FormatFixed(midpoint, 8, 16) + " (" +
                FormatMjdAsUtc(midpoint, true) + "). Observation duration = " + FormatFixed(duration, 3, 15) +
                " s. Source coordinates: " + source.origin +
                ". Barycentric P(mid) = " + Milliseconds(baryAtMid) +
                "; observer velocity toward source at mid = " + FormatFixed(velocity, 4, 12) + " km/s" +
                atStart +
                ". For precision timing use dedicated pulsar-timing software with a planetary ephemeris.");
    } else {
        SetText(lblPredictedTopoValue, kNoValue);
        // The hint names the first missing input in this order: coordinates, then midpoint. Every
        // other cause, including a missing timing solution or observatory, gets the general
        // requirements text.
        SetHint(lblPredictedTopoValue, !source.available && FileValid ? kNoCoordinatesHint
                                       : !midpointUsable && FileValid ? kNoMidpointHint
                                                                      : kPredictionRequirements);
    }

    // The difference is taken in milliseconds and scaled to microseconds. For example, best
    // 500.0002 ms and topocentric 500.0000 ms give 0.2 × 1000 = 200 before formatting.
    const bool best = Searched && BestPeriodMs > 0.0;
    SetText(lblMeasuredBestValue, best ? Milliseconds(BestPeriodMs) : kNoValue);
    SetText(lblDeltaPeriodValue,
            midpointPredicted && best
                ? FormatSignedFixed3((BestPeriodMs - topoAtMid) * 1000.0) + " " + kMicroSign + "s"
                : kNoValue);
}

// Writes the fold figures, then reruns the whole comparison so the measured period and its
// difference from the prediction refresh with them.
void TMiniPrestoController::ShowFoldStatistics(double snr, double snrDb, double theoreticalSigma,
                                               double chiSquare, double reducedChiSquare) {
    SetText(lblResultSnrValue, FormatFixed(snr, 2, 15));
    SetText(lblResultSnrDbValue, FormatFixed(snrDb, 2, 15) + " dB");
    SetText(lblResultSigmaValue, FormatFixed(theoreticalSigma, 2, 15));
    SetText(lblResultChi2Value, FormatFixed(chiSquare, 2, 15));
    SetText(lblResultRedChi2Value, FormatFixed(reducedChiSquare, 3, 15));
    UpdatePeriodComparison();
}

void TMiniPrestoController::UpdateValidationLabels() {
    // Each label is looked up by name and shows "--" unless its result set is flagged valid. The
    // text is formatted even when it is then discarded.
    const auto show = [this](const char* name, bool valid, const std::string& text) {
        SetText(PageControl(name), valid ? text : kNoValue);
    };
    const auto probability = [](double p) { return FormatScientific(p, 10, 3); };
    const auto sigma = [](double s) { return FormatFixed(s, 2, 10); };
    show("lblValidationTheoPValue", SearchResultValid, probability(SearchResult.TheoreticalP));
    show("lblValidationTheoSigmaValue", SearchResultValid, sigma(SearchResult.TheoreticalSigma));
    show("lblValidationCalPValue", CalibrationResultValid, probability(CalibrationResult.CalibratedP));
    show("lblValidationCalSigmaValue", CalibrationResultValid, sigma(CalibrationResult.CalibratedSigma));
    show("lblValidationScrTrialsValue", ScrambleResultValid,
         FormatInteger(ScrambleResult.Exceedances) + " / " + FormatInteger(ScrambleResult.Trials));
    show("lblValidationScrDirectPValue", ScrambleResultValid, probability(ScrambleResult.DirectP));
    show("lblValidationScrDirectSigmaValue", ScrambleResultValid, sigma(ScrambleResult.DirectSigma));
    show("lblValidationScrFitPValue", ScrambleResultValid, probability(ScrambleResult.FittedP));
    show("lblValidationScrFitSigmaValue", ScrambleResultValid, sigma(ScrambleResult.FittedSigma));
}
