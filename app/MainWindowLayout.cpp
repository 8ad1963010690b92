// Resize handlers of the main window's pages: they gather the named controls of a page with their
// geometry, let the page layout compute where they go and apply it. The ACQUISITION page is laid out
// only once start-up has finished; the DIAGNOSTICS and analysis pages at once.
#include "app/ControlTextHeight.h"
#include "app/MainWindow.h"
#include "app/MainWindowGlobals.h"
#include "app/PageLayout.h"
#include "forms/TextRoom.h"

#include <QAbstractButton>
#include <QEvent>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>
#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>

namespace {

// Qt names the inner parts of compound widgets (scroll bars, tab bars) with this prefix.
const QLatin1String kQtInternalPrefix("qt_");

// Every named control below `page` with its geometry relative to its parent.
TControlRects NamedControlRects(const QWidget* page) {
    TControlRects rects;
    for (const QWidget* child : page->findChildren<QWidget*>()) {
        const QString name = child->objectName();
        if (!name.isEmpty() && !name.startsWith(kQtInternalPrefix))
            rects[name.toStdString()] = child->geometry();
    }
    return rects;
}

void ApplyPageLayout(QWidget* page, const TPageLayout& layout) {
    for (const auto& [name, rect] : layout.Place)
        if (QWidget* control = page->findChild<QWidget*>(QString::fromStdString(name)))
            control->setGeometry(rect);
    for (const std::string& name : layout.Hide)
        if (QWidget* control = page->findChild<QWidget*>(QString::fromStdString(name)))
            control->hide();
}

// The font's height in pixels, as the layouts scale with it.
int AbsoluteFontHeight(const QWidget* widget) {
    return QFontInfo(widget->font()).pixelSize();
}

// The log memo's height for `lines` lines of its font: the lines, the document margins, the frame
// and the horizontal scroll bar, which is always shown.
int MemoHeightForLines(const QPlainTextEdit* memo, int lines) {
    const int margins = static_cast<int>(std::ceil(2 * memo->document()->documentMargin()));
    return lines * QFontMetrics(memo->font()).lineSpacing() + margins + 2 * memo->frameWidth() +
           memo->horizontalScrollBar()->sizeHint().height();
}

// The room each named label, edit, button and check box below `area` needs for its widest text (a label's
// own text when it has no number format). Word-wrapped labels are laid out by height instead.
void AddTextRoom(const QWidget* area, TTextRoom& room) {
    for (const QWidget* child : area->findChildren<QWidget*>()) {
        const QString name = child->objectName();
        if (name.isEmpty() || name.startsWith(kQtInternalPrefix))
            continue;
        const QString widest = WidestText(name);
        if (const auto* label = qobject_cast<const QLabel*>(child)) {
            if (!label->wordWrap())
                room[name.toStdString()] = TextRoom(label, widest.isEmpty() ? label->text() : widest);
        } else if (qobject_cast<const QLineEdit*>(child)) {
            if (!widest.isEmpty())
                room[name.toStdString()] = TextRoom(child, widest);
        } else if (qobject_cast<const QAbstractButton*>(child)) {
            room[name.toStdString()] = TextRoom(child, QString());
        }
    }
}

// The right edge of the last visible control among `controls`, or 0.
int RightOfVisible(std::initializer_list<const QPushButton*> controls) {
    int right = 0;
    for (const QPushButton* control : controls)
        if (control && !control->isHidden())
            right = std::max(right, control->geometry().right() + 1);
    return right;
}

// Calls a handler after each size change of the watched page; owned by the page.
class PageResizeFilter final : public QObject {
public:
    PageResizeFilter(QWidget* page, std::function<void()> handler)
        : QObject(page), handler_(std::move(handler)) {
        page->installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Resize)
            handler_();
        return false;
    }

private:
    std::function<void()> handler_;
};

} // namespace

void TForm1::ConnectPageLayoutHandlers() {
    new PageResizeFilter(tsAcquisition, [this] { AcquisitionResize(tsAcquisition); });
    new PageResizeFilter(tsDiagnostics, [this] { DiagnosticsResize(tsDiagnostics); });
    // The analysis pages get their new size only after the page control's own resize; watch them.
    for (QWidget* page :
         {tsMiniPresto, tsMiniDetection, tsMiniValidation, tsMiniRfiMitigation, tsMiniMultiBin})
        new PageResizeFilter(page, [this] { MiniPrestoAnalysisResize(pcMiniPrestoAnalysis); });
}

void TForm1::AcquisitionResize(QObject*) {
    if (!StartupComplete || !tsAcquisition)
        return;
    const int pulseSamplesCaptionWidth = lblPulseSamples ? lblPulseSamples->sizeHint().width() : 0;
    constexpr int kLogLinesAlwaysShown = 5;
    const int logLinesHeight = MemoLog1 ? MemoHeightForLines(MemoLog1, kLogLinesAlwaysShown) : 0;
    const TPageLayout layout = AcquisitionPageLayout(tsAcquisition->size(), NamedControlRects(tsAcquisition),
                                                     pulseSamplesCaptionWidth, logLinesHeight);
    if (layout.Place.empty())
        return;
    ApplyPageLayout(tsAcquisition, layout);
    if (lblState)
        lblState->setWordWrap(false);
    if (lblBandWatchInfo) {
        lblBandWatchInfo->setWordWrap(false);
        lblBandWatchInfo->setAlignment(Qt::AlignCenter);
    }
}

void TForm1::DiagnosticsResize(QObject*) {
    if (tsDiagnostics)
        ApplyPageLayout(tsDiagnostics,
                        DiagnosticsPageLayout(tsDiagnostics->size(), NamedControlRects(tsDiagnostics)));
}

void TForm1::MiniPrestoAnalysisResize(QObject*) {
    TTextRoom room;
    if (tsMiniPresto) {
        AddTextRoom(tsMiniPresto, room);
        ApplyPageLayout(tsMiniPresto,
                        MiniPrestoUpperLayout(tsMiniPresto->size(), NamedControlRects(tsMiniPresto), room));
    }
    if (tsMiniMultiBin)
        ApplyPageLayout(
            tsMiniMultiBin,
            MultiBinPageLayout(tsMiniMultiBin->size(), NamedControlRects(tsMiniMultiBin),
                               RightOfVisible({btnRunMultiBin, btnSaveMultiBinCsv, btnSaveMultiBinImage})));
    if (tsMiniDetection)
        ApplyPageLayout(tsMiniDetection,
                        DetectionPageLayout(tsMiniDetection->size(), NamedControlRects(tsMiniDetection)));
    if (tsMiniValidation)
        ApplyPageLayout(tsMiniValidation,
                        ValidationPageLayout(tsMiniValidation->size(), NamedControlRects(tsMiniValidation),
                                             AbsoluteFontHeight(this), room));
    if (tsMiniRfiMitigation && grpRfiSettings) {
        const auto textHeight = [this](const std::string& name, int width) {
            return ControlTextHeight(tsMiniRfiMitigation->findChild<QWidget*>(QString::fromStdString(name)),
                                     width);
        };
        ApplyPageLayout(tsMiniRfiMitigation,
                        RfiMitigationPageLayout(tsMiniRfiMitigation->size(),
                                                NamedControlRects(tsMiniRfiMitigation),
                                                AbsoluteFontHeight(grpRfiSettings), textHeight));
    }
}
