/*
 * Turns a range of spectra into an 8-bit grey image with time along the columns and frequency
 * along the rows. Build splits the spectrum range evenly over the columns and the channels evenly
 * over the rows. It reads up to a few spectra per column, averages linear power and only then
 * converts to dB. The dB grid is sorted to find percentile contrast limits, which map each cell
 * onto 0..255. Any failure clears the image and stores the message for LastError.
 */
#include "filterbank/Waterfallengine.h"

#include "filterbank/Filterbankreader.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

namespace {

// Powers at or below this floor, including zero and negatives, all map to -300 dB, the same value
// as non-finite input.
constexpr double kPowerFloor = 1e-30;
constexpr double kNotFiniteDb = -300.0;
constexpr std::uint64_t kAutoSpectraPerColumnMax = 8;
// Starting extremes that any finite dB value replaces.
constexpr double kDbStartMinimum = 1e300;
constexpr double kPercentMax = 100.0;
constexpr double kGreyLevels = 255.0;

// floor(a x b / c) without overflow: column and sample positions of long files with wide images.
std::uint64_t MulDiv(std::uint64_t a, std::uint64_t b, std::uint64_t c) {
    return static_cast<std::uint64_t>(static_cast<unsigned __int128>(a) * b / c);
}

} // namespace

double SpectrumPowerDb(double p) {
    if (!std::isfinite(p))
        return kNotFiniteDb;
    return 10.0 * std::log10(std::max(p, kPowerFloor));
}

// p is clamped to 0..100, with NaN treated as 0, and then index = trunc(p / 100 x (n - 1)); with n
// = 1000 and p = 2 that gives trunc(19.98) = 19.
double WaterfallPercentile(const double* sortedValues, std::uint64_t n, double p) {
    if (!sortedValues || n == 0)
        return 0.0;
    if (!(p >= 0.0))
        p = 0.0;
    if (p > kPercentMax)
        p = kPercentMax;
    const auto index = static_cast<std::uint64_t>(std::trunc(p / kPercentMax * static_cast<double>(n - 1)));
    return sortedValues[std::min(index, n - 1)];
}

void TWaterfallImage::Clear() {
    Pixels.reset();
    Width = 0;
    Height = 0;
    DbMinimum = DbMaximum = 0.0;
    ContrastLow = ContrastHigh = 0.0;
    FirstSpectrum = LastSpectrum = 0;
}

// Clearing first means a failed call leaves an empty image; new pixels start at 0.
bool TWaterfallImage::Allocate(std::int32_t width, std::int32_t height) {
    Clear();
    if (width <= 0 || height <= 0)
        return false;
    const std::uint64_t size = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
    if (size > kMaxWaterfallPixels)
        return false;
    Pixels.reset(new (std::nothrow) std::uint8_t[size]());
    if (!Pixels)
        return false;
    Width = width;
    Height = height;
    return true;
}

// Out-of-range coordinates read as 0, the same as black.
std::uint8_t TWaterfallImage::Pixel(std::int32_t column, std::int32_t row) const {
    if (!Pixels || column < 0 || row < 0 || column >= Width || row >= Height)
        return 0;
    return Pixels[static_cast<std::size_t>(row) * static_cast<std::size_t>(Width) +
                  static_cast<std::size_t>(column)];
}

bool TWaterfallEngine::Fail(TWaterfallImage& image, const std::string& message) {
    image.Clear();
    lastError_ = message;
    return false;
}

bool TWaterfallEngine::Build(TFilterbankReader& reader, const TWaterfallOptions& options,
                             TWaterfallImage& image) {
    lastError_.clear();
    image.Clear();
    if (!reader.IsOpen())
        return Fail(image, "FilterbankReader is not open.");
    const TFilterbankHeader& h = reader.Header();
    if (h.nifs != 1)
        return Fail(image, "Waterfall currently requires nifs = 1.");
    const std::uint64_t total = reader.SpectrumCount();
    const std::uint64_t first = options.FirstSpectrum;
    if (first >= total)
        return Fail(image, "First spectrum is outside the file.");
    std::uint64_t count = options.SpectrumCount;
    // A count of zero, or one past the end, means every spectrum from first to the end of the
    // file.
    if (count == 0 || count > total - first)
        count = total - first;

    // The width never exceeds the spectrum count and the height never exceeds nchans, so no column
    // or row is empty; a negative MaxWidth becomes 0 and Allocate then fails.
    const auto width = static_cast<std::int32_t>(
        std::min<std::uint64_t>(static_cast<std::uint64_t>(std::max(options.MaxWidth, 0)), count));
    const std::int32_t height = std::min(options.MaxHeight, h.nchans);
    if (!image.Allocate(width, height))
        return Fail(image, "Cannot allocate waterfall image.");

    const auto channels = static_cast<std::uint64_t>(h.nchans);
    if (reader.SamplesPerSpectrum() > kMaxDecodedSpectrumValues)
        return Fail(image, "Cannot allocate waterfall buffers.");
    const std::size_t cells = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    std::vector<double> dbGrid;
    std::vector<float> spectrum;
    std::vector<double> rowSum;
    try {
        dbGrid.resize(cells);
        spectrum.resize(static_cast<std::size_t>(reader.SamplesPerSpectrum()));
        rowSum.resize(static_cast<std::size_t>(height));
    } catch (const std::bad_alloc&) {
        return Fail(image, "Cannot allocate waterfall buffers.");
    }

    double dbMinimum = kDbStartMinimum;
    double dbMaximum = -kDbStartMinimum;
    const auto columns = static_cast<std::uint64_t>(width);
    const auto rows = static_cast<std::uint64_t>(height);
    for (std::uint64_t i = 0; i < columns; ++i) {
        // Column i covers the spectra from first + i x count / width up to before first + (i + 1)
        // x count / width; with count 1000 and width 300, column 1 covers 3..5.
        const std::uint64_t start = first + MulDiv(i, count, columns);
        std::uint64_t end = first + MulDiv(i + 1, count, columns);
        if (end <= start)
            end = start + 1;
        if (end > first + count)
            end = first + count;
        const std::uint64_t span = end - start;

        // Zero selects automatic sampling of up to 8 spectra per column; the count is never more
        // than the column's span.
        std::uint64_t perColumn = options.SpectraPerColumn;
        if (perColumn == 0)
            perColumn = std::min(span, kAutoSpectraPerColumnMax);
        if (perColumn == 0)
            perColumn = 1;
        if (perColumn > span)
            perColumn = span;

        std::fill(rowSum.begin(), rowSum.end(), 0.0);
        for (std::uint64_t j = 0; j < perColumn; ++j) {
            // The samples spread evenly over the span and include its first and last spectrum;
            // with span 10 and 4 samples the offsets are 0, 3, 6 and 9.
            const std::uint64_t s = perColumn == 1 ? start : start + MulDiv(j, span - 1, perColumn - 1);
            if (!reader.ReadSpectrum(s, spectrum.data(), static_cast<std::uint32_t>(spectrum.size())))
                return Fail(image, reader.LastError());
            // 64-bit, since a hostile nchans times the row index overflows 32 bits.
            for (std::uint64_t k = 0; k < rows; ++k) {
                // Row k averages the channels from k x nchans / rows up to before (k + 1) x nchans
                // / rows.
                const std::uint64_t lo = k * channels / rows;
                std::uint64_t hi = (k + 1) * channels / rows;
                if (hi <= lo)
                    hi = lo + 1;
                double sum = 0.0;
                for (std::uint64_t c = lo; c < hi; ++c)
                    sum += spectrum[c];
                rowSum[k] += sum / static_cast<double>(hi - lo);
            }
        }
        for (std::uint64_t k = 0; k < rows; ++k) {
            // dB of the mean linear power of the sampled spectra.
            const double db = SpectrumPowerDb(rowSum[k] / static_cast<double>(perColumn));
            dbGrid[k * columns + i] = db;
            dbMinimum = std::min(dbMinimum, db);
            dbMaximum = std::max(dbMaximum, db);
        }
    }

    std::vector<double> sorted;
    try {
        sorted = dbGrid;
    } catch (const std::bad_alloc&) {
        return Fail(image, "Cannot allocate contrast buffer.");
    }
    std::sort(sorted.begin(), sorted.end());
    double low = WaterfallPercentile(sorted.data(), sorted.size(), options.LowPercentile);
    double high = WaterfallPercentile(sorted.data(), sorted.size(), options.HighPercentile);
    // Unusable or non-increasing percentiles fall back to the full dB range of the grid.
    if (!std::isfinite(low) || !std::isfinite(high) || high <= low) {
        low = dbMinimum;
        high = dbMaximum;
    }
    if (high <= low)
        high = low + 1.0;

    image.DbMinimum = dbMinimum;
    image.DbMaximum = dbMaximum;
    image.ContrastLow = low;
    image.ContrastHigh = high;
    image.FirstSpectrum = first;
    image.LastSpectrum = first + count - 1;
    for (std::size_t p = 0; p < cells; ++p) {
        const double x = std::clamp((dbGrid[p] - low) / (high - low), 0.0, 1.0);
        // Rounds to the nearest grey level, so ContrastLow maps to 0 and ContrastHigh or above to
        // 255; x = 0.5 gives floor(128.0) = 128.
        image.Pixels[p] = static_cast<std::uint8_t>(std::floor(kGreyLevels * x + 0.5));
    }
    return true;
}
