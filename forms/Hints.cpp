/*
 * Switches a control's tool tips off by installing a named child event filter that swallows
 * tool-tip events. The state is read back only by looking for that named child.
 */
#include "forms/Hints.h"

#include <QEvent>
#include <QWidget>

namespace {

constexpr char kFilterName[] = "TessoralHintsOff";

class HintsOff final : public QObject {
public:
    explicit HintsOff(QWidget* control) : QObject(control) { setObjectName(kFilterName); }
    bool eventFilter(QObject*, QEvent* event) override { return event->type() == QEvent::ToolTip; }
};

QObject* Filter(const QWidget* control) {
    return control->findChild<QObject*>(kFilterName, Qt::FindDirectChildrenOnly);
}

} // namespace

void SetShowHint(QWidget* control, bool show) {
    QObject* filter = Filter(control);
    // Acts only on a change, so repeated calls with the same value leave exactly one filter or
    // none.
    if (show && filter) {
        control->removeEventFilter(filter);
        delete filter;
    } else if (!show && !filter) {
        control->installEventFilter(new HintsOff(control));
    }
}

bool ShowsHint(const QWidget* control) {
    return Filter(control) == nullptr;
}
