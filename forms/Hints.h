// Hints (tool tips) that a control keeps but does not pop up, for controls whose hint text is
// maintained while showing it is switched off.
#pragma once

class QWidget;

void SetShowHint(QWidget* control, bool show);
bool ShowsHint(const QWidget* control);
