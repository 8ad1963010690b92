// Band Watch, the live power spectrum of the ACQUISITION page: the processing thread stores each
// integrated spectrum here (with a per-channel peak hold) and the GUI thread draws the latest one in
// dB into an off-screen image, recoloured for the window's colours. One TBandWatch per main window.
#pragma once

#include <QColor>
#include <QRect>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

class QImage;
class QPainter;

// 10 x log10(max(x, 1e-30)); a value that is not finite gives -300 like a zero one, so a broken
// spectrum never puts infinities into the drawing arithmetic.
double PowerToDb(double x);

// Each of red, green and blue reduced by 12, down to 0 at most: the Band Watch background.
QColor DarkenColor(const QColor& colour);

// Turns a drawn Band Watch frame (black background, grey text, lime trace, yellow peak hold, green
// grid) into the window's colours. Nothing for a null image; the image becomes 32-bit RGB.
void RecolorBitmapForTheme(QImage* bitmap, const QColor& windowColour);

class TBandWatch {
public:
    TBandWatch() = default;
    TBandWatch(const TBandWatch&) = delete;
    TBandWatch& operator=(const TBandWatch&) = delete;

    void SetPeakHold(bool on);
    bool PeakHold();
    // Linear power per channel, channel 0 the lowest frequency; an empty spectrum is ignored.
    // Processing thread.
    void UpdateSpectrum(const std::vector<double>& spectrum);
    // GUI thread: empty the peak hold (or both vectors) and forget the display range.
    void ResetPeakHold();
    void Clear();

    // GUI thread: draws the spectrum into `rect` and sets the caption; nothing without a painter.
    void Paint(QPainter* canvas, const QRect& rect);
    // GUI thread: the caption on a solid box of `background`; nothing without a painter or caption.
    void DrawCaption(QPainter* canvas, const QRect& rect, const QColor& background);

    const std::string& Caption() const { return caption_; }
    // The display range kept between paints while peak hold is on (dB); GUI thread.
    bool RangeValid() const { return rangeValid_; }
    double RangeLow() const { return rangeLow_; }
    double RangeHigh() const { return rangeHigh_; }
    // Copies under the lock, for the delivery checks and for tests.
    std::vector<double> Spectrum();
    std::vector<double> PeakHoldValues();

private:
    std::mutex lock_; // the two spectra and the peak-hold switch
    std::vector<double> spectrum_;
    std::vector<double> peak_;
    bool peakHold_ = true;

    // GUI thread only.
    std::string caption_;
    bool rangeValid_ = false;
    double rangeLow_ = 0.0; // dB
    double rangeHigh_ = 0.0;
};

// The processing thread's checks of one Band Watch spectrum before it is stored: a spectrum whose
// length is not the configured channel count (or 0) is refused before anything else, so it never
// feeds the automatic gain's noise window; then the noise window is fed; then a spectrum without a
// single power value in [0, 1e300) is refused. A stored copy has its DC channel (index n / 2)
// replaced by the mean of its two neighbours when it has more than 2 channels. False with the
// sentence to latch as the first SDR error in `error`.
bool DeliverSpectrumToBandWatch(TBandWatch& bandWatch, const std::vector<double>& spectrum,
                                std::uint32_t outputChannels, bool maxHold, std::string& error);
