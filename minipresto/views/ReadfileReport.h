// The two reports of opening a file: the READFILE report of the SIGPROC header (the READFILE page's
// memo) and the INPUT DATA QUICK CHECK section of the first spectrum (the analysis report memo).
// Plain functions over a line sink; the controller's ReportSigprocHeader and ReportInputQuickCheck
// write them into the page.
#pragma once

#include "minipresto/SigprocHeader.h"
#include "minipresto/views/ReportWriter.h"

#include <cstdint>
#include <string>

// Clears the sink and writes the whole READFILE report. `fileName` is the file name shown as "Data file".
void WriteReadfileReport(ReportLineSink& memo, const std::string& fileName, const TMPSigprocHeader& header,
                         std::int64_t headerSize, std::int64_t fileSize);

// Appends the INPUT DATA QUICK CHECK section.
void AppendInputQuickCheck(ReportLineSink& memo, const TMPSigprocHeader& header,
                           const QuickCheckStats& stats);
