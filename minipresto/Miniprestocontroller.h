// The MiniPresto analysis controller: one per main window, holding the whole state of an analysis (the
// settings, the open file's header, the workflow flags, the result records, the series, profile, search
// curves, null distributions and RFI arrays) and driving the MiniPRESTO page's controls through a binding
// (minipresto/PageControls.h). The views, data files and archive read its members directly, so their
// order and types are a contract. GUI thread only.
//
// Each step, pass, report and painter is a method defined in a source file of its own
// (minipresto/<Unit>.cpp); add the declaration in the section of its kind below.
#pragma once

#include "minipresto/DedispersionInfo.h"
#include "minipresto/FoldResult.h"
#include "minipresto/MultiBinResult.h"
#include "minipresto/NoiseCalibrationResult.h"
#include "minipresto/PageControls.h"
#include "minipresto/PeriodSearchResult.h"
#include "minipresto/PhaseScrambleResult.h"
#include "minipresto/RfiSettings.h"
#include "minipresto/SigprocHeader.h"
#include "minipresto/ValidationPlotKind.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class NameValueList;
struct TFoldSeries;
class QPainter;
class TForm1;

class TMiniPrestoController {
public:
    // Binds the window's controls and writes the page defaults. Throws std::invalid_argument
    // "MiniPRESTO controller requires a valid TESSORAL form." when there is no window.
    explicit TMiniPrestoController(TForm1* form);
    // A controller over controls of the caller's own (tests, benchmarks): Form stays null.
    explicit TMiniPrestoController(std::unique_ptr<TMPPageControls> controls);
    ~TMiniPrestoController();
    TMiniPrestoController(const TMiniPrestoController&) = delete;
    TMiniPrestoController& operator=(const TMiniPrestoController&) = delete;

    // --- Decimal input and progress ---------------------------------------------------------------
    // A number typed on the page: '.' always, the regional separator too. Throws ConversionError
    // (app/Formatting.h) quoting the text: "'abc' is not a valid floating point value".
    static double ParseDecimal(const std::string& text);
    // Per mille, clamped to 0..1000; the label gets the text, two blanks and the percent when the text is
    // not empty. Repaints the bar and the label at once and lets no window messages run.
    void SetProgress(std::int32_t value, const std::string& text);

    // --- The analysis's own SIGPROC reader (uses no controller state; minipresto/SigprocReader.cpp) ---
    // False with the user's text in `error` on any failure; `header` then holds what was parsed.
    static bool ReadSigprocHeader(const std::string& path, TMPSigprocHeader& header, std::int64_t& headerSize,
                                  std::int64_t& fileSize, std::string& error);
    static bool ReadFirstSpectrum(const std::string& path, const TMPSigprocHeader& header,
                                  std::int64_t headerSize, QuickCheckStats& stats, std::string& error);
    // (file size - header size) / bytes per spectrum; 0 when no spectrum fits or the geometry is invalid.
    static std::int64_t CompleteSpectrumCount(const TMPSigprocHeader& header, std::int64_t headerSize,
                                              std::int64_t fileSize);

    // --- Workflow state (minipresto/Workflow.cpp) ---------------------------------------------------
    // While a long step computes: Open, Build, Fold, Search, Calibrate and Scramble off; a build also
    // takes Get ATNF and the RFI check box.
    void DisableStepButtons(bool building);
    // The enabled states an operation leaves, in the page's order of steps.
    void SetStepButtons(bool openFil, bool getAtnf, bool buildTimeSeries, bool foldAndSearch,
                        bool calibrateAndScramble);
    // Forgets the built series and everything made from it (mask, normalised series, profile, bin
    // counts, search curves, centre and best period, results); the steps after the build go off.
    void DiscardSeries();

    // --- Workflow steps, one per page button ---------------------------------------------------------
    void DoOpenFilterbank();
    void GetAtnfTiming();
    void DoBuildTimeSeries();
    // The settings of the five RFI boxes' indices (minipresto/BuildTimeSeries.cpp); false and `settings`
    // untouched when a box is missing, unselected or out of its preset table.
    bool ResolvePagePreset(TMPRfiSettings& settings) const;
    void DoFixedFold();
    void DoSearchPeriod();
    void DoCalibrateNoise();
    void DoPhaseScramble();
    // Search Period and Calibrate Noise at the four bin counts around the suggested one, largest first,
    // rows into `results` (emptied first); every member they overwrite is given back on every way out
    // (minipresto/MultiBinPass.cpp). True only with four rows; else the user's text in `error`.
    bool DoMultiBin(std::vector<TMPMultiBinResult>& results, std::string& error);

    // --- Build Time Series passes ---------------------------------------------------------------------
    // The dedispersed, locally normalised series of the file (minipresto/TimeSeriesBuild.cpp): false with
    // the user's text in `error`; every call first forgets the previous series and its results. The
    // analysis inputs of the page stay disabled while it lets window messages run.
    bool BuildDedispersedTimeSeries(const std::string& path, const TMPSigprocHeader& header,
                                    std::int64_t headerSize, std::int64_t fileSize, double dm,
                                    bool rfiMitigation, TMPTimeSeriesStats& stats, TMPDedispersionInfo& info,
                                    std::string& error);
    // RawSeries standardised in blocks of blockSeconds (s) into NormalizedSeries; ValidMask loses the
    // samples of blocks without usable variance.
    bool NormalizeTimeSeries(double blockSeconds, std::string& error);
    // The RFI analysis of the file's first `spectra` spectra (minipresto/RfiAnalysisStep.cpp): per channel
    // level, noise, permanent flag, class and occupancy, the block x channel mask and the block length;
    // fills the record's RFI fields and the progress. When it masks every cell it keeps its results in the
    // controller, reports them and fails.
    bool AnalyseRfi(const std::string& path, const TMPSigprocHeader& header, std::int64_t headerSize,
                    std::int64_t spectra, std::vector<double>& channelLevel,
                    std::vector<double>& channelNoise, std::vector<std::uint8_t>& permanent,
                    std::vector<std::uint8_t>& classes, std::vector<std::uint8_t>& mask,
                    std::vector<double>& occupancy, std::int32_t& blockSamples, TMPDedispersionInfo& info,
                    std::string& error);

    // --- Fold (minipresto/ControllerFold.cpp) -------------------------------------------------------
    // Reduced chi-square of the normalised series folded at periodSec (s) into `bins` bins, every
    // `stride`-th sample; 0 on a guard or when a bin stays empty. Only then are the outputs untouched;
    // otherwise they receive the bin means and the valid samples per bin.
    double FoldScore(double periodSec, std::int32_t bins, std::int32_t stride, std::vector<double>* profile,
                     std::vector<std::int64_t>* counts) const;
    // The normalised series, its mask and statistics as the fold kernel reads them; the caller makes
    // sure that the mask matches the series.
    TFoldSeries NormalizedFoldSeries() const;
    // One fold that keeps its Profile and BinCounts, sets Folded and invalidates the profile plot; false
    // with the user's text in `error` (and nothing kept) when refused or when the fold fails.
    bool FoldAtPeriod(double periodSec, std::int32_t bins, TMPFoldResult& result, std::string& error);
    // "Fold failed." for a fold at periodSec into `bins` bins that gave no profile, with how many bins
    // received no valid sample at how many samples per turn when that is why.
    std::string FoldFailureMessage(double periodSec, std::int32_t bins) const;

    // --- Period search (minipresto/PeriodSearch.cpp) ------------------------------------------------
    // The search around the predicted topocentric period (or the nominal one, ms) within ± halfRangeMs:
    // false with the user's text in `error`; every call first forgets the previous search. Lets window
    // messages run between trials.
    bool SearchPeriod(double nominalMs, double halfRangeMs, std::int32_t bins, TMPPeriodSearchResult& result,
                      std::string& error);
    // Empties the displayed search curve and the fine pass: a search that did not complete leaves neither.
    void ForgetSearchCurves();

    // --- Validation passes (minipresto/ValidationSteps.cpp) -----------------------------------------
    // The off-peak noise calibration of the searched series around candidatePeriodMs (ms) with the span,
    // exclusion and step in ms: true with `result` filled and the VALIDATION plot's selection, data and
    // candidate set to this null; false with the user's text in `message`, `result` empty and nothing
    // else changed. Lets window messages run after every off-peak fold.
    bool CalibrateNoise(double candidatePeriodMs, std::int32_t profileBins, double spanMs, double exclusionMs,
                        double stepMs, TMPNoiseCalibrationResult& result, std::string& message);
    // The phase-scramble Monte Carlo at candidatePeriodMs (ms) with subintegrations of subintSec (s):
    // true with `result` filled and the VALIDATION plot set to the scrambled null; false as above.
    bool PhaseScramble(double candidatePeriodMs, std::int32_t profileBins, double subintSec,
                       std::int32_t trials, std::uint32_t seed, TMPPhaseScrambleResult& result,
                       std::string& message);

    // --- Edit reactions -----------------------------------------------------------------------------
    void PulsarNameChanged();
    void PeriodChanged();
    void DmChanged();
    void SmoothProfileChanged();
    void ObservatoryChanged();
    void UpdateSuggestedBins();
    void UpdateDmShift();
    // Puts the catalogue-timing members back to their state before any lookup.
    void ForgetCatalogueTiming();

    // --- Catalogue timing (Step 2) -------------------------------------------------------------------
    // The local catalogue's lookup; with requireTiming it also records the catalogue version.
    bool LookupAtnfTiming(const std::string& name, bool requireTiming, bool requirePosition,
                          std::string& catalogueName, double& p0Sec, double& dm, bool& hasP1, double& p1,
                          bool& hasPEpoch, double& pepochMjd, std::string& rajText, std::string& decjText,
                          double& raPacked, double& decPacked, std::string& error);
    std::string AtnfVersionOrUnknown() const;
    // The "ATNF PULSAR CATALOGUE" section of memoHeader after a successful lookup.
    void ReportAtnfTiming();

    // --- Result panels and resets -------------------------------------------------------------------
    // Forgets every fold, search and validation result and shows "--" in the result labels.
    void ResetResults();
    void ClearValidationDistributions();
    void UpdatePeriodComparison();
    void UpdateValidationLabels();
    void ReportFold(const TMPFoldResult& result);
    void ReportPeriodSearch(const TMPPeriodSearchResult& result);
    void ReportNoiseCalibration(const TMPNoiseCalibrationResult& result);
    void ReportPhaseScramble(const TMPPhaseScrambleResult& result);
    void ShowFoldStatistics(double snr, double snrDb, double theoreticalSigma, double chiSquare,
                            double reducedChiSquare);
    // Forgets every RFI result and puts the RFI MITIGATION page into its state without an analysis.
    void ResetRfiReport();

    // --- Plots, drawn only by their paint boxes' paint events (minipresto/views/) ----------------------
    // Paints PaintBoxRfiMask on its canvas (minipresto/views/RfiMaskPlot.cpp).
    void PaintRfiMask(QPainter& canvas) const;

    // --- Build and RFI reports (minipresto/views/BuildReports.cpp, RfiReport.cpp) -----------------------
    // The DEDISPERSION, TOTAL-POWER TIME SERIES and LOCAL BASELINE NORMALIZATION sections appended to
    // memoHeader after a build; they only format what the build holds.
    void ReportDedispersion(const TMPDedispersionInfo& info);
    void ReportTimeSeries(const TMPSigprocHeader& header, const TMPTimeSeriesStats& stats);
    void ReportNormalization(double blockSeconds);
    // Rewrites the RFI MITIGATION memo (memoHeader when the page has none) and lblRfiApplied from the
    // build's record; with mitigation on the channel diagnostics follow.
    void ReportRfiMitigation(const TMPDedispersionInfo& info);
    // The rejected channel ranges, occupancy groups and notes appended to memoRfiMitigation.
    void ReportRfiDiagnostics();

    // --- Painters, called by the paint boxes' paint handlers only (minipresto/views/ControllerPlots.cpp) ---
    // Each draws its paint box's whole client area from the controller's state and changes nothing.
    void PaintProfile(QPainter& canvas) const;
    void PaintTimeSeries(QPainter& canvas) const;
    void PaintPeriodSearch(QPainter& canvas) const;
    // The VALIDATION page's null-distribution histogram (minipresto/views/NullDistributionPlot.cpp).
    void PaintNullDistribution(QPainter& canvas) const;
    // The cursor readout of the period-search plot (minipresto/views/ControllerSearchPlot.cpp): x, y in
    // the paint box's client pixels.
    void SearchPlotMouseMove(int x, int y);

    // --- Reports (minipresto/views/<Report>.cpp) -----------------------------------------------------
    // Rewrites memoReadfile with the READFILE report; "Data file" is the file name of edFileName's text.
    void ReportSigprocHeader(const TMPSigprocHeader& header, std::int64_t headerSize, std::int64_t fileSize);
    // Appends the INPUT DATA QUICK CHECK section to memoHeader.
    void ReportInputQuickCheck(const TMPSigprocHeader& header, const QuickCheckStats& stats);
    // A step's failure: an empty line, the "ERROR ..." title and the message appended to memoHeader.
    // While memoHeader's page is hidden from the user, lblProgress shows `failedStatus`, " - " and the
    // message, so the reason is read where the user is; otherwise `shownStatus`, unless it is empty.
    void ReportStepFailure(const std::string& title, const std::string& message,
                           const std::string& failedStatus, const std::string& shownStatus = std::string());

    // --- Queries of the data files and the archive --------------------------------------------------
    // Any of the workflow flags series built, folded, period searched.
    bool HasAnalysisResults() const;
    // kind 1: Calibrate Noise, 2: Phase Scramble; true when that null distribution has a value.
    bool HasNullDistribution(std::int32_t kind) const;
    // The catalogue version recorded with the current series; "unknown" when there is none.
    std::string BuildCatalogueVersion() const;
    // Sets the analysis's result and setting pairs by name (regional numbers) for the archive.
    void FillAnalysisSettings(NameValueList& list) const;
    // The MINIPRESTO ANALYSIS QUALITY and STATISTICAL VALIDATION lines appended to `lines`; nothing
    // without a list (minipresto/AnalysisQuality.cpp).
    void AppendQualitySummary(std::vector<std::string>* lines) const;
    // The open file's source, start (MJD) and duration of its complete spectra (s); false without a
    // file, and (outputs written) when the start or the duration is not positive.
    bool GetObservationSpan(std::string& sourceName, double& startMjd, double& durationSec) const;
    // The distribution the VALIDATION plot shows: 0 none, 1 Calibrate Noise, 2 Phase Scramble.
    std::int32_t ValidationPlotKind() const;
    // Puts kind 0 (none), 1 or 2 into the VALIDATION plot, repaints it and lets window messages run;
    // false with "The requested VALIDATION plot has not been generated." and nothing changed otherwise.
    bool SelectValidationPlot(std::int32_t kind, std::string& message);
    // An RFI analysis with mitigation left its counts and a mask (their lengths are not compared).
    bool HasRfiDisplayArrays() const;

    // --- Data files (minipresto/exports/ControllerExports.cpp) ----------------------------------------
    // True when the file was written and closed; false with the refusal sentence when there is nothing
    // to write (no file is touched), or with the out-of-memory sentence or the pool's when memory or
    // worker threads are refused (the file holds whole lines); a failed create or write raises
    // platform::FileError.
    bool ExportDetectionCsv(const std::string& path, std::string& message);
    bool ExportValidationCsv(const std::string& path, std::string& message);
    bool ExportRfiMitigationCsv(const std::string& path, std::string& message);

    // A control of the page by name, bound or not ("lblRfiApplied", "cbRfiBlock"); nullptr when absent.
    TMPControl* PageControl(const std::string& name) const;
    // Lets pending window messages run.
    void ProcessMessages() const;
    TMPPageControls& Controls() const { return *controls_; }

    // --- Members, in their published order -----------------------------------------------------------
    TForm1* const Form; // borrowed; reaches the page's unbound controls (lblRfiApplied, the RFI boxes)
    TMPRfiSettings RfiSettings;

    // The bound controls, borrowed from the binding; nullptr where the page lacks one.
    TMPControl* lblFile = nullptr;
    TMPControl* lblProgress = nullptr;
    TMPControl* lblPeriod = nullptr;
    TMPControl* lblBins = nullptr;
    TMPControl* lblRange = nullptr;
    TMPControl* lblDM = nullptr;
    TMPControl* lblP1 = nullptr;
    TMPControl* lblPEpoch = nullptr;
    TMPControl* lblSuggestedBins = nullptr;
    TMPControl* lblCalSpan = nullptr;
    TMPControl* lblCalExclude = nullptr;
    TMPControl* lblCalStep = nullptr;
    TMPControl* lblScrambleSubint = nullptr;
    TMPControl* lblScrambleTrials = nullptr;
    TMPControl* lblScrambleSeed = nullptr;
    TMPControl* lblPulsarName = nullptr;
    TMPControl* edFileName = nullptr;
    TMPControl* edPeriodMs = nullptr;
    TMPControl* edProfileBins = nullptr;
    TMPControl* edSearchRangeMs = nullptr;
    TMPControl* edDM = nullptr;
    TMPControl* edP1 = nullptr;
    TMPControl* edPEpoch = nullptr;
    TMPControl* edTStart = nullptr;
    TMPControl* edCalSpanMs = nullptr;
    TMPControl* edCalExcludeMs = nullptr;
    TMPControl* edCalStepMs = nullptr;
    TMPControl* edScrambleSubintSec = nullptr;
    TMPControl* edScrambleTrials = nullptr;
    TMPControl* edScrambleSeed = nullptr;
    TMPControl* edPulsarName = nullptr;
    TMPControl* btnOpenFil = nullptr;
    TMPControl* btnBuildTimeSeries = nullptr;
    TMPControl* btnFold = nullptr;
    TMPControl* btnSearchPeriod = nullptr;
    TMPControl* btnCalibrateNoise = nullptr;
    TMPControl* btnPhaseScramble = nullptr;
    TMPControl* btnGetATNF = nullptr;
    TMPControl* chkSmoothProfilePlot = nullptr;
    TMPControl* chkRfiMitigation = nullptr;
    TMPControl* grpMainResults = nullptr;
    TMPControl* lblResultSnrCaption = nullptr;
    TMPControl* lblResultSnrValue = nullptr;
    TMPControl* lblResultSnrDbCaption = nullptr;
    TMPControl* lblResultSnrDbValue = nullptr;
    TMPControl* lblResultSigmaCaption = nullptr;
    TMPControl* lblResultSigmaValue = nullptr;
    TMPControl* lblResultChi2Caption = nullptr;
    TMPControl* lblResultChi2Value = nullptr;
    TMPControl* lblResultRedChi2Caption = nullptr;
    TMPControl* lblResultRedChi2Value = nullptr;
    TMPControl* lblResultDmShiftCaption = nullptr;
    TMPControl* lblResultDmShiftValue = nullptr;
    TMPControl* lblResultCalSigmaCaption = nullptr;
    TMPControl* lblResultCalSigmaValue = nullptr;
    TMPControl* lblResultScrambleSigmaCaption = nullptr;
    TMPControl* lblResultScrambleSigmaValue = nullptr;
    TMPControl* lblAtnfP0Value = nullptr;
    TMPControl* lblBaryAtStartValue = nullptr;
    TMPControl* lblPredictedTopoValue = nullptr;
    TMPControl* lblMeasuredBestValue = nullptr;
    TMPControl* lblDeltaPeriodValue = nullptr;
    TMPControl* lblTimingPEpochValue = nullptr;
    TMPControl* lblTimingTStartValue = nullptr;
    TMPControl* memoHeader = nullptr;
    TMPControl* memoRfiMitigation = nullptr;
    TMPControl* memoReadfile = nullptr;
    TMPControl* pbMiniPrestoProgress = nullptr;
    TMPControl* PaintBoxProfile = nullptr;
    TMPControl* PaintBoxTimeSeries = nullptr;
    TMPControl* PaintBoxSearch = nullptr;
    TMPControl* PaintBoxCalibration = nullptr;
    TMPControl* PaintBoxRfiMask = nullptr;
    // Step 1 chooses its file through platform::Dialogs; the window binds nothing here.
    TMPControl* OpenDialog1 = nullptr;

    TMPSigprocHeader Header;
    std::int64_t HeaderSize = 0; // bytes; the position of the first spectrum
    std::int64_t FileSize = 0;   // bytes
    bool FileValid = false;
    bool SeriesBuilt = false;
    bool Folded = false;
    bool Searched = false;
    double SearchCentreMs = 0.0;
    double BestPeriodMs = 0.0;
    bool SearchResultValid = false;
    bool CalibrationResultValid = false;
    bool ScrambleResultValid = false;
    TMPPeriodSearchResult SearchResult;
    TMPNoiseCalibrationResult CalibrationResult;
    TMPPhaseScrambleResult ScrambleResult;
    std::int32_t ValidationPlotSelection = kValidationPlotNone; // minipresto/ValidationPlotKind.h
    std::vector<double> ValidationPlotData;
    double ValidationPlotCandidate = 0.0;
    std::vector<double> CalibrationNull;
    double CalibrationCandidate = 0.0;
    std::vector<double> ScrambleNull;
    double ScrambleCandidate = 0.0;
    bool RfiAvailable = false;
    TMPDedispersionInfo BuildInfo;
    std::vector<std::uint8_t> RfiChannelPermanent; // per channel, non-zero = rejected for the whole file
    std::vector<std::uint8_t> RfiChannelClass; // per channel: 0 none, 1 BP/noise, 2 narrowband, 3 occupancy
    std::vector<std::uint8_t> RfiMask;         // channel + block x nchans, non-zero = masked
    std::vector<double> RfiChannelOccupancy;
    bool SearchCursorActive = false;
    std::int32_t SearchCursorX = 0; // pixels of PaintBoxSearch
    std::int32_t BuildCounter = 0;
    std::vector<float> RawSeries;
    std::vector<std::uint8_t> ValidMask; // non-zero = valid
    std::vector<float> NormalizedSeries;
    std::vector<double> Profile;
    std::vector<std::int64_t> BinCounts;
    std::vector<double> SearchPlotPeriods; // ms
    std::vector<double> SearchPlotScores;
    std::vector<double> FinePeriods; // ms
    std::vector<double> FineScores;
    double RawMean = 0.0;
    double RawStdDev = 0.0;
    double NormMean = 0.0;
    double NormSigma = 0.0;
    std::int32_t NormBlockSamples = 0;
    std::string LookupCatalogueVersion;
    std::string SeriesCatalogueVersion;
    bool TimingLoaded = false;
    bool MuteNameEvents = false;
    std::string RequestedPulsarName;
    std::string CatalogueName;
    double P0Sec = 0.0;
    double CatalogueDm = 0.0; // pc cm^-3
    bool HasP1 = false;
    bool HasPEpoch = false;
    double P1 = 0.0; // s/s
    double PEpochMjd = 0.0;
    bool HasPosition = false;
    std::string RajText;
    std::string DecjText;
    double RaPacked = 0.0;  // hhmmss.s
    double DecPacked = 0.0; // ddmmss.s
    bool PredictionValid = false;
    double PredictedTopoMs = 0.0;

private:
    // The constructor's steps after the binding exists: bind, buttons, defaults.
    void Initialise();
    // One trial of the period search: the reduced chi-square at periodMs (ms), no outputs kept.
    double SearchScore(double periodMs, std::int32_t bins) const;
    // Puts the bar at `progress` (per mille); with `pump`, the label gets `text` and window messages run.
    void SearchStatus(std::int32_t progress, const std::string& text, bool pump);
    // The scores of one pass's trial periods (ms) in trial order, folded over the worker threads; the bar
    // moves from progressStart over progressSpan as trials finish, and the label (`status`, finished,
    // " / ", trials) and window messages follow every pumpEvery-th trial and the last.
    std::vector<double> ScoreSearchTrials(const std::vector<double>& periodsMs, std::int32_t bins,
                                          std::int32_t pumpEvery, std::int32_t progressStart,
                                          std::int32_t progressSpan, const std::string& status);

    std::unique_ptr<TMPPageControls> controls_;
};
