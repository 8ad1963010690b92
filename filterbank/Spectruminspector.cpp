/*
 * Shows one spectrum, or the mean of several consecutive ones, from a filterbank file as a dB
 * trace. OpenAt opens the reader, clamps the requested index and averaging, and calls
 * LoadSpectrum. LoadSpectrum reads and averages linear powers into Spectrum, derives the range
 * DbLow..DbHigh and refreshes the labels through UpdateInfo. The step and Go buttons only change
 * SpectrumIndex and Averaging before calling LoadSpectrum again. DrawSpectrum paints either the
 * paint box or a PNG image from that shared state, and the tick helpers and mouse readout use the
 * same inset plot rectangle, so labels line up with the trace.
 */
#include "filterbank/Spectruminspector.h"

#include "app/Formatting.h"
#include "filterbank/Filterbanksession.h"
#include "filterbank/InspectionCanvas.h"
#include "filterbank/Waterfallengine.h"
#include "forms/PaintBox.h"

#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

namespace {

// Margins in pixels between the paint area and the plot; the left and bottom ones leave room for
// tick labels and axis titles.
constexpr int kPlotLeft = 70;
constexpr int kPlotTop = 25;
constexpr int kPlotRight = 20;
constexpr int kPlotBottom = 55;
constexpr int kGridDivisions = 5;
// Each frequency label starts this many pixels left of its tick.
constexpr int kFrequencyLabelShift = 24;
constexpr int kPowerLabelX = 5;
const QColor kGridColour(55, 55, 55);
const QColor kTraceColour(0, 220, 235);

// Drawing, tick placement and hit-testing all take the plot rectangle from here, so for one area
// they agree.
TPlotRect PlotRectOf(const QRect& area) {
    return InsetPlotRect(area, kPlotLeft, kPlotTop, kPlotRight, kPlotBottom);
}

} // namespace

TFormSpectrumInspector::TFormSpectrumInspector(QWidget* owner) : QDialog(owner) {
    CreateFormSpectrumInspectorLayout(*this, *this);
    pbSpectrum->OnPaint = [this](QPainter& canvas) { pbSpectrumPaint(canvas); };
    pbSpectrum->OnMouseMove = [this](int x, int y) { pbSpectrumMouseMove(x, y); };
    connect(btnPrevious, &QPushButton::clicked, this, [this] { btnPreviousClick(); });
    connect(btnNext, &QPushButton::clicked, this, [this] { btnNextClick(); });
    connect(btnGo, &QPushButton::clicked, this, [this] { btnGoClick(); });
    connect(btnSavePng, &QPushButton::clicked, this, [this] { btnSavePngClick(); });
}

bool TFormSpectrumInspector::OpenAt(const std::string& path, std::uint64_t index, std::int32_t averaging) {
    // Closing first means a failed Open leaves the reader closed rather than on the previous file.
    Reader.Close();
    if (!Reader.Open(path)) {
        ShowInspectionMessage(Reader.LastError());
        return false;
    }
    // The reader is closed again, so the IsOpen guards elsewhere refuse to draw or step.
    if (Reader.Header().nifs != 1) {
        ShowInspectionMessage("Spectrum Inspector currently requires nifs = 1.");
        Reader.Close();
        return false;
    }
    const std::uint64_t total = Reader.SpectrumCount();
    if (index >= total)
        index = total - 1;
    // For example, 0 becomes 1 and 5000 becomes 1024.
    averaging = std::clamp(averaging, 1, kMaxSpectrumAveraging);

    FileName = path;
    SetCurrentFilterbank(path);
    setWindowTitle(QString::fromStdString("Tessoral Inspector - " + FilterbankFileNameOf(path)));
    // A new file: nothing of the previous one may be drawn with its channel count.
    HasData = false;
    SpectrumIndex = index;
    Averaging = averaging;
    edtSpectrum->setText(QString::number(index));
    edtAverage->setText(QString::number(averaging));
    return LoadSpectrum();
}

// Keeps Spectrum sized to one spectrum's sample count and reallocates only when the size differs.
// It fails on a closed reader, an empty spectrum or a count above kMaxDecodedSpectrumValues, and
// that last case also empties the buffer.
bool TFormSpectrumInspector::EnsureBuffer() {
    if (!Reader.IsOpen() || Reader.SamplesPerSpectrum() == 0)
        return false;
    if (Reader.SamplesPerSpectrum() > kMaxDecodedSpectrumValues) {
        Spectrum.clear();
        return false;
    }
    if (Spectrum.size() == Reader.SamplesPerSpectrum())
        return true;
    try {
        Spectrum.assign(static_cast<std::size_t>(Reader.SamplesPerSpectrum()), 0.0f);
    } catch (const std::bad_alloc&) {
        Spectrum.clear();
        return false;
    }
    return true;
}

bool TFormSpectrumInspector::LoadSpectrum() {
    if (!Reader.IsOpen())
        return false;
    if (!EnsureBuffer()) {
        ShowInspectionMessage("Cannot allocate spectrum buffer.");
        return false;
    }
    const std::uint64_t total = Reader.SpectrumCount();
    if (SpectrumIndex >= total)
        SpectrumIndex = total - 1;
    if (Averaging < 1)
        Averaging = 1;
    // Averaging never runs past the end of the file: with 100 spectra, index 98 and averaging 10,
    // count is min(10, 2) = 2.
    const std::uint64_t count = std::max<std::uint64_t>(
        1, std::min<std::uint64_t>(static_cast<std::uint64_t>(Averaging), total - SpectrumIndex));

    // The shown spectrum stays until the new one is read whole, so the sums go to a buffer of their own.
    std::vector<float> one;
    std::vector<float> sum;
    try {
        one.resize(Spectrum.size());
        sum.assign(Spectrum.size(), 0.0f);
    } catch (const std::bad_alloc&) {
        ShowInspectionMessage("Cannot allocate averaging buffer.");
        return false;
    }
    // ReadSpectrum takes a 32-bit capacity, so the buffer size is capped to fit it.
    const auto capacity = static_cast<std::uint32_t>(
        std::min<std::size_t>(one.size(), std::numeric_limits<std::uint32_t>::max()));
    for (std::uint64_t k = 0; k < count; ++k) {
        if (!Reader.ReadSpectrum(SpectrumIndex + k, one.data(), capacity)) {
            // Index and averaging go back to the spectrum still drawn, so the labels describe it.
            if (HasData) {
                SpectrumIndex = shownIndex_;
                Averaging = shownAveraging_;
                UpdateInfo();
            }
            ShowInspectionMessage(Reader.LastError());
            return false;
        }
        for (std::size_t j = 0; j < sum.size(); ++j)
            sum[j] += one[j];
    }
    // The mean is taken over linear power; dB values come only afterwards.
    const auto n = static_cast<float>(count);
    for (float& value : sum)
        value /= n;
    Spectrum = std::move(sum);

    // The vertical range runs from the lowest to the highest dB value of the shown spectrum.
    double low = std::numeric_limits<double>::infinity();
    double high = -std::numeric_limits<double>::infinity();
    for (float value : Spectrum) {
        const double db = SpectrumPowerDb(value);
        low = std::min(low, db);
        high = std::max(high, db);
    }
    // A flat spectrum gets a 1 dB range, so the divisions by DbHigh - DbLow while drawing stay
    // finite.
    if (high <= low)
        high = low + 1.0;
    DbLow = low;
    DbHigh = high;
    HasData = true;
    // Recorded only after a complete read, for the rollback in the read loop above.
    shownIndex_ = SpectrumIndex;
    shownAveraging_ = Averaging;
    UpdateInfo();
    pbSpectrum->update();
    return true;
}

void TFormSpectrumInspector::UpdateInfo() {
    if (!Reader.IsOpen())
        return;
    const std::uint64_t total = Reader.SpectrumCount();
    const TFilterbankHeader& h = Reader.Header();
    // Time is the index times tsamp: index 1000 with tsamp 0.000064 s shows 0.064000 s.
    lblInfo->setText(QString::fromStdString(
        "Spectrum " + std::to_string(SpectrumIndex) + " / " + std::to_string(total - 1) + "   |   Avg " +
        std::to_string(Averaging) + "   |   " + std::to_string(h.nchans) + " channels   |   " +
        FormatFloat("0.000000", static_cast<double>(SpectrumIndex) * h.tsamp) + " s"));
    edtSpectrum->setText(QString::number(SpectrumIndex));
    edtAverage->setText(QString::number(Averaging));
    // Previous and Next are enabled only when a neighbouring spectrum exists.
    btnPrevious->setEnabled(SpectrumIndex > 0);
    btnNext->setEnabled(SpectrumIndex + 1 < total);
    btnGo->setEnabled(true);
    btnSavePng->setEnabled(true);
}

void TFormSpectrumInspector::btnPreviousClick() {
    if (SpectrumIndex == 0)
        return;
    --SpectrumIndex;
    LoadSpectrum();
}

void TFormSpectrumInspector::btnNextClick() {
    if (!Reader.IsOpen() || SpectrumIndex + 1 >= Reader.SpectrumCount())
        return;
    ++SpectrumIndex;
    LoadSpectrum();
}

void TFormSpectrumInspector::btnGoClick() {
    if (!Reader.IsOpen())
        return;
    bool isNumber = false;
    const qlonglong typedIndex = edtSpectrum->text().trimmed().toLongLong(&isNumber);
    // A negative entry counts as huge and so shows the last spectrum.
    const std::uint64_t index = isNumber ? static_cast<std::uint64_t>(typedIndex) : SpectrumIndex;
    // An unreadable averaging entry falls back to 1, not to the current value.
    const int typedAveraging = edtAverage->text().trimmed().toInt(&isNumber);
    const std::int32_t averaging = isNumber ? std::clamp(typedAveraging, 1, kMaxSpectrumAveraging) : 1;
    SpectrumIndex = std::min(index, Reader.SpectrumCount() - 1);
    Averaging = averaging;
    LoadSpectrum();
}

void TFormSpectrumInspector::pbSpectrumPaint(QPainter& canvas) {
    DrawSpectrum(canvas, pbSpectrum->rect());
}

// Serves both the paint box and the PNG export: a white background, then, only with data, the
// black plot, grid, trace, frame, ticks and titles.
void TFormSpectrumInspector::DrawSpectrum(QPainter& canvas, const QRect& area) {
    canvas.fillRect(area, Qt::white);
    if (!HasData || !Reader.IsOpen())
        return;
    const TPlotRect p = PlotRectOf(area);
    canvas.fillRect(p.ToQRect(), Qt::black);

    canvas.setPen(kGridColour);
    // Only the four inner grid lines each way are drawn here; the edges come from FrameRect.
    for (int i = 1; i < kGridDivisions; ++i) {
        const int x = p.Left + i * p.Width() / kGridDivisions;
        const int y = p.Top + i * p.Height() / kGridDivisions;
        canvas.drawLine(x, p.Top, x, p.Bottom);
        canvas.drawLine(p.Left, y, p.Right, y);
    }

    const std::int64_t channels = Reader.Header().nchans;
    // Maps channel j to a row, with DbLow at p.Bottom and DbHigh p.Height() above it; for example,
    // a height of 200 and f = 0.5 gives p.Bottom - 100.
    const auto yOf = [&](std::int64_t j) {
        const double f = std::clamp(
            (SpectrumPowerDb(Spectrum[static_cast<std::size_t>(j)]) - DbLow) / (DbHigh - DbLow), 0.0, 1.0);
        return p.Bottom - static_cast<int>(std::trunc(p.Height() * f));
    };
    canvas.setPen(kTraceColour);
    if (channels == 1) {
        // One channel has no spacing to spread over the width: it is drawn as a level line.
        canvas.drawLine(p.Left, yOf(0), p.Right - 1, yOf(0));
    } else {
        QPoint previous;
        for (std::int64_t j = 0; j < channels; ++j) {
            // Channel 0 sits at p.Left and the last channel at p.Right, so the trace spans the
            // full width.
            const QPoint point(static_cast<int>(p.Left + j * p.Width() / (channels - 1)), yOf(j));
            if (j > 0)
                canvas.drawLine(previous, point);
            previous = point;
        }
    }

    FrameRect(canvas, p);
    DrawAxisTicks(canvas, p, FrequencyTicks(area), kFrequencyLabelShift, PowerTicks(area), kPowerLabelX);
    canvas.setFont(InspectionAxisFont(true));
    CanvasTextOut(canvas, p.Left + p.Width() / 2 - 38, area.bottom() + 1 - 24, "Frequency (MHz)");
    CanvasTextOut(canvas, 5, 3, "Power (dB)");
    // Restores the regular axis font after the bold titles.
    canvas.setFont(InspectionAxisFont());
}

std::vector<TAxisTick> TFormSpectrumInspector::FrequencyTicks(const QRect& area) const {
    const TPlotRect p = PlotRectOf(area);
    const std::int64_t channels = Reader.Header().nchans;
    return EvenAxisTicks(p.Left, p.Width(), kGridDivisions, [this, channels](int i) {
        // Integer steps through the channels, so a label always names a real channel.
        const auto channel = static_cast<int>(static_cast<std::int64_t>(i) * (channels - 1) / kGridDivisions);
        // With 1024 channels, tick 2 names channel 2 x 1023 / 5 = 409.
        return FormatFloat("0.000", Reader.ChannelFrequency(channel));
    });
}

std::vector<TAxisTick> TFormSpectrumInspector::PowerTicks(const QRect& area) const {
    const TPlotRect p = PlotRectOf(area);
    // Power ticks run upward from p.Bottom, with tick i labelled DbLow plus i fifths of the range.
    return EvenAxisTicks(p.Bottom, -p.Height(), kGridDivisions, [this](int i) {
        return FormatFloat("0.0", DbLow + static_cast<double>(i) / kGridDivisions * (DbHigh - DbLow));
    });
}

void TFormSpectrumInspector::pbSpectrumMouseMove(int x, int y) {
    if (!HasData || !Reader.IsOpen())
        return;
    const TPlotRect p = PlotRectOf(pbSpectrum->rect());
    if (!p.Contains(x, y))
        return;
    const std::int64_t channels = Reader.Header().nchans;
    // Spreads the channels evenly over the plot width and clamps the result to a valid index; with
    // a width of 500 and 1024 channels, x - Left = 250 gives channel 512.
    const auto c =
        static_cast<int>(std::clamp<std::int64_t>(channels * (x - p.Left) / p.Width(), 0, channels - 1));
    lblCursor->setText(QString::fromStdString(
        "Channel: " + std::to_string(c) +
        "   Frequency: " + FormatFloat("0.000000", Reader.ChannelFrequency(c)) + " MHz   Power: " +
        FormatFloat("0.000", SpectrumPowerDb(Spectrum[static_cast<std::size_t>(c)])) + " dB"));
}

void TFormSpectrumInspector::btnSavePngClick() {
    if (!HasData)
        return;
    // The file name gets the suffix, so "obs.fil" proposes "obs_spectrum.png", drawn at the paint
    // box's current size.
    SavePaintingAsPng(SaveDialog1, ChangeFileExtension(FilterbankFileNameOf(FileName), "_spectrum.png"),
                      pbSpectrum->size(),
                      [this](QPainter& canvas, const QRect& area) { DrawSpectrum(canvas, area); });
}
