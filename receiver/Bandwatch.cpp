/*
 * Holds the latest Band Watch spectrum and an optional peak-hold trace behind one mutex, and draws
 * them with Qt. DeliverSpectrumToBandWatch checks each incoming power spectrum, hands it to the
 * auto-gain noise window, smooths the centre bin for display and stores it through UpdateSpectrum.
 * Paint later copies the data under the lock, converts it to dB, picks a vertical range, draws the
 * grid and traces, and leaves a caption that DrawCaption places on top. RecolorBitmapForTheme
 * remaps a rendered bitmap's colours to the window's theme.
 */
#include "receiver/Bandwatch.h"

#include "app/Formatting.h"
#include "receiver/IqLevel.h"

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPen>
#include <QPolygon>
#include <algorithm>
#include <cmath>

namespace {

// Powers below 1e-30 clamp to -300 dB, the same value used for non-finite input. A delivered value
// must lie in [0, 1e300) to count as valid.
constexpr double kPowerFloor = 1e-30;
constexpr double kNoPowerDb = -300.0;
constexpr double kPowerCeiling = 1e300;
// A span is always at least 10 dB. A new peak-hold range starts 2 dB below the lowest value and 5
// dB above the highest. It then grows 3 dB above a new high, or 2 dB below a new low, once either
// comes within 1 dB of its edge.
constexpr double kMinimumSpanDb = 10.0;
constexpr double kNewRangeBelowDb = 2.0;
constexpr double kNewRangeAboveDb = 5.0;
constexpr double kRaiseAboveDb = 3.0;
constexpr double kRangeMarginDb = 1.0;
constexpr int kDarkenStep = 12;
constexpr double kOtherColourFactor = 0.45;
constexpr int kTextOffset = 12;
constexpr int kCaptionOffset = 8;
constexpr int kCaptionPoints = 9;

const char kEmptyText[] = "Start Band Watch to display the spectrum.";
const char kWrongLength[] = "BAND WATCH: FFT output channel count does not match Channels.";
const char kNoValidPower[] =
    "BAND WATCH: spectrum contains no valid power values. Check SDR sample format and FFT processing.";

const QColor kSilver(192, 192, 192);
const QColor kGridGreen(0, 128, 0);
const QColor kTraceLime(0, 255, 0);
const QColor kPeakYellow(255, 255, 0);

// One trace as a polyline: x spread over the width, y from the dB value within [low, high].
QPolygon TracePoints(const std::vector<double>& db, const QRect& rect, double low, double high) {
    // Callers pass at least two values, since x divides by n - 1. The first point is at the left
    // edge and the last at left + w - 1; low maps to the bottom row and high to the top row.
    // Example: with h = 101, a value halfway up gives trunc(50) = 50 and y = top + 101 - 50 - 1 =
    // top + 50.
    const int n = static_cast<int>(db.size());
    const int w = rect.width();
    const int h = rect.height();
    const int bottom = rect.top() + h; // one past the last row, as the arithmetic wants it
    QPolygon points(n);
    for (int i = 0; i < n; ++i) {
        const int x = rect.left() + static_cast<int>(static_cast<std::int64_t>(i) * (w - 1) / (n - 1));
        const int y = bottom - static_cast<int>(std::trunc((db[i] - low) * (h - 1) / (high - low))) - 1;
        points.setPoint(i, x, y);
    }
    return points;
}

} // namespace

double PowerToDb(double x) {
    // Example: 0.001 gives -30 dB. Zero, negative values, infinities and NaN all give -300 dB.
    if (!std::isfinite(x))
        return kNoPowerDb;
    return 10.0 * std::log10(std::max(x, kPowerFloor));
}

QColor DarkenColor(const QColor& colour) {
    // Each channel drops by 12, stopping at 0: (200, 10, 50) becomes (188, 0, 38).
    auto darken = [](int c) { return c <= kDarkenStep ? 0 : c - kDarkenStep; };
    return QColor(darken(colour.red()), darken(colour.green()), darken(colour.blue()));
}

void RecolorBitmapForTheme(QImage* bitmap, const QColor& windowColour) {
    if (!bitmap || bitmap->isNull())
        return;
    // The image is converted to RGB32 first, so each scan line can be read as 32-bit QRgb pixels.
    if (bitmap->format() != QImage::Format_RGB32)
        *bitmap = bitmap->convertToFormat(QImage::Format_RGB32);
    const QColor bg = DarkenColor(windowColour);
    const int bgRgb[3] = {bg.red(), bg.green(), bg.blue()};
    for (int y = 0; y < bitmap->height(); ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(bitmap->scanLine(y));
        for (int x = 0; x < bitmap->width(); ++x) {
            const int r = qRed(line[x]);
            const int g = qGreen(line[x]);
            const int b = qBlue(line[x]);
            // A grey of value g becomes (255 - g) / 255 of the darkened background, so mid grey
            // 128 gives about half of each background channel.
            if (r == g && g == b) {
                // Black becomes the background, white becomes black.
                line[x] =
                    qRgb((255 - r) * bgRgb[0] / 255, (255 - r) * bgRgb[1] / 255, (255 - r) * bgRgb[2] / 255);
            } else if (r == 0 && g == 255 && b == 0) {
                // Pure lime (the trace colour) becomes black, pure yellow (the peak colour)
                // becomes red, and any other colour is scaled to 45 percent.
                line[x] = qRgb(0, 0, 0);
            } else if (r == 255 && g == 255 && b == 0) {
                line[x] = qRgb(255, 0, 0);
            } else {
                line[x] =
                    qRgb(static_cast<int>(r * kOtherColourFactor), static_cast<int>(g * kOtherColourFactor),
                         static_cast<int>(b * kOtherColourFactor));
            }
        }
    }
}

void TBandWatch::SetPeakHold(bool on) {
    std::lock_guard<std::mutex> guard(lock_);
    peakHold_ = on;
}

bool TBandWatch::PeakHold() {
    std::lock_guard<std::mutex> guard(lock_);
    return peakHold_;
}

void TBandWatch::UpdateSpectrum(const std::vector<double>& spectrum) {
    // Empty spectra are ignored. A length change resets the peak trace to zeros of the new length.
    // Peaks rise only while peak hold is on, so spectra received while it is off are never folded
    // in.
    if (spectrum.empty())
        return;
    std::lock_guard<std::mutex> guard(lock_);
    spectrum_ = spectrum;
    if (peak_.size() != spectrum.size())
        peak_.assign(spectrum.size(), 0.0);
    if (peakHold_) {
        for (std::size_t i = 0; i < spectrum.size(); ++i)
            if (spectrum[i] > peak_[i])
                peak_[i] = spectrum[i];
    }
}

void TBandWatch::ResetPeakHold() {
    // Clears the peaks, which the next UpdateSpectrum refills with zeros, and makes Paint choose a
    // new range.
    std::lock_guard<std::mutex> guard(lock_);
    peak_.clear();
    rangeValid_ = false;
    rangeLow_ = 0.0;
    rangeHigh_ = 0.0;
}

void TBandWatch::Clear() {
    std::lock_guard<std::mutex> guard(lock_);
    spectrum_.clear();
    peak_.clear();
    rangeValid_ = false;
    rangeLow_ = 0.0;
    rangeHigh_ = 0.0;
}

std::vector<double> TBandWatch::Spectrum() {
    std::lock_guard<std::mutex> guard(lock_);
    return spectrum_;
}

std::vector<double> TBandWatch::PeakHoldValues() {
    std::lock_guard<std::mutex> guard(lock_);
    return peak_;
}

void TBandWatch::Paint(QPainter* canvas, const QRect& rect) {
    if (!canvas)
        return;
    // The caption is cleared first, so DrawCaption shows nothing unless a spectrum is drawn in
    // this call.
    caption_.clear();
    canvas->fillRect(rect, Qt::black);

    std::vector<double> spectrum;
    std::vector<double> peak;
    bool peakHold = false;
    {
        // The data is copied under the lock; drawing then proceeds without holding it.
        std::lock_guard<std::mutex> guard(lock_);
        spectrum = spectrum_;
        peak = peak_;
        peakHold = peakHold_;
    }

    const std::size_t n = spectrum.size();
    // Fewer than two values cannot form a trace, since TracePoints divides by n - 1, so a hint is
    // shown instead.
    if (n < 2) {
        canvas->setBrush(Qt::NoBrush);
        canvas->setPen(kSilver);
        canvas->drawText(
            QPoint(rect.left() + kTextOffset, rect.top() + kTextOffset + canvas->fontMetrics().ascent()),
            QString::fromLatin1(kEmptyText));
        canvas->setBrush(Qt::SolidPattern);
        return;
    }

    std::vector<double> db(n);
    double lo = 1e300;
    double hi = -1e300;
    for (std::size_t i = 0; i < n; ++i) {
        db[i] = PowerToDb(spectrum[i]);
        lo = std::min(lo, db[i]);
        hi = std::max(hi, db[i]);
    }

    // The average over about the central 90 percent of the band.
    const std::size_t edge = n / 20;
    // n / 20 bins are left out at each end and the rest are averaged in linear power before
    // conversion to dB. For n = 1024, edge is 51 and bins 51 to 972 are averaged; below 20 bins,
    // edge is 0 and every bin counts.
    double avg = kNoPowerDb;
    if (n > 2 * edge) {
        double sum = 0.0;
        for (std::size_t i = edge; i < n - edge; ++i)
            sum += spectrum[i];
        avg = PowerToDb(sum / static_cast<double>(n - 2 * edge));
    }

    const bool showPeak = peakHold && peak.size() == n;
    std::vector<double> peakDb;
    if (showPeak) {
        peakDb.resize(n);
        for (std::size_t i = 0; i < n; ++i) {
            peakDb[i] = PowerToDb(peak[i]);
            lo = std::min(lo, peakDb[i]);
            hi = std::max(hi, peakDb[i]);
        }
    }
    // A flat spectrum still gets a 10 dB span, extended downward: hi -50 and lo -52 become lo -60.
    if (hi - lo < kMinimumSpanDb)
        lo = hi - kMinimumSpanDb;

    double low = lo;
    double high = hi;
    // Without peak hold, the range follows each frame. With it, a sticky range is built once and
    // then only widened. Example: lo -60 and hi -40 give -62 to -35; a later hi of -35.5 is within
    // 1 dB of -35, so the top rises to -32.5.
    if (!peakHold) {
        rangeValid_ = false;
    } else {
        if (!rangeValid_) {
            rangeLow_ = lo - kNewRangeBelowDb;
            rangeHigh_ = hi + kNewRangeAboveDb;
            if (rangeHigh_ - rangeLow_ < kMinimumSpanDb)
                rangeLow_ = rangeHigh_ - kMinimumSpanDb;
            rangeValid_ = true;
        } else {
            // While peak hold lasts the range only grows, so the traces do not jump.
            if (hi > rangeHigh_ - kRangeMarginDb)
                rangeHigh_ = hi + kRaiseAboveDb;
            if (lo < rangeLow_ + kRangeMarginDb)
                rangeLow_ = lo - kNewRangeBelowDb;
        }
        low = rangeLow_;
        high = rangeHigh_;
    }

    canvas->setRenderHint(QPainter::Antialiasing, false);
    const int w = rect.width();
    const int h = rect.height();
    canvas->setPen(QPen(kGridGreen, 0, Qt::DotLine));
    // Two dotted grid lines, at a quarter and at half of the height.
    for (int k = 1; k <= 2; ++k) {
        const int y = rect.top() + k * h / 4;
        canvas->drawLine(rect.left(), y, rect.left() + w - 1, y);
    }

    canvas->setPen(QPen(kTraceLime, 0, Qt::SolidLine));
    canvas->drawPolyline(TracePoints(db, rect, low, high));
    if (showPeak) {
        canvas->setPen(QPen(kPeakYellow, 0, Qt::SolidLine));
        canvas->drawPolyline(TracePoints(peakDb, rect, low, high));
    }

    // The caption shows the central average in dB, or -300 dB when that average has no power.
    caption_ = "AVG: " + FormatFloat("0.00 dB", avg);
    canvas->setBrush(Qt::SolidPattern);
}

void TBandWatch::DrawCaption(QPainter* canvas, const QRect& rect, const QColor& background) {
    // Draws the caption left by the last Paint at an 8-pixel offset, over a box filled with the
    // given background and sized to the text.
    if (!canvas || caption_.empty())
        return;
    QFont font("DejaVu Sans");
    font.setPointSize(kCaptionPoints);
    canvas->setFont(font);
    const QString text = QString::fromStdString(caption_);
    const QPoint origin(rect.left() + kCaptionOffset, rect.top() + kCaptionOffset);
    const QFontMetrics metrics(font);
    canvas->fillRect(QRect(origin, metrics.size(Qt::TextSingleLine, text)), background);
    canvas->setPen(Qt::black);
    canvas->drawText(origin.x(), origin.y() + metrics.ascent(), text);
}

bool DeliverSpectrumToBandWatch(TBandWatch& bandWatch, const std::vector<double>& spectrum,
                                std::uint32_t outputChannels, bool maxHold, std::string& error) {
    // The length must equal the configured output channel count exactly, and an empty spectrum
    // always fails.
    if (spectrum.empty() || spectrum.size() != outputChannels) {
        error = kWrongLength;
        return false;
    }
    // The auto-gain window receives the spectrum before the validity test and before the
    // centre-bin change below, so it sees every correctly sized spectrum unaltered.
    FeedAutoGainNoiseWindow(spectrum);
    // Valid means at least one value in [0, 1e300); a NaN fails both comparisons.
    const bool anyValid =
        std::any_of(spectrum.begin(), spectrum.end(), [](double x) { return x >= 0.0 && x < kPowerCeiling; });
    if (!anyValid) {
        error = kNoValidPower;
        return false;
    }
    bandWatch.SetPeakHold(maxHold);
    std::vector<double> shown = spectrum;
    const std::size_t n = shown.size();
    // For display only, the centre bin is replaced by the mean of its neighbours: n = 1024 sets
    // bin 512 to the average of bins 511 and 513. With two or fewer bins nothing changes.
    if (n > 2)
        shown[n / 2] = (shown[n / 2 - 1] + shown[n / 2 + 1]) * 0.5;
    bandWatch.UpdateSpectrum(shown);
    return true;
}
