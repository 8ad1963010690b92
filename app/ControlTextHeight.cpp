#include "app/ControlTextHeight.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QRect>
#include <QVariant>
#include <QWidget>

namespace {

constexpr int kHeightWithoutScreen = 48;
constexpr int kMeasuredHeightMargin = 2;

} // namespace

int ControlTextHeight(const QWidget* control, int width) {
    if (!control || !QGuiApplication::primaryScreen())
        return kHeightWithoutScreen;
    // Labels and buttons keep their caption in the "text" property; '&' is shown as it is.
    const QString caption = control->property("text").toString();
    const QRect measured =
        QFontMetrics(control->font()).boundingRect(QRect(0, 0, width, 0), Qt::TextWordWrap, caption);
    return measured.height() + kMeasuredHeightMargin;
}
