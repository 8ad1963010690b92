/*
 * Tests the waterfall builder by writing synthetic filterbank files through the fixtures, opening
 * each with TFilterbankReader and running TWaterfallEngine::Build into a TWaterfallImage. The file
 * contents are chosen so the expected image can be worked out by hand. Each column averages some
 * spectra and each row averages some channels, in linear power. The dB range, the percentile
 * contrast limits and the 0 to 255 pixels then follow from those means. The helpers
 * SpectrumPowerDb and WaterfallPercentile, and the image's own allocation and bounds checks, are
 * tested directly. Failures are checked for their message and for leaving the image empty.
 */
#include "filterbank/Waterfallengine.h"

#include "filterbank/Filterbankreader.h"
#include "tests/filterbank/InspectionFixtures.h"

#include <cmath>
#include <filesystem>
#include <gtest/gtest.h>
#include <limits>
#include <set>
#include <string>
#include <vector>

using namespace tessoral_test;

namespace {

// Pairs Build's result with the engine's error text so failing builds can be checked by message.
struct Built {
    bool ok = false;
    std::string error;
};

// Open is checked with EXPECT, so a failed open is reported while Build still runs on the reader.
Built BuildFrom(const std::string& path, const TWaterfallOptions& options, TWaterfallImage& image) {
    TFilterbankReader reader;
    EXPECT_TRUE(reader.Open(path)) << reader.LastError();
    TWaterfallEngine engine;
    Built b;
    b.ok = engine.Build(reader, options, image);
    b.error = engine.LastError();
    return b;
}

} // namespace

// Power p maps to 10 * log10(p), so 100 gives 20 dB and 1 gives 0 dB. Zero, negative, NaN and
// infinite powers read -300 dB, as does 1e-31, whose true value would be -310 dB.
TEST(WaterfallEngine, PowerInDecibels) {
    EXPECT_DOUBLE_EQ(SpectrumPowerDb(100.0), 20.0);
    EXPECT_DOUBLE_EQ(SpectrumPowerDb(1.0), 0.0);
    for (double p : {0.0, -5.0, 1e-31, std::numeric_limits<double>::quiet_NaN(),
                     std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()})
        EXPECT_DOUBLE_EQ(SpectrumPowerDb(p), -300.0) << p;
}

// The index is (count - 1) * p / 100 truncated: 100 values at p = 99 give 98.01, so index 98. p is
// held to 0..100, NaN counts as 0, and an empty or null array gives 0.
TEST(WaterfallEngine, PercentilePicksTruncatedIndex) {
    std::vector<double> v(101);
    for (std::size_t i = 0; i < v.size(); ++i)
        v[i] = static_cast<double>(i);
    EXPECT_EQ(WaterfallPercentile(v.data(), 101, 99), 99.0);
    EXPECT_EQ(WaterfallPercentile(v.data(), 100, 99), 98.0);
    EXPECT_EQ(WaterfallPercentile(v.data(), 100, 1), 0.0);
    EXPECT_EQ(WaterfallPercentile(v.data(), 101, -3), 0.0);
    EXPECT_EQ(WaterfallPercentile(v.data(), 101, std::numeric_limits<double>::quiet_NaN()), 0.0);
    EXPECT_EQ(WaterfallPercentile(v.data(), 101, 250), 100.0);
    EXPECT_EQ(WaterfallPercentile(v.data(), 0, 50), 0.0);
    EXPECT_EQ(WaterfallPercentile(nullptr, 5, 50), 0.0);
}

// Zero or negative sizes are refused, as are a 200,000,001-wide image and 20000 by 10001
// (200,020,000 pixels).
TEST(WaterfallEngine, ImageAllocationLimits) {
    TWaterfallImage image;
    EXPECT_FALSE(image.Allocate(0, 10));
    EXPECT_FALSE(image.Allocate(10, -1));
    EXPECT_FALSE(image.Allocate(200000001, 1));
    EXPECT_FALSE(image.Allocate(20000, 10001));
    ASSERT_TRUE(image.Allocate(3, 2));
    EXPECT_EQ(image.Width, 3);
    EXPECT_EQ(image.Height, 2);
    // Pixels are row-major, so (column 2, row 1) of a 3-wide image is index 1 * 3 + 2 = 5.
    image.Pixels[1 * 3 + 2] = 77;
    EXPECT_EQ(image.Pixel(2, 1), 77);
    // Pixel returns 0 for any column or row outside the image instead of reading past the buffer.
    EXPECT_EQ(image.Pixel(3, 1), 0);
    EXPECT_EQ(image.Pixel(-1, 0), 0);
    EXPECT_EQ(image.Pixel(0, 2), 0);
    image.Clear();
    EXPECT_EQ(image.Pixel(0, 0), 0);
    EXPECT_EQ(image.Width, 0);
}

// 100 spectra of 1024 channels: one spectrum per column, two channels per row (channel c holds c,
// so row k averages 2k and 2k + 1).
TEST(WaterfallEngine, ShortFileOneSpectrumPerColumnTwoChannelsPerRow) {
    TempFolder folder;
    const std::string path =
        WriteFloatFilterbank(folder.File("a.fil"), 1024, 100,
                             [](std::uint64_t, std::uint32_t c) { return static_cast<float>(c); });
    TWaterfallImage image;
    ASSERT_TRUE(BuildFrom(path, {}, image).ok);
    EXPECT_EQ(image.Width, 100);
    EXPECT_EQ(image.Height, 512);
    EXPECT_EQ(image.FirstSpectrum, 0u);
    EXPECT_EQ(image.LastSpectrum, 99u);
    // Row 0 averages channels 0 and 1 to 0.5, about -3.01 dB; row 511 averages 1022 and 1023 to
    // 1022.5.
    EXPECT_DOUBLE_EQ(image.DbMinimum, 10 * std::log10(0.5));
    EXPECT_DOUBLE_EQ(image.DbMaximum, 10 * std::log10(1022.5));
    // Row 0 is channel 0, the weakest; every column is the same spectrum.
    EXPECT_EQ(image.Pixel(0, 0), 0);
    EXPECT_EQ(image.Pixel(99, 511), 255);
    for (int row = 1; row < image.Height; ++row)
        EXPECT_GE(image.Pixel(50, row), image.Pixel(50, row - 1));
}

// 10,000 spectra in 1000 columns of span 10, eight spectra each at offsets 0,1,2,3,5,6,7,9. Spectrum s
// holds s + 1 everywhere, so a column's mean tells which spectra it read.
TEST(WaterfallEngine, LongFileSpreadsEightSpectraOverEachColumn) {
    TempFolder folder;
    const std::string path =
        WriteFloatFilterbank(folder.File("long.fil"), 4, 10000,
                             [](std::uint64_t s, std::uint32_t) { return static_cast<float>(s + 1); });
    TWaterfallImage image;
    ASSERT_TRUE(BuildFrom(path, {}, image).ok);
    EXPECT_EQ(image.Width, 1000);
    EXPECT_EQ(image.Height, 4);
    // The offsets sum to 34, so the mean offset is 4.25. Column 0 averages spectra 0 to 9 at those
    // offsets with values s + 1, giving 5.25. The last column starts at spectrum 9990, giving 9991
    // + 4.25.
    const double offsetMean = (0 + 1 + 2 + 3 + 5 + 6 + 7 + 9) / 8.0;
    EXPECT_DOUBLE_EQ(image.DbMinimum, 10 * std::log10(1 + offsetMean));
    EXPECT_DOUBLE_EQ(image.DbMaximum, 10 * std::log10(9991 + offsetMean));

    TWaterfallOptions one;
    // One spectrum per column reads only offset 0, so column 0 holds 1 (0 dB) and the last column
    // holds 9991.
    one.SpectraPerColumn = 1;
    ASSERT_TRUE(BuildFrom(path, one, image).ok);
    EXPECT_DOUBLE_EQ(image.DbMinimum, 0.0);
    EXPECT_DOUBLE_EQ(image.DbMaximum, 10 * std::log10(9991.0));

    // More per column than the span holds reads each spectrum of the span once.
    TWaterfallOptions many;
    // With 50 asked for and only 10 in the span, the first column averages all of 1..10, which is
    // 5.5.
    many.SpectraPerColumn = 50;
    ASSERT_TRUE(BuildFrom(path, many, image).ok);
    EXPECT_DOUBLE_EQ(image.DbMinimum, 10 * std::log10(5.5));
}

// A pulse train over a flat background, plus one spike far above it: the contrast comes from the 1st
// and 99th percentiles, so the pulses are white, the background black, and the spike, clipped to white,
// does not dim the pulses.
TEST(WaterfallEngine, PulsesStandOutWithPercentileContrast) {
    TempFolder folder;
    // Span 2 makes column k read spectra 2k and 2k + 1, so spectrum 1101 shares column 550 with
    // spectrum 1100, which is not a pulse.
    constexpr std::uint64_t kSpikeSpectrum = 1101; // read by column 550, with spectrum 1100
    const std::string path =
        WriteFloatFilterbank(folder.File("pulses.fil"), 16, 2000, [](std::uint64_t s, std::uint32_t) {
            if (s == kSpikeSpectrum)
                return 1e6f;
            // Spectra 0 to 3 of every 200 fall in columns 0 and 1 of every 100 columns, which
            // gives 20 pulse columns.
            return s % 200 < 4 ? 100.0f : 1.0f; // a 4-spectrum pulse every 200 spectra
        });
    TWaterfallImage image;
    ASSERT_TRUE(BuildFrom(path, {}, image).ok);
    ASSERT_EQ(image.Width, 1000); // span 2: both spectra of a column are read
    EXPECT_DOUBLE_EQ(image.DbMinimum, 0.0);
    // The brightest column is 550, the mean of background 1 and spike 1e6.
    EXPECT_DOUBLE_EQ(image.DbMaximum, 10 * std::log10((1.0 + 1e6) / 2));
    // 16,000 pixels: 15,664 at 0 dB, 320 pulse pixels at 20 dB, 16 spike pixels above.
    EXPECT_DOUBLE_EQ(image.ContrastLow, 0.0);
    EXPECT_DOUBLE_EQ(image.ContrastHigh, 20.0);
    for (int c = 0; c < image.Width; ++c) {
        // The spike column sits above ContrastHigh and is clipped to 255, the same as the pulse
        // columns.
        const int expected = (c % 100 < 2 || c == 550) ? 255 : 0;
        for (int r = 0; r < image.Height; ++r)
            ASSERT_EQ(image.Pixel(c, r), expected) << "column " << c << ", row " << r;
    }
}

// 256 channels fit within the default height, so each row holds one channel, with values 1 to 256.
TEST(WaterfallEngine, OneChannelPerRowUpTo256Channels) {
    TempFolder folder;
    const std::string path =
        WriteFloatFilterbank(folder.File("c.fil"), 256, 30,
                             [](std::uint64_t, std::uint32_t c) { return static_cast<float>(c + 1); });
    TWaterfallImage image;
    ASSERT_TRUE(BuildFrom(path, {}, image).ok);
    EXPECT_EQ(image.Width, 30);
    EXPECT_EQ(image.Height, 256);
    EXPECT_DOUBLE_EQ(image.DbMinimum, 0.0);
    EXPECT_DOUBLE_EQ(image.DbMaximum, 10 * std::log10(256.0));
}

TEST(WaterfallEngine, FlatAndZeroFilesGiveBlackImages) {
    TempFolder folder;
    for (float level : {3.0f, 0.0f, -1.0f}) {
        const std::string path = WriteFloatFilterbank(
            folder.File("flat.fil"), 16, 40, [level](std::uint64_t, std::uint32_t) { return level; });
        TWaterfallImage image;
        ASSERT_TRUE(BuildFrom(path, {}, image).ok);
        // Level 0 and level -1 both fall to the -300 dB floor.
        const double db = level > 0 ? 10 * std::log10(static_cast<double>(level)) : -300.0;
        EXPECT_DOUBLE_EQ(image.DbMinimum, db);
        EXPECT_DOUBLE_EQ(image.DbMaximum, db);
        EXPECT_DOUBLE_EQ(image.ContrastLow, db);
        // When the percentile limits coincide, the high limit becomes low + 1 dB, and every pixel,
        // sitting at the low limit, is black.
        EXPECT_DOUBLE_EQ(image.ContrastHigh, db + 1);
        for (int r = 0; r < image.Height; ++r)
            for (int c = 0; c < image.Width; ++c)
                ASSERT_EQ(image.Pixel(c, r), 0);
    }
}

TEST(WaterfallEngine, SpectrumRangeOptions) {
    TempFolder folder;
    const std::string path =
        WriteFloatFilterbank(folder.File("r.fil"), 8, 20,
                             [](std::uint64_t s, std::uint32_t) { return static_cast<float>(s + 1); });
    TWaterfallImage image;
    TWaterfallOptions from5;
    from5.FirstSpectrum = 5;
    ASSERT_TRUE(BuildFrom(path, from5, image).ok);
    // Starting at spectrum 5 of 20 leaves spectra 5 to 19, 15 columns of one spectrum each; the
    // weakest is spectrum 5, with value 6.
    EXPECT_EQ(image.Width, 15);
    EXPECT_EQ(image.FirstSpectrum, 5u);
    EXPECT_EQ(image.LastSpectrum, 19u);
    EXPECT_DOUBLE_EQ(image.DbMinimum, 10 * std::log10(6.0));

    // A copy of from5, so it still starts at 5; four spectra are 5 to 8.
    TWaterfallOptions some = from5;
    some.SpectrumCount = 4;
    ASSERT_TRUE(BuildFrom(path, some, image).ok);
    EXPECT_EQ(image.LastSpectrum, 8u);
    EXPECT_EQ(image.Width, 4);

    TWaterfallOptions past;
    // 20 equals the spectrum count, so the first spectrum lies one past the last one in the file.
    past.FirstSpectrum = 20;
    const Built b = BuildFrom(path, past, image);
    EXPECT_FALSE(b.ok);
    EXPECT_EQ(b.error, "First spectrum is outside the file.");
    EXPECT_EQ(image.Width, 0);
    EXPECT_FALSE(image.Pixels);
}

TEST(WaterfallEngine, RefusesClosedReaderAndTwoIfs) {
    TWaterfallEngine engine;
    TWaterfallImage image;
    TFilterbankReader closed;
    EXPECT_FALSE(engine.Build(closed, {}, image));
    EXPECT_EQ(engine.LastError(), "FilterbankReader is not open.");

    TempFolder folder;
    const std::string path =
        WriteRawFilterbank(folder.File("two.fil"), EssentialHeader(8, 4, 2), std::string(8 * 5, '\x10'));
    const Built b = BuildFrom(path, {}, image);
    EXPECT_FALSE(b.ok);
    EXPECT_EQ(b.error, "Waterfall currently requires nifs = 1.");
}

TEST(WaterfallEngine, ReadFailureClearsTheImage) {
    TempFolder folder;
    const std::string path =
        WriteFloatFilterbank(folder.File("shrink.fil"), 64, 4000,
                             [](std::uint64_t s, std::uint32_t) { return static_cast<float>(s); });
    TFilterbankReader reader;
    ASSERT_TRUE(reader.Open(path));
    // Cut after Open to 10 spectra of 64 four-byte channels, so Build, working from the opened
    // reader, reads past what is left of the file.
    std::filesystem::resize_file(path, reader.Header().HeaderSize + 64 * 4 * 10);
    TWaterfallEngine engine;
    TWaterfallImage image;
    EXPECT_FALSE(engine.Build(reader, {}, image));
    EXPECT_EQ(engine.LastError(), "Cannot read complete raw spectrum.");
    EXPECT_FALSE(image.Pixels);
    EXPECT_EQ(image.Height, 0);
}

// A 1-bit spectrum decodes to 32 times its raw size: a header within the reader's raw limit may still
// ask for gigabytes of float32, which the build refuses before allocating anything.
TEST(WaterfallEngine, HugeChannelCountsAreRefusedBeforeAllocating) {
    // At 1 bit, 1 << 24 channels are 2 MiB raw but 64 MiB as float32 and still build; eight more
    // channels are refused. Each file has exactly one spectrum of nchans / 8 bytes.
    struct Case {
        std::int32_t nchans;
        bool builds;
    };
    const Case cases[] = {
        {1 << 24, true},
        {(1 << 24) + 8, false},
        {2147483640, false}, // 8 GiB of float32 from a 256 MiB spectrum
    };
    TempFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nchans);
        const std::string path =
            WriteSparseFilterbank(folder.File("wide.fil"), EssentialHeader(1, c.nchans), c.nchans / 8);
        TWaterfallImage image;
        const Built b = BuildFrom(path, {}, image);
        EXPECT_EQ(b.ok, c.builds) << b.error;
        if (c.builds) {
            EXPECT_EQ(image.Width, 1);
            EXPECT_EQ(image.Height, 512);
        } else {
            EXPECT_EQ(b.error, "Cannot allocate waterfall buffers.");
            EXPECT_FALSE(image.Pixels);
        }
    }
}

// Row k times nchans passes 2^31 here; the row still finds its own channel.
TEST(WaterfallEngine, ManyChannelsMapToRowsWithoutOverflow) {
    // With 100,000 rows of one channel each, row k times 100,000 passes 2^31 from row 21,475 on.
    TempFolder folder;
    constexpr std::int32_t kChannels = 100000;
    std::string data(kChannels, '\0');
    for (std::int32_t c = 0; c < kChannels; ++c)
        data[c] = static_cast<char>(1 + c % 200);
    const std::string path = WriteRawFilterbank(folder.File("wide.fil"), EssentialHeader(8, kChannels), data);
    TWaterfallOptions options;
    options.MaxHeight = kChannels;
    TWaterfallImage image;
    ASSERT_TRUE(BuildFrom(path, options, image).ok);
    EXPECT_EQ(image.Height, kChannels);
    EXPECT_EQ(image.Width, 1);
    EXPECT_DOUBLE_EQ(image.DbMinimum, 0.0);
    EXPECT_DOUBLE_EQ(image.DbMaximum, 10 * std::log10(200.0));
    EXPECT_EQ(image.Pixel(0, 0), 0);
    // The last row matching row 199 shows that the last rows read their own channels despite the
    // overflow in row times nchans.
    EXPECT_EQ(image.Pixel(0, kChannels - 1), image.Pixel(0, 199));
}

// The simulated pulsar: 187,520 spectra of 64 channels at 2 bits, in 1000 columns.
TEST(WaterfallEngine, RealTutorialFileGivesANonFlatImage) {
    // Width 1000 and height 64 come from the file's 187,520 spectra and 64 channels.
    TWaterfallImage image;
    ASSERT_TRUE(BuildFrom(TESSORAL_TEST_DATA "/filterbank/tutorial.fil", {}, image).ok);
    EXPECT_EQ(image.Width, 1000);
    EXPECT_EQ(image.Height, 64);
    EXPECT_EQ(image.LastSpectrum, 187519u);
    EXPECT_GT(image.ContrastHigh, image.ContrastLow);
    // 2-bit samples averaged over 8 spectra give few distinct levels, spread from black to white.
    std::set<int> levels;
    for (int r = 0; r < image.Height; ++r)
        for (int c = 0; c < image.Width; ++c)
            levels.insert(image.Pixel(c, r));
    // At least five distinct levels, with black and white both present, show the contrast spreads
    // the pixels over the whole range.
    EXPECT_GE(levels.size(), 5u);
    EXPECT_EQ(*levels.begin(), 0);
    EXPECT_EQ(*levels.rbegin(), 255);
}
