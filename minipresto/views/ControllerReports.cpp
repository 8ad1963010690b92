// The controller's fold, search and validation reports and its steps' failures, appended to the
// analysis memo.
#include "minipresto/ControlWrites.h"
#include "minipresto/Miniprestocontroller.h"
#include "minipresto/views/FoldReports.h"
#include "minipresto/views/ValidationReports.h"

namespace {

// The report is built into a ReportLines buffer and then copied line by line into the memo. With
// no memo, it returns before append runs, so no report is formatted. The function pointer pairs
// each result type with its own report function.
template <typename Result>
void AppendToMemo(TMPControl* memo, void (*append)(ReportLineSink&, const Result&), const Result& result) {
    if (!memo)
        return;
    ReportLines lines;
    append(lines, result);
    for (const std::string& line : lines.Lines())
        memo->AddLine(line);
}

} // namespace

// Each Report method below forwards its result to the matching report function through
// AppendToMemo, so all four go to memoHeader the same way.
void TMiniPrestoController::ReportFold(const TMPFoldResult& result) {
    AppendToMemo(memoHeader, AppendFoldReport, result);
}

void TMiniPrestoController::ReportPeriodSearch(const TMPPeriodSearchResult& result) {
    AppendToMemo(memoHeader, AppendPeriodSearchReport, result);
}

void TMiniPrestoController::ReportNoiseCalibration(const TMPNoiseCalibrationResult& result) {
    AppendToMemo(memoHeader, AppendNoiseCalibrationReport, result);
}

void TMiniPrestoController::ReportPhaseScramble(const TMPPhaseScrambleResult& result) {
    AppendToMemo(memoHeader, AppendPhaseScrambleReport, result);
}

// The title and message go to the memo when one exists. The status label then depends on whether
// the memo is visible. If there is no memo, or it is not on the shown page, the status carries the
// failure itself: "Fold failed" and "No series" give "Fold failed - No series". If the memo is
// seen, shownStatus replaces the status, and an empty shownStatus leaves the label as it was.
void TMiniPrestoController::ReportStepFailure(const std::string& title, const std::string& message,
                                              const std::string& failedStatus,
                                              const std::string& shownStatus) {
    if (memoHeader) {
        memoHeader->AddLine("");
        memoHeader->AddLine(title);
        memoHeader->AddLine(message);
    }
    const bool memoSeen = memoHeader && Controls().OnShownPage("memoHeader");
    if (!memoSeen)
        SetText(lblProgress, failedStatus + " - " + message);
    else if (!shownStatus.empty())
        SetText(lblProgress, shownStatus);
}
