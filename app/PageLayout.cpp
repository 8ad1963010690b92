/*
 * Computes new rectangles for the controls of several analysis pages from the client size, the
 * controls' current rectangles and, on some pages, the measured room each control's text needs.
 * Each page function fills a TPageLayout with rectangles by control name and a list of names to
 * hide. Most page functions return an empty layout when the client is below their minimum size or
 * a control they need is missing. All writes go through a Placer, so a control missing from the
 * current rectangles is skipped without error. TPairGrid, TTimingGroup and RowFlow first size
 * caption and value labels from the text room and then place them.
 */
#include "app/PageLayout.h"

#include <algorithm>
#include <utility>

namespace {

// Bounds on the log height that the page size alone asks for, before the log's own line height is
// taken into account.
constexpr int kLogHeightMinimum = 64;
constexpr int kLogHeightMaximum = 160;
constexpr int kBandWatchAreaMinimum = 210;
// The Band Watch group still holds its buttons and a plot of 60 pixels: 131 - 12 = 56 + 60 + 3.
constexpr int kBandWatchAreaFloor = 131;
// The rows of the ACQUISITION page that are not the Band Watch area or the log: the groups above
// it, the observation group and the gaps.
constexpr int kAcquisitionFixedRows = 425;
constexpr int kFontHeightMinimum = 12; // pixels; a 9-point font on a 96 dpi screen
// The narrowest the pulse-samples caption is squeezed to when its measured width would run past
// the filterbank group's right edge.
constexpr int kLabelSelfSizingMinimum = 80;

// Caption and value label names of the output parameters group, placed five per row in two rows by
// AcquisitionPageLayout.
const char* const kOutputParameterPairs[10][2] = {
    {"lblIqSampleTimeTitle", "lblIqSampleTime"},
    {"lblChannelWidthTitle", "lblChannelWidth"},
    {"lblFftDurationTitle", "lblFftDuration"},
    {"lblAveragingTitle", "lblAveraging"},
    {"lblTsampTitle", "lblTsamp"},
    {"lblPulseCoverageTitle", "lblPulseCoverage"},
    {"lblQualityTitle", "lblQuality"},
    {"lblSpectraTitle", "lblSpectra"},
    {"lblExpectedSizeTitle", "lblExpectedSize"},
    {"lblActualDurationTitle", "lblActualDuration"},
};

// True when either dimension is short, so a client that is wide enough but too low still counts as
// below the minimum.
bool Below(QSize client, QSize minimum) {
    return client.width() < minimum.width() || client.height() < minimum.height();
}

// Collects new geometry only for controls that exist.
class Placer {
public:
    // Keeps references only, so the rectangles and the layout passed in must outlive the Placer.
    Placer(const TControlRects& current, TPageLayout& layout) : current_(current), layout_(layout) {}

    bool Has(const std::string& name) const { return current_.count(name) != 0; }
    bool HasAll(std::initializer_list<const char*> names) const {
        return std::all_of(names.begin(), names.end(), [this](const char* name) { return Has(name); });
    }
    // Reads the rectangle the control had before this layout, not one already set in it; callers
    // check Has or HasAll first.
    QRect Current(const std::string& name) const { return current_.at(name); }

    // Assigning by name, a second Set for the same control replaces the first.
    void Set(const std::string& name, int left, int top, int width, int height) {
        if (Has(name))
            layout_.Place[name] = QRect(left, top, width, height);
    }
    // Top, width and height come from the current rectangle, so calling this after Set for the
    // same control discards that Set's size.
    void SetLeft(const std::string& name, int left) {
        if (Has(name)) {
            const QRect now = Current(name);
            Set(name, left, now.top(), now.width(), now.height());
        }
    }
    void SetLeftAndWidth(const std::string& name, int left, int width) {
        if (Has(name)) {
            const QRect now = Current(name);
            Set(name, left, now.top(), width, now.height());
        }
    }
    void SetWidth(const std::string& name, int width) {
        if (Has(name))
            SetLeftAndWidth(name, Current(name).left(), width);
    }
    // Hide appends without checking, so hiding a name twice lists it twice.
    void Hide(const std::string& name) {
        if (Has(name))
            layout_.Hide.push_back(name);
    }

private:
    const TControlRects& current_;
    TPageLayout& layout_;
};

// The plot and its side column of the VALIDATION and RFI MITIGATION pages: the plot takes 68 %, the
// side column at least 300 pixels, or `sideMinimum` when that is more.
void SplitPlotAndSide(int innerWidth, int& plot, int& side, int sideMinimum = 0) {
    const int minimum = std::max(300, sideMinimum);
    // With innerWidth 1000 the plot gets 680 and the side 320, which stays; with 800 the side
    // would be 256, so it becomes 300 and the plot 500.
    plot = static_cast<int>(innerWidth * 0.68);
    side = innerWidth - plot;
    if (side < minimum) {
        side = minimum;
        plot = innerWidth - minimum;
    }
}

constexpr int kPairGap = 4;     // a caption to its value
constexpr int kColumnGap = 8;   // a value to the next caption
constexpr int kGroupMargin = 6; // inside a group box's left and right edges
// The height of every caption and value label in the grids and the timing group.
constexpr int kPairHeight = 15;

// A control with no measured room counts as zero wide, so with an empty room grids shrink to their
// margins and gaps.
int Room(const TTextRoom& room, const std::string& name) {
    const auto it = room.find(name);
    return it == room.end() ? 0 : it->second;
}

// The shared width for labels stacked in one column, so they line up.
int WidestRoom(const TTextRoom& room, std::initializer_list<const char*> names) {
    int widest = 0;
    for (const char* name : names)
        widest = std::max(widest, Room(room, name));
    return widest;
}

// A caption label and its value label; both are placed through the Placer, so either may be
// absent.
struct TPairName {
    const char* Caption;
    const char* Value;
};

// Caption and value pairs in columns, each column as wide as its widest caption and value; filled row
// by row, or column by column.
class TPairGrid {
public:
    // `columns` must be positive, since Rows and Column divide by it; each column's caption and
    // value widths are the largest rooms of the pairs that fall in it.
    TPairGrid(std::vector<TPairName> pairs, int columns, bool columnMajor, const TTextRoom& room)
        : pairs_(std::move(pairs)), columns_(columns), columnMajor_(columnMajor),
          captions_(static_cast<std::size_t>(columns), 0), values_(static_cast<std::size_t>(columns), 0) {
        for (int i = 0; i < Count(); ++i) {
            const auto c = static_cast<std::size_t>(Column(i));
            captions_[c] = std::max(captions_[c], Room(room, pairs_[i].Caption));
            values_[c] = std::max(values_[c], Room(room, pairs_[i].Value));
        }
    }

    // Two columns with captions 100 and 90 and values 50 and 60 give 12 + 8 + 154 + 154 = 328
    // pixels.
    int Width() const {
        int width = 2 * kGroupMargin + (columns_ - 1) * kColumnGap;
        for (std::size_t c = 0; c < values_.size(); ++c)
            width += captions_[c] + kPairGap + values_[c];
        return width;
    }

    // Places the pairs in a group `width` wide; the columns share what is left over.
    void Place(Placer& p, int width, int top, int rowStep) const {
        // Only the value widths grow; captions keep their measured width, so values stay aligned
        // within a column.
        const int extra = std::max(width - Width(), 0);
        int x = kGroupMargin;
        for (std::size_t c = 0; c < values_.size(); ++c) {
            const bool last = c + 1 == values_.size();
            // Slack is split evenly and the remainder goes to the last column: 7 extra pixels over
            // two columns widen them by 3 and 4.
            const int value = values_[c] + extra / columns_ + (last ? extra % columns_ : 0);
            for (int i = 0; i < Count(); ++i) {
                if (static_cast<std::size_t>(Column(i)) != c)
                    continue;
                const int y = top + Row(i) * rowStep;
                p.Set(pairs_[i].Caption, x, y, captions_[c], kPairHeight);
                p.Set(pairs_[i].Value, x + captions_[c] + kPairGap, y, value, kPairHeight);
            }
            // Advances by the widened value, so the next column starts after the extra it took.
            x += captions_[c] + kPairGap + value + kColumnGap;
        }
    }

private:
    int Count() const { return static_cast<int>(pairs_.size()); }
    // Ceiling division: nine pairs in two columns need five rows.
    int Rows() const { return (Count() + columns_ - 1) / columns_; }
    // Column-major fills a whole column before the next: with nine pairs and five rows, pairs 0 to
    // 4 land in column 0 and 5 to 8 in column 1.
    std::size_t Column(int i) const {
        return static_cast<std::size_t>(columnMajor_ ? i / Rows() : i % columns_);
    }
    int Row(int i) const { return columnMajor_ ? i % Rows() : i / columns_; }

    std::vector<TPairName> pairs_;
    int columns_;
    bool columnMajor_;
    std::vector<int> captions_;
    std::vector<int> values_;
};

// Two columns filled column by column: the first five pairs in the first column, the last four in
// the second.
TPairGrid ValidationSummaryGrid(const TTextRoom& room) {
    return TPairGrid({{"lblValidationTheoPCaption", "lblValidationTheoPValue"},
                      {"lblValidationTheoSigmaCaption", "lblValidationTheoSigmaValue"},
                      {"lblValidationCalPCaption", "lblValidationCalPValue"},
                      {"lblValidationCalSigmaCaption", "lblValidationCalSigmaValue"},
                      {"lblValidationScrTrialsCaption", "lblValidationScrTrialsValue"},
                      {"lblValidationScrDirectPCaption", "lblValidationScrDirectPValue"},
                      {"lblValidationScrDirectSigmaCaption", "lblValidationScrDirectSigmaValue"},
                      {"lblValidationScrFitPCaption", "lblValidationScrFitPValue"},
                      {"lblValidationScrFitSigmaCaption", "lblValidationScrFitSigmaValue"}},
                     2, true, room);
}

// Three columns filled row by row: eight pairs make rows of three, three and two, so the third
// column holds only two pairs.
TPairGrid DetectionStatisticsGrid(const TTextRoom& room) {
    return TPairGrid({{"lblResultSnrCaption", "lblResultSnrValue"},
                      {"lblResultSnrDbCaption", "lblResultSnrDbValue"},
                      {"lblResultSigmaCaption", "lblResultSigmaValue"},
                      {"lblResultChi2Caption", "lblResultChi2Value"},
                      {"lblResultRedChi2Caption", "lblResultRedChi2Value"},
                      {"lblResultDmShiftCaption", "lblResultDmShiftValue"},
                      {"lblResultCalSigmaCaption", "lblResultCalSigmaValue"},
                      {"lblResultScrambleSigmaCaption", "lblResultScrambleSigmaValue"}},
                     3, false, room);
}

// The "Timing comparison" group: the catalogue, barycentric and predicted periods in the first column;
// the two epochs, then the measured period and its difference from the prediction, in the second.
class TTimingGroup {
public:
    // The second column's third row holds two pairs side by side, so the measured-period and
    // difference labels are measured on their own rather than with the epochs.
    explicit TTimingGroup(const TTextRoom& room)
        : caption0_(
              WidestRoom(room, {"lblAtnfP0Caption", "lblBaryAtStartCaption", "lblPredictedTopoCaption"})),
          value0_(WidestRoom(room, {"lblAtnfP0Value", "lblBaryAtStartValue", "lblPredictedTopoValue"})),
          caption1_(WidestRoom(room, {"lblTimingPEpochCaption", "lblTimingTStartCaption"})),
          value1_(WidestRoom(room, {"lblTimingPEpochValue", "lblTimingTStartValue"})),
          bestCaption_(Room(room, "lblMeasuredBestCaption")), best_(Room(room, "lblMeasuredBestValue")),
          deltaCaption_(Room(room, "lblDeltaPeriodCaption")), delta_(Room(room, "lblDeltaPeriodValue")) {}

    // The second column is as wide as the wider of its epoch pairs and its measured-period and
    // difference row.
    int Width() const { return kGroupMargin + First() + kColumnGap + Second() + kGroupMargin; }

    void Place(Placer& p, int width) const {
        const int extra = std::max(width - Width(), 0);
        // Half the slack widens the first column's values; the second column's values stretch to
        // the right edge and so take the rest, including an odd pixel.
        const int value0 = value0_ + extra / 2;
        p.Set("lblAtnfP0Caption", kGroupMargin, 20, caption0_, kPairHeight);
        p.Set("lblAtnfP0Value", kGroupMargin + caption0_ + kPairGap, 20, value0, kPairHeight);
        p.Set("lblBaryAtStartCaption", kGroupMargin, 38, caption0_, kPairHeight);
        p.Set("lblBaryAtStartValue", kGroupMargin + caption0_ + kPairGap, 38, value0, kPairHeight);
        p.Set("lblPredictedTopoCaption", kGroupMargin, 56, caption0_, kPairHeight);
        p.Set("lblPredictedTopoValue", kGroupMargin + caption0_ + kPairGap, 56, value0, kPairHeight);

        // Rows are at 20, 38 and 56, 18 pixels apart.
        const int x = kGroupMargin + caption0_ + kPairGap + value0 + kColumnGap;
        const int right = width - kGroupMargin;
        p.Set("lblTimingPEpochCaption", x, 20, caption1_, kPairHeight);
        p.Set("lblTimingPEpochValue", x + caption1_ + kPairGap, 20, right - x - caption1_ - kPairGap,
              kPairHeight);
        p.Set("lblTimingTStartCaption", x, 38, caption1_, kPairHeight);
        p.Set("lblTimingTStartValue", x + caption1_ + kPairGap, 38, right - x - caption1_ - kPairGap,
              kPairHeight);
        // The measured-period value takes half its row's slack and the difference value fills up
        // to the right margin: with 300 pixels from x to the right and 240 needed, the value grows
        // by 30.
        const int best = best_ + std::max(right - x - BestAndDelta(), 0) / 2;
        p.Set("lblMeasuredBestCaption", x, 56, bestCaption_, kPairHeight);
        p.Set("lblMeasuredBestValue", x + bestCaption_ + kPairGap, 56, best, kPairHeight);
        const int deltaLeft = x + bestCaption_ + kPairGap + best + kColumnGap;
        p.Set("lblDeltaPeriodCaption", deltaLeft, 56, deltaCaption_, kPairHeight);
        p.Set("lblDeltaPeriodValue", deltaLeft + deltaCaption_ + kPairGap, 56,
              right - deltaLeft - deltaCaption_ - kPairGap, kPairHeight);
    }

private:
    int First() const { return caption0_ + kPairGap + value0_; }
    int BestAndDelta() const {
        return bestCaption_ + kPairGap + best_ + kColumnGap + deltaCaption_ + kPairGap + delta_;
    }
    int Second() const { return std::max(caption1_ + kPairGap + value1_, BestAndDelta()); }

    // Pixel widths measured once at construction; Place only adds slack to them.
    int caption0_, value0_, caption1_, value1_, bestCaption_, best_, deltaCaption_, delta_;
};

// Places controls from left to right along one row of the page.
class RowFlow {
public:
    // `left` is where the first control starts; each Add moves the position on by the control's
    // width and gap.
    RowFlow(Placer& p, const TTextRoom& room, int left) : p_(p), room_(room), x_(left) {}

    // A control as wide as its text needs, but at least `minimum`; `gap` pixels before the next one.
    void Add(const char* name, int top, int height, int gap, int minimum = 0) {
        // The gap is added even after the last Add, so X() reports where a next control would
        // begin.
        const int width = std::max(Room(room_, name), minimum);
        p_.Set(name, x_, top, width, height);
        x_ += width + gap;
    }
    // A control that takes the rest of the row up to `right`, but at least its text's room.
    void Fill(const char* name, int top, int height, int right) {
        // When less than the text's room is left before `right`, the control keeps its room and
        // ends past `right`.
        p_.Set(name, x_, top, std::max(right - x_, Room(room_, name)), height);
    }
    int X() const { return x_; }

private:
    Placer& p_;
    const TTextRoom& room_;
    int x_;
};

} // namespace

int AcquisitionLogHeight(int clientHeight, int logLinesHeight) {
    // The log's own line height, but never less than the minimum log height; the page-size share
    // is one fifth of the height above 241 rows, clamped to the bounds.
    const int lines = std::max(logLinesHeight, kLogHeightMinimum);
    const int wanted =
        std::max(std::clamp((clientHeight - 241) / 5, kLogHeightMinimum, kLogHeightMaximum), lines);
    // The Band Watch area gives up its rows down to kBandWatchAreaMinimum first; on a page too short
    // for the log's lines as well it gives up more, down to its floor, so the log keeps its lines and
    // stays inside the page.
    const int aboveBandWatchMinimum = clientHeight - kAcquisitionFixedRows - kBandWatchAreaMinimum;
    const int aboveBandWatchFloor = clientHeight - kAcquisitionFixedRows - kBandWatchAreaFloor;
    // For a 700-pixel page with 120 pixels of log lines: wanted is 120, the Band Watch minimum
    // leaves 65, the lines restore 120, the floor allows 144, so the log is 120 and the Band Watch
    // area 155.
    return std::max(std::min(std::max(std::min(wanted, aboveBandWatchMinimum), lines), aboveBandWatchFloor),
                    kLogHeightMinimum);
}

int AcquisitionBandWatchHeight(int clientHeight, int logLinesHeight) {
    // Whatever the fixed rows and the log leave, but never less than the floor, even when that
    // makes the page taller than the client.
    return std::max(clientHeight - kAcquisitionFixedRows - AcquisitionLogHeight(clientHeight, logLinesHeight),
                    kBandWatchAreaFloor);
}

TPageLayout AcquisitionPageLayout(QSize client, const TControlRects& current, int pulseSamplesCaptionWidth,
                                  int logLinesHeight) {
    TPageLayout layout;
    // Under the minimum nothing is placed or hidden.
    if (Below(client, kAcquisitionMinimumClient))
        return layout;
    Placer p(current, layout);
    const int w = client.width();
    const int h = client.height();
    const int b = AcquisitionBandWatchHeight(h, logLinesHeight);
    const int m = AcquisitionLogHeight(h, logLinesHeight);

    // gbReceiver is placed only when gbFilterbank exists.
    if (p.Has("gbFilterbank"))
        p.Set("gbReceiver", 8, 9, 353, 177);
    p.Set("gbFilterbank", 367, 9, w - 375, 177);
    const int f = w - 375; // gbFilterbank's client width
    if (p.Has("cbFftWindow")) {
        const QRect window = p.Current("cbFftWindow");
        // The help label starts 8 pixels right of the FFT window combo and ends 12 pixels short of
        // the group's width.
        p.Set("lblFftWindowHelp", window.left() + window.width() + 8, 64,
              f - window.left() - window.width() - 20, 34);
    }
    // The parameter row gets fixed columns; only left and width change, tops stay as they are.
    p.SetLeft("lblInternalFft", 16);
    p.SetLeftAndWidth("cbInternalFft", 16, 82);
    p.SetLeft("lblChannels", 102);
    p.SetLeftAndWidth("cbChannels", 102, 82);
    p.SetLeft("lblObservationTime", 188);
    p.SetLeftAndWidth("edObservationTimeSec", 188, 100);
    p.SetLeft("lblPulseWidth", 299);
    p.SetLeftAndWidth("edPulseWidthMs", 299, 120);
    constexpr int kPulseSamplesLeft = 444;
    int pulseSamplesWidth = pulseSamplesCaptionWidth;
    // With f at 800 and a 400-pixel caption, 844 passes 790, so the caption is cut to 346; it
    // never goes below 80.
    if (kPulseSamplesLeft + pulseSamplesCaptionWidth > f - 10)
        pulseSamplesWidth = std::max(f - kPulseSamplesLeft - 10, kLabelSelfSizingMinimum);
    p.SetLeftAndWidth("lblPulseSamples", kPulseSamplesLeft, pulseSamplesWidth);
    p.SetLeftAndWidth("cbPulseSamples", kPulseSamplesLeft, 110);
    if (p.Has("btnBrowse")) {
        // Keeps the browse button 10 pixels from the group's right edge; the output edit reaches
        // to 6 pixels before it but is never narrower than 220.
        const int browseLeft = f - p.Current("btnBrowse").width() - 10;
        p.SetLeft("btnBrowse", browseLeft);
        if (p.Has("edOutputFile"))
            p.SetWidth("edOutputFile", std::max(browseLeft - p.Current("edOutputFile").left() - 6, 220));
    }
    p.SetLeft("lblCurrentFilTitle", 280);
    p.SetLeftAndWidth("lblCurrentFil", 394, std::max(f - 394 - 10, 120));

    p.Set("gbOutputParameters", 8, 186, w - 16, 59);
    // Five equal columns inside 12-pixel margins: with w 1240 each is 240, the caption 92 wide and
    // the value 138 wide starting 96 pixels in.
    const int column = (w - 16 - 24) / 5;
    for (int i = 0; i < 10; ++i) {
        const int x = (i % 5) * column + 12;
        const int y = (i / 5) * 20 + 18;
        p.Set(kOutputParameterPairs[i][0], x, y, 92, 15);
        p.Set(kOutputParameterPairs[i][1], x + 96, y, column - 102, 15);
    }

    const int bandWatchWidth = w - 16;
    const int bandWatchHeight = b - 12;
    p.Set("gbBandWatch", 8, 245, bandWatchWidth, bandWatchHeight);
    // The plot starts 56 pixels into the group and keeps at least 60 pixels, which the floor of
    // the Band Watch area leaves room for.
    p.Set("pbSpectrum", 3, 56, bandWatchWidth - 6, std::max(bandWatchHeight - 59, 60));
    if (p.Has("btnAutoGain")) {
        const QRect autoGain = p.Current("btnAutoGain");
        const int x = autoGain.left() + autoGain.width() + 12;
        p.Set("lblBandWatchInfo", x, 29, std::max(bandWatchWidth - x - 12, 180), 15);
    }

    // b + 239 is the Band Watch group's bottom, 245 + b - 12, plus a 6-pixel gap.
    p.Set("gbObservation", 8, b + 239, w - 16, 172);
    const int inner = w - 16 - 18;
    p.Set("lblState", 388, 27, inner - 388, 20);
    p.Set("btnSchedule", 16, 56, 200, 30);
    p.Set("btnSaveAcquisitionLog", inner - 110, 56, 110, 30);
    p.Set("ProgressBar1", 232, 62, inner - 110 - 244, 18);
    // The log starts 6 pixels below the 172-pixel observation group; its bottom at b + 417 + m
    // leaves 8 pixels of the 425 fixed rows below it.
    p.Set("MemoLog1", 8, b + 417, w - 16, m);
    return layout;
}

TPageLayout DiagnosticsPageLayout(QSize client, const TControlRects& current) {
    TPageLayout layout;
    if (Below(client, kDiagnosticsMinimumClient))
        return layout;
    Placer p(current, layout);
    const int groupWidth = client.width() - 32;
    p.Set("gbSynthetic", 16, 20, groupWidth, 120);
    if (p.Has("btnCreateSynthetic"))
        p.SetLeft("btnCreateSynthetic",
                  std::max(groupWidth - p.Current("btnCreateSynthetic").width() - 24, 688));
    p.Set("gbFftValidation", 16, 156, groupWidth, 120);
    if (p.Has("btnRunFftValidation"))
        p.SetLeft("btnRunFftValidation",
                  std::max(groupWidth - p.Current("btnRunFftValidation").width() - 24, 440));
    return layout;
}

TPageLayout DetectionPageLayout(QSize client, const TControlRects& current) {
    TPageLayout layout;
    // The Placer comes first so HasAll can check the controls before anything is placed.
    Placer p(current, layout);
    if (Below(client, kDetectionMinimumClient) ||
        !p.HasAll({"btnSaveDetectionImage", "btnSaveDetectionData", "PaintBoxProfile", "PaintBoxSearch",
                   "PaintBoxTimeSeries"}))
        return layout;
    const int w = client.width();
    p.Set("btnSaveDetectionImage", w - 234, 8, 110, 26);
    p.Set("btnSaveDetectionData", w - 118, 8, 110, 26);

    constexpr int kTopMinimum = 90;
    constexpr int kBottomMinimum = 75;
    const int plotsHeight = client.height() - 56;
    int top = std::max(static_cast<int>(plotsHeight * 0.52), kTopMinimum);
    // Profile plot on top takes 52 % of the plots' height, at least 90 pixels; the search and
    // time-series plots share the rest.
    int bottom = plotsHeight - top;
    if (bottom < kBottomMinimum) {
        bottom = kBottomMinimum;
        top = plotsHeight - kBottomMinimum;
    }
    // A page too low for both minimums returns with only the two save buttons placed.
    if (top < kTopMinimum)
        return layout;

    constexpr int kLeftMinimum = 240;
    constexpr int kRightMinimum = 180;
    const int inner = w - 24;
    // With w 1024 the inner width is 1000, the search plot 630 and the time-series plot 370; the
    // time-series plot keeps at least 180.
    int left = std::max(static_cast<int>(inner * 0.63), kLeftMinimum);
    int right = inner - left;
    if (right < kRightMinimum) {
        right = kRightMinimum;
        left = inner - kRightMinimum;
    }
    p.Set("PaintBoxProfile", 8, 40, w - 16, top);
    // The lower plots start 8 pixels below the profile, and the time-series plot 8 pixels right of
    // the search plot.
    p.Set("PaintBoxSearch", 8, top + 48, left, bottom);
    p.Set("PaintBoxTimeSeries", left + 16, top + 48, right, bottom);
    return layout;
}

TPageLayout MiniPrestoUpperLayout(QSize client, const TControlRects& current, const TTextRoom& room) {
    TPageLayout layout;
    Placer p(current, layout);
    // Needs every control of the upper rows and both result groups; the labels inside the groups
    // are optional and skipped by the Placer when absent.
    if (!p.HasAll({"lblFile",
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
                   "grpMainResults"}))
        return layout;
    constexpr int kMargin = 8;
    constexpr int kGap = 10;     // between a value and the next caption or button
    constexpr int kLabelGap = 4; // a caption to its edit
    const int right = client.width() - kMargin;

    // Row 1: the file and the first and last workflow steps, which keep to the right edge.
    const int buildWidth = std::max(Room(room, "btnBuildTimeSeries"), 170);
    // Row 1 is built from the right edge leftwards, each control with at least its minimum width,
    // so the file edit takes whatever remains.
    const int buildLeft = right - buildWidth;
    const int checkWidth = std::max(Room(room, "chkRfiMitigation"), 130);
    const int checkLeft = buildLeft - kGap - checkWidth;
    const int openWidth = std::max(Room(room, "btnOpenFil"), 130);
    const int openLeft = checkLeft - kGap - openWidth;
    p.Set("btnBuildTimeSeries", buildLeft, 7, buildWidth, 26);
    p.Set("chkRfiMitigation", checkLeft, 10, checkWidth, 20);
    p.Set("btnOpenFil", openLeft, 7, openWidth, 26);
    RowFlow file(p, room, kMargin);
    file.Add("lblFile", 12, 15, kLabelGap);
    file.Fill("edFileName", 8, 23, openLeft - kGap);

    // Row 2: the pulsar and its catalogue timing; the TSTART edit takes what is left.
    RowFlow pulsar(p, room, kMargin);
    pulsar.Add("lblPulsarName", 44, 15, kLabelGap);
    pulsar.Add("edPulsarName", 40, 23, kGap);
    // Tops differ so 15-pixel labels, 23-pixel edits and 26-pixel buttons share one centre line.
    pulsar.Add("btnGetATNF", 39, 26, kGap, 140);
    pulsar.Add("lblP1", 44, 15, kLabelGap);
    pulsar.Add("edP1", 40, 23, kGap);
    pulsar.Add("lblPEpoch", 44, 15, kLabelGap);
    pulsar.Add("edPEpoch", 40, 23, kGap);
    pulsar.Add("lblTStart", 44, 15, kLabelGap);
    pulsar.Fill("edTStart", 40, 23, right);

    // Row 3: the analysis inputs.
    RowFlow inputs(p, room, kMargin);
    inputs.Add("lblPeriod", 76, 15, kLabelGap);
    inputs.Add("edPeriodMs", 72, 23, kGap);
    inputs.Add("lblRange", 76, 15, kLabelGap);
    inputs.Add("edSearchRangeMs", 72, 23, kGap);
    inputs.Add("lblDM", 76, 15, kLabelGap);
    inputs.Add("edDM", 72, 23, kGap);
    inputs.Add("lblBins", 76, 15, kLabelGap);
    inputs.Add("edProfileBins", 72, 23, kGap);
    inputs.Fill("lblSuggestedBins", 76, 15, right);

    // Row 4: fold and search, then the status label on two lines beside the progress bar.
    constexpr int kProgressBarWidth = 160;
    RowFlow steps(p, room, kMargin);
    steps.Add("btnFold", 103, 26, 6, 110);
    steps.Add("btnSearchPeriod", 103, 26, kGap, 110);
    steps.Add("chkSmoothProfilePlot", 106, 20, kGap);
    // The status label is 32 pixels high for two lines and stops kGap before the progress bar,
    // which keeps to the right edge.
    steps.Fill("lblProgress", 101, 32, right - kProgressBarWidth - kGap);
    p.Set("pbMiniPrestoProgress", right - kProgressBarWidth, 106, kProgressBarWidth, 18);

    // Row 5: the two result groups share the width, each with at least what its figures need.
    const TTimingGroup timing(room);
    const TPairGrid detection = DetectionStatisticsGrid(room);
    constexpr int kGroupGap = 6;
    // The width both groups share after the left margin and the gap between them.
    const int groups = right - kMargin - kGroupGap;
    const int needed = timing.Width() + detection.Width();
    // Slack is split equally: with 900 pixels and needs of 300 and 400, the timing group gets 400;
    // with only 600 both shrink in proportion, timing to 257; the max avoids dividing by zero when
    // nothing was measured.
    const int timingWidth = groups >= needed ? timing.Width() + (groups - needed) / 2
                                             : groups * timing.Width() / std::max(needed, 1);
    // Group heights are kept as they are; only their left and width change.
    const int groupHeight = p.Current("grpPeriodComparison").height();
    p.Set("grpPeriodComparison", kMargin, 134, timingWidth, groupHeight);
    p.Set("grpMainResults", kMargin + timingWidth + kGroupGap, 134, groups - timingWidth, groupHeight);
    // The labels start at the group's own margin, so their coordinates are inside the group.
    timing.Place(p, timingWidth);
    detection.Place(p, groups - timingWidth, 20, 18);
    return layout;
}

TPageLayout MultiBinPageLayout(QSize client, const TControlRects& current, int buttonsRight) {
    TPageLayout layout;
    Placer p(current, layout);
    constexpr int kGap = 16;
    // The status label starts 16 pixels after the buttons and fills to 8 pixels from the right
    // edge, at least 100 wide; this page has no minimum size or control check.
    p.Set("lblMultiBinStatus", buttonsRight + kGap, 4,
          std::max(client.width() - 8 - buttonsRight - kGap, 100), 34);
    return layout;
}

TPageLayout ValidationPageLayout(QSize client, const TControlRects& current, int windowFontHeight,
                                 const TTextRoom& room) {
    TPageLayout layout;
    Placer p(current, layout);
    if (Below(client, kValidationMinimumClient) ||
        !p.HasAll({"grpNoiseCalibration", "grpPhaseScramble", "btnCalibrateNoise", "btnPhaseScramble",
                   "PaintBoxCalibration", "btnSaveValidationImage", "btnSaveValidationData",
                   "grpValidationSummary", "memoHeader"}))
        return layout;
    p.Hide("grpNoiseCalibration");
    p.Hide("grpPhaseScramble");

    const int font = std::max(windowFontHeight, kFontHeightMinimum);
    // Buttons scale with the window font, at least a 12-pixel font: 12 gives 150 by 28, 16 gives
    // 200 by 37.
    const int buttonHeight = font * 28 / 12;
    const int buttonWidth = font * 150 / 12;
    p.Set("btnCalibrateNoise", 8, 8, buttonWidth, buttonHeight);
    p.Set("btnPhaseScramble", buttonWidth + 16, 8, buttonWidth, buttonHeight);

    const TPairGrid summary = ValidationSummaryGrid(room);
    int plot = 0;
    int side = 0;
    // Without measured text the side column keeps the 300-pixel minimum rather than a grid width
    // of margins only.
    SplitPlotAndSide(client.width() - 24, plot, side, room.empty() ? 0 : summary.Width());
    const int top = buttonHeight + 16;
    const int plotHeight = client.height() - buttonHeight - 24;
    // Returning here leaves the buttons placed and the two groups hidden in the layout.
    if (plot < 300 || plotHeight < 120)
        return layout;
    p.Set("PaintBoxCalibration", 8, top, plot, plotHeight);
    p.Hide("btnSaveValidationImage");
    p.Set("btnSaveValidationData", plot + 16, top, 110, 26);
    p.Set("grpValidationSummary", plot + 16, top + 32, side, 132);
    if (!room.empty())
        summary.Place(p, side, 20, 21);
    // The memo starts 6 pixels below the summary group and keeps at least 60 pixels.
    p.Set("memoHeader", plot + 16, top + 170, side, std::max(plotHeight - 170, 60));
    return layout;
}

TPageLayout
RfiMitigationPageLayout(QSize client, const TControlRects& current, int settingsFontHeight,
                        const std::function<int(const std::string& control, int width)>& textHeight) {
    TPageLayout layout;
    Placer p(current, layout);
    if (Below(client, kRfiMitigationMinimumClient) ||
        !p.HasAll({"grpRfiSettings", "lblRfiBlock", "cbRfiBlock", "lblRfiHelp", "lblRfiThreshold",
                   "cbRfiThreshold", "lblRfiStrengthHelp", "btnRfiApply", "btnRfiDefaults", "PaintBoxRfiMask",
                   "btnSaveRfiImage", "btnSaveRfiData", "btnSaveRfiMitigationLog", "memoRfiMitigation"}))
        return layout;
    const int w = client.width();
    // The settings rows scale with the group's font.
    const double scale = std::max(settingsFontHeight, kFontHeightMinimum) / 12.0;
    const int labelWidth = static_cast<int>(116 * scale);
    const int comboWidth = static_cast<int>(110 * scale);
    const int rowHeight = static_cast<int>(26 * scale);

    const int helpWidth = (w - 16) - labelWidth - comboWidth - 32;
    // The help column always ends at w - 24, whatever the scale; `textHeight` gives the wrapped
    // height of a label at that width.
    const int helpLeft = comboWidth + labelWidth + 24;
    const int h1 = std::max(textHeight("lblRfiHelp", helpWidth), rowHeight);
    const int h2 = std::max(textHeight("lblRfiStrengthHelp", helpWidth), rowHeight);

    // Labels sit 4 pixels lower and 4 pixels shorter than their combos.
    p.Set("lblRfiBlock", 8, 12, labelWidth, rowHeight - 4);
    p.Set("cbRfiBlock", labelWidth + 16, 8, comboWidth, rowHeight);
    p.Set("lblRfiHelp", helpLeft, 8, helpWidth, h1);
    p.Set("lblRfiThreshold", 8, h1 + 16, labelWidth, rowHeight - 4);
    p.Set("cbRfiThreshold", labelWidth + 16, h1 + 12, comboWidth, rowHeight);
    p.Set("lblRfiStrengthHelp", helpLeft, h1 + 12, helpWidth, h2);

    // The second row starts 12 pixels below the first help text and the buttons 4 pixels below the
    // second.
    const int buttonsTop = h1 + 12 + h2 + 4;
    const int applyWidth = static_cast<int>(165 * scale);
    p.Set("btnRfiApply", 8, buttonsTop, applyWidth, rowHeight);
    p.Set("btnRfiDefaults", applyWidth + 16, buttonsTop, static_cast<int>(130 * scale), rowHeight);
    // The group ends 8 pixels below the buttons, so it grows with the help texts.
    const int settingsHeight = rowHeight + buttonsTop + 8;
    p.Set("grpRfiSettings", 8, 8, w - 16, settingsHeight);

    int mask = 0;
    int side = 0;
    // No side minimum is passed here, so the memo column is at least 300 pixels.
    SplitPlotAndSide(w - 24, mask, side);
    const int top = settingsHeight + 16;
    const int maskHeight = client.height() - settingsHeight - 24;
    if (mask < 300 || maskHeight < 120)
        return layout;
    p.Set("PaintBoxRfiMask", 8, top, mask, maskHeight);
    // Three 92-pixel buttons 98 pixels apart, leaving 6-pixel gaps.
    p.Set("btnSaveRfiImage", mask + 16, top, 92, 26);
    p.Set("btnSaveRfiData", mask + 114, top, 92, 26);
    p.Set("btnSaveRfiMitigationLog", mask + 212, top, 92, 26);
    // The memo fills the side column below the buttons, 32 pixels shorter than the mask plot.
    p.Set("memoRfiMitigation", mask + 16, top + 32, side, maskHeight - 32);
    return layout;
}
