/*
 * Drives the controller's period-comparison and result labels on plain controls. A fixture sets
 * catalogue timing, file header fields and an observatory position directly on the controller and
 * page. UpdatePeriodComparison, ShowFoldStatistics, UpdateValidationLabels and ResetResults then
 * fill the labels, which each test reads back as text and hint. Predicted periods are checked
 * against PredictTopocentricPeriod, and the date and number formats depend on the en_US locale set
 * by the fixture.
 */
#include "app/NumberText.h"
#include "minipresto/MjdDateText.h"
#include "minipresto/TopocentricPrediction.h"
#include "tests/app/RegionalLocales.h"
#include "tests/minipresto/ControllerFixture.h"

#include <gtest/gtest.h>

namespace {

using tessoral_test::PlainController;

// Hint texts compared verbatim; any change in wording breaks these tests.
const char kRequirements[] = "Requires ATNF timing, filterbank TSTART/duration, source coordinates from the "
                             "header or ATNF fallback, and a saved observatory position.";
const char kNoCoordinates[] =
    "Prediction unavailable: no usable source coordinates were found in the filterbank "
    "header or the current ATNF Timing lookup.";
const char kNoMidpoint[] =
    "Prediction unavailable: the observation midpoint cannot be derived from file size and tsamp.";

// B0329+54's catalogue timing, a 60 s file of 1000 float spectra of 4 channels from MJD 60676.25 and
// an observatory at 52 N, 5 E, 10 m.
class ResultPanels : public ::testing::Test {
protected:
    // Forcing en_US puts the month first in dates (MJD 46473 shows as 12/02/1986) and uses a point
    // as the decimal mark.
    ResultPanels() : regional(tessoral_test::kRegionalCases[0]) {
        platform::SetRegionalLocaleForTesting(QLocale(QStringLiteral("en_US")));
    }

    // Sets the catalogue timing. position decides whether the catalogue also supplies coordinates,
    // which is what makes the ATNF fallback available.
    void LoadTiming(bool position = true) {
        TMiniPrestoController& c = *page.controller;
        c.TimingLoaded = true;
        c.P0Sec = 0.714519699726;
        c.HasP1 = true;
        c.P1 = 2.04820e-15;
        c.HasPEpoch = true;
        c.PEpochMjd = 46473.0;
        c.HasPosition = position;
        c.RaPacked = 33259.4096;
        c.DecPacked = 543443.329;
    }

    // File size is the 300-byte header plus spectra * 16 bytes, each spectrum being 4 channels of
    // 32-bit samples. With 1000 spectra that is 16300 bytes, and with 0 the file holds no complete
    // spectrum.
    void OpenFile(const std::string& sourceName, double raj, double dej, std::int64_t spectra = 1000) {
        TMiniPrestoController& c = *page.controller;
        c.FileValid = true;
        c.Header.source_name = sourceName;
        c.Header.src_raj = raj;
        c.Header.src_dej = dej;
        c.Header.nchans = 4;
        c.Header.nbits = 32;
        c.Header.nifs = 1;
        c.Header.tsamp = 0.06;
        c.Header.tstart = kTStart;
        c.HeaderSize = 300;
        c.FileSize = 300 + spectra * 16;
    }

    void SaveObservatory() {
        page.page->observatorySaved = true;
        page.page->latitudeDeg = 52.0;
        page.page->eastLongitudeDeg = 5.0;
        page.page->altitudeM = 10.0;
    }

    std::string Text(const char* name) { return page[name].Text(); }
    std::string Hint(const char* name) { return page[name].Hint(); }

    // MJD 60676.25 is 06:00:00 UTC on 01/01/2025, as the hint of edTStart expects.
    static constexpr double kTStart = 60676.25;
    tessoral_test::RegionalScope regional;
    PlainController page;
};

TEST_F(ResultPanels, TimingWithoutAFileShowsTheCatalogueAndWhatAPredictionNeeds) {
    LoadTiming();
    SaveObservatory();
    page.controller->UpdatePeriodComparison();
    // P0 of 0.714519699726 s shown in ms, rounded to 8 decimals.
    EXPECT_EQ(Text("lblAtnfP0Value"), "714.51969973 ms");
    EXPECT_EQ(Text("lblTimingPEpochValue"), "46473.000000  (" + FormatMjdAsUtc(46473.0, false) + ")");
    EXPECT_EQ(Text("edPEpoch"), "46473.000000  =  12/02/1986");
    EXPECT_EQ(Hint("lblTimingPEpochValue"), "12/02/1986 00:00:00 UTC");
    EXPECT_EQ(Text("lblTimingTStartValue"), "--");
    EXPECT_EQ(Text("edTStart"), "--");
    EXPECT_EQ(Text("lblBaryAtStartValue"), "--");
    EXPECT_EQ(Text("lblPredictedTopoValue"), "--");
    // With no file loaded, the TSTART fields and the prediction show "--", and the hint lists the
    // inputs a prediction needs.
    EXPECT_EQ(Hint("lblPredictedTopoValue"), kRequirements);
    EXPECT_FALSE(page.controller->PredictionValid);
}

TEST_F(ResultPanels, PredictionAtTheMidpointFromTheHeaderPosition) {
    LoadTiming(false);
    OpenFile("B0329+54", 33259.4096, 543443.329);
    SaveObservatory();
    TMiniPrestoController& c = *page.controller;
    c.UpdatePeriodComparison();

    // 1000 spectra of 60 ms: 60 s, so the midpoint is 30 s after the start.
    const double midpoint = kTStart + 30.0 / 86400.0;
    double topo = 0, bary = 0, velocity = 0;
    // Recomputes the prediction from the same inputs. The controller's value must match it
    // exactly, not merely approximately.
    ASSERT_TRUE(PredictTopocentricPeriod(c.P0Sec, true, c.P1, true, c.PEpochMjd, midpoint, 33259.4096,
                                         543443.329, 52.0, 5.0, 10.0, topo, bary, velocity));
    EXPECT_TRUE(c.PredictionValid);
    EXPECT_DOUBLE_EQ(c.PredictedTopoMs, topo);
    EXPECT_EQ(Text("lblPredictedTopoValue"), FormatFixed(topo, 8, 18) + " ms");
    const std::string hint = Hint("lblPredictedTopoValue");
    EXPECT_EQ(
        hint.rfind("Prediction epoch: observation midpoint MJD 60676.25034722 (01/01/2025 06:00:30 UTC). "
                   "Observation duration = 60.000 s. Source coordinates: filterbank header. Barycentric "
                   "P(mid) = " +
                       FormatFixed(bary, 8, 18) + " ms; observer velocity toward source at mid = " +
                       FormatFixed(velocity, 4, 12) + " km/s; topo P(TSTART) = ",
                   0),
        0u)
        << hint;
    EXPECT_NE(hint.find(" ms. For precision timing use dedicated pulsar-timing software with a planetary "
                        "ephemeris."),
              std::string::npos);
    // Barycentric period at the start: P0 + P1 (TSTART - PEPOCH) 86400.
    const double baryAtStart = (c.P0Sec + c.P1 * (kTStart - c.PEpochMjd) * 86400.0) * 1000.0;
    EXPECT_EQ(Text("lblBaryAtStartValue"), FormatFixed(baryAtStart, 8, 18) + " ms");
    EXPECT_EQ(Text("edTStart"), "60676.250000 = 01/01/2025");
    EXPECT_EQ(Text("lblTimingTStartValue"), "60676.250000  (01/01/2025)");
    EXPECT_EQ(Hint("edTStart"), "01/01/2025 06:00:00 UTC");
    // No search has run, so the measured and delta fields stay "--".
    EXPECT_EQ(Text("lblMeasuredBestValue"), "--");
    EXPECT_EQ(Text("lblDeltaPeriodValue"), "--");
}

// A name of "unknown" in any case and with surrounding spaces, "none", or zero coordinates all
// make the header's position unusable. The prediction then needs the catalogue position, and
// without it no prediction is made.
TEST_F(ResultPanels, SourceCoordinatesComeFromAUsableHeaderOrTheCatalogue) {
    struct Case {
        const char* name;
        double raj;
        double dej;
        bool catalogue;
        const char* expect; // the source text, or the hint when nothing is predicted
    };
    const Case cases[] = {
        {" unknown ", 33259.4096, 543443.329, true, "ATNF fallback (legacy filterbank)"},
        {"UNKNOWN", 33259.4096, 543443.329, false, kNoCoordinates},
        {"none", 33259.4096, 543443.329, false, kNoCoordinates},
        {"B0329+54", 0.0, 0.0, false, kNoCoordinates},
        {"B0329+54", 0.0, 0.0, true, "ATNF fallback (legacy filterbank)"},
        {"B0329+54", 33259.4096, 543443.329, true, "filterbank header"},
    };
    for (const Case& c : cases) {
        LoadTiming(c.catalogue);
        OpenFile(c.name, c.raj, c.dej);
        SaveObservatory();
        page.controller->UpdatePeriodComparison();
        const std::string hint = Hint("lblPredictedTopoValue");
        // The expected string picks the branch: an unavailable message must equal the whole hint,
        // while a source name must appear in it as "Source coordinates: <name>.".
        if (std::string(c.expect).rfind("Prediction unavailable", 0) == 0) {
            EXPECT_EQ(hint, c.expect) << c.name;
            EXPECT_FALSE(page.controller->PredictionValid) << c.name;
        } else {
            EXPECT_NE(hint.find(std::string("Source coordinates: ") + c.expect + "."), std::string::npos)
                << c.name << ": " << hint;
            EXPECT_TRUE(page.controller->PredictionValid) << c.name;
        }
    }
}

TEST_F(ResultPanels, NoMidpointWithoutACompleteSpectrumOrSampleInterval) {
    LoadTiming();
    SaveObservatory();
    // Zero spectra leave FileSize equal to HeaderSize, so no duration and no midpoint can be
    // derived. Setting tsamp to 0 below has the same effect.
    OpenFile("B0329+54", 33259.4096, 543443.329, 0);
    page.controller->UpdatePeriodComparison();
    EXPECT_EQ(Hint("lblPredictedTopoValue"), kNoMidpoint);
    OpenFile("B0329+54", 33259.4096, 543443.329);
    page.controller->Header.tsamp = 0.0;
    page.controller->UpdatePeriodComparison();
    EXPECT_EQ(Hint("lblPredictedTopoValue"), kNoMidpoint);
    EXPECT_EQ(Text("lblPredictedTopoValue"), "--");
    // Without a saved observatory the hint lists what a prediction needs.
    page.page->observatorySaved = false;
    page.controller->Header.tsamp = 0.06;
    page.controller->UpdatePeriodComparison();
    // With the file complete again but no saved observatory, the hint goes back to the general
    // requirements list.
    EXPECT_EQ(Hint("lblPredictedTopoValue"), kRequirements);
}

TEST_F(ResultPanels, DeltaOfTheBestPeriodInMicroseconds) {
    LoadTiming();
    OpenFile("B0329+54", 33259.4096, 543443.329);
    SaveObservatory();
    TMiniPrestoController& c = *page.controller;
    c.UpdatePeriodComparison();
    ASSERT_TRUE(c.PredictionValid);
    const double predicted = c.PredictedTopoMs;
    struct Case {
        double offsetMs;
        const char* delta;
    };
    for (const Case& k :
         {Case{0.0, "0.000 \u00b5s"}, Case{0.0004, "+0.400 \u00b5s"}, Case{-0.0125, "-12.500 \u00b5s"}}) {
        // The best period is only shown once Searched is set.
        c.Searched = true;
        c.BestPeriodMs = predicted + k.offsetMs;
        c.UpdatePeriodComparison();
        EXPECT_EQ(Text("lblDeltaPeriodValue"), k.delta) << k.offsetMs;
        EXPECT_EQ(Text("lblMeasuredBestValue"), FormatFixed(predicted + k.offsetMs, 8, 18) + " ms");
    }
    c.Searched = false;
    c.UpdatePeriodComparison();
    EXPECT_EQ(Text("lblMeasuredBestValue"), "--");
    EXPECT_EQ(Text("lblDeltaPeriodValue"), "--");
}

TEST_F(ResultPanels, FoldStatisticsAndValidationSummary) {
    TMiniPrestoController& c = *page.controller;
    // The SNR and its dB value take 2 decimals (12.346 shows as 12.35), and the reduced chi-square
    // takes 3.
    c.ShowFoldStatistics(12.346, 10.916, 7.5, 250.0, 2.5251);
    EXPECT_EQ(Text("lblResultSnrValue"), "12.35");
    EXPECT_EQ(Text("lblResultSnrDbValue"), "10.92 dB");
    EXPECT_EQ(Text("lblResultSigmaValue"), "7.50");
    EXPECT_EQ(Text("lblResultChi2Value"), "250.00");
    EXPECT_EQ(Text("lblResultRedChi2Value"), "2.525");

    c.SearchResultValid = true;
    c.SearchResult.TheoreticalP = 1.5e-7;
    c.SearchResult.TheoreticalSigma = 5.125;
    c.ScrambleResultValid = true;
    c.ScrambleResult.Exceedances = 3;
    c.ScrambleResult.Trials = 2000;
    c.ScrambleResult.DirectP = 0.002;
    c.ScrambleResult.DirectSigma = 2.878;
    c.ScrambleResult.FittedP = 1e-12;
    c.ScrambleResult.FittedSigma = 7.034;
    c.UpdateValidationLabels();
    // Probabilities use 9 decimals and a three-digit exponent, and sigmas use 2 decimals (5.125
    // shows as 5.13).
    EXPECT_EQ(Text("lblValidationTheoPValue"), "1.500000000E-007");
    EXPECT_EQ(Text("lblValidationTheoSigmaValue"), "5.13");
    // The calibration is never marked valid, so its labels stay "--" while the search and scramble
    // values show.
    EXPECT_EQ(Text("lblValidationCalPValue"), "--");
    EXPECT_EQ(Text("lblValidationCalSigmaValue"), "--");
    EXPECT_EQ(Text("lblValidationScrTrialsValue"), "3 / 2000");
    EXPECT_EQ(Text("lblValidationScrDirectPValue"), "2.000000000E-003");
    EXPECT_EQ(Text("lblValidationScrDirectSigmaValue"), "2.88");
    EXPECT_EQ(Text("lblValidationScrFitPValue"), "1.000000000E-012");
    EXPECT_EQ(Text("lblValidationScrFitSigmaValue"), "7.03");

    // Resetting blanks every result and validation label and sets each p-value back to 1.0.
    c.ResetResults();
    for (const char* label :
         {"lblResultSnrValue", "lblResultSnrDbValue", "lblResultSigmaValue", "lblResultChi2Value",
          "lblResultRedChi2Value", "lblResultDmShiftValue", "lblResultCalSigmaValue",
          "lblResultScrambleSigmaValue", "lblValidationTheoPValue", "lblValidationTheoSigmaValue",
          "lblValidationCalPValue", "lblValidationCalSigmaValue", "lblValidationScrTrialsValue",
          "lblValidationScrDirectPValue", "lblValidationScrDirectSigmaValue", "lblValidationScrFitPValue",
          "lblValidationScrFitSigmaValue"})
        EXPECT_EQ(Text(label), "--") << label;
    EXPECT_EQ(c.SearchResult.TheoreticalP, 1.0);
    EXPECT_EQ(c.CalibrationResult.CalibratedP, 1.0);
    EXPECT_EQ(c.ScrambleResult.DirectP, 1.0);
    EXPECT_EQ(c.ScrambleResult.FittedP, 1.0);
}

} // namespace
