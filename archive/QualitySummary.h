// The archive's part of the observation quality summary: title, file and source, the recording's
// integrity and input level from its sidecar, and the timing coherence labels. The window appends the
// analysis controller's sections after these lines (TForm1::BuildQualitySummary).
#pragma once

#include <optional>
#include <string>
#include <vector>

// The page's texts as the controls show them; nothing where the page lacks the control.
struct TQualitySummaryInputs {
    std::optional<std::string> FileName;
    std::optional<std::string> PulsarName;
    std::optional<std::string> PredictedTopo;
    std::optional<std::string> MeasuredBest;
    std::optional<std::string> DeltaPeriod;
};

// "none indicated by FIFO drop accounting" when both counts are exactly "0", else the CHECK phrase.
std::string AcquisitionGapsVerdict(const std::string& droppedBlocks, const std::string& droppedBytes);

// The lines up to and including the TIMING COHERENCE block; reads the sidecar beside the file.
std::vector<std::string> QualitySummaryLines(const TQualitySummaryInputs& inputs);
