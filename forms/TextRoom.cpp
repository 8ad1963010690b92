#include "forms/TextRoom.h"

#include <QAbstractButton>
#include <QFontMetrics>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionFrame>
#include <algorithm>

namespace {

// Digits are all equally wide in the page's fonts, so '8' stands for any of them; where a sign may
// stand, '+' is the wider one. Bounds: periods below 100 s (five integer digits of milliseconds), DM
// below 10000, profile bins up to 4096 (the largest the page suggests), sigmas below 10000, up to 99999
// scramble trials, P1 with a two-digit exponent and p-values with an exponent of up to four digits.
const QHash<QString, QString>& Widest() {
    static const QHash<QString, QString> texts = {
        {"edPulsarName", "J8888+8888AB"},
        {"edP1", "-8.888888888888888E-88"},
        {"edPEpoch", "88888.888888  =  88/88/8888"},
        {"edTStart", "88888.888888 = 88/88/8888"},
        {"edPeriodMs", "88888.88888888"},
        {"edSearchRangeMs", "88888.888"},
        {"edDM", "8888.888888"},
        {"edProfileBins", "88888"},
        {"lblSuggestedBins", "Suggested: 4096"},
        {"lblAtnfP0Value", "88888.88888888 ms"},
        {"lblBaryAtStartValue", "88888.88888888 ms"},
        {"lblPredictedTopoValue", "88888.88888888 ms"},
        {"lblMeasuredBestValue", "88888.88888888 ms"},
        {"lblTimingPEpochValue", "88888.888888  (88/88/8888)"},
        {"lblTimingTStartValue", "88888.888888  (88/88/8888)"},
        {"lblDeltaPeriodValue", QString::fromUtf8("+88888.888 \u00B5s")},
        {"lblResultSnrValue", "88888.88"},
        {"lblResultSnrDbValue", "88.88 dB"},
        {"lblResultSigmaValue", "8888.88"},
        {"lblResultChi2Value", "8888888.88"},
        {"lblResultRedChi2Value", "88888.888"},
        {"lblResultDmShiftValue", "-8888.888 samples"},
        {"lblResultCalSigmaValue", "8888.88"},
        {"lblResultScrambleSigmaValue", "8888.88"},
        {"lblValidationTheoPValue", "8.888888888E-8888"},
        {"lblValidationTheoSigmaValue", "8888.88"},
        {"lblValidationCalPValue", "8.888888888E-8888"},
        {"lblValidationCalSigmaValue", "8888.88"},
        {"lblValidationScrTrialsValue", "88888 / 88888"},
        {"lblValidationScrDirectPValue", "8.888888888E-8888"},
        {"lblValidationScrDirectSigmaValue", "8888.88"},
        {"lblValidationScrFitPValue", "8.888888888E-8888"},
        {"lblValidationScrFitSigmaValue", "8888.88"},
    };
    return texts;
}

// What an edit's frame and inner margins take of its width, as the style draws it.
int EditChrome(const QLineEdit* edit) {
    QStyleOptionFrame option;
    option.initFrom(edit);
    option.rect = QRect(0, 0, 200, edit->height());
    option.lineWidth =
        edit->hasFrame() ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit) : 0;
    const QRect contents = edit->style()->subElementRect(QStyle::SE_LineEditContents, &option, edit);
    const QMargins text = edit->textMargins();
    constexpr int kHorizontalMargin = 2; // the edit's own inner margin on each side
    constexpr int kCursor = 1;
    return option.rect.width() - contents.width() + text.left() + text.right() + 2 * kHorizontalMargin +
           kCursor;
}

} // namespace

QString WidestText(const QString& controlName) {
    return Widest().value(controlName);
}

int TextRoom(const QWidget* control, const QString& text) {
    if (const auto* button = qobject_cast<const QAbstractButton*>(control))
        return button->sizeHint().width();
    const int advance = QFontMetrics(control->font()).horizontalAdvance(text);
    if (const auto* edit = qobject_cast<const QLineEdit*>(control))
        return advance + EditChrome(edit);
    int margins = control->contentsMargins().left() + control->contentsMargins().right();
    if (const auto* label = qobject_cast<const QLabel*>(control))
        margins += 2 * (label->margin() + label->frameWidth()) + std::max(label->indent(), 0);
    return advance + margins + 1;
}
