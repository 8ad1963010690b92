// The font colour of a caption or status label, as the window's handlers switch it (maroon, green,
// red, navy). Kept in the control's style sheet, which also wins over the palette.
#pragma once

#include <QString>
#include <QWidget>

inline void SetFontColour(QWidget* control, int red, int green, int blue) {
    control->setStyleSheet(QString("color: rgb(%1, %2, %3);").arg(red).arg(green).arg(blue));
}
