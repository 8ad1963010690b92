// The observation summary of an archived Analysis: Reports/Summary.txt for people and
// Data/Observation.obs.csv, the record that COMPARE OBSERVATIONS reads back. The core takes the page's
// texts as plain values and reads the recording's sidecar itself; the window adapter (defined with the
// archive's window code) gathers those texts from the MiniPRESTO page. Save all is the caller.
#pragma once

#include <optional>
#include <string>

class TForm1;

inline constexpr char kObservationSummaryFormat[] = "TESSORAL_OBSERVATION_SUMMARY_1";
inline constexpr int kObservationReportLines = 44;
inline constexpr int kObservationCsvRows = 39;

// The page's texts as the controls show them, untrimmed; nothing where the page lacks the control.
class NameValueList;

// The fields of the recording's sidecar from the file opened once beside it (OpenRecordingRecord), as
// the save copies it: what is read into the archive is the record judged, never a file elsewhere that a
// link at its name leads to. False, with the reason in `error`, when it is not there, lies elsewhere, or
// cannot be read or holds no field.
bool ReadRecordingSidecar(const std::string& recording, const std::string& sidecarPath, NameValueList& fields,
                          std::string& error);

struct TObservationSummaryInputs {
    std::optional<std::string> FileName;
    std::optional<std::string> PulsarName;
    std::optional<std::string> PeriodMs;
    std::optional<std::string> P1;
    std::optional<std::string> PEpoch;
    std::optional<std::string> TStart;
    std::optional<std::string> DM;
    std::optional<std::string> ProfileBins;
    std::optional<std::string> PredictedTopo;
    std::optional<std::string> MeasuredBest;
    std::optional<std::string> DeltaPeriod;
    std::optional<std::string> Snr;
    std::optional<std::string> SnrDb;
    std::optional<std::string> TheoP;
    std::optional<std::string> TheoSigma;
    std::optional<std::string> Chi2;
    std::optional<std::string> ReducedChi2;
    std::optional<std::string> CalP;
    std::optional<std::string> CalSigma;
    std::optional<std::string> ScrTrials;
    std::optional<std::string> ScrDirectP;
    std::optional<std::string> ScrDirectSigma;
    std::optional<std::string> ScrFitP;
    std::optional<std::string> ScrFitSigma;
    std::optional<std::string> ScrSigma;
    std::string RfiMaskedPercent = "--"; // RfiMaskedPercent of the RFI report
    std::string AppliedSettings;         // name=value lines of the applied build settings
};

// The sidecar beside the analysed file: the trimmed file name with the extension of its last path
// component replaced by ".json" (appended when it has none); empty without a file name.
std::string SummarySidecarPath(const std::optional<std::string>& fileName);

// A sidecar count of hertz as mega-units with six regional decimals ("2500000" gives "2.500000"); false
// when the text is not a number.
bool HertzAsMega(const std::string& hertz, std::string& mega);

// Each CR and LF as a blank, so one value stays on its report line and CSV row.
std::string SingleLineValue(const std::string& text);

struct TObservationSummaryTexts {
    std::string Report; // 44 lines, each ending in CR LF
    std::string Csv;    // 39 quoted key,value rows, each ending in CR LF
};
// Reads the sidecar (when there is one beside the recording: OpenRecordingRecord) and builds both texts;
// never fails.
TObservationSummaryTexts BuildObservationSummary(const TObservationSummaryInputs& inputs);

// Writes the report, then the CSV, through WriteUtf8File; false with the write's failure text (the CSV
// is not written when the report failed).
bool WriteObservationSummary(const TObservationSummaryInputs& inputs, const std::string& reportPath,
                             const std::string& csvPath, std::string& error);
// The same from the main window's controls; false with "Main form is not available." without a window.
bool WriteObservationSummary(TForm1* form, const std::string& reportPath, const std::string& csvPath,
                             std::string& error);
