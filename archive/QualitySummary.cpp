/*
 * Builds the archive's lines of the quality summary in a fixed order: title with file and source,
 * then acquisition integrity and input level from the recording's sidecar, then timing coherence
 * from the page's texts. The sidecar is read only when a path can be derived from the file name
 * and a file exists there; otherwise a single "not available" line stands in for both sidecar
 * sections, followed by the read error when there is one. The timing block is appended in either
 * case.
 */
#include "archive/QualitySummary.h"

#include "app/NameValueList.h"
#include "archive/ArchiveText.h"
#include "archive/ObservationSummary.h"
#include "platform/Files.h"

std::string AcquisitionGapsVerdict(const std::string& droppedBlocks, const std::string& droppedBytes) {
    // Exact text comparison: a count written "00", or a field missing from the sidecar, gives the
    // CHECK phrase.
    if (droppedBlocks == "0" && droppedBytes == "0")
        return "none indicated by FIFO drop accounting";
    return "CHECK - dropped data were reported";
}

std::vector<std::string> QualitySummaryLines(const TQualitySummaryInputs& in) {
    // Each dash rule under a section heading has the heading's length, for instance 21 for
    // ACQUISITION INTEGRITY.
    std::vector<std::string> lines = {
        "TESSORAL OBSERVATION QUALITY SUMMARY",
        std::string(35, '='),
        "File: " + ControlTextOrDash(in.FileName),
        "Source: " + ControlTextOrDash(in.PulsarName),
        "",
        "ACQUISITION INTEGRITY",
        std::string(21, '-'),
    };

    const std::string sidecarPath = SummarySidecarPath(in.FileName);
    NameValueList fields;
    std::string error;
    // Short-circuit order matters: the path is empty without a file name, so FileName is
    // dereferenced only when it holds a value, and a missing file skips the read and leaves error
    // empty.
    const bool sidecar = !sidecarPath.empty() && platform::FileExists(sidecarPath) &&
                         ReadRecordingSidecar(TrimControl(*in.FileName), sidecarPath, fields, error);
    if (sidecar) {
        auto field = [&](const char* name) { return ValueOrDash(&fields, name); };
        const std::string droppedBlocks = field("acquisition.dropped_blocks");
        const std::string droppedBytes = field("acquisition.dropped_bytes");
        lines.insert(lines.end(),
                     {
                         "Recording completed: " + field("observation.recording_completed"),
                         "Integrity passed: " + field("integrity.passed"),
                         "Effective recorded duration (s): " + field("observation.calculated_duration_s"),
                         "Dropped blocks: " + droppedBlocks,
                         "Dropped bytes: " + droppedBytes,
                         "Write errors: " + field("acquisition.write_errors"),
                         "Temporal quality: " + field("filterbank_processing.temporal_quality"),
                         "FIFO maximum / configured: " + field("fifo.maximum_depth") + " / " +
                             field("fifo.configured_depth"),
                         "FIFO average depth: " + field("fifo.average_depth"),
                         "Acquisition gaps: " + AcquisitionGapsVerdict(droppedBlocks, droppedBytes),
                         "",
                         "INPUT LEVEL / SATURATION",
                         std::string(24, '-'),
                         "Receiver backend: " + field("receiver.backend"),
                         "Peak absolute sample: " + field("airspy_input_level.peak_abs"),
                         "Samples > 90% (%): " + field("airspy_input_level.over_90_percent"),
                         "Samples > 99% (%): " + field("airspy_input_level.over_99_percent"),
                     });
    } else {
        lines.push_back("JSON sidecar: not available");
        // Only a failed ReadRecordingSidecar sets error, so an absent sidecar adds just the "not
        // available" line.
        if (!error.empty())
            lines.push_back("JSON error: " + error);
    }

    lines.insert(lines.end(), {
                                  "",
                                  "TIMING COHERENCE",
                                  std::string(16, '-'),
                                  "Predicted topocentric P: " + ControlTextOrDash(in.PredictedTopo),
                                  "Measured best P: " + ControlTextOrDash(in.MeasuredBest),
                                  "Measured - predicted Delta: " + ControlTextOrDash(in.DeltaPeriod),
                              });
    return lines;
}
