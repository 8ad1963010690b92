/*
 * Judges a filterbank file in a fixed order. Check opens a reader, and four steps test header
 * values and file geometry. CollectStatistics then decodes up to the first 256 spectra of 32-bit
 * data into sample statistics, and three steps judge those statistics. BuildReport tallies the
 * items into counts, a score, a verdict and a report. Every step writes to the result item at its
 * TCheckIndex slot, and StartItem sets only the name, so a severity or message left by an earlier
 * step survives; CollectStatistics may fill the Data sanity slot before CheckDataSanity runs.
 */
#include "filterbank/Filterbankchecker.h"

#include "app/DateValue.h"
#include "app/Formatting.h"
#include "filterbank/Filterbankdatadecoder.h"
#include "filterbank/Filterbankreader.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <vector>

namespace {

// Every report line ends with it, as does the title of the report for a file that fails to open.
constexpr const char* kCrlf = "\r\n";

// Slots in result.Items, in the order Check runs the steps; the report lists items in this same
// order.
enum TCheckIndex {
    kHeader,
    kGeometry,
    kFrequencyAxis,
    kSampling,
    kDataSanity,
    kDynamicRange,
    kChannelHealth
};

// Statistics look at no more than the first 256 spectra of a file.
constexpr std::uint64_t kMaxStatisticsSpectra = 256;
// The sampled block is decoded to float32 in one piece; a header that would need more than this is
// treated like a failed allocation, since Linux promises such memory and fails only when it is touched.
constexpr std::uint64_t kMaxStatisticsBlockBytes = std::uint64_t{1} << 30;
constexpr double kMaxPlausibleChannelSpacingMHz = 1000.0;
// Radio waves end at 3000 GHz by the ITU's definition; above it no radio receiver observes.
constexpr double kMaxSkyFrequencyMHz = 3.0e6;
constexpr double kMaxPlausibleTsampSeconds = 1.0;
// Ten million spectra a second: faster than any receiver's channeliser delivers them.
constexpr double kMinPlausibleTsampSeconds = 1e-7;
// A clipping fraction above 0.02, that is 2% of finite values at either extremum, gives a warning.
constexpr double kClippingWarningFraction = 0.02;
// A value within max(range × 1e-6, 1e-12) of an extremum counts as at it; a range of 10 gives a
// tolerance of 1e-5, a range of 0 gives 1e-12.
constexpr double kExtremaRelativeTolerance = 1e-6;
constexpr double kExtremaMinimumTolerance = 1e-12;
constexpr double kDegenerateChannelLimit = 1e-12;
// Start of every channel's running minimum, negated for its maximum; a channel with no finite
// value keeps both, so its max − min is −2e300 and it counts as constant.
constexpr double kChannelStartMinimum = 1e300;
// The score starts at 100 and loses 7 per item at warning and 25 per item at error.
constexpr int kScorePerWarning = 7;
constexpr int kScorePerError = 25;
constexpr int kFullScore = 100;
constexpr int kReportRuleWidth = 40;

// Blanks and control characters, as the toolkit's Trim removes them.
bool IsBlankOrControl(char c) {
    // The cast stops bytes 0x80 and above from counting as blanks; as a plain char they are
    // negative where char is signed.
    return static_cast<unsigned char>(c) <= 0x20 || c == 0x7f;
}

bool IsBlankAfterTrim(const std::string& text) {
    // An empty string also counts as blank, since all_of over no characters is true.
    return std::all_of(text.begin(), text.end(), IsBlankOrControl);
}

// Sets only the name, so a severity and message already in the slot stay; this is how
// CheckDataSanity keeps what CollectStatistics wrote.
TFilterbankCheckItem& StartItem(TFilterbankCheckerResult& result, TCheckIndex index, const char* name) {
    TFilterbankCheckItem& item = result.Items[index];
    item.Name = name;
    return item;
}

// Each fragment passed here ends in ". ", so several findings join into one message of sentences.
void AddFinding(TFilterbankCheckItem& item, std::int32_t level, const std::string& fragment) {
    RaiseCheckSeverity(item, level);
    item.Message += fragment;
}

// The all-clear sentence is used only when no finding was added.
void FinishItem(TFilterbankCheckItem& item, const char* allClear) {
    if (item.Message.empty())
        item.Message = allClear;
}

std::string Fixed9(double value) {
    return FormatFloat("0.000000000", value);
}

} // namespace

std::string FilterbankCheckSeverityName(std::int32_t severity) {
    if (severity == kCheckError)
        return "ERROR";
    if (severity == kCheckWarning)
        return "WARNING";
    // kCheckPass and any unknown value both print as PASS.
    return "PASS";
}

void RaiseCheckSeverity(TFilterbankCheckItem& item, std::int32_t level) {
    // Pass 0 < warning 1 < error 2, so max keeps the worst level and a later, lower level never
    // clears an error.
    item.Severity = std::max(item.Severity, level);
}

TFilterbankCheckerResult TFilterbankChecker::Check(const std::string& path) const {
    TFilterbankCheckerResult result;
    TFilterbankReader reader;
    // On failure no step and no BuildReport run: items keep empty names and pass severity, and the
    // result counts one error with score 0.
    if (!reader.Open(path)) {
        result.Passed = false;
        result.Errors = 1;
        result.Warnings = 0;
        result.QualityScore = 0;
        result.Summary = reader.LastError();
        result.Report = std::string("FILTERBANK CHECKER ERROR") + kCrlf + kCrlf + reader.LastError();
        return result;
    }
    // CollectStatistics must run before the three statistics checks, and BuildReport must run last
    // to count each item's final severity.
    CheckHeader(reader, result);
    CheckGeometry(reader, result);
    CheckFrequencyAxis(reader, result);
    CheckSampling(reader, result);
    CollectStatistics(reader, result);
    CheckDataSanity(result);
    CheckDynamicRange(result);
    CheckChannelHealth(result);
    BuildReport(result);
    reader.Close();
    return result;
}

void TFilterbankChecker::CheckHeader(const TFilterbankReader& reader,
                                     TFilterbankCheckerResult& result) const {
    const TFilterbankHeader& h = reader.Header();
    TFilterbankCheckItem& item = StartItem(result, kHeader, "Header");
    if (h.nchans < 1)
        AddFinding(item, kCheckError, "nchans invalid. ");
    // A width below 1 gets the generic message; a positive width other than 1, 2, 4, 8, 16 or 32
    // is named in its message.
    if (h.nbits < 1)
        AddFinding(item, kCheckError, "nbits invalid. ");
    else if (!IsDecodableSampleWidth(h.nbits))
        AddFinding(item, kCheckError, "nbits " + std::to_string(h.nbits) + " cannot be decoded. ");
    if (h.nifs < 1)
        AddFinding(item, kCheckError, "nifs invalid. ");
    // CheckSampling tests tsamp again, so a bad value marks both items and adds two errors to the
    // count.
    if (h.tsamp <= 0)
        AddFinding(item, kCheckError, "tsamp invalid. ");
    // 0 is a header without a start time; any other value must be a date. The archive names an
    // observation by its start, so without one the analysis of the file can never be archived: the
    // user is told so before running it.
    platform::BrokenDownTime start;
    // A tstart of 0 only warns, while a nonzero value that does not convert is an error.
    if (h.tstart == 0)
        AddFinding(item, kCheckWarning,
                   "No start time (tstart): the analysis of this file cannot be archived. ");
    else if (!MjdToSystemTime(h.tstart, start))
        AddFinding(item, kCheckError, "tstart invalid. ");
    if (IsBlankAfterTrim(h.source_name))
        AddFinding(item, kCheckWarning, "source_name empty. ");
    if (h.data_type == 0)
        AddFinding(item, kCheckWarning, "data_type is zero. ");
    FinishItem(item, "Essential SIGPROC header fields are present and plausible.");
}

void TFilterbankChecker::CheckGeometry(const TFilterbankReader& reader,
                                       TFilterbankCheckerResult& result) const {
    TFilterbankCheckItem& item = StartItem(result, kGeometry, "Geometry");
    if (reader.BytesPerSpectrum() == 0)
        AddFinding(item, kCheckError, "Bytes per spectrum is zero. ");
    if (reader.SpectrumCount() == 0)
        AddFinding(item, kCheckError, "No complete spectra present. ");
    if (reader.TrailingBytes() > 0)
        AddFinding(item, kCheckWarning,
                   "Trailing bytes detected: " + std::to_string(reader.TrailingBytes()) + ". ");
    // A file no larger than its header has no data area.
    if (reader.FileSize() <= reader.Header().HeaderSize)
        AddFinding(item, kCheckError, "No usable data area after header. ");
    FinishItem(item, "File size, spectrum geometry and alignment are consistent.");
}

void TFilterbankChecker::CheckFrequencyAxis(const TFilterbankReader& reader,
                                            TFilterbankCheckerResult& result) const {
    const TFilterbankHeader& h = reader.Header();
    TFilterbankCheckItem& item = StartItem(result, kFrequencyAxis, "Frequency axis");
    if (!std::isfinite(h.fch1))
        AddFinding(item, kCheckError, "fch1 not finite. ");
    if (!std::isfinite(h.foff) || h.foff == 0)
        AddFinding(item, kCheckError, "foff invalid. ");
    // Example: 1024 channels with foff −0.5 MHz give 512 MHz. An overflow to infinity fails here,
    // and so does a zero foff.
    const double bandwidth = std::fabs(static_cast<double>(h.nchans) * h.foff);
    if (!std::isfinite(bandwidth) || bandwidth <= 0)
        AddFinding(item, kCheckError, "Calculated bandwidth invalid. ");
    // Centre of the last channel on the linear axis: fch1 1500, foff −0.5 and 1024 channels give
    // 1500 − 511.5 = 988.5 MHz, the lower end when foff is negative.
    const double lastChannel = h.fch1 + (static_cast<double>(h.nchans) - 1.0) * h.foff;
    if (!std::isfinite(lastChannel))
        AddFinding(item, kCheckError, "Last-channel frequency invalid. ");
    // The axis is linear, so its lowest channel is the first or the last; a sky frequency is above zero.
    // (A last channel that is finite has a finite first one.)
    else if (std::min(h.fch1, lastChannel) <= 0)
        AddFinding(item, kCheckError, "Channel frequencies not positive. ");
    else {
        // A spacing lost in rounding puts every channel at one frequency, as foff 0 does (told above):
        // nothing is left to dedisperse. Rounding is monotonic, so equal ends mean equal channels.
        if (h.nchans > 1 && h.foff != 0 && lastChannel == h.fch1)
            AddFinding(item, kCheckError, "Channel frequencies do not differ. ");
        if (std::max(h.fch1, lastChannel) > kMaxSkyFrequencyMHz)
            AddFinding(item, kCheckWarning, "Implausibly high sky frequency (>3 THz). ");
    }
    // Tested on its own, so a large spacing warns even when the axis has already failed above.
    if (std::fabs(h.foff) > kMaxPlausibleChannelSpacingMHz)
        AddFinding(item, kCheckWarning, "Unusually large channel spacing. ");
    FinishItem(item, "Frequency axis is mathematically consistent.");
}

void TFilterbankChecker::CheckSampling(const TFilterbankReader& reader,
                                       TFilterbankCheckerResult& result) const {
    const double tsamp = reader.Header().tsamp;
    TFilterbankCheckItem& item = StartItem(result, kSampling, "Sampling");
    // A NaN tsamp fails here, since NaN is neither finite nor positive.
    if (!std::isfinite(tsamp) || tsamp <= 0)
        AddFinding(item, kCheckError, "tsamp invalid. ");
    // Zero complete spectra make the duration 0, which is an error here as well as in Geometry.
    const double duration = static_cast<double>(reader.SpectrumCount()) * tsamp;
    if (!std::isfinite(duration) || duration <= 0)
        AddFinding(item, kCheckError, "Duration invalid. ");
    // A positive but subnormal tsamp such as 1e-320 makes 1/tsamp infinite, so the test below
    // fails.
    const double rate = tsamp > 0 ? 1.0 / tsamp : 0.0;
    if (!std::isfinite(rate) || rate <= 0)
        AddFinding(item, kCheckError, "Spectra-per-second invalid. ");
    if (tsamp > kMaxPlausibleTsampSeconds)
        AddFinding(item, kCheckWarning, "Very coarse time sampling (>1 s). ");
    // The tsamp > 0 guard stops invalid values, already errors, from also warning.
    if (tsamp > 0 && tsamp < kMinPlausibleTsampSeconds)
        AddFinding(item, kCheckWarning, "Implausibly fine time sampling (<100 ns). ");
    FinishItem(item, "Sampling interval, spectrum rate and duration are consistent.");
}

void TFilterbankChecker::CollectStatistics(TFilterbankReader& reader,
                                           TFilterbankCheckerResult& result) const {
    const TFilterbankHeader& h = reader.Header();
    TFilterbankSampleStatistics& st = result.Statistics;
    // Only 32-bit samples are analysed. Other widths leave Statistics at zero and put the reason
    // into the Data sanity slot at warning, which CheckDataSanity keeps. The nchans and nifs
    // guards keep the sizes below positive.
    if (h.nbits != 32 || h.nchans <= 0 || h.nifs <= 0) {
        TFilterbankCheckItem& item = StartItem(result, kDataSanity, "Data sanity");
        RaiseCheckSeverity(item, kCheckWarning);
        item.Message = "Statistical analysis currently requires 32-bit float data.";
        return;
    }
    // Each early return from here on leaves Statistics at its defaults, so the later checks report
    // that nothing was evaluated.
    if (reader.SpectrumCount() == 0)
        return;

    // spectra lies between 1 and 256 here, so the guard's division cannot divide by zero and the
    // uint32 cast below cannot truncate.
    const std::uint64_t spectra = std::min(kMaxStatisticsSpectra, reader.SpectrumCount());
    const std::uint64_t perSpectrum =
        static_cast<std::uint64_t>(h.nchans) * static_cast<std::uint64_t>(h.nifs);
    // The per-channel sums take 32 bytes a channel on top of the block.
    if (perSpectrum > kMaxDecodedSpectrumValues ||
        perSpectrum > kMaxStatisticsBlockBytes / sizeof(float) / spectra)
        return;
    // The guard above divides instead of multiplying, so this product cannot overflow: 2^30 bytes
    // / 4 / 256 spectra allow 1,048,576 values per spectrum and 2^28 floats in all.
    const std::uint64_t total = perSpectrum * spectra;
    const auto channels = static_cast<std::size_t>(h.nchans);

    // nothrow new yields null instead of throwing and is tested with the read below; the vectors'
    // bad_alloc is caught, so a failed allocation in either case returns without statistics.
    std::unique_ptr<float[]> block(new (std::nothrow) float[total]);
    std::vector<double> channelSum, channelSquares, channelMin, channelMax;
    try {
        channelSum.assign(channels, 0.0);
        channelSquares.assign(channels, 0.0);
        channelMin.assign(channels, kChannelStartMinimum);
        channelMax.assign(channels, -kChannelStartMinimum);
    } catch (const std::bad_alloc&) {
        return;
    }
    if (!block || !reader.ReadSpectra(0, static_cast<std::uint32_t>(spectra), block.get(), total))
        return;

    TFilterbankSampleStatistics s;
    double sum = 0.0;
    double squares = 0.0;
    for (std::uint64_t k = 0; k < total; ++k) {
        const double x = block[k];
        if (!std::isfinite(x)) {
            ++s.NanInfCount;
            continue;
        }
        // The first finite value seeds both extrema; after that a value cannot be both below the
        // minimum and above the maximum, so else-if suffices.
        if (s.ValuesChecked == 0) {
            s.Minimum = x;
            s.Maximum = x;
        } else if (x < s.Minimum) {
            s.Minimum = x;
        } else if (x > s.Maximum) {
            s.Maximum = x;
        }
        if (x < 0)
            ++s.NegativeCount;
        if (x == 0)
            ++s.ZeroCount;
        sum += x;
        squares += x * x;
        ++s.ValuesChecked;
        // c is the value's position within its spectrum. Only positions below nchans feed the
        // per-channel sums, so when nifs is above 1 the later values of each spectrum count only
        // in the totals.
        const std::uint64_t c = k % perSpectrum;
        if (c < channels) {
            channelSum[c] += x;
            channelSquares[c] += x * x;
            channelMin[c] = std::min(channelMin[c], x);
            channelMax[c] = std::max(channelMax[c], x);
        }
    }

    if (s.ValuesChecked > 0) {
        const auto n = static_cast<double>(s.ValuesChecked);
        s.Mean = sum / n;
        s.Rms = std::sqrt(squares / n);
        // Population variance E[x²] − mean², clamped at 0 because rounding can push it slightly
        // negative for near-constant data.
        s.Variance = std::max(0.0, squares / n - s.Mean * s.Mean);
        s.StdDeviation = std::sqrt(s.Variance);
        s.DynamicRange = s.Maximum - s.Minimum;

        const double tolerance =
            std::max(std::fabs(s.DynamicRange) * kExtremaRelativeTolerance, kExtremaMinimumTolerance);
        // A second pass is needed because the tolerance depends on the final extrema.
        for (std::uint64_t k = 0; k < total; ++k) {
            const double x = block[k];
            if (!std::isfinite(x))
                continue;
            if (std::fabs(x - s.Minimum) <= tolerance)
                ++s.NearMinimumCount;
            if (std::fabs(x - s.Maximum) <= tolerance)
                ++s.NearMaximumCount;
        }
        // Divided by the count of finite values; when every value is equal, each counts at both
        // extrema and the fraction is 2.0.
        s.ClippingFraction = static_cast<double>(s.NearMinimumCount + s.NearMaximumCount) / n;
    }

    // Every channel is judged over all spectra read, finite or not, so a channel of NaNs is dead.
    const auto n = static_cast<double>(spectra);
    for (std::size_t c = 0; c < channels; ++c) {
        // Divides by all spectra read: 256 spectra of value 5 give mean 5 and variance 25 − 25 =
        // 0, so that channel counts as both constant and dead.
        const double mean = channelSum[c] / n;
        const double variance = std::max(0.0, channelSquares[c] / n - mean * mean);
        if (channelMax[c] - channelMin[c] <= kDegenerateChannelLimit)
            ++s.ConstantChannels;
        if (std::sqrt(variance) <= kDegenerateChannelLimit)
            ++s.ZeroVarianceChannels;
    }
    // Statistics is written only here, once complete, so every early return leaves it at its
    // defaults.
    st = s;
}

void TFilterbankChecker::CheckDataSanity(TFilterbankCheckerResult& result) const {
    const TFilterbankSampleStatistics& s = result.Statistics;
    TFilterbankCheckItem& item = StartItem(result, kDataSanity, "Data sanity");
    // A file whose sampled values are all NaN or infinite has nothing finite to judge, and is no
    // more readable for that.
    if (s.NanInfCount > 0)
        AddFinding(item, kCheckError, "NaN/Inf values detected: " + std::to_string(s.NanInfCount) + ". ");
    // With nothing finite checked, the slot rises to at least warning; an error from NaN/Inf stays
    // an error.
    if (s.ValuesChecked == 0) {
        RaiseCheckSeverity(item, kCheckWarning);
        // Keeps the reason the statistics step gave (a file that is not 32-bit float).
        if (item.Message.empty())
            item.Message = "No statistical data were checked.";
        return;
    }
    if (s.NegativeCount > 0)
        AddFinding(item, kCheckWarning,
                   "Negative power values detected: " + std::to_string(s.NegativeCount) + ". ");
    // Finite values that are all equal can give a standard deviation of 0 here.
    if (s.StdDeviation <= 0)
        AddFinding(item, kCheckError, "Data have zero variance. ");
    FinishItem(item, "Sampled Float32 data are finite and statistically non-degenerate.");
}

void TFilterbankChecker::CheckDynamicRange(TFilterbankCheckerResult& result) const {
    const TFilterbankSampleStatistics& s = result.Statistics;
    TFilterbankCheckItem& item = StartItem(result, kDynamicRange, "Dynamic range");
    if (s.ValuesChecked == 0) {
        RaiseCheckSeverity(item, kCheckWarning);
        item.Message = "Dynamic range was not evaluated.";
        return;
    }
    // DynamicRange is max − min of the finite values, so it is 0 only when all of them are equal.
    if (s.DynamicRange <= 0)
        AddFinding(item, kCheckError, "Zero dynamic range. ");
    if (s.ClippingFraction > kClippingWarningFraction)
        AddFinding(item, kCheckWarning, "More than 2% of sampled values are at the observed extrema. ");
    FinishItem(item, "Dynamic range is usable and no strong clipping signature was found.");
}

void TFilterbankChecker::CheckChannelHealth(TFilterbankCheckerResult& result) const {
    const TFilterbankSampleStatistics& s = result.Statistics;
    TFilterbankCheckItem& item = StartItem(result, kChannelHealth, "Channel health");
    // With no statistics both channel counts are 0, so this item passes even when nothing was
    // evaluated.
    if (s.ZeroVarianceChannels > 0)
        AddFinding(item, kCheckWarning,
                   "Dead/zero-variance channels: " + std::to_string(s.ZeroVarianceChannels) + ". ");
    if (s.ConstantChannels > 0)
        AddFinding(item, kCheckWarning, "Constant channels: " + std::to_string(s.ConstantChannels) + ". ");
    FinishItem(item, "No constant or zero-variance channels found in the sampled data.");
}

void TFilterbankChecker::BuildReport(TFilterbankCheckerResult& result) const {
    result.Warnings = 0;
    result.Errors = 0;
    // Items are counted, not findings: an item with three warnings adds one warning.
    for (const TFilterbankCheckItem& item : result.Items) {
        if (item.Severity == kCheckWarning)
            ++result.Warnings;
        else if (item.Severity == kCheckError)
            ++result.Errors;
    }
    // Example: one warning and one error give 100 − 7 − 25 = 68; four errors give 0, and max keeps
    // larger counts at 0.
    result.QualityScore =
        std::max(0, kFullScore - kScorePerWarning * result.Warnings - kScorePerError * result.Errors);
    result.Passed = result.Errors == 0;
    // Any error gives CHECK REQUIRED and a failed result; warnings alone still pass.
    const std::string verdict = result.Errors >= 1     ? "CHECK REQUIRED"
                                : result.Warnings == 0 ? "PASS"
                                                       : "PASS WITH WARNINGS";
    result.Summary = "Filterbank checker: " + verdict;

    const TFilterbankSampleStatistics& s = result.Statistics;
    std::string r;
    auto line = [&r](const std::string& text) { r += text + kCrlf; };
    line("Tessoral");
    line("FILTERBANK CHECKER REPORT");
    line(std::string(kReportRuleWidth, '='));
    line("");
    line("OVERALL RESULT .......... " + verdict);
    line("QUALITY SCORE ........... " + std::to_string(result.QualityScore) + " / 100");
    line("WARNINGS ................ " + std::to_string(result.Warnings));
    line("ERRORS .................. " + std::to_string(result.Errors));
    line("");
    line("CHECKS");
    for (const TFilterbankCheckItem& item : result.Items) {
        line(item.Name + " .................. " + FilterbankCheckSeverityName(item.Severity));
        line("  " + item.Message);
        line("");
    }
    line("STATISTICS (SAMPLED DATA)");
    line("Values checked ........... " + std::to_string(s.ValuesChecked));
    line("Minimum .................. " + Fixed9(s.Minimum));
    line("Maximum .................. " + Fixed9(s.Maximum));
    line("Mean ..................... " + Fixed9(s.Mean));
    line("RMS ...................... " + Fixed9(s.Rms));
    line("Std deviation ............ " + Fixed9(s.StdDeviation));
    line("Dynamic range ............ " + Fixed9(s.DynamicRange));
    // The fraction is shown as a percentage, so 0.02 becomes 2.
    line("Clipping fraction ........ " + FormatFloat("0.000000", s.ClippingFraction * 100.0) + " %");
    line("NaN/Inf .................. " + std::to_string(s.NanInfCount));
    line("Negative values .......... " + std::to_string(s.NegativeCount));
    line("Zero values .............. " + std::to_string(s.ZeroCount));
    line("Dead channels ............ " + std::to_string(s.ZeroVarianceChannels));
    line("Constant channels ........ " + std::to_string(s.ConstantChannels));
    line("");
    result.Report = std::move(r);
}
