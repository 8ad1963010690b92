#include "app/PageLayout.h"

#include <algorithm>

namespace {

constexpr int kLogHeightMinimum = 64;
constexpr int kLogHeightMaximum = 160;
constexpr int kBandWatchAreaMinimum = 210;
// The Band Watch group still holds its buttons and a plot of 60 pixels: 131 - 12 = 56 + 60 + 3.
constexpr int kBandWatchAreaFloor = 131;
// The rows of the ACQUISITION page that are not the Band Watch area or the log: the groups above
// it, the observation group and the gaps.
constexpr int kAcquisitionFixedRows = 425;
constexpr int kFontHeightMinimum = 12; // pixels; a 9-point font on a 96 dpi screen
constexpr int kLabelSelfSizingMinimum = 80;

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

bool Below(QSize client, QSize minimum) {
    return client.width() < minimum.width() || client.height() < minimum.height();
}

// Collects new geometry only for controls that exist.
class Placer {
public:
    Placer(const TControlRects& current, TPageLayout& layout) : current_(current), layout_(layout) {}

    bool Has(const std::string& name) const { return current_.count(name) != 0; }
    bool HasAll(std::initializer_list<const char*> names) const {
        return std::all_of(names.begin(), names.end(), [this](const char* name) { return Has(name); });
    }
    QRect Current(const std::string& name) const { return current_.at(name); }

    void Set(const std::string& name, int left, int top, int width, int height) {
        if (Has(name))
            layout_.Place[name] = QRect(left, top, width, height);
    }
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
    void Hide(const std::string& name) {
        if (Has(name))
            layout_.Hide.push_back(name);
    }

private:
    const TControlRects& current_;
    TPageLayout& layout_;
};

// The plot and its side column of the VALIDATION and RFI MITIGATION pages: the plot takes 68 %, the
// side column at least 300 pixels.
void SplitPlotAndSide(int innerWidth, int& plot, int& side) {
    constexpr int kSideMinimum = 300;
    plot = static_cast<int>(innerWidth * 0.68);
    side = innerWidth - plot;
    if (side < kSideMinimum) {
        side = kSideMinimum;
        plot = innerWidth - kSideMinimum;
    }
}

} // namespace

int AcquisitionLogHeight(int clientHeight, int logLinesHeight) {
    const int lines = std::max(logLinesHeight, kLogHeightMinimum);
    const int wanted =
        std::max(std::clamp((clientHeight - 241) / 5, kLogHeightMinimum, kLogHeightMaximum), lines);
    // The Band Watch area gives up its rows down to kBandWatchAreaMinimum first; on a page too short
    // for the log's lines as well it gives up more, down to its floor, so the log keeps its lines and
    // stays inside the page.
    const int aboveBandWatchMinimum = clientHeight - kAcquisitionFixedRows - kBandWatchAreaMinimum;
    const int aboveBandWatchFloor = clientHeight - kAcquisitionFixedRows - kBandWatchAreaFloor;
    return std::max(std::min(std::max(std::min(wanted, aboveBandWatchMinimum), lines), aboveBandWatchFloor),
                    kLogHeightMinimum);
}

int AcquisitionBandWatchHeight(int clientHeight, int logLinesHeight) {
    return std::max(clientHeight - kAcquisitionFixedRows - AcquisitionLogHeight(clientHeight, logLinesHeight),
                    kBandWatchAreaFloor);
}

TPageLayout AcquisitionPageLayout(QSize client, const TControlRects& current, int pulseSamplesCaptionWidth,
                                  int logLinesHeight) {
    TPageLayout layout;
    if (Below(client, kAcquisitionMinimumClient))
        return layout;
    Placer p(current, layout);
    const int w = client.width();
    const int h = client.height();
    const int b = AcquisitionBandWatchHeight(h, logLinesHeight);
    const int m = AcquisitionLogHeight(h, logLinesHeight);

    if (p.Has("gbFilterbank"))
        p.Set("gbReceiver", 8, 9, 353, 177);
    p.Set("gbFilterbank", 367, 9, w - 375, 177);
    const int f = w - 375; // gbFilterbank's client width
    if (p.Has("cbFftWindow")) {
        const QRect window = p.Current("cbFftWindow");
        p.Set("lblFftWindowHelp", window.left() + window.width() + 8, 64,
              f - window.left() - window.width() - 20, 34);
    }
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
    if (kPulseSamplesLeft + pulseSamplesCaptionWidth > f - 10)
        pulseSamplesWidth = std::max(f - kPulseSamplesLeft - 10, kLabelSelfSizingMinimum);
    p.SetLeftAndWidth("lblPulseSamples", kPulseSamplesLeft, pulseSamplesWidth);
    p.SetLeftAndWidth("cbPulseSamples", kPulseSamplesLeft, 110);
    if (p.Has("btnBrowse")) {
        const int browseLeft = f - p.Current("btnBrowse").width() - 10;
        p.SetLeft("btnBrowse", browseLeft);
        if (p.Has("edOutputFile"))
            p.SetWidth("edOutputFile", std::max(browseLeft - p.Current("edOutputFile").left() - 6, 220));
    }
    p.SetLeft("lblCurrentFilTitle", 280);
    p.SetLeftAndWidth("lblCurrentFil", 394, std::max(f - 394 - 10, 120));

    p.Set("gbOutputParameters", 8, 186, w - 16, 59);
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
    p.Set("pbSpectrum", 3, 56, bandWatchWidth - 6, std::max(bandWatchHeight - 59, 60));
    if (p.Has("btnAutoGain")) {
        const QRect autoGain = p.Current("btnAutoGain");
        const int x = autoGain.left() + autoGain.width() + 12;
        p.Set("lblBandWatchInfo", x, 29, std::max(bandWatchWidth - x - 12, 180), 15);
    }

    p.Set("gbObservation", 8, b + 239, w - 16, 172);
    const int inner = w - 16 - 18;
    p.Set("lblState", 388, 27, inner - 388, 20);
    p.Set("btnSchedule", 16, 56, 200, 30);
    p.Set("btnSaveAcquisitionLog", inner - 110, 56, 110, 30);
    p.Set("ProgressBar1", 232, 62, inner - 110 - 244, 18);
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
    int bottom = plotsHeight - top;
    if (bottom < kBottomMinimum) {
        bottom = kBottomMinimum;
        top = plotsHeight - kBottomMinimum;
    }
    if (top < kTopMinimum)
        return layout;

    constexpr int kLeftMinimum = 240;
    constexpr int kRightMinimum = 180;
    const int inner = w - 24;
    int left = std::max(static_cast<int>(inner * 0.63), kLeftMinimum);
    int right = inner - left;
    if (right < kRightMinimum) {
        right = kRightMinimum;
        left = inner - kRightMinimum;
    }
    p.Set("PaintBoxProfile", 8, 40, w - 16, top);
    p.Set("PaintBoxSearch", 8, top + 48, left, bottom);
    p.Set("PaintBoxTimeSeries", left + 16, top + 48, right, bottom);
    return layout;
}

TPageLayout ValidationPageLayout(QSize client, const TControlRects& current, int windowFontHeight) {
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
    const int buttonHeight = font * 28 / 12;
    const int buttonWidth = font * 150 / 12;
    p.Set("btnCalibrateNoise", 8, 8, buttonWidth, buttonHeight);
    p.Set("btnPhaseScramble", buttonWidth + 16, 8, buttonWidth, buttonHeight);

    int plot = 0;
    int side = 0;
    SplitPlotAndSide(client.width() - 24, plot, side);
    const int top = buttonHeight + 16;
    const int plotHeight = client.height() - buttonHeight - 24;
    if (plot < 300 || plotHeight < 120)
        return layout;
    p.Set("PaintBoxCalibration", 8, top, plot, plotHeight);
    p.Hide("btnSaveValidationImage");
    p.Set("btnSaveValidationData", plot + 16, top, 110, 26);
    p.Set("grpValidationSummary", plot + 16, top + 32, side, 132);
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
    const int helpLeft = comboWidth + labelWidth + 24;
    const int h1 = std::max(textHeight("lblRfiHelp", helpWidth), rowHeight);
    const int h2 = std::max(textHeight("lblRfiStrengthHelp", helpWidth), rowHeight);

    p.Set("lblRfiBlock", 8, 12, labelWidth, rowHeight - 4);
    p.Set("cbRfiBlock", labelWidth + 16, 8, comboWidth, rowHeight);
    p.Set("lblRfiHelp", helpLeft, 8, helpWidth, h1);
    p.Set("lblRfiThreshold", 8, h1 + 16, labelWidth, rowHeight - 4);
    p.Set("cbRfiThreshold", labelWidth + 16, h1 + 12, comboWidth, rowHeight);
    p.Set("lblRfiStrengthHelp", helpLeft, h1 + 12, helpWidth, h2);

    const int buttonsTop = h1 + 12 + h2 + 4;
    const int applyWidth = static_cast<int>(165 * scale);
    p.Set("btnRfiApply", 8, buttonsTop, applyWidth, rowHeight);
    p.Set("btnRfiDefaults", applyWidth + 16, buttonsTop, static_cast<int>(130 * scale), rowHeight);
    const int settingsHeight = rowHeight + buttonsTop + 8;
    p.Set("grpRfiSettings", 8, 8, w - 16, settingsHeight);

    int mask = 0;
    int side = 0;
    SplitPlotAndSide(w - 24, mask, side);
    const int top = settingsHeight + 16;
    const int maskHeight = client.height() - settingsHeight - 24;
    if (mask < 300 || maskHeight < 120)
        return layout;
    p.Set("PaintBoxRfiMask", 8, top, mask, maskHeight);
    p.Set("btnSaveRfiImage", mask + 16, top, 92, 26);
    p.Set("btnSaveRfiData", mask + 114, top, 92, 26);
    p.Set("btnSaveRfiMitigationLog", mask + 212, top, 92, 26);
    p.Set("memoRfiMitigation", mask + 16, top + 32, side, maskHeight - 32);
    return layout;
}
