// The shortest period a fold can resolve: two sampling intervals. Below it the trial periods alias
// onto the sampling and every "detection" is the sampling pattern, so the period search and the fixed
// fold refuse such a period, with one sentence, before they fold anything.
#pragma once

#include <string>

// True when periodSec falls short of two sampling intervals of tsampSec (both s) by more than the
// rounding that typed decimals carry: a few units in the last place of the largest of the limit, the
// period and `typedSec`, the largest typed value the period was worked out from (the period itself
// when it was typed). A period typed as exactly two intervals is never refused for landing a unit
// below them.
bool BelowShortestFoldPeriod(double periodSec, double tsampSec, double typedSec);

// "<subject> <period> ms is below two sampling intervals (<2 tsamp> ms); ..." for the step's report,
// both values with as many digits as tell them apart.
std::string ShortestFoldPeriodMessage(const std::string& subject, double periodMs, double tsampSec);
