// Drawing and export pieces shared by the waterfall and spectrum inspector windows: the plot
// rectangle, text placed by its top-left corner, the axis font, the PNG export of a paint box and the
// program's plain message box.
#pragma once

#include "platform/Dialogs.h"

#include <QFont>
#include <QRect>
#include <QSize>
#include <functional>
#include <string>
#include <vector>

class QPainter;

// Edges as integers; right and bottom are one past the last pixel.
struct TPlotRect {
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;

    int Width() const { return Right - Left; }
    int Height() const { return Bottom - Top; }
    bool Contains(int x, int y) const { return x >= Left && x < Right && y >= Top && y < Bottom; }
    QRect ToQRect() const { return QRect(Left, Top, Width(), Height()); }
};

// One labelled tick of a plot axis: its pixel position along the axis (x for a horizontal axis, y for a
// vertical one) and its label.
struct TAxisTick {
    int Position = 0;
    std::string Label;
};

// Ticks 0 .. `divisions` of an axis that starts at `start` and runs `extent` pixels (negative: towards
// smaller coordinates): tick i sits at start + i x extent / divisions in integer steps and carries
// labelOf(i).
std::vector<TAxisTick> EvenAxisTicks(int start, int extent, int divisions,
                                     const std::function<std::string(int)>& labelOf);

// In the axis font: 5-pixel ticks down from the plot's bottom edge, each labelled at (position -
// `bottomLabelShift`, bottom + 8), and 5-pixel ticks left of its left edge, labelled at (`leftLabelX`,
// position - 8).
void DrawAxisTicks(QPainter& canvas, const TPlotRect& plot, const std::vector<TAxisTick>& bottomTicks,
                   int bottomLabelShift, const std::vector<TAxisTick>& leftTicks, int leftLabelX);

// `area` shrunk by the given margins.
TPlotRect InsetPlotRect(const QRect& area, int left, int top, int right, int bottom);

// Text with its top-left corner at (x, y).
void CanvasTextOut(QPainter& canvas, int x, int y, const std::string& text);
// The axis labels' font: the window font at 8 points, black.
QFont InspectionAxisFont(bool bold = false);
// Frame a rectangle with a black pen and no fill.
void FrameRect(QPainter& canvas, const TPlotRect& rect);

// `fileName` with its extension (from the last '.') replaced by `extension`, or `extension` appended.
std::string ChangeFileExtension(const std::string& fileName, const std::string& extension);

// Runs the save dialog with `proposedName`; when the user confirms, paints a white image of `size`
// with `draw` and saves it as PNG under the chosen name. A failed save is reported in a box.
void SavePaintingAsPng(platform::FileDialogRequest dialog, const std::string& proposedName, QSize size,
                       const std::function<void(QPainter& canvas, const QRect& area)>& draw);

// The plain message box with OK.
void ShowInspectionMessage(const std::string& text);

// The hourglass for the lifetime of the object.
class TWaitCursor {
public:
    TWaitCursor();
    ~TWaitCursor();
    TWaitCursor(const TWaitCursor&) = delete;
    TWaitCursor& operator=(const TWaitCursor&) = delete;
};
