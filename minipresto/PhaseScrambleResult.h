// The result of one phase-scramble Monte Carlo, kept by the controller as ScrambleResult and read by its
// report, the VALIDATION data file and the quality summary.
#pragma once

#include <cstdint>

struct TMPPhaseScrambleResult {
    double CandidatePeriodMs = 0.0;
    std::int32_t ProfileBins = 0;
    double SubintDurationSec = 0.0;
    std::int32_t SamplesPerSubint = 0;
    std::int32_t SubintCount = 0;
    std::int32_t Trials = 0;
    std::uint32_t Seed = 0; // as entered
    double CandidateRawStatistic = 0.0;
    double ReconstructedStatistic = 0.0;
    double ReconstructionDiffPercent = 0.0;
    std::int32_t Exceedances = 0;
    double DirectP = 1.0;
    double DirectSigma = 0.0;
    double NullMean = 0.0;
    double NullStdDev = 0.0; // sample form (Trials - 1)
    double NullMin = 0.0;
    double NullMax = 0.0;
    double EffectiveDof = 0.0;
    double ScaleFactor = 0.0;
    double FittedChiSquare = 0.0;
    double FittedReducedChiSquare = 0.0;
    double FittedP = 1.0;
    double FittedSigma = 0.0;
};
