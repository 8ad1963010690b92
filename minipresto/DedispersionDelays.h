// The dispersion delays of a build: every channel is aligned to the arrival time at the lowest channel
// frequency, so higher channels are taken from earlier spectra. Used by the build pass
// (DedispersedSeries.h), its kernel and their tests.
#pragma once

#include <cstdint>
#include <string>

// Dispersion delay constant: delay (s) = kDispersionConstant x DM x (1/f_low^2 - 1/f^2), f in MHz.
constexpr double kDispersionConstant = 4148.808;

struct DedispersionDelays {
    double LowFrequencyMHz = 0.0;
    double HighFrequencyMHz = 0.0;
    double BandDelaySec = 0.0;
    double MaxShiftSamples = 0.0;
    std::int64_t InitialSpectraDiscarded = 0; // D, the ceiling of the largest shift
};

// Delay in samples of a channel at frequencyMHz for a DM (pc cm^-3) and tsamp (s).
double ChannelShiftSamples(double frequencyMHz, double lowMHz, double dm, double tsampSec);

// The band and the largest delay of nchans channels at fch1 + c x foff MHz, for a file of spectrumCount
// complete spectra. Allocates nothing, whatever nchans says. False with the user's text when a
// frequency is not positive or every one of several channels comes out at one frequency (foff 0, or too
// small beside fch1 to change it), a shift comes out negative, or the file holds no more spectra than
// the largest delay.
bool ComputeDedispersionDelays(double fch1, double foff, std::int32_t nchans, double tsampSec, double dm,
                               std::int64_t spectrumCount, DedispersionDelays& delays, std::string& error);
