/*
 * Tests the band-watch spectrum display by painting it into a small offscreen image and counting
 * or locating pixels by exact colour. The first tests cover the free helpers for converting power
 * to dB and darkening a colour. The rest drive a TBandWatch through UpdateSpectrum or
 * DeliverSpectrumToBandWatch, then call Frame, which paints it. They check the caption, the
 * peak-hold values, the vertical dB range and the theme recolouring. Caption and range are read
 * back only after a Frame call, because several tests expect them to change on the next paint.
 */
#include "receiver/Bandwatch.h"
#include "receiver/IqLevel.h"

#include "platform/RegionalSettings.h"

#include <QImage>
#include <QPainter>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace {

// Odd sizes give a true middle column, kWidth / 2 = 100, and rows 0 to 100, so the top and bottom
// rows of the trace can be named exactly.
constexpr int kWidth = 201;
constexpr int kHeight = 101;
// Black is the background, lime the live trace and yellow the peak-hold trace. The tests expect
// yellow with the default peak hold on and none once it is switched off.
const QRgb kBlack = qRgb(0, 0, 0);
const QRgb kLime = qRgb(0, 255, 0);
const QRgb kYellow = qRgb(255, 255, 0);

// The white fill comes first, so any pixel that Paint leaves untouched stays white. The start-text
// test then counts it as lit against the black background.
QImage Frame(TBandWatch& bandWatch) {
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    bandWatch.Paint(&painter, QRect(0, 0, kWidth, kHeight));
    return image;
}

// Counts exact RGB matches only, so anti-aliased edge shades of a colour are not counted.
int CountColour(const QImage& image, QRgb colour) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += image.pixel(x, y) == colour ? 1 : 0;
    return count;
}

// Row of the trace's pixel in column x, or -1.
int TraceRow(const QImage& image, int x, QRgb colour) {
    // Scans top-down and returns the topmost matching row. The -1 for "not found" then fails every
    // comparison with a real row number.
    for (int y = 0; y < image.height(); ++y)
        if (image.pixel(x, y) == colour)
            return y;
    return -1;
}

// Finite powers above 1e-30 map to 10 * log10(x), so 100 gives 20 dB. 1e-30 itself, zero,
// negatives, NaN and both infinities all give the floor of -300 dB.
TEST(BandWatchMath, PowerToDbTable) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double x, db;
    } cases[] = {{0.0, -300.0},  {1e-31, -300.0}, {1e-30, -300.0},
                 {1.0, 0.0},     {100.0, 20.0},   {0.5, 10.0 * std::log10(0.5)},
                 {-4.0, -300.0}, {nan, -300.0},   {inf, -300.0},
                 {-inf, -300.0}};
    for (const auto& c : cases)
        EXPECT_NEAR(PowerToDb(c.x), c.db, 1e-12) << c.x;
}

// Each channel drops by 12 and is clamped at 0. So (12, 13, 255) becomes (0, 1, 243) and (11, 100,
// 12) becomes (0, 88, 0).
TEST(BandWatchMath, DarkenColorTable) {
    const struct {
        QColor in, out;
    } cases[] = {{QColor(12, 13, 255), QColor(0, 1, 243)},
                 {QColor(0, 0, 0), QColor(0, 0, 0)},
                 {QColor(255, 255, 255), QColor(243, 243, 243)},
                 {QColor(240, 240, 240), QColor(228, 228, 228)},
                 {QColor(11, 100, 12), QColor(0, 88, 0)}};
    for (const auto& c : cases)
        EXPECT_EQ(DarkenColor(c.in).rgb(), c.out.rgb()) << c.in.name().toStdString();
}

TEST(BandWatch, WithoutSpectrumShowsTheStartText) {
    TBandWatch bandWatch;
    QImage image = Frame(bandWatch);
    EXPECT_EQ(bandWatch.Caption(), "");
    EXPECT_EQ(CountColour(image, kLime), 0);
    // The text is the only thing drawn on the black fill, near (12, 12).
    int lit = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            if (image.pixel(x, y) != kBlack) {
                ++lit;
                EXPECT_GE(x, 12);
                EXPECT_GE(y, 12);
            }
    EXPECT_GT(lit, 20);

    // One value is still no spectrum, and Clear forgets a spectrum that was there.
    bandWatch.UpdateSpectrum({1.0});
    Frame(bandWatch);
    EXPECT_EQ(bandWatch.Caption(), "");
    bandWatch.UpdateSpectrum({1.0, 2.0, 3.0});
    Frame(bandWatch);
    EXPECT_NE(bandWatch.Caption(), "");
    bandWatch.Clear();
    EXPECT_EQ(CountColour(Frame(bandWatch), kLime), 0);
    EXPECT_EQ(bandWatch.Caption(), "");
    EXPECT_TRUE(bandWatch.PeakHoldValues().empty());
}

// With the flag true, the middle channel of eight (index 4) is replaced in the stored spectrum
// only.
TEST(BandWatch, DeliveryFillsTheDcChannelOfTheStoredCopyOnly) {
    TBandWatch bandWatch;
    std::string error;
    const std::vector<double> eight = {1, 1, 1, 2, 1000, 6, 1, 1};
    ASSERT_TRUE(DeliverSpectrumToBandWatch(bandWatch, eight, 8, true, error)) << error;
    std::vector<double> expected = eight;
    // 4 is the mean of the neighbouring channels, (2 + 6) / 2. The 1000 in the input does not
    // survive.
    expected[4] = 4.0;
    EXPECT_EQ(bandWatch.Spectrum(), expected);
    // The caller's vector still holds 1000, so delivery works on its own copy.
    EXPECT_EQ(eight[4], 1000.0);

    // Two channels are stored as they are and still draw.
    ASSERT_TRUE(DeliverSpectrumToBandWatch(bandWatch, {5.0, 7.0}, 2, false, error));
    EXPECT_EQ(bandWatch.Spectrum(), (std::vector<double>{5.0, 7.0}));
    EXPECT_GT(CountColour(Frame(bandWatch), kLime), 0);
}

TEST(BandWatch, DeliveryRefusesWrongLengthsAndSpectraWithoutPower) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        std::vector<double> spectrum;
        std::uint32_t channels;
        const char* error;
    } cases[] = {
        {{1, 1, 1, 1}, 8, "BAND WATCH: FFT output channel count does not match Channels."},
        {{}, 0, "BAND WATCH: FFT output channel count does not match Channels."},
        {{-1, nan, 1e300, -0.5},
         4,
         "BAND WATCH: spectrum contains no valid power values. Check SDR sample format and FFT processing."},
    };
    for (const auto& c : cases) {
        TBandWatch bandWatch;
        std::string error;
        EXPECT_FALSE(DeliverSpectrumToBandWatch(bandWatch, c.spectrum, c.channels, true, error));
        EXPECT_EQ(error, c.error);
        // A refused delivery leaves the stored spectrum empty rather than partly filled.
        EXPECT_TRUE(bandWatch.Spectrum().empty());
    }
    // A single valid value (0 counts) is enough.
    TBandWatch bandWatch;
    std::string error;
    // Zero counts as valid power even though PowerToDb puts it on the -300 dB floor.
    EXPECT_TRUE(DeliverSpectrumToBandWatch(bandWatch, {-1, 0.0, nan, -2}, 4, true, error));
}

TEST(BandWatch, PeakHoldKeepsMaximaAndRestartsWithTheChannelCount) {
    TBandWatch bandWatch;
    // Peak hold is on by default: each channel keeps its maximum, so {1,5,2} then {3,1,2} gives
    // {3,5,2}.
    bandWatch.UpdateSpectrum({1, 5, 2});
    bandWatch.UpdateSpectrum({3, 1, 2});
    EXPECT_EQ(bandWatch.PeakHoldValues(), (std::vector<double>{3, 5, 2}));
    bandWatch.SetPeakHold(false);
    // With peak hold off, the held values are frozen rather than cleared or updated.
    bandWatch.UpdateSpectrum({9, 9, 9});
    EXPECT_EQ(bandWatch.PeakHoldValues(), (std::vector<double>{3, 5, 2}));
    bandWatch.SetPeakHold(true);
    // A spectrum with a different channel count restarts the hold from that spectrum instead of
    // comparing channels.
    bandWatch.UpdateSpectrum({1, 2, 3, 4});
    EXPECT_EQ(bandWatch.PeakHoldValues(), (std::vector<double>{1, 2, 3, 4}));
    bandWatch.ResetPeakHold();
    EXPECT_TRUE(bandWatch.PeakHoldValues().empty());
    // After ResetPeakHold, the next spectrum becomes the hold as it is, even though it is lower
    // than every earlier value.
    bandWatch.UpdateSpectrum({0.5, 0.5, 0.5, 0.5});
    EXPECT_EQ(bandWatch.PeakHoldValues(), (std::vector<double>{0.5, 0.5, 0.5, 0.5}));
}

TEST(BandWatch, EqualValuesWithoutPeakHoldLieOnTheTopEdge) {
    TBandWatch bandWatch;
    bandWatch.SetPeakHold(false);
    // All channels are equal, so there is no span to scale. The range is left invalid and the flat
    // trace sits on row 0.
    bandWatch.UpdateSpectrum(std::vector<double>(16, 2.0));
    const QImage image = Frame(bandWatch);
    for (int x : {0, kWidth / 2, kWidth - 1})
        EXPECT_EQ(TraceRow(image, x, kLime), 0) << x;
    EXPECT_FALSE(bandWatch.RangeValid());
    EXPECT_EQ(CountColour(image, kYellow), 0);
}

// Without peak hold, the range is exactly the current minimum to maximum, rebuilt on every paint.
TEST(BandWatch, RangeFollowsEachSpectrumWithoutPeakHold) {
    TBandWatch bandWatch;
    bandWatch.SetPeakHold(false);
    // 0 dB and 20 dB: the low value on the bottom row, the high one on the top row.
    bandWatch.UpdateSpectrum({1.0, 100.0});
    QImage image = Frame(bandWatch);
    EXPECT_EQ(TraceRow(image, 0, kLime), kHeight - 1);
    EXPECT_EQ(TraceRow(image, kWidth - 1, kLime), 0);
    // A weaker spectrum spans the height again.
    bandWatch.UpdateSpectrum({0.01, 1.0});
    image = Frame(bandWatch);
    EXPECT_EQ(TraceRow(image, 0, kLime), kHeight - 1);
    EXPECT_EQ(TraceRow(image, kWidth - 1, kLime), 0);
}

TEST(BandWatch, PeakHoldRangeOnlyGrows) {
    TBandWatch bandWatch;
    bandWatch.UpdateSpectrum({1.0, 100.0}); // 0 and 20 dB
    Frame(bandWatch);
    ASSERT_TRUE(bandWatch.RangeValid());
    // The first range is the minimum - 2 dB to the maximum + 5 dB: 0 - 2 = -2 and 20 + 5 = 25.
    EXPECT_DOUBLE_EQ(bandWatch.RangeLow(), -2.0);
    EXPECT_DOUBLE_EQ(bandWatch.RangeHigh(), 25.0);

    // Weaker: the peak hold keeps the old maxima and the range stays.
    bandWatch.UpdateSpectrum({2.0, 10.0});
    Frame(bandWatch);
    EXPECT_DOUBLE_EQ(bandWatch.RangeLow(), -2.0);
    EXPECT_DOUBLE_EQ(bandWatch.RangeHigh(), 25.0);

    // A maximum within 1 dB of the top raises the top to it + 3 dB.
    bandWatch.UpdateSpectrum({1.0, std::pow(10.0, 2.45)}); // 24.5 dB
    Frame(bandWatch);
    EXPECT_DOUBLE_EQ(bandWatch.RangeHigh(), 24.5 + 3.0);
    EXPECT_DOUBLE_EQ(bandWatch.RangeLow(), -2.0);

    // A minimum within 1 dB of the bottom lowers it to the minimum - 2 dB.
    bandWatch.UpdateSpectrum({std::pow(10.0, -0.15), 1.0}); // -1.5 dB
    const QImage image = Frame(bandWatch);
    EXPECT_DOUBLE_EQ(bandWatch.RangeLow(), -1.5 - 2.0);
    EXPECT_GT(CountColour(image, kYellow), 0);

    // Clear Hold forgets the range; the next paint starts it from that spectrum.
    bandWatch.ResetPeakHold();
    EXPECT_FALSE(bandWatch.RangeValid());
    // Starting over: 0 dB and 10 dB give -2 and 10 + 5 = 15.
    bandWatch.UpdateSpectrum({1.0, 10.0});
    Frame(bandWatch);
    EXPECT_DOUBLE_EQ(bandWatch.RangeLow(), -2.0);
    EXPECT_DOUBLE_EQ(bandWatch.RangeHigh(), 15.0);
}

TEST(BandWatch, NonFinitePowerDrawsAtTheFloor) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    for (double bad : {nan, inf}) {
        TBandWatch bandWatch;
        bandWatch.SetPeakHold(false);
        // The bad channel converts to -300 dB, so the range runs from -300 to 0 dB. The good
        // channels are at the top and the middle channel is at the bottom.
        bandWatch.UpdateSpectrum({1.0, bad, 1.0});
        const QImage image = Frame(bandWatch);
        // Range -300..0 dB: the two good channels on the top row, the bad one on the bottom row.
        EXPECT_EQ(TraceRow(image, 0, kLime), 0);
        EXPECT_EQ(TraceRow(image, kWidth / 2, kLime), kHeight - 1 - 0) << bad;
        EXPECT_EQ(TraceRow(image, kWidth - 1, kLime), 0);
    }
}

TEST(BandWatch, CaptionIsTheCentralAverageWithTheRegionalSeparator) {
    // A German locale uses ',' as the decimal separator in the caption.
    platform::SetRegionalLocaleForTesting(QLocale(QLocale::German, QLocale::Germany));
    TBandWatch bandWatch;
    // 40 channels: the average leaves out 2 at each edge, so the huge edge values do not count.
    std::vector<double> spectrum(40, 100.0);
    spectrum[0] = spectrum[1] = spectrum[38] = spectrum[39] = 1e12;
    bandWatch.UpdateSpectrum(spectrum);
    Frame(bandWatch);
    EXPECT_EQ(bandWatch.Caption(), "AVG: 20,00 dB");
    // The reset locale shows up only after the next Frame, because the caption is rebuilt when
    // painting.
    platform::ResetRegionalLocaleForTesting();
    Frame(bandWatch);
    EXPECT_EQ(bandWatch.Caption(), "AVG: 20.00 dB");
}

TEST(BandWatch, RecolouringMapsTheFrameToTheWindowColours) {
    TBandWatch bandWatch;
    bandWatch.UpdateSpectrum({100.0, 1.0, 1.0, 1.0, 100.0});
    // The second spectrum lowers the live trace while the held maxima stay, so lime and yellow
    // both appear.
    bandWatch.UpdateSpectrum({1.0, 1.0, 1.0, 1.0, 1.0}); // the peak hold keeps the first one's maxima
    QImage image = Frame(bandWatch);
    ASSERT_GT(CountColour(image, kLime), 0);
    ASSERT_GT(CountColour(image, kYellow), 0);
    const int limeBefore = CountColour(image, kLime);
    const int yellowBefore = CountColour(image, kYellow);
    // (0, 128, 0) is the grid colour. It must be present for its mapping to be checked.
    const int gridBefore = CountColour(image, qRgb(0, 128, 0));
    ASSERT_GT(gridBefore, 0);
    const int blackBefore = CountColour(image, kBlack);

    const QColor window(240, 240, 240);
    RecolorBitmapForTheme(&image, window);
    // For window colour (240, 240, 240), the background becomes (228, 228, 228).
    const QRgb background = DarkenColor(window).rgb();
    EXPECT_EQ(CountColour(image, background), blackBefore);
    // Black becomes the background, lime becomes black, yellow becomes red and the grid becomes
    // (0, 57, 0). No lime or yellow is left.
    EXPECT_EQ(CountColour(image, kBlack), limeBefore);
    EXPECT_EQ(CountColour(image, qRgb(255, 0, 0)), yellowBefore);
    EXPECT_EQ(CountColour(image, qRgb(0, 57, 0)), gridBefore);
    EXPECT_EQ(CountColour(image, kLime) + CountColour(image, kYellow), 0);

    // Greys scale between the background and black; white becomes black.
    QImage greys(3, 1, QImage::Format_RGB32);
    greys.setPixel(0, 0, qRgb(0, 0, 0));
    greys.setPixel(1, 0, qRgb(255, 255, 255));
    greys.setPixel(2, 0, qRgb(192, 192, 192));
    // Darkening (112, 52, 212) by 12 gives the background (100, 40, 200).
    RecolorBitmapForTheme(&greys, QColor(112, 52, 212)); // darkened: 100, 40, 200
    EXPECT_EQ(greys.pixel(0, 0), qRgb(100, 40, 200));
    EXPECT_EQ(greys.pixel(1, 0), qRgb(0, 0, 0));
    // Grey g is scaled to background * (255 - g) / 255. So 192 keeps 63/255 of each background
    // channel, 0 gives the background and 255 gives black.
    EXPECT_EQ(greys.pixel(2, 0), qRgb(63 * 100 / 255, 63 * 40 / 255, 63 * 200 / 255));
    // The test expects a null image to be accepted without throwing or crashing. The same holds
    // for the null painter below.
    RecolorBitmapForTheme(nullptr, window);

    // The caption goes on afterwards, black on the background colour.
    bandWatch.DrawCaption(nullptr, QRect(0, 0, kWidth, kHeight), DarkenColor(window));
    QPainter painter(&image);
    bandWatch.DrawCaption(&painter, QRect(0, 0, kWidth, kHeight), DarkenColor(window));
    painter.end();
    // Drawing the caption must leave this point near the top-left corner in the background colour,
    // not in the black text.
    EXPECT_EQ(image.pixel(8, 8), background);
}

} // namespace
