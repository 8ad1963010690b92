// The MULTI-BIN rows as the page and the archive show them: the grid's cell texts, the row of highest
// calibrated significance with its status line, the z-standardised profiles of the plot and the file,
// and the text of MultiBin.csv. Plain text and arithmetic with regional numbers; the window writes them.
#pragma once

#include "minipresto/MultiBinResult.h"

#include <array>
#include <string>
#include <vector>

constexpr int kMultiBinGridColumns = 11;

// Bins, ms/bin, Best ms, Delta us ("--" without a prediction), S/N, Chi2, Red. Chi2, Theo p, Theo sigma,
// Cal p, Cal sigma.
std::array<std::string, kMultiBinGridColumns> MultiBinGridTexts(const TMPMultiBinResult& row);

// The first row whose calibrated sigma is strictly the highest (a tie keeps the earlier, larger bin
// count; NaN never wins); -1 when there is none.
int BestMultiBinRow(const std::vector<TMPMultiBinResult>& rows);

// "<suggested> | tested: 512 / 256 / 128 / 64 | highest calibrated significance: ..." for the best row.
std::string MultiBinBestRowStatus(const std::string& suggestedText,
                                  const std::vector<TMPMultiBinResult>& rows, int bestRow);

// (x - mean) / spread with the population variance; spread 1 when the variance is not above 1e-30.
std::vector<double> StandardizedProfile(const std::vector<double>& profile);

// MultiBin.csv: header, one line per row, the notes and the PROFILE_DATA section, every line ended by
// CR LF. Numbers carry `decimalSeparator`; a field that then contains ',' is put in double quotes, so
// every row keeps its eleven fields under a ',' separator.
std::string MultiBinCsvText(const std::vector<TMPMultiBinResult>& rows, const std::string& decimalSeparator);
