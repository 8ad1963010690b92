// Turns a filterbank file, open in a TFilterbankReader, into an 8-bit grey image of power over time
// (columns) and channel groups (rows): spectra averaged into columns, channels into rows, decibels,
// contrast from percentiles. The waterfall window builds one per file; one IF only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class TFilterbankReader;

// 10 x log10(max(p, 1e-30)); -300 for a value that is not finite.
double SpectrumPowerDb(double p);

// values[trunc(p / 100 x (n - 1))] of an ascending array; p is clamped to 0..100 (NaN counts as 0);
// 0 without values.
double WaterfallPercentile(const double* sortedValues, std::uint64_t n, double p);

inline constexpr std::uint64_t kMaxWaterfallPixels = 200000000;

class TWaterfallImage {
public:
    TWaterfallImage() = default;
    TWaterfallImage(const TWaterfallImage&) = delete;
    TWaterfallImage& operator=(const TWaterfallImage&) = delete;

    // Frees the pixels and zeroes every field.
    void Clear();
    // Clears, then allocates width x height zeroed pixels; false for a size <= 0 or above the limit,
    // or when the memory is not there.
    bool Allocate(std::int32_t width, std::int32_t height);
    // 0 without pixels or outside the image.
    std::uint8_t Pixel(std::int32_t column, std::int32_t row) const;

    std::int32_t Width = 0;                 // columns (time)
    std::int32_t Height = 0;                // rows (channel groups); row 0 holds channel 0
    std::unique_ptr<std::uint8_t[]> Pixels; // row-major, row r column c at r x Width + c
    double DbMinimum = 0.0;
    double DbMaximum = 0.0;
    double ContrastLow = 0.0;  // dB shown as 0
    double ContrastHigh = 0.0; // dB shown as 255
    std::uint64_t FirstSpectrum = 0;
    std::uint64_t LastSpectrum = 0; // inclusive
};

struct TWaterfallOptions {
    std::uint64_t FirstSpectrum = 0;
    std::uint64_t SpectrumCount = 0; // 0: to the end of the file
    std::int32_t MaxWidth = 1000;
    std::int32_t MaxHeight = 512;
    std::uint32_t SpectraPerColumn = 0; // 0: automatic, at most 8
    double LowPercentile = 1.0;
    double HighPercentile = 99.0;
};

class TWaterfallEngine {
public:
    // False with LastError and an empty image on any failure.
    bool Build(TFilterbankReader& reader, const TWaterfallOptions& options, TWaterfallImage& image);
    const std::string& LastError() const { return lastError_; }

private:
    bool Fail(TWaterfallImage& image, const std::string& message);

    std::string lastError_;
};
