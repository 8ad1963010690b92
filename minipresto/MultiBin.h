// One row of the MULTI-BIN result: the same series folded and searched at one profile bin count.
// The main window keeps the rows of the last run (TForm1::MultiBinResults).
#pragma once

#include <vector>

struct TMPMultiBinResult {
    int Bins = 0;
    double BinWidthMs = 0.0;
    double BestPeriodMs = 0.0;
    bool DeltaAvailable = false;
    double DeltaUs = 0.0; // best period minus the predicted topocentric period
    double Snr = 0.0;
    double Chi2 = 0.0;
    double RedChi2 = 0.0;
    double TheoreticalP = 1.0;
    double TheoreticalSigma = 0.0;
    double CalibratedP = 1.0;
    double CalibratedSigma = 0.0;
    std::vector<double> Profile;
};
