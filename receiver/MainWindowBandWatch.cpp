// The main window's side of Band Watch: the processing thread's delivery of each spectrum, the
// drawing of a frame into BandWatchBitmap and the paint box that shows it.
#include "app/MainWindow.h"
#include "app/MainWindowGlobals.h"
#include "platform/Clock.h"
#include "receiver/Bandwatch.h"
#include "receiver/IqLevel.h"
#include "receiver/Runtimer.h"

#include <QCheckBox>
#include <QPainter>

void TForm1::ConnectBandWatchHandlers() {
    // The peak-hold switch follows the box here on the GUI thread, so the processing thread never
    // reads a widget.
    connect(chkMaxHold, &QCheckBox::toggled, this, [this](bool on) { BandWatch.SetPeakHold(on); });
    pbSpectrum->OnPaint = [this](QPainter& canvas) { pbSpectrumPaint(canvas); };
}

// Runs once per spectrum. On a failed delivery it latches the error and returns before the tick,
// count and ready flag are touched, so a failed spectrum is never counted.
void TForm1::DeliverBandWatchSpectrum(const std::vector<double>& spectrum) {
    std::string error;
    if (!DeliverSpectrumToBandWatch(BandWatch, spectrum, RecordingPlan.OutputChannels, BandWatch.PeakHold(),
                                    error)) {
        LatchSdrError(error);
        return;
    }
    // The time, the count and the ready flag are stored in that order, with the flag last. The
    // count is the same one the auto-gain host reports as the spectra delivered this run.
    BandWatchLastSpectrumTick.store(platform::CurrentClock().TickMs());
    BandWatchSpectrumCount.fetch_add(1);
    BandWatchSpectrumReady.store(1);
}

// The global qualifier is needed because the member's own name would otherwise hide the free
// function it forwards to.
void TForm1::SampleIqLevels(const std::uint8_t* iq, std::uint32_t pairs) {
    ::SampleIqLevels(iq, pairs);
}

// Nothing is drawn until the bitmap exists. A bitmap that no longer matches the paint box is
// replaced by a new image of the box's size before drawing.
void TForm1::DrawBandWatchFrame() {
    if (!BandWatchBitmap)
        return;
    const QSize size = pbSpectrum->size();
    if (BandWatchBitmap->size() != size)
        *BandWatchBitmap = QImage(size, QImage::Format_RGB32);
    // The peak-hold switch is read again here on the GUI thread, so each frame follows the box
    // even if no toggle signal arrived.
    BandWatch.SetPeakHold(chkMaxHold->isChecked());
    const QRect rect(0, 0, BandWatchBitmap->width(), BandWatchBitmap->height());
    const QColor window = palette().color(QPalette::Window);
    {
        // Each painter lives in its own block, so it ends before the image goes to
        // RecolorBitmapForTheme. The caption is drawn after the recolour pass, in the darkened
        // window colour.
        QPainter canvas(BandWatchBitmap.get());
        BandWatch.Paint(&canvas, rect);
    }
    RecolorBitmapForTheme(BandWatchBitmap.get(), window);
    {
        QPainter canvas(BandWatchBitmap.get());
        BandWatch.DrawCaption(&canvas, rect, DarkenColor(window));
    }
    // repaint() paints the box at once instead of queuing a paint as update() would.
    pbSpectrum->repaint();
}

// Resets the hold and redraws only if there is a bitmap and the box has a non-zero size. It then
// clears the ready flag, which stays 0 until the next successful delivery sets it.
void TForm1::btnClearHoldClick(QObject*) {
    BandWatch.ResetPeakHold();
    if (BandWatchBitmap && pbSpectrum->width() > 0 && pbSpectrum->height() > 0)
        DrawBandWatchFrame();
    BandWatchSpectrumReady.store(0);
}

// A zero-sized box draws nothing. A missing or empty bitmap shows a plain fill in the darkened
// window colour.
void TForm1::pbSpectrumPaint(QPainter& canvas) {
    const int width = pbSpectrum->width();
    const int height = pbSpectrum->height();
    if (width < 1 || height < 1)
        return;
    if (BandWatchBitmap && BandWatchBitmap->width() > 0 && BandWatchBitmap->height() > 0)
        canvas.drawImage(0, 0, *BandWatchBitmap);
    else
        canvas.fillRect(0, 0, width, height, DarkenColor(palette().color(QPalette::Window)));
}
