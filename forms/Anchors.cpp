/*
 * Anchors a control with one event filter per control. The filter is a child QObject of the
 * control and watches the control's parent. On each parent resize it rebuilds the control's
 * geometry from a stored design rectangle and the parent's design size. The filter is found again
 * by its object name, so SetAnchoredGeometry and ResizeAnchoredControl change the design rectangle
 * rather than the current geometry, and later resizes keep the change. Controls without a filter
 * get the change directly and are not moved afterwards.
 */
#include "forms/Anchors.h"

#include <QEvent>
#include <QRect>
#include <QSize>
#include <QWidget>
#include <algorithm>

namespace {

constexpr char kFilterName[] = "TessoralAnchor";

class AnchorFilter final : public QObject {
public:
    // The design rectangle is the control's geometry at this moment, so place the control before
    // anchoring it. The control must already have a parent, which is dereferenced here. Apply runs
    // at once so a parent that is already resized is matched immediately.
    AnchorFilter(QWidget* control, Anchor anchor, const QSize& parentDesignSize)
        : QObject(control), control_(control), anchor_(anchor), design_(control->geometry()),
          parentDesign_(parentDesignSize) {
        setObjectName(kFilterName);
        control->parentWidget()->installEventFilter(this);
        Apply();
    }

    void SetDesign(const QRect& design) {
        design_ = design;
        Apply();
    }

    void Grow(int widthChange, int heightChange) {
        design_.setWidth(design_.width() + widthChange);
        design_.setHeight(design_.height() + heightChange);
        Apply();
    }

    // Returning false lets the parent handle its own resize as usual.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Resize && watched == control_->parentWidget())
            Apply();
        return false;
    }

private:
    // The offsets are the parent's current size minus its design size. Example: design width 1095,
    // current width 1295 gives dx 200; Right moves the control 200 to the right, and Width makes
    // it 200 wider. A shrink is floored at 1 pixel. AlignBottom ignores the design position and
    // width, using only the design height.
    void Apply() {
        if (anchor_ == Anchor::AlignBottom) {
            QSize parent = control_->parentWidget()->size();
            control_->setGeometry(0, parent.height() - design_.height(), parent.width(), design_.height());
            return;
        }
        QSize parent = control_->parentWidget()->size();
        int dx = parent.width() - parentDesign_.width();
        int dy = parent.height() - parentDesign_.height();
        QRect rect = design_;
        switch (anchor_) {
        case Anchor::Right:
            rect.translate(dx, 0);
            break;
        case Anchor::Bottom:
            rect.translate(0, dy);
            break;
        case Anchor::RightBottom:
            rect.translate(dx, dy);
            break;
        case Anchor::Width:
            rect.setWidth(std::max(1, design_.width() + dx));
            break;
        case Anchor::WidthHeight:
            rect.setWidth(std::max(1, design_.width() + dx));
            rect.setHeight(std::max(1, design_.height() + dy));
            break;
        case Anchor::AlignBottom:
            break;
        }
        control_->setGeometry(rect);
    }

    QWidget* control_;
    Anchor anchor_;
    QRect design_;
    QSize parentDesign_;
};

} // namespace

void AnchorControl(QWidget* control, Anchor anchor, const QSize& parentDesignSize) {
    new AnchorFilter(control, anchor, parentDesignSize); // owned by the control
}

namespace {

// Only direct children are searched, so a filter that belongs to a child control is never taken
// for this control's own.
AnchorFilter* FilterOf(QWidget* control) {
    // Only AnchorControl names a child so.
    return static_cast<AnchorFilter*>(control->findChild<QObject*>(kFilterName, Qt::FindDirectChildrenOnly));
}

} // namespace

void SetAnchoredGeometry(QWidget* control, const QRect& designGeometry) {
    if (AnchorFilter* filter = FilterOf(control)) {
        filter->SetDesign(designGeometry);
        return;
    }
    control->setGeometry(designGeometry);
}

void ResizeAnchoredControl(QWidget* control, int widthChange, int heightChange) {
    if (AnchorFilter* filter = FilterOf(control)) {
        filter->Grow(widthChange, heightChange);
        return;
    }
    control->resize(control->width() + widthChange, control->height() + heightChange);
}
