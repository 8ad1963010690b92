/*
 * Forwards paint, mouse-move and mouse-press events to optional callbacks and ignores any event
 * whose callback is unset. Mouse positions are rounded to whole pixels.
 */
#include "forms/PaintBox.h"

#include <QMouseEvent>
#include <QPainter>

TPaintBox::TPaintBox(QWidget* parent) : QWidget(parent) {
    setMouseTracking(true);
}

void TPaintBox::paintEvent(QPaintEvent*) {
    if (!OnPaint)
        return;
    // The painter is opened only when a callback is set, and it ends with this scope.
    QPainter canvas(this);
    OnPaint(canvas);
}

void TPaintBox::mouseMoveEvent(QMouseEvent* event) {
    if (OnMouseMove)
        OnMouseMove(event->position().toPoint().x(), event->position().toPoint().y());
}

void TPaintBox::mousePressEvent(QMouseEvent* event) {
    if (OnMouseDown)
        OnMouseDown(event->button(), event->position().toPoint().x(), event->position().toPoint().y());
}
