// The waterfall window of the WATERFALL button: the current analysis file as a grey waterfall with
// time and frequency axes, a cursor readout, a click that opens the spectrum inspector at the clicked
// spectrum, and a PNG export of what is shown. Created and shown modally by the main window's handler.
#pragma once

#include "filterbank/InspectionCanvas.h"
#include "forms/InspectionForms.h"

#include <QDialog>
#include <QImage>
#include <cstdint>
#include <string>
#include <vector>

class QPainter;
class TWaterfallImage;

class TFormWaterfallTest : public QDialog, public TFormWaterfallTestLayout {
public:
    explicit TFormWaterfallTest(QWidget* owner = nullptr);

    struct THit {
        std::uint64_t Spectrum = 0;
        std::int32_t Channel = 0;
        double Frequency = 0.0; // MHz
        double Time = 0.0;      // s
    };

    // Loads the current analysis file, or says that there is none; false leaves the window unshown.
    bool OpenCurrentFilterbank();
    bool LoadFile(const std::string& path);
    bool MakeBitmap(const TWaterfallImage& image);
    void DrawWaterfall(QPainter& canvas, const QRect& area);
    // The labelled ticks of the plot drawn into `area`: time from left to right, frequency from the top
    // (the last channel) to the bottom (channel 0).
    std::vector<TAxisTick> TimeTicks(const QRect& area) const;
    std::vector<TAxisTick> FrequencyTicks(const QRect& area) const;
    // A point of the paint box over the plot: the spectrum, channel, frequency and time under it.
    bool HitTest(int x, int y, THit& hit) const;

    void pbWaterfallPaint(QPainter& canvas);
    void pbWaterfallMouseMove(int x, int y);
    void pbWaterfallMouseDown(Qt::MouseButton button, int x, int y);
    void btnSavePngClick();

    // What is shown.
    QImage Bitmap; // one grey pixel per image pixel, channel 0 in the bottom line
    bool HasImage = false;
    double BottomFrequency = 0.0; // MHz, channel 0
    double TopFrequency = 0.0;    // MHz, the last channel
    double StartTime = 0.0;       // s
    double EndTime = 0.0;         // s
    std::string FileName;
    std::uint64_t FirstSpectrum = 0;
    std::uint64_t LastSpectrum = 0;
    std::int32_t ChannelCount = 0;
};
