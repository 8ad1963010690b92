// The controller's RFI analysis step: the analysis with the page's progress bar and status label, its
// results handed to the build, and the all-masked outcome kept and reported although the build fails.
#include "minipresto/Miniprestocontroller.h"
#include "minipresto/PageProgress.h"
#include "minipresto/RfiAnalysis.h"

#include <utility>

namespace {

const char kAllMasked[] = "All time-frequency cells were masked. No usable time series was created. Review "
                          "permanent-channel rejection and the transient mask; no usable data remain.";

} // namespace

bool TMiniPrestoController::AnalyseRfi(const std::string& fileName, const TMPSigprocHeader& header,
                                       std::int64_t headerSize, std::int64_t spectra,
                                       std::vector<double>& channelLevel, std::vector<double>& channelNoise,
                                       std::vector<std::uint8_t>& permanent,
                                       std::vector<std::uint8_t>& classes, std::vector<std::uint8_t>& mask,
                                       std::vector<double>& occupancy, std::int32_t& blockLength,
                                       TMPDedispersionInfo& info, std::string& error) {
    PageProgress progress(*this);
    RfiAnalysisResult result;
    const RfiAnalysisOutcome outcome =
        RunRfiAnalysis(fileName, header, headerSize, spectra, RfiSettings, progress, result, info, error);
    // A refusal before the outputs were sized leaves them as they were.
    if (result.BlockLength > 0) {
        channelLevel = std::move(result.Channels.Level);
        channelNoise = std::move(result.Channels.Noise);
        permanent = std::move(result.Channels.Permanent);
        classes = std::move(result.Channels.Class);
        occupancy = std::move(result.Channels.Occupancy);
        mask = std::move(result.Mask);
        blockLength = result.BlockLength;
    }
    if (outcome != RfiAnalysisOutcome::AllMasked)
        return outcome == RfiAnalysisOutcome::Analysed;
    // Nothing is left to dedisperse; the user still sees the report and the mask that say why.
    BuildInfo = info;
    RfiChannelPermanent = permanent;
    RfiChannelClass = classes;
    RfiMask = mask;
    RfiChannelOccupancy = occupancy;
    RfiAvailable = true;
    ReportRfiMitigation(info);
    if (PaintBoxRfiMask)
        PaintBoxRfiMask->Invalidate();
    error = kAllMasked;
    return false;
}
