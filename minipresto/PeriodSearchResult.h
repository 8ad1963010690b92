// The result of one period search (periods in ms), kept by the controller as SearchResult and read by
// the search report, the DETECTION data file, MULTI-BIN and the quality summary.
#pragma once

#include <cstdint>

struct TMPPeriodSearchResult {
    double CentrePeriodMs = 0.0; // the predicted topocentric period when used, else the nominal one
    double HalfRangeMs = 0.0;
    double BestCoarsePeriodMs = 0.0;
    double BestCoarseScore = 0.0;
    double BestPeriodMs = 0.0; // the measured best period (fine pass)
    double BestScore = 0.0;
    std::int32_t CoarseTrials = 0;
    std::int32_t FineTrials = 0;
    double DegreesOfFreedom = 0.0;
    double ChiSquare = 0.0;
    double ReducedChiSquare = 0.0;
    double TheoreticalP = 1.0;
    double TheoreticalSigma = 0.0;
    double SnrLinear = 0.0;
    double SnrDb = 0.0;
};
