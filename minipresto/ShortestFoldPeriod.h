// The shortest period a fold can resolve: two sampling intervals. Below it the trial periods alias
// onto the sampling and every "detection" is the sampling pattern, so the period search and the fixed
// fold refuse such a period, with one sentence, before they fold anything.
#pragma once

#include <string>

// True when periodSec is shorter than two sampling intervals of tsampSec (both s).
bool BelowShortestFoldPeriod(double periodSec, double tsampSec);

// "<subject> <period> ms is below two sampling intervals (<2 tsamp> ms); ..." for the step's report.
std::string ShortestFoldPeriodMessage(const std::string& subject, double periodMs, double tsampSec);
