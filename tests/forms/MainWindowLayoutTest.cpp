#include "app/ControlTextHeight.h"
#include "app/PageLayout.h"
#include "forms/EllipsisLabel.h"
#include "tests/forms/MainWindowFixture.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <algorithm>

using tessoral_test::MainWindowTest;

namespace {

// Shows the window at `size` and lets the pages follow it.
void ShowAt(TForm1& window, QSize size) {
    window.resize(size);
    window.show();
    QApplication::processEvents();
}

void ExpectAcquisitionFollows(const TForm1& window) {
    const int w = window.tsAcquisition->width();
    const int h = window.tsAcquisition->height();
    ASSERT_GE(w, 1080);
    ASSERT_GE(h, 620);
    const int b = AcquisitionBandWatchHeight(h);
    EXPECT_EQ(window.gbFilterbank->geometry(), QRect(367, 9, w - 375, 177));
    EXPECT_EQ(window.gbBandWatch->geometry(), QRect(8, 245, w - 16, b - 12));
    EXPECT_EQ(window.gbObservation->geometry(), QRect(8, b + 239, w - 16, 172));
    EXPECT_EQ(window.MemoLog1->geometry(), QRect(8, b + 417, w - 16, std::max(h - b - 425, 64)));
}

} // namespace

using MainWindowLayout = MainWindowTest;

TEST_F(MainWindowLayout, PagesFollowTheWindowSize) {
    TForm1& form = StartWithCatalogue();
    ShowAt(form, {1300, 1000});
    ExpectAcquisitionFollows(form);
    ShowAt(form, {1500, 1200});
    ExpectAcquisitionFollows(form);

    form.PageControlMain->setTabVisible(form.PageControlMain->indexOf(form.tsDiagnostics), true);
    form.PageControlMain->setCurrentWidget(form.tsDiagnostics);
    QApplication::processEvents();
    const int groupWidth = form.tsDiagnostics->width() - 32;
    EXPECT_EQ(form.gbSynthetic->geometry(), QRect(16, 20, groupWidth, 120));
    EXPECT_EQ(form.gbFftValidation->geometry(), QRect(16, 156, groupWidth, 120));
    EXPECT_EQ(form.btnCreateSynthetic->x(),
              std::max(groupWidth - form.btnCreateSynthetic->width() - 24, 688));
    EXPECT_EQ(form.btnRunFftValidation->x(),
              std::max(groupWidth - form.btnRunFftValidation->width() - 24, 440));
}

TEST_F(MainWindowLayout, AcquisitionWaitsForTheEndOfStartUpWhileAnalysisPagesFollowAtOnce) {
    window = std::make_unique<TForm1>(); // start-up has not run
    const QRect bandWatchBefore = window->gbBandWatch->geometry();
    ShowAt(*window, {1400, 1100});
    ASSERT_GE(window->tsAcquisition->width(), 1080);
    EXPECT_EQ(window->gbBandWatch->geometry(), bandWatchBefore);

    window->PageControlMain->setCurrentWidget(window->tsMiniPresto);
    QApplication::processEvents();

    const QSize page = window->tsMiniDetection->size();
    const int plotsHeight = page.height() - 56;
    const int top = std::max(static_cast<int>(plotsHeight * 0.52), 90);
    EXPECT_EQ(window->PaintBoxProfile->geometry(), QRect(8, 40, page.width() - 16, top));
    EXPECT_EQ(window->btnSaveDetectionData->geometry(), QRect(page.width() - 118, 8, 110, 26));
}

TEST(ControlTextHeight, MeasuresTheWrappedCaptionInTheControlsFont) {
    QLabel label(QStringLiteral("Block length decides how many spectra are judged together for RFI."));
    const int line = QFontMetrics(label.font()).height();
    EXPECT_EQ(ControlTextHeight(&label, 2000), line + 2);
    EXPECT_GT(ControlTextHeight(&label, 120), 2 * line);
    EXPECT_EQ(ControlTextHeight(nullptr, 100), 48);
}

TEST_F(MainWindowLayout, StatusLabelEndsLongTextsWithAnEllipsis) {
    TForm1& form = StartWithCatalogue();
    ShowAt(form, {1300, 1000});
    auto* state = dynamic_cast<TEllipsisLabel*>(form.lblState);
    ASSERT_NE(state, nullptr);
    EXPECT_FALSE(state->wordWrap());
    EXPECT_EQ(state->geometry().height(), 20);

    state->setText("IDLE");
    EXPECT_EQ(state->DisplayedText(), "IDLE");

    const QString path = "Creating synthetic pulsar: /home/observer/" + QString(300, 'x') + ".fil";
    state->setText(path);
    const QString shown = state->DisplayedText();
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
        EXPECT_EQ(value->toolTip(), value->text());
        EXPECT_LE(value->fontMetrics().horizontalAdvance(value->DisplayedText()),
                  value->contentsRect().width());

        const QString longText = value->text() + QString(200, '9');
        value->setText(longText);
        EXPECT_TRUE(value->DisplayedText().endsWith(QChar(0x2026))) << value->DisplayedText().toStdString();
        EXPECT_EQ(value->text(), longText);
    }
}
