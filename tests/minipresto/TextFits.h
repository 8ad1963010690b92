// Whether a control shows its text whole: the text measured in the control's own font against the room
// the control draws it in (an edit's text rectangle, a label's contents, wrapped where the label wraps).
// For the window tests that read the MiniPRESTO page's figures and status texts.
#pragma once

#include "forms/EllipsisLabel.h"

#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QRect>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QWidget>
#include <sstream>
#include <string>
#include <vector>

namespace tessoral_test {

inline std::string Describe(const QWidget* control) {
    std::ostringstream text;
    text << (control->objectName().isEmpty() ? control->metaObject()->className()
                                             : control->objectName().toStdString());
    if (const auto* label = qobject_cast<const QLabel*>(control))
        text << " \"" << label->text().toStdString() << "\"";
    const QRect r = control->geometry();
    text << " at (" << r.x() << ", " << r.y() << ", " << r.width() << " x " << r.height() << ")";
    return text.str();
}

// Where a line edit draws its text: the style's contents rectangle less the text margins and the edit's
// own two pixels on each side.
inline QRect EditTextRect(const QLineEdit* edit) {
    QStyleOptionFrame option;
    option.initFrom(edit);
    option.rect = edit->rect();
    option.lineWidth =
        edit->hasFrame() ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit) : 0;
    QRect r = edit->style()->subElementRect(QStyle::SE_LineEditContents, &option, edit);
    r = r.marginsRemoved(edit->textMargins());
    return r.adjusted(2, 0, -2, 0);
}

// The faults of one visible control's text.
inline void CheckText(const QWidget* control, std::vector<std::string>& faults) {
    if (const auto* edit = qobject_cast<const QLineEdit*>(control)) {
        const int advance = QFontMetrics(edit->font()).horizontalAdvance(edit->text());
        if (advance > EditTextRect(edit).width())
            faults.push_back(Describe(edit) + " text \"" + edit->text().toStdString() + "\" needs " +
                             std::to_string(advance) + " of " + std::to_string(EditTextRect(edit).width()));
        return;
    }
    const auto* label = qobject_cast<const QLabel*>(control);
    if (!label || label->text().isEmpty())
        return;
    if (const auto* ellipsis = dynamic_cast<const TEllipsisLabel*>(label)) {
        // An ellipsis is allowed where the label keeps its whole text in its hint.
        if (ellipsis->DisplayedText() != ellipsis->text() && ellipsis->toolTip() != ellipsis->text())
            faults.push_back(Describe(label) + " cut without its text in the hint");
        return;
    }
    const QRect room =
        label->contentsRect().adjusted(label->margin(), label->margin(), -label->margin(), -label->margin());
    const QFontMetrics metrics(label->font());
    if (label->wordWrap()) {
        const QRect wrapped =
            metrics.boundingRect(QRect(0, 0, room.width(), 100000), Qt::TextWordWrap, label->text());
        if (wrapped.width() > room.width() || wrapped.height() > room.height())
            faults.push_back(Describe(label) + " wraps to " + std::to_string(wrapped.width()) + " x " +
                             std::to_string(wrapped.height()));
        return;
    }
    const int advance = metrics.horizontalAdvance(label->text());
    if (advance > room.width())
        faults.push_back(Describe(label) + " needs " + std::to_string(advance) + " pixels");
}

// The faults of one control's text, for a test of that control alone.
inline std::vector<std::string> TextFaults(const QWidget* control) {
    std::vector<std::string> faults;
    CheckText(control, faults);
    return faults;
}

} // namespace tessoral_test
