// The frame every MiniPRESTO plot starts with: button-face background, a raised 3D edge, a white
// interior and a centred title; and the text measures the plots place their labels with.
#pragma once

#include <string>

class QPainter;

// Paints the panel over (0, 0, width, height) and leaves the painter with the window-text colour and
// no brush, for the plot's own text.
void DrawPlotPanel(QPainter& canvas, int width, int height, const std::string& title);

int PlotTextWidth(const QPainter& canvas, const std::string& text);
int PlotTextHeight(const QPainter& canvas);
