/*
 * Paints the label itself so that what appears is DisplayedText, elided against the contents
 * rectangle on every paint. A minimum width of 0 lets layouts shrink it below its text.
 */
#include "forms/EllipsisLabel.h"

#include <QPainter>
#include <QStyle>

TEllipsisLabel::TEllipsisLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
    setWordWrap(false);
}

QString TEllipsisLabel::DisplayedText() const {
    return fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width());
}

QSize TEllipsisLabel::minimumSizeHint() const {
    return QSize(0, QLabel::minimumSizeHint().height());
}

void TEllipsisLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    style()->drawItemText(&painter, contentsRect(), alignment(), palette(), isEnabled(), DisplayedText(),
                          foregroundRole());
}
