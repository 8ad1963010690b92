// How wide the MiniPRESTO page's controls must be to show their texts whole: the widest text each value
// label and edit can hold in its number format, and the width a control needs for a text in its own font.
#pragma once

#include <QString>

class QWidget;

// The widest text the named control may show; empty for a control that shows only its caption or whose
// text has no bound (a file path).
QString WidestText(const QString& controlName);

// The width `control` needs to show `text` on one line in its own font: the text's advance and, for an
// edit, its frame and inner margins. Buttons and check boxes need their size hint's width.
int TextRoom(const QWidget* control, const QString& text);
