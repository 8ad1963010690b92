/*
 * Checks the page layout functions. Each one takes a page's client size and the controls the page
 * has (a map from name to rectangle) and returns a TPageLayout: its Place maps names to new
 * rectangles and its Hide lists controls to hide. Geometry tables give rectangles worked out by
 * hand at set sizes, with the arithmetic in comments. Other tests check the height formulas alone,
 * the sizes below which a page places nothing or only part, that only existing controls are
 * placed, and that widths measured through a text-height callback or a room table are honoured.
 */
#include "app/PageLayout.h"

#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <vector>

namespace {

// Every control of a page at some earlier geometry; the layouts take what they keep from here.
TControlRects Existing(std::initializer_list<const char*> names, QRect rect = QRect(1, 2, 50, 20)) {
    // Every named control gets the same rectangle, so any part the layout keeps from it (top 2,
    // height 20, width 50) shows up unchanged in the expected rectangles.
    TControlRects rects;
    for (const char* name : names)
        rects[name] = rect;
    return rects;
}

// A full acquisition page. Some controls get their own rectangles because other placements depend
// on them. The FFT help label starts 8 past cbFftWindow's right edge (100 + 170 + 8 = 278) at its
// top of 64. btnBrowse keeps its 75 x 25 size and its top of 140. edOutputFile keeps its left of
// 100 and ends 6 before btnBrowse.
TControlRects AcquisitionControls() {
    TControlRects c =
        Existing({"gbReceiver",       "gbFilterbank",         "lblInternalFft",        "cbInternalFft",
                  "lblChannels",      "cbChannels",           "lblObservationTime",    "edObservationTimeSec",
                  "lblPulseWidth",    "edPulseWidthMs",       "lblPulseSamples",       "cbPulseSamples",
                  "lblFftWindowHelp", "lblCurrentFilTitle",   "lblCurrentFil",         "gbOutputParameters",
                  "gbBandWatch",      "pbSpectrum",           "lblBandWatchInfo",      "gbObservation",
                  "lblState",         "btnSchedule",          "btnSaveAcquisitionLog", "ProgressBar1",
                  "MemoLog1",         "lblIqSampleTimeTitle", "lblIqSampleTime",       "lblSpectraTitle",
                  "lblSpectra"});
    c["cbFftWindow"] = QRect(100, 64, 170, 23);
    c["btnBrowse"] = QRect(600, 140, 75, 25);
    c["edOutputFile"] = QRect(100, 140, 400, 23);
    c["btnAutoGain"] = QRect(150, 24, 120, 25);
    return c;
}

// One expected placement: a control name and the exact rectangle it must get.
struct RectCase {
    const char* control;
    QRect rect;
};

// A page's client size and where the layout must place some of its controls.
struct GeometryCase {
    const char* label;
    QSize client;
    std::vector<RectCase> rects;
};

// ASSERT_NE in a void helper returns from the helper only, so a missing control ends the remaining
// rows of this case but not the calling test, and found is never end() when it is dereferenced.
void ExpectPlaced(const TPageLayout& layout, const std::vector<RectCase>& cases, const std::string& label) {
    for (const RectCase& expected : cases) {
        const auto found = layout.Place.find(expected.control);
        ASSERT_NE(found, layout.Place.end()) << label << ": " << expected.control << " not placed";
        EXPECT_EQ(found->second, expected.rect) << label << ": " << expected.control;
    }
}

} // namespace

// Google Test finds PrintTo by argument-dependent lookup, so it must be in QRect's namespace,
// which these macros open when Qt is built in one. Failures then print as (left, top, width x
// height).
QT_BEGIN_NAMESPACE
inline void PrintTo(const QRect& r, std::ostream* out) {
    *out << "(" << r.left() << ", " << r.top() << ", " << r.width() << " x " << r.height() << ")";
}
QT_END_NAMESPACE

TEST(PageLayout, LogAndBandWatchHeightsFollowThePageHeight) {
    // H is the page height and L the height of the log's lines, followed by the expected memo (M)
    // and Band Watch (B) heights.
    struct Case {
        int height, lines, log, bandWatch;
    };
    // M = (H - 241) / 5 within 64..160 and at least the height of the log's lines L; B = H - 425 - M
    // but at least 210, where the memo then keeps what is left, never less than L while B can give
    // way down to 131, and never less than 64.
    const Case cases[] = {{620, 64, 64, 131},   {700, 64, 65, 210},   {800, 64, 111, 264},
                          {900, 64, 131, 344},  {1045, 64, 160, 460}, {1200, 64, 160, 615},
                          {620, 100, 64, 131},  {685, 100, 100, 160}, {700, 100, 100, 175},
                          {735, 100, 100, 210}, {760, 100, 103, 232}, {1000, 170, 170, 405},
                          {400, 100, 64, 131}};
    // Traces of the rule. At 700 with L 64, M is 459 / 5 = 91 and B is 184, which is under 210, so
    // B becomes 210 and the memo gets 700 - 425 - 210 = 65. At 620 with L 100, a B of 210 leaves
    // the memo -15, and a memo at L leaves B at 95, under 131. So B stops at 131 and the memo
    // takes the remaining 64. At 1000 with L 170, M is 151 but rises to L, past the cap of 160.
    for (const Case& c : cases) {
        EXPECT_EQ(AcquisitionLogHeight(c.height, c.lines), c.log) << c.height << " " << c.lines;
        // The row at 400 high shows both floors, 131 and 64, holding even though together they
        // exceed the height that is left.
        EXPECT_EQ(AcquisitionBandWatchHeight(c.height, c.lines), c.bandWatch) << c.height << " " << c.lines;
    }
}

// Below 1080 wide or 620 high, and at an empty size, the acquisition layout places nothing.
TEST(PageLayout, AcquisitionKeepsItsLayoutBelowTheMinimum) {
    for (QSize client : {QSize(1079, 700), QSize(1080, 619), QSize(0, 0)}) {
        const TPageLayout layout = AcquisitionPageLayout(client, AcquisitionControls(), 100, 100);
        EXPECT_TRUE(layout.Place.empty()) << client.width() << " x " << client.height();
    }
}

TEST(PageLayout, AcquisitionGeometryTable) {
    // At the minimum 1080 x 620 with log lines 100 high: F = 705, B = 131 (the Band Watch group
    // holds its plot of 60), memo at its minimum 64, I = 1046.
    // Tall 1200 x 1200: F = 825, B = 615, memo 160 high, I = 1166.
    const GeometryCase cases[] = {
        {"minimum",
         {1080, 620},
         {{"gbReceiver", {8, 9, 353, 177}},
          {"gbFilterbank", {367, 9, 705, 177}},
          {"lblFftWindowHelp", {278, 64, 415, 34}},
          {"btnBrowse", {620, 140, 75, 25}},
          {"edOutputFile", {100, 140, 514, 23}},
          {"lblCurrentFil", {394, 2, 301, 20}},
          {"gbOutputParameters", {8, 186, 1064, 59}},
          {"gbBandWatch", {8, 245, 1064, 119}},
          {"pbSpectrum", {3, 56, 1058, 60}},
          {"lblBandWatchInfo", {282, 29, 770, 15}},
          {"gbObservation", {8, 370, 1064, 172}},
          {"lblState", {388, 27, 658, 20}},
          {"btnSchedule", {16, 56, 200, 30}},
          {"btnSaveAcquisitionLog", {936, 56, 110, 30}},
          {"ProgressBar1", {232, 62, 692, 18}},
          {"MemoLog1", {8, 548, 1064, 64}}}},
        {"tall",
         {1200, 1200},
         {{"gbFilterbank", {367, 9, 825, 177}},
          {"btnBrowse", {740, 140, 75, 25}},
          {"edOutputFile", {100, 140, 634, 23}},
          {"gbBandWatch", {8, 245, 1184, 603}},
          {"pbSpectrum", {3, 56, 1178, 544}},
          {"gbObservation", {8, 854, 1184, 172}},
          {"lblState", {388, 27, 778, 20}},
          {"MemoLog1", {8, 1032, 1184, 160}}}},
    };
    // Each case starts from a fresh AcquisitionControls map, with 100 as the caption width of the
    // pulse-samples label.
    for (const GeometryCase& c : cases)
        ExpectPlaced(AcquisitionPageLayout(c.client, AcquisitionControls(), 100, 100), c.rects, c.label);
}

// Row controls get new lefts, and the combos and edits get set widths (82, 100, 120, 110), but
// each keeps the top and height it already had. lblInternalFft keeps 20 and 15 and its own width
// of 60; cbChannels keeps 36 and 23. The first three columns step by 86, a combo's 82 plus a
// 4-pixel gap.
TEST(PageLayout, AcquisitionMovesRowControlsButKeepsTheirTopAndHeight) {
    TControlRects controls = AcquisitionControls();
    controls["lblInternalFft"] = QRect(10, 20, 60, 15);
    controls["cbChannels"] = QRect(5, 36, 90, 23);
    const TPageLayout layout = AcquisitionPageLayout({1080, 620}, controls, 100, 100);
    ExpectPlaced(layout,
                 {{"lblInternalFft", {16, 20, 60, 15}},
                  {"cbInternalFft", {16, 2, 82, 20}},
                  {"cbChannels", {102, 36, 82, 23}},
                  {"lblObservationTime", {188, 2, 50, 20}},
                  {"edObservationTimeSec", {188, 2, 100, 20}},
                  {"lblPulseWidth", {299, 2, 50, 20}},
                  {"edPulseWidthMs", {299, 2, 120, 20}},
                  {"cbPulseSamples", {444, 2, 110, 20}},
                  {"lblCurrentFilTitle", {280, 2, 50, 20}}},
                 "row");
}

TEST(PageLayout, PulseSamplesLabelSizesItselfUntilTheGroupEdge) {
    struct Case {
        int width, captionWidth, expected;
    };
    // F - 10 is 695 at 1080 wide: a caption up to 251 wide fits after left 444.
    const Case cases[] = {
        {1080, 100, 100}, {1080, 251, 251}, {1080, 252, 251}, {1080, 600, 251}, {1300, 400, 400}};
    // The label takes the caption width, capped so that its right edge stays at F - 10. At 1300
    // wide F is 925, leaving 915 - 444 = 471, so a 400 caption fits whole.
    for (const Case& c : cases) {
        const TPageLayout layout =
            AcquisitionPageLayout({c.width, 700}, AcquisitionControls(), c.captionWidth, 100);
        EXPECT_EQ(layout.Place.at("lblPulseSamples"), QRect(444, 2, c.expected, 20)) << c.captionWidth;
    }
}

TEST(PageLayout, OutputParameterPairsFillTwoRowsOfFive) {
    // Client width 1080: the group is 1064 wide, C = (1064 - 24) / 5 = 208.
    const TPageLayout layout = AcquisitionPageLayout({1080, 620}, AcquisitionControls(), 100, 100);
    // Columns step by C from a left of 12, and rows by 20 from a top of 18, so lblSpectraTitle, in
    // the second row's third column, sits at 12 + 2 x 208 = 428. In each pair the title is 92
    // wide, and the value starts 4 after it and ends 6 short of the column (92 + 4 + 106 = 202).
    ExpectPlaced(layout,
                 {{"lblIqSampleTimeTitle", {12, 18, 92, 15}},
                  {"lblIqSampleTime", {108, 18, 106, 15}},
                  {"lblSpectraTitle", {428, 38, 92, 15}},
                  {"lblSpectra", {524, 38, 106, 15}}},
                 "pairs");
}

// An erased control gets no place, and the test expects the controls placed against an erased one
// to go with it: gbReceiver without gbFilterbank, the FFT help label without cbFftWindow, and the
// output edit without btnBrowse. gbBandWatch is still there, so it is still placed.
TEST(PageLayout, AcquisitionPlacesOnlyControlsThatExist) {
    TControlRects controls = AcquisitionControls();
    controls.erase("gbFilterbank");
    controls.erase("cbFftWindow");
    controls.erase("btnBrowse");
    controls.erase("btnAutoGain");
    controls.erase("MemoLog1");
    const TPageLayout layout = AcquisitionPageLayout({1080, 620}, controls, 100, 100);
    for (const char* absentOrDependent :
         {"gbFilterbank", "gbReceiver", "cbFftWindow", "lblFftWindowHelp", "btnBrowse", "edOutputFile",
          "btnAutoGain", "lblBandWatchInfo", "MemoLog1"})
        EXPECT_EQ(layout.Place.count(absentOrDependent), 0u) << absentOrDependent;
    EXPECT_EQ(layout.Place.count("gbBandWatch"), 1u);
    // With no controls at all, nothing is placed.
    EXPECT_TRUE(AcquisitionPageLayout({1080, 620}, {}, 100, 100).Place.empty());
}

TEST(PageLayout, DiagnosticsGeometryTable) {
    struct Case {
        QSize client;
        int groupWidth, syntheticLeft, validationLeft;
    };
    // Buttons 180 wide: 24 pixels from the group's right edge, never left of 688 and 440.
    const Case cases[] = {
        {{1111, 685}, 1079, 875, 875}, {{700, 300}, 668, 688, 464}, {{800, 300}, 768, 688, 564}};
    // The groups span the client width less 32, at tops 20 and 156. Each button's left is the
    // group width less 204 (24 from the group's right edge, plus its width of 180), but never less
    // than 688 for the synthetic button or 440 for the validation button. At 700 wide, 668 - 204 =
    // 464 stands for the validation button, while the synthetic button is raised to 688.
    for (const Case& c : cases) {
        TControlRects controls = Existing({"gbSynthetic", "gbFftValidation"});
        controls["btnCreateSynthetic"] = QRect(600, 40, 180, 30);
        controls["btnRunFftValidation"] = QRect(300, 40, 180, 30);
        ExpectPlaced(DiagnosticsPageLayout(c.client, controls),
                     {{"gbSynthetic", {16, 20, c.groupWidth, 120}},
                      {"gbFftValidation", {16, 156, c.groupWidth, 120}},
                      {"btnCreateSynthetic", {c.syntheticLeft, 40, 180, 30}},
                      {"btnRunFftValidation", {c.validationLeft, 40, 180, 30}}},
                     std::to_string(c.client.width()));
    }
    // One pixel under 700 wide or 300 high places nothing.
    for (QSize small : {QSize(699, 400), QSize(900, 299)})
        EXPECT_TRUE(DiagnosticsPageLayout(small, Existing({"gbSynthetic", "gbFftValidation"})).Place.empty());
}

TEST(PageLayout, DetectionGeometryTable) {
    const TControlRects controls = Existing({"btnSaveDetectionImage", "btnSaveDetectionData",
                                             "PaintBoxProfile", "PaintBoxSearch", "PaintBoxTimeSeries"});
    const GeometryCase cases[] = {
        // A = 235, top 122, bottom 113; I = 397 gives left 250, right 147, widened to 180.
        {"minimum",
         {421, 291},
         {{"btnSaveDetectionImage", {187, 8, 110, 26}},
          {"btnSaveDetectionData", {303, 8, 110, 26}},
          {"PaintBoxProfile", {8, 40, 405, 122}},
          {"PaintBoxSearch", {8, 170, 217, 113}},
          {"PaintBoxTimeSeries", {233, 170, 180, 113}}}},
        // A = 377, top 196, bottom 181; I = 1071, left 674, right 397.
        {"design size",
         {1095, 433},
         {{"PaintBoxProfile", {8, 40, 1079, 196}},
          {"PaintBoxSearch", {8, 244, 674, 181}},
          {"PaintBoxTimeSeries", {690, 244, 397, 181}}}},
    };
    // The profile spans the client width less 16 from a top of 40, and the plot height A, which is
    // the client height less 56, splits into 122 and 113 at 235, and into 196 and 181 at 377. The
    // bottom row splits I, the width less 24. A right part under 180 is raised to 180 and the left
    // part gives up the difference (397 - 180 = 217). The save buttons end 8 from the right and
    // sit 6 apart.
    for (const GeometryCase& c : cases)
        ExpectPlaced(DetectionPageLayout(c.client, controls), c.rects, c.label);
    // One pixel under 421 x 291 in either direction places nothing, and so does a missing plot:
    // the detection layout places all of its controls or none.
    EXPECT_TRUE(DetectionPageLayout({420, 600}, controls).Place.empty());
    EXPECT_TRUE(DetectionPageLayout({800, 290}, controls).Place.empty());
    TControlRects incomplete = controls;
    incomplete.erase("PaintBoxSearch");
    EXPECT_TRUE(DetectionPageLayout({1095, 433}, incomplete).Place.empty()) << "all or nothing";
}

TEST(PageLayout, ValidationGeometryTable) {
    const TControlRects controls =
        Existing({"grpNoiseCalibration", "grpPhaseScramble", "btnCalibrateNoise", "btnPhaseScramble",
                  "PaintBoxCalibration", "btnSaveValidationImage", "btnSaveValidationData",
                  "grpValidationSummary", "memoHeader"});
    struct Case {
        const char* label;
        QSize client;
        int fontHeight;
        std::vector<RectCase> rects;
    };
    // Button sizes scale by the font height over 12, rounded down. I, the width less 24, splits
    // into a plot of 728 and a side column of 343 at 744. The plot starts 8 under the buttons (8 +
    // 28 + 8 = 44) and ends 8 above the bottom (44 + 381 = 425). The summary starts 6 under the
    // save button, at 76, and the memo 6 under the summary, at 214. The memo fills down to 425 but
    // is never shorter than 60.
    const Case cases[] = {
        // A 9-point font is 12 pixels high: buttons 150 x 28. I = 1071, plot 728, side 343, G = 381.
        {"9-point font",
         {1095, 433},
         12,
         {{"btnCalibrateNoise", {8, 8, 150, 28}},
          {"btnPhaseScramble", {166, 8, 150, 28}},
          {"PaintBoxCalibration", {8, 44, 728, 381}},
          {"btnSaveValidationData", {744, 44, 110, 26}},
          {"grpValidationSummary", {744, 76, 343, 132}},
          {"memoHeader", {744, 214, 343, 211}}}},
        {"small font counts as 12", {1095, 433}, 8, {{"btnCalibrateNoise", {8, 8, 150, 28}}}},
        // 16 pixels: 16 x 28 / 12 = 37, 16 x 150 / 12 = 200.
        {"16-pixel font",
         {1095, 433},
         16,
         {{"btnCalibrateNoise", {8, 8, 200, 37}},
          {"btnPhaseScramble", {216, 8, 200, 37}},
          {"PaintBoxCalibration", {8, 53, 728, 372}},
          {"memoHeader", {744, 223, 343, 202}}}},
        // Short page: the memo keeps 60 pixels.
        {"short", {1095, 250}, 12, {{"memoHeader", {744, 214, 343, 60}}}},
    };
    for (const Case& c : cases) {
        const TPageLayout layout = ValidationPageLayout(c.client, controls, c.fontHeight);
        ExpectPlaced(layout, c.rects, c.label);
        // The same three controls are hidden at each of these sizes.
        EXPECT_EQ(layout.Hide, (std::vector<std::string>{"grpNoiseCalibration", "grpPhaseScramble",
                                                         "btnSaveValidationImage"}))
            << c.label;
    }

    // At the minimum the side column takes 300 of 597 pixels, leaving a plot too narrow to place.
    const TPageLayout narrow = ValidationPageLayout({621, 221}, controls, 12);
    // Only two placements are made here, and btnSaveValidationImage is no longer in Hide.
    EXPECT_EQ(narrow.Place.size(), 2u);
    EXPECT_EQ(narrow.Hide, (std::vector<std::string>{"grpNoiseCalibration", "grpPhaseScramble"}));
    // At 620 wide nothing is placed, even at full height.
    EXPECT_TRUE(ValidationPageLayout({620, 433}, controls, 12).Place.empty());
}

TEST(PageLayout, RfiMitigationGeometryScalesWithTheSettingsFont) {
    const TControlRects controls =
        Existing({"grpRfiSettings", "lblRfiBlock", "cbRfiBlock", "lblRfiHelp", "lblRfiThreshold",
                  "cbRfiThreshold", "lblRfiStrengthHelp", "btnRfiApply", "btnRfiDefaults", "PaintBoxRfiMask",
                  "btnSaveRfiImage", "btnSaveRfiData", "btnSaveRfiMitigationLog", "memoRfiMitigation"});
    // Records each call the layout makes to the text-height callback, so that the test can check
    // which labels are measured and at what width.
    std::vector<std::pair<std::string, int>> measured;
    // The help text is one line (shorter than a row), the strength help three lines.
    auto textHeight = [&measured](const std::string& control, int width) {
        measured.emplace_back(control, width);
        // 17 fits within a 26 row, so the help label takes the row height; 44 is taller and sets
        // the strength help's height.
        return control == "lblRfiHelp" ? 17 : 44;
    };
    struct Case {
        const char* label;
        int fontHeight;
        int helpWidth;
        std::vector<RectCase> rects;
    };
    // L and K are the label and combo widths and R the row height, each being its 12-pixel value
    // times s. X = 8 + L + 8 + K + 8 is the help label's left and E = 1071 - X its width. Row 2
    // starts 4 below row 1's height h1, and the buttons start 4 below h2, at Y. The group is V = Y
    // + R + 8 tall. Labels sit 4 lower than their row and are 4 shorter.
    const Case cases[] = {
        // s = 1: L 116, K 110, R 26, E = 1079 - 258 = 821, X 250; h1 26 (a row), h2 44; Y 86, V 120.
        {"12 pixels",
         12,
         821,
         {{"lblRfiBlock", {8, 12, 116, 22}},
          {"cbRfiBlock", {132, 8, 110, 26}},
          {"lblRfiHelp", {250, 8, 821, 26}},
          {"lblRfiThreshold", {8, 42, 116, 22}},
          {"cbRfiThreshold", {132, 38, 110, 26}},
          {"lblRfiStrengthHelp", {250, 38, 821, 44}},
          {"btnRfiApply", {8, 86, 165, 26}},
          {"btnRfiDefaults", {181, 86, 130, 26}},
          {"grpRfiSettings", {8, 8, 1079, 120}},
          {"PaintBoxRfiMask", {8, 136, 728, 289}},
          {"btnSaveRfiImage", {744, 136, 92, 26}},
          {"btnSaveRfiData", {842, 136, 92, 26}},
          {"btnSaveRfiMitigationLog", {940, 136, 92, 26}},
          {"memoRfiMitigation", {744, 168, 343, 257}}}},
        // s = 1.5: L 174, K 165, R 39, E 708, X 363; h1 39, h2 44; Y 99, V 146.
        {"18 pixels",
         18,
         708,
         {{"lblRfiBlock", {8, 12, 174, 35}},
          {"cbRfiBlock", {190, 8, 165, 39}},
          {"lblRfiHelp", {363, 8, 708, 39}},
          {"lblRfiThreshold", {8, 55, 174, 35}},
          {"cbRfiThreshold", {190, 51, 165, 39}},
          {"lblRfiStrengthHelp", {363, 51, 708, 44}},
          {"btnRfiApply", {8, 99, 247, 39}},
          {"btnRfiDefaults", {263, 99, 195, 39}},
          {"grpRfiSettings", {8, 8, 1079, 146}},
          {"PaintBoxRfiMask", {8, 162, 728, 263}}}},
    };
    // The mask starts 8 under the group and fills down to 425. At 12 pixels the memo starts 6
    // under the save buttons (136 + 26 + 6 = 168), and the save buttons are 92 wide and step by
    // 98.
    for (const Case& c : cases) {
        measured.clear();
        ExpectPlaced(RfiMitigationPageLayout({1095, 433}, controls, c.fontHeight, textHeight), c.rects,
                     c.label);
        // Exactly two measurements, the help label first, each at the help width E.
        EXPECT_EQ(measured, (std::vector<std::pair<std::string, int>>{{"lblRfiHelp", c.helpWidth},
                                                                      {"lblRfiStrengthHelp", c.helpWidth}}))
            << c.label;
    }
    // Too short for the mask: the settings are placed, the mask area is not.
    const TPageLayout shortPage = RfiMitigationPageLayout({1095, 250}, controls, 12, textHeight);
    EXPECT_EQ(shortPage.Place.count("grpRfiSettings"), 1u);
    EXPECT_EQ(shortPage.Place.count("PaintBoxRfiMask"), 0u);
    // At 180 high not even the settings group is placed.
    EXPECT_TRUE(RfiMitigationPageLayout({1095, 180}, controls, 12, textHeight).Place.empty());
}

namespace {

// The upper area's own controls, checked pairwise for overlap.
const char* const kUpperAreaControls[] = {"lblFile",
                                          "edFileName",
                                          "btnOpenFil",
                                          "chkRfiMitigation",
                                          "btnBuildTimeSeries",
                                          "lblPulsarName",
                                          "edPulsarName",
                                          "btnGetATNF",
                                          "lblP1",
                                          "edP1",
                                          "lblPEpoch",
                                          "edPEpoch",
                                          "lblTStart",
                                          "edTStart",
                                          "lblPeriod",
                                          "edPeriodMs",
                                          "lblRange",
                                          "edSearchRangeMs",
                                          "lblDM",
                                          "edDM",
                                          "lblBins",
                                          "edProfileBins",
                                          "lblSuggestedBins",
                                          "btnFold",
                                          "btnSearchPeriod",
                                          "chkSmoothProfilePlot",
                                          "lblProgress",
                                          "pbMiniPrestoProgress",
                                          "grpPeriodComparison",
                                          "grpMainResults"};

// Caption and value pairs that the test keeps inside grpPeriodComparison, each caption before its
// value.
const char* const kTimingPairs[] = {
    "lblAtnfP0Caption",        "lblAtnfP0Value",        "lblTimingPEpochCaption", "lblTimingPEpochValue",
    "lblBaryAtStartCaption",   "lblBaryAtStartValue",   "lblTimingTStartCaption", "lblTimingTStartValue",
    "lblPredictedTopoCaption", "lblPredictedTopoValue", "lblMeasuredBestCaption", "lblMeasuredBestValue",
    "lblDeltaPeriodCaption",   "lblDeltaPeriodValue"};

// Caption and value pairs that the test keeps inside grpMainResults.
const char* const kDetectionPairs[] = {
    "lblResultSnrCaption",        "lblResultSnrValue",       "lblResultSnrDbCaption",
    "lblResultSnrDbValue",        "lblResultSigmaCaption",   "lblResultSigmaValue",
    "lblResultChi2Caption",       "lblResultChi2Value",      "lblResultRedChi2Caption",
    "lblResultRedChi2Value",      "lblResultDmShiftCaption", "lblResultDmShiftValue",
    "lblResultCalSigmaCaption",   "lblResultCalSigmaValue",  "lblResultScrambleSigmaCaption",
    "lblResultScrambleSigmaValue"};

// Every two controls of one parent that both got a place must not overlap.
void ExpectApart(const TPageLayout& layout, const std::vector<std::string>& names, const char* label) {
    for (std::size_t i = 0; i < names.size(); ++i)
        for (std::size_t j = i + 1; j < names.size(); ++j)
            EXPECT_FALSE(layout.Place.at(names[i]).intersects(layout.Place.at(names[j])))
                << label << ": " << names[i] << " and " << names[j];
}

} // namespace

TEST(PageLayout, MiniPrestoUpperAreaGivesEveryControlItsRoomAndTheGroupsTheRest) {
    TControlRects controls;
    TTextRoom room;
    std::vector<std::string> upper;
    // The upper controls start 84 high, so that the groups' kept height can be seen.
    int n = 0;
    for (const char* name : kUpperAreaControls) {
        controls[name] = QRect(1, 2, 50, 84);
        upper.push_back(name);
        // Every upper control except the file edit, the progress label and bar, and the two groups
        // gets a room (the least width it may get), cycling 40, 50, 60, 70 and 80.
        if (std::string(name) != "edFileName" && std::string(name) != "lblProgress" &&
            std::string(name).rfind("grp", 0) != 0 && std::string(name) != "pbMiniPrestoProgress")
            room[name] = 40 + (n++ % 5) * 10; // 40 to 80 pixels
    }
    std::vector<std::string> timing(std::begin(kTimingPairs), std::end(kTimingPairs));
    std::vector<std::string> detection(std::begin(kDetectionPairs), std::end(kDetectionPairs));
    for (const std::vector<std::string>* pairs : {&timing, &detection})
        for (std::size_t i = 0; i < pairs->size(); ++i) {
            // Pairs start with an empty rectangle, so none of their placed size can come from a
            // kept one.
            controls[(*pairs)[i]] = QRect();
            // Even indexes are captions at 60; odd ones are values at 91, 93 and so on, up to 103
            // for timing and 105 for detection.
            room[(*pairs)[i]] = i % 2 == 0 ? 60 : 90 + static_cast<int>(i); // captions 60, values 90 and more
        }

    for (const int width : {1111, 1592}) {
        const std::string label = "width " + std::to_string(width);
        const TPageLayout layout = MiniPrestoUpperLayout({width, 685}, controls, room);
        // Every control must be placed, and none narrower than its room.
        ASSERT_EQ(layout.Place.size(), controls.size()) << label;
        for (const auto& [name, need] : room)
            EXPECT_GE(layout.Place.at(name).width(), need) << label << ": " << name;
        ExpectApart(layout, upper, label.c_str());
        ExpectApart(layout, timing, label.c_str());
        ExpectApart(layout, detection, label.c_str());
        // The upper area spans the page: the build button and the TSTART edit end at its right margin and
        // the two groups share the row between the margins.
        EXPECT_EQ(layout.Place.at("btnBuildTimeSeries").right() + 1, width - 8) << label;
        EXPECT_EQ(layout.Place.at("edTStart").right() + 1, width - 8) << label;
        const QRect left = layout.Place.at("grpPeriodComparison");
        const QRect right = layout.Place.at("grpMainResults");
        EXPECT_EQ(left.left(), 8) << label;
        EXPECT_EQ(right.right() + 1, width - 8) << label;
        // The group keeps the height of 84 from the rectangle it came with.
        EXPECT_EQ(left.height(), 84) << label;
        // Each group's pairs stay inside it.
        for (const auto& [pairs, group] : {std::pair{&timing, left}, std::pair{&detection, right}})
            for (const std::string& name : *pairs)
                EXPECT_LE(layout.Place.at(name).right(), group.width() - 6) << label << ": " << name;
    }
}
