/*
 * Paints the RFI mask plot onto a QPainter in layers: the panel, then a white image area when the
 * margins leave more than 20 pixels each way. Without a mask the area gets a centred
 * disabled-colour hint and a frame. With a mask it gets the RenderRfiMaskPicture image, then the
 * frame, the summary, the axes and the legend, in that order. TMiniPrestoController::PaintRfiMask
 * supplies the data as spans over its own vectors.
 */
#include "minipresto/views/RfiMaskPlot.h"

#include "app/NumberText.h"
#include "filterbank/InspectionCanvas.h"
#include "minipresto/Miniprestocontroller.h"
#include "minipresto/views/PlotPanel.h"
#include "minipresto/views/RfiMaskPicture.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <algorithm>

namespace {

constexpr int kLeft = 54, kTop = 42;
// Example: a 400 × 300 box leaves a 332 × 230 image.
constexpr int kHorizontalMargins = 68, kVerticalMargins = 70; // left 54 + right 14, top 42 + bottom 28
constexpr int kSmallestImage = 20;                            // at most this: the panel alone
constexpr int kEmptyTextMinLeft = 58;
constexpr int kEmptyTextBelowMiddle = 34;
constexpr int kSummaryTop = 23;
constexpr int kFrequencyLabelsBelow = 48; // below the image's top edge plus its height
constexpr int kTimeLabelLeft = 6, kTimeStartTop = 35, kTimeEndBottomBelow = 42;
constexpr int kLegendMinLeft = 60, kLegendFromRight = 306, kLegendSwatchTop = 46, kLegendTextTop = 43;
constexpr int kSwatchSize = 9, kSwatchToText = 12;
const char kEmptyText[] = "Build Time Series with RFI mitigation enabled";

QColor ColourOf(std::uint32_t rgb) {
    return QColor::fromRgb(rgb);
}

// Called after the image is drawn, so the border sits on top of the outer pixels.
void Frame(QPainter& canvas, int width, int height) {
    canvas.setPen(QPen(Qt::black, 1));
    canvas.setBrush(Qt::NoBrush);
    canvas.drawRect(kLeft, kTop, width, height);
}

void Summary(QPainter& canvas, const TMPDedispersionInfo& info) {
    // Example: 2500 masked out of 10000 cells gives 25. With no cells the figure is 0.
    const double masked = info.total_cells > 0 ? info.masked_cells * 100.0 / info.total_cells : 0.0;
    CanvasTextOut(canvas, kLeft, kSummaryTop,
                  "Masked " + FormatFixed(masked, 2, 8) + "%  Permanent " +
                      FormatInteger(info.permanent_channels) + "/" + FormatInteger(info.Channels) +
                      "  BP/noise " + FormatInteger(info.bandpass_noise_channels) + "  Occup " +
                      FormatInteger(info.occupancy_channels) + "  NB " +
                      FormatInteger(info.persistent_narrowband_channels) + "  BB " +
                      FormatInteger(info.broadband_blocks));
}

void Axes(QPainter& canvas, const RfiMaskPlotData& data, int width, int height) {
    const TMPDedispersionInfo& info = *data.BuildInfo;
    // A negative Foff puts the last channel below the first. For example, 1500 MHz, −0.5 MHz and
    // 1024 channels give 988.5, so min and max pick the left and right labels. The right label is
    // placed by its own width so that it ends at the image's right edge.
    const double first = data.Fch1, last = data.Fch1 + (info.Channels - 1) * data.Foff;
    const std::string high = FormatFixed(std::max(first, last), 3, 12) + " MHz";
    CanvasTextOut(canvas, kLeft, height + kFrequencyLabelsBelow, FormatFixed(std::min(first, last), 3, 12));
    CanvasTextOut(canvas, kLeft + width - PlotTextWidth(canvas, high), height + kFrequencyLabelsBelow, high);
    CanvasTextOut(canvas, kTimeLabelLeft, kTimeStartTop, "0");
    // Example: 120 blocks × 5 s give 10 minutes at the bottom-left.
    const double minutes = info.Time_blocks * info.Block_duration_s / 60.0;
    CanvasTextOut(canvas, kTimeLabelLeft, height + kTimeEndBottomBelow - PlotTextHeight(canvas),
                  FormatFixed(minutes, 1, 10) + " min");
}

void Legend(QPainter& canvas, int width) {
    // Example: an image 332 wide gives max(60, 26) = 60, while 800 gives 494. The offsets below
    // are measured from this left edge.
    const int left = std::max(kLegendMinLeft, width - kLegendFromRight);
    const struct {
        int offset;
        std::uint32_t colour;
        const char* label;
    } entries[] = {{0, kRfiMaskedSwatchColour, "masked"},
                   {78, kRfiBandpassColour, "BP/noise"},
                   {168, kRfiOccupancyColour, "occupancy"},
                   {263, kRfiNarrowbandColour, "narrowband"}};
    for (const auto& entry : entries)
        canvas.fillRect(left + entry.offset, kLegendSwatchTop, kSwatchSize, kSwatchSize,
                        ColourOf(entry.colour));
    // The swatches are filled with explicit colours. Only the text that follows uses the pen, so
    // the pen is set between the two loops.
    canvas.setPen(QGuiApplication::palette().color(QPalette::WindowText));
    for (const auto& entry : entries)
        CanvasTextOut(canvas, left + entry.offset + kSwatchToText, kLegendTextTop, entry.label);
}

} // namespace

bool RfiMaskPlotHasMask(const RfiMaskPlotData& data) {
    // The size checks guarantee a flag and a class for every channel. The mask only has to be
    // non-empty, because the renderer clamps a short mask per block.
    if (!data.RfiAvailable || !data.BuildInfo || !data.BuildInfo->rfi_enabled)
        return false;
    const std::int64_t channels = data.BuildInfo->Channels;
    return channels > 0 && data.BuildInfo->Time_blocks > 0 &&
           static_cast<std::int64_t>(data.Permanent.size()) == channels &&
           static_cast<std::int64_t>(data.Class.size()) == channels && !data.Mask.empty();
}

void PaintRfiMaskPlot(QPainter& canvas, int width, int height, const RfiMaskPlotData& data) {
    DrawPlotPanel(canvas, width, height, "RFI Time-Frequency Mask");
    const int imageWidth = width - kHorizontalMargins, imageHeight = height - kVerticalMargins;
    // Below this size only the titled panel is painted.
    if (imageWidth <= kSmallestImage || imageHeight <= kSmallestImage)
        return;
    canvas.fillRect(kLeft, kTop, imageWidth, imageHeight, Qt::white);
    if (!RfiMaskPlotHasMask(data)) {
        canvas.setPen(QGuiApplication::palette().color(QPalette::Disabled, QPalette::WindowText));
        const int x =
            std::max(kLeft + (imageWidth - PlotTextWidth(canvas, kEmptyText)) / 2, kEmptyTextMinLeft);
        CanvasTextOut(canvas, x, imageHeight / 2 + kEmptyTextBelowMiddle, kEmptyText);
        Frame(canvas, imageWidth, imageHeight);
        return;
    }
    // The picture is computed into an image and drawn once: a rectangle per pixel would cost a
    // drawing call for each of up to a million pixels.
    QImage picture(imageWidth, imageHeight, QImage::Format_RGB32);
    // Descending follows the sign of Foff, so the picture runs from low frequency to high like the
    // axis labels.
    const RfiMaskPictureData pictureData{data.BuildInfo->Channels,
                                         data.BuildInfo->Time_blocks,
                                         data.Foff < 0,
                                         data.Permanent,
                                         data.Class,
                                         data.Mask};
    // Format_RGB32 stores each pixel as one 32-bit word in the 0xffRRGGBB layout the renderer
    // writes. bytesPerLine / 4 is the row stride in words, padding included.
    RenderRfiMaskPicture(pictureData, imageWidth, imageHeight,
                         reinterpret_cast<std::uint32_t*>(picture.bits()),
                         picture.bytesPerLine() / static_cast<int>(sizeof(std::uint32_t)));
    canvas.drawImage(kLeft, kTop, picture);
    Frame(canvas, imageWidth, imageHeight);
    // The summary and axis text are drawn with this pen. The legend sets its own.
    canvas.setPen(QGuiApplication::palette().color(QPalette::WindowText));
    Summary(canvas, *data.BuildInfo);
    Axes(canvas, data, imageWidth, imageHeight);
    Legend(canvas, imageWidth);
}

void TMiniPrestoController::PaintRfiMask(QPainter& canvas) const {
    // Without a paint box there is no size to paint at.
    if (!PaintBoxRfiMask)
        return;
    // The spans view the controller's vectors, so this data is valid only while they stay
    // unchanged, which holds within this paint call.
    const RfiMaskPlotData data{RfiAvailable, &BuildInfo,  RfiChannelPermanent, RfiChannelClass,
                               RfiMask,      Header.fch1, Header.foff};
    PaintRfiMaskPlot(canvas, PaintBoxRfiMask->ClientWidth(), PaintBoxRfiMask->ClientHeight(), data);
}
