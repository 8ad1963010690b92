// Height of a control's caption word-wrapped to a width in the control's font: how the analysis
// page's settings group makes room for its help texts.
#pragma once

class QWidget;

// In pixels, plus 2; 48 when there is no screen to measure on.
int ControlTextHeight(const QWidget* control, int width);
