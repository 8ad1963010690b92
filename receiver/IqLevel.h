// I/Q level sums of the current measurement window, filled by the receiver callbacks under
// IqLevelLock and read by the UI timer (input level lines, automatic gain).
#pragma once

#include <cstdint>

struct TIqLevelStats {
    std::uint32_t PairCount = 0;
    // I and Q are the raw unsigned byte values 0..255
    double SumI = 0.0;
    double SumQ = 0.0;
    double SumII = 0.0;
    double SumQQ = 0.0;
    bool Clipping = false;
};
