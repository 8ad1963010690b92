// What the VALIDATION plot shows: the controller's ValidationPlotSelection, the kind Save all and the
// page image switch to before each capture.
#pragma once

#include <cstdint>

inline constexpr std::int32_t kValidationPlotNone = 0;
inline constexpr std::int32_t kValidationPlotCalibration = 1;
inline constexpr std::int32_t kValidationPlotScramble = 2;
