/*
 * Writes the VALIDATION file: the header captions and theoretical p, then a [CALIBRATE_NOISE]
 * section and a [PHASE_SCRAMBLE] section, each only when its null distribution is non-empty. Each
 * section gives its candidate, its trial count and, when valid, its p and sigma values, followed
 * by one row per null trial. ValidationLines holds the writer, the decimal separator and a reused
 * line buffer for the single-value lines, and hands the trial rows to WriteUnitsInOrder; one
 * TRowProgress spans both sections.
 */
#include "minipresto/exports/ValidationExport.h"

#include "app/DecimalFormat.h"
#include "minipresto/exports/MiniPrestoCsvWriter.h"
#include "minipresto/exports/ParallelLines.h"
#include "platform/RegionalSettings.h"

#include <memory>

const char kNoValidationDistributions[] = "There are no VALIDATION null distributions to export yet.";

namespace {

// Per mille marks: the trial rows of both sections share the range from 50 to 880.
constexpr int kStartProgress = 40;
constexpr int kRowsBase = 50;
constexpr int kRowsSpan = 830;
constexpr int kWritingProgress = 920;
constexpr int kSavedProgress = 1000;
const char kSavingText[] = "Saving VALIDATION data...";

constexpr int kPValueDigits = 12;
constexpr int kSigmaPrecision = 12;
constexpr int kSigmaDecimals = 4;
constexpr int kStatisticDigits = 18;
constexpr std::size_t kRowsPerChunk = 4096;

class ValidationLines {
public:
    // separator is a view, so the caller's string must outlive this object.
    ValidationLines(TMiniPrestoCsvWriter& writer, std::string_view separator)
        : writer_(writer), separator_(separator) {
        line_.reserve(128);
    }

    void Text(const char* prefix, const std::string& caption) {
        WriteControlTextLine(writer_, line_, prefix, caption);
    }
    void PValue(const char* prefix, double value) {
        line_.assign(prefix);
        AppendScientific(line_, value, kPValueDigits, 1, separator_);
        writer_.WriteLine(line_);
    }
    void Sigma(const char* prefix, double value) {
        line_.assign(prefix);
        AppendFixed(line_, value, kSigmaPrecision, kSigmaDecimals, separator_);
        writer_.WriteLine(line_);
    }
    void Statistic(const char* prefix, double value) {
        line_.assign(prefix);
        AppendGeneral(line_, value, kStatisticDigits, separator_);
        writer_.WriteLine(line_);
    }
    void Integer(const char* prefix, std::int64_t value) {
        line_.assign(prefix);
        AppendInteger(line_, value);
        writer_.WriteLine(line_);
    }
    // One row per element; the trial numbers start at 1 in every block.
    void Rows(std::span<const double> distribution, double candidate, TRowProgress& rows) {
        // The candidate is formatted once, and the same text ends every row of the section.
        std::string candidateText;
        AppendGeneral(candidateText, candidate, kStatisticDigits, separator_);
        WriteUnitsInOrder(
            writer_, distribution.size(), kRowsPerChunk,
            [&](std::string& out, std::size_t i) {
                // Runs on worker threads and only reads distribution, candidateText and
                // separator_; each row is "trial;null_statistic;candidate".
                AppendInteger(out, static_cast<std::int64_t>(i) + 1);
                out += ';';
                AppendGeneral(out, distribution[i], kStatisticDigits, separator_);
                out += ';';
                out += candidateText;
                out += "\r\n";
            },
            [&rows](std::size_t, std::size_t count) {
                // The shared TRowProgress keeps counting across sections, so the second section's
                // first call, told 0 units, gets the rows left to its next mark rather than 1.
                return static_cast<std::size_t>(rows.RowsWritten(count));
            });
    }

private:
    TMiniPrestoCsvWriter& writer_;
    std::string_view separator_;
    std::string line_;
};

} // namespace

bool WriteValidationFile(const TValidationExportInput& input, const std::string& path, std::string& message,
                         const TExportProgress& progress) {
    message.clear();
    const std::size_t calibrationCount = input.CalibrationNull.size();
    const std::size_t scrambleCount = input.ScrambleNull.size();
    // The refusal comes before the writer exists, so no file is created or emptied.
    if (calibrationCount == 0 && scrambleCount == 0) {
        message = kNoValidationDistributions;
        return false;
    }
    // Declared before lines, whose view of it must stay valid through both sections.
    const std::string separator = platform::DecimalSeparator();

    auto writer = std::make_unique<TMiniPrestoCsvWriter>(path);
    progress(kStartProgress, kSavingText);
    // The total covers both distributions, so progress runs once from 50 to 880 over the two
    // sections: with 1000 calibration and 3000 scramble trials, the calibration rows end near 50 +
    // trunc(1000 x 830 / 4000) = 257.
    TRowProgress rows(progress, kRowsBase, kRowsSpan, calibrationCount + scrambleCount, kSavingText);
    ValidationLines lines(*writer, separator);

    writer->WriteLine("# TESSORAL MiniPRESTO VALIDATION DATA");
    writer->WriteLine("# One file contains every validation test actually run.");
    lines.Text("# Theoretical_sigma;", input.SigmaCaption);
    // Written only when the search result is valid; the three captions are written either way.
    if (input.SearchResultValid)
        lines.PValue("# Theoretical_p_single_trial;", input.TheoreticalPNoise);
    lines.Text("# Chi_square;", input.ChiSquareCaption);
    lines.Text("# Reduced_chi_square;", input.ReducedChiSquareCaption);
    writer->WriteLine("");

    if (calibrationCount > 0) {
        writer->WriteLine("[CALIBRATE_NOISE]");
        writer->WriteLine("# Mode;Calibrate Noise - off-peak null distribution");
        lines.Statistic("# Candidate_raw_statistic;", input.CalibrationCandidate);
        lines.Integer("# Number_of_null_trials;", static_cast<std::int64_t>(calibrationCount));
        // The calibrated p and sigma appear only when that result is valid, and the trial rows
        // follow either way.
        if (input.CalibrationResultValid) {
            lines.PValue("# Calibrated_p;", input.CalibratedPNoise);
            lines.Sigma("# Calibrated_sigma;", input.CalibratedSigma);
        }
        writer->WriteLine("trial;null_statistic;candidate_raw_statistic");
        lines.Rows(input.CalibrationNull, input.CalibrationCandidate, rows);
        // The blank line separates the calibration section from whatever follows; no blank line
        // follows the scramble section.
        writer->WriteLine("");
    }

    if (scrambleCount > 0) {
        writer->WriteLine("[PHASE_SCRAMBLE]");
        writer->WriteLine("# Mode;Phase Scramble - Monte Carlo null distribution");
        lines.Statistic("# Candidate_raw_statistic;", input.ScrambleCandidate);
        lines.Integer("# Number_of_null_trials;", static_cast<std::int64_t>(scrambleCount));
        if (input.ScrambleResultValid) {
            lines.Integer("# Scramble_exceedances;", input.ScrambleExceedances);
            lines.Integer("# Scramble_trials;", input.ScrambleTrials);
            lines.PValue("# Scramble_direct_p;", input.ScrambleDirectP);
            lines.Sigma("# Scramble_direct_sigma;", input.ScrambleDirectSigma);
            lines.PValue("# Scramble_fitted_p;", input.ScrambleFittedP);
            lines.Sigma("# Scramble_fitted_sigma;", input.ScrambleFittedSigma);
        }
        writer->WriteLine("trial;null_statistic;candidate_raw_statistic");
        lines.Rows(input.ScrambleNull, input.ScrambleCandidate, rows);
    }

    progress(kWritingProgress, "Writing VALIDATION file...");
    // Flush must come before reset, because destroying the writer drops any bytes still buffered.
    writer->Flush();
    progress(kSavedProgress, "VALIDATION data saved");
    writer.reset();
    return true;
}
