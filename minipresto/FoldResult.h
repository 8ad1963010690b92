// One fold of the normalised series at a trial period: filled by TMiniPrestoController::FoldAtPeriod
// and shown by the fold report; not kept in the controller.
#pragma once

#include <cstdint>

struct TMPFoldResult {
    double PeriodSec = 0.0;
    std::int32_t ProfileBins = 0;
    std::int64_t SamplesFolded = 0; // valid samples of the whole series
    double RotationsCovered = 0.0;
    std::int32_t PeakBin = 0; // first bin holding the maximum
    double PeakPhase = 0.0;
    double ProfileMean = 0.0;
    double ProfileStdDev = 0.0; // population form
    double ProfileMin = 0.0;
    double ProfileMax = 0.0;
    double SnrLinear = 0.0; // 0 when not computable
    double SnrDb = 0.0;     // 0 when not computable
    double DegreesOfFreedom = 0.0;
    double ChiSquare = 0.0;
    double ReducedChiSquare = 0.0;
    double TheoreticalP = 1.0;
    double TheoreticalSigma = 0.0;
};
