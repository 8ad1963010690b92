/*
 * Tests a candidate period against a Monte Carlo null built by phase scrambling. The series is
 * folded once into a table of subintegration profiles. Each trial adds the rows back, each rotated
 * by a random bin shift, and scores the summed profile with the raw chi-square statistic. Every
 * trial draws one xorshift output per row, and a bit-matrix jump gives each trial its starting
 * state, so the scores do not depend on how trials are split over threads. The candidate is then
 * compared with the null both directly and through a scaled chi-square fit.
 */
#include "minipresto/PhaseScramble.h"

#include "minipresto/NoiseCalibration.h"
#include "minipresto/Significance.h"
#include "minipresto/TrialPass.h"
#include "platform/Memory.h"

#include <array>
#include <cmath>
#include <limits>
#include <new>

namespace {

// Messages run after trial 0, every tenth trial and the last.
constexpr std::int64_t kScramblePumpEvery = 10;

// Thrown by a trial whose rotated sum left a bin empty: it ends the trials on every thread.
struct TEmptyScrambledBin {};

// Xorshift32 as a matrix over the bits of the state: column i is the image of bit i.
using TBitMatrix = std::array<std::uint32_t, 32>;

// Multiplies the matrix by a bit vector over GF(2): the XOR of the columns picked by the set bits
// of `bits`.
std::uint32_t Times(const TBitMatrix& matrix, std::uint32_t bits) {
    std::uint32_t image = 0;
    for (int i = 0; i < 32; ++i)
        if ((bits >> i) & 1u)
            image ^= matrix[i];
    return image;
}

// Column i of the product is left applied to column i of right, so the product applies right first
// and then left.
TBitMatrix Product(const TBitMatrix& left, const TBitMatrix& right) {
    TBitMatrix product{};
    for (int i = 0; i < 32; ++i)
        product[i] = Times(left, right[i]);
    return product;
}

} // namespace

TXorShift32Jump::TXorShift32Jump(std::uint64_t steps) {
    TBitMatrix power{};
    // Column i of power is one xorshift step of the state with only bit i set; columns_ starts as
    // the identity.
    for (int i = 0; i < 32; ++i) {
        std::uint32_t x = 1u << i;
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        power[i] = x;
        columns_[i] = 1u << i;
    }
    // Binary exponentiation: for steps 5 (binary 101), columns_ becomes P after bit 0 and P^4 P =
    // P^5 after bit 2, with power squared each turn; powers of one matrix commute, so the order of
    // the factors does not matter.
    for (; steps != 0; steps >>= 1) {
        if (steps & 1u)
            columns_ = Product(power, columns_);
        power = Product(power, power);
    }
}

std::uint32_t TXorShift32Jump::Apply(std::uint32_t state) const {
    return Times(columns_, state);
}

std::uint32_t NextXorShift32(std::uint32_t& state) {
    // Xorshift maps zero to zero, so a zero state is replaced before stepping; a non-zero state
    // never steps to zero.
    std::uint32_t x = state == 0 ? 0x6d2b79f5u : state;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    state = x;
    return x;
}

std::int64_t SamplesPerSubintegration(double seconds, double tsamp) {
    // Rounds to nearest. A NaN or negative count gives 0, and a count at or above the int32
    // maximum is capped there, so the later int32 cast of the result fits.
    const double samples = std::floor(seconds / tsamp + 0.5);
    if (!(samples >= 0.0))
        return 0;
    if (samples >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
        return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int64_t>(samples);
}

bool AllocateSubintegrationTable(TSubintegrationTable& table, std::int64_t rows, std::int32_t bins) {
    if (rows <= 0 || bins <= 0)
        return false;
    // With rows at most kMaxCells / bins, rows * bins stays below the int64 maximum / 16, so
    // neither the cell count nor its byte size can overflow.
    constexpr std::int64_t kMaxCells = std::numeric_limits<std::int64_t>::max() / 16;
    if (rows > kMaxCells / bins)
        return false;
    const auto cells = static_cast<std::size_t>(rows * bins);
    // Linux would grant a table beyond the machine's memory and kill the process when it is zeroed.
    const std::uint64_t bytes = static_cast<std::uint64_t>(cells) * (sizeof(double) + sizeof(std::int32_t));
    const std::uint64_t physical = platform::PhysicalMemoryBytes();
    // A physical memory reading of 0 skips this check.
    if (physical != 0 && bytes > physical)
        return false;
    try {
        // When platform::TakeAllocationFault reports true, the same path runs as for a real
        // std::bad_alloc, leaving the table empty.
        if (platform::TakeAllocationFault())
            throw std::bad_alloc();
        table.Sums.assign(cells, 0.0);
        table.Counts.assign(cells, 0);
    } catch (const std::bad_alloc&) {
        table = TSubintegrationTable{};
        return false;
    }
    table.Rows = rows;
    table.Bins = bins;
    return true;
}

void FoldSubintegrations(const TFoldSeries& series, double periodSec, std::int64_t samplesPerRow,
                         TSubintegrationTable& table, AnalysisProgress& progress) {
    const std::int64_t n = series.Length;
    // A step without whole turns, as the fold kernel takes it: the same bins as the candidate's own fold.
    const double step = FoldPhaseStep(series.Tsamp, periodSec, 1);
    const std::int32_t bins = table.Bins;
    double phase = 0.0;
    for (std::int64_t t = 0; t < n; ++t) {
        // The clamp keeps the bin in 0 .. bins - 1 whatever the rounding of phase gives.
        auto bin = static_cast<std::int64_t>(std::trunc(bins * phase));
        if (bin < 0)
            bin = 0;
        if (bin >= bins)
            bin = bins - 1;
        // Masked-out samples add nothing, but the phase still advances below, so later samples
        // keep their place in the period.
        if (series.Mask[t] != 0) {
            // The row is t / samplesPerRow, so the last row takes whatever samples are left and
            // may be shorter than the others.
            const std::size_t cell = static_cast<std::size_t>((t / samplesPerRow) * bins + bin);
            table.Sums[cell] += static_cast<double>(series.Samples[t]);
            table.Counts[cell] += 1;
        }
        phase += step;
        while (phase >= 1.0)
            phase -= 1.0;
        if (t % 262144 == 0 || t == n - 1) {
            progress.SetPosition(
                static_cast<int>(static_cast<double>(t + 1) / static_cast<double>(n) * 200.0));
            progress.ProcessMessages();
        }
    }
}

double RawProfileStatistic(const std::vector<double>& sums, const std::vector<std::int64_t>& counts,
                           double mean, double sigma) {
    const double variance = sigma * sigma;
    double statistic = 0.0;
    for (std::size_t i = 0; i < sums.size(); ++i) {
        // Stops at the first empty bin, whose mean is undefined; the caller must pass a positive
        // variance.
        if (counts[i] < 1)
            return -1.0;
        const double deviation = sums[i] / static_cast<double>(counts[i]) - mean;
        // Each bin adds n_i times its squared deviation in units of sigma: 10 samples with bin
        // mean 0.5, mean 0 and sigma 1 add 2.5.
        statistic += static_cast<double>(counts[i]) * deviation * deviation / variance;
    }
    return statistic;
}

void ScrambledSum(const TSubintegrationTable& table, std::uint32_t& state, std::vector<double>& sums,
                  std::vector<std::int64_t>& counts) {
    const std::int32_t bins = table.Bins;
    sums.assign(bins, 0.0);
    counts.assign(bins, 0);
    for (std::int64_t k = 0; k < table.Rows; ++k) {
        // One generator output per row, so a trial advances the state by exactly Rows steps.
        const auto shift =
            static_cast<std::int32_t>(NextXorShift32(state) % static_cast<std::uint32_t>(bins));
        const double* rowSums = table.Sums.data() + k * bins;
        const std::int32_t* rowCounts = table.Counts.data() + k * bins;
        // Bin i goes to (i + shift) mod B: the rows' tail first, then their head, without a modulo per bin.
        const std::int32_t split = bins - shift;
        // With 8 bins and shift 3, split is 5: row bins 0 .. 4 land in 3 .. 7, and bins 5 .. 7
        // wrap to 0 .. 2.
        for (std::int32_t i = 0; i < split; ++i) {
            sums[i + shift] += rowSums[i];
            counts[i + shift] += rowCounts[i];
        }
        for (std::int32_t i = split; i < bins; ++i) {
            sums[i - split] += rowSums[i];
            counts[i - split] += rowCounts[i];
        }
    }
}

bool RunPhaseScramble(const TFoldSeries& series, double candidateMs, std::int32_t bins, double subintSec,
                      std::int32_t trials, std::uint32_t seed, AnalysisProgress& progress,
                      TMPPhaseScrambleResult& result, std::vector<double>& null, std::string& message,
                      int threads) {
    result = TMPPhaseScrambleResult{};
    message.clear();
    auto fail = [&](const char* text) {
        message = text;
        return false;
    };
    if (!(candidateMs > 0.0))
        return fail("Candidate period must be positive.");
    if (bins < 8 || bins > 4096)
        return fail("Profile bins must be between 8 and 4096.");
    if (!(subintSec > 0.0) || !(subintSec <= 600.0))
        return fail("Subintegration duration must be > 0 and <= 600 s.");
    if (trials < 100 || trials > 100000)
        return fail("Monte Carlo trials must be between 100 and 100000.");
    const std::int64_t perRow = SamplesPerSubintegration(subintSec, series.Tsamp);
    if (perRow < bins)
        return fail("Subintegration is too short for the selected profile bins.");
    const std::int64_t n = series.Length;
    // Rows round up: 1000 samples at 300 per row give (300 + 999) / 300 = 4 rows, the last holding
    // 100 samples.
    const std::int64_t rows = (perRow + n - 1) / perRow;
    if (rows < 4)
        return fail("At least four subintegrations are required.");

    TSubintegrationTable table;
    // The null, and each trial's starting state in the generator's sequence.
    std::vector<double> scores;
    std::vector<std::uint32_t> trialStates;
    if (!AllocateSubintegrationTable(table, rows, bins))
        return fail(kScrambleMemoryMessage);
    try {
        if (platform::TakeAllocationFault())
            throw std::bad_alloc();
        scores.resize(static_cast<std::size_t>(trials));
        trialStates.resize(static_cast<std::size_t>(trials));
    } catch (const std::bad_alloc&) {
        return fail(kScrambleMemoryMessage);
    }
    progress.SetStatus("Building phase-scramble subintegrations...");
    progress.SetPosition(0);
    progress.ProcessMessages();
    const double periodSec = candidateMs / 1000.0;
    FoldSubintegrations(series, periodSec, perRow, table, progress);

    const double reduced = FoldReducedChiSquare(series, periodSec, bins, 1);
    if (!(reduced > 0.0))
        return fail("Candidate period produced an invalid statistic.");
    // The raw statistic is the reduced chi-square times its bins - 1 degrees of freedom; with bins
    // at least 8 and reduced positive, it is positive, and the percentage below divides by it.
    const double candidate = reduced * (bins - 1);

    std::vector<double> sums(bins, 0.0);
    std::vector<std::int64_t> counts(bins, 0);
    // Summing the rows without rotation gives the table's own version of the candidate profile,
    // compared with the candidate statistic in ReconstructionDiffPercent.
    for (std::int64_t k = 0; k < rows; ++k)
        for (std::int32_t i = 0; i < bins; ++i) {
            sums[i] += table.Sums[k * bins + i];
            counts[i] += table.Counts[k * bins + i];
        }
    if (!(series.Sigma * series.Sigma > 0.0))
        return fail("Normalized series variance is invalid.");
    const double reconstructed = RawProfileStatistic(sums, counts, series.Mean, series.Sigma);
    if (reconstructed < 0.0)
        return fail("Candidate profile contains an empty phase bin.");

    // Trial j draws the generator's outputs j K + 1 .. (j + 1) K. Its starting state comes from the jump
    // of K steps, so a trial draws exactly what the run in order would draw, on whichever thread it runs.
    const TXorShift32Jump oneTrial(static_cast<std::uint64_t>(rows));
    // Uses the same zero substitute as NextXorShift32, so the start is non-zero as Apply requires;
    // each later start is the previous one jumped by Rows steps.
    trialStates[0] = seed == 0 ? 0x6d2b79f5u : seed;
    for (std::int32_t j = 1; j < trials; ++j)
        trialStates[j] = oneTrial.Apply(trialStates[j - 1]);

    try {
        RunTrials(
            trials, threads, kScramblePumpEvery, true,
            [&](std::int64_t first, std::int64_t end) {
                if (platform::TakeAllocationFault())
                    throw std::bad_alloc();
                std::vector<double> trialSums;
                std::vector<std::int64_t> trialCounts;
                // A worker seeds only its first trial from the table: ScrambledSum leaves state
                // where trial j + 1 begins, so the rest of its range continues in sequence.
                std::uint32_t state = trialStates[first];
                for (std::int64_t j = first; j < end; ++j) {
                    ScrambledSum(table, state, trialSums, trialCounts);
                    scores[j] = RawProfileStatistic(trialSums, trialCounts, series.Mean, series.Sigma);
                    if (scores[j] < 0.0)
                        throw TEmptyScrambledBin();
                }
            },
            [&](std::int64_t done, bool pump) {
                // Only pumping calls update the display; the trials fill 200 to 1000 per mille
                // after the fold's 0 to 200.
                if (!pump)
                    return;
                progress.SetPosition(200 + static_cast<int>(static_cast<double>(done) / trials * 800.0));
                progress.SetStatus("Phase scrambling: " + std::to_string(done) + " / " +
                                   std::to_string(trials));
                progress.ProcessMessages();
            });
    } catch (const TEmptyScrambledBin&) {
        return fail("A scrambled profile contained an empty phase bin.");
    }
    // A trial counts when its statistic reaches the candidate's, ties included.
    std::int32_t exceedances = 0;
    for (double statistic : scores)
        if (statistic >= candidate)
            ++exceedances;

    const TNullMoments moments = MeasureNull(scores);
    if (!(moments.Mean > 0.0) || !(moments.Variance > 0.0))
        return fail("Invalid phase-scramble null moments.");
    // The added one keeps the p-value above zero: no exceedance in 1000 trials gives 1 / 1001,
    // about 0.001.
    const double directP = (exceedances + 1.0) / (trials + 1.0);
    const TScaledChiSquareFit fit = FitScaledChiSquare(moments.Mean, moments.Variance, candidate);
    if (!(fit.Dof > 0.0) || !(fit.Scale > 0.0))
        return fail("Invalid scaled-chi-square scramble fit.");

    result.CandidatePeriodMs = candidateMs;
    result.ProfileBins = bins;
    result.SubintDurationSec = subintSec;
    result.SamplesPerSubint = static_cast<std::int32_t>(perRow);
    result.SubintCount = static_cast<std::int32_t>(rows);
    result.Trials = trials;
    result.Seed = seed;
    result.CandidateRawStatistic = candidate;
    result.ReconstructedStatistic = reconstructed;
    result.ReconstructionDiffPercent = 100.0 * std::abs(reconstructed - candidate) / std::abs(candidate);
    result.Exceedances = exceedances;
    result.DirectP = directP;
    result.DirectSigma = SigmaFromTailProbability(directP);
    SetNullSummary(result, moments, fit);
    result.FittedChiSquare = fit.ChiSquare;
    result.FittedReducedChiSquare = fit.ReducedChiSquare;
    result.FittedP = fit.P;
    result.FittedSigma = fit.Sigma;
    null = std::move(scores);
    progress.SetPosition(1000);
    progress.SetStatus("Phase-scramble calibration complete");
    return true;
}
