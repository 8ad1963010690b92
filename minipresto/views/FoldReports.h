// The memo reports of a fixed fold and of a period search: sections and "label: value" lines through
// the report writer. The controller's ReportFold and ReportPeriodSearch write them to memoHeader.
#pragma once

#include "minipresto/FoldResult.h"
#include "minipresto/PeriodSearchResult.h"
#include "minipresto/views/ReportWriter.h"

// "FIXED-PERIOD TOPOCENTRIC FOLD": 15 lines, no probability line.
void AppendFoldReport(ReportLineSink& memo, const TMPFoldResult& result);

// "TOPOCENTRIC PERIOD SEARCH" and "PROFILE STATISTICS - THEORETICAL REFERENCE".
void AppendPeriodSearchReport(ReportLineSink& memo, const TMPPeriodSearchResult& result);
