/*
 * Shows one filterbank file as a grey waterfall in a dialog. LoadFile opens the file with a
 * TFilterbankReader and has TWaterfallEngine build an 8-bit image with default options; MakeBitmap
 * then turns that image into a QImage with channel 0 on the bottom line. The frequency and time
 * ranges stored beside the bitmap drive the axis ticks, the cursor readout from HitTest, and the
 * spectrum handed to the spectrum inspector on a click. DrawWaterfall paints both the screen and
 * the PNG export, so both always show the same plot. Painting, hit tests and saving each do
 * nothing until a load has set HasImage.
 */
#include "filterbank/Waterfalltest.h"

#include "app/Formatting.h"
#include "filterbank/Filterbankreader.h"
#include "filterbank/Filterbanksession.h"
#include "filterbank/InspectionCanvas.h"
#include "filterbank/Spectruminspector.h"
#include "filterbank/Waterfallengine.h"
#include "forms/PaintBox.h"

#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <algorithm>
#include <cmath>

namespace {

// Plot margins inside the paint box: room for the frequency labels left and the time labels below.
constexpr int kPlotLeft = 70;
constexpr int kPlotTop = 20;
constexpr int kPlotRight = 20;
constexpr int kPlotBottom = 50;
// Tick labels are StartTime + i / 5 × span, so index 0 gives the start value and index 5 would
// give the end value.
constexpr int kTickCount = 5;
constexpr int kTimeLabelShift = 20;
constexpr int kFrequencyLabelX = 4;

// Ticks, drawing and hit tests all derive the plot from the same margins, so for one area they
// agree pixel for pixel.
TPlotRect PlotRectOf(const QRect& area) {
    return InsetPlotRect(area, kPlotLeft, kPlotTop, kPlotRight, kPlotBottom);
}

} // namespace

// The handlers below go into controls the layout call sets up, so that call has to come first.
TFormWaterfallTest::TFormWaterfallTest(QWidget* owner) : QDialog(owner) {
    CreateFormWaterfallTestLayout(*this, *this);
    pbWaterfall->OnPaint = [this](QPainter& canvas) { pbWaterfallPaint(canvas); };
    pbWaterfall->OnMouseMove = [this](int x, int y) { pbWaterfallMouseMove(x, y); };
    pbWaterfall->OnMouseDown = [this](Qt::MouseButton button, int x, int y) {
        pbWaterfallMouseDown(button, x, y);
    };
    connect(btnSavePng, &QPushButton::clicked, this, [this] { btnSavePngClick(); });
}

bool TFormWaterfallTest::OpenCurrentFilterbank() {
    if (!HasCurrentFilterbank()) {
        ShowInspectionMessage("No filterbank file is currently selected.\nUse CHECK .FIL first.");
        return false;
    }
    return LoadFile(CurrentFilterbank());
}

// The reader lives only inside this call; just the numbers the plot needs are kept. A failure
// before MakeBitmap leaves the previous picture and its ranges in place.
bool TFormWaterfallTest::LoadFile(const std::string& path) {
    TFilterbankReader reader;
    if (!reader.Open(path)) {
        ShowInspectionMessage(reader.LastError());
        return false;
    }
    const TFilterbankHeader& h = reader.Header();
    // The engine builds from one IF only, so other files are refused here with a readable message.
    if (h.nifs != 1) {
        ShowInspectionMessage("Waterfall currently requires nifs = 1.");
        return false;
    }
    TWaterfallImage image;
    TWaterfallEngine engine;
    bool built = false;
    {
        TWaitCursor hourglass;
        built = engine.Build(reader, TWaterfallOptions{}, image);
    }
    if (!built) {
        ShowInspectionMessage(engine.LastError());
        return false;
    }
    if (!MakeBitmap(image)) {
        ShowInspectionMessage("Cannot build waterfall bitmap.");
        return false;
    }

    FileName = path;
    BottomFrequency = h.fch1;
    TopFrequency = reader.LastChannelFrequency();
    FirstSpectrum = image.FirstSpectrum;
    LastSpectrum = image.LastSpectrum;
    ChannelCount = h.nchans;
    // Times are measured from the file start as spectrum index × tsamp. Example: spectra 0 … 9999
    // with tsamp 0.001 s give 0 … 9.999 s, so EndTime is the start of the last spectrum, not the
    // end of the data.
    StartTime = static_cast<double>(FirstSpectrum) * h.tsamp;
    EndTime = static_cast<double>(LastSpectrum) * h.tsamp;

    const std::string name = FilterbankFileNameOf(path);
    lblInfo->setText(
        QString::fromStdString("File: " + name + "   |   Spectra " + std::to_string(FirstSpectrum) + " ... " +
                               std::to_string(LastSpectrum) + "   |   " + std::to_string(h.nchans) +
                               " channels   |   contrast " + FormatFloat("0.000", image.ContrastLow) +
                               " ... " + FormatFloat("0.000", image.ContrastHigh) + " dB"));
    lblCursorInfo->setText(kWaterfallCursorHint);
    btnSavePng->setEnabled(true);
    pbWaterfall->update();
    setWindowTitle(QString::fromStdString("Tessoral Inspector - " + name));
    return true;
}

// Copies the engine's grey values into an opaque RGB image, with r = g = b for every pixel. The
// image keeps the engine's size; the stretch to the window happens when it is drawn.
bool TFormWaterfallTest::MakeBitmap(const TWaterfallImage& image) {
    if (!image.Pixels || image.Width <= 0 || image.Height <= 0)
        return false;
    QImage bitmap(image.Width, image.Height, QImage::Format_RGB32);
    if (bitmap.isNull())
        return false;
    for (int r = 0; r < image.Height; ++r) {
        // Channel 0, the bottom frequency, goes to the bottom line.
        auto* line = reinterpret_cast<QRgb*>(bitmap.scanLine(image.Height - 1 - r));
        for (int c = 0; c < image.Width; ++c) {
            const int grey = image.Pixel(c, r);
            line[c] = qRgb(grey, grey, grey);
        }
    }
    Bitmap = std::move(bitmap);
    HasImage = true;
    pbWaterfall->update();
    return true;
}

void TFormWaterfallTest::pbWaterfallPaint(QPainter& canvas) {
    canvas.fillRect(pbWaterfall->rect(), Qt::white);
    DrawWaterfall(canvas, pbWaterfall->rect());
}

// drawImage with a target rectangle scales the bitmap to the plot, whatever the size of the paint
// box or the export.
void TFormWaterfallTest::DrawWaterfall(QPainter& canvas, const QRect& area) {
    if (!HasImage)
        return;
    const TPlotRect p = PlotRectOf(area);
    canvas.fillRect(p.ToQRect(), Qt::black);
    canvas.drawImage(p.ToQRect(), Bitmap);
    FrameRect(canvas, p);

    DrawAxisTicks(canvas, p, TimeTicks(area), kTimeLabelShift, FrequencyTicks(area), kFrequencyLabelX);
    canvas.setFont(InspectionAxisFont(true));
    // The time caption is roughly centred under the plot, 24 pixels above the bottom of the area.
    CanvasTextOut(canvas, p.Left + p.Width() / 2 - 25, area.bottom() + 1 - 24, "Time (s)");
    canvas.setFont(InspectionAxisFont());
    CanvasTextOut(canvas, 5, 2, "Frequency (MHz)");
}

std::vector<TAxisTick> TFormWaterfallTest::TimeTicks(const QRect& area) const {
    const TPlotRect p = PlotRectOf(area);
    return EvenAxisTicks(p.Left, p.Width(), kTickCount, [this](int i) {
        return FormatFloat("0.000", StartTime + static_cast<double>(i) / kTickCount * (EndTime - StartTime));
    });
}

std::vector<TAxisTick> TFormWaterfallTest::FrequencyTicks(const QRect& area) const {
    const TPlotRect p = PlotRectOf(area);
    return EvenAxisTicks(p.Top, p.Height(), kTickCount, [this](int i) {
        return FormatFloat("0.000", TopFrequency - static_cast<double>(i) / kTickCount *
                                                       (TopFrequency - BottomFrequency));
    });
}

// The fractions clamp to 0 … 1, so the plot's edge pixels still map inside the ranges. Example:
// plot 1000 wide, spectra 0 … 9999, x 500 past the left edge: fx 0.5 gives spectrum 4999. With 512
// channels and fy 0.25, fromTop is 128, which gives channel 383. At fy = 1, fromTop is 512; 512 −
// 1 − 512 = −1, which the clamp turns into channel 0.
bool TFormWaterfallTest::HitTest(int x, int y, THit& hit) const {
    if (!HasImage || ChannelCount <= 0)
        return false;
    const TPlotRect p = PlotRectOf(pbWaterfall->rect());
    if (!p.Contains(x, y))
        return false;
    const double fx = std::clamp(static_cast<double>(x - p.Left) / p.Width(), 0.0, 1.0);
    const double fy = std::clamp(static_cast<double>(y - p.Top) / p.Height(), 0.0, 1.0);
    hit.Spectrum = FirstSpectrum + static_cast<std::uint64_t>(
                                       std::trunc(static_cast<double>(LastSpectrum - FirstSpectrum) * fx));
    // The top line of the plot is the last channel.
    const auto fromTop = static_cast<std::int64_t>(std::trunc(static_cast<double>(ChannelCount) * fy));
    hit.Channel =
        static_cast<std::int32_t>(std::clamp<std::int64_t>(ChannelCount - 1 - fromTop, 0, ChannelCount - 1));
    // Frequency and time are read straight off the linear axes, not snapped to the centre of a
    // channel or spectrum.
    hit.Frequency = TopFrequency - (TopFrequency - BottomFrequency) * fy;
    hit.Time = StartTime + (EndTime - StartTime) * fx;
    return true;
}

void TFormWaterfallTest::pbWaterfallMouseMove(int x, int y) {
    THit hit;
    // Outside the plot the label keeps its last text.
    if (!HitTest(x, y, hit))
        return;
    lblCursorInfo->setText(QString::fromStdString(
        "Spectrum: " + std::to_string(hit.Spectrum) + "   Channel: " + std::to_string(hit.Channel) +
        "   Frequency: " + FormatFloat("0.000000", hit.Frequency) +
        " MHz   Time: " + FormatFloat("0.000000", hit.Time) + " s   |   Click to open Spectrum Inspector"));
}

// The inspector reopens the file by path and runs modally. It is shown only when OpenAt succeeds.
void TFormWaterfallTest::pbWaterfallMouseDown(Qt::MouseButton button, int x, int y) {
    THit hit;
    if (button != Qt::LeftButton || FileName.empty() || !HitTest(x, y, hit))
        return;
    TFormSpectrumInspector inspector(this);
    if (inspector.OpenAt(FileName, hit.Spectrum, 1))
        inspector.exec();
}

// The export redraws the plot at the paint box's current size through the same DrawWaterfall. It
// offers the file's own name with a .png extension.
void TFormWaterfallTest::btnSavePngClick() {
    if (!HasImage)
        return;
    SavePaintingAsPng(SaveDialog1, ChangeFileExtension(FilterbankFileNameOf(FileName), ".png"),
                      pbWaterfall->size(),
                      [this](QPainter& canvas, const QRect& area) { DrawWaterfall(canvas, area); });
}
