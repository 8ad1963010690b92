// Step 2 (pulsar timing from the local catalogue), its report and the edit reactions, on a controller
// without a window and a small catalogue in a temporary program folder.
#include "catalogue/LocalAtnfCatalog.h"
#include "tests/app/RegionalLocales.h"
#include "tests/minipresto/ControllerFixture.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TempFolder.h"

#include <algorithm>
#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using tessoral_test::Dialogs;
using tessoral_test::PlainController;
using tessoral_test::ProgramFolderScope;

// Version string given to the fixture catalogue; the success test expects it back from
// LookupCatalogueVersion, from AtnfVersionOrUnknown and on the report's version line, while failed
// lookups and name edits give "unknown" instead.
const char kVersion[] = "2.6.1";

// Builds one catalogue row from its text fields in column order. The fixture writes "*" for a
// value the row lacks, and the tests expect such a field to count as absent: "--" in the edits and
// the report, or HasPosition false.
TessoralAtnf::Row Row(const char* psrj, const char* psrb, const char* raj, const char* decj, const char* p0,
                      const char* p1, const char* pepoch, const char* dm) {
    TessoralAtnf::Row row;
    row.PSRJ = psrj;
    row.PSRB = psrb;
    row.RAJ = raj;
    row.DECJ = decj;
    row.P0 = p0;
    row.P1 = p1;
    row.PEPOCH = pepoch;
    row.DM = dm;
    return row;
}

// Four rows, each for a different case: B0329+54 has every field, J1111+1111 lacks P1, J2222+2222
// lacks position and PEPOCH, and J0000+0000 has only P0 and DM.
void WriteFixtureCatalogue() {
    TessoralAtnf::Catalog catalog;
    catalog.version = kVersion;
    catalog.rows = {
        Row("J0332+5434", "B0329+54", "03:32:59.36", "+54:34:43.6", "0.714519699726", "2.048E-15", "46473.00",
            "26.7641"),
        Row("J1111+1111", "*", "11:11:11.1", "+11:11:11.1", "0.05", "*", "55000", "12.5"),
        Row("J2222+2222", "*", "*", "*", "0.01", "1E-18", "*", "3"),
        Row("J0000+0000", "*", "*", "*", "0.25", "*", "*", "30"),
    };
    // Written where the controller looks for its local catalogue, inside the temporary program
    // folder. FailuresAreClassifiedReportedAndKeepWhatWasBuilt deletes this file to reach the
    // missing-catalogue error.
    tessoral_test::WriteFileBytes(LocalAtnfCatalogPath(), TessoralAtnf::SerializeCatalog(catalog));
}

// The controller starts as if Step 1 had succeeded: the file counts as valid and Get ATNF is
// enabled. The header gives the period and DM labels a sampling time and a band.
class CatalogueTiming : public ::testing::Test {
protected:
    void SetUp() override {
        WriteFixtureCatalogue();
        c().FileValid = true;
        // 64 µs is the sampling time behind the expected labels, for example 714.52 ms / 0.064 ms
        // = 11164.4 samples per period in SuggestedBinsAndDmShiftLabels.
        c().Header.tsamp = 64e-6;
        // 256 channels falling from 1420 MHz in steps of 0.5 MHz reach 1420 - 255 × 0.5 = 1292.5
        // MHz. SuggestedBinsAndDmShiftLabels later describes the same band upwards from 1292.5
        // MHz.
        c().Header.nchans = 256;
        c().Header.fch1 = 1420.0;
        c().Header.foff = -0.5;
        page["btnGetATNF"].SetEnabled(true);
    }
    // The controller that PlainController owns; `page` reaches the plain controls it writes to.
    TMiniPrestoController& c() { return *page.controller; }
    std::string Text(const char* name) { return page[name].Text(); }
    std::vector<std::string> Memo() { return page["memoHeader"].lines; }
    // Typing the name and then calling GetAtnfTiming is what a click on Get ATNF does with the
    // edit's current text.
    void Lookup(const std::string& typed) {
        page["edPulsarName"].SetText(typed);
        c().GetAtnfTiming();
    }

    // Members are built in declaration order, so the regional settings and the temporary program
    // folder exist before the controller and are torn down after it.
    tessoral_test::RegionalScope regional{tessoral_test::kRegionalCases[0]};
    ProgramFolderScope program;
    PlainController page;
};

// A full row seen through every output: the controller's members, the edits, the buttons, the
// progress label and the report section.
TEST_F(CatalogueTiming, SuccessFillsTheEditsTheMembersAndTheReport) {
    Lookup("B0329+54");
    EXPECT_TRUE(c().TimingLoaded);
    EXPECT_EQ(c().LookupCatalogueVersion, kVersion);
    EXPECT_EQ(c().AtnfVersionOrUnknown(), kVersion);
    EXPECT_EQ(c().RequestedPulsarName, "B0329+54");
    EXPECT_EQ(c().CatalogueName, "J0332+5434");
    EXPECT_DOUBLE_EQ(c().P0Sec, 0.714519699726);
    EXPECT_DOUBLE_EQ(c().CatalogueDm, 26.7641);
    EXPECT_TRUE(c().HasP1 && c().HasPEpoch && c().HasPosition);
    EXPECT_DOUBLE_EQ(c().P1, 2.048e-15);
    EXPECT_DOUBLE_EQ(c().PEpochMjd, 46473.0);
    EXPECT_EQ(c().RajText, "03:32:59.36");
    // The position is packed as digits, without colons: 03:32:59.36 becomes 33259.36 and
    // +54:34:43.6 becomes 543443.6.
    EXPECT_DOUBLE_EQ(c().RaPacked, 33259.36);
    EXPECT_DOUBLE_EQ(c().DecPacked, 543443.6);

    // P0 in seconds times 1000 is 714.519699726 ms, which the edit shows rounded to 8 decimals.
    EXPECT_EQ(Text("edPeriodMs"), "714.51969973");
    EXPECT_EQ(Text("edDM"), "26.764100");
    EXPECT_EQ(Text("edP1"), "2.048000000000000E-15");
    // 0.214 is 0.03 % of 714.52 ms, just as 0.015 is of the 50 ms row in NamesAndMissingValues.
    EXPECT_EQ(Text("edSearchRangeMs"), "0.214");
    // The user typed the B name, so the catalogue's J name is added in parentheses. The same text
    // also becomes the hint.
    EXPECT_EQ(Text("edPulsarName"), "B0329+54 (J0332+5434)");
    EXPECT_EQ(page["edPulsarName"].hint, "B0329+54 (J0332+5434)");
    EXPECT_TRUE(page["edPulsarName"].showHint);
    EXPECT_EQ(Text("lblProgress"), "Step 2/3 complete - click Build Time Series (J0332+5434)");
    EXPECT_TRUE(page["btnBuildTimeSeries"].Enabled());
    EXPECT_TRUE(page["btnOpenFil"].Enabled());
    EXPECT_TRUE(page["btnGetATNF"].Enabled());
    EXPECT_FALSE(page.page->waitCursor);
    // The lookup pumps messages exactly once, and the wait cursor is gone again afterwards.
    EXPECT_EQ(page.page->processMessagesCalls, 1);

    // One report section: a blank line, a heading, a rule of 78 dashes, then one line per value.
    // The calendar line gives the PEPOCH date in day/month/year order.
    const std::vector<std::string> expected = {
        "",
        "[ ATNF PULSAR CATALOGUE ]",
        std::string(78, '-'),
        "ATNF catalogue version: 2.6.1",
        "Requested pulsar: B0329+54",
        "ATNF alternate catalogue name: J0332+5434",
        "ATNF P0 (s): 0.714519699726",
        "ATNF P1 (s/s): 2.048000000000000E-15",
        "ATNF PEPOCH (MJD): 46473.000000",
        "ATNF PEPOCH (calendar): 12/02/1986", // MJD 46473 is 1986 February 12
        "Nominal period loaded into MiniPresto (ms): 714.51969973",
        "ATNF DM (pc/cm^3): 26.764100",
        "Automatic search +/- range (ms): 0.214",
        "Catalogue source: CSIRO / ATNF Pulsar Catalogue",
        "ATNF lookup status: OK - Period and DM loaded",
    };
    // The memo held nothing before, so it must equal exactly this one section.
    EXPECT_EQ(Memo(), expected);

    // The name written back is looked up without its suffix, and a second section follows the first.
    c().GetAtnfTiming();
    // The edit now reads "B0329+54 (J0332+5434)". The lookup strips the " (...)" suffix, so the
    // same name is requested again rather than the whole text.
    EXPECT_EQ(c().RequestedPulsarName, "B0329+54");
    EXPECT_EQ(Text("edPulsarName"), "B0329+54 (J0332+5434)");
    // Each lookup appends its section to the memo and clears nothing, so the memo now holds two
    // sections of the same length.
    EXPECT_EQ(Memo().size(), 2 * expected.size());
}

// Each row is looked up in turn on the same controller. The missing fields of one row must not be
// taken from the row before it.
TEST_F(CatalogueTiming, NamesAndMissingValues) {
    const struct {
        const char* typed;
        const char* requested;
        const char* edit; // the name edit afterwards
        const char* p1;
        const char* pepoch;
        const char* range;
        bool position;
    } cases[] = {
        // Case-insensitive: the user's lower case stays and needs no suffix.
        {"  j0332+5434 ", "j0332+5434", "j0332+5434", "2.048000000000000E-15", "", "0.214", true},
        {"J1111+1111", "J1111+1111", "J1111+1111", "--", "", "0.015", true},
        {"J2222+2222", "J2222+2222", "J2222+2222", "1.000000000000000E-18", "--", "0.010", false},
    };
    // SCOPED_TRACE tags every failure with the typed text, because the loop shares one test.
    for (const auto& t : cases) {
        SCOPED_TRACE(t.typed);
        Lookup(t.typed);
        ASSERT_TRUE(c().TimingLoaded);
        EXPECT_EQ(c().RequestedPulsarName, t.requested);
        EXPECT_EQ(Text("edPulsarName"), t.edit);
        EXPECT_EQ(Text("edP1"), t.p1);
        // An empty pepoch skips the edit check. Only the J2222+2222 row, which lacks PEPOCH, pins
        // the edit to "--".
        if (*t.pepoch) {
            EXPECT_EQ(Text("edPEpoch"), t.pepoch);
        }
        EXPECT_EQ(Text("edSearchRangeMs"), t.range);
        // J2222+2222 has "*" for RA and Dec, so it has no position. The other two rows do.
        EXPECT_EQ(c().HasPosition, t.position);
    }
    // The memo holds the sections of all three lookups. J1111+1111 supplies the P1 line with "--"
    // and J2222+2222 the calendar line with "--".
    const std::vector<std::string> memo = Memo();
    // The row without P1 or PEPOCH reports "--" on those lines.
    EXPECT_NE(std::find(memo.begin(), memo.end(), "ATNF P1 (s/s): --"), memo.end());
    EXPECT_NE(std::find(memo.begin(), memo.end(), "ATNF PEPOCH (calendar): --"), memo.end());
}

// Both refusals happen before the catalogue is read. Each one shows a single dialog that the
// script answers with OK.
TEST_F(CatalogueTiming, RefusalsBeforeAnyLookup) {
    // Without a valid file the step refuses with the workflow message, points back to Step 1 and
    // disables both later step buttons.
    c().FileValid = false;
    // The script queues one OK answer for the dialog the step shows. Shown() then records the
    // request that was made.
    Dialogs().ExpectMessage(platform::DialogResult::Ok);
    c().GetAtnfTiming();
    EXPECT_EQ(Dialogs().Shown().back().request.text,
              "MiniPRESTO workflow:\n1. Open and validate a filterbank file first.\n2. Then run Get ATNF "
              "Timing.\n3. Then Build Time Series.");
    EXPECT_EQ(Text("lblProgress"), "Step 1/3 required - open a filterbank file");
    EXPECT_FALSE(page["btnGetATNF"].Enabled());
    EXPECT_FALSE(page["btnBuildTimeSeries"].Enabled());

    c().FileValid = true;
    page["lblProgress"].SetText("before");
    Dialogs().ExpectMessage(platform::DialogResult::Ok);
    // A name made only of blanks counts as empty after trimming.
    Lookup("   ");
    EXPECT_EQ(Dialogs().Shown().back().request.text,
              "Enter a pulsar name, for example B0329+54 or J0332+5434.");
    // The blank-name refusal leaves the progress label as it was and writes nothing to the memo.
    EXPECT_EQ(Text("lblProgress"), "before");
    EXPECT_TRUE(Memo().empty());
}

// An earlier series, an enabled Fold button and a typed period are set up to show what a failed
// lookup keeps.
TEST_F(CatalogueTiming, FailuresAreClassifiedReportedAndKeepWhatWasBuilt) {
    // A lookup that finds nothing leaves an earlier series alone; only Build is disabled.
    c().SeriesBuilt = true;
    c().RawSeries = {1.0f, 2.0f};
    page["btnFold"].SetEnabled(true);
    page["edPeriodMs"].SetText("123.4");
    Dialogs().ExpectMessage(platform::DialogResult::Ok);
    // The suffix is stripped only in the " (" form. Without a blank before the parenthesis the
    // whole text is looked up and not found.
    Lookup("(J0332+5434)"); // no blank before the parenthesis: looked up as typed
    EXPECT_EQ(Text("lblProgress"), "Step 2/3 failed - ATNF object not found");
    EXPECT_EQ(Dialogs().Shown().back().request.text,
              "Pulsar '(J0332+5434)' was not found in the ATNF Pulsar Catalogue.\nCheck the B/J source name "
              "and try again.");
    std::vector<std::string> memo = Memo();
    // A failure section is shorter than a success: it has the heading, the requested name, the
    // status and the error line.
    ASSERT_EQ(memo.size(), 6u);
    EXPECT_EQ(memo[1], "[ ATNF PULSAR CATALOGUE ]");
    EXPECT_EQ(memo[3], "Requested pulsar: (J0332+5434)");
    EXPECT_EQ(memo[4], "Lookup status: OBJECT NOT FOUND");
    // rfind with position 0 checks only that memo[5] starts with this text; the rest of the error
    // text is not pinned.
    EXPECT_EQ(memo[5].rfind("Error: Object not found in the ATNF Pulsar Catalogue: ", 0), 0u) << memo[5];
    EXPECT_FALSE(c().TimingLoaded);
    EXPECT_EQ(c().AtnfVersionOrUnknown(), "unknown");
    EXPECT_TRUE(c().SeriesBuilt);
    EXPECT_EQ(c().RawSeries.size(), 2u);
    EXPECT_TRUE(page["btnFold"].Enabled());
    EXPECT_FALSE(page["btnBuildTimeSeries"].Enabled());
    EXPECT_TRUE(page["btnOpenFil"].Enabled() && page["btnGetATNF"].Enabled());
    // The failure keeps the typed period but resets P1 and PEPOCH to "--".
    EXPECT_EQ(Text("edPeriodMs"), "123.4");
    EXPECT_EQ(Text("edP1"), "--");
    EXPECT_EQ(Text("edPEpoch"), "--");

    // Without a catalogue file it is a catalogue error.
    std::remove(LocalAtnfCatalogPath().c_str());
    // With the file removed the step reports a response error, not "not found". The error line
    // names the missing path.
    Dialogs().ExpectMessage(platform::DialogResult::Ok);
    Lookup("B0329+54");
    EXPECT_EQ(Text("lblProgress"), "Step 2/3 failed - ATNF response error");
    memo = Memo();
    // The status line comes second to last in the section, just before the error line.
    EXPECT_EQ(memo[memo.size() - 2], "Lookup status: RESPONSE ERROR");
    const std::string error = "Local catalogue missing: " + LocalAtnfCatalogPath() +
                              ". Use Update ATNF on the ACQUISITION tab first.";
    EXPECT_EQ(memo.back(), "Error: " + error);
    EXPECT_EQ(Dialogs().Shown().back().request.text,
              "ATNF returned a response, but the timing metadata could not be used.\n\nDetails: " + error);
    EXPECT_EQ(c().AtnfVersionOrUnknown(), "unknown");
}

// A successful lookup brings new period and DM values, so it throws away the built series, the
// fold and the search made with the old ones.
TEST_F(CatalogueTiming, SuccessDiscardsASeriesBuiltWithEarlierValues) {
    c().SeriesBuilt = c().Folded = c().Searched = true;
    c().RawSeries = {1.0f};
    c().NormalizedSeries = {1.0f};
    c().Profile = {1.0, 2.0};
    c().FineScores = {3.0};
    c().BestPeriodMs = 714.5;
    for (const char* button : {"btnFold", "btnSearchPeriod", "btnCalibrateNoise", "btnPhaseScramble"})
        page[button].SetEnabled(true);
    Lookup("J0332+5434");
    // A success clears all three flags together with their data, and the best period returns to 0.
    EXPECT_FALSE(c().SeriesBuilt || c().Folded || c().Searched);
    EXPECT_TRUE(c().RawSeries.empty() && c().NormalizedSeries.empty() && c().Profile.empty() &&
                c().FineScores.empty());
    EXPECT_EQ(c().BestPeriodMs, 0.0);
    for (const char* button : {"btnFold", "btnSearchPeriod", "btnCalibrateNoise", "btnPhaseScramble"})
        EXPECT_FALSE(page[button].Enabled()) << button;
    // The profile box must be redrawn, by invalidation or repaint, so that the cleared profile no
    // longer shows.
    EXPECT_GT(page["PaintBoxProfile"].invalidations + page["PaintBoxProfile"].repaints, 0);
}

// Each period is typed and PeriodChanged is called, as an edit event would. The label and its hint
// are then compared.
TEST_F(CatalogueTiming, SuggestedBinsAndDmShiftLabels) {
    const struct {
        const char* period;
        const char* label;
        const char* hint;
    } bins[] = {
        {"714.52", "Suggested: 4096",
         "P/tsamp = 11164.4 samples/period; 0.174 ms/bin; 2.73 samples/bin.  Suggestion targets about >=2 "
         "samples/bin."},
        {"50", "Suggested: 256",
         "P/tsamp = 781.3 samples/period; 0.195 ms/bin; 3.05 samples/bin.  Suggestion targets about >=2 "
         "samples/bin."},
        {"1", "Suggested: 8",
         "P/tsamp = 15.6 samples/period; 0.125 ms/bin; 1.95 samples/bin.  Suggestion targets about >=2 "
         "samples/bin."},
        {"", "Suggested: --", "Load a filterbank and enter a nominal period to calculate a suggestion."},
        {"abc", "Suggested: --", "Load a filterbank and enter a nominal period to calculate a suggestion."},
        {"-3", "Suggested: --", "Load a filterbank and enter a nominal period to calculate a suggestion."},
    };
    // With tsamp 0.064 ms: 714.52 ms gives 11164.4 samples, and 4096 bins give 0.174 ms and 2.73
    // samples a bin. 50 ms gives 781.3 samples, and 256 bins give 3.05 samples each. 1 ms gives
    // 15.6 samples, and its 8 bins hold 1.95 samples each, below the ≥2 target; 8 is the lowest
    // bin count the fold accepts. Empty, non-numeric and negative periods give "--".
    for (const auto& b : bins) {
        page["edPeriodMs"].SetText(b.period);
        c().PeriodChanged();
        EXPECT_EQ(Text("lblSuggestedBins"), b.label) << b.period;
        EXPECT_EQ(page["lblSuggestedBins"].hint, b.hint) << b.period;
    }
    // With a sampling time this small, samples per period and the DM shift in samples come out
    // huge. Both labels then fall back to "--".
    c().Header.tsamp = 1e-300; // a hostile header
    page["edPeriodMs"].SetText("714.52");
    c().PeriodChanged();
    EXPECT_EQ(Text("lblSuggestedBins"), "Suggested: --");
    page["edDM"].SetText("26.7641");
    c().DmChanged();
    EXPECT_EQ(Text("lblResultDmShiftValue"), "--");
    c().Header.tsamp = 64e-6;

    // 4148.808 × 26.7641 × (1/1292.5² − 1/1420²) s = 0.01140 s, and at 64 µs that is 178.130
    // samples. A negative, empty or non-numeric DM gives "--".
    const struct {
        const char* dm;
        const char* shift;
    } shifts[] = {
        {"26.7641", "178.130 samples"}, {"0", "0.000 samples"}, {"-1", "--"}, {"", "--"}, {"x", "--"}};
    for (const auto& s : shifts) {
        page["edDM"].SetText(s.dm);
        c().DmChanged();
        EXPECT_EQ(Text("lblResultDmShiftValue"), s.shift) << s.dm;
    }
    // Listed upwards, the band has the same end frequencies, so the shift is the same. The label
    // depends on the lowest and highest frequencies, not on the sign of foff.
    c().Header.fch1 = 1292.5; // the same band listed upwards
    c().Header.foff = 0.5;
    page["edDM"].SetText("26.7641");
    c().DmChanged();
    EXPECT_EQ(Text("lblResultDmShiftValue"), "178.130 samples");
}

// After a successful lookup, an earlier series and an enabled Fold button show what a name change
// throws away.
TEST_F(CatalogueTiming, EditingTheNameForgetsTimingAndWorkButTheControllersOwnWritesDoNot) {
    Lookup("B0329+54");
    c().SeriesBuilt = true;
    c().RawSeries = {1.0f};
    page["btnFold"].SetEnabled(true);

    // The controller writing the name (MuteNameEvents) is not a user edit.
    c().MuteNameEvents = true;
    // While MuteNameEvents is set, PulsarNameChanged returns without touching anything. The
    // controller sets it around its own writes to the name edit, such as adding the suffix.
    c().PulsarNameChanged();
    c().MuteNameEvents = false;
    EXPECT_TRUE(c().TimingLoaded && c().SeriesBuilt);

    // A real edit forgets the timing, the series and the labels derived from the period and DM.
    // Get ATNF stays enabled so the user can look up again.
    c().PulsarNameChanged();
    EXPECT_FALSE(c().TimingLoaded || c().SeriesBuilt);
    EXPECT_TRUE(c().RawSeries.empty());
    EXPECT_EQ(c().AtnfVersionOrUnknown(), "unknown");
    EXPECT_EQ(c().P0Sec, 0.0);
    EXPECT_EQ(Text("edPeriodMs"), "");
    EXPECT_EQ(Text("edDM"), "");
    EXPECT_EQ(Text("edP1"), "--");
    EXPECT_EQ(Text("edPEpoch"), "--");
    EXPECT_EQ(Text("lblProgress"), "Pulsar changed - Step 2/3: click Get ATNF Timing");
    EXPECT_EQ(Text("lblSuggestedBins"), "Suggested: --");
    EXPECT_EQ(Text("lblResultDmShiftValue"), "--");
    EXPECT_FALSE(page["btnBuildTimeSeries"].Enabled() || page["btnFold"].Enabled());
    EXPECT_TRUE(page["btnGetATNF"].Enabled());

    // A DM edit with a series discards it but keeps Build; without one only the shift changes.
    c().SeriesBuilt = true;
    // The DM edit only throws the series away. Build stays enabled, because the timing is still
    // loaded and a rebuild at the new DM is the next step.
    page["btnBuildTimeSeries"].SetEnabled(true);
    page["lblProgress"].SetText("before");
    page["edDM"].SetText("26.7641");
    c().DmChanged();
    EXPECT_FALSE(c().SeriesBuilt);
    EXPECT_EQ(Text("lblProgress"), "DM changed - rebuild time series");
    EXPECT_TRUE(page["btnBuildTimeSeries"].Enabled());
    page["lblProgress"].SetText("before");
    // No series is left now, so a second DM edit only updates the shift label and leaves the
    // progress text alone.
    c().DmChanged();
    EXPECT_EQ(Text("lblProgress"), "before");
    EXPECT_EQ(Text("lblResultDmShiftValue"), "178.130 samples");
}

} // namespace
