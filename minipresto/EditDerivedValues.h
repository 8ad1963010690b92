// The two values the MiniPRESTO page derives from its edits and the open file's header: the suggested
// number of profile bins and the dispersive delay across the band in samples. Plain arithmetic, no
// controls; the controller writes the labels (minipresto/EditReactions.cpp).
#pragma once

#include <cstdint>

struct TMPBinSuggestion {
    std::int32_t Bins = 0;         // a power of two from 8 to 4096
    double SamplesPerPeriod = 0.0; // R = period / tsamp
    double MsPerBin = 0.0;
    double SamplesPerBin = 0.0;
};

// The largest power of two from 8 to 4096 that does not exceed half the samples per period (8 when
// that half is below 16). False for a period or tsamp that is not positive and finite, and for a
// sample count per period beyond what a 64-bit count can hold (a hostile header's tsamp).
bool SuggestProfileBins(double periodMs, double tsampSec, TMPBinSuggestion& suggestion);

// Dispersive delay between the two band edges, in samples, for nchans channels at fch1 + i x foff MHz.
// The frequencies are linear in the channel index, so only the two end channels count, whatever nchans
// says. False when nchans < 1, tsamp or an edge frequency is not positive, the DM is negative, or the
// shift comes out beyond what a 64-bit sample count can hold.
bool DmShiftSamples(double dm, double fch1MHz, double foffMHz, std::int32_t nchans, double tsampSec,
                    double& shiftSamples);
