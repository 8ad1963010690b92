/*
 * Checks the main window's layout through the MainWindowTest fixture. It covers how the
 * acquisition, diagnostics and analysis pages place their groups as the window is resized, that
 * the acquisition layout waits for FormCreate, the eliding TEllipsisLabel controls,
 * ControlTextHeight, and the scrolling and fonts of the log and report memos. ShowAt resizes and
 * shows the window and then processes events, so each geometry check sees the layout that followed
 * the new size. ExpectAcquisitionFollows recomputes the expected acquisition geometry from the
 * page size. LineShownWhole tests whether a memo line lies fully inside its viewport.
 */
#include "app/ControlTextHeight.h"
#include "app/PageLayout.h"
#include "forms/EllipsisLabel.h"
#include "tests/forms/MainWindowFixture.h"

#include <QApplication>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>

using tessoral_test::MainWindowTest;

namespace {

// Shows the window at `size` and lets the pages follow it.
void ShowAt(TForm1& window, QSize size) {
    window.resize(size);
    window.show();
    // The layout follows a resize through queued events, so geometries are read only after pending
    // events have run.
    QApplication::processEvents();
}

void ExpectAcquisitionFollows(const TForm1& window) {
    const int w = window.tsAcquisition->width();
    const int h = window.tsAcquisition->height();
    ASSERT_GE(w, 1080);
    ASSERT_GE(h, 620);
    // On these tall pages the memo's lines fit without the Band Watch area giving way.
    const int m = std::clamp((h - 241) / 5, 64, 160);
    // Band Watch gets what is left after 425 fixed pixels and the memo, at least 210; with h 900
    // and m 131 that is 344.
    const int b = std::max(h - 425 - m, 210);
    ASSERT_EQ(b, h - 425 - m);
    EXPECT_EQ(window.gbFilterbank->geometry(), QRect(367, 9, w - 375, 177));
    // With b 344 and m 131, Band Watch is 332 high at y 245, Observation starts at 583 and the
    // memo at 761, reaching 761 + 131 = 892 of the 900-pixel page.
    EXPECT_EQ(window.gbBandWatch->geometry(), QRect(8, 245, w - 16, b - 12));
    EXPECT_EQ(window.gbObservation->geometry(), QRect(8, b + 239, w - 16, 172));
    EXPECT_EQ(window.MemoLog1->geometry(), QRect(8, b + 417, w - 16, m));
}

} // namespace

using MainWindowLayout = MainWindowTest;

TEST_F(MainWindowLayout, PagesFollowTheWindowSize) {
    TForm1& form = StartWithCatalogue();
    ShowAt(form, {1300, 1000});
    ExpectAcquisitionFollows(form);
    ShowAt(form, {1500, 1200});
    ExpectAcquisitionFollows(form);

    // The diagnostics tab is hidden at start-up, so it is made visible before its page can be laid
    // out and measured.
    form.PageControlMain->setTabVisible(form.PageControlMain->indexOf(form.tsDiagnostics), true);
    form.PageControlMain->setCurrentWidget(form.tsDiagnostics);
    QApplication::processEvents();
    const int groupWidth = form.tsDiagnostics->width() - 32;
    EXPECT_EQ(form.gbSynthetic->geometry(), QRect(16, 20, groupWidth, 120));
    EXPECT_EQ(form.gbFftValidation->geometry(), QRect(16, 156, groupWidth, 120));
    // Each button sits 24 pixels inside its group's right edge, but never left of a fixed minimum
    // x.
    EXPECT_EQ(form.btnCreateSynthetic->x(),
              std::max(groupWidth - form.btnCreateSynthetic->width() - 24, 688));
    EXPECT_EQ(form.btnRunFftValidation->x(),
              std::max(groupWidth - form.btnRunFftValidation->width() - 24, 440));
}

TEST_F(MainWindowLayout, AcquisitionWaitsForTheEndOfStartUpWhileAnalysisPagesFollowAtOnce) {
    window = std::make_unique<TForm1>(); // start-up has not run
    // Taken before the window is shown, so it can prove that the resize leaves Band Watch where
    // construction put it.
    const QRect bandWatchBefore = window->gbBandWatch->geometry();
    ShowAt(*window, {1400, 1100});
    ASSERT_GE(window->tsAcquisition->width(), 1080);
    EXPECT_EQ(window->gbBandWatch->geometry(), bandWatchBefore);

    // Switching to the MiniPRESTO tab lets the analysis pages get a size and lay out, even though
    // FormCreate has not run.
    window->PageControlMain->setCurrentWidget(window->tsMiniPresto);
    QApplication::processEvents();

    // The plots share the page height minus 56, and the profile takes 52% of that, at least 90;
    // for example a page 600 high gives 544 and a profile 282 high.
    const QSize page = window->tsMiniDetection->size();
    const int plotsHeight = page.height() - 56;
    const int top = std::max(static_cast<int>(plotsHeight * 0.52), 90);
    EXPECT_EQ(window->PaintBoxProfile->geometry(), QRect(8, 40, page.width() - 16, top));
    EXPECT_EQ(window->btnSaveDetectionData->geometry(), QRect(page.width() - 118, 8, 110, 26));
}

TEST(ControlTextHeight, MeasuresTheWrappedCaptionInTheControlsFont) {
    QLabel label(QStringLiteral("Block length decides how many spectra are judged together for RFI."));
    const int line = QFontMetrics(label.font()).height();
    // Wide enough for one line, the height is the font's line height plus 2; a width of 120 makes
    // the caption wrap onto more than two lines; a null control yields 48.
    EXPECT_EQ(ControlTextHeight(&label, 2000), line + 2);
    EXPECT_GT(ControlTextHeight(&label, 120), 2 * line);
    EXPECT_EQ(ControlTextHeight(nullptr, 100), 48);
}

TEST_F(MainWindowLayout, StatusLabelEndsLongTextsWithAnEllipsis) {
    TForm1& form = StartWithCatalogue();
    ShowAt(form, {1300, 1000});
    auto* state = dynamic_cast<TEllipsisLabel*>(form.lblState);
    ASSERT_NE(state, nullptr);
    // With word wrap off, the status keeps a single line in its 20-pixel height, so long text must
    // be elided instead.
    EXPECT_FALSE(state->wordWrap());
    EXPECT_EQ(state->geometry().height(), 20);

    state->setText("IDLE");
    EXPECT_EQ(state->DisplayedText(), "IDLE");

    // More than 300 characters, far wider than the label can show.
    const QString path = "Creating synthetic pulsar: /home/observer/" + QString(300, 'x') + ".fil";
    state->setText(path);
    const QString shown = state->DisplayedText();
    // text() keeps the full string, while DisplayedText() is the shortened form ending in the
    // ellipsis character.
    EXPECT_EQ(state->text(), path);
    EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
    EXPECT_TRUE(shown.startsWith("Creating synthetic")) << shown.toStdString();
    EXPECT_LE(state->fontMetrics().horizontalAdvance(shown), state->contentsRect().width());
    // The label keeps the width the layout gave it.
    QApplication::processEvents();
    EXPECT_EQ(state->width(), form.gbObservation->width() - 18 - 388);
}

TEST_F(MainWindowLayout, OutputValuesThatOutgrowTheirColumnEndWithAnEllipsisAndKeepTheirTextAsHint) {
    TForm1& form = StartWithCatalogue();
    ShowAt(form, {1135, 792});
    const std::pair<const char*, QLabel*> values[] = {
        {"lblIqSampleTime", form.lblIqSampleTime},
        {"lblChannelWidth", form.lblChannelWidth},
        {"lblFftDuration", form.lblFftDuration},
        {"lblAveraging", form.lblAveraging},
        {"lblTsamp", form.lblTsamp},
        {"lblPulseCoverage", form.lblPulseCoverage},
        {"lblSpectra", form.lblSpectra},
        {"lblActualDuration", form.lblActualDuration},
    };
    for (const auto& [name, label] : values) {
        SCOPED_TRACE(name);
        auto* value = dynamic_cast<TEllipsisLabel*>(label);
        ASSERT_NE(value, nullptr);
        // The committed default configuration fills every value and gives it its own text as hint.
        EXPECT_NE(value->text(), "--");
        // The tooltip mirrors the full text, so an elided value can still be read in full.
        EXPECT_EQ(value->toolTip(), value->text());
        EXPECT_LE(value->fontMetrics().horizontalAdvance(value->DisplayedText()),
                  value->contentsRect().width());

        // Two hundred extra digits push any value past its column and force elision.
        const QString longText = value->text() + QString(200, '9');
        value->setText(longText);
        EXPECT_TRUE(value->DisplayedText().endsWith(QChar(0x2026))) << value->DisplayedText().toStdString();
        EXPECT_EQ(value->text(), longText);
    }
}

namespace {

// Whether the line `index` lines below the memo's first visible line is shown whole.
bool LineShownWhole(const QPlainTextEdit& memo, int index) {
    // A QPlainTextEdit's vertical scroll bar steps by line, so its value plus index names the
    // block; with no wrapping, each log line is one block.
    QTextCursor cursor(memo.document()->findBlockByNumber(memo.verticalScrollBar()->value() + index));
    const QRect caret = memo.cursorRect(cursor);
    // The line counts as whole only if its caret rectangle lies inside the viewport at both top
    // and bottom.
    return caret.top() >= 0 && caret.bottom() < memo.viewport()->height();
}

} // namespace

TEST_F(MainWindowLayout, AcquisitionControlsStayInsideThePageAndTheLogShowsFiveLines) {
    TForm1& form = StartWithCatalogue();
    struct Case {
        const char* label;
        QSize size;
        int linesShown;
    };
    // Five log lines must fit at the design size, but only three at the window's minimum size.
    const Case cases[] = {{"design size", {TForm1Layout::kClientWidth, TForm1Layout::kClientHeight}, 5},
                          {"minimum size", form.minimumSize(), 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ShowAt(form, c.size);
        ASSERT_EQ(form.size(), c.size);
        const QRect page = form.tsAcquisition->rect();
        // Every named, visible child is checked; names starting with qt_ belong to Qt's own
        // internal widgets.
        for (QWidget* control : form.tsAcquisition->findChildren<QWidget*>()) {
            if (control->objectName().isEmpty() || control->objectName().startsWith("qt_") ||
                !control->isVisibleTo(form.tsAcquisition))
                continue;
            // Mapping through the parent chain lets nested controls be compared in page
            // coordinates.
            const QRect onPage(control->mapTo(form.tsAcquisition, QPoint(0, 0)), control->size());
            EXPECT_TRUE(page.contains(onPage))
                << control->objectName().toStdString() << " at (" << onPage.left() << ", " << onPage.top()
                << ", " << onPage.width() << " x " << onPage.height() << ") outside the page of "
                << page.width() << " x " << page.height();
        }
        // Twenty lines overfill the memo; it is then scrolled back to the top so that the first
        // lines are the ones tested.
        for (int i = 0; i < 20; ++i)
            form.LogLine("line " + std::to_string(i));
        form.MemoLog1->verticalScrollBar()->setValue(0);
        for (int i = 0; i < c.linesShown; ++i)
            EXPECT_TRUE(LineShownWhole(*form.MemoLog1, i)) << "line " << i;
    }
}

TEST_F(MainWindowLayout, EveryNewLogLineIsShownFromItsFirstCharacter) {
    TForm1& form = StartWithCatalogue();
    ShowAt(form, {TForm1Layout::kClientWidth, TForm1Layout::kClientHeight});
    QScrollBar* across = form.MemoLog1->horizontalScrollBar();
    // A 400-character line is wider than the memo, so a horizontal range appears, yet the view
    // must still start at the line's first character.
    form.LogLine("SDR ERROR: " + std::string(400, 'x'));
    EXPECT_GT(across->maximum(), 0);
    EXPECT_EQ(across->value(), 0);
    // A short line added after it must not move the view sideways either.
    form.LogLine("BAND WATCH STOP");
    EXPECT_EQ(across->value(), 0);
    // The caret stays at the end of the log, whose last line is in view.
    EXPECT_TRUE(form.MemoLog1->textCursor().atEnd());
    const QRect caret = form.MemoLog1->cursorRect();
    EXPECT_GE(caret.top(), 0);
    EXPECT_LT(caret.bottom(), form.MemoLog1->viewport()->height());
}

// The analysis reports line up their columns: the three report memos draw in DejaVu Sans Mono 12 pixels
// high, so a line of narrow letters is exactly as wide as one of wide letters.
TEST_F(MainWindowLayout, ReportMemosUseAFixedPitchFont) {
    TForm1& form = StartWithCatalogue();
    ShowAt(form, {TForm1Layout::kClientWidth, TForm1Layout::kClientHeight});
    const std::pair<const char*, QPlainTextEdit*> memos[] = {
        {"memoHeader", form.memoHeader},
        {"memoReadfile", form.memoReadfile},
        {"memoRfiMitigation", form.memoRfiMitigation},
    };
    for (const auto& [name, memo] : memos) {
        SCOPED_TRACE(name);
        const QFontInfo font(memo->font());
        EXPECT_TRUE(font.fixedPitch());
        EXPECT_EQ(font.family(), "DejaVu Sans Mono");
        EXPECT_EQ(font.pixelSize(), 12);
        const QFontMetrics metrics(memo->font());
        // Equal advances for narrow and wide glyphs prove the pitch is fixed in practice, not only
        // as reported.
        EXPECT_EQ(metrics.horizontalAdvance("iiii.lll"), metrics.horizontalAdvance("WWWW-MMM"));
        EXPECT_TRUE(memo->isReadOnly());
    }
    // The header and readfile reports keep their columns unwrapped, while the RFI report wraps at
    // the widget's width.
    EXPECT_EQ(form.memoHeader->lineWrapMode(), QPlainTextEdit::NoWrap);
    EXPECT_EQ(form.memoReadfile->lineWrapMode(), QPlainTextEdit::NoWrap);
    EXPECT_EQ(form.memoRfiMitigation->lineWrapMode(), QPlainTextEdit::WidgetWidth);
}
