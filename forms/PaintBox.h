// A control that the window paints itself, like a paint box: it hands its paint, mouse-move and
// mouse-down events to whatever the owning window connects. Mouse moves arrive without a button held.
#pragma once

#include <QWidget>
#include <functional>

class QPainter;

class TPaintBox : public QWidget {
public:
    explicit TPaintBox(QWidget* parent);

    std::function<void(QPainter& canvas)> OnPaint;
    std::function<void(int x, int y)> OnMouseMove;
    std::function<void(Qt::MouseButton button, int x, int y)> OnMouseDown;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
};
