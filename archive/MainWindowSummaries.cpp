// Main window side of the observation summaries: the summary files' adapter over the MiniPRESTO
// page, the QUALITY memo and the OBSERVATION SUMMARY page's refresh with its sidecar view.
#include "app/MainWindow.h"
#include "app/MainWindowGlobals.h"
#include "archive/ArchiveText.h"
#include "archive/ObservationSummary.h"
#include "archive/QualitySummary.h"
#include "archive/SidecarSummary.h"
#include "minipresto/Miniprestocontroller.h"
#include "platform/Files.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

namespace {

// A missing control gives nullopt rather than an empty string, so the summary can tell an absent
// control from an empty one.
std::optional<std::string> TextOf(const QLineEdit* edit) {
    return edit ? std::optional<std::string>(edit->text().toStdString()) : std::nullopt;
}

std::optional<std::string> TextOf(const QLabel* label) {
    return label ? std::optional<std::string>(label->text().toStdString()) : std::nullopt;
}

// The result labels that the window keeps by name only.
std::optional<std::string> LabelText(const TForm1& form, const char* name) {
    return TextOf(form.findChild<QLabel*>(name));
}

// Lines are joined with '\n' between them and nothing after the last one. {"a", "", "b"} gives
// "a\n\nb", and an empty vector gives "".
std::string JoinedLines(const std::vector<std::string>& lines) {
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i)
        text += (i == 0 ? "" : "\n") + lines[i];
    return text;
}

// The memo must not be null. An empty memo still yields one empty line, since split returns one
// element for an empty text.
std::vector<std::string> MemoLines(const QPlainTextEdit* memo) {
    std::vector<std::string> lines;
    for (const QString& line : memo->toPlainText().split('\n'))
        lines.push_back(line.toStdString());
    return lines;
}

} // namespace

bool WriteObservationSummary(TForm1* form, const std::string& reportPath, const std::string& csvPath,
                             std::string& error) {
    error.clear();
    if (!form) {
        error = "Main form is not available.";
        return false;
    }
    const TForm1& f = *form;
    TObservationSummaryInputs in;
    in.FileName = TextOf(f.edFileName);
    in.PulsarName = TextOf(f.edPulsarName);
    in.PeriodMs = TextOf(f.edPeriodMs);
    in.P1 = TextOf(f.edP1);
    in.PEpoch = TextOf(f.edPEpoch);
    in.TStart = TextOf(f.edTStart);
    in.DM = TextOf(f.edDM);
    in.ProfileBins = TextOf(f.edProfileBins);
    in.PredictedTopo = TextOf(f.lblPredictedTopoValue);
    in.MeasuredBest = TextOf(f.lblMeasuredBestValue);
    in.DeltaPeriod = TextOf(f.lblDeltaPeriodValue);
    in.Snr = LabelText(f, "lblResultSnrValue");
    in.SnrDb = LabelText(f, "lblResultSnrDbValue");
    in.TheoP = LabelText(f, "lblValidationTheoPValue");
    in.TheoSigma = LabelText(f, "lblResultSigmaValue");
    in.Chi2 = LabelText(f, "lblResultChi2Value");
    in.ReducedChi2 = LabelText(f, "lblResultRedChi2Value");
    in.CalP = LabelText(f, "lblValidationCalPValue");
    in.CalSigma = LabelText(f, "lblResultCalSigmaValue");
    in.ScrTrials = LabelText(f, "lblValidationScrTrialsValue");
    in.ScrDirectP = LabelText(f, "lblValidationScrDirectPValue");
    in.ScrDirectSigma = LabelText(f, "lblValidationScrDirectSigmaValue");
    in.ScrFitP = LabelText(f, "lblValidationScrFitPValue");
    in.ScrFitSigma = LabelText(f, "lblValidationScrFitSigmaValue");
    in.ScrSigma = LabelText(f, "lblResultScrambleSigmaValue");
    // Without the RFI memo, RfiMaskedPercent keeps the default of TObservationSummaryInputs.
    if (f.memoRfiMitigation) {
        const std::vector<std::string> rfiLines = MemoLines(f.memoRfiMitigation);
        in.RfiMaskedPercent = RfiMaskedPercent(&rfiLines);
    }
    // The summary records the applied settings from archive state, not the run settings.
    in.AppliedSettings = ArchiveState.AppliedSettings;
    return WriteObservationSummary(in, reportPath, csvPath, error);
}

// A missing memo means nothing is built. Otherwise the lines come from five header controls, and
// then the controller appends its own lines when it exists.
void TForm1::BuildQualitySummary() {
    if (!memoQualitySummary)
        return;
    TQualitySummaryInputs in;
    in.FileName = TextOf(edFileName);
    in.PulsarName = TextOf(edPulsarName);
    in.PredictedTopo = TextOf(lblPredictedTopoValue);
    in.MeasuredBest = TextOf(lblMeasuredBestValue);
    in.DeltaPeriod = TextOf(lblDeltaPeriodValue);
    std::vector<std::string> lines = QualitySummaryLines(in);
    if (Controller)
        Controller->AppendQualitySummary(&lines);
    // One text set at once: the memo never shows (or keeps) part of a build.
    memoQualitySummary->setPlainText(QString::fromStdString(JoinedLines(lines)));
}

void TForm1::btnQualityRefreshClick(QObject*) {
    BuildQualitySummary();
}

void TForm1::ReloadObservationSummary() {
    // While the archive status label exists, the refresh belongs to UpdateArchiveStatus, and the
    // memo is left alone.
    if (ArchiveState.StatusLabel) {
        UpdateArchiveStatus();
        return;
    }
    if (!memoJsonSummary)
        return;
    memoJsonSummary->clear();
    const std::string sidecarPath = SummarySidecarPath(TextOf(edFileName));
    // SummarySidecarPath gives an empty path when no file name is usable; that case gets the hint
    // text rather than a "not found" message.
    if (sidecarPath.empty()) {
        memoJsonSummary->setPlainText("Open a .fil file to load its TESSORAL JSON sidecar.");
    } else if (!platform::FileExists(sidecarPath)) {
        memoJsonSummary->setPlainText(QString::fromStdString(
            JoinedLines({"JSON sidecar not found.", "", "Expected file:", sidecarPath})));
    } else {
        std::string error;
        // On success, LoadJsonSidecarSummary has already set the memo text.
        if (!LoadJsonSidecarSummary(sidecarPath, error))
            memoJsonSummary->setPlainText(
                QString::fromStdString(JoinedLines({"Unable to read JSON sidecar.", "", error})));
    }
    // The multi-bin block is appended after each of the three outcomes above.
    AppendMultiBinSummary();
}

// On failure the memo is not touched, so the caller decides what to show.
bool TForm1::LoadJsonSidecarSummary(const std::string& path, std::string& error) {
    error.clear();
    if (!memoJsonSummary) {
        error = "OBSERVATION SUMMARY memo is not available.";
        return false;
    }
    std::vector<std::string> lines;
    if (!SidecarSummaryLines(path, lines, error))
        return false;
    memoJsonSummary->setPlainText(QString::fromStdString(JoinedLines(lines)));
    return true;
}

// With no multi-bin lines the memo stays as it is. Otherwise the block goes under the existing
// text with one '\n' between them, or alone in an empty memo.
void TForm1::AppendMultiBinSummary() {
    if (!memoJsonSummary)
        return;
    const std::vector<std::string> lines = MultiBinSummaryLines(MultiBinResults);
    if (lines.empty())
        return;
    QString text = memoJsonSummary->toPlainText();
    QString block = QString::fromStdString(JoinedLines(lines));
    memoJsonSummary->setPlainText(text.isEmpty() ? block : text + "\n" + block);
}

void TForm1::btnReloadJsonSummaryClick(QObject*) {
    ReloadObservationSummary();
    // The quality memo is rebuilt after the reload, so both pages reflect the same refresh.
    BuildQualitySummary();
}

// Each lambda passes its own button as the sender. The `this` context disconnects the handlers
// when the form is destroyed.
void TForm1::ConnectSummaryHandlers() {
    connect(btnQualityRefresh, &QPushButton::clicked, this,
            [this] { btnQualityRefreshClick(btnQualityRefresh); });
    connect(btnReloadJsonSummary, &QPushButton::clicked, this,
            [this] { btnReloadJsonSummaryClick(btnReloadJsonSummary); });
    connect(btnCompareLoad, &QPushButton::clicked, this, [this] { btnCompareLoadClick(btnCompareLoad); });
    connect(btnCompareClear, &QPushButton::clicked, this, [this] { btnCompareClearClick(btnCompareClear); });
}
