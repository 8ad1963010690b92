// A recording read, dedispersed and normalised the way Build Time Series does, straight into a plain
// controller, for the tests that fold, search and validate real files.
#pragma once

#include "minipresto/DedispersedSeries.h"
#include "minipresto/LocalNormalize.h"
#include "minipresto/Miniprestocontroller.h"

#include <gtest/gtest.h>
#include <string>

namespace tessoral_test {

class SilentProgress : public AnalysisProgress {
public:
    void SetPosition(int) override {}
    void SetStatus(const std::string&) override {}
    void ProcessMessages() override {}
};

// Opens `path` the way Step 1 does and builds its normalised series at `dm` (RFI mitigation off, blocks
// of 10 s) into the controller. Use under ASSERT_NO_FATAL_FAILURE.
inline void BuildNormalizedSeries(TMiniPrestoController& controller, const std::string& path, double dm) {
    constexpr double kNormalizationBlockSec = 10.0;
    std::int64_t headerSize = 0, fileSize = 0;
    std::string error;
    ASSERT_TRUE(
        TMiniPrestoController::ReadSigprocHeader(path, controller.Header, headerSize, fileSize, error))
        << error;
    DedispersedSeriesInput input;
    input.Path = path;
    input.Header = controller.Header;
    input.HeaderSize = headerSize;
    input.SpectrumCount =
        TMiniPrestoController::CompleteSpectrumCount(controller.Header, headerSize, fileSize);
    input.Dm = dm;
    SilentProgress progress;
    TMPTimeSeriesStats stats;
    TMPDedispersionInfo info;
    ASSERT_EQ(BuildDedispersedSeries(input, progress, controller.RawSeries, controller.ValidMask, stats, info,
                                     error),
              DedispersionOutcome::Built)
        << error;
    const std::int32_t block = NormalizationBlockSamples(kNormalizationBlockSec, controller.Header.tsamp);
    ASSERT_TRUE(LocalBlockNormalize(controller.RawSeries, controller.ValidMask,
                                    static_cast<std::uint32_t>(block), controller.NormalizedSeries,
                                    controller.NormMean, controller.NormSigma));
    controller.SeriesBuilt = true;
}

inline std::string TutorialFilePath() {
    return std::string(TESSORAL_TEST_DATA) + "/filterbank/tutorial.fil";
}

} // namespace tessoral_test
