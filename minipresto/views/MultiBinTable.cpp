// The MULTI-BIN grid texts, best row, standardised profiles and MultiBin.csv.
#include "minipresto/views/MultiBinTable.h"

#include "app/DecimalFormat.h"
#include "app/NumberText.h"

#include <cmath>

namespace {

// Grid text for a row without a prediction; the CSV leaves that field empty instead.
const char kNoDelta[] = "--";
// Start of the best-row search; a sigma must exceed it to be chosen.
constexpr double kNoBestYet = -1e100;
// Variances at or below this count as flat and are not divided out.
constexpr double kFlatVariance = 1e-30;
const char kCsvLineEnd[] = "\r\n";
const char kCsvHeader[] = "profile_bins,bin_width_ms,best_period_ms,delta_us,snr,chi2,reduced_chi2,theo_p,"
                          "theo_sigma,cal_p,cal_sigma";
// Written one per line after the result rows; each empty string gives a blank line.
const char* const kCsvNotes[] = {
    "",
    "# MULTI-BIN reports direct theoretical and calibrated p/sigma values.",
    "# No correction across the tested profile-bin counts is applied in this release.",
    "",
    "# PROFILE_DATA - numerical data underlying Images\\MultiBin.png",
    "profile_bins,profile_bin,phase,profile_value,normalized_value",
};

// Appends one field after a ',' unless it is the line's first; a field holding ',' (a regional decimal
// comma) goes in double quotes.
class CsvLine {
public:
    // Keeps a reference to out, so a line must not outlive the string it writes into.
    explicit CsvLine(std::string& out) : out_(out) {}
    // Each field is written into the returned buffer and then passed on by Commit. The reference
    // holds only until the next Field call.
    std::string& Field() {
        field_.clear();
        return field_;
    }
    // Example: with a comma separator the value 0,5 goes out in double quotes, so it still counts
    // as one field.
    void Commit() {
        if (!first_)
            out_ += ',';
        first_ = false;
        if (field_.find(',') == std::string::npos) {
            out_ += field_;
            return;
        }
        out_ += '"';
        out_ += field_;
        out_ += '"';
    }
    void End() { out_ += kCsvLineEnd; }

private:
    std::string& out_;
    std::string field_;
    bool first_ = true;
};

// Eleven commits in header order; each number is formatted with the caller's decimal separator.
void AppendRow(std::string& out, const TMPMultiBinResult& row, const std::string& sep) {
    CsvLine line(out);
    AppendInteger(line.Field(), row.ProfileBins);
    line.Commit();
    AppendFixed(line.Field(), row.BinWidthMs, 15, 8, sep);
    line.Commit();
    AppendFixed(line.Field(), row.BestPeriodMs, 15, 8, sep);
    line.Commit();
    // Without a prediction the delta field is committed empty, so the line still has eleven
    // fields.
    std::string& delta = line.Field();
    if (row.DeltaAvailable)
        AppendFixed(delta, row.DeltaUs, 15, 3, sep);
    line.Commit();
    AppendFixed(line.Field(), row.SnrLinear, 15, 4, sep);
    line.Commit();
    AppendFixed(line.Field(), row.ChiSquare, 15, 6, sep);
    line.Commit();
    AppendFixed(line.Field(), row.ReducedChiSquare, 15, 6, sep);
    line.Commit();
    AppendScientific(line.Field(), row.TheoreticalP, 12, 6, sep);
    line.Commit();
    AppendFixed(line.Field(), row.TheoreticalSigma, 15, 4, sep);
    line.Commit();
    AppendScientific(line.Field(), row.CalibratedP, 12, 6, sep);
    line.Commit();
    AppendFixed(line.Field(), row.CalibratedSigma, 15, 4, sep);
    line.Commit();
    line.End();
}

// One line per profile value, with the phase at the bin centre: four values give phases 0.125,
// 0.375, 0.625 and 0.875. The normalised column comes from StandardizedProfile, as in the plot. An
// empty profile writes no line.
void AppendProfileRows(std::string& out, const TMPMultiBinResult& row, const std::string& sep) {
    const std::vector<double> z = StandardizedProfile(row.Profile);
    const std::size_t n = row.Profile.size();
    for (std::size_t k = 0; k < n; ++k) {
        CsvLine line(out);
        AppendInteger(line.Field(), row.ProfileBins);
        line.Commit();
        AppendInteger(line.Field(), static_cast<std::int64_t>(k));
        line.Commit();
        AppendFixed(line.Field(), (static_cast<double>(k) + 0.5) / static_cast<double>(n), 15, 9, sep);
        line.Commit();
        AppendGeneral(line.Field(), row.Profile[k], 15, sep);
        line.Commit();
        AppendGeneral(line.Field(), z[k], 15, sep);
        line.Commit();
        line.End();
    }
}

} // namespace

std::array<std::string, kMultiBinGridColumns> MultiBinGridTexts(const TMPMultiBinResult& row) {
    return {
        FormatInteger(row.ProfileBins),
        FormatFixed(row.BinWidthMs, 4, 12),
        FormatFixed(row.BestPeriodMs, 8, 15),
        row.DeltaAvailable ? FormatSignedFixed3(row.DeltaUs) : std::string(kNoDelta),
        FormatFixed(row.SnrLinear, 2, 10),
        FormatFixed(row.ChiSquare, 2, 12),
        FormatFixed(row.ReducedChiSquare, 3, 12),
        FormatScientific(row.TheoreticalP, 10, 3),
        FormatFixed(row.TheoreticalSigma, 2, 10),
        FormatScientific(row.CalibratedP, 10, 3),
        FormatFixed(row.CalibratedSigma, 2, 10),
    };
}

// Only a strictly higher sigma replaces the best, so ties keep the earlier row and NaN never wins.
// Example: sigmas 3.1, 4.2, 4.2 and 2.0 give row 1; no rows give -1.
int BestMultiBinRow(const std::vector<TMPMultiBinResult>& rows) {
    double best = kNoBestYet;
    int bestRow = -1;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].CalibratedSigma > best) {
            best = rows[i].CalibratedSigma;
            bestRow = static_cast<int>(i);
        }
    }
    return bestRow;
}

// bestRow must index rows: -1 casts to the largest size_t, and rows.at then throws
// std::out_of_range.
std::string MultiBinBestRowStatus(const std::string& suggestedText,
                                  const std::vector<TMPMultiBinResult>& rows, int bestRow) {
    std::string text = suggestedText + " | tested: ";
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (i > 0)
            text += " / ";
        text += FormatInteger(rows[i].ProfileBins);
    }
    const TMPMultiBinResult& best = rows.at(static_cast<std::size_t>(bestRow));
    return text + " | highest calibrated significance: " + FormatInteger(best.ProfileBins) +
           " bins, sigma = " + FormatFixed(best.CalibratedSigma, 2, 10) +
           " (direct calibrated result; no multi-bin correction applied).";
}

// Example: 1, 2, 3 has mean 2 and variance 2/3, so the spread is 0.8165 and z is -1.2247, 0,
// 1.2247. A flat 5, 5 has variance 0, keeps spread 1 and gives 0, 0. An empty profile gives an
// empty vector.
std::vector<double> StandardizedProfile(const std::vector<double>& profile) {
    const std::size_t n = profile.size();
    if (n == 0)
        return {};
    double sum = 0.0;
    for (double x : profile)
        sum += x;
    const double mean = sum / static_cast<double>(n);
    double squares = 0.0;
    for (double x : profile)
        squares += (x - mean) * (x - mean);
    const double variance = squares / static_cast<double>(n);
    const double spread = variance > kFlatVariance ? std::sqrt(variance) : 1.0;
    std::vector<double> z(n);
    for (std::size_t i = 0; i < n; ++i)
        z[i] = (profile[i] - mean) / spread;
    return z;
}

// Every row's summary line comes before the notes, and every row's profile lines after them, both
// in row order. No rows leave just the header and the notes.
std::string MultiBinCsvText(const std::vector<TMPMultiBinResult>& rows, const std::string& decimalSeparator) {
    std::string out;
    out += kCsvHeader;
    out += kCsvLineEnd;
    for (const TMPMultiBinResult& row : rows)
        AppendRow(out, row, decimalSeparator);
    for (const char* note : kCsvNotes) {
        out += note;
        out += kCsvLineEnd;
    }
    for (const TMPMultiBinResult& row : rows)
        AppendProfileRows(out, row, decimalSeparator);
    return out;
}
