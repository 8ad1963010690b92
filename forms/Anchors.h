// Keeps a control's distance to the right and/or bottom edge of its parent as the parent
// resizes, the way the window layouts' anchors do. Geometry is given for the parent's design size.
#pragma once

class QRect;
class QSize;
class QWidget;

enum class Anchor { Right, Bottom, RightBottom, Width, WidthHeight, AlignBottom };

// Right/Bottom move the control; Width stretches it sideways, WidthHeight both ways with its parent;
// AlignBottom keeps it along the parent's whole bottom edge at its own height.
void AnchorControl(QWidget* control, Anchor anchor, const QSize& parentDesignSize);

// Grows (or, with negative values, shrinks) an anchored control now and at every later resize.
void ResizeAnchoredControl(QWidget* control, int widthChange, int heightChange);

// Gives an anchored control new geometry for its parent's design size, now and at every later resize.
void SetAnchoredGeometry(QWidget* control, const QRect& designGeometry);
