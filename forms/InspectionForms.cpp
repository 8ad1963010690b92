/*
 * Builds the controls of three inspection windows onto a given dialog and stores their pointers in
 * the matching layout struct. Small helpers create each widget as a child of the window, name it
 * and place it at fixed pixel geometry. Each window is sized from its struct's client constants
 * and centred on its screen's available area. Buttons that need loaded data start disabled, and
 * both save requests are set up for PNG files.
 */
#include "forms/InspectionForms.h"

#include "forms/PaintBox.h"

#include <QDialog>
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>

namespace {

constexpr int kFontPointSize = 9;
constexpr int kLabelHeight = 18;
constexpr int kEditHeight = 24;
const char* const kWindowFont = "DejaVu Sans";
const char* const kFixedFont = "DejaVu Sans Mono";

void SetUpWindow(QDialog& window, const char* name, const char* caption, int width, int height) {
    window.setObjectName(name);
    window.setWindowTitle(caption);
    window.setFont(QFont(kWindowFont, kFontPointSize));
    window.resize(width, height);
    // Example: a 1200 by 800 window on an available area centred at (960, 520) moves to (960 -
    // 600, 520 - 400) = (360, 120). No move happens when no screen is returned.
    if (QScreen* screen = window.screen())
        window.move(screen->availableGeometry().center() - QPoint(width / 2, height / 2));
}

QLabel* Label(QWidget* parent, const char* name, const char* caption, int left, int top, int width) {
    auto* label = new QLabel(caption, parent);
    label->setObjectName(name);
    // Every label shares the fixed 18-pixel height; only position and width vary per call.
    label->setGeometry(left, top, width, kLabelHeight);
    return label;
}

// The cursor readouts: navy, bold, fixed pitch.
void MakeReadout(QLabel* label) {
    // A fixed-pitch font keeps the changing digits of a readout in the same columns as the values
    // update.
    QFont font(kFixedFont, kFontPointSize);
    font.setBold(true);
    label->setFont(font);
    label->setStyleSheet("color: navy;");
}

QPushButton* Button(QWidget* parent, const char* name, const char* caption, int left, int top, int width,
                    int height) {
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(name);
    button->setGeometry(left, top, width, height);
    return button;
}

QLineEdit* Edit(QWidget* parent, const char* name, const char* text, int left, int top, int width) {
    auto* edit = new QLineEdit(text, parent);
    edit->setObjectName(name);
    edit->setGeometry(left, top, width, kEditHeight);
    return edit;
}

TPaintBox* PaintBox(QWidget* parent, const char* name, int left, int top, int width, int height) {
    auto* box = new TPaintBox(parent);
    box->setObjectName(name);
    box->setGeometry(left, top, width, height);
    return box;
}

platform::FileDialogRequest PngSaveDialog() {
    platform::FileDialogRequest dialog;
    dialog.filter = "PNG image (*.png)";
    dialog.defaultSuffix = "png";
    // The export replaces an existing file without asking.
    dialog.confirmOverwrite = false;
    return dialog;
}

} // namespace

void CreateFormFilterbankReaderTestLayout(QDialog& window, TFormFilterbankReaderTestLayout& f) {
    SetUpWindow(window, "FormFilterbankReaderTest", "Karnovelle - Complete Filterbank Checker",
                f.kClientWidth, f.kClientHeight);
    f.MemoReport = new QPlainTextEdit(&window);
    f.MemoReport->setObjectName("MemoReport");
    f.MemoReport->setGeometry(16, 16, 928, 668);
    // Read-only, unwrapped and with both scroll bars always shown, so long report lines scroll
    // sideways instead of folding.
    f.MemoReport->setReadOnly(true);
    f.MemoReport->setFont(QFont(kFixedFont, kFontPointSize));
    f.MemoReport->setLineWrapMode(QPlainTextEdit::NoWrap);
    f.MemoReport->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    f.MemoReport->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Only the filter and default suffix are set on the open request; its other fields keep their
    // defaults.
    f.OpenDialog1.filter = "SIGPROC filterbank (*.fil)";
    f.OpenDialog1.defaultSuffix = "fil";
}

void CreateFormWaterfallTestLayout(QDialog& window, TFormWaterfallTestLayout& f) {
    SetUpWindow(window, "FormWaterfallTest", "Karnovelle - Waterfall Inspector", f.kClientWidth,
                f.kClientHeight);
    f.lblInfo = Label(&window, "lblInfo", "No filterbank loaded", 180, 20, 820);
    f.lblCursorInfo = Label(&window, "lblCursorInfo", kWaterfallCursorHint, 180, 40, 820);
    MakeReadout(f.lblCursorInfo);
    // 16 + 1168 = 1184 and 68 + 716 = 784, so the waterfall box fits inside the 1200 by 800 client
    // area, below the button and labels.
    f.pbWaterfall = PaintBox(&window, "pbWaterfall", 16, 68, 1168, 716);
    f.btnSavePng = Button(&window, "btnSavePng", "SAVE PNG", 16, 14, 140, 38);
    f.btnSavePng->setEnabled(false);
    f.SaveDialog1 = PngSaveDialog();
}

void CreateFormSpectrumInspectorLayout(QDialog& window, TFormSpectrumInspectorLayout& f) {
    SetUpWindow(window, "FormSpectrumInspector", "Karnovelle - Spectrum Inspector", f.kClientWidth,
                f.kClientHeight);
    f.btnPrevious = Button(&window, "btnPrevious", "PREVIOUS", 16, 14, 90, 36);
    f.btnNext = Button(&window, "btnNext", "NEXT", 116, 14, 90, 36);
    f.lblSpectrum = Label(&window, "lblSpectrum", "Spectrum", 220, 22, 64);
    // The spectrum field starts at "0" and the average field at "1".
    f.edtSpectrum = Edit(&window, "edtSpectrum", "0", 288, 18, 92);
    f.lblAverage = Label(&window, "lblAverage", "Average", 392, 22, 56);
    f.edtAverage = Edit(&window, "edtAverage", "1", 452, 18, 52);
    f.btnGo = Button(&window, "btnGo", "GO", 516, 14, 70, 36);
    f.btnSavePng = Button(&window, "btnSavePng", "SAVE PNG", 598, 14, 110, 36);
    f.lblInfo = Label(&window, "lblInfo", "No filterbank loaded", 16, 60, 1160);
    f.lblCursor = Label(&window, "lblCursor", kSpectrumCursorIdle, 16, 84, 1160);
    MakeReadout(f.lblCursor);
    // 112 + 632 = 744 stays inside the 760-pixel client height, leaving room above for the button
    // row, info line and cursor readout.
    f.pbSpectrum = PaintBox(&window, "pbSpectrum", 16, 112, 1168, 632);
    // All four buttons start disabled; nothing in this file enables them.
    for (QPushButton* button : {f.btnPrevious, f.btnNext, f.btnGo, f.btnSavePng})
        button->setEnabled(false);
    f.SaveDialog1 = PngSaveDialog();
}
