// The spectrum inspector window: one spectrum of a filterbank file, or the average of up to 1024
// following spectra, as power in dB against frequency, with stepping, a typed index and averaging, a
// cursor readout and a PNG export. The waterfall window opens it modally at a clicked spectrum.
#pragma once

#include "filterbank/Filterbankreader.h"
#include "filterbank/InspectionCanvas.h"
#include "forms/InspectionForms.h"

#include <QDialog>
#include <cstdint>
#include <string>
#include <vector>

class QPainter;

inline constexpr std::int32_t kMaxSpectrumAveraging = 1024;

class TFormSpectrumInspector : public QDialog, public TFormSpectrumInspectorLayout {
public:
    explicit TFormSpectrumInspector(QWidget* owner = nullptr);

    // Opens `path` at spectrum `index` (the last one when beyond the end), averaging the following
    // `averaging` spectra; the file becomes the current analysis file. False: the window is not shown.
    bool OpenAt(const std::string& path, std::uint64_t index, std::int32_t averaging);
    bool LoadSpectrum();
    bool EnsureBuffer();
    void UpdateInfo();
    void DrawSpectrum(QPainter& canvas, const QRect& area);
    // The labelled ticks of the plot drawn into `area`: frequency from left (channel 0) to right, power
    // from the bottom (dB low) to the top.
    std::vector<TAxisTick> FrequencyTicks(const QRect& area) const;
    std::vector<TAxisTick> PowerTicks(const QRect& area) const;

    void btnPreviousClick();
    void btnNextClick();
    void btnGoClick();
    void btnSavePngClick();
    void pbSpectrumPaint(QPainter& canvas);
    void pbSpectrumMouseMove(int x, int y);

    TFilterbankReader Reader;
    std::vector<float> Spectrum; // linear power of the shown spectrum, nchans x nifs values
    std::uint64_t SpectrumIndex = 0;
    std::int32_t Averaging = 1;
    bool HasData = false;
    double DbLow = 0.0; // the plot's vertical range
    double DbHigh = 1.0;
    std::string FileName;

private:
    // The index and averaging of the spectrum drawn now.
    std::uint64_t shownIndex_ = 0;
    std::int32_t shownAveraging_ = 1;
};
