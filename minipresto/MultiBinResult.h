// One row of a MULTI-BIN run: the period search and the noise calibration at one profile bin count.
// The main window keeps the rows of the last run (TForm1::MultiBinResults); the MULTI-BIN page, its plot,
// MultiBin.csv and the archive read them.
#pragma once

#include <cstdint>
#include <vector>

struct TMPMultiBinResult {
    std::int32_t ProfileBins = 0;
    double BinWidthMs = 0.0; // best period / profile bins
    double BestPeriodMs = 0.0;
    bool DeltaAvailable = false; // a topocentric prediction existed when the row was made
    double DeltaUs = 0.0;        // (best period - predicted topocentric period) x 1000, else 0
    double SnrLinear = 0.0;
    double ChiSquare = 0.0;
    double ReducedChiSquare = 0.0;
    double TheoreticalP = 1.0;
    double TheoreticalSigma = 0.0;
    double CalibratedP = 1.0;
    double CalibratedSigma = 0.0;
    std::vector<double> Profile; // the fold at the best period, one value per bin
};
