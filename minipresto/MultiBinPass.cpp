// MULTI-BIN on the controller: the period search and the off-peak noise calibration at four profile-bin
// counts around the suggested one. The searches and calibrations overwrite the controller's search,
// fold and VALIDATION plot state while they run; the run is an excursion that puts all of it back on
// every way out, so the single-step results on the pages are the same before and after it.
#include "app/Formatting.h"
#include "app/NumberText.h"
#include "minipresto/ControlWrites.h"
#include "minipresto/EditDerivedValues.h"
#include "minipresto/Miniprestocontroller.h"
#include "minipresto/MultiBinCounts.h"
#include "platform/Memory.h"

#include <exception>
#include <new>
#include <utility>

namespace {

const char kNoSeries[] = "Build Time Series before running MULTI-BIN analysis.";
const char kBadParameters[] = "Invalid period-search or Calibrate Noise parameters.";
const char kNoSuggestion[] = "Cannot derive Suggested profile bins from period/tsamp.";
const char kOutOfMemory[] = "Out of memory.";

// Copies of everything a search or a calibration overwrites, taken before the first count; the
// destructor moves them back (no allocation, so the restore itself cannot fail) and refreshes what
// shows them.
class TMultiBinExcursion {
public:
    explicit TMultiBinExcursion(TMiniPrestoController& controller)
        : c_(controller), searched_(c_.Searched), folded_(c_.Folded), searchCentreMs_(c_.SearchCentreMs),
          bestPeriodMs_(c_.BestPeriodMs), cursorActive_(c_.SearchCursorActive), cursorX_(c_.SearchCursorX),
          searchPlotPeriods_(c_.SearchPlotPeriods), searchPlotScores_(c_.SearchPlotScores),
          finePeriods_(c_.FinePeriods), fineScores_(c_.FineScores), profile_(c_.Profile),
          binCounts_(c_.BinCounts), plotSelection_(c_.ValidationPlotSelection),
          plotData_(c_.ValidationPlotData), plotCandidate_(c_.ValidationPlotCandidate),
          progressPosition_(c_.pbMiniPrestoProgress ? c_.pbMiniPrestoProgress->Position() : 0),
          progressText_(TextOf(c_.lblProgress)), profileBinsText_(TextOf(c_.edProfileBins)) {}

    ~TMultiBinExcursion() {
        c_.Searched = searched_;
        c_.Folded = folded_;
        c_.SearchCentreMs = searchCentreMs_;
        c_.BestPeriodMs = bestPeriodMs_;
        c_.SearchCursorActive = cursorActive_;
        c_.SearchCursorX = cursorX_;
        c_.SearchPlotPeriods = std::move(searchPlotPeriods_);
        c_.SearchPlotScores = std::move(searchPlotScores_);
        c_.FinePeriods = std::move(finePeriods_);
        c_.FineScores = std::move(fineScores_);
        c_.Profile = std::move(profile_);
        c_.BinCounts = std::move(binCounts_);
        c_.ValidationPlotSelection = plotSelection_;
        c_.ValidationPlotData = std::move(plotData_);
        c_.ValidationPlotCandidate = plotCandidate_;
        try {
            if (c_.pbMiniPrestoProgress)
                c_.pbMiniPrestoProgress->SetPosition(progressPosition_);
            SetText(c_.lblProgress, progressText_);
            if (c_.edProfileBins) {
                c_.edProfileBins->SetText(profileBinsText_);
                c_.edProfileBins->Repaint();
            }
            c_.UpdatePeriodComparison();
            Invalidate({c_.PaintBoxSearch, c_.PaintBoxProfile, c_.PaintBoxCalibration});
        } catch (...) {
            // Only reached while another exception is already on its way out (no memory for a label's
            // text): the analysis state is back, and that exception tells the user what happened.
        }
    }
    TMultiBinExcursion(const TMultiBinExcursion&) = delete;
    TMultiBinExcursion& operator=(const TMultiBinExcursion&) = delete;

private:
    TMiniPrestoController& c_;
    bool searched_;
    bool folded_;
    double searchCentreMs_;
    double bestPeriodMs_;
    bool cursorActive_;
    std::int32_t cursorX_;
    std::vector<double> searchPlotPeriods_;
    std::vector<double> searchPlotScores_;
    std::vector<double> finePeriods_;
    std::vector<double> fineScores_;
    std::vector<double> profile_;
    std::vector<std::int64_t> binCounts_;
    std::int32_t plotSelection_;
    std::vector<double> plotData_;
    double plotCandidate_;
    int progressPosition_;
    std::string progressText_;
    std::string profileBinsText_;
};

// The parameters of every count, read from the page before the run.
struct TMultiBinInputs {
    double NominalMs = 0.0;
    double HalfRangeMs = 0.0;
    double SpanMs = 0.0;
    double ExclusionMs = 0.0;
    double StepMs = 0.0;
};

} // namespace

bool TMiniPrestoController::DoMultiBin(std::vector<TMPMultiBinResult>& results, std::string& error) {
    results.clear();
    error.clear();
    if (!SeriesBuilt || NormalizedSeries.empty()) {
        error = kNoSeries;
        return false;
    }
    TMultiBinInputs in;
    try {
        in.NominalMs = ParseDecimal(TextOf(edPeriodMs));
        in.HalfRangeMs = ParseDecimal(TextOf(edSearchRangeMs));
        in.SpanMs = ParseDecimal(TextOf(edCalSpanMs));
        in.ExclusionMs = ParseDecimal(TextOf(edCalExcludeMs));
        in.StepMs = ParseDecimal(TextOf(edCalStepMs));
    } catch (const ConversionError&) {
        error = kBadParameters;
        return false;
    }
    // The page's own rule for its "Suggested" label; refused before anything is saved or changed.
    TMPBinSuggestion suggestion;
    if (!SuggestProfileBins(in.NominalMs, Header.tsamp, suggestion)) {
        error = kNoSuggestion;
        return false;
    }
    const std::int32_t suggested = suggestion.Bins;

    // The copies of the state are the run's first allocations; tests make them fail here.
    if (platform::TakeAllocationFault())
        throw std::bad_alloc();
    const TMultiBinExcursion excursion(*this);
    try {
        int index = 0;
        for (const std::int32_t bins : MultiBinCounts(suggested)) {
            ++index;
            const std::string binsText = FormatInteger(bins);
            if (edProfileBins) {
                edProfileBins->SetText(binsText);
                edProfileBins->Repaint();
            }
            if (lblProgress) {
                lblProgress->SetText("MULTI-BIN " + FormatInteger(index) + " / " +
                                     FormatInteger(kMultiBinCountsTested) + " - Suggested " +
                                     FormatInteger(suggested) + ", testing " + binsText + " bins");
                lblProgress->Repaint();
            }
            ProcessMessages();

            TMPPeriodSearchResult search;
            std::string message;
            if (!SearchPeriod(in.NominalMs, in.HalfRangeMs, bins, search, message)) {
                error = "MULTI-BIN search failed at " + binsText + " bins: " + message;
                return false;
            }
            std::vector<double> profile = Profile;

            TMPNoiseCalibrationResult calibration;
            if (!CalibrateNoise(search.BestPeriodMs, bins, in.SpanMs, in.ExclusionMs, in.StepMs, calibration,
                                message)) {
                error = "MULTI-BIN calibration failed at " + binsText + " bins: " + message;
                return false;
            }

            TMPMultiBinResult row;
            row.ProfileBins = bins;
            row.BinWidthMs = search.BestPeriodMs / bins;
            row.BestPeriodMs = search.BestPeriodMs;
            row.DeltaAvailable = PredictionValid;
            row.DeltaUs = PredictionValid ? (search.BestPeriodMs - PredictedTopoMs) * 1000.0 : 0.0;
            row.SnrLinear = search.SnrLinear;
            row.ChiSquare = search.ChiSquare;
            row.ReducedChiSquare = search.ReducedChiSquare;
            row.TheoreticalP = search.TheoreticalP;
            row.TheoreticalSigma = search.TheoreticalSigma;
            row.CalibratedP = calibration.CalibratedP;
            row.CalibratedSigma = calibration.CalibratedSigma;
            row.Profile = std::move(profile);
            results.push_back(std::move(row));
        }
    } catch (const std::bad_alloc&) {
        error = kOutOfMemory;
        return false;
    } catch (const std::exception& failure) {
        error = failure.what();
        return false;
    }
    return results.size() == kMultiBinCountsTested;
}
