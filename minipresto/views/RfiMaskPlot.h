// The RFI time-frequency mask plot: the mask picture with its summary line, frequency and time axes
// and colour legend, or the empty state before an analysis. The controller's PaintRfiMask draws it in
// the paint box's paint event; tests draw it on an image.
#pragma once

#include "minipresto/DedispersionInfo.h"

#include <cstdint>
#include <span>

class QPainter;

// What the plot shows, borrowed from the controller.
struct RfiMaskPlotData {
    bool RfiAvailable = false;
    const TMPDedispersionInfo* BuildInfo = nullptr;
    std::span<const std::uint8_t> Permanent;
    std::span<const std::uint8_t> Class;
    std::span<const std::uint8_t> Mask; // channel + block x nchans
    double Fch1 = 0.0;                  // MHz
    double Foff = 0.0;                  // MHz
};

// Whether there is a mask to draw: an analysis with RFI mitigation, channels and blocks, a flag and a
// class for every channel and a mask.
bool RfiMaskPlotHasMask(const RfiMaskPlotData& data);

// Paints the whole plot over (0, 0, width, height) in the canvas's font.
void PaintRfiMaskPlot(QPainter& canvas, int width, int height, const RfiMaskPlotData& data);
