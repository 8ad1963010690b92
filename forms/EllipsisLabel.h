// A one-line status label that ends its text with an ellipsis when the text is wider than the label,
// instead of cutting it off; the full text stays in text() (and in the tooltip where the window sets it).
#pragma once

#include <QLabel>

class TEllipsisLabel : public QLabel {
public:
    TEllipsisLabel(const QString& text, QWidget* parent);

    // What the label shows: the text, or its start and "…" when it does not fit.
    QString DisplayedText() const;

    // Never asks for more room than it was given, so long texts do not push its neighbours.
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};
