// The MULTI-BIN rows as texts and pictures, from rows made here: the grid's cells, the best row and its
// status line (ties keep the larger count, NaN never wins), the z-standardised profiles, MultiBin.csv in
// the C and de_DE number forms (a decimal comma never splits a field), and the plot drawn on an image.
#include "minipresto/views/MultiBinTable.h"
#include "minipresto/views/MultiBinPlot.h"
#include "tests/app/RegionalLocales.h"
#include "tests/minipresto/MultiBinTestSupport.h"
#include "tests/minipresto/PlotGrab.h"

#include <QImage>
#include <QPainter>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

using namespace tessoral_test;

namespace {

// Quiet NaN used as a calibrated sigma that BestMultiBinRow must pass over, whether it comes
// first, sits between finite values or fills every row.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Every field is fixed except the bin count and the calibrated sigma, and BinWidthMs follows from
// the period: 250.00512345678 / 512 ≈ 0.48829126, which the grid shows as 0.4883 and the CSV keeps
// as 0.48829126.
TMPMultiBinResult Row(std::int32_t bins, double calibratedSigma) {
    TMPMultiBinResult row;
    row.ProfileBins = bins;
    row.BestPeriodMs = 250.00512345678;
    row.BinWidthMs = row.BestPeriodMs / bins;
    row.DeltaAvailable = true;
    row.DeltaUs = -1.2346;
    row.SnrLinear = 57.53631;
    row.ChiSquare = 13856.6264;
    row.ReducedChiSquare = 219.946451;
    row.TheoreticalP = 1.23456789012e-7;
    row.TheoreticalSigma = 38.0;
    row.CalibratedP = 2.5e-12;
    row.CalibratedSigma = calibratedSigma;
    // An all-zero profile of length bins standardises to zeros, which is why the first CSV profile
    // line expects "0" for both the value and the normalized value.
    row.Profile.assign(static_cast<std::size_t>(bins), 0.0);
    return row;
}

// Splits only on CR LF pairs, so a lone LF stays inside a line; text after the last pair is
// dropped and flagged by the check below, and an empty text gives no lines and passes.
std::vector<std::string> SplitCrLf(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    // start moves two past each pair, so the next search begins after the LF.
    for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(text.substr(start, end - start));
    EXPECT_EQ(start, text.size()) << "the text ends with CR LF";
    return lines;
}

// The expected texts are written with '.', and n turns each '.' into ',' under de_DE, so one list
// checks both number forms of all 11 cells.
TEST(MultiBinTable, GridTextsInBothNumberForms) {
    TMPMultiBinResult row = Row(512, 6.4249);
    for (const RegionalCase& regional : kRegionalCases) {
        SCOPED_TRACE(regional.name);
        RegionalScope scope(regional);
        // The comma form is chosen by the case name rather than read from the locale, so a de_DE
        // scope that yields '.' fails here.
        const bool comma = std::string(regional.name) == "de_DE";
        auto n = [comma](std::string text) {
            if (comma)
                for (char& ch : text)
                    if (ch == '.')
                        ch = ',';
            return text;
        };
        row.DeltaAvailable = true;
        // Worked cells: DeltaUs -1.2346 gives "-1.235" (three decimals), SnrLinear 57.53631 gives
        // "57.54", TheoreticalP is written in exponent form with a three-digit exponent, and the
        // calibrated sigma 6.4249 gives "6.42".
        EXPECT_EQ(MultiBinGridTexts(row),
                  (std::array<std::string, 11>{"512", n("0.4883"), n("250.00512346"), n("-1.235"), n("57.54"),
                                               n("13856.63"), n("219.946"), n("1.234567890E-007"), n("38.00"),
                                               n("2.500000000E-012"), n("6.42")}));
        // With no delta only cell 3 changes, and it reads "--" in both number forms.
        row.DeltaAvailable = false;
        EXPECT_EQ(MultiBinGridTexts(row)[3], "--");
    }
}

TEST(MultiBinTable, BestRowIsTheFirstStrictlyHighestCalibratedSigma) {
    struct Case {
        const char* name;
        std::vector<double> sigmas;
        int best;
    };
    // Sigmas go to 512, 256, 128 and 64 bins in order. A tie goes to the earlier row (index 1, 256
    // bins) because only a strictly higher sigma replaces the best. Negative sigmas can still win,
    // so there is no zero threshold. All-NaN and empty lists both give -1.
    const Case cases[] = {
        {"highest in the middle", {1.0, 6.4, 3.0, 2.0}, 1},
        {"tie keeps the larger count", {2.0, 5.0, 5.0, 1.0}, 1},
        {"NaN never wins", {kNaN, 3.0, kNaN, 2.0}, 1},
        {"all NaN", {kNaN, kNaN, kNaN, kNaN}, -1},
        {"below zero still wins", {-3.0, -2.0, -5.0, -4.0}, 1},
        {"no rows", {}, -1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        std::vector<TMPMultiBinResult> rows;
        // Halving gives 512, 256, 128, 64 for the four sigmas, so a row's index also fixes its
        // count.
        std::int32_t bins = 512;
        for (double sigma : k.sigmas) {
            rows.push_back(Row(bins, sigma));
            bins /= 2;
        }
        EXPECT_EQ(BestMultiBinRow(rows), k.best);
    }
    // 256 and 128 tie at 6.4249, so the status line must name 256.
    const std::vector<TMPMultiBinResult> rows = {Row(512, 1.0), Row(256, 6.4249), Row(128, 6.4249),
                                                 Row(64, 2.0)};
    // The status is the given prefix, then the counts in row order joined by " / ", then the best
    // row's count and its sigma to two decimals.
    EXPECT_EQ(MultiBinBestRowStatus("Suggested: 256", rows, BestMultiBinRow(rows)),
              "Suggested: 256 | tested: 512 / 256 / 128 / 64 | highest calibrated significance: 256 bins, "
              "sigma = 6.42 (direct calibrated result; no multi-bin correction applied).");
}

// Each value has the mean subtracted and is divided by the population spread, so z[0] = (1 - 2.5)
// / sqrt(1.25) ≈ -1.342.
TEST(MultiBinTable, StandardisedProfiles) {
    // Mean 2.5, population variance 1.25.
    const std::vector<double> z = StandardizedProfile({1.0, 2.0, 3.0, 4.0});
    const double spread = std::sqrt(1.25);
    ASSERT_EQ(z.size(), 4u);
    EXPECT_DOUBLE_EQ(z[0], -1.5 / spread);
    EXPECT_DOUBLE_EQ(z[3], 1.5 / spread);
    // Zero spread, from constant or single values, gives zeros rather than a division by zero, and
    // empty input gives empty output.
    EXPECT_EQ(StandardizedProfile({7.0, 7.0, 7.0}), (std::vector<double>{0.0, 0.0, 0.0}));
    EXPECT_EQ(StandardizedProfile({7.0}), (std::vector<double>{0.0}));
    EXPECT_TRUE(StandardizedProfile({}).empty());
}

TEST(MultiBinTable, CsvKeepsElevenFieldsInBothNumberForms) {
    std::vector<TMPMultiBinResult> rows = {Row(512, 6.0), Row(256, 5.0), Row(128, 4.0), Row(64, 3.0)};
    // Row 1 without a delta must write an empty field, not the grid's "--".
    rows[1].DeltaAvailable = false;
    // An 8-value profile with ProfileBins 8 gives a short, hand-checkable block at the end of the
    // file.
    rows[3].Profile = {1.0, 2.0, 3.0, 4.0, 1.0, 2.0, 3.0, 4.0};
    rows[3].ProfileBins = 8;
    rows[2].Profile.clear(); // a row without a profile writes no profile lines
    for (const RegionalCase& regional : kRegionalCases) {
        SCOPED_TRACE(regional.name);
        RegionalScope scope(regional);
        // The separator comes from the scoped locale and is passed in explicitly; MultiBinCsvText
        // does not look it up itself.
        const std::string separator = platform::DecimalSeparator();
        const std::string text = MultiBinCsvText(rows, separator);
        // The file must not start with a UTF-8 byte order mark.
        EXPECT_NE(text.substr(0, 3), "\xEF\xBB\xBF");
        const std::vector<std::string> lines = SplitCrLf(text);
        ASSERT_EQ(lines.size(), 11u + 512 + 256 + 8);
        EXPECT_EQ(lines[0], "profile_bins,bin_width_ms,best_period_ms,delta_us,snr,chi2,reduced_chi2,theo_p,"
                            "theo_sigma,cal_p,cal_sigma");
        const auto n = [&](std::string value) {
            for (char& ch : value)
                if (ch == '.')
                    ch = separator[0];
            return value;
        };
        // The CSV carries more digits than the grid: bin width to 8 decimals, SNR to 4, chi2 to 6,
        // exponents without padding, and sigmas to 4 decimals.
        EXPECT_EQ(
            SplitCsvFields(lines[1]),
            (std::vector<std::string>{"512", n("0.48829126"), n("250.00512346"), n("-1.235"), n("57.5363"),
                                      n("13856.626400"), n("219.946451"), n("1.23456789012E-7"), n("38.0000"),
                                      n("2.50000000000E-12"), n("6.0000")}));
        EXPECT_EQ(SplitCsvFields(lines[2])[3], "");
        for (int i = 1; i <= 4; ++i)
            EXPECT_EQ(SplitCsvFields(lines[i]).size(), 11u) << lines[i];
        // In the comma form the first 18 characters are the unquoted count, the quoted bin width,
        // a field comma and the opening quote of the period.
        if (separator == ",") {
            // Only fields that hold a comma are quoted.
            EXPECT_EQ(lines[1].substr(0, 18), "512,\"0,48829126\",\"");
        } else {
            // In the '.' form no field needs quoting, so the row has no quote at all.
            EXPECT_EQ(lines[1].find('"'), std::string::npos);
        }
        EXPECT_EQ(std::vector<std::string>(lines.begin() + 5, lines.begin() + 11),
                  (std::vector<std::string>{
                      "", "# MULTI-BIN reports direct theoretical and calibrated p/sigma values.",
                      "# No correction across the tested profile-bin counts is applied in this release.", "",
                      "# PROFILE_DATA - numerical data underlying Images\\MultiBin.png",
                      "profile_bins,profile_bin,phase,profile_value,normalized_value"}));
        // The phase is the bin centre: (0 + 0.5) / 512 = 0.0009765625, written to 9 decimals as
        // 0.000976563.
        EXPECT_EQ(SplitCsvFields(lines[11]),
                  (std::vector<std::string>{"512", "0", n("0.000976563"), "0", "0"}));
        // The 8-bin profile: mean 2.5, spread sqrt(1.25).
        const std::vector<std::string> last = SplitCsvFields(lines.back());
        EXPECT_EQ(last[0], "8");
        EXPECT_EQ(last[1], "7");
        // The last line is bin 7 of the 8-bin profile: phase (7 + 0.5) / 8 = 0.9375, value 4,
        // normalized (4 - 2.5) / sqrt(1.25) = 1.34164078649987.
        EXPECT_EQ(last[2], n("0.937500000"));
        EXPECT_EQ(last[3], "4");
        EXPECT_EQ(last[4], n("1.34164078649987"));
        // Every profile line keeps 5 fields, which under de_DE holds only if the decimal commas
        // are quoted.
        for (std::size_t i = 11; i < lines.size(); ++i)
            ASSERT_EQ(SplitCsvFields(lines[i]).size(), 5u) << lines[i];
    }
}

// The image starts black, so any pixel PaintMultiBinPlot leaves unpainted shows as black.
QImage Paint(int width, int height, const std::vector<TMPMultiBinResult>& rows) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::black);
    QPainter canvas(&image);
    PaintMultiBinPlot(canvas, width, height, rows);
    return image;
}

// Boxes 119 wide or 89 high, and 0x0 clamped to 1x1, must come out entirely white: only the white
// box is drawn.
TEST(MultiBinPlot, SmallBoxesStayWhite) {
    const std::vector<TMPMultiBinResult> rows = {Row(64, 1.0)};
    for (const QSize size : {QSize(119, 300), QSize(300, 89), QSize(0, 0)}) {
        const QImage image = Paint(std::max(size.width(), 1), std::max(size.height(), 1), rows);
        EXPECT_EQ(CountColour(image, qRgb(255, 255, 255), image.rect()), image.width() * image.height())
            << size.width() << "x" << size.height();
    }
    // Big enough for the box, too low for the plot area: white, no title.
    const QImage low = Paint(300, 111, {Row(64, 1.0)});
    // At 300x111 every pixel is still white, so neither a title nor a frame is drawn.
    EXPECT_EQ(CountColour(low, qRgb(255, 255, 255), low.rect()), 300 * 111);
}

// Neither an empty list nor a row with one profile value has a curve to draw.
TEST(MultiBinPlot, PlaceholderWithoutProfiles) {
    TMPMultiBinResult single = Row(64, 1.0);
    single.Profile = {1.0}; // one value is no profile to draw
    for (const std::vector<TMPMultiBinResult>& rows : {std::vector<TMPMultiBinResult>{}, {single}}) {
        const QImage image = Paint(400, 200, rows);
        const int white = CountColour(image, qRgb(255, 255, 255), image.rect());
        // Fewer white pixels than the whole image shows that something, the placeholder text, was
        // drawn.
        EXPECT_LT(white, 400 * 200); // the text
        EXPECT_EQ(CountColour(image, qRgb(255, 255, 255), QRect(0, 40, 400, 160)),
                  400 * 160); // only at the top
    }
}

// Four spikes at different phases: each curve reaches the top of the range at its own spike, in its own
// colour; the frame and the ticks are silver; the zero line crosses at the baseline's level.
TEST(MultiBinPlot, StandardisedCurvesInTheRowColours) {
    // Each spike sits at bin centre (spike + 0.5) / bins, e.g. 8.5 / 64 ≈ 0.13 and 7.5 / 8 =
    // 0.9375.
    const std::int32_t bins[] = {64, 32, 16, 8};
    const int spike[] = {8, 12, 10, 7}; // phases 0.13, 0.39, 0.66, 0.94
    std::vector<TMPMultiBinResult> rows;
    for (int i = 0; i < 4; ++i) {
        TMPMultiBinResult row = Row(bins[i], 1.0);
        // A single 1.0 among zeros standardises to sqrt(n - 1) at the spike, giving the curve's
        // highest point.
        row.Profile[static_cast<std::size_t>(spike[i])] = 1.0;
        rows.push_back(row);
    }
    constexpr int W = 600, H = 300;
    const QImage image = Paint(W, H, rows);
    // The plot-area edges for a 600x300 image, so the area spans 534 by 209 pixels.
    const int left = 52, top = 43, right = W - 14, bottom = H - 48;
    // A spike of n values standardises to sqrt(n - 1), the rest to -1 / sqrt(n - 1): the range runs from
    // the 8-bin baseline to the 64-bin spike, widened by 8 % at both ends.
    const double zHigh = std::sqrt(63.0);
    // The 8-bin baseline, ≈ -0.378, is the lowest value of all, since -1 / sqrt(n - 1) is most
    // negative for the smallest n; zHigh is sqrt(63) ≈ 7.937.
    const double zLow = -1.0 / std::sqrt(7.0);
    // The span is ≈ 8.315 and the 8 % pad ≈ 0.665, so low ≈ -1.043 and high ≈ 8.602.
    const double low = zLow - 0.08 * (zHigh - zLow);
    const double high = zHigh + 0.08 * (zHigh - zLow);
    // Maps z linearly to a row and truncates; for z = 0 it gives (1.043 / 9.645) × 209 ≈ 22.6, so
    // 22 and y = 230.
    const auto yOf = [&](double z) {
        return bottom - static_cast<int>(std::trunc((z - low) / (high - low) * (bottom - top)));
    };
    const QRgb colours[] = {qRgb(0, 0, 255), qRgb(255, 0, 0), qRgb(0, 128, 0), qRgb(255, 0, 255)};
    for (int i = 0; i < 4; ++i) {
        const int n = bins[i];
        // The spike's bin centre, e.g. 64 bins at spike 8: 534 × 8.5 / 64 ≈ 70.9, giving 70 and x
        // = 122.
        const int x = left + static_cast<int>(std::trunc((right - left) * (spike[i] + 0.5) / n));
        const int y = yOf(std::sqrt(n - 1.0));
        // A 3x3 window allows one pixel of rounding between the test's mapping and the painter's.
        EXPECT_GT(CountColour(image, colours[i], QRect(x - 1, y - 1, 3, 3)), 0) << bins[i];
        // Legend lines from x 52 on at y 27, the first one blue.
        EXPECT_GT(CountColour(image, colours[i], QRect(0, 25, W, 4)), 10) << bins[i];
    }
    // The first 19 pixels of the legend row, from the plot's left edge, are blue: the 512-bin-free
    // first row's colour.
    EXPECT_GT(CountColour(image, qRgb(0, 0, 255), QRect(left, 25, 19, 4)), 10);
    const QRgb silver = qRgb(192, 192, 192);
    // Frame pixels on the left, right and bottom edges, and the middle tick just below the frame.
    EXPECT_EQ(image.pixel(left, top + 5), silver);
    EXPECT_EQ(image.pixel(right - 1, top + 5), silver);
    EXPECT_EQ(image.pixel(left + 5, bottom - 1), silver);
    EXPECT_EQ(image.pixel(left + (right - left) / 2, bottom + 2), silver); // the 0.50 tick
    const int zeroY = yOf(0.0);
    // The zero line lies exactly on yOf(0) and is one pixel thick: silver along its row, none just
    // above or below at the left end.
    EXPECT_GT(CountColour(image, silver, QRect(left + 1, zeroY, right - left - 2, 1)), 20);
    EXPECT_EQ(CountColour(image, silver, QRect(left + 1, zeroY - 1, 1, 1)) +
                  CountColour(image, silver, QRect(left + 1, zeroY + 1, 1, 1)),
              0);
    // Nothing is drawn in black on the white box but text; no curve leaves the plot area.
    for (const QRgb colour : colours) {
        // No curve colour appears left of the plot area from just above the top down, or below the
        // bottom edge.
        EXPECT_EQ(CountColour(image, colour, QRect(0, top - 10, left - 1, H)), 0);
        EXPECT_EQ(CountColour(image, colour, QRect(0, bottom + 1, W, H)), 0);
    }
}

} // namespace
